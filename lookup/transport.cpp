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

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "errorclass.h"
#include "settings.h"

namespace slm
{

Socket& Socket::operator=(Socket&& o) noexcept
{
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}
Socket::~Socket()
{
    if (fd_ >= 0)
        ::close(fd_);
}
int Socket::release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace
{

in_addr_t resolve(const char* name)
{
    if (name[0] >= '0' && name[0] <= '9') {
        in_addr a{};
        return inet_aton(name, &a) ? a.s_addr : INADDR_ANY;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr)
        return INADDR_ANY;
    in_addr_t a = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return a;
}

// The per-process cursor of the internal range.  The design leaves it
// unlocked; an atomic costs nothing and keeps the sanitizers quiet.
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

int bindTo(int fd, in_addr_t address, uint16_t port)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = address;
    sin.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
}

bool connectWithin(int fd, const sockaddr_in& to, int seconds)
{
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, seconds * 1000);
        if (rc == 0) {
            errno = ETIMEDOUT;
            rc = -1;
        } else if (rc > 0) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            errno = err;
            rc = err == 0 ? 0 : -1;
        }
    }
    fcntl(fd, F_SETFL, flags);
    return rc == 0;
}

} // namespace

in_addr_t hostAddress()
{
    static const in_addr_t address = [] {
        char name[65] = "";
        gethostname(name, 64);
        return resolve(name);
    }();
    return address;
}

std::string hostAddressText()
{
    in_addr a{hostAddress()};
    return inet_ntoa(a);
}

int bindInternalPort(int fd, in_addr_t address)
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

int createPeerSocket(bool tcp, uint16_t port)
{
    const int type = tcp ? SOCK_STREAM : SOCK_DGRAM;
    // Test binds first: without SO_REUSEADDR a program holding the port on one
    // of our addresses makes the bind fail, which the wildcard bind alone might not.
    // Connections of an earlier run that wait out TIME_WAIT on the port must not
    // block a new start (Windows ignores them; Linux needs SO_REUSEADDR, which
    // still refuses a port another program listens on).
    const int reuse = tcp ? 1 : 0;
    for (in_addr_t test : {hostAddress(), htonl(INADDR_LOOPBACK)}) {
        Socket probe(::socket(AF_INET, type, 0));
        if (probe)
            setsockopt(probe.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        if (!probe || bindTo(probe.get(), test, port) != 0) {
            int err = errno;
            reportClass(err == EADDRINUSE ? ErrorClass::PortInUse
                                          : classOfWindowsError(pfErrorFromErrno(err)));
            return -1;
        }
    }
    Socket s(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (s)
        setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (!s || bindTo(s.get(), INADDR_ANY, port) != 0 || (tcp && ::listen(s.get(), 2) != 0)) {
        int err = errno;
        reportClass(err == EADDRINUSE ? ErrorClass::PortInUse : classOfWindowsError(pfErrorFromErrno(err)));
        return -1;
    }
    if (!tcp) {
        int size = 8800;
        setsockopt(s.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    return s.release();
}

RpcClient clntCreateByPort(const char* host, uint32_t program, uint32_t version, const char* protocol,
                           uint16_t port)
{
    if (host == nullptr || protocol == nullptr || std::string_view(protocol) != "tcp")
        return nullptr;
    in_addr a{};
    in_addr_t address = inet_aton(host, &a) ? a.s_addr : INADDR_NONE;
    if (address == INADDR_NONE || address == 0)
        address = resolve(host);
    if (address == INADDR_ANY)
        return nullptr;

    Socket fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return nullptr;
    (void)bindInternalPort(fd.get(), INADDR_ANY); // connect picks a port when this fails
    linger lg{1, 0};                              // closing resets the connection
    setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    // A call is written as record mark and body in pieces; waiting for the peer's delayed
    // acknowledgement before the last piece would cost 40 ms per call.
    int one = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    if (!connectWithin(fd.get(), to, kCallTimeoutSeconds)) {
        uint32_t err = pfErrorFromErrno(errno);
        bool unreachable = err == 10039 || err == PF_WSAENETUNREACH || err == PF_WSAETIMEDOUT ||
                           err == PF_WSAECONNREFUSED || err == PF_WSAEHOSTUNREACH;
        if (unreachable && threadClientPid() != 0)
            reportClass(ErrorClass::PeerUnreachable);
        return nullptr;
    }
    netbuf nb{sizeof to, sizeof to, &to};
    CLIENT* c = clnt_vc_create(fd.get(), &nb, program, version, 0, 0);
    if (c == nullptr)
        return nullptr;
    fd.release();
    clnt_control(c, CLSET_FD_CLOSE, nullptr);
    uint32_t xid = static_cast<uint32_t>(time(nullptr)) ^ pfGetCurrentProcessId();
    clnt_control(c, CLSET_XID, reinterpret_cast<char*>(&xid));
    return RpcClient(c);
}

std::string slmIdAddressText(const unsigned char* id)
{
    char text[16];
    snprintf(text, sizeof text, "%d.%d.%d.%d", id[1], id[2], id[3], id[4]);
    return text;
}

} // namespace slm
