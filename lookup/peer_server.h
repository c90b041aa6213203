// The peer program 300558: its server on port 1605 and the calls this
// service makes to other lookup managers.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>

namespace slm
{

struct ProgramTable;

// The procedures of the peer program, as the server decodes and serves them.
const ProgramTable& peerProgramTable();

// Creates the TCP and UDP servers of the peer program on port (1605 unless a
// test says otherwise).  false after reporting the class of the failure.
bool createPeerSVC(uint16_t port);
void destroyPeerSVC();

// One call to another lookup manager over client with the total time-out of
// every peer call.  true when a reply arrived.
bool callPeer(CLIENT* client, uint32_t procedure, xdrproc_t inproc, void* in, xdrproc_t outproc, void* out);

} // namespace slm
