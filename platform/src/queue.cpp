// Thread message queues, windows as message targets, timers, sent messages, filters and pumps.
#include "platform/messages.h"

#include "platform/error.h"
#include "window_registry.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr uint32_t kErrorInvalidWindowHandle = 1400; // ERROR_INVALID_WINDOW_HANDLE
constexpr uint32_t kErrorInvalidThreadId = 1444;     // ERROR_INVALID_THREAD_ID
constexpr uint32_t kMinimumIntervalMs = 10;          // as USER_TIMER_MINIMUM
constexpr uint32_t kPumpSliceMs = 20;                // longest slice a pump is given

struct Queue;

// A message sent from another thread: its sender waits until the owner has handled it.
struct SentMessage {
    PfWindow window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    std::shared_ptr<Queue> sender;
    intptr_t result = 0;
    bool done = false; // guarded by the sender's queue mutex
};

struct Timer {
    PfWindow window; // 0 for a thread timer
    uint32_t id;
    uint32_t intervalMs;
    Clock::time_point due;
};

// One thread's queue.  Posted and sent messages arrive from any thread under the mutex;
// only the owner thread takes them out.
struct Queue {
    uint32_t threadId = 0;
    std::mutex mutex;
    std::condition_variable changed; // steady clock: waits are immune to clock changes
    uint64_t changes = 0;            // counts every notification, so a wait can tell it missed none

    // Called with the mutex held after the queue's content changed.
    void notify()
    {
        ++changes;
        changed.notify_all();
    }
    std::deque<PfMessage> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
};

struct Window {
    std::string className;
    std::string title;
    PfWindowProc proc = nullptr;
    void* userData = nullptr;
    uint32_t flags = 0;
    std::shared_ptr<Queue> queue;
    bool destroying = false;
};

// Every queue and window of the process.  Lock order: this mutex before any queue's.
struct Registry {
    std::mutex mutex;
    std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues;
    std::unordered_map<PfWindow, Window> windows;
    PfWindow lastWindow = 0;
};

std::atomic<uint32_t> lastThreadTimer{0x7FFF0000u}; // ids of thread timers (window 0)

Registry& registry()
{
    static auto* instance = new Registry; // never destroyed: threads may outlive static destruction
    return *instance;
}

uint32_t currentThreadId()
{
    thread_local uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

void complete(const std::shared_ptr<SentMessage>& message, intptr_t result)
{
    std::lock_guard lock(message->sender->mutex);
    message->result = result;
    message->done = true;
    message->sender->notify();
}

// The thread's queue, made on first use and dropped when the thread ends.  At the end the
// thread's windows go (without messages: nobody is left to handle them) and senders still
// waiting on it are released with result 0.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    ~QueueHolder()
    {
        if (!queue)
            return;
        std::vector<PfWindow> owned;
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            auto& r = registry();
            std::lock_guard lock(r.mutex);
            r.queues.erase(queue->threadId);
            for (auto it = r.windows.begin(); it != r.windows.end();) {
                if (it->second.queue == queue) {
                    if (it->second.flags & PF_WINDOW_REGISTERED)
                        owned.push_back(it->first);
                    it = r.windows.erase(it);
                } else {
                    ++it;
                }
            }
            std::lock_guard queueLock(queue->mutex);
            queue->alive = false;
            pending.swap(queue->sent);
            queue->posted.clear();
            queue->timers.clear();
        }
        for (auto& message : pending)
            complete(message, 0);
        for (PfWindow window : owned)
            pf::unregisterWindow(window);
    }
};

thread_local QueueHolder holder;

struct FilterEntry {
    PfMessageFilter filter;
    void* context;
};
thread_local std::vector<FilterEntry> filters;
thread_local PfPump pump = nullptr;
thread_local void* pumpContext = nullptr;

