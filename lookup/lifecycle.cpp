// Program main, the hidden window's life cycle, the reboot thread and the terminate sequence.
#include "lifecycle.h"

#include <platform/error.h>
#include <platform/handle.hpp>
#include <platform/messages.h>
#include <platform/objects.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "client_watch.h"
#include "discovery.h"
#include "errorclass.h"
#include "local_api.h"
#include "objectnames.h"
#include "peer_protocol.h"
#include "relay.h"
#include "rpcserver.h"
#include "sessions.h"
#include "stop_signal.h"
#include "transport.h"

namespace slm
{
namespace
{

constexpr uint32_t kTimerId = 1;

std::atomic<PfWindow> gWindow{0};
// A stop asked for before the window could take it (the started event is signalled while the
// window is still being created): posted as soon as it can be.
std::atomic<bool> gCloseRequested{false};
platform::UniqueHandle gStartedEvent;
platform::UniqueHandle gRebootEvent;
std::thread gRebootThread;
std::atomic<bool> gEndReboot{false};

std::string objectName(const char* base)
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, base, serviceMode(), 0);
    return name;
}

void reportStartEventFailure()
{
    reportClass(pfGetLastError() == PF_ERROR_NOT_ENOUGH_MEMORY ? ErrorClass::Memory : ErrorClass::Network);
}

uint32_t sharedAreaValue()
{
    platform::UniqueHandle area(pfOpenSharedMemory(objectName(SLM_ERROR_AREA).c_str()));
    platform::UniqueView view(area ? pfMapSharedMemory(area.get()) : nullptr);
    return view ? *static_cast<const uint32_t*>(view.get()) : 0;
}

// Starts the servers in the order the design gives; false on failure.
bool initializeService()
{
    resetStop();
    if (hostAddress().s_addr == INADDR_ANY)
        return false;
    initDiscovery();
    if (!createPeerSVC(peerPort()))
        return false;
    if (!createClientSVC())
        return false;
    if (!startServer())
        return false;
    if (!startClientWatch())
        return false;
    clearKnownList();
    return true;
}

// Ends every thread that could still touch the service's state, then lets the state go.  Clients
// whose sessions end here hear of it (a connection failure) instead of waiting out their time-out.
void terminateService()
{
    beginStop();
    sessionTable().wakeAll();
    stopClientWatch();
    stopServer();
    for (Session& s : sessionTable().takeAll())
        channelFor(s.clientPid)
            ->notifyClose(s.clientHandle, slmwire::kReasonConnectionLost, std::chrono::seconds(1), false);
    dropAllChannels();
    destroyClientSVC();
    destroyPeerSVC();
    clearKnownList();
}

void rebootLoop()
{
    for (;;) {
        uint32_t rc = pfWaitForObject(gRebootEvent.get(), PF_INFINITE);
        if (gEndReboot || rc != PF_WAIT_OBJECT_0)
            return;
        createClientSVC();
        pfResetEvent(gRebootEvent.get());
    }
}

bool startRebootThread()
{
    gRebootEvent.reset(pfCreateEvent(objectName(SLM_REBOOT_EVENT).c_str(), 1, 0, nullptr));
    if (!gRebootEvent) {
        reportWindowsError(pfGetLastError());
        return false;
    }
    gEndReboot = false;
    try {
        gRebootThread = std::thread(rebootLoop);
    } catch (const std::system_error& e) {
        reportErrno(e.code().value());
        gRebootEvent.reset();
        return false;
    }
    return true;
}

void stopRebootThread()
{
    gEndReboot = true;
    if (gRebootEvent)
        pfSetEvent(gRebootEvent.get());
    if (gRebootThread.joinable())
        gRebootThread.join();
    gRebootEvent.reset();
}

// Undoes everything the window's creation started (any of it may not have started).
void endService(PfWindow window)
{
    stopRebootThread();
    pfKillTimer(window, kTimerId);
    terminateService();
    gWindow = 0;
}

intptr_t onCreate(PfWindow window)
{
    gWindow = window; // from here on a stop can be posted to it
    pfSetTimer(window, kTimerId, 1000);
    if (!initializeService()) {
        if (sharedAreaValue() == 0)
            reportClass(ErrorClass::Network);
        endService(window);
        return -1;
    }
    if (!startRebootThread()) {
        endService(window);
        return -1;
    }
    if (!pfSetEvent(gStartedEvent.get())) {
        reportStartEventFailure();
        endService(window);
        return -1;
    }
    return 0;
}

intptr_t mainWndProc(PfWindow window, uint32_t message, uintptr_t, intptr_t)
{
    switch (message) {
    case PF_WM_CREATE:
        return onCreate(window);
    case PF_WM_CLOSE:
        endService(window);
        pfDestroyWindow(window);
        pfPostQuitMessage(0);
        return 0;
    default: // the one-second timer only keeps the loop alive
        return 0;
    }
}

} // namespace

uint16_t peerPort()
{
    if (const char* p = std::getenv("PW_SLMD_PEER_PORT")) {
        long v = std::strtol(p, nullptr, 10);
        if (v > 0 && v < 65536)
            return static_cast<uint16_t>(v);
    }
    return slmwire::kPeerPort;
}

int programMain()
{
    gStartedEvent.reset(pfCreateEvent(objectName(SLM_STARTED_EVENT).c_str(), 1, 0, nullptr));
    if (!gStartedEvent) {
        reportStartEventFailure();
        return -1;
    }
    pfResetEvent(gStartedEvent.get());
    PfWindow window = pfCreateWindow("TEV_SLMD", "TEV_SLMD", mainWndProc, nullptr, 0);
    if (window == 0) {
        pfResetEvent(gStartedEvent.get());
        gStartedEvent.reset();
        return -1;
    }
    gWindow = window;
    if (gCloseRequested)
        pfPostMessage(window, PF_WM_CLOSE, 0, 0);
    PfMessage msg;
    while (pfGetMessage(&msg, 0, 0, 0) > 0)
        pfDispatchMessage(&msg);
    const int code = static_cast<int>(msg.wParam);
    pfResetEvent(gStartedEvent.get());
    gStartedEvent.reset();
    return code;
}

bool closeMainWindow()
{
    gCloseRequested = true;
    PfWindow w = gWindow;
    return w != 0 && pfPostMessage(w, PF_WM_CLOSE, 0, 0);
}

} // namespace slm
