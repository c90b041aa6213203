// Error classes: the channel through which every part of the lookup service
// reports failures to its clients (error-class areas) and, in service mode,
// to the system log.
#pragma once

#include <cstdint>

namespace slm
{

enum class ErrorClass : uint32_t {
    None = 0,
    Memory = 1,          // out of memory or system resources
    NetSettings = 2,     // invalid network settings (never reported by the service itself)
    Network = 3,         // network or connection failure
    Connection = 4,      // connection failure (never reported by the service itself)
    Other = 5,           // any other failure
    PortInUse = 7,       // the lookup manager's port is used by another program
    PeerUnreachable = 9, // a TCP connection to a lookup manager was refused, timed out or found no route
};

// The class of a Windows error number (the platform's errno translation).
ErrorClass classOfWindowsError(uint32_t windowsError);

// Applies the precedence rule to the value in an area: class 1 always wins,
// 2, 3, 4, 7 and 9 replace anything but 1, 5 only fills an empty area, and
// other values are not stored.  Returns true when the report is new.
bool applyPrecedence(uint32_t& area, ErrorClass cls);

// Run mode of the process; chosen once at start, before any report.
void setServiceMode(bool serviceMode);
bool serviceMode();

// Creates the shared error-class area of the process (4 octets, 0) and keeps
// it open until closeSharedErrorArea.  false when it cannot be created.
bool createSharedErrorArea();
void closeSharedErrorArea();

// The client process id of the request the calling thread serves (0: none).
void setThreadClientPid(uint32_t pid);
uint32_t threadClientPid();

// Records cls in the area of the calling thread's client when it is known and
// has an area, else in the shared one, and, in service mode, writes one
// system-log entry for a new report of classes 1 to 7.
void reportClass(ErrorClass cls);
inline void reportWindowsError(uint32_t windowsError)
{
    reportClass(classOfWindowsError(windowsError));
}
// Reports the class of the calling thread's last errno.
void reportErrno(int err);

} // namespace slm
