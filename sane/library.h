// The backend's use of the mailbox client library: initialisation on the calling thread, the
// settings of paperwell.conf, and the cancel window through which a fetch is aborted.
#pragma once

#include "config.h"

#include <boxclient.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace paperwell
{

// The library allows one program of the system at a time (its boot lock) and wants every call on
// the thread that initialised it.  The backend therefore initialises it when a call needs it and
// ends it when no device is open, so that other programs can run between scans.
class Library
{
  public:
    explicit Library(Config config) : config_(std::move(config)) {}
    ~Library() { end(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Initialises the library on this thread (again, when it was initialised on another one); an
    // Mbx result, with `error` set on failure.
    int32_t ensure(std::string& error);
    void end();

    // Asks the running fetch to stop: only sets a flag, so it may be called from a signal handler.
    // The cancel window's timer, dispatched by the driver while it waits, makes the library call.
    static void requestCancel();
    static void clearCancel();

  private:
    static intptr_t windowProcedure(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    int32_t applySettings(std::string& error);

    Config config_;
    bool initialised_ = false;
    std::thread::id thread_;
    uint32_t window_ = 0;
};

} // namespace paperwell
