// The cross-process window registry: finding another process's window and activating it.
#include "fixture.hpp"

#include "platform/error.h"
#include "platform/messages.h"
#include "platform/windows.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pftest
{
namespace
{

class WindowsTest : public PlatformTest
{
};

// A window peer's first line is "ready <processId> <window>", the reference pfFindWindow should
// return. On a malformed line the fields stay zero and the word check fails.
PfWindowRef parseReady(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    PfWindowRef ref{};
    in >> word >> ref.processId >> ref.window;
    EXPECT_EQ(word, "ready");
    return ref;
}

TEST_F(WindowsTest, WindowOfAnotherProcessIsFoundByClassAndTitleUntilItEnds)
{
    Peer owner({"window", "VANT_SLMD", "Lookup"});
    PfWindowRef expected = parseReady(owner.readLine());
    ASSERT_NE(expected.window, 0u);

    struct Case {
        const char* className;
        const char* title;
        int found;
    };
    // Class and title match exactly, case included, and null matches any. A class prefix does not
    // match.
    const Case cases[] = {
        {"VANT_SLMD", nullptr, 1}, {nullptr, "Lookup", 1},    {"VANT_SLMD", "Lookup", 1},
        {"VANT_SLMD", "Other", 0}, {"vant_slmd", nullptr, 0}, {"VANT", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.className ? c.className : "(any)") + " / " +
                     (c.title ? c.title : "(any)"));
        PfWindowRef ref{};
        ASSERT_EQ(pfFindWindow(c.className, c.title, &ref), c.found);
        if (c.found) {
            EXPECT_EQ(ref.processId, expected.processId);
            EXPECT_EQ(ref.window, expected.window);
        }
    }
    owner.closeInput(); // the owner closes its window and ends
    EXPECT_EQ(owner.wait(), 0);
    // Once the owner has ended its entry is gone; a null reference is accepted when only presence
    // matters.
    EXPECT_EQ(pfFindWindow("VANT_SLMD", nullptr, nullptr), 0);
}

TEST_F(WindowsTest, EntryOfAKilledProcessIsGone)
{
    Peer owner({"window", "TEV_SLMD", "TEV_SLMD"});
    parseReady(owner.readLine());
    ASSERT_EQ(pfFindWindow("TEV_SLMD", nullptr, nullptr), 1);
    // A killed owner cannot remove its own entry, yet the lookup must no longer find it.
    owner.kill();
    owner.wait();
    EXPECT_EQ(pfFindWindow("TEV_SLMD", nullptr, nullptr), 0);
}

// Also with a root folder too long for a socket address, which is then reached through the
// process's descriptor of the folder.
TEST_F(WindowsTest, BringToForegroundReachesTheOwnersProcedure)
{
    // PWL_OBJECT_DIR is set before the peer starts so both processes use the same folder. The deep
    // case puts the root over 120 characters below the test folder.
    for (bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "long root folder" : "short root folder");
        std::string root = deep ? path(std::string(60, 'd') + "/" + std::string(60, 'e')) : path("objects");
        std::filesystem::create_directories(std::filesystem::path(root).parent_path());
        ::setenv("PWL_OBJECT_DIR", root.c_str(), 1);
        Peer owner({"window", "Viewer", "Mailbox viewer"});
        parseReady(owner.readLine());
        PfWindowRef ref{};
        ASSERT_EQ(pfFindWindow("Viewer", nullptr, &ref), 1);
        // The activation crosses to the owner, which reports it by printing "activated".
        ASSERT_EQ(pfBringWindowToForeground(&ref), 1);
        EXPECT_EQ(owner.readLine(), "activated");
        owner.closeInput();
        owner.wait();
        // Once the owner has ended, the old reference no longer activates anything.
        EXPECT_EQ(pfBringWindowToForeground(&ref), 0);
    }
}

