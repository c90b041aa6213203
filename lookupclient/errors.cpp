// Lookup errors of the client library: reading the process's error-class area and posting message 1124.
#include "errors.h"

#include <commonlib.h>
#include <platform/handle.hpp>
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
platform::UniqueHandle gArea;
platform::UniqueView gView;
std::atomic<uint32_t> gLastError{0};

} // namespace

bool serviceMode()
{
    return TevComGetInstallModeOfSlmd() == TEVCOM_SLMD_SERVICE_MODE;
}

bool openErrorArea()
{
    std::lock_guard l(gLock);
    if (gView)
        return true;
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, SLM_ERROR_AREA, serviceMode(), pfGetCurrentProcessId());
    platform::UniqueHandle area(pfCreateSharedMemory(name, 4, nullptr));
    platform::UniqueView view(area ? pfMapSharedMemory(area.get()) : nullptr);
    if (!view)
        return false;
    // An area left by an ended process of the same number is ours now: start clean.
    std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(view.get())).store(0);
    gArea = std::move(area);
    gView = std::move(view);
    return true;
}

void closeErrorArea()
{
    std::lock_guard l(gLock);
    gView.reset();
    gArea.reset();
}

uint32_t takeRecordedClass()
{
    std::lock_guard l(gLock);
    if (!gView)
        return 0;
    return std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(gView.get())).exchange(0);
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
