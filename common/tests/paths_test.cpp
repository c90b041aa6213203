// Install and per-user folders, path tables and their getters, operating-system codes, install mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "child.h"
#include "state.h"

namespace commonlib::test
{
namespace
{

namespace fs = std::filesystem;

TEST(PathJoin, InsertsOneSeparatorAndRefusesWhatDoesNotFit)
{
    struct Case {
        const char* folder;
        const char* name;
        std::size_t capacity;
        int rc;
        const char* expected;
    };
    // "/abc/de" is 7 characters plus its NUL, exactly 8; "def" would need 9, so the join fails and
    // leaves dest as it was.
    static const Case cases[] = {
        {"/a", "b", 16, 0, "/a/b"},
        {"/a/", "b", 16, 0, "/a/b"},
        {"/a", "/b", 16, 0, "/a/b"},
        {"/a/", "/b", 16, 0, "/a/b"},    // the name's leading separator is dropped
        {"/abc", "de", 8, 0, "/abc/de"}, // exactly fits with its NUL
        {"/abc", "def", 8, TEVCOM_ERR_BUFFER, "untouched"},
    };
    for (const Case& c : cases) {
        // Prefilled so a failed join can be told from one that wrote a partial path.
        char dest[32] = "untouched";
        // The span's size, not dest's 32 octets, is the capacity the join must respect.
        EXPECT_EQ(c.rc, joinPath(c.folder, c.name, std::span<char>(dest, c.capacity)))
            << c.folder << " + " << c.name;
        EXPECT_STREQ(c.expected, dest) << c.folder << " + " << c.name;
    }
}

// What the getters say in a child, one line per answer.
std::vector<std::string> folderAnswers(const Sandbox& sandbox)
{
    std::string out;
    // EXPECT rather than ASSERT because the function returns a value; callers then catch a short
    // result with their size assertion.
    EXPECT_EQ(0, runInChild(
                     sandbox,
                     [](const Api& api, Child& child) {
                         char install[TEVCOM_MAX_PATH + 1] = {};
                         child.say(std::to_string(api.TevComGetInstallPath(install, sizeof install)) + " " +
                                   install);
                         // A null destination with size 0 still returns the stored path, which is
                         // how each path is read here without a buffer.
                         child.say(api.TevComGetApplicationDataPath(nullptr, 0));
                         child.say(api.TevComGetMyDocumentsPath(nullptr, 0));
                         child.say(std::to_string(api.TevComGetReferenceFolder()));
                         for (int i = 0; i < TEVCOM_INI_USER_COUNT; ++i)
                             child.say(api.TevComGetFullPathFileName(i, nullptr, 0));
                         for (int i = 0; i < TEVCOM_INI_COUNT; ++i)
                             child.say(api.TevComGetConfigPathWithInstDir(i));
                         return 0;
                     },
                     &out));
    return splitLines(out);
}

TEST(Folders, PerUserFoldersOfAnOrdinaryUser)
{
    Sandbox sandbox;
    sandbox.writeRegistry(sandbox.install.string() + "/"); // one trailing separator is removed
    const auto lines = folderAnswers(sandbox);
    // Four fixed lines, then six per-user and seven install-folder paths.
    ASSERT_EQ(4u + 6u + 7u, lines.size());
    const std::string install = sandbox.install.string();
    EXPECT_EQ("0 " + install, lines[0]);
    EXPECT_EQ((sandbox.appData / "Quorvin/Paperwell").string(), lines[1]);
    EXPECT_EQ((sandbox.documents / "Quorvin/Paperwell").string(), lines[2]);
    // 1 goes with per-user folders in use; the tests where settings stay in the install folder
    // expect 0.
    EXPECT_EQ("1", lines[3]);
    EXPECT_EQ((sandbox.userData() / "QVNDLG12.ini").string(), lines[4]);
    EXPECT_EQ((sandbox.userData() / "QVNDEV12.ini").string(), lines[9]);
    // The install-folder table lists the same first file name as the per-user one, but in the
    // install folder.
    EXPECT_EQ(install + "/QVNDLG12.ini", lines[10]);
    EXPECT_EQ(install + "/QvnHInfo.txt", lines[13]);
    EXPECT_EQ(install + "/QvnLci12.ini", lines[16]);
}

TEST(Folders, SystemAccountAndOlderSystemsKeepSettingsInTheInstallFolder)
{
    struct Case {
        const char* user;
        const char* osVersion;
    };
    // The SYSTEM account on two newer versions and an ordinary user on an older one all lose the
    // per-user folders.
    for (const Case& c : {Case{"SYSTEM", "2.5.0"}, Case{"SYSTEM", "2.6.0"}, Case{"tester", "1.4.10"}}) {
        Sandbox sandbox;
        sandbox.env["PWL_USER_NAME"] = c.user;
        sandbox.env["PWL_OS_VERSION"] = c.osVersion;
        const auto lines = folderAnswers(sandbox);
        ASSERT_EQ(17u, lines.size());
        const std::string install = sandbox.install.string();
        // Application data and documents both become the install folder, and so do the settings
        // files.
        EXPECT_EQ(install, lines[1]) << c.user << " " << c.osVersion;
        EXPECT_EQ(install, lines[2]);
        EXPECT_EQ("0", lines[3]);
        EXPECT_EQ(install + "/QVNDLG12.ini", lines[4]);
    }
}

TEST(Folders, WithoutAUsableInstallFolderEveryGetterIsEmpty)
{
    struct Case {
        const char* name;
        std::string registryExtra;
        bool withPath;
        std::string installPrefix; // "0 ..." when the install path itself is still known
    };
    Sandbox probe; // only for the missing folder's name
    const std::string missing = (probe.root / "nowhere").string();
    // The first three cases leave no install path at all; an absolute path that names no folder is
    // still reported with 0, yet every other getter returns "".
    const std::vector<Case> cases = {
        {"no value", "", false, "-3 "},
        {"wrong type", "InstallPath=dword:5\n", false, "-3 "},
        {"relative", "InstallPath=install\n", false, "-3 "},
        {"not a folder", "InstallPath=" + missing + "\n", false, "0 " + missing},
    };
    for (const Case& c : cases) {
        Sandbox sandbox;
        sandbox.writeRegistry("", c.registryExtra);
        const auto lines = folderAnswers(sandbox);
        ASSERT_EQ(17u, lines.size()) << c.name;
        EXPECT_EQ(c.installPrefix, lines[0]) << c.name;
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (i != 3) {
                EXPECT_EQ("", lines[i]) << c.name << " line " << i;
            }
    }
}

TEST(Folders, DestinationsReceiveAPathOnlyWithRoomForItsNul)
{
    Sandbox sandbox;
    std::string out;
    ASSERT_EQ(0,
              runInChild(
                  sandbox,
                  [](const Api& api, Child& child) {
                      // Read first with a null buffer to learn the exact length that the
                      // destinations below are sized against.
                      const std::string stored = api.TevComGetFullPathFileName(0, nullptr, 0);
                      const int length = static_cast<int>(stored.size());
                      char dest[TEVCOM_MAX_PATH + 1];
                      auto attempt = [&](auto call) {
                          std::strcpy(dest, "untouched");
                          const std::string result = call();
                          return result + "|" + dest;
                      };
                      // A destination exactly as long as the path has no room for its NUL, so
                      // nothing is written and the result is "".
                      child.say(attempt([&] { return api.TevComGetFullPathFileName(0, dest, length); }));
                      // One more octet is enough: the path is copied and also returned.
                      child.say(attempt([&] { return api.TevComGetFullPathFileName(0, dest, length + 1); }));
                      // Three octets cannot hold the application-data folder, so dest stays
                      // untouched.
                      child.say(attempt([&] { return api.TevComGetApplicationDataPath(dest, 3); }));
                      child.say(attempt([&] { return api.TevComGetFullPathFileName(6, dest, 261); }));
                      // A negative index is out of range and writes nothing.
                      child.say(attempt([&] { return api.TevComGetFullPathFileName(-1, dest, 261); }));
                      // Index 7 is one past the seven install-folder files, so the result is "".
                      child.say(api.TevComGetConfigPathWithInstDir(7));
                      char install[TEVCOM_MAX_PATH + 1];
                      // The install folder's length, worked out by removing the first file's
                      // separator and name from the first install-folder path.
                      const int installLength =
                          static_cast<int>(std::strlen(api.TevComGetConfigPathWithInstDir(0))) -
                          static_cast<int>(std::strlen("/QVNDLG12.ini"));
                      // The same NUL rule again: exactly the length fails, one more succeeds, and
                      // a null destination gets the code shared by the other null-argument calls.
                      child.say(std::to_string(api.TevComGetInstallPath(install, installLength)) + " " +
                                std::to_string(api.TevComGetInstallPath(install, installLength + 1)) + " " +
                                std::to_string(api.TevComGetInstallPath(nullptr, 261)));
                      // Said last so the parent can compare the earlier answers against the full
                      // path.
                      child.say(stored);
                      return 0;
                  },
                  &out));
    const auto lines = splitLines(out);
    ASSERT_EQ(8u, lines.size());
    const std::string stored = lines[7];
    EXPECT_EQ("|untouched", lines[0]);
    EXPECT_EQ(stored + "|" + stored, lines[1]);
    EXPECT_EQ("|untouched", lines[2]);
    EXPECT_EQ("|untouched", lines[3]); // index 6 has no per-user copy
    EXPECT_EQ("|untouched", lines[4]);
    EXPECT_EQ("", lines[5]);
    EXPECT_EQ("-9001 0 -9000", lines[6]);
}

TEST(OsVersion, CodesFromVersionAndProductOptions)
{
    struct Case {
        const char* version;
        const char* productOptions; // registry lines, or ""
        int code;
    };
    static const Case cases[] = {
        {"1.4.0", "", TEVCOM_OS_WIN95},
        {"1.4.10", "", TEVCOM_OS_WIN98},
        {"1.4.90", "", TEVCOM_OS_WINME},
        {"2.4.0", "ProductType=WinNT\n", TEVCOM_OS_NT4_WORKSTATION},
        {"2.4.0", "ProductType=ServerNT\n", TEVCOM_OS_NT4_SERVER},
        {"2.4.0", "ProductType=ServerNT\nProductSuite=multi:Enterprise|Terminal Server\n",
         TEVCOM_OS_NT4_TERMINAL_SERVER},
        {"2.4.0", "ProductType=ServerNT\nProductSuite=multi:Terminal Server Lite\n", TEVCOM_OS_NT4_SERVER},
        {"2.5.0", "ProductType=WinNT\n", TEVCOM_OS_W2K_WORKSTATION},
        {"2.5.0", "ProductType=LanmanNT\n", TEVCOM_OS_W2K_SERVER},
        {"2.5.0", "", TEVCOM_OS_W2K_WORKSTATION}, // unreadable: a workstation
        {"2.5.1.2", "ProductType=ServerNT\n", TEVCOM_OS_XP},
        {"2.5.2", "", TEVCOM_OS_SERVER_2003},
        {"2.6.0", "", TEVCOM_OS_VISTA},
        {"2.6.1", "", TEVCOM_OS_XP}, // not listed
        {"2.3.51", "", TEVCOM_OS_XP},
    };
    // Each case is a fresh sandbox, so a code from one case cannot carry over into the next.
    for (const Case& c : cases) {
        Sandbox sandbox;
        sandbox.env["PWL_OS_VERSION"] = c.version;
        // Product options are written only when the case has some; otherwise the registry keeps
        // the sandbox's default content.
        if (*c.productOptions != '\0')
            sandbox.writeRegistry(
                sandbox.install.string(),
                std::string("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions]\n") +
                    c.productOptions);
        const int code = resultInChild(sandbox, [](const Api& api) { return api.TevComGetOsVersion(); });
        EXPECT_EQ(c.code, code) << c.version << " " << c.productOptions;
    }
}

TEST(OsVersion, DebugSettingsOverrideTheCodeForTheWholeProcess)
{
    Sandbox sandbox;
    // The debug settings file replaces the code from the version variable, which this sandbox does
    // not set.
    writeFile(sandbox.debugIni(), "[Debug]\nOsVersion=25\n");
    EXPECT_EQ(25, resultInChild(sandbox, [](const Api& api) { return api.TevComGetOsVersion(); }));

    // A code without the NT bit also turns the per-user folders off.
    writeFile(sandbox.debugIni(), "[Debug]\r\nOsVersion=3\r\n");
    const auto lines = folderAnswers(sandbox);
    ASSERT_EQ(17u, lines.size());
    // The per-user folder getters now return the install folder, and the reference folder is 0.
    EXPECT_EQ(sandbox.install.string(), lines[1]);
    EXPECT_EQ("0", lines[3]);
}

TEST(InstallMode, ServerCodesReadTheInstalledMode)
{
    struct Case {
        const char* version;
        const char* registry;
        int mode;
    };
    // On the server codes, a dword value of 0 gives service mode and any other dword gives program
    // mode; a missing value or one of another type means no install. 2.5.1 ignores the value, and
    // 2.6.0 gives program mode without one.
    static const Case cases[] = {
        {"2.5.2", "SlmdInstalledMode=dword:0\n", TEVCOM_SLMD_SERVICE_MODE},
        {"2.5.2", "SlmdInstalledMode=dword:1\n", TEVCOM_SLMD_PROGRAM_MODE},
        {"2.5.2", "SlmdInstalledMode=dword:7\n", TEVCOM_SLMD_PROGRAM_MODE},
        {"2.5.2", "", TEVCOM_ERR_NO_INSTALL},
        {"2.5.2", "SlmdInstalledMode=0\n", TEVCOM_ERR_NO_INSTALL},          // a string is the wrong type
        {"2.5.0", "SlmdInstalledMode=dword:0\n", TEVCOM_SLMD_SERVICE_MODE}, // 2000 server
        {"2.5.1", "SlmdInstalledMode=dword:0\n", TEVCOM_SLMD_PROGRAM_MODE},
        {"2.6.0", "", TEVCOM_SLMD_PROGRAM_MODE},
    };
    for (const Case& c : cases) {
        Sandbox sandbox;
        sandbox.env["PWL_OS_VERSION"] = c.version;
        // Every case gets the same server product type, so only the version and the installed-mode
        // value differ.
        sandbox.writeRegistry(sandbox.install.string(),
                              std::string(c.registry) +
                                  "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ProductOptions]\n"
                                  "ProductType=LanmanNT\n");
        std::string out;
        ASSERT_EQ(0, runInChild(
                         sandbox,
                         [](const Api& api, Child& child) {
                             child.say(std::to_string(api.TevComGetInstallModeOfSlmd()));
                             return 0;
                         },
                         &out));
        EXPECT_EQ(std::to_string(c.mode) + "\n", out) << c.version << " " << c.registry;
    }
}

TEST(HostAnswers, WritableFolderSecurityAttributesAndFirewall)
{
    Sandbox sandbox;
    const fs::path readOnly = sandbox.root / "readonly";
    fs::create_directories(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    std::string out;
    ASSERT_EQ(0,
              runInChild(
                  sandbox,
                  [&](const Api& api, Child& child) {
                      // The sandbox root must be writable; a missing folder gives 0.
                      child.say(std::to_string(api.TevComIsWritablePath(sandbox.root.c_str())));
                      child.say(std::to_string(api.TevComIsWritablePath((sandbox.root / "nowhere").c_str())));
                      child.say(std::to_string(api.TevComIsWritablePath(readOnly.c_str())));
                      TevComSecurityAttributes copy{};
                      // The call must return its own record, not the argument, after copying that
                      // record into the argument.
                      TevComSecurityAttributes* own = api.TevComGetDefSecurityAttributes(&copy);
                      // The copy must match the record field by field: full length, no
                      // inheritance, the same descriptor pointer, descriptor revision 1 and no
                      // DACL.
                      const bool same = own != nullptr && own != &copy && copy.nLength == sizeof copy &&
                                        own->nLength == sizeof copy && copy.bInheritHandle == 0 &&
                                        copy.lpSecurityDescriptor == own->lpSecurityDescriptor &&
                                        copy.lpSecurityDescriptor != nullptr &&
                                        copy.lpSecurityDescriptor->revision == 1 &&
                                        copy.lpSecurityDescriptor->dacl == nullptr;
                      // A null argument still returns the same record, so copying out is optional.
                      child.say(same && api.TevComGetDefSecurityAttributes(nullptr) == own ? "attributes"
                                                                                           : "bad");
                      // Expected to return 0, the same result for every sandbox.
                      child.say(std::to_string(api.TevComShowWarningForWFWExceptions()));
                      return 0;
                  },
                  &out));
    ::chmod(readOnly.c_str(), 0755);
    const auto lines = splitLines(out);
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("1", lines[0]);
    EXPECT_EQ("0", lines[1]);
    if (::geteuid() != 0) {
        EXPECT_EQ("0", lines[2]); // the superuser may write anywhere
    }
    EXPECT_EQ("attributes", lines[3]);
    EXPECT_EQ("0", lines[4]);
    // The probe leaves nothing behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(sandbox.root))
        ++entries;
    // Counting the root's entries shows the writable-path probes created no temporary file.
    EXPECT_EQ(6u, entries); // install, config, Documents, objects, registry.ini, readonly
}

TEST(FileVersion, ReadsTheVersionSidecar)
{
    Sandbox sandbox;
    const fs::path program = sandbox.root / "app";
    writeFile(program, "");
    const std::string longVersion(100, '9');
    // The program's version data is read from a ".version" sidecar file that sits next to it.
    writeFile(sandbox.root / "app.version",
              "[VarFileInfo]\nTranslation=0409 04b0, 0407 04E4\n"
              "[StringFileInfo\\040904B0]\nFileDescription=Imaging program\n"
              "FileVersion=" +
                  longVersion +
                  "\nOriginalFilename=app\n"
                  "InternalName=APP\n[StringFileInfo\\040704E4]\nProductName=other\n");
    writeFile(sandbox.root / "bad", "");
    // A Translation value that is not a language and code-page pair makes the sidecar unusable.
    writeFile(sandbox.root / "bad.version", "[VarFileInfo]\nTranslation=none\n");
    std::string out;
    ASSERT_EQ(0, runInChild(
                     sandbox,
                     [&](const Api& api, Child& child) {
                         TevComFileVersionInfo info;
                         // Filled with 'x' so that any field the call does not clear would show up
                         // in the output.
                         std::memset(&info, 'x', sizeof info);
                         child.say(std::to_string(api.TevComGetFileVersionInfo(program.c_str(), &info)));
                         child.say(std::string(info.FileDescription) + "|" + info.FileVersion + "|" +
                                   info.ProductName + "|" + info.OriginalFilename + "|" + info.InternalName +
                                   "|" + info.CompanyName);
                         std::memset(&info, 'x', sizeof info);
                         const int rcBad =
                             api.TevComGetFileVersionInfo((sandbox.root / "bad").c_str(), &info);
                         const bool cleared = info.FileDescription[0] == '\0' && info.InternalName[0] == '\0';
                         child.say(std::to_string(rcBad) + " " +
                                   std::to_string(
                                       api.TevComGetFileVersionInfo((sandbox.root / "none").c_str(), &info)) +
                                   " " + std::to_string(api.TevComGetFileVersionInfo(nullptr, &info)) +
                                   (cleared ? " cleared" : ""));
                         return 0;
                     },
                     &out));
    const auto lines = splitLines(out);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("0", lines[0]);
    // The first language pair picks its section even though the hex digits differ in case.
    // ProductName sits only in the other language's section and CompanyName is absent, so both are
    // empty. The 100-character version is cut to 67.
    EXPECT_EQ("Imaging program|" + std::string(67, '9') + "||app|APP|", lines[1]);
    // An unusable sidecar and a program with no sidecar give the same error, a null path a
    // different one, and the failed call cleared the fields.
    EXPECT_EQ("-9999 -9999 -9000 cleared", lines[2]);
}

} // namespace
} // namespace commonlib::test
