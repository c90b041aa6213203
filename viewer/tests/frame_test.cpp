// The frame: command line, hand-over with a companion program (played by this test through the
// common library's create functions), single-instance rule, title, environment check, and the
// program's start-up as a user meets it.
#include "fixture.h"
#include "frame.h"
#include "results.h"
#include "sandbox.h"

#include <commonlib.h>
#include <platform/host.h>
#include <platform/messages.h>
#include <platform/objects.h>
#include <platform/profile.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fcntl.h>

using namespace boxview;
using namespace boxview::test;

namespace
{

// The tokens are argv as given, argv[0] included. Only a two-token line whose first token is /p,
// -p, /P or -P starts a collaboration, and the second token is read as a decimal prefix ("12ab"
// gives 12, "x" gives 0). Any other two-token line is rejected, while one token or three or more
// start normally.
TEST(CommandLine, OnlyTwoTokensAreSpecial)
{
    using K = CommandLine::Kind;
    const struct {
        std::vector<std::string_view> tokens;
        K kind;
        uint32_t id;
    } cases[] = {
        {{"boxview"}, K::Normal, 0},
        {{"boxview", "/p", "1234"}, K::Normal, 0}, // three tokens start normally
        {{"boxview", "a", "b", "c"}, K::Normal, 0},
        {{"/p", "1234"}, K::Collaboration, 1234},
        {{"-p", "77"}, K::Collaboration, 77},
        {{"/P", "77"}, K::Collaboration, 77},
        {{"-P", "77"}, K::Collaboration, 77},
        {{"/p", "12ab"}, K::Collaboration, 12}, // the usual decimal conversion
        {{"/p", "x"}, K::Collaboration, 0},
        {{"boxview", "/p"}, K::Rejected, 0}, // the program started with one argument
        {{"/q", "1234"}, K::Rejected, 0},
        {{"/pp", "1234"}, K::Rejected, 0},
    };
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(c.tokens);
        EXPECT_EQ(line.kind, c.kind) << c.tokens[0] << " " << c.tokens.size();
        EXPECT_EQ(line.processId, c.id) << c.tokens[0];
    }
}

// Builds a sharing record as the companion program fills it: an address, box 3, a password, a
// window at left 100 and top 200, and the given start window and save-password flag.
TevComSharingInfo record(int startWindow, int savePassword)
{
    TevComSharingInfo r{};
    std::strcpy(r.szIPAddress, "10.77.0.11");
    std::strcpy(r.szDeviceDisplayName, "Empfang");
    r.uiBoxID = 3;
    r.bSaveBoxPasswd = savePassword;
    std::strcpy(r.szBoxPasswd, "4711");
    r.rectWindow[0] = 100;
    r.rectWindow[1] = 200;
    r.ePwu2StartWndID = startWindow;
    return r;
}

// Start window 0 opens the mailbox whatever the save flag. Window 1 with a saved password goes
// straight to the document list. Window 1 without one, or the unknown window 2, fails with
// code::kOther and falls back to scanner selection.
TEST(Collaboration, TheRecordChoosesTheFirstWindow)
{
    const struct {
        int start, save;
        uint32_t code;
        FirstWindow window;
    } cases[] = {
        {0, 0, 0, FirstWindow::MailboxOpen},
        {0, 1, 0, FirstWindow::MailboxOpen},
        {1, 1, 0, FirstWindow::DocumentList},
        {1, 0, code::kOther, FirstWindow::ScannerSelection},
        {2, 1, code::kOther, FirstWindow::ScannerSelection},
    };
    for (const auto& c : cases) {
        const CollaborationRequest r = readCollaborationRequest(record(c.start, c.save));
        EXPECT_EQ(r.code, c.code) << c.start << "/" << c.save;
        EXPECT_EQ(r.window, c.window) << c.start << "/" << c.save;
    }
    const CollaborationRequest list = readCollaborationRequest(record(1, 1));
    const uint8_t id[16] = {5, 10, 77, 0, 11};
    EXPECT_EQ(std::memcmp(list.device.bytes, id, 16), 0);
    EXPECT_EQ(list.displayName, "Empfang");
    EXPECT_EQ(list.box, 3);
    EXPECT_EQ(list.password, "4711");
    EXPECT_EQ(list.left, 100);
    EXPECT_EQ(list.top, 200);

    TevComSharingInfo bad = record(0, 0);
    std::strcpy(bad.szIPAddress, "10.77.0");
    // A three-part address cannot become a device identifier and fails the request.
    EXPECT_EQ(readCollaborationRequest(bad).code, code::kOther);
}

