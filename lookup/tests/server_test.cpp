// The RPC server in this process on a loopback socket: the calls of one connection run one after
// the other, in order, without a thread of their own each, whatever a peer pipelines.
#include <arpa/inet.h>
#include <netinet/in.h>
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

TEST(Server, PipelinedCallsOfAConnectionTakeNoThreadEach)
{
    slm::resetStop();
    platform::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener.get(), SOMAXCONN), 0);
    ASSERT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&at), &len), 0);
    ASSERT_NE(slm::addListener(listener.release(), true, &kTable, slm::Audience::Network), 0);
    ASSERT_TRUE(slm::startServer());
    const int before = threadsOfThisProcess();

    platform::UniqueFd c(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(connect(c.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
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
    slm::RecordReader reader;
    std::vector<uint32_t> xids;
    uint8_t buf[4096];
    while (xids.size() < kCalls) {
        ssize_t n = read(c.get(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(slm::feedRecords(reader, buf, static_cast<size_t>(n), [&](std::vector<uint8_t>& r) {
            uint32_t xid;
            std::memcpy(&xid, r.data(), 4);
            xids.push_back(ntohl(xid));
            return true;
        }));
    }
    for (uint32_t i = 0; i < kCalls; ++i)
        ASSERT_EQ(xids[i], i + 1);
    EXPECT_EQ(gGate.most, 1);
    slm::stopServer();
}

} // namespace
