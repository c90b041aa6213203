// The session table with its lock, busy flags and handle counter.
#include "sessions.h"

#include <chrono>

namespace slm
{

using namespace std::chrono_literals;

SessionTable& sessionTable()
{
    static SessionTable t;
    return t;
}

uint32_t SessionTable::newHandle()
{
    std::lock_guard l(lock_);
    counter_ = counter_ == 0xFFFFFFFFu ? 1 : counter_ + 1;
    return counter_;
}

void SessionTable::add(Session session)
{
    std::lock_guard l(lock_);
    sessions_.push_front(std::move(session));
}

std::list<Session>::iterator SessionTable::findLocked(uint32_t clientHandle)
{
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
        if (it->clientHandle == clientHandle)
            return it;
    return sessions_.end();
}

std::optional<SessionLease> SessionTable::acquire(uint32_t clientHandle, bool takeArea)
{
    std::unique_lock l(lock_);
    for (;;) {
        auto it = findLocked(clientHandle);
        if (it == sessions_.end())
            return std::nullopt;
        if (!it->busy) {
            it->busy = true;
            SessionLease lease{it->clientPid, it->serverHandle, it->client.get(), nullptr};
            if (takeArea) {
                lease.area = it->area;
                it->area = nullptr;
            }
            return lease;
        }
        // Look again whenever a busy flag clears, at the latest after a second.
        changed_.wait_for(l, 1s);
    }
}

void SessionTable::release(uint32_t clientHandle, bool setArea, PfHandle area)
{
    {
        std::lock_guard l(lock_);
        auto it = findLocked(clientHandle);
        if (it != sessions_.end()) {
            if (setArea) {
                if (it->area != nullptr)
                    pfCloseHandle(it->area);
                it->area = area;
                area = nullptr;
            }
            it->busy = false;
        }
        changed_.notify_all();
    }
    if (setArea && area != nullptr)
        pfCloseHandle(area);
}

std::optional<Session> SessionTable::remove(uint32_t clientHandle)
{
    std::unique_lock l(lock_);
    for (;;) {
        auto it = findLocked(clientHandle);
        if (it == sessions_.end())
            return std::nullopt;
        if (!it->busy) {
            Session s = std::move(*it);
            sessions_.erase(it);
            changed_.notify_all();
            return s;
        }
        changed_.wait_for(l, 1s);
    }
}

void SessionTable::clear()
{
    std::list<Session> gone;
    {
        std::lock_guard l(lock_);
        gone.swap(sessions_);
        changed_.notify_all();
    }
    for (auto& s : gone)
        closeSessionResources(s);
}

size_t SessionTable::size()
{
    std::lock_guard l(lock_);
    return sessions_.size();
}

void closeSessionResources(Session& session)
{
    if (session.area != nullptr)
        pfCloseHandle(session.area);
    session.area = nullptr;
    session.client.reset();
}

} // namespace slm
