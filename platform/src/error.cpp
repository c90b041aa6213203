// The thread's last-error value and the translation of errno values into Windows numbering.
#include "platform/error.h"

#include <cerrno>
#include <cstdint>

namespace
{

thread_local uint32_t lastError = PF_ERROR_SUCCESS;

constexpr uint32_t kGeneralFailure = 31;

struct ErrnoRow {
    int err;       // errno value
    uint32_t code; // Windows error number
};

// One row per errno value the layer can meet; every other value is a general failure.
// EEXIST gives the file-system meaning (80); named objects report 183 themselves.
constexpr ErrnoRow kErrnoTable[] = {
    {0, PF_ERROR_SUCCESS},
    {ENOENT, PF_ERROR_FILE_NOT_FOUND},
    {ENOTDIR, PF_ERROR_PATH_NOT_FOUND},
    {ELOOP, PF_ERROR_PATH_NOT_FOUND},
    {EACCES, PF_ERROR_ACCESS_DENIED},
    {EPERM, PF_ERROR_ACCESS_DENIED},
    {EROFS, PF_ERROR_ACCESS_DENIED},
    {EISDIR, PF_ERROR_ACCESS_DENIED},
    {EBADF, PF_ERROR_INVALID_HANDLE},
    {ENOMEM, PF_ERROR_NOT_ENOUGH_MEMORY},
    {EINVAL, PF_ERROR_INVALID_PARAMETER},
    {EBUSY, PF_ERROR_BUSY},
    {ETXTBSY, PF_ERROR_SHARING_VIOLATION},
    {EEXIST, PF_ERROR_FILE_EXISTS},
    {ENOSPC, PF_ERROR_DISK_FULL},
    {EDQUOT, PF_ERROR_DISK_FULL},
    {EFBIG, PF_ERROR_DISK_FULL},
    {ENAMETOOLONG, PF_ERROR_FILENAME_EXCED_RANGE},
    {ENOTEMPTY, PF_ERROR_DIR_NOT_EMPTY},
    {EAGAIN, PF_ERROR_NO_SYSTEM_RESOURCES},
    {EMFILE, PF_WSAEMFILE},
    {ENFILE, PF_ERROR_NO_SYSTEM_RESOURCES},
    {ETIMEDOUT, PF_WSAETIMEDOUT},
    {EINTR, PF_WSAEINTR},
    {EFAULT, PF_WSAEFAULT},
    {EINPROGRESS, PF_WSAEWOULDBLOCK},
    {EDESTADDRREQ, PF_WSAEDESTADDRREQ},
    {EADDRINUSE, PF_WSAEADDRINUSE},
    {EADDRNOTAVAIL, PF_WSAEADDRNOTAVAIL},
    {ENETDOWN, PF_WSAENETDOWN},
    {ENETUNREACH, PF_WSAENETUNREACH},
    {ECONNABORTED, PF_WSAECONNABORTED},
    {ECONNRESET, PF_WSAECONNRESET},
    {EPIPE, PF_WSAECONNRESET},
    {ENOBUFS, PF_WSAENOBUFS},
    {ENOTCONN, PF_WSAENOTCONN},
    {ECONNREFUSED, PF_WSAECONNREFUSED},
    {EHOSTUNREACH, PF_WSAEHOSTUNREACH},
    {EHOSTDOWN, PF_WSAEHOSTUNREACH},
    {ENODEV, PF_ERROR_NOT_READY},
    {ENXIO, PF_ERROR_NOT_READY},
    {EIO, PF_ERROR_NOT_READY},
};

} // namespace

extern "C" {

uint32_t pfGetLastError(void)
{
    return lastError;
}

void pfSetLastError(uint32_t code)
{
    lastError = code;
}

uint32_t pfErrorFromErrno(int err)
{
    for (const auto& row : kErrnoTable) {
        if (row.err == err)
            return row.code;
    }
    return kGeneralFailure;
}

uint32_t pfSetLastErrorFromErrno(int err)
{
    lastError = pfErrorFromErrno(err);
    return lastError;
}

} // extern "C"
