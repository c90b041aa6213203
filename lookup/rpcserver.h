// The service's own ONC RPC server: one thread polls every socket once a
// second, decodes and checks each call (RFC 5531) and hands it to a worker
// thread; calls of one transport run one after the other.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <span>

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