std::shared_ptr<Queue> currentQueue()
{
    if (!holder.queue) {
        auto queue = std::make_shared<Queue>();
        queue->threadId = currentThreadId();
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.queues[queue->threadId] = queue;
        holder.queue = std::move(queue);
    }
    return holder.queue;
}

bool inRange(uint32_t message, uint32_t first, uint32_t last)
{
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool matches(const PfMessage& m, PfWindow filter, uint32_t first, uint32_t last)
{
    return (filter == 0 || m.window == filter) && inRange(m.message, first, last);
}

// Calls the window's procedure with no lock held; 0 for a window that is gone.
intptr_t callProcedure(PfWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    PfWindowProc proc = nullptr;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(window);
        if (it != r.windows.end())
            proc = it->second.proc;
    }
    return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

// Handles the messages other threads sent to this thread's windows; true when it handled any.
bool handleSent(Queue& queue, std::unique_lock<std::mutex>& lock)
{
    bool handled = false;
    while (!queue.sent.empty()) {
        auto message = std::move(queue.sent.front());
        queue.sent.pop_front();
        lock.unlock();
        intptr_t result = callProcedure(message->window, message->message, message->wParam, message->lParam);
        complete(message, result);
        lock.lock();
        handled = true;
    }
    return handled;
}

// Looks for the next message in the order posted messages, quit, timers.  With remove
// the message leaves the queue (a timer restarts its interval).
bool nextMessage(Queue& queue, PfWindow filter, uint32_t first, uint32_t last, bool remove, PfMessage& out)
{
    auto it = std::find_if(queue.posted.begin(), queue.posted.end(),
                           [&](const PfMessage& m) { return matches(m, filter, first, last); });
    if (it != queue.posted.end()) {
        out = *it;
        if (remove)
            queue.posted.erase(it);
        return true;
    }
    // As on Windows, a loop that filters on a window never sees the quit.
    if (queue.quit && filter == 0 && inRange(PF_WM_QUIT, first, last)) {
        out = PfMessage{0, PF_WM_QUIT, static_cast<uintptr_t>(queue.quitCode), 0, pfGetTickCount()};
        if (remove)
            queue.quit = false;
        return true;
    }
    if (!inRange(PF_WM_TIMER, first, last))
        return false;
    auto now = Clock::now();
    Timer* due = nullptr;
    for (auto& timer : queue.timers) {
        if ((filter == 0 || timer.window == filter) && timer.due <= now &&
            (due == nullptr || timer.due < due->due))
            due = &timer;
    }
    if (due == nullptr)
        return false;
    // Like Windows, a timer is a state, not a stream of queued messages: one PF_WM_TIMER
    // however many intervals passed, and the next one a full interval after it was taken.
    out = PfMessage{due->window, PF_WM_TIMER, due->id, 0, pfGetTickCount()};
    if (remove)
        due->due = now + std::chrono::milliseconds(due->intervalMs);
    return true;
}

// The earliest due time of the timers the filter lets through.
Clock::time_point nextTimerDue(const Queue& queue, PfWindow filter, uint32_t first, uint32_t last)
{
    auto earliest = Clock::time_point::max();
    if (!inRange(PF_WM_TIMER, first, last))
        return earliest;
    for (const auto& timer : queue.timers) {
        if (filter == 0 || timer.window == filter)
            earliest = std::min(earliest, timer.due);
    }
    return earliest;
}

// Waits until something may have changed or until wakeAt, calling the thread's pump in
// slices when it has one.  A pump that returns early (one that only handles what is
// pending) is not called again before its slice has passed, unless the queue changes, so
// the thread never spins.  Called with the lock held; returns with it held.
void waitForChange(Queue& queue, std::unique_lock<std::mutex>& lock, Clock::time_point wakeAt)
{
    uint64_t seen = queue.changes;
    auto changedSince = [&] { return queue.changes != seen; };
    if (pump == nullptr) {
        if (wakeAt == Clock::time_point::max())
            queue.changed.wait(lock, changedSince);
        else
            queue.changed.wait_until(lock, wakeAt, changedSince);
        return;
    }
    auto now = Clock::now();
    uint32_t slice = kPumpSliceMs;
    if (wakeAt != Clock::time_point::max()) {
        // Rounded up: a slice of 0 ms before a due time less than 1 ms away would spin.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
        slice = static_cast<uint32_t>(std::clamp<long long>(left, 0, kPumpSliceMs));
    }
    PfPump current = pump;
    void* context = pumpContext;
    lock.unlock();
    current(context, slice);
    lock.lock();
    queue.changed.wait_until(lock, now + std::chrono::milliseconds(slice), changedSince);
}

// Where a message for window goes: its owner's queue; null for an unknown window.
std::shared_ptr<Queue> ownerQueue(PfWindow window)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(window);
    return it == r.windows.end() ? nullptr : it->second.queue;
}

