// Local API program 300559: the port area, search and query, and sessions opened, fed and closed
// for local clients.
#include "local_api.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <lookupwire.hpp>
#include <platform/error.h>
#include <platform/handle.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "arguments.h"
#include "discovery.h"
#include "errorclass.h"
#include "objectnames.h"
#include "peer_protocol.h"
#include "relay.h"
#include "rpc/local.h"
#include "rpcserver.h"
#include "sessions.h"
#include "transport.h"

namespace slm
{
namespace
{

using onc::None;
using onc::xdrNone;
using slmwire::PeerProc;
using slmwire::SlmId;

constexpr int32_t kOpenFailed = 7; // the service itself could not open the session

bool nullProc(const CallContext&, void*, void*)
{
    return true;
}
bool zeroWord(const CallContext&, void*, void* result)
{
    *static_cast<u_int*>(result) = 0;
    return true;
}
bool version(const CallContext&, void*, void* result)
{
    *static_cast<u_int*>(result) = slmwire::kLocalApiVersion;
    return true;
}
bool zeroId(const CallContext&, void*, void* result)
{
    std::memset(result, 0, sizeof(IdValue));
    return true;
}
bool ownId(const CallContext&, void*, void* result)
{
    ownSlmId().copyTo(static_cast<IdValue*>(result)->octets);
    return true;
}

bool search(const CallContext&, void* args, void* result)
{
    return searchCapability(*static_cast<slm_search_args*>(args), *static_cast<slm_id_list*>(result));
}

bool queryProc(const CallContext&, void* args, void* result)
{
    queryCapability(*static_cast<slm_search_args*>(args), *static_cast<slm_bytes*>(result));
    return true;
}

bool openService(const CallContext&, void* argp, void* resultp)
{
    auto& a = *static_cast<slm_open_args*>(argp);
    auto& r = *static_cast<slm_open_result*>(resultp);
    setThreadClientPid(a.client_pid);
    r = {kOpenFailed, 0};

    const uint32_t handle = sessionTable().newHandle();
    slp_open_args peer{};
    peer.requester_service_handle = handle;
    peer.target_fu_handle = a.target_fu_handle;
    peer.personality_id = a.personality_id;
    ownSlmId().copyTo(peer.requester_slm_id);
    peer.requester_fu_handle = a.requester_fu_handle;
    peer.first = a.first;
    peer.second = a.second;

    const SlmId target = SlmId::fromOctets(a.target_slm_id);
    RpcClient client = connectPeer(target);
    if (!client)
        return true;
    // The scanner may close the session as soon as it has answered: that close is kept until the
    // session is in the table.
    sessionTable().beginOpen(handle, target.address());
    slp_open_result reply{};
    if (callPeer(client.get(), PeerProc::OpenService, xdr_slp_open_args, &peer, xdr_slp_open_result,
                 &reply) != RPC_SUCCESS) {
        sessionTable().endOpen(handle);
        return true;
    }
    if (reply.server_service_handle == 0) {
        sessionTable().endOpen(handle);
        r = {reply.result_code, 0};
        return true;
    }
    Session s;
    s.clientPid = a.client_pid;
    s.scanner = target.address();
    s.serverHandle = reply.server_service_handle;
    s.clientHandle = handle;
    s.client = std::move(client);
    if (std::optional<int32_t> closed = sessionTable().addOpened(std::move(s))) {
        // Closed before its open came back: the client hears of it as of any close, after the open.
        channelFor(a.client_pid)->notifyClose(handle, *closed, std::chrono::seconds(8), true);
    }
    r = {reply.result_code, handle};
    return true;
}

// The client ends a session: the scanner is told; the client is not (it knows).
bool closeService(const CallContext&, void* argp, void*)
{
    const u_int handle = *static_cast<u_int*>(argp);
    auto session = sessionTable().remove(handle);
    if (!session)
        return true;
    setThreadClientPid(session->clientPid);
    closeTowardScanner(*session);
    return true;
}

// Application data for the scanner.  A connection to the scanner that broke ends the session: the
// client hears of it at once instead of waiting for its time-out.
bool transferData(const CallContext&, void* argp, void*)
{
    auto& a = *static_cast<slm_transfer_args*>(argp);
    auto lease = sessionTable().acquire(a.service_handle);
    if (!lease)
        return true; // no such session: nothing is sent
    setThreadClientPid(lease->clientPid);
    slp_transfer_args peer{};
    peer.service_handle = lease->serverHandle;
    peer.appl_data.appl_data_len = a.appl_data.appl_data_len;
    peer.appl_data.appl_data_val = a.appl_data.appl_data_val;
    None none;
    clnt_stat rc =
        callPeer(lease->client, PeerProc::TransferData, xdr_slp_transfer_args, &peer, xdrNone, &none);
    sessionTable().release(a.service_handle);
    if (rc != RPC_CANTSEND && rc != RPC_CANTRECV)
        return true;
    if (auto session = sessionTable().remove(a.service_handle)) {
        channelFor(session->clientPid)
            ->notifyClose(session->clientHandle, slmwire::kReasonConnectionLost, std::chrono::seconds(8),
                          true);
    }
    return true;
}

// The calling process names itself for this connection.
bool registerClient(const CallContext& call, void* argp, void*)
{
    if (call.registeredPid != nullptr)
        *call.registeredPid = *static_cast<u_int*>(argp);
    return true;
}

// Indexed by procedure number: decoder of the arguments, their filter, result filter, implementation.
const std::array<ProcEntry, slmwire::kLocalProcCount> kLocalProcs{
    procedure<xdrNone, xdrNone, xdrNone>(nullProc),                                 // 0
    procedure<xdrNone, xdrNone, xdr_u_int>(version),                                // 1
    procedure<decodeNoop2Args, xdr_slm_noop2_args, xdr_u_int>(zeroWord),            // 2
    procedure<xdr_u_int, xdr_u_int, xdrNone>(nullProc),                             // 3
    procedure<decodeSearchArgs, xdr_slm_search_args, xdr_slm_id_list>(search),      // 4
    procedure<decodeSearchArgs, xdr_slm_search_args, xdr_slm_bytes>(queryProc),     // 5
    procedure<decodeOpenArgs, xdr_slm_open_args, xdr_slm_open_result>(openService), // 6
    procedure<xdr_u_int, xdr_u_int, xdrNone>(closeService),                         // 7
    procedure<decodeTransferArgs, xdr_slm_transfer_args, xdrNone>(transferData),    // 8
    procedure<xdr_slm_noop9_args, xdr_slm_noop9_args, xdr_u_int>(zeroWord),         // 9
    procedure<xdr_u_int, xdr_u_int, xdrNone>(nullProc),                             // 10
    procedure<xdrNone, xdrNone, xdrIdValue>(ownId),                                 // 11
    procedure<decodeNoop12Args, xdr_slm_noop12_args, xdrIdValue>(zeroId),           // 12
    procedure<xdr_u_int, xdr_u_int, xdrNone>(registerClient),                       // 13
};
const ProgramTable kLocalProgramTable{slmwire::kLocalProgram, slmwire::kVersion, kLocalProcs};

std::mutex gLock; // the reboot thread and the service's start and stop create and destroy
int gListener = 0;
platform::UniqueHandle gPortArea;

} // namespace

const ProgramTable& localProgramTable()
{
    return kLocalProgramTable;
}

bool createClientSVC()
{
    std::lock_guard l(gLock);
    if (gListener != 0) {
        removeListener(gListener);
        gListener = 0;
    }
    // For the programs of this PC only: on the loopback address, out of the network's reach.
    const in_addr loopback{htonl(INADDR_LOOPBACK)};
    platform::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) {
        reportErrno(errno);
        return false;
    }
    // Connections that the last run ended wait out TIME_WAIT on its port; they must not push a
    // new start off it.  A port another program listens on stays refused.
    int one = 1;
    setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bindInternalPort(s.get(), loopback) != 0) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr = loopback;
        if (::bind(s.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            reportErrno(errno);
            return false;
        }
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::listen(s.get(), SOMAXCONN) != 0 ||
        getsockname(s.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        reportErrno(errno);
        return false;
    }
    if (!gPortArea) {
        char name[PF_MAX_OBJECT_NAME + 1];
        slmObjectName(name, sizeof name, SLM_PORT_AREA, serviceMode(), 0);
        gPortArea.reset(pfCreateSharedMemory(name, 2, nullptr));
        if (!gPortArea) {
            reportWindowsError(pfGetLastError());
            return false;
        }
    }
    platform::UniqueView view(pfMapSharedMemory(gPortArea.get()));
    if (!view) {
        reportWindowsError(pfGetLastError());
        gPortArea.reset();
        return false;
    }
    *static_cast<uint16_t*>(view.get()) = ntohs(bound.sin_port); // in the machine's own byte order
    gListener = addListener(s.release(), true, &kLocalProgramTable, Audience::Local);
    return true;
}

void destroyClientSVC()
{
    std::lock_guard l(gLock);
    gPortArea.reset();
    if (gListener != 0)
        removeListener(gListener);
    gListener = 0;
}

} // namespace slm
