// Entry of lookupsvc: run mode, command-line check, signals, and the service mode's start and stop under
// systemd.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <commonlib.h>
#include <platform/handle.hpp>
#include <platform/objects.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "errorclass.h"
#include "lifecycle.h"
#include "objectnames.h"
#include "settings.h"

namespace
{

// Tells systemd (when it started us with a notify socket) how the start went.
void notifySystemd(const char* state)
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (path == nullptr || (path[0] != '/' && path[0] != '@'))
        return;
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (addr.sun_path[0] == '@')
        addr.sun_path[0] = '\0';
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(path));
    (void)::sendto(fd.get(), state, std::strlen(state), 0, reinterpret_cast<sockaddr*>(&addr), len);
}

// SIGTERM and SIGINT close the hidden window; a dedicated thread takes them so
// that nothing runs inside a signal handler.
void startSignalThread(sigset_t set)
{
    std::thread([set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0)
                continue;
            slm::closeMainWindow();
        }
    }).detach();
}

// Service mode: run the program main on its own thread, wait for the started
// event within [TimeOut] SlmdInitialize, then serve until a stop request.
int serviceMain()
{
    int result = -1;
    platform::UniqueHandle ended(pfCreateEvent(nullptr, 1, 0, nullptr)); // the program main has returned
    std::thread mainThread([&result, &ended] {
        result = slm::programMain();
        pfSetEvent(ended.get());
    });
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, SLM_STARTED_EVENT, 1, 0);
    uint32_t rc = PF_WAIT_FAILED;
    {
        platform::UniqueHandle started(pfCreateEvent(name, 1, 0, nullptr));
        const PfHandle waits[2] = {started.get(), ended.get()};
        if (started && ended)
            rc = pfWaitForAnyObject(2, waits, slm::settings().initTimeoutMs);
    }
    if (rc == PF_WAIT_OBJECT_0) {
        notifySystemd("READY=1");
    } else {
        // The start failed, or did not finish in time (Windows error 258).
        notifySystemd(rc == PF_WAIT_TIMEOUT ? "STATUS=start timed out (258)" : "STATUS=start failed");
        slm::closeMainWindow();
    }
    mainThread.join();
    notifySystemd("STOPPING=1");
    // systemd records a failed start from the exit status.
    return rc == PF_WAIT_OBJECT_0 && result == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    slm::setServiceMode(TevComGetInstallModeOfSlmd() == TEVCOM_SLMD_SERVICE_MODE);
    if (!slm::createSharedErrorArea())
        return 0;

    int exitCode = 0;
    if (!slm::serviceMode() && !(argc == 1 && std::string_view(argv[0]) == "fromslm")) {
        // The launcher passes "fromslm" as the whole command line; anything else is refused.
        std::fputs("\a", stderr);
        std::fputs("lookupsvc: start it through the launcher (command line \"fromslm\")\n", stderr);
    } else {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        signal(SIGPIPE, SIG_IGN);
        startSignalThread(set);
        if (slm::serviceMode())
            exitCode = serviceMain();
        else
            slm::programMain();
    }
    slm::closeSharedErrorArea();
    // Program mode always ends with 0: failures are visible through the error classes.
    return exitCode;
}
