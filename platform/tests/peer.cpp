// The other process of the platform tests: one mode per role, driven by arguments and
// standard input, answering on standard output.
#include "platform/error.h"
#include "platform/library.h"
#include "platform/messages.h"
#include "platform/objects.h"
#include "platform/profile.h"
#include "platform/windows.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{

// Every answer is one line. std::endl flushes it so the waiting test reads it at once.
void say(const std::string& line)
{
    std::cout << line << std::endl; // flushed: the test reads it at once
}

// Blocks until the test closes our standard input.
void waitForInputEnd()
{
    // Reads and discards lines until end of input. A test that closes our input releases this
    // wait.
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
}

unsigned long number(const char* text)
{
    // Base 0 accepts decimal, octal or 0x hex. Text that is not a number gives 0, since nothing is
    // checked.
    return std::strtoul(text, nullptr, 0);
}

// Creates one object of the given kind and reports "ready" followed by whether it already existed.
// size is used only for "shm", where it defaults to 64 when absent. An unknown kind leaves handle
// null and is reported as an error with whatever the last error is.
int holdObject(const std::string& kind, const char* name, const char* size)
{
    int existed = -1;
    PfHandle handle = nullptr;
    if (kind == "event")
        handle = pfCreateEvent(name, 1, 0, &existed);
    else if (kind == "mutex")
        handle = pfCreateMutex(name, 0, &existed);
    else if (kind == "mutex-owned")
        handle = pfCreateMutex(name, 1, &existed);
    else if (kind == "semaphore")
        handle = pfCreateSemaphore(name, 0, 1, &existed);
    else if (kind == "shm")
        handle = pfCreateSharedMemory(name, size != nullptr ? number(size) : 64, &existed);
    if (handle == nullptr) {
        say("error " + std::to_string(pfGetLastError()));
        return 1;
    }
    say("ready " + std::to_string(existed));
    waitForInputEnd();
    return 0; // ends without closing or releasing anything
}

// A global, so the detached thread's captureless lambda can post the close to it.
PfWindow mainWindow = 0;

// Tells the test on standard output when the window is activated. On PF_WM_CLOSE it destroys the
// window and posts quit, which ends runWindow's loop.
intptr_t windowProc(PfWindow window, uint32_t message, uintptr_t, intptr_t)
{
    if (message == PF_WM_ACTIVATE)
        say("activated");
    if (message == PF_WM_CLOSE) {
        pfDestroyWindow(window);
        pfPostQuitMessage(0);
    }
    return 0;
}

