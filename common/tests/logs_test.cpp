// The normal and abnormal logs, their rotation and line format, and the diagnostic folder.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "child.h"

namespace commonlib::test
{
namespace
{

namespace fs = std::filesystem;

// A line of exactly 40 octets with its CR LF.
std::string line40(char fill)
{
    // Only the 38 visible characters; each log call appends the CR LF that brings a line to 40
    // octets.
    return std::string(38, fill);
}

// The per-user settings file is where each log reads its on/off switch and its size limit, from
// sections [NormalLog] and [AbnormalLog].
void writeDialogSettings(const Sandbox& sandbox, const std::string& text)
{
    writeFile(sandbox.userData() / "QVNDLG12.ini", text);
}

TEST(Logs, SwitchZeroTurnsOnlyThatLogOff)
{
    Sandbox sandbox;
    writeDialogSettings(sandbox, "[NormalLog]\r\nSwitch=0\r\n");
    std::string out;
    ASSERT_EQ(0, runInChild(
                     sandbox,
                     [](const Api& api, Child& child) {
                         // A call to the switched-off log still returns 0, so the caller cannot
                         // tell a skipped line from a written one.
                         child.say(std::to_string(api.TevComPutNormalLog(0, "normal %d", 1)));
                         child.say(std::to_string(api.TevComPutAbnormalLog(0, "abnormal %d", 2)));
                         child.say(std::to_string(api.TevComPutNormalLog(0, "normal %d", 3)));
                         return 0;
                     },
                     &out));
    EXPECT_EQ("0\n0\n0\n", out);
    EXPECT_FALSE(fs::exists(sandbox.userData() / "QvnNml12.log"));
    // Only the abnormal log exists afterwards, holding just its own formatted line.
    EXPECT_EQ("abnormal 2\r\n", readFile(sandbox.userData() / "QvnAbn12.log"));
}

TEST(Logs, RotationAtTheSizeLimit)
{
    struct Case {
        const char* name;
        const char* maxSize; // [AbnormalLog] LogMaxSize, or null for the default
        std::vector<std::string> messages;
        std::string current;  // expected "QvnAbn12.log"
        std::string previous; // expected "QvnAbn12.bak"
    };
    // big is 148 characters, so with its CR LF it is 150 octets, more than the 100-octet limit on
    // its own.
    const std::string a = line40('a'), b = line40('b'), c = line40('c'), big(148, 'x');
    // With limit 100, a and b fill 80 octets and c would make 120, so the log moves to the .bak
    // file (replacing "older") and c starts a new log. With limit 0, six lines (240 octets) never
    // rotate. big written first goes into an empty log without rotating; the next line then
    // rotates it out. Under the default limit, 120 octets stay in one file.
    const std::vector<Case> cases = {
        {"third line rotates", "100", {a, b, c}, c + "\r\n", a + "\r\n" + b + "\r\n"},
        {"no limit",
         "0",
         {a, b, c, a, b, c},
         a + "\r\n" + b + "\r\n" + c + "\r\n" + a + "\r\n" + b + "\r\n" + c + "\r\n",
         "older\r\n"},
        {"line above the limit", "100", {a, big}, big + "\r\n", a + "\r\n"},
        {"line above the limit first", "100", {big, a}, a + "\r\n", big + "\r\n"},
        {"default limit", nullptr, {a, b, c}, a + "\r\n" + b + "\r\n" + c + "\r\n", "older\r\n"},
    };
    for (const Case& t : cases) {
        Sandbox sandbox;
        writeDialogSettings(sandbox, t.maxSize != nullptr
                                         ? std::string("[AbnormalLog]\r\nLogMaxSize=") + t.maxSize + "\r\n"
                                         : "");
        // A .bak file that already exists shows whether rotation happened: it keeps "older" only
        // if no rotation replaced it.
        writeFile(sandbox.userData() / "QvnAbn12.bak", "older\r\n"); // an older previous file
        std::string out;
        ASSERT_EQ(0, runInChild(
                         sandbox,
                         [&](const Api& api, Child& child) {
                             for (const std::string& m : t.messages)
                                 child.say(std::to_string(api.TevComPutAbnormalLog(0, "%s", m.c_str())));
                             return 0;
                         },
                         &out));
        // Each successful call says "0\n", which is two octets, so this length shows that every
        // call returned 0.
        EXPECT_EQ(t.messages.size() * 2, out.size()) << t.name << ": " << out; // "0\n" per line
        EXPECT_EQ(t.current, readFile(sandbox.userData() / "QvnAbn12.log")) << t.name;
        EXPECT_EQ(t.previous, readFile(sandbox.userData() / "QvnAbn12.bak")) << t.name;
    }
}

TEST(Logs, SizeOfAnExistingFileCountsTowardsTheLimit)
{
    Sandbox sandbox;
    writeDialogSettings(sandbox, "[NormalLog]\r\nLogMaxSize=100\r\n");
    // 70 octets already in the file plus the new 40-octet line would make 110, more than 100, so
    // the file rotates before the first write even though no log call wrote it.
    writeFile(sandbox.userData() / "QvnNml12.log", std::string(70, 'o'));
    ASSERT_EQ(0, resultInChild(sandbox, [](const Api& api) {
                  return api.TevComPutNormalLog(0, "%s", std::string(38, 'n').c_str());
              }));
    EXPECT_EQ(std::string(70, 'o'), readFile(sandbox.userData() / "QvnNml12.bak"));
    EXPECT_EQ(std::string(38, 'n') + "\r\n", readFile(sandbox.userData() / "QvnNml12.log"));
}

TEST(Logs, LineFormat)
{
    Sandbox sandbox;
    fs::create_directories(sandbox.userData());
    std::string out;
    ASSERT_EQ(0, runInChild(
                     sandbox,
                     [](const Api& api, Child& child) {
                         // A leading argument of 1 adds a time stamp in front of the formatted
                         // text; "plain", written with 0, gets none.
                         child.say(std::to_string(
                             api.TevComPutNormalLog(1, ",R,%hu.%hu.%hu.%hu,%ld", 10, 0, 0, 7, 42L)));
                         child.say(std::to_string(api.TevComPutNormalLog(0, "plain")));
                         // 1,100 octets of two-octet characters: cut below 1,024 without splitting one.
                         std::string wide;
                         for (int i = 0; i < 550; ++i)
                             wide += "\xC3\xA9";
                         child.say(std::to_string(api.TevComPutNormalLog(0, "%s", wide.c_str())));
                         return 0;
                     },
                     &out));
    EXPECT_EQ("0\n0\n0\n", out);
    const std::string log = readFile(sandbox.userData() / "QvnNml12.log");
    const std::size_t first = log.find("\r\n");
    ASSERT_NE(std::string::npos, first);
    const std::string stamped = log.substr(0, first);
    // Month/day, hours:minutes:seconds.milliseconds, then the formatted text directly, with only
    // the format's own leading comma as a separator.
    const std::regex format(R"(^(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d)\.(\d\d\d),R,10\.0\.0\.7,42$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(stamped, m, format)) << stamped;
    // Only the month and the hour are range-checked; the other fields are checked for digit count
    // alone.
    EXPECT_GE(std::stoi(m[1]), 1);
    EXPECT_LE(std::stoi(m[1]), 12);
    EXPECT_LE(std::stoi(m[3]), 23);
    std::string wide;
    for (int i = 0; i < 511; ++i)
        wide += "\xC3\xA9"; // 511 whole characters fit 1,023 octets
    // "plain" has no stamp, and the long line loses its final 39 pairs of octets, ending on a
    // whole character.
    EXPECT_EQ(stamped + "\r\nplain\r\n" + wide + "\r\n", log);
}

TEST(Logs, AnotherProcessHoldingTheLogGetsAFileError)
{
    Sandbox sandbox;
    fs::create_directories(sandbox.userData());
    Child owner(sandbox, [](const Api& api, Child& child) {
        child.say(std::to_string(api.TevComPutNormalLog(0, "first")));
        child.hear(); // keeps the log open until told
        child.say(std::to_string(api.TevComPutNormalLog(0, "third")));
        return 0;
    });
    ASSERT_EQ("0", owner.expectLine());
    // While the owner keeps the log open, another process's write fails with a file error and its
    // line is lost, not queued.
    EXPECT_EQ(TEVCOM_ERR_FILE,
              resultInChild(sandbox, [](const Api& api) { return api.TevComPutNormalLog(0, "second"); }));
    owner.tell("go");
    EXPECT_EQ("0", owner.expectLine());
    EXPECT_EQ(0, owner.exitCode());
    // The blocked "second" never appears, and the owner's later write continues the same file.
    EXPECT_EQ("first\r\nthird\r\n", readFile(sandbox.userData() / "QvnNml12.log"));
}

TEST(Logs, PathsThatDoNotFitOrDoNotExist)
{
    // A log path has at most 259 characters: "<per-user data folder>/QvnNml12.log".
    for (const std::size_t folderLength : {246u, 247u}) {
        Sandbox sandbox;
        // The trailing empty component makes base end in a separator, so the padding below joins
        // it directly.
        const std::string base = (sandbox.root / "").string();
        const std::string suffix = "/Quorvin/Paperwell";
        // The padding makes appData followed by the suffix exactly folderLength characters; adding
        // "/QvnNml12.log" (13 characters) gives 259 for 246, which fits, and 260 for 247, which
        // does not.
        const std::string appData = base + std::string(folderLength - base.size() - suffix.size(), 'd');
        sandbox.env["PWL_APPDATA_DIR"] = appData;
        fs::create_directories(appData + suffix);
        const int expected = folderLength == 246 ? 0 : TEVCOM_ERR_BUFFER;
        EXPECT_EQ(expected, resultInChild(sandbox,
                                          [](const Api& api) {
                                              const int normal = api.TevComPutNormalLog(0, "x");
                                              // Both logs must give the same result; if they
                                              // differ the child returns 1, which matches neither
                                              // expected value.
                                              return normal == api.TevComPutAbnormalLog(0, "x") ? normal : 1;
                                          }))
            << folderLength;
        // The log file exists only in the case that fits, so a path that is too long writes
        // nothing.
        EXPECT_EQ(folderLength == 246, fs::exists(appData + suffix + "/QvnNml12.log"));
    }

    // Without an install folder there is no per-user data folder: nothing is written anywhere.
    Sandbox none;
    // An empty install path in the registry leaves no install folder, and so no per-user data
    // folder.
    none.writeRegistry("");
    EXPECT_EQ(TEVCOM_ERR_NO_INSTALL,
              resultInChild(none, [](const Api& api) { return api.TevComPutNormalLog(0, "x"); }));
}

TEST(LogOutDir, DiagnosticFolderFromTheInstallFoldersSettings)
{
    struct Case {
        const char* name;
        std::string settings; // install-folder QVNDLG12.ini, or "" for none
        int size;
        std::string first;  // "rc folder" of the first call
        std::string second; // of a second call with room to spare
    };
    // long227 is 227 characters including its leading '/', the longest path the table below
    // accepts; long228 is one more.
    const std::string long227 = "/" + std::string(226, 'p');
    const std::string long228 = "/" + std::string(227, 'p');
    // Trailing separators are removed except for a lone "/". A path too long, empty, or too big
    // for the destination gives the error code with "/tmp" written instead. In every case where
    // the first call fails, the second call, with 300 octets, returns 0 and "/tmp".
    const std::vector<Case> cases = {
        {"no file", "", 261, "0 /tmp", "0 /tmp"},
        {"no key", "[DebugLog]\r\n", 261, "0 /tmp", "0 /tmp"},
        {"trailing separators", "[DebugLog]\r\nPath=/var/diag///\r\n", 261, "0 /var/diag", "0 /var/diag"},
        {"root", "[DebugLog]\r\nPath=/\r\n", 261, "0 /", "0 /"},
        {"227 characters", "[DebugLog]\r\nPath=" + long227 + "\r\n", 261, "0 " + long227, "0 " + long227},
        {"228 characters", "[DebugLog]\r\nPath=" + long228 + "\r\n", 261, "-9999 /tmp", "0 /tmp"},
        {"empty", "[DebugLog]\r\nPath=\r\n", 261, "-9999 /tmp", "0 /tmp"},
        {"longer than the destination", "[DebugLog]\r\nPath=/var/diagnostics\r\n", 10, "-9999 /tmp",
         "0 /tmp"},
    };
    for (const Case& c : cases) {
        Sandbox sandbox;
        if (!c.settings.empty())
            writeFile(sandbox.install / "QVNDLG12.ini", c.settings);
        std::string out;
        ASSERT_EQ(0, runInChild(
                         sandbox,
                         [&](const Api& api, Child& child) {
                             // 300 octets is the "room to spare" of the second call, larger than
                             // any path in the table.
                             char dest[300];
                             int rc = api.TevComGetLogOutDir(dest, c.size);
                             child.say(std::to_string(rc) + " " + dest);
                             rc = api.TevComGetLogOutDir(dest, sizeof dest);
                             child.say(std::to_string(rc) + " " + dest);
                             // A null destination and a 2-octet one (too small for any folder
                             // here) return the same code.
                             child.say(std::to_string(api.TevComGetLogOutDir(nullptr, 261)) + " " +
                                       std::to_string(api.TevComGetLogOutDir(dest, 2)));
                             return 0;
                         },
                         &out));
        EXPECT_EQ(c.first + "\n" + c.second + "\n-9000 -9000\n", out) << c.name;
    }
}

} // namespace
} // namespace commonlib::test
