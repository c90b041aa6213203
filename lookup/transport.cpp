// Socket side of the RPC transport: host address, internal port range, peer port and fixed-port TCP clients.
#include "transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <platform/error.h>
#include <platform/host.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "errorclass.h"
#include "settings.h"
#include "stop_signal.h"

namespace slm
{
namespace
{

in_addr resolve(const char* name)
{
    in_addr a{};
    if (name[0] >= '0' && name[0] <= '9')
        return inet_aton(name, &a) ? a : in_addr{};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr)
        return a;
    a = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return a;
}

// The per-process cursor of the internal range.  The design leaves it unlocked; an atomic costs
// nothing and keeps the sanitizers quiet.
struct PortCursor {
    uint16_t first = 0, last = 0;
    uint32_t size = 0; // 65536 for the whole port space, which 16 bits would make 0
    std::atomic<uint32_t> next{0};
};
PortCursor& cursor()
{
    static PortCursor c;
    static std::once_flag once;
    std::call_once(once, [] {
        const Settings& s = settings();
        c.first = s.lowerInternalPort;
        c.last = s.upperInternalPort >= s.lowerInternalPort ? s.upperInternalPort : s.lowerInternalPort;
        c.size = uint32_t(c.last) - c.first + 1;
        c.next = c.first + pfGetCurrentProcessId() % c.size;
    });
    return c;
}

int bindTo(int fd, in_addr address, uint16_t port)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr = address;
    sin.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
}

// Connects within the time-out; a stop ends the wait at once.  false with errno set.
bool connectWithin(int fd, const sockaddr_in& to, int seconds)
{
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p[2] = {{fd, POLLOUT, 0}, {stopFd(), POLLIN, 0}};
        do
            rc = ::poll(p, 2, seconds * 1000);
        while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            errno = ETIMEDOUT;
            rc = -1;
        } else if (rc > 0 && p[1].revents != 0) {
            errno = ECANCELED;
            rc = -1;
        } else if (rc > 0) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            errno = err;
            rc = err == 0 ? 0 : -1;
        }
    }
    int saved = errno;
    fcntl(fd, F_SETFL, flags);
    errno = saved;
    return rc == 0;
}

// Connect failures that mean the lookup manager cannot be reached (class 9).
constexpr std::array<uint32_t, 5> kUnreachable{PF_WSAEDESTADDRREQ, PF_WSAENETUNREACH, PF_WSAETIMEDOUT,
                                               PF_WSAECONNREFUSED, PF_WSAEHOSTUNREACH};

} // namespace

in_addr hostAddress()
{
    static const in_addr address = [] {
        char name[65] = "";
        gethostname(name, 64);
        return resolve(name);
    }();
    return address;
}

int bindInternalPort(int fd, in_addr address)
{
    PortCursor& c = cursor();
    int rc = -1;
    for (uint32_t i = 0; i < c.size; ++i) {
        uint32_t port = c.next.load();
        c.next = port >= c.last ? c.first : port + 1;
        rc = bindTo(fd, address, static_cast<uint16_t>(port));
        if (rc == 0 || errno != EADDRINUSE)
            break;
    }
    return rc;
}

platform::UniqueFd createPeerSocket(bool tcp, uint16_t port)
{
    const int type = tcp ? SOCK_STREAM : SOCK_DGRAM;
    auto fail = [] {
        int err = errno;
        reportClass(err == EADDRINUSE ? ErrorClass::PortInUse : classOfWindowsError(pfErrorFromErrno(err)));
        return platform::UniqueFd();
    };
    // Test binds first: without SO_REUSEADDR a program holding the port on one of our addresses
    // makes the bind fail, which the wildcard bind alone might not.  Connections of an earlier run
    // that wait out TIME_WAIT on the port must not block a new start (Windows ignores them; Linux
    // needs SO_REUSEADDR, which still refuses a port another program listens on).
    const int reuse = tcp ? 1 : 0;
    for (in_addr test : {hostAddress(), in_addr{htonl(INADDR_LOOPBACK)}}) {
        platform::UniqueFd probe(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
        if (probe)
            setsockopt(probe.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        if (!probe || bindTo(probe.get(), test, port) != 0)
            return fail();
    }
    platform::UniqueFd s(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (s)
        setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // The system's usual backlog: with a short one, handshakes of a burst are dropped and each
    // costs its caller a second.
    if (!s || bindTo(s.get(), in_addr{htonl(INADDR_ANY)}, port) != 0 ||
        (tcp && ::listen(s.get(), SOMAXCONN) != 0))
        return fail();
    if (!tcp) {
        int size = static_cast<int>(slmwire::kUdpBufferSize);
        setsockopt(s.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    return s;
}

void destroyClient(CLIENT* client)
{
    int fd = -1;
    clnt_control(client, CLGET_FD, reinterpret_cast<char*>(&fd));
    unregisterCuttable(fd);
    clnt_destroy(client);
}

RpcClient clntCreateByPort(const char* host, uint32_t program, uint32_t version, const char* protocol,
                           uint16_t port)
{
    if (host == nullptr || protocol == nullptr || std::string_view(protocol) != "tcp" || stopping())
        return {};
    in_addr address{};
    if (!inet_aton(host, &address) || address.s_addr == INADDR_NONE || address.s_addr == 0)
        address = resolve(host);
    if (address.s_addr == INADDR_ANY)
        return {};

    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return {};
    (void)bindInternalPort(fd.get(), in_addr{htonl(INADDR_ANY)}); // connect picks a port when this fails
    linger lg{1, 0};                                              // closing resets the connection
    setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    // A call is written as record mark and body in pieces; waiting for the peer's delayed
    // acknowledgement before the last piece would cost 40 ms per call.
    int one = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = address;
    to.sin_port = htons(port);
    if (!connectWithin(fd.get(), to, slmwire::kPeerCallSeconds)) {
        uint32_t err = pfErrorFromErrno(errno);
        bool unreachable = std::find(kUnreachable.begin(), kUnreachable.end(), err) != kUnreachable.end();
        if (unreachable && threadClientPid() != 0)
            reportClass(ErrorClass::PeerUnreachable);
        return {};
    }
    netbuf nb{sizeof to, sizeof to, &to};
    CLIENT* c = clnt_vc_create(fd.get(), &nb, program, version, 0, 0);
    if (c == nullptr)
        return {};
    registerCuttable(fd.release());
    clnt_control(c, CLSET_FD_CLOSE, nullptr);
    uint32_t xid = static_cast<uint32_t>(time(nullptr)) ^ pfGetCurrentProcessId();
    clnt_control(c, CLSET_XID, reinterpret_cast<char*>(&xid));
    return RpcClient(c);
}

RpcClient connectPeer(const slmwire::SlmId& id)
{
    return clntCreateByPort(id.addressText().c_str(), slmwire::kPeerProgram, slmwire::kVersion, "tcp",
                            slmwire::kPeerPort);
}

} // namespace slm
