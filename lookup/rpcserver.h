// The service's own ONC RPC server: one thread polls every socket once a
// second, decodes and checks each call (RFC 5531) and hands it to a worker
// thread; calls of one transport run one after the other.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace slm
{

// An implementation fills result (zeroed, of the procedure's result size) and
// returns true to reply, false to send no reply (the caller's call times out).
// What it allocates inside result is released with xdr_free after the reply.
using ProcImpl = bool (*)(void* args, void* result);

struct ProcEntry {
    xdrproc_t decodeArgs; // xdr_void for none
    size_t argSize;
    xdrproc_t encodeResult; // xdr_void for none
    size_t resultSize;
    ProcImpl impl;
};

struct ProgramTable {
    uint32_t program;
    uint32_t version;
    std::span<const ProcEntry> procs; // indexed by procedure number
};

constexpr size_t kMaxSockets = 128;          // connections served at once
constexpr size_t kMaxRecordSize = 16u << 20; // a larger TCP record closes its connection
constexpr size_t kUdpBufferSize = 8800;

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
    void* args = nullptr; // released with releaseArgs
};

// Decodes a record as a call (RFC 5531) and its arguments with the table's filters.
DecodedCall decodeCall(const ProgramTable& table, const uint8_t* data, size_t size);
// Releases what decodeCall allocated for the arguments of an Ok call.
void releaseArgs(const ProcEntry& entry, void* args);

// Record marking on a stream (RFC 5531, section 11): octets read but not yet
// parsed and the fragments of the record being assembled.
struct RecordReader {
    std::vector<uint8_t> pending;
    std::vector<uint8_t> record;
};

// Appends octets read from a stream and hands every complete record to
// onRecord.  false when a record would exceed kMaxRecordSize or onRecord
// returns false (the connection is then closed).
bool feedRecords(RecordReader& reader, const uint8_t* data, size_t size,
                 const std::function<bool(std::vector<uint8_t>& record)>& onRecord);

// Starts the server thread (idempotent).  false when the thread cannot start.
bool startServer();
// Ends the server thread, closes every socket and waits for the workers.
void stopServer();

// Serves an already bound socket (TCP listening or UDP) with a program.
// Returns an id for removeListener, or 0 on failure.
int addListener(int fd, bool tcp, const ProgramTable* table);
// Stops serving the listener and closes it; connections it accepted stay.
void removeListener(int id);

} // namespace slm
