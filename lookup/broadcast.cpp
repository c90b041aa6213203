// The broadcast call: AUTH_UNIX CALLIT to port 111 of each interface's broadcast address, replies by source
// check.
#include "broadcast.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <platform/host.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "errorclass.h"
#include "settings.h"
#include "transport.h"

namespace slm
{
namespace
{

constexpr uint16_t kPortmapperPort = 111;
constexpr uint32_t kPortmapperProgram = 100000, kPortmapperVersion = 2, kCallitProcedure = 5;
constexpr size_t kMaxCallSize = 1400;
constexpr size_t kReceiveSize = 8800;

struct AuthDeleter {
    void operator()(AUTH* a) const { auth_destroy(a); }
};

// The broadcast addresses of the previous successful interface scan, used
// when the interface list cannot be read.
std::mutex gInterfacesLock;
std::vector<in_addr_t> gInterfaces;

std::vector<in_addr_t> interfaceBroadcasts()
{
    ifaddrs* list = nullptr;
    std::lock_guard l(gInterfacesLock);
    if (getifaddrs(&list) != 0)
        return gInterfaces;
    std::vector<in_addr_t> out;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_netmask == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        in_addr_t addr = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        in_addr_t mask = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
        if (addr == htonl(INADDR_ANY) || addr == htonl(INADDR_LOOPBACK))
            continue;
        out.push_back((addr & mask) | ~mask);
    }
    freeifaddrs(list);
    gInterfaces = out;
    return out;
}

int bindSource(int fd)
{
    const uint16_t port = settings().broadcastSourcePort;
    auto status = [](int err) {
        return err == EADDRINUSE                   ? kBroadcastPortInUse
               : (err == ENOMEM || err == ENOBUFS) ? kBroadcastNoMemory
                                                   : kBroadcastFailed;
    };
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    if (port != 0) {
        Socket probe(::socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in test = sin;
        test.sin_addr.s_addr = hostAddress();
        if (!probe || ::bind(probe.get(), reinterpret_cast<sockaddr*>(&test), sizeof test) != 0)
            return status(errno);
    }
    sin.sin_addr.s_addr = INADDR_ANY;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0)
        return status(errno);
    return kBroadcastOk;
}

// Encodes the CALLIT call message; 0 on failure.
size_t encodeCall(uint8_t* out, uint32_t xid, AUTH* auth, uint32_t program, uint32_t version,
                  uint32_t procedure, xdrproc_t inproc, void* in)
{
    uint8_t args[kMaxCallSize];
    XDR ax;
    xdrmem_create(&ax, reinterpret_cast<char*>(args), sizeof args, XDR_ENCODE);
    if (!inproc(&ax, in))
        return 0;
    u_int argLength = xdr_getpos(&ax);
    xdr_destroy(&ax);

    rpc_msg msg{};
    msg.rm_xid = xid;
    msg.rm_direction = CALL;
    msg.rm_call.cb_rpcvers = 2;
    msg.rm_call.cb_prog = kPortmapperProgram;
    msg.rm_call.cb_vers = kPortmapperVersion;
    msg.rm_call.cb_proc = kCallitProcedure;
    msg.rm_call.cb_cred = auth->ah_cred;
    msg.rm_call.cb_verf = auth->ah_verf;
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(out), kMaxCallSize, XDR_ENCODE);
    char* argp = reinterpret_cast<char*>(args);
    bool ok = xdr_callmsg(&x, &msg) && xdr_u_int(&x, &program) && xdr_u_int(&x, &version) &&
              xdr_u_int(&x, &procedure) && xdr_bytes(&x, &argp, &argLength, kMaxCallSize);
    size_t size = ok ? xdr_getpos(&x) : 0;
    xdr_destroy(&x);
    return size;
}

// Decodes a CALLIT reply into the SLM-ID it carries; false for anything else.
bool decodeReply(const uint8_t* data, size_t size, uint32_t xid, unsigned char* slmId)
{
    char verf[MAX_AUTH_BYTES];
    rpc_msg reply{};
    reply.rm_reply.rp_acpt.ar_verf.oa_base = verf;
    reply.rm_reply.rp_acpt.ar_results.proc = reinterpret_cast<xdrproc_t>(xdr_void);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(const_cast<uint8_t*>(data)), static_cast<u_int>(size),
                  XDR_DECODE);
    u_int port = 0, length = 0;
    bool ok = xdr_replymsg(&x, &reply) && reply.rm_xid == xid && reply.rm_reply.rp_stat == MSG_ACCEPTED &&
              reply.rm_reply.rp_acpt.ar_stat == SUCCESS && xdr_u_int(&x, &port) && xdr_u_int(&x, &length) &&
              length >= 16 && xdr_opaque(&x, reinterpret_cast<char*>(slmId), 16);
    xdr_destroy(&x);
    return ok;
}

} // namespace

int broadcastCall(uint32_t program, uint32_t version, uint32_t procedure, xdrproc_t inproc, void* in,
                  const std::function<bool(const unsigned char* slmId)>& handler)
{
    char host[256] = "";
    gethostname(host, 255);
    gid_t groups[1] = {0};
    std::unique_ptr<AUTH, AuthDeleter> auth(authunix_create(host, 0, 0, 1, groups));
    if (!auth)
        return kBroadcastNoMemory;
    Socket sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock)
        return kBroadcastCantSend;
    int on = 1;
    setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    int size = static_cast<int>(kReceiveSize);
    setsockopt(sock.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(sock.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (int status = bindSource(sock.get()); status != kBroadcastOk)
        return status;

    const uint32_t xid = pfGetCurrentProcessId() ^ static_cast<uint32_t>(time(nullptr));
    uint8_t call[kMaxCallSize];
    size_t callSize = encodeCall(call, xid, auth.get(), program, version, procedure, inproc, in);
    if (callSize == 0)
        return kBroadcastCantEncode;

    const Settings& s = settings();
    auto sendTo = [&](in_addr_t address) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kPortmapperPort);
        to.sin_addr.s_addr = address;
        return ::sendto(sock.get(), call, callSize, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(callSize);
    };
    if (s.singleAddressBroadcast) {
        in_addr a{};
        if (inet_pton(AF_INET, s.broadcastAddress.c_str(), &a) != 1 || !sendTo(a.s_addr))
            return kBroadcastCantSend;
    } else {
        for (in_addr_t address : interfaceBroadcasts())
            (void)sendTo(address); // a failed interface does not stop the others
    }

    uint8_t buf[kReceiveSize];
    for (;;) {
        pollfd p{sock.get(), POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(s.broadcastTimeoutSeconds * 1000));
        if (n == 0)
            return kBroadcastTimedOut;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return kBroadcastCantRecv;
        }
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t got = ::recvfrom(sock.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (got < 4)
            continue;
        unsigned char id[16];
        if (!decodeReply(buf, static_cast<size_t>(got), xid, id))
            continue;
        if (std::memcmp(id + 1, &from.sin_addr.s_addr, 4) != 0)
            continue; // an identity that names another address than its sender
        if (handler(id))
            return kBroadcastOk;
    }
}

void reportBroadcastStatus(int status)
{
    switch (status) {
    case kBroadcastOk:
    case kBroadcastTimedOut:
        return;
    case kBroadcastNoMemory:
        reportClass(ErrorClass::Memory);
        return;
    case kBroadcastPortInUse:
        reportClass(ErrorClass::PortInUse);
        return;
    default:
        reportClass(ErrorClass::Other);
    }
}

} // namespace slm
