// Cancelling a running fetch with SIGINT or SIGTERM.
//
// The mailbox calls block inside the driver's wait loop, which dispatches the messages of every
// window of the calling thread.  A watcher thread takes the signals (they are blocked everywhere
// else, so no thread of the libraries is interrupted in a system call) and sets a flag; a window
// of the main thread with a timer sees the flag from inside that loop and calls MbxCancel, and the
// running call returns "cancelled".  The same timer drives the progress bar.
#pragma once

#include <cstdint>
#include <functional>

namespace boxtool
{

// Blocks SIGINT and SIGTERM in this thread and every thread started later, and starts the watcher.
// Call before anything else starts a thread.  A second signal ends the process at once (exit 9).
void startSignalWatcher();
// True once SIGINT or SIGTERM arrived.
bool cancelRequested();

// The window whose timer calls MbxCancel once a signal arrived and calls `tick` (the progress
// bar) on every beat, while the driver waits.  Lives on the thread that makes the mailbox calls.
class CancelWindow
{
  public:
    explicit CancelWindow(std::function<void()> tick = {});
    ~CancelWindow();
    CancelWindow(const CancelWindow&) = delete;
    CancelWindow& operator=(const CancelWindow&) = delete;
    void setTick(std::function<void()> tick) { tick_ = std::move(tick); }

  private:
    static intptr_t procedure(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    uint32_t window_ = 0;
    std::function<void()> tick_;
};

} // namespace boxtool
