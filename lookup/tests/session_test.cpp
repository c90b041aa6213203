// Sessions and the data relay through the client library on the test network: passwords, the relay
// in both directions, close notices, the original handshake, and the order of close and transfer.
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rpccall.hpp>

#include <future>
#include <random>
#include <thread>

#include "client_fixture.h"
#include "objectnames.h"
#include "rpc/local.h"

using namespace slmtest;

namespace
{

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

// 20 MB in 64 KiB blocks travel to the scanner and back, in order and unchanged; then blocks larger
// than the transfer area so far, up to the largest a call carries, make it grow.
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

    // Growing blocks: 100 KiB, 300 KiB, the largest, then a small one again.
    Received::instance().clear();
    std::vector<uint8_t> grown;
    for (size_t size :
         {size_t{100} << 10, size_t{300} << 10, size_t{slmwire::kMaxApplicationData}, size_t{10}}) {
        std::vector<uint8_t> block(size);
        for (auto& b : block)
            b = static_cast<uint8_t>(rng());
        ASSERT_EQ(TransferDataRemote(s.sessionId, block.data(), static_cast<uint32_t>(size)), 0) << size;
        grown.insert(grown.end(), block.begin(), block.end());
    }
    ASSERT_TRUE(Received::instance().waitFor(s.sessionId, grown.size(), std::chrono::seconds(60)));
    {
        std::lock_guard l(Received::instance().m);
        EXPECT_EQ(Received::instance().blocks[s.sessionId], 4);
        EXPECT_TRUE(Received::instance().data[s.sessionId] == grown);
    }
    EXPECT_TRUE(postedErrors().empty());
    EXPECT_EQ(slmCloseService(s.sessionId), 0);
}

// The scanner ends the session in the middle of an exchange: the client's close callback runs once,
// with the scanner's reason, after every block relayed before; later data goes nowhere.
TEST_F(Sessions, ScannerCloseReachesTheCloseCallback)
{
    std::string closed = uniqueName("closed");
    PfHandle closedEvent = createEvent(closed);
    peers_.push_back(startPeer(1, {"--close-after", "3", "--close-reason", "7", "--closed-event", closed}));
    SlmOpenResult s = open(scannerAddress(1), "", Received::onClose);
    ASSERT_EQ(s.status, 0);
    const uint8_t block[] = {1, 2, 3};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(TransferDataRemote(s.sessionId, block, sizeof block), 0);
    // The notice travels right behind the scanner's call; a second is plenty, the driver's own
    // time-out would be 120.
    ASSERT_EQ(pfWaitForObject(closedEvent, 30000), PF_WAIT_OBJECT_0);
    EXPECT_TRUE(Received::instance().waitClosed(s.sessionId, std::chrono::seconds(1)));
    {
        std::lock_guard l(Received::instance().m);
        EXPECT_EQ(Received::instance().events[s.sessionId],
                  (std::vector<std::string>{"data 3", "data 3", "data 3", "close 7"}));
    }
    EXPECT_EQ(TransferDataRemote(s.sessionId, block, sizeof block), 0); // taken without effect
    EXPECT_EQ(slmCloseService(s.sessionId), 0);
    EXPECT_EQ(countLines(peerLog(1), "transfer"), 3u);
    EXPECT_EQ(countLines(peerLog(1), "close"), 0u); // the session was gone: nothing to close
    {
        std::lock_guard l(Received::instance().m);
        EXPECT_EQ(Received::instance().events[s.sessionId].size(), 4u); // exactly one close
    }
    pfCloseHandle(closedEvent);
}

// A scanner that ends the session at once, maybe before the reply to the open has reached the
// client, or even before it has answered the open: the close callback still runs, once.
TEST_F(Sessions, ScannerCloseRightAfterOpen)
{
    for (const char* when : {"--close-at-open", "--close-before-open-reply"}) {
        SCOPED_TRACE(when);
        peers_.push_back(startPeer(1, {when, "--close-reason", "2"}));
        SlmOpenResult s = open(scannerAddress(1), "", Received::onClose);
        ASSERT_EQ(s.status, 0);
        EXPECT_TRUE(Received::instance().waitClosed(s.sessionId, std::chrono::seconds(30)));
        {
            std::lock_guard l(Received::instance().m);
            EXPECT_EQ(Received::instance().events[s.sessionId], (std::vector<std::string>{"close 2"}));
        }
        peers_.back().stop();
        peers_.pop_back();
    }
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
    int sock = RPC_ANYSOCK;
    return clnttcp_create(&to, slmwire::kLocalProgram, slmwire::kVersion, &sock, 0, 0);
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
    onc::None none;
    EXPECT_EQ(onc::call(c, slmwire::number(slmwire::LocalProc::CloseService), xdr_u_int, &handle,
                        onc::xdrNone, &none, 30),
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

// A client written to the original handshake (no read event, the area opened by name for every
// record) still gets every record, also when the area has to grow.
TEST_F(Sessions, OriginalHandshakeStillWorks)
{
    peers_.push_back(startPeer(1));
    std::string command = program("LOOKUP_TESTCLIENT") + " original " + scannerAddress(1) + " 4";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    int received = 0;
    size_t octets = 0;
    EXPECT_EQ(std::fscanf(out, "received %d %zu", &received, &octets), 2);
    EXPECT_EQ(pclose(out), 0);
    EXPECT_EQ(received, 4);
    EXPECT_EQ(octets, 1000u + 70000u + 300000u + 5000u);
}

} // namespace
