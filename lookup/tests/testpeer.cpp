// lookup_testpeer: a small peer lookup manager for the lookup service's tests: answers the identity
// exchange (CALLIT on UDP 111), capability queries and opens, and echoes every block of application
// data back to the PC in order.
//
//   lookup_testpeer [--id-address A | --zero-id] [--password PW]
//                   [--close-after N | --close-at-open | --close-before-open-reply] [--close-reason R]
//                   [--delay-ms MS] [--send-delay-ms MS] [--silent-queries] [--no-echo] [--log FILE]
//                   [--listen ADDRESS --pc-port PORT]
//                   [--ready-event NAME] [--received-event NAME] [--closed-event NAME]
//
// --id-address names another address in its identity reply; --zero-id answers like a PC.
// --listen serves TCP on that address only and calls the PC from it, at the PC's PORT: a peer on
// the PC's own host for the benchmarks, beside a lookup service whose peer port is moved.
// --close-after closes a session towards the PC (with reason R, default 0) after its N-th block
// has been echoed; --close-at-open as soon as it is open; --close-before-open-reply before it
// answers the open.  --delay-ms makes each transfer call
// slow to answer; --send-delay-ms waits before each block it sends; --silent-queries never answers
// a capability query (a scanner that hangs).
//
// Commands in a block of application data (numbers 32-bit, little-endian):
//   "SEND" count size   count blocks of size octets instead of the echo
//   "DROP" count size   the same for a handle that names no session (the PC answers and drops them)
//   "PIPE" count size   the same blocks as "SEND", up to 8 calls on their way at once
//   "TIME"              one block of 16 octets whose first 8 hold the monotonic clock (ns) at the
//                       moment it is sent, a millisecond after the call that asked for it (so that
//                       nothing else runs on the way)
// The peer calls the PC on one connection per session, written by hand so that a block goes out
// straight from memory.  The log gets one line per call ("callit", "query", "open PW",
// "transfer HANDLE LEN", "replied HANDLE", "close HANDLE", "sent-close HANDLE REASON").  Named
// events (platform layer) tell the test when it listens, when a transfer arrived and when it has
// closed a session.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <lookupwire.hpp>
#include <platform/objects.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "peer_protocol.h"
#include "rpc/peer.h"
#include "rpcserver.h"
#include "transport.h"

using namespace slm;
using onc::None;
using onc::xdrNone;
using slmwire::PeerProc;

