// End to end through the client library with the scanner simulator on the test network:
// discovery of every simulated scanner and opening a session with its mailbox password.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "client_fixture.h"

using namespace slmtest;

namespace
{

class Simulator : public ClientTest
{
  protected:
    void SetUp() override
    {
        if (std::getenv("SCANNERSIM") == nullptr)
            GTEST_SKIP() << "the scanner simulator is not built";
        ClientTest::SetUp();
    }

    // Starts the simulator in scanner K and waits for its ready line.
    void startSimulator(int k)
    {
        std::string config = sandboxRoot() + "/sim" + std::to_string(k) + ".ini";
        std::ofstream(config) << "[scanner]\nproduct = Simulated MFP " << k
                              << "\naddress = " << scannerAddress(k)
                              << "\n[mailbox.1]\nname = Eingang\npassword = 4711\n";
        logs_.push_back(sandboxRoot() + "/sim" + std::to_string(k) + ".log");
        std::remove(logs_.back().c_str());
        ASSERT_NO_THROW(peers_.push_back(slmtest::startSimulator(k, config, logs_.back())));
    }

    // Events of a simulator's log other than its own start.
    size_t callsLogged(size_t index)
    {
        size_t n = 0;
        for (const auto& l : readLines(logs_[index]))
            n += l.find("\"listening\"") == std::string::npos;
        return n;
    }

    std::vector<std::string> logs_;
};

TEST_F(Simulator, ResearchFindsEveryScannerAndOpensWithPassword)
{
    for (int k = 1; k <= 3; ++k)
        startSimulator(k);

    EXPECT_TRUE(search(SLM_KIND_NONE).empty());
    for (size_t i = 0; i < logs_.size(); ++i)
        EXPECT_EQ(callsLogged(i), 0u) << "a search of kind 0 reached simulator " << i + 1;

    auto found = search(SLM_KIND_RESEARCH);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{scannerAddress(1), scannerAddress(2), scannerAddress(3)}));

    SlmOpenResult ok = open(scannerAddress(2), "4711");
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(ok.sessionId, 0u);
    SlmOpenResult refused = open(scannerAddress(2), "0000");
    EXPECT_EQ(refused.status, 6);
    EXPECT_EQ(refused.sessionId, 0u);
    EXPECT_EQ(slmCloseService(ok.sessionId), 0);
}

} // namespace
