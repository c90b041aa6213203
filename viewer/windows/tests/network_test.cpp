// The windows of the dialog sequence driven through the whole stack: the viewer's frame binds the
// real common and client libraries by name, which reach simulated scanners through the real
// driver and lookup service.  Boxes are recorded, the dialogs stand in as recorded services.
#include "doclistwindow.h"
#include "fixture.h"
#include "mailboxwindow.h"
#include "pictures.h"
#include "program.h"
#include "qtpump.h"
#include "savedmailbox.h"
#include "scannerwindow.h"
#include "sequence.h"

#include "results.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <commonlib.h>
#include <platform/host.h>
#include <platform/objects.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "harness.h"
#include "templates.h"

#include <QDeadlineTimer>
#include <platform/profile.h>

namespace fs = std::filesystem;
using namespace boxview;
using namespace slmtest;

namespace
{

// Every wait in this file polls against this limit of one minute. A slow machine only makes the
// wait longer, while a hang ends as a failed wait.
constexpr int kLong = 60000; // generous: nothing here depends on the machine's speed

// Per-user dialog settings: a one-second local broadcast search and one target, the simulated
// product under an alias.
const char* kDialogSettings = "[LocalBroadCast]\nTimeout=1\n"
                              "[Target]\nTargetName1=Sim Office\nTargetAlias1=OFFICE\n";

std::string scannerConfig(bool withNewDocument)
{
    // Mailbox 1 holds three documents without a password, and 1 and 3 share a date, so order
    // depends on their numbers. Mailbox 2 needs a password and holds one document.
    std::string text = R"([scanner]
product = Sim Office
address = 10.77.0.11
functional_unit = 7
list_entries = 2
[mailbox.1]
number = 1
name = Intake
[mailbox.1.document.1]
sample = fax-mh-standard
id = 1
date = '07/01/29 17:59:00
[mailbox.1.document.2]
sample = scan-tiff-grey-a4-200
id = 2
date = '07/01/30 08:00:00
[mailbox.1.document.3]
sample = scan-jpeg-colour-a4-300
id = 3
date = '07/01/29 17:59:00
)";
    if (withNewDocument)
        text += "[mailbox.1.document.4]\nsample = fax-mh-fine\nid = 4\ndate = '07/02/01 10:00:00\n";
    text += R"([mailbox.2]
number = 2
name = Accounts
password = 4711
[mailbox.2.document.1]
sample = fax-mh-fine
id = 1
pages = 1
)";
    return text;
}

