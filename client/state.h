// state.h - the mailbox client library's process-wide state and the internal interfaces between
// its files: the bound driver and common-library functions, the busy marker, the caches, the
// request preparation and the two resolution steps.
#pragma once

#include <boxclient.h>
#include <commonlib.h>
#include <platform/memory.h>
#include <platform/objects.h>
#include <scandrv.h>

#include <cstdint>
#include <string_view>

namespace boxclient
{

// ----- bound functions -------------------------------------------------------------------------

// Every function of the driver and the common library that the library resolves at initialisation;
// all of them must be present for the binding to hold.
struct Bound {
    // scandrv
    decltype(&ScnInitialize) initialize = nullptr;
    decltype(&ScnSetDiskPath) setDiskPath = nullptr;
    decltype(&ScnOpen) open = nullptr;
    decltype(&ScnClose) close = nullptr;
    decltype(&ScnCancel) cancel = nullptr;
    decltype(&ScnVantList) vantList = nullptr;
    decltype(&ScnOverRouter) overRouter = nullptr;
    decltype(&ScnBoxList) boxList = nullptr;
    decltype(&ScnDocList) docList = nullptr;
    decltype(&ScnDocDelete) docDelete = nullptr;
    decltype(&ScnRB) rb = nullptr;
    decltype(&ScnDiskDeleteDoc) diskDeleteDoc = nullptr;
    decltype(&ScnDiskBackupDoc) diskBackupDoc = nullptr;
    decltype(&ScnGetBoxFileName) getBoxFileName = nullptr;
    decltype(&ScnSetNoticeDefectiveDocError) setNoticeDefective = nullptr;
    decltype(&ScnGetNoticeDefectiveDocError) getNoticeDefective = nullptr;
    decltype(&ScnCheckSlmdHasStarted) checkSlmdHasStarted = nullptr;
    decltype(&ScnTerminateGetHostNameThread) terminateGetHostNameThread = nullptr;
    decltype(&ScnSetDoDelInterruptedDoc) setDoDelInterruptedDoc = nullptr;
    decltype(&ScnGetDoDelInterruptedDoc) getDoDelInterruptedDoc = nullptr;
    decltype(&ScnSetErrorFolderPath) setErrorFolderPath = nullptr;
    decltype(&ScnGetErrorFolderPath) getErrorFolderPath = nullptr;
    // commonlib
    decltype(&TevComBootLock) bootLock = nullptr;
    decltype(&TevComBootUnlock) bootUnlock = nullptr;
    decltype(&TevComSameUserBootLock) sameUserBootLock = nullptr;
    decltype(&TevComSameUserBootUnlock) sameUserBootUnlock = nullptr;
    decltype(&TevComGetInstallModeOfSlmd) getInstallMode = nullptr;
    decltype(&TevComGetInstallPath) getInstallPath = nullptr;
    decltype(&TevComGetFullPathFileName) getFullPathFileName = nullptr;
    decltype(&TevComCopyIniFileForMbxLibToAppDataFolder) copyIniFiles = nullptr;
};

extern Bound gBound;

// Loads "commonlib.dll" and "scandrv.drv" and resolves every function; false (nothing kept bound)
// when a library or a function is missing or the common library has no install folder.
bool bind();
// Stops the driver's name-resolution threads, frees both libraries and clears every pointer.
void unbind();
bool isBound();

// ----- options ---------------------------------------------------------------------------------

// The option record: one value per row of the option table (options.cpp holds the table).
inline constexpr int kOptionCount = 12;
struct Options {
    int32_t value[kOptionCount] = {};
};

// The row of an option kept in the option record; -1 for an unknown option and for the
// pass-through option 32912.
int optionRow(int32_t option);
void setOptionDefaults(Options& options);
int32_t option(int32_t number); // the current value of a kept option

// ----- state -----------------------------------------------------------------------------------

// Which start-up lock MbxInitialize took, so that MbxEnd releases the same one.
enum class BootLock { none, machine, sameUser };

struct DocCacheKey {
    uint8_t device[16] = {};
    int32_t box = 0;
    int32_t pageByPage = 0;
};

struct State {
    bool initialised = false;
    PfHandle busy = nullptr; // the busy marker while an exclusive call runs
    ScnRequest request{};
    Options options;
    PfMemory deviceCache = 0; // driver scanner entries of SCN_SCANNER_ENTRY_SIZE octets
    int32_t deviceCount = 0;
    PfMemory docCache = 0; // ScnDocInfo records of the last document list
    int32_t docCount = 0;
    DocCacheKey docKey;
    PfMemory hostCopy = 0; // the library's copy of the registered-host table
    int32_t hostCount = 0;
    char hostsFile[SCN_MAX_PATH] = {};
    int32_t resolutionSwitch = 1;
    bool defectivePage = false;
    BootLock bootLock = BootLock::none;
};

State& state();

void freeDeviceCache();
void freeDocCache();

// The disk path lives in the request record's front-end area, which the driver does not read.
inline char* diskPathField(ScnRequest& request)
{
    return reinterpret_cast<char*>(request.frontEndArea);
}

// ----- busy marker -----------------------------------------------------------------------------

// Holds the named semaphore "Talquor-PAPERWELL-API" for the duration of one exclusive call.
class BusyMarker
{
  public:
    BusyMarker();
    ~BusyMarker();
    BusyMarker(const BusyMarker&) = delete;
    BusyMarker& operator=(const BusyMarker&) = delete;
    // 0 when the marker was taken; MBX_E_IN_PROGRESS when another call holds it.
    int32_t result() const { return result_; }