namespace
{

struct Options {
    std::string idAddress;
    bool zeroId = false;
    std::string password;
    int closeAfter = 0;
    bool closeAtOpen = false;
    bool closeBeforeOpenReply = false;
    int closeReason = 0;
    int delayMs = 0;
    int sendDelayMs = 0;
    bool silentQueries = false;
    bool echo = true;
    std::string log;
    std::string listen; // the address the peer listens on and calls from (default: every one)
    uint16_t pcPort = slmwire::kPeerPort;
    PfHandle received = nullptr;
    PfHandle closed = nullptr;
} gOpt;

std::mutex gLogLock;
void logLine(const std::string& line)
{
    if (gOpt.log.empty())
        return;
    std::lock_guard l(gLogLock);
    if (FILE* f = std::fopen(gOpt.log.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// One session: the PC's handle and a thread that sends echoes in order.
struct PeerSession {
    uint32_t pcHandle = 0;
    slmwire::SlmId pc;
    std::mutex m;
    std::condition_variable cv;
    // Blocks to send, in order; the blocks of one "SEND" share their octets.
    struct Block {
        std::shared_ptr<std::vector<char>> data;
        uint32_t count = 1;    // sent this many times
        uint32_t window = 1;   // calls on their way at once
        bool toNobody = false; // sent for a handle that names no session
    };
    std::deque<Block> queue;
    int received = 0;
    bool closing = false; // close the session towards the PC after the queue
    bool ended = false;   // the PC closed the session: stop sending
};
std::mutex gSessionsLock;
std::map<uint32_t, std::shared_ptr<PeerSession>> gSessions;
uint32_t gNextHandle = 100;

uint64_t monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// The connection on which the peer calls the PC for one session, written by hand: each block goes
// out straight from memory, without the runtime's copy, with up to `window` calls on their way at
// once (1: each call waits for its reply, as from most scanners; more: a scanner that pipelines its
// calls).  With --listen it calls from that address.
class PcConnection
{
  public:
    explicit PcConnection(const slmwire::SlmId& pc)
    {
        fd_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int one = 1;
        setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!gOpt.listen.empty()) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, gOpt.listen.c_str(), &from.sin_addr);
            bind(fd_.get(), reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr = pc.address();
        to.sin_port = htons(gOpt.pcPort);
        if (connect(fd_.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            fd_.reset();
    }
    explicit operator bool() const { return static_cast<bool>(fd_); }

    // count transfer calls of data for handle; a "TIME" block is stamped as it goes out.
    bool transfer(uint32_t handle, std::vector<char>& data, uint32_t count, uint32_t window)
    {
        const bool stamp = data.size() == 16 && std::memcmp(data.data(), "TIME", 4) == 0;
        if (stamp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint32_t length = static_cast<uint32_t>(data.size());
        uint32_t sent = 0, answered = 0;
        while (answered < count) {
            while (sent < count && sent - answered < window) {
                if (stamp) {
                    uint64_t now = monotonicNs();
                    std::memcpy(data.data(), &now, sizeof now);
                }
                const uint32_t args[2] = {htonl(handle), htonl(length)};
                if (!call(PeerProc::TransferData, args, sizeof args, data.data(), length))
                    return false;
                ++sent;
            }
            if (!awaitReply())
                return false;
            ++answered;
        }
        return true;
    }

    bool close(uint32_t handle, int32_t reason)
    {
        const uint32_t args[2] = {htonl(handle), htonl(static_cast<uint32_t>(reason))};
        return call(PeerProc::CloseService, args, sizeof args, nullptr, 0) && awaitReply();
    }

  private:
    // Writes one call: record mark, header, fixed arguments, then the octets with their padding.
    bool call(PeerProc procedure, const void* args, size_t argsSize, const char* octets, uint32_t length)
    {
        const uint32_t pad = (4 - length % 4) % 4;
        const uint32_t body = 40 + static_cast<uint32_t>(argsSize) + length + pad;
        const uint32_t head[11] = {htonl(0x80000000u | body),
                                   htonl(++xid_),
                                   0, // CALL
                                   htonl(2),
                                   htonl(slmwire::kPeerProgram),
                                   htonl(slmwire::kVersion),
                                   htonl(slmwire::number(procedure)),
                                   0,
                                   0,
                                   0,
                                   0};
        const uint8_t zeros[4] = {};
        iovec parts[4] = {{const_cast<uint32_t*>(head), sizeof head},
                          {const_cast<void*>(args), argsSize},
                          {const_cast<char*>(octets), length},
                          {const_cast<uint8_t*>(zeros), pad}};
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = 4;
        for (;;) {
            ssize_t n = sendmsg(fd_.get(), &msg, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            // A short write leaves the rest to send.
            for (size_t skip = static_cast<size_t>(n); skip > 0 && msg.msg_iovlen > 0;) {
                const size_t take = std::min(skip, msg.msg_iov->iov_len);
                msg.msg_iov->iov_base = static_cast<char*>(msg.msg_iov->iov_base) + take;
                msg.msg_iov->iov_len -= take;
                skip -= take;
                if (msg.msg_iov->iov_len == 0) {
                    ++msg.msg_iov;
                    --msg.msg_iovlen;
                }
            }
            while (msg.msg_iovlen > 0 && msg.msg_iov->iov_len == 0) {
                ++msg.msg_iov;
                --msg.msg_iovlen;
            }
            if (msg.msg_iovlen == 0)
                return true;
        }
    }

    // Waits for the next reply.
    bool awaitReply()
    {
        while (replies_ == 0) {
            uint8_t buf[4096];
            ssize_t n = recv(fd_.get(), buf, sizeof buf, 0);
            if (n <= 0 || !feedRecords(reader_, buf, static_cast<size_t>(n), [&](std::vector<uint8_t>&) {
                    ++replies_;
                    return true;
                }))
                return false;
        }
        --replies_;
        return true;
    }

    platform::UniqueFd fd_;
    RecordReader reader_;
    uint32_t xid_ = 0;
    uint32_t replies_ = 0; // replies read and not yet waited for
};

void senderLoop(std::shared_ptr<PeerSession> s)
{
    PcConnection pc(s->pc);
    for (;;) {
        PeerSession::Block block;
        bool close = false;
        {
            std::unique_lock l(s->m);
            s->cv.wait(l, [&] { return !s->queue.empty() || s->closing || s->ended; });
            if (s->ended)
                return;
            if (!s->queue.empty()) {
                block = std::move(s->queue.front());
                s->queue.pop_front();
            } else {
                close = true;
            }
        }
        if (!pc)
            return;
        if (gOpt.sendDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gOpt.sendDelayMs));
        if (close) {
            pc.close(s->pcHandle, gOpt.closeReason);
            logLine("sent-close " + std::to_string(s->pcHandle) + " " + std::to_string(gOpt.closeReason));
            if (gOpt.closed)
                pfSetEvent(gOpt.closed);
            return;
        }
        const uint32_t handle = block.toNobody ? ~s->pcHandle : s->pcHandle;
        if (!pc.transfer(handle, *block.data, block.count, std::max(block.window, 1u)))
            return;
    }
}

bool nullProc(const CallContext&, void*, void*)
{
    return true;
}
bool minor(const CallContext&, void*, void* r)
{
    *static_cast<u_int*>(r) = 0;
    return true;
}
bool exchange(const CallContext&, void*, void* r)
{
    std::memset(r, 0, sizeof(IdValue));
    return true;
}
bool query(const CallContext&, void*, void* r)
{
    logLine("query");
    if (gOpt.silentQueries) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return false;
    }
    // Non-empty octets standing in for a capability description: the service only tests the
    // answer for emptiness.
    static const unsigned char kDescription[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    auto* out = static_cast<slm_bytes*>(r);
    out->slm_bytes_val = static_cast<char*>(std::malloc(sizeof kDescription));
    std::memcpy(out->slm_bytes_val, kDescription, sizeof kDescription);
    out->slm_bytes_len = sizeof kDescription;
    return true;
}
bool open(const CallContext&, void* a, void* r)
{
    auto* args = static_cast<slp_open_args*>(a);
    auto* res = static_cast<slp_open_result*>(r);
    std::string pw = args->first.present == 1 && args->first.slm_opt_string_u.value
                         ? args->first.slm_opt_string_u.value
                         : "";
    logLine("open " + pw);
    if (pw != gOpt.password) {
        *res = {6, 0};
        return true;
    }
    if (gOpt.closeBeforeOpenReply) {
        // The close reaches the PC, and is answered, before the reply to its open leaves here.
        PcConnection pc(slmwire::SlmId::fromOctets(args->requester_slm_id));
        pc.close(args->requester_service_handle, gOpt.closeReason);
        logLine("sent-close " + std::to_string(args->requester_service_handle) + " " +
                std::to_string(gOpt.closeReason));
    }
    auto s = std::make_shared<PeerSession>();
    s->closing = gOpt.closeAtOpen;
    s->pcHandle = args->requester_service_handle;
    s->pc = slmwire::SlmId::fromOctets(args->requester_slm_id);
    std::lock_guard l(gSessionsLock);
    uint32_t h = gNextHandle++;
    std::thread(senderLoop, s).detach();
    gSessions[h] = s;
    *res = {0, h};
    return true;
}
std::shared_ptr<PeerSession> find(uint32_t h)
{
    std::lock_guard l(gSessionsLock);
    auto it = gSessions.find(h);
    return it == gSessions.end() ? nullptr : it->second;
}
bool close(const CallContext&, void* a, void*)
{
    auto* args = static_cast<slp_close_args*>(a);
    logLine("close " + std::to_string(args->service_handle));
    std::shared_ptr<PeerSession> s;
    {
        std::lock_guard l(gSessionsLock);
        auto it = gSessions.find(args->service_handle);
        if (it != gSessions.end()) {
            s = it->second;
            gSessions.erase(it);
        }
    }
    if (s) {
        std::lock_guard l(s->m);
        s->queue.clear();
        s->ended = true;
        s->cv.notify_all();
    }
    return true;
}
bool transfer(const CallContext&, void* a, void*)
{
    auto* args = static_cast<slp_transfer_args*>(a);
    logLine("transfer " + std::to_string(args->service_handle) + " " +
            std::to_string(args->appl_data.appl_data_len));
    if (gOpt.received)
        pfSetEvent(gOpt.received);
    if (gOpt.delayMs > 0)
        std::this_thread::sleep_for(
            std::chrono::milliseconds(gOpt.delayMs)); // a slow scanner (fault injection)
    if (auto s = find(args->service_handle)) {
        std::lock_guard l(s->m);
        const char* d = args->appl_data.appl_data_val;
        const u_int n = args->appl_data.appl_data_len;
        const bool drop = n == 12 && std::memcmp(d, "DROP", 4) == 0;
        const bool pipe = n == 12 && std::memcmp(d, "PIPE", 4) == 0;
        if (n == 12 && (drop || pipe || std::memcmp(d, "SEND", 4) == 0)) {
            uint32_t count, size;
            std::memcpy(&count, d + 4, 4);
            std::memcpy(&size, d + 8, 4);
            if (size > slmwire::kMaxApplicationData)
                return true;
            auto block = std::make_shared<std::vector<char>>(size, static_cast<char>(count));
            s->queue.push_back({block, count, pipe ? 8u : 1u, drop});
            s->cv.notify_all();
            return true;
        }
        if (n == 4 && std::memcmp(d, "TIME", 4) == 0) {
            auto block = std::make_shared<std::vector<char>>(16, 0);
            std::memcpy(block->data(), "TIME", 4);
            s->queue.push_back({std::move(block)});
            s->cv.notify_all();
            return true;
        }
        if (gOpt.echo)
            s->queue.push_back({std::make_shared<std::vector<char>>(d, d + n)});
        if (gOpt.closeAfter > 0 && ++s->received >= gOpt.closeAfter)
            s->closing = true;
        s->cv.notify_all();
    }
    logLine("replied " + std::to_string(args->service_handle));
    return true;
}
bool check(const CallContext&, void*, void*)
{
    return true;
}

const ProcEntry kPeerProcs[] = {
    procedure<xdrNone, xdrNone, xdrNone>(nullProc),
    procedure<xdrNone, xdrNone, xdr_u_int>(minor),
    procedure<xdrIdValue, xdrIdValue, xdrIdValue>(exchange),
    procedure<decodeBytes, xdr_slm_bytes, xdr_slm_bytes>(query),
    procedure<decodeSlpOpenArgs, xdr_slp_open_args, xdr_slp_open_result>(open),
    procedure<xdr_slp_close_args, xdr_slp_close_args, xdrNone>(close),
    procedure<decodeSlpTransferArgs, xdr_slp_transfer_args, xdrNone>(transfer),
    procedure<decodeSlpCheckArgs, xdr_slp_check_args, xdr_slm_handle_list>(check),
};
const ProgramTable kPeerTable{slmwire::kPeerProgram, slmwire::kVersion, kPeerProcs};

// CALLIT (portmapper procedure 5): the target call and its encoded argument; the result is the port
// and the encoded result.
struct CallitArgs {
    u_int prog, vers, proc;
    slm_bytes args;
};
bool_t decodeCallitArgs(XDR* x, CallitArgs* a)
{
    return xdr_u_int(x, &a->prog) && xdr_u_int(x, &a->vers) && xdr_u_int(x, &a->proc) &&
           decodeBytes(x, &a->args);
}
bool_t xdrCallitArgs(XDR* x, CallitArgs* a)
{
    return xdr_u_int(x, &a->prog) && xdr_u_int(x, &a->vers) && xdr_u_int(x, &a->proc) &&
           xdr_slm_bytes(x, &a->args);
}
struct CallitResult {
    u_int port;
    slm_bytes result;
};
bool_t xdrCallitResult(XDR* x, CallitResult* r)
{
    return xdr_u_int(x, &r->port) && xdr_slm_bytes(x, &r->result);
}

bool callit(const CallContext&, void* a, void* r)
{
    auto* args = static_cast<CallitArgs*>(a);
    if (args->prog != slmwire::kPeerProgram || args->vers != slmwire::kVersion ||
        args->proc != slmwire::number(PeerProc::ExchangeSlmId))
        return false; // a portmapper stays silent on broadcasts it cannot serve
    logLine("callit");
    in_addr address = hostAddress();
    if (!gOpt.idAddress.empty())
        inet_pton(AF_INET, gOpt.idAddress.c_str(), &address);
    uint8_t id[16] = {};
    if (!gOpt.zeroId)
        slmwire::SlmId::ofAddress(address).copyTo(id);
    auto* res = static_cast<CallitResult*>(r);
    res->port = slmwire::kPeerPort;
    res->result.slm_bytes_val = static_cast<char*>(std::malloc(sizeof id));
    std::memcpy(res->result.slm_bytes_val, id, sizeof id);
    res->result.slm_bytes_len = sizeof id;
    return true;
}
bool silent(const CallContext&, void*, void*)
{
    return false;
}

const ProcEntry kPortmapperProcs[] = {
    procedure<xdrNone, xdrNone, xdrNone>(silent),
    procedure<xdrNone, xdrNone, xdrNone>(silent),
    procedure<xdrNone, xdrNone, xdrNone>(silent),
    procedure<xdrNone, xdrNone, xdrNone>(silent),
    procedure<xdrNone, xdrNone, xdrNone>(silent),
    procedure<decodeCallitArgs, xdrCallitArgs, xdrCallitResult>(callit),
};
const ProgramTable kPortmapperTable{slmwire::kPortmapperProgram, slmwire::kPortmapperVersion,
                                    kPortmapperProcs};

PfHandle event(const char* name)
{
    return pfCreateEvent(name, 1, 0, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    PfHandle ready = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--id-address")
            gOpt.idAddress = next();
        else if (a == "--zero-id")
            gOpt.zeroId = true;
        else if (a == "--password")
            gOpt.password = next();
        else if (a == "--close-after")
            gOpt.closeAfter = std::atoi(next());
        else if (a == "--close-at-open")
            gOpt.closeAtOpen = true;
        else if (a == "--close-before-open-reply")
            gOpt.closeBeforeOpenReply = true;
        else if (a == "--close-reason")
            gOpt.closeReason = std::atoi(next());
        else if (a == "--delay-ms")
            gOpt.delayMs = std::atoi(next());
        else if (a == "--send-delay-ms")
            gOpt.sendDelayMs = std::atoi(next());
        else if (a == "--silent-queries")
            gOpt.silentQueries = true;
        else if (a == "--no-echo")
            gOpt.echo = false;
        else if (a == "--log")
            gOpt.log = next();
        else if (a == "--listen")
            gOpt.listen = next();
        else if (a == "--pc-port")
            gOpt.pcPort = static_cast<uint16_t>(std::atoi(next()));
        else if (a == "--ready-event")
            ready = event(next());
        else if (a == "--received-event")
            gOpt.received = event(next());
        else if (a == "--closed-event")
            gOpt.closed = event(next());
        else {
            std::fprintf(stderr, "lookup_testpeer: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    if (gOpt.listen.empty()) {
        platform::UniqueFd tcp = createPeerSocket(true), udp = createPeerSocket(false);
        platform::UniqueFd pmap = createPeerSocket(false, slmwire::kPortmapperPort);
        if (!tcp || !udp || !pmap) {
            std::fprintf(stderr, "lookup_testpeer: cannot bind the peer ports\n");
            return 1;
        }
        addListener(tcp.release(), true, &kPeerTable, Audience::Network);
        addListener(udp.release(), false, &kPeerTable, Audience::Network);
        addListener(pmap.release(), false, &kPortmapperTable, Audience::Network);
    } else {
        // One address of a host shared with the PC (the PC's own peer port elsewhere): TCP only,
        // no broadcasts.
        platform::UniqueFd tcp(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(slmwire::kPeerPort);
        if (!tcp || inet_pton(AF_INET, gOpt.listen.c_str(), &at.sin_addr) != 1 ||
            bind(tcp.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(tcp.get(), SOMAXCONN) != 0) {
            std::fprintf(stderr, "lookup_testpeer: cannot listen on %s\n", gOpt.listen.c_str());
            return 1;
        }
        addListener(tcp.release(), true, &kPeerTable, Audience::Network);
    }
    if (!startServer())
        return 1;
    if (ready)
        pfSetEvent(ready);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int sig = 0;
    sigwait(&set, &sig);
    _exit(0);
}