class WindowsNet : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv for its lifetime, so they are static. The
        // application lives for the whole suite.
        static int argc = 1;
        static char name[] = "boxview_windows_network_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        writeSettings(kDialogSettings);
        // The lookup service is started once for the suite and released in TearDownTestSuite. Each
        // test starts its own scanner simulator.
        service_ = std::make_unique<Child>(startService());
        // The viewer's installation folder holds the settings templates.
        const fs::path install = fs::path(sandboxRoot()) / "install";
        boxview::test::installSettingsTemplates(install);
        // The start-up copies the installation's settings over the per-user ones: the simulated
        // product and a short search go there.
        for (const char* file : {"QVNDLG12.IN_", "QVNDLG12.ini"}) {
            // Start-up copies these installation files over the per-user settings. Both files get
            // the product, the one-second search and the broadcast address of the simulated
            // network, or the search would use the template's values.
            const std::string dialog = (install / file).string();
            pfWriteProfileString(dialog.c_str(), "Target", "TargetName1", "Sim Office");
            pfWriteProfileString(dialog.c_str(), "Target", "TargetAlias1", "OFFICE");
            pfWriteProfileString(dialog.c_str(), "LocalBroadCast", "Timeout", "1");
            pfWriteProfileString(dialog.c_str(), "LocalBroadCast", "IPAddress", "10.77.0.255");
        }
    }
    static void TearDownTestSuite() { service_.reset(); }

    void SetUp() override
    {
        // Without the simulator in the environment, every test of this suite is skipped before
        // anything starts.
        if (std::getenv("SCANNERSIM") == nullptr)
            GTEST_SKIP() << "the scanner simulator is not built";
        startScanner(false);
        frame_ = std::make_unique<Frame>(sink_);
        // If start-up fails, the last message the frame showed explains why.
        ASSERT_EQ(frame_->startUp({"boxview"}), 0u)
            << (sink_.shown.empty() ? "" : sink_.shown.back().message);
        frame_->destroyInstanceMarker();
        // The context has no collaboration, so windows behave as in a plain start, and the dialog
        // services are recorders.
        context_ = std::make_unique<ViewerContext>(ViewerContext{frame_->settings(), frame_->reporter(),
                                                                 frame_->access(), nullptr, frame_->title()});
        services_.askYesNo = [this](QWidget*, const QString& text, const QString&) {
            // Each question is recorded and answered Yes, so deletions go ahead.
            questions_.push_back(text.toStdString());
            return true;
        };
        // Reporting no audio outputs sends the new-document notice to beep, which the beep
        // recorder counts.
        services_.audioOutputs = [] { return 0; };
        services_.beep = [this] { ++beeps_; };
    }
    void TearDown() override
    {
        // The context refers to the frame's parts, so it goes before the frame shuts down. The
        // scanner stops last.
        context_.reset();
        if (frame_)
            frame_->shutDown();
        frame_.reset();
        scanner_.stop();
    }

    void startScanner(bool withNewDocument)
    {
        // A running simulator is stopped first, because the same instance is restarted with a new
        // configuration when a test needs the new document.
        scanner_.stop();
        const std::string config = sandboxRoot() + "/sim1.ini";
        std::ofstream(config) << scannerConfig(withNewDocument);
        ASSERT_NO_THROW(scanner_ = startSimulator(1, config, sandboxRoot() + "/sim1.log"));
    }

    DeviceEntry simScanner()
    {
        DeviceEntry device;
        // The id names the simulator's address, 10.77.0.11. refreshDevice fills in the rest of the
        // entry, such as the product name the tests check.
        device.id = *parseDeviceId("5.10.77.0.11");
        EXPECT_EQ(frame_->access().refreshDevice(device), 0u);
        return device;
    }

    template <typename T> T* child(QWidget& window, int id)
    {
        T* widget = window.findChild<T*>(QStringLiteral("id%1").arg(id));
        // A missing widget is a non-fatal failure, and the null pointer is still returned to the
        // test.
        EXPECT_NE(widget, nullptr) << id;
        return widget;
    }

    static QApplication* app_;
    static std::unique_ptr<Child> service_;
    test::RecordingSink sink_;
    std::unique_ptr<Frame> frame_;
    std::unique_ptr<ViewerContext> context_;
    WindowServices services_;
    std::vector<std::string> questions_;
    int beeps_ = 0;
    Child scanner_;
    WindowRect rect_;
};

QApplication* WindowsNet::app_ = nullptr;
std::unique_ptr<Child> WindowsNet::service_;

// Handles events until the condition holds; false after the generous limit.
template <typename Condition> bool waitFor(Condition condition)
{
    QDeadlineTimer deadline(kLong);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // qWait processes events while sleeping 20 ms, so timers, polling and modal loops keep
        // running during the wait.
        QTest::qWait(20);
    }
    return true;
}

void savePicture(QWidget& window, const char* name)
{
    test::savePictureAndCheckTexts(&window, QString::fromLatin1(name));
}

// The files of a folder whose names match a pattern (std::regex_search), sorted.
std::vector<std::string> filesIn(const fs::path& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    const std::regex re(pattern);
    // A missing folder yields an empty list, not an error. regex_search matches anywhere in the
    // name unless the pattern anchors it.
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            if (std::regex_search(e.path().filename().string(), re))
                names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The number of pages libtiff's own tool sees in a file.
int tiffPages(const fs::path& file)
{
    // tiffinfo prints one "TIFF Directory" line per page, so counting those lines gives the page
    // count. Quoting keeps paths with blanks intact.
    const std::string command = "tiffinfo '" + file.string() + "' 2>/dev/null | grep -c 'TIFF Directory'";
    FILE* pipe = popen(command.c_str(), "r");
    int pages = 0;
    if (pipe != nullptr) {
        // A failed pipe or unreadable output counts as 0 pages.
        if (fscanf(pipe, "%d", &pages) != 1)
            pages = 0;
        pclose(pipe);
    }
    return pages;
}

TEST_F(WindowsNet, ScannerSelectionFindsTheSimulatedScannerAndPicksIt)
{
    ScannerSelectionWindow window(*context_, services_, rect_);
    window.show();
    auto* list = child<QListWidget>(window, 8193);
    auto* select = child<QPushButton>(window, 4098);
    // Right after show the first search has not run yet; it starts one second after the first
    // show.
    EXPECT_FALSE(select->isEnabled()); // nothing to select before the first search
    // Both conditions are needed: the items appear before setControlsEnabled(true) runs at the end
    // of fillList.
    ASSERT_TRUE(waitFor([&] { return list->count() > 0 && list->isEnabled(); }));
    EXPECT_TRUE(select->isEnabled());
    EXPECT_TRUE(select->isDefault());
    EXPECT_EQ(child<QLineEdit>(window, 12289)->text(), list->currentItem()->text());
    savePicture(window, "scanner-selection");
    QTest::mouseClick(select, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !window.isVisible(); }));
    EXPECT_EQ(window.result(), window_result::kScannerChosen);
    EXPECT_EQ(window.chosen().productName, "Sim Office");
    EXPECT_EQ(formatDeviceId(window.chosen().id), "5.10.77.0.11");
    // The window handed its place on to the next one.
    EXPECT_NE(rect_.left, kNotSet);
    EXPECT_NE(rect_.bottom, kNotSet);
}

