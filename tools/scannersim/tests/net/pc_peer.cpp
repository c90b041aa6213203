// The test suite's PC peer on libtirpc.
#include "pc_peer.h"

#include "rpc/peer.h"

#include <rpccall.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace pctest
{

namespace
{

using slmwire::kPeerPort;
using slmwire::PeerProc;

// Longer than the PC's own time-out: the test machine may be slow, and no test waits for it.
constexpr int kCallSeconds = 30;

PcServer* server = nullptr;

extern "C" void dispatch(svc_req* rq, SVCXPRT* t)
{
    switch (static_cast<PeerProc>(rq->rq_proc)) {
    case PeerProc::Null:
        svc_sendreply(t, onc::filter(onc::xdrNone), nullptr);
        return;
    case PeerProc::CloseService: {
        slp_close_args a{};
        if (!svc_getargs(t, onc::filter(xdr_slp_close_args), &a)) {
            svcerr_decode(t);
            return;
        }
        server->push({PcEvent::Kind::Close, a.service_handle, {}, a.reason_code});
        svc_sendreply(t, onc::filter(onc::xdrNone), nullptr);
        return;
    }
    case PeerProc::TransferData: {
        slp_transfer_args a{};
        if (!svc_getargs(t, onc::filter(xdr_slp_transfer_args), &a)) {
            svcerr_decode(t);
            return;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(a.appl_data.appl_data_val);
        server->push({PcEvent::Kind::Transfer, a.service_handle, Bytes(p, p + a.appl_data.appl_data_len), 0});
        svc_freeargs(t, onc::filter(xdr_slp_transfer_args), &a);
        svc_sendreply(t, onc::filter(onc::xdrNone), nullptr);
        return;
    }
    default:
        svcerr_noproc(t);
    }
}

int boundSocket(int type, const std::string& address, uint16_t port)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &sin.sin_addr);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0)
        throw std::runtime_error("cannot bind " + address + ":" + std::to_string(port) + ": " +
                                 std::strerror(errno));
    return fd;
}

} // namespace

PcServer::PcServer(const std::string& address)
{
    server = this;
    const int tcp = boundSocket(SOCK_STREAM, address, kPeerPort);
    ::listen(tcp, 16);
    const int udp = boundSocket(SOCK_DGRAM, address, kPeerPort);
    SVCXPRT* t = svc_vc_create(tcp, 0, 0);
    SVCXPRT* u = svc_dg_create(udp, slmwire::kUdpBufferSize, slmwire::kUdpBufferSize);
    if (t == nullptr || u == nullptr ||
        !svc_register(t, slmwire::kPeerProgram, slmwire::kVersion, dispatch, 0) ||
        !svc_register(u, slmwire::kPeerProgram, slmwire::kVersion, dispatch, 0))
        throw std::runtime_error("cannot serve the peer program");
    if (pipe2(stop_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    thread_ = std::thread([this] {
        std::vector<pollfd> fds;
        for (;;) {
            const int n = svc_max_pollfd;
            fds.assign(svc_pollfd, svc_pollfd + n);
            fds.push_back({stop_[0], POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            if (fds.back().revents != 0)
                return;
            int ready = 0;
            for (int i = 0; i < n; ++i)
                ready += fds[i].revents != 0;
            if (ready > 0)
                svc_getreq_poll(fds.data(), ready);
        }
    });
}

PcServer::~PcServer()
{
    const char b = 1;
    [[maybe_unused]] const ssize_t w = write(stop_[1], &b, 1);
    thread_.join();
    close(stop_[0]);
    close(stop_[1]);
    server = nullptr;
}

void PcServer::push(PcEvent e)
{
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(e));
    }
    arrived_.notify_all();
}

std::optional<PcEvent> PcServer::next(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [this] { return !events_.empty(); }))
        return std::nullopt;
    PcEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
}

void PcServer::clear()
{
    std::lock_guard lock(mutex_);
    events_.clear();
}

ScannerClient::ScannerClient(const std::string& address)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(kPeerPort);
    inet_pton(AF_INET, address.c_str(), &sin.sin_addr);
    int sock = RPC_ANYSOCK;
    client_ = clnttcp_create(&sin, slmwire::kPeerProgram, slmwire::kVersion, &sock, 0, 0);
    if (client_ == nullptr)
        throw std::runtime_error("cannot connect to " + address + ": " +
                                 clnt_spcreateerror("clnttcp_create"));
}

