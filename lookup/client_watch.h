// The watch over client processes: sessions and channels of a client whose process has ended are
// closed towards their scanners and forgotten, so that a crashed program leaves no session open for
// as long as the service runs.
#pragma once

#include <cstdint>

namespace slm
{

// Starts the thread that looks at every client process every few seconds.  false when the thread
// cannot start.
bool startClientWatch();
// Ends the thread (the stop ends its wait at once).
void stopClientWatch();

// Hands a client whose transfer event has gone (a relay found none) to the watch, which ends its
// sessions at once.  They are ended from the watch thread, so that the worker that noticed can
// answer its caller first: a scanner waits for that answer before it takes our close.
void clientVanished(uint32_t pid);

// Closes every session of the client process towards its scanner and forgets the client's channel.
void endClientSessions(uint32_t pid);

// True while a process with this id exists.
bool processAlive(uint32_t pid);

} // namespace slm
