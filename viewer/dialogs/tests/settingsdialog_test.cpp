// settingsdialog_test.cpp - the settings dialog: loading, enable rules, OK checks and browsing.
#include "dialogfixture.h"

#include "folderdialog.h"
#include "importsettingsdialog.h"
#include "settingsdialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>

namespace fs = std::filesystem;

namespace boxview::test
{
namespace
{

// The local store path setter of the client library: what the folder probe sees.
std::vector<std::string> g_diskPaths;
// Odd-numbered calls, the probe of a folder, return g_probeResult; even-numbered calls, which
// restore the kept path, always succeed. For one OK, the calls are importFolder and then "/kept".
int32_t g_probeResult = MBX_OK;
int32_t fakeSetDiskPath(const char* path)
{
    g_diskPaths.emplace_back(path);
    return g_diskPaths.size() % 2 == 1 ? g_probeResult : MBX_OK; // the second call restores the kept path
}

constexpr int32_t kTestDeviceType = 7;

class SettingsDialogTest : public DialogTest
{
  protected:
    // The globals outlive each test, so every test resets the recorded paths and the probe result.
    void SetUp() override
    {
        g_diskPaths.clear();
        g_probeResult = MBX_OK;
        client.MbxSetDiskPath = &fakeSetDiskPath;
        device.deviceType = kTestDeviceType;
        // Supported traits for device type 7, written per device type: document names, other party
        // and the document-type mask.
        setTraits("1", "1", "15");
        writeKey(settings, Key::PrintChkBoxDispFlag, "1");
        view = readViewSettings(settings);
        view.saveMode = kSaveChooseFolder;
        importFolder = sandboxRoot() + "/docs";
        view.importFolder = importFolder;
        // The audio hook reports the fixture's soundAvailable; there is no sound chooser hook.
        setSettingsDialogHooks({[this] { return soundAvailable; }, {}});
    }
    void TearDown() override
    {
        // Clears the hooks so that lambdas capturing this fixture do not outlive it.
        setSettingsDialogHooks({});
        setFolderDialogHook({});
    }
    void setTraits(const char* docName, const char* otherParty, const char* docTypes)
    {
        const std::string type = std::to_string(kTestDeviceType);
        writeKey(settings, Key::DocNameSupported, docName, type);
        writeKey(settings, Key::OtherPartySupported, otherParty, type);
        writeKey(settings, Key::DocTypeSupported, docTypes, type);
    }
    // Opened non-modally and shown, so that visibility and focus can be checked after a click.
    std::unique_ptr<SettingsDialog> open()
    {
        auto dialog = std::make_unique<SettingsDialog>(nullptr, view, ImportSettings{}, device, settings,
                                                       reporter, access);
        dialog->show();
        return dialog;
    }

