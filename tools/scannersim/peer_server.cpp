// Serves the peer program and the broadcast identity exchange on libtirpc and sends the
// scanner's replies to the PC, each session's in order and after its configured delays.
#include "peer_server.h"

#include "broadcast.h"
#include "capability.h"
#include "rpc/peer.h"

#include <rpccall.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc_com.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace scannersim
{

namespace
{

using slmwire::PeerProc;
using slmwire::SlmId;

constexpr u_int kMaxQuery = 65536;
constexpr u_int kMaxText = 4096; // a password or the second string
constexpr u_int kMaxHandles = 4096;
constexpr int kMaxRecord = 2 << 20; // largest TCP record the server reads

PeerServer* current = nullptr; // the dispatch routines have no user pointer

// libtirpc's argument and reply calls, typed: the filter and the value must agree.
template <typename T> bool getArgs(SVCXPRT* t, onc::Filter<T> filter, T* value)
{
    return svc_getargs(t, onc::filter(filter), value);
}
template <typename T> void freeArgs(SVCXPRT* t, onc::Filter<T> filter, T* value)
{
    svc_freeargs(t, onc::filter(filter), value);
}
template <typename T> void reply(SVCXPRT* t, onc::Filter<T> filter, T* value)
{
    svc_sendreply(t, onc::filter(filter), value);
}
void replyNone(SVCXPRT* t)
{
    onc::None none;
    reply(t, onc::xdrNone, &none);
}

// Bounded decoders of the peer program's arguments.  rpcgen's filters allow the definition's
// bounds, which fit the lookup service's largest records; a scanner takes no longer password,
// query or handle list than the bounds above, and no more application data than one call holds.
bool_t decodeOptString(XDR* x, slm_opt_string* s)
{
    if (!xdr_int(x, &s->present))
        return FALSE;
    if (s->present == 0)
        return TRUE;
    return s->present == 1 && xdr_string(x, &s->slm_opt_string_u.value, kMaxText);
}

bool_t decodeOpenArgs(XDR* x, slp_open_args* a)
{
    return xdr_u_int(x, &a->requester_service_handle) && xdr_u_int(x, &a->target_fu_handle) &&
           xdr_u_int(x, &a->personality_id) && xdr_slm_id(x, a->requester_slm_id) &&
           xdr_u_int(x, &a->requester_fu_handle) && decodeOptString(x, &a->first) &&
           decodeOptString(x, &a->second);
}

bool_t decodeTransferArgs(XDR* x, slp_transfer_args* a)
{
    return xdr_u_int(x, &a->service_handle) &&
           xdr_bytes(x, &a->appl_data.appl_data_val, &a->appl_data.appl_data_len,
                     slmwire::kMaxApplicationData);
}

bool_t decodeQuery(XDR* x, slm_bytes* b)
{
    return xdr_bytes(x, &b->slm_bytes_val, &b->slm_bytes_len, kMaxQuery);
}

bool_t decodeCheckArgs(XDR* x, slp_check_args* a)
{
    return xdr_slm_id(x, a->id) &&
           xdr_array(x, reinterpret_cast<char**>(&a->handles.slm_handle_list_val),
                     &a->handles.slm_handle_list_len, kMaxHandles, sizeof(u_int), onc::filter(xdr_u_int));
}

std::string callerText(SVCXPRT* t)
{
    const netbuf* nb = svc_getrpccaller(t);
    if (nb == nullptr || nb->buf == nullptr || nb->len < sizeof(sockaddr_in))
        return "?";
    const auto* sin = static_cast<const sockaddr_in*>(nb->buf);
    if (sin->sin_family != AF_INET)
        return "?";
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(sin->sin_port));
}

std::string protocolOf(SVCXPRT* t)
{
    int type = 0;
    socklen_t len = sizeof type;
    getsockopt(t->xp_fd, SOL_SOCKET, SO_TYPE, &type, &len);
    return type == SOCK_DGRAM ? "udp" : "tcp";
}

// A bound socket of the given type on address:port, or throws.
int boundSocket(int type, in_addr address, uint16_t port, std::vector<int>& owned)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    owned.push_back(fd);
    const int on = 1;
    // A restarted scanner must find its TCP port free again at once.
    if (type == SOCK_STREAM)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr = address;
    sin.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text);
        throw std::runtime_error(std::string("cannot bind ") + (type == SOCK_STREAM ? "TCP " : "UDP ") +
                                 text + ":" + std::to_string(port) + ": " + std::strerror(errno));
    }
    return fd;
}

extern "C" void peerDispatch(svc_req* request, SVCXPRT* transport)
{
    current->dispatchPeer(request, transport);
}

extern "C" void portmapperDispatch(svc_req* request, SVCXPRT* transport)
{
    current->dispatchPortmapper(request, transport);
}

} // namespace

PeerServer::PeerServer(MailboxProtocol& protocol, EventLog& log, in_addr address)
    : protocol_(protocol), log_(log), address_(address), id_(SlmId::ofAddress(address))
{
    current = this;
}

PeerServer::~PeerServer()
{
    links_.clear();
    for (SVCXPRT* t : transports_)
        svc_destroy(t); // closes its socket
    current = nullptr;
}

