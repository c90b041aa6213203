// dialog_test.cpp - the document-selection dialog driven as a user would, offscreen, against the
// scripted stand-in driver and the recording manager stand-in; and the document list's text.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <dlfcn.h>
#include <platform/objects.h>

#include "dialog.h"
#include "fixture.h"
#include "help.h"
#include "listtext.h"
#include "pictures.h"
#include "settings.h"
#include "viewoptions.h"

namespace twaintest
{

using scansource::shownMessages;
using scansource::source;
using scansource::stringText;

namespace
{

// The shown page's control of an id.
template <typename T> T* control(int id)
{
    // Returns null when no dialog exists. Otherwise it searches only the page the stacked widget
    // is showing, by object name "id" plus the number (4098 becomes "id4098"). A control on a
    // hidden page is therefore never found.
    scansource::SelectionDialog* dialog = scansource::selectionDialog();
    if (dialog == nullptr)
        return nullptr;
    auto* pages = dialog->findChild<QStackedWidget*>();
    return pages->currentWidget()->findChild<T*>(QStringLiteral("id%1").arg(id));
}

void click(int id)
{
    // Both checks fail the test instead of clicking, so a hidden or disabled button can never be
    // pressed by accident. ASSERT leaves only this helper; the calling test goes on with the
    // failure recorded.
    auto* b = control<QAbstractButton>(id);
    ASSERT_NE(b, nullptr) << "no button " << id << " on this page";
    ASSERT_TRUE(b->isEnabled()) << "button " << id << " is disabled";
    QTest::mouseClick(b, Qt::LeftButton);
}

QStringList listLines(int id)
{
    // Yields an empty list when the shown page has no list of that id, because the loop tests for
    // null before reading the count.
    QStringList lines;
    auto* list = control<QListWidget>(id);
    for (int i = 0; list != nullptr && i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

ScnDocInfo dated(int32_t id, const char* date)
{
    // The list lines built from this document show 2 in the page column, and A4 and MH for the
    // paper size and image type set below. snprintf cuts a date longer than szDocDate.
    ScnDocInfo d = document(id, 2, "");
    std::snprintf(d.szDocDate, sizeof d.szDocDate, "%s", date);
    d.PaperSize = 21;
    d.ImageType = 1;
    return d;
}

// The shown dialog of a title.
QDialog* shownDialog(const QString& title)
{
    // Takes the first visible QDialog among the top-level widgets whose title matches exactly. It
    // is used to reach dialogs shown from inside a modal loop, and returns null when none is up.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d != nullptr && d->isVisible() && d->windowTitle() == title)
            return d;
    return nullptr;
}

std::string dialogValue(const char* section, const char* key)
{
    // The empty default means an absent key comes back as an empty string, which the tests compare
    // against directly. The buffer limits a value to 511 characters.
    char text[512] = {};
    pfGetProfileString(scansource::dialogSettings().c_str(), section, key, "", text, sizeof text);
    return text;
}

} // namespace

// Each test starts with two scanners (11 and 12) and five documents dated on consecutive days.
// Message boxes go to boxes_ instead of the screen.
class Dialog : public SourceTest
{
  protected:
    void SetUp() override
    {
        SourceTest::SetUp();
        script().devices = {scanner(11), scanner(12)};
        script().docs = {dated(1, "2026/12/01 10:00"), dated(2, "2026/12/02 10:00"),
                         dated(3, "2026/12/03 10:00"), dated(4, "2026/12/04 10:00"),
                         dated(5, "2026/12/05 10:00")};
        // Each box is recorded as caption|text. A yes/no question gets answer_, so a test sets
        // answer_ before the click that asks; plain messages always get true.
        scansource::setMessageBoxHook([this](const QString& caption, const QString& text, bool question) {
            boxes_.push_back(caption + u'|' + text);
            return question ? answer_ : true;
        });
    }
    void TearDown() override
    {
        // The hook captures this, so it is removed before the fixture goes away. The final check
        // makes every test also prove that the base teardown closed the dialog.
        scansource::setMessageBoxHook({});
        SourceTest::TearDown();
        EXPECT_FALSE(scansource::dialogOpen());
    }

    // Dereferences the dialog without a check, so it may only be called while the dialog exists.
    scansource::DialogPage page() { return scansource::selectionDialog()->page(); }

    // Opens the source and shows the dialog; it starts on the scanner list.
    void showDialog()
    {
        // Mirrors the application's open and enable calls. The asserts leave only this helper, so
        // a caller reaching the next line after a failure has no dialog.
        open();
        enable();
        ASSERT_TRUE(scansource::dialogOpen());
        ASSERT_TRUE(scansource::selectionDialog()->isVisible());
    }

    // Chooses the first scanner and opens mailbox 1.
    void openMailbox(const char* password = "", bool save = false)
    {
        // From the scanner list, 4098 leads to the password page. 12290 takes the mailbox number,
        // 12291 the password and 16385 the save flag, and 4100 submits. The page reached
        // afterwards is left to the caller, since a rejected password stays on the password page.
        ASSERT_EQ(page(), scansource::DialogPage::scannerList);
        click(4098);
        ASSERT_EQ(page(), scansource::DialogPage::password);
        QTest::keyClicks(control<QLineEdit>(12290), "1");
        QTest::keyClicks(control<QLineEdit>(12291), password);
        control<QCheckBox>(16385)->setChecked(save);
        click(4100);
    }

    void select(std::initializer_list<int> rows)
    {
        // Replaces the document list's selection with zero-based rows. For example, {1, 4} selects
        // the second and fifth entries, which are documents 2 and 5 in this fixture.
        auto* list = control<QListWidget>(8194);
        list->clearSelection();
        for (int r : rows)
            list->item(r)->setSelected(true);
    }

    TW_UINT16 endXfer()
    {
        // This is the application's end of the current document. In response the dialog announces
        // the next queued document, or returns to the list when the queue is empty.
        TW_PENDINGXFERS pending{};
        return call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    }

    size_t count(const char* notice)
    {
        // Counts exact matches among the notices sent so far. Tests compare totals, for example
        // MSG_XFERREADY going from 1 to 2 across two documents.
        const std::vector<std::string> all = notices();
        return static_cast<size_t>(std::count(all.begin(), all.end(), notice));
    }

    // Every box seen, in order, as caption|text.
    std::vector<QString> boxes_;
    // Reply to yes/no boxes; yes unless a test changes it.
    bool answer_ = true;
};

TEST_F(Dialog, ScannerMailboxAndTwoDocumentsImportedTopDown)
{
    showDialog();
    EXPECT_EQ(listLines(8193), (QStringList{"scanner 11", "scanner 12"}));
    openMailbox();
    ASSERT_EQ(page(), scansource::DialogPage::mailbox);
    const QStringList lines = listLines(8194);
    ASSERT_EQ(lines.size(), 5);
    // Columns are padded to fixed widths. The first line holds id 1, type, date, page count 2, A4
    // and MH.
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("          1 Scan        2026/12/01 10:00     2      A4      MH  ")))
        << lines[0].toStdString();
    EXPECT_TRUE(control<QLabel>(20484)->text().contains(QStringLiteral("Datei-Nr.")));

