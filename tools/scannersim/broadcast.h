// The portmapper's call-it procedure as far as a scanner answers it: a broadcast that wraps the
// identity exchange of the peer program.
#pragma once

#include "event_log.h"
#include "slm_id.h"

#include <rpc/rpc.h>

#include <cstdint>
#include <vector>

namespace scannersim
{

inline constexpr rpcprog_t kPortmapperProgram = 100000;
inline constexpr rpcvers_t kPortmapperVersion = 2;
inline constexpr rpcproc_t kCallItProcedure = 5;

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
// wraps the identity exchange, answered with port 1605 and own.  Any other call-it gets no answer
// (a portmapper stays silent on a broadcast it cannot serve); every call-it is logged.
void serveCallIt(svc_req* request, SVCXPRT* transport, const SlmId& own, EventLog& log);

} // namespace scannersim
