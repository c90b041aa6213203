// Translation of Windows error numbers into the library's negative result codes.
#include "results.h"

#include <array>

#include "platform/error.h"

namespace commonlib
{

namespace
{

struct ErrorRow {
    uint32_t windowsError;
    int result;
};

// Errors with a result of their own; every other error takes the operation's fallback.
constexpr std::array kErrorTable{
    ErrorRow{PF_ERROR_NOT_ENOUGH_MEMORY, TEVCOM_ERR_MEMORY},
    ErrorRow{PF_ERROR_NOT_ENOUGH_SERVER_MEMORY, TEVCOM_ERR_MEMORY},
    ErrorRow{PF_ERROR_NO_SYSTEM_RESOURCES, TEVCOM_ERR_MEMORY},
    ErrorRow{PF_ERROR_DISK_FULL, TEVCOM_ERR_DISK_FULL},
};

} // namespace

int translateError(uint32_t windowsError, int fallback)
{
    for (const ErrorRow& row : kErrorTable)
        if (row.windowsError == windowsError)
            return row.result;
    return fallback;
}

int translateLastError(int fallback)
{
    return translateError(pfGetLastError(), fallback);
}

int translateErrno(int err, int fallback)
{
    return translateError(pfErrorFromErrno(err), fallback);
}

} // namespace commonlib
