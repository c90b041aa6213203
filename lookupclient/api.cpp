// The exported C functions of the lookup client library: one thin layer over the local API calls.
#include <commonlib.h>
#include <msgcodec.h>
#include <platform/host.h>
#include <platform/objects.h>
#include <platform/profile.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "connection.h"
#include "errors.h"
#include "lookupclient.h"
#include "objectnames.h"
#include "receiver.h"
#include "rpc/local.h"
#include "tag.h"

using namespace slmc;

namespace
{

template <typename T> xdrproc_t xdr(T f)
{
    return reinterpret_cast<xdrproc_t>(f);
}

constexpr int32_t kServiceDescriptionType = 21;
constexpr uint32_t kDefaultInitTimeoutMs = 20000;

std::mutex gInitLock;
bool gInitialised = false;
thread_local SlmOpenResult tOpenResult;

uint32_t initTimeoutMs()
{
    char file[TEVCOM_MAX_PATH + 1] = "";
    TevComGetFullPathFileName(TEVCOM_INI_DIALOG, file, sizeof file);
    if (file[0] == '\0')
        return kDefaultInitTimeoutMs;
    int32_t v =
        pfGetProfileInt(file, "TimeOut", "SlmdInitialize", static_cast<int32_t>(kDefaultInitTimeoutMs));
    return v > 0 ? static_cast<uint32_t>(v) : kDefaultInitTimeoutMs;
}

bool serviceStarted(uint32_t timeoutMs)
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, SLM_STARTED_EVENT, serviceMode(), 0);
    // Created here when the service has not made it yet, so that we can wait for it.
    PfHandle event = pfCreateEvent(name, 1, 0, nullptr);
    if (event == nullptr)
        return false;
    bool started = pfWaitForObject(event, timeoutMs) == PF_WAIT_OBJECT_0;
    pfCloseHandle(event);
    return started;
}

// The lookup error of a failed local call.
uint32_t failedCall(clnt_stat rc)
{
    return raiseError(rc == RPC_CANTSEND || rc == RPC_CANTRECV ? SLM_ERR_NOT_STARTED : SLM_ERR_OTHER);
}

// Encodes the query record; false when the codec cannot.
bool encodeQuery(const void* query, slm_bytes& out, uint8_t*& owned)
{
    owned = nullptr;
    out = {};
    if (query == nullptr)
        return true;
    AsnOutput enc{};
    if (encode(const_cast<void*>(query), &enc, kServiceDescriptionType) != 1 || enc.data == nullptr)
        return false;
    owned = enc.data;
    out.slm_bytes_len = enc.written;
    out.slm_bytes_val = reinterpret_cast<char*>(enc.data);
    return true;
}

} // namespace

