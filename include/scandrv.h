/* scandrv.h - the C interface of the scanner driver (libscandrv.so): the Scn API and its records.
 *
 * The driver is the only part of the system that talks to scanners.  Front ends load it by name
 * and call its Scn functions on one thread: the thread that called ScnInitialize owns the driver's
 * hidden window, and every network call must be made on it, because replies arrive as messages of
 * that thread's queue.
 *
 * Results: 0 success, 1 cancelled, otherwise a code with the high bit set (SCN_E_*).  The texts of
 * a code are strings 256 + low bits (message) and 512 + low bits (caption) of the driver's string
 * table (the exported string table lookup is the front ends' business: driver/strings.h).
 *
 * Records: the request record and the document record are caller-owned and keep their exact
 * sizes and offsets (the document record is also the record of the mailbox files on disk);
 * static assertions at the end hold them.  Character fields are zero-terminated UTF-8 text.
 * Output buffers that the API fills with a file name must hold SCN_MAX_PATH characters. */
#ifndef SCANDRV_H
#define SCANDRV_H

#include <stddef.h>
#include <stdint.h>

#include <platform/memory.h>
#include <platform/messages.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(SCANDRV_BUILD)
#define SCANDRV_API __attribute__((visibility("default")))
#else
#define SCANDRV_API
#endif

/* ===================================================================================== *
 * Result codes                                                                          *
 * ===================================================================================== */

enum {
    SCN_OK = 0,
    SCN_CANCELLED = 1,
};

#define SCN_E_MEMORY ((int32_t)0x80000002)        /* out of memory */
#define SCN_E_DISK ((int32_t)0x80000003)          /* disk full or a file could not be written */
#define SCN_E_NETWORK ((int32_t)0x80000004)       /* connection failure (lookup error 3) */
#define SCN_E_BUSY ((int32_t)0x80000005)          /* scanner busy; also: driver not open */
#define SCN_E_CONNECTION ((int32_t)0x80000006)    /* session refused or closed */
#define SCN_E_PASSWORD ((int32_t)0x80000007)      /* invalid password */
#define SCN_E_DECODE ((int32_t)0x80000009)        /* a reply could not be decoded */
#define SCN_E_MAILBOX ((int32_t)0x8000000A)       /* invalid mailbox number */
#define SCN_E_NOT_FOUND ((int32_t)0x8000000B)     /* document not found */
#define SCN_E_NO_SCANNER ((int32_t)0x80000011)    /* scanner not found */
#define SCN_E_DATA ((int32_t)0x80000013)          /* unexpected reply data */
#define SCN_E_TIMEOUT ((int32_t)0x80000014)       /* no reply within the time-out */
#define SCN_E_DEFECTIVE ((int32_t)0x80000015)     /* defective document */
#define SCN_E_IMPORTING ((int32_t)0x80000017)     /* front ends only */
#define SCN_E_PATH ((int32_t)0x80000018)          /* invalid path */
#define SCN_E_COMPRESSION ((int32_t)0x8000001A)   /* front ends only */
#define SCN_E_STORE ((int32_t)0x80000020)         /* local document data inconsistent */
#define SCN_E_PORT_IN_USE ((int32_t)0x80000021)   /* lookup error 7 */
#define SCN_E_NOT_STARTED ((int32_t)0x80000022)   /* the lookup service is not started */
#define SCN_E_GLOBAL_RIGHT ((int32_t)0x80000023)  /* front ends only */
#define SCN_E_OTHER ((int32_t)0x80000030)         /* other error */
#define SCN_E_PAGE_FORMAT ((int32_t)0x8000004B)   /* front ends only */
#define SCN_E_PROFILE ((int32_t)0x8000004C)       /* front ends only */
#define SCN_E_SYSTEM ((int32_t)0x80000054)        /* hidden window or timer failed */
#define SCN_E_TRANSMISSION ((int32_t)0x80000055)  /* lookup error during an exchange */
#define SCN_E_NET_SETTINGS ((int32_t)0x80000081)  /* network configuration incorrect */
#define SCN_E_LOAD ((int32_t)0x80000082)          /* a component cannot be loaded */
#define SCN_E_MISSING_FILE ((int32_t)0x80000080)  /* front ends only */
#define SCN_E_NO_ACCESS ((int32_t)0x80000084)     /* front ends only */
#define SCN_E_DRIVER_IN_USE ((int32_t)0x80000086) /* front ends only */