// Plays the companion program: publishes this process's id, creates the event and the record.
class Companion : public testing::Test
{
  protected:
    // Creates the id map, the event and the sharing area keyed on this process's id, as the
    // companion would, then fills the record for a document-list start.
    void SetUp() override
    {
        pid_ = pfGetCurrentProcessId();
        ASSERT_EQ(CreateCollaborationProcessIdMap(&map_, pid_), 1);
        ASSERT_EQ(CreateCollaborationEvent(&event_, static_cast<int>(pid_)), 1);
        ASSERT_EQ(CreateCollaborationSharingInfo(&area_, &record_, static_cast<int>(pid_)), 1);
        *record_ = record(1, 1);
    }
    // Releases the three objects in the reverse order of their creation.
    void TearDown() override
    {
        CloseCollaborationSharingInfo(area_, record_);
        CloseCollaborationEvent(event_);
        CloseCollaborationProcessIdMap(map_);
    }
    // Polls the event with a zero wait, so it reports only whether the viewer has already
    // signalled.
    bool signalled() { return pfWaitForObject(event_, 0) == PF_WAIT_OBJECT_0; }

    uint32_t pid_ = 0;
    PfHandle map_ = nullptr, event_ = nullptr, area_ = nullptr;
    TevComSharingInfo* record_ = nullptr;
};

// Opening with the matching id maps the record, and the event stays unsignalled until close.
// writeEnd cuts the 80-character password to 63 characters and stores the box, the rectangle and
// an end option of 1; close then signals the event.
TEST_F(Companion, HandOverReadsTheRecordAndWritesTheEndBack)
{
    Collaboration collaboration;
    ASSERT_EQ(collaboration.open(boundCommon(), pid_), 0u);
    ASSERT_TRUE(collaboration.active());
    EXPECT_STREQ(collaboration.record()->szIPAddress, "10.77.0.11");
    EXPECT_FALSE(signalled());

    const std::string longPassword(80, 'x');
    collaboration.writeEnd(9, longPassword, WindowRect{1, 2, 3, 4}, true);
    collaboration.close();
    EXPECT_FALSE(collaboration.active());
    EXPECT_TRUE(signalled());
    EXPECT_EQ(record_->uiBoxID, 9u);
    EXPECT_EQ(std::string(record_->szBoxPasswd), std::string(63, 'x'));
    EXPECT_EQ(record_->rectWindow[0], 1);
    EXPECT_EQ(record_->rectWindow[3], 4);
    EXPECT_EQ(record_->ePwu2EndOption, 1);
}

// With a different id the open fails, but the event is still signalled so the companion is not
// left waiting, and no end option is written.
TEST_F(Companion, AnotherNumberIsRejectedAndTheCompanionReleased)
{
    Collaboration collaboration;
    EXPECT_EQ(collaboration.open(boundCommon(), pid_ + 1), code::kOther);
    EXPECT_FALSE(collaboration.active());
    EXPECT_TRUE(signalled());
    EXPECT_EQ(record_->ePwu2EndOption, 0); // nothing written
}

// Without the companion's objects for process 1234 the open fails with code::kSystem.
TEST(Collaboration, WithoutACompanionTheObjectsCannotBeOpened)
{
    Collaboration collaboration;
    EXPECT_EQ(collaboration.open(boundCommon(), 1234), code::kSystem);
    EXPECT_FALSE(collaboration.active());
}