int runWindow(const char* className, const char* title)
{
    mainWindow = pfCreateWindow(className, title, windowProc, nullptr, PF_WINDOW_REGISTERED);
    if (mainWindow == 0) {
        say("error " + std::to_string(pfGetLastError()));
        return 1;
    }
    // Reports this process id and the window handle, so the test can find and target the window.
    say("ready " + std::to_string(getpid()) + " " + std::to_string(mainWindow));
    // Waits for the test to close our input, then posts PF_WM_CLOSE. This is how the message loop
    // below normally ends.
    std::thread([] {
        waitForInputEnd();
        pfPostMessage(mainWindow, PF_WM_CLOSE, 0, 0);
    }).detach();
    PfMessage msg{};
    while (pfGetMessage(&msg, 0, 0, 0) > 0)
        pfDispatchMessage(&msg);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // With "as-uid", this process plays another user. Supplementary groups are dropped and the gid
    // is changed while the process is still root, because after setuid it can no longer change
    // them. Exit code 3 means the switch failed. argv is shifted so argv[1] is the real mode.
    if (argc >= 3 && std::string(argv[1]) == "as-uid") {
        // Plays another user: drops the test's root rights before taking its role.
        auto uid = static_cast<uid_t>(number(argv[2]));
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
            return 3;
        argv += 2;
        argc -= 2;
    }
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    // Gives null past the last argument, so an optional argument such as the shm size can be
    // absent.
    auto arg = [&](int i) -> const char* { return i < argc ? argv[i] : nullptr; };

    if (mode == "hold" && argc >= 4)
        return holdObject(argv[2], argv[3], arg(4));
    if (mode == "event-wait" && argc == 4) {
        PfHandle event = pfOpenEvent(argv[2]);
        if (event == nullptr) {
            say("error " + std::to_string(pfGetLastError()));
            return 1;
        }
        say("open");
        // Prints the wait result as a decimal number.
        say(std::to_string(pfWaitForObject(event, static_cast<uint32_t>(number(argv[3])))));
        return 0;
    }
    if (mode == "event-set" && argc == 3) {
        PfHandle event = pfOpenEvent(argv[2]);
        // Reports only through the exit code; nothing is printed.
        return event != nullptr && pfSetEvent(event) ? 0 : 1;
    }
    if (mode == "mutex-wait" && argc == 4) {
        PfHandle mutex = pfOpenMutex(argv[2]);
        if (mutex == nullptr) {
            say("error " + std::to_string(pfGetLastError()));
            return 1;
        }
        uint32_t result = pfWaitForObject(mutex, static_cast<uint32_t>(number(argv[3])));
        say(std::to_string(result));
        // Releases the mutex if the wait took it, so the process ends without holding it.
        if (result == PF_WAIT_OBJECT_0 || result == PF_WAIT_ABANDONED)
            pfReleaseMutex(mutex);
        return 0;
    }
    if (mode == "shm-write" && argc == 5) {
        int existed = 0;
        PfHandle area = pfCreateSharedMemory(argv[2], number(argv[3]), &existed);
        char* view = area != nullptr ? static_cast<char*>(pfMapSharedMemory(area)) : nullptr;
        if (view == nullptr) {
            say("error " + std::to_string(pfGetLastError()));
            return 1;
        }
        std::strcpy(view, argv[4]);
        say("ready");
        waitForInputEnd();
        return 0;
    }
    if (mode == "shm-read" && argc == 3) {
        PfHandle area = pfOpenSharedMemory(argv[2]);
        char* view = area != nullptr ? static_cast<char*>(pfMapSharedMemory(area)) : nullptr;
        if (view == nullptr) {
            say("error " + std::to_string(pfGetLastError()));
            return 1;
        }
        // The area's size, a space, then its text up to the first zero byte.
        say(std::to_string(pfSharedMemorySize(area)) + " " + view);
        return 0;
    }
    if (mode == "activate" && argc == 3) {
        PfWindowRef ref{};
        // Prints the foreground result for the window found by class name, or "none" if no such
        // window exists.
        say(pfFindWindow(argv[2], nullptr, &ref) ? std::to_string(pfBringWindowToForeground(&ref)) : "none");
        return 0;
    }
    if (mode == "window" && argc == 4)
        return runWindow(argv[2], argv[3]);
    if (mode == "ini-write" && argc == 6) {
        int failures = 0;
        // Writes count keys, each the prefix plus the index, with values "v" plus the index. Count
        // 3 with prefix "k" writes k0=v0, k1=v1 and k2=v2. Each failed write is counted.
        for (unsigned long i = 0; i < number(argv[5]); ++i) {
            std::string key = std::string(argv[4]) + std::to_string(i);
            failures += pfWriteProfileString(argv[2], argv[3], key.c_str(), ("v" + std::to_string(i)).c_str())
                            ? 0
                            : 1;
        }
        say("done " + std::to_string(failures));
        return 0;
    }
    if (mode == "ini-set" && argc >= 6) {
        // An optional seventh argument caps file size in bytes. With SIGXFSZ ignored, a write past
        // the cap fails with an error instead of ending the process.
        if (argc == 7) {
            // A file-size limit makes the write fail like a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{number(argv[6]), number(argv[6])};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        int done = pfWriteProfileString(argv[2], argv[3], argv[4], argv[5]);
        // Prints the write's result and the last error.
        say(std::to_string(done) + " " + std::to_string(pfGetLastError()));
        return 0;
    }
    // Loads the library and calls the named symbol as int(). Load and symbol failures are printed,
    // but the exit code stays 0.
    if (mode == "load" && argc == 4) {
        PfModule module = pfLoadLibrary(argv[2]);
        if (module == nullptr) {
            say("fail " + std::to_string(pfGetLastError()));
            return 0;
        }
        auto probe = reinterpret_cast<int (*)()>(pfGetProcAddress(module, argv[3]));
        say(probe != nullptr ? std::to_string(probe()) : "nosymbol " + std::to_string(pfGetLastError()));
        return 0;
    }
    // Exit code 2 means an unknown mode or the wrong number of arguments.
    return 2;
}