    ClientApi client;
    // "/kept" is the path the folder probe must restore once it has finished.
    MailboxAccess access{client, settings, "/kept"};
    DeviceEntry device;
    ViewSettings view;
    std::string importFolder;
    bool soundAvailable = true;
};

TEST_F(SettingsDialogTest, OkTakesEveryField)
{
    view.saveMode = kSaveFixedFolder;
    auto dialog = open();
    // Radio 29458 gives the automatic save mode checked below.
    child<QRadioButton>(dialog.get(), 29458)->click();
    child<QSpinBox>(dialog.get(), 29441)->setValue(60);
    // The trailing "//" is dropped: the stored folder equals importFolder.
    child<QLineEdit>(dialog.get(), 12293)->setText(QString::fromStdString(importFolder + "//"));
    child<QCheckBox>(dialog.get(), 29445)->setChecked(false);
    child<QCheckBox>(dialog.get(), 29446)->setChecked(true);
    child<QLineEdit>(dialog.get(), 29447)->setText("/usr/share/sounds/neu.wav");
    child<QCheckBox>(dialog.get(), 29450)->setChecked(false);
    child<QCheckBox>(dialog.get(), 16388)->setChecked(true);
    child<QSpinBox>(dialog.get(), 12300)->setValue(20);
    child<QPushButton>(dialog.get(), 4177)->click();

    expectShown({});
    ASSERT_EQ(dialog->result(), 4177);
    const ViewSettings& got = dialog->view();
    EXPECT_EQ(got.saveMode, kSaveAutomatic);
    EXPECT_EQ(got.interval, 60);
    EXPECT_EQ(got.importFolder, importFolder);
    EXPECT_FALSE(got.animation);
    EXPECT_TRUE(got.sound);
    EXPECT_EQ(got.soundFile, "/usr/share/sounds/neu.wav");
    // With checkbox 29450 cleared, the mask comes out as 31 without the fax bit.
    EXPECT_EQ(got.typeMask, 31u & ~type_bit::kFax);
    EXPECT_TRUE(got.column(Column::Name).shown);
    // Checkbox 16388 and spin box 12300 give the name column as shown, with width 20.
    EXPECT_EQ(got.column(Column::Name).width, 20);
    // The folder was probed with the library's path setter, and the kept path restored.
    EXPECT_EQ(g_diskPaths, (std::vector<std::string>{importFolder, "/kept"}));
}

TEST_F(SettingsDialogTest, OkReportsTheFirstInvalidFieldAndStaysOpen)
{
    // Only the first failing field is reported. "interval 61" also has a failing folder probe but
    // reports the interval, and focused is the id of the field that should get the focus.
    struct Case {
        const char* what;
        int interval;
        int saveMode;
        int32_t probe;
        int nameWidth;
        int otherWidth;
        uint32_t result;
        int focused;
    } const cases[] = {
        {"interval 0", 0, 0, MBX_OK, 12, 12, 0x80000087, 29441},
        {"interval 61", 61, 1, MBX_E_PATH, 12, 12, 0x80000087, 29441},
        {"folder", 5, 1, MBX_E_PATH, 12, 12, 0x80000018, 12293},
        {"name width", 5, 1, MBX_OK, 11, 12, 0x80000085, 12300},
        {"other width", 5, 0, MBX_OK, 24, 25, 0x80000085, 12301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.saveMode = c.saveMode;
        g_probeResult = c.probe;
        auto dialog = open();
        child<QSpinBox>(dialog.get(), 29441)->setValue(c.interval);
        child<QCheckBox>(dialog.get(), 16388)->setChecked(true);
        child<QCheckBox>(dialog.get(), 16389)->setChecked(true);
        child<QSpinBox>(dialog.get(), 12300)->setValue(c.nameWidth);
        child<QSpinBox>(dialog.get(), 12301)->setValue(c.otherWidth);
        child<QPushButton>(dialog.get(), 4177)->click();
        // Each refused click shows exactly one message, owned by the dialog.
        ASSERT_EQ(sink.shown.size(), 1u);
        // The width message is a format, filled with the configured limits.
        const std::string expected =
            c.result == 0x80000085 ? "Anzeigenbreite wie folgt einstellen: \nDateiname: 12-24 \nPfad: 12-24"
                                   : messageOf(c.result);
        EXPECT_EQ(sink.shown[0].message, expected);
        EXPECT_EQ(sink.shown[0].owner, dialog.get());
        sink.shown.clear();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->focusWidget(), child<QWidget>(dialog.get(), c.focused));
    }
}

TEST_F(SettingsDialogTest, EnableRulesFollowTheSwitchesAndTheScanner)
{
    setTraits("0", "1", "5"); // no document names; scan and polling documents only
    auto dialog = open();
    auto* folder = child<QLineEdit>(dialog.get(), 12293);
    // The folder field and its label start disabled; radio 29457 enables the field and its browse
    // button 4117.
    EXPECT_FALSE(folder->isEnabled());
    EXPECT_FALSE(child<QLabel>(dialog.get(), 20502)->isEnabled());
    child<QRadioButton>(dialog.get(), 29457)->click();
    EXPECT_TRUE(folder->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dialog.get(), 4117)->isEnabled());

    auto* sound = child<QCheckBox>(dialog.get(), 29446);
    auto* soundFile = child<QLineEdit>(dialog.get(), 29447);
    sound->setChecked(false);
    EXPECT_FALSE(soundFile->isEnabled());
    sound->setChecked(true);
    EXPECT_TRUE(soundFile->isEnabled());
    EXPECT_TRUE(child<QPushButton>(dialog.get(), 29448)->isEnabled());

    // With document names unsupported, checkbox 16388 and its width 12300 stay disabled, while
    // 16389 drives width 12301.
    EXPECT_FALSE(child<QCheckBox>(dialog.get(), 16388)->isEnabled());
    EXPECT_FALSE(child<QSpinBox>(dialog.get(), 12300)->isEnabled());
    auto* other = child<QCheckBox>(dialog.get(), 16389);
    other->setChecked(false);
    EXPECT_FALSE(child<QSpinBox>(dialog.get(), 12301)->isEnabled());
    other->setChecked(true);
    EXPECT_TRUE(child<QSpinBox>(dialog.get(), 12301)->isEnabled());
    EXPECT_TRUE(child<QLabel>(dialog.get(), 20486)->isEnabled());

