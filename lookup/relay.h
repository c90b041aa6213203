// The data relay: records of application data (and our close notices) from scanners into a local
// client's transfer area, announced by its transfer event.
//
// One channel per client process holds the client's transfer event, its read event when it has
// one, and the transfer area, kept open and mapped from the first record until the process ends,
// so that a record costs one copy and two event signals.  A client that has a read event
// acknowledges every record; the next record waits for that acknowledgement, never for the
// client's callback.  A client without one (the original handshake) gets each record written at
// once, as it always did.
#pragma once

#include <platform/handle.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace slm
{

class ClientChannel
{
  public:
    enum class Outcome {
        Delivered,  // written and announced
        ClientGone, // the client has no transfer event: its process has ended
        Dropped,    // not written (the class is reported to the client)
        Later,      // tryDeliver only: it would have to wait; nothing was written
    };

    explicit ClientChannel(uint32_t pid) : pid_(pid) {}
    ClientChannel(const ClientChannel&) = delete;
    ClientChannel& operator=(const ClientChannel&) = delete;
    ~ClientChannel();

    uint32_t pid() const { return pid_; }
    // The client process has ended: nobody will take the last record.
    void markGone() { gone_ = true; }

    // Writes one record of application data for the session clientHandle.
    Outcome deliver(uint32_t clientHandle, std::span<const uint8_t> data);
    // The same, but only when it needs no long wait: the previous record acknowledged within a
    // millisecond and the area large enough (else Later).  ready runs once the record is sure to
    // be written, just before it is copied (the scanner may be answered then).
    Outcome tryDeliver(uint32_t clientHandle, std::span<const uint8_t> data,
                       const std::function<void()>& ready);
    // Tells the client that the session ended, with the reason (non-zero: connection failure).
    // Only clients that acknowledge records understand it; patience bounds the wait for the
    // previous record's acknowledgement (not cut short by the stop when stopAware is false).
    void notifyClose(uint32_t clientHandle, int32_t reason, std::chrono::milliseconds patience,
                     bool stopAware);

  private:
    Outcome write(uint32_t clientHandle, std::span<const uint8_t> data);
    bool openEvents();
    bool waitForRead(std::chrono::milliseconds limit, bool stopAware);
    bool ensureArea(size_t needed);
    void announce();

    std::mutex lock_; // one record at a time per client
    const uint32_t pid_;
    bool eventsOpened_ = false;
    platform::UniqueHandle transferEvent_, readEvent_, area_;
    platform::UniqueView view_;
    size_t capacity_ = 0;       // octets of the mapped area
    bool awaitingRead_ = false; // a record was announced and not yet acknowledged
    std::atomic<bool> gone_{false};
};

// The channel of a client process (created on first use).
std::shared_ptr<ClientChannel> channelFor(uint32_t pid);
// Forgets the channel of a client process that has ended (without waiting for the client to take
// its last record).
void dropChannel(uint32_t pid);
// The client processes that have channels.
std::vector<uint32_t> channelPids();
// Forgets every channel (service stop).
void dropAllChannels();

} // namespace slm
