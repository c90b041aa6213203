/*
 * msgtypes.h - C structs of the numbered SEQUENCE types of the message codec, as decode() builds them
 * and encode() reads them: the mailbox messages, the records they carry, the service and functional
 * unit description records and their attribute records.
 *
 * Layout (see msgcodec.h): fields in declaration order; BOOLEAN, INTEGER and ENUMERATED inline as
 * int32_t, every other field a pointer (null: not encoded); an OPTIONAL field is followed by its
 * presence flag (1 present, 0 absent); the record ends with the encoder's length cache.  A CHOICE field
 * points to an AsnChoice (the comment names each selector's alternative); a SET OF field points to an
 * AsnList whose elements are named in the comment.  Fields are named after their role where the system
 * uses them, else after their context tag (tagN) or "value" when untagged.
 *
 * The codec's build checks every size and every offset here against the layouts its tables compute.
 *
 * Lists: type 122 (mailbox list) has MsgMailboxEntry* elements, type 150 (document list)
 * MsgDocumentEntry* elements; types 117, 124, 127 to 149 int32_t* (ENUMERATED), 123 and 136 int32_t*
 * (INTEGER), 125 AsnOctetString*, 126 int32_t* (BOOLEAN), 110 MsgType110Element*, 112
 * MsgType112Element*, 114 MsgType29*, 115 MsgType35*, 116 MsgType38*, 118 MsgType39*, 119 MsgType40*,
 * 120 MsgType44*, 121 MsgType47*.
 */
#ifndef MSGTYPES_H
#define MSGTYPES_H

#include "msgcodec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* type 21 */
typedef struct MsgServiceDescription {
    AsnList* fuDescriptions; /* the functional unit description records; elements: MsgFuDescription* */
    uint32_t lengthCache;
} MsgServiceDescription;

/* type 23 */
typedef struct MsgFuDescription {
    int32_t fuType;      /* functional unit type; the driver looks for 11000 */
    int32_t fuId;        /* functional unit id; the driver opens the mailbox service with it */
    AsnList* attributes; /* the attribute records; elements: MsgAttributeRecord* */
    uint32_t lengthCache;
} MsgFuDescription;

/* type 25 */
typedef struct MsgAttributeRecord {
    int32_t attributeId; /* attribute id; the driver reads 40 and 41 */
    AsnChoice* selector; /* CHOICE {[1] ENUMERATED, [2] ENUMERATED}, value inline */
    AsnAny* value; /* the attribute value, a complete encoding of its own type (for 40 and 41 an OCTET STRING;
                      41 is the product name) */
    uint32_t lengthCache;
} MsgAttributeRecord;

/* type 27 */
typedef struct MsgType27 {
    int32_t tag0;
    AsnChoice* tag1; /* CHOICE {[1] OCTET STRING}: 1 AsnOctetString* */
    int32_t tag1Present;
    uint32_t lengthCache;
} MsgType27;

/* type 29 */
typedef struct MsgType29 {
    int32_t tag0;
    AsnOctetString* tag1;
    int32_t tag2;
    int32_t tag3;
    int32_t tag3Present;
    int32_t tag4;
    int32_t tag4Present;
    uint32_t lengthCache;
} MsgType29;

/* type 30 */
typedef struct MsgType30 {
    AsnList* tag0; /* elements: int32_t* (ENUMERATED) */
    int32_t tag1;
    int32_t tag1Present;
    uint32_t lengthCache;
} MsgType30;

/* type 32 */
typedef struct MsgPageAttributes {
    int32_t pageKind; /* page kind; 1001 is an image page */
    AsnChoice*
        imageFormat; /* image format; required when the kind is 1001; CHOICE type 156: 1 MsgImageFormat* */
    int32_t imageFormatPresent;
    uint32_t lengthCache;
} MsgPageAttributes;

/* type 33 */
typedef struct MsgType33 {
    int32_t tag0;
    int32_t tag1;
    uint32_t lengthCache;
} MsgType33;

/* type 34 */
typedef struct MsgImageFormat {
    AsnChoice* imageSize; /* image size (type 157, alternative 1 used); CHOICE type 157: 1 MsgImageSize*, 2
                             INTEGER inline, 3 MsgType33* */
    int32_t imageType;    /* image attribute kept with the page (the driver stores it) */
    int32_t imageOrder;   /* image attribute kept with the page */
    int32_t resolution;   /* resolution code */
    uint32_t lengthCache;
} MsgImageFormat;

