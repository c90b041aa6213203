// Per-user copies of the settings files: first copy, upgrade with the user's values, failures, folder
// registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <memory>
#include <string>

#include "child.h"

namespace commonlib::test
{
namespace
{

namespace fs = std::filesystem;

// Marker for a missing key. iniText writes no line for a key with this value, and readKeys passes
// it as the default, so a missing key reads back as this same text and is never confused with an
// empty value.
constexpr const char* kAbsent = "<absent>";

// The keys a template upgrade must carry over, as (section, key).
const std::vector<std::pair<std::string, std::string>> kDialogKeys = {
    {"NET-LOCAL", "TableType"},
    {"File", "Path"},
    {"SearchLocalDevice", "Switch"},
    {"ROUTER", "RouterSwitch"},
    {"SaveInfo", "CheckSum"},
    {"SaveInfo", "ScanerName"},
    {"SaveInfo", "BoxNo"},
    {"SaveInfo", "Password"},
    {"SaveInfo", "IPAdress"},
    {"OrderInfo", "ReadOrder"},
    {"OCR", "ListType"},
    {"PixelInfo", "ImageBit"},
    {"ReadingAnimation", "DispSwitch"},
    {"DocInfo", "DocNameDispFlag"},
    {"DocInfo", "DocNameDispWidth"},
    {"DocInfo", "OtherPartyDispFlag"},
    {"DocInfo", "OtherPartyDispWidth"},
};
// The SaveInfo and DocInfo keys appear in both this list and kDialogKeys.
const std::vector<std::pair<std::string, std::string>> kUtilityKeys = {
    {"SaveInfo", "CheckSum"},
    {"SaveInfo", "ScanerName"},
    {"SaveInfo", "BoxNo"},
    {"SaveInfo", "Password"},
    {"SaveInfo", "IPAdress"},
    {"EnvInfo", "SaveMode"},
    {"EnvInfo", "UpdateTime"},
    {"EnvInfo", "DocSavePath"},
    {"EnvInfo", "AnimeSettingFlag"},
    {"EnvInfo", "SoundSettingFlag"},
    {"EnvInfo", "WaveFile"},
    {"EnvInfo", "ReadOrderFlag"},
    {"EnvInfo", "BWCmpType"},
    {"EnvInfo", "ColorCmpType"},
    {"EnvInfo", "ColorCmpRate"},
    {"EnvInfo", "SaveWay"},
    {"EnvInfo", "SupplimentForm"},
    {"EnvInfo", "SupplimentString"},
    {"DispDocType", "Scan"},
    {"DispDocType", "Fax"},
    {"DispDocType", "Polling"},
    {"DispDocType", "Email"},
    {"DocInfo", "DocNameDispFlag"},
    {"DocInfo", "DocNameDispWidth"},
    {"DocInfo", "OtherPartyDispFlag"},
    {"DocInfo", "OtherPartyDispWidth"},
};

// An INI text with the given version and (section, key, value) lines, grouped by section.
std::string iniText(const std::string& version, const std::vector<std::pair<std::string, std::string>>& keys,
                    const std::function<std::string(std::size_t)>& value)
{
    // Each generated text starts with the InstallInfo version line and uses CRLF line ends
    // throughout.
    std::string text = "[InstallInfo]\r\nInstallVersion=" + version + "\r\n";
    // Holds the last section header written, so a header is emitted only when the section changes.
    // Keys of one section must therefore be adjacent in the list, or their header is written
    // twice.
    std::string section;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string v = value(i);
        // A marked key writes neither its line nor a header, so a section whose keys are all
        // absent does not appear at all.
        if (v == kAbsent)
            continue;
        // For example, (SaveInfo, CheckSum) followed by (SaveInfo, ScanerName) gives one
        // [SaveInfo] header and then two key lines.
        if (keys[i].first != section) {
            section = keys[i].first;
            text += "[" + section + "]\r\n";
        }
        text += keys[i].second + "=" + v + "\r\n";
    }
    return text;
}

// Reads keys of a settings file in a child through the platform's profile reader.
std::vector<std::string> readKeys(const Sandbox& sandbox, const fs::path& file,
                                  const std::vector<std::pair<std::string, std::string>>& keys)
{
    // Collects every line the child says.
    std::string out;
    EXPECT_EQ(0, runInChild(
                     sandbox,
                     [&](const Api&, Child& child) {
                         using Reader = uint32_t (*)(const char*, const char*, const char*, const char*,
                                                     char*, uint32_t);
                         // The reader is found by symbol name at run time, so the file is read in
                         // the child by the platform's reader rather than by a parser in the test.
                         auto read = reinterpret_cast<Reader>(dlsym(RTLD_DEFAULT, "pfGetProfileString"));
                         for (const auto& [section, key] : keys) {
                             // Large enough for the 3000-octet value in UpgradeKeepsTheUsersValues
                             // (1500 two-octet characters) plus its terminator.
                             char value[8192];
                             read(file.c_str(), section.c_str(), key.c_str(), kAbsent, value, sizeof value);
                             // One line per key, in key order, so result index i belongs to
                             // keys[i].
                             child.say(value);
                         }
                         return 0;
                     },
                     &out));
    return splitLines(out);
}

// Runs the copy of all settings files in a child and returns its result code.
int copyAll(const Sandbox& sandbox)
{
    return resultInChild(sandbox, [](const Api& api) { return api.TevComCopyIniFileToAppDataFolder(); });
}

// Counts overlapping matches as well, because each search resumes one octet past the last match.
// For example, "aa" occurs 3 times in "aaaa".
std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// On a first copy the test expects all six per-user files, the documents folder, the Disk path and
// version from the template, no backup files, and a registry holding only the user-data folder.
TEST(SettingsCopy, FirstCopyMakesEveryPerUserFileAndRegistersTheFolder)
{
    Sandbox sandbox;
    sandbox.installTemplates();
    ASSERT_EQ(0, copyAll(sandbox));
    for (const char* name :
         {"QVNDLG12.ini", "QVN1CP12.ini", "QVN2CP12.ini", "QvnHInfo.txt", "QVNUTL12.ini", "QVNDEV12.ini"})
        EXPECT_TRUE(fs::is_regular_file(sandbox.userData() / name)) << name;
    EXPECT_TRUE(fs::is_directory(sandbox.documents / "Quorvin/Paperwell"));
    const auto disk = readKeys(sandbox, sandbox.userData() / "QVNDLG12.ini",
                               {{"Disk", "Path"}, {"InstallInfo", "InstallVersion"}});
    ASSERT_EQ(2u, disk.size());
    // Disk Path is expected to be rewritten to the Temp folder below the user-data folder.
    EXPECT_EQ((sandbox.userData() / "Temp").string(), disk[0]);
    EXPECT_EQ("12.0.0", disk[1]);
    const auto docs = readKeys(sandbox, sandbox.userData() / "QVNUTL12.ini", {{"EnvInfo", "DocSavePath"}});
    EXPECT_EQ(std::vector<std::string>{(sandbox.documents / "Quorvin/Paperwell").string()}, docs);
    // No backup is left behind.
    EXPECT_FALSE(fs::exists(sandbox.userData() / "QVNDLG12.IN_"));
    EXPECT_FALSE(fs::exists(sandbox.userData() / "QVNUTL12.IN_"));
    // The registry is one section header per registered folder, each ending in CRLF; here the
    // user-data folder is the only entry.
    EXPECT_EQ("[" + sandbox.userData().string() + "]\r\n", readFile(sandbox.install / "QvnLci12.ini"));
}

// Each of the two upgradable files gets an old copy at version 11.0 and a template at 12.0.0, and
// every listed key must keep the user's old value.
TEST(SettingsCopy, UpgradeKeepsTheUsersValues)
{
    // Pairs a per-user file with its template's name and the keys that must survive the upgrade.
    struct Case {
        const char* file;
        const char* templateName;
        const std::vector<std::pair<std::string, std::string>>* keys;
    };
    for (const Case& c : {Case{"QVNDLG12.ini", "QVNDLG12.IN_", &kDialogKeys},
                          Case{"QVNUTL12.ini", "QVNUTL12.IN_", &kUtilityKeys}}) {
        Sandbox sandbox;
        const auto& keys = *c.keys;
        // The user's old copy: key 0 absent, key 1 empty, key 2 long, every other key a value of its own.
        auto userValue = [](std::size_t i) -> std::string {
            // Key 0 is absent from both files and must still be absent afterwards, not given a
            // value.
            if (i == 0)
                return kAbsent;
            // Key 1 is empty in the old copy. The empty value must win over the template's "new1".
            if (i == 1)
                return "";
            if (i == 2) { // longer than any small read buffer, in two-octet characters
                std::string text;
                // 1500 repetitions give 3000 octets.
                for (int n = 0; n < 1500; ++n)
                    text += "\xC3\xA9";
                return text;
            }
            // For example, key 5 holds "user5" in the old copy and "new5" in the template.
            return "user" + std::to_string(i);
        };
        // The new template knows neither key 0 nor a value of the user's.
        auto templateValue = [](std::size_t i) -> std::string {
            return i == 0 ? kAbsent : "new" + std::to_string(i);
        };
        // The Extra section exists only in the old copy. It is expected to be gone afterwards,
        // because the result is built from the template.
        writeFile(sandbox.userData() / c.file, iniText("11.0", keys, userValue) + "[Extra]\r\nOld=1\r\n");
        // The Fresh section exists only in the template and is expected to appear in the result.
        writeFile(sandbox.install / c.templateName,
                  iniText("12.0.0", keys, templateValue) + "[Fresh]\r\nNew=2\r\n");

        ASSERT_EQ(0, copyAll(sandbox)) << c.file;
        const auto values = readKeys(sandbox, sandbox.userData() / c.file, keys);
        ASSERT_EQ(keys.size(), values.size());
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(userValue(i), values[i]) << c.file << " [" << keys[i].first << "] " << keys[i].second;
        const auto rest = readKeys(sandbox, sandbox.userData() / c.file,
                                   {{"InstallInfo", "InstallVersion"}, {"Fresh", "New"}, {"Extra", "Old"}});
        // The expected values are the version from the template, the template-only key, and no
        // Extra section.
        EXPECT_EQ((std::vector<std::string>{"12.0.0", "2", kAbsent}), rest) << c.file;
        // A backup in the user-data folder carries the template's name, as in the first test.
        EXPECT_FALSE(fs::exists(sandbox.userData() / c.templateName)) << "backup left behind";
    }
}

// When the versions are equal, the user's copy must stay byte for byte, including LF line ends and
// a comment line, and no folder is registered.
TEST(SettingsCopy, EqualVersionLeavesTheCopyUntouched)
{
    Sandbox sandbox;
    sandbox.installTemplates();
    const std::string mine =
        "[InstallInfo]\nInstallVersion=12.0.0\n; my own layout\n[Disk]\nPath=/srv/scans\n";
    writeFile(sandbox.userData() / "QVNDLG12.ini", mine);
    ASSERT_EQ(0, resultInChild(sandbox, [](const Api& api) {
                  return api.TevComCopyIniFileForMbxLibToAppDataFolder();
              }));
    EXPECT_EQ(mine, readFile(sandbox.userData() / "QVNDLG12.ini"));
    // The device file, which was missing from user data, is still created.
    EXPECT_TRUE(fs::exists(sandbox.userData() / "QVNDEV12.ini"));
    EXPECT_FALSE(fs::exists(sandbox.install / "QvnLci12.ini")); // registered only when a copy was made
}

TEST(SettingsCopy, FailedCopyRestoresTheUsersFile)
{
    Sandbox sandbox;
    const std::string mine = "[InstallInfo]\r\nInstallVersion=11.0\r\n[NET-LOCAL]\r\nTableType=1\r\n";
    writeFile(sandbox.userData() / "QVNDLG12.ini", mine);
    // A template that cannot be copied (a folder of that name): the copy fails after the backup.
    fs::create_directories(sandbox.install / "QVNDLG12.IN_");
    // An exception is that a template which cannot be read is reported as TEVCOM_ERR_OTHER.
    EXPECT_EQ(TEVCOM_ERR_OTHER, copyAll(sandbox));
    // The user's file is back with its exact content, and no backup remains.
    EXPECT_EQ(mine, readFile(sandbox.userData() / "QVNDLG12.ini"));
    EXPECT_FALSE(fs::exists(sandbox.userData() / "QVNDLG12.IN_"));

    // A missing template is no failure and changes nothing.
    fs::remove(sandbox.install / "QVNDLG12.IN_");
    // With the template gone, the call returns 0 and leaves the user's file alone.
    EXPECT_EQ(0, copyAll(sandbox));
    EXPECT_EQ(mine, readFile(sandbox.userData() / "QVNDLG12.ini"));
}

// With PWL_USER_NAME set to SYSTEM, the test keeps the settings file in the install folder next to
// its template. Both must stay unchanged, so the template is never renamed or overwritten as a
// backup.
TEST(SettingsCopy, SystemAccountDoesNotTakeTheTemplateForABackup)
{
    Sandbox sandbox;
    sandbox.installTemplates();
    sandbox.env["PWL_USER_NAME"] = "SYSTEM";
    const std::string mine = "[InstallInfo]\r\nInstallVersion=12.0.0\r\n[NET-LOCAL]\r\nTableType=1\r\n";
    writeFile(sandbox.install / "QVNDLG12.ini", mine);
    const std::string templateText = readFile(sandbox.install / "QVNDLG12.IN_");
    EXPECT_EQ(0, copyAll(sandbox));
    EXPECT_EQ(mine, readFile(sandbox.install / "QVNDLG12.ini"));
    // The template still holds the text it had before the call.
    EXPECT_EQ(templateText, readFile(sandbox.install / "QVNDLG12.IN_"));
}

TEST(FolderRegistry, OneSectionPerFolderWhateverItsLetterCase)
{
    Sandbox sandbox;
    sandbox.installTemplates();
    std::string upper = sandbox.userData().string();
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return std::toupper(ch); });
    // The user's folder is already registered in upper case, as the last section and with no CRLF
    // after it.
    const std::string before =
        "[/home/other/.config/Quorvin/Paperwell]\r\n[" + upper + "]"; // no final line end
    writeFile(sandbox.install / "QvnLci12.ini", before);
    ASSERT_EQ(0, copyAll(sandbox));
    // Byte for byte unchanged: no duplicate section is added and no line end is appended.
    EXPECT_EQ(before, readFile(sandbox.install / "QvnLci12.ini"));

    fs::remove(sandbox.install / "QvnLci12.ini");
    // One foreign folder, again with no final line end.
    writeFile(sandbox.install / "QvnLci12.ini", "[/home/other]");
    fs::remove(sandbox.userData() / "QVNDLG12.ini"); // forces a new copy
    ASSERT_EQ(0, copyAll(sandbox));
    // A CRLF is added after the existing section before the new section is appended.
    EXPECT_EQ("[/home/other]\r\n[" + sandbox.userData().string() + "]\r\n",
              readFile(sandbox.install / "QvnLci12.ini"));
}