TEST_F(WindowsTest, OwnWindowIsRegisteredWhileItExists)
{
    int activations = 0;
    // The procedure captures nothing. The counter reaches it through the user data given to
    // pfCreateWindow.
    auto proc = [](PfWindow window, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message == PF_WM_ACTIVATE)
            ++*static_cast<int*>(pfGetWindowUserData(window));
        return 0;
    };
    PfWindow window = pfCreateWindow("Own", "Own title", proc, &activations, PF_WINDOW_REGISTERED);
    ASSERT_NE(window, 0u);
    // Without PF_WINDOW_REGISTERED the window is invisible to pfFindWindow but is still found by
    // pfFindLocalWindow.
    PfWindow hidden = pfCreateWindow("Hidden", "Hidden", proc, &activations, 0);
    PfWindowRef ref{};
    ASSERT_EQ(pfFindWindow(nullptr, "Own title", &ref), 1);
    EXPECT_EQ(ref.processId, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(ref.window, window);
    EXPECT_EQ(pfFindWindow("Hidden", nullptr, nullptr), 0);
    EXPECT_EQ(pfFindLocalWindow("Hidden", nullptr), hidden);
    EXPECT_EQ(pfFindLocalWindow(nullptr, "Own title"), window);
    EXPECT_EQ(pfFindLocalWindow("Own", "Hidden"), 0u);
    // The activation arrives as a message; the count changes only once pfGetMessage and
    // pfDispatchMessage run it through proc.
    ASSERT_EQ(pfBringWindowToForeground(&ref), 1);
    PfMessage msg{};
    ASSERT_EQ(pfGetMessage(&msg, 0, 0, 0), 1);
    pfDispatchMessage(&msg);
    EXPECT_EQ(activations, 1);
    pfDestroyWindow(window);
    pfDestroyWindow(hidden);
    // Destroying the window removes its registration.
    EXPECT_EQ(pfFindWindow("Own", nullptr, nullptr), 0);
}

TEST_F(WindowsTest, OwnWindowOfAClassComesBeforeAnotherProcesssWindow)
{
    Peer other({"window", "TEVCNDRV", "VantScan"});
    PfWindowRef theirs = parseReady(other.readLine());
    auto proc = [](PfWindow, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
    PfWindow mine = pfCreateWindow("TEVCNDRV", "VantScan", proc, nullptr, PF_WINDOW_REGISTERED);
    ASSERT_NE(mine, 0u);
    PfWindowRef ref{};
    // With both windows registered, this process's own window is returned first. After it is
    // destroyed, the other process's window is found.
    ASSERT_EQ(pfFindWindow("TEVCNDRV", nullptr, &ref), 1);
    EXPECT_EQ(ref.processId, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(ref.window, mine);
    pfDestroyWindow(mine);
    ASSERT_EQ(pfFindWindow("TEVCNDRV", nullptr, &ref), 1);
    EXPECT_EQ(ref.processId, theirs.processId);
}

// A service's window (here as root) takes foreground requests from another user's program.
TEST_F(WindowsTest, AnotherUserCanFindAndActivateAServiceWindow)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs uid 0 to play a second user";
    ::chmod(folder().c_str(), 0755);
    auto proc = [](PfWindow, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
    PfWindow window = pfCreateWindow("TEV_SLMD", "TEV_SLMD", proc, nullptr, PF_WINDOW_REGISTERED);
    ASSERT_NE(window, 0u);
    // The peer runs as uid 65534, which needs root, and must find and activate this window; it
    // prints 1 on success.
    EXPECT_EQ(runPeer({"as-uid", "65534", "activate", "TEV_SLMD"}), "1\n");
    PfMessage msg{};
    // The request arrives in this process's queue as PF_WM_ACTIVATE for this window.
    ASSERT_EQ(pfGetMessage(&msg, 0, 0, 0), 1);
    EXPECT_EQ(msg.window, window);
    EXPECT_EQ(msg.message, static_cast<uint32_t>(PF_WM_ACTIVATE));
    pfDestroyWindow(window);
}

} // namespace
} // namespace pftest