/* type 35 */
typedef struct MsgType35 {
    int32_t tag0;
    int32_t tag1;
    int32_t tag2;
    uint32_t lengthCache;
} MsgType35;

/* type 36 */
typedef struct MsgType36 {
    int32_t tag0;
    int32_t tag0Present;
    int32_t tag1;
    int32_t tag1Present;
    int32_t tag2;
    int32_t tag2Present;
    int32_t tag3;
    int32_t tag3Present;
    int32_t tag4;
    int32_t tag4Present;
    int32_t tag5;
    int32_t tag5Present;
    int32_t tag6;
    int32_t tag6Present;
    struct MsgType37* tag7;
    int32_t tag7Present;
    int32_t tag8;
    int32_t tag8Present;
    int32_t tag9;
    int32_t tag9Present;
    int32_t tag10;
    int32_t tag10Present;
    AsnOctetString* tag11;
    int32_t tag11Present;
    uint32_t lengthCache;
} MsgType36;

/* type 37 */
typedef struct MsgType37 {
    int32_t tag0;
    int32_t tag1;
    int32_t tag1Present;
    uint32_t lengthCache;
} MsgType37;

/* type 38 */
typedef struct MsgType38 {
    int32_t tag0;
    AsnOctetString* tag1;
    AsnOctetString* tag2;
    uint32_t lengthCache;
} MsgType38;

/* type 39 */
typedef struct MsgType39 {
    int32_t tag0;
    int32_t tag1;
    int32_t tag2;
    int32_t tag3;
    int32_t tag3Present;
    uint32_t lengthCache;
} MsgType39;

/* type 40 */
typedef struct MsgType40 {
    int32_t tag0;
    AsnOctetString* tag1;
    int32_t tag2;
    int32_t tag3;
    int32_t tag3Present;
    AsnOctetString* tag4;
    int32_t tag4Present;
    int32_t tag5;
    int32_t tag5Present;
    int32_t tag6;
    int32_t tag6Present;
    int32_t tag7;
    int32_t tag7Present;
    AsnOctetString* tag8;
    int32_t tag8Present;
    uint32_t lengthCache;
} MsgType40;

/* type 41 */
typedef struct MsgType41 {
    int32_t tag0;
    AsnOctetString* tag1;
    AsnOctetString* tag2;
    int32_t tag2Present;
    AsnOctetString* tag3;
    int32_t tag3Present;
    AsnOctetString* tag4;
    int32_t tag4Present;
    AsnOctetString* tag5;
    int32_t tag5Present;
    AsnOctetString* tag6;
    int32_t tag6Present;
    AsnOctetString* tag7;
    int32_t tag7Present;
    int32_t tag8;
    int32_t tag8Present;
    AsnOctetString* tag9;
    int32_t tag9Present;
    uint32_t lengthCache;
} MsgType41;

/* type 42 */
typedef struct MsgType42 {
    struct MsgType46* tag0;
    int32_t tag0Present;
    AsnList* tag1; /* elements: MsgType41* */
    int32_t tag2;
    int32_t tag2Present;
    int32_t tag3;
    int32_t tag3Present;
    uint32_t lengthCache;
} MsgType42;

/* type 44 */
typedef struct MsgType44 {
    int32_t tag0;
    AsnOctetString* tag1;
    int32_t tag2;
    int32_t tag3;
    int32_t tag3Present;
    int32_t tag4;
    int32_t tag4Present;
    uint32_t lengthCache;
} MsgType44;

/* type 45 */
typedef struct MsgType45 {
    AsnOctetString* tag0;
    AsnOctetString* tag1;
    uint32_t lengthCache;
} MsgType45;

/* type 46 */
typedef struct MsgType46 {
    AsnOctetString* tag0;
    int32_t tag0Present;
    AsnOctetString* tag1;
    int32_t tag1Present;
    AsnOctetString* tag2;
    int32_t tag2Present;
    AsnOctetString* tag3;
    int32_t tag3Present;
    AsnOctetString* tag4;
    int32_t tag4Present;
    AsnOctetString* tag5;
    int32_t tag5Present;
    AsnOctetString* tag6;
    int32_t tag6Present;
    int32_t tag7;
    int32_t tag7Present;
    AsnOctetString* tag8;
    int32_t tag8Present;
    int32_t tag9;
    int32_t tag9Present;
    AsnOctetString* tag10;
    int32_t tag10Present;
    uint32_t lengthCache;
} MsgType46;

