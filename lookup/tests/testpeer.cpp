// lookup_testpeer: a small peer lookup manager for the lookup service's tests: answers the
// identity exchange (CALLIT on UDP 111), capability queries and opens, and echoes every block of
// application data back to the PC in order.
//
//   lookup_testpeer [--id-address A | --zero-id] [--password PW] [--close-after N]
//                   [--delay-ms MS] [--log FILE] [--ready-event NAME] [--received-event NAME]
//                   [--closed-event NAME] [--no-echo]
//
// --id-address names another address in its identity reply; --zero-id answers like a PC.  The
// log gets one line per call received; a block "SEND" + count + size asks for count blocks of
// size octets instead of the echo ("callit", "query", "open PW", "transfer HANDLE LEN",
// "close HANDLE", "sent-close HANDLE").  Named events (platform layer) tell the test when it
// listens, when a transfer arrived and when it has closed a session.
#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <platform/objects.h>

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

#include "peer_server.h"
#include "rpc/peer.h"
#include "rpcserver.h"
#include "transport.h"

using namespace slm;

namespace
{

template <typename T> xdrproc_t xdr(T f)
{
    return reinterpret_cast<xdrproc_t>(f);
}

struct Options {
    std::string idAddress;
    bool zeroId = false;
    std::string password;
    int closeAfter = 0;
    int delayMs = 0;
    bool echo = true;
    std::string log;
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
    std::string pcAddress;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::vector<char>> queue;
    int received = 0;
    bool closing = false; // close the session towards the PC after the queue
    bool ended = false;   // the PC closed the session: stop sending
    std::thread sender;
};
std::mutex gSessionsLock;
std::map<uint32_t, std::shared_ptr<PeerSession>> gSessions;
uint32_t gNextHandle = 100;

void senderLoop(std::shared_ptr<PeerSession> s)
{
    RpcClient pc = clntCreateByPort(s->pcAddress.c_str(), kPeerProgram, kVersion, "tcp", kPeerPort);
    for (;;) {
        std::vector<char> data;
        bool close = false;
        {
            std::unique_lock l(s->m);
            s->cv.wait(l, [&] { return !s->queue.empty() || s->closing || s->ended; });
            if (s->ended)
                return;
            if (!s->queue.empty()) {
                data = std::move(s->queue.front());
                s->queue.pop_front();
            } else {
                close = true;
            }
        }
        if (!pc)
            return;
        if (close) {
            slp_close_args a{s->pcHandle, 0};
            callPeer(pc.get(), 5, xdr(xdr_slp_close_args), &a, xdr(xdr_void), nullptr);
            logLine("sent-close " + std::to_string(s->pcHandle));
            if (gOpt.closed)
                pfSetEvent(gOpt.closed);
            return;
        }
        slp_transfer_args a{};
        a.service_handle = s->pcHandle;
        a.appl_data.appl_data_len = static_cast<u_int>(data.size());
        a.appl_data.appl_data_val = data.data();
        callPeer(pc.get(), 6, xdr(xdr_slp_transfer_args), &a, xdr(xdr_void), nullptr);
    }
}

bool nullProc(void*, void*)
{
    return true;
}
bool minor(void*, void* r)
{
    *static_cast<u_int*>(r) = 0;
    return true;
}
bool exchange(void*, void* r)
{
    std::memset(r, 0, 16);
    return true;
}
bool query(void*, void* r)
{
    logLine("query");
    // Non-empty octets standing in for a capability description: the service only tests
    // the answer for emptiness.
    static const unsigned char kDescription[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    auto* out = static_cast<slm_bytes*>(r);
    out->slm_bytes_val = static_cast<char*>(std::malloc(sizeof kDescription));
    std::memcpy(out->slm_bytes_val, kDescription, sizeof kDescription);
    out->slm_bytes_len = sizeof kDescription;
    return true;
}
bool open(void* a, void* r)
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
    auto s = std::make_shared<PeerSession>();
    s->pcHandle = args->requester_service_handle;
    s->pcAddress = slmIdAddressText(reinterpret_cast<const unsigned char*>(args->requester_slm_id));
    std::lock_guard l(gSessionsLock);
    uint32_t h = gNextHandle++;
    s->sender = std::thread(senderLoop, s);
    s->sender.detach();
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
bool close(void* a, void*)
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
bool transfer(void* a, void*)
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
        // "SEND" + count + size (32-bit, little-endian): send count blocks of size octets back.
        const char* d = args->appl_data.appl_data_val;
        if (args->appl_data.appl_data_len == 12 && std::memcmp(d, "SEND", 4) == 0) {
            uint32_t count, size;
            std::memcpy(&count, d + 4, 4);
            std::memcpy(&size, d + 8, 4);
            for (uint32_t i = 0; i < count && size <= (16u << 20); ++i)
                s->queue.emplace_back(size, static_cast<char>(i));
            s->cv.notify_all();
            return true;
        }
        if (gOpt.echo)
            s->queue.emplace_back(args->appl_data.appl_data_val,
                                  args->appl_data.appl_data_val + args->appl_data.appl_data_len);
        if (gOpt.closeAfter > 0 && ++s->received >= gOpt.closeAfter)
            s->closing = true;
        s->cv.notify_all();
    }
    logLine("replied " + std::to_string(args->service_handle));
    return true;
}
bool check(void*, void*)
{
    return true;
}

