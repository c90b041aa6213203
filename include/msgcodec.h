/*
 * msgcodec.h - the C interface of the message codec (libmsgcodec.so): BER encoding and decoding of
 * the mailbox messages and records by message number, the arena, buffer chains and BER primitives.
 *
 * Layout rule: the records below keep the field order of their 32-bit originals.  Words that
 * hold a pointer are native pointers; every other word stays 32 bits wide.  On 64-bit Linux a
 * record therefore has the native size the static assertions at the end state (for example the
 * five-word OCTET STRING value is 24 octets, not 20); callers must use sizeof, never a fixed count.
 */
#ifndef MSGCODEC_H
#define MSGCODEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(MSGCODEC_BUILD)
#define MSGCODEC_API __attribute__((visibility("default")))
#else
#define MSGCODEC_API
#endif

/* ===================================================================================== *
 * Status record, severities and error codes                                            *
 * ===================================================================================== */

enum {
    ASN_SEVERITY_SUCCESS = 0,
    ASN_SEVERITY_WARNING = 1, /* the value is usable; the driver still treats it as a failed decode */
    ASN_SEVERITY_ERROR = 2    /* the partly built value must not be used */
};

enum {
    ASN_ERR_NONE = 0,
    ASN_ERR_TAG = 1,         /* identifier mismatch, no CHOICE alternative matches, or unknown type */
    ASN_ERR_LENGTH = 2,      /* length inconsistent, content ends before a mandatory field, extra
                                octets after the last field or the message, malformed content,
                                nesting deeper than the decoder follows */
    ASN_WARN_TOO_LONG = 3,   /* INTEGER > 4 octets, OID arc > 32 bits or > 32 arcs, REAL exponent
                                > 4 octets (warning) */
    ASN_WARN_REAL_RANGE = 4, /* REAL out of the range of a double (warning) */
    ASN_ERR_ARENA = 6,       /* arena exhausted: enlarge it and decode again from the start */
    ASN_ERR_NOT_SHORTEST = 9 /* INTEGER or ENUMERATED not in its shortest form */
};

/* Filled by decode(). */
typedef struct AsnStatus {
    int32_t severity;                          /* ASN_SEVERITY_* */
    int32_t code;                              /* ASN_ERR_* / ASN_WARN_* */
    const struct AsnTagDescriptor* descriptor; /* descriptor being decoded when it was set */
    uint32_t position;                         /* offset in the input when it was set */
} AsnStatus;

/* ===================================================================================== *
 * Input, arena, tags, buffer chains, encoded output                                     *
 * ===================================================================================== */

/* What is being decoded.  Its first four words have exactly the layout of the first four words of
 * AsnOctetString and AsnAny: the attribute converter reads an encoded attribute value (AsnAny) as an
 * input record in place.  Static assertions below hold this. */
typedef struct AsnInput {
    int32_t reserved1;   /* not read */
    int32_t reserved2;   /* not read */
    const uint8_t* data; /* first octet of the encoding */
    uint32_t length;     /* octets of the encoding */
} AsnInput;

/* Memory from which decoded values are carved.  Never frees single values: reset by setting next back
 * to base, or released whole with asn_free(). */
typedef struct AsnArena {
    uint8_t* base; /* base of the block */
    uint8_t* next; /* first free octet */
    uint32_t size; /* size of the block in octets */
} AsnArena;

/* One identifier level: the identifier octets exactly as on the wire (1 to 3 in use, at most 4). */
typedef struct AsnTag {
    int32_t length; /* octets used; 0 or less matches anything (chk_id) */
    uint8_t octets[4];
} AsnTag;

#define ASN_MAX_LEVELS 8

/* The identifier levels of a type or a tagged field, outermost first; count 0 for untagged types
 * (ANY, CHOICE).  Example: an explicitly tagged [1] OCTET STRING field is {2, {{1,{0xA1}},{1,{0x04}}}}. */
typedef struct AsnTagDescriptor {
    int32_t count; /* 0 to 8 */
    AsnTag levels[ASN_MAX_LEVELS];
} AsnTagDescriptor;

/* A node of a buffer chain; nodes are carved from an arena. */
typedef struct AsnListNode {
    struct AsnListNode* next;
    void* element; /* pointer to the element's value (also for INTEGER, ENUMERATED, BOOLEAN elements) */
} AsnListNode;

