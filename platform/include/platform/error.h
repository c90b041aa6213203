/* Last-error value of the platform layer, in Windows numbering, so that every
 * translation table of the system keeps its numbers. */
#ifndef PLATFORM_ERROR_H
#define PLATFORM_ERROR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PF_ERROR_SUCCESS = 0,
    PF_ERROR_FILE_NOT_FOUND = 2,
    PF_ERROR_PATH_NOT_FOUND = 3,
    PF_ERROR_ACCESS_DENIED = 5,
    PF_ERROR_INVALID_HANDLE = 6,
    PF_ERROR_NOT_ENOUGH_MEMORY = 8,
    PF_ERROR_INVALID_DATA = 13,
    PF_ERROR_NOT_READY = 21,
    PF_ERROR_SHARING_VIOLATION = 32,
    PF_ERROR_HANDLE_EOF = 38,
    PF_ERROR_FILE_EXISTS = 80,
    PF_ERROR_INVALID_PARAMETER = 87,
    PF_ERROR_DISK_FULL = 112,
    PF_ERROR_INSUFFICIENT_BUFFER = 122,
    PF_ERROR_INVALID_NAME = 123,
    PF_ERROR_MOD_NOT_FOUND = 126,
    PF_ERROR_PROC_NOT_FOUND = 127,
    PF_ERROR_DIR_NOT_EMPTY = 145,
    PF_ERROR_BUSY = 170,
    PF_ERROR_ALREADY_EXISTS = 183,
    PF_ERROR_FILENAME_EXCED_RANGE = 206,
    PF_ERROR_MORE_DATA = 234,
    PF_ERROR_WAIT_TIMEOUT = 258,
    PF_ERROR_NO_MORE_ITEMS = 259,
    PF_ERROR_NOT_OWNER = 288,
    PF_ERROR_NO_SYSTEM_RESOURCES = 1450,
    PF_ERROR_DLL_INIT_FAILED = 1114,
    PF_ERROR_RESOURCE_NOT_FOUND = 1814,
    PF_ERROR_NOT_ENOUGH_SERVER_MEMORY = 1130,
    PF_ERROR_TIMEOUT = 1460,
    PF_WSAEINTR = 10004,
    PF_WSAEBADF = 10009,
    PF_WSAEACCES = 10013,
    PF_WSAEFAULT = 10014,
    PF_WSAEINVAL = 10022,
    PF_WSAEMFILE = 10024,
    PF_WSAEWOULDBLOCK = 10035,
    PF_WSAEDESTADDRREQ = 10039,
    PF_WSAEADDRINUSE = 10048,
    PF_WSAEADDRNOTAVAIL = 10049,
    PF_WSAENETDOWN = 10050,
    PF_WSAENETUNREACH = 10051,
    PF_WSAECONNABORTED = 10053,
    PF_WSAECONNRESET = 10054,
    PF_WSAENOBUFS = 10055,
    PF_WSAENOTCONN = 10057,
    PF_WSAETIMEDOUT = 10060,
    PF_WSAECONNREFUSED = 10061,
    PF_WSAEHOSTUNREACH = 10065,
};

/* The calling thread's last error (Windows numbering). */
uint32_t pfGetLastError(void);
void pfSetLastError(uint32_t code);

/* Windows error number for an errno value; unknown values give 31 (general failure). */
uint32_t pfErrorFromErrno(int err);

/* Sets the last error from errno (translated) and returns it. */
uint32_t pfSetLastErrorFromErrno(int err);

#ifdef __cplusplus
}
#endif
#endif