ScannerClient::~ScannerClient()
{
    clnt_destroy(client_);
}

ScannerClient::OpenResult ScannerClient::open(uint32_t pcHandle, uint32_t unit, const SlmId& pc,
                                              std::optional<std::string> password)
{
    slp_open_args a{};
    a.requester_service_handle = pcHandle;
    a.target_fu_handle = unit;
    a.personality_id = 1;
    pc.copyTo(a.requester_slm_id);
    a.requester_fu_handle = 0;
    std::string text = password.value_or("");
    a.first.present = password ? 1 : 0;
    a.first.slm_opt_string_u.value = text.data();
    a.second.present = 0;
    slp_open_result r{};
    if (onc::call(client_, slmwire::number(PeerProc::OpenService), xdr_slp_open_args, &a, xdr_slp_open_result,
                  &r, kCallSeconds) != RPC_SUCCESS)
        return {};
    return {r.result_code, r.server_service_handle};
}

bool ScannerClient::transfer(uint32_t scannerHandle, const Bytes& data)
{
    slp_transfer_args a{};
    a.service_handle = scannerHandle;
    a.appl_data.appl_data_len = static_cast<u_int>(data.size());
    a.appl_data.appl_data_val = const_cast<char*>(reinterpret_cast<const char*>(data.data()));
    onc::None none;
    return onc::call(client_, slmwire::number(PeerProc::TransferData), xdr_slp_transfer_args, &a,
                     onc::xdrNone, &none, kCallSeconds) == RPC_SUCCESS;
}

bool ScannerClient::close(uint32_t scannerHandle)
{
    slp_close_args a{scannerHandle, 0};
    onc::None none;
    return onc::call(client_, slmwire::number(PeerProc::CloseService), xdr_slp_close_args, &a, onc::xdrNone,
                     &none, kCallSeconds) == RPC_SUCCESS;
}

std::optional<Bytes> ScannerClient::query(const Bytes& q)
{
    slm_bytes a{static_cast<u_int>(q.size()), const_cast<char*>(reinterpret_cast<const char*>(q.data()))};
    slm_bytes r{};
    if (onc::call(client_, slmwire::number(PeerProc::QueryCapability), xdr_slm_bytes, &a, xdr_slm_bytes, &r,
                  kCallSeconds) != RPC_SUCCESS)
        return std::nullopt;
    const auto* p = reinterpret_cast<const uint8_t*>(r.slm_bytes_val);
    Bytes out(p, p + r.slm_bytes_len);
    onc::release(xdr_slm_bytes, &r);
    return out;
}

std::optional<SlmId> ScannerClient::exchange(const SlmId& own)
{
    slm_id a;
    own.copyTo(a);
    slm_id r{};
    if (onc::call(client_, slmwire::number(PeerProc::ExchangeSlmId), xdr_slm_id, a, xdr_slm_id, r,
                  kCallSeconds) != RPC_SUCCESS)
        return std::nullopt;
    return SlmId::fromOctets(r);
}

namespace
{

// Encodes already encoded arguments verbatim.
struct RawArguments {
    const Bytes* bytes;
};

bool_t xdrRaw(XDR* x, RawArguments* a)
{
    return xdr_opaque(x, reinterpret_cast<char*>(const_cast<uint8_t*>(a->bytes->data())),
                      static_cast<u_int>(a->bytes->size()));
}

} // namespace

int ScannerClient::callRaw(uint32_t procedure, const Bytes& encodedArguments)
{
    RawArguments a{&encodedArguments};
    onc::None none;
    return onc::call(client_, procedure, xdrRaw, &a, onc::xdrNone, &none, kCallSeconds);
}

void sendDatagram(const std::string& address, uint16_t port, const Bytes& data)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
}

void sendStream(const std::string& address, uint16_t port, const Bytes& data)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) [[maybe_unused]]
        const ssize_t n = write(fd, data.data(), data.size());
    close(fd);
}

