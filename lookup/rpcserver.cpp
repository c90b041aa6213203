// The RPC server loop: accepting, record marking, call checks, worker threads and replies.
#include "rpcserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <platform/error.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "errorclass.h"

namespace slm
{
namespace
{

using namespace std::chrono_literals;
constexpr auto kTransportWait = 30000ms; // a call waits this long for the previous call of its transport
constexpr uint32_t kLastFragment = 0x80000000u;

// Signalled when a worker has ended.
struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    void set()
    {
        std::lock_guard l(m);
        done = true;
        cv.notify_all();
    }
    void waitFor(std::chrono::milliseconds limit)
    {
        std::unique_lock l(m);
        cv.wait_for(l, limit, [this] { return done; });
    }
};

// A TCP connection or a UDP socket: the unit whose calls run one after the other.
struct Transport {
    int fd;
    bool tcp;
    const ProgramTable* table;
    std::mutex writeLock;
    std::mutex chainLock;
    std::shared_ptr<Done> last; // the worker registered last
    std::atomic<bool> dead{false};
    RecordReader reader; // record reassembly, used by the server thread only

    Transport(int f, bool t, const ProgramTable* p) : fd(f), tcp(t), table(p) {}
    ~Transport() { ::close(fd); } // closed only when no worker can still reply on it
};

struct Listener {
    int id;
    int fd;
    bool tcp;
    const ProgramTable* table;
    std::shared_ptr<Transport> udp; // the UDP socket's own transport
};

struct Server {
    std::mutex lock; // guards listeners and the thread handle
    std::vector<Listener> listeners;
    int nextId = 1;
    std::thread thread;
    std::atomic<bool> endFlag{false};                      // the server thread ends at its next turn
    std::map<int, std::shared_ptr<Transport>> connections; // server thread only
    std::mutex workersLock;
    std::condition_variable workersIdle;
    size_t workers = 0;
};

Server& server()
{
    static Server s;
    return s;
}

// ---------------------------------------------------------------- replies

struct Reply {
    uint32_t xid;
    enum { Accepted, VersionMismatch, AuthError } kind = Accepted;
    accept_stat status = SUCCESS;
    xdrproc_t proc = reinterpret_cast<xdrproc_t>(xdr_void);
    void* where = nullptr;
};

// Encodes a reply with room for the record mark in front; empty on failure.
std::vector<uint8_t> encodeReply(const Reply& r)
{
    rpc_msg msg{};
    msg.rm_xid = r.xid;
    msg.rm_direction = REPLY;
    if (r.kind == Reply::VersionMismatch) {
        msg.rm_reply.rp_stat = MSG_DENIED;
        msg.rm_reply.rp_rjct.rj_stat = RPC_MISMATCH;
        msg.rm_reply.rp_rjct.rj_vers.low = 2;
        msg.rm_reply.rp_rjct.rj_vers.high = 2;
    } else {
        msg.rm_reply.rp_stat = MSG_ACCEPTED;
        msg.rm_reply.rp_acpt.ar_verf = _null_auth;
        msg.rm_reply.rp_acpt.ar_stat = r.status;
        if (r.status == PROG_MISMATCH) {
            msg.rm_reply.rp_acpt.ar_vers.low = 2;
            msg.rm_reply.rp_acpt.ar_vers.high = 2;
        } else {
            msg.rm_reply.rp_acpt.ar_results.where = static_cast<caddr_t>(r.where);
            msg.rm_reply.rp_acpt.ar_results.proc =
                r.status == SUCCESS ? r.proc : reinterpret_cast<xdrproc_t>(xdr_void);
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

bool writeAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k > 0) {
            p += k;
            n -= static_cast<size_t>(k);
            continue;
        }
        if (k < 0 && errno == EINTR)
            continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pf{fd, POLLOUT, 0};
            if (::poll(&pf, 1, static_cast<int>(kTransportWait.count())) > 0)
                continue;
        }
        return false;
    }
    return true;
}

