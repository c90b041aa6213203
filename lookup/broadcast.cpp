// The broadcast call: AUTH_UNIX CALLIT to port 111 of each interface's broadcast address, replies by
// source check, a wait that only valid replies extend.
#include "broadcast.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <platform/handle.hpp>
#include <platform/host.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "errorclass.h"
#include "settings.h"
#include "stop_signal.h"
#include "transport.h"

namespace slm
{
namespace
{

using Clock = std::chrono::steady_clock;

void destroyAuth(AUTH* auth)
{
    auth_destroy(auth);
}
using UniqueAuth = platform::Unique<AUTH*, destroyAuth>;

// The broadcast addresses of the previous successful interface scan, used when the interface list
// cannot be read.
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

BroadcastStatus bindFailure(int err)
{
    if (err == EADDRINUSE)
        return BroadcastStatus::PortInUse;
    if (err == ENOMEM || err == ENOBUFS)
        return BroadcastStatus::NoMemory;
    return BroadcastStatus::Failed;
}

BroadcastStatus bindSource(int fd)
{
    const uint16_t port = settings().broadcastSourcePort;
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    if (port != 0) {
        platform::UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in test = sin;
        test.sin_addr = hostAddress();
        if (!probe || ::bind(probe.get(), reinterpret_cast<sockaddr*>(&test), sizeof test) != 0)
            return bindFailure(errno);
    }
    sin.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0)
        return bindFailure(errno);
    return BroadcastStatus::Ok;
}

// Encodes the CALLIT call message; 0 on failure.
size_t encodeCall(uint8_t* out, uint32_t xid, AUTH* auth, uint32_t program, uint32_t version,
                  uint32_t procedure, std::span<const uint8_t> argument)
{
    if (argument.size() > slmwire::kMaxBroadcastCall)
        return 0;
    u_int argLength = static_cast<u_int>(argument.size());

    rpc_msg msg{};
    msg.rm_xid = xid;
    msg.rm_direction = CALL;
    msg.rm_call.cb_rpcvers = 2;
    msg.rm_call.cb_prog = slmwire::kPortmapperProgram;
    msg.rm_call.cb_vers = slmwire::kPortmapperVersion;
    msg.rm_call.cb_proc = slmwire::kCallitProcedure;
    msg.rm_call.cb_cred = auth->ah_cred;
    msg.rm_call.cb_verf = auth->ah_verf;
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(out), slmwire::kMaxBroadcastCall, XDR_ENCODE);
    char* argp = reinterpret_cast<char*>(const_cast<uint8_t*>(argument.data()));
    bool ok = xdr_callmsg(&x, &msg) && xdr_u_int(&x, &program) && xdr_u_int(&x, &version) &&
              xdr_u_int(&x, &procedure) && xdr_bytes(&x, &argp, &argLength, slmwire::kMaxBroadcastCall);
    size_t size = ok ? xdr_getpos(&x) : 0;
    xdr_destroy(&x);
    return size;
}

// Decodes a CALLIT reply into the identity it carries; nullopt for anything else.
std::optional<slmwire::SlmId> decodeReply(const uint8_t* data, size_t size, uint32_t xid)
{
    char verf[MAX_AUTH_BYTES];
    rpc_msg reply{};
    reply.rm_reply.rp_acpt.ar_verf.oa_base = verf;
    reply.rm_reply.rp_acpt.ar_results.proc = onc::filter(onc::xdrNone);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(const_cast<uint8_t*>(data)), static_cast<u_int>(size),
                  XDR_DECODE);
    u_int port = 0, length = 0;
    uint8_t id[slmwire::SlmId::kSize];
    bool ok = xdr_replymsg(&x, &reply) && reply.rm_xid == xid && reply.rm_reply.rp_stat == MSG_ACCEPTED &&
              reply.rm_reply.rp_acpt.ar_stat == SUCCESS && xdr_u_int(&x, &port) && xdr_u_int(&x, &length) &&
              length >= sizeof id && xdr_opaque(&x, reinterpret_cast<char*>(id), sizeof id);
    xdr_destroy(&x);
    if (!ok)
        return std::nullopt;
    return slmwire::SlmId::fromOctets(id);
}

} // namespace

