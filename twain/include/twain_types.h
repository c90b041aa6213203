/* twain_types.h - the TWAIN protocol's types and constants as the data source, the Data Source
 * Manager stand-in and the test application use them: TWAIN 1.8 names and values, structures packed
 * to 2 bytes as the protocol lays them out.
 *
 * 64-bit: TW_MEMREF and TW_HANDLE are pointer-sized.  A TW_HANDLE that carries a movable memory
 * block (capability containers, the native transfer's bitmap, a TWMF_HANDLE buffer) holds the
 * platform layer's 32-bit block handle (PfMemory) widened to the pointer; twHandleOf and
 * pfMemoryOf convert between the two.  Static assertions at the end hold every size and offset. */
#ifndef TWAIN_TYPES_H
#define TWAIN_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ===================================================================================== *
 * Basic types                                                                           *
 * ===================================================================================== */

typedef int8_t TW_INT8;
/* Fixed-width integers from stdint.h keep every field at the protocol's byte size, whatever widths
   the compiler gives int and long. */
typedef int16_t TW_INT16;
typedef int32_t TW_INT32;
typedef uint8_t TW_UINT8;
typedef uint16_t TW_UINT16;
typedef uint32_t TW_UINT32;
/* TW_BOOL is two bytes, not a C bool, so the flags in TW_USERINTERFACE and TW_IMAGEINFO keep the
   offsets the static assertions below check. */
typedef uint16_t TW_BOOL;
/* Pointer-sized, so every structure holding a TW_MEMREF or TW_HANDLE changes size between 32-bit
   and 64-bit builds; the assertions state those sizes in terms of sizeof(void*). */
typedef void* TW_MEMREF;
typedef void* TW_HANDLE;
/* The string arrays are two bytes longer than their names say (34, 66, 130), which keeps their
   sizes even under 2-byte packing; TW_STR255 is 256. TW_VERSION is thus 4 * 2 + 34 = 42 bytes. */
typedef char TW_STR32[34];
typedef char TW_STR64[66];
typedef char TW_STR128[130];
typedef char TW_STR255[256];

/* ===================================================================================== *
 * Constants                                                                             *
 * ===================================================================================== */

/* Data groups */
#define DG_CONTROL 0x0001u
/* Each group is a single bit, so SupportedGroups in TW_IDENTITY can hold several at once:
   DG_CONTROL | DG_IMAGE gives 3. */
#define DG_IMAGE 0x0002u

/* Data argument types */
enum {
    DAT_NULL = 0x0000,
    DAT_CAPABILITY = 0x0001,
    DAT_EVENT = 0x0002,
    DAT_IDENTITY = 0x0003,
    DAT_PARENT = 0x0004,
    DAT_PENDINGXFERS = 0x0005,
    DAT_SETUPMEMXFER = 0x0006,
    DAT_SETUPFILEXFER = 0x0007,
    DAT_STATUS = 0x0008,
    DAT_USERINTERFACE = 0x0009,
    DAT_XFERGROUP = 0x000a,
    DAT_IMAGEINFO = 0x0101,
    DAT_IMAGELAYOUT = 0x0102,
    DAT_IMAGEMEMXFER = 0x0103,
    DAT_IMAGENATIVEXFER = 0x0104,
    DAT_IMAGEFILEXFER = 0x0105,
    DAT_CIECOLOR = 0x0106,
    DAT_GRAYRESPONSE = 0x0107,
    DAT_RGBRESPONSE = 0x0108,
    DAT_JPEGCOMPRESSION = 0x0109,
    DAT_PALETTE8 = 0x010a,
};

/* Messages */
enum {
    /* The high byte groups the messages: 0x00 get, set and reset, 0x01 the notices a source sends,
       0x03 opening and closing the manager, 0x04 the source, 0x05 enabling, 0x06 event passing,
       0x07 ending a transfer. */
    MSG_NULL = 0x0000,
    MSG_GET = 0x0001,
    MSG_GETCURRENT = 0x0002,
    MSG_GETDEFAULT = 0x0003,
    MSG_GETFIRST = 0x0004,
    MSG_GETNEXT = 0x0005,
    MSG_SET = 0x0006,
    MSG_RESET = 0x0007,
    MSG_QUERYSUPPORT = 0x0008,
    MSG_XFERREADY = 0x0101,
    MSG_CLOSEDSREQ = 0x0102,
    MSG_CLOSEDSOK = 0x0103,
    MSG_OPENDSM = 0x0301,
    MSG_CLOSEDSM = 0x0302,
    MSG_OPENDS = 0x0401,
    MSG_CLOSEDS = 0x0402,
    MSG_USERSELECT = 0x0403,
    MSG_DISABLEDS = 0x0501,
    MSG_ENABLEDS = 0x0502,
    MSG_ENABLEDSUIONLY = 0x0503,
    MSG_PROCESSEVENT = 0x0601,
    MSG_ENDXFER = 0x0701,
};

