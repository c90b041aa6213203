// Broadcast calls through the portmapper's CALLIT procedure on UDP port 111
// of every interface's directed broadcast address (or one configured address).
#pragma once

#include <rpc/rpc.h>

#include <cstdint>
#include <functional>

namespace slm
{

// Statuses of a broadcast call.
enum BroadcastStatus : int {
    kBroadcastOk = 0, // the handler ended the broadcast
    kBroadcastCantEncode = 1,
    kBroadcastCantSend = 3,
    kBroadcastCantRecv = 4,
    kBroadcastTimedOut = 5, // no reply within Timeout seconds: the normal end
    kBroadcastFailed = 16,
    kBroadcastNoMemory = 18,
    kBroadcastPortInUse = 19, // the source port is used by another program
};

// Calls program/version/procedure with the argument (encoded by inproc) on
// every lookup manager that answers, with AUTH_UNIX credentials.  Each
// reply's result is an SLM-ID; it reaches the handler only when its address
// (octets 1 to 4) is the sender's own.  The handler returns true to end the
// broadcast.  Returns a BroadcastStatus.
int broadcastCall(uint32_t program, uint32_t version, uint32_t procedure, xdrproc_t inproc, void* in,
                  const std::function<bool(const unsigned char* slmId)>& handler);

// The error class of a broadcast status (0 and 5 report nothing).
void reportBroadcastStatus(int status);

} // namespace slm
