// The client watch thread and the ending of a vanished client's sessions.
#include "client_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "errorclass.h"
#include "peer_protocol.h"
#include "relay.h"
#include "sessions.h"
#include "stop_signal.h"

namespace slm
{
namespace
{

using namespace std::chrono_literals;

constexpr auto kInterval = 5s;

std::thread gThread;
std::mutex gVanishedLock;
std::vector<uint32_t> gVanished; // clients without a transfer event, to be ended at once
int gWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

// Waits for the interval, a wake-up or the stop; false once the stop began.
bool waitTurn()
{
    pollfd p[2] = {{stopFd(), POLLIN, 0}, {gWakeFd, POLLIN, 0}};
    (void)::poll(p, 2, static_cast<int>(std::chrono::milliseconds(kInterval).count()));
    uint64_t value;
    (void)!::read(gWakeFd, &value, sizeof value);
    return !stopping();
}

void watchLoop()
{
    while (waitTurn()) {
        std::vector<uint32_t> vanished;
        {
            std::lock_guard l(gVanishedLock);
            vanished.swap(gVanished);
        }
        for (uint32_t pid : vanished)
            endClientSessions(pid);
        std::vector<uint32_t> pids = sessionTable().clientPids();
        for (uint32_t pid : channelPids())
            if (std::find(pids.begin(), pids.end(), pid) == pids.end())
                pids.push_back(pid);
        for (uint32_t pid : pids)
            if (!stopping() && !processAlive(pid))
                endClientSessions(pid);
    }
}

} // namespace

bool processAlive(uint32_t pid)
{
    // A process of another user answers EPERM: it exists.
    return pid != 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

void clientVanished(uint32_t pid)
{
    {
        std::lock_guard l(gVanishedLock);
        if (std::find(gVanished.begin(), gVanished.end(), pid) == gVanished.end())
            gVanished.push_back(pid);
    }
    uint64_t one = 1;
    (void)!::write(gWakeFd, &one, sizeof one);
}

void endClientSessions(uint32_t pid)
{
    setThreadClientPid(0); // nobody is left to hear of failures
    for (Session& s : sessionTable().removeClient(pid))
        closeTowardScanner(s);
    dropChannel(pid);
}

bool startClientWatch()
{
    if (gThread.joinable())
        return true;
    try {
        gThread = std::thread(watchLoop);
    } catch (const std::system_error& e) {
        reportErrno(e.code().value());
        return false;
    }
    return true;
}

void stopClientWatch()
{
    beginStop();
    if (gThread.joinable())
        gThread.join();
}

} // namespace slm
