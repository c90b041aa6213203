/* C interface of the lookup client library (liblookupsvc.so): what the
 * scanner driver calls to find scanners and to exchange application data with
 * them through the lookup service's local API.
 *
 * Calling order: SlmdInit once; searches and queries; per exchange
 * slmOpenService, TransferDataRemote (replies arrive through the receive
 * callback, on the library's own thread), slmCloseService; SlmdTerminate at
 * the end.
 *
 * Errors: a failed call leaves a lookup error type (1 memory, 3 network,
 * 5 other, 7 port in use, 8 lookup service not running, 9 scanner not
 * reachable) which the library posts as message SLM_MSG_LOOKUP_ERROR to the
 * window of class "TEVCNDRV" of its own process (wParam the type, lParam 1
 * when the caller should stop waiting at once).  Nothing throws; no function
 * shows a message. */
#ifndef LOOKUPCLIENT_H
#define LOOKUPCLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SLM_API __attribute__((visibility("default")))

enum {
    SLM_MSG_LOOKUP_ERROR = 1124, /* posted to the "TEVCNDRV" window of the process */
    SLM_ID_SIZE = 16,            /* octet 0 kind, 1-4 IPv4 address (network order), 5-15 zero */
    SLM_KIND_NONE = 0,
    SLM_KIND_RESEARCH = 1, /* in a search scope: discover the scanners again first */
    SLM_KIND_IPV4 = 5,
};

/* Lookup error types (the service's error classes, one to one). */
enum {
    SLM_ERR_NONE = 0,
    SLM_ERR_MEMORY = 1,
    SLM_ERR_NET_SETTINGS = 2,
    SLM_ERR_NETWORK = 3,
    SLM_ERR_CONNECTION = 4,
    SLM_ERR_OTHER = 5,
    SLM_ERR_LOAD = 6,
    SLM_ERR_PORT_IN_USE = 7,
    SLM_ERR_NOT_STARTED = 8, /* the lookup service does not run or does not answer */
    SLM_ERR_UNREACHABLE = 9, /* no connection to the scanner's lookup manager */
};

/* Open statuses besides the scanner's own result codes. */
enum {
    SLM_OPEN_OK = 0,
    SLM_OPEN_FAILED = 7, /* the service could not open the session */
};

/* Lookup managers found by a search: count ids of SLM_ID_SIZE octets. */
typedef struct SlmIdList {
    uint32_t count;
    uint8_t (*ids)[SLM_ID_SIZE];
} SlmIdList;

/* A scanner's capability description: length octets of a BER-encoded
 * service description record (type 21).  Length 0 (null data) or 6 means the
 * scanner offers nothing. */
typedef struct SlmRawData {
    uint32_t length;
    uint8_t* data;
} SlmRawData;

/* The parameter record of an open: {1, password, 0, 0}.  The password
 * travels as the first optional string (absent when null). */
typedef struct SlmOpenParam {
    uint32_t personalityId;
    const char* password;
    uint32_t reserved;
    uint32_t requesterFuHandle;
} SlmOpenParam;

typedef struct SlmOpenResult {
    int32_t status;     /* 0 opened; 7 the service failed; else the scanner's result code */
    uint32_t sessionId; /* 0 when no session was opened */
} SlmOpenResult;

/* Receives one block of application data of a session; runs on the
 * library's receiving thread; data is valid during the call only.  Returns 1. */
typedef int32_t (*SlmRecvDataProc)(uint32_t sessionId, const uint8_t* data, uint32_t length);
/* The session ended without slmCloseService: the scanner closed it (with its reason) or the lookup
 * service could no longer reach the scanner (reason 1); non-zero is a connection failure.  Runs on
 * the library's receiving thread after every block of the session received before, at most once. */
typedef void (*SlmCloseSvcProc)(uint32_t sessionId, uint16_t reason);

/* Connects to a running lookup service: waits for its started event (at most
 * [TimeOut] SlmdInitialize ms), prepares the transfer event and starts the
 * receiving thread.  0, or the lookup error type (also posted). */
SLM_API int32_t SlmdInit(void);

/* Ends the receiving thread and releases everything SlmdInit made. */
SLM_API void SlmdTerminate(void);

/* Lookup managers that offer the capability asked by query (an in-memory
 * service description record of type 21, encoded by the codec).  scope[0]
 * SLM_KIND_RESEARCH discovers the scanners first; SLM_KIND_NONE uses the ones
 * found before.  *error (may be null) receives 0 or a lookup error type.
 * Returns a list (possibly of count 0) to free with slmFreeSlmIdList, or null. */
SLM_API SlmIdList* slmSearchCapability(const uint8_t* scope, const void* query, int32_t* error);

/* The capability description of one lookup manager for query.  Returns a
 * record to free with slmFreeSdrRawData (length 0 when it did not answer), or
 * null when the lookup service cannot be reached. */
SLM_API SlmRawData* slmQueryCapability(const uint8_t* slmId, const void* query);

/* Returns and clears the lookup error left by the last failed call (0: none). */
SLM_API int32_t slmGetLastError(void);

/* Opens a service session with functional unit fuHandle of the scanner named
 * by slmId.  personalityId and requesterFuHandle are taken from param when it
 * is given (else the two arguments); reserved is not used.  Returns the
 * calling thread's result record (valid until its next open), never null. */
SLM_API SlmOpenResult* slmOpenService(const uint8_t* slmId, uint32_t fuHandle, uint32_t personalityId,
                                      uint32_t requesterFuHandle, void* reserved, const SlmOpenParam* param,
                                      SlmCloseSvcProc onClose, SlmRecvDataProc onData);

/* Sends length octets of application data into the session.  0 sent; else a
 * lookup error type.  A session the scanner has already ended takes the data
 * without effect. */
SLM_API int32_t TransferDataRemote(uint32_t sessionId, const uint8_t* data, uint32_t length);

/* The application tag number of a mailbox message (0, 1, 101, 102 ...) and
 * its request id (the first INTEGER of its SEQUENCE).  *error (may be null)
 * receives 0, or 1 with the result -1 when the octets are no such message. */
SLM_API int32_t slmGetTag(int32_t* error, int32_t* requestId, const uint8_t* data, uint32_t length);

/* Closes the session; data still queued for it is dropped.  0, or a lookup
 * error type. */
SLM_API int32_t slmCloseService(uint32_t sessionId);

SLM_API void slmFreeSdrRawData(SlmRawData* record);
SLM_API void slmFreeSlmIdList(SlmIdList* list);

#ifdef __cplusplus
}
#endif
#endif
