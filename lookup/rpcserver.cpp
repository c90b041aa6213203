// The RPC server loop: accepting with connection allowances, record marking with a memory budget,
// call checks, the worker pool, replies and idle time-outs.
#include "rpcserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <lookupwire.hpp>
#include <platform/handle.hpp>
#include <platform/trace.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "arguments.h"
#include "errorclass.h"
#include "stop_signal.h"

namespace slm
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kTransportWait = 30000ms; // a call waits this long for the previous call of its transport
constexpr size_t kMaxWaitingCalls = 64;  // calls of one transport that wait for the running one
constexpr auto kPoolIdle = 30s;          // an idle pool thread ends after this
constexpr uint32_t kLastFragment = 0x80000000u;
// A connection keeps its record buffer between records up to this size: a scanner sending page
// chunks one after the other must not pay an allocation and a copy for each.  Larger ones go.
constexpr size_t kKeptRecordCapacity = 256u << 10;
constexpr int kReadsPerTurn = 8; // a connection's reads before the other sockets get their turn
// Replies a connection's far end has not taken yet are kept up to this much; beyond it the peer is
// not reading its replies and the connection is closed.  Peers get small replies only.
constexpr size_t kMaxUnsentNetwork = 256u << 10;
constexpr size_t kMaxUnsentLocal = 4u << 20;

// A line on stderr at most once a second (a count of the ones left out goes with the next): a
// flood from the network must not flood the log as well.
class Complaint
{
  public:
    template <typename... Args> void say(const char* format, Args... args)
    {
        std::lock_guard l(lock_);
        const auto now = Clock::now();
        if (now - last_ < 1s) {
            ++quiet_;
            return;
        }
        if (quiet_ > 0)
            std::fprintf(stderr, "lookupsvc: (%zu more like the next line)\n", quiet_);
        std::fprintf(stderr, format, args...);
        last_ = now;
        quiet_ = 0;
    }

  private:
    std::mutex lock_;
    Clock::time_point last_{};
    size_t quiet_ = 0;
};

// A TCP connection or a UDP socket: the unit whose calls run one after the other.
struct Transport {
    platform::UniqueFd fd; // closed only when no worker can still reply on it
    bool tcp;
    Audience audience;
    const ProgramTable* table;
    in_addr peer{}; // the far end of a connection
    // Replies go out in order under writeLock.  What the socket does not take at once waits in
    // unsent (from unsentFrom on) for the server thread, which sends it as the socket takes it and
    // meanwhile does not read the connection: no thread ever waits for a peer to read.
    std::mutex writeLock;
    std::vector<uint8_t> unsent;
    size_t unsentFrom = 0;
    Clock::time_point lastProgress{}; // when unsent last shrank
    std::atomic<bool> backlogged{false};
    // The calls of the transport, one after the other: the one a worker runs, and those that wait
    // for it (at most kMaxWaitingCalls; the server thread stops reading a connection whose calls
    // wait that much).  Guarded by chainLock.
    std::mutex chainLock;
    std::shared_ptr<struct Job> running;
    Clock::time_point runningSince{};
    std::deque<std::shared_ptr<struct Job>> waiting;
    std::atomic<bool> dead{false};
    std::atomic<int> callsInProgress{0}; // running and waiting
    std::atomic<Clock::rep> lastActivity{Clock::now().time_since_epoch().count()};
    std::atomic<uint32_t> registeredPid{0};
    // Used by the server thread only.
    RecordReader reader;
    Clock::time_point recordStarted{};

    Transport(int f, bool t, Audience a, const ProgramTable* p) : fd(f), tcp(t), audience(a), table(p) {}
    void touch() { lastActivity = Clock::now().time_since_epoch().count(); }
    Clock::time_point lastActive() const { return Clock::time_point(Clock::duration(lastActivity.load())); }
};

// A listening TCP socket, or a UDP socket with the transport its calls run on.  Shared with the
// server thread's copy of the list, so that the socket closes only when neither uses it.
struct Listener {
    int id;
    std::shared_ptr<Transport> socket;
    int fd() const { return socket->fd.get(); }
};

// Threads that run calls; an idle thread waits for the next call and ends after kPoolIdle.
class WorkerPool
{
  public:
    // Runs job on a waiting thread, or on a new one.  false when no thread could be started.
    bool submit(std::function<void()> job)
    {
        std::unique_lock l(lock_);
        joinFinishedLocked(l);
        jobs_.push_back(std::move(job));
        if (waiting_ >= jobs_.size()) {
            work_.notify_one();
            return true;
        }
        try {
            threads_.emplace_back();
            auto self = std::prev(threads_.end());
            self->thread = std::thread([this, self] { run(self); });
        } catch (const std::system_error&) {
            threads_.pop_back();
            jobs_.pop_back();
            return false;
        }
        return true;
    }

