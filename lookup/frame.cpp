// Program main, the hidden window's life cycle, the reboot thread and the terminate sequence.
#include "frame.h"

#include <platform/error.h>
#include <platform/messages.h>
#include <platform/objects.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "discovery.h"
#include "errorclass.h"
#include "local_api.h"
#include "objectnames.h"
#include "peer_server.h"
#include "rpcserver.h"
#include "sessions.h"
#include "transport.h"

namespace slm
{
namespace
{

constexpr uint32_t kTimerId = 1;

std::atomic<PfWindow> gWindow{0};
PfHandle gStartedEvent = nullptr;
PfHandle gRebootEvent = nullptr;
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
    PfHandle area = pfOpenSharedMemory(objectName(SLM_ERROR_AREA).c_str());
    if (area == nullptr)
        return 0;
    uint32_t value = 0;
    if (auto* view = static_cast<uint32_t*>(pfMapSharedMemory(area))) {
        value = *view;
        pfUnmapSharedMemory(view);
    }
    pfCloseHandle(area);
    return value;
}

// Initialises the servers in the order the design gives; false on failure.
bool initializeService()
{
    if (hostAddress() == INADDR_ANY)
        return false;
    initDiscovery();
    if (!createPeerSVC(peerPort()))
        return false;
    if (!createClientSVC())
        return false;
    if (!startServer())
        return false;
    clearKnownList();
    return true;
}

void terminateService()
{
    stopServer();
    destroyClientSVC();
    destroyPeerSVC();
    clearKnownList();
    sessionTable().clear();
}

void rebootLoop()
{
    for (;;) {
        uint32_t rc = pfWaitForObject(gRebootEvent, PF_INFINITE);
        if (gEndReboot || rc != PF_WAIT_OBJECT_0)
            return;
        createClientSVC();
        pfResetEvent(gRebootEvent);
    }
}

bool startRebootThread()
{
    gRebootEvent = pfCreateEvent(objectName(SLM_REBOOT_EVENT).c_str(), 1, 0, nullptr);
    if (gRebootEvent == nullptr) {
        reportWindowsError(pfGetLastError());
        return false;
    }
    gEndReboot = false;
    try {
        gRebootThread = std::thread(rebootLoop);
    } catch (const std::system_error& e) {
        reportErrno(e.code().value());
        pfCloseHandle(gRebootEvent);
        gRebootEvent = nullptr;
        return false;
    }
    return true;
}

void stopRebootThread()
{
    gEndReboot = true;
    if (gRebootEvent != nullptr)
        pfSetEvent(gRebootEvent);
    if (gRebootThread.joinable())
        gRebootThread.join();
    if (gRebootEvent != nullptr)
        pfCloseHandle(gRebootEvent);
    gRebootEvent = nullptr;
}

intptr_t onCreate(PfWindow window)
{
    pfSetTimer(window, kTimerId, 1000);
    if (!initializeService()) {
        pfKillTimer(window, kTimerId);
        if (sharedAreaValue() == 0)
            reportClass(ErrorClass::Network);
        terminateService();
        return -1;
    }
    if (!startRebootThread()) {
        pfKillTimer(window, kTimerId);
        terminateService();
        return -1;
    }
    if (!pfSetEvent(gStartedEvent)) {
        reportStartEventFailure();
        pfKillTimer(window, kTimerId);
        stopRebootThread();
        terminateService();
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
        stopRebootThread();
        pfKillTimer(window, kTimerId);
        terminateService();
        gWindow = 0;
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
    return kPeerPort;
}

int programMain()
{
    gStartedEvent = pfCreateEvent(objectName(SLM_STARTED_EVENT).c_str(), 1, 0, nullptr);
    if (gStartedEvent == nullptr) {
        reportStartEventFailure();
        return -1;
    }
    pfResetEvent(gStartedEvent);
    PfWindow window = pfCreateWindow("TEV_SLMD", "TEV_SLMD", mainWndProc, nullptr, 0);
    if (window == 0) {
        pfResetEvent(gStartedEvent);
        pfCloseHandle(gStartedEvent);
        gStartedEvent = nullptr;
        return -1;
    }
    gWindow = window;
    PfMessage msg;
    int code = 0;
    while (pfGetMessage(&msg, 0, 0, 0) > 0)
        pfDispatchMessage(&msg);
    code = static_cast<int>(msg.wParam);
    pfResetEvent(gStartedEvent);
    pfCloseHandle(gStartedEvent);
    gStartedEvent = nullptr;
    return code;
}

bool closeMainWindow()
{
    PfWindow w = gWindow;
    return w != 0 && pfPostMessage(w, PF_WM_CLOSE, 0, 0);
}

} // namespace slm