    // The type mask 5 is binary 00101, so of the five boxes 29449 to 29453, only the first and
    // third are enabled.
    const bool enabled[5] = {true, false, true, false, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(child<QCheckBox>(dialog.get(), 29449 + i)->isEnabled(), enabled[i]) << i;
}

TEST_F(SettingsDialogTest, SoundFileNeedsAnAudioOutputAndThePrintBoxCanBeHidden)
{
    // Without an audio output, the sound file field is disabled even with sound on.
    soundAvailable = false;
    view.sound = true;
    writeKey(settings, Key::PrintChkBoxDispFlag, "0");
    auto dialog = open();
    EXPECT_FALSE(child<QLineEdit>(dialog.get(), 29447)->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(dialog.get(), 29453)->isVisible());
    // A hidden print box keeps the print bit as it was.
    child<QPushButton>(dialog.get(), 4177)->click();
    ASSERT_EQ(dialog->result(), 4177);
    // The print bit of the mask comes back unchanged because its box is hidden.
    EXPECT_EQ(dialog->view().typeMask & type_bit::kPrint, view.typeMask & type_bit::kPrint);
}

TEST_F(SettingsDialogTest, TheIntervalIsBroughtIntoRangeWhenItGetsTheFocus)
{
    auto dialog = open();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    auto* interval = child<QSpinBox>(dialog.get(), 29441);
    // The focus is moved away first so that setFocus causes a focus-in, which clamps 0 to 1 and 75
    // to 60.
    interval->setValue(0);
    child<QPushButton>(dialog.get(), 4177)->setFocus();
    interval->setFocus();
    EXPECT_EQ(interval->value(), 1);
    interval->setValue(75);
    child<QPushButton>(dialog.get(), 4177)->setFocus();
    interval->setFocus();
    EXPECT_EQ(interval->value(), 60);
    // The arrows stay within 1 to 60.
    interval->stepBy(5);
    EXPECT_EQ(interval->value(), 60);
}

TEST_F(SettingsDialogTest, BrowseButtonsFillTheirFields)
{
    view.saveMode = kSaveFixedFolder;
    std::string started;
    // The hook stands in for the folder dialog and records where it would start.
    setFolderDialogHook([&](QWidget*, const std::string& start, std::string& chosen) {
        started = start;
        chosen = "/srv/scans";
        return kFolderChosen;
    });
    QString soundStart;
    setSettingsDialogHooks({[] { return true; },
                            [&](QWidget*, const QString& current, QString& chosen) {
                                soundStart = current;
                                chosen = "/tmp/klang.wav";
                                return true;
                            }});
    view.sound = true;
    view.soundFile = "/tmp/alt.wav";
    auto dialog = open();
    child<QPushButton>(dialog.get(), 4117)->click();
    // The folder dialog starts at the field's current text.
    EXPECT_EQ(started, importFolder);
    EXPECT_EQ(child<QLineEdit>(dialog.get(), 12293)->text(), "/srv/scans");
    child<QPushButton>(dialog.get(), 29448)->click();
    EXPECT_EQ(soundStart, "/tmp/alt.wav");
    EXPECT_EQ(child<QLineEdit>(dialog.get(), 29447)->text(), "/tmp/klang.wav");

    // A folder that does not exist: the folder dialog starts elsewhere.
    child<QLineEdit>(dialog.get(), 12293)->setText("/no/such/folder");
    child<QPushButton>(dialog.get(), 4117)->click();
    EXPECT_NE(started, "/no/such/folder");
    // For a missing folder, the start is some existing directory rather than the text in the
    // field.
    EXPECT_TRUE(fs::is_directory(started));
}

TEST_F(SettingsDialogTest, ImportSettingsConfirmedInsideAreKeptEvenWhenTheDialogIsCancelled)
{
    // The outer handler registers the inner one before clicking 29444, which opens the import
    // settings modally. The inner handler picks 29700 and confirms, and the outer one then changes
    // the interval and cancels with 4097.
    whenModalShown<SettingsDialog>([](SettingsDialog* dialog) {
        whenModalShown<ImportSettingsDialog>([](ImportSettingsDialog* inner) {
            child<QRadioButton>(inner, 29700)->click();
            child<QPushButton>(inner, 4177)->click();
        });
        child<QPushButton>(dialog, 29444)->click();
        child<QSpinBox>(dialog, 29441)->setValue(30);
        child<QPushButton>(dialog, 4097)->click();
    });
    ImportSettings import;
    view.interval = 7;
    EXPECT_NE(runSettingsDialog(nullptr, view, import, device, settings, reporter, access), 4177);
    // The confirmed import choice survives the cancel, while the interval stays at 7.
    EXPECT_EQ(import.bwCompression, kCompMH);
    EXPECT_EQ(view.interval, 7);
}

TEST_F(SettingsDialogTest, TheSoundFileChooserOffersWaveFilesAndAPlayButton)
{
    const std::string wave = sandboxRoot() + "/klang.wav";
    // The file only has to exist; the chooser opens in its folder, the sandbox root.
    writeFile(wave, "RIFF");
    const auto chooser = makeSoundFileDialog(nullptr, QString::fromStdString(wave));
    EXPECT_EQ(chooser->windowTitle(), "WAVE-Datei auswählen");
    EXPECT_EQ(chooser->nameFilters(), QStringList{"WAVE-Dateien (*.wav)"});
    EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(chooser->directory().absolutePath().toStdString(), sandboxRoot());
    auto* play = chooser->findChild<QPushButton*>("id2000");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text(), "Abspielen");
}

} // namespace
} // namespace boxview::test