// Sends an encoded reply (made by encodeReply) on the transport.
bool sendReply(Transport& t, std::vector<uint8_t>& bytes, const sockaddr_in* to)
{
    if (bytes.empty())
        return false;
    std::lock_guard l(t.writeLock);
    if (t.dead)
        return false;
    if (!t.tcp) {
        if (bytes.size() - 4 > kUdpBufferSize)
            return false;
        return ::sendto(t.fd, bytes.data() + 4, bytes.size() - 4, MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr*>(to),
                        sizeof *to) == static_cast<ssize_t>(bytes.size() - 4);
    }
    uint32_t mark = htonl(kLastFragment | static_cast<uint32_t>(bytes.size() - 4));
    std::memcpy(bytes.data(), &mark, 4);
    if (!writeAll(t.fd, bytes.data(), bytes.size())) {
        t.dead = true; // the server thread closes it
        ::shutdown(t.fd, SHUT_RDWR);
        return false;
    }
    return true;
}

void sendStatus(Transport& t, const sockaddr_in* to, uint32_t xid, accept_stat status)
{
    Reply r{xid};
    r.status = status;
    auto bytes = encodeReply(r);
    sendReply(t, bytes, to);
}

// ---------------------------------------------------------------- workers

struct Job {
    std::shared_ptr<Transport> transport;
    sockaddr_in from{};
    uint32_t xid = 0;
    const ProcEntry* entry = nullptr;
    void* args = nullptr;
    std::shared_ptr<Done> previous;
    std::shared_ptr<Done> mine;
};

void runWorker(Job job)
{
    // Calls of one transport run in arrival order; a call that is stuck for
    // longer than the wait no longer holds up the next one.
    if (job.previous)
        job.previous->waitFor(kTransportWait);
    job.previous.reset();

    setThreadClientPid(0);
    const ProcEntry& e = *job.entry;
    void* result = std::calloc(1, e.resultSize ? e.resultSize : 1);
    if (result == nullptr) {
        reportClass(ErrorClass::Memory);
    } else if (e.impl(job.args, result)) {
        Reply r{job.xid};
        r.proc = e.encodeResult;
        r.where = result;
        auto bytes = encodeReply(r);
        if (bytes.empty())
            sendStatus(*job.transport, &job.from, job.xid, SYSTEM_ERR);
        else
            sendReply(*job.transport, bytes, &job.from);
    }
    if (result != nullptr) {
        xdr_free(e.encodeResult, static_cast<char*>(result));
        std::free(result);
    }
    releaseArgs(e, job.args);
    job.mine->set();
    job.transport.reset();

    Server& s = server();
    std::lock_guard l(s.workersLock);
    if (--s.workers == 0)
        s.workersIdle.notify_all();
}

// Checks and decodes one call and starts its worker.  false when the record
// is not an RPC call at all (a stream connection is then closed).
bool dispatch(const std::shared_ptr<Transport>& t, const uint8_t* data, size_t size, const sockaddr_in* from)
{
    DecodedCall call = decodeCall(*t->table, data, size);
    const uint32_t xid = call.xid;
    switch (call.kind) {
    case DecodedCall::NotACall:
        std::fprintf(stderr, "lookupsvc: dropped %zu octets that are no RPC call\n", size);
        return false;
    case DecodedCall::RpcMismatch: {
        Reply r{xid};
        r.kind = Reply::VersionMismatch;
        auto bytes = encodeReply(r);
        sendReply(*t, bytes, from);
        return true;
    }
    case DecodedCall::Refused:
        sendStatus(*t, from, xid, call.refusal);
        return true;
    case DecodedCall::NoMemory:
        reportClass(ErrorClass::Memory);
        sendStatus(*t, from, xid, SYSTEM_ERR);
        return true;
    case DecodedCall::GarbageArgs:
        sendStatus(*t, from, xid, GARBAGE_ARGS);
        return true;
    case DecodedCall::Ok:
        break;
    }
    const ProcEntry& e = *call.entry;
    void* args = call.args;

    Job job;
    job.transport = t;
    if (from != nullptr)
        job.from = *from;
    job.xid = xid;
    job.entry = &e;
    job.args = args;
    job.mine = std::make_shared<Done>();
    {
        std::lock_guard l(t->chainLock);
        job.previous = std::move(t->last);
        t->last = job.mine;
    }
    Server& s = server();
    {
        std::lock_guard l(s.workersLock);
        ++s.workers;
    }
    try {
        std::thread(runWorker, std::move(job)).detach();
    } catch (const std::system_error& err) {
        {
            std::lock_guard l(s.workersLock);
            --s.workers;
        }
        reportErrno(err.code().value());
        releaseArgs(e, args);
        sendStatus(*t, from, xid, SYSTEM_ERR);
    }
    return true;
}