// Four processes copy at once, in two rounds, under each install mode. Every folder must appear
// exactly once, and the registry must hold exactly four line feeds.
TEST(FolderRegistry, ProcessesRegisteringAtOnceEachAddTheirFolderOnce)
{
    // Program mode locks the file only; service mode also takes the machine-wide mutex.
    for (const char* mode : {"dword:1", "dword:0"}) {
        Sandbox sandbox;
        sandbox.installTemplates();
        // Writes the install mode for the install folder into the sandbox registry.
        sandbox.writeRegistry(sandbox.install.string(), std::string("SlmdInstalledMode=") + mode + "\n");
        constexpr int kProcesses = 4;
        std::vector<std::string> folders;
        // The second round registers the same four folders again, which checks that existing
        // sections are recognised while other processes write.
        for (int round = 0; round < 2; ++round) {
            std::vector<std::unique_ptr<Child>> children;
            for (int i = 0; i < kProcesses; ++i) {
                Sandbox& s = sandbox;
                // Gives folders user0 to user3 below the sandbox root. The variable is set just
                // before each Child is constructed, one folder per process.
                const std::string appData = (s.root / ("user" + std::to_string(i))).string();
                // Folders are recorded only in round 0, so the list holds four entries.
                if (round == 0)
                    folders.push_back(appData + "/Quorvin/Paperwell");
                s.env["PWL_APPDATA_DIR"] = appData;
                // Each round starts from an outdated copy so that every process copies and registers.
                fs::remove(fs::path(appData) / "Quorvin/Paperwell/QVNDLG12.ini");
                children.push_back(std::make_unique<Child>(s, [](const Api& api, Child& child) {
                    // Each child reports ready and then waits for go, so all four start the copy
                    // as close together as the handshake allows.
                    child.say("ready");
                    // 99 marks an unexpected message instead of go.
                    if (child.hear() != "go")
                        return 99;
                    // Any nonzero result becomes exit code 1.
                    return api.TevComCopyIniFileForMbxLibToAppDataFolder() == 0 ? 0 : 1;
                }));
            }
            // No child is released until all have reported ready.
            for (auto& child : children)
                ASSERT_EQ("ready", child->expectLine());
            for (auto& child : children)
                child->tell("go");
            for (auto& child : children)
                EXPECT_EQ(0, child->exitCode());
        }
        const std::string registry = readFile(sandbox.install / "QvnLci12.ini");
        for (const std::string& folder : folders)
            EXPECT_EQ(1u, count(registry, "[" + folder + "]\r\n")) << mode << "\n" << registry;
        // Four sections with one line feed each. A duplicate section or a stray line would raise
        // the count.
        EXPECT_EQ(static_cast<std::size_t>(kProcesses), count(registry, "\n")) << registry;
    }
}

} // namespace
} // namespace commonlib::test
