// frame.cpp - start-up, command line, hand-over with a companion program and shutdown.
#include "frame.h"

#include "access.h"
#include "results.h"

#include <platform/objects.h>
#include <platform/windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace boxview
{

// Only exactly two tokens are examined, and every other count gives the default Normal kind. The
// first token is normalised by turning '-' into '/' and lowering letters, so "-P" becomes "/p".
CommandLine parseCommandLine(const std::vector<std::string_view>& tokens)
{
    if (tokens.size() != 2)
        return {};
    std::string option(tokens[0]);
    for (char& c : option)
        c = c == '-' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (option != "/p")
        return {CommandLine::Kind::Rejected, 0};
    // The usual decimal conversion: leading digits count, anything else gives 0, which is
    // never the id a companion program publishes.
    const std::string number(tokens[1]);
    const long value = std::strtol(number.c_str(), nullptr, 10);
    // strtol reads "123abc" as 123 and "abc" as 0, and a negative value such as "-1" becomes
    // 4294967295 after the cast.
    return {CommandLine::Kind::Collaboration, static_cast<uint32_t>(value)};
}

CollaborationRequest readCollaborationRequest(const TevComSharingInfo& record)
{
    CollaborationRequest request;
    // The window position is copied before any check, so even a rejected request carries it.
    request.left = record.rectWindow[0];
    request.top = record.rectWindow[1];
    // Start window 0 asks for the mailbox-open window. Start window 1 asks for the document list,
    // but only when the save-password flag is 1. Any other combination gives kOther.
    const bool startList = record.ePwu2StartWndID == 1 && record.bSaveBoxPasswd == 1;
    if (record.ePwu2StartWndID != 0 && !startList) {
        request.code = code::kOther;
        return request;
    }
    // Each text field is read only up to its first NUL or its field length, so a field without a
    // terminator is never read past.
    const std::string address = "5." + std::string(record.szIPAddress, strnlen(record.szIPAddress, 32));
    const std::optional<MbxDeviceId> id = parseDeviceId(address);
    if (!id) {
        request.code = code::kOther; // an address that is not one: nothing to refresh
        return request;
    }
    request.device = *id;
    request.displayName.assign(record.szDeviceDisplayName, strnlen(record.szDeviceDisplayName, 256));
    if (startList) {
        request.window = FirstWindow::DocumentList;
        request.box = static_cast<int32_t>(record.uiBoxID);
        request.password.assign(record.szBoxPasswd, strnlen(record.szBoxPasswd, 64));
    } else {
        request.window = FirstWindow::MailboxOpen;
    }
    return request;
}

uint32_t Collaboration::open(const CommonApi& common, uint32_t commandLineId)
{
    // Closing first releases any objects held from an earlier open, signalling their event.
    close();
    uint32_t published = 0;
    // The published id is read before the command-line number is compared, because the event and
    // the record are opened under the published id.
    if (common.GetCollaborationProcessId(&published) == 0)
        return code::kSystem;
    const int n = static_cast<int>(published);
    PfHandle event = nullptr;
    if (common.OpenCollaborationEvent(&event, n) == 0)
        return code::kSystem;
    PfHandle area = nullptr;
    TevComSharingInfo* record = nullptr;
    if (common.OpenCollaborationSharingInfo(&area, &record, n) == 0) {
        pfSetEvent(event); // the companion program waits for the viewer: let it go on
        common.CloseCollaborationEvent(event);
        return code::kSystem;
    }
    // On a mismatch, the objects opened under the published id are signalled and closed, and
    // nothing is kept.
    if (published != commandLineId) {
        pfSetEvent(event);
        common.CloseCollaborationEvent(event);
        common.CloseCollaborationSharingInfo(area, record);
        return code::kOther;
    }
    // Handles are stored only here, so active() is true only after a successful open.
    common_ = &common;
    event_ = event;
    area_ = area;
    record_ = record;
    return code::kSuccess;
}

void Collaboration::setSavePassword(bool save)
{
    // Does nothing when no record is open.
    if (record_ != nullptr)
        record_->bSaveBoxPasswd = save ? 1 : 0;
}

void Collaboration::writeEnd(uint32_t box, std::string_view password, const WindowRect& rect,
                             bool chooseScanner)
{
    if (record_ == nullptr)
        return;
    record_->uiBoxID = box;
    const size_t n = std::min(password.size(), sizeof record_->szBoxPasswd - 1);
    // Clearing the whole field first removes every octet of a longer earlier password. The copy,
    // cut to one octet less than the field, always ends in 0.
    std::memset(record_->szBoxPasswd, 0, sizeof record_->szBoxPasswd);
    if (n > 0)
        std::memcpy(record_->szBoxPasswd, password.data(), n);
    record_->rectWindow[0] = rect.left;
    record_->rectWindow[1] = rect.top;
    record_->rectWindow[2] = rect.right;
    record_->rectWindow[3] = rect.bottom;
    record_->ePwu2EndOption = chooseScanner ? 1 : 0;
}

void Collaboration::close()
{
    if (common_ == nullptr)
        return;
    // The event is signalled before the handles are closed, so the waiting companion program goes
    // on.
    pfSetEvent(event_);
    common_->CloseCollaborationEvent(event_);
    common_->CloseCollaborationSharingInfo(area_, record_);
    // Clearing the pointers makes a second call, including the one from the destructor, do
    // nothing.
    common_ = nullptr;
    event_ = nullptr;
    area_ = nullptr;
    record_ = nullptr;
}

bool showsWindow(SequenceState state, bool collaboration)
{
    return state != SequenceState::End && !(state == SequenceState::ScannerSelection && collaboration);
}

SequenceStep sequenceStep(SequenceState state, int windowResult, bool collaboration)
{
    using namespace window_result;
    switch (state) {
    case SequenceState::ScannerSelection:
        // In collaboration the scanner selection never runs. It ends the sequence and reports the
        // choose-scanner option back.
        if (collaboration)
            return {SequenceState::End, false, true};
        // Only kScannerChosen leads on to the mailbox-open window. Any other result from the
        // selection ends the sequence.
        return {windowResult == kScannerChosen ? SequenceState::MailboxOpen : SequenceState::End, true,
                false};
    case SequenceState::MailboxOpen:
        if (windowResult == kMailboxOpened)
            return {SequenceState::DocumentList, true, false};
        if (windowResult == kChangeScanner)
            return {SequenceState::ScannerSelection, true, false};
        // Any result other than the two above, kCancel included, ends the sequence.
        return {SequenceState::End, true, false};
    case SequenceState::DocumentList:
        if (windowResult == kChangeScanner)
            return {SequenceState::ScannerSelection, true, false};
        return {SequenceState::End, true, false};
    case SequenceState::End:
        break;
    }
    return {SequenceState::End, false, false};
}

bool bringRunningViewerForward(const std::string& title)
{
    PfWindowRef found{};
    // The window is looked up by title alone, with no class given.
    if (pfFindWindow(nullptr, title.c_str(), &found) == 0)
        return false;
    // The running viewer restores and raises its window when it gets the request.
    pfBringWindowToForeground(&found);
    return true;
}

namespace
{
intptr_t markerProcedure(PfWindow, uint32_t, uintptr_t, intptr_t)
{
    // The marker only needs to exist with its title, so it answers every message with 0.
    return 0;
}
constexpr const char* kMarkerClass = "QvnViewerStarting";
} // namespace

bool InstanceMarker::create(const std::string& title)
{
    // Destroys any earlier marker first, so at most one exists.
    destroy();
    window_ = pfCreateWindow(kMarkerClass, title.c_str(), markerProcedure, nullptr, PF_WINDOW_REGISTERED);
    return window_ != 0;
}

void InstanceMarker::destroy()
{
    if (window_ != 0)
        pfDestroyWindow(window_);
    window_ = 0;
}

std::string computeTitle(const Settings& settings)
{
    const std::string format = viewerText(text::kTitleFormat);
    if (format.empty())
        return {};
    const std::string version = settings.text(Key::InstallVersionString);
    // Digits are ASCII, so a byte scan never stops inside a multi-octet character.
    size_t at = 0;
    // Skips to the first digit, so "V 12.3.4" becomes "12.3.4". A version text without digits
    // leaves the rest empty.
    while (at < version.size() && !(version[at] >= '0' && version[at] <= '9'))
        ++at;
    const std::string rest = version.substr(at);
    std::string title;
    const size_t hole = format.find("%s");
    // A format without "%s" is returned unchanged, and only the first "%s" is filled.
    if (hole == std::string::npos)
        return format;
    title = format.substr(0, hole) + rest + format.substr(hole + 2);
    return title;
}

std::string windowTitle(const std::string& computed)
{
    if (!computed.empty())
        return computed;
    // An empty computed title falls back to the short title, the same fallback startUp uses to
    // find a running viewer and to name the marker.
    return viewerText(text::kShortTitle);
}

uint32_t copyResultCode(int copyResult)
{
    switch (copyResult) {
    case TEVCOM_OK:
        return code::kSuccess;
    case TEVCOM_ERR_MEMORY:
        return code::kNoMemory;
    case TEVCOM_ERR_DISK_FULL:
        return code::kDiskFull;
    case TEVCOM_ERR_SHELL_FOLDER:
        return code::kProfileFolder;
    default:
        // Every copy result not listed here becomes kOther.
        return code::kOther;
    }
}

uint32_t checkEnvironment(const CommonApi& common)
{
    // The checks run in order and return the first failure. A nonzero result from the install-path
    // call means failure, while for writability a zero means the folder is not writable.
    char install[264] = "";
    if (common.TevComGetInstallPath(install, sizeof install) != 0)
        return code::kCannotLoad;
    if (common.TevComIsWritablePath(install) == 0)
        return code::kEnvironment;
    if (uint32_t rc = copyResultCode(common.TevComCopyIniFileToAppDataFolder()); rc != code::kSuccess)
        return rc;
    for (int index : {TEVCOM_INI_DIALOG, TEVCOM_INI_UTILITY, TEVCOM_INI_DEVICE}) {
        char path[TEVCOM_MAX_PATH + 1] = "";
        const std::string file = common.TevComGetFullPathFileName(index, path, sizeof path);
        // Each of the three settings files must resolve to a non-empty path that can be opened for
        // reading.
        if (file.empty() || !std::ifstream(file).is_open())
            return code::kSettingsFileMissing;
    }
    return code::kSuccess;
}

uint32_t Frame::startUp(const std::vector<std::string_view>& tokens)
{
    if (uint32_t rc = common_.bind(kCommonLibraryName); rc != code::kSuccess) {
        reporter_.report(nullptr, rc);
        return rc;
    }
    const CommandLine line = parseCommandLine(tokens);
    // A rejected command line is reported and the common library unloaded before anything else is
    // opened.
    if (line.kind == CommandLine::Kind::Rejected) {
        reporter_.report(nullptr, code::kOther);
        common_.unload();
        return code::kOther;
    }
    if (line.kind == CommandLine::Kind::Collaboration) {
        if (uint32_t rc = collaboration_.open(common_.api(), line.processId); rc != code::kSuccess) {
            reporter_.report(nullptr, rc);
            common_.unload();
            return rc;
        }
    }
    settings_ = Settings(SettingsPlace::fromCommon(common_.api()));
    title_ = computeTitle(settings_);
    // When another viewer answers, the hand-over is closed, which signals the companion, and this
    // start ends quietly without a report.
    if (bringRunningViewerForward(windowTitle(title_))) {
        collaboration_.close();
        common_.unload();
        return code::kQuiet;
    }
    // The marker is created before the environment check, so a second start during the check
    // already finds this one.
    marker_.create(windowTitle(title_));
    // From here on, failures leave the libraries loaded, and the caller's shutDown releases them.
    if (uint32_t rc = checkEnvironment(common_.api()); rc != code::kSuccess) {
        reporter_.report(nullptr, rc);
        return rc;
    }
    diskPath_ = settings_.text(Key::DiskPath);
    uint32_t rc = startClient();
    if (rc == code::kInvalidPath)
        rc = code::kEnvironment; // a store path the library refuses is an environment fault
    if (rc != code::kSuccess)
        reporter_.report(nullptr, rc);
    return rc;
}

uint32_t Frame::startClient()
{
    if (uint32_t rc = client_.bind(kClientLibraryName); rc != code::kSuccess)
        return rc;
    const ClientApi& mbx = client_.api();
    // Each failure below undoes only what has been set up so far: MbxEnd once MbxInitialize
    // succeeded, then the unload.
    if (uint32_t rc = translateClientResult(mbx.MbxInitialize(diskPath_.c_str())); rc != code::kSuccess) {
        client_.unload();
        return rc;
    }
    const int32_t notice = settings_.number(Key::NoticeDefectiveDocError);
    if (uint32_t rc = translateClientResult(mbx.MbxSetOption(MBX_OPT_NOTICE_DEFECTIVE, notice));
        rc != code::kSuccess) {
        mbx.MbxEnd();
        client_.unload();
        return rc;
    }
    // Probe the lookup service: only a busy port or a stopped service keeps the viewer from
    // starting; any other answer shows up again when a window uses the scanner.
    const uint32_t probe = translateClientResult(mbx.MbxOpen());
    // A successful probe is closed at once. Only the probe's result is kept.
    if (probe == code::kSuccess)
        mbx.MbxClose();
    if (probe == code::kPortInUse || probe == code::kServiceStopped) {
        mbx.MbxEnd();
        client_.unload();
        return probe;
    }
    // The access layer is built only on full success, so access() may be used only after a
    // start-up that returned 0.
    access_.emplace(client_.api(), settings_, diskPath_);
    return code::kSuccess;
}

void Frame::warnAboutFirewall(MessageSink& sink) const
{
    // Nothing is shown when the common library is not loaded or its check returns 0.
    if (!common_.loaded() || common_.api().TevComShowWarningForWFWExceptions() == 0)
        return;
    sink.showMessage(nullptr, viewerText(text::kFirewallWarning), viewerText(text::kConfirmation));
}

void Frame::shutDown()
{
    // The access layer is reset first because it works over the client library that is ended and
    // unloaded next.
    access_.reset();
    if (client_.loaded()) {
        client_.api().MbxEnd();
        client_.unload();
    }
    collaboration_.close();
    marker_.destroy();
    // The settings are replaced by ones with an empty place before the common library they were
    // read through is unloaded.
    settings_ = Settings(SettingsPlace{});
    common_.unload();
}

} // namespace boxview