TEST_F(WindowsNet, MailboxOpenRefusesBadNumbersAndWrongPasswordsThenSavesTheMailbox)
{
    const DeviceEntry device = simScanner();
    MailboxOpenWindow window(*context_, services_, rect_, device);
    window.show();
    auto* number = child<QLineEdit>(window, 12290);
    auto* password = child<QLineEdit>(window, 12291);
    auto* open = child<QPushButton>(window, 4100);
    auto* save = child<QCheckBox>(window, 16385);
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(password->isEnabled());
    EXPECT_EQ(password->maxLength(), 20);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    // "1000" and "12a" are both refused with the same message, and the window stays open each
    // time.
    for (const char* bad : {"1000", "12a"}) {
        number->setText(QString::fromLatin1(bad));
        QTest::mouseClick(open, Qt::LeftButton);
        ASSERT_FALSE(sink_.shown.empty());
        EXPECT_EQ(sink_.shown.back().message, "Mailbox-Nr. ungültig.") << bad;
        EXPECT_TRUE(window.isVisible());
    }
    // Leading zeros are accepted. The wrong password clears the password field and keeps the
    // window open.
    number->setText(QStringLiteral("002"));
    password->setText(QStringLiteral("1234"));
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(sink_.shown.back().message, "Kennwort ungültig.");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(password->text().isEmpty());
    savePicture(window, "mailbox-open");

    // With the save box checked, a correct open writes the mailbox for the next start.
    save->setChecked(true);
    password->setText(QStringLiteral("4711"));
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !window.isVisible(); }));
    EXPECT_EQ(window.result(), window_result::kMailboxOpened);
    EXPECT_EQ(window.box(), 2);
    EXPECT_EQ(window.documents().size(), 1u);

    // Saved for the next start, the password scrambled.
    Settings& settings = frame_->settings();
    EXPECT_EQ(settings.text(Key::SaveCheckSum), "1");
    EXPECT_EQ(settings.text(Key::SaveAddress), "5.10.77.0.11");
    // The number is saved as typed, "002". The stored password differs from the plain text but
    // reads back as "4711".
    EXPECT_EQ(settings.text(Key::SaveBoxNo), "002");
    EXPECT_EQ(settings.text(Key::SavePassword).front(), '!');
    const auto saved = readSavedMailbox(settings);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->box, 2);
    EXPECT_EQ(saved->password, "4711");
}

TEST_F(WindowsNet, ThreeWrongPasswordsEndTheWindow)
{
    const DeviceEntry device = simScanner();
    MailboxOpenWindow window(*context_, services_, rect_, device);
    window.show();
    child<QLineEdit>(window, 12290)->setText(QStringLiteral("2"));
    // Each wrong password counts. After kMaxWrongPasswords of them, the window ends itself with
    // kCancel, not with an error result.
    for (int i = 0; i < MailboxOpenWindow::kMaxWrongPasswords; ++i) {
        child<QLineEdit>(window, 12291)->setText(QStringLiteral("0000"));
        QTest::mouseClick(child<QPushButton>(window, 4100), Qt::LeftButton);
    }
    ASSERT_TRUE(waitFor([&] { return !window.isVisible(); }));
    EXPECT_EQ(window.result(), window_result::kCancel);
}

