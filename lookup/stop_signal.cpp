// The stop flag with its descriptor and event, and the sockets a stop shuts down.
#include "stop_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>

namespace slm
{
namespace
{

struct Stop {
    std::atomic<bool> flag{false};
    int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    PfHandle event = pfCreateEvent(nullptr, 1, 0, nullptr);
    std::mutex socketsLock; // held while a socket is shut down, so it cannot be closed meanwhile
    std::set<int> sockets;
};

Stop& stop()
{
    static Stop s;
    return s;
}

} // namespace

void beginStop()
{
    Stop& s = stop();
    if (s.flag.exchange(true))
        return;
    uint64_t one = 1;
    (void)!::write(s.fd, &one, sizeof one);
    pfSetEvent(s.event);
    std::lock_guard l(s.socketsLock);
    for (int fd : s.sockets)
        ::shutdown(fd, SHUT_RDWR);
}

void resetStop()
{
    Stop& s = stop();
    uint64_t value;
    (void)!::read(s.fd, &value, sizeof value);
    pfResetEvent(s.event);
    s.flag = false;
}

bool stopping()
{
    return stop().flag.load(std::memory_order_relaxed);
}

int stopFd()
{
    return stop().fd;
}

PfHandle stopEvent()
{
    return stop().event;
}

bool sleepUnlessStopping(std::chrono::milliseconds duration)
{
    pollfd p{stopFd(), POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(duration.count())) == 0 && !stopping();
}

void registerCuttable(int fd)
{
    Stop& s = stop();
    std::lock_guard l(s.socketsLock);
    s.sockets.insert(fd);
    if (s.flag)
        ::shutdown(fd, SHUT_RDWR);
}

void unregisterCuttable(int fd)
{
    Stop& s = stop();
    std::lock_guard l(s.socketsLock);
    s.sockets.erase(fd);
}

} // namespace slm
