// Error-class areas: precedence rule, area choice per client, and the system-log entry of new reports.
#include "errorclass.h"

#include <platform/error.h>
#include <platform/handle.hpp>
#include <platform/objects.h>

#include <array>
#include <atomic>

#include "eventlog.h"
#include "objectnames.h"

namespace slm
{
namespace
{

std::atomic<bool> gServiceMode{false};
platform::UniqueHandle gSharedArea; // kept open for the life of the process
thread_local uint32_t tClientPid = 0;

struct WindowsErrorClass {
    uint32_t windowsError;
    ErrorClass cls;
};
// Every Windows error not listed gives class 5.
constexpr std::array kErrorClasses{
    WindowsErrorClass{PF_ERROR_NOT_ENOUGH_MEMORY, ErrorClass::Memory},
    WindowsErrorClass{PF_ERROR_NOT_ENOUGH_SERVER_MEMORY, ErrorClass::Memory},
    WindowsErrorClass{PF_ERROR_NO_SYSTEM_RESOURCES, ErrorClass::Memory},
    WindowsErrorClass{PF_WSAEMFILE, ErrorClass::Network}, // too many open sockets
    WindowsErrorClass{PF_WSAENETDOWN, ErrorClass::Network},
};
} // namespace

ErrorClass classOfWindowsError(uint32_t windowsError)
{
    for (const auto& row : kErrorClasses)
        if (row.windowsError == windowsError)
            return row.cls;
    return ErrorClass::Other;
}

bool applyPrecedence(uint32_t& area, ErrorClass cls)
{
    switch (cls) {
    case ErrorClass::Memory: {
        bool isNew = area != 1;
        area = 1;
        return isNew;
    }
    case ErrorClass::NetSettings:
    case ErrorClass::Network:
    case ErrorClass::Connection:
    case ErrorClass::PortInUse:
    case ErrorClass::PeerUnreachable:
        if (area == 1)
            return false;
        area = static_cast<uint32_t>(cls);
        return true;
    case ErrorClass::Other:
        if (area != 0)
            return false;
        area = 5;
        return true;
    default:
        return false;
    }
}

void setServiceMode(bool on)
{
    gServiceMode = on;
}
bool serviceMode()
{
    return gServiceMode;
}

bool createSharedErrorArea()
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, SLM_ERROR_AREA, serviceMode(), 0);
    platform::UniqueHandle area(pfCreateSharedMemory(name, 4, nullptr));
    if (!area)
        return false;
    platform::UniqueView view(pfMapSharedMemory(area.get()));
    if (!view)
        return false;
    *static_cast<uint32_t*>(view.get()) = 0;
    gSharedArea = std::move(area);
    return true;
}

void closeSharedErrorArea()
{
    gSharedArea.reset();
}

void setThreadClientPid(uint32_t pid)
{
    tClientPid = pid;
}
uint32_t threadClientPid()
{
    return tClientPid;
}

namespace
{

// Applies the precedence rule in the area of that name.  false when there is no such area.
bool recordIn(const char* name, ErrorClass cls, bool& isNew)
{
    platform::UniqueHandle area(pfOpenSharedMemory(name));
    if (!area || pfSharedMemorySize(area.get()) < 4)
        return false;
    platform::UniqueView view(pfMapSharedMemory(area.get()));
    if (!view)
        return false;
    // A read followed by a write without a lock, as every writer of the area does.
    std::atomic_ref<uint32_t> value(*static_cast<uint32_t*>(view.get()));
    uint32_t current = value.load();
    isNew = applyPrecedence(current, cls);
    value.store(current);
    return true;
}

} // namespace

void reportClass(ErrorClass cls)
{
    const uint32_t pid = tClientPid;
    const bool global = serviceMode();
    char name[PF_MAX_OBJECT_NAME + 1];
    // A class that arises while serving a known client goes to that client's own area, in both
    // run modes; the shared area keeps what belongs to no client (and what a client without an
    // area of its own caused).  A report counts as new when no area could take it.
    bool isNew = true;
    bool stored = false;
    if (pid != 0) {
        slmObjectName(name, sizeof name, SLM_ERROR_AREA, global, pid);
        stored = recordIn(name, cls, isNew);
    }
    if (!stored) {
        slmObjectName(name, sizeof name, SLM_ERROR_AREA, global, 0);
        recordIn(name, cls, isNew);
    }
    if (isNew && global)
        writeEventLogEntry(cls);
}

void reportErrno(int err)
{
    reportWindowsError(pfErrorFromErrno(err));
}

} // namespace slm
