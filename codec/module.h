// The module: every numbered type of the codec, written as the rows of one table so that each type can
// be compared line by line with its definition.  The compiler evaluates compile.h over these rows at
// build time into the descriptor table, the message map and the in-memory layouts; nothing is generated
// into a file, and a row that refers to a missing type or needs too many levels fails the build.
//
// Notation: messageType(n, a) is a SEQUENCE under [APPLICATION a]; sequenceType(n) a SEQUENCE under
// the universal tag; setOfType(n, t) a SET OF t; choiceType(n) an untagged CHOICE.  Each field(tag,
// type, presence) and alt(tag, type) row belongs to the type row above it; a context tag is explicit
// (the member's own universal tag follows inside it); untagged means no context tag.  type(n) refers to
// message number n, kInner... to the anonymous types at the end of the table.
#pragma once

#include "schema.h"

namespace msgcodec::module
{

// --- notation -------------------------------------------------------------------------------

enum Presence : uint8_t { MANDATORY, OPTIONAL };

constexpr TagSpec untagged{};
constexpr TagSpec ctx(uint32_t n)
{
    return {true, TagClass::Context, n, false};
}
constexpr TagSpec implicitCtx(uint32_t n)
{
    return {true, TagClass::Context, n, true};
}

constexpr TypeRef type(int n)
{
    return {static_cast<int16_t>(n), false};
}
constexpr TypeRef setOf(TypeRef element)
{
    return {element.id, true};
}

constexpr TypeRef BOOLEAN = type(0);
constexpr TypeRef INTEGER = type(1);
constexpr TypeRef ENUMERATED = type(2);
constexpr TypeRef BIT_STRING = type(4);
constexpr TypeRef OCTET_STRING = type(5);
constexpr TypeRef ANY = type(16);
constexpr TypeRef NULL_ = type(17);
constexpr TypeRef OBJECT_IDENTIFIER = type(18);

// Anonymous types written inline in the definitions; numbered after the message numbers.
enum Inner : int16_t {
    kInnerObjectDescriptor = kMessageCount, // ObjectDescriptor, EXTERNAL's data-value descriptor
    kInnerExternalEncoding,                 // EXTERNAL's encoding choice
    kInnerPageAttributes55,                 // message 55 field 2
    kInnerParameter63,                      // message 63 field 2, element
    kInnerSelector25,                       // type 25 field 2
    kInnerOctetsChoice,                     // type 27 field 2, and inside type 153
    kInnerAlternative153,                   // type 153 selector 1
    kInnerImageSize157,                     // type 157 selector 1
    kInnerParameter110,                     // type 110 element
    kInnerElement112,                       // type 112 element
    kInnerEnd
};

// Identifiers of the descriptors of the types declared without fields.
constexpr uint8_t kUntagged = 0x00, kBooleanIdent = 0x01, kSequenceIdent = 0x30, kSetIdent = 0x31;

constexpr Row typeRow(int id, Form form, TagSpec tag = {}, TypeRef element = {}, uint8_t ident = 0)
{
    Row r;
    r.id = static_cast<int16_t>(id);
    r.form = form;
    r.tag = tag;
    r.type = element;
    r.descriptorOnlyTag = ident;
    return r;
}
constexpr Row universalType(int id, Form form, uint32_t tagNumber)
{
    return typeRow(id, form, {true, TagClass::Universal, tagNumber, false});
}
constexpr Row anyType(int id)
{
    return typeRow(id, Form::Any);
}
constexpr Row messageType(int id, uint32_t application)
{
    return typeRow(id, Form::Sequence, {true, TagClass::Application, application, false});
}
constexpr Row sequenceType(int id)
{
    return typeRow(id, Form::Sequence);
}
constexpr Row setOfType(int id, TypeRef element)
{
    return typeRow(id, Form::SetOf, {}, element);
}
constexpr Row choiceType(int id)
{
    return typeRow(id, Form::Choice);
}
constexpr Row placeholder(int id, uint8_t ident)
{
    return typeRow(id, Form::Placeholder, {}, {}, ident);
}
constexpr Row noRoutines(int id, uint8_t ident)
{
    return typeRow(id, Form::NoRoutines, {}, {}, ident);
}
constexpr Row field(TagSpec tag, TypeRef t, Presence presence = MANDATORY)
{
    Row r;
    r.kind = RowKind::Field;
    r.tag = tag;
    r.type = t;
    r.optional = presence == OPTIONAL;
    return r;
}
constexpr Row alt(TagSpec tag, TypeRef t)
{
    Row r;
    r.kind = RowKind::Alternative;
    r.tag = tag;
    r.type = t;
    return r;
}

// --- the module -----------------------------------------------------------------------------
// Numbers not listed have no type: 22, 24, 26, 28, 31, 43, 56, 60, 62, 64, 65, 83, 111, 113, 154, 155.

// clang-format off
inline constexpr Row kModule[] = {
    // Universal types 0 to 19
    universalType(0, Form::Boolean, 1),
    universalType(1, Form::Integer, 2),
    universalType(2, Form::Enumerated, 10),
    universalType(3, Form::Real, 9),
    universalType(4, Form::BitString, 3),
    universalType(5, Form::String, 4),     // OCTET STRING
    universalType(6, Form::String, 18),    // NumericString
    universalType(7, Form::String, 19),    // PrintableString
    universalType(8, Form::String, 20),    // TeletexString
    universalType(9, Form::String, 21),    // VideotexString
    universalType(10, Form::String, 26),   // VisibleString
    universalType(11, Form::String, 22),   // IA5String
    universalType(12, Form::String, 25),   // GraphicString
    universalType(13, Form::String, 27),   // GeneralString
    universalType(14, Form::String, 24),   // GeneralizedTime
    universalType(15, Form::String, 23),   // UTCTime
    anyType(16),                           // ANY
    universalType(17, Form::Null, 5),
    universalType(18, Form::Oid, 6),
    universalType(19, Form::Sequence, 8),  // EXTERNAL
        field(untagged, OBJECT_IDENTIFIER, OPTIONAL),           // direct reference
        field(untagged, INTEGER, OPTIONAL),                     // indirect reference
        field(untagged, type(kInnerObjectDescriptor), OPTIONAL), // data-value descriptor
        field(untagged, type(kInnerExternalEncoding)),          // encoding

    // Type 20: SEQUENCE; declared without fields (no routines)
    noRoutines(20, kSequenceIdent),
    // Type 21: SEQUENCE — Service description record; the driver decodes the capability data of a scanner with it
    sequenceType(21),
        field(ctx(0),  setOf(type(23))),                     // the functional unit description records

    // Type 23: SEQUENCE — Functional unit description record
    sequenceType(23),
        field(ctx(0),  INTEGER),                             // functional unit type; the driver looks for 11000
        field(ctx(1),  INTEGER),                             // functional unit id; the driver opens the mailbox service with it
        field(ctx(2),  setOf(type(25))),                     // the attribute records

    // Type 25: SEQUENCE — Attribute record
    sequenceType(25),
        field(ctx(0),  INTEGER),                             // attribute id; the driver reads 40 and 41
        field(untagged, type(kInnerSelector25)), // selector 1: [1] ENUMERATED, selector 2: [2] ENUMERATED (value held inline)
        field(ctx(3),  ANY),                                 // the attribute value, a complete encoding of its own type (for 40 and 41 an OCTET STRING; 41 is the product name)

    // Type 27: SEQUENCE — alternative 3 of type 152
    sequenceType(27),
        field(ctx(0),  INTEGER),
        field(ctx(1),  type(kInnerOctetsChoice), OPTIONAL),

    // Type 29: SEQUENCE
    sequenceType(29),
        field(ctx(0),  INTEGER),
        field(ctx(1),  OCTET_STRING),
        field(ctx(2),  ENUMERATED),
        field(ctx(3),  INTEGER, OPTIONAL),
        field(ctx(4),  INTEGER, OPTIONAL),

    // Type 30: SEQUENCE
    sequenceType(30),
        field(ctx(0),  setOf(ENUMERATED)),
        field(ctx(1),  BOOLEAN, OPTIONAL),

    // Type 32: SEQUENCE — Page attributes (inside message 55)
    sequenceType(32),
        field(ctx(0),  ENUMERATED),                          // page kind; 1001 is an image page
        field(ctx(1),  type(156), OPTIONAL),                 // image format; required when the kind is 1001

    // Type 33: SEQUENCE — alternative 3 of type 157
    sequenceType(33),
        field(ctx(0),  ENUMERATED),
        field(ctx(1),  ENUMERATED),

    // Type 34: SEQUENCE — Image format
    sequenceType(34),
        field(ctx(0),  type(157)),                           // image size (type 157, alternative 1 used)
        field(ctx(1),  ENUMERATED),                          // image attribute kept with the page (the driver stores it)
        field(ctx(2),  ENUMERATED),                          // image attribute kept with the page
        field(ctx(3),  ENUMERATED),                          // resolution code

    // Type 35: SEQUENCE
    sequenceType(35),
        field(ctx(0),  INTEGER),
        field(ctx(1),  ENUMERATED),
        field(ctx(2),  ENUMERATED),

    // Type 36: SEQUENCE
    sequenceType(36),
        field(ctx(0),  ENUMERATED, OPTIONAL),
        field(ctx(1),  ENUMERATED, OPTIONAL),
        field(ctx(2),  ENUMERATED, OPTIONAL),
        field(ctx(3),  INTEGER, OPTIONAL),
        field(ctx(4),  ENUMERATED, OPTIONAL),
        field(ctx(5),  ENUMERATED, OPTIONAL),
        field(ctx(6),  INTEGER, OPTIONAL),
        field(ctx(7),  type(37), OPTIONAL),
        field(ctx(8),  ENUMERATED, OPTIONAL),
        field(ctx(9),  ENUMERATED, OPTIONAL),
        field(ctx(10), ENUMERATED, OPTIONAL),
        field(ctx(11), OCTET_STRING, OPTIONAL),

    // Type 37: SEQUENCE
    sequenceType(37),
        field(ctx(0),  ENUMERATED),
        field(ctx(1),  INTEGER, OPTIONAL),

    // Type 38: SEQUENCE
    sequenceType(38),
        field(ctx(0),  ENUMERATED),
        field(ctx(1),  OCTET_STRING),
        field(ctx(2),  OCTET_STRING),

    // Type 39: SEQUENCE
    sequenceType(39),
        field(ctx(0),  ENUMERATED),
        field(ctx(1),  ENUMERATED),
        field(ctx(2),  ENUMERATED),
        field(ctx(3),  BOOLEAN, OPTIONAL),

    // Type 40: SEQUENCE
    sequenceType(40),
        field(ctx(0),  INTEGER),
        field(ctx(1),  OCTET_STRING),
        field(ctx(2),  ENUMERATED),
        field(ctx(3),  INTEGER, OPTIONAL),
        field(ctx(4),  OCTET_STRING, OPTIONAL),
        field(ctx(5),  ENUMERATED, OPTIONAL),
        field(ctx(6),  INTEGER, OPTIONAL),
        field(ctx(7),  INTEGER, OPTIONAL),
        field(ctx(8),  OCTET_STRING, OPTIONAL),

    // Type 41: SEQUENCE
    sequenceType(41),
        field(ctx(0),  INTEGER),
        field(ctx(1),  OCTET_STRING),
        field(ctx(2),  OCTET_STRING, OPTIONAL),
        field(ctx(3),  OCTET_STRING, OPTIONAL),
        field(ctx(4),  OCTET_STRING, OPTIONAL),
        field(ctx(5),  OCTET_STRING, OPTIONAL),
        field(ctx(6),  OCTET_STRING, OPTIONAL),
        field(ctx(7),  OCTET_STRING, OPTIONAL),
        field(ctx(8),  ENUMERATED, OPTIONAL),
        field(ctx(9),  OCTET_STRING, OPTIONAL),

    // Type 42: SEQUENCE
    sequenceType(42),
        field(ctx(0),  type(46), OPTIONAL),
        field(ctx(1),  setOf(type(41))),
        field(ctx(2),  ENUMERATED, OPTIONAL),
        field(ctx(3),  INTEGER, OPTIONAL),

    // Type 44: SEQUENCE
    sequenceType(44),
        field(ctx(0),  INTEGER),
        field(ctx(1),  OCTET_STRING),
        field(ctx(2),  ENUMERATED),
        field(ctx(3),  INTEGER, OPTIONAL),
        field(ctx(4),  INTEGER, OPTIONAL),

    // Type 45: SEQUENCE
    sequenceType(45),
        field(ctx(0),  OCTET_STRING),
        field(ctx(1),  OCTET_STRING),

    // Type 46: SEQUENCE
    sequenceType(46),
        field(ctx(0),  OCTET_STRING, OPTIONAL),
        field(ctx(1),  OCTET_STRING, OPTIONAL),
        field(ctx(2),  OCTET_STRING, OPTIONAL),
        field(ctx(3),  OCTET_STRING, OPTIONAL),
        field(ctx(4),  OCTET_STRING, OPTIONAL),
        field(ctx(5),  OCTET_STRING, OPTIONAL),
        field(ctx(6),  OCTET_STRING, OPTIONAL),
        field(ctx(7),  BOOLEAN, OPTIONAL),
        field(ctx(8),  OCTET_STRING, OPTIONAL),
        field(ctx(9),  BOOLEAN, OPTIONAL),
        field(ctx(10), OCTET_STRING, OPTIONAL),

    // Type 47: SEQUENCE
    sequenceType(47),
        field(ctx(0),  INTEGER),
        field(ctx(1),  OCTET_STRING, OPTIONAL),
        field(ctx(2),  OCTET_STRING, OPTIONAL),
        field(ctx(3),  OCTET_STRING, OPTIONAL),
        field(ctx(4),  INTEGER, OPTIONAL),
        field(ctx(5),  INTEGER, OPTIONAL),

    // Type 48: SEQUENCE — Mailbox entry (element of type 122)
    sequenceType(48),
        field(ctx(0),  INTEGER),                             // mailbox number
        field(ctx(1),  OCTET_STRING, OPTIONAL),
        field(ctx(2),  OCTET_STRING, OPTIONAL),              // mailbox name (the driver keeps up to 63 characters)
        field(ctx(3),  OCTET_STRING, OPTIONAL),
        field(ctx(4),  INTEGER, OPTIONAL),
        field(ctx(5),  INTEGER, OPTIONAL),
        field(ctx(6),  INTEGER, OPTIONAL),

    // Type 49: SEQUENCE
    sequenceType(49),
        field(ctx(0),  OCTET_STRING),

    // Type 50: SEQUENCE
    sequenceType(50),
        field(ctx(0),  OCTET_STRING),

    // Type 51: SEQUENCE
    sequenceType(51),
        field(untagged, INTEGER),
    // Type 52: [APPLICATION 0] SEQUENCE — Acknowledge: sent by the driver when an exchange is complete; reply kind 0 from the scanner
    messageType(52, 0),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  ANY, OPTIONAL),                       // not used by the driver
        field(ctx(1),  ANY, OPTIONAL),                       // not used by the driver
        field(ctx(2),  ANY, OPTIONAL),                       // not used by the driver

