// Settings: where each key lives, its default, its range, and writes that keep the rest of the
// file.
#include "fixture.h"
#include "sandbox.h"
#include "settings.h"

#include <platform/profile.h>

#include <filesystem>

using namespace boxview;
using namespace boxview::test;

namespace
{

// Gives each settings file its name on disk; the user and install copies of the dialog and device
// files share one name and differ only in folder, and Count falls through to an empty name.
const char* fileName(SettingsFile file)
{
    switch (file) {
    case SettingsFile::DialogUser:
    case SettingsFile::DialogInstall:
        return "QVNDLG12.ini";
    case SettingsFile::HostInfoUser:
        return "QvnHInfo.txt";
    case SettingsFile::UtilityUser:
        return "QVNUTL12.ini";
    case SettingsFile::DeviceUser:
    case SettingsFile::DeviceInstall:
        return "QVNDEV12.ini";
    case SettingsFile::Count:
        break;
    }
    return "";
}

// The four per-user files must resolve under the sandbox's per-user config folder and the two
// install copies under the sandbox's install folder, each joined with the name fileName gives.
TEST(Settings, FilesAreThePerUserAndInstallCopies)
{
    const Settings settings = sandboxSettings();
    const std::string user = sandboxRoot() + "/config/Quorvin/Paperwell/";
    const std::string install = sandboxRoot() + "/install/";
    for (SettingsFile f : {SettingsFile::DialogUser, SettingsFile::HostInfoUser, SettingsFile::UtilityUser,
                           SettingsFile::DeviceUser})
        EXPECT_EQ(settings.path(f), user + fileName(f));
    for (SettingsFile f : {SettingsFile::DialogInstall, SettingsFile::DeviceInstall})
        EXPECT_EQ(settings.path(f), install + fileName(f));
}

// Same mapping as fileName, but to the shipped template each file is made from; Count again gives
// an empty name.
const char* templateName(SettingsFile file)
{
    switch (file) {
    case SettingsFile::DialogUser:
    case SettingsFile::DialogInstall:
        return "QVNDLG12.IN_";
    case SettingsFile::HostInfoUser:
        return "QvnHInfo.tx_";
    case SettingsFile::UtilityUser:
        return "QVNUTL12.IN_";
    case SettingsFile::DeviceUser:
    case SettingsFile::DeviceInstall:
        return "QVNDEV12.IN_";
    case SettingsFile::Count:
        break;
    }
    return "";
}

// The shipped templates and the table must agree on every default both name: a key the table
// reads with one default while a fresh installation writes another would change behaviour
// after the first save.
TEST(Settings, TableDefaultsAgreeWithTheShippedTemplates)
{
    // Only rows with a text default are compared. A section holding "{}" is skipped because the
    // extra read arguments fill it, as the device-section test shows, so the template has no
    // single section to look it up in.
    for (const SettingRow& row : kSettings) {
        if (row.defaultKind != DefaultKind::Text || std::string(row.section).find("{}") != std::string::npos)
            continue;
        const std::string file = std::string(BOXVIEW_TEMPLATE_DIR) + "/" + templateName(row.file);
        // The sentinel default lets a key missing from the template be told apart from one stored
        // empty. Missing keys are skipped, so a template need not name every row. The 64-byte
        // buffer bounds what is read.
        char value[64] = "";
        const char* absent = "\x01"
                             "absent";
        pfGetProfileString(file.c_str(), row.section, row.name, absent, value, sizeof value);
        if (std::string(value) == absent)
            continue;
        EXPECT_EQ(std::string(value), row.defaultText) << "[" << row.section << "] " << row.name;
    }
}

// Every file points at a path that does not exist, so each read must fall back to its row's
// default.
TEST(Settings, MissingFilesGiveEveryDefault)
{
    SettingsPlace place;
    for (auto& f : place.files)
        f = sandboxRoot() + "/nowhere/none.ini";
    place.dataFolder = "/data";
    place.importFolder = "/docs/TEMP";
    const Settings settings(place);
    for (const SettingRow& row : kSettings) {
        if (row.defaultKind == DefaultKind::Text) {
            // The extra "1" and "2" fill any placeholders in a row's section or name, so
            // per-device and per-name-set rows resolve too and still give their default.
            EXPECT_EQ(settings.text(row.key, "1", "2"), row.defaultText) << row.name;
        }
    }
    // These defaults are computed from the place rather than the table: DiskPath from dataFolder,
    // DocSavePath from importFolder, and the install version from the built-in constant.
    EXPECT_EQ(settings.text(Key::DiskPath), "/data");
    EXPECT_EQ(settings.text(Key::DocSavePath), "/docs/TEMP");
    EXPECT_EQ(settings.text(Key::InstallVersionString), kBuiltInVersion);
    EXPECT_EQ(settings.number(Key::UpdateTime), 5);
    // An unknown device type "3" reads 15, the same value DeviceTraits starts with.
    EXPECT_EQ(settings.number(Key::DocTypeSupported, "3"), 15);
    // Without a per-user data folder the store goes to the root folder.
    place.dataFolder.clear();
    EXPECT_EQ(Settings(place).text(Key::DiskPath), "/");
}

// The computed defaults come from the folders sandboxSettings sets up, one under the per-user
// config folder and one under the documents folder.
TEST(Settings, ComputedDefaultsComeFromTheCommonLibrary)
{
    Settings settings = sandboxSettings();
    const std::string user = sandboxRoot() + "/config/Quorvin/Paperwell";
    EXPECT_EQ(settings.defaultText(Key::DiskPath), user);
    EXPECT_EQ(settings.defaultText(Key::DocSavePath), sandboxRoot() + "/docs/Quorvin/Paperwell");
}

TEST(Settings, PollingIntervalOutsideOneToSixtyIsFive)
{
    Settings settings = sandboxSettings();
    const std::string file = settings.path(SettingsFile::UtilityUser);
    const struct {
        const char* stored;
        int32_t read;
    } cases[] = {{"1", 1}, {"60", 60}, {"17", 17}, {"0", 5}, {"61", 5}, {"-3", 5}, {"abc", 5}, {"12ab", 12}};
    for (const auto& c : cases) {
        ASSERT_EQ(pfWriteProfileString(file.c_str(), "EnvInfo", "UpdateTime", c.stored), 1);
        EXPECT_EQ(settings.number(Key::UpdateTime), c.read) << c.stored;
    }
    // Puts the interval back to 5 so later tests on the same sandbox file read the default.
    ASSERT_TRUE(settings.setNumber(Key::UpdateTime, 5));
}

TEST(Settings, WritesReplaceOneValueAndKeepTheRestOfTheFile)
{
    // All files point at one path, so every key, whatever file it belongs to, is written into this
    // one file.
    SettingsPlace place;
    for (auto& f : place.files)
        f = sandboxRoot() + "/write/QVNUTL12.ini";
    Settings settings(place);
    const std::string before = "; viewer settings\n[SaveInfo]\nCheckSum=0\nOther=keep me\n\n"
                               "[EnvInfo]\n; the interval\nUpdateTime=5\nSaveMode=1\n";
    writeFile(place.files[0], before);

    EXPECT_TRUE(settings.setText(Key::SaveCheckSum, "1"));
    EXPECT_TRUE(settings.setNumber(Key::UpdateTime, 30));
    EXPECT_TRUE(settings.setText(Key::SaveAddress, "5.10.77.0.11"));
    EXPECT_TRUE(settings.setNumber(Key::ShowFax, 0));
    // Existing values are replaced in place, and comments and blank lines stay. A new key in an
    // existing section goes after that section's last entry, before its blank line, and a new
    // section is appended at the end.
    EXPECT_EQ(readFile(place.files[0]), "; viewer settings\n[SaveInfo]\nCheckSum=1\nOther=keep me\n"
                                        "IPAdress=5.10.77.0.11\n\n[EnvInfo]\n; the interval\nUpdateTime=30\n"
                                        "SaveMode=1\n[DispDocType]\nFax=0\n");
    EXPECT_EQ(settings.text(Key::SaveCheckSum), "1");
    EXPECT_EQ(settings.number(Key::UpdateTime), 30);
    EXPECT_EQ(settings.number(Key::ShowFax), 0);
}

TEST(Settings, KeysTheViewerDoesNotWriteAreRefused)
{
    Settings settings = sandboxSettings();
    for (Key key :
         {Key::DiskPath, Key::NoticeDefectiveDocError, Key::WindowOpenUpdateFlag, Key::VersionString,
          Key::PrintChkBoxDispFlag, Key::HelpFilePath, Key::RegistHostOld, Key::DocTypeSupported}) {
        const std::string file = settings.path(settingRow(key).file);
        const std::string before = readFile(file);
        // Each key must be refused, and its file is compared before and after to show that nothing
        // was written.
        EXPECT_FALSE(settings.setText(key, "9", "1")) << settingRow(key).name;
        EXPECT_EQ(readFile(file), before);
    }
}

TEST(Settings, DeviceSectionsTakeTheDeviceType)
{
    Settings settings = sandboxSettings();
    const std::string file = settings.path(SettingsFile::DeviceUser);
    // Section and key are written raw. Device type "42" then reads 3, while "43" has no section
    // and reads 15. In name set 2, code 7 gives "Brief" and code 8, which has no entry, reads
    // empty.
    ASSERT_EQ(pfWriteProfileString(file.c_str(), "DeviceType42", "DocTypeSupported", "3"), 1);
    ASSERT_EQ(pfWriteProfileString(file.c_str(), "PaperSizeName-set2", "PaperSizeName7", "Brief"), 1);
    EXPECT_EQ(settings.number(Key::DocTypeSupported, "42"), 3);
    EXPECT_EQ(settings.number(Key::DocTypeSupported, "43"), 15);
    EXPECT_EQ(settings.text(Key::PaperSizeName, "2", "7"), "Brief");
    EXPECT_EQ(settings.text(Key::PaperSizeName, "2", "8"), "");
}

} // namespace