    // Entries 2 and 5; without a stored order the top one comes first.
    select({1, 4});
    // 4105 imports the selection. Only the first document is announced now; the rest wait in the
    // queue.
    click(4105);
    ASSERT_EQ(page(), scansource::DialogPage::reading);
    EXPECT_EQ(source().request.doc.DocId, 2);
    EXPECT_EQ(count("MSG_XFERREADY"), 1u);
    EXPECT_TRUE(control<QLabel>(12801)->text().contains(QStringLiteral("2026/12/02")));
    EXPECT_EQ(source().state, scansource::kTransferReady);

    // The application ends the document: the dialog announces the next one.
    ASSERT_EQ(endXfer(), TWRC_SUCCESS);
    // Lets the dialog handle what the end of transfer queued before the next document is checked.
    pumpEvents();
    EXPECT_EQ(source().request.doc.DocId, 5);
    EXPECT_EQ(count("MSG_XFERREADY"), 2u);
    EXPECT_TRUE(control<QLabel>(12801)->text().contains(QStringLiteral("2026/12/05")));

    // The queue is done: the list comes back, fetched again.
    const int lists = script().calls["ScnDocList"];
    ASSERT_EQ(endXfer(), TWRC_SUCCESS);
    pumpEvents();
    EXPECT_EQ(page(), scansource::DialogPage::mailbox);
    EXPECT_EQ(script().calls["ScnDocList"], lists + 1);
    // Returning to the list keeps the source open; the application is not asked to close it.
    EXPECT_EQ(count("MSG_CLOSEDSREQ"), 0u);
}

TEST_F(Dialog, StoredBottomUpOrderImportsTheLowerEntryFirst)
{
    // A ReadOrder of 0 stored before the dialog opens reverses the queue. With rows 1 and 4
    // selected, document 5 goes first.
    pfWriteProfileString(scansource::dialogSettings().c_str(), "OrderInfo", "ReadOrder", "0");
    showDialog();
    openMailbox();
    select({1, 4});
    click(4105);
    EXPECT_EQ(source().request.doc.DocId, 5);
}

TEST_F(Dialog, ThirdInvalidPasswordEndsTheDialog)
{
    // Every list request fails with the password error, so each login attempt counts as invalid.
    script().docList = SCN_E_PASSWORD;
    showDialog();
    openMailbox("wrong");
    // After the first failure the page stays, the password field is cleared and one box is shown.
    EXPECT_EQ(page(), scansource::DialogPage::password);
    EXPECT_TRUE(control<QLineEdit>(12291)->text().isEmpty());
    EXPECT_EQ(boxes_.size(), 1u);
    // Enter in the password field opens the mailbox once.
    for (int i = 0; i < 2; ++i) {
        // Each pass types into the cleared field and presses Return; the count proves that Return
        // sends exactly one list request. The two passes are the second and third failed logins.
        const int lists = script().calls["ScnDocList"];
        QTest::keyClicks(control<QLineEdit>(12291), "again");
        QTest::keyClick(control<QLineEdit>(12291), Qt::Key_Return);
        EXPECT_EQ(script().calls["ScnDocList"], lists + 1);
    }
    // Three failed logins end the dialog with one close request and one cancel to the driver.
    EXPECT_EQ(count("MSG_CLOSEDSREQ"), 1u);
    EXPECT_EQ(script().calls["ScnCancel"], 1);
}

TEST_F(Dialog, SavedLoginIsScrambledAndOpensTheMailboxNextTime)
{
    showDialog();
    openMailbox("4711", true);
    ASSERT_EQ(page(), scansource::DialogPage::mailbox);
    // Checking the save box writes the login and sets CheckSum to 1.
    EXPECT_EQ(dialogValue("SaveInfo", "CheckSum"), "1");
    EXPECT_EQ(dialogValue("SaveInfo", "IPAdress"), "5.10.77.0.11");
    EXPECT_EQ(dialogValue("SaveInfo", "BoxNo"), "1");
    EXPECT_EQ(dialogValue("SaveInfo", "ScanerName"), "scanner 11");
    const std::string stored = dialogValue("SaveInfo", "Password");
    // The stored password starts with '!' and never contains the typed text.
    EXPECT_EQ(stored.rfind('!', 0), 0u) << stored;
    EXPECT_EQ(stored.find("4711"), std::string::npos);

    // ShowUI 1, ModalUI 0, no parent window.
    TW_USERINTERFACE ui{1, 0, nullptr};
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_FALSE(scansource::dialogOpen());
    // Enabling again with a saved login skips the scanner and password pages. The mailbox opens
    // with the saved password restored into the request.
    enable();
    EXPECT_EQ(page(), scansource::DialogPage::mailbox);
    EXPECT_STREQ(source().request.password, "4711");

    // Unchecked, the login is forgotten (only the flag changes).
    click(4102);
    openMailbox("4711", false);
    EXPECT_EQ(dialogValue("SaveInfo", "CheckSum"), "0");
}

TEST_F(Dialog, CancelWhileReadingAsksAndEndsAtTheNextEndOfTransfer)
{
    showDialog();
    openMailbox();
    // Three documents are selected: the first is announced and two wait in the queue.
    select({0, 1, 2});
    click(4105);
    ASSERT_EQ(page(), scansource::DialogPage::reading);

    // The cancel question is answered no first, which must leave the queue and the request
    // untouched.
    answer_ = false;
    click(4103);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_TRUE(boxes_.back().startsWith(QStringLiteral("Abbruch des Dateiimports|")));
    EXPECT_FALSE(source().cancelRequested);
    // Two documents remain queued behind the one being transferred.
    EXPECT_EQ(source().documents.size(), 2u);

    answer_ = true;
    click(4103);
    EXPECT_TRUE(source().cancelRequested);
    // Yes cancels the driver once and marks the request.
    EXPECT_EQ(script().calls["ScnCancel"], 1);
    EXPECT_EQ(count("MSG_CLOSEDSREQ"), 0u); // the application is between pages: it ends them first
    ASSERT_EQ(endXfer(), TWRC_SUCCESS);
    pumpEvents();
    // The close request follows the end of transfer. No further document is announced, because the
    // queue was dropped.
    EXPECT_EQ(count("MSG_CLOSEDSREQ"), 1u);
    EXPECT_EQ(count("MSG_XFERREADY"), 1u);
}

TEST_F(Dialog, CancelPressedBetweenPagesIsAskedAtTheEndOfThePage)
{
    showDialog();
    openMailbox();
    select({0, 1, 2});
    click(4105);
    ASSERT_EQ(page(), scansource::DialogPage::reading);
    // The application is busy with a page; the press waits in the dialog's queue.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        answer_ = yes;
        boxes_.clear();
        // A queued click runs only when the event loop next turns. Here that happens inside the
        // end-of-transfer call, which the box count right after the call proves.
        QMetaObject::invokeMethod(control<QAbstractButton>(4103), "click", Qt::QueuedConnection);
        TW_PENDINGXFERS pending{};
        ASSERT_EQ(call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], QString::fromStdString(stringText(837) + "|" + stringText(838)));
        EXPECT_EQ(source().cancelRequested, yes);
        // Yes empties the queue; no keeps the remaining documents.
        EXPECT_EQ(source().documents.empty(), yes);
        if (!yes) {
            // No: the next document follows.
            pumpEvents();
            // After the no answer, the second document is announced; the yes pass then ends on
            // that document.
            EXPECT_EQ(count("MSG_XFERREADY"), 2u);
        }
    }
    pumpEvents();
    // Only the yes pass asks the application to close, and it does so once.
    EXPECT_EQ(count("MSG_CLOSEDSREQ"), 1u);
}