TEST_F(WindowsNet, DocumentListShowsPollsNotifiesDeletesAndChangesScanner)
{
    Settings& settings = frame_->settings();
    ASSERT_TRUE(settings.setText(Key::SoundSettingFlag, "1"));
    // The sound is switched on and the update time set to 1, which setMinuteMs turns into a poll
    // every half second.
    ASSERT_TRUE(settings.setText(Key::UpdateTime, "1"));
    const DeviceEntry device = simScanner();
    std::vector<DocumentEntry> documents;
    ASSERT_EQ(frame_->access().fetchDocuments(device, 1, "", documents), 0u);
    // setMinuteMs is static and outlives this window, so the test puts it back to 60000 at the
    // end.
    DocumentListWindow::setMinuteMs(500); // a polling minute of half a second
    DocumentListWindow window(*context_, services_, rect_, device, 1, "", documents);
    window.show();
    QTreeWidget* list = window.list();
    ASSERT_TRUE(waitFor([&] { return list->topLevelItemCount() == 3 && !window.busy(); }));
    EXPECT_EQ(child<QLabel>(window, 20501)->text(), "1");

    // Columns and texts: newest first, the same date by the higher number first.
    QStringList headers;
    // Column 0 is skipped. Only the text columns from 1 on carry the header texts compared below.
    for (int c = 1; c < list->columnCount(); ++c)
        headers << list->headerItem()->text(c);
    EXPECT_EQ(headers.join(u'|'), QStringLiteral("Datei-Nr.|Dateityp|Datum|Seiten|Größe|Format"));
    std::vector<int32_t> order;
    for (int r = 0; r < window.rowCount(); ++r)
        order.push_back(window.rowEntry(r).number);
    // Document 2 has the newest date. Documents 3 and 1 share a date, so the higher number comes
    // first.
    EXPECT_EQ(order, (std::vector<int32_t>{2, 3, 1}));
    QTreeWidgetItem* fax = list->topLevelItem(2);
    EXPECT_EQ(fax->text(1), "1");
    EXPECT_EQ(fax->text(2), "Empfangenes Fax");
    EXPECT_EQ(fax->text(6), "MH");
    EXPECT_EQ(list->topLevelItem(1)->text(6), "JPG");
    // The stored row text starts with a blank marker and the number right-aligned in ten
    // characters: ten blanks, then "1".
    EXPECT_TRUE(fax->data(0, DocumentListWindow::kRowTextRole)
                    .toString()
                    .startsWith(QStringLiteral("          1\t")));
    savePicture(window, "document-list");

    // Minimised, an unchanged mailbox polls quietly; a new document raises the notice.
    window.showMinimized();
    ASSERT_TRUE(waitFor([&] { return window.isMinimized(); }));
    const int pollsBefore = beeps_;
    // Restarting the simulator with document 4 lets the next poll find a new document while the
    // window is minimised.
    startScanner(true);
    ASSERT_TRUE(waitFor([&] { return list->topLevelItemCount() == 4; }));
    EXPECT_EQ(window.rowEntry(0).number, 4);
    // With no audio output, the notice is a single warning beep, and the animation of the window
    // icon starts.
    EXPECT_EQ(beeps_, pollsBefore + 1); // no audio output: the warning beep
    EXPECT_TRUE(window.animationTimer()->isActive());
    ASSERT_TRUE(waitFor([&] { return window.animationFrame() >= 2; }));
    window.showNormal();
    // Restoring the window stops the animation, resets it to frame 0, and adds no further beep.
    ASSERT_TRUE(waitFor([&] { return !window.animationTimer()->isActive(); }));
    EXPECT_EQ(window.animationFrame(), 0);
    EXPECT_EQ(beeps_, pollsBefore + 1);

    // Delete: asked first, then the list is fetched again without the document.
    ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
    window.clearRowSelection();
    for (int r = 0; r < window.rowCount(); ++r)
        window.setRowSelected(r, window.rowEntry(r).number == 3);
    QTest::mouseClick(child<QPushButton>(window, 4107), Qt::LeftButton);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0], "Wirklich löschen?");
    ASSERT_TRUE(waitFor([&] { return list->topLevelItemCount() == 3 && !window.busy(); }));
    for (int r = 0; r < window.rowCount(); ++r)
        EXPECT_NE(window.rowEntry(r).number, 3);

    QTest::mouseClick(child<QPushButton>(window, 4101), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !window.isVisible(); }));
    // This button ends the window with kChangeScanner, the result the sequence uses to return to
    // the scanner selection.
    EXPECT_EQ(window.result(), DocumentListWindow::kChangeScanner);
    DocumentListWindow::setMinuteMs(60000);
}

