// optionsdialog_test.cpp - the options dialog and the address and name dialog.
#include "dialogfixture.h"

#include "access.h"
#include "optionsdialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <filesystem>

namespace fs = std::filesystem;

namespace boxview::test
{
namespace
{

// Each test gets an empty folder of its own under the sandbox; remove_all drops files that an
// earlier test left behind.
class OptionsDialogTest : public DialogTest
{
  protected:
    void SetUp() override
    {
        folder = sandboxRoot() + "/options";
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Every test starts from the same options: a local file, search on, no registration.
        writeKey(settings, Key::TableType, "0");
        writeKey(settings, Key::HostsFilePath, "");
        writeKey(settings, Key::SearchLocalDevice, "1");
        writeKey(settings, Key::RouterSwitch, "0");
        writeRegisteredHosts(settings, {});
    }

    std::string folder;
};

TEST_F(OptionsDialogTest, OkWithAMissingFileInAnExistingFolderCreatesItAndWritesEverything)
{
    // Each address part is right-aligned to three characters, so "1" is stored as "  1".
    writeRegisteredHosts(settings, {makeHostEntry("  1.  2.  3.  4", "eins")});
    OptionsDialog dialog(nullptr, settings, reporter);
    const std::string path = folder + "/hosts.txt";
    // The path names a file that does not exist yet, inside a folder that does; OK has to create
    // the file.
    child<QLineEdit>(&dialog, 12294)->setText(QString::fromStdString(path));
    // As the checks below show, 16390 is saved as SearchLocalDevice and 16386 as RouterSwitch.
    child<QCheckBox>(&dialog, 16390)->setChecked(false);
    child<QCheckBox>(&dialog, 16386)->setChecked(true);
    child<QPushButton>(&dialog, 4177)->click();

    // A result of 1 means the dialog was accepted.
    EXPECT_EQ(dialog.result(), 1);
    expectShown({});
    EXPECT_TRUE(fs::is_regular_file(path));
    // The created host file is empty.
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(settings.text(Key::TableType), "0");
    EXPECT_EQ(settings.text(Key::HostsFilePath), path);
    EXPECT_EQ(settings.text(Key::SearchLocalDevice), "0");
    EXPECT_EQ(settings.text(Key::RouterSwitch), "1");
    HostTable loaded;
    // A zero return, together with the row read back, shows that the registered table was written
    // and can be reloaded.
    ASSERT_EQ(loadRegisteredHosts(settings, loaded), 0u);
    // hostRows joins the padded address and the name with a tab.
    EXPECT_EQ(hostRows(loaded), std::vector<std::string>{"  1.  2.  3.  4\teins"});
}

TEST_F(OptionsDialogTest, OkRefusesAHostFileThatCannotBeOpenedOrAnEmptyScannerSource)
{
    // Each case is refused with its own code. The first two have search on but a path that cannot
    // be opened. The last three have search off and are refused whether the registered-host switch
    // is off, on with no rows, or off with rows.
    struct Case {
        std::string path;
        bool search;
        bool showRegistered;
        HostTable hosts;
        uint32_t result;
    } const cases[] = {
        {folder + "/missing/hosts.txt", true, false, {}, 0x80000018},
        {folder, true, false, {}, 0x80000018}, // a folder is no host table
        {folder + "/hosts", false, false, {}, 0x80000089},
        {folder + "/hosts", false, true, {}, 0x80000089},
        {folder + "/hosts", false, false, {makeHostEntry("  1.  2.  3.  4", "eins")}, 0x80000089},
    };
    for (const Case& c : cases) {
        writeRegisteredHosts(settings, c.hosts);
        OptionsDialog dialog(nullptr, settings, reporter);
        // The dialog is shown so that isVisible can prove a refused OK left it open.
        dialog.show();
        child<QLineEdit>(&dialog, 12294)->setText(QString::fromStdString(c.path));
        child<QCheckBox>(&dialog, 16390)->setChecked(c.search);
        child<QCheckBox>(&dialog, 16386)->setChecked(c.showRegistered);
        child<QPushButton>(&dialog, 4177)->click();
        SCOPED_TRACE(c.path);
        expectShown({c.result});
        EXPECT_TRUE(dialog.isVisible());
        // A refused OK writes nothing, so the stored path stays empty.
        EXPECT_EQ(settings.text(Key::HostsFilePath), "");
    }
}

TEST_F(OptionsDialogTest, OpeningAndTheSwitchesEnableTheirControls)
{
    // TableType "1" opens with radio 4613 checked: the path field and its browse button 4120 are
    // disabled, and OK is allowed without a file.
    writeKey(settings, Key::TableType, "1");
    OptionsDialog dialog(nullptr, settings, reporter);
    auto* path = child<QLineEdit>(&dialog, 12294);
    auto* ok = child<QPushButton>(&dialog, 4177);
    auto* add = child<QPushButton>(&dialog, 4131);
    auto* edit = child<QPushButton>(&dialog, 4132);
    auto* list = child<QTreeWidget>(&dialog, 8195);
    EXPECT_TRUE(child<QRadioButton>(&dialog, 4613)->isChecked());
    EXPECT_FALSE(path->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&dialog, 4120)->isEnabled());
    EXPECT_TRUE(ok->isEnabled()); // names from the network need no file

