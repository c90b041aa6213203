// Speed of the lookup service's data relay, against plain loopback TCP in the same run:
//   - 64 KiB records from a peer lookup manager through the service into a client's receive
//     callback, against the same octets in the same blocks over one loopback TCP connection, and
//     against the peer's calls alone (the same blocks, answered and dropped by the service);
//   - one small record from the peer's call to the callback (the peer stamps the record with the
//     monotonic clock as it sends it), against one round trip of 16 octets over loopback TCP;
//   - one open-transfer-close round.
// At the end it prints the two ratios and the goals they are held to.
//
// The peer runs on the PC's own host, on another loopback address, like the plain TCP it is
// compared with.  The benchmark runs in the test network's PC namespaces (root), so that the
// service's ports never meet another program's: started outside them, it runs itself again inside
// "testnet.sh run 1".  Environment: LOOKUPSVC, LOOKUP_TESTPEER and TESTNET_SH name the programs
// (the build sets defaults).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <lookupclient.h>
#include <lookupwire.hpp>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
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
uint64_t gStamp = 0;   // the peer's clock in the last "TIME" block
uint64_t gArrival = 0; // our clock when it arrived

uint64_t monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

int32_t onData(uint32_t, const uint8_t* data, uint32_t length)
{
    const uint64_t now = monotonicNs();
    std::lock_guard l(gLock);
    gOctets += length;
    if (length == 16) {
        std::memcpy(&gStamp, data, sizeof gStamp);
        gArrival = now;
    }
    gArrived.notify_all();
    return 1;
}

bool waitOctets(uint64_t total)
{
    std::unique_lock l(gLock);
    return gArrived.wait_for(l, std::chrono::seconds(60), [&] { return gOctets >= total; });
}

// The peer lookup manager shares the PC's host and loopback, as the plain TCP it is compared with
// does: it listens on kPeerAddress, and the service's own peer port moves to kServicePeerPort.
constexpr const char* kPeerAddress = "127.0.0.2";
constexpr const char* kServicePeerPort = "1705";

uint32_t openSession()
{
    const auto peer = *slmwire::SlmId::ofText(kPeerAddress);
    SlmOpenParam param{1, nullptr, 0, 0};
    return slmOpenService(peer.data(), 1, 1, 0, nullptr, &param, nullptr, onData)->sessionId;
}

// A connected pair of loopback TCP sockets without Nagle's delay.
struct LoopbackPair {
    int client = -1, server = -1;
    LoopbackPair()
    {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 1);
        socklen_t len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        client = socket(AF_INET, SOCK_STREAM, 0);
        connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
        server = accept(listener, nullptr, nullptr);
        close(listener);
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~LoopbackPair()
    {
        close(client);
        close(server);
    }
};