/* String ids of a result's texts: message and caption. */
#define SCN_MESSAGE_ID(code) ((int)(((uint32_t)(code)-0x7FFFFF00u) & 0xFFFFu))
#define SCN_CAPTION_ID(code) ((int)(((uint32_t)(code)-0x7FFFFE00u) & 0xFFFFu))

/* Messages of the driver's hidden window (class "TEVCNDRV"). */
enum {
    SCN_MSG_CLOSE = 1026,        /* a session closed; wParam the receive slot */
    SCN_MSG_DATA = 1027,         /* data arrived; wParam the receive slot */
    SCN_MSG_LOOKUP_ERROR = 1124, /* wParam the lookup error type, lParam 1: end the wait at once */
};

#define SCN_MAX_PATH 260

/* ===================================================================================== *
 * Records                                                                               *
 * ===================================================================================== */

#pragma pack(push, 4)

/* The document record (1864 octets), also the record of the mailbox files of the store. */
typedef struct ScnDocInfo {
    int32_t DocId;       /* number of the document on the scanner */
    int32_t TotalPage;   /* page count, or 1 in page-by-page mode */
    int32_t CurrentPage; /* page being retrieved or stored, from 1 */
    int32_t TotalBlock;  /* page count of the document on the scanner */
    int32_t StartBlock;  /* 1 before a retrieval request, +1 per continue */
    int32_t DocType;     /* document kind */
    char szDocDate[64];  /* normalised date and time text */
    int32_t PaperSize;
    int32_t PaperType; /* resolution code of the pages */
    int32_t ImageWidth;
    int32_t ImageHeight;
    int32_t ImageType; /* compression */
    int32_t ImageOrder;
    int32_t ImageDirect;
    int32_t ImageBit;
    int32_t ImageBuild;
    uint8_t reserved1[16];
    char dateSuffix[4];
    uint8_t frontEnd1[512]; /* not used by the driver */
    char szFileNameBase[SCN_MAX_PATH];
    int32_t FixedPage; /* page number of the entry in page-by-page mode */
    int32_t bDeleted;  /* 1: the stored page is marked deleted */
    int32_t bUnRead;   /* 0 on the scanner only, 1 stored only, 2 both */
    uint8_t frontEnd2[8];
    int32_t pageList[34]; /* page numbers chosen by a front end; [0] not used */
    int32_t pageListCount;
    int32_t pageListPosition;
    uint16_t BitCount;
    uint16_t reserved2;
    int32_t logSwitch;            /* retrieval log switch, from the settings */
    char logFolder[SCN_MAX_PATH]; /* retrieval log folder, from the settings */
    char szComment[256];          /* carries the fax error marker */
    char szTargetName[256];       /* the other party; written to the retrieval log */
    int32_t DataFormat;           /* 1001 raw image data; 1011, 1012, 1018 other formats */
} ScnDocInfo;

