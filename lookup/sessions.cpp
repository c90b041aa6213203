// The session table with its lock, busy flags and handle counter.
#include "sessions.h"

#include <algorithm>
#include <chrono>

#include "stop_signal.h"

namespace slm
{

using namespace std::chrono_literals;

// A function-local static, so the process has one table, built on the first call.
SessionTable& sessionTable()
{
    static SessionTable t;
    return t;
}

uint32_t SessionTable::newHandle()
{
    std::lock_guard l(lock_);
    // Handles skip 0 on wrap-around: after 0xFFFFFFFF the next handle is 1.
    counter_ = counter_ == 0xFFFFFFFFu ? 1 : counter_ + 1;
    return counter_;
}

void SessionTable::beginOpen(uint32_t clientHandle, in_addr scanner)
{
    std::lock_guard l(lock_);
    // Each call appends, even for a handle already pending. addOpened and endOpen match openings
    // by handle alone.
    openings_.push_back({clientHandle, scanner, std::nullopt});
}

std::optional<int32_t> SessionTable::addOpened(Session session)
{
    std::lock_guard l(lock_);
    for (auto it = openings_.begin(); it != openings_.end(); ++it) {
        if (it->clientHandle != session.clientHandle)
            continue;
        // remove() set closed while this open was in flight, so the session is not stored and the
        // close reason goes back to the caller instead.
        const std::optional<int32_t> closed = it->closed;
        openings_.erase(it);
        if (closed)
            return closed;
        break;
    }
    // A session with no pending opening is stored all the same. push_front puts the newest
    // sessions first.
    sessions_.push_front(std::move(session));
    return std::nullopt;
}

void SessionTable::endOpen(uint32_t clientHandle)
{
    std::lock_guard l(lock_);
    // Drops every opening with this handle, for an open that never reaches addOpened.
    openings_.remove_if([&](const Opening& o) { return o.clientHandle == clientHandle; });
}

std::list<Session>::iterator SessionTable::findLocked(uint32_t clientHandle, const in_addr* from)
{
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
        if (it->clientHandle == clientHandle)
            return from == nullptr || from->s_addr == it->scanner.s_addr ? it : sessions_.end();
    return sessions_.end();
}

std::optional<SessionLease> SessionTable::acquire(uint32_t clientHandle, const in_addr* from)
{
    std::unique_lock l(lock_);
    for (;;) {
        auto it = findLocked(clientHandle, from);
        // Stopping ends the wait with no lease, as if the session were absent.
        if (it == sessions_.end() || stopping())
            return std::nullopt;
        if (!it->busy) {
            it->busy = true;
            // The lease carries a raw client pointer. remove and removeClient wait while busy is
            // set, but takeAll does not.
            return SessionLease{it->clientPid, it->serverHandle, it->client.get()};
        }
        // Look again whenever a busy flag clears, at the latest after a second.
        changed_.wait_for(l, 1s);
    }
}

SessionTable::Try SessionTable::tryAcquire(uint32_t clientHandle, const in_addr* from, SessionLease& lease)
{
    // Never waits. Busy leaves the caller to retry by a path that can block.
    std::lock_guard l(lock_);
    auto it = findLocked(clientHandle, from);
    if (it == sessions_.end())
        return Try::Absent;
    if (it->busy)
        return Try::Busy;
    it->busy = true;
    lease = SessionLease{it->clientPid, it->serverHandle, it->client.get()};
    return Try::Acquired;
}

void SessionTable::release(uint32_t clientHandle)
{
    std::lock_guard l(lock_);
    auto it = findLocked(clientHandle, nullptr);
    if (it != sessions_.end())
        it->busy = false;
    // Notifies even when the handle is gone, so waiters in acquire, remove and removeClient look
    // again.
    changed_.notify_all();
}

std::optional<Session> SessionTable::remove(uint32_t clientHandle, const in_addr* from,
                                            std::optional<int32_t> closeReason)
{
    std::unique_lock l(lock_);
    for (;;) {
        auto it = findLocked(clientHandle, from);
        if (it == sessions_.end() && closeReason) {
            // A scanner may end a session before the reply to its open has come back here.
            for (Opening& o : openings_)
                if (o.clientHandle == clientHandle && (from == nullptr || from->s_addr == o.scanner.s_addr))
                    o.closed = closeReason;
        }
        // A remembered close reason is the only effect when no session matches.
        if (it == sessions_.end() || stopping())
            return std::nullopt;
        if (!it->busy) {
            // The session is moved out, so the caller owns its client from here on.
            Session s = std::move(*it);
            sessions_.erase(it);
            changed_.notify_all();
            return s;
        }
        changed_.wait_for(l, 1s);
    }
}

std::vector<Session> SessionTable::removeClient(uint32_t pid)
{
    std::vector<Session> out;
    std::unique_lock l(lock_);
    for (;;) {
        bool waiting = false;
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it->clientPid != pid) {
                ++it;
            } else if (it->busy) {
                // Busy sessions of this pid are skipped and the whole pass repeats after a wait.
                // Sessions taken in earlier passes stay in out.
                waiting = true;
                ++it;
            } else {
                out.push_back(std::move(*it));
                it = sessions_.erase(it);
            }
        }
        // When stopping, busy sessions stay in the table, and only the idle ones are returned.
        if (!waiting || stopping())
            break;
        changed_.wait_for(l, 1s);
    }
    changed_.notify_all();
    return out;
}

std::vector<Session> SessionTable::takeAll()
{
    std::lock_guard l(lock_);
    std::vector<Session> out;
    // Takes busy sessions too, so leases still held point into sessions now owned by the caller.
    for (auto& s : sessions_)
        out.push_back(std::move(s));
    sessions_.clear();
    changed_.notify_all();
    return out;
}

std::vector<uint32_t> SessionTable::clientPids()
{
    std::lock_guard l(lock_);
    std::vector<uint32_t> pids;
    for (const auto& s : sessions_)
        if (std::find(pids.begin(), pids.end(), s.clientPid) == pids.end())
            pids.push_back(s.clientPid);
    return pids;
}

void SessionTable::wakeAll()
{
    std::lock_guard l(lock_);
    // Lets waiters re-check stopping() at once instead of after their one-second time-out.
    changed_.notify_all();
}

size_t SessionTable::size()
{
    std::lock_guard l(lock_);
    return sessions_.size();
}

} // namespace slm