// The saved mailbox opens straight into the document list; another start brings it forward.
TEST_F(WindowsNet, TheSequenceStartsWithTheSavedMailboxAndAnswersAnotherStart)
{
    const DeviceEntry device = simScanner();
    // Saving mailbox 2 with its password makes firstState fetch its documents and start straight
    // at the document list.
    ASSERT_TRUE(saveMailbox(frame_->settings(), device.id, "2", "4711", "Sim Office"));
    std::vector<std::string> windows;
    bool broughtForward = false;
    QTimer driver;
    QDeadlineTimer deadline(kLong);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // When the limit is reached, whatever modal window is open is closed, so runDialogSequence
        // returns instead of hanging.
        if (deadline.hasExpired()) {
            // Never hang: whatever window is open ends the sequence.
            if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                open->done(DocumentListWindow::kCloseViewer);
            return;
        }
        auto* window = qobject_cast<SequenceWindow*>(QApplication::activeModalWidget());
        if (window == nullptr || !window->isVisible())
            return;
        if (windows.empty() || windows.back() != window->objectName().toStdString())
            windows.push_back(window->objectName().toStdString());
        auto* list = qobject_cast<DocumentListWindow*>(window);
        // The driver acts only once the list is idle and shows mailbox 2's single document.
        if (list == nullptr || list->busy() || list->rowCount() != 1)
            return;
        if (!broughtForward) {
            list->showMinimized();
            // The window is minimised and another start's request is sent once. Success is
            // recorded so the request is not repeated.
            if (bringRunningViewerForward(windowTitle(frame_->title())))
                broughtForward = true;
            return;
        }
        if (list->isMinimized())
            return; // the request comes through the platform's queue
        // Once restored, this button ends the sequence. Reaching it proves the bring-forward
        // worked.
        QTest::mouseClick(list->findChild<QPushButton*>(QStringLiteral("id4103")), Qt::LeftButton);
    });
    driver.start(50);
    runDialogSequence(*frame_, services_, sink_);
    // Only the document list was ever shown. Neither the scanner selection nor the mailbox window
    // opened.
    EXPECT_EQ(windows, (std::vector<std::string>{"id28930"}));
    EXPECT_TRUE(broughtForward);
}

// The import button and the automatic import through the program's own services: the real
// import, its progress window and the document list's refresh after it.
TEST_F(WindowsNet, ImportWritesTheDocumentFilesByHandAndAutomatically)
{
    Settings& settings = frame_->settings();
    const fs::path folder = fs::path(sandboxRoot()) / "imports";
    fs::create_directories(folder);
    // Mode 1 writes to the folder set below, and SaveWay 1 puts all pages of a document into one
    // file.
    ASSERT_TRUE(settings.setText(Key::SaveMode, "1")); // the fixed folder
    ASSERT_TRUE(settings.setText(Key::DocSavePath, folder.string()));
    ASSERT_TRUE(settings.setText(Key::SaveWay, "1")); // all pages in one file
    ASSERT_TRUE(settings.setText(Key::UpdateTime, "1"));
    // These are the program's real services, so the real import runs. Only the question, audio and
    // beep keep the recorders.
    WindowServices services = programServices(*frame_);
    services.askYesNo = services_.askYesNo;
    services.audioOutputs = services_.audioOutputs;
    services.beep = services_.beep;
    installQtPump();
    const DeviceEntry device = simScanner();
    std::vector<DocumentEntry> documents;
    ASSERT_EQ(frame_->access().fetchDocuments(device, 1, "", documents), 0u);
    {
        DocumentListWindow window(*context_, services, rect_, device, 1, "", documents);
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.rowCount() == 3 && !window.busy(); }));
        window.clearRowSelection();
        for (int r = 0; r < window.rowCount(); ++r)
            window.setRowSelected(r, window.rowEntry(r).number == 1); // the three-page fax
        QTest::mouseClick(child<QPushButton>(window, 4105), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !window.busy(); }));
        // Named by the fax's other party, the scanner's address, the number and the date.
        const auto files = filesIn(folder, R"(^0301234567-010077000011-0000000001-\d+\.tif$)");
        ASSERT_EQ(files.size(), 1u) << "files: " << filesIn(folder, ".").size();
        EXPECT_EQ(tiffPages(folder / files[0]), 3);
        // No .tmp file may remain once the import has finished.
        EXPECT_TRUE(filesIn(folder, R"(\.tmp$)").empty());
        window.done(DocumentListWindow::kCloseViewer);
    }

    // Automatic: a polling refresh that finds the new document imports every listed document.
    ASSERT_TRUE(settings.setText(Key::SaveMode, "2"));
    DocumentListWindow::setMinuteMs(500);
    {
        DocumentListWindow window(*context_, services, rect_, device, 1, "", documents);
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.rowCount() == 3 && !window.busy(); }));
        startScanner(true);
        // The wait first checks for document 4's file, then for four .tif files in all with the
        // window idle again.
        ASSERT_TRUE(waitFor([&] { return filesIn(folder, R"(-0000000004-\d+\.tif$)").size() == 1; }));
        ASSERT_TRUE(waitFor([&] { return filesIn(folder, R"(\.tif$)").size() == 4 && !window.busy(); }));
        window.done(DocumentListWindow::kCloseViewer);
    }
    // The static minute and the pump are restored for the tests that follow.
    DocumentListWindow::setMinuteMs(60000);
    removeQtPump();
}

