// The byte-exact examples of the codec and the mailbox messages, and the status of every failing case.
#include "codec_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace codectest;

namespace
{

// ---- encoding ---------------------------------------------------------------------------------

struct EncodeCase {
    // Printed with a failing expectation to identify the case.
    const char* name;
    int number;
    // Takes the case's number so that one helper can be reused under several type numbers.
    std::function<Bytes(int)> run; // encodes a value built on its stack
    Bytes expected;
};

// Inline forms are passed as a pointer to an int32_t, so a local variable serves as the whole
// value.
Bytes encodeInteger(int number, int32_t v)
{
    return encodeAs(number, &v);
}

// The string is static because the AsnOctetString only points at it; each call reassigns the same
// buffer, so a result must be used before the next call.
Bytes stringOf(size_t n)
{
    static std::string s;
    s.assign(n, 'x');
    AsnOctetString v = octets(s);
    return encodeAs(5, &v);
}

// Builds the expected encoding: the identifier and length octets, then n copies of 'x'.
Bytes header(std::initializer_list<int> prefix, size_t n)
{
    Bytes b = bytes(prefix);
    b.insert(b.end(), n, 'x');
    return b;
}

// Integers use the fewest octets in two's complement: 128 needs a leading 00 because 80 alone
// reads as -128, and 8388608 (0x800000) needs 00 80 00 00. Lengths above 127 take the long form:
// 200 is 81 C8, 300 (0x012C) is 82 01 2C, 70000 (0x011170) is 83 01 11 70. BOOLEAN 5 encodes as
// FF, so any non-zero value is written as true.
const EncodeCase kEncodeCases[] = {
    {"INTEGER 127", 1, [](int n) { return encodeInteger(n, 127); }, bytes({0x02, 0x01, 0x7F})},
    {"INTEGER 128", 1, [](int n) { return encodeInteger(n, 128); }, bytes({0x02, 0x02, 0x00, 0x80})},
    {"INTEGER -129", 1, [](int n) { return encodeInteger(n, -129); }, bytes({0x02, 0x02, 0xFF, 0x7F})},
    {"INTEGER -128", 1, [](int n) { return encodeInteger(n, -128); }, bytes({0x02, 0x01, 0x80})},
    {"INTEGER 8388608", 1, [](int n) { return encodeInteger(n, 8388608); },
     bytes({0x02, 0x04, 0x00, 0x80, 0x00, 0x00})},
    {"INTEGER min", 1, [](int n) { return encodeInteger(n, INT32_MIN); },
     bytes({0x02, 0x04, 0x80, 0x00, 0x00, 0x00})},
    {"ENUMERATED 0", 2, [](int n) { return encodeInteger(n, 0); }, bytes({0x0A, 0x01, 0x00})},
    {"BOOLEAN true is FF", 0, [](int n) { return encodeInteger(n, 5); }, bytes({0x01, 0x01, 0xFF})},
    {"OCTET STRING of 200", 5, [](int) { return stringOf(200); }, header({0x04, 0x81, 0xC8}, 200)},
    {"OCTET STRING of 300", 5, [](int) { return stringOf(300); }, header({0x04, 0x82, 0x01, 0x2C}, 300)},
    {"OCTET STRING of 70000", 5, [](int) { return stringOf(70000); },
     header({0x04, 0x83, 0x01, 0x11, 0x70}, 70000)},
    {"NULL", 17,
     [](int n) {
         // The stored value is ignored; NULL is always 05 00.
         AsnNull v = 9;
         return encodeAs(n, &v);
     },
     bytes({0x05, 0x00})},
    {"OBJECT IDENTIFIER 1.2.840.113549", 18,
     [](int n) {
         AsnOid v{};
         // The first two arcs combine into one subidentifier, 40 x 1 + 2 = 42 (2A); 840 becomes 86
         // 48 and 113549 becomes 86 F7 0D in base 128 with the high bit marking continuation.
         v.arcs[0] = 1, v.arcs[1] = 2, v.arcs[2] = 840, v.arcs[3] = 113549, v.count = 4;
         return encodeAs(n, &v);
     },
     bytes({0x06, 0x06, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D})},
    {"BIT STRING of 10 bits", 4,
     [](int n) {
         // Ten bits fill two octets, leaving 16 - 10 = 6 unused bits, which is the leading content
         // octet 06.
         static const uint8_t bits[] = {0xAB, 0xC0};
         AsnBitString v{};
         v.octets = bits, v.count = 10;
         return encodeAs(n, &v);
     },
     bytes({0x03, 0x03, 0x06, 0xAB, 0xC0})},
    {"REAL 0", 3,
     [](int n) {
         // Zero is encoded with empty content.
         double v = 0.0;
         return encodeAs(n, &v);
     },
     bytes({0x09, 0x00})},
    {"REAL +infinity", 3,
     [](int n) {
         // The infinities are one-octet special values: 40 for plus, 41 for minus.
         double v = INFINITY;
         return encodeAs(n, &v);
     },
     bytes({0x09, 0x01, 0x40})},
    {"REAL -infinity", 3,
     [](int n) {
         double v = -INFINITY;
         return encodeAs(n, &v);
     },
     bytes({0x09, 0x01, 0x41})},
    {"REAL 1", 3,
     [](int n) {
         // 80 selects binary form, positive, base 2, scale 0 and a one-octet exponent; then
         // exponent 00 and mantissa 01, that is 1 x 2^0.
         double v = 1.0;
         return encodeAs(n, &v);
     },
     bytes({0x09, 0x03, 0x80, 0x00, 0x01})},
    {"REAL -0.75", 3,
     [](int n) {
         // -0.75 is -3 x 2^-2: C0 adds the sign bit to 80, FE is the exponent -2 and 03 the odd
         // mantissa.
         double v = -0.75;
         return encodeAs(n, &v);
     },
     bytes({0x09, 0x03, 0xC0, 0xFE, 0x03})},
    {"message 99, request id 5", 99,
     [](int n) {
         // The APPLICATION tag needs the multi-octet form: 7F, then the tag number in D5 7B;
         // inside it, SEQUENCE 30 holds only the INTEGER request id.
         MsgListMailboxes m{};
         m.requestId = 5;
         return encodeAs(n, &m);
     },
     bytes({0x7F, 0xD5, 0x7B, 0x05, 0x30, 0x03, 0x02, 0x01, 0x05})},
    {"message 58, request id 300", 58,
     [](int n) {
         MsgContinue m{};
         // 300 is 01 2C, so the INTEGER has length 2, the SEQUENCE length 4 and the outer tag
         // length 6.
         m.requestId = 300;
         return encodeAs(n, &m);
     },
     bytes({0x7F, 0x67, 0x06, 0x30, 0x04, 0x02, 0x02, 0x01, 0x2C})},
    {"message 52, optional fields absent", 52,
     [](int n) {
         // With every optional field absent only the request id is written; tag 60 fits the
         // one-octet APPLICATION form.
         MsgAcknowledge m{};
         m.requestId = 1;
         return encodeAs(n, &m);
     },
     bytes({0x60, 0x05, 0x30, 0x03, 0x02, 0x01, 0x01})},
    {"message 53 abort without text", 53,
     [](int n) {
         MsgError m{};
         // The error code sits under the explicit context tag A0 around ENUMERATED 0A; the absent
         // text adds nothing.
         m.requestId = 2, m.errorCode = 1;
         return encodeAs(n, &m);
     },
     bytes({0x61, 0x0A, 0x30, 0x08, 0x02, 0x01, 0x02, 0xA0, 0x03, 0x0A, 0x01, 0x01})},
    {"message 91 with access choice 1 and page number", 91,
     [](int n) {
         // Fields follow in order, the request id untagged and the others under A0 to A3; the
         // access choice with selector 1 gives A0 02 05 00 inside the field's A2.
         AsnNull null = 0;
         AsnChoice access{};
         access.selector = 1, access.alternative = &null;
         MsgRetrievePage m{};
         m.requestId = 7, m.mailboxNumber = 3, m.documentNumber = 12;
         m.access = &access, m.accessPresent = 1;
         m.pageNumber = 1, m.pageNumberPresent = 1;
         return encodeAs(n, &m);
     },
     bytes({0x7F, 0xD5, 0x78, 0x1A, 0x30, 0x18, 0x02, 0x01, 0x07, 0xA0, 0x03, 0x02, 0x01, 0x03, 0xA1,
            0x03, 0x02, 0x01, 0x0C, 0xA2, 0x04, 0xA0, 0x02, 0x05, 0x00, 0xA3, 0x03, 0x02, 0x01, 0x01})},
    {"type 152 selector 1", 152,
     [](int n) {
         // In these examples selector 1 maps to context tag A0 and selector 2 to A1.
         AsnNull null = 0;
         AsnChoice c{};
         c.selector = 1, c.alternative = &null;
         return encodeAs(n, &c);
     },
     bytes({0xA0, 0x02, 0x05, 0x00})},
    {"type 152 selector out of range writes nothing", 152,
     [](int n) {
         // A selector with no alternative makes encodeAs yield an empty result.
         AsnChoice c{};
         c.selector = 9;
         return encodeAs(n, &c);
     },
     bytes({})},
    {"type 157 alternative 2 inline", 157,
     [](int n) {
         // Alternative 2 is an inline form, so its INTEGER comes from c.value rather than through
         // the alternative pointer; 600 is 02 58.
         AsnChoice c{};
         c.selector = 2, c.value = 600;
         return encodeAs(n, &c);
     },
     bytes({0xA1, 0x04, 0x02, 0x02, 0x02, 0x58})},
};

// Comparing hex strings makes a mismatch print readable octets.
TEST(Encode, Examples)
{
    for (const EncodeCase& c : kEncodeCases) {
        EXPECT_EQ(hex(c.run(c.number)), hex(c.expected)) << c.name;
    }
}

TEST(Encode, SetParametersCarriesItsValueVerbatim)
{
    static const uint8_t six00[] = {0x02, 0x02, 0x02, 0x58}; // INTEGER 600, message 1
    // An ANY value is copied octet for octet: in the expected output it reappears unchanged under
    // A1, while parameter id 11032 (0x2B18) is encoded as 02 02 2B 18 under A0, inside SET OF 31.
    AsnAny value{};
    value.data = six00, value.length = 4;
    MsgParameter p{};
    p.parameterId = 11032, p.value = &value, p.valuePresent = 1;
    AsnListNode node{nullptr, &p};
    AsnList list{0, &node, &node, 1, 0};
    MsgSetParameters m{};
    m.requestId = 4, m.parameters = &list;
    EXPECT_EQ(hex(encodeAs(63, &m)),
              "7F 81 4A 17 30 15 02 01 04 A0 10 31 0E 30 0C A0 04 02 02 2B 18 A1 04 02 02 02 58");
}

TEST(Encode, DocumentListRequestNestsItsArgument)
{
    // Message 86 carries a complete type 102 (operation 20), which carries a complete type 105.
    MsgListDocumentsArg arg{};
    arg.mailboxNumber = 3;
    // Each level is encoded on its own and handed to the next as an ANY, so the outer output
    // embeds type 105's octets (A1 07 30 05 ...) verbatim, after operation code 20 (14).
    const Bytes argument = encodeAs(105, &arg);
    AsnAny argumentAny{};
    argumentAny.data = argument.data(), argumentAny.length = static_cast<uint32_t>(argument.size());
    MsgOperation op{};
    op.operationCode = 20, op.argument = &argumentAny;
    const Bytes operation = encodeAs(102, &op);
    AsnAny operationAny{};
    operationAny.data = operation.data(), operationAny.length = static_cast<uint32_t>(operation.size());
    MsgInvoke invoke{};
    invoke.requestId = 1, invoke.operation = &operationAny;
    EXPECT_EQ(hex(encodeAs(86, &invoke)),
              "7F 87 67 17 30 15 02 01 01 A0 10 30 0E A0 03 02 01 14 A1 07 30 05 A0 03 02 01 03");
}

TEST(Encode, ConstructedStringUsesConstructedFormAndSegments)
{
    AsnOctetString a = octets("ab"), b = octets("c");
    // For a constructed string, count is the number of segments (2 here), not octets; the expected
    // 24 07 wraps the primitive segments 04 02 "ab" and 04 01 "c".
    AsnListNode n2{nullptr, &b}, n1{&n2, &a};
    AsnList segments{0, &n1, &n2, 2, 0};
    AsnOctetString s{};
    s.constructed = 1, s.segments = &segments, s.count = 2;
    EXPECT_EQ(hex(encodeAs(5, &s)), "24 07 04 02 61 62 04 01 63");
}

TEST(Encode, NumbersWithoutRoutines)
{
    int32_t v = 0;
    // Numbers with no type, out-of-range numbers and descriptors without routines all return 0 and
    // leave data null.
    for (int number : {-1, 20, 22, 56, 83, 109, 151, 154, 158, 159, 1000}) {
        AsnOutput out{};
        EXPECT_EQ(encode(&v, &out, number), 0) << number;
        EXPECT_EQ(out.data, nullptr) << number;
    }
    for (int number : {107, 108}) {
        // Placeholder numbers return 1 and leave the output record untouched, so the values set
        // here must still be there afterwards.
        AsnOutput out{1, 2, reinterpret_cast<uint8_t*>(&v), 3, 4};
        EXPECT_EQ(encode(&v, &out, number), 1) << number;
        EXPECT_EQ(out.data, reinterpret_cast<uint8_t*>(&v)) << number;
        EXPECT_EQ(out.written, 3u) << number;
    }
}

TEST(Encode, OutputRecordCarriesWrittenAndTotal)
{
    MsgContinue m{};
    m.requestId = 300;
    AsnOutput out{};
    // The same 9 octets as the message 58 example: written and total both equal the full encoding.
    ASSERT_EQ(encode(&m, &out, 58), 1);
    EXPECT_EQ(out.written, 9u);
    EXPECT_EQ(out.total, 9u);
    EXPECT_EQ(m.lengthCache, 4u); // the size pass leaves the content length in the record
    slmFreeBuffer(out.data);
}

// ---- decoding: status of failing and warning cases -------------------------------------------

struct StatusCase {
    const char* name;
    int number;
    Bytes input;
    int32_t severity;
    int32_t code;
    uint32_t position;
};

// Severity 2 marks a failure and 1 a warning; position is the input offset where the decoder
// stopped, for example 9 just after a complete 9-octet message 58 followed by extra octets, and 14
// at the end of an input that ends before a mandatory field.
const StatusCase kStatusCases[] = {
    {"INTEGER not shortest", 1, bytes({0x02, 0x02, 0x00, 0x05}), 2, 9, 2},
    {"INTEGER -1 not shortest", 1, bytes({0x02, 0x02, 0xFF, 0xFF}), 2, 9, 2},
    {"ENUMERATED not shortest", 2, bytes({0x0A, 0x02, 0x00, 0x05}), 2, 9, 2},
    {"INTEGER of 5 octets", 1, bytes({0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01}), 1, 3, 2},
    {"INTEGER without content", 1, bytes({0x02, 0x00}), 2, 2, 2},
    {"identifier mismatch", 1, bytes({0x04, 0x01, 0x05}), 2, 1, 0},
    {"primitive with constructed identifier", 1, bytes({0x22, 0x03, 0x02, 0x01, 0x05}), 2, 1, 0},
    {"length past the input", 5, bytes({0x04, 0x05, 0x61}), 2, 2, 2},
    {"long length past the input", 5, bytes({0x04, 0x84, 0x00}), 2, 2, 1},
    {"two trailing octets", 58, bytes({0x7F, 0x67, 0x06, 0x30, 0x04, 0x02, 0x02, 0x01, 0x2C, 0x00, 0x00}), 2,
     2, 9},
    {"extra octets after the last field", 58,
     bytes({0x7F, 0x67, 0x09, 0x30, 0x07, 0x02, 0x02, 0x01, 0x2C, 0x02, 0x01, 0x01}), 2, 2, 9},
    {"content ends before a mandatory field", 93,
     bytes({0x7F, 0xD5, 0x7C, 0x0A, 0x30, 0x08, 0x02, 0x01, 0x01, 0xA0, 0x03, 0x02, 0x01, 0x02}), 2, 2, 14},
    {"mandatory field with the wrong tag", 93,
     bytes({0x7F, 0xD5, 0x7C, 0x0F, 0x30, 0x0D, 0x02, 0x01, 0x01, 0xA0, 0x03, 0x02, 0x01, 0x02, 0xA2, 0x03,
            0x02, 0x01, 0x03}),
     2, 1, 14},
    {"no alternative of a CHOICE matches", 152, bytes({0xA7, 0x02, 0x05, 0x00}), 2, 1, 0},
    {"unknown type", 56, bytes({0x05, 0x00}), 2, 1, 0},
    {"number out of range", 159, bytes({0x05, 0x00}), 2, 1, 0},
    {"descriptor without routines", 158, bytes({0x01, 0x01, 0xFF}), 2, 1, 0},
    {"BOOLEAN of two octets", 0, bytes({0x01, 0x02, 0x00, 0x00}), 2, 2, 2},
    {"NULL with content", 17, bytes({0x05, 0x01, 0x00}), 2, 2, 2},
    {"primitive with indefinite length", 5, bytes({0x04, 0x80, 0x61, 0x00, 0x00}), 2, 2, 2},
    {"indefinite without end-of-contents", 58, bytes({0x7F, 0x67, 0x80, 0x30, 0x03, 0x02, 0x01, 0x05}), 2, 2,
     8},
    {"BIT STRING unused bits above 7", 4, bytes({0x03, 0x02, 0x08, 0x00}), 2, 2, 2},
    {"OBJECT IDENTIFIER cut off", 18, bytes({0x06, 0x02, 0x2A, 0x86}), 2, 2, 2},
    {"OBJECT IDENTIFIER arc of 6 octets", 18, bytes({0x06, 0x07, 0x2A, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00}),
     1, 3, 9},
    {"OBJECT IDENTIFIER arc beyond 32 bits", 18, bytes({0x06, 0x06, 0x2A, 0x90, 0x80, 0x80, 0x80, 0x00}), 1,
     3, 8},
    {"REAL exponent of 5 octets", 3, bytes({0x09, 0x08, 0x83, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}), 1,
     3, 10},
    {"REAL out of range", 3, bytes({0x09, 0x04, 0x81, 0x7F, 0xFF, 0x01}), 1, 4, 6},
    {"REAL reserved base", 3, bytes({0x09, 0x03, 0xB0, 0x01, 0x01}), 2, 2, 5},
    {"ANY cut off inside", 16, bytes({0x30, 0x80, 0x02, 0x01}), 2, 2, 4},
    {"nesting beyond the bound", 5,
     [] {
         // Two hundred nested indefinite-length constructed strings; the expected position 96 lies
         // after 48 of the two-octet headers, well before the last level.
         Bytes b;
         for (int i = 0; i < 200; ++i)
             b.insert(b.end(), {0x24, 0x80});
         return b;
     }(),
     2, 2, 96},
};

TEST(Decode, StatusOfFailingCases)
{
    Arena arena;
    for (const StatusCase& c : kStatusCases) {
        // Each case decodes from the arena's base, so earlier cases cannot exhaust it.
        arena.reset();
        const Decoded d = decodeAs(c.number, c.input, arena);
        EXPECT_EQ(d.status.severity, c.severity) << c.name;
        EXPECT_EQ(d.status.code, c.code) << c.name;
        EXPECT_EQ(d.status.position, c.position) << c.name;
        // Only in-range numbers whose failure is not code 1 are expected to report the descriptor
        // that failed.
        if (c.severity != 0 && c.number >= 0 && c.number < 159 && c.code != 1) {
            EXPECT_NE(d.status.descriptor, nullptr) << c.name;
        }
    }
}

TEST(Decode, WarningsLeaveUsableValues)
{
    Arena arena;
    // A five-octet INTEGER yields a warning, yet a value (0) is still stored and can be read.
    Decoded d = decodeAs(1, bytes({0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01}), arena);
    ASSERT_EQ(d.status.severity, 1);
    EXPECT_EQ(*d.as<int32_t>(), 0);
    d = decodeAs(18, bytes({0x06, 0x06, 0x2A, 0x90, 0x80, 0x80, 0x80, 0x00}), arena);
    ASSERT_EQ(d.status.severity, 1);
    EXPECT_EQ(d.as<AsnOid>()->count, 3u);
}

TEST(Decode, ArenaExhaustedThenEnlargedGivesTheSameValue)
{
    MsgDocumentEntry e{};
    AsnOctetString info = octets("scan from the lobby"), remark = octets("ok");
    e.documentNumber = 42, e.information = &info, e.informationPresent = 1, e.remark = &remark,
    e.remarkPresent = 1;
    // Both nodes point at the same entry, so the list holds two equal elements.
    AsnListNode n2{nullptr, &e}, n1{&n2, &e};
    AsnList list{0, &n1, &n2, 2, 0};
    const Bytes encoded = encodeAs(150, &list);
    ASSERT_FALSE(encoded.empty());
    // The arena grows by 8 octets per attempt; every attempt that is too small must fail with code
    // 6 and no other error, and the first success must yield the full value.
    for (size_t size = 8;; size += 8) {
        Arena small(size);
        const Decoded d = decodeAs(150, encoded, small);
        if (d.status.severity == 2) {
            ASSERT_EQ(d.status.code, 6) << size;
            continue;
        }
        ASSERT_EQ(d.status.severity, 0);
        const AsnList* got = d.as<AsnList>();
        ASSERT_EQ(got->count, 2u);
        for (AsnListNode* n = got->head; n; n = n->next) {
            auto* entry = static_cast<MsgDocumentEntry*>(n->element);
            EXPECT_EQ(entry->documentNumber, 42);
            EXPECT_EQ(text(entry->information), "scan from the lobby");
            EXPECT_EQ(text(entry->remark), "ok");
            EXPECT_EQ(entry->dateTimePresent, 0);
        }
        // The decoder never advances the arena past its end.
        EXPECT_LE(small.record.next, small.record.base + size);
        break;
    }
}

TEST(Decode, Message57WithEmptyChunk)
{
    Arena arena;
    // Three BOOLEANs under A0 to A2, the second with content 01, then an empty OCTET STRING under
    // A3 that still yields a non-null chunk with count 0.
    const Decoded d = decodeAs(
        57, bytes({0x7F, 0x66, 0x18, 0x30, 0x16, 0x02, 0x01, 0x09, 0xA0, 0x03, 0x01, 0x01, 0xFF, 0xA1,
                   0x03, 0x01, 0x01, 0x01, 0xA2, 0x03, 0x01, 0x01, 0x00, 0xA3, 0x02, 0x04, 0x00}),
        arena);
    ASSERT_EQ(d.status.severity, 0);
    const MsgData* m = d.as<MsgData>();
    EXPECT_EQ(m->requestId, 9);
    EXPECT_EQ(m->firstOfPage, 1);
    EXPECT_EQ(m->lastOfPage, 1); // any non-zero octet is true
    EXPECT_EQ(m->lastOfReply, 0);
    ASSERT_NE(m->chunk, nullptr);
    EXPECT_EQ(m->chunk->count, 0u);
}

TEST(Decode, Message53WithText)
{
    Arena arena;
    // The error code 00 81 is 129; the leading 00 keeps it positive, and the text "E" is the
    // input's last octet.
    const Bytes in = bytes({0x61, 0x10, 0x30, 0x0E, 0x02, 0x01, 0x03, 0xA0, 0x04, 0x0A, 0x02, 0x00, 0x81,
                            0xA1, 0x03, 0x04, 0x01, 0x45});
    const Decoded d = decodeAs(53, in, arena);
    ASSERT_EQ(d.status.severity, 0);
    const MsgError* m = d.as<MsgError>();
    EXPECT_EQ(m->errorCode, 129);
    ASSERT_EQ(m->errorTextPresent, 1);
    EXPECT_EQ(text(m->errorText), "E");
    EXPECT_EQ(m->errorText->octets, in.data() + in.size() - 1); // points into the input
}

TEST(Decode, OptionalFieldThatDoesNotMatchIsAbsent)
{
    // Type 106 with fields [0] and [2]: [1] does not match A2 and stays absent; [2] takes it.
    Arena arena;
    // The second field is tagged A2, so optional field [1] is skipped and the octets go to the
    // field whose tag matches.
    const Decoded d =
        decodeAs(106, bytes({0x30, 0x09, 0xA0, 0x03, 0x02, 0x01, 0x07, 0xA2, 0x02, 0x04, 0x00}), arena);
    ASSERT_EQ(d.status.severity, 0);
    const MsgDocumentEntry* e = d.as<MsgDocumentEntry>();
    EXPECT_EQ(e->documentNumber, 7);
    EXPECT_EQ(e->tag1Present, 0);
    EXPECT_EQ(e->informationPresent, 1);
}

TEST(Decode, OnlyMandatoryFieldsLeaveEveryPresenceFlagClear)
{
    Arena arena;
    const Decoded d = decodeAs(106, bytes({0x30, 0x05, 0xA0, 0x03, 0x02, 0x01, 0x07}), arena);
    ASSERT_EQ(d.status.severity, 0);
    const MsgDocumentEntry* e = d.as<MsgDocumentEntry>();
    const int32_t flags[] = {e->tag1Present,        e->informationPresent, e->dateTimePresent,
                             e->tag4Present,        e->pageCountPresent,   e->tag6Present,
                             e->tag7Present,        e->tag8Present,        e->tag9Present,
                             e->attribute10Present, e->attribute11Present, e->documentKindPresent,
                             e->remarkPresent};
    for (int32_t f : flags)
        EXPECT_EQ(f, 0);
}

TEST(Decode, EmptyServiceDescription)
{
    Arena arena;
    // An empty SET OF (31 00) still yields a list record, with count 0.
    const Decoded d = decodeAs(21, bytes({0x30, 0x04, 0xA0, 0x02, 0x31, 0x00}), arena);
    ASSERT_EQ(d.status.severity, 0);
    ASSERT_NE(d.as<MsgServiceDescription>()->fuDescriptions, nullptr);
    EXPECT_EQ(d.as<MsgServiceDescription>()->fuDescriptions->count, 0u);
}

TEST(Decode, ImageSizeAlternativeTwoIsInline)
{
    Arena arena;
    // Decodes the inline-alternative example above back into its selector and value.
    const Decoded d = decodeAs(157, bytes({0xA1, 0x04, 0x02, 0x02, 0x02, 0x58}), arena);
    ASSERT_EQ(d.status.severity, 0);
    EXPECT_EQ(d.as<AsnChoice>()->selector, 2);
    EXPECT_EQ(d.as<AsnChoice>()->value, 600);
}

TEST(Decode, IndefiniteLengthsDecodeLikeDefinite)
{
    // Message 55 with a page attributes record: definite, and with every constructed level indefinite.
    const Bytes definite = bytes({0x7F, 0x65, 0x10, 0x30, 0x0E, 0x02, 0x01, 0x01, 0xA0, 0x09, 0xA0, 0x07,
                                  0x30, 0x05, 0xA0, 0x03, 0x0A, 0x01, 0x00});
    // Six constructed levels use 80 instead of a length, each closed by two zero octets, hence the
    // twelve appended below.
    Bytes indefinite = bytes({0x7F, 0x65, 0x80, 0x30, 0x80, 0x02, 0x01, 0x01, 0xA0, 0x80, 0xA0, 0x80, 0x30,
                              0x80, 0xA0, 0x80, 0x0A, 0x01, 0x00});
    indefinite.insert(indefinite.end(), 12, 0x00); // six end-of-contents
    Arena a1, a2;
    const Decoded d1 = decodeAs(55, definite, a1), d2 = decodeAs(55, indefinite, a2);
    ASSERT_EQ(d1.status.severity, 0);
    ASSERT_EQ(d2.status.severity, 0) << d2.status.code << " at " << d2.status.position;
    for (const Decoded* d : {&d1, &d2}) {
        const MsgPageHeader* h = d->as<MsgPageHeader>();
        ASSERT_EQ(h->pageAttributes->selector, 1);
        const auto* attrs = static_cast<MsgPageAttributes*>(h->pageAttributes->alternative);
        EXPECT_EQ(attrs->pageKind, 0);
        EXPECT_EQ(attrs->imageFormatPresent, 0);
    }
    // Both re-encode to the definite form.
    EXPECT_EQ(hex(encodeAs(55, d2.value)), hex(definite));
}

TEST(Decode, ConstructedStringBecomesAChainOfSegments)
{
    Arena arena;
    // An indefinite outer string holds a primitive segment "ab" and a definite constructed segment
    // holding "c"; the nested segment stays nested in the result.
    const Bytes in = bytes({0x24, 0x80, 0x04, 0x02, 0x61, 0x62, 0x24, 0x03, 0x04, 0x01, 0x63, 0x00, 0x00});
    const Decoded d = decodeAs(5, in, arena);
    ASSERT_EQ(d.status.severity, 0);
    const AsnOctetString* s = d.as<AsnOctetString>();
    ASSERT_EQ(s->constructed, 1);
    ASSERT_EQ(s->count, 2u);
    EXPECT_EQ(text(static_cast<AsnOctetString*>(s->segments->head->element)), "ab");
    const auto* nested = static_cast<AsnOctetString*>(s->segments->tail->element);
    ASSERT_EQ(nested->constructed, 1);
    EXPECT_EQ(text(static_cast<AsnOctetString*>(nested->segments->head->element)), "c");
}

TEST(Decode, Reals)
{
    // Base 8: 90 with exponent 1 and mantissa 1 gives 8. Base 16 with scale 1 (A4): 1 x 2^1 x 16^1
    // = 32. The decimal forms start with 03: "1,5" gives 1.5 and "25E-1" gives 2.5.
    struct Case {
        Bytes in;
        double value;
    } cases[] = {
        {bytes({0x09, 0x00}), 0.0},
        {bytes({0x09, 0x03, 0x80, 0x00, 0x01}), 1.0},
        {bytes({0x09, 0x03, 0xC0, 0xFE, 0x03}), -0.75},
        {bytes({0x09, 0x03, 0x90, 0x01, 0x01}), 8.0},    // base 8
        {bytes({0x09, 0x03, 0xA4, 0x01, 0x01}), 32.0},   // base 16, scale 1
        {bytes({0x09, 0x04, 0x03, '1', ',', '5'}), 1.5}, // decimal NR2 with a comma
        {bytes({0x09, 0x06, 0x03, '2', '5', 'E', '-', '1'}), 2.5},
    };
    Arena arena;
    for (const Case& c : cases) {
        arena.reset();
        const Decoded d = decodeAs(3, c.in, arena);
        ASSERT_EQ(d.status.severity, 0) << hex(c.in);
        EXPECT_EQ(*d.as<double>(), c.value) << hex(c.in);
    }
    arena.reset();
    // The special value 42 decodes to NaN, and isnan is the only check, since NaN never compares
    // equal.
    EXPECT_TRUE(std::isnan(*decodeAs(3, bytes({0x09, 0x01, 0x42}), arena).as<double>()));
}

TEST(Decode, PlaceholdersStoreNothing)
{
    Arena arena;
    for (int number : {107, 108}) {
        Decoded d;
        // The output pointer starts at a known address, so the checks below show that a
        // placeholder decode neither writes a value nor takes memory from the arena, even with no
        // input.
        d.value = &arena; // must stay untouched
        AsnInput in{0, 0, nullptr, 0};
        decode(&d.value, &in, &arena.record, number, &d.status);
        EXPECT_EQ(d.status.severity, 0) << number;
        EXPECT_EQ(d.value, &arena) << number;
        EXPECT_EQ(arena.record.next, arena.record.base) << number;
    }
}

} // namespace
