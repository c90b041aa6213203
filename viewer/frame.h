// frame.h - the viewer's frame without windows: command line, hand-over with a companion
// program, single-instance rule, environment check, title, start-up and shutdown.
#pragma once

#include "access.h"
#include "binding.h"
#include "reporter.h"
#include "settings.h"

#include <platform/messages.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boxview
{

// ---------------------------------------------------------------------------------------------
// Command line
// ---------------------------------------------------------------------------------------------

// How the viewer was started.  The first token (normally the program's name) counts too.
struct CommandLine {
    enum class Kind {
        Normal,        // one token, or three and more
        Collaboration, // exactly "/p" (or "-p", "/P", "-P") and a number
        Rejected,      // two tokens whose first is not the switch: 0x80000030
    };
    Kind kind = Kind::Normal;
    uint32_t processId = 0; // the number of a collaboration start
};

CommandLine parseCommandLine(const std::vector<std::string_view>& tokens);

// ---------------------------------------------------------------------------------------------
// Window rectangle handed from one window of the sequence to the next
// ---------------------------------------------------------------------------------------------

inline constexpr int32_t kNotSet = INT32_MIN; // 0x80000000: the field is not set

struct WindowRect {
    int32_t left = kNotSet, top = kNotSet, right = kNotSet, bottom = kNotSet;
};

// ---------------------------------------------------------------------------------------------
// Hand-over with a companion program
// ---------------------------------------------------------------------------------------------

// Which window the dialog sequence starts with.
enum class FirstWindow { ScannerSelection, MailboxOpen, DocumentList };

// What the sharing-info record asks for at a collaboration start.
struct CollaborationRequest {
    uint32_t code = 0; // 0x80000030 when the record is not usable: start with the scanner selection
    FirstWindow window = FirstWindow::ScannerSelection;
    MbxDeviceId device{};
    std::string displayName;
    int32_t box = 0;
    std::string password;
    int32_t left = kNotSet, top = kNotSet;
};

CollaborationRequest readCollaborationRequest(const TevComSharingInfo& record);

// The companion program's event and sharing-info record, opened through the common library.
class Collaboration
{
  public:
    Collaboration() = default;
    Collaboration(const Collaboration&) = delete;
    Collaboration& operator=(const Collaboration&) = delete;
    ~Collaboration() { close(); }

    // Opens the objects of the companion program whose id the command line names.  0; 0x80000054
    // when they cannot be opened; 0x80000030 when the number is not the published id (the event
    // has then been signalled and everything closed).
    uint32_t open(const CommonApi& common, uint32_t commandLineId);
    bool active() const { return record_ != nullptr; }
    const TevComSharingInfo* record() const { return record_; }
    void setSavePassword(bool save);
    // Writes what the viewer ends with: mailbox, password (cut to 63 octets), rectangle and the
    // end option (1: the user asked for another scanner).
    void writeEnd(uint32_t box, std::string_view password, const WindowRect& rect, bool chooseScanner);
    // Signals the event and closes both objects; nothing when not active.
    void close();

  private:
    const CommonApi* common_ = nullptr;
    PfHandle event_ = nullptr;
    PfHandle area_ = nullptr;
    TevComSharingInfo* record_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Dialog sequence
// ---------------------------------------------------------------------------------------------

// What a window of the sequence ends with.
namespace window_result
{
inline constexpr int kCancel = 4097;
inline constexpr int kScannerChosen = 4098;
inline constexpr int kMailboxOpened = 4100;
inline constexpr int kChangeScanner = 4101;
} // namespace window_result

enum class SequenceState { ScannerSelection, MailboxOpen, DocumentList, End };

struct SequenceStep {
    SequenceState next;
    bool runsWindow;    // false: the state ends the sequence without showing its window
    bool chooseScanner; // with next == End: the end option handed back to a companion program
};

// The window a state shows and, from its result, the next state.  In collaboration the scanner
// selection is never shown: reaching it ends the sequence with the request to choose a scanner.
SequenceStep sequenceStep(SequenceState state, int windowResult, bool collaboration);
// Whether a state shows a window at all.
bool showsWindow(SequenceState state, bool collaboration);

// ---------------------------------------------------------------------------------------------
// Single instance, title, environment
// ---------------------------------------------------------------------------------------------

// Looks for a running viewer by its window title and asks it to come to the foreground.  True
// when one was found: this start then ends.
bool bringRunningViewerForward(const std::string& title);

// The invisible window whose caption is the title while the viewer starts, so that a second
// start finds this one before its first window exists.
class InstanceMarker
{
  public:
    InstanceMarker() = default;
    InstanceMarker(const InstanceMarker&) = delete;
    InstanceMarker& operator=(const InstanceMarker&) = delete;
    ~InstanceMarker() { destroy(); }
    bool create(const std::string& title);
    void destroy();
    bool exists() const { return window_ != 0; }

  private:
    PfWindow window_ = 0;
};

// The window title: the title format with the installation's version text from its first digit
// on; empty when the format is empty.
std::string computeTitle(const Settings& settings);
// The title a window shows: the computed one, or the short title when that is empty.
std::string windowTitle(const std::string& computed);

// The result of the settings-file copy as a viewer result code.
uint32_t copyResultCode(int copyResult);

// The environment check of the start-up: installation folder, its writability, the per-user
// settings files.  0 or the first failure's code.
uint32_t checkEnvironment(const CommonApi& common);

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown
// ---------------------------------------------------------------------------------------------

// The process-wide state of the viewer from start-up to shutdown.
class Frame
{
  public:
    explicit Frame(MessageSink& sink) : settings_(SettingsPlace{}), reporter_(common_.api(), settings_, sink)
    {
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    ~Frame() { shutDown(); }

    // Runs the start-up up to the dialog sequence.  0: the sequence may run.  kQuiet: another
    // viewer runs and was brought forward.  Otherwise the error, already reported without an
    // owner window; the caller shuts down.
    uint32_t startUp(const std::vector<std::string_view>& tokens);
    // The warning shown before the first window when a firewall blocks the scanners.
    void warnAboutFirewall(MessageSink& sink) const;
    // The first window of the sequence exists: the start-up's stand-in for it goes.
    void destroyInstanceMarker() { marker_.destroy(); }
    // Ends the client library, signals and closes the hand-over, unloads the libraries.
    void shutDown();

    const CommonApi& common() const { return common_.api(); }
    const ClientApi& client() const { return client_.api(); }
    Settings& settings() { return settings_; }
    ErrorReporter& reporter() { return reporter_; }
    Collaboration& collaboration() { return collaboration_; }
    const std::string& title() const { return title_; }
    const std::string& diskPath() const { return diskPath_; }
    // The access layer over the bound client library; usable after a start-up that returned 0.
    MailboxAccess& access() { return *access_; }

  private:
    uint32_t startClient();

    CommonLibrary common_;
    ClientLibrary client_;
    Settings settings_;
    ErrorReporter reporter_;
    Collaboration collaboration_;
    InstanceMarker marker_;
    std::string title_;
    std::string diskPath_;
    std::optional<MailboxAccess> access_;
};

} // namespace boxview
