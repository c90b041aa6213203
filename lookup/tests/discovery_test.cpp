// Discovery through the client library on the test network: re-search, the known list, the
// identity checks, one broadcast at a time and the single-address broadcast.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "client_fixture.h"

using namespace slmtest;

namespace
{

class Discovery : public ClientTest
{
};

TEST_F(Discovery, ResearchFindsPeersAndDropsForeignIdentities)
{
    peers_.push_back(startPeer(1));
    peers_.push_back(startPeer(2));
    peers_.push_back(startPeer(3, {"--id-address", "10.77.0.99"})); // names another address
    peers_.push_back(startPeer(4, {"--zero-id"}));                  // another PC running this service

    // Before any re-search the list is empty and nobody is asked.
    EXPECT_TRUE(search(SLM_KIND_NONE).empty());
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(readLines(peerLog(k)).size(), 0u) << "peer " << k;

    int32_t error = -1;
    auto found = search(SLM_KIND_RESEARCH, &error);
    EXPECT_EQ(error, 0);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{scannerAddress(1), scannerAddress(2)}));
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(countLines(peerLog(k), "callit"), 1u) << "peer " << k;
    EXPECT_EQ(countLines(peerLog(3), "query"), 0u);
    EXPECT_EQ(countLines(peerLog(4), "query"), 0u);

    // A later search of kind 0 reuses the list without a broadcast.
    auto again = search(SLM_KIND_NONE);
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, found);
    EXPECT_EQ(countLines(peerLog(1), "callit"), 1u);

    // A search aimed at one scanner is empty and does not block the next one.
    auto id = idOf(scannerAddress(1));
    SlmIdList* list = slmSearchCapability(id.data(), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0u);
    slmFreeSlmIdList(list);
    EXPECT_EQ(search(SLM_KIND_NONE).size(), 2u);

    // Query capability answers with the scanner's description, or nothing for a silent address.
    SlmRawData* raw = slmQueryCapability(id.data(), nullptr);
    ASSERT_NE(raw, nullptr);
    EXPECT_GT(raw->length, 0u);
    slmFreeSdrRawData(raw);
    auto nobody = idOf("10.77.0.250");
    raw = slmQueryCapability(nobody.data(), nullptr);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->length, 0u);
    slmFreeSdrRawData(raw);
}

// Two clients asking for a re-search at the same moment cause one broadcast.
TEST_F(Discovery, ConcurrentResearchesBroadcastOnce)
{
    // The broadcast lasts its full default Timeout of 4 s after the last reply, so both requests
    // arrive while the first search runs.
    service_.stop();
    writeSettings("[LocalBroadCast]\nTimeout=4\n");
    service_ = startService();
    peers_.push_back(startPeer(1));
    Child a(program("SLMFIND"), {"slmfind"});
    Child b(program("SLMFIND"), {"slmfind"});
    EXPECT_EQ(a.wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(b.wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(countLines(peerLog(1), "callit"), 1u);
}

TEST_F(Discovery, BroadcastWithoutPeersEndsQuietly)
{
    int32_t error = -1;
    EXPECT_TRUE(search(SLM_KIND_RESEARCH, &error).empty());
    EXPECT_EQ(error, 0); // status 5 (timed out) reports nothing
    EXPECT_TRUE(postedErrors().empty());
}

TEST_F(Discovery, TakenSourcePortReportsPortInUse)
{
    peers_.push_back(startPeer(1));
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(1606);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    int32_t error = -1;
    EXPECT_TRUE(search(SLM_KIND_RESEARCH, &error).empty());
    EXPECT_EQ(error, SLM_ERR_PORT_IN_USE);
    EXPECT_EQ(postedErrors(), (std::vector<uintptr_t>{SLM_ERR_PORT_IN_USE}));
    EXPECT_EQ(countLines(peerLog(1), "callit"), 0u);
    close(fd);
}

// The single-address broadcast (WinsockSwitch = 1): one datagram to IPAddress, the limited
// broadcast unless the settings name another address.
struct SingleAddressCase {
    const char* what;
    const char* settings;
    std::vector<int> reached; // the scanners that get the broadcast, and are found
};

class SingleAddressBroadcast : public ClientTest, public testing::WithParamInterface<SingleAddressCase>
{
  protected:
    void SetUp() override
    {
        writeSettings(std::string("[LocalBroadCast]\nTimeout=1\nWinsockSwitch=1\n") + GetParam().settings);
        service_ = startService();
        ASSERT_EQ(SlmdInit(), 0);
    }
};

TEST_P(SingleAddressBroadcast, ResearchReachesTheConfiguredAddress)
{
    for (int k = 1; k <= 2; ++k)
        peers_.push_back(startPeer(k));
    int32_t error = -1;
    auto found = search(SLM_KIND_RESEARCH, &error);
    EXPECT_EQ(error, 0);
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected;
    for (int k : GetParam().reached)
        expected.push_back(scannerAddress(k));
    EXPECT_EQ(found, expected);
    for (int k = 1; k <= 2; ++k) {
        const bool reached = std::count(GetParam().reached.begin(), GetParam().reached.end(), k) > 0;
        EXPECT_EQ(countLines(peerLog(k), "callit"), reached ? 1u : 0u) << "peer " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Discovery, SingleAddressBroadcast,
    testing::Values(SingleAddressCase{"LimitedBroadcast", "", {1, 2}},
                    SingleAddressCase{"DirectedBroadcast", "IPAddress=10.77.0.255\n", {1, 2}},
                    SingleAddressCase{"OneScanner", "IPAddress=10.77.0.11\n", {1}}),
    [](const testing::TestParamInfo<SingleAddressCase>& info) { return std::string(info.param.what); });

} // namespace
