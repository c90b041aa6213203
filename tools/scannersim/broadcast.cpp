// XDR of the portmapper's call-it arguments and result, for the broadcast identity exchange.
#include "broadcast.h"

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

} // namespace scannersim