TEST_F(Dialog, CancelOnTheListPagesAsksTheApplicationToClose)
{
    showDialog();
    // On the scanner list, 4097 asks for the close without a question.
    click(4097);
    EXPECT_EQ(count("MSG_CLOSEDSREQ"), 1u);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Dialog, DeleteAfterConfirmationRemovesTheSelectedDocuments)
{
    showDialog();
    openMailbox();
    select({0, 3});
    answer_ = false;
    // A refused question deletes nothing.
    click(4107);
    EXPECT_EQ(script().calls["ScnDocDelete"], 0);
    answer_ = true;
    click(4107);
    EXPECT_EQ(boxes_.back(), stringText(2).c_str() + QStringLiteral("|Wirklich löschen?"));
    // The accepted question calls delete once per selected document, and the refetched list shows
    // the remaining three.
    EXPECT_EQ(script().calls["ScnDocDelete"], 2);
    EXPECT_EQ(listLines(8194).size(), 3);
}

TEST_F(Dialog, EmptyMailboxDisablesImportAndDelete)
{
    // Emptied before the mailbox is opened, so the first fetch already returns no documents.
    script().docs.clear();
    showDialog();
    openMailbox();
    ASSERT_EQ(page(), scansource::DialogPage::mailbox);
    EXPECT_FALSE(control<QAbstractButton>(4105)->isEnabled());
    EXPECT_FALSE(control<QAbstractButton>(4107)->isEnabled());
    EXPECT_FALSE(control<QListWidget>(8194)->isEnabled());
}

