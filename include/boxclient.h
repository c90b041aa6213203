/* boxclient.h - the C interface of the mailbox client library (libboxclient.so): the Mbx API.
 *
 * A compact, synchronous interface over the scanner driver: list scanners, mailboxes and
 * documents, fetch documents as TIFF, JPEG or bitmap files, delete them, and ask what the local
 * document store holds.  The library keeps one process-wide state; there is no handle.
 *
 * Calling order: MbxInitialize once; MbxSetOption, MbxSetHostsFile, MbxSetHostInfo and
 * MbxSetPassword as needed; then for each task MbxOpen, list, retrieval or delete calls, MbxClose;
 * MbxCancel from a window procedure (or a registered pump) that the driver's wait loop runs, to
 * abort a retrieval; MbxEnd once at the end.  Every call is made on the thread that called
 * MbxInitialize.
 *
 * Exclusive calls (marked below) refuse with MBX_BUSY while another exclusive call runs in this
 * or another process of the same user; they never wait.
 *
 * Lists are movable memory blocks (platform/memory.h) that the caller locks, reads and frees with
 * pfGlobalFree; a count of 0 always comes with no block (0). */
#ifndef BOXCLIENT_H
#define BOXCLIENT_H

#include <platform/memory.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(BOXCLIENT_BUILD)
#define BOXCLIENT_API __attribute__((visibility("default")))
#else
#define BOXCLIENT_API
#endif

/* ===================================================================================== *
 * Result codes                                                                          *
 * ===================================================================================== */

enum {
    MBX_OK = 0,
    MBX_E_MEMORY = 1,        /* not enough memory */
    MBX_E_DISK = 2,          /* disk full or a file could not be written */
    MBX_E_NO_SCANNER = 3,    /* scanner not found, or its device type is not supported */
    MBX_E_MAILBOX = 4,       /* invalid mailbox number */
    MBX_E_NOT_FOUND = 5,     /* document (file) not found */
    MBX_E_PATH = 6,          /* invalid path */
    MBX_E_BUSY = 7,          /* scanner busy */
    MBX_E_IMPORTING = 8,     /* importing file */
    MBX_E_PASSWORD = 9,      /* invalid password */
    MBX_E_NETWORK = 10,      /* connection failure */
    MBX_E_CONNECTION = 11,   /* session refused or closed */
    MBX_E_TRANSMISSION = 12, /* transmission error */
    MBX_E_DEFECTIVE = 13,    /* defective document */
    MBX_E_TIMEOUT = 14,      /* no answer from the scanner in time */
    MBX_E_OTHER = 15,        /* other error */
    MBX_E_DATA = 16,         /* unexpected or undecodable reply data */
    MBX_E_DECODE = 17,       /* data could not be decoded (a reply, or page data in conversion) */
    MBX_E_COMPRESSION = 18,  /* conversion failure */
    MBX_E_STORE = 19,        /* local document data inconsistent */
    MBX_E_PORT_IN_USE = 20,  /* port in use by another program */
    MBX_E_NOT_STARTED = 21,  /* lookup service not started */
    MBX_E_GLOBAL_RIGHT = 22, /* the right to create global objects is missing */
    MBX_E_ARGUMENT = 71,     /* argument too long, buffer too small, or option unknown */
    MBX_E_IN_PROGRESS = 72,  /* another Mbx call is in progress (in any process) */
    MBX_E_EXISTS = 73,       /* the output file already exists */
    MBX_E_BOOT_LOCK = 74,    /* the boot lock is held elsewhere */
    MBX_E_LOAD = 75,         /* a library or one of its functions could not be loaded */
    MBX_CANCELLED = 100,     /* cancelled by MbxCancel */
};

/* ===================================================================================== *
 * Options (MbxSetOption / MbxGetOptions)                                                *
 * ===================================================================================== */

