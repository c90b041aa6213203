// entry.cpp - the source's entry point DS_Entry: the dispatch tables, the state machine, the
// identity, opening and closing, enabling and disabling, status, pending transfers, the transfer
// group and the notifications sent through the Data Source Manager.
#include <platform/files.h>
#include <platform/objects.h>
#include <platform/profile.h>
#include <platform/windows.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dialog.h"
#include "selection.h"
#include "source.h"

namespace scansource
{

namespace
{

// ----- the application's identity --------------------------------------------------------------

// The application's executable file name (the last component of its path), or "" when unknown.
std::string appExeFileName()
{
    const std::string path = appExePath();
    return path.substr(path.rfind('/') + 1);
}

bool isApp(const std::string& exe, const char* name)
{
    return strcasecmp(exe.c_str(), name) == 0;
}

// Applications known by a window of theirs.  The scanning window of one application may hand over
// ShowUI false (the source then shows its dialog as usual) and keeps its pages' local copies; a
// recognition server keeps the local copies of pages that are not bi-level.
bool isScanningWindow(TW_HANDLE parent)
{
    PfWindowRef found{};
    return parent != nullptr && pfFindWindow("AfxFrameOrView42", "TwainScan", &found) == 1 &&
           found.processId == static_cast<uint32_t>(getpid()) &&
           static_cast<uintptr_t>(found.window) == reinterpret_cast<uintptr_t>(parent);
}

bool recognitionServerRuns()
{
    return pfFindWindow("ServerW32Class", "ICR Server", nullptr) == 1;
}

// ----- notifications ---------------------------------------------------------------------------

// Calls the Data Source Manager with DAT_NULL and the message; a missing manager or entry point
// makes the notice a no-op.  The manager is loaded for the call only.
void notifyManager(uint16_t message)
{
    const PfModule dsm = pfLoadLibrary("twaindsm.dll");
    if (dsm == nullptr)
        return;
    if (auto entry = reinterpret_cast<DSMENTRYPROC>(pfGetProcAddress(dsm, "DSM_Entry")); entry != nullptr) {
        TW_IDENTITY self = source().identity;
        TW_IDENTITY app = source().app;
        entry(&self, &app, DG_CONTROL, DAT_NULL, message, nullptr);
    }
    pfFreeLibrary(dsm);
}

// ----- identity --------------------------------------------------------------------------------

void releaseBootLock()
{
    Source& s = source();
    if (s.bootLock == BootLock::sameUser)
        gCommon.sameUserBootUnlock();
    else if (s.bootLock == BootLock::machine)
        gCommon.bootUnlock();
    s.bootLock = BootLock::none;
}

void closeCollaboration()
{
    Source& s = source();
    // The companion program waits for the source's end: a source that closes without having
    // handed anything back reports that it has ended.
    if (s.collaborationEvent != nullptr && !s.handedBack) {
        if (s.collaboration && s.sharingInfo != nullptr)
            s.sharingInfo->ePwu2EndOption = 0;
        pfSetEvent(s.collaborationEvent);
    }
    s.handedBack = false;
    if (s.sharingArea != nullptr || s.sharingInfo != nullptr)
        gCommon.closeCollaborationSharingInfo(s.sharingArea, s.sharingInfo);
    if (s.collaborationEvent != nullptr)
        gCommon.closeCollaborationEvent(s.collaborationEvent);
    s.sharingArea = nullptr;
    s.sharingInfo = nullptr;
    s.collaborationEvent = nullptr;
    s.collaboration = false;
}

// Opens the collaboration objects when a companion program started this process; 0 or the
// message to show (text id; the caption is the text id + 256).
int openCollaboration()
{
    Source& s = source();
    uint32_t processId = 0;
    if (gCommon.getCollaborationProcessId(&processId) != 1 || processId != static_cast<uint32_t>(getpid()))
        return 0;
    const int n = static_cast<int>(processId);
    if (gCommon.openCollaborationEvent(&s.collaborationEvent, n) != 1)
        return 340;
    if (gCommon.openCollaborationSharingInfo(&s.sharingArea, &s.sharingInfo, n) != 1 ||
        s.sharingInfo == nullptr) {
        closeCollaboration();
        return 340;
    }
    const TevComSharingInfo& info = *s.sharingInfo;
    if (info.ePwu2StartWndID == 0 || (info.ePwu2StartWndID == 1 && info.bSaveBoxPasswd == 1)) {
        s.collaboration = true;
        return 0;
    }
    closeCollaboration();
    return 304;
}

uint16_t failOpen(uint16_t condition)
{
    source().state = kOpen;
    closeDS();
    return fail(condition);
}

uint16_t openDS(TW_IDENTITY* origin, TW_IDENTITY* data)
{
    Source& s = source();
    if (origin == nullptr || data == nullptr || origin->Id == 0)
        return fail(TWCC_BADVALUE);
    // The state checks come first: a repeated open must neither reset the connected application's
    // capabilities nor, by failing, close its connection.
    if (s.state != kLoaded)
        return fail(TWCC_SEQERROR);
    if (s.app.Id != 0)
        return fail(TWCC_MAXCONNECTIONS);

    char installPath[TEVCOM_MAX_PATH + 1] = {};
    if (gCommon.getInstallPath(installPath, sizeof installPath) != TEVCOM_OK ||
        gCommon.isWritablePath(installPath) != 1) {
        showMessage(388, 644);
        return failOpen(TWCC_NODS);
    }
    const bool sameUser = gCommon.getInstallModeOfSlmd() == TEVCOM_SLMD_SERVICE_MODE;
    if (const int r = sameUser ? gCommon.sameUserBootLock() : gCommon.bootLock(); r != TEVCOM_OK) {
        showResultMessage(r == TEVCOM_ERR_MEMORY   ? SCN_E_MEMORY
                          : r == TEVCOM_ERR_BUSY   ? SCN_E_DRIVER_IN_USE
                          : r == TEVCOM_ERR_ACCESS ? SCN_E_GLOBAL_RIGHT
                                                   : SCN_E_OTHER);
        return failOpen(TWCC_MAXCONNECTIONS);
    }
    s.bootLock = sameUser ? BootLock::sameUser : BootLock::machine;

    const std::string exe = appExeFileName();
    // The photo application runs as either program; it cannot take TWRC_CHECKSTATUS.
    s.pictureIt = isApp(exe, "Picture.exe") || isApp(exe, "pip.exe");
    s.photoEditor = isApp(exe, "PHOTOED.EXE");

    for (int index : {TEVCOM_INI_VALUE_TABLE, TEVCOM_INI_CAPABILITY, TEVCOM_INI_DIALOG, TEVCOM_INI_DEVICE}) {
        const std::string file = settingsFile(index);
        if (pfFileKind(file.c_str()) != PF_FILE_REGULAR || access(file.c_str(), R_OK) != 0) {
            showMessage(384, 640);
            return failOpen(TWCC_NODS);
        }
    }
    if (!setSourceControl())
        return failOpen(TWCC_NODS);
    writeCapabilityValue("ICAP_XFERMECH", "CURRENT", "TWSX_NATIVE");
    writeCapabilityValue("ICAP_PIXELFLAVOR", "CURRENT", "TWPF_CHOCOLATE");
    writeCapabilityValue("CAP_FEEDERENABLED", "CURRENT", "FALSE");
    writeCapabilityValue("CAP_XFERCOUNT", "Current",
                         capabilityValue("CAP_XFERCOUNT", "Default", "-1").c_str());

    if (const int message = openCollaboration(); message != 0) {
        showMessage(message, message + 256);
        return failOpen(TWCC_BUMMER);
    }

    s.app = *origin;
    s.identity = *data;
    s.state = kOpen;
    return TWRC_SUCCESS;
}

uint16_t identityMsg(TW_IDENTITY* origin, uint16_t msg, void* data)
{
    switch (msg) {
    case MSG_GET:
        if (data == nullptr)
            return fail(TWCC_BADVALUE);
        std::memcpy(data, &source().identity, sizeof(TW_IDENTITY));
        return TWRC_SUCCESS;
    case MSG_OPENDS:
        return openDS(origin, static_cast<TW_IDENTITY*>(data));
    case MSG_CLOSEDS: {
        const bool inSequence = source().state >= kOpen && source().state <= kTransferring;
        closeDS();
        return inSequence ? static_cast<uint16_t>(TWRC_SUCCESS) : fail(TWCC_SEQERROR);
    }
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

// ----- user interface --------------------------------------------------------------------------

uint16_t enableDS(TW_USERINTERFACE* ui)
{
    Source& s = source();
    if (s.state != kOpen)
        return fail(TWCC_SEQERROR);
    if (ui == nullptr)
        return fail(TWCC_BADVALUE);
    uint16_t result = TWRC_SUCCESS;
    s.scanningWindow = isScanningWindow(ui->hParent);
    const bool showUi = ui->ShowUI != 0 || s.scanningWindow;
    if (!showUi) {
        // The source has no way to run without its dialog; it is shown anyway, which the
        // application hears as TWRC_CHECKSTATUS (one known application cannot take that).
        s.condition = TWCC_BADVALUE;
        if (s.pictureIt)
            return TWRC_FAILURE;
        result = TWRC_CHECKSTATUS;
    }
    // A selection given to the source beforehand is imported without the dialog; otherwise the
    // dialog asks the user.
    const bool preselected = selectionAvailable();
    if (!preselected && !showUi)
        return fail(TWCC_OPERATIONERROR);
    s.transferred = false;
    slmFree();
    setPolarityFromSettings();
    s.cancelRequested = false;
    s.endRequested = false;
    s.state = kEnabled;
    s.dialogShown = true;
    if (preselected) {
        postDialogCommand(DialogCommand::select);
        return result;
    }
    disableApplication(ui->hParent);
    if (!openDialog()) {
        enableApplication();
        s.dialogShown = false;
        s.state = kOpen;
        return fail(TWCC_OPERATIONERROR);
    }
    return result;
}

uint16_t interfaceMsg(uint16_t msg, void* data)
{
    Source& s = source();
    switch (msg) {
    case MSG_ENABLEDS:
        return enableDS(static_cast<TW_USERINTERFACE*>(data));
    case MSG_DISABLEDS:
        if (s.state < kEnabled || s.state > kTransferring)
            return fail(TWCC_SEQERROR);
        disableSource();
        return TWRC_SUCCESS;
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

// ----- status, transfer group, pending transfers ----------------------------------------------

uint16_t statusMsg(uint16_t msg, TW_STATUS* status)
{
    if (msg != MSG_GET)
        return fail(TWCC_BADPROTOCOL);
    if (status == nullptr)
        return fail(TWCC_BADVALUE);
    status->ConditionCode = source().condition;
    status->Reserved = 0;
    source().condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

uint16_t xferGroupMsg(uint16_t msg, TW_UINT32* group)
{
    if (source().state < kOpen || source().state > kTransferReady)
        return fail(TWCC_SEQERROR);
    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT:
    case MSG_RESET:
        if (group == nullptr)
            return fail(TWCC_BADVALUE);
        *group = DG_IMAGE;
        return TWRC_SUCCESS;
    case MSG_SET:
        return TWRC_SUCCESS;
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

uint16_t endXfer(TW_PENDINGXFERS* data)
{
    Source& s = source();
    if (s.scanningWindow || (s.page.held && s.page.geometry.bitsPerPixel != 1 && recognitionServerRuns()))
        s.transferred = false; // these applications read the page's local copy again
    if (s.page.held) {
        const boxconvert::Geometry& g = s.page.geometry;
        s.previous = {g.width, g.height, g.bitsPerPixel, g.xPixelsPerMetre, g.yPixelsPerMetre};
    }
    slmFree();
    --s.pending;
    ++s.transferCount;
    const ScnDocInfo& doc = s.request.doc;
    if (s.request.pageByPage == 0 && doc.CurrentPage != 0 && doc.CurrentPage != doc.TotalPage &&
        firstPageStored())
        s.pending = 1;
    if (s.pending < 0)
        s.pending = 0;

    // With more to come, the user's waiting presses of "Abbrechen" are asked about now.
    bool cancel = s.cancelRequested;
    if (!cancel && (s.pending > 0 || !s.documents.empty()))
        cancel = askCancelFromWaitingInput();
    if ((multiPageLimitation() & 0x40) == 0) {
        const int32_t limit = std::atoi(capabilityValue("CAP_XFERCOUNT", "CURRENT", "99").c_str());
        if (limit != -1 && s.transferCount >= limit)
            cancel = true;
    }
    if (cancel) {
        s.pending = 0;
        s.documents.clear();
    }
    if (s.pending == 0 && !s.documents.empty() && !cancel) {
        postDialogCommand(DialogCommand::importNext);
    } else if (s.pending == 0) {
        if (s.xferReadyOutstanding && s.dialogShown && !s.warningShown && !cancel) {
            s.xferReadyOutstanding = false;
            postDialogCommand(DialogCommand::refresh);
        } else {
            postDialogCommand(DialogCommand::end);
        }
    }
    if (data != nullptr) {
        data->Count = static_cast<TW_UINT16>(s.pending);
        data->Reserved = 0;
    }
    // A count of 0 puts the application in state 5, even while the dialog is about to import the
    // next document: it then announces that transfer again.
    if (s.pending == 0)
        s.state = kEnabled;
    return TWRC_SUCCESS;
}

uint16_t pendingXferMsg(uint16_t msg, TW_PENDINGXFERS* data)
{
    Source& s = source();
    switch (msg) {
    case MSG_GET:
        if (s.state < kOpen || s.state > kTransferring)
            return fail(TWCC_SEQERROR);
        if (data == nullptr)
            return fail(TWCC_BADVALUE);
        data->Count = static_cast<TW_UINT16>(s.pending);
        data->Reserved = 0;
        return TWRC_SUCCESS;
    case MSG_ENDXFER:
        if (s.state != kTransferReady && s.state != kTransferring)
            return fail(TWCC_SEQERROR);
        return endXfer(data);
    case MSG_RESET: {
        if (s.state != kTransferReady && s.state != kTransferring)
            return fail(TWCC_SEQERROR);
        s.transferred = false;
        slmFree();
        s.pending = 0;
        s.documents.clear();
        if (data != nullptr) {
            data->Count = 0;
            data->Reserved = 0;
        }
        s.state = kEnabled;
        if (s.xferReadyOutstanding && s.dialogShown && !s.cancelRequested && !s.endRequested)
            postDialogCommand(DialogCommand::refresh);
        else
            postDialogCommand(DialogCommand::end);
        s.xferReadyOutstanding = false;
        // A fresh driver forgets whatever the interrupted transfer left in it.
        exitDll();
        if (initDll())
            if (const int32_t r = initialiseDriver(); r != SCN_OK)
                dsError(r);
        return TWRC_SUCCESS;
    }
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

// ----- dispatch --------------------------------------------------------------------------------

using Handler = uint16_t (*)(TW_IDENTITY* origin, uint16_t msg, void* data);

struct Route {
    uint16_t dat;
    Handler handler;
};

// clang-format off
constexpr Route kControl[] = {
    {DAT_IDENTITY,      [](TW_IDENTITY* o, uint16_t m, void* d) { return identityMsg(o, m, d); }},
    {DAT_USERINTERFACE, [](TW_IDENTITY*, uint16_t m, void* d) { return interfaceMsg(m, d); }},
    {DAT_CAPABILITY,    [](TW_IDENTITY*, uint16_t m, void* d) { return capabilityMsg(m, static_cast<TW_CAPABILITY*>(d)); }},
    {DAT_STATUS,        [](TW_IDENTITY*, uint16_t m, void* d) { return statusMsg(m, static_cast<TW_STATUS*>(d)); }},
    {DAT_PENDINGXFERS,  [](TW_IDENTITY*, uint16_t m, void* d) { return pendingXferMsg(m, static_cast<TW_PENDINGXFERS*>(d)); }},
    {DAT_SETUPMEMXFER,  [](TW_IDENTITY*, uint16_t m, void* d) { return setupMemXferMsg(m, static_cast<TW_SETUPMEMXFER*>(d)); }},
    {DAT_SETUPFILEXFER, [](TW_IDENTITY*, uint16_t m, void* d) { return setupFileXferMsg(m, static_cast<TW_SETUPFILEXFER*>(d)); }},
    {DAT_XFERGROUP,     [](TW_IDENTITY*, uint16_t m, void* d) { return xferGroupMsg(m, static_cast<TW_UINT32*>(d)); }},
};

constexpr Route kImage[] = {
    {DAT_IMAGEINFO,       [](TW_IDENTITY*, uint16_t m, void* d) { return imageInfoMsg(m, static_cast<TW_IMAGEINFO*>(d)); }},
    {DAT_IMAGELAYOUT,     [](TW_IDENTITY*, uint16_t m, void* d) { return imageLayoutMsg(m, static_cast<TW_IMAGELAYOUT*>(d)); }},
    {DAT_IMAGEMEMXFER,    [](TW_IDENTITY*, uint16_t m, void* d) { return imageMemXferMsg(m, static_cast<TW_IMAGEMEMXFER*>(d)); }},
    {DAT_IMAGENATIVEXFER, [](TW_IDENTITY*, uint16_t m, void* d) { return imageNativeXferMsg(m, static_cast<TW_HANDLE*>(d)); }},
    {DAT_IMAGEFILEXFER,   [](TW_IDENTITY*, uint16_t m, void*) { return imageFileXferMsg(m); }},
    {DAT_PALETTE8,        [](TW_IDENTITY*, uint16_t m, void* d) { return palette8Msg(m, static_cast<TW_PALETTE8*>(d)); }},
};
// clang-format on

template <size_t N>
uint16_t dispatch(const Route (&table)[N], TW_IDENTITY* origin, uint16_t dat, uint16_t msg, void* data)
{
    for (const Route& r : table)
        if (r.dat == dat)
            return r.handler(origin, msg, data);
    return fail(TWCC_BADPROTOCOL);
}

uint16_t processEvent(TW_EVENT* event)
{
    if (dialogOpen())
        processDialogEvents();
    if (!source().dialogShown || !runDialogCommand())
        return TWRC_NOTDSEVENT;
    if (event != nullptr)
        event->TWMessage = MSG_NULL;
    return TWRC_DSEVENT;
}

} // namespace

// Whether the page file of page 1 of the current document is in the local store.
bool firstPageStored()
{
    Source& s = source();
    if (gDriver.getDocFileName == nullptr)
        return false;
    ScnRequest first = s.request;
    first.doc.CurrentPage = 1;
    char name[SCN_MAX_PATH + 1] = {};
    gDriver.getDocFileName(&first, name);
    return name[0] != '\0' && pfFileKind(name) == PF_FILE_REGULAR;
}

std::string appExePath()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    path[n] = '\0';
    return path;
}

// Constructed on first use: the library's load code may run before the objects of its files are
// constructed.  Its destruction comes after the library's unload code has run.
Source& source()
{
    static Source state;
    return state;
}

void resetSource()
{
    const TW_IDENTITY identity = source().identity;
    const std::string diskPath = source().diskPath;
    const int32_t resolutionSwitch = source().resolutionSwitch;
    source() = Source{};
    source().identity = identity;
    source().diskPath = diskPath;
    source().resolutionSwitch = resolutionSwitch;
    dropDialogCommands();
}

uint16_t fail(uint16_t condition)
{
    source().condition = condition;
    return TWRC_FAILURE;
}

uint16_t dsError(int32_t driverResult)
{
    switch (driverResult) {
    case SCN_OK:
        return TWRC_SUCCESS;
    case SCN_CANCELLED:
        source().condition = TWCC_SUCCESS;
        return TWRC_CANCEL;
    case SCN_E_PAGE_FORMAT:
        showResultMessage(driverResult);
        source().condition = TWCC_SUCCESS;
        return TWRC_CANCEL;
    default:
        break;
    }
    // clang-format off
    const uint16_t condition = driverResult == SCN_E_MEMORY   ? TWCC_LOWMEMORY
                             : driverResult == SCN_E_DISK     ? TWCC_FILEWRITEERROR
                             : driverResult == SCN_E_BUSY     ? TWCC_MAXCONNECTIONS
                             : driverResult == SCN_E_PASSWORD ? TWCC_NODS
                                                              : TWCC_BUMMER;
    // clang-format on
    showResultMessage(driverResult);
    return fail(condition);
}

void notifyXferReady()
{
    source().state = kTransferReady;
    source().lastDriverResult = 0;
    source().xferReadyOutstanding = true;
    notifyManager(MSG_XFERREADY);
}

void notifyCloseDSReq()
{
    notifyManager(MSG_CLOSEDSREQ);
}

void disableSource()
{
    Source& s = source();
    s.dialogShown = false;
    dropDialogCommands();
    closeDialog();
    enableApplication();
    s.state = kOpen;
}

void closeDS()
{
    Source& s = source();
    if (s.state >= kOpen && s.state <= kTransferring) {
        s.app = TW_IDENTITY{};
        s.dialogShown = false;
        dropDialogCommands();
        closeDialog();
        s.state = kLoaded;
    }
    enableApplication();
    // Nothing of a transfer outlives the connection that asked for it.
    slmFree();
    resetTransfer();
    if (gDriver.terminateGetHostNameThread != nullptr)
        gDriver.terminateGetHostNameThread();
    closeCollaboration();
    releaseBootLock();
}

} // namespace scansource

using namespace scansource;

extern "C" __attribute__((visibility("default"))) TW_UINT16
DS_Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    Source& s = source();
    // A source that could not bind its libraries refuses every call (its loader may have no way
    // to refuse the load).
    if (!attached())
        return fail(TWCC_NODS);
    const TW_UINT32 originId = origin != nullptr ? origin->Id : 0;
    if (s.app.Id != 0 && originId != s.app.Id) {
        // One application at a time: a second one asking to open is told the source is taken.
        const bool opening = dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_OPENDS;
        return fail(opening ? TWCC_MAXCONNECTIONS : TWCC_BADPROTOCOL);
    }
    if (msg == MSG_PROCESSEVENT)
        return processEvent(static_cast<TW_EVENT*>(data));
    if (dg == DG_IMAGE) {
        s.condition = TWCC_SUCCESS;
        return dispatch(kImage, origin, dat, msg, data);
    }
    if (dg == DG_CONTROL)
        return dispatch(kControl, origin, dat, msg, data);
    return fail(TWCC_BADPROTOCOL);
}
