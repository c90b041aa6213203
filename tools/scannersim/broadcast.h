// The portmapper's call-it procedure as far as a scanner answers it: a broadcast that wraps the
// identity exchange of the peer program.
#pragma once

#include "event_log.h"

#include <lookupwire.hpp>
#include <rpc/rpc.h>

#include <cstdint>
#include <vector>

namespace scannersim
{

// Arguments of call-it: the wrapped call and its encoded arguments.
struct CallItArgs {
    uint32_t program = 0;
    uint32_t version = 0;
    uint32_t procedure = 0;
    std::vector<uint8_t> arguments;
};

// Result of call-it: the port of the called program and its encoded result.
struct CallItResult {
    uint32_t port = 0;
    std::vector<uint8_t> result;
};

// XDR filters of both (RFC 1833, PMAPPROC_CALLIT); decoding refuses arguments above the largest
// datagram a broadcast can carry.
bool_t xdrCallItArgs(XDR* xdrs, CallItArgs* args);
bool_t xdrCallItResult(XDR* xdrs, CallItResult* result);

// Serves the portmapper program on the broadcast port: the null procedure, and call-it when it
// wraps the identity exchange, answered with the peer port and own.  Any other call-it gets no
// answer (a portmapper stays silent on a broadcast it cannot serve); every call-it is logged.
void serveCallIt(svc_req* request, SVCXPRT* transport, const slmwire::SlmId& own, EventLog& log);

} // namespace scannersim