// Started by a companion program: its record names the scanner and mailbox, the document list
// opens first, and asking for another scanner ends the viewer with the end option set.
TEST_F(WindowsNet, ACompanionProgramHandsOverAndGetsTheEndOptionBack)
{
    // The frame from SetUp is shut down first. A second frame is started below with the companion
    // program's arguments.
    frame_->shutDown();
    const uint32_t pid = pfGetCurrentProcessId();
    PfHandle map = nullptr, event = nullptr, area = nullptr;
    TevComSharingInfo* record = nullptr;
    // The map, event and shared record are created for this process's id, as a companion program
    // would create them for the viewer it starts.
    ASSERT_EQ(CreateCollaborationProcessIdMap(&map, pid), 1);
    ASSERT_EQ(CreateCollaborationEvent(&event, static_cast<int>(pid)), 1);
    ASSERT_EQ(CreateCollaborationSharingInfo(&area, &record, static_cast<int>(pid)), 1);
    *record = TevComSharingInfo{};
    std::strcpy(record->szIPAddress, "10.77.0.11");
    std::strcpy(record->szDeviceDisplayName, "Empfang");
    std::strcpy(record->szBoxPasswd, "4711");
    record->uiBoxID = 2;
    // Start window 1 leads to the document list here, and the first two rectangle entries give the
    // position (40, 30).
    record->ePwu2StartWndID = 1;
    record->bSaveBoxPasswd = 1;
    record->rectWindow[0] = 40;
    record->rectWindow[1] = 30;

    frame_ = std::make_unique<Frame>(sink_);
    // "/p" with this process's id makes the frame attach to the record just filled in.
    ASSERT_EQ(frame_->startUp({"/p", std::to_string(pid)}), 0u);
    ASSERT_TRUE(frame_->collaboration().active());
    std::vector<std::string> windows;
    QPoint opened;
    QTimer driver;
    QDeadlineTimer deadline(kLong);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* window = qobject_cast<SequenceWindow*>(QApplication::activeModalWidget());
        if (window == nullptr || !window->isVisible())
            return;
        if (deadline.hasExpired()) {
            window->done(DocumentListWindow::kCloseViewer);
            return;
        }
        if (windows.empty())
            opened = window->frameGeometry().topLeft();
        if (windows.empty() || windows.back() != window->objectName().toStdString())
            windows.push_back(window->objectName().toStdString());
        auto* list = qobject_cast<DocumentListWindow*>(window);
        // Once the list shows mailbox 2's one document, asking for another scanner ends the
        // sequence with chooseScanner set.
        if (list != nullptr && !list->busy() && list->rowCount() == 1)
            QTest::mouseClick(list->findChild<QPushButton*>(QStringLiteral("id4101")), Qt::LeftButton);
    });
    driver.start(50);
    runDialogSequence(*frame_, services_, sink_);
    // The second shut-down is what signals the event that the wait below checks.
    frame_->shutDown();

    EXPECT_EQ(windows, (std::vector<std::string>{"id28930"})); // never the scanner selection
    // The first window opened at the record's position, because firstState copied it into rect
    // before any check.
    EXPECT_EQ(opened, QPoint(40, 30));
    // The end option, box and password come from writeEnd at the end of runDialogSequence.
    EXPECT_EQ(record->ePwu2EndOption, 1);
    EXPECT_EQ(record->uiBoxID, 2u);
    EXPECT_STREQ(record->szBoxPasswd, "4711");
    // A zero timeout only checks that the event is already signalled; it does not wait.
    EXPECT_EQ(pfWaitForObject(event, 0), PF_WAIT_OBJECT_0);
    CloseCollaborationSharingInfo(area, record);
    CloseCollaborationEvent(event);
    CloseCollaborationProcessIdMap(map);
}

} // namespace
