// Broadcast calls through the portmapper's CALLIT procedure on UDP port 111 of every interface's
// directed broadcast address (or of one configured address).
#pragma once

#include <rpc/rpc.h>

#include <lookupwire.hpp>
#include <rpccall.hpp>

#include <cstdint>
#include <functional>
#include <span>

namespace slm
{

// Statuses of a broadcast call, numbered as the system has always numbered them: 0 to 16 are the
// RPC runtime's call statuses (enum clnt_stat), 18 and 19 the broadcast's own.
enum class BroadcastStatus : int {
    Ok = 0,         // RPC_SUCCESS: the handler ended the broadcast
    CantEncode = 1, // RPC_CANTENCODEARGS
    CantSend = 3,   // RPC_CANTSEND
    CantRecv = 4,   // RPC_CANTRECV
    TimedOut = 5,   // RPC_TIMEDOUT: no further reply in time, the normal end
    Failed = 16,    // RPC_FAILED: the source port could not be bound
    NoMemory = 18,  // no memory for the credentials or the source port
    PortInUse = 19, // the source port is used by another program
};

// Calls program/version/procedure with the encoded argument on every lookup manager that answers,
// with AUTH_UNIX credentials.  Each reply's result is an identity; it reaches the handler only when
// its address is the sender's own.  The handler returns true to end the broadcast.  Only valid
// replies extend the wait (by Timeout seconds each), and the whole broadcast never lasts longer
// than kMaxBroadcastTimeouts times Timeout; the stop ends it at once.
BroadcastStatus broadcastCall(uint32_t program, uint32_t version, uint32_t procedure,
                              std::span<const uint8_t> argument,
                              const std::function<bool(const slmwire::SlmId& id)>& handler);
constexpr int kMaxBroadcastTimeouts = 3;

// Reports the error class of a broadcast status (Ok and TimedOut report nothing).
void reportBroadcastStatus(BroadcastStatus status);

} // namespace slm