int postTo(const std::shared_ptr<Queue>& queue, const PfMessage& message)
{
    std::lock_guard lock(queue->mutex);
    if (!queue->alive) {
        pfSetLastError(kErrorInvalidThreadId);
        return 0;
    }
    queue->posted.push_back(message);
    queue->notify();
    return 1;
}

} // namespace

extern "C" {

PfWindow pfCreateWindow(const char* className, const char* title, PfWindowProc proc, void* userData,
                        uint32_t flags)
{
    if (proc == nullptr) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto queue = currentQueue();
    PfWindow window;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        do {
            ++r.lastWindow;
        } while (r.lastWindow == 0 || r.windows.count(r.lastWindow) != 0);
        window = r.lastWindow;
        Window entry;
        entry.className = className != nullptr ? className : "";
        entry.title = title != nullptr ? title : "";
        entry.proc = proc;
        entry.userData = userData;
        entry.flags = flags;
        entry.queue = queue;
        r.windows.emplace(window, std::move(entry));
    }
    // A procedure that answers -1 to PF_WM_CREATE refuses the window, as on Windows.
    if (proc(window, PF_WM_CREATE, 0, 0) == -1) {
        pfDestroyWindow(window);
        return 0;
    }
    if ((flags & PF_WINDOW_REGISTERED) &&
        !pf::registerWindow(window, className != nullptr ? className : "", title != nullptr ? title : "")) {
        uint32_t error = pfGetLastError();
        pfDestroyWindow(window);
        pfSetLastError(error);
        return 0;
    }
    pfSetLastError(PF_ERROR_SUCCESS);
    return window;
}

int pfDestroyWindow(PfWindow window)
{
    std::shared_ptr<Queue> queue;
    uint32_t flags = 0;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.windows.find(window);
        if (it == r.windows.end() || it->second.destroying ||
            it->second.queue->threadId != currentThreadId()) {
            pfSetLastError(it == r.windows.end() || it->second.destroying ? kErrorInvalidWindowHandle
                                                                          : uint32_t{PF_ERROR_ACCESS_DENIED});
            return 0;
        }
        it->second.destroying = true;
        queue = it->second.queue;
        flags = it->second.flags;
    }
    if (flags & PF_WINDOW_REGISTERED)
        pf::unregisterWindow(window);
    callProcedure(window, PF_WM_DESTROY, 0, 0);
    std::deque<std::shared_ptr<SentMessage>> orphans;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.windows.erase(window);
        std::lock_guard queueLock(queue->mutex);
        std::erase_if(queue->timers, [&](const Timer& t) { return t.window == window; });
        std::erase_if(queue->posted, [&](const PfMessage& m) { return m.window == window; });
        for (auto it = queue->sent.begin(); it != queue->sent.end();) {
            if ((*it)->window == window) {
                orphans.push_back(std::move(*it));
                it = queue->sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& message : orphans)
        complete(message, 0);
    pfSetLastError(PF_ERROR_SUCCESS);
    return 1;
}

