// The session table: service sessions between local clients and scanners,
// their handles, and the busy flag that serialises the users of one session.
#pragma once

#include <platform/objects.h>

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

#include "transport.h"

namespace slm
{

struct Session {
    uint32_t clientPid = 0;    // names the client's transfer event, areas and error area
    uint32_t serverHandle = 0; // the scanner's handle
    uint32_t clientHandle = 0; // ours, given to the client and sent to the scanner
    RpcClient client;          // the open TCP client to the scanner's peer port
    bool busy = false;         // a worker uses the session outside the lock
    PfHandle area = nullptr;   // our handle on the latest transfer area
};

// What a worker needs while it holds a session busy.
struct SessionLease {
    uint32_t clientPid;
    uint32_t serverHandle;
    CLIENT* client; // valid while the lease lasts: removal waits for it
    PfHandle area;  // the previous transfer area, handed over to the leaseholder
};

class SessionTable
{
  public:
    // A new client service handle: 1, 2, ... and after 0xFFFFFFFF again 1.
    uint32_t newHandle();
    // Adds a session (newest first).
    void add(Session session);
    // Waits until the session is not busy and marks it busy.  With takeArea the
    // session's area handle moves to the lease.  nullopt: no such session.
    std::optional<SessionLease> acquire(uint32_t clientHandle, bool takeArea);
    // Clears the busy flag of a session that still exists; with setArea stores
    // area as its transfer area (closed here when the session has gone).
    void release(uint32_t clientHandle, bool setArea = false, PfHandle area = nullptr);
    // Waits until the session is not busy and takes it out of the table.
    std::optional<Session> remove(uint32_t clientHandle);
    // Removes every session (service stop).
    void clear();
    size_t size();

  private:
    std::list<Session>::iterator findLocked(uint32_t clientHandle);
    std::mutex lock_;
    std::condition_variable changed_; // a busy flag cleared or a session removed
    std::list<Session> sessions_;
    uint32_t counter_ = 0;
};

SessionTable& sessionTable();

// Ends a session: closes its area handle and drops its client.
void closeSessionResources(Session& session);

} // namespace slm
