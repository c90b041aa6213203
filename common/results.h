// Translation of Windows error numbers into the library's negative result codes.
#pragma once

#include <cstdint>

#include "commonlib.h"

namespace commonlib
{

// 8, 1130 and 1450 give -1, 112 gives -2, everything else the caller's fallback
// (-4 for file operations, -7 for shell folders, -9999 otherwise).
int translateError(uint32_t windowsError, int fallback);

// The same for the platform's last error.
int translateLastError(int fallback);

// The same for an errno value.
int translateErrno(int err, int fallback);

} // namespace commonlib