int pfIsWindow(PfWindow window)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(window);
    return it != r.windows.end() && !it->second.destroying ? 1 : 0;
}

PfWindow pfFindLocalWindow(const char* className, const char* title)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    PfWindow found = 0;
    for (const auto& [window, entry] : r.windows) {
        if (entry.destroying || (className != nullptr && entry.className != className) ||
            (title != nullptr && entry.title != title))
            continue;
        // Numbers grow with creation, so the smallest is the oldest window.
        if (found == 0 || window < found)
            found = window;
    }
    if (found == 0)
        pfSetLastError(kErrorInvalidWindowHandle);
    return found;
}

void* pfGetWindowUserData(PfWindow window)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(window);
    if (it == r.windows.end()) {
        pfSetLastError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    return it->second.userData;
}

void pfSetWindowUserData(PfWindow window, void* userData)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.windows.find(window);
    if (it == r.windows.end()) {
        pfSetLastError(kErrorInvalidWindowHandle);
        return;
    }
    it->second.userData = userData;
}

int pfPostMessage(PfWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (window == 0)
        return pfPostThreadMessage(currentThreadId(), message, wParam, lParam);
    auto queue = ownerQueue(window);
    if (!queue) {
        pfSetLastError(kErrorInvalidWindowHandle);
        return 0;
    }
    return postTo(queue, PfMessage{window, message, wParam, lParam, pfGetTickCount()});
}

int pfPostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::shared_ptr<Queue> queue;
    if (threadId == currentThreadId()) {
        queue = currentQueue();
    } else {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.queues.find(threadId);
        if (it != r.queues.end())
            queue = it->second;
    }
    if (!queue) {
        pfSetLastError(kErrorInvalidThreadId);
        return 0;
    }
    return postTo(queue, PfMessage{0, message, wParam, lParam, pfGetTickCount()});
}

intptr_t pfSendMessage(PfWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    auto target = ownerQueue(window);
    if (!target) {
        pfSetLastError(kErrorInvalidWindowHandle);
        return 0;
    }
    if (target->threadId == currentThreadId())
        return callProcedure(window, message, wParam, lParam);
    auto self = currentQueue();
    auto sent = std::make_shared<SentMessage>(SentMessage{window, message, wParam, lParam, self});
    {
        // Queued under the registry's lock, as pfDestroyWindow collects a window's sends under
        // it: a send either lands before the window goes (and is released with it) or finds
        // the window gone.  Queued outside it, a send could slip in after the collection and
        // wait for ever.
        auto& r = registry();
        std::lock_guard registryLock(r.mutex);
        auto it = r.windows.find(window);
        std::lock_guard lock(target->mutex);
        if (it == r.windows.end() || it->second.destroying || !target->alive) {
            pfSetLastError(kErrorInvalidWindowHandle);
            return 0;
        }
        target->sent.push_back(sent);
        target->notify();
    }
    // While waiting, this thread handles what others send to it, so that two threads
    // sending to each other do not wait for each other forever.
    std::unique_lock lock(self->mutex);
    for (;;) {
        if (sent->done)
            return sent->result;
        if (handleSent(*self, lock))
            continue;
        self->changed.wait(lock);
    }
}

int pfGetMessage(PfMessage* msg, PfWindow filter, uint32_t first, uint32_t last)
{
    if (msg == nullptr) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (filter != 0 && !pfIsWindow(filter)) {
        pfSetLastError(kErrorInvalidWindowHandle);
        return -1;
    }
    auto queue = currentQueue();
    std::unique_lock lock(queue->mutex);
    for (;;) {
        if (handleSent(*queue, lock))
            continue;
        if (nextMessage(*queue, filter, first, last, true, *msg))
            return msg->message == PF_WM_QUIT ? 0 : 1;
        waitForChange(*queue, lock, nextTimerDue(*queue, filter, first, last));
    }
}

