// The receiving thread: takes each record the lookup service writes for this process and hands its
// data to the session's callback, or ends the session with its close callback.
#pragma once

#include <cstdint>

#include "lookupclient.h"

namespace slmc
{

// Creates the transfer and read events of this process and starts the thread.  false on failure.
bool startReceiver();
void stopReceiver();

// Registers the callbacks of a session.  When the service's close notice of the session came
// before this (the scanner ended it at once), the close callback runs here instead.
void registerSession(uint32_t sessionId, SlmRecvDataProc onData, SlmCloseSvcProc onClose);
// Forgets the session; a record for it that arrives later is dropped, and its close callback is
// never called.
void unregisterSession(uint32_t sessionId);
// Forgets the session and calls its close callback with the reason, unless it was forgotten
// already: the callback runs once at most.
void endSession(uint32_t sessionId, int32_t reason);

} // namespace slmc