/* The request record (4020 octets).  Its first 1960 octets are a scanner entry. */
typedef struct ScnRequest {
    char displayName[256];
    char productName[256];
    char alias[256];
    uint32_t serviceHandle; /* functional unit id of the mailbox service; 0: none */
    uint8_t slmId[16];      /* [0] kind, [1..4] IPv4 address */
    char password[64];
    int32_t pageByPage;
    int32_t deviceType;
    uint8_t frontEndArea[264]; /* not read by the driver */
    int32_t resolveNames;
    char hostTablePath[SCN_MAX_PATH];
    int32_t hostTableWord;
    uint8_t unused1[528];
    uint8_t logGrouping; /* 0 or 129: the last page closes the log session */
    uint8_t unused2[3];
    PfMemory registered; /* ScnHostEntry array */
    int32_t registeredCount;
    int32_t searchLocal;
    int32_t passwordMethod;
    int32_t passwordBoxDisabled;
    int32_t hostStoreAsEmail;
    int32_t uncompressedTreatment;
    int32_t clientLibSupported;
    int32_t feederCorrection;
    char boxNumberText[64];
    int32_t boxNumber;
    uint8_t unused3[128];
    ScnDocInfo doc;
} ScnRequest;

#define SCN_SCANNER_ENTRY_SIZE 1960

/* A registered scanner (272 octets): address text "%3d.%3d.%3d.%3d" and name. */
typedef struct ScnHostEntry {
    char address[16];
    char name[256];
} ScnHostEntry;

/* A mailbox list entry (196 octets). */
typedef struct ScnBoxEntry {
    char numberText[64];
    int32_t number;
    char name[64];
    uint8_t unused[64];
} ScnBoxEntry;

/* The page information that ScnRB fills (348 octets). */
typedef struct ScnPageInfo {
    char fileName[SCN_MAX_PATH];
    uint16_t deviceType;
    uint16_t dataFormat;
    uint16_t docKind;
    uint16_t xResolution;
    uint16_t yResolution;
    uint16_t notWritten1;
    uint32_t width;
    uint32_t height;
    uint16_t compression;
    uint8_t notWritten2[54];
    uint32_t totalPages;
    uint32_t currentPage;
    uint32_t feederCorrection;
} ScnPageInfo;

/* The warning record of ScnGetWarningError. */
typedef struct ScnWarning {
    int32_t value[3];
} ScnWarning;

#pragma pack(pop)

/* ===================================================================================== *
 * Exports                                                                               *
 * ===================================================================================== */

