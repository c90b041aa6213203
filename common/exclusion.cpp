// A named mutex that keeps other processes out of a short critical stretch.
#include "commonlib.h"
#include "platform/error.h"
#include "platform/objects.h"
#include "results.h"

extern "C" {

// Gets a handle to the named mutex and waits up to timeoutMs for it. On success the handle stays
// open in holder, and the caller must pass it to TevComAdmitAnother to release and close it.
int TevComKeepExcludingOther(const char* name, uint32_t timeoutMs, PfHandle* holder)
{
    if (name == nullptr || *name == '\0' || holder == nullptr)
        return TEVCOM_ERR_ARGUMENT;
    PfHandle mutex = pfCreateMutex(name, 0, nullptr);
    if (mutex == nullptr) {
        const uint32_t error = pfGetLastError();
        // A denied open is reported as TEVCOM_ERR_ACCESS. Every other failure goes through
        // translateError, with TEVCOM_ERR_OTHER as its fallback.
        return error == PF_ERROR_ACCESS_DENIED ? TEVCOM_ERR_ACCESS
                                               : commonlib::translateError(error, TEVCOM_ERR_OTHER);
    }
    const uint32_t wait = pfWaitForObject(mutex, timeoutMs);
    // A wait reported as abandoned counts as an acquisition, the same as a normal one.
    if (wait == PF_WAIT_OBJECT_0 || wait == PF_WAIT_ABANDONED) {
        *holder = mutex;
        return TEVCOM_OK;
    }
    // On a timeout or any other wait result the handle is closed and holder is cleared, so the
    // caller has nothing to release.
    pfCloseHandle(mutex);
    *holder = nullptr;
    return TEVCOM_ERR_OTHER;
}

int TevComAdmitAnother(PfHandle mutex)
{
    if (mutex == nullptr)
        return TEVCOM_ERR_ARGUMENT;
    // Release comes before close: the handle must still be open to give up ownership.
    pfReleaseMutex(mutex);
    pfCloseHandle(mutex);
    return TEVCOM_OK;
}

} // extern "C"