    // Choosing the other table type enables the path field, and OK stays off until the path has
    // text.
    child<QRadioButton>(&dialog, 4614)->click();
    EXPECT_TRUE(path->isEnabled());
    EXPECT_FALSE(ok->isEnabled()); // a local file without a path
    path->setText("/etc/hosts");
    EXPECT_TRUE(ok->isEnabled());

    // The add button follows checkbox 16386. The edit button and the list stay disabled while the
    // table has no rows.
    EXPECT_FALSE(add->isEnabled());
    child<QCheckBox>(&dialog, 16386)->setChecked(true);
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(edit->isEnabled()); // no rows yet
    EXPECT_FALSE(list->isEnabled());
}

TEST_F(OptionsDialogTest, HostsAddedEditedAndDeletedThroughTheDialogs)
{
    // RouterSwitch "1" enables the add button as soon as the dialog opens.
    writeKey(settings, Key::RouterSwitch, "1");
    OptionsDialog dialog(nullptr, settings, reporter);
    dialog.show();
    auto* list = child<QTreeWidget>(&dialog, 8195);

    // The handler types the parts without padding; the list row shows them padded to three
    // characters.
    whenModalShown<HostInputDialog>([](HostInputDialog* input) {
        const char* parts[] = {"1", "2", "3", "4"};
        for (int i = 0; i < 4; ++i)
            input->partField(i)->setText(parts[i]);
        input->nameField()->setText("eins");
        input->findChild<QPushButton*>("id4177")->click();
    });
    child<QPushButton>(&dialog, 4131)->click();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "  1.  2.  3.  4");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "eins");
    EXPECT_TRUE(child<QPushButton>(&dialog, 4132)->isEnabled());

    // Editing shows the parts without their padding and stores the changed name.
    whenModalShown<HostInputDialog>([](HostInputDialog* input) {
        EXPECT_EQ(input->partField(0)->text(), "1");
        EXPECT_EQ(input->partField(3)->text(), "4");
        input->nameField()->setText("eins-neu");
        input->findChild<QPushButton*>("id4177")->click();
    });
    child<QPushButton>(&dialog, 4132)->click();
    EXPECT_EQ(list->topLevelItem(0)->text(1), "eins-neu");

    // Deleting the only row empties the list and the dialog's table, and add becomes the default
    // button again.
    child<QPushButton>(&dialog, 4133)->click();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_TRUE(dialog.hosts().empty());
    EXPECT_TRUE(child<QPushButton>(&dialog, 4131)->isDefault());
    expectShown({});
}

// An existing file opens the chooser at its folder with its name, a folder opens at itself with no
// name, and a missing or empty path opens at /etc.
TEST_F(OptionsDialogTest, BrowseStartsAtTheFileOrItsFolderAndTakesTheChoice)
{
    const std::string file = folder + "/hosts.local";
    writeFile(file, "10.0.0.1 keller\n");
    struct Case {
        std::string path, folder, fileName;
    } const cases[] = {
        {file, folder, "hosts.local"},
        {folder, folder, ""},
        {folder + "/missing", "/etc", ""},
        {"", "/etc", ""},
    };
    OptionsDialog dialog(nullptr, settings, reporter);
    auto* path = child<QLineEdit>(&dialog, 12294);
    for (const Case& c : cases) {
        QString startFolder, startName;
        // The hook stands in for the file dialog. It is set again on each pass because it captures
        // that pass's locals by reference.
        setHostFileDialogHook([&](QWidget*, const QString& f, const QString& n, QString& chosen) {
            startFolder = f;
            startName = n;
            chosen = "/srv/hosts";
            return true;
        });
        path->setText(QString::fromStdString(c.path));
        child<QPushButton>(&dialog, 4120)->click();
        EXPECT_EQ(startFolder.toStdString(), c.folder) << c.path;
        EXPECT_EQ(startName.toStdString(), c.fileName) << c.path;
        EXPECT_EQ(path->text(), "/srv/hosts");
    }
    // Clears the hook so that later tests get the real file dialog.
    setHostFileDialogHook({});
}

TEST_F(OptionsDialogTest, AMalformedStoredTableIsReportedAndThePathStillShown)
{
    writeKey(settings, Key::HostsFilePath, "/etc/hosts");
    // These stored keys give a registered table the loader refuses; the dialog reports it while it
    // is being constructed and still fills in the path.
    writeKey(settings, Key::RegistHostMax50, "1");
    writeKey(settings, Key::IPAddressMax50, "12345");
    OptionsDialog dialog(nullptr, settings, reporter);
    expectShown({0x80000003});
    EXPECT_EQ(child<QLineEdit>(&dialog, 12294)->text(), "/etc/hosts");
}

class HostInputTest : public DialogTest
{
};