    // Type 53: [APPLICATION 1] SEQUENCE — Error: reply kind 1 from the scanner; also sent by the driver to abort an exchange
    messageType(53, 1),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  ENUMERATED),                          // error code: from the scanner 1, 4, 128, 129 or 130; from the driver its result code (1 after a cancel)
        field(ctx(1),  OCTET_STRING, OPTIONAL),              // error text; the driver sends it absent and ignores it

    // Type 54: [APPLICATION 100] SEQUENCE
    messageType(54, 100),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER, OPTIONAL),

    // Type 55: [APPLICATION 101] SEQUENCE — Page header: reply kind 101, sent by the scanner before the data of a page
    messageType(55, 101),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  type(kInnerPageAttributes55)),          // the page attributes; the single alternative is type 32

    // Type 57: [APPLICATION 102] SEQUENCE — Data: reply kind 102, one chunk of page data or of a list
    messageType(57, 102),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  BOOLEAN),                             // true on the first chunk of a page
        field(ctx(1),  BOOLEAN),                             // true on the last chunk of a page
        field(ctx(2),  BOOLEAN),                             // true on the last chunk of the whole reply
        field(ctx(3),  OCTET_STRING),                        // the chunk: image data of a page, or an encoded type 122 or type 150 list

    // Type 58: [APPLICATION 103] SEQUENCE — Continue: sent by the driver after each data chunk that is not the last
    messageType(58, 103),
        field(untagged, INTEGER),                            // request id

    // Type 59: [APPLICATION 200] SEQUENCE
    messageType(59, 200),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  setOf(INTEGER)),

    // Type 61: [APPLICATION 201] SEQUENCE
    messageType(61, 201),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  setOf(INTEGER)),

    // Type 63: [APPLICATION 202] SEQUENCE — Set parameters: sent by the driver before a retrieval (expected reply type 202)
    messageType(63, 202),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  setOf(type(kInnerParameter63))), // parameter list; the driver sends one element: parameter 11032 with the value 600 encoded as an INTEGER (message 1)

    // Type 66: [APPLICATION 300] SEQUENCE
    messageType(66, 300),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),

    // Type 67: [APPLICATION 301] SEQUENCE
    messageType(67, 301),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  INTEGER, OPTIONAL),

    // Type 68: [APPLICATION 302] SEQUENCE
    messageType(68, 302),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  ENUMERATED),
        field(ctx(2),  ENUMERATED, OPTIONAL),

    // Type 69: [APPLICATION 303] SEQUENCE
    messageType(69, 303),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  INTEGER),
        field(ctx(2),  ENUMERATED),
        field(ctx(3),  ENUMERATED, OPTIONAL),

    // Type 70: [APPLICATION 304] SEQUENCE
    messageType(70, 304),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  INTEGER),
        field(ctx(2),  ANY),

    // Type 71: [APPLICATION 305] SEQUENCE
    messageType(71, 305),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  INTEGER),
        field(ctx(2),  INTEGER),
        field(ctx(3),  ANY),

    // Type 72: [APPLICATION 306] SEQUENCE
    messageType(72, 306),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),

    // Type 73: [APPLICATION 307] SEQUENCE
    messageType(73, 307),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  INTEGER),

    // Type 74: [APPLICATION 308] SEQUENCE
    messageType(74, 308),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),

    // Type 75: [APPLICATION 309] SEQUENCE
    messageType(75, 309),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  INTEGER),

    // Type 76: [APPLICATION 310] SEQUENCE
    messageType(76, 310),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  BOOLEAN),

    // Type 77: [APPLICATION 311] SEQUENCE
    messageType(77, 311),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  INTEGER),
        field(ctx(2),  BOOLEAN),

    // Type 78: [APPLICATION 312] SEQUENCE
    messageType(78, 312),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),

    // Type 79: [APPLICATION 313] SEQUENCE
    messageType(79, 313),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  type(30)),

    // Type 80: [APPLICATION 314] SEQUENCE
    messageType(80, 314),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),

    // Type 81: [APPLICATION 400] SEQUENCE
    messageType(81, 400),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),

    // Type 82: [APPLICATION 401] SEQUENCE
    messageType(82, 401),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  setOf(INTEGER)),
        field(ctx(1),  ENUMERATED),
        field(ctx(2),  INTEGER, OPTIONAL),

    // Type 84: [APPLICATION 402] SEQUENCE
    messageType(84, 402),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  INTEGER),
        field(ctx(2),  ANY),

    // Type 85: [APPLICATION 403] SEQUENCE
    messageType(85, 403),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),

    // Type 86: [APPLICATION 999] SEQUENCE — Invoke: generic operation wrapper; the driver uses it to list the documents of a mailbox
    messageType(86, 999),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  ANY),                                 // a complete encoding of type 102

    // Type 87: [APPLICATION 10000] SEQUENCE
    messageType(87, 10000),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  ENUMERATED, OPTIONAL),
        field(ctx(1),  type(152), OPTIONAL),
        field(ctx(2),  INTEGER, OPTIONAL),
        field(ctx(3),  type(32), OPTIONAL),
        field(ctx(4),  ENUMERATED, OPTIONAL),
        field(ctx(5),  type(30), OPTIONAL),
        field(ctx(6),  type(153), OPTIONAL),
        field(ctx(7),  type(36), OPTIONAL),

    // Type 88: [APPLICATION 10001] SEQUENCE
    messageType(88, 10001),
        field(untagged, INTEGER),                            // request id

    // Type 89: [APPLICATION 12000] SEQUENCE
    messageType(89, 12000),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  ENUMERATED, OPTIONAL),
        field(ctx(1),  type(152), OPTIONAL),
        field(ctx(2),  INTEGER, OPTIONAL),
        field(ctx(3),  type(32), OPTIONAL),
        field(ctx(4),  ENUMERATED, OPTIONAL),
        field(ctx(5),  type(30), OPTIONAL),
        field(ctx(6),  type(153), OPTIONAL),
        field(ctx(7),  type(42)),

    // Type 90: [APPLICATION 12001] SEQUENCE
    messageType(90, 12001),
        field(untagged, INTEGER),                            // request id

    // Type 91: [APPLICATION 11000] SEQUENCE — Retrieve page (request type 11000)
    messageType(91, 11000),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),                             // mailbox number
        field(ctx(1),  INTEGER),                             // document number
        field(ctx(2),  type(152), OPTIONAL),                 // access choice, type 152; the driver sends selector 1
        field(ctx(3),  INTEGER, OPTIONAL),                   // page number to send
        field(ctx(4),  INTEGER, OPTIONAL),                   // not sent by the driver

    // Type 92: [APPLICATION 11001] SEQUENCE
    messageType(92, 11001),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  type(152), OPTIONAL),
        field(ctx(2),  INTEGER, OPTIONAL),
        field(ctx(3),  ENUMERATED, OPTIONAL),
        field(ctx(4),  type(32), OPTIONAL),
        field(ctx(5),  OCTET_STRING, OPTIONAL),
        field(ctx(6),  OCTET_STRING, OPTIONAL),

    // Type 93: [APPLICATION 11004] SEQUENCE — Delete document (request type 11004)
    messageType(93, 11004),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),                             // mailbox number
        field(ctx(1),  INTEGER),                             // document number

    // Type 94: [APPLICATION 11006] SEQUENCE
    messageType(94, 11006),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  INTEGER),
        field(ctx(2),  INTEGER, OPTIONAL),
        field(ctx(3),  BOOLEAN, OPTIONAL),

    // Type 95: [APPLICATION 11007] SEQUENCE
    messageType(95, 11007),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  INTEGER),
        field(ctx(2),  INTEGER),
        field(ctx(3),  BOOLEAN, OPTIONAL),

    // Type 96: [APPLICATION 11005] SEQUENCE
    messageType(96, 11005),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  INTEGER),
        field(ctx(2),  OCTET_STRING, OPTIONAL),
        field(ctx(3),  OCTET_STRING, OPTIONAL),

    // Type 97: [APPLICATION 11008] SEQUENCE
    messageType(97, 11008),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  OCTET_STRING, OPTIONAL),
        field(ctx(1),  OCTET_STRING, OPTIONAL),

    // Type 98: [APPLICATION 11009] SEQUENCE
    messageType(98, 11009),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),
        field(ctx(1),  OCTET_STRING, OPTIONAL),
        field(ctx(2),  OCTET_STRING, OPTIONAL),

    // Type 99: [APPLICATION 11003] SEQUENCE — List mailboxes (request type 11003)
    messageType(99, 11003),
        field(untagged, INTEGER),                            // request id

    // Type 100: [APPLICATION 11010] SEQUENCE
    messageType(100, 11010),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),

    // Type 101: [APPLICATION 11002] SEQUENCE
    messageType(101, 11002),
        field(untagged, INTEGER),                            // request id
        field(ctx(0),  INTEGER),

    // Type 102: SEQUENCE — Operation invocation (inside message 86)
    sequenceType(102),
        field(ctx(0),  INTEGER),                             // operation code; 20 lists the documents of a mailbox
        field(ctx(1),  ANY),                                 // the operation argument, a complete encoding of its type (for operation 20, type 105)

    // Type 103: SEQUENCE
    sequenceType(103),
        field(ctx(0),  ENUMERATED, OPTIONAL),
        field(ctx(1),  ENUMERATED, OPTIONAL),
        field(ctx(2),  ENUMERATED, OPTIONAL),
        field(ctx(3),  ENUMERATED, OPTIONAL),

    // Type 104: SEQUENCE
    sequenceType(104),
        field(ctx(0),  ENUMERATED, OPTIONAL),

    // Type 105: SEQUENCE — Argument of operation 20
    sequenceType(105),
        field(ctx(0),  INTEGER),                             // mailbox number

    // Type 106: SEQUENCE — Document entry (element of type 150)
    sequenceType(106),
        field(ctx(0),  INTEGER),                             // document number
        field(ctx(1),  OCTET_STRING, OPTIONAL),
        field(ctx(2),  OCTET_STRING, OPTIONAL),              // information text, kept up to 256 octets; carries the fax error marker
        field(ctx(3),  OCTET_STRING, OPTIONAL),              // date and time text of the document
        field(ctx(4),  INTEGER, OPTIONAL),
        field(ctx(5),  INTEGER, OPTIONAL),                   // number of pages
        field(ctx(6),  INTEGER, OPTIONAL),
        field(ctx(7),  INTEGER, OPTIONAL),
        field(ctx(8),  ENUMERATED, OPTIONAL),
        field(ctx(9),  ENUMERATED, OPTIONAL),
        field(ctx(10), ENUMERATED, OPTIONAL),                // document attribute kept with the entry
        field(ctx(11), ENUMERATED, OPTIONAL),                // document attribute kept with the entry
        field(ctx(12), ENUMERATED, OPTIONAL),                // document kind
        field(ctx(13), OCTET_STRING, OPTIONAL),              // remark text, kept up to 256 octets and written to the retrieval log
    // Type 107: SEQUENCE — declared without fields (no routines)
    placeholder(107, kSequenceIdent),
    // Type 108: SET; declared without fields (no routines)
    placeholder(108, kSetIdent),

    // Type 109: SET; declared without fields (no routines)
    noRoutines(109, kSetIdent),

    // Types 110 to 150: lists; the element type is encoded with its own tag, the elements in list order
    setOfType(110, type(kInnerParameter110)),                // SET OF SEQUENCE { [0] INTEGER, [1] ANY }
    setOfType(112, type(kInnerElement112)),                  // SET OF SEQUENCE { [0] INTEGER, [1] ENUMERATED, [2] ENUMERATED OPTIONAL }
    setOfType(114, type(29)),                                // SET OF type 29
    setOfType(115, type(35)),                                // SET OF type 35
    setOfType(116, type(38)),                                // SET OF type 38
    setOfType(117, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(118, type(39)),                                // SET OF type 39
    setOfType(119, type(40)),                                // SET OF type 40
    setOfType(120, type(44)),                                // SET OF type 44
    setOfType(121, type(47)),                                // SET OF type 47
    setOfType(122, type(48)),                                // SET OF type 48 — mailbox list (payload of message 57 for request type 11003)
    setOfType(123, INTEGER),                                 // SET OF INTEGER
    setOfType(124, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(125, OCTET_STRING),                            // SET OF OCTET_STRING
    setOfType(126, BOOLEAN),                                 // SET OF BOOLEAN
    setOfType(127, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(128, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(129, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(130, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(131, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(132, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(133, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(134, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(135, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(136, INTEGER),                                 // SET OF INTEGER
    setOfType(137, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(138, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(139, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(140, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(141, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(142, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(143, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(144, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(145, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(146, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(147, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(148, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(149, ENUMERATED),                              // SET OF ENUMERATED
    setOfType(150, type(106)),                               // SET OF type 106 — document list (payload of message 57 for request type 11002)

    // Type 151: untagged; declared without fields (no routines)
    noRoutines(151, kUntagged),

    // Type 152: untagged CHOICE — Access choice (field 4 of message 91); the driver sends selector 1
    choiceType(152),
        alt(ctx(0), NULL_),                                  // selector 1
        alt(ctx(1), NULL_),                                  // selector 2
        alt(ctx(2), type(27)),                               // selector 3
        alt(ctx(3), OCTET_STRING),                           // selector 4

    // Type 153: untagged CHOICE
    choiceType(153),
        alt(ctx(0), type(kInnerAlternative153)), // selector 1

    // Type 156: untagged CHOICE — image format choice (field 2 of type 32)
    choiceType(156),
        alt(ctx(0), type(34)),                               // selector 1

    // Type 157: untagged CHOICE — Image size choice; alternative 1 is the width in pixels and the height in lines
    choiceType(157),
        alt(ctx(0), type(kInnerImageSize157)), // selector 1
        alt(ctx(1), INTEGER),                                // selector 2
        alt(ctx(2), type(33)),                               // selector 3

    // Type 158: BOOLEAN; declared without fields (no routines)
    noRoutines(158, kBooleanIdent),

    // --- anonymous types ---
    universalType(kInnerObjectDescriptor, Form::String, 7),
    choiceType(kInnerExternalEncoding),
        alt(ctx(0), ANY),                                    // single ASN.1 type
        alt(implicitCtx(1), OCTET_STRING),                   // octet-aligned
        alt(implicitCtx(2), BIT_STRING),                     // arbitrary
    // message 55 field 2: CHOICE { [0] type 32 }
    choiceType(kInnerPageAttributes55),
        alt(ctx(0), type(32)),
    // message 63 field 2 element: SEQUENCE { [0] INTEGER, [1] ANY OPTIONAL }
    sequenceType(kInnerParameter63),
        field(ctx(0), INTEGER),
        field(ctx(1), ANY, OPTIONAL),
    // type 25 field 2: CHOICE { [1] ENUMERATED, [2] ENUMERATED }
    choiceType(kInnerSelector25),
        alt(ctx(1), ENUMERATED),
        alt(ctx(2), ENUMERATED),
    // type 27 field 2 and type 153: CHOICE { [1] OCTET STRING }
    choiceType(kInnerOctetsChoice),
        alt(ctx(1), OCTET_STRING),
    // type 153 selector 1: SEQUENCE { [0] INTEGER, [1] CHOICE { [1] OCTET STRING } }
    sequenceType(kInnerAlternative153),
        field(ctx(0), INTEGER),
        field(ctx(1), type(kInnerOctetsChoice)),
    // type 157 selector 1: SEQUENCE { [0] INTEGER, [1] INTEGER } (width in pixels, height in lines)
    sequenceType(kInnerImageSize157),
        field(ctx(0), INTEGER),
        field(ctx(1), INTEGER),
    // type 110 element: SEQUENCE { [0] INTEGER, [1] ANY }
    sequenceType(kInnerParameter110),
        field(ctx(0), INTEGER),
        field(ctx(1), ANY),
    // type 112 element: SEQUENCE { [0] INTEGER, [1] ENUMERATED, [2] ENUMERATED OPTIONAL }
    sequenceType(kInnerElement112),
        field(ctx(0), INTEGER),
        field(ctx(1), ENUMERATED),
        field(ctx(2), ENUMERATED, OPTIONAL),
};
// clang-format on

} // namespace msgcodec::module