TEST_F(Dialog, DriverThatCannotStartEndsTheDialog)
{
    // Holds the driver's results for starting and opening, and the expected message pair in the
    // order shownMessages records it.
    struct Case {
        int32_t initialize, open;
        std::pair<int, int> message;
    };
    const Case cases[] = {
        {SCN_E_PATH, SCN_OK, {388, 644}},
        {SCN_OK, SCN_E_NOT_STARTED, {SCN_MESSAGE_ID(SCN_E_NOT_STARTED), SCN_CAPTION_ID(SCN_E_NOT_STARTED)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.first);
        // The fixture is reset by hand for each case, base teardown then this SetUp, so every case
        // runs against a fresh source with the hook installed again.
        SourceTest::TearDown();
        SetUp();
        script().initialize = c.initialize;
        script().open = c.open;
        open();
        enable();
        // Start-up fails before the dialog is shown. The user sees only the message, and the
        // application gets one close request.
        EXPECT_FALSE(scansource::selectionDialog()->isVisible());
        ASSERT_FALSE(shownMessages().empty());
        EXPECT_EQ(shownMessages().back(), c.message);
        EXPECT_EQ(count("MSG_CLOSEDSREQ"), 1u);
    }
}

TEST_F(Dialog, ProcedureDisablesAndEnablesTheControlsAndEnds)
{
    constexpr uint32_t kCommand = 0x0111;
    // A single document, so the list is not empty when controls are re-enabled.
    script().docs.resize(1);
    showDialog();
    openMailbox();
    // 28674 disables the list and 4118; 28675 enables them again.
    EXPECT_TRUE(scansource::dialogProcedure(28674, 0));
    EXPECT_FALSE(control<QListWidget>(8194)->isEnabled());
    EXPECT_FALSE(control<QAbstractButton>(4118)->isEnabled());
    EXPECT_TRUE(scansource::dialogProcedure(28675, 0));
    EXPECT_TRUE(control<QListWidget>(8194)->isEnabled());
    EXPECT_TRUE(control<QAbstractButton>(4105)->isEnabled());

    script().docs.clear();
    // With the script emptied, the command with 24577 followed by a re-enable leaves import
    // disabled; the list the dialog works from is now empty.
    EXPECT_TRUE(scansource::dialogProcedure(kCommand, 24577));
    EXPECT_TRUE(scansource::dialogProcedure(28675, 0));
    EXPECT_FALSE(control<QAbstractButton>(4105)->isEnabled());
    // Focus lands on 4118, unless the offscreen session has no focused widget at all.
    EXPECT_TRUE(control<QAbstractButton>(4118)->hasFocus() || !QApplication::focusWidget());

    // The command with id 1 is not handled here and returns false.
    EXPECT_FALSE(scansource::dialogProcedure(kCommand, 1));
    // The command with 4103 acts like pressing cancel: one close request.
    EXPECT_TRUE(scansource::dialogProcedure(kCommand, 4103));
    EXPECT_TRUE(scansource::dialogProcedure(1125, 0)); // a second end asks nothing more
    EXPECT_EQ(count("MSG_CLOSEDSREQ"), 1u);
}

TEST_F(Dialog, HelpOpensTheHelpFileAtThePagesContext)
{
    pfWriteProfileString(scansource::dialogSettings().c_str(), "IniFile", "Path",
                         "/opt/help/scansource.html");
    std::vector<QUrl> opened;
    // URLs are recorded instead of opened. The opener is reset before any assert, because a
    // failing ASSERT would leave this function with the hook still set.
    boxview::setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    showDialog();
    openMailbox();
    click(4104);
    boxview::setUrlOpener({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path(), "/opt/help/scansource.html");
    // The fragment carries the context of the page that was shown, here the mailbox page.
    EXPECT_EQ(opened[0].fragment(), "20002");
}

TEST_F(Dialog, SettingsCheckTheColumnWidthsAndWriteOnOk)
{
    // Removes any stored order, so the settings dialog starts from its default.
    pfWriteProfileString(scansource::dialogSettings().c_str(), "OrderInfo", "ReadOrder", nullptr);
    showDialog();
    openMailbox();
    // The settings dialog is modal: it is driven from inside its own loop.
    bool checked = false;
    // click(4113) starts the modal loop and blocks. This zero-delay timer fires inside that loop,
    // where the settings dialog is the active modal widget. An ASSERT here leaves only the lambda.
    QTimer::singleShot(0, [&] {
        auto* settings = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->windowTitle(), "Einstellung");
        // Without a stored order the dialog offers bottom-up.
        EXPECT_TRUE(settings->findChild<QAbstractButton*>("id4616")->isChecked());
        // Turns on the name column; this is written as DocNameDispFlag 1.
        settings->findChild<QAbstractButton*>("id16388")->setChecked(true);
        auto* width = settings->findChild<QSpinBox*>("id12300");
        ASSERT_NE(width, nullptr);
        // The arrows keep to the limits; a typed width outside them is refused on OK.
        width->setValue(24);
        // At the top limit 24 the arrow does not go up; at 12 it does not go down.
        width->stepUp();
        EXPECT_EQ(width->value(), 24);
        width->setValue(12);
        width->stepDown();
        EXPECT_EQ(width->value(), 12);
        width->setValue(30);
        // OK with 30 is refused: a box names the 12-24 range and the dialog stays open.
        settings->findChild<QAbstractButton*>("id1")->click();
        EXPECT_TRUE(settings->isVisible());
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0],
                  "Eingabefehler|Anzeigenbreite wie folgt einstellen: \nDateiname: 12-24 \nPfad: 12-24");
        width->setValue(20);
        // 20 is within range, so OK closes the dialog and the settings are written.
        settings->findChild<QAbstractButton*>("id1")->click();
        checked = true;
    });
    click(4113);
    // click blocks until the modal dialog closes, so checked proves the lambda ran to its end.
    EXPECT_TRUE(checked);
    EXPECT_EQ(dialogValue("OrderInfo", "ReadOrder"), "0");
    EXPECT_EQ(dialogValue("DocInfo", "DocNameDispFlag"), "1");
    EXPECT_EQ(dialogValue("DocInfo", "DocNameDispWidth"), "20");
    // The list shows the name column at once.
    EXPECT_TRUE(control<QLabel>(20484)->text().contains("Dateiname"));
}

