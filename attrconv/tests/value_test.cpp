// Tests of single attribute values: data types, decoding into the arena, independence from the
// input, rejection of bad octets and encoding back by data type.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace attrconv_test;

namespace
{

TEST(ElementSize, FollowsTheDataTypeTable)
{
    const uint32_t word = sizeof(int32_t);
    const uint32_t string = sizeof(AsnOctetString);
    const struct {
        int32_t type;
        uint32_t size;
    } cases[] = {{-1, 0},   {0, 0},    {1, word},   {2, word}, {3, string}, {4, word},
                 {5, word}, {6, word}, {7, string}, {8, word}, {9, 0},      {0x7FFFFFFF, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(SLA_GetDataTypeElementSize(c.type), c.size) << "type " << c.type;
    }
}

struct RoundTrip {
    const char* name;
    Bytes octets;     // the encoded attribute value
    int32_t type;     // data type found
    const char* text; // the decoded value, as describe() writes it
    Bytes reencoded;  // what SLA_EncodeValueByDataType gives back; empty: the same octets
};

const RoundTrip kRoundTrips[] = {
    {"integer", {0x02, 0x01, 0x05}, SLA_DT_INTEGER, "5", {}},
    {"negative integer", {0x02, 0x02, 0xFF, 0x7F}, SLA_DT_INTEGER, "-129", {}},
    {"enumerated", {0x0A, 0x02, 0x2A, 0xF8}, SLA_DT_ENUMERATED, "11000", {}},
    {"octet string", {0x04, 0x03, 'A', 'B', 'C'}, SLA_DT_OCTET_STRING, "\"ABC\"", {}},
    {"empty octet string", {0x04, 0x00}, SLA_DT_OCTET_STRING, "\"\"", {}},
    {"boolean", {0x01, 0x01, 0xFF}, SLA_DT_BOOLEAN, "true", {}},
    {"set of integer", {0x31, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02}, SLA_DT_SET_OF_INTEGER, "{1,2}", {}},
    {"set of enumerated", {0x31, 0x03, 0x0A, 0x01, 0x07}, SLA_DT_SET_OF_ENUMERATED, "{7}", {}},
    {"set of octet string",
     {0x31, 0x07, 0x04, 0x01, 'A', 0x04, 0x02, 'B', 'C'},
     SLA_DT_SET_OF_OCTET_STRING,
     "{\"A\",\"BC\"}",
     {}},
    {"set of boolean",
     {0x31, 0x06, 0x01, 0x01, 0xFF, 0x01, 0x01, 0x00},
     SLA_DT_SET_OF_BOOLEAN,
     "{true,false}",
     {}},
    // Constructed strings come back as one primitive string: their segments are flattened.
    {"constructed octet string",
     {0x24, 0x08, 0x04, 0x02, 'A', 'B', 0x04, 0x02, 'C', 'D'},
     SLA_DT_OCTET_STRING,
     "\"ABCD\"",
     {0x04, 0x04, 'A', 'B', 'C', 'D'}},
    {"constructed octet string of indefinite length",
     {0x24, 0x80, 0x04, 0x01, 'A', 0x04, 0x01, 'B', 0x00, 0x00},
     SLA_DT_OCTET_STRING,
     "\"AB\"",
     {0x04, 0x02, 'A', 'B'}},
    {"constructed octet string with a constructed segment",
     {0x24, 0x0A, 0x04, 0x01, 'A', 0x24, 0x05, 0x04, 0x03, 'B', 'C', 'D'},
     SLA_DT_OCTET_STRING,
     "\"ABCD\"",
     {0x04, 0x04, 'A', 'B', 'C', 'D'}},
    {"constructed octet string without segments", {0x24, 0x00}, SLA_DT_OCTET_STRING, "\"\"", {0x04, 0x00}},
    {"set of constructed and primitive octet strings",
     {0x31, 0x0D, 0x24, 0x08, 0x04, 0x02, 'A', 'B', 0x04, 0x02, 'C', 'D', 0x04, 0x01, 'E'},
     SLA_DT_SET_OF_OCTET_STRING,
     "{\"ABCD\",\"E\"}",
     {0x31, 0x09, 0x04, 0x04, 'A', 'B', 'C', 'D', 0x04, 0x01, 'E'}},
};

// Decodes each case from a heap copy of its octets, then overwrites and frees that copy before the
// value is read: every string must by then live in the arena.  Encodes it back and compares.
TEST(DecodeAttributeValue, DecodesEveryDataTypeAndEncodesItBack)
{
    for (const auto& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        Arena arena(4096);
        auto input = std::make_unique<Bytes>(c.octets);
        AsnAny value{};
        value.data = input->data();
        value.length = static_cast<uint32_t>(input->size());

        ASSERT_EQ(SLA_DecodeAttributeValue(arena.get(), &value), c.type);
        EXPECT_EQ(value.length, static_cast<uint32_t>(c.type));
        std::fill(input->begin(), input->end(), 0xEE);
        input.reset();
        EXPECT_EQ(describe(value.value, c.type), c.text);

        ASSERT_EQ(SLA_EncodeValueByDataType(&value), 1);
        const Bytes& expected = c.reencoded.empty() ? c.octets : c.reencoded;
        EXPECT_EQ(Bytes(value.data, value.data + value.length), expected);
        slmFreeBuffer(const_cast<uint8_t*>(value.data));
    }
}

// Octets that select no data type or that the codec rejects give 0 and a cleared value.
TEST(DecodeAttributeValue, RejectsWhatItCannotDecode)
{
    const struct {
        const char* name;
        Bytes octets;
    } cases[] = {
        {"empty input", {}},
        {"sequence", {0x30, 0x03, 0x02, 0x01, 0x05}},
        {"null", {0x05, 0x00}},
        {"printable string", {0x13, 0x01, 'A'}},
        {"high-tag-number identifier", {0x1F, 0x81, 0x00, 0x01, 0x00}},
        {"empty set", {0x31, 0x00}},
        {"empty set of indefinite length", {0x31, 0x80, 0x00, 0x00}},
        {"empty set followed by an integer", {0x31, 0x00, 0x02, 0x01, 0x05}},
        {"set of sets", {0x31, 0x04, 0x31, 0x02, 0x02, 0x00}},
        {"set of sequences", {0x31, 0x05, 0x30, 0x03, 0x02, 0x01, 0x05}},
        {"set mixing integer and octet string", {0x31, 0x06, 0x02, 0x01, 0x01, 0x04, 0x01, 'A'}},
        {"identifier only", {0x02}},
        {"length beyond the input", {0x02, 0x05, 0x01}},
        {"long length beyond the input", {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 'A'}},
        {"long length cut short", {0x04, 0x82, 0x01}},
        {"set length beyond the input", {0x31, 0x10, 0x02, 0x01, 0x01}},
        {"segment length beyond the constructed string", {0x24, 0x03, 0x04, 0x05, 'A'}},
        {"octets after the value", {0x02, 0x01, 0x05, 0x00}},
        {"integer not in its shortest form", {0x02, 0x02, 0x00, 0x05}},
        {"integer longer than 4 octets (a warning)", {0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Arena arena(4096);
        const auto input = std::make_unique<Bytes>(c.octets);
        // An empty vector may have no storage; the value must still name some octets.
        const uint8_t dummy = 0;
        AsnAny value{};
        value.data = input->empty() ? &dummy : input->data();
        value.length = static_cast<uint32_t>(input->size());
        EXPECT_EQ(SLA_DecodeAttributeValue(arena.get(), &value), SLA_DT_NONE);
        EXPECT_EQ(value.data, nullptr);
        EXPECT_EQ(value.length, 0u);
    }
}

// Every cut of a good encoding is bad: each must fail without a read past its end (the copy holds
// exactly the cut octets, so AddressSanitizer sees any such read).
TEST(DecodeAttributeValue, RejectsEveryTruncation)
{
    for (const auto& c : kRoundTrips) {
        for (size_t cut = 1; cut < c.octets.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(cut));
            Arena arena(4096);
            const auto input = std::make_unique<Bytes>(c.octets.begin(), c.octets.begin() + cut);
            AsnAny value{};
            value.data = input->data();
            value.length = static_cast<uint32_t>(cut);
            EXPECT_EQ(SLA_DecodeAttributeValue(arena.get(), &value), SLA_DT_NONE);
            EXPECT_EQ(value.data, nullptr);
        }
    }
}

TEST(DecodeAttributeValue, ClearsAValueWithoutOctetsOrArena)
{
    Arena arena(256);
    AsnAny none{};
    none.length = 3;
    EXPECT_EQ(SLA_DecodeAttributeValue(arena.get(), &none), SLA_DT_NONE);
    EXPECT_EQ(none.length, 0u);

    const Bytes octets{0x02, 0x01, 0x05};
    AsnAny value{};
    value.data = octets.data();
    value.length = 3;
    EXPECT_EQ(SLA_DecodeAttributeValue(nullptr, &value), SLA_DT_NONE);
    EXPECT_EQ(value.data, nullptr);
    EXPECT_EQ(SLA_DecodeAttributeValue(arena.get(), nullptr), SLA_DT_NONE);
}

// Arenas of every size from none up to plenty: an arena too small for the decode or for the
// copies of the strings gives 0 and a cleared value, never a value with strings lost; from the
// smallest arena that holds everything on, the whole value, independent of the input.
TEST(DecodeAttributeValue, ArenaTooSmallForTheCopyFails)
{
    const struct {
        const char* name;
        Bytes octets;
        int32_t type;
        const char* full;
    } cases[] = {
        {"primitive", {0x04, 0x03, 'A', 'B', 'C'}, SLA_DT_OCTET_STRING, "\"ABC\""},
        {"constructed", {0x24, 0x08, 0x04, 0x02, 'A', 'B', 0x04, 0x02, 'C', 'D'}, SLA_DT_OCTET_STRING,
         "\"ABCD\""},
        {"in a set",
         {0x31, 0x0D, 0x24, 0x08, 0x04, 0x02, 'A', 'B', 0x04, 0x02, 'C', 'D', 0x04, 0x01, 'E'},
         SLA_DT_SET_OF_OCTET_STRING, "{\"ABCD\",\"E\"}"},
    };
    for (const auto& c : cases) {
        bool sawFailure = false;
        bool sawFull = false;
        for (uint32_t size = 1; size <= 512; ++size) {
            SCOPED_TRACE(std::string(c.name) + ", arena of " + std::to_string(size));
            Arena arena(size);
            auto input = std::make_unique<Bytes>(c.octets);
            AsnAny value{};
            value.data = input->data();
            value.length = static_cast<uint32_t>(input->size());
            const int32_t type = SLA_DecodeAttributeValue(arena.get(), &value);
            std::fill(input->begin(), input->end(), 0xEE);
            input.reset();
            if (type == SLA_DT_NONE) {
                EXPECT_FALSE(sawFull) << "a bigger arena failed";
                EXPECT_EQ(value.data, nullptr);
                EXPECT_EQ(value.length, 0u);
                sawFailure = true;
                continue;
            }
            ASSERT_EQ(type, c.type);
            EXPECT_EQ(describe(value.value, type), c.full);
            sawFull = true;
        }
        EXPECT_TRUE(sawFailure) << c.name;
        EXPECT_TRUE(sawFull) << c.name;
    }
}

TEST(EncodeValueByDataType, RefusesValuesWithoutAValidType)
{
    int32_t five = 5;
    const struct {
        const char* name;
        void* decoded;
        uint32_t type;
    } cases[] = {
        {"type 0", &five, 0},
        {"type 9", &five, 9},
        {"no value", nullptr, SLA_DT_INTEGER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AsnAny value{};
        value.value = c.decoded;
        value.length = c.type;
        EXPECT_EQ(SLA_EncodeValueByDataType(&value), 0);
        EXPECT_EQ(value.data, nullptr);
        EXPECT_EQ(value.length, 0u);
    }
    EXPECT_EQ(SLA_EncodeValueByDataType(nullptr), 0);
}

} // namespace
