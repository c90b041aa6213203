// XDR of the portmapper's call-it arguments and result, for the broadcast identity exchange.
#include "broadcast.h"

#include <rpccall.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>

namespace scannersim
{

namespace
{

using slmwire::SlmId;

// No datagram is larger than the PC's UDP buffer; a broadcast call is far smaller.
constexpr u_int kMaxArguments = slmwire::kUdpBufferSize;

bool_t xdrOctets(XDR* xdrs, std::vector<uint8_t>& v, u_int max)
{
    u_int length = static_cast<u_int>(v.size());
    if (!xdr_u_int(xdrs, &length) || length > max)
        return FALSE;
    if (xdrs->x_op == XDR_DECODE)
        v.resize(length);
    return length == 0 || xdr_opaque(xdrs, reinterpret_cast<char*>(v.data()), length);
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
        svc_sendreply(t, onc::filter(onc::xdrNone), nullptr);
        return;
    }
    JsonObject f;
    f.text("caller", callerText(t));
    if (rq->rq_proc != slmwire::kCallitProcedure) {
        f.number("procedure", static_cast<int64_t>(rq->rq_proc));
        log.write("portmapper-procedure", f.text("verdict", "rejected").text("reason", "not served"));
        svcerr_noproc(t);
        return;
    }
    CallItArgs args;
    if (!svc_getargs(t, onc::filter(xdrCallItArgs), &args)) {
        // A portmapper stays silent on a broadcast it cannot serve.
        log.write("callit", f.text("verdict", "rejected").text("reason", "arguments do not decode"));
        return;
    }
    f.number("program", args.program).number("version", args.version).number("procedure", args.procedure);
    const bool wrapsExchange = args.program == slmwire::kPeerProgram && args.version == slmwire::kVersion &&
                               args.procedure == slmwire::number(slmwire::PeerProc::ExchangeSlmId) &&
                               args.arguments.size() == SlmId::kSize;
    if (!wrapsExchange) {
        f.hex("arguments", args.arguments);
        log.write("callit", f.text("verdict", "rejected").text("reason", "not the identity exchange"));
        return;
    }
    const SlmId caller = SlmId::fromOctets(args.arguments.data());
    f.number("caller_kind", caller.kind())
        .text("caller_id", caller.addressText())
        .text("verdict", "accepted");
    log.write("callit", f);
    CallItResult result;
    result.port = slmwire::kPeerPort;
    // An identity is fixed-length opaque: its encoded result is the 16 octets as they are.
    result.result.assign(own.data(), own.data() + SlmId::kSize);
    svc_sendreply(t, onc::filter(xdrCallItResult), &result);
}

} // namespace scannersim
