// Lookup errors of the client library: the process's error-class area and
// message 1124 to the driver's window.
#pragma once

#include <cstdint>

namespace slmc
{

bool serviceMode();
// Creates (service mode) or opens (program mode) the error-class area that
// the lookup service writes for this process.  false on failure.
bool openErrorArea();
void closeErrorArea();

// Takes the class the service recorded for this process and clears it.
uint32_t takeRecordedClass();

// Records type (the precedence of the service's areas applies) without posting.
void recordError(uint32_t type);

// After a failed call: takes the recorded class, or fallback when none was
// recorded, remembers it for slmGetLastError and posts it to the window of
// class "TEVCNDRV" of this process.  Returns the type (0: none).
uint32_t raiseError(uint32_t fallback);

// Returns and clears the last raised type.
uint32_t takeLastError();

} // namespace slmc
