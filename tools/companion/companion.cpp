// pwcompanion - plays the companion program that hands the viewer a scanner (and a mailbox) to
// show: publishes its own process id, creates the collaboration event and the sharing record,
// fills the record from the options, starts the viewer with exactly the two tokens "/p" and that
// id, waits until the viewer signals the event (or ends), and prints what the record says then.
//
//   pwcompanion [--address A] [--name N] [--window 0|1] [--box B] [--password-env VAR] [--save]
//               [--left X] [--top Y] [--id N] -- VIEWER
//
// --window 0 starts the viewer with the mailbox open window for the scanner, 1 with the document
// list of the mailbox (with --save).  --id hands over another number than the published one.
//
//   pwcompanion [options as above] --application -- PROGRAM [ARGUMENTS...]
//
// starts an imaging application instead, with its own arguments: the objects are published for
// the application's process, whose TWAIN source finds them when it is opened.
// Prints "ended=<signalled|exited>", "box=", "password=", "rect=l,t,r,b", "end-option=" and
// "viewer-status=" lines; exits with the viewer's exit status.
#include <commonlib.h>
#include <platform/host.h>
#include <platform/objects.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace
{

int usage()
{
    std::fprintf(stderr,
                 "usage: pwcompanion [--address A] [--name N] [--window 0|1] [--box B] [--password-env VAR]"
                 " [--save] [--left X] [--top Y] [--id N] -- VIEWER\n"
                 "       pwcompanion [options] --application -- PROGRAM [ARGUMENTS...]\n");
    return 2;
}

void copyText(char* destination, size_t capacity, std::string_view text)
{
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

} // namespace

int main(int argc, char** argv)
{
    TevComSharingInfo wanted{};
    copyText(wanted.szIPAddress, sizeof wanted.szIPAddress, "10.77.0.11");
    long handedId = -1;
    bool application = false;
    int at = 1;
    for (; at < argc; ++at) {
        const std::string_view option = argv[at];
        if (option == "--") {
            ++at;
            break;
        }
        if (option == "--save") {
            wanted.bSaveBoxPasswd = 1;
            continue;
        }
        if (option == "--application") {
            application = true;
            continue;
        }
        if (at + 1 >= argc)
            return usage();
        const char* value = argv[++at];
        if (option == "--address")
            copyText(wanted.szIPAddress, sizeof wanted.szIPAddress, value);
        else if (option == "--name")
            copyText(wanted.szDeviceDisplayName, sizeof wanted.szDeviceDisplayName, value);
        else if (option == "--window")
            wanted.ePwu2StartWndID = static_cast<TevComStartWindowId>(std::atoi(value));
        else if (option == "--box")
            wanted.uiBoxID = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else if (option == "--password-env")
            copyText(wanted.szBoxPasswd, sizeof wanted.szBoxPasswd,
                     std::getenv(value) ? std::getenv(value) : "");
        else if (option == "--left")
            wanted.rectWindow[0] = std::atoi(value);
        else if (option == "--top")
            wanted.rectWindow[1] = std::atoi(value);
        else if (option == "--id")
            handedId = std::strtol(value, nullptr, 10);
        else
            return usage();
    }
    if (at >= argc)
        return usage();

    // An application is started first and waits until the objects published for its process
    // exist; the viewer is started after them with this program's id.
    int ready[2] = {-1, -1};
    if (application && pipe(ready) != 0) {
        std::perror("pwcompanion: pipe");
        return 1;
    }
    uint32_t pid = pfGetCurrentProcessId();
    const std::string id = std::to_string(handedId >= 0 ? handedId : static_cast<long>(pid));
    pid_t child = -1;
    if (application) {
        child = fork();
        if (child == 0) {
            close(ready[1]);
            char go = 0;
            if (read(ready[0], &go, 1) != 1)
                _exit(127);
            close(ready[0]);
            execv(argv[at], argv + at);
            std::perror("pwcompanion: exec");
            _exit(127);
        }
        close(ready[0]);
        if (child < 0) {
            std::perror("pwcompanion: fork");
            return 1;
        }
        pid = static_cast<uint32_t>(child);
    }
    PfHandle map = nullptr, event = nullptr, area = nullptr;
    TevComSharingInfo* record = nullptr;
    if (CreateCollaborationProcessIdMap(&map, pid) != 1 ||
        CreateCollaborationEvent(&event, static_cast<int>(pid)) != 1 ||
        CreateCollaborationSharingInfo(&area, &record, static_cast<int>(pid)) != 1) {
        std::fprintf(stderr, "pwcompanion: cannot create the collaboration objects\n");
        if (application)
            close(ready[1]); // the application ends without starting
        return 1;
    }
    *record = wanted;

    if (application) {
        const char go = 1;
        if (write(ready[1], &go, 1) != 1) {
            std::perror("pwcompanion: start");
            return 1;
        }
        close(ready[1]);
    } else {
        child = fork();
        if (child == 0) {
            // The viewer's command line is exactly the switch and the number: no program name.
            char sw[] = "/p";
            std::string number = id;
            char* args[] = {sw, number.data(), nullptr};
            execv(argv[at], args);
            std::perror("pwcompanion: exec");
            _exit(127);
        }
        if (child < 0) {
            std::perror("pwcompanion: fork");
            return 1;
        }
    }
    // The viewer signals the event when it ends its hand-over; it may also end without doing so.
    int status = 0;
    bool signalled = false;
    for (;;) {
        if (pfWaitForObject(event, 200) == PF_WAIT_OBJECT_0) {
            signalled = true;
            waitpid(child, &status, 0);
            break;
        }
        if (waitpid(child, &status, WNOHANG) == child)
            break;
    }
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("ended=%s\nbox=%u\npassword=%s\nrect=%d,%d,%d,%d\nend-option=%d\nviewer-status=%d\n",
                signalled ? "signalled" : "exited", record->uiBoxID, record->szBoxPasswd,
                record->rectWindow[0], record->rectWindow[1], record->rectWindow[2], record->rectWindow[3],
                static_cast<int>(record->ePwu2EndOption), exitStatus);
    CloseCollaborationSharingInfo(area, record);
    CloseCollaborationEvent(event);
    CloseCollaborationProcessIdMap(map);
    return exitStatus;
}
