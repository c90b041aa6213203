// Host answers and their PWL_ overrides.
#include "fixture.hpp"

#include "platform/error.h"
#include "platform/host.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace pftest
{
namespace
{

class HostTest : public PlatformTest
{
};

// Calls a getter that fills a buffer; a zero result becomes "(failed)", so a failure shows in the
// expectation instead of an empty string.
std::string answer(int (*get)(char*, size_t))
{
    char out[4096];
    return get(out, sizeof out) ? std::string(out) : std::string("(failed)");
}

// With overrides set here and by SetUp, each host answer comes from a PWL_ variable.
TEST_F(HostTest, OverridesReplaceEveryHostAnswer)
{
    ::setenv("PWL_USER_NAME", "alice", 1);
    ::setenv("PWL_OS_VERSION", "1.4.10", 1);
    EXPECT_EQ(answer(pfGetUserName), "alice");
    EXPECT_EQ(pfIsSystemAccount(), 0);
    EXPECT_EQ(answer(pfGetAppDataFolder), path("appdata"));
    EXPECT_EQ(answer(pfGetDocumentsFolder), path("documents"));
    EXPECT_STREQ(pfDebugIniPath(), path("Debug.ini").c_str());
    PfOsVersion v{};
    pfGetOsVersion(&v);
    // "1.4.10" is read as platform id, major and minor: 1, 4 and 10.
    EXPECT_EQ(v.platformId, 1u);
    EXPECT_EQ(v.major, 4u);
    EXPECT_EQ(v.minor, 10u);
    ::setenv("PWL_USER_NAME", "SYSTEM", 1);
    // The user name SYSTEM alone makes pfIsSystemAccount answer 1.
    EXPECT_EQ(pfIsSystemAccount(), 1);
    EXPECT_EQ(pfGetCurrentProcessId(), static_cast<uint32_t>(getpid()));
}

TEST_F(HostTest, OsVersionDefaultsToNt52AndIgnoresMalformedOverrides)
{
    // An empty or malformed value falls back to the default {2, 5, 2, 0}: "2.5" has too few parts,
    // "2.5.1x" has trailing text and "vista" is no number; a fourth part sets servicePackMajor,
    // and "2.6.0" keeps its service pack 0.
    const std::pair<const char*, PfOsVersion> cases[] = {
        {"", {2, 5, 2, 0}},    {"2.6.0", {2, 6, 0, 0}},  {"2.5.1.2", {2, 5, 1, 2}},
        {"2.5", {2, 5, 2, 0}}, {"2.5.1x", {2, 5, 2, 0}}, {"vista", {2, 5, 2, 0}},
    };
    for (const auto& [text, expected] : cases) {
        ::setenv("PWL_OS_VERSION", text, 1);
        PfOsVersion v{};
        pfGetOsVersion(&v);
        EXPECT_EQ(v.platformId, expected.platformId) << text;
        EXPECT_EQ(v.major, expected.major) << text;
        EXPECT_EQ(v.minor, expected.minor) << text;
        EXPECT_EQ(v.servicePackMajor, expected.servicePackMajor) << text;
    }
}

// Without overrides, app data is $HOME/.config unless XDG_CONFIG_HOME is set, and documents is
// $HOME/Documents unless user-dirs.dirs names XDG_DOCUMENTS_DIR.
TEST_F(HostTest, FoldersComeFromXdgWithoutOverrides)
{
    ::unsetenv("PWL_APPDATA_DIR");
    ::unsetenv("PWL_DOCUMENTS_DIR");
    ::unsetenv("PWL_DEBUG_INI");
    ::setenv("HOME", path("home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(answer(pfGetAppDataFolder), path("home/.config"));
    EXPECT_EQ(answer(pfGetDocumentsFolder), path("home/Documents"));
    std::filesystem::create_directories(path("home/.config"));
    writeFile(path("home/.config/user-dirs.dirs"), "# written by xdg-user-dirs-update\n"
                                                   "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                   "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // "$HOME/Dokumente" from user-dirs.dirs comes back with $HOME expanded.
    EXPECT_EQ(answer(pfGetDocumentsFolder), path("home/Dokumente"));
    ::setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
    // XDG_CONFIG_HOME replaces $HOME/.config whole.
    EXPECT_EQ(answer(pfGetAppDataFolder), path("config"));
    // The debug settings file sits beside the registry stand-in file.
    EXPECT_STREQ(pfDebugIniPath(), path("Debug.ini").c_str());
}

TEST_F(HostTest, AnswerThatDoesNotFitIsNotCopied)
{
    ::setenv("PWL_USER_NAME", "bob", 1);
    // "bob" needs four bytes with its terminator, so a size of 3 fails with INSUFFICIENT_BUFFER
    // and leaves out untouched, while a size of 4 fits.
    char out[4] = "xyz";
    EXPECT_EQ(pfGetUserName(out, 3), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_INSUFFICIENT_BUFFER));
    EXPECT_STREQ(out, "xyz");
    EXPECT_EQ(pfGetUserName(out, 4), 1);
    EXPECT_STREQ(out, "bob");
}

TEST_F(HostTest, RootIsTheSystemAccount)
{
    // Runs only as root, whose name is reported as SYSTEM.
    if (getuid() != 0)
        GTEST_SKIP() << "needs uid 0";
    EXPECT_EQ(answer(pfGetUserName), "SYSTEM");
    EXPECT_EQ(pfIsSystemAccount(), 1);
}

} // namespace
} // namespace pftest