int pfPeekMessage(PfMessage* msg, PfWindow filter, uint32_t first, uint32_t last, int remove)
{
    if (msg == nullptr) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto queue = currentQueue();
    std::unique_lock lock(queue->mutex);
    handleSent(*queue, lock);
    return nextMessage(*queue, filter, first, last, remove != 0, *msg) ? 1 : 0;
}

int pfWaitMessage(uint32_t timeoutMs)
{
    auto queue = currentQueue();
    auto deadline = timeoutMs == 0xFFFFFFFFu ? Clock::time_point::max()
                                             : Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(queue->mutex);
    for (;;) {
        handleSent(*queue, lock);
        PfMessage ignored{};
        if (nextMessage(*queue, 0, 0, 0, false, ignored))
            return 1;
        if (Clock::now() >= deadline)
            return 0;
        waitForChange(*queue, lock, std::min(deadline, nextTimerDue(*queue, 0, 0, 0)));
    }
}

intptr_t pfDispatchMessage(const PfMessage* msg)
{
    if (msg == nullptr || msg->window == 0)
        return 0;
    return callProcedure(msg->window, msg->message, msg->wParam, msg->lParam);
}

void pfPostQuitMessage(int exitCode)
{
    auto queue = currentQueue();
    std::lock_guard lock(queue->mutex);
    queue->quit = true;
    queue->quitCode = exitCode;
    queue->notify();
}

uint32_t pfSetTimer(PfWindow window, uint32_t id, uint32_t intervalMs)
{
    std::shared_ptr<Queue> queue = window == 0 ? currentQueue() : ownerQueue(window);
    if (!queue) {
        pfSetLastError(kErrorInvalidWindowHandle);
        return 0;
    }
    intervalMs = std::max(intervalMs, kMinimumIntervalMs);
    auto due = Clock::now() + std::chrono::milliseconds(intervalMs);
    std::lock_guard lock(queue->mutex);
    auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it != queue->timers.end()) {
        it->intervalMs = intervalMs;
        it->due = due;
    } else {
        if (window == 0) {
            // A thread timer gets an id of its own, as the caller's id names no window's timer.
            id = ++lastThreadTimer;
        }
        queue->timers.push_back(Timer{window, id, intervalMs, due});
    }
    queue->notify();
    return id == 0 ? 1 : id;
}

int pfKillTimer(PfWindow window, uint32_t id)
{
    std::shared_ptr<Queue> queue = window == 0 ? currentQueue() : ownerQueue(window);
    if (!queue) {
        pfSetLastError(kErrorInvalidWindowHandle);
        return 0;
    }
    std::lock_guard lock(queue->mutex);
    auto removed =
        std::erase_if(queue->timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    // A timer message already taken stays taken; a pending one is not generated any more.
    return removed > 0 ? 1 : 0;
}

int pfRegisterMessageFilter(PfMessageFilter filter, void* context)
{
    if (filter == nullptr) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return 0;
    }
    filters.push_back(FilterEntry{filter, context});
    return 1;
}

int pfUnregisterMessageFilter(PfMessageFilter filter, void* context)
{
    auto it = std::find_if(filters.begin(), filters.end(),
                           [&](const FilterEntry& e) { return e.filter == filter && e.context == context; });
    if (it == filters.end())
        return 0;
    filters.erase(it);
    return 1;
}

int pfFilterMessage(const PfMessage* msg)
{
    if (msg == nullptr)
        return 0;
    // A copy: a filter may register or unregister filters while it runs.
    auto current = filters;
    for (const auto& entry : current) {
        if (entry.filter(msg, entry.context) != 0)
            return 1;
    }
    return 0;
}

void pfSetThreadPump(PfPump newPump, void* context)
{
    pump = newPump;
    pumpContext = newPump != nullptr ? context : nullptr;
}

uint32_t pfGetCurrentThreadId(void)
{
    return currentThreadId();
}

uint32_t pfGetTickCount(void)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(ms);
}

} // extern "C"
