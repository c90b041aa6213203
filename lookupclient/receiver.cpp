// The receiving thread: transfer event, transfer area, read acknowledgement and the data callback.
#include "receiver.h"

#include <platform/host.h>
#include <platform/objects.h>

#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "errors.h"
#include "objectnames.h"

namespace slmc
{
namespace
{

struct Callbacks {
    SlmRecvDataProc onData;
    SlmCloseSvcProc onClose;
};

std::mutex gLock;
std::map<uint32_t, Callbacks> gSessions;
PfHandle gTransferEvent = nullptr, gReadEvent = nullptr, gStopEvent = nullptr;
// A process may end without SlmdTerminate: its receiving thread must not
// take the process down when the library's statics are destroyed.
struct ReceiverThread {
    std::thread thread;
    ~ReceiverThread()
    {
        if (thread.joinable())
            thread.detach();
    }
};
ReceiverThread gReceiver;
std::thread& gThread = gReceiver.thread;

uint32_t getLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies the current transfer record out of the area and lets the service go
// on.  false when there is no usable record.
bool takeRecord(const char* areaName, uint32_t& sessionId, std::vector<uint8_t>& data)
{
    PfHandle area = pfOpenSharedMemory(areaName);
    if (area == nullptr)
        return false;
    bool ok = false;
    const size_t size = pfSharedMemorySize(area);
    if (auto* view = static_cast<const uint8_t*>(pfMapSharedMemory(area))) {
        if (size >= SLM_TRANSFER_HEADER_SIZE) {
            const uint32_t length = getLe32(view);
            sessionId = getLe32(view + 4);
            // The area may be larger than the record, never smaller.
            if (length <= size - SLM_TRANSFER_HEADER_SIZE) {
                data.assign(view + SLM_TRANSFER_HEADER_SIZE, view + SLM_TRANSFER_HEADER_SIZE + length);
                ok = true;
            }
        }
        pfUnmapSharedMemory(const_cast<uint8_t*>(view));
    }
    pfCloseHandle(area);
    return ok;
}

void receiveLoop()
{
    const bool global = serviceMode();
    char areaName[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(areaName, sizeof areaName, SLM_TRANSFER_AREA, global, pfGetCurrentProcessId());
    const PfHandle waits[2] = {gStopEvent, gTransferEvent};
    std::vector<uint8_t> data;
    for (;;) {
        uint32_t rc = pfWaitForAnyObject(2, waits, PF_INFINITE);
        if (rc != PF_WAIT_OBJECT_0 + 1)
            return;
        uint32_t sessionId = 0;
        bool ok = takeRecord(areaName, sessionId, data);
        pfSetEvent(gReadEvent); // the area is closed: the next record may come
        if (!ok) {
            raiseError(SLM_ERR_OTHER);
            continue;
        }
        SlmRecvDataProc onData = nullptr;
        {
            std::lock_guard l(gLock);
            if (auto it = gSessions.find(sessionId); it != gSessions.end())
                onData = it->second.onData;
        }
        if (onData != nullptr)
            onData(sessionId, data.data(), static_cast<uint32_t>(data.size()));
    }
}

PfHandle makeEvent(const char* base, bool global, uint32_t pid)
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, base, global, pid);
    return pfCreateEvent(name, 0, 0, nullptr); // auto-reset
}

void closeAll()
{
    for (PfHandle* h : {&gTransferEvent, &gReadEvent, &gStopEvent}) {
        if (*h != nullptr)
            pfCloseHandle(*h);
        *h = nullptr;
    }
}

} // namespace

bool startReceiver()
{
    if (gThread.joinable())
        return true;
    const bool global = serviceMode();
    const uint32_t pid = pfGetCurrentProcessId();
    gTransferEvent = makeEvent(SLM_TRANSFER_EVENT, global, pid);
    gReadEvent = makeEvent(SLM_TRANSFER_READ_EVENT, global, pid);
    gStopEvent = pfCreateEvent(nullptr, 1, 0, nullptr);
    if (gTransferEvent == nullptr || gReadEvent == nullptr || gStopEvent == nullptr) {
        closeAll();
        return false;
    }
    try {
        gThread = std::thread(receiveLoop);
    } catch (...) {
        closeAll();
        return false;
    }
    return true;
}

void stopReceiver()
{
    if (gThread.joinable()) {
        pfSetEvent(gStopEvent);
        gThread.join();
    }
    closeAll();
    std::lock_guard l(gLock);
    gSessions.clear();
}

void registerSession(uint32_t sessionId, SlmRecvDataProc onData, SlmCloseSvcProc onClose)
{
    std::lock_guard l(gLock);
    gSessions[sessionId] = {onData, onClose};
}

void unregisterSession(uint32_t sessionId)
{
    std::lock_guard l(gLock);
    gSessions.erase(sessionId);
}

SlmCloseSvcProc closeCallback(uint32_t sessionId)
{
    std::lock_guard l(gLock);
    auto it = gSessions.find(sessionId);
    return it != gSessions.end() ? it->second.onClose : nullptr;
}

} // namespace slmc
