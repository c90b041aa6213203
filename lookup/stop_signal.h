// The service's stop: once it begins, every wait of a worker thread ends early and every call in
// flight to another lookup manager is cut short, so that the service tears its state down only
// after the last worker has ended.
#pragma once

#include <platform/objects.h>

#include <chrono>

namespace slm
{

// Begins the stop (idempotent): sets the flag, makes stopFd readable, signals stopEvent and
// shuts down every registered socket.
void beginStop();
// The service starts: clears the flag (the tests start and stop servers within one process).
void resetStop();
bool stopping();

// A descriptor that is readable once the stop has begun, for poll.
int stopFd();
// A manual-reset event signalled once the stop has begun, for the platform's waits.
PfHandle stopEvent();

// Sleeps for the duration or until the stop begins; false when the stop began.
bool sleepUnlessStopping(std::chrono::milliseconds duration);

// Sockets of calls to other lookup managers: a stop shuts them down, which ends a blocking call
// on them at once.  A socket is registered for as long as it is open.
void registerCuttable(int fd);
void unregisterCuttable(int fd);

} // namespace slm