TEST_F(Dialog, OptionsListTheRegisteredScannersAndWriteTheSourcesSettings)
{
    const std::string hosts = scansource::settingsFile(TEVCOM_INI_HOST_INFO);
    // One registered host, whose address is written with stray spaces; the options list must still
    // show it as a single entry named Office.
    pfWriteProfileString(hosts.c_str(), "ROUTER", "RegistHost_Max50", "1");
    pfWriteProfileString(hosts.c_str(), "ROUTER", "IPAddress_Max50", " 10. 77.  0. 12");
    pfWriteProfileString(hosts.c_str(), "ROUTER", "HostName_Max50", "Office");
    showDialog();
    bool checked = false;
    QTimer::singleShot(0, [&] {
        QDialog* options = shownDialog("Optionen");
        ASSERT_NE(options, nullptr);
        // Whatever fails below, the dialog ends.
        const auto finish = qScopeGuard([options] {
            if (options->isVisible())
                options->reject();
        });
        auto* list = options->findChild<QTreeWidget*>("id8195");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        // Column 1 of the host list holds the registered name.
        EXPECT_EQ(list->topLevelItem(0)->text(1), "Office");
        for (const char* id : {"id4131", "id4132", "id4133", "id4120"})
            EXPECT_NE(options->findChild<QAbstractButton*>(id), nullptr) << id;
        // Names from the network; neither the local search nor the registered scanners: nothing
        // could be found.
        options->findChild<QAbstractButton*>("id4613")->setChecked(true);
        options->findChild<QAbstractButton*>("id16390")->setChecked(false);
        options->findChild<QAbstractButton*>("id16386")->setChecked(false);
        // With no source of scanner names left, accept is refused with one box and the dialog
        // stays up.
        options->accept();
        EXPECT_TRUE(options->isVisible());
        EXPECT_EQ(boxes_.size(), 1u);
        options->findChild<QAbstractButton*>("id16386")->setChecked(true);
        // Allowing the registered scanners again lets accept close the dialog and write the
        // settings checked below.
        options->accept();
        checked = true;
    });
    click(4119);
    EXPECT_TRUE(checked);
    EXPECT_EQ(dialogValue("ROUTER", "RouterSwitch"), "1");
    EXPECT_EQ(dialogValue("SearchLocalDevice", "Switch"), "0");
    EXPECT_EQ(dialogValue("NET-LOCAL", "TableType"), "1");
    // The scanner list is searched again, now with the registered scanners.
    EXPECT_EQ(script().registeredNames, std::vector<std::string>{"Office"});
}

TEST_F(Dialog, VersionFromTheWindowMenu)
{
    pfWriteProfileString(scansource::dialogSettings().c_str(), "Version", "VER_STRING", "Version 12.0");
    showDialog();
    // The dialog carries exactly one action, labelled with text 817.
    const auto actions = scansource::selectionDialog()->actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), QString::fromStdString(stringText(817)));
    bool checked = false;
    QTimer::singleShot(0, [&] {
        QDialog* version = shownDialog("Info über Paperwell Mailbox");
        ASSERT_NE(version, nullptr);
        const auto finish = qScopeGuard([version] {
            if (version->isVisible())
                version->reject();
        });
        EXPECT_EQ(version->objectName(), "VersionDlg");
        EXPECT_EQ(version->findChild<QLabel*>("id20496")->text(), QString::fromStdString(stringText(2)));
        EXPECT_EQ(version->findChild<QLabel*>("id20497")->text(), "Version 12.0");
        // Without a website in the settings there is no button for it.
        EXPECT_FALSE(version->findChild<QAbstractButton*>("id4134")->isVisible());
        version->accept();
        checked = true;
    });
    // The procedure returns only after the version dialog closes, so checked must already be true.
    EXPECT_TRUE(scansource::dialogProcedure(0x0112, 0x5100));
    EXPECT_TRUE(checked);
}

TEST_F(Dialog, ApplicationWindowIsDisabledWhileTheDialogIsUp)
{
    // Qt runs from the source's first dialog on.
    showDialog();
    TW_USERINTERFACE ui{1, 0, nullptr};
    // Disabled first, so the next enable happens while the test's own window is active.
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    QWidget window;
    window.setWindowTitle("application");
    window.show();
    // The window active at enable time is the one the source disables.
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(scansource::disabledApplicationWindow(), &window);
    EXPECT_FALSE(window.isEnabled());
    // Activating the application's window brings the dialog forward.
    QApplication::setActiveWindow(scansource::selectionDialog());
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
    // Activating the application's window while it is disabled hands activation back to the
    // dialog.
    EXPECT_EQ(QApplication::activeWindow(), scansource::selectionDialog());
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_TRUE(window.isEnabled());
    // Disabling the source enables the window again and forgets it.
    EXPECT_EQ(scansource::disabledApplicationWindow(), nullptr);
    // The window named by the application is the one disabled when none is active.
    QApplication::setActiveWindow(nullptr);
    QWidget other;
    other.show();
    window.winId();
    // With nothing active, the source falls back to the window the application names in hParent;
    // the other window stays enabled.
    ui.hParent = reinterpret_cast<TW_HANDLE>(window.winId());
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_FALSE(window.isEnabled());
    EXPECT_TRUE(other.isEnabled());
    // Closing the source gives the window back as well.
    TW_IDENTITY closing{};
    EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &closing), TWRC_SUCCESS);
    // Closing the source also enables the disabled window again.
    EXPECT_TRUE(window.isEnabled());
}

