// Data relay into a client's per-process transfer area and transfer event.
#include "relay.h"

#include <platform/error.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "errorclass.h"
#include "objectnames.h"

namespace slm
{
namespace
{

// A client takes a record within this time or the relay goes on without it.
constexpr uint32_t kReadWaitMs = 8000;

struct HandleCloser {
    void operator()(PfObject* h) const { pfCloseHandle(h); }
};
using Handle = std::unique_ptr<PfObject, HandleCloser>;

// Two sessions of one client process share its transfer area's name, so
// their relays must not overlap.
std::mutex& clientLock(uint32_t pid)
{
    static std::mutex mapLock;
    static std::map<uint16_t, std::unique_ptr<std::mutex>> locks;
    std::lock_guard l(mapLock);
    auto& m = locks[static_cast<uint16_t>(pid)];
    if (!m)
        m = std::make_unique<std::mutex>();
    return *m;
}

void putLe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace

PfHandle relayToClient(uint32_t pid, uint32_t clientHandle, std::span<const uint8_t> data)
{
    std::lock_guard serial(clientLock(pid));
    const bool global = serviceMode();
    char eventName[PF_MAX_OBJECT_NAME + 1], areaName[PF_MAX_OBJECT_NAME + 1],
        readName[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(eventName, sizeof eventName, SLM_TRANSFER_EVENT, global, pid);
    slmObjectName(areaName, sizeof areaName, SLM_TRANSFER_AREA, global, pid);
    slmObjectName(readName, sizeof readName, SLM_TRANSFER_READ_EVENT, global, pid);

    Handle event(pfOpenEvent(eventName));
    if (!event) {
        reportWindowsError(pfGetLastError());
        return nullptr;
    }
    const size_t size = data.size() + SLM_TRANSFER_HEADER_SIZE;
    int existed = 0;
    Handle area(pfCreateSharedMemory(areaName, size, &existed));
    if (!area) {
        reportWindowsError(pfGetLastError());
        return nullptr;
    }
    // An area left open by the client keeps its earlier size: never write past it.
    if (existed && pfSharedMemorySize(area.get()) < size) {
        reportClass(ErrorClass::Other);
        return nullptr;
    }
    auto* view = static_cast<uint8_t*>(pfMapSharedMemory(area.get()));
    if (view == nullptr) {
        reportWindowsError(pfGetLastError());
        return nullptr;
    }
    putLe32(view, static_cast<uint32_t>(data.size()));
    putLe32(view + 4, clientHandle);
    if (!data.empty())
        std::memcpy(view + SLM_TRANSFER_HEADER_SIZE, data.data(), data.size());
    pfUnmapSharedMemory(view);

    Handle readEvent(pfOpenEvent(readName));
    if (readEvent)
        pfResetEvent(readEvent.get()); // a late acknowledgement of an earlier record must not count
    pfSetEvent(event.get());
    // Without this wait the next record of a fast scanner would replace the
    // area before the client has opened it, and the first record would be lost.
    if (readEvent && pfWaitForObject(readEvent.get(), kReadWaitMs) != PF_WAIT_OBJECT_0)
        reportClass(ErrorClass::Other);
    return area.release();
}

} // namespace slm