enum {
    MBX_OPT_TIFF_COMP_BILEVEL = 32790,  /* target compression of bi-level pages in MbxGetTiffFile (10) */
    MBX_OPT_TIFF_COMP_GRAY = 32791,     /* ... of 8-bit grey pages (10) */
    MBX_OPT_TIFF_COMP_COLOUR = 32792,   /* ... of 24-bit colour pages (10) */
    MBX_OPT_PAGE_BY_PAGE = 32800,       /* documents addressed page by page (0) */
    MBX_OPT_TABLE_TYPE = 32801,         /* names: 1 reverse resolution, 0 the hosts file (0) */
    MBX_OPT_IMG_FORMAT_BILEVEL = 32816, /* output format of bi-level pages in MbxGetImgFile (10) */
    MBX_OPT_JPEG_QUALITY = 32832,       /* JPEG quality level (8) */
    MBX_OPT_IMG_FORMAT_GRAY = 32833,    /* output format of 8-bit grey pages (10) */
    MBX_OPT_IMG_FORMAT_COLOUR = 32850,  /* output format of 24-bit colour pages (10) */
    MBX_OPT_IMG_COMP_BILEVEL = 32864,   /* compression of bi-level TIFF output in MbxGetImgFile (10) */
    MBX_OPT_DELETE_LOCAL = 32880,       /* delete the local copy after a successful conversion (1) */
    MBX_OPT_SEARCH_LOCAL = 32896,       /* also search the local network for scanners (1) */
    MBX_OPT_NOTICE_DEFECTIVE = 32912,   /* the driver's notice of defective documents */
    /* Our addition: 1 normalises fax pages of unequal resolution (203 x 98 and the like) to square
     * pixels, 0 keeps them; MbxInitialize takes it from the settings ([ResolutionConversion] Switch). */
    MBX_OPT_RESOLUTION_CONVERSION = 32897,
};

/* Compression codes. */
enum {
    MBX_COMP_MMR = 0,
    MBX_COMP_MR = 1,
    MBX_COMP_MH = 2,
    MBX_COMP_NONE = 3,
    MBX_COMP_JPEG = 4,
    MBX_COMP_KEEP = 10,
};

/* Output format codes. */
enum {
    MBX_FORMAT_KEEP = 10,
    MBX_FORMAT_TIFF = 11,
    MBX_FORMAT_DIB = 13,
    MBX_FORMAT_JPEG = 14,
};

/* ===================================================================================== *
 * Records                                                                               *
 * ===================================================================================== */

#pragma pack(push, 4)

/* The 16-octet device identifier, as it stands in a device entry. */
typedef struct MbxDeviceId {
    uint8_t bytes[16];
} MbxDeviceId;

/* A registered host (272 octets): dotted IPv4 address text and host name. */
typedef struct MbxHostEntry {
    char address[16];
    char name[256];
} MbxHostEntry;

typedef struct MbxDeviceEntry {
    char deviceName[256];
    char productName[256];
    int32_t localNetwork; /* 1: found on the local network */
    MbxDeviceId id;
    int32_t deviceType; /* the number of the settings section "DeviceType%d" */
} MbxDeviceEntry;

typedef struct MbxBoxEntry {
    char name[64]; /* at most 63 characters, always terminated */
    int32_t number;
} MbxBoxEntry;

typedef struct MbxDocEntry {
    int32_t docId;
    int32_t pages;
    int32_t docType;
    char name[256];
    char otherParty[256];
    int32_t compression; /* MBX_COMP_*, -1 unknown */
    int32_t reserved1;
    int32_t paperSize;
    int32_t reserved2;
} MbxDocEntry;

typedef struct MbxImageInfo {
    int32_t ImgFormat; /* MBX_FORMAT_TIFF, _DIB or _JPEG */
    int32_t CompType;  /* MBX_COMP_* */
    int32_t Depth;     /* bits per pixel */
    int32_t Width;
    int32_t Height;
    int32_t Xdpi;
    int32_t Ydpi;
} MbxImageInfo;

#pragma pack(pop)

/* ===================================================================================== *
 * Exports                                                                               *
 * ===================================================================================== */

