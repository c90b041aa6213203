// Sessions and the data relay through the client library on the test network.
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <random>
#include <thread>

#include "client_fixture.h"
#include "objectnames.h"
#include "rpc/local.h"
#include "rpc/peer.h"

using namespace slmtest;

namespace
{

template <typename T> xdrproc_t xdr(T f)
{
    return reinterpret_cast<xdrproc_t>(f);
}

class Sessions : public ClientTest
{
};

TEST_F(Sessions, OpenChecksPassword)
{
    peers_.push_back(startPeer(1, {"--password", "4711"}));
    SlmOpenResult ok = open(scannerAddress(1), "4711");
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(ok.sessionId, 0u);
    SlmOpenResult refused = open(scannerAddress(1), "wrong");
    EXPECT_EQ(refused.status, 6);
    EXPECT_EQ(refused.sessionId, 0u);
    EXPECT_EQ(slmCloseService(ok.sessionId), 0);
    EXPECT_EQ(countLines(peerLog(1), "close"), 1u);
}

// Nothing listens on port 1605 of the scanner's address: result 7 and lookup error 9.
TEST_F(Sessions, OpenWhereNothingListens)
{
    SlmOpenResult r = open(scannerAddress(2), "");
    EXPECT_EQ(r.status, SLM_OPEN_FAILED);
    EXPECT_EQ(r.sessionId, 0u);
    EXPECT_EQ(postedErrors(), (std::vector<uintptr_t>{SLM_ERR_UNREACHABLE}));
}

// 20 MB in 64 KiB blocks travel to the scanner and back, in order and unchanged.
TEST_F(Sessions, RelaysDataBothWaysInOrder)
{
    peers_.push_back(startPeer(1));
    SlmOpenResult s = open(scannerAddress(1), "");
    ASSERT_EQ(s.status, 0);
    constexpr size_t kTotal = 20u << 20, kChunk = 64u << 10;
    std::vector<uint8_t> sent(kTotal);
    std::mt19937 rng(7);
    for (auto& b : sent)
        b = static_cast<uint8_t>(rng());
    for (size_t off = 0; off < kTotal; off += kChunk)
        ASSERT_EQ(TransferDataRemote(s.sessionId, sent.data() + off, static_cast<uint32_t>(kChunk)), 0);
    ASSERT_TRUE(Received::instance().waitFor(s.sessionId, kTotal, std::chrono::seconds(180)));
    {
        std::lock_guard l(Received::instance().m);
        EXPECT_EQ(Received::instance().blocks[s.sessionId], static_cast<int>(kTotal / kChunk));
        EXPECT_TRUE(Received::instance().data[s.sessionId] == sent);
    }
    EXPECT_EQ(countLines(peerLog(1), "transfer"), kTotal / kChunk);
    EXPECT_EQ(slmCloseService(s.sessionId), 0);
}

// The scanner ends the session: later data from the client goes nowhere, and closing still works.
TEST_F(Sessions, ScannerClosesSession)
{
    std::string closed = uniqueName("closed");
    PfHandle closedEvent = createEvent(closed);
    peers_.push_back(startPeer(1, {"--close-after", "1", "--closed-event", closed}));
    SlmOpenResult s = open(scannerAddress(1), "");
    ASSERT_EQ(s.status, 0);
    const uint8_t block[] = {1, 2, 3};
    ASSERT_EQ(TransferDataRemote(s.sessionId, block, sizeof block), 0);
    ASSERT_TRUE(Received::instance().waitFor(s.sessionId, sizeof block, std::chrono::seconds(30)));
    ASSERT_EQ(pfWaitForObject(closedEvent, 30000), PF_WAIT_OBJECT_0);
    EXPECT_EQ(TransferDataRemote(s.sessionId, block, sizeof block), 0);
    EXPECT_EQ(slmCloseService(s.sessionId), 0);
    EXPECT_EQ(countLines(peerLog(1), "transfer"), 1u);
    EXPECT_EQ(countLines(peerLog(1), "close"), 0u); // the session was gone: nothing to close
    pfCloseHandle(closedEvent);
}

// A raw client of the local API on its own connection (the library serialises its calls).
CLIENT* localClient()
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, SLM_PORT_AREA, 0, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(readArea16(name));
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return nullptr;
    netbuf nb{sizeof to, sizeof to, &to};
    CLIENT* c = clnt_vc_create(fd, &nb, 300559, 2, 0, 0);
    clnt_control(c, CLSET_FD_CLOSE, nullptr);
    return c;
}

// A close that arrives while a transfer waits for the scanner is carried out after it.
TEST_F(Sessions, CloseWaitsForTransferInFlight)
{
    std::string received = uniqueName("received");
    PfHandle receivedEvent = createEvent(received);
    peers_.push_back(startPeer(1, {"--delay-ms", "1500", "--no-echo", "--received-event", received}));
    SlmOpenResult s = open(scannerAddress(1), "");
    ASSERT_EQ(s.status, 0);
    auto transfer = std::async(std::launch::async, [&] {
        const uint8_t block[] = {9, 9};
        return TransferDataRemote(s.sessionId, block, sizeof block);
    });
    ASSERT_EQ(pfWaitForObject(receivedEvent, 30000), PF_WAIT_OBJECT_0);
    CLIENT* c = localClient();
    ASSERT_NE(c, nullptr);
    u_int handle = s.sessionId;
    timeval tv{30, 0};
    EXPECT_EQ(clnt_call(c, 7, xdr(xdr_u_int), reinterpret_cast<char*>(&handle), xdr(xdr_void), nullptr, tv),
              RPC_SUCCESS);
    clnt_destroy(c);
    EXPECT_EQ(transfer.get(), 0);
    auto lines = readLines(peerLog(1));
    auto at = [&](const std::string& prefix) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0)
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_GE(at("replied"), 0);
    EXPECT_GT(at("close"), at("replied"));
    pfCloseHandle(receivedEvent);
}

// Data for a session whose client process has exited is answered and dropped; the service lives on.
TEST_F(Sessions, TransferForExitedClient)
{
    peers_.push_back(startPeer(1));
    std::string command = program("LOOKUP_TESTCLIENT") + " " + scannerAddress(1);
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    uint32_t handle = 0;
    ASSERT_EQ(std::fscanf(out, "%u", &handle), 1);
    ASSERT_EQ(pclose(out), 0);
    ASSERT_NE(handle, 0u);

    // As the scanner: send data to the PC for that session.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1605);
    inet_pton(AF_INET, pcAddress().c_str(), &to.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    netbuf nb{sizeof to, sizeof to, &to};
    CLIENT* c = clnt_vc_create(fd, &nb, 300558, 2, 0, 0);
    clnt_control(c, CLSET_FD_CLOSE, nullptr);
    char data[] = "late";
    slp_transfer_args args{handle, {4, data}};
    timeval tv{30, 0};
    EXPECT_EQ(clnt_call(c, 6, xdr(xdr_slp_transfer_args), reinterpret_cast<char*>(&args), xdr(xdr_void),
                        nullptr, tv),
              RPC_SUCCESS);
    EXPECT_EQ(clnt_call(c, 0, xdr(xdr_void), nullptr, xdr(xdr_void), nullptr, tv), RPC_SUCCESS);
    clnt_destroy(c);
    EXPECT_EQ(search(SLM_KIND_NONE).size(), 0u); // still answering its local clients
}

} // namespace
