// XDR of the portmapper's call-it arguments and result, for the broadcast identity exchange.
#include "broadcast.h"

#include "pc_link.h"
#include "peer.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>

namespace scannersim
{

namespace
{

constexpr u_int kMaxArguments = 8800; // the PC's UDP buffer; a broadcast call is far smaller

bool_t xdrOctets(XDR* xdrs, std::vector<uint8_t>& v, u_int max)
{
    u_int length = static_cast<u_int>(v.size());
    if (!xdr_u_int(xdrs, &length) || length > max)
        return FALSE;
    if (xdrs->x_op == XDR_DECODE)
        v.resize(length);
    return length == 0 || xdr_opaque(xdrs, reinterpret_cast<char*>(v.data()), length);
}

// libtirpc declares its filters variadic; casting through void(*)() says the cast is meant.
template <typename F> xdrproc_t proc(F f)
{
    return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(f));
}

std::string callerText(SVCXPRT* t)
{
    const netbuf* nb = svc_getrpccaller(t);
    if (nb == nullptr || nb->buf == nullptr || nb->len < sizeof(sockaddr_in))
        return "?";
    const auto* sin = static_cast<const sockaddr_in*>(nb->buf);
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(sin->sin_port));
}

} // namespace

bool_t xdrCallItArgs(XDR* xdrs, CallItArgs* a)
{
    return xdr_u_int(xdrs, &a->program) && xdr_u_int(xdrs, &a->version) && xdr_u_int(xdrs, &a->procedure) &&
           xdrOctets(xdrs, a->arguments, kMaxArguments);
}

bool_t xdrCallItResult(XDR* xdrs, CallItResult* r)
{
    return xdr_u_int(xdrs, &r->port) && xdrOctets(xdrs, r->result, kMaxArguments);
}

void serveCallIt(svc_req* rq, SVCXPRT* t, const SlmId& own, EventLog& log)
{
    if (rq->rq_proc == 0) {
        svc_sendreply(t, proc(xdr_void), nullptr);
        return;
    }
    JsonObject f;
    f.text("caller", callerText(t));
    if (rq->rq_proc != kCallItProcedure) {
        f.number("procedure", static_cast<int64_t>(rq->rq_proc));
        log.write("portmapper-procedure", f.text("verdict", "rejected").text("reason", "not served"));
        svcerr_noproc(t);
        return;
    }
    CallItArgs args;
    if (!svc_getargs(t, proc(xdrCallItArgs), reinterpret_cast<char*>(&args))) {
        // A portmapper stays silent on a broadcast it cannot serve.
        log.write("callit", f.text("verdict", "rejected").text("reason", "arguments do not decode"));
        return;
    }
    f.number("program", args.program).number("version", args.version).number("procedure", args.procedure);
    SlmId caller;
    const bool wrapsExchange = args.program == SLP_PROG && args.version == SLP_VERS &&
                               args.procedure == slp_exchange_slm_id && args.arguments.size() == 16;
    if (!wrapsExchange) {
        f.hex("arguments", args.arguments);
        log.write("callit", f.text("verdict", "rejected").text("reason", "not the identity exchange"));
        return;
    }
    std::memcpy(caller.octets.data(), args.arguments.data(), 16);
    f.number("caller_kind", caller.kind())
        .text("caller_id", caller.addressText())
        .text("verdict", "accepted");
    log.write("callit", f);
    CallItResult result;
    result.port = kPeerPort;
    result.result.assign(own.octets.begin(), own.octets.end()); // an slm_id is 16 octets as they are
    svc_sendreply(t, proc(xdrCallItResult), reinterpret_cast<char*>(&result));
}

} // namespace scannersim