/* type 47 */
typedef struct MsgType47 {
    int32_t tag0;
    AsnOctetString* tag1;
    int32_t tag1Present;
    AsnOctetString* tag2;
    int32_t tag2Present;
    AsnOctetString* tag3;
    int32_t tag3Present;
    int32_t tag4;
    int32_t tag4Present;
    int32_t tag5;
    int32_t tag5Present;
    uint32_t lengthCache;
} MsgType47;

/* type 48 */
typedef struct MsgMailboxEntry {
    int32_t mailboxNumber; /* mailbox number */
    AsnOctetString* tag1;
    int32_t tag1Present;
    AsnOctetString* name; /* mailbox name (the driver keeps up to 63 characters) */
    int32_t namePresent;
    AsnOctetString* tag3;
    int32_t tag3Present;
    int32_t tag4;
    int32_t tag4Present;
    int32_t tag5;
    int32_t tag5Present;
    int32_t tag6;
    int32_t tag6Present;
    uint32_t lengthCache;
} MsgMailboxEntry;

/* type 49 */
typedef struct MsgType49 {
    AsnOctetString* tag0;
    uint32_t lengthCache;
} MsgType49;

/* type 50 */
typedef struct MsgType50 {
    AsnOctetString* tag0;
    uint32_t lengthCache;
} MsgType50;

/* type 51 */
typedef struct MsgType51 {
    int32_t value;
    uint32_t lengthCache;
} MsgType51;

/* type 52 [APPLICATION 0] */
typedef struct MsgAcknowledge {
    int32_t requestId; /* request id */
    AsnAny* tag0;      /* not used by the driver */
    int32_t tag0Present;
    AsnAny* tag1; /* not used by the driver */
    int32_t tag1Present;
    AsnAny* tag2; /* not used by the driver */
    int32_t tag2Present;
    uint32_t lengthCache;
} MsgAcknowledge;

/* type 53 [APPLICATION 1] */
typedef struct MsgError {
    int32_t requestId; /* request id */
    int32_t errorCode; /* error code: from the scanner 1, 4, 128, 129 or 130; from the driver its result code
                          (1 after a cancel) */
    AsnOctetString* errorText; /* error text; the driver sends it absent and ignores it */
    int32_t errorTextPresent;
    uint32_t lengthCache;
} MsgError;

/* type 54 [APPLICATION 100] */
typedef struct MsgType54 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag0Present;
    uint32_t lengthCache;
} MsgType54;

/* type 55 [APPLICATION 101] */
typedef struct MsgPageHeader {
    int32_t requestId;         /* request id */
    AsnChoice* pageAttributes; /* the page attributes; the single alternative is type 32; CHOICE {[0] type
                                  32}: 1 MsgPageAttributes* */
    uint32_t lengthCache;
} MsgPageHeader;

/* type 57 [APPLICATION 102] */
typedef struct MsgData {
    int32_t requestId;     /* request id */
    int32_t firstOfPage;   /* true on the first chunk of a page */
    int32_t lastOfPage;    /* true on the last chunk of a page */
    int32_t lastOfReply;   /* true on the last chunk of the whole reply */
    AsnOctetString* chunk; /* the chunk: image data of a page, or an encoded type 122 or type 150 list */
    uint32_t lengthCache;
} MsgData;

/* type 58 [APPLICATION 103] */
typedef struct MsgContinue {
    int32_t requestId; /* request id */
    uint32_t lengthCache;
} MsgContinue;

/* type 59 [APPLICATION 200] */
typedef struct MsgType59 {
    int32_t requestId; /* request id */
    AsnList* tag0;     /* elements: int32_t* (INTEGER) */
    uint32_t lengthCache;
} MsgType59;

/* type 61 [APPLICATION 201] */
typedef struct MsgType61 {
    int32_t requestId; /* request id */
    AsnList* tag0;     /* elements: int32_t* (INTEGER) */
    uint32_t lengthCache;
} MsgType61;

