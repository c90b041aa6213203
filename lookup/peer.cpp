// Peer program 300558: constant answers, sessions closed by a scanner, and data relayed to local clients.
#include "peer_server.h"

#include <unistd.h>

#include <array>
#include <cstring>

#include "errorclass.h"
#include "relay.h"
#include "rpc/peer.h"
#include "rpcserver.h"
#include "sessions.h"
#include "transport.h"

namespace slm
{
namespace
{

template <typename T> xdrproc_t xdr(T f)
{
    return reinterpret_cast<xdrproc_t>(f);
}

bool nullProc(void*, void*)
{
    return true;
}

bool minorVersion(void*, void* result)
{
    *static_cast<u_int*>(result) = 0;
    return true;
}

// The PC offers no lookup manager identity to its peers: another PC running
// this service never enters a known list through it.
bool exchangeSlmId(void*, void* result)
{
    std::memset(result, 0, sizeof(slm_id));
    return true;
}

bool queryCapability(void*, void*)
{
    return true;
} // empty bytes: the PC has no functional units

// Nobody opens a session on the PC: server_service_handle 0.
bool openService(void*, void* result)
{
    auto* r = static_cast<slp_open_result*>(result);
    r->result_code = 0;
    r->server_service_handle = 0;
    return true;
}

// A scanner ends a session; the local client learns it on its next call.
bool closeService(void* args, void*)
{
    auto* a = static_cast<slp_close_args*>(args);
    if (auto session = sessionTable().remove(a->service_handle)) {
        setThreadClientPid(session->clientPid);
        closeSessionResources(*session);
    }
    return true;
}

// A scanner sends application data to the local client of a session.
bool transferData(void* args, void*)
{
    auto* a = static_cast<slp_transfer_args*>(args);
    auto lease = sessionTable().acquire(a->service_handle, true);
    if (!lease)
        return true; // no such session: the data is dropped
    setThreadClientPid(lease->clientPid);
    if (lease->area != nullptr)
        pfCloseHandle(lease->area);
    PfHandle area = relayToClient(
        lease->clientPid, a->service_handle,
        {reinterpret_cast<const uint8_t*>(a->appl_data.appl_data_val), a->appl_data.appl_data_len});
    sessionTable().release(a->service_handle, true, area);
    return true;
}

bool checkAvailability(void*, void*)
{
    return true;
} // empty handle array

const std::array kPeerProcs{
    // decode arguments, size, encode result, size, implementation
    ProcEntry{xdr(xdr_void), 0, xdr(xdr_void), 0, nullProc},
    ProcEntry{xdr(xdr_void), 0, xdr(xdr_u_int), sizeof(u_int), minorVersion},
    ProcEntry{xdr(xdr_slm_id), sizeof(slm_id), xdr(xdr_slm_id), sizeof(slm_id), exchangeSlmId},
    ProcEntry{xdr(xdr_slm_bytes), sizeof(slm_bytes), xdr(xdr_slm_bytes), sizeof(slm_bytes), queryCapability},
    ProcEntry{xdr(xdr_slp_open_args), sizeof(slp_open_args), xdr(xdr_slp_open_result),
              sizeof(slp_open_result), openService},
    ProcEntry{xdr(xdr_slp_close_args), sizeof(slp_close_args), xdr(xdr_void), 0, closeService},
    ProcEntry{xdr(xdr_slp_transfer_args), sizeof(slp_transfer_args), xdr(xdr_void), 0, transferData},
    ProcEntry{xdr(xdr_slp_check_args), sizeof(slp_check_args), xdr(xdr_slm_handle_list),
              sizeof(slm_handle_list), checkAvailability},
};
const ProgramTable kPeerProgramTable{kPeerProgram, kVersion, kPeerProcs};

int gTcpListener = 0, gUdpListener = 0;

} // namespace

const ProgramTable& peerProgramTable()
{
    return kPeerProgramTable;
}

bool createPeerSVC(uint16_t port)
{
    int tcp = createPeerSocket(true, port);
    if (tcp < 0)
        return false;
    int udp = createPeerSocket(false, port);
    if (udp < 0) {
        ::close(tcp);
        return false;
    }
    gTcpListener = addListener(tcp, true, &kPeerProgramTable);
    gUdpListener = addListener(udp, false, &kPeerProgramTable);
    return true;
}

void destroyPeerSVC()
{
    removeListener(gTcpListener);
    removeListener(gUdpListener);
    gTcpListener = gUdpListener = 0;
}

bool callPeer(CLIENT* client, uint32_t procedure, xdrproc_t inproc, void* in, xdrproc_t outproc, void* out)
{
    timeval timeout{kCallTimeoutSeconds, 0};
    return clnt_call(client, procedure, inproc, static_cast<char*>(in), outproc, static_cast<char*>(out),
                     timeout) == RPC_SUCCESS;
}

} // namespace slm