const ProcEntry kPeerProcs[] = {
    {xdr(xdr_void), 0, xdr(xdr_void), 0, nullProc},
    {xdr(xdr_void), 0, xdr(xdr_u_int), sizeof(u_int), minor},
    {xdr(xdr_slm_id), sizeof(slm_id), xdr(xdr_slm_id), sizeof(slm_id), exchange},
    {xdr(xdr_slm_bytes), sizeof(slm_bytes), xdr(xdr_slm_bytes), sizeof(slm_bytes), query},
    {xdr(xdr_slp_open_args), sizeof(slp_open_args), xdr(xdr_slp_open_result), sizeof(slp_open_result), open},
    {xdr(xdr_slp_close_args), sizeof(slp_close_args), xdr(xdr_void), 0, close},
    {xdr(xdr_slp_transfer_args), sizeof(slp_transfer_args), xdr(xdr_void), 0, transfer},
    {xdr(xdr_slp_check_args), sizeof(slp_check_args), xdr(xdr_slm_handle_list), sizeof(slm_handle_list),
     check},
};
const ProgramTable kPeerTable{kPeerProgram, kVersion, kPeerProcs};

// CALLIT (portmapper procedure 5): the target call and its encoded argument; the result is the
// port and the encoded result.
struct CallitArgs {
    u_int prog, vers, proc;
    slm_bytes args;
};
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

bool callit(void* a, void* r)
{
    auto* args = static_cast<CallitArgs*>(a);
    if (args->prog != kPeerProgram || args->vers != kVersion || args->proc != 2)
        return false; // a portmapper stays silent on broadcasts it cannot serve
    logLine("callit");
    in_addr_t address = hostAddress();
    if (!gOpt.idAddress.empty())
        address = inet_addr(gOpt.idAddress.c_str());
    unsigned char id[16] = {5};
    if (gOpt.zeroId)
        id[0] = 0;
    else
        std::memcpy(id + 1, &address, 4);
    auto* res = static_cast<CallitResult*>(r);
    res->port = kPeerPort;
    res->result.slm_bytes_val = static_cast<char*>(std::malloc(16));
    std::memcpy(res->result.slm_bytes_val, id, 16);
    res->result.slm_bytes_len = 16;
    return true;
}
bool silent(void*, void*)
{
    return false;
}

const ProcEntry kPortmapperProcs[] = {
    {xdr(xdr_void), 0, xdr(xdr_void), 0, silent},
    {xdr(xdr_void), 0, xdr(xdr_void), 0, silent},
    {xdr(xdr_void), 0, xdr(xdr_void), 0, silent},
    {xdr(xdr_void), 0, xdr(xdr_void), 0, silent},
    {xdr(xdr_void), 0, xdr(xdr_void), 0, silent},
    {xdr(xdrCallitArgs), sizeof(CallitArgs), xdr(xdrCallitResult), sizeof(CallitResult), callit},
};
const ProgramTable kPortmapperTable{100000, 2, kPortmapperProcs};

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
        else if (a == "--delay-ms")
            gOpt.delayMs = std::atoi(next());
        else if (a == "--no-echo")
            gOpt.echo = false;
        else if (a == "--log")
            gOpt.log = next();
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
    int tcp = createPeerSocket(true), udp = createPeerSocket(false);
    int pmap = createPeerSocket(false, 111);
    if (tcp < 0 || udp < 0 || pmap < 0) {
        std::fprintf(stderr, "lookup_testpeer: cannot bind the peer ports\n");
        return 1;
    }
    addListener(tcp, true, &kPeerTable);
    addListener(udp, false, &kPeerTable);
    addListener(pmap, false, &kPortmapperTable);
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