/* type 63 [APPLICATION 202] */
typedef struct MsgSetParameters {
    int32_t requestId;   /* request id */
    AsnList* parameters; /* parameter list; the driver sends one element: parameter 11032 with the value 600
                            encoded as an INTEGER (message 1); elements: MsgParameter* */
    uint32_t lengthCache;
} MsgSetParameters;

/* type 66 [APPLICATION 300] */
typedef struct MsgType66 {
    int32_t requestId; /* request id */
    int32_t tag0;
    uint32_t lengthCache;
} MsgType66;

/* type 67 [APPLICATION 301] */
typedef struct MsgType67 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    int32_t tag1Present;
    uint32_t lengthCache;
} MsgType67;

/* type 68 [APPLICATION 302] */
typedef struct MsgType68 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    int32_t tag2;
    int32_t tag2Present;
    uint32_t lengthCache;
} MsgType68;

/* type 69 [APPLICATION 303] */
typedef struct MsgType69 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    int32_t tag2;
    int32_t tag3;
    int32_t tag3Present;
    uint32_t lengthCache;
} MsgType69;

/* type 70 [APPLICATION 304] */
typedef struct MsgType70 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    AsnAny* tag2;
    uint32_t lengthCache;
} MsgType70;

/* type 71 [APPLICATION 305] */
typedef struct MsgType71 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    int32_t tag2;
    AsnAny* tag3;
    uint32_t lengthCache;
} MsgType71;

/* type 72 [APPLICATION 306] */
typedef struct MsgType72 {
    int32_t requestId; /* request id */
    int32_t tag0;
    uint32_t lengthCache;
} MsgType72;

/* type 73 [APPLICATION 307] */
typedef struct MsgType73 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    uint32_t lengthCache;
} MsgType73;

/* type 74 [APPLICATION 308] */
typedef struct MsgType74 {
    int32_t requestId; /* request id */
    int32_t tag0;
    uint32_t lengthCache;
} MsgType74;

/* type 75 [APPLICATION 309] */
typedef struct MsgType75 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    uint32_t lengthCache;
} MsgType75;

/* type 76 [APPLICATION 310] */
typedef struct MsgType76 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    uint32_t lengthCache;
} MsgType76;

/* type 77 [APPLICATION 311] */
typedef struct MsgType77 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    int32_t tag2;
    uint32_t lengthCache;
} MsgType77;

/* type 78 [APPLICATION 312] */
typedef struct MsgType78 {
    int32_t requestId; /* request id */
    int32_t tag0;
    uint32_t lengthCache;
} MsgType78;

/* type 79 [APPLICATION 313] */
typedef struct MsgType79 {
    int32_t requestId; /* request id */
    int32_t tag0;
    struct MsgType30* tag1;
    uint32_t lengthCache;
} MsgType79;

/* type 80 [APPLICATION 314] */
typedef struct MsgType80 {
    int32_t requestId; /* request id */
    int32_t tag0;
    uint32_t lengthCache;
} MsgType80;

/* type 81 [APPLICATION 400] */
typedef struct MsgType81 {
    int32_t requestId; /* request id */
    int32_t tag0;
    uint32_t lengthCache;
} MsgType81;

/* type 82 [APPLICATION 401] */
typedef struct MsgType82 {
    int32_t requestId; /* request id */
    AsnList* tag0;     /* elements: int32_t* (INTEGER) */
    int32_t tag1;
    int32_t tag2;
    int32_t tag2Present;
    uint32_t lengthCache;
} MsgType82;

/* type 84 [APPLICATION 402] */
typedef struct MsgType84 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    AsnAny* tag2;
    uint32_t lengthCache;
} MsgType84;

/* type 85 [APPLICATION 403] */
typedef struct MsgType85 {
    int32_t requestId; /* request id */
    int32_t tag0;
    uint32_t lengthCache;
} MsgType85;

/* type 86 [APPLICATION 999] */
typedef struct MsgInvoke {
    int32_t requestId; /* request id */
    AsnAny* operation; /* a complete encoding of type 102 */
    uint32_t lengthCache;
} MsgInvoke;

