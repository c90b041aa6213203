// The session table: service sessions between local clients and scanners, their handles, and the
// busy flag that serialises the users of one session.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "transport.h"

namespace slm
{

struct Session {
    uint32_t clientPid = 0;    // names the client's transfer event, areas and error area
    in_addr scanner{};         // the scanner's address: only calls from there act on the session
    uint32_t serverHandle = 0; // the scanner's handle
    uint32_t clientHandle = 0; // ours, given to the client and sent to the scanner
    RpcClient client;          // the open TCP client to the scanner's peer port
    bool busy = false;         // a worker uses the session outside the lock
};

// What a worker needs while it holds a session busy.
struct SessionLease {
    uint32_t clientPid;
    uint32_t serverHandle;
    CLIENT* client; // valid while the lease lasts: removal waits for it
};

class SessionTable
{
  public:
    // A new client service handle: 1, 2, ... and after 0xFFFFFFFF again 1.
    uint32_t newHandle();
    // An open on its way to the scanner at `scanner` under this handle: a close from that scanner
    // that arrives before the open's reply is kept for it (see remove).
    void beginOpen(uint32_t clientHandle, in_addr scanner);
    // Adds the session of a finished open (newest first), unless its scanner closed it meanwhile:
    // then nothing is added and the close's reason is returned.
    std::optional<int32_t> addOpened(Session session);
    // Forgets the handle of an open that failed.
    void endOpen(uint32_t clientHandle);
    // Waits until the session is not busy and marks it busy.  With from, a session of a scanner
    // at another address counts as absent.  nullopt: no such session, or the stop began.
    std::optional<SessionLease> acquire(uint32_t clientHandle, const in_addr* from = nullptr);
    // The same without waiting: Busy when another worker uses the session.
    enum class Try { Acquired, Absent, Busy };
    Try tryAcquire(uint32_t clientHandle, const in_addr* from, SessionLease& lease);
    // Clears the busy flag of a session that still exists.
    void release(uint32_t clientHandle);
    // Waits until the session is not busy and takes it out of the table (from as for acquire).  With
    // closeReason (a close from the scanner), a session whose open is still on its way is marked
    // closed with that reason instead, and nullopt is returned.
    std::optional<Session> remove(uint32_t clientHandle, const in_addr* from = nullptr,
                                  std::optional<int32_t> closeReason = std::nullopt);
    // Takes every session of a client process out, waiting for busy ones.
    std::vector<Session> removeClient(uint32_t pid);
    // Takes every session out, busy or not (service stop, after the workers have ended).
    std::vector<Session> takeAll();
    // The client processes that hold sessions.
    std::vector<uint32_t> clientPids();
    // Wakes every waiting worker (the stop began).
    void wakeAll();
    size_t size();

  private:
    std::list<Session>::iterator findLocked(uint32_t clientHandle, const in_addr* from);
    std::mutex lock_;
    std::condition_variable changed_; // a busy flag cleared or a session removed
    std::list<Session> sessions_;
    struct Opening {
        uint32_t clientHandle;
        in_addr scanner;
        std::optional<int32_t> closed; // the scanner closed it before the open's reply came
    };
    std::list<Opening> openings_;
    uint32_t counter_ = 0;
};

SessionTable& sessionTable();

} // namespace slm
