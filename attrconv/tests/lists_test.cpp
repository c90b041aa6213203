// Tests of appending elements and attribute records to lists from an arena.
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace attrconv_test;

namespace
{

bool allZero(const void* p, size_t size)
{
    const auto* octets = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < size; ++i) {
        if (octets[i] != 0) {
            return false;
        }
    }
    return true;
}

// Arena memory handed out again after a reset still holds old octets: new elements must not.
TEST(AsnListAppend, AppendsZeroFilledElementsInOrder)
{
    Arena arena(1024);
    std::memset(arena.get()->base, 0xAB, arena.get()->size);
    AsnList list{};
    void* first = SLA_AsnListAppend(arena.get(), &list, 12);
    void* second = SLA_AsnListAppend(arena.get(), &list, sizeof(AsnOctetString));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(allZero(first, 12));
    EXPECT_TRUE(allZero(second, sizeof(AsnOctetString)));
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.head->element, first);
    EXPECT_EQ(list.tail->element, second);
    EXPECT_EQ(list.tail->next, nullptr);

    EXPECT_EQ(SLA_AsnListAppend(nullptr, &list, 4), nullptr);
    EXPECT_EQ(SLA_AsnListAppend(arena.get(), nullptr, 4), nullptr);
    EXPECT_EQ(list.count, 2u);
}

TEST(AsnListAppend, FailsWithoutRoomForTheElementOrItsNode)
{
    for (uint32_t size = 1; size <= 64; ++size) {
        SCOPED_TRACE("arena of " + std::to_string(size));
        Arena arena(size);
        AsnList list{};
        void* element = SLA_AsnListAppend(arena.get(), &list, 16);
        if (element == nullptr) {
            EXPECT_EQ(list.count, 0u);
            EXPECT_EQ(list.head, nullptr);
            EXPECT_EQ(list.tail, nullptr);
        } else {
            EXPECT_EQ(list.count, 1u);
            EXPECT_EQ(list.tail->element, element);
        }
    }
}

// Arenas of every size up to enough, for an empty list and for one that already holds a record:
// where the record, its node, its selector or its value does not fit, the list is exactly as it
// was; where all fit, the new record is the tail with an empty selector and value.
TEST(AsnListAppendAttributeRecord, LeavesTheListAsItWasWhenTheArenaIsTooSmall)
{
    for (const bool prefilled : {false, true}) {
        bool sawRollBack = false;
        bool sawSuccess = false;
        for (uint32_t size = 1; size <= 256 && !sawSuccess; ++size) {
            SCOPED_TRACE(std::string(prefilled ? "one record" : "empty") + ", arena of " +
                         std::to_string(size));
            Arena big(1024);
            AsnList list{};
            SLA_AttributeRecord* existing = nullptr;
            if (prefilled) {
                existing = SLA_AsnListAppendAttributeRecord(big.get(), &list);
                ASSERT_NE(existing, nullptr);
                existing->attributeId = 40;
            }
            const AsnList before = list;

            Arena small(size);
            SLA_AttributeRecord* record = SLA_AsnListAppendAttributeRecord(small.get(), &list);
            if (record == nullptr) {
                // The record and its node were taken, the selector or the value did not fit.
                const auto taken = static_cast<size_t>(small.get()->next - small.get()->base);
                sawRollBack |= taken >= sizeof(SLA_AttributeRecord) + sizeof(AsnListNode);
                EXPECT_EQ(list.head, before.head);
                EXPECT_EQ(list.tail, before.tail);
                EXPECT_EQ(list.count, before.count);
                if (list.tail != nullptr) {
                    EXPECT_EQ(list.tail->next, nullptr);
                    EXPECT_EQ(list.tail->element, existing);
                }
                continue;
            }
            sawSuccess = true;
            EXPECT_EQ(list.count, before.count + 1);
            EXPECT_EQ(list.tail->element, record);
            EXPECT_EQ(list.head->element, prefilled ? static_cast<void*>(existing) : record);
            ASSERT_NE(record->selector, nullptr);
            ASSERT_NE(record->value, nullptr);
            EXPECT_EQ(record->attributeId, 0);
            EXPECT_TRUE(allZero(record->selector, sizeof(AsnChoice)));
            EXPECT_TRUE(allZero(record->value, sizeof(AsnAny)));
        }
        EXPECT_TRUE(sawRollBack);
        EXPECT_TRUE(sawSuccess);
    }
}

} // namespace
