// The scanner driver's process-wide state and the services its modules share: the bound entry
// points of the lookup client library and the codec, the frame's settings, checks and exchanges.
#pragma once

#include <lookupclient.h>
#include <msgcodec.h>
#include <msgtypes.h>
#include <scandrv.h>

#include "rules.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace scandrv
{

// ---------------------------------------------------------------------------------------------
// Bound entry points (binding.cpp): resolved by name when the driver is loaded.
// ---------------------------------------------------------------------------------------------
struct Bound {
    decltype(&::slmGetTag) getTag = nullptr;
    decltype(&::slmSearchCapability) searchCapability = nullptr;
    decltype(&::slmQueryCapability) queryCapability = nullptr;
    decltype(&::slmOpenService) openService = nullptr;
    decltype(&::slmCloseService) closeService = nullptr;
    decltype(&::slmGetLastError) getLastError = nullptr;
    decltype(&::TransferDataRemote) transferDataRemote = nullptr;
    decltype(&::SlmdInit) init = nullptr;
    decltype(&::SlmdTerminate) terminate = nullptr;
    decltype(&::slmFreeSlmIdList) freeSlmIdList = nullptr;
    decltype(&::slmFreeSdrRawData) freeSdrRawData = nullptr;
    decltype(&::slmAllocBuffer) allocBuffer = nullptr;
    decltype(&::slmFreeBuffer) freeBuffer = nullptr;
    decltype(&::encode) encode = nullptr;
    decltype(&::decode) decode = nullptr;
};
extern Bound gBound;
// False when the load could not bind both libraries: every Scn function then answers SCN_E_LOAD.
bool isBound();

// ---------------------------------------------------------------------------------------------
// Process-wide state (frame.cpp).  One operation at a time per process, on the window's thread,
// except where a field says otherwise.
// ---------------------------------------------------------------------------------------------
struct Driver {
    int32_t lastResult = 0;        // the result of the operation in progress
    uint32_t pendingError = 0;     // lookup error type 1..9 reported asynchronously; 0 none
    uint32_t sessionId = 0;        // the open service session
    bool stopPump = false;         // ends the message loop
    bool replyHandled = false;     // a reply finished the exchange
    bool opened = false;           // ScnOpen .. ScnClose
    bool initialised = false;      // SlmdInit succeeded
    bool cancel = false;           // ScnCancel was called
    void* callback = nullptr;      // kept for ScnSetCallBack, never called
    PfWindow window = 0;           // the hidden window "TEVCNDRV"
    PfWindow uiWindow = 0;         // registered by ScnSetUiHwnd
    ScnRequest* current = nullptr; // the request record of the call in progress
    char diskPath[SCN_MAX_PATH] = {};
    char tiffPath[SCN_MAX_PATH] = {};
    char errorFolder[SCN_MAX_PATH] = {};
    int32_t deleteInterrupted = 0; // switch: delete a defective document on the scanner
    int32_t noticeDefective = 1;   // switch: turn the defective marker into SCN_E_DEFECTIVE
    ScnWarning warning = {};
    bool documentComplete = false; // the local copy of the document being fetched is kept
};
Driver& driver();

// The mapping of a lookup error type (1..9) to a result; 0 for any other type.
int32_t mapLookupError(uint32_t type);

// ScnCheckSlmdHasStarted for the network functions: on failure the initialised flag is cleared.
int32_t checkStarted();

// ---------------------------------------------------------------------------------------------
// Settings (settings.cpp): the dialog settings file (index 0) and the device settings file (5).
// ---------------------------------------------------------------------------------------------
enum class SettingsFile { Dialog = 0, Device = 5 };
int32_t settingInt(SettingsFile file, const char* section, const char* key, int32_t defaultValue);
// The value cut to at most maxOctets octets (never inside a UTF-8 character).
std::string settingString(SettingsFile file, const char* section, const char* key, const char* defaultValue,
                          size_t maxOctets = 1023);
// The per-user data folder, "" when it cannot be found.
std::string applicationDataPath();

// ---------------------------------------------------------------------------------------------
// Exchanges (frame.cpp)
// ---------------------------------------------------------------------------------------------
// Decodes a reply as message number `type` into the driver's arena (valid until the next decode):
// 0 and *value set, SCN_E_MEMORY when the arena cannot grow, SCN_E_DECODE otherwise.
int32_t decodeReply(const uint8_t* data, uint32_t length, int32_t type, void** value);

// The next request id: 1, 2, ... wrapping from the largest positive value back to 1.
int32_t nextRequestId();

// Encodes message `type` (its request id already filled) and hands it to the session with the
// 120 s time-out armed.  0 sent; SCN_E_MEMORY when it cannot be encoded; the mapped lookup error
// when one is pending afterwards (it is cleared).
int32_t sendMessage(void* message, int32_t type);
// As sendMessage, then registers the request with the reply type it expects and runs the message
// loop until the reply is handled, an error or time-out is recorded or the caller cancelled.
// The result is the driver's last result.
int32_t sendRequest(void* message, int32_t type, int32_t requestId, int32_t replyType);

// Encodes a value of message number `type` on its own: the octets, or an empty string on failure.
std::string encodeValue(void* value, int32_t type);

// Takes the lookup error messages (1124) that the lookup client library posted during a call into
// it, so that the pending error is current afterwards.
void absorbLookupErrors();

// Runs the message loop until the stop-pump flag is set.
void runLoop();
// Unload clean-up of the frame: the hidden window with its timer, the decode arena.
void destroyWindow();
void freeArena();

// Opens the service session of the request's scanner and mailbox: 0 and driver().sessionId set,
// or the result of the open status.
int32_t openSession(ScnRequest& request);
// Closes the session, drops queued data messages and frees its pending requests.  A lookup error
// pending then is returned as SCN_E_TRANSMISSION and cleared (else 0); with keepPending it stays
// pending for the caller and 0 is returned.
int32_t closeSession(bool keepPending = false);

// Request table of pending requests (20 slots).
bool addRequest(int32_t requestId, int32_t replyType, uint32_t sessionId);
int32_t expectedReplyType(int32_t requestId); // 0 when not pending
void freeRequest(int32_t requestId);
void freeSessionRequests(uint32_t sessionId);
void clearRequests();

// ---------------------------------------------------------------------------------------------
// Reply handlers (listing.cpp, retrieval.cpp), called by the window procedure.
// ---------------------------------------------------------------------------------------------
// One reply of the current session (frame.cpp): its kind and request id are read and it goes to
// its handler.  Replies shorter than three octets are dropped.
void dispatchReply(const uint8_t* data, uint32_t length);
void handleAcknowledge(int32_t requestId);
void handleErrorReply(const uint8_t* data, uint32_t length, int32_t requestId);
void handleData(const uint8_t* data, uint32_t length, int32_t requestId);
void handlePageHeader(const uint8_t* data, uint32_t length, int32_t requestId);

// Appends a chunk of a list to the list under construction (listing.cpp): 0 or a result.
int32_t appendBoxEntries(const uint8_t* chunk, uint32_t length);
int32_t appendDocRecords(const uint8_t* chunk, uint32_t length);
// Stores a chunk of page data (retrieval.cpp): 0 or a result.
int32_t storePageChunk(const MsgData& data);

// The short messages of an exchange, sent from the reply handlers: continue (58), finish (52) and
// abort (53 with the result as its code).  0 or a result.
int32_t sendContinue(int32_t requestId);
int32_t sendFinish(int32_t requestId);
int32_t sendAbort(int32_t requestId, int32_t code);

// Retrieval's part of the reply handling (retrieval.cpp): a defective-document error reply to a
// page retrieval, and whether a cancel meets the last chunk of the reply.
void onDefectiveReply();

} // namespace scandrv
