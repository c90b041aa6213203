// Lookup errors of the client library: reading the process's error-class area and posting message 1124.
#include "errors.h"

#include <commonlib.h>
#include <platform/host.h>
#include <platform/messages.h>
#include <platform/objects.h>
#include <platform/windows.h>

#include <atomic>
#include <mutex>

#include "lookupclient.h"
#include "objectnames.h"

namespace slmc
{
namespace
{

std::mutex gLock;
PfHandle gArea = nullptr;
std::atomic<uint32_t> gLastError{0};

uint32_t* mapArea()
{
    return gArea != nullptr ? static_cast<uint32_t*>(pfMapSharedMemory(gArea)) : nullptr;
}

} // namespace

bool serviceMode()
{
    return TevComGetInstallModeOfSlmd() == TEVCOM_SLMD_SERVICE_MODE;
}

bool openErrorArea()
{
    std::lock_guard l(gLock);
    if (gArea != nullptr)
        return true;
    char name[PF_MAX_OBJECT_NAME + 1];
    if (serviceMode()) {
        slmObjectName(name, sizeof name, SLM_ERROR_AREA, 1, pfGetCurrentProcessId());
        gArea = pfCreateSharedMemory(name, 4, nullptr);
    } else {
        slmObjectName(name, sizeof name, SLM_ERROR_AREA, 0, 0);
        gArea = pfOpenSharedMemory(name);
    }
    return gArea != nullptr;
}

void closeErrorArea()
{
    std::lock_guard l(gLock);
    if (gArea != nullptr)
        pfCloseHandle(gArea);
    gArea = nullptr;
}

uint32_t takeRecordedClass()
{
    std::lock_guard l(gLock);
    uint32_t* view = mapArea();
    if (view == nullptr)
        return 0;
    std::atomic_ref<uint32_t> value(*view);
    uint32_t cls = value.exchange(0);
    pfUnmapSharedMemory(view);
    return cls;
}

void recordError(uint32_t type)
{
    gLastError = type;
}

uint32_t raiseError(uint32_t fallback)
{
    uint32_t type = takeRecordedClass();
    if (type == 0)
        type = fallback;
    if (type == 0)
        return 0;
    gLastError = type;
    PfWindowRef ref{};
    // Only a window of this process is the driver that loaded us.
    if (pfFindWindow("TEVCNDRV", nullptr, &ref) && ref.processId == pfGetCurrentProcessId())
        pfPostMessage(ref.window, SLM_MSG_LOOKUP_ERROR, type,
                      type == SLM_ERR_MEMORY || type == SLM_ERR_LOAD ? 1 : 0);
    return type;
}

uint32_t takeLastError()
{
    return gLastError.exchange(0);
}

} // namespace slmc