/* Return codes */
enum {
    /* TWRC_FAILURE comes with a condition code from the list below, which is read back through
       DAT_STATUS into a TW_STATUS. */
    TWRC_SUCCESS = 0,
    TWRC_FAILURE = 1,
    TWRC_CHECKSTATUS = 2,
    TWRC_CANCEL = 3,
    TWRC_DSEVENT = 4,
    TWRC_NOTDSEVENT = 5,
    TWRC_XFERDONE = 6,
    TWRC_ENDOFLIST = 7,
};

/* Condition codes */
enum {
    TWCC_SUCCESS = 0,
    TWCC_BUMMER = 1,
    TWCC_LOWMEMORY = 2,
    TWCC_NODS = 3,
    TWCC_MAXCONNECTIONS = 4,
    TWCC_OPERATIONERROR = 5,
    TWCC_BADCAP = 6,
    TWCC_BADPROTOCOL = 9,
    TWCC_BADVALUE = 10,
    TWCC_SEQERROR = 11,
    TWCC_BADDEST = 12,
    TWCC_FILEWRITEERROR = 22,
};

/* Container types */
enum {
    /* TW_CAPABILITY.ConType takes one of these, and it decides which of TW_ARRAY, TW_ENUMERATION,
       TW_ONEVALUE or TW_RANGE the block behind hContainer holds. */
    TWON_ARRAY = 3,
    TWON_ENUMERATION = 4,
    TWON_ONEVALUE = 5,
    TWON_RANGE = 6,
};

/* Item types */
enum {
    /* An item's size follows from its type: 1 byte for INT8 and UINT8, 2 for INT16, UINT16 and
       BOOL, 4 for the 32-bit types and FIX32, 16 for FRAME, and 34, 66, 130 or 256 for the
       strings. */
    TWTY_INT8 = 0x0000,
    TWTY_INT16 = 0x0001,
    TWTY_INT32 = 0x0002,
    TWTY_UINT8 = 0x0003,
    TWTY_UINT16 = 0x0004,
    TWTY_UINT32 = 0x0005,
    TWTY_BOOL = 0x0006,
    TWTY_FIX32 = 0x0007,
    TWTY_FRAME = 0x0008,
    TWTY_STR32 = 0x0009,
    TWTY_STR64 = 0x000a,
    TWTY_STR128 = 0x000b,
    TWTY_STR255 = 0x000c,
};

/* Capabilities the source treats specially */
enum {
    CAP_XFERCOUNT = 0x0001,
    ICAP_COMPRESSION = 0x0100,
    ICAP_PIXELTYPE = 0x0101,
    ICAP_UNITS = 0x0102,
    ICAP_XFERMECH = 0x0103,
    CAP_CAPTION = 0x1001,
    CAP_FEEDERENABLED = 0x1002,
    CAP_FEEDERLOADED = 0x1003,
    CAP_SUPPORTEDCAPS = 0x1005,
    CAP_EXTENDEDCAPS = 0x1006,
    CAP_AUTOFEED = 0x1007,
    CAP_CLEARPAGE = 0x1008,
    CAP_FEEDPAGE = 0x1009,
    CAP_REWINDPAGE = 0x100a,
    ICAP_XRESOLUTION = 0x1118,
    ICAP_YRESOLUTION = 0x1119,
    ICAP_PIXELFLAVOR = 0x111f,
    ICAP_BITDEPTH = 0x112b,
};

/* Values */
enum { TWSX_NATIVE = 0, TWSX_FILE = 1, TWSX_MEMORY = 2 };
/* These are the values defaultTransferFormat in listtext.cpp returns, and the values
   TW_SETUPFILEXFER.Format carries. */
enum { TWFF_TIFF = 0, TWFF_PICT = 1, TWFF_BMP = 2, TWFF_XBM = 3, TWFF_JFIF = 4 };
enum { TWPT_BW = 0, TWPT_GRAY = 1, TWPT_RGB = 2 };
enum { TWPF_CHOCOLATE = 0, TWPF_VANILLA = 1 };
enum { TWUN_INCHES = 0, TWUN_CENTIMETERS = 1, TWUN_PIXELS = 5 };
enum { TWCP_NONE = 0 };
enum { TWPA_RGB = 0 };
enum {
    /* TW_MEMORY.Flags combines an owner (APPOWNS, DSMOWNS or DSOWNS) with a kind (POINTER or
       HANDLE); each flag is its own bit, so TWMF_APPOWNS | TWMF_POINTER is 0x0009. */
    TWMF_APPOWNS = 0x0001,
    TWMF_DSMOWNS = 0x0002,
    TWMF_DSOWNS = 0x0004,
    TWMF_POINTER = 0x0008,
    TWMF_HANDLE = 0x0010
};
enum { TWLG_ENGLISH = 13 };
enum { TWCY_USA = 1 };

