// Unit tests of the lookup service and its client library that need no network: error classes,
// identities, object names and message heads.
#include <gtest/gtest.h>

#include <lookupclient.h>

#include "discovery.h"
#include "errorclass.h"
#include "objectnames.h"

using namespace slm;

namespace
{

TEST(ErrorClass, PrecedenceRule)
{
    struct Case {
        uint32_t before;
        ErrorClass reported;
        uint32_t after;
        bool isNew;
    };
    const Case cases[] = {
        {0, ErrorClass::Other, 5, true},
        {3, ErrorClass::Other, 3, false},
        {5, ErrorClass::Other, 5, false},
        {0, ErrorClass::Network, 3, true},
        {5, ErrorClass::PortInUse, 7, true},
        {1, ErrorClass::Network, 1, false},
        {1, ErrorClass::PeerUnreachable, 1, false},
        {3, ErrorClass::Memory, 1, true},
        {1, ErrorClass::Memory, 1, false},
        {0, static_cast<ErrorClass>(6), 0, false},
        {0, static_cast<ErrorClass>(8), 0, false},
        {9, ErrorClass::NetSettings, 2, true},
    };
    for (const Case& c : cases) {
        uint32_t area = c.before;
        EXPECT_EQ(applyPrecedence(area, c.reported), c.isNew) << c.before << " <- " << uint32_t(c.reported);
        EXPECT_EQ(area, c.after) << c.before << " <- " << uint32_t(c.reported);
    }
}

TEST(ErrorClass, WindowsErrors)
{
    const std::pair<uint32_t, ErrorClass> cases[] = {
        {8, ErrorClass::Memory},      {1130, ErrorClass::Memory},   {1450, ErrorClass::Memory},
        {10024, ErrorClass::Network}, {10050, ErrorClass::Network}, {10048, ErrorClass::Other},
        {10061, ErrorClass::Other},   {0, ErrorClass::Other},
    };
    for (auto [error, cls] : cases)
        EXPECT_EQ(classOfWindowsError(error), cls) << error;
}

TEST(SlmId, Equality)
{
    using Id = std::array<unsigned char, 16>;
    const Id a{5, 10, 77, 0, 11}, aOtherTail{5, 10, 77, 0, 11, 9, 9}, b{5, 10, 77, 0, 12};
    const Id zero{}, zeroOtherTail{0, 1, 2, 3, 4}, research{1}, other{7, 10, 77, 0, 11};
    EXPECT_TRUE(slmIdEqual(a.data(), aOtherTail.data()));
    EXPECT_FALSE(slmIdEqual(a.data(), b.data()));
    EXPECT_TRUE(slmIdEqual(zero.data(), zeroOtherTail.data()));
    EXPECT_FALSE(slmIdEqual(research.data(), research.data())); // kinds other than 0 and 5 never match
    EXPECT_FALSE(slmIdEqual(other.data(), other.data()));
    EXPECT_FALSE(slmIdEqual(a.data(), zero.data()));
}

TEST(ObjectNames, ModesAndProcessIds)
{
    char out[64];
    ASSERT_TRUE(slmObjectName(out, sizeof out, "TEV_SLMERROR", 0, 0));
    EXPECT_STREQ(out, "TEV_SLMERROR");
    ASSERT_TRUE(slmObjectName(out, sizeof out, "TEV_SLMERROR", 1, 0));
    EXPECT_STREQ(out, "Global\\TEV_SLMERROR");
    ASSERT_TRUE(slmObjectName(out, sizeof out, SLM_TRANSFER_AREA, 1, 0x12345u)); // low 16 bits only
    EXPECT_STREQ(out, "Global\\Talquor-PAPERWELL-TransferDataFileMap-9029");
    // A name cut on purpose; the size is hidden from the compiler, whose truncation warning
    // would otherwise flag this very case.
    volatile size_t tiny = 8;
    EXPECT_FALSE(slmObjectName(out, tiny, SLM_TRANSFER_AREA, 0, 1));
}

TEST(MessageHead, TagAndRequestId)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t tag;
        int32_t requestId;
    };
    const Case cases[] = {
        {"acknowledge", {0x60, 0x05, 0x30, 0x03, 0x02, 0x01, 0x07}, 0, 7},
        {"error reply", {0x61, 0x06, 0x30, 0x04, 0x02, 0x02, 0x01, 0x00}, 1, 256},
        {"page header, high tag", {0x7F, 0x65, 0x05, 0x30, 0x03, 0x02, 0x01, 0x2A}, 101, 42},
        {"data, long length", {0x7F, 0x66, 0x81, 0x05, 0x30, 0x03, 0x02, 0x01, 0x01}, 102, 1},
        {"negative request id", {0x60, 0x05, 0x30, 0x03, 0x02, 0x01, 0xFF}, 0, -1},
        {"universal SEQUENCE", {0x30, 0x03, 0x02, 0x01, 0x01}, -1, 0},
        {"length past the end", {0x60, 0x7F, 0x30, 0x03, 0x02, 0x01, 0x01}, -1, 0},
        {"INTEGER of 5 octets", {0x60, 0x09, 0x30, 0x07, 0x02, 0x05, 1, 2, 3, 4, 5}, -1, 0},
        {"cut high tag", {0x7F, 0x80}, -1, 0},
        {"empty", {}, -1, 0},
    };
    for (const Case& c : cases) {
        int32_t error = -7, id = 0;
        int32_t tag = slmGetTag(&error, &id, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(tag, c.tag) << c.what;
        EXPECT_EQ(error, c.tag < 0 ? 1 : 0) << c.what;
        if (c.tag >= 0) {
            EXPECT_EQ(id, c.requestId) << c.what;
        }
    }
}

} // namespace
