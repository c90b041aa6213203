// Several client processes on the test network: one client's failures never reach another, and the
// sessions of a client that has ended are closed towards their scanners.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "client_fixture.h"
#include "objectnames.h"

using namespace slmtest;

namespace
{

class Clients : public ClientTest
{
  protected:
    // Runs lookup_testclient with the arguments; its first output line.
    std::string runClient(const std::string& args)
    {
        FILE* out = popen((program("LOOKUP_TESTCLIENT") + " " + args).c_str(), "r");
        char line[128] = "";
        if (out == nullptr)
            return "";
        if (std::fgets(line, sizeof line, out) == nullptr)
            line[0] = '\0';
        pclose(out);
        return line;
    }

    // Waits until peer K's log shows a close (the lookup service closed a session).
    bool waitForClose(int k, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& line : readLines(peerLog(k)))
                if (line.rfind("close ", 0) == 0)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// A client that has gone when its data arrives (its transfer event is gone) makes the relay fail
// for that client only: a healthy client's calls before and after stay clean.
TEST_F(Clients, OneClientsFailureNeverReachesAnother)
{
    peers_.push_back(startPeer(1, {"--send-delay-ms", "300"}));
    peers_.push_back(startPeer(2));
    SlmOpenResult healthy = open(scannerAddress(2), "");
    ASSERT_EQ(healthy.status, 0);

    // The faulty client asks for a block and ends before it arrives.
    std::string line = runClient("send " + scannerAddress(1));
    unsigned handle = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%u", &handle), 1) << line;
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(waitForClose(1, std::chrono::seconds(30)));

    // The healthy client: searches and transfers succeed without a class of another process.
    const uint8_t block[] = {1, 2, 3, 4};
    for (int i = 0; i < 3; ++i) {
        int32_t error = -1;
        search(SLM_KIND_NONE, &error);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(TransferDataRemote(healthy.sessionId, block, sizeof block), 0);
    }
    EXPECT_TRUE(Received::instance().waitFor(healthy.sessionId, 3 * sizeof block, std::chrono::seconds(30)));
    EXPECT_EQ(slmGetLastError(), 0);
    EXPECT_TRUE(postedErrors().empty());
    EXPECT_EQ(slmCloseService(healthy.sessionId), 0);
}

// A client killed while its session is open: the service notices the process is gone and closes
// the session towards its scanner.
TEST_F(Clients, KilledClientsSessionsAreClosed)
{
    peers_.push_back(startPeer(1));
    Child holder(program("LOOKUP_TESTCLIENT"), {"lookup_testclient", "hold", scannerAddress(1)});
    // The holder prints its handle once the session is open; the open is the peer's "open" line.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (countLines(peerLog(1), "open") == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(countLines(peerLog(1), "open"), 1u);
    kill(holder.pid(), SIGKILL);
    holder.wait(std::chrono::seconds(10));
    EXPECT_TRUE(waitForClose(1, std::chrono::seconds(60)));
}

} // namespace