void PeerServer::listen()
{
    int maxRecord = kMaxRecord;
    // Non-blocking connections with bounded records: a PC that sends half a record cannot stall
    // the scanner, and no record grows beyond the bound.
    rpc_control(RPC_SVC_CONNMAXREC_SET, &maxRecord);

    const int tcp = boundSocket(SOCK_STREAM, address_, slmwire::kPeerPort, sockets_);
    if (::listen(tcp, 16) != 0)
        throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
    const int udp = boundSocket(SOCK_DGRAM, address_, slmwire::kPeerPort, sockets_);
    const int pmap = boundSocket(SOCK_DGRAM, in_addr{htonl(INADDR_ANY)}, slmwire::kPortmapperPort, sockets_);

    // UDP buffers as the PC's own UDP transport has them.
    constexpr u_int buffer = slmwire::kUdpBufferSize;
    SVCXPRT* t = svc_vc_create(tcp, 0, 0);
    SVCXPRT* u = t != nullptr ? svc_dg_create(udp, buffer, buffer) : nullptr;
    SVCXPRT* p = u != nullptr ? svc_dg_create(pmap, buffer, buffer) : nullptr;
    for (SVCXPRT* x : {t, u, p})
        if (x != nullptr)
            transports_.push_back(x);
    sockets_.clear(); // the transports own them now
    if (p == nullptr)
        throw std::runtime_error("cannot create the RPC transports");
    // Protocol 0: no portmapper registration; the peer port is fixed.
    if (!svc_register(t, slmwire::kPeerProgram, slmwire::kVersion, peerDispatch, 0) ||
        !svc_register(u, slmwire::kPeerProgram, slmwire::kVersion, peerDispatch, 0) ||
        !svc_register(p, slmwire::kPortmapperProgram, slmwire::kPortmapperVersion, portmapperDispatch, 0))
        throw std::runtime_error("cannot register the RPC programs");

    JsonObject f;
    f.text("address", id_.addressText())
        .number("port", slmwire::kPeerPort)
        .number("broadcast_port", slmwire::kPortmapperPort);
    f.text("product", protocol_.config().product).number("unit", protocol_.config().functionalUnit);
    log_.write("listening", f);
}

