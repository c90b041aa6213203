// Lookup errors of the client library: the process's own error-class area and message 1124 to the
// driver's window.
#pragma once

#include <cstdint>

namespace slmc
{

bool serviceMode();
// Creates this process's own error-class area, which the lookup service writes the classes of its
// calls into (in both run modes).  false on failure.
bool openErrorArea();
void closeErrorArea();

// Takes the class the service recorded for this process and clears it.  Classes recorded for
// other processes, or for none, are never taken.
uint32_t takeRecordedClass();

// After a call: takes the recorded class, or fallback when none was recorded, remembers it for
// slmGetLastError and posts it to the window of class "TEVCNDRV" of this process.  Returns the
// type (0: none).
uint32_t raiseError(uint32_t fallback);

// Returns and clears the last raised type.
uint32_t takeLastError();

} // namespace slmc
