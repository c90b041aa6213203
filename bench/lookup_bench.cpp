// Speed of the lookup service's data relay: application data from a peer lookup manager through
// the service into a client's receive callback, against the same octets over a plain loopback TCP
// socket in the same run; and the cost of one open-transfer-close round.
//
// Needs the test network (root): started outside one, the benchmark runs itself again inside
// "testnet.sh run 1".  Environment: LOOKUPSVC, LOOKUP_TESTPEER and TESTNET_SH name the programs
// (the build sets defaults).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <lookupclient.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "harness.h"

using namespace slmtest;

namespace
{

constexpr uint32_t kBlock = 64u << 10; // one block of application data
constexpr uint32_t kBlocks = 64;       // blocks per iteration: 4 MiB

std::mutex gLock;
std::condition_variable gArrived;
uint64_t gOctets = 0;

int32_t onData(uint32_t, const uint8_t*, uint32_t length)
{
    std::lock_guard l(gLock);
    gOctets += length;
    gArrived.notify_all();
    return 1;
}

bool waitOctets(uint64_t total)
{
    std::unique_lock l(gLock);
    return gArrived.wait_for(l, std::chrono::seconds(60), [&] { return gOctets >= total; });
}

const uint8_t kPeerId[SLM_ID_SIZE] = {SLM_KIND_IPV4, 10, 77, 0, 11};

uint32_t openSession()
{
    SlmOpenParam param{1, nullptr, 0, 0};
    return slmOpenService(kPeerId, 1, 1, 0, nullptr, &param, nullptr, onData)->sessionId;
}

// The peer sends kBlocks blocks; the iteration ends when the callback has them all.
void BM_RelayPeerToCallback(benchmark::State& state)
{
    uint32_t session = openSession();
    if (session == 0) {
        state.SkipWithError("no session with the peer");
        return;
    }
    uint8_t request[12] = {'S', 'E', 'N', 'D'};
    std::memcpy(request + 4, &kBlocks, 4);
    std::memcpy(request + 8, &kBlock, 4);
    for (auto _ : state) {
        uint64_t target;
        {
            std::lock_guard l(gLock);
            target = gOctets + uint64_t{kBlocks} * kBlock;
        }
        TransferDataRemote(session, request, sizeof request);
        if (!waitOctets(target)) {
            state.SkipWithError("the data did not arrive");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlock);
    slmCloseService(session);
}
BENCHMARK(BM_RelayPeerToCallback)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same octets in the same blocks over one plain loopback TCP connection.
void BM_PlainLoopbackTcp(benchmark::State& state)
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int server = accept(listener, nullptr, nullptr);
    std::vector<uint8_t> block(kBlock, 0x5A), in(kBlock);
    for (auto _ : state) {
        std::thread writer([&] {
            for (uint32_t i = 0; i < kBlocks; ++i)
                for (size_t off = 0; off < kBlock;) {
                    ssize_t n = write(server, block.data() + off, kBlock - off);
                    if (n <= 0)
                        return;
                    off += static_cast<size_t>(n);
                }
        });
        uint64_t got = 0;
        while (got < uint64_t{kBlocks} * kBlock) {
            ssize_t n = read(client, in.data(), in.size());
            if (n <= 0)
                break;
            got += static_cast<uint64_t>(n);
        }
        writer.join();
        benchmark::DoNotOptimize(in.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlock);
    close(client);
    close(server);
    close(listener);
}
BENCHMARK(BM_PlainLoopbackTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

// One open, one small block there and back, one close.
void BM_OpenTransferClose(benchmark::State& state)
{
    const uint8_t block[16] = {};
    for (auto _ : state) {
        uint32_t session = openSession();
        uint64_t target;
        {
            std::lock_guard l(gLock);
            target = gOctets + sizeof block;
        }
        TransferDataRemote(session, block, sizeof block);
        waitOctets(target);
        slmCloseService(session);
    }
}
BENCHMARK(BM_OpenTransferClose)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("PW_TESTNET_PREFIX") == nullptr) {
        if (geteuid() != 0) {
            std::fprintf(stderr, "lookup_bench: needs root for the test network\n");
            return 77;
        }
        std::vector<char*> args = {const_cast<char*>(TESTNET_SH_DEFAULT), const_cast<char*>("run"),
                                   const_cast<char*>("1"), const_cast<char*>("--"),
                                   const_cast<char*>("/proc/self/exe")};
        std::string self(4096, '\0');
        ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
        self.resize(n > 0 ? static_cast<size_t>(n) : 0);
        args.back() = self.data();
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(args[0], args.data());
        return 127;
    }
    setenv("LOOKUPSVC", LOOKUPSVC_DEFAULT, 0);
    setenv("LOOKUP_TESTPEER", LOOKUP_TESTPEER_DEFAULT, 0);
    setenv("TESTNET_SH", TESTNET_SH_DEFAULT, 0);
    if (std::getenv("LOOKUPTEST_SANDBOX") == nullptr) {
        setUpSandbox(false);
        execv("/proc/self/exe", argv);
        return 127;
    }
    setUpSandbox(false);
    Child service = startService();
    Child peer = startPeer(1);
    if (SlmdInit() != 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SlmdTerminate();
    return 0;
}