// ---------------------------------------------------------------- reading

// Reads what the connection has and dispatches every complete record.
// false when the connection is to be closed.
bool readConnection(const std::shared_ptr<Transport>& t)
{
    uint8_t buf[65536];
    ssize_t n = ::recv(t->fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0)
        return false;
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    bool ok = feedRecords(t->reader, buf, static_cast<size_t>(n), [&](std::vector<uint8_t>& record) {
        return dispatch(t, record.data(), record.size(), nullptr);
    });
    return ok && !t->dead;
}

void readDatagrams(const std::shared_ptr<Transport>& t)
{
    uint8_t buf[kUdpBufferSize];
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n =
            ::recvfrom(t->fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return;
        if (n >= 4)
            dispatch(t, buf, static_cast<size_t>(n), &from);
    }
}

// Accepts every connection waiting on the listener; beyond the limit each is closed at once.
void acceptConnections(Server& s, const Listener& l)
{
    for (;;) {
        int fd = ::accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (s.connections.size() < kMaxSockets) {
            int one = 1; // replies go out whole, at once
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            s.connections[fd] = std::make_shared<Transport>(fd, true, l.table);
            continue;
        }
        ::close(fd);
        // One line per second at most: a flood must not flood the log as well.
        static auto lastMessage = std::chrono::steady_clock::time_point{};
        auto now = std::chrono::steady_clock::now();
        if (now - lastMessage >= 1s) {
            lastMessage = now;
            std::fprintf(
                stderr,
                "lookupsvc: too many connections (%zu), compilation constant FD_SETSIZE was only %zu\n",
                s.connections.size() + 1, kMaxSockets);
        }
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

void serverLoop()
{
    Server& s = server();
    std::vector<pollfd> fds;
    std::vector<Listener> listeners;
    while (!s.endFlag) {
        {
            std::lock_guard l(s.lock);
            listeners = s.listeners;
        }
        fds.clear();
        for (const auto& l : listeners)
            fds.push_back({l.fd, POLLIN, 0});
        for (const auto& [fd, t] : s.connections)
            fds.push_back({fd, POLLIN, 0});
        int n = ::poll(fds.data(), fds.size(), 1000);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            continue;
        // Connections first: the ends they report free places for the connections waiting.
        for (size_t i = listeners.size(); i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            auto it = s.connections.find(fds[i].fd);
            if (it == s.connections.end())
                continue;
            auto t = it->second;
            if ((fds[i].revents & (POLLERR | POLLNVAL)) || !readConnection(t))
                closeConnection(s, fds[i].fd);
        }
        for (size_t i = 0; i < listeners.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            const Listener& l = listeners[i];
            {
                // A listener removed meanwhile may have had its number reused.
                std::lock_guard g(s.lock);
                bool present = false;
                for (const auto& cur : s.listeners)
                    present |= cur.id == l.id;
                if (!present)
                    continue;
            }
            if (l.tcp)
                acceptConnections(s, l);
            else
                readDatagrams(l.udp);
        }
    }
}

} // namespace

DecodedCall decodeCall(const ProgramTable& table, const uint8_t* data, size_t size)
{
    DecodedCall out;
    char cred[MAX_AUTH_BYTES], verf[MAX_AUTH_BYTES];
    rpc_msg call{};
    call.rm_call.cb_cred.oa_base = cred;
    call.rm_call.cb_verf.oa_base = verf;
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char*>(const_cast<uint8_t*>(data)), static_cast<u_int>(size),
                  XDR_DECODE);
    if (!xdr_callmsg(&x, &call) || call.rm_direction != CALL) {
        xdr_destroy(&x);
        return out;
    }
    out.xid = call.rm_xid;
    if (call.rm_call.cb_rpcvers != 2) {
        out.kind = DecodedCall::RpcMismatch;
    } else if (call.rm_call.cb_prog != table.program) {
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
        void* args = std::calloc(1, e.argSize ? e.argSize : 1);
        if (args == nullptr) {
            out.kind = DecodedCall::NoMemory;
        } else if (!e.decodeArgs(&x, args)) {
            releaseArgs(e, args);
            out.kind = DecodedCall::GarbageArgs;
        } else {
            out.kind = DecodedCall::Ok;
            out.entry = &e;
            out.args = args;
        }
    }
    xdr_destroy(&x);
    return out;
}