/* Frame (Exclusive: MbxInitialize) */
BOXCLIENT_API int32_t MbxInitialize(const char* diskPath);
BOXCLIENT_API int32_t MbxEnd(void);
BOXCLIENT_API int32_t MbxOpen(void);
BOXCLIENT_API int32_t MbxClose(void);
BOXCLIENT_API int32_t MbxCancel(void);
BOXCLIENT_API int32_t MbxSetDiskPath(const char* diskPath);
BOXCLIENT_API int32_t MbxSetPassword(const char* password);
BOXCLIENT_API int32_t MbxSetHostInfo(PfMemory hostTable, int32_t count);
BOXCLIENT_API int32_t MbxSetHostsFile(const char* path);
BOXCLIENT_API int32_t MbxSetOption(int32_t option, int32_t value);
BOXCLIENT_API int32_t MbxGetOptions(int32_t option, int32_t* value);

/* Listing (all exclusive) */
BOXCLIENT_API int32_t MbxDeviceList(PfMemory* list, int32_t* count);
BOXCLIENT_API int32_t MbxGetDeviceName(const MbxDeviceId* device, char* text, int32_t size);
BOXCLIENT_API int32_t MbxGetProductName(const MbxDeviceId* device, char* text, int32_t size);
BOXCLIENT_API int32_t MbxIsLocalNetworkDevice(const MbxDeviceId* device, int32_t* flag);
BOXCLIENT_API int32_t MbxGetDeviceType(const MbxDeviceId* device, int32_t* type);
BOXCLIENT_API int32_t MbxBoxList(const MbxDeviceId* device, PfMemory* list, int32_t* count);
BOXCLIENT_API int32_t MbxDocList(const MbxDeviceId* device, int32_t box, PfMemory* list, int32_t* count);
BOXCLIENT_API int32_t MbxDocDelete(const MbxDeviceId* device, int32_t box, int32_t docId);
BOXCLIENT_API int32_t MbxGetDocDate(const MbxDeviceId* device, int32_t box, int32_t docId, char* text,
                                    int32_t size);
BOXCLIENT_API int32_t MbxGetDocDateEx(const MbxDeviceId* device, int32_t box, int32_t docId, char* text,
                                      int32_t size);

/* Retrieval and conversion (exclusive) */
BOXCLIENT_API int32_t MbxGetTiffFile(const MbxDeviceId* device, int32_t box, int32_t docId,
                                     const char* outputFile);
BOXCLIENT_API int32_t MbxGetImgFile(const MbxDeviceId* device, int32_t box, int32_t docId, int32_t page,
                                    const char* outputFile, MbxImageInfo* info);

/* Local document store (exclusive) */
BOXCLIENT_API int32_t MbxInqLocal(int32_t* flag, const MbxDeviceId* device, int32_t box, int32_t docId,
                                  int32_t page);
BOXCLIENT_API int32_t MbxIsExistLocalPage(int32_t* flag, const MbxDeviceId* device, int32_t box,
                                          int32_t docId, int32_t page);
BOXCLIENT_API int32_t MbxDelLocal(const MbxDeviceId* device, int32_t box, int32_t docId);

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(MbxDeviceId) == 16);
static_assert(sizeof(MbxHostEntry) == 272);
static_assert(sizeof(MbxDeviceEntry) == 536);
static_assert(offsetof(MbxDeviceEntry, localNetwork) == 512);
static_assert(offsetof(MbxDeviceEntry, id) == 516);
static_assert(offsetof(MbxDeviceEntry, deviceType) == 532);
static_assert(sizeof(MbxBoxEntry) == 68);
static_assert(sizeof(MbxDocEntry) == 540);
static_assert(offsetof(MbxDocEntry, otherParty) == 268);
static_assert(offsetof(MbxDocEntry, compression) == 524);
static_assert(offsetof(MbxDocEntry, paperSize) == 532);
static_assert(sizeof(MbxImageInfo) == 28);
#endif
#endif