BroadcastStatus broadcastCall(uint32_t program, uint32_t version, uint32_t procedure,
                              std::span<const uint8_t> argument,
                              const std::function<bool(const slmwire::SlmId& id)>& handler)
{
    char host[256] = "";
    gethostname(host, 255);
    gid_t groups[1] = {0};
    UniqueAuth auth(authunix_create(host, 0, 0, 1, groups));
    if (!auth)
        return BroadcastStatus::NoMemory;
    platform::UniqueFd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock)
        return BroadcastStatus::CantSend;
    int on = 1;
    setsockopt(sock.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    int size = static_cast<int>(slmwire::kUdpBufferSize);
    setsockopt(sock.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(sock.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (BroadcastStatus status = bindSource(sock.get()); status != BroadcastStatus::Ok)
        return status;

    const uint32_t xid = pfGetCurrentProcessId() ^ static_cast<uint32_t>(time(nullptr));
    uint8_t call[slmwire::kMaxBroadcastCall];
    size_t callSize = encodeCall(call, xid, auth.get(), program, version, procedure, argument);
    if (callSize == 0)
        return BroadcastStatus::CantEncode;

    const Settings& s = settings();
    auto sendTo = [&](in_addr_t address) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(slmwire::kPortmapperPort);
        to.sin_addr.s_addr = address;
        return ::sendto(sock.get(), call, callSize, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(callSize);
    };
    if (s.singleAddressBroadcast) {
        in_addr a{};
        if (inet_pton(AF_INET, s.broadcastAddress.c_str(), &a) != 1 || !sendTo(a.s_addr))
            return BroadcastStatus::CantSend;
    } else {
        for (in_addr_t address : interfaceBroadcasts())
            (void)sendTo(address); // a failed interface does not stop the others
    }

    // Garbage on the port must neither extend the wait nor hold up the searches behind this one.
    const auto timeout = std::chrono::seconds(s.broadcastTimeoutSeconds);
    const auto end = Clock::now() + kMaxBroadcastTimeouts * timeout;
    auto nextDeadline = std::min(end, Clock::now() + timeout);
    uint8_t buf[slmwire::kUdpBufferSize];
    for (;;) {
        const auto now = Clock::now();
        if (now >= nextDeadline)
            return BroadcastStatus::TimedOut;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextDeadline - now);
        pollfd p[2] = {{sock.get(), POLLIN, 0}, {stopFd(), POLLIN, 0}};
        int n = ::poll(p, 2, static_cast<int>(wait.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return BroadcastStatus::CantRecv;
        if (p[1].revents != 0)
            return BroadcastStatus::TimedOut; // the service stops
        if (n == 0)
            continue; // the deadline is checked above
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t got =
            ::recvfrom(sock.get(), buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (got < 4)
            continue;
        auto id = decodeReply(buf, static_cast<size_t>(got), xid);
        if (!id || id->address().s_addr != from.sin_addr.s_addr)
            continue; // no reply, or an identity that names another address than its sender
        nextDeadline = std::min(end, Clock::now() + timeout);
        if (handler(*id))
            return BroadcastStatus::Ok;
    }
}

void reportBroadcastStatus(BroadcastStatus status)
{
    switch (status) {
    case BroadcastStatus::Ok:
    case BroadcastStatus::TimedOut:
        return;
    case BroadcastStatus::NoMemory:
        reportClass(ErrorClass::Memory);
        return;
    case BroadcastStatus::PortInUse:
        reportClass(ErrorClass::PortInUse);
        return;
    default:
        reportClass(ErrorClass::Other);
    }
}

} // namespace slm
