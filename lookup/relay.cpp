// Client channels: the kept transfer area, the transfer and read events, growth and close notices.
#include "relay.h"

#include <lookupwire.hpp>
#include <platform/error.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "errorclass.h"
#include "objectnames.h"
#include "stop_signal.h"

namespace slm
{
namespace
{

using namespace std::chrono_literals;
namespace transfer = slmwire::transfer;

// A client takes a record within this time, or the next record is dropped.
constexpr auto kReadWait = 8000ms;
// The wait for the acknowledgement on the server thread, before the record goes to a worker.
constexpr auto kQuickReadWait = 1ms;
// A new area holds a record of this size; it grows (doubling) as larger records come.
constexpr size_t kInitialArea = transfer::kHeaderSize + (64u << 10);
constexpr size_t kLargestArea = transfer::kHeaderSize + slmwire::kMaxApplicationData;

std::string objectName(const char* base, uint32_t pid)
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, base, serviceMode(), pid);
    return name;
}

struct Registry {
    std::mutex lock;
    // By the low 16 bits of the process id: the part the objects' names carry.
    std::map<uint16_t, std::shared_ptr<ClientChannel>> channels;
};
Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

ClientChannel::~ClientChannel()
{
    // A client that has not opened the area yet must still find the last record.
    if (awaitingRead_ && readEvent_ && !gone_)
        waitForRead(1000ms, false);
}

bool ClientChannel::openEvents()
{
    if (eventsOpened_)
        return true;
    transferEvent_.reset(pfOpenEvent(objectName(SLM_TRANSFER_EVENT, pid_).c_str()));
    if (!transferEvent_) {
        reportWindowsError(pfGetLastError());
        return false;
    }
    readEvent_.reset(pfOpenEvent(objectName(SLM_TRANSFER_READ_EVENT, pid_).c_str()));
    eventsOpened_ = true;
    return true;
}

bool ClientChannel::waitForRead(std::chrono::milliseconds limit, bool stopAware)
{
    if (!awaitingRead_)
        return true;
    const PfHandle waits[2] = {readEvent_.get(), stopEvent()};
    const uint32_t rc = pfWaitForAnyObject(stopAware ? 2 : 1, waits, static_cast<uint32_t>(limit.count()));
    if (rc != PF_WAIT_OBJECT_0)
        return false;
    awaitingRead_ = false;
    return true;
}

void ClientChannel::announce()
{
    pfSetEvent(transferEvent_.get());
    awaitingRead_ = static_cast<bool>(readEvent_);
}

// A mapped area with room for needed octets.  A client that acknowledges records is asked to let
// the old area go first (a record whose length does not fit); a client of the original handshake
// that still holds the old area leaves it in place, and the record is refused with class 5.
bool ClientChannel::ensureArea(size_t needed)
{
    if (view_ && capacity_ >= needed)
        return true;
    if (view_ && readEvent_) {
        auto* p = static_cast<uint8_t*>(view_.get());
        transfer::putLe32(p, static_cast<uint32_t>(needed - transfer::kHeaderSize));
        transfer::putLe32(p + 4, 0);
        announce();
        if (!waitForRead(kReadWait, true)) {
            reportClass(ErrorClass::Other);
            return false;
        }
    }
    const size_t wanted = std::max({needed, std::min(2 * capacity_, kLargestArea), kInitialArea});
    view_.reset();
    area_.reset();
    capacity_ = 0;
    int existed = 0;
    platform::UniqueHandle area(
        pfCreateSharedMemory(objectName(SLM_TRANSFER_AREA, pid_).c_str(), wanted, &existed));
    if (!area) {
        reportWindowsError(pfGetLastError());
        return false;
    }
    const size_t size = pfSharedMemorySize(area.get());
    if (existed && size < needed) {
        // Never write past an area the client still holds.
        reportClass(ErrorClass::Other);
        return false;
    }
    platform::UniqueView view(pfMapSharedMemory(area.get()));
    if (!view) {
        reportWindowsError(pfGetLastError());
        return false;
    }
    area_ = std::move(area);
    view_ = std::move(view);
    capacity_ = size;
    return true;
}

