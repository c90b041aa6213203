// Peer program 300558: constant answers, sessions closed by a scanner, and data relayed to local clients.
#include "peer_protocol.h"

#include <lookupwire.hpp>

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "arguments.h"
#include "client_watch.h"
#include "errorclass.h"
#include "relay.h"
#include "rpc/peer.h"
#include "rpcserver.h"
#include "transport.h"

namespace slm
{
namespace
{

using slmwire::PeerProc;

bool nullProc(const CallContext&, void*, void*)
{
    return true;
}

bool minorVersion(const CallContext&, void*, void* result)
{
    *static_cast<u_int*>(result) = 0;
    return true;
}

// The PC offers no lookup manager identity to its peers: another PC running this service never
// enters a known list through it.
bool exchangeSlmId(const CallContext&, void*, void* result)
{
    std::memset(result, 0, sizeof(IdValue));
    return true;
}

// Empty bytes: the PC has no functional units.
bool queryCapability(const CallContext&, void*, void*)
{
    return true;
}

// Nobody opens a session on the PC: server_service_handle 0.
bool openService(const CallContext&, void*, void* result)
{
    *static_cast<slp_open_result*>(result) = {0, 0};
    return true;
}

// A scanner ends a session: its client hears of it after every record relayed before.
bool closeService(const CallContext& call, void* args, void*)
{
    auto* a = static_cast<slp_close_args*>(args);
    auto session = sessionTable().remove(a->service_handle, &call.caller, a->reason_code);
    if (!session)
        return true; // no such session, or not this caller's, or kept for an open on its way
    setThreadClientPid(session->clientPid);
    channelFor(session->clientPid)
        ->notifyClose(session->clientHandle, a->reason_code, std::chrono::seconds(8), true);
    return true;
}

// A scanner sends application data to the local client of a session.
bool transferData(const CallContext& call, void* args, void*)
{
    auto* a = static_cast<slp_transfer_args*>(args);
    auto lease = sessionTable().acquire(a->service_handle, &call.caller);
    if (!lease)
        return true; // no such session, or not this caller's: the data is dropped
    setThreadClientPid(lease->clientPid);
    auto outcome =
        channelFor(lease->clientPid)
            ->deliver(a->service_handle, {reinterpret_cast<const uint8_t*>(a->appl_data.appl_data_val),
                                          a->appl_data.appl_data_len});
    sessionTable().release(a->service_handle);
    if (outcome == ClientChannel::Outcome::ClientGone)
        clientVanished(lease->clientPid); // nobody is left to read what the scanner sends
    return true;
}

// The same without waiting, on the server thread: the common case of a client that took the
// previous record, which is then relayed at once.
Served transferDataQuickly(const CallContext& call, void* args, void*)
{
    auto* a = static_cast<slp_transfer_args*>(args);
    SessionLease lease{};
    switch (sessionTable().tryAcquire(a->service_handle, &call.caller, lease)) {
    case SessionTable::Try::Absent:
        return Served::Reply; // no such session, or not this caller's: the data is dropped
    case SessionTable::Try::Busy:
        return Served::Later;
    case SessionTable::Try::Acquired:
        break;
    }
    setThreadClientPid(lease.clientPid);
    // The scanner is answered as soon as the record is sure to be written: its next call overlaps
    // the copy.
    const std::span<const uint8_t> data{reinterpret_cast<const uint8_t*>(a->appl_data.appl_data_val),
                                        a->appl_data.appl_data_len};
    auto outcome = channelFor(lease.clientPid)->tryDeliver(a->service_handle, data, call.replyNow);
    sessionTable().release(a->service_handle);
    if (outcome == ClientChannel::Outcome::Later)
        return Served::Later;
    if (outcome == ClientChannel::Outcome::ClientGone)
        clientVanished(lease.clientPid);
    return Served::Reply;
}

// An empty handle array.
bool checkAvailability(const CallContext&, void*, void*)
{
    return true;
}

using onc::None;
using onc::xdrNone;

// Indexed by procedure number: decoder of the arguments, their filter, result filter, implementation.
const std::array<ProcEntry, slmwire::kPeerProcCount> kPeerProcs{
    procedure<xdrNone, xdrNone, xdrNone>(nullProc),                                                      // 0
    procedure<xdrNone, xdrNone, xdr_u_int>(minorVersion),                                                // 1
    procedure<xdrIdValue, xdrIdValue, xdrIdValue>(exchangeSlmId),                                        // 2
    procedure<decodeBytes, xdr_slm_bytes, xdr_slm_bytes>(queryCapability),                               // 3
    procedure<decodeSlpOpenArgs, xdr_slp_open_args, xdr_slp_open_result>(openService),                   // 4
    procedure<xdr_slp_close_args, xdr_slp_close_args, xdrNone>(closeService),                            // 5
    procedure<decodeSlpTransferArgs, xdr_slp_transfer_args, xdrNone>(transferData, transferDataQuickly), // 6
    procedure<decodeSlpCheckArgs, xdr_slp_check_args, xdr_slm_handle_list>(checkAvailability),           // 7
};
const ProgramTable kPeerProgramTable{slmwire::kPeerProgram, slmwire::kVersion, kPeerProcs};

int gTcpListener = 0, gUdpListener = 0;

} // namespace

const ProgramTable& peerProgramTable()
{
    return kPeerProgramTable;
}

bool createPeerSVC(uint16_t port)
{
    platform::UniqueFd tcp = createPeerSocket(true, port);
    if (!tcp)
        return false;
    platform::UniqueFd udp = createPeerSocket(false, port);
    if (!udp)
        return false;
    gTcpListener = addListener(tcp.release(), true, &kPeerProgramTable, Audience::Network);
    gUdpListener = addListener(udp.release(), false, &kPeerProgramTable, Audience::Network);
    return true;
}

void destroyPeerSVC()
{
    removeListener(gTcpListener);
    removeListener(gUdpListener);
    gTcpListener = gUdpListener = 0;
}

void tracePeerCall(CLIENT* client, slmwire::PeerProc procedure, clnt_stat status, uint32_t elapsedMs)
{
    static const char* const kNames[] = {
        "Null",        "GetMinorVersion", "ExchangeSlmId", "QueryCapability",
        "OpenService", "CloseService",    "TransferData",  "CheckFuAvailability"};
    const auto n = static_cast<uint32_t>(procedure);
    sockaddr_in peer{};
    char address[INET_ADDRSTRLEN] = "?";
    if (client != nullptr && clnt_control(client, CLGET_SERVER_ADDR, reinterpret_cast<char*>(&peer)))
        inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    char line[200];
    std::snprintf(line, sizeof line, "peer call %s (%u) to %s -> %s, %u ms",
                  n < std::size(kNames) ? kNames[n] : "?", n, address, clnt_sperrno(status), elapsedMs);
    pfTraceWrite("lookupsvc", line);
}

void closeTowardScanner(Session& session)
{
    if (session.client) {
        slp_close_args close{session.serverHandle, 0};
        None none;
        (void)callPeer(session.client.get(), PeerProc::CloseService, xdr_slp_close_args, &close, xdrNone,
                       &none);
    }
    session.client.reset();
}

} // namespace slm