// The title carries the process id so that another run does not find this test's marker. A lookup
// succeeds only while the marker exists, and a successful one leaves an activate message in this
// thread's queue, which the loop drains.
TEST(SingleInstance, ARunningViewerIsAskedToComeForward)
{
    const std::string title = "Paperwell Mailbox-Viewer test-" + std::to_string(pfGetCurrentProcessId());
    EXPECT_FALSE(bringRunningViewerForward(title));
    InstanceMarker marker;
    ASSERT_TRUE(marker.create(title));
    EXPECT_TRUE(bringRunningViewerForward(title));
    PfMessage msg{};
    bool asked = false;
    while (pfPeekMessage(&msg, 0, 0, 0, 1) == 1)
        asked = asked || msg.message == PF_WM_ACTIVATE;
    EXPECT_TRUE(asked);
    marker.destroy();
    EXPECT_FALSE(bringRunningViewerForward(title));
}

// Only the installation dialog file is set. computeTitle takes VER_STRING from its first digit
// onward, so "Version 12.01" gives "12.01" and "Ä12b" gives "12b". Text without a digit leaves
// nothing after the space, and a missing key gives the built-in version.
TEST(Title, VersionTextFromItsFirstDigit)
{
    const std::string file = sandboxRoot() + "/title/QVNDLG12.ini";
    SettingsPlace place;
    place.files[static_cast<size_t>(SettingsFile::DialogInstall)] = file;
    const Settings settings(place);
    const struct {
        const char* stored; // null: no key
        const char* title;
    } cases[] = {
        {nullptr, "Paperwell Mailbox-Viewer 12.0.0"},
        {"Version 12.01", "Paperwell Mailbox-Viewer 12.01"},
        {"Ä12b", "Paperwell Mailbox-Viewer 12b"},
        {"keine", "Paperwell Mailbox-Viewer "},
    };
    for (const auto& c : cases) {
        writeFile(file, c.stored == nullptr ? "" : std::string("[Version]\nVER_STRING=") + c.stored + "\n");
        EXPECT_EQ(computeTitle(settings), c.title);
    }
    EXPECT_EQ(windowTitle(""), "Paperwell Mailbox-Viewer");
}

// Copy results 0, -1, -2 and -7 each have their own code, while -3 and any other value such as
// -9999 share one. The sandbox installation passes the environment check.
TEST(Environment, CopyResultsAndAGoodInstallation)
{
    const struct {
        int copy;
        uint32_t code;
    } cases[] = {{0, 0},           {-1, 0x80000002}, {-2, 0x80000003},
                 {-7, 0x8000004C}, {-3, 0x80000030}, {-9999, 0x80000030}};
    for (const auto& c : cases)
        EXPECT_EQ(copyResultCode(c.copy), c.code) << c.copy;
    EXPECT_EQ(checkEnvironment(boundCommon()), 0u);
}

