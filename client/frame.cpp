// frame.cpp - the library frame: the process-wide state, the busy marker, initialisation and
// shutdown, the setters, and open, close and cancel.
#include <platform/profile.h>

#include <cstdio>
#include <cstring>

#include "state.h"

namespace boxclient
{

namespace
{

State gState;

// The name carries no namespace prefix: the marker covers the processes of one user.
constexpr const char* kBusyMarkerName = "Talquor-PAPERWELL-API";
constexpr size_t kMaxDiskPath = 260;
constexpr size_t kMaxHostsFile = 255;
constexpr size_t kMaxPassword = 63;

void freeHostCopy()
{
    State& s = gState;
    if (s.hostCopy != 0)
        pfGlobalFree(s.hostCopy);
    s.hostCopy = 0;
    s.hostCount = 0;
    s.request.registered = 0;
    s.request.registeredCount = 0;
}

// Rewrites a dotted address text in the fixed-width form the driver compares ("%3d.%3d.%3d.%3d").
// A text that is not four decimal numbers, or has a number outside 0..255, stays as it is.
void widenAddress(char (&address)[16])
{
    char text[sizeof address + 1] = {};
    std::memcpy(text, address, sizeof address);
    int a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text, "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) != 4)
        return;
    for (int octet : {a, b, c, d})
        if (octet < 0 || octet > 255)
            return;
    std::snprintf(address, sizeof address, "%3d.%3d.%3d.%3d", a, b, c, d);
}

// MbxEnd's work, also run on every failed initialisation.
void shutdown()
{
    State& s = gState;
    freeDeviceCache();
    freeDocCache();
    freeHostCopy();
    std::memset(&s.request, 0, sizeof s.request);
    s.options = Options{};
    if (gBound.getInstallMode != nullptr) {
        if (s.bootLock == BootLock::sameUser)
            gBound.sameUserBootUnlock();
        else if (s.bootLock == BootLock::machine)
            gBound.bootUnlock();
    }
    s.bootLock = BootLock::none;
    unbind();
    s.initialised = false;
}

// The boot lock's failure as an Mbx result.
int32_t bootLockResult(int rc)
{
    switch (rc) {
    case TEVCOM_ERR_MEMORY:
        return MBX_E_MEMORY;
    case TEVCOM_ERR_BUSY:
        return MBX_E_BOOT_LOCK;
    case TEVCOM_ERR_ACCESS:
        return MBX_E_GLOBAL_RIGHT;
    default:
        return MBX_E_OTHER;
    }
}

// Binds the libraries, takes the boot lock and brings the settings files up to date; 0 or the
// Mbx result (everything undone on failure).
int32_t firstInitialisation()
{
    State& s = gState;
    if (!bind()) {
        unbind();
        return MBX_E_LOAD;
    }
    const bool serviceMode = gBound.getInstallMode() == TEVCOM_SLMD_SERVICE_MODE;
    const int lock = serviceMode ? gBound.sameUserBootLock() : gBound.bootLock();
    if (lock != 0) {
        shutdown();
        return bootLockResult(lock);
    }
    s.bootLock = serviceMode ? BootLock::sameUser : BootLock::machine;
    const int copied = gBound.copyIniFiles();
    if (copied != 0) {
        shutdown();
        return copied == TEVCOM_ERR_MEMORY      ? MBX_E_MEMORY
               : copied == TEVCOM_ERR_DISK_FULL ? MBX_E_DISK
                                                : MBX_E_OTHER;
    }
    return MBX_OK;
}

} // namespace

State& state()
{
    return gState;
}

void freeDeviceCache()
{
    State& s = gState;
    if (s.deviceCache != 0)
        pfGlobalFree(s.deviceCache);
    s.deviceCache = 0;
    s.deviceCount = 0;
}

void freeDocCache()
{
    State& s = gState;
    if (s.docCache != 0)
        pfGlobalFree(s.docCache);
    s.docCache = 0;
    s.docCount = 0;
    s.docKey = DocCacheKey{};
}

BusyMarker::BusyMarker()
{
    State& s = gState;
    if (s.busy != nullptr)
        return;
    int existed = 0;
    PfHandle marker = pfCreateSemaphore(kBusyMarkerName, 0, 1, &existed);
    if (marker == nullptr)
        return;
    if (existed) {
        pfCloseHandle(marker);
        return;
    }
    s.busy = marker;
    result_ = MBX_OK;
}

BusyMarker::~BusyMarker()
{
    State& s = gState;
    if (result_ == MBX_OK && s.busy != nullptr) {
        pfCloseHandle(s.busy);
        s.busy = nullptr;
    }
}

const char* dialogSettingsFile()
{
    if (gBound.getFullPathFileName == nullptr)
        return "";
    return gBound.getFullPathFileName(TEVCOM_INI_DIALOG, nullptr, 0);
}

void copyText(char* field, size_t size, std::string_view text)
{
    if (size == 0)
        return;
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    // Never end inside a UTF-8 sequence: drop continuation octets and the lead octet they follow.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

} // namespace boxclient

using namespace boxclient;

extern "C" {

// Binds the driver and the common library (first call only), takes the boot lock, initialises the
// driver with the disk path and sets the option defaults.  A later call only changes the disk path.
BOXCLIENT_API int32_t MbxInitialize(const char* diskPath)
{
    BusyMarker marker;
    if (marker.result() != MBX_OK)
        return marker.result();
    State& s = gState;
    const bool wasInitialised = s.initialised;
    if (!wasInitialised) {
        if (const int32_t r = firstInitialisation(); r != MBX_OK)
            return r;
    }
    const char* path = diskPath != nullptr ? diskPath : "";
    if (std::strlen(path) > kMaxDiskPath) {
        if (!wasInitialised)
            shutdown();
        return MBX_E_ARGUMENT;
    }
    if (wasInitialised)
        return MbxSetDiskPath(path);

    std::memset(&s.request, 0, sizeof s.request);
    s.options = Options{};
    int32_t result = gBound.initialize(path);
    if (result != SCN_OK) {
        shutdown();
        return mbxOfDriver(result);
    }
    s.initialised = true;
    copyText(diskPathField(s.request), sizeof s.request.frontEndArea, path);
    setOptionDefaults(s.options);
    gBound.setNoticeDefective(1);
    s.resolutionSwitch = pfGetProfileInt(dialogSettingsFile(), "ResolutionConversion", "Switch", 1);
    if (gBound.getInstallMode() == TEVCOM_SLMD_SERVICE_MODE) {
        result = gBound.checkSlmdHasStarted();
        if (result != SCN_OK)
            shutdown();
    }
    return mbxOfDriver(result);
}

// Frees the caches and the host copy, releases the boot lock and unloads both libraries.  Takes no
// busy marker; the result carries no meaning.
BOXCLIENT_API int32_t MbxEnd(void)
{
    shutdown();
    return MBX_OK;
}

BOXCLIENT_API int32_t MbxOpen(void)
{
    if (gBound.open == nullptr)
        return MBX_E_LOAD;
    return mbxOfDriver(gBound.open());
}

// Closes the driver's session state; 0 whatever the driver reports.
BOXCLIENT_API int32_t MbxClose(void)
{
    if (gBound.close != nullptr)
        gBound.close();
    return MBX_OK;
}

// Cancels the retrieval in progress: meant for a window procedure that the driver's wait loop runs.
BOXCLIENT_API int32_t MbxCancel(void)
{
    if (gBound.cancel == nullptr)
        return MBX_E_LOAD;
    return mbxOfDriver(gBound.cancel());
}

// Sets the folder of the local document store; 71 for a path over 260 characters.
BOXCLIENT_API int32_t MbxSetDiskPath(const char* diskPath)
{
    const char* path = diskPath != nullptr ? diskPath : "";
    if (std::strlen(path) > kMaxDiskPath)
        return MBX_E_ARGUMENT;
    if (gBound.setDiskPath == nullptr)
        return MBX_E_LOAD;
    State& s = gState;
    copyText(diskPathField(s.request), sizeof s.request.frontEndArea, path);
    return mbxOfDriver(gBound.setDiskPath(path));
}

// Sets the mailbox password of every later device-addressed call; 71 for 64 characters or more.
BOXCLIENT_API int32_t MbxSetPassword(const char* password)
{
    const char* text = password != nullptr ? password : "";
    if (std::strlen(text) > kMaxPassword)
        return MBX_E_ARGUMENT;
    State& s = gState;
    std::memset(s.request.password, 0, sizeof s.request.password);
    copyText(s.request.password, sizeof s.request.password, text);
    return MBX_OK;
}

// Replaces the registered-host table with a copy of the caller's block (whose addresses are
// rewritten in the driver's fixed-width form) and discards the device cache.
BOXCLIENT_API int32_t MbxSetHostInfo(PfMemory hostTable, int32_t count)
{
    State& s = gState;
    freeDeviceCache();
    freeHostCopy();
    const size_t size = hostTable != 0 ? pfGlobalSize(hostTable) : 0;
    PfMemory copy = 0;
    if (size != 0) {
        if (const void* source = pfGlobalLock(hostTable); source != nullptr) {
            copy = pfGlobalAlloc(PF_GMEM_MOVEABLE, size);
            if (void* target = copy != 0 ? pfGlobalLock(copy) : nullptr; target != nullptr) {
                std::memcpy(target, source, size);
                pfGlobalUnlock(copy);
            } else if (copy != 0) {
                pfGlobalFree(copy);
                copy = 0;
            }
            pfGlobalUnlock(hostTable);
        }
    }
    if (copy == 0)
        return count != 0 ? MBX_E_MEMORY : MBX_OK;
    // The driver reads count entries: never more than the block really holds.
    const size_t held = size / sizeof(MbxHostEntry);
    const int32_t usable = count < 0                           ? 0
                           : static_cast<size_t>(count) > held ? static_cast<int32_t>(held)
                                                               : count;
    auto* entries = static_cast<MbxHostEntry*>(pfGlobalLock(copy));
    for (int32_t i = 0; i < usable; ++i)
        widenAddress(entries[i].address);
    pfGlobalUnlock(copy);
    s.hostCopy = copy;
    s.hostCount = usable;
    s.request.registered = copy;
    s.request.registeredCount = usable;
    return MBX_OK;
}

// Sets (or with null clears) the host table file that names the scanners found; discards the device
// cache.  71 for a path of 256 characters or more.
BOXCLIENT_API int32_t MbxSetHostsFile(const char* path)
{
    State& s = gState;
    freeDeviceCache();
    if (path == nullptr) {
        std::memset(s.hostsFile, 0, sizeof s.hostsFile);
        return MBX_OK;
    }
    if (std::strlen(path) > kMaxHostsFile)
        return MBX_E_ARGUMENT;
    std::memset(s.hostsFile, 0, sizeof s.hostsFile);
    copyText(s.hostsFile, sizeof s.hostsFile, path);
    return MBX_OK;
}

} // extern "C"
