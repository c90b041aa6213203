// Fuzz target: the service's RPC server end to end, on real loopback sockets: record marking, call
// checks, dispatch to the server thread's quick path and to the worker pool, the order of one
// connection's calls, the implementations and every reply.  The first octet picks the transport:
//   0x00-0x3F  the rest is written to a new connection to the peer program (TCP);
//   0x40-0x7F  the same to the local API;
//   0x80-0xFF  the rest is one datagram to the peer program (UDP).
// Whatever comes back must be well-formed RPC replies; a reply that never comes is a hang.  The
// local procedures that reach the network (search, query, open) answer from stand-ins here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <lookupwire.hpp>
#include <platform/handle.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "local_api.h"
#include "peer_protocol.h"
#include "rpc/local.h"
#include "rpcserver.h"

namespace
{

using platform::UniqueFd;

// A call that gets no answer in this time is stuck.  Generous: a campaign runs at the lowest
// priority beside other work, and its server thread may not run for seconds.
constexpr int kReplyWaitMs = 60000;
constexpr uint32_t kSentinelXid = 0xFFFFFFF0u;

// Stand-ins of the local procedures that would reach the network: they answer from their
// arguments, so that the replies of every result type are encoded.
bool searchStandIn(const slm::CallContext&, void* args, void* result)
{
    const auto& a = *static_cast<slm_search_args*>(args);
    auto& r = *static_cast<slm_id_list*>(result);
    const u_int count = std::min<u_int>(a.query.slm_bytes_len / 16, 8);
    if (count == 0)
        return true;
    r.slm_id_list_val = static_cast<slm_id*>(std::malloc(count * sizeof(slm_id)));
    if (r.slm_id_list_val == nullptr)
        return false;
    std::memcpy(r.slm_id_list_val, a.query.slm_bytes_val, count * sizeof(slm_id));
    r.slm_id_list_len = count;
    return true;
}
bool queryStandIn(const slm::CallContext&, void* args, void* result)
{
    const auto& a = *static_cast<slm_search_args*>(args);
    auto& r = *static_cast<slm_bytes*>(result);
    if (a.query.slm_bytes_len == 0)
        return true;
    r.slm_bytes_val = static_cast<char*>(std::malloc(a.query.slm_bytes_len));
    if (r.slm_bytes_val == nullptr)
        return false;
    std::memcpy(r.slm_bytes_val, a.query.slm_bytes_val, a.query.slm_bytes_len);
    r.slm_bytes_len = a.query.slm_bytes_len;
    return true;
}
bool openStandIn(const slm::CallContext&, void*, void* result)
{
    *static_cast<slm_open_result*>(result) = {7, 0};
    return true;
}

struct Server {
    std::vector<slm::ProcEntry> localProcs;
    slm::ProgramTable localTable{};
    sockaddr_in peerTcp{}, localTcp{}, peerUdp{};

    Server()
    {
        const auto& real = slm::localProgramTable();
        localProcs.assign(real.procs.begin(), real.procs.end());
        localProcs[slmwire::number(slmwire::LocalProc::SearchCapability)].impl = searchStandIn;
        localProcs[slmwire::number(slmwire::LocalProc::QueryCapability)].impl = queryStandIn;
        localProcs[slmwire::number(slmwire::LocalProc::OpenService)].impl = openStandIn;
        localTable = {real.program, real.version, localProcs};
        peerTcp = listen(SOCK_STREAM, &slm::peerProgramTable(), slm::Audience::Network);
        localTcp = listen(SOCK_STREAM, &localTable, slm::Audience::Local);
        peerUdp = listen(SOCK_DGRAM, &slm::peerProgramTable(), slm::Audience::Network);
        if (!slm::startServer())
            std::abort();
        std::atexit(slm::stopServer); // its threads end before the process
    }

