// Start-up locks: the machine-wide boot lock and the per-logon same-user lock that watches it.
#include <cstdio>

#include "commonlib.h"
#include "platform/error.h"
#include "platform/host.h"
#include "platform/objects.h"
#include "platform/windows.h"
#include "results.h"

namespace commonlib
{

namespace
{

constexpr const char* kBootMutex = "Talquor-PAPERWELL-TevComMutex";
constexpr const char* kGlobalBootMutex = "Global\\Talquor-PAPERWELL-TevComMutex";
constexpr const char* kSameUserMutex = "Talquor-PAPERWELL-TevComMutexSameUserBootLock";
constexpr const char* kConflictingWindowClass = "VANT_SLMD";
constexpr uint32_t kBootMutexWaitMs = 1000;

// Held by this process; each lock is taken and released by one thread of the process.
PfHandle g_bootMutex = nullptr;
PfHandle g_sameUserMutex = nullptr;
PfHandle g_watchedBootMutex = nullptr;

// The lock belongs to whoever creates the mutex first: an existing mutex, owned or merely
// held open by a same-user lock, means someone else is there.
int takeNewMutex(const char* name, PfHandle& held)
{
    int existed = 0;
    PfHandle mutex = pfCreateMutex(name, 0, &existed);
    if (mutex == nullptr)
        return TEVCOM_ERR_MEMORY;
    if (existed) {
        pfCloseHandle(mutex);
        return TEVCOM_ERR_BUSY;
    }
    const uint32_t wait = pfWaitForObject(mutex, 0);
    if (wait != PF_WAIT_OBJECT_0 && wait != PF_WAIT_ABANDONED) {
        pfCloseHandle(mutex);
        return TEVCOM_ERR_BUSY;
    }
    held = mutex;
    return TEVCOM_OK;
}

void releaseAndClose(PfHandle& mutex)
{
    pfReleaseMutex(mutex);
    pfCloseHandle(mutex);
    mutex = nullptr;
}

// Creating a machine-wide object tells whether this user may create machine-wide objects at all.
int probeGlobalPermission()
{
    char name[PF_MAX_OBJECT_NAME + 1];
    std::snprintf(name, sizeof name, "Global\\%s-%hu", "TEV_SLMERROR",
                  static_cast<unsigned short>(pfGetCurrentProcessId()));
    PfHandle probe = pfCreateSharedMemory(name, 4, nullptr);
    if (probe == nullptr) {
        const uint32_t error = pfGetLastError();
        return error == PF_ERROR_ACCESS_DENIED ? TEVCOM_ERR_ACCESS : translateError(error, TEVCOM_ERR_OTHER);
    }
    pfCloseHandle(probe);
    return TEVCOM_OK;
}

} // namespace

} // namespace commonlib

using namespace commonlib;

extern "C" {

int TevComBootLock(void)
{
    if (g_bootMutex != nullptr)
        return TEVCOM_OK;
    if (pfFindWindow(kConflictingWindowClass, nullptr, nullptr))
        return TEVCOM_ERR_BUSY;
    const char* name = TevComGetOsVersion() > TEVCOM_OS_NT4_TERMINAL_SERVER ? kGlobalBootMutex : kBootMutex;
    return takeNewMutex(name, g_bootMutex);
}

int TevComBootUnlock(void)
{
    if (g_bootMutex == nullptr)
        return TEVCOM_ERR_ARGUMENT;
    releaseAndClose(g_bootMutex);
    return TEVCOM_OK;
}

int TevComSameUserBootLock(void)
{
    if (int rc = probeGlobalPermission(); rc != 0)
        return rc;
    PfHandle sameUser = nullptr;
    if (int rc = takeNewMutex(kSameUserMutex, sameUser); rc != 0)
        return rc;

    // The boot mutex always by its machine-wide name: the lock watches every session's boot lock.
    PfHandle boot = pfCreateMutex(kGlobalBootMutex, 0, nullptr);
    if (boot == nullptr) {
        releaseAndClose(sameUser);
        return TEVCOM_ERR_MEMORY;
    }
    const uint32_t wait = pfWaitForObject(boot, kBootMutexWaitMs);
    if (wait != PF_WAIT_OBJECT_0 && wait != PF_WAIT_ABANDONED) {
        pfCloseHandle(boot);
        releaseAndClose(sameUser);
        return TEVCOM_ERR_BUSY;
    }
    // Only the handle is kept: while it is open every later boot lock finds the mutex existing.
    pfReleaseMutex(boot);
    g_watchedBootMutex = boot;
    g_sameUserMutex = sameUser;
    return TEVCOM_OK;
}

int TevComSameUserBootUnlock(void)
{
    if (g_watchedBootMutex == nullptr)
        return TEVCOM_ERR_ARGUMENT;
    pfCloseHandle(g_watchedBootMutex);
    g_watchedBootMutex = nullptr;
    if (g_sameUserMutex != nullptr)
        releaseAndClose(g_sameUserMutex);
    return TEVCOM_OK;
}

} // extern "C"
