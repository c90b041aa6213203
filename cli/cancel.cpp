// The signal watcher and the cancelling window of boxtool.
#include "cancel.h"

#include "password.h"

#include <boxclient.h>
#include <platform/messages.h>

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace boxtool
{
namespace
{

std::atomic<bool> gCancel{false};

// The beat of the timer: short enough for a prompt cancel and a lively progress bar.
constexpr uint32_t kBeatMs = 200;
constexpr uint32_t kTimerId = 1;

} // namespace

void startSignalWatcher()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0)
                continue;
            if (const termios* t = promptTerminal()) {
                ::tcsetattr(STDIN_FILENO, TCSAFLUSH, t);
                ::write(STDERR_FILENO, "\n", 1);
                _exit(9);
            }
            if (gCancel.exchange(true)) {
                // The second signal: the user does not want to wait for the scanner's answer.
                static const char text[] = "boxtool: stopped\n";
                ::write(STDERR_FILENO, text, sizeof text - 1);
                _exit(9);
            }
        }
    }).detach();
}

bool cancelRequested()
{
    return gCancel.load();
}

CancelWindow::CancelWindow(std::function<void()> tick) : tick_(std::move(tick))
{
    window_ = pfCreateWindow("BoxtoolCancel", "", &CancelWindow::procedure, this, 0);
    if (window_ != 0)
        pfSetTimer(window_, kTimerId, kBeatMs);
}

CancelWindow::~CancelWindow()
{
    if (window_ != 0) {
        pfKillTimer(window_, kTimerId);
        pfDestroyWindow(window_);
    }
}

intptr_t CancelWindow::procedure(uint32_t window, uint32_t message, uintptr_t, intptr_t)
{
    if (message != PF_WM_TIMER)
        return 0;
    auto* self = static_cast<CancelWindow*>(pfGetWindowUserData(window));
    if (self == nullptr)
        return 0;
    // Every beat while the flag stands: the driver may clear its own cancel mark when it starts
    // the next exchange, and a repeated cancel does no harm.
    if (gCancel.load())
        MbxCancel();
    if (self->tick_)
        self->tick_();
    return 0;
}

} // namespace boxtool