bool udpNull(const std::string& address)
{
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(kPeerPort);
    inet_pton(AF_INET, address.c_str(), &sin.sin_addr);
    int sock = RPC_ANYSOCK;
    CLIENT* c = clntudp_create(&sin, slmwire::kPeerProgram, slmwire::kVersion, timeval{1, 0}, &sock);
    if (c == nullptr)
        return false;
    onc::None none;
    const bool ok = onc::call(c, slmwire::number(PeerProc::Null), onc::xdrNone, &none, onc::xdrNone, &none,
                              kCallSeconds) == RPC_SUCCESS;
    clnt_destroy(c);
    return ok;
}

Bytes callHeader(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure)
{
    Bytes b;
    for (uint32_t word : {xid, 0u, 2u, program, version, procedure, 0u, 0u, 0u, 0u})
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<uint8_t>(word >> shift));
    return b;
}

std::vector<BroadcastReply> broadcastExchange(const std::string& destination, const SlmId& own,
                                              std::size_t expected, std::chrono::milliseconds timeout)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);

    // The call message, built by hand: RFC 5531 call header, then the call-it
    // arguments (RFC 1833): program, version, procedure and the wrapped arguments as opaque.
    char buffer[slmwire::kMaxBroadcastCall];
    XDR x;
    xdrmem_create(&x, buffer, sizeof buffer, XDR_ENCODE);
    const u_int xid = static_cast<u_int>(getpid()) ^ 0x5A5A5A5Au;
    rpc_msg call{};
    call.rm_xid = xid;
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = 2;
    call.rm_call.cb_prog = slmwire::kPortmapperProgram;
    call.rm_call.cb_vers = slmwire::kPortmapperVersion;
    call.rm_call.cb_proc = slmwire::kCallitProcedure;
    // AUTH_UNIX credentials as the PC's broadcast carries them: its host name, uid 0, gid 0.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    gid_t groups[1] = {0};
    AUTH* auth = authunix_create(host, 0, 0, 1, groups);
    if (auth == nullptr)
        throw std::runtime_error("cannot create AUTH_UNIX credentials");
    call.rm_call.cb_cred = auth->ah_cred;
    call.rm_call.cb_verf = auth->ah_verf;
    u_int program = slmwire::kPeerProgram, version = slmwire::kVersion,
          procedure = slmwire::number(PeerProc::ExchangeSlmId), length = SlmId::kSize;
    char argument[SlmId::kSize];
    own.copyTo(argument);
    const bool encoded = xdr_callmsg(&x, &call) && xdr_u_int(&x, &program) && xdr_u_int(&x, &version) &&
                         xdr_u_int(&x, &procedure) && xdr_u_int(&x, &length) &&
                         xdr_opaque(&x, argument, SlmId::kSize);
    const u_int size = xdr_getpos(&x);
    xdr_destroy(&x);
    auth_destroy(auth);
    if (!encoded) {
        close(fd);
        throw std::runtime_error("cannot encode the call-it message");
    }

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(slmwire::kPortmapperPort);
    inet_pton(AF_INET, destination.c_str(), &to.sin_addr);
    if (sendto(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
        static_cast<ssize_t>(size)) {
        close(fd);
        throw std::runtime_error(std::string("sendto: ") + std::strerror(errno));
    }

    std::vector<BroadcastReply> replies;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (replies.size() < expected) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char in[slmwire::kUdpBufferSize];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(fd, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 4)
            continue;
        XDR r;
        xdrmem_create(&r, in, static_cast<u_int>(n), XDR_DECODE);
        rpc_msg reply{};
        u_int port = 0, resultLength = 0;
        char result[64];
        reply.acpted_rply.ar_verf = _null_auth;
        reply.acpted_rply.ar_results.where = nullptr;
        reply.acpted_rply.ar_results.proc = onc::filter(onc::xdrNone);
        const bool ok = xdr_replymsg(&r, &reply) && reply.rm_xid == xid &&
                        reply.rm_reply.rp_stat == MSG_ACCEPTED && reply.acpted_rply.ar_stat == SUCCESS &&
                        xdr_u_int(&r, &port) && xdr_u_int(&r, &resultLength) &&
                        resultLength <= sizeof result && xdr_opaque(&r, result, resultLength);
        xdr_destroy(&r);
        if (!ok)
            continue;
        char source[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
        replies.push_back({source, port, Bytes(result, result + resultLength)});
    }
    close(fd);
    return replies;
}

} // namespace pctest