    static sockaddr_in listen(int type, const slm::ProgramTable* table, slm::Audience audience)
    {
        int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            (type == SOCK_STREAM && ::listen(fd, SOMAXCONN) != 0) ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        if (slm::addListener(fd, type == SOCK_STREAM, table, audience) == 0)
            std::abort();
        return a;
    }
};

// A reply must decode as one: its header, whatever its results.
void checkReply(const uint8_t* data, size_t size)
{
    char verf[MAX_AUTH_BYTES];
    rpc_msg reply{};
    reply.rm_reply.rp_acpt.ar_verf.oa_base = verf;
    reply.rm_reply.rp_acpt.ar_results.proc = onc::filter(onc::xdrNone);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(const_cast<uint8_t*>(data)), static_cast<u_int>(size),
                  XDR_DECODE);
    if (!xdr_replymsg(&x, &reply) || reply.rm_direction != REPLY)
        std::abort();
    xdr_destroy(&x);
}

// Says what went wrong, with errno, and stops the run.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "server_fuzz: %s (%s)\n", what, std::strerror(errno));
    std::abort();
}

// Waits for p's events for up to kReplyWaitMs.  libFuzzer's time-out alarm interrupts a poll
// every few seconds: that is no answer yet.
bool waitFor(pollfd& p)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const int n = poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (n == 1)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

void overStream(const sockaddr_in& to, const uint8_t* data, size_t size)
{
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Closed with a reset once the server has ended the connection: thousands of inputs a second
    // must not use up the ports in TIME_WAIT.
    linger lg{1, 0};
    if (!fd || setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0)
        fail("socket");
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        // Interrupted by the alarm, the connection goes on being made.
        if (errno != EINTR)
            fail("connect");
        pollfd p{fd.get(), POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        if (!waitFor(p) || getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            fail("connect, after an interruption");
    }
    // Written while the replies are read, so that neither side's buffers fill up.
    size_t sent = 0;
    bool writing = true;
    slm::RecordReader replies;
    std::vector<uint8_t> buf(65536);
    for (;;) {
        if (writing && sent == size) {
            shutdown(fd.get(), SHUT_WR);
            writing = false;
        }
        pollfd p{fd.get(), static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (!waitFor(p))
            fail("the server neither answers nor ends the connection");
        if (writing && (p.revents & POLLOUT)) {
            ssize_t n = send(fd.get(), data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                writing = false; // the server closed the connection
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = recv(fd.get(), buf.data(), buf.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return;
            if (n > 0 &&
                !slm::feedRecords(replies, buf.data(), static_cast<size_t>(n), [](std::vector<uint8_t>& r) {
                    checkReply(r.data(), r.size());
                    return true;
                }))
                std::abort(); // replies are never larger than a record may be
        }
    }
}

void overDatagram(const sockaddr_in& to, const uint8_t* data, size_t size)
{
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        std::abort();
    sendto(fd.get(), data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // The calls of the socket run in order: the sentinel's reply comes after every other.
    const uint32_t sentinel[] = {
        htonl(kSentinelXid), 0, htonl(2), htonl(slmwire::kPeerProgram), htonl(2), 0, 0, 0, 0, 0};
    sendto(fd.get(), sentinel, sizeof sentinel, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    std::array<uint8_t, slmwire::kUdpBufferSize> buf{};
    for (;;) {
        pollfd p{fd.get(), POLLIN, 0};
        if (!waitFor(p))
            fail("no reply to the sentinel datagram");
        ssize_t n = recv(fd.get(), buf.data(), buf.size(), 0);
        if (n < 4)
            continue;
        checkReply(buf.data(), static_cast<size_t>(n));
        uint32_t xid;
        std::memcpy(&xid, buf.data(), 4);
        if (ntohl(xid) == kSentinelXid)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Server server;
    if (size == 0)
        return 0;
    const uint8_t pick = data[0];
    const std::vector<uint8_t> rest(data + 1, data + size);
    if (pick < 0x40)
        overStream(server.peerTcp, rest.data(), rest.size());
    else if (pick < 0x80)
        overStream(server.localTcp, rest.data(), rest.size());
    else if (rest.size() <= slmwire::kUdpBufferSize)
        overDatagram(server.peerUdp, rest.data(), rest.size());
    return 0;
}
