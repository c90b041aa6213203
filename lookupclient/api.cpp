// The exported C functions of the lookup client library: one thin layer over the local API calls.
#include <commonlib.h>
#include <lookupwire.hpp>
#include <msgcodec.h>
#include <platform/handle.hpp>
#include <platform/host.h>
#include <platform/objects.h>
#include <platform/profile.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "connection.h"
#include "errors.h"
#include "lookupclient.h"
#include "objectnames.h"
#include "receiver.h"
#include "rpc/local.h"
#include "tag.h"

using namespace slmc;
using slmwire::LocalProc;

static_assert(SLM_ID_SIZE == slmwire::SlmId::kSize);

namespace
{

constexpr int32_t kServiceDescriptionType = 21;
constexpr uint32_t kDefaultInitTimeoutMs = 20000;

std::mutex gInitLock;
bool gInitialised = false;
thread_local SlmOpenResult tOpenResult;

void freeEncoding(uint8_t* encoding)
{
    slmFreeBuffer(encoding);
}
using Encoding = platform::Unique<uint8_t*, freeEncoding>;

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
    platform::UniqueHandle event(pfCreateEvent(name, 1, 0, nullptr));
    return event && pfWaitForObject(event.get(), timeoutMs) == PF_WAIT_OBJECT_0;
}

// The lookup error of a failed local call.
uint32_t failedCall(clnt_stat rc)
{
    return raiseError(rc == RPC_CANTSEND || rc == RPC_CANTRECV ? SLM_ERR_NOT_STARTED : SLM_ERR_OTHER);
}

// Encodes the query record into out (owned by encoding); false when the codec cannot.
bool encodeQuery(const void* query, slm_bytes& out, Encoding& encoding)
{
    out = {};
    if (query == nullptr)
        return true;
    AsnOutput enc{};
    if (encode(const_cast<void*>(query), &enc, kServiceDescriptionType) != 1 || enc.data == nullptr)
        return false;
    encoding.reset(enc.data);
    out.slm_bytes_len = enc.written;
    out.slm_bytes_val = reinterpret_cast<char*>(enc.data);
    return true;
}

void setError(int32_t* error, uint32_t type)
{
    if (error != nullptr)
        *error = static_cast<int32_t>(type);
}

} // namespace

extern "C" {

int32_t SlmdInit(void)
{
    std::lock_guard l(gInitLock);
    if (gInitialised)
        return 0;
    if (!openErrorArea())
        return static_cast<int32_t>(raiseError(SLM_ERR_MEMORY));
    if (!serviceStarted(initTimeoutMs()))
        return static_cast<int32_t>(raiseError(SLM_ERR_NOT_STARTED));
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
    setError(error, 0);
    slm_search_args args{};
    if (scope != nullptr)
        std::memcpy(args.target, scope, SLM_ID_SIZE);
    Encoding encoding;
    if (!encodeQuery(query, args.query, encoding)) {
        setError(error, raiseError(SLM_ERR_MEMORY));
        return nullptr;
    }
    slm_id_list ids{};
    clnt_stat rc = localConnection().call(LocalProc::SearchCapability, xdr_slm_search_args, &args,
                                          xdr_slm_id_list, &ids, kSearchSeconds);
    if (rc != RPC_SUCCESS) {
        setError(error, failedCall(rc));
        return nullptr;
    }
    auto* list = static_cast<SlmIdList*>(std::calloc(1, sizeof(SlmIdList)));
    if (list != nullptr && ids.slm_id_list_len > 0) {
        list->ids =
            static_cast<uint8_t(*)[SLM_ID_SIZE]>(std::malloc(ids.slm_id_list_len * size_t{SLM_ID_SIZE}));
        if (list->ids == nullptr) {
            std::free(list);
            list = nullptr;
        } else {
            std::memcpy(list->ids, ids.slm_id_list_val, ids.slm_id_list_len * size_t{SLM_ID_SIZE});
            list->count = ids.slm_id_list_len;
        }
    }
    onc::release(xdr_slm_id_list, &ids);
    // A list that cannot be made is a failure, never an empty answer.  Broadcast troubles are
    // recorded for this process although the search itself answered.
    setError(error, raiseError(list == nullptr ? SLM_ERR_MEMORY : 0));
    return list;
}

SlmRawData* slmQueryCapability(const uint8_t* slmId, const void* query)
{
    if (slmId == nullptr)
        return nullptr;
    slm_search_args args{};
    std::memcpy(args.target, slmId, SLM_ID_SIZE);
    Encoding encoding;
    if (!encodeQuery(query, args.query, encoding)) {
        raiseError(SLM_ERR_MEMORY);
        return nullptr;
    }
    slm_bytes reply{};
    clnt_stat rc = localConnection().call(LocalProc::QueryCapability, xdr_slm_search_args, &args,
                                          xdr_slm_bytes, &reply, kCallSeconds);
    if (rc != RPC_SUCCESS) {
        failedCall(rc);
        return nullptr;
    }
    auto* raw = static_cast<SlmRawData*>(std::calloc(1, sizeof(SlmRawData)));
    if (raw != nullptr && reply.slm_bytes_len > 0) {
        raw->data = static_cast<uint8_t*>(std::malloc(reply.slm_bytes_len));
        if (raw->data == nullptr) {
            std::free(raw);
            raw = nullptr;
        } else {
            std::memcpy(raw->data, reply.slm_bytes_val, reply.slm_bytes_len);
            raw->length = reply.slm_bytes_len;
        }
    }
    onc::release(xdr_slm_bytes, &reply);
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
    clnt_stat rc = localConnection().call(LocalProc::OpenService, xdr_slm_open_args, &args,
                                          xdr_slm_open_result, &result, kCallSeconds);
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
    onc::None none;
    clnt_stat rc = localConnection().call(LocalProc::TransferData, xdr_slm_transfer_args, &args, onc::xdrNone,
                                          &none, kCallSeconds);
    if (rc != RPC_SUCCESS) {
        uint32_t type = failedCall(rc);
        endSession(sessionId, slmwire::kReasonConnectionLost); // the data may not have reached the service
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
    unregisterSession(sessionId); // from here on no record and no close notice reaches the caller
    u_int handle = sessionId;
    onc::None none;
    clnt_stat rc = localConnection().call(LocalProc::CloseService, xdr_u_int, &handle, onc::xdrNone, &none,
                                          kCallSeconds);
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
