// Error-class areas: precedence rule, area choice per client, and the system-log entry of new reports.
#include "errorclass.h"

#include <platform/error.h>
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
PfHandle gSharedArea = nullptr;
thread_local uint32_t tClientPid = 0;

struct WindowsErrorClass {
    uint32_t windowsError;
    ErrorClass cls;
};
// Every Windows error not listed gives class 5.
constexpr std::array kErrorClasses{
    WindowsErrorClass{8, ErrorClass::Memory},      // not enough memory
    WindowsErrorClass{1130, ErrorClass::Memory},   // not enough server memory
    WindowsErrorClass{1450, ErrorClass::Memory},   // no system resources
    WindowsErrorClass{10024, ErrorClass::Network}, // too many open sockets
    WindowsErrorClass{10050, ErrorClass::Network}, // network down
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
    gSharedArea = pfCreateSharedMemory(name, 4, nullptr);
    if (gSharedArea == nullptr)
        return false;
    if (auto* view = static_cast<uint32_t*>(pfMapSharedMemory(gSharedArea))) {
        *view = 0;
        pfUnmapSharedMemory(view);
        return true;
    }
    pfCloseHandle(gSharedArea);
    gSharedArea = nullptr;
    return false;
}

void closeSharedErrorArea()
{
    if (gSharedArea != nullptr)
        pfCloseHandle(gSharedArea);
    gSharedArea = nullptr;
}

void setThreadClientPid(uint32_t pid)
{
    tClientPid = pid;
}
uint32_t threadClientPid()
{
    return tClientPid;
}

void reportClass(ErrorClass cls)
{
    const uint32_t pid = tClientPid;
    const bool perClient = serviceMode() && pid != 0;
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, SLM_ERROR_AREA, serviceMode(), perClient ? pid : 0);

    // The area may not exist (a client that has gone); the report then counts as new.
    bool isNew = true;
    if (PfHandle area = pfOpenSharedMemory(name)) {
        if (pfSharedMemorySize(area) >= 4) {
            if (auto* view = static_cast<uint32_t*>(pfMapSharedMemory(area))) {
                // A read followed by a write without a lock, as every writer of the area does.
                std::atomic_ref<uint32_t> value(*view);
                uint32_t current = value.load();
                isNew = applyPrecedence(current, cls);
                value.store(current);
                pfUnmapSharedMemory(view);
            }
        }
        pfCloseHandle(area);
    }
    if (isNew && serviceMode())
        writeEventLogEntry(cls);
}

void reportErrno(int err)
{
    reportWindowsError(pfErrorFromErrno(err));
}

} // namespace slm