/* Buffer chain (list) record: the in-memory value of every SEQUENCE OF and SET OF. */
typedef struct AsnList {
    int32_t reserved;
    AsnListNode* head;
    AsnListNode* tail;
    uint32_t count;       /* number of elements */
    uint32_t lengthCache; /* content length, written by encode() */
} AsnList;

/* Filled by encode().  The encoding is freed with slmFreeBuffer() by its receiver. */
typedef struct AsnOutput {
    int32_t reserved1;
    int32_t reserved2;
    uint8_t* data;    /* the encoding, from slmAllocBuffer(); null when allocation failed */
    uint32_t written; /* octets written */
    uint32_t total;   /* total length computed before writing */
} AsnOutput;

/* ===================================================================================== *
 * In-memory values                                                                      *
 * ===================================================================================== *
 * BOOLEAN, INTEGER, ENUMERATED: one int32_t (BOOLEAN: non-zero is true; decode stores 1).
 * REAL: one IEEE double.  NULL: one uint32_t, the encoder's length cache.
 * SEQUENCE: the fields in declaration order.  BOOLEAN, INTEGER and ENUMERATED fields are inline
 * int32_t; every other field is a pointer to its value (null: not encoded).  Each OPTIONAL field is
 * followed by an int32_t presence flag (1 present, 0 absent).  The record ends with a uint32_t length
 * cache.  Natural C alignment applies, so the structs of msgtypes.h are plain C structs.
 * SEQUENCE OF, SET OF: an AsnList whose nodes point to the element values.
 * Values decoded from the input point into it: the input must outlive them. */

/* OCTET STRING, every character string and time type, and (with count in bits) BIT STRING. */
typedef struct AsnOctetString {
    int32_t constructed; /* 0: primitive (octets), 1: constructed (segments) */
    int32_t reserved;
    union {
        const uint8_t* octets;    /* primitive: the octets (BIT STRING: without the unused-bits octet) */
        struct AsnList* segments; /* constructed: chain of AsnOctetString / AsnBitString segments */
    };
    uint32_t count;       /* primitive: octets (BIT STRING: bits); constructed: segments */
    uint32_t lengthCache; /* content length, written by encode() */
} AsnOctetString;

typedef AsnOctetString AsnBitString;

/* ANY (open type): a complete encoding (identifier, length and contents), copied verbatim on encode and
 * pointing into the input after decode.  Five words like AsnOctetString; its first four words are an
 * AsnInput.  The attribute converter also keeps a decoded attribute value here (value, count = data
 * type). */
typedef struct AsnAny {
    int32_t reserved1;
    int32_t reserved2;
    union {
        const uint8_t* data; /* the complete encoding */
        void* value;         /* attribute converter: the decoded value */
    };
    uint32_t length; /* octets of the encoding */
    uint32_t reserved3;
} AsnAny;

#define ASN_OID_MAX_ARCS 32

typedef struct AsnOid {
    uint32_t arcs[ASN_OID_MAX_ARCS];
    uint32_t count; /* number of arcs, 0 to 32 */
    uint32_t lengthCache;
} AsnOid;

typedef double AsnReal;
typedef uint32_t AsnNull; /* the encoder's length cache */

/* CHOICE: the selected alternative.  INTEGER, ENUMERATED and BOOLEAN alternatives are held inline,
 * all others by pointer.  A selector outside the declared alternatives encodes as nothing. */
typedef struct AsnChoice {
    int32_t selector; /* 1 for the first alternative in declaration order, 2 for the second ... */
    uint32_t lengthCache;
    union {
        int32_t value; /* INTEGER, ENUMERATED, BOOLEAN alternative */
        void* alternative;
    };
} AsnChoice;

/* EXTERNAL (message 19).  The encoding choice is an AsnChoice: selector 1 single ASN.1 type (AsnAny),
 * 2 octet-aligned (AsnOctetString), 3 arbitrary (AsnBitString). */
typedef struct AsnExternal {
    AsnOid* directReference;
    int32_t directReferencePresent;
    int32_t indirectReference;
    int32_t indirectReferencePresent;
    AsnOctetString* dataValueDescriptor; /* ObjectDescriptor */
    int32_t dataValueDescriptorPresent;
    AsnChoice* encoding;
    uint32_t lengthCache;
} AsnExternal;

