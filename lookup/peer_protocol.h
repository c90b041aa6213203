// The peer program 300558: its server on port 1605 (what scanners call on the PC) and the calls
// this service makes to other lookup managers.
#pragma once

#include <rpc/rpc.h>

#include <rpccall.hpp>

#include <platform/messages.h>
#include <platform/trace.h>

#include <cstdint>

#include "sessions.h"

namespace slm
{

struct ProgramTable;

// The procedures of the peer program, as the server decodes and serves them.
const ProgramTable& peerProgramTable();

// Creates the TCP and UDP servers of the peer program on port (1605 unless a test says
// otherwise).  false after reporting the class of the failure.
bool createPeerSVC(uint16_t port);
void destroyPeerSVC();

// Writes a peer call this service made and how it was answered into the protocol trace.
void tracePeerCall(CLIENT* client, slmwire::PeerProc procedure, clnt_stat status, uint32_t elapsedMs);

// One call to another lookup manager with the total time-out of every peer call.
template <typename In, typename Out>
clnt_stat callPeer(CLIENT* client, slmwire::PeerProc procedure, onc::Filter<In> inFilter, In* in,
                   onc::Filter<Out> outFilter, Out* out)
{
    if (pfTraceOn() == 0)
        return onc::call(client, slmwire::number(procedure), inFilter, in, outFilter, out,
                         slmwire::kPeerCallSeconds);
    const uint32_t start = pfGetTickCount();
    const clnt_stat status = onc::call(client, slmwire::number(procedure), inFilter, in, outFilter, out,
                                       slmwire::kPeerCallSeconds);
    tracePeerCall(client, procedure, status, pfGetTickCount() - start);
    return status;
}

// Tells the session's scanner that the session ends (reason 0) and lets its connection go.
void closeTowardScanner(Session& session);

} // namespace slm