void PeerServer::run(int stopFd)
{
    std::vector<pollfd> fds;
    for (;;) {
        const int n = svc_max_pollfd;
        fds.assign(svc_pollfd, svc_pollfd + n);
        fds.push_back({stopFd, POLLIN, 0});
        const int r = poll(fds.data(), fds.size(), msUntilNextDue());
        if (r < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        if (fds.back().revents != 0)
            return;
        if (r > 0) {
            int ready = 0;
            for (int i = 0; i < n; ++i)
                ready += fds[i].revents != 0;
            if (ready > 0)
                svc_getreq_poll(fds.data(), ready);
        }
        sendDue();
    }
}

// ---- peer program ---------------------------------------------------------------------------

void PeerServer::dispatchPeer(svc_req* rq, SVCXPRT* t)
{
    JsonObject f;
    f.text("protocol", protocolOf(t)).text("caller", callerText(t));
    switch (static_cast<PeerProc>(rq->rq_proc)) {
    case PeerProc::Null:
        replyNone(t);
        return;
    case PeerProc::GetMinorVersion: {
        u_int minor = 0;
        reply(t, xdr_u_int, &minor);
        return;
    }
    case PeerProc::ExchangeSlmId: {
        slm_id caller{};
        if (!getArgs(t, xdr_slm_id, caller)) {
            svcerr_decode(t);
            log_.write("exchange-slm-id",
                       f.text("verdict", "rejected").text("reason", "arguments do not decode"));
            return;
        }
        const SlmId id = SlmId::fromOctets(caller);
        f.number("caller_kind", id.kind()).text("caller_id", id.addressText()).text("verdict", "accepted");
        log_.write("exchange-slm-id", f);
        slm_id own;
        id_.copyTo(own);
        reply(t, xdr_slm_id, own);
        return;
    }
    case PeerProc::QueryCapability: {
        slm_bytes query{};
        if (!getArgs(t, decodeQuery, &query)) {
            svcerr_decode(t);
            freeArgs(t, decodeQuery, &query);
            log_.write("query-capability",
                       f.text("verdict", "rejected").text("reason", "arguments do not decode"));
            return;
        }
        const QueryAnswer a = answerQuery(
            protocol_.config(), {reinterpret_cast<const uint8_t*>(query.slm_bytes_val), query.slm_bytes_len});
        f.hex("query", {reinterpret_cast<const uint8_t*>(query.slm_bytes_val), query.slm_bytes_len});
        f.text("verdict", a.verdict).number("octets", static_cast<int64_t>(a.description.size()));
        log_.write("query-capability", f);
        slm_bytes answer{static_cast<u_int>(a.description.size()),
                         const_cast<char*>(reinterpret_cast<const char*>(a.description.data()))};
        reply(t, xdr_slm_bytes, &answer);
        freeArgs(t, decodeQuery, &query);
        return;
    }
    case PeerProc::OpenService: {
        slp_open_args args{};
        if (!getArgs(t, decodeOpenArgs, &args)) {
            svcerr_decode(t);
            freeArgs(t, decodeOpenArgs, &args);
            log_.write("open-service",
                       f.text("verdict", "rejected").text("reason", "arguments do not decode"));
            return;
        }
        OpenRequest r;
        r.pcHandle = args.requester_service_handle;
        r.unitHandle = args.target_fu_handle;
        r.personality = args.personality_id;
        r.pc = SlmId::fromOctets(args.requester_slm_id);
        r.pcUnit = args.requester_fu_handle;
        if (args.first.present == 1)
            r.password =
                args.first.slm_opt_string_u.value != nullptr ? args.first.slm_opt_string_u.value : "";
        if (args.second.present == 1)
            r.second =
                args.second.slm_opt_string_u.value != nullptr ? args.second.slm_opt_string_u.value : "";
        freeArgs(t, decodeOpenArgs, &args);
        const OpenResult o = protocol_.open(r);
        slp_open_result result{static_cast<int>(o.code), o.handle};
        reply(t, xdr_slp_open_result, &result);
        return;
    }
    case PeerProc::CloseService: {
        slp_close_args args{};
        if (!getArgs(t, xdr_slp_close_args, &args)) {
            svcerr_decode(t);
            log_.write("close-service",
                       f.text("verdict", "rejected").text("reason", "arguments do not decode"));
            return;
        }
        if (protocol_.close(args.service_handle, args.reason_code))
            endSession(args.service_handle);
        replyNone(t);
        return;
    }
    case PeerProc::TransferData: {
        slp_transfer_args args{};
        if (!getArgs(t, decodeTransferArgs, &args)) {
            svcerr_decode(t);
            freeArgs(t, decodeTransferArgs, &args);
            log_.write("transfer-data",
                       f.text("verdict", "rejected").text("reason", "arguments do not decode"));
            return;
        }
        // Handled (and logged) before the PC's call is answered, so that a PC whose call has
        // returned finds the message in the log; the scanner's answer follows as a call of its
        // own once this reply is out.
        auto answers = protocol_.receive(
            args.service_handle,
            {reinterpret_cast<const uint8_t*>(args.appl_data.appl_data_val), args.appl_data.appl_data_len});
        freeArgs(t, decodeTransferArgs, &args);
        replyNone(t);
        enqueue(std::move(answers));
        return;
    }
    case PeerProc::CheckFuAvailability: {
        slp_check_args args{};
        if (!getArgs(t, decodeCheckArgs, &args)) {
            svcerr_decode(t);
            freeArgs(t, decodeCheckArgs, &args);
            return;
        }
        freeArgs(t, decodeCheckArgs, &args);
        slm_handle_list none{0, nullptr};
        reply(t, xdr_slm_handle_list, &none);
        return;
    }
    }
    f.number("procedure", static_cast<int64_t>(rq->rq_proc));
    log_.write("unknown-procedure", f);
    svcerr_noproc(t);
}

// ---- broadcast identity exchange --------------------------------------------------------------

void PeerServer::dispatchPortmapper(svc_req* rq, SVCXPRT* t)
{
    serveCallIt(rq, t, id_, log_);
}

// ---- replies to the PC ------------------------------------------------------------------------

void PeerServer::enqueue(std::vector<Outgoing> items)
{
    const auto now = std::chrono::steady_clock::now();
    for (Outgoing& o : items) {
        auto& queue = pending_[o.session];
        const auto after = queue.empty() ? now : std::max(now, queue.back().due);
        queue.push_back({after + o.delay, std::move(o)});
    }
}

int PeerServer::msUntilNextDue() const
{
    using namespace std::chrono;
    const auto now = steady_clock::now();
    long long best = -1;
    for (const auto& [session, queue] : pending_) {
        if (queue.empty())
            continue;
        const long long ms = std::max<long long>(0, ceil<milliseconds>(queue.front().due - now).count());
        if (best < 0 || ms < best)
            best = ms;
    }
    return best < 0 ? -1 : static_cast<int>(std::min<long long>(best, 3600 * 1000));
}

void PeerServer::sendDue()
{
    for (auto it = pending_.begin(); it != pending_.end();) {
        auto& queue = it->second;
        bool ended = false;
        while (!queue.empty() && queue.front().due <= std::chrono::steady_clock::now()) {
            const Outgoing o = std::move(queue.front().item);
            queue.pop_front();
            auto& link = links_[o.session];
            if (!link)
                link = std::make_unique<PcLink>(o.pc, address_, log_);
            if (o.kind == Outgoing::Kind::Transfer) {
                link->transfer(o.pcHandle, o.bytes);
                continue;
            }
            if (o.kind == Outgoing::Kind::Close)
                link->close(o.pcHandle, o.reason);
            links_.erase(o.session);
            ended = true;
            break;
        }
        if (ended || queue.empty())
            it = pending_.erase(it);
        else
            ++it;
    }
}

void PeerServer::endSession(uint32_t session)
{
    pending_.erase(session);
    links_.erase(session);
}

} // namespace scannersim