/* ===================================================================================== *
 * Structures (packed to 2 bytes)                                                        *
 * ===================================================================================== */

#pragma pack(push, 2)

typedef struct TW_FIX32 {
    /* A fixed-point number worth Whole + Frac / 65536; for example, 300.5 is Whole 300 and Frac
       32768. */
    TW_INT16 Whole;
    TW_UINT16 Frac;
} TW_FIX32;

typedef struct TW_FRAME {
    TW_FIX32 Left, Top, Right, Bottom;
} TW_FRAME;

typedef struct TW_VERSION {
    TW_UINT16 MajorNum;
    TW_UINT16 MinorNum;
    TW_UINT16 Language;
    TW_UINT16 Country;
    TW_STR32 Info;
} TW_VERSION;

/* The fields sit at 0 (Id), 4 (Version, 42 bytes), 46 and 48 (the protocol numbers) and 50
   (SupportedGroups), then the three 34-byte strings at 54, 88 and 122, ending at 156. */
typedef struct TW_IDENTITY {
    TW_UINT32 Id; /* assigned by the Data Source Manager; 0 none */
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor;
    TW_UINT16 ProtocolMinor;
    TW_UINT32 SupportedGroups;
    TW_STR32 Manufacturer;
    TW_STR32 ProductFamily;
    TW_STR32 ProductName;
} TW_IDENTITY;

/* hParent starts at offset 4, after the two 2-byte flags, so the structure is 8 bytes on a 32-bit
   build and 12 on a 64-bit one. */
typedef struct TW_USERINTERFACE {
    TW_BOOL ShowUI;
    TW_BOOL ModalUI;
    TW_HANDLE hParent;
} TW_USERINTERFACE;

/* Cap and ConType take four bytes, so hContainer always starts at offset 4. */
typedef struct TW_CAPABILITY {
    TW_UINT16 Cap;
    TW_UINT16 ConType;
    TW_HANDLE hContainer; /* a movable memory block (PfMemory widened) */
} TW_CAPABILITY;

/* Under 2-byte packing, Item follows ItemType at offset 2 with no padding, giving 6 bytes; natural
   alignment would put it at 4 and make the structure 8 bytes. */
typedef struct TW_ONEVALUE {
    TW_UINT16 ItemType;
    TW_UINT32 Item; /* longer items (FRAME, STR*) follow ItemType in their own size */
} TW_ONEVALUE;

/* Items start at offset 14 and lie back to back, so a block for N items needs 14 + N times the
   item size: three TWTY_UINT16 items need 20 bytes. TW_ARRAY uses the same scheme from offset 6. */
typedef struct TW_ENUMERATION {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT32 CurrentIndex;
    TW_UINT32 DefaultIndex;
    TW_UINT8 ItemList[1];
} TW_ENUMERATION;

typedef struct TW_ARRAY {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT8 ItemList[1];
} TW_ARRAY;

/* Every value gets a 32-bit field whatever ItemType says, giving 2 + 5 * 4 = 22 bytes. */
typedef struct TW_RANGE {
    TW_UINT16 ItemType;
    TW_UINT32 MinValue;
    TW_UINT32 MaxValue;
    TW_UINT32 StepSize;
    TW_UINT32 DefaultValue;
    TW_UINT32 CurrentValue;
} TW_RANGE;

typedef struct TW_STATUS {
    TW_UINT16 ConditionCode;
    TW_UINT16 Reserved;
} TW_STATUS;

typedef struct TW_PENDINGXFERS {
    TW_UINT16 Count;
    TW_UINT32 Reserved;
} TW_PENDINGXFERS;

/* Packing leaves no padding after TWMessage, so the size is a pointer plus 2. */
typedef struct TW_EVENT {
    TW_MEMREF pEvent;
    TW_UINT16 TWMessage;
} TW_EVENT;

typedef struct TW_SETUPMEMXFER {
    TW_UINT32 MinBufSize;
    TW_UINT32 MaxBufSize;
    TW_UINT32 Preferred;
} TW_SETUPMEMXFER;

typedef struct TW_SETUPFILEXFER {
    TW_STR255 FileName;
    TW_UINT16 Format;
    TW_INT16 VRefNum;
} TW_SETUPFILEXFER;

/* Offsets: the resolutions at 0 and 4, width at 8, length at 12, SamplesPerPixel at 16, the eight
   BitsPerSample at 18 to 33, BitsPerPixel at 34, Planar at 36, PixelType at 38 and Compression at
   40, for 42 bytes in all. */
