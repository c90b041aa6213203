// The RPC server in this process on a loopback socket: the calls of one connection run one after
// the other, in order, without a thread of their own each, whatever a peer pipelines; a peer that
// does not read its replies holds up no one else and still gets them all once it reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <platform/handle.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "rpc_octets.h"
#include "rpcserver.h"
#include "stop_signal.h"

namespace
{

using slmtest::operator+;

constexpr uint32_t kProgram = 0x20000099;

// Procedure 1 blocks until the test lets it go.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int running = 0, most = 0;
} gGate;

bool held(const slm::CallContext&, void*, void*)
{
    std::unique_lock l(gGate.m);
    ++gGate.running;
    gGate.most = std::max(gGate.most, gGate.running);
    gGate.cv.notify_all();
    gGate.cv.wait(l, [] { return gGate.open; });
    --gGate.running;
    return true;
}

const slm::ProcEntry kProcs[] = {
    slm::procedure<onc::xdrNone, onc::xdrNone, onc::xdrNone>(
        [](const slm::CallContext&, void*, void*) { return true; }),
    slm::procedure<onc::xdrNone, onc::xdrNone, onc::xdrNone>(held),
};
const slm::ProgramTable kTable{kProgram, 1, kProcs};

int threadsOfThisProcess()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

// The server on a loopback port of its own for each test.
class Server : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        slm::resetStop();
        platform::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        at_.sin_family = AF_INET;
        at_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at_;
        ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&at_), sizeof at_), 0);
        ASSERT_EQ(listen(listener.get(), SOMAXCONN), 0);
        ASSERT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&at_), &len), 0);
        ASSERT_NE(slm::addListener(listener.release(), true, &kTable, slm::Audience::Network), 0);
        ASSERT_TRUE(slm::startServer());
    }
    void TearDown() override { slm::stopServer(); }

    // A connection to the server; receiveBuffer > 0 shrinks its receive buffer first.
    platform::UniqueFd connectToServer(int receiveBuffer = 0)
    {
        platform::UniqueFd c(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (receiveBuffer > 0)
            setsockopt(c.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        EXPECT_EQ(connect(c.get(), reinterpret_cast<sockaddr*>(&at_), sizeof at_), 0);
        return c;
    }

  private:
    sockaddr_in at_{};
};

// Collects the xids of the replies in what a connection reads.
struct ReplyXids {
    slm::RecordReader reader;
    std::vector<uint32_t> xids;
    bool feed(const uint8_t* data, size_t size)
    {
        return slm::feedRecords(reader, data, size, [&](std::vector<uint8_t>& r) {
            uint32_t xid;
            std::memcpy(&xid, r.data(), 4);
            xids.push_back(ntohl(xid));
            return true;
        });
    }
};

TEST_F(Server, PipelinedCallsOfAConnectionTakeNoThreadEach)
{
    const int before = threadsOfThisProcess();
    platform::UniqueFd c = connectToServer();
    constexpr uint32_t kCalls = 200;
    slmtest::Octets calls;
    for (uint32_t xid = 1; xid <= kCalls; ++xid)
        calls = calls + slmtest::recordOctets(slmtest::callOctets(xid, kProgram, 1, 1));
    ASSERT_EQ(write(c.get(), calls.data(), calls.size()), static_cast<ssize_t>(calls.size()));

    // The first call holds its worker; every other one waits behind it, on no thread of its own.
    {
        std::unique_lock l(gGate.m);
        ASSERT_TRUE(gGate.cv.wait_for(l, std::chrono::seconds(30), [] { return gGate.running == 1; }));
    }
    EXPECT_LE(threadsOfThisProcess(), before + 2);
    {
        std::lock_guard l(gGate.m);
        gGate.open = true;
        gGate.cv.notify_all();
    }

    // Every reply arrives, in the order of the calls.
    ReplyXids replies;
    uint8_t buf[4096];
    while (replies.xids.size() < kCalls) {
        ssize_t n = read(c.get(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(replies.feed(buf, static_cast<size_t>(n)));
    }
    for (uint32_t i = 0; i < kCalls; ++i)
        ASSERT_EQ(replies.xids[i], i + 1);
    EXPECT_EQ(gGate.most, 1);
}

// A peer pipelines calls (refused ones answered by the server thread, and ones for a worker) and
// reads none of the replies until its socket takes no more.  Another client is answered meanwhile;
// then the first one reads, and gets every reply.  (A refusal goes out at once, so the replies
// need not come in the order of the calls.)
TEST_F(Server, APeerThatDoesNotReadHoldsUpNoOne)
{
    platform::UniqueFd slow = connectToServer(4096);
    uint32_t made = 0; // calls made so far; the xid of each is its number
    slmtest::Octets out;
    size_t outFrom = 0; // what of out is sent
    const auto makeMore = [&] {
        out.clear();
        outFrom = 0;
        for (int i = 0; i < 1024; ++i) { // procedure 7 does not exist; 0 runs on a worker
            ++made;
            out = out + slmtest::recordOctets(slmtest::callOctets(made, kProgram, 1, made % 8 == 0 ? 0 : 7));
        }
    };
    for (;;) {
        if (outFrom == out.size())
            makeMore();
        pollfd p{slow.get(), POLLOUT, 0};
        if (poll(&p, 1, 2000) != 1)
            break; // the socket takes no more: the server reads no more of it
        ssize_t n = send(slow.get(), out.data() + outFrom, out.size() - outFrom, MSG_DONTWAIT | MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        outFrom += static_cast<size_t>(n);
    }

    const auto waitReplies = [](int fd, ReplyXids& replies, size_t count, const uint8_t* rest,
                                size_t restSize) {
        std::vector<uint8_t> buf(65536);
        while (replies.xids.size() < count) {
            pollfd p{fd, static_cast<short>(POLLIN | (restSize > 0 ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 60000) != 1)
                return false;
            if (restSize > 0 && (p.revents & POLLOUT)) {
                ssize_t n = send(fd, rest, restSize, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    rest += n;
                    restSize -= static_cast<size_t>(n);
                }
            }
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN))
                    return false;
                if (n > 0 && !replies.feed(buf.data(), static_cast<size_t>(n)))
                    return false;
            }
        }
        return true;
    };

    platform::UniqueFd other = connectToServer();
    const auto both = slmtest::recordOctets(slmtest::callOctets(1, kProgram, 1, 0)) +
                      slmtest::recordOctets(slmtest::callOctets(2, kProgram, 1, 7));
    ReplyXids otherReplies;
    ASSERT_TRUE(waitReplies(other.get(), otherReplies, 2, both.data(), both.size()));
    std::sort(otherReplies.xids.begin(), otherReplies.xids.end());
    EXPECT_EQ(otherReplies.xids, (std::vector<uint32_t>{1, 2}));

    ReplyXids slowReplies;
    ASSERT_TRUE(waitReplies(slow.get(), slowReplies, made, out.data() + outFrom, out.size() - outFrom))
        << slowReplies.xids.size() << " of " << made << " replies";
    std::sort(slowReplies.xids.begin(), slowReplies.xids.end());
    for (uint32_t i = 0; i < made; ++i)
        ASSERT_EQ(slowReplies.xids[i], i + 1);
}

} // namespace
