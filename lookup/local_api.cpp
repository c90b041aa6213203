// Local API program 300559: the port area, search and query, and sessions opened, fed and closed for local
// clients.
#include "local_api.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <platform/error.h>
#include <platform/objects.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "discovery.h"
#include "errorclass.h"
#include "objectnames.h"
#include "peer_server.h"
#include "rpc/local.h"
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

constexpr int32_t kOpenFailed = 7; // the service itself could not open the session

bool nullProc(void*, void*)
{
    return true;
}
bool zeroWord(void*, void* result)
{
    *static_cast<u_int*>(result) = 0;
    return true;
}
bool version(void*, void* result)
{
    *static_cast<u_int*>(result) = 2u << 16; // version 2.0
    return true;
}
bool zeroId(void*, void* result)
{
    std::memset(result, 0, sizeof(slm_id));
    return true;
}
bool ownId(void*, void* result)
{
    std::memcpy(result, ownSlmId(), sizeof(slm_id));
    return true;
}

bool search(void* args, void* result)
{
    searchCapability(*static_cast<slm_search_args*>(args), *static_cast<slm_id_list*>(result));
    return true;
}

bool queryProc(void* args, void* result)
{
    queryCapability(*static_cast<slm_search_args*>(args), *static_cast<slm_bytes*>(result));
    return true;
}

bool openService(void* argp, void* resultp)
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
    std::memcpy(peer.requester_slm_id, ownSlmId(), sizeof(slm_id));
    peer.requester_fu_handle = a.requester_fu_handle;
    peer.first = a.first;
    peer.second = a.second;

    const auto* target = reinterpret_cast<const unsigned char*>(a.target_slm_id);
    RpcClient client =
        clntCreateByPort(slmIdAddressText(target).c_str(), kPeerProgram, kVersion, "tcp", kPeerPort);
    if (!client)
        return true;
    slp_open_result reply{};
    if (!callPeer(client.get(), 4, xdr(xdr_slp_open_args), &peer, xdr(xdr_slp_open_result), &reply))
        return true;
    if (reply.server_service_handle == 0) {
        r = {reply.result_code, 0};
        return true;
    }
    Session s;
    s.clientPid = a.client_pid;
    s.serverHandle = reply.server_service_handle;
    s.clientHandle = handle;
    s.client = std::move(client);
    sessionTable().add(std::move(s));
    r = {reply.result_code, handle};
    return true;
}

bool closeService(void* argp, void*)
{
    const u_int handle = *static_cast<u_int*>(argp);
    auto session = sessionTable().remove(handle);
    if (!session)
        return true;
    setThreadClientPid(session->clientPid);
    slp_close_args close{session->serverHandle, 0};
    (void)callPeer(session->client.get(), 5, xdr(xdr_slp_close_args), &close, xdr(xdr_void), nullptr);
    closeSessionResources(*session);
    return true;
}

bool transferData(void* argp, void*)
{
    auto& a = *static_cast<slm_transfer_args*>(argp);
    auto lease = sessionTable().acquire(a.service_handle, false);
    if (!lease)
        return true; // no such session: nothing is sent
    setThreadClientPid(lease->clientPid);
    slp_transfer_args peer{};
    peer.service_handle = lease->serverHandle;
    peer.appl_data.appl_data_len = a.appl_data.appl_data_len;
    peer.appl_data.appl_data_val = a.appl_data.appl_data_val;
    (void)callPeer(lease->client, 6, xdr(xdr_slp_transfer_args), &peer, xdr(xdr_void), nullptr);
    sessionTable().release(a.service_handle);
    return true;
}

const std::array kLocalProcs{
    // decode arguments, size, encode result, size, implementation
    ProcEntry{xdr(xdr_void), 0, xdr(xdr_void), 0, nullProc},             // 0 null
    ProcEntry{xdr(xdr_void), 0, xdr(xdr_u_int), sizeof(u_int), version}, // 1 version
    ProcEntry{xdr(xdr_slm_noop2_args), sizeof(slm_noop2_args), xdr(xdr_u_int), sizeof(u_int), zeroWord}, // 2
    ProcEntry{xdr(xdr_u_int), sizeof(u_int), xdr(xdr_void), 0, nullProc},                                // 3
    ProcEntry{xdr(xdr_slm_search_args), sizeof(slm_search_args), xdr(xdr_slm_id_list), sizeof(slm_id_list),
              search}, // 4 search
    ProcEntry{xdr(xdr_slm_search_args), sizeof(slm_search_args), xdr(xdr_slm_bytes), sizeof(slm_bytes),
              queryProc}, // 5 query
    ProcEntry{xdr(xdr_slm_open_args), sizeof(slm_open_args), xdr(xdr_slm_open_result),
              sizeof(slm_open_result), openService},                          // 6 open
    ProcEntry{xdr(xdr_u_int), sizeof(u_int), xdr(xdr_void), 0, closeService}, // 7 close
    ProcEntry{xdr(xdr_slm_transfer_args), sizeof(slm_transfer_args), xdr(xdr_void), 0, transferData},    // 8
    ProcEntry{xdr(xdr_slm_noop9_args), sizeof(slm_noop9_args), xdr(xdr_u_int), sizeof(u_int), zeroWord}, // 9
    ProcEntry{xdr(xdr_u_int), sizeof(u_int), xdr(xdr_void), 0, nullProc},                                // 10
    ProcEntry{xdr(xdr_void), 0, xdr(xdr_slm_id), sizeof(slm_id), ownId}, // 11 own id
    ProcEntry{xdr(xdr_slm_noop12_args), sizeof(slm_noop12_args), xdr(xdr_slm_id), sizeof(slm_id),
              zeroId}, // 12
};
const ProgramTable kLocalProgramTable{kLocalProgram, kVersion, kLocalProcs};

std::mutex gLock; // the reboot thread and the frame both create and destroy
int gListener = 0;
uint16_t gPort = 0;
PfHandle gPortArea = nullptr;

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
        gPort = 0;
    }
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) {
        reportErrno(errno);
        return false;
    }
    if (bindInternalPort(s.get(), INADDR_ANY) != 0) {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        if (::bind(s.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            reportErrno(errno);
            return false;
        }
    }
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::listen(s.get(), 2) != 0 || getsockname(s.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        reportErrno(errno);
        return false;
    }
    if (gPortArea == nullptr) {
        char name[PF_MAX_OBJECT_NAME + 1];
        slmObjectName(name, sizeof name, SLM_PORT_AREA, serviceMode(), 0);
        gPortArea = pfCreateSharedMemory(name, 2, nullptr);
        if (gPortArea == nullptr) {
            reportWindowsError(pfGetLastError());
            return false;
        }
    }
    auto* view = static_cast<uint16_t*>(pfMapSharedMemory(gPortArea));
    if (view == nullptr) {
        reportWindowsError(pfGetLastError());
        pfCloseHandle(gPortArea);
        gPortArea = nullptr;
        return false;
    }
    gPort = ntohs(bound.sin_port);
    *view = gPort; // in the machine's own byte order
    pfUnmapSharedMemory(view);
    gListener = addListener(s.release(), true, &kLocalProgramTable);
    return true;
}

void destroyClientSVC()
{
    std::lock_guard l(gLock);
    if (gPortArea != nullptr)
        pfCloseHandle(gPortArea);
    gPortArea = nullptr;
    if (gListener != 0)
        removeListener(gListener);
    gListener = 0;
    gPort = 0;
}

uint16_t localApiPort()
{
    std::lock_guard l(gLock);
    return gPort;
}

} // namespace slm