  private:
    int32_t result_ = MBX_E_IN_PROGRESS;
};

// The start of every exclusive call other than MbxInitialize: 0 when the marker is held and the
// library is initialised; 72 for a held marker; 75 before MbxInitialize (no driver is bound).
inline int32_t enterCall(const BusyMarker& marker)
{
    if (marker.result() != MBX_OK)
        return marker.result();
    return isBound() && state().initialised ? MBX_OK : MBX_E_LOAD;
}

// ----- results ---------------------------------------------------------------------------------

int32_t mbxOfDriver(int32_t driverResult);
// An operating-system error (platform numbering) as an Mbx result: memory 1, disk full 2, the
// path errors 6 when pathErrors is set, anything else 15.
int32_t mbxOfSystemError(uint32_t error, bool pathErrors);

// ----- settings --------------------------------------------------------------------------------

// The full path of the dialog settings file "QVNDLG12.ini" (empty when unknown).
const char* dialogSettingsFile();

// ----- request preparation and resolution ------------------------------------------------------

enum class PageMode { option, zero }; // the page-by-page flag from option 32800, or 0

// Copies the device identifier and the table type into the request; with a mailbox, sets its
// number and text, and with a document `DocId`, FixedPage 1 and CurrentPage 1.
void prepareDevice(const MbxDeviceId& device);
void prepareDocument(const MbxDeviceId& device, int32_t box, int32_t docId, PageMode mode);
void setMailbox(int32_t box);

// Device resolution through the device cache; 0, or the Mbx result (3 for a device type that
// this library does not support).
int32_t resolveDevice();
// Lists the request's mailbox with the driver; on success the list replaces the document cache,
// keyed by the request's device, mailbox and page-by-page flag.  On failure the cache is as it was.
int32_t fetchDocCache();
// Document resolution through the document cache (after resolveDevice); 0 or the Mbx result.
int32_t resolveDocument();
// The request preparation and both resolutions of a call that addresses a document; 71 for a
// missing device identifier.
int32_t resolveAddressedDocument(const MbxDeviceId* device, int32_t box, int32_t docId, PageMode mode);

// ----- mailbox files ---------------------------------------------------------------------------

// Reads the mailbox file record by record and hands each to `match`, which returns true to end
// the search.  0 at the end of the file or at a match, also when the file does not exist; 6, 1
// or 15 for an opening error; 1 or 15 for a failed or short read.
template <typename F> int32_t scanMailboxFile(const char* fileName, F match);
int32_t scanMailboxFileImpl(const char* fileName, bool (*match)(const ScnDocInfo&, void*), void* context);
template <typename F> int32_t scanMailboxFile(const char* fileName, F match)
{
    return scanMailboxFileImpl(
        fileName, [](const ScnDocInfo& record, void* c) { return (*static_cast<F*>(c))(record); }, &match);
}

// ----- small text helpers ----------------------------------------------------------------------

// Copies text into a fixed field of `size` octets, cut to at most size - 1 octets without
// splitting a UTF-8 character, always terminated.
void copyText(char* field, size_t size, std::string_view text);

} // namespace boxclient