extern "C" {

int32_t SlmdInit(void)
{
    std::lock_guard l(gInitLock);
    if (gInitialised)
        return 0;
    openErrorArea();
    if (!serviceStarted(initTimeoutMs()))
        return static_cast<int32_t>(raiseError(SLM_ERR_NOT_STARTED));
    openErrorArea(); // in program mode the service creates the shared area at its start
    if (!startReceiver())
        return static_cast<int32_t>(raiseError(SLM_ERR_MEMORY));
    gInitialised = true;
    return 0;
}

void SlmdTerminate(void)
{
    std::lock_guard l(gInitLock);
    stopReceiver();
    localConnection().disconnect();
    closeErrorArea();
    gInitialised = false;
}

SlmIdList* slmSearchCapability(const uint8_t* scope, const void* query, int32_t* error)
{
    if (error != nullptr)
        *error = 0;
    slm_search_args args{};
    if (scope != nullptr)
        std::memcpy(args.target, scope, SLM_ID_SIZE);
    uint8_t* encoding = nullptr;
    if (!encodeQuery(query, args.query, encoding)) {
        uint32_t type = raiseError(SLM_ERR_MEMORY);
        if (error != nullptr)
            *error = static_cast<int32_t>(type);
        return nullptr;
    }
    slm_id_list ids{};
    clnt_stat rc = localConnection().call(4, xdr(xdr_slm_search_args), &args, xdr(xdr_slm_id_list), &ids,
                                          kSearchSeconds);
    slmFreeBuffer(encoding);
    if (rc != RPC_SUCCESS) {
        uint32_t type = failedCall(rc);
        if (error != nullptr)
            *error = static_cast<int32_t>(type);
        return nullptr;
    }
    auto* list = static_cast<SlmIdList*>(std::calloc(1, sizeof(SlmIdList)));
    if (list != nullptr && ids.slm_id_list_len > 0) {
        list->ids =
            static_cast<uint8_t(*)[SLM_ID_SIZE]>(std::malloc(ids.slm_id_list_len * size_t{SLM_ID_SIZE}));
        if (list->ids != nullptr) {
            std::memcpy(list->ids, ids.slm_id_list_val, ids.slm_id_list_len * size_t{SLM_ID_SIZE});
            list->count = ids.slm_id_list_len;
        }
    }
    xdr_free(xdr(xdr_slm_id_list), reinterpret_cast<char*>(&ids));
    // Broadcast troubles are recorded although the search itself answered.
    uint32_t type = raiseError(list == nullptr ? SLM_ERR_MEMORY : 0);
    if (error != nullptr)
        *error = static_cast<int32_t>(type);
    return list;
}

SlmRawData* slmQueryCapability(const uint8_t* slmId, const void* query)
{
    if (slmId == nullptr)
        return nullptr;
    slm_search_args args{};
    std::memcpy(args.target, slmId, SLM_ID_SIZE);
    uint8_t* encoding = nullptr;
    if (!encodeQuery(query, args.query, encoding)) {
        raiseError(SLM_ERR_MEMORY);
        return nullptr;
    }
    slm_bytes reply{};
    clnt_stat rc =
        localConnection().call(5, xdr(xdr_slm_search_args), &args, xdr(xdr_slm_bytes), &reply, kCallSeconds);
    slmFreeBuffer(encoding);
    if (rc != RPC_SUCCESS) {
        failedCall(rc);
        return nullptr;
    }
    auto* raw = static_cast<SlmRawData*>(std::calloc(1, sizeof(SlmRawData)));
    if (raw != nullptr && reply.slm_bytes_len > 0) {
        raw->data = static_cast<uint8_t*>(std::malloc(reply.slm_bytes_len));
        if (raw->data != nullptr) {
            std::memcpy(raw->data, reply.slm_bytes_val, reply.slm_bytes_len);
            raw->length = reply.slm_bytes_len;
        }
    }
    xdr_free(xdr(xdr_slm_bytes), reinterpret_cast<char*>(&reply));
    if (raw == nullptr)
        raiseError(SLM_ERR_MEMORY);
    return raw;
}

int32_t slmGetLastError(void)
{
    uint32_t recorded = takeRecordedClass();
    uint32_t last = takeLastError();
    return static_cast<int32_t>(recorded != 0 ? recorded : last);
}

SlmOpenResult* slmOpenService(const uint8_t* slmId, uint32_t fuHandle, uint32_t personalityId,
                              uint32_t requesterFuHandle, void* /*reserved*/, const SlmOpenParam* param,
                              SlmCloseSvcProc onClose, SlmRecvDataProc onData)
{
    tOpenResult = {SLM_OPEN_FAILED, 0};
    if (slmId == nullptr)
        return &tOpenResult;
    slm_open_args args{};
    std::memcpy(args.target_slm_id, slmId, SLM_ID_SIZE);
    args.target_fu_handle = fuHandle;
    args.personality_id = param != nullptr ? param->personalityId : personalityId;
    args.requester_fu_handle = param != nullptr ? param->requesterFuHandle : requesterFuHandle;
    if (param != nullptr && param->password != nullptr) {
        args.first.present = 1;
        args.first.slm_opt_string_u.value = const_cast<char*>(param->password);
    }
    args.client_pid = pfGetCurrentProcessId();
    slm_open_result result{};
    clnt_stat rc = localConnection().call(6, xdr(xdr_slm_open_args), &args, xdr(xdr_slm_open_result), &result,
                                          kCallSeconds);
    if (rc != RPC_SUCCESS) {
        failedCall(rc);
        return &tOpenResult;
    }
    tOpenResult = {result.result_code, result.service_handle};
    if (result.service_handle != 0)
        registerSession(result.service_handle, onData, onClose);
    else
        raiseError(0); // a class the service recorded (9: the scanner was not reachable)
    return &tOpenResult;
}

int32_t TransferDataRemote(uint32_t sessionId, const uint8_t* data, uint32_t length)
{
    slm_transfer_args args{};
    args.service_handle = sessionId;
    args.appl_data.appl_data_len = data != nullptr ? length : 0;
    args.appl_data.appl_data_val = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    clnt_stat rc =
        localConnection().call(8, xdr(xdr_slm_transfer_args), &args, xdr(xdr_void), nullptr, kCallSeconds);
    if (rc != RPC_SUCCESS) {
        uint32_t type = failedCall(rc);
        if (SlmCloseSvcProc onClose = closeCallback(sessionId)) {
            unregisterSession(sessionId);
            onClose(sessionId, 1);
        }
        return static_cast<int32_t>(type);
    }
    return static_cast<int32_t>(raiseError(0));
}

int32_t slmGetTag(int32_t* error, int32_t* requestId, const uint8_t* data, uint32_t length)
{
    auto head = data != nullptr ? readMessageHead({data, length}) : std::nullopt;
    if (error != nullptr)
        *error = head ? 0 : 1;
    if (!head)
        return -1;
    if (requestId != nullptr)
        *requestId = head->requestId;
    return head->tag;
}

int32_t slmCloseService(uint32_t sessionId)
{
    unregisterSession(sessionId);
    u_int handle = sessionId;
    clnt_stat rc = localConnection().call(7, xdr(xdr_u_int), &handle, xdr(xdr_void), nullptr, kCallSeconds);
    if (rc != RPC_SUCCESS)
        return static_cast<int32_t>(failedCall(rc));
    return 0;
}

void slmFreeSdrRawData(SlmRawData* record)
{
    if (record == nullptr)
        return;
    std::free(record->data);
    std::free(record);
}

void slmFreeSlmIdList(SlmIdList* list)
{
    if (list == nullptr)
        return;
    std::free(list->ids);
    std::free(list);
}

} // extern "C"