/* ===================================================================================== *
 * Message numbers                                                                       *
 * ===================================================================================== */

#define ASN_MESSAGE_COUNT 159 /* message numbers 0 to 158 */

enum {
    /* universal types */
    ASN_T_BOOLEAN = 0,
    ASN_T_INTEGER = 1,
    ASN_T_ENUMERATED = 2,
    ASN_T_REAL = 3,
    ASN_T_BIT_STRING = 4,
    ASN_T_OCTET_STRING = 5,
    ASN_T_NUMERIC_STRING = 6,
    ASN_T_PRINTABLE_STRING = 7,
    ASN_T_TELETEX_STRING = 8,
    ASN_T_VIDEOTEX_STRING = 9,
    ASN_T_VISIBLE_STRING = 10,
    ASN_T_IA5_STRING = 11,
    ASN_T_GRAPHIC_STRING = 12,
    ASN_T_GENERAL_STRING = 13,
    ASN_T_GENERALIZED_TIME = 14,
    ASN_T_UTC_TIME = 15,
    ASN_T_ANY = 16,
    ASN_T_NULL = 17,
    ASN_T_OID = 18,
    ASN_T_EXTERNAL = 19,
    /* records */
    MSG_SERVICE_DESCRIPTION = 21,
    MSG_FU_DESCRIPTION = 23,
    MSG_ATTRIBUTE_RECORD = 25,
    MSG_PAGE_ATTRIBUTES = 32,
    MSG_IMAGE_FORMAT = 34,
    MSG_MAILBOX_ENTRY = 48,
    MSG_OPERATION = 102,
    MSG_LIST_DOCUMENTS_ARG = 105,
    MSG_DOCUMENT_ENTRY = 106,
    /* mailbox messages */
    MSG_ACKNOWLEDGE = 52,
    MSG_ERROR = 53,
    MSG_PAGE_HEADER = 55,
    MSG_DATA = 57,
    MSG_CONTINUE = 58,
    MSG_SET_PARAMETERS = 63,
    MSG_INVOKE = 86,
    MSG_RETRIEVE_PAGE = 91,
    MSG_DELETE_DOCUMENT = 93,
    MSG_LIST_MAILBOXES = 99,
    /* lists and choices */
    MSG_MAILBOX_LIST = 122,
    MSG_DOCUMENT_LIST = 150,
    MSG_ACCESS_CHOICE = 152,
    MSG_IMAGE_FORMAT_CHOICE = 156,
    MSG_IMAGE_SIZE_CHOICE = 157
};

/* ===================================================================================== *
 * Exports (ordinal in brackets)                                                         *
 * ===================================================================================== */

/* [1] Encodes the value of message number msgNo into a new buffer of exactly its length and stores it
 * in *out (data, written, total).  Returns 1 on success, 0 when the buffer cannot be allocated (data
 * set to null), when msgNo has no type, or when the encoding would exceed 4 GiB.  Placeholders 107 and
 * 108 return 1 and leave *out unchanged.  Writes the length caches of the value (a size pass precedes
 * the write pass), so the value must be writable.  Absent OPTIONAL fields and null pointers encode
 * as nothing. */
MSGCODEC_API int32_t encode(void* value, AsnOutput* out, int32_t msgNo);

/* [2] Clears *status and decodes one complete value of message number msgNo from the whole input,
 * carving it from the arena; stores the value's address in *result.  The caller tests
 * status->severity (the return value repeats it).  No heap allocation: strings point into the input.
 * Unknown number: error 1.  Placeholders 107, 108: success, *result untouched.  Arena too small:
 * error 6 (enlarge, reset and decode again). */
MSGCODEC_API int32_t decode(void** result, const AsnInput* input, AsnArena* arena, int32_t msgNo,
                            AsnStatus* status);

/* [6] Appends a node holding element at the tail (count + 1).  Returns 1, or 0 when the arena has no
 * room for a node (the list is unchanged). */
MSGCODEC_API int32_t addh_buf(AsnList* list, void* element, AsnArena* arena);

/* [7] Inserts a node holding element at the head (count + 1); an empty list also gets it as tail.
 * Returns 1, or 0 when the arena has no room for a node. */
MSGCODEC_API int32_t addl_buf(AsnList* list, void* element, AsnArena* arena);

