// Discovery through the client library on the test network: re-search, the known list, the
// identity checks and one broadcast at a time.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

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

} // namespace
