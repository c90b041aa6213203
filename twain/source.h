// source.h - the data source's process-wide state and the internal interfaces between its files:
// the bound common-library and driver functions, the entry handlers, capability negotiation, the
// page transfers and the stand-in for the document-selection dialog.
#pragma once

#include <commonlib.h>
#include <platform/handle.hpp>
#include <platform/library.h>
#include <platform/memory.h>
#include <scandrv.h>
#include <twain_types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "chain.h"
#include "convert.h"

namespace scansource
{

// ----- source states ---------------------------------------------------------------------------

// The TWAIN state number times 100.
enum SourceState : int32_t {
    kLoaded = 300,
    kOpen = 400,
    kEnabled = 500,
    kTransferReady = 600,
    kTransferring = 700,
};

// ----- bound functions -------------------------------------------------------------------------

// The common library's functions; all must be present for the source to load.
struct CommonBound {
    decltype(&TevComGetInstallPath) getInstallPath = nullptr;
    decltype(&TevComGetFullPathFileName) getFullPathFileName = nullptr;
    decltype(&TevComGetConfigPathWithInstDir) getConfigPathWithInstDir = nullptr;
    decltype(&TevComIsWritablePath) isWritablePath = nullptr;
    decltype(&TevComGetOsVersion) getOsVersion = nullptr;
    decltype(&TevComGetFileVersionInfo) getFileVersionInfo = nullptr;
    decltype(&TevComCompStrVersion) compStrVersion = nullptr;
    decltype(&TevComGetTextFileLines) getTextFileLines = nullptr;
    decltype(&TevComGetApplicationDataPath) getApplicationDataPath = nullptr;
    decltype(&TevComGetMyDocumentsPath) getMyDocumentsPath = nullptr;
    decltype(&TevComCopyIniFileToAppDataFolder) copyIniFileToAppDataFolder = nullptr;
    decltype(&TevComGetInstallModeOfSlmd) getInstallModeOfSlmd = nullptr;
    decltype(&TevComSameUserBootLock) sameUserBootLock = nullptr;
    decltype(&TevComSameUserBootUnlock) sameUserBootUnlock = nullptr;
    decltype(&TevComReplaceLFOfString) replaceLFOfString = nullptr;
    decltype(&TevComShowWarningForWFWExceptions) showWarningForWFWExceptions = nullptr;
    decltype(&TevComGetLogOutDir) getLogOutDir = nullptr;
    decltype(&TevComStrTrimRight) strTrimRight = nullptr;
    decltype(&OpenCollaborationEvent) openCollaborationEvent = nullptr;
    decltype(&CloseCollaborationEvent) closeCollaborationEvent = nullptr;
    decltype(&GetCollaborationProcessId) getCollaborationProcessId = nullptr;
    decltype(&OpenCollaborationSharingInfo) openCollaborationSharingInfo = nullptr;
    decltype(&CloseCollaborationSharingInfo) closeCollaborationSharingInfo = nullptr;
    decltype(&TevComBootLock) bootLock = nullptr;
    decltype(&TevComBootUnlock) bootUnlock = nullptr;
};

// The driver's functions; only ScnOpen is required, every other may be missing (null) and its call
// is then skipped with the result a call that did nothing would give.
struct DriverBound {
    decltype(&ScnOpen) open = nullptr;
    decltype(&ScnClose) close = nullptr;
    decltype(&ScnRB) rb = nullptr;
    decltype(&ScnDocDelete) docDelete = nullptr;
    decltype(&ScnDocList) docList = nullptr;
    decltype(&ScnBoxList) boxList = nullptr;
    decltype(&ScnVantList) vantList = nullptr;
    decltype(&ScnSetCallBack) setCallBack = nullptr;
    decltype(&ScnCancel) cancel = nullptr;
    decltype(&ScnDiskDeleteDoc) diskDeleteDoc = nullptr;
    decltype(&ScnDiskGetFileName) diskGetFileName = nullptr;
    decltype(&ScnSetDiskPath) setDiskPath = nullptr;
    decltype(&ScnInitialize) initialize = nullptr;
    decltype(&ScnOverRouter) overRouter = nullptr;
    decltype(&ScnSetUiHwnd) setUiHwnd = nullptr;
    decltype(&ScnSetDoDelInterruptedDoc) setDoDelInterruptedDoc = nullptr;
    decltype(&ScnGetDoDelInterruptedDoc) getDoDelInterruptedDoc = nullptr;
    decltype(&ScnSetErrorFolderPath) setErrorFolderPath = nullptr;
    decltype(&ScnGetErrorFolderPath) getErrorFolderPath = nullptr;
    decltype(&ScnDiskBackupDoc) diskBackupDoc = nullptr;
    decltype(&ScnGetDocFileName) getDocFileName = nullptr;
    decltype(&ScnGetWarningError) getWarningError = nullptr;
    decltype(&ScnTerminateGetHostNameThread) terminateGetHostNameThread = nullptr;
};

extern CommonBound gCommon;
extern DriverBound gDriver;

// Loading and unloading of the library (binding.cpp).  attach returns false when the source must
// refuse to load; the user has then seen one message.
bool attach();
void detach();
bool attached(); // the library loaded completely; a refused load answers no call
bool initDll();  // loads the driver; false (message shown) when it or ScnOpen is missing
void exitDll();  // releases the held page and unloads the driver
// Initialises the loaded driver with the disk path once after it was loaded; the driver result.
int32_t initialiseDriver();
PfModule driverModule();

// ----- messages to the user --------------------------------------------------------------------

// Shows a message of the source's string table (text id, caption id): as a message box while the
// dialog exists, and always on the standard error stream and in the record that tests read.
void showMessage(int textId, int captionId);
// The message of a driver result: text 256 + low bits, caption 512 + low bits.
void showResultMessage(int32_t driverResult);
// The text of a string id: the source's own table, else the driver's, else empty.
std::string stringText(int id);

// ----- process-wide state ----------------------------------------------------------------------

enum class BootLock { none, machine, sameUser };

// The held page: what SlmBmp fetched and what describes it.
struct HeldPage {
    bool held = false;
    boxconvert::Page page;
    boxconvert::Geometry geometry;
    bool substituted = false; // the error notice page stands in for the page
    int32_t defectReason = 0; // driver result that explains the substitution
};

struct PreviousPage {
    int32_t width = 0, height = 0, bitsPerPixel = 0, xPpm = 0, yPpm = 0;
};

// The reader chain of a memory transfer and its position, from the first buffer to the last.
struct MemoryTransfer {
    boxconvert::detail::ReaderChain chain;
    int32_t nextRow = 0;
};

struct Source {
    int32_t state = kLoaded;
    uint16_t condition = TWCC_SUCCESS;
    TW_IDENTITY app{};        // the connected application; Id 0: none
    TW_IDENTITY identity{};   // this source
    bool dialogShown = false; // the document-selection dialog is up (state 500 and later)
    std::string capabilityFile;
    int32_t pending = 0;
    int32_t transferCount = 0;
    int32_t lastDriverResult = 0;
    bool transferred = false;
    bool xferReadyOutstanding = false;
    bool warningShown = false;
    bool cancelRequested = false;
    bool endRequested = false;
    // the application's identity by its executable
    bool pictureIt = false, photoEditor = false;
    bool scanningWindow = false; // enabled from the scanning window of a known application
    // collaboration with a companion program
    bool collaboration = false;
    PfHandle collaborationEvent = nullptr;
    PfHandle sharingArea = nullptr;
    TevComSharingInfo* sharingInfo = nullptr;
    bool handedBack = false; // the companion program's event was signalled
    BootLock bootLock = BootLock::none;
    // the driver request and the documents still to read
    ScnRequest request{};
    std::deque<ScnDocInfo> documents;
    bool mailboxOpen = false;
    int32_t pageIndex = 0;
    HeldPage page;
    PreviousPage previous;
    // file transfer set-up
    std::string fileName;
    uint16_t fileFormat = TWFF_TIFF;
    bool fileSetUp = false;
    std::unique_ptr<MemoryTransfer> memory;
    int32_t memoryCalls = 0;
    // page information added by the dialog
    int32_t polarity = 0, inversion = 0;
    int32_t resolutionSwitch = 1;
    std::string diskPath;
    bool driverInitialised = false; // ScnInitialize ran since the driver was loaded
    int32_t limitation = -1;        // multi-page limitation type; -1 until read
};

Source& source();
std::string appExePath(); // the application's executable, "" when unknown
void resetSource();       // back to the state of a freshly loaded source (tests and attach)

// ----- settings --------------------------------------------------------------------------------

std::string settingsFile(int index); // per-user path of a settings file, "" when unknown
std::string dialogSettings();        // "QVNDLG12.ini"
std::string dataFolder();            // the per-user data folder

// ----- entry (entry.cpp) -----------------------------------------------------------------------

// Reports a driver result to the application: the TWAIN return code, the condition code set and
// the message shown (all but 0 and 1).
uint16_t dsError(int32_t driverResult);
uint16_t fail(uint16_t condition);
void notifyXferReady();
void notifyCloseDSReq();
// A document's name as shown: a received fax's "%CL...%" prefix is dropped.
std::string documentName(const ScnDocInfo& doc);
// Whether the page file of page 1 of the current document is in the local store.
bool firstPageStored();
void closeDS();
// Back to state 400: the dialog closed and the application's window given back.
void disableSource();

// ----- capabilities (capability.cpp) ----------------------------------------------------------

bool setSourceControl(); // finds the capability file; false when there is none
uint16_t capabilityMsg(uint16_t msg, TW_CAPABILITY* cap);
std::string capabilityValue(const char* section, const char* key, const char* defaultValue);
void writeCapabilityValue(const char* section, const char* key, const char* value);

// ----- transfers (transfer.cpp) ---------------------------------------------------------------

uint16_t slmBmp();
void slmFree();
void resetTransfer(); // page and document counters, pending count, queue, transfer-ready notice
void setPolarityFromSettings();
uint16_t setupMemXferMsg(uint16_t msg, TW_SETUPMEMXFER* data);
uint16_t setupFileXferMsg(uint16_t msg, TW_SETUPFILEXFER* data);
uint16_t imageInfoMsg(uint16_t msg, TW_IMAGEINFO* data);
uint16_t imageLayoutMsg(uint16_t msg, TW_IMAGELAYOUT* data);
uint16_t palette8Msg(uint16_t msg, TW_PALETTE8* data);
uint16_t imageNativeXferMsg(uint16_t msg, TW_HANDLE* data);
uint16_t imageMemXferMsg(uint16_t msg, TW_IMAGEMEMXFER* data);
uint16_t imageFileXferMsg(uint16_t msg);
int32_t multiPageLimitation();

// ----- the dialog's part (selection.cpp) -------------------------------------------------------

// Commands the entry code sends to the dialog.
enum class DialogCommand { select, refresh, end, importNext };
void postDialogCommand(DialogCommand command);
// Runs one queued dialog command; true when one ran (MSG_PROCESSEVENT feeds the dialog).
bool runDialogCommand();
void dropDialogCommands();
// Whether MSG_ENABLEDS can show a selection: a selection given through the seam or the
// environment variable PW_TWAIN_SELECTION.  The selection found is the one the dialog imports.
bool selectionAvailable();
// Makes the next queued document the current one and tells the application a transfer is ready.
void announceNextDocument();
// Starts the import of the queued documents: the counts and flags of an earlier import cleared,
// the first document announced.
void beginImport();

} // namespace scansource
