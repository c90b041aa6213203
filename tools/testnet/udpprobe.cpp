// udpprobe: a small UDP echo and probe tool that tests use to show which namespaces of the test
// network a datagram reaches.
//
//   udpprobe echo PORT
//       Answers every datagram on PORT (any address, broadcasts included) with the same bytes,
//       until it is stopped.
//   udpprobe ask ADDRESS PORT [--expect N] [--timeout SECONDS]
//       Sends a datagram to ADDRESS:PORT (broadcast allowed) and prints, one a line and sorted,
//       the addresses that answered.  Sends again every 250 ms, so that a peer that is still
//       starting is not missed, until N different addresses (default 1) have answered or the time
//       (default 30 s) is up.  Exit status 0 when N answered, 1 when the time ran out, 2 on a
//       usage or socket error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

namespace
{

constexpr int kResendMs = 250;
constexpr char kProbe[] = "udpprobe";

// Owns a socket descriptor.
class Socket
{
  public:
    Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

int fail(const char* what)
{
    std::fprintf(stderr, "udpprobe: %s: %s\n", what, std::strerror(errno));
    return 2;
}

int usage()
{
    std::fprintf(stderr, "usage: udpprobe echo PORT\n"
                         "       udpprobe ask ADDRESS PORT [--expect N] [--timeout SECONDS]\n");
    return 2;
}

bool parsePort(const char* text, std::uint16_t& port)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v < 1 || v > 65535)
        return false;
    port = static_cast<std::uint16_t>(v);
    return true;
}

int echo(std::uint16_t port)
{
    Socket s;
    if (s.fd() < 0)
        return fail("socket");
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    const int on = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
        return fail("bind");
    char buf[2048];
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(s.fd(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("recvfrom");
        }
        ::sendto(s.fd(), buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

int ask(const char* address, std::uint16_t port, std::size_t expect, int timeoutSeconds)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, address, &to.sin_addr) != 1)
        return usage();
    Socket s;
    if (s.fd() < 0)
        return fail("socket");
    const int on = 1;
    if (::setsockopt(s.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return fail("SO_BROADCAST");

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    std::set<std::string> answered;
    auto nextSend = Clock::now();
    while (answered.size() < expect) {
        const auto now = Clock::now();
        if (now >= deadline)
            break;
        if (now >= nextSend) {
            if (::sendto(s.fd(), kProbe, sizeof kProbe - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) <
                0)
                return fail("sendto");
            nextSend = now + std::chrono::milliseconds(kResendMs);
        }
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::min(nextSend, deadline) - now);
        pollfd p{s.fd(), POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(wait.count()) + 1);
        if (r < 0 && errno != EINTR)
            return fail("poll");
        if (r <= 0)
            continue;
        char buf[64];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(s.fd(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n == static_cast<ssize_t>(sizeof kProbe - 1) &&
            std::memcmp(buf, kProbe, sizeof kProbe - 1) == 0) {
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            answered.insert(text);
        }
    }
    for (const auto& a : answered)
        std::printf("%s\n", a.c_str());
    return answered.size() >= expect ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "echo") {
        std::uint16_t port = 0;
        return parsePort(argv[2], port) ? echo(port) : usage();
    }
    if (argc >= 4 && std::string_view(argv[1]) == "ask") {
        std::uint16_t port = 0;
        if (!parsePort(argv[3], port))
            return usage();
        long expect = 1, timeout = 30;
        for (int i = 4; i < argc; i += 2) {
            if (i + 1 >= argc)
                return usage();
            const std::string_view opt = argv[i];
            char* end = nullptr;
            const long v = std::strtol(argv[i + 1], &end, 10);
            if (*end != '\0' || v < 1 || v > 100000)
                return usage();
            if (opt == "--expect")
                expect = v;
            else if (opt == "--timeout")
                timeout = v;
            else
                return usage();
        }
        return ask(argv[2], port, static_cast<std::size_t>(expect), static_cast<int>(timeout));
    }
    return usage();
}
