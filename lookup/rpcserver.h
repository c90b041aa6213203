// The service's own ONC RPC server: one thread polls every socket, reassembles records, checks each
// call (RFC 5531) and hands it to a pooled worker thread; the calls of one transport (a TCP
// connection, or a UDP socket) run one after the other.
#pragma once

#include <netinet/in.h>
#include <rpc/rpc.h>

#include <lookupwire.hpp>
#include <rpccall.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <vector>

#include "arguments.h"

namespace slm
{

// What an implementation knows of the call it serves.
struct CallContext {
    in_addr caller{}; // the calling host
    // A local API connection: the process that named itself on it (0 until then); null elsewhere.
    std::atomic<uint32_t>* registeredPid = nullptr;
    // On the server thread only: sends the reply of a procedure without result at once, before the
    // implementation has finished (its caller may go on meanwhile).  Null elsewhere.
    std::function<void()> replyNow;
};

// An implementation fills result (zeroed, of the procedure's result size) and returns true to
// reply, false to send no reply (the caller's call then times out).  What it allocates inside
// result is released with the result filter after the reply.
using ProcImpl = bool (*)(const CallContext& call, void* args, void* result);

// An implementation that never waits, tried on the server thread when no earlier call of the same
// transport is still running: it saves the hand-over to a worker, which costs a thread wake-up per
// call.  Later means it would have to wait; the call then goes to a worker as usual, with nothing
// of the attempt left behind.
enum class Served { Reply, NoReply, Later };
using QuickImpl = Served (*)(const CallContext& call, void* args, void* result);

struct ProcEntry {
    onc::AnyFilter decodeArgs; // a bounded decoder (arguments.h), run on a DecodeStream
    onc::AnyFilter wireArgs;   // the arguments' own filter: encodes and frees them
    size_t argSize;
    xdrproc_t encodeResult; // handed to the runtime, which encodes and frees the result with it
    size_t resultSize;
    ProcImpl impl;
    QuickImpl quick = nullptr;
};

// One row of a procedure table: the decoder and the filter of the arguments, the filter of the
// result; their types fix the sizes of the records.
template <auto Decode, auto Wire, auto Result> ProcEntry procedure(ProcImpl impl, QuickImpl quick = nullptr)
{
    using Args = typename onc::FilterValue<decltype(Wire)>::type;
    using Result_ = typename onc::FilterValue<decltype(Result)>::type;
    static_assert(std::is_same_v<Args, typename onc::FilterValue<decltype(Decode)>::type>,
                  "the decoder and the filter of the arguments work on one type");
    return {onc::anyFilter<Decode>,
            onc::anyFilter<Wire>,
            sizeof(Args),
            onc::filter(Result),
            sizeof(Result_),
            impl,
            quick};
}

struct ProgramTable {
    uint32_t program;
    uint32_t version;
    std::span<const ProcEntry> procs; // indexed by procedure number
};

// Who may connect to a listener.  Network connections share the design's 128 places and are
// closed after the idle time-out; programs of this PC have places of their own, so that idle
// connections from the network never lock them out.
enum class Audience { Network, Local };

constexpr size_t kMaxNetworkConnections = 128;
constexpr size_t kMaxLocalConnections = 64;
// The largest record a call needs: application data at its bound, credentials and headers.
constexpr size_t kMaxRecordSize = slmwire::kMaxApplicationData + 2048;
// Incomplete records of network connections may hold this much memory together; beyond it the
// connection whose record has waited longest is closed.
constexpr size_t kHeldRecordBudget = 4u << 20;

// One received record decoded as a call to a program.
struct DecodedCall {
    enum Kind {
        NotACall,    // no RPC call at all: dropped, a stream connection is closed
        RpcMismatch, // RPC version other than 2
        Refused,     // program, version or procedure not served: refusal says which
        NoMemory,    // the arguments could not be allocated
        GarbageArgs, // the arguments did not decode
        Ok           // entry and args are set
    } kind = NotACall;
    uint32_t xid = 0;
    accept_stat refusal = SUCCESS;
    const ProcEntry* entry = nullptr;
    void* args = nullptr; // released with releaseCall (or releaseArgs when nothing is borrowed)
    std::array<BorrowedOctets, 4> borrowed{}; // fields of args that point into the record
    size_t borrowedCount = 0;
};

// Decodes a record as a call (RFC 5531) and its arguments with the table's decoders.  With borrow,
// the large octets of a procedure that can be served on the server thread point into the record,
// which must then outlive the arguments.
DecodedCall decodeCall(const ProgramTable& table, const uint8_t* data, size_t size, bool borrow = false);
// Releases what decodeCall allocated for the arguments of an Ok call.
void releaseCall(DecodedCall& call);
// Releases arguments that own all their memory.
void releaseArgs(const ProcEntry& entry, void* args);

// The encoded reply to a call (RFC 5531): results of a procedure, an acceptance failure, or the
// RPC version mismatch; with four octets of room in front for a record mark.  Empty when the
// results cannot be encoded.
enum class ReplyKind { Results, Refusal, RpcMismatch };
std::vector<uint8_t> encodeReply(uint32_t xid, ReplyKind kind, accept_stat status,
                                 xdrproc_t results = nullptr, void* where = nullptr);

// Record marking on a stream (RFC 5531, section 11).
struct RecordReader {
    uint8_t mark[4] = {};
    size_t markHave = 0;     // octets of the next record mark read so far
    size_t fragmentLeft = 0; // octets of the current fragment still to come
    bool lastFragment = false;
    bool inFragment = false;
    std::vector<uint8_t> record; // the record being assembled
    bool holding() const { return markHave > 0 || inFragment || !record.empty(); }
};

// Takes octets read from a stream and hands every complete record to onRecord.  false when a
// record would exceed kMaxRecordSize or onRecord returns false (the connection is then closed).
// Memory grows with the octets received, never with what a record mark announces.
bool feedRecords(RecordReader& reader, const uint8_t* data, size_t size,
                 const std::function<bool(std::vector<uint8_t>& record)>& onRecord);

// Starts the server thread (idempotent).  false when the thread cannot start.
bool startServer();
// Ends the server thread, closes every connection and listener, and waits until every worker has
// ended (the stop, which this begins, cuts their waits short).
void stopServer();

// Serves an already bound socket (TCP listening or UDP) with a program.  Returns an id for
// removeListener, or 0 on failure.
int addListener(int fd, bool tcp, const ProgramTable* table, Audience audience);
// Stops serving the listener and closes it; connections it accepted stay.
void removeListener(int id);

// Seconds after which a network connection without a call in progress and without a complete
// record is closed: 120, or PW_SLMD_IDLE_SECONDS for tests.
std::chrono::seconds idleTimeout();

} // namespace slm