    // Lets every thread finish its call and joins them all.
    void stop()
    {
        std::unique_lock l(lock_);
        stopping_ = true;
        work_.notify_all();
        while (!threads_.empty()) {
            // A running thread still refers to its entry: join first, then let the entry go.
            std::thread& t = threads_.front().thread;
            l.unlock();
            if (t.joinable())
                t.join();
            l.lock();
            threads_.pop_front();
        }
        stopping_ = false;
    }

  private:
    struct Worker {
        std::thread thread;
        bool finished = false; // set under the lock as the thread's last act
    };

    void run(std::list<Worker>::iterator self)
    {
        std::unique_lock l(lock_);
        for (;;) {
            if (jobs_.empty()) {
                ++waiting_;
                const bool woken = work_.wait_for(l, kPoolIdle, [&] { return !jobs_.empty() || stopping_; });
                --waiting_;
                if (!woken || jobs_.empty()) {
                    // Idle for long enough, or stopping with nothing to do: this thread ends.
                    self->finished = true;
                    return;
                }
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            l.unlock();
            job();
            l.lock();
        }
    }

    // Joins the threads that have ended by themselves.  Only the server thread submits, so the
    // list changes nowhere else meanwhile.
    void joinFinishedLocked(std::unique_lock<std::mutex>& l)
    {
        std::vector<std::thread> ended;
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->finished) {
                ended.push_back(std::move(it->thread));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        if (ended.empty())
            return;
        l.unlock();
        for (auto& t : ended)
            t.join();
        l.lock();
    }

    std::mutex lock_;
    std::condition_variable work_;
    std::deque<std::function<void()>> jobs_;
    std::list<Worker> threads_;
    size_t waiting_ = 0; // threads waiting for a job
    bool stopping_ = false;
};

struct Server {
    std::mutex lock; // guards listeners and the thread handle
    std::vector<Listener> listeners;
    int nextId = 1;
    std::thread thread;
    std::map<int, std::shared_ptr<Transport>> connections; // server thread only
    WorkerPool pool;
    // Readable when a worker changed what the server thread polls a connection for: replies left
    // unsent, or a full queue of calls that drained.
    platform::UniqueFd wake{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
};

Server& server()
{
    static Server s;
    return s;
}

// Makes the server thread look at its connections again.
void wakeServer()
{
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(server().wake.get(), &one, sizeof one);
}

// ---------------------------------------------------------------- replies

// Sends what the socket takes now.  The count sent, or -1 when the connection is broken.
ssize_t sendNow(int fd, const uint8_t* p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t k = ::send(fd, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0)
            done += static_cast<size_t>(k);
        else if (k < 0 && errno == EINTR)
            continue;
        else if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        else
            return -1;
    }
    return static_cast<ssize_t>(done);
}

void markDead(Transport& t)
{
    t.dead = true; // the server thread closes it
    ::shutdown(t.fd.get(), SHUT_RDWR);
}

// Sends an encoded reply (made by encodeReply) on the transport.  On a connection, what the socket
// does not take at once is kept for the server thread to send.
bool sendReply(Transport& t, std::vector<uint8_t>& bytes, const sockaddr_in* to)
{
    if (bytes.empty())
        return false;
    std::lock_guard l(t.writeLock);
    if (t.dead)
        return false;
    if (!t.tcp) {
        if (bytes.size() - 4 > slmwire::kUdpBufferSize || to == nullptr)
            return false;
        return ::sendto(t.fd.get(), bytes.data() + 4, bytes.size() - 4, MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr*>(to),
                        sizeof *to) == static_cast<ssize_t>(bytes.size() - 4);
    }
    uint32_t mark = htonl(kLastFragment | static_cast<uint32_t>(bytes.size() - 4));
    std::memcpy(bytes.data(), &mark, 4);
    if (!t.backlogged) {
        const ssize_t sent = sendNow(t.fd.get(), bytes.data(), bytes.size());
        if (sent < 0) {
            markDead(t);
            return false;
        }
        t.touch();
        if (static_cast<size_t>(sent) == bytes.size())
            return true;
        t.unsent.assign(bytes.begin() + sent, bytes.end());
        t.unsentFrom = 0;
        t.lastProgress = Clock::now();
        t.backlogged = true;
        wakeServer();
        return true;
    }
    const size_t limit = t.audience == Audience::Local ? kMaxUnsentLocal : kMaxUnsentNetwork;
    if (t.unsent.size() - t.unsentFrom + bytes.size() > limit) {
        static Complaint notReading;
        notReading.say("lookupsvc: a peer leaves more than %zu octets of replies unread; connection closed\n",
                       limit);
        markDead(t);
        return false;
    }
    t.unsent.insert(t.unsent.end(), bytes.begin(), bytes.end());
    return true;
}

// Sends what the socket of a backlogged connection takes now (server thread).  false when the
// connection is to be closed: broken, or its peer has taken nothing for kTransportWait.
bool sendUnsent(Transport& t)
{
    std::lock_guard l(t.writeLock);
    if (t.dead)
        return false;
    if (!t.backlogged)
        return true;
    const ssize_t sent = sendNow(t.fd.get(), t.unsent.data() + t.unsentFrom, t.unsent.size() - t.unsentFrom);
    if (sent < 0)
        return false;
    if (sent == 0)
        return Clock::now() - t.lastProgress < kTransportWait;
    t.unsentFrom += static_cast<size_t>(sent);
    t.lastProgress = Clock::now();
    t.touch();
    if (t.unsentFrom == t.unsent.size()) {
        std::vector<uint8_t>().swap(t.unsent);
        t.unsentFrom = 0;
        t.backlogged = false;
    } else if (t.unsentFrom >= (64u << 10) && t.unsentFrom * 2 >= t.unsent.size()) {
        t.unsent.erase(t.unsent.begin(), t.unsent.begin() + static_cast<ptrdiff_t>(t.unsentFrom));
        t.unsentFrom = 0;
    }
    return true;
}

void sendStatus(Transport& t, const sockaddr_in* to, uint32_t xid, ReplyKind kind, accept_stat status)
{
    auto bytes = encodeReply(xid, kind, status);
    sendReply(t, bytes, to);
}

// ---------------------------------------------------------------- calls

struct Job {
    std::shared_ptr<Transport> transport;
    sockaddr_in from{};
    uint32_t xid = 0;
    const ProcEntry* entry = nullptr;
    void* args = nullptr;
};

CallContext contextOf(Transport& t, const sockaddr_in& from)
{
    CallContext context;
    context.caller = t.tcp ? t.peer : from.sin_addr;
    if (t.audience == Audience::Local)
        context.registeredPid = &t.registeredPid;
    return context;
}

// Sends the result of a call that the implementation answered, or SYSTEM_ERR when the result cannot
// be encoded; then releases the result.
void sendResults(Transport& t, const sockaddr_in& from, uint32_t xid, const ProcEntry& e, void* result)
{
    auto bytes = encodeReply(xid, ReplyKind::Results, SUCCESS, e.encodeResult, result);
    if (bytes.empty())
        sendStatus(t, &from, xid, ReplyKind::Refusal, SYSTEM_ERR);
    else
        sendReply(t, bytes, &from);
}

void replyWith(Transport& t, const sockaddr_in& from, uint32_t xid, const ProcEntry& e, void* result,
               bool reply)
{
    if (reply)
        sendResults(t, from, xid, e, result);
    xdr_free(e.encodeResult, static_cast<char*>(result));
    std::free(result);
}

void runCall(Job& job)
{
    const ProcEntry& e = *job.entry;
    Transport& t = *job.transport;
    if (!stopping()) {
        setThreadClientPid(t.registeredPid);
        void* result = std::calloc(1, e.resultSize ? e.resultSize : 1);
        if (result == nullptr)
            reportClass(ErrorClass::Memory);
        else
            replyWith(t, job.from, job.xid, e, result, e.impl(contextOf(t, job.from), job.args, result));
        setThreadClientPid(0);
    }
    releaseArgs(e, job.args);
    job.args = nullptr;
    if (t.callsInProgress-- == static_cast<int>(kMaxWaitingCalls) + 1)
        wakeServer(); // no longer full: the server thread reads the connection again
    t.touch();
}

void startChain(std::shared_ptr<Job> job);

// Runs the calls of a transport one after the other, from job on, on one worker.  A call that has
// run for longer than kTransportWait loses the chain to the next one (startOverdueCalls); its
// worker then ends with it.
void runChain(std::shared_ptr<Job> job)
{
    for (;;) {
        runCall(*job);
        Transport& t = *job->transport;
        std::lock_guard l(t.chainLock);
        if (t.running != job)
            return; // overtaken while it ran
        if (t.waiting.empty()) {
            t.running.reset();
            return;
        }
        job = std::move(t.waiting.front());
        t.waiting.pop_front();
        t.running = job;
        t.runningSince = Clock::now();
    }
}

// Serves a call on the server thread when its procedure can answer without waiting and no earlier
// call of the transport runs.  false: the call is for a worker.
bool serveQuickly(Transport& t, const sockaddr_in& from, DecodedCall& call)
{
    const ProcEntry& e = *call.entry;
    if (e.quick == nullptr || t.callsInProgress != 0 || stopping())
        return false;
    void* result = std::calloc(1, e.resultSize ? e.resultSize : 1);
    if (result == nullptr)
        return false;
    bool replied = false;
    CallContext context = contextOf(t, from);
    context.replyNow = [&] {
        if (!replied)
            sendResults(t, from, call.xid, e, result);
        replied = true;
    };
    setThreadClientPid(t.registeredPid);
    const Served served = e.quick(context, call.args, result);
    setThreadClientPid(0);
    assert(served != Served::Later || !replied); // a procedure that answered has been served
    if (served == Served::Later) {
        std::free(result); // an attempt that defers leaves nothing inside the result
        return false;
    }
    replyWith(t, from, call.xid, e, result, served == Served::Reply && !replied);
    releaseCall(call);
    t.touch();
    return true;
}

// Gives the arguments their own copy of every field that points into the record, which a worker
// outlives.  false (the arguments released) when memory ran out.
bool ownBorrowed(DecodedCall& call)
{
    for (size_t i = 0; i < call.borrowedCount; ++i) {
        const BorrowedOctets b = call.borrowed[i];
        char* own = static_cast<char*>(std::malloc(b.length));
        if (own == nullptr) {
            // The fields from here on still point into the record: only they stay out of the release.
            std::copy(call.borrowed.begin() + static_cast<ptrdiff_t>(i),
                      call.borrowed.begin() + static_cast<ptrdiff_t>(call.borrowedCount),
                      call.borrowed.begin());
            call.borrowedCount -= i;
            releaseCall(call);
            return false;
        }
        std::memcpy(own, *b.field, b.length);
        *b.field = own;
    }
    call.borrowedCount = 0;
    return true;
}

// Writes a call another lookup manager (or a scanner) made to this service into the protocol trace.
void traceIncoming(const ProgramTable& table, const DecodedCall& call, const sockaddr_in* from)
{
    char address[INET_ADDRSTRLEN] = "(stream)";
    if (from != nullptr)
        inet_ntop(AF_INET, &from->sin_addr, address, sizeof address);
    char line[160];
    std::snprintf(line, sizeof line, "peer call in: procedure %ld of program %u from %s, xid %u",
                  static_cast<long>(call.entry - table.procs.data()), table.program, address, call.xid);
    pfTraceWrite("lookupsvc", line);
}

// Checks and decodes one call and hands it to a worker.  false when the record is not an RPC
// call at all (a stream connection is then closed).
bool dispatch(const std::shared_ptr<Transport>& t, const uint8_t* data, size_t size, const sockaddr_in* from)
{
    // Served on this thread, the call may point into the record; a worker gets its own copy.
    DecodedCall call = decodeCall(*t->table, data, size, true);
    switch (call.kind) {
    case DecodedCall::NotACall:
        return false;
    case DecodedCall::RpcMismatch:
        sendStatus(*t, from, call.xid, ReplyKind::RpcMismatch, SUCCESS);
        return true;
    case DecodedCall::Refused:
        sendStatus(*t, from, call.xid, ReplyKind::Refusal, call.refusal);
        return true;
    case DecodedCall::NoMemory:
        reportClass(ErrorClass::Memory);
        sendStatus(*t, from, call.xid, ReplyKind::Refusal, SYSTEM_ERR);
        return true;
    case DecodedCall::GarbageArgs:
        sendStatus(*t, from, call.xid, ReplyKind::Refusal, GARBAGE_ARGS);
        return true;
    case DecodedCall::Ok:
        break;
    }
    if (pfTraceOn() != 0 && t->table->program == slmwire::kPeerProgram)
        traceIncoming(*t->table, call, from);
    if (serveQuickly(*t, from != nullptr ? *from : sockaddr_in{}, call))
        return true;
    if (!ownBorrowed(call)) {
        reportClass(ErrorClass::Memory);
        sendStatus(*t, from, call.xid, ReplyKind::Refusal, SYSTEM_ERR);
        return true;
    }
    auto job = std::make_shared<Job>();
    job->transport = t;
    if (from != nullptr)
        job->from = *from;
    job->xid = call.xid;
    job->entry = call.entry;
    job->args = call.args;
    ++t->callsInProgress;
    {
        std::lock_guard l(t->chainLock);
        if (t->running) {
            // Behind the running call; a datagram beyond what may wait is dropped (a stream is not
            // read meanwhile, see serverLoop).
            if (!t->tcp && t->waiting.size() >= kMaxWaitingCalls) {
                releaseArgs(*job->entry, job->args);
                --t->callsInProgress;
                return true;
            }
            t->waiting.push_back(std::move(job));
            return true;
        }
        t->running = job;
        t->runningSince = Clock::now();
    }
    startChain(std::move(job));
    return true;
}

// Hands a chain to a worker; without one, the call is refused and the chain goes on without it.
void startChain(std::shared_ptr<Job> job)
{
    if (server().pool.submit([job] { runChain(job); }))
        return;
    reportErrno(EAGAIN);
    Transport& t = *job->transport;
    sendStatus(t, &job->from, job->xid, ReplyKind::Refusal, SYSTEM_ERR);
    releaseArgs(*job->entry, job->args);
    job->args = nullptr;
    --t.callsInProgress;
    std::shared_ptr<Job> next;
    {
        std::lock_guard l(t.chainLock);
        if (t.running == job) {
            t.running.reset();
            if (!t.waiting.empty()) {
                next = std::move(t.waiting.front());
                t.waiting.pop_front();
                t.running = next;
                t.runningSince = Clock::now();
            }
        }
    }
    if (next)
        startChain(std::move(next));
}

// A call that has run for longer than kTransportWait no longer holds up the next call of its
// transport: the next one starts on a worker of its own.
void startOverdueCalls(Transport& t)
{
    std::shared_ptr<Job> next;
    {
        std::lock_guard l(t.chainLock);
        if (!t.running || t.waiting.empty() || Clock::now() - t.runningSince < kTransportWait)
            return;
        next = std::move(t.waiting.front());
        t.waiting.pop_front();
        t.running = next;
        t.runningSince = Clock::now();
    }
    startChain(std::move(next));
}

// ---------------------------------------------------------------- reading

// True when as many calls of the transport wait as may: it is not read meanwhile.
bool queueFull(const Transport& t)
{
    return t.callsInProgress > static_cast<int>(kMaxWaitingCalls);
}

// Reads what the connection has (a record of a page chunk arrives in several pieces) and
// dispatches every complete record.  false when the connection is to be closed.
bool readConnection(const std::shared_ptr<Transport>& t)
{
    uint8_t buf[65536];
    for (int i = 0; i < kReadsPerTurn && !queueFull(*t) && !t->backlogged; ++i) {
        ssize_t n = ::recv(t->fd.get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (!t->reader.holding())
            t->recordStarted = Clock::now();
        bool ok = feedRecords(t->reader, buf, static_cast<size_t>(n), [&](std::vector<uint8_t>& record) {
            t->touch();
            t->recordStarted = Clock::now();
            return dispatch(t, record.data(), record.size(), nullptr);
        });
        if (!ok || t->dead)
            return false;
        if (static_cast<size_t>(n) < sizeof buf)
            return true; // nothing more is waiting
    }
    return true;
}

void readDatagrams(const std::shared_ptr<Transport>& t)
{
    uint8_t buf[slmwire::kUdpBufferSize];
    for (int i = 0; i < 64; ++i) { // then the other sockets get their turn
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n =
            ::recvfrom(t->fd.get(), buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return;
        if (n >= 4)
            dispatch(t, buf, static_cast<size_t>(n), &from);
    }
}

size_t connectionsOf(const Server& s, Audience audience)
{
    return static_cast<size_t>(std::count_if(s.connections.begin(), s.connections.end(),
                                             [&](const auto& c) { return c.second->audience == audience; }));
}

// Accepts every connection waiting on the listener; beyond its audience's places each is closed
// at once.
void acceptConnections(Server& s, const Listener& l)
{
    const Audience audience = l.socket->audience;
    const size_t places = audience == Audience::Local ? kMaxLocalConnections : kMaxNetworkConnections;
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        platform::UniqueFd fd(
            ::accept4(l.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd)
            return;
        const size_t used = connectionsOf(s, audience);
        if (used < places) {
            int one = 1; // replies go out whole, at once
            setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const int number = fd.get();
            auto t = std::make_shared<Transport>(fd.release(), true, audience, l.socket->table);
            t->peer = peer.sin_addr;
            s.connections[number] = std::move(t);
            continue;
        }
        fd.reset();
        static Complaint tooMany;
        tooMany.say("lookupsvc: too many connections (%zu), compilation constant FD_SETSIZE was only %zu\n",
                    used + 1, places);
        reportClass(ErrorClass::Other);
    }
}

void closeConnection(Server& s, int fd)
{
    auto it = s.connections.find(fd);
    if (it == s.connections.end())
        return;
    it->second->dead = true;
    ::shutdown(fd, SHUT_RDWR);
    s.connections.erase(it); // the socket closes when the last worker lets go
}

// Network connections together hold at most kHeldRecordBudget octets in record buffers: kept
// buffers of connections between records go first, then the connection whose incomplete record
// has waited longest.
void enforceRecordBudget(Server& s)
{
    auto held = [&] {
        size_t sum = 0;
        for (const auto& [fd, t] : s.connections)
            if (t->audience == Audience::Network)
                sum += t->reader.record.capacity();
        return sum;
    };
    if (held() <= kHeldRecordBudget)
        return;
    for (auto& [fd, t] : s.connections)
        if (t->audience == Audience::Network && !t->reader.holding())
            std::vector<uint8_t>().swap(t->reader.record);
    for (size_t total = held(); total > kHeldRecordBudget; total = held()) {
        int oldest = -1;
        Clock::time_point oldestStart = Clock::time_point::max();
        for (const auto& [fd, t] : s.connections) {
            if (t->audience == Audience::Network && t->reader.holding() && t->recordStarted < oldestStart) {
                oldestStart = t->recordStarted;
                oldest = fd;
            }
        }
        if (oldest < 0)
            return;
        static Complaint budget;
        budget.say("lookupsvc: incomplete records hold %zu octets; the oldest connection is closed\n", total);
        closeConnection(s, oldest);
    }
}

// Closes network connections that have been idle for the idle time-out: no call in progress and
// no complete record since.
void closeIdleConnections(Server& s)
{
    const auto limit = Clock::now() - idleTimeout();
    std::vector<int> idle;
    for (const auto& [fd, t] : s.connections)
        if (t->audience == Audience::Network && t->callsInProgress == 0 && t->lastActive() < limit)
            idle.push_back(fd);
    for (int fd : idle)
        closeConnection(s, fd);
}

void serverLoop()
{
    Server& s = server();
    std::vector<pollfd> fds;
    std::vector<Listener> listeners;
    auto lastIdleCheck = Clock::now();
    while (!stopping()) {
        {
            std::lock_guard l(s.lock);
            listeners = s.listeners;
        }
        fds.clear();
        fds.push_back({stopFd(), POLLIN, 0});
        fds.push_back({s.wake.get(), POLLIN, 0});
        for (const auto& l : listeners)
            fds.push_back({l.fd(), POLLIN, 0});
        // A connection whose replies wait for its peer to take them is not read until they are
        // sent; one whose calls wait more than enough is left out until they drain.
        for (const auto& [fd, t] : s.connections) {
            if (t->backlogged)
                fds.push_back({fd, POLLOUT, 0});
            else
                fds.push_back({queueFull(*t) ? -1 : fd, POLLIN, 0});
        }
        int n = ::poll(fds.data(), fds.size(), 1000);
        if (n < 0 && errno != EINTR) {
            static Complaint failed;
            failed.say("lookupsvc: poll failed: %s\n", std::strerror(errno));
            sleepUnlessStopping(100ms);
            continue;
        }
        if (Clock::now() - lastIdleCheck >= 1s) {
            lastIdleCheck = Clock::now();
            closeIdleConnections(s);
            std::vector<int> stalled;
            for (const auto& [fd, t] : s.connections) {
                startOverdueCalls(*t);
                if (t->backlogged && !sendUnsent(*t))
                    stalled.push_back(fd);
            }
            for (int fd : stalled)
                closeConnection(s, fd);
            for (const auto& l : listeners)
                startOverdueCalls(*l.socket);
        }
        if (n <= 0 || fds[0].revents != 0)
            continue;
        if (fds[1].revents != 0) {
            uint64_t count;
            [[maybe_unused]] ssize_t r = ::read(s.wake.get(), &count, sizeof count);
        }
        // Connections first: the ends they report free places for the connections waiting.
        const size_t first = 2 + listeners.size();
        bool read = false;
        for (size_t i = first; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            auto it = s.connections.find(fds[i].fd);
            if (it == s.connections.end())
                continue;
            auto t = it->second;
            const short got = fds[i].revents;
            bool ok = !(got & (POLLERR | POLLNVAL));
            if (ok && (got & POLLOUT))
                ok = sendUnsent(*t);
            if (ok && (fds[i].events & POLLIN) && (got & (POLLIN | POLLHUP)))
                ok = readConnection(t); // what the peer sent before it hung up is still served
            else if (got & POLLHUP)
                ok = false;
            if (!ok)
                closeConnection(s, fds[i].fd);
            read = true;
        }
        if (read)
            enforceRecordBudget(s);
        for (size_t i = 0; i < listeners.size(); ++i) {
            if (fds[2 + i].revents == 0)
                continue;
            const Listener& l = listeners[i];
            {
                // A listener removed meanwhile may have had its number reused.
                std::lock_guard g(s.lock);
                bool present = std::any_of(s.listeners.begin(), s.listeners.end(),
                                           [&](const Listener& cur) { return cur.id == l.id; });
                if (!present)
                    continue;
            }
            if (l.socket->tcp)
                acceptConnections(s, l);
            else
                readDatagrams(l.socket);
        }
    }
}

} // namespace

std::vector<uint8_t> encodeReply(uint32_t xid, ReplyKind kind, accept_stat status, xdrproc_t results,
                                 void* where)
{
    rpc_msg msg{};
    msg.rm_xid = xid;
    msg.rm_direction = REPLY;
    if (kind == ReplyKind::RpcMismatch) {
        msg.rm_reply.rp_stat = MSG_DENIED;
        msg.rm_reply.rp_rjct.rj_stat = RPC_MISMATCH;
        msg.rm_reply.rp_rjct.rj_vers.low = 2;
        msg.rm_reply.rp_rjct.rj_vers.high = 2;
    } else {
        msg.rm_reply.rp_stat = MSG_ACCEPTED;
        msg.rm_reply.rp_acpt.ar_verf = _null_auth;
        msg.rm_reply.rp_acpt.ar_stat = kind == ReplyKind::Results ? SUCCESS : status;
        if (msg.rm_reply.rp_acpt.ar_stat == PROG_MISMATCH) {
            msg.rm_reply.rp_acpt.ar_vers.low = 2;
            msg.rm_reply.rp_acpt.ar_vers.high = 2;
        } else {
            msg.rm_reply.rp_acpt.ar_results.where = static_cast<caddr_t>(where);
            msg.rm_reply.rp_acpt.ar_results.proc =
                kind == ReplyKind::Results && results != nullptr ? results : onc::filter(onc::xdrNone);
        }
    }
    u_long size = xdr_sizeof(reinterpret_cast<xdrproc_t>(xdr_replymsg), &msg);
    if (size == 0 || size > 0x7FFFFFF0u)
        return {};
    std::vector<uint8_t> out(size + 4);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(out.data() + 4), static_cast<u_int>(size), XDR_ENCODE);
    bool ok = xdr_replymsg(&x, &msg);
    xdr_destroy(&x);
    if (!ok)
        return {};
    return out;
}

DecodedCall decodeCall(const ProgramTable& table, const uint8_t* data, size_t size, bool borrow)
{
    DecodedCall out;
    // The runtime refuses a call of another RPC version before its header is known: read the
    // first three words here, so that such a call still gets its RPC_MISMATCH.
    if (size < 12)
        return out;
    uint32_t words[3];
    std::memcpy(words, data, sizeof words);
    if (ntohl(words[1]) != CALL)
        return out;
    out.xid = ntohl(words[0]);
    if (ntohl(words[2]) != 2) {
        out.kind = DecodedCall::RpcMismatch;
        return out;
    }

    char cred[MAX_AUTH_BYTES], verf[MAX_AUTH_BYTES];
    rpc_msg call{};
    call.rm_call.cb_cred.oa_base = cred;
    call.rm_call.cb_verf.oa_base = verf;
    DecodeStream stream;
    openDecodeStream(stream, data, size);
    XDR* x = &stream.xdr;
    const auto borrowFor = [&](const ProcEntry& e) { stream.borrow = borrow && e.quick != nullptr; };
    if (!xdr_callmsg(x, &call) || call.rm_direction != CALL) {
        xdr_destroy(x);
        return out;
    }
    if (call.rm_call.cb_prog != table.program) {
        out.kind = DecodedCall::Refused;
        out.refusal = PROG_UNAVAIL;
    } else if (call.rm_call.cb_vers != table.version) {
        out.kind = DecodedCall::Refused;
        out.refusal = PROG_MISMATCH;
    } else if (call.rm_call.cb_proc >= table.procs.size()) {
        out.kind = DecodedCall::Refused;
        out.refusal = PROC_UNAVAIL;
    } else {
        const ProcEntry& e = table.procs[call.rm_call.cb_proc];
        borrowFor(e);
        out.entry = &e;
        out.args = std::calloc(1, e.argSize ? e.argSize : 1);
        if (out.args == nullptr) {
            out.kind = DecodedCall::NoMemory;
        } else {
            const bool decoded = e.decodeArgs(x, out.args);
            out.borrowed = stream.borrowed;
            out.borrowedCount = stream.borrowedCount;
            out.kind = decoded ? DecodedCall::Ok : DecodedCall::GarbageArgs;
            if (!decoded)
                releaseCall(out);
        }
    }
    xdr_destroy(x);
    return out;
}

void releaseCall(DecodedCall& call)
{
    if (call.args == nullptr)
        return;
    // Borrowed octets belong to the record: the filter must not free them.
    for (size_t i = 0; i < call.borrowedCount; ++i)
        *call.borrowed[i].field = nullptr;
    call.borrowedCount = 0;
    releaseArgs(*call.entry, call.args);
    call.args = nullptr;
}

void releaseArgs(const ProcEntry& entry, void* args)
{
    if (args == nullptr)
        return;
    XDR x{};
    x.x_op = XDR_FREE; // what xdr_free does, through the typed filter
    entry.wireArgs(&x, args);
    std::free(args);
}

bool feedRecords(RecordReader& r, const uint8_t* data, size_t size,
                 const std::function<bool(std::vector<uint8_t>& record)>& onRecord)
{
    while (size > 0) {
        if (!r.inFragment) {
            const size_t take = std::min(size, sizeof r.mark - r.markHave);
            std::memcpy(r.mark + r.markHave, data, take);
            r.markHave += take;
            data += take;
            size -= take;
            if (r.markHave < sizeof r.mark)
                return true;
            uint32_t mark;
            std::memcpy(&mark, r.mark, 4);
            mark = ntohl(mark);
            r.markHave = 0;
            r.fragmentLeft = mark & ~kLastFragment;
            r.lastFragment = (mark & kLastFragment) != 0;
            r.inFragment = true;
            if (r.fragmentLeft > kMaxRecordSize || r.record.size() + r.fragmentLeft > kMaxRecordSize) {
                static Complaint tooLarge;
                tooLarge.say("lookupsvc: record of more than %zu octets announced; connection closed\n",
                             kMaxRecordSize);
                return false;
            }
        }
        const size_t take = std::min(size, r.fragmentLeft);
        r.record.insert(r.record.end(), data, data + take);
        data += take;
        size -= take;
        r.fragmentLeft -= take;
        if (r.fragmentLeft > 0)
            return true;
        r.inFragment = false;
        if (!r.lastFragment)
            continue;
        bool ok = onRecord(r.record);
        if (r.record.capacity() > kKeptRecordCapacity)
            std::vector<uint8_t>().swap(r.record);
        else
            r.record.clear();
        if (!ok)
            return false;
    }
    return true;
}

bool startServer()
{
    Server& s = server();
    std::lock_guard l(s.lock);
    if (s.thread.joinable())
        return true;
    try {
        s.thread = std::thread(serverLoop);
    } catch (const std::system_error& err) {
        reportErrno(err.code().value());
        return false;
    }
    return true;
}

void stopServer()
{
    beginStop();
    Server& s = server();
    std::thread t;
    {
        std::lock_guard l(s.lock);
        t = std::move(s.thread);
    }
    if (t.joinable())
        t.join();
    while (!s.connections.empty())
        closeConnection(s, s.connections.begin()->first);
    {
        std::lock_guard l(s.lock);
        s.listeners.clear();
    }
    // Every wait of a worker ends at the stop, and every call in flight is cut: they all end.
    s.pool.stop();
}

int addListener(int fd, bool tcp, const ProgramTable* table, Audience audience)
{
    Server& s = server();
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::lock_guard l(s.lock);
    Listener li{s.nextId++, std::make_shared<Transport>(fd, tcp, audience, table)};
    s.listeners.push_back(li);
    return li.id;
}

void removeListener(int id)
{
    Server& s = server();
    std::lock_guard l(s.lock);
    for (auto it = s.listeners.begin(); it != s.listeners.end(); ++it) {
        if (it->id != id)
            continue;
        // Refuses new connections at once and wakes the server thread's poll, whose copy of the
        // list holds the socket until its next turn.
        ::shutdown(it->fd(), SHUT_RDWR);
        s.listeners.erase(it);
        return;
    }
}

std::chrono::seconds idleTimeout()
{
    static const std::chrono::seconds timeout = [] {
        if (const char* v = std::getenv("PW_SLMD_IDLE_SECONDS")) {
            long n = std::strtol(v, nullptr, 10);
            if (n > 0)
                return std::chrono::seconds(n);
        }
        return std::chrono::seconds(120);
    }();
    return timeout;
}

} // namespace slm