ClientChannel::Outcome ClientChannel::deliver(uint32_t clientHandle, std::span<const uint8_t> data)
{
    std::lock_guard l(lock_);
    if (!openEvents())
        return Outcome::ClientGone;
    // Overwriting a record the client may still be reading would hand it damaged data as if whole.
    if (!waitForRead(kReadWait, true)) {
        reportClass(ErrorClass::Other);
        return Outcome::Dropped;
    }
    if (!ensureArea(transfer::kHeaderSize + data.size()))
        return Outcome::Dropped;
    return write(clientHandle, data);
}

ClientChannel::Outcome ClientChannel::tryDeliver(uint32_t clientHandle, std::span<const uint8_t> data,
                                                 const std::function<void()>& ready)
{
    std::unique_lock l(lock_, std::try_to_lock);
    if (!l.owns_lock())
        return Outcome::Later;
    if (!openEvents())
        return Outcome::ClientGone;
    // A client copies a record out in microseconds: a short wait here is cheaper than handing the
    // record to a worker, and bounded, so that a slow client never holds up the server thread long.
    if (!waitForRead(kQuickReadWait, false))
        return Outcome::Later;
    if (!view_ || capacity_ < transfer::kHeaderSize + data.size())
        return Outcome::Later; // a new area may mean waiting for the client to let the old one go
    if (ready)
        ready();
    return write(clientHandle, data);
}

ClientChannel::Outcome ClientChannel::write(uint32_t clientHandle, std::span<const uint8_t> data)
{
    auto* p = static_cast<uint8_t*>(view_.get());
    transfer::putLe32(p, static_cast<uint32_t>(data.size()));
    transfer::putLe32(p + 4, clientHandle);
    if (!data.empty())
        std::memcpy(p + transfer::kHeaderSize, data.data(), data.size());
    announce();
    return Outcome::Delivered;
}

void ClientChannel::notifyClose(uint32_t clientHandle, int32_t reason, std::chrono::milliseconds patience,
                                bool stopAware)
{
    std::lock_guard l(lock_);
    if (!openEvents() || !readEvent_)
        return;
    if (!waitForRead(patience, stopAware) || !ensureArea(transfer::kCloseNoticeSize))
        return;
    auto* p = static_cast<uint8_t*>(view_.get());
    transfer::putLe32(p, transfer::kCloseMarker);
    transfer::putLe32(p + 4, clientHandle);
    transfer::putLe32(p + 8, static_cast<uint32_t>(reason));
    announce();
}

std::shared_ptr<ClientChannel> channelFor(uint32_t pid)
{
    Registry& r = registry();
    std::lock_guard l(r.lock);
    auto& channel = r.channels[static_cast<uint16_t>(pid)];
    if (!channel || channel->pid() != pid)
        channel = std::make_shared<ClientChannel>(pid);
    return channel;
}

void dropChannel(uint32_t pid)
{
    std::shared_ptr<ClientChannel> gone;
    Registry& r = registry();
    std::lock_guard l(r.lock);
    auto it = r.channels.find(static_cast<uint16_t>(pid));
    if (it != r.channels.end() && it->second->pid() == pid) {
        it->second->markGone();
        gone = std::move(it->second);
        r.channels.erase(it);
    }
}

std::vector<uint32_t> channelPids()
{
    Registry& r = registry();
    std::lock_guard l(r.lock);
    std::vector<uint32_t> pids;
    for (const auto& [key, channel] : r.channels)
        pids.push_back(channel->pid());
    return pids;
}

void dropAllChannels()
{
    std::map<uint16_t, std::shared_ptr<ClientChannel>> gone;
    Registry& r = registry();
    std::lock_guard l(r.lock);
    gone.swap(r.channels);
}

} // namespace slm