bool readFull(int fd, uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t k = read(fd, p, n);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// The peer sends kBlocks blocks on command ("SEND": each call waits for its reply; "PIPE": up to 8
// calls on their way at once); the iteration ends when the callback has them all.
void relayFromPeer(benchmark::State& state, const char (&command)[5])
{
    uint32_t session = openSession();
    if (session == 0) {
        state.SkipWithError("no session with the peer");
        return;
    }
    uint8_t request[12];
    std::memcpy(request, command, 4);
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

void BM_RelayPeerToCallback(benchmark::State& state)
{
    relayFromPeer(state, "SEND");
}
BENCHMARK(BM_RelayPeerToCallback)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the relay itself can carry when the peer does not wait for each reply.
void BM_RelayPipelinedPeer(benchmark::State& state)
{
    relayFromPeer(state, "PIPE");
}
BENCHMARK(BM_RelayPipelinedPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer's calls alone: the same blocks for a handle that names no session, which the service
// answers and drops.  What the relay adds to this is the relay's own cost; the rest is the
// scanner's call and its reply on the test network.
void BM_PeerCallsWithoutRelay(benchmark::State& state)
{
    uint32_t session = openSession();
    if (session == 0) {
        state.SkipWithError("no session with the peer");
        return;
    }
    uint8_t drop[12] = {'D', 'R', 'O', 'P'};
    std::memcpy(drop + 4, &kBlocks, 4);
    std::memcpy(drop + 8, &kBlock, 4);
    // One small block after them tells when the peer has sent them all.
    uint8_t marker[12] = {'S', 'E', 'N', 'D', 1, 0, 0, 0, 16, 0, 0, 0};
    for (auto _ : state) {
        uint64_t target;
        {
            std::lock_guard l(gLock);
            target = gOctets + 16;
        }
        TransferDataRemote(session, drop, sizeof drop);
        TransferDataRemote(session, marker, sizeof marker);
        if (!waitOctets(target)) {
            state.SkipWithError("the marker did not arrive");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlock);
    slmCloseService(session);
}
BENCHMARK(BM_PeerCallsWithoutRelay)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same octets in the same blocks over one plain loopback TCP connection.
void BM_PlainLoopbackTcp(benchmark::State& state)
{
    LoopbackPair pair;
    std::vector<uint8_t> block(kBlock, 0x5A), in(kBlock);
    for (auto _ : state) {
        std::thread writer([&] {
            for (uint32_t i = 0; i < kBlocks; ++i)
                for (size_t off = 0; off < kBlock;) {
                    ssize_t n = write(pair.server, block.data() + off, kBlock - off);
                    if (n <= 0)
                        return;
                    off += static_cast<size_t>(n);
                }
        });
        uint64_t got = 0;
        while (got < uint64_t{kBlocks} * kBlock) {
            ssize_t n = read(pair.client, in.data(), in.size());
            if (n <= 0)
                break;
            got += static_cast<uint64_t>(n);
        }
        writer.join();
        benchmark::DoNotOptimize(in.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlocks * kBlock);
}
BENCHMARK(BM_PlainLoopbackTcp)->Unit(benchmark::kMillisecond)->UseRealTime();

// One small record from the moment the peer sends it to the moment the callback has it.
void BM_SmallRecordThroughRelay(benchmark::State& state)
{
    uint32_t session = openSession();
    if (session == 0) {
        state.SkipWithError("no session with the peer");
        return;
    }
    const uint8_t request[4] = {'T', 'I', 'M', 'E'};
    for (auto _ : state) {
        uint64_t target;
        {
            std::lock_guard l(gLock);
            target = gOctets + 16;
        }
        TransferDataRemote(session, request, sizeof request);
        if (!waitOctets(target)) {
            state.SkipWithError("the record did not arrive");
            break;
        }
        std::lock_guard l(gLock);
        state.SetIterationTime(static_cast<double>(gArrival - gStamp) * 1e-9);
    }
    slmCloseService(session);
}
BENCHMARK(BM_SmallRecordThroughRelay)->Unit(benchmark::kMicrosecond)->UseManualTime();

// One round trip of 16 octets over plain loopback TCP: there and echoed back.
void BM_PlainLoopbackRoundTrip(benchmark::State& state)
{
    LoopbackPair pair;
    std::thread echo([&] {
        uint8_t buf[16];
        while (readFull(pair.server, buf, sizeof buf))
            if (write(pair.server, buf, sizeof buf) != sizeof buf)
                return;
    });
    uint8_t message[16] = {1}, reply[16];
    for (auto _ : state) {
        if (write(pair.client, message, sizeof message) != sizeof message ||
            !readFull(pair.client, reply, sizeof reply)) {
            state.SkipWithError("the echo broke off");
            break;
        }
    }
    shutdown(pair.client, SHUT_RDWR);
    echo.join();
}
BENCHMARK(BM_PlainLoopbackRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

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

// The console report, and the results kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) {
                seconds_[r.run_name.function_name] = r.GetAdjustedRealTime();
                if (auto it = r.counters.find("bytes_per_second"); it != r.counters.end())
                    rates_[r.run_name.function_name] = it->second;
            }
    }
    void printRatios() const
    {
        auto rate = [&](const char* name) { return rates_.count(name) ? double(rates_.at(name)) : 0.0; };
        auto time = [&](const char* name) { return seconds_.count(name) ? seconds_.at(name) : 0.0; };
        const double tcp = rate("BM_PlainLoopbackTcp"), relay = rate("BM_RelayPeerToCallback");
        const double calls = rate("BM_PeerCallsWithoutRelay"), pipelined = rate("BM_RelayPipelinedPeer");
        const double rtt = time("BM_PlainLoopbackRoundTrip"), small = time("BM_SmallRecordThroughRelay");
        if (tcp > 0 && relay > 0)
            std::printf("relay throughput: %.0f %% of plain loopback TCP with 64 KiB records (goal: at least "
                        "50 %%)\n",
                        100.0 * relay / tcp);
        if (calls > 0 && relay > 0)
            std::printf(
                "a scanner's calls alone, answered and dropped: %.0f %% of plain loopback TCP; the relay "
                "keeps %.0f %% of their speed\n",
                100.0 * calls / tcp, 100.0 * relay / calls);
        if (pipelined > 0 && tcp > 0)
            std::printf("relay from a scanner that pipelines its calls: %.0f %% of plain loopback TCP\n",
                        100.0 * pipelined / tcp);
        if (rtt > 0 && small > 0)
            std::printf(
                "small record through the relay: %.2f x a loopback TCP round trip (goal: at most 3)\n",
                small / rtt);
    }

  private:
    std::map<std::string, double> seconds_; // per iteration, in each benchmark's unit (both µs here)
    std::map<std::string, double> rates_;
};

} // namespace

int main(int argc, char** argv)
{
    if (int status = runInTestNetwork("lookup_bench", TESTNET_SH_DEFAULT, 1, argc, argv); status != 0)
        return status;
    setenv("LOOKUPSVC", LOOKUPSVC_DEFAULT, 0);
    setenv("LOOKUP_TESTPEER", LOOKUP_TESTPEER_DEFAULT, 0);
    setenv("TESTNET_SH", TESTNET_SH_DEFAULT, 0);
    enterSandbox(argv);
    setenv("PW_SLMD_PEER_PORT", kServicePeerPort, 1);
    Child service = startService();
    const std::string ready = uniqueName("peer-ready");
    PfHandle readyEvent = createEvent(ready);
    Child peer(program("LOOKUP_TESTPEER"), {"lookup_testpeer", "--listen", kPeerAddress, "--pc-port",
                                            kServicePeerPort, "--ready-event", ready});
    if (pfWaitForObject(readyEvent, 20000) != PF_WAIT_OBJECT_0 || SlmdInit() != 0) {
        std::fprintf(stderr, "lookup_bench: the service or the peer did not start\n");
        return 1;
    }
    pfCloseHandle(readyEvent);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    SlmdTerminate();
    return 0;
}