/* type 87 [APPLICATION 10000] */
typedef struct MsgType87 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag0Present;
    AsnChoice* tag1; /* CHOICE type 152: 1, 2 AsnNull*, 3 MsgType27*, 4 AsnOctetString* */
    int32_t tag1Present;
    int32_t tag2;
    int32_t tag2Present;
    struct MsgPageAttributes* tag3;
    int32_t tag3Present;
    int32_t tag4;
    int32_t tag4Present;
    struct MsgType30* tag5;
    int32_t tag5Present;
    AsnChoice* tag6; /* CHOICE type 153: 1 MsgType153Alternative* */
    int32_t tag6Present;
    struct MsgType36* tag7;
    int32_t tag7Present;
    uint32_t lengthCache;
} MsgType87;

/* type 88 [APPLICATION 10001] */
typedef struct MsgType88 {
    int32_t requestId; /* request id */
    uint32_t lengthCache;
} MsgType88;

/* type 89 [APPLICATION 12000] */
typedef struct MsgType89 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag0Present;
    AsnChoice* tag1; /* CHOICE type 152: 1, 2 AsnNull*, 3 MsgType27*, 4 AsnOctetString* */
    int32_t tag1Present;
    int32_t tag2;
    int32_t tag2Present;
    struct MsgPageAttributes* tag3;
    int32_t tag3Present;
    int32_t tag4;
    int32_t tag4Present;
    struct MsgType30* tag5;
    int32_t tag5Present;
    AsnChoice* tag6; /* CHOICE type 153: 1 MsgType153Alternative* */
    int32_t tag6Present;
    struct MsgType42* tag7;
    uint32_t lengthCache;
} MsgType89;

/* type 90 [APPLICATION 12001] */
typedef struct MsgType90 {
    int32_t requestId; /* request id */
    uint32_t lengthCache;
} MsgType90;

/* type 91 [APPLICATION 11000] */
typedef struct MsgRetrievePage {
    int32_t requestId;      /* request id */
    int32_t mailboxNumber;  /* mailbox number */
    int32_t documentNumber; /* document number */
    AsnChoice* access;      /* access choice, type 152; the driver sends selector 1; CHOICE type 152: 1, 2
                               AsnNull*, 3 MsgType27*, 4 AsnOctetString* */
    int32_t accessPresent;
    int32_t pageNumber; /* page number to send */
    int32_t pageNumberPresent;
    int32_t tag4; /* not sent by the driver */
    int32_t tag4Present;
    uint32_t lengthCache;
} MsgRetrievePage;

/* type 92 [APPLICATION 11001] */
typedef struct MsgType92 {
    int32_t requestId; /* request id */
    int32_t tag0;
    AsnChoice* tag1; /* CHOICE type 152: 1, 2 AsnNull*, 3 MsgType27*, 4 AsnOctetString* */
    int32_t tag1Present;
    int32_t tag2;
    int32_t tag2Present;
    int32_t tag3;
    int32_t tag3Present;
    struct MsgPageAttributes* tag4;
    int32_t tag4Present;
    AsnOctetString* tag5;
    int32_t tag5Present;
    AsnOctetString* tag6;
    int32_t tag6Present;
    uint32_t lengthCache;
} MsgType92;

/* type 93 [APPLICATION 11004] */
typedef struct MsgDeleteDocument {
    int32_t requestId;      /* request id */
    int32_t mailboxNumber;  /* mailbox number */
    int32_t documentNumber; /* document number */
    uint32_t lengthCache;
} MsgDeleteDocument;

/* type 94 [APPLICATION 11006] */
typedef struct MsgType94 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    int32_t tag2;
    int32_t tag2Present;
    int32_t tag3;
    int32_t tag3Present;
    uint32_t lengthCache;
} MsgType94;

/* type 95 [APPLICATION 11007] */
typedef struct MsgType95 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    int32_t tag2;
    int32_t tag3;
    int32_t tag3Present;
    uint32_t lengthCache;
} MsgType95;

/* type 96 [APPLICATION 11005] */
typedef struct MsgType96 {
    int32_t requestId; /* request id */
    int32_t tag0;
    int32_t tag1;
    AsnOctetString* tag2;
    int32_t tag2Present;
    AsnOctetString* tag3;
    int32_t tag3Present;
    uint32_t lengthCache;
} MsgType96;

/* type 97 [APPLICATION 11008] */
typedef struct MsgType97 {
    int32_t requestId; /* request id */
    AsnOctetString* tag0;
    int32_t tag0Present;
    AsnOctetString* tag1;
    int32_t tag1Present;
    uint32_t lengthCache;
} MsgType97;