typedef struct TW_IMAGEINFO {
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_INT32 ImageWidth;
    TW_INT32 ImageLength;
    TW_INT16 SamplesPerPixel;
    TW_INT16 BitsPerSample[8];
    TW_INT16 BitsPerPixel;
    TW_BOOL Planar;
    TW_INT16 PixelType;
    TW_UINT16 Compression;
} TW_IMAGEINFO;

typedef struct TW_IMAGELAYOUT {
    TW_FRAME Frame;
    TW_UINT32 DocumentNumber;
    TW_UINT32 PageNumber;
    TW_UINT32 FrameNumber;
} TW_IMAGELAYOUT;

typedef struct TW_MEMORY {
    TW_UINT32 Flags;
    TW_UINT32 Length;
    TW_MEMREF TheMem; /* a pointer (TWMF_POINTER) or a PfMemory widened (TWMF_HANDLE) */
} TW_MEMORY;

/* Compression (2 bytes) and six 4-byte fields put Memory at 2 + 24 = 26. */
typedef struct TW_IMAGEMEMXFER {
    TW_UINT16 Compression;
    TW_UINT32 BytesPerRow;
    TW_UINT32 Columns;
    TW_UINT32 Rows;
    TW_UINT32 XOffset;
    TW_UINT32 YOffset;
    TW_UINT32 BytesWritten;
    TW_MEMORY Memory;
} TW_IMAGEMEMXFER;

typedef struct TW_ELEMENT8 {
    TW_UINT8 Index;
    TW_UINT8 Channel1;
    TW_UINT8 Channel2;
    TW_UINT8 Channel3;
} TW_ELEMENT8;

/* Two counts, then 256 four-byte entries: 4 + 1024 = 1028 bytes. */
typedef struct TW_PALETTE8 {
    TW_UINT16 NumColors;
    TW_UINT16 PaletteType;
    TW_ELEMENT8 Colors[256];
} TW_PALETTE8;

#pragma pack(pop)

/* Entry points: the source's and the Data Source Manager's. */
typedef TW_UINT16 (*DSENTRYPROC)(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                 TW_MEMREF data);
/* The manager's entry also takes the destination identity; the source's entry takes only the
   origin. */
typedef TW_UINT16 (*DSMENTRYPROC)(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat,
                                  TW_UINT16 msg, TW_MEMREF data);

/* A movable memory block as a TWAIN handle and back. */
static inline TW_HANDLE twHandleOf(uint32_t block)
{
    /* Going through uintptr_t zero-extends the 32-bit block on a 64-bit build, so pfMemoryOf gets
       back the same number. */
    return (TW_HANDLE)(uintptr_t)block;
}
static inline uint32_t pfMemoryOf(TW_HANDLE handle)
{
    /* Keeps only the low 32 bits, so the round trip is exact for handles made by twHandleOf. */
    return (uint32_t)(uintptr_t)handle;
}

#ifdef __cplusplus
} /* extern "C" */

/* The assertions sit inside the C++ branch, so they are checked only where the header is compiled
   as C++; a failing one stops the build. */
static_assert(sizeof(TW_FIX32) == 4);
static_assert(sizeof(TW_FRAME) == 16);
static_assert(sizeof(TW_VERSION) == 42);
static_assert(sizeof(TW_IDENTITY) == 156);
static_assert(offsetof(TW_IDENTITY, ProtocolMajor) == 46);
static_assert(offsetof(TW_IDENTITY, SupportedGroups) == 50);
static_assert(offsetof(TW_IDENTITY, Manufacturer) == 54);
static_assert(offsetof(TW_IDENTITY, ProductName) == 122);
static_assert(sizeof(TW_USERINTERFACE) == 4 + sizeof(void*));
static_assert(offsetof(TW_CAPABILITY, hContainer) == 4);
static_assert(sizeof(TW_ONEVALUE) == 6);
static_assert(offsetof(TW_ENUMERATION, ItemList) == 14);
static_assert(offsetof(TW_ARRAY, ItemList) == 6);
static_assert(sizeof(TW_RANGE) == 22);
static_assert(sizeof(TW_STATUS) == 4);
static_assert(sizeof(TW_PENDINGXFERS) == 6);
static_assert(sizeof(TW_EVENT) == sizeof(void*) + 2);
static_assert(sizeof(TW_SETUPMEMXFER) == 12);
static_assert(sizeof(TW_SETUPFILEXFER) == 260);
static_assert(sizeof(TW_IMAGEINFO) == 42);
static_assert(offsetof(TW_IMAGEINFO, BitsPerPixel) == 34);
static_assert(sizeof(TW_IMAGELAYOUT) == 28);
static_assert(sizeof(TW_MEMORY) == 8 + sizeof(void*));
static_assert(offsetof(TW_IMAGEMEMXFER, Memory) == 26);
static_assert(sizeof(TW_PALETTE8) == 1028);
#endif

#endif