// ----- a companion program's hand-over ---------------------------------------------------------

// The objects a companion program makes for this process, through the common library the source
// binds.
class Companion
{
  public:
    // Loads the common library at run time and creates the process map, the event and the shared
    // record for this process id. Each create is expected to return 1. The given record is then
    // copied into the shared area, which both sides read.
    explicit Companion(const TevComSharingInfo& record)
    {
        library_ = dlopen("libcommonlib.so", RTLD_NOW);
        EXPECT_NE(library_, nullptr) << dlerror();
        // Every function is looked up by name; a failed lookup leaves a null pointer.
        const auto sym = [this](const char* name) { return dlsym(library_, name); };
        createMap_ = reinterpret_cast<decltype(&CreateCollaborationProcessIdMap)>(
            sym("CreateCollaborationProcessIdMap"));
        createEvent_ = reinterpret_cast<decltype(&CreateCollaborationEvent)>(sym("CreateCollaborationEvent"));
        createInfo_ = reinterpret_cast<decltype(&CreateCollaborationSharingInfo)>(
            sym("CreateCollaborationSharingInfo"));
        closeInfo_ =
            reinterpret_cast<decltype(&CloseCollaborationSharingInfo)>(sym("CloseCollaborationSharingInfo"));
        closeHandle_ = reinterpret_cast<decltype(&CloseCollaborationEvent)>(sym("CloseCollaborationEvent"));
        const auto pid = static_cast<uint32_t>(getpid());
        EXPECT_EQ(createMap_(&map_, pid), 1);
        EXPECT_EQ(createEvent_(&event_, static_cast<int>(pid)), 1);
        EXPECT_EQ(createInfo_(&area_, &record_, static_cast<int>(pid)), 1);
        *record_ = record;
    }
    // Releases the shared record, then the event and the map through the same close function, then
    // unloads the library.
    ~Companion()
    {
        closeInfo_(area_, record_);
        closeHandle_(event_);
        closeHandle_(map_);
        dlclose(library_);
    }
    // Reads the shared area directly, so it shows whatever the source has written into it.
    const TevComSharingInfo& record() const { return *record_; }
    // Polls with a zero timeout: it never waits for the source.
    bool signalled() { return pfWaitForObject(event_, 0) == PF_WAIT_OBJECT_0; }

  private:
    void* library_ = nullptr;
    decltype(&CreateCollaborationProcessIdMap) createMap_ = nullptr;
    decltype(&CreateCollaborationEvent) createEvent_ = nullptr;
    decltype(&CreateCollaborationSharingInfo) createInfo_ = nullptr;
    decltype(&CloseCollaborationSharingInfo) closeInfo_ = nullptr;
    decltype(&CloseCollaborationEvent) closeHandle_ = nullptr;
    PfHandle map_ = nullptr, event_ = nullptr, area_ = nullptr;
    TevComSharingInfo* record_ = nullptr;
};

// The record names the scanner, mailbox 7 and password 4711, and places the window at 120,80.
// startWindow chooses the first page: the tests pass 0 for the password page and 1 for the
// mailbox.
TevComSharingInfo handOver(int32_t startWindow, bool save)
{
    TevComSharingInfo r{};
    std::snprintf(r.szIPAddress, sizeof r.szIPAddress, "10.77.0.12");
    std::snprintf(r.szDeviceDisplayName, sizeof r.szDeviceDisplayName, "Office floor 2");
    r.uiBoxID = 7;
    r.bSaveBoxPasswd = save ? 1 : 0;
    std::snprintf(r.szBoxPasswd, sizeof r.szBoxPasswd, "4711");
    r.rectWindow[0] = 120;
    r.rectWindow[1] = 80;
    r.rectWindow[2] = r.rectWindow[3] = INT32_MIN;
    r.ePwu2StartWndID = startWindow;
    return r;
}