/* Frame */
SCANDRV_API intptr_t MainWndProc(PfWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
SCANDRV_API int32_t ScnInitialize(const char* diskPath);
SCANDRV_API int32_t ScnOpen(void);
SCANDRV_API int32_t ScnClose(void);
SCANDRV_API int32_t myCBRecvData(uint32_t sessionId, const uint8_t* data, uint32_t length);
SCANDRV_API void myCBCloseSvc(uint32_t sessionId, uint16_t reason);
SCANDRV_API int32_t ScnSetCallBack(void* callback);
SCANDRV_API int32_t ScnCancel(void);
SCANDRV_API PfWindow ScnSetUiHwnd(PfWindow window);
SCANDRV_API int32_t ScnGetWarningError(ScnWarning* warning);
SCANDRV_API int32_t ScnSetDoDelInterruptedDoc(int32_t value);
SCANDRV_API int32_t ScnGetDoDelInterruptedDoc(void);
SCANDRV_API int32_t ScnSetNoticeDefectiveDocError(int32_t value);
SCANDRV_API int32_t ScnGetNoticeDefectiveDocError(void);
SCANDRV_API int32_t ScnCheckSlmdHasStarted(void);

/* Discovery: a block of scanner entries (SCN_SCANNER_ENTRY_SIZE octets each) */
SCANDRV_API int32_t ScnVantList(ScnRequest* request, PfMemory* block, int32_t* count);
SCANDRV_API int32_t ScnOverRouter(ScnRequest* request);
SCANDRV_API int32_t ScnTerminateGetHostNameThread(void);

/* Sessions and listing: blocks of ScnBoxEntry / ScnDocInfo */
SCANDRV_API int32_t ScnBoxList(ScnRequest* request, PfMemory* block, int32_t* count);
SCANDRV_API int32_t ScnDocList(ScnRequest* request, PfMemory* block, int32_t* count);
SCANDRV_API int32_t ScnDocDelete(ScnRequest* request);

/* Retrieval */
SCANDRV_API int32_t ScnRB(ScnRequest* request, ScnPageInfo* page);
SCANDRV_API int32_t ScnRBTIFF(void* unused1, void* unused2, void* unused3);

/* Local document store */
SCANDRV_API int32_t ScnSetDiskPath(const char* path);
SCANDRV_API int32_t ScnSetTiffFilePath(const char* path);
SCANDRV_API int32_t ScnDiskDeleteDoc(ScnRequest* request, int32_t wholeDocument);
SCANDRV_API int32_t ScnDiskGetFileName(ScnRequest* request, char* out, int32_t form);
SCANDRV_API int32_t ScnGetBoxFileName(ScnRequest* request, char* out);
SCANDRV_API int32_t ScnGetDocFileName(ScnRequest* request, char* out);
SCANDRV_API int32_t ScnDiskBackupDoc(ScnRequest* request);
SCANDRV_API const char* ScnSetErrorFolderPath(const char* path);
SCANDRV_API const char* ScnGetErrorFolderPath(void);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(ScnDocInfo) == 1864);
static_assert(offsetof(ScnDocInfo, szDocDate) == 24);
static_assert(offsetof(ScnDocInfo, PaperSize) == 88);
static_assert(offsetof(ScnDocInfo, ImageBuild) == 120);
static_assert(offsetof(ScnDocInfo, dateSuffix) == 140);
static_assert(offsetof(ScnDocInfo, szFileNameBase) == 656);
static_assert(offsetof(ScnDocInfo, FixedPage) == 916);
static_assert(offsetof(ScnDocInfo, bUnRead) == 924);
static_assert(offsetof(ScnDocInfo, pageList) == 936);
static_assert(offsetof(ScnDocInfo, pageListCount) == 1072);
static_assert(offsetof(ScnDocInfo, BitCount) == 1080);
static_assert(offsetof(ScnDocInfo, logSwitch) == 1084);
static_assert(offsetof(ScnDocInfo, logFolder) == 1088);
static_assert(offsetof(ScnDocInfo, szComment) == 1348);
static_assert(offsetof(ScnDocInfo, szTargetName) == 1604);
static_assert(offsetof(ScnDocInfo, DataFormat) == 1860);
static_assert(sizeof(ScnRequest) == 4020);
static_assert(offsetof(ScnRequest, serviceHandle) == 768);
static_assert(offsetof(ScnRequest, slmId) == 772);
static_assert(offsetof(ScnRequest, password) == 788);
static_assert(offsetof(ScnRequest, pageByPage) == 852);
static_assert(offsetof(ScnRequest, frontEndArea) == 860);
static_assert(offsetof(ScnRequest, resolveNames) == 1124);
static_assert(offsetof(ScnRequest, hostTablePath) == 1128);
static_assert(offsetof(ScnRequest, hostTableWord) == 1388);
static_assert(offsetof(ScnRequest, logGrouping) == 1920);
static_assert(offsetof(ScnRequest, registered) == 1924);
static_assert(offsetof(ScnRequest, feederCorrection) + 4 == SCN_SCANNER_ENTRY_SIZE);
static_assert(offsetof(ScnRequest, boxNumberText) == 1960);
static_assert(offsetof(ScnRequest, boxNumber) == 2024);
static_assert(offsetof(ScnRequest, doc) == 2156);
static_assert(sizeof(ScnHostEntry) == 272);
static_assert(sizeof(ScnBoxEntry) == 196);
static_assert(sizeof(ScnPageInfo) == 348);
static_assert(offsetof(ScnPageInfo, width) == 272);
static_assert(offsetof(ScnPageInfo, compression) == 280);
static_assert(offsetof(ScnPageInfo, totalPages) == 336);
#endif

#endif