/* type 98 [APPLICATION 11009] */
typedef struct MsgType98 {
    int32_t requestId; /* request id */
    int32_t tag0;
    AsnOctetString* tag1;
    int32_t tag1Present;
    AsnOctetString* tag2;
    int32_t tag2Present;
    uint32_t lengthCache;
} MsgType98;

/* type 99 [APPLICATION 11003] */
typedef struct MsgListMailboxes {
    int32_t requestId; /* request id */
    uint32_t lengthCache;
} MsgListMailboxes;

/* type 100 [APPLICATION 11010] */
typedef struct MsgType100 {
    int32_t requestId; /* request id */
    int32_t tag0;
    uint32_t lengthCache;
} MsgType100;

/* type 101 [APPLICATION 11002] */
typedef struct MsgType101 {
    int32_t requestId; /* request id */
    int32_t tag0;
    uint32_t lengthCache;
} MsgType101;

/* type 102 */
typedef struct MsgOperation {
    int32_t operationCode; /* operation code; 20 lists the documents of a mailbox */
    AsnAny*
        argument; /* the operation argument, a complete encoding of its type (for operation 20, type 105) */
    uint32_t lengthCache;
} MsgOperation;

/* type 103 */
typedef struct MsgType103 {
    int32_t tag0;
    int32_t tag0Present;
    int32_t tag1;
    int32_t tag1Present;
    int32_t tag2;
    int32_t tag2Present;
    int32_t tag3;
    int32_t tag3Present;
    uint32_t lengthCache;
} MsgType103;

/* type 104 */
typedef struct MsgType104 {
    int32_t tag0;
    int32_t tag0Present;
    uint32_t lengthCache;
} MsgType104;

/* type 105 */
typedef struct MsgListDocumentsArg {
    int32_t mailboxNumber; /* mailbox number */
    uint32_t lengthCache;
} MsgListDocumentsArg;

/* type 106 */
typedef struct MsgDocumentEntry {
    int32_t documentNumber; /* document number */
    AsnOctetString* tag1;
    int32_t tag1Present;
    AsnOctetString* information; /* information text, kept up to 256 octets; carries the fax error marker */
    int32_t informationPresent;
    AsnOctetString* dateTime; /* date and time text of the document */
    int32_t dateTimePresent;
    int32_t tag4;
    int32_t tag4Present;
    int32_t pageCount; /* number of pages */
    int32_t pageCountPresent;
    int32_t tag6;
    int32_t tag6Present;
    int32_t tag7;
    int32_t tag7Present;
    int32_t tag8;
    int32_t tag8Present;
    int32_t tag9;
    int32_t tag9Present;
    int32_t attribute10; /* document attribute kept with the entry */
    int32_t attribute10Present;
    int32_t attribute11; /* document attribute kept with the entry */
    int32_t attribute11Present;
    int32_t documentKind; /* document kind */
    int32_t documentKindPresent;
    AsnOctetString* remark; /* remark text, kept up to 256 octets and written to the retrieval log */
    int32_t remarkPresent;
    uint32_t lengthCache;
} MsgDocumentEntry;

/* element of the parameter list of message 63 */
typedef struct MsgParameter {
    int32_t parameterId;
    AsnAny* value;
    int32_t valuePresent;
    uint32_t lengthCache;
} MsgParameter;

/* alternative 1 of type 153 */
typedef struct MsgType153Alternative {
    int32_t tag0;
    AsnChoice* tag1; /* CHOICE {[1] OCTET STRING}: 1 AsnOctetString* */
    uint32_t lengthCache;
} MsgType153Alternative;

/* alternative 1 of type 157 (image size) */
typedef struct MsgImageSize {
    int32_t width;
    int32_t height;
    uint32_t lengthCache;
} MsgImageSize;

/* element of type 110 */
typedef struct MsgType110Element {
    int32_t tag0;
    AsnAny* tag1;
    uint32_t lengthCache;
} MsgType110Element;

/* element of type 112 */
typedef struct MsgType112Element {
    int32_t tag0;
    int32_t tag1;
    int32_t tag2;
    int32_t tag2Present;
    uint32_t lengthCache;
} MsgType112Element;

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* MSGTYPES_H */
