// The receiving thread: takes each transfer record the lookup service
// writes for this process and hands its data to the session's callback.
#pragma once

#include <cstdint>

#include "lookupclient.h"

namespace slmc
{

// Creates the transfer and read events of this process and starts the
// thread.  false on failure.
bool startReceiver();
void stopReceiver();

void registerSession(uint32_t sessionId, SlmRecvDataProc onData, SlmCloseSvcProc onClose);
// Forgets the session; a record for it that arrives later is dropped.
void unregisterSession(uint32_t sessionId);
// The close callback of a session (null when none).
SlmCloseSvcProc closeCallback(uint32_t sessionId);

} // namespace slmc