TEST_F(Dialog, CompanionScannerStartsOnThePasswordPageAndHandsBackTheChoice)
{
    Companion companion(handOver(0, false));
    showDialog();
    // A scanner hand-over skips the scanner list and shows the handed name in 12289.
    ASSERT_EQ(page(), scansource::DialogPage::password);
    EXPECT_EQ(control<QLineEdit>(12289)->text(), "Office floor 2");
    EXPECT_FALSE(control<QCheckBox>(16385)->isChecked());
    EXPECT_EQ(scansource::selectionDialog()->pos(), QPoint(120, 80));
    EXPECT_EQ(script().calls["ScnVantList"], 0) << "no scanner search in a hand-over";
    QTest::keyClicks(control<QLineEdit>(12290), "3");
    QTest::keyClicks(control<QLineEdit>(12291), "secret");
    control<QCheckBox>(16385)->setChecked(true);
    click(4100);
    ASSERT_EQ(page(), scansource::DialogPage::mailbox);
    // The companion program learns the mailbox at once; the hand-back waits for the user.
    EXPECT_EQ(companion.record().uiBoxID, 3u);
    EXPECT_STREQ(companion.record().szBoxPasswd, "secret");
    EXPECT_EQ(companion.record().bSaveBoxPasswd, 1);
    EXPECT_FALSE(companion.signalled());
    scansource::selectionDialog()->move(200, 150);
    // After the move, 4102 writes the new position and end option 1, signals the companion and
    // asks the application to close.
    click(4102);
    EXPECT_TRUE(companion.signalled());
    EXPECT_EQ(companion.record().ePwu2EndOption, 1);
    EXPECT_EQ(companion.record().rectWindow[0], 200);
    EXPECT_EQ(companion.record().rectWindow[1], 150);
    EXPECT_EQ(count("MSG_CLOSEDSREQ"), 1u);
    // Closing the source afterwards hands back nothing more.
    TW_USERINTERFACE ui{1, 0, nullptr};
    // After the hand-back, disabling and closing the source signal nothing and leave the end
    // option as it was.
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    TW_IDENTITY closing{};
    EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &closing), TWRC_SUCCESS);
    EXPECT_FALSE(companion.signalled());
    EXPECT_EQ(companion.record().ePwu2EndOption, 1);
}

TEST_F(Dialog, CompanionMailboxOpensTheListAndTheEndIsReported)
{
    // A mailbox hand-over with the password kept opens the list at once, using mailbox 7 and the
    // handed password.
    Companion companion(handOver(1, true));
    showDialog();
    ASSERT_EQ(page(), scansource::DialogPage::mailbox);
    EXPECT_EQ(listLines(8194).size(), 5);
    EXPECT_EQ(source().request.boxNumber, 7);
    EXPECT_STREQ(source().request.password, "4711");
    // Cancel reports end option 0 to the companion.
    click(4103);
    EXPECT_TRUE(companion.signalled());
    EXPECT_EQ(companion.record().ePwu2EndOption, 0);
    EXPECT_EQ(count("MSG_CLOSEDSREQ"), 1u);
}

TEST_F(Dialog, CompanionHandOverThatCannotBeShown)
{
    {
        // A scanner that does not answer: the choice goes back to the companion program.
        TevComSharingInfo r = handOver(0, false);
        // An address the driver does not answer: one box is shown, the choice goes back with
        // option 1, and a close is requested.
        std::snprintf(r.szIPAddress, sizeof r.szIPAddress, "10.77.0.99");
        Companion companion(r);
        open();
        enable();
        EXPECT_TRUE(companion.signalled());
        EXPECT_EQ(companion.record().ePwu2EndOption, 1);
        EXPECT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(count("MSG_CLOSEDSREQ"), 1u);
        TW_IDENTITY closing{};
        // The source is closed while the companion's objects still exist.
        EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &closing), TWRC_SUCCESS);
    }
    {
        // A mailbox to open without the password to keep: the source cannot be opened.
        Companion companion(handOver(1, false));
        TW_IDENTITY id{};
        ASSERT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), TWRC_SUCCESS);
        // Opening with a mailbox hand-over that does not keep the password fails; the state stays
        // loaded and the message pair is recorded.
        id.Id = 99;
        EXPECT_EQ(call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &id), TWRC_FAILURE);
        EXPECT_EQ(state(), scansource::kLoaded);
        ASSERT_FALSE(shownMessages().empty());
        EXPECT_EQ(shownMessages().back(), std::make_pair(304, 560));
    }
}

TEST_F(Dialog, ShowUiFalseWithoutSelectionFails)
{
    open();
    // ShowUI 0 asks for a transfer with no dialog. With nothing selected the enable fails with an
    // operation error, and the source stays open.
    TW_USERINTERFACE ui{0, 0, nullptr};
    EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_FAILURE);
    EXPECT_EQ(condition(), TWCC_OPERATIONERROR);
    EXPECT_FALSE(scansource::dialogOpen());
    EXPECT_EQ(state(), scansource::kOpen);
}

// ----- pictures of the pages -------------------------------------------------------------------

TEST_F(Dialog, Pictures)
{
    showDialog();
    QWidget* dialog = scansource::selectionDialog();
    boxview::test::savePictureAndCheckTexts(dialog, QStringLiteral("twain-scanners"));
    click(4098);
    QTest::keyClicks(control<QLineEdit>(12290), "1");
    boxview::test::savePictureAndCheckTexts(dialog, QStringLiteral("twain-password"));
    click(4100);
    select({1, 4});
    boxview::test::savePictureAndCheckTexts(dialog, QStringLiteral("twain-mailbox"));
    click(4105);
    // Page 1 gives the reading page a status line to show; readingStatus is empty for page 0.
    // qWait(0) lets the page redraw before the picture is taken.
    source().request.doc.CurrentPage = 1;
    QTest::qWait(0);
    boxview::test::savePictureAndCheckTexts(dialog, QStringLiteral("twain-reading"));
}

// ----- the document list's text ----------------------------------------------------------------

class ListText : public SourceTest
{
  protected:
    boxview::Settings settings() const
    {
        // The dialog's settings file serves as the utility user file and the device file as the
        // device user file.
        boxview::SettingsPlace place;
        place.files[static_cast<size_t>(boxview::SettingsFile::UtilityUser)] = scansource::dialogSettings();
        place.files[static_cast<size_t>(boxview::SettingsFile::DeviceUser)] =
            scansource::settingsFile(TEVCOM_INI_DEVICE);
        return boxview::Settings(place);
    }
    void setDialog(const char* section, const char* key, const char* value)
    {
        pfWriteProfileString(scansource::dialogSettings().c_str(), section, key, value);
    }
};

