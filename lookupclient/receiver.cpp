// The receiving thread: transfer event, the kept transfer area, read acknowledgement and the callbacks.
#include "receiver.h"

#include <platform/handle.hpp>
#include <platform/host.h>
#include <platform/objects.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "errors.h"
#include "objectnames.h"
#include "transfer_reader.h"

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
// Close notices of sessions not registered yet: the scanner may end a session before the reply to
// its open has reached the caller.  The newest few are kept; handles are never reused soon.
constexpr size_t kEarlyCloses = 16;
std::deque<std::pair<uint32_t, uint16_t>> gEarlyCloses;
platform::UniqueHandle gTransferEvent, gReadEvent, gStopEvent;

// A process may end without SlmdTerminate: its receiving thread must not take the process down
// when the library's statics are destroyed.
struct ReceiverThread {
    std::thread thread;
    ~ReceiverThread()
    {
        if (thread.joinable())
            thread.detach();
    }
};
ReceiverThread gReceiver;

// The callback carries 16 bits; a failure whose low half is 0 must not arrive as a normal end.
uint16_t reasonOf(int32_t reason)
{
    const auto low = static_cast<uint16_t>(reason);
    return reason != 0 && low == 0 ? 0xFFFF : low;
}

std::optional<Callbacks> takeSession(uint32_t sessionId)
{
    std::lock_guard l(gLock);
    auto it = gSessions.find(sessionId);
    if (it == gSessions.end())
        return std::nullopt;
    Callbacks c = it->second;
    gSessions.erase(it);
    return c;
}

// The transfer area, opened at the first record and kept until the service asks for it back.
class Area
{
  public:
    explicit Area(const char* name) : name_(name) {}
    std::span<const uint8_t> bytes()
    {
        if (!view_) {
            handle_.reset(pfOpenSharedMemory(name_));
            view_.reset(handle_ ? pfMapSharedMemory(handle_.get()) : nullptr);
            size_ = view_ ? pfSharedMemorySize(handle_.get()) : 0;
        }
        return {static_cast<const uint8_t*>(view_.get()), view_ ? size_ : 0};
    }
    void release()
    {
        view_.reset();
        handle_.reset();
    }

  private:
    const char* name_;
    platform::UniqueHandle handle_;
    platform::UniqueView view_;
    size_t size_ = 0;
};

void receiveLoop()
{
    char areaName[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(areaName, sizeof areaName, SLM_TRANSFER_AREA, serviceMode(), pfGetCurrentProcessId());
    Area area(areaName);
    const PfHandle waits[2] = {gStopEvent.get(), gTransferEvent.get()};
    std::vector<uint8_t> data;
    for (;;) {
        if (pfWaitForAnyObject(2, waits, PF_INFINITE) != PF_WAIT_OBJECT_0 + 1)
            return;
        const TransferRecord r = readTransferRecord(area.bytes());
        if (r.kind == TransferRecord::Data)
            data.assign(r.data.begin(), r.data.end());
        else if (r.kind == TransferRecord::Regrow)
            area.release();
        // Copied out: the service may write the next record while the callback runs.
        pfSetEvent(gReadEvent.get());
        switch (r.kind) {
        case TransferRecord::Data: {
            SlmRecvDataProc onData = nullptr;
            {
                std::lock_guard l(gLock);
                if (auto it = gSessions.find(r.session); it != gSessions.end())
                    onData = it->second.onData;
            }
            if (onData != nullptr)
                onData(r.session, data.data(), static_cast<uint32_t>(data.size()));
            break;
        }
        case TransferRecord::Close:
            if (auto c = takeSession(r.session)) {
                if (c->onClose != nullptr)
                    c->onClose(r.session, reasonOf(r.reason));
            } else {
                std::lock_guard l(gLock);
                if (gEarlyCloses.size() == kEarlyCloses)
                    gEarlyCloses.pop_front();
                gEarlyCloses.emplace_back(r.session, reasonOf(r.reason));
            }
            break;
        case TransferRecord::Regrow:
            break;
        case TransferRecord::Invalid:
            raiseError(SLM_ERR_OTHER);
            break;
        }
    }
}

PfHandle makeEvent(const char* base)
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, base, serviceMode(), pfGetCurrentProcessId());
    return pfCreateEvent(name, 0, 0, nullptr); // auto-reset
}

void closeAll()
{
    gTransferEvent.reset();
    gReadEvent.reset();
    gStopEvent.reset();
}

} // namespace

bool startReceiver()
{
    if (gReceiver.thread.joinable())
        return true;
    gTransferEvent.reset(makeEvent(SLM_TRANSFER_EVENT));
    gReadEvent.reset(makeEvent(SLM_TRANSFER_READ_EVENT));
    gStopEvent.reset(pfCreateEvent(nullptr, 1, 0, nullptr));
    if (!gTransferEvent || !gReadEvent || !gStopEvent) {
        closeAll();
        return false;
    }
    try {
        gReceiver.thread = std::thread(receiveLoop);
    } catch (const std::system_error&) {
        closeAll();
        return false;
    }
    return true;
}

void stopReceiver()
{
    if (gReceiver.thread.joinable()) {
        pfSetEvent(gStopEvent.get());
        gReceiver.thread.join();
    }
    closeAll();
    std::lock_guard l(gLock);
    gSessions.clear();
    gEarlyCloses.clear();
}

void registerSession(uint32_t sessionId, SlmRecvDataProc onData, SlmCloseSvcProc onClose)
{
    uint16_t reason = 0;
    {
        std::lock_guard l(gLock);
        auto early = std::find_if(gEarlyCloses.begin(), gEarlyCloses.end(),
                                  [&](const auto& e) { return e.first == sessionId; });
        if (early == gEarlyCloses.end()) {
            gSessions[sessionId] = {onData, onClose};
            return;
        }
        reason = early->second;
        gEarlyCloses.erase(early);
    }
    // The session ended before it was registered.
    if (onClose != nullptr)
        onClose(sessionId, reason);
}

void unregisterSession(uint32_t sessionId)
{
    takeSession(sessionId);
}

void endSession(uint32_t sessionId, int32_t reason)
{
    if (auto c = takeSession(sessionId); c && c->onClose != nullptr)
        c->onClose(sessionId, reasonOf(reason));
}

} // namespace slmc