/* [8] Removes the tail node and stores its element in *element.  Returns 1, or 0 when head or tail is
 * null.  The node's memory stays in the arena. */
MSGCODEC_API int32_t remh_buf(AsnList* list, void** element);

/* [10] Returns the next count octets of the arena and advances its free position, or null (arena
 * unchanged) when fewer remain.  Each piece starts on an 8-octet boundary, because decoded values hold
 * native pointers; the padding counts against the arena. */
MSGCODEC_API void* asn_get(AsnArena* arena, uint32_t count);

/* [11] Frees the arena's block (base).  Returns 1.  The record's words are not cleared. */
MSGCODEC_API int32_t asn_free(AsnArena* arena);

/* [12] Allocates a zero-filled block of arena->size octets and sets base and next to it.  Returns
 * arena, or null when the allocation fails (the record is then unchanged). */
MSGCODEC_API AsnArena* asn_alloc(AsnArena* arena);

/* [13] Returns an uninitialised block of count octets from the process heap, or null. */
MSGCODEC_API void* slmAllocBuffer(uint32_t count);

/* [14] Frees a block of slmAllocBuffer() (every encoding of encode()); null is ignored. */
MSGCODEC_API void slmFreeBuffer(void* block);

/* [15] Reads the outermost identifier of an encoded message into *id (octet count and octets), skips
 * its length, the SEQUENCE identifier and length, and decodes the first INTEGER (the request id) into
 * *requestId.  Returns 1; on malformed input returns 0 with id->length 0 and *requestId 0, so that no
 * message kind matches. */
MSGCODEC_API int32_t DecodeMsgHeader(AsnTag* id, int32_t* requestId, const uint8_t* encoding,
                                     uint32_t length);

/* [16] Returns 1 when tag->length <= 0, or when the identifier octets at *position equal the tag's
 * octets and all lie within the input; else 0 (also for a tag longer than 4 octets).  The position
 * does not move. */
MSGCODEC_API int32_t chk_id(const AsnInput* input, const uint32_t* position, const AsnTag* tag);

/* [17] Moves *position past one identifier (high-tag-number form included) and returns 1; returns 0
 * with the position unchanged when the input ends inside it. */
MSGCODEC_API int32_t skp_id(const AsnInput* input, uint32_t* position);

/* [18] Reads a length at *position into *length and moves past it; returns 1.  The indefinite form
 * (0x80) gives length 0 and adds one to *indefinite.  Returns 0 with the position unchanged when the
 * position is at or beyond the end, the long form announces more octets than remain, the value does
 * not fit 32 bits, or the first octet is 0xFF (reserved by X.690).  The content is not checked against
 * the input. */
MSGCODEC_API int32_t skp_len(const AsnInput* input, uint32_t* position, uint32_t* length,
                             int32_t* indefinite);

#ifdef __cplusplus
} /* extern "C" */

/* The attribute converter overlays encoded values (AsnAny, AsnOctetString) on AsnInput. */
static_assert(offsetof(AsnInput, data) == offsetof(AsnAny, data));
static_assert(offsetof(AsnInput, length) == offsetof(AsnAny, length));
static_assert(offsetof(AsnInput, data) == offsetof(AsnOctetString, octets));
static_assert(offsetof(AsnInput, length) == offsetof(AsnOctetString, count));
static_assert(sizeof(AsnAny) == sizeof(AsnOctetString));
static_assert(sizeof(AsnTag) == 8 && sizeof(AsnTagDescriptor) == 68);
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(AsnOctetString) == 24 && sizeof(AsnList) == 32 && sizeof(AsnListNode) == 16);
static_assert(sizeof(AsnChoice) == 16 && sizeof(AsnArena) == 24 && sizeof(AsnStatus) == 24);
#endif
#else
_Static_assert(offsetof(AsnInput, data) == offsetof(AsnAny, data), "AsnAny overlays AsnInput");
_Static_assert(offsetof(AsnInput, length) == offsetof(AsnAny, length), "AsnAny overlays AsnInput");
_Static_assert(offsetof(AsnInput, data) == offsetof(AsnOctetString, octets), "overlay");
_Static_assert(offsetof(AsnInput, length) == offsetof(AsnOctetString, count), "overlay");
#endif

#endif /* MSGCODEC_H */