TEST_F(ListText, LinesOfTheListAndTheReadingPage)
{
    // Turns on the name and other-party columns, which add the last two cells of the line.
    setDialog("DocInfo", "DocNameDispFlag", "1");
    setDialog("DocInfo", "OtherPartyDispFlag", "1");
    const boxview::Settings s = settings();
    boxview::PaperSizeNames names(s);

    ScnDocInfo fax = dated(7, "2026/12/07 09:30");
    fax.DocType = 3;
    // The doubled % signs give single % in the text. The list shows only what follows the second
    // %, here Invoice padded to 24 characters.
    std::snprintf(fax.szComment, sizeof fax.szComment, "%%CL123-456%%Invoice");
    std::snprintf(fax.szTargetName, sizeof fax.szTargetName, "    ");
    // bUnRead 2 puts a * in front of the id.
    fax.bUnRead = 2;
    const scansource::ListLayout layout = scansource::readListLayout(s, 1, false);
    const QString line = scansource::documentLine(fax, layout, names);
    EXPECT_EQ(line,
              QStringLiteral("*         7\tEmpfangenes Fax\t2026/12/07 09:30\t    2\t     A4     \tMH  \t"
                             "Invoice                 \t                        \t"));
    // The reading page's description stops after the sixth column.
    EXPECT_EQ(scansource::documentLine(fax, layout, names, true),
              QStringLiteral("*         7\tEmpfangenes Fax\t2026/12/07 09:30\t    2\t     A4     \tMH  \t"));

    ScnDocInfo named = dated(8, "");
    // 30 characters do not fit the 24-wide column: the first 21 are kept and ... is added, 21 + 3
    // = 24.
    std::snprintf(named.szComment, sizeof named.szComment, "%s", "abcdefghijklmnopqrstuvwxyz1234");
    EXPECT_TRUE(scansource::documentLine(named, layout, names)
                    .contains(QStringLiteral("abcdefghijklmnopqrstu...\t")));
}

TEST_F(ListText, PageByPageListShowsPagesWithoutSizeAndType)
{
    const boxview::Settings s = settings();
    boxview::PaperSizeNames names(s);
    // A true third argument gives the page-by-page layout.
    const scansource::ListLayout layout = scansource::readListLayout(s, 1, true);
    ScnDocInfo first = dated(4, "");
    first.FixedPage = 1;
    ScnDocInfo second = first;
    second.FixedPage = 2;
    const QStringList cells1 = scansource::documentLine(first, layout, names).split(u'\t');
    const QStringList cells2 = scansource::documentLine(second, layout, names).split(u'\t');
    EXPECT_EQ(cells1[3].trimmed(), "1");
    EXPECT_EQ(cells1[4].trimmed(), "A4");
    EXPECT_EQ(cells1[5].trimmed(), "MH");
    EXPECT_EQ(cells2[3].trimmed(), "2");
    // Only the first page carries paper size and image type; later pages show -.
    EXPECT_EQ(cells2[4].trimmed(), "-");
    EXPECT_EQ(cells2[5].trimmed(), "-");
    const QString header = scansource::headerLine(layout);
    const QString listed = scansource::headerLine(scansource::readListLayout(s, 1, false));
    EXPECT_TRUE(header.contains(QStringLiteral(" Seite ")) && !header.contains(QStringLiteral("Seiten")))
        << header.toStdString();
    EXPECT_EQ(header.size(), listed.size());
    // The page-by-page header says Seite one position to the right of where the document list has
    // Seiten, and keeps the same total length.
    EXPECT_EQ(header.indexOf(QStringLiteral("Seite")), listed.indexOf(QStringLiteral("Seiten")) + 1);
}

TEST_F(ListText, DataTypesAndDefaultTransferFormats)
{
    struct Case {
        int32_t imageType;
        bool raw;
        const char* name;
        uint16_t format;
    };
    // The raw flag turns image type 0 from BMP into RAW with TIFF. Types without a known name give
    // an empty name and TIFF.
    const Case cases[] = {
        {0, false, "BMP", TWFF_BMP},  {0, true, "RAW", TWFF_TIFF},       {1, false, "MH", TWFF_TIFF},
        {4, false, "MR", TWFF_TIFF},  {5, false, "MMR", TWFF_TIFF},      {6, false, "JPG", TWFF_JFIF},
        {7, false, "JBG", TWFF_TIFF}, {-100, false, "PAKET", TWFF_TIFF}, {9, false, "", TWFF_TIFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageType);
        EXPECT_EQ(scansource::dataTypeName(c.imageType, c.raw), QString::fromUtf8(c.name));
        EXPECT_EQ(scansource::defaultTransferFormat(c.imageType, c.raw), c.format);
    }
    // true sorts the rows ascending and false descending, which is the bottom-up order stored as
    // ReadOrder 0.
    EXPECT_EQ(scansource::importOrder({4, 1}, true), (std::vector<int>{1, 4}));
    EXPECT_EQ(scansource::importOrder({1, 4}, false), (std::vector<int>{4, 1}));
    // The page number is right-aligned in six characters; page 0 gives no status at all.
    EXPECT_EQ(scansource::readingStatus(3, false),
              QStringLiteral("     3 Seite: wird vom Scanner importiert"));
    EXPECT_EQ(scansource::readingStatus(3, true), QStringLiteral("     3 Seite: wird verarbeitet"));
    EXPECT_TRUE(scansource::readingStatus(0, true).isEmpty());
}

} // namespace twaintest