void releaseArgs(const ProcEntry& entry, void* args)
{
    if (args == nullptr)
        return;
    xdr_free(entry.decodeArgs, static_cast<char*>(args));
    std::free(args);
}

bool feedRecords(RecordReader& reader, const uint8_t* data, size_t size,
                 const std::function<bool(std::vector<uint8_t>& record)>& onRecord)
{
    reader.pending.insert(reader.pending.end(), data, data + size);
    size_t pos = 0;
    while (reader.pending.size() - pos >= 4) {
        uint32_t mark;
        std::memcpy(&mark, reader.pending.data() + pos, 4);
        mark = ntohl(mark);
        const size_t fragment = mark & ~kLastFragment;
        if (fragment > kMaxRecordSize || reader.record.size() + fragment > kMaxRecordSize) {
            std::fprintf(stderr, "lookupsvc: record of more than %zu octets announced; connection closed\n",
                         kMaxRecordSize);
            return false;
        }
        if (reader.pending.size() - pos - 4 < fragment)
            break;
        reader.record.insert(reader.record.end(), reader.pending.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                             reader.pending.begin() + static_cast<std::ptrdiff_t>(pos + 4 + fragment));
        pos += 4 + fragment;
        if (mark & kLastFragment) {
            std::vector<uint8_t> record;
            record.swap(reader.record);
            if (!onRecord(record))
                return false;
        }
    }
    reader.pending.erase(reader.pending.begin(), reader.pending.begin() + static_cast<std::ptrdiff_t>(pos));
    return true;
}

bool startServer()
{
    Server& s = server();
    std::lock_guard l(s.lock);
    if (s.thread.joinable())
        return true;
    s.endFlag = false;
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
    Server& s = server();
    std::thread t;
    {
        std::lock_guard l(s.lock);
        s.endFlag = true;
        t = std::move(s.thread);
    }
    if (t.joinable())
        t.join();
    for (auto it = s.connections.begin(); it != s.connections.end();) {
        int fd = it->first;
        ++it;
        closeConnection(s, fd);
    }
    {
        std::lock_guard l(s.lock);
        for (auto& li : s.listeners)
            if (li.tcp)
                ::close(li.fd);
        s.listeners.clear(); // a UDP socket closes with its transport
    }
    // Workers end within their call time-outs; do not wait without limit.
    std::unique_lock l(s.workersLock);
    s.workersIdle.wait_for(l, 15s, [&] { return s.workers == 0; });
}

int addListener(int fd, bool tcp, const ProgramTable* table)
{
    Server& s = server();
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::lock_guard l(s.lock);
    Listener li{s.nextId++, fd, tcp, table, nullptr};
    if (!tcp)
        li.udp = std::make_shared<Transport>(fd, false, table);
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
        if (it->tcp) {
            // Wakes the server thread's poll, which otherwise holds the socket open for up to a second.
            ::shutdown(it->fd, SHUT_RDWR);
            ::close(it->fd);
        }
        s.listeners.erase(it);
        return;
    }
}

} // namespace slm