TEST_F(HostInputTest, OkChecksPartsNameAndUniquenessAndFocusesTheField)
{
    // Each case has one fault, except the first and last, which must be accepted. In focused, -1
    // means no check of focus.
    struct Case {
        const char* parts[4];
        const char* name;
        std::optional<size_t> edited;
        uint32_t result;
        int focused; // 0-3 a part, 4 the name
    } const cases[] = {
        {{"192", "168", "1", "10"}, "neu", std::nullopt, 0, -1},
        {{"192", "256", "1", "10"}, "neu", std::nullopt, 0x80000041, 1},
        {{"192", "168", "", "10"}, "neu", std::nullopt, 0x80000041, 2},
        {{"192", "168", "1", "1 0"}, "neu", std::nullopt, 0x80000046, 3},
        {{"192", "168", "1", "10"}, "", std::nullopt, 0x80000044, 4},
        {{"192", "168", "1", "10"}, "a,b", std::nullopt, 0x80000042, 4},
        {{"10", "0", "0", "1"}, "neu", std::nullopt, 0x8000008B, 0},
        {{"192", "168", "1", "10"}, "Keller", std::nullopt, 0x8000008A, 4},
        {{"10", "0", "0", "1"}, "Keller", 0, 0, -1},
    };
    for (const Case& c : cases) {
        // A fresh table with one entry for every case, so the duplicate-address and duplicate-name
        // cases have something to clash with.
        HostTable hosts = {makeHostEntry(" 10.  0.  0.  1", "Keller")};
        HostInputDialog input(nullptr, hosts, c.edited, reporter);
        input.show();
        for (int i = 0; i < 4; ++i)
            input.partField(i)->setText(c.parts[i]);
        input.nameField()->setText(c.name);
        input.findChild<QPushButton*>("id4177")->click();
        SCOPED_TRACE(std::string(c.parts[3]) + " " + c.name);
        if (c.result == 0) {
            expectShown({});
            EXPECT_EQ(input.result(), 1);
            // A new row is appended padded as "192.168.  1. 10"; editing row 0 keeps it as the
            // single row.
            const std::string expected = c.edited ? " 10.  0.  0.  1\tKeller" : "192.168.  1. 10\tneu";
            EXPECT_EQ(hostRows(hosts).back(), expected);
            EXPECT_EQ(hosts.size(), c.edited ? 1u : 2u);
            continue;
        }
        // Errors from this dialog go to the host-dialog reporter. The table keeps its one row, and
        // the focus moves to the field at fault.
        expectShown({c.result}, ReporterKind::HostDialog);
        EXPECT_TRUE(input.isVisible());
        EXPECT_EQ(hosts.size(), 1u);
        QWidget* field =
            c.focused < 4 ? static_cast<QWidget*>(input.partField(c.focused)) : input.nameField();
        EXPECT_EQ(input.focusWidget(), field);
    }
}

TEST_F(HostInputTest, ALongNameIsCutWithANoticeAndA51stScannerIsRefused)
{
    HostTable hosts;
    HostInputDialog input(nullptr, hosts, std::nullopt, reporter);
    for (int i = 0; i < 4; ++i)
        input.partField(i)->setText("1");
    // A name of 256 characters is cut to 255 with notice 0x80000045, and the row is still added.
    input.nameField()->setText(QString(256, 'n'));
    input.findChild<QPushButton*>("id4177")->click();
    expectShown({0x80000045}, ReporterKind::HostDialog);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(std::string(hosts[0].name), std::string(255, 'n'));

    HostTable full;
    // Fifty rows with distinct addresses; the last part is padded to three characters, so 5 gives
    // "  5" and 12 gives " 12".
    for (int i = 0; i < 50; ++i)
        full.push_back(makeHostEntry("  1.  1.  1." + std::string(i < 10 ? "  " : " ") + std::to_string(i),
                                     "s" + std::to_string(i)));
    // With 50 rows already present, a new entry is refused before any input: the call returns 0
    // and the table stays at 50.
    EXPECT_EQ(runHostInputDialog(nullptr, full, std::nullopt, reporter), 0);
    expectShown({0x80000047}, ReporterKind::HostDialog);
    EXPECT_EQ(full.size(), 50u);
}

TEST_F(HostInputTest, AThirdDigitMovesOnToTheNextField)
{
    HostTable hosts;
    HostInputDialog input(nullptr, hosts, std::nullopt, reporter);
    input.show();
    input.activateWindow();
    // Key clicks reach a field only in an active window, so the test waits for activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&input));
    input.partField(0)->setFocus();
    // Typed as a user types: each key goes to the field that has the focus.
    for (const char c : std::string("19216800125"))
        QTest::keyClick(QApplication::focusWidget(), c);
    EXPECT_EQ(input.partField(0)->text(), "192");
    EXPECT_EQ(input.partField(1)->text(), "168");
    EXPECT_EQ(input.partField(2)->text(), "001");
    EXPECT_EQ(input.partField(3)->text(), "25");
    EXPECT_TRUE(input.partField(3)->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), '5');
    EXPECT_TRUE(input.nameField()->hasFocus());
}

} // namespace
} // namespace boxview::test