// Runs the program with argv as given (argv[0] too) and the environment changed by `env`;
// its standard error and exit status.
struct ViewerRun {
    std::string err;
    int status;
};
// The child sets the environment, removes the display variables, sends standard error to a file
// and runs the program. Exit 127 marks a failed exec, and the parent reports -1 when the child did
// not exit normally.
ViewerRun runViewer(const std::vector<std::string>& argv,
                    const std::vector<std::pair<std::string, std::string>>& env)
{
    const std::string errFile = sandboxRoot() + "/viewer.err";
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        // Without a display the start-up's boxes become lines on standard error.
        for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            unsetenv(display);
        const int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(BOXVIEW_PROGRAM, args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {readFile(errFile), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Each failure is shown on standard error and ends the program with status 1: an extra argument
// rejects the command line, /p with no companion for 4321 is a system error, and a registry file
// without the installation's entries cannot load.
TEST(Program, StartUpFailuresAreReportedAndEndTheProgram)
{
    const std::string noInstall = sandboxRoot() + "/noinstall.ini";
    writeFile(noInstall, "[HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12]\n");
    const struct {
        std::vector<std::string> argv;
        std::vector<std::pair<std::string, std::string>> env;
        const char* shown;
    } cases[] = {
        {{"boxview", "extra"}, {}, "Andere Fehler: Fehler"},
        {{"/p", "4321"}, {}, "Systemfehler: Windows-Fehler"},
        {{"boxview"}, {{"PWL_REGISTRY_FILE", noInstall}}, "Ladefehler: Laden nicht möglich."},
    };
    for (const auto& c : cases) {
        const ViewerRun run = runViewer(c.argv, c.env);
        EXPECT_NE(run.err.find(c.shown), std::string::npos) << c.argv[0] << ": " << run.err;
        EXPECT_EQ(run.status, 1) << c.argv[0];
    }
}

} // namespace

namespace
{

// A chosen scanner leads to the mailbox and any other result ends the run. In collaboration the
// scanner window is not shown, so the step ends and asks for a scanner choice instead. An opened
// mailbox leads to the document list, and a scanner change goes back to selection even during a
// collaboration.
TEST(DialogSequence, WindowResultsChooseTheNextState)
{
    using S = SequenceState;
    namespace r = window_result;
    const struct {
        S state;
        int result;
        bool collaboration;
        S next;
        bool chooseScanner;
    } cases[] = {
        {S::ScannerSelection, r::kScannerChosen, false, S::MailboxOpen, false},
        {S::ScannerSelection, r::kCancel, false, S::End, false},
        {S::ScannerSelection, 2, false, S::End, false},
        {S::ScannerSelection, 0, true, S::End, true}, // never shown in collaboration
        {S::MailboxOpen, r::kMailboxOpened, false, S::DocumentList, false},
        {S::MailboxOpen, r::kChangeScanner, false, S::ScannerSelection, false},
        {S::MailboxOpen, r::kCancel, true, S::End, false},
        {S::DocumentList, r::kChangeScanner, true, S::ScannerSelection, false},
        {S::DocumentList, 2, true, S::End, false},
    };
    for (const auto& c : cases) {
        const SequenceStep step = sequenceStep(c.state, c.result, c.collaboration);
        EXPECT_EQ(step.next, c.next) << static_cast<int>(c.state) << " " << c.result;
        EXPECT_EQ(step.chooseScanner, c.chooseScanner) << static_cast<int>(c.state) << " " << c.result;
    }
    EXPECT_FALSE(showsWindow(S::ScannerSelection, true));
    EXPECT_TRUE(showsWindow(S::ScannerSelection, false));
    EXPECT_FALSE(showsWindow(S::End, false));
}

} // namespace

namespace
{

// A missing library, or one lacking the entry points, is a load failure with code::kCannotLoad. It
// leaves loaded() false and the entries empty, and binding the common library as the client fails
// because it has no Mbx names.
TEST(Binding, AMissingLibraryOrEntryPointIsALoadFailure)
{
    const struct {
        const char* library;
        bool asClient;
        uint32_t code;
    } cases[] = {
        {kCommonLibraryName, false, 0},
        {"nosuchlibrary.dll", false, code::kCannotLoad},
        {"platform.dll", false, code::kCannotLoad},    // a library without the entry points
        {kCommonLibraryName, true, code::kCannotLoad}, // the common library has no Mbx names
    };
    for (const auto& c : cases) {
        if (c.asClient) {
            ClientLibrary library;
            EXPECT_EQ(library.bind(c.library), c.code) << c.library;
            EXPECT_EQ(library.loaded(), c.code == 0);
            EXPECT_EQ(library.api().MbxInitialize, nullptr);
        } else {
            CommonLibrary library;
            EXPECT_EQ(library.bind(c.library), c.code) << c.library;
            EXPECT_EQ(library.loaded(), c.code == 0) << c.library;
            EXPECT_EQ(library.api().TevComGetInstallPath != nullptr, c.code == 0) << c.library;
        }
    }
}

} // namespace
