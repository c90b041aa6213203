// Unit tests of the lookup service that need no network: error classes, identities, object names,
// record marking and the decoding of received calls.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <lookupwire.hpp>

#include "errorclass.h"
#include "objectnames.h"
#include "rpcserver.h"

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
    using slmwire::SlmId;
    const uint8_t a[16] = {5, 10, 77, 0, 11}, aOtherTail[16] = {5, 10, 77, 0, 11, 9, 9},
                  b[16] = {5, 10, 77, 0, 12};
    const uint8_t zero[16] = {}, zeroOtherTail[16] = {0, 1, 2, 3, 4}, research[16] = {1},
                  other[16] = {7, 10, 77, 0, 11};
    auto id = [](const uint8_t* o) { return SlmId::fromOctets(o); };
    EXPECT_TRUE(id(a).sameManager(id(aOtherTail)));
    EXPECT_FALSE(id(a).sameManager(id(b)));
    EXPECT_TRUE(id(zero).sameManager(id(zeroOtherTail)));
    EXPECT_FALSE(id(research).sameManager(id(research))); // kinds other than 0 and 5 never match
    EXPECT_FALSE(id(other).sameManager(id(other)));
    EXPECT_FALSE(id(a).sameManager(id(zero)));
}

TEST(SlmId, TextAndAddress)
{
    using slmwire::SlmId;
    auto id = SlmId::ofText("10.77.0.11");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->kind(), SlmId::Ipv4);
    EXPECT_EQ(id->addressText(), "10.77.0.11");
    EXPECT_EQ(id->address().s_addr, inet_addr("10.77.0.11"));
    EXPECT_EQ(*id, SlmId::ofAddress(id->address()));
    for (const char* bad : {"10.77.0", "10.77.0.256", "10.77.0.11x", "", "a.b.c.d"})
        EXPECT_FALSE(SlmId::ofText(bad).has_value()) << bad;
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

} // namespace
