// Identifier and length primitives, the arena, buffer chains and the message-header reader.
#include "codec_test.h"

#include <gtest/gtest.h>

using namespace codectest;

namespace
{

AsnInput inputOf(const Bytes& b)
{
    return {0, 0, b.data(), static_cast<uint32_t>(b.size())};
}

// Each case gives the input, the start position, the expected result and the position afterwards.
// On failure the position equals the start, so a failed skip leaves it untouched. For 7F D5 78 the
// low five bits of 7F are all ones, so octets follow while their top bit is set: D5 continues and
// 78 ends the identifier at 3, giving tag number 0x55 * 128 + 0x78 = 11000.
TEST(Primitives, SkipIdentifier)
{
    struct Case {
        Bytes in;
        uint32_t start;
        int32_t ok;
        uint32_t end;
    } cases[] = {
        {bytes({0x30, 0x00}), 0, 1, 1},
        {bytes({0x7F, 0xD5, 0x78, 0x30}), 0, 1, 3}, // [APPLICATION 11000] constructed
        {bytes({0x7F, 0x67}), 0, 1, 2},
        {bytes({0x02, 0x1F, 0x81}), 1, 0, 1}, // the input ends inside a high tag number
        {bytes({0x1F}), 0, 0, 0},
        {bytes({0x02}), 1, 0, 1}, // at the end
        {bytes({0x02}), 7, 0, 7}, // beyond the end
    };
    for (const Case& c : cases) {
        AsnInput in = inputOf(c.in);
        uint32_t pos = c.start;
        // The input is printed in hex with each failure, so it is clear which case broke.
        EXPECT_EQ(skp_id(&in, &pos), c.ok) << hex(c.in);
        EXPECT_EQ(pos, c.end) << hex(c.in);
    }
}

// For 81 C8 one length octet follows and gives 200; for 82 01 00 two octets give 256. 80 is the
// indefinite form: length 0 with the flag set. Every failing case expects length to keep its
// preset 99 and the position to stay at 0.
TEST(Primitives, SkipLength)
{
    struct Case {
        Bytes in;
        int32_t ok;
        uint32_t length;
        uint32_t end;
        int32_t indefinite;
    } cases[] = {
        {bytes({0x05}), 1, 5, 1, 0},
        {bytes({0x7F}), 1, 127, 1, 0},
        {bytes({0x80}), 1, 0, 1, 1},
        {bytes({0x81, 0xC8}), 1, 200, 2, 0},
        {bytes({0x82, 0x01, 0x00}), 1, 256, 3, 0},
        {bytes({0x83, 0x01, 0x00, 0x00}), 1, 65536, 4, 0},
        {bytes({0x84, 0xFF, 0xFF, 0xFF, 0xFF}), 1, 0xFFFFFFFF, 5, 0},
        {bytes({0x85, 0x00, 0x00, 0x00, 0x01, 0x00}), 1, 256, 6, 0}, // leading zeros are no overflow
        {bytes({0x84, 0x01, 0x02, 0x03}), 0, 99, 0, 0},              // announces more than remain
        {bytes({0x85, 0x01, 0x00, 0x00, 0x00, 0x00}), 0, 99, 0, 0},  // does not fit 32 bits
        {bytes({0xFF}), 0, 99, 0, 0},                                // reserved by X.690
        {bytes({}), 0, 99, 0, 0},
    };
    for (const Case& c : cases) {
        AsnInput in = inputOf(c.in);
        // 99 is a marker value: a failing skip must not write the length.
        uint32_t pos = 0, length = 99;
        int32_t indefinite = 0;
        EXPECT_EQ(skp_len(&in, &pos, &length, &indefinite), c.ok) << hex(c.in);
        EXPECT_EQ(length, c.length) << hex(c.in);
        EXPECT_EQ(pos, c.end) << hex(c.in);
        EXPECT_EQ(indefinite, c.indefinite) << hex(c.in);
    }
}

// chk_id compares the tag's octets at the position without moving it. An identifier with length 0
// matches at any position, and a tag longer than the octets that remain fails.
TEST(Primitives, CheckIdentifier)
{
    const Bytes b = bytes({0x30, 0x7F, 0xD5, 0x78});
    AsnInput in = inputOf(b);
    const AsnTag any{0, {}}, sequence{1, {0x30}}, app11000{3, {0x7F, 0xD5, 0x78}},
        tooLong{5, {0x7F, 0xD5, 0x78, 0}};
    // atEnd is one past the last octet. From at2 only D5 78 remain, too few for the three-octet
    // tag.
    uint32_t at0 = 0, at1 = 1, at2 = 2, atEnd = 4;
    EXPECT_EQ(chk_id(&in, &at0, &any), 1);
    EXPECT_EQ(chk_id(&in, &atEnd, &any), 1); // length 0 matches anything, even at the end
    EXPECT_EQ(chk_id(&in, &at0, &sequence), 1);
    EXPECT_EQ(chk_id(&in, &at1, &sequence), 0);
    EXPECT_EQ(chk_id(&in, &at1, &app11000), 1);
    EXPECT_EQ(chk_id(&in, &at2, &app11000), 0); // would run past the input
    EXPECT_EQ(chk_id(&in, &at1, &tooLong), 0);
    // Neither the match nor the failed comparisons from at1 moved the position.
    EXPECT_EQ(at1, 1u);
}

// Requests are rounded up to multiples of 8, so the piece of 4 takes octets 0 to 7 and the next
// piece starts at block + 8. After that 16 octets remain: 17 rounds to 24 and fails, while 16 fits
// exactly. A failed request leaves next where it was.
TEST(Arena, GetTakesAlignedPiecesUntilFull)
{
    // The block is aligned so that offsets 8 and 16 from it are 8-octet boundaries.
    alignas(8) uint8_t block[32];
    AsnArena arena{block, block, sizeof block};
    EXPECT_EQ(asn_get(&arena, 33), nullptr);
    EXPECT_EQ(arena.next, block);
    EXPECT_EQ(asn_get(&arena, 4), block);
    EXPECT_EQ(asn_get(&arena, 8), block + 8); // pieces start on 8-octet boundaries
    EXPECT_EQ(asn_get(&arena, 17), nullptr);
    EXPECT_EQ(asn_get(&arena, 16), block + 16); // exactly the rest
    EXPECT_EQ(asn_get(&arena, 1), nullptr);
    EXPECT_EQ(arena.next, block + 32);
}

TEST(Arena, AllocAndFree)
{
    // A null base asks asn_alloc to obtain size octets itself. It returns the arena, sets next to
    // the new base and zero-fills the block.
    AsnArena arena{nullptr, nullptr, 100};
    ASSERT_EQ(asn_alloc(&arena), &arena);
    ASSERT_NE(arena.base, nullptr);
    EXPECT_EQ(arena.next, arena.base);
    for (uint32_t i = 0; i < arena.size; ++i)
        ASSERT_EQ(arena.base[i], 0);
    EXPECT_EQ(asn_free(&arena), 1);
}

// addh_buf appends at the tail and addl_buf inserts at the head, so adding b, c and then a gives
// the order a, b, c. remh_buf takes elements off the tail: c first, then b, then a.
TEST(Lists, AppendPrependRemove)
{
    Arena arena(256);
    AsnList list{};
    int a = 1, b = 2, c = 3;
    ASSERT_EQ(addh_buf(&list, &b, &arena.record), 1);
    ASSERT_EQ(addh_buf(&list, &c, &arena.record), 1);
    ASSERT_EQ(addl_buf(&list, &a, &arena.record), 1);
    ASSERT_EQ(list.count, 3u);
    std::vector<int> seen;
    for (AsnListNode* n = list.head; n; n = n->next)
        seen.push_back(*static_cast<int*>(n->element));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    void* e = nullptr;
    ASSERT_EQ(remh_buf(&list, &e), 1);
    EXPECT_EQ(e, &c);
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.tail->element, &b);
    EXPECT_EQ(list.tail->next, nullptr);
    ASSERT_EQ(remh_buf(&list, &e), 1);
    ASSERT_EQ(remh_buf(&list, &e), 1); // the last element empties the list
    EXPECT_EQ(e, &a);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.count, 0u);
    // Removing from an empty list returns 0.
    EXPECT_EQ(remh_buf(&list, &e), 0);
    ASSERT_EQ(addl_buf(&list, &a, &arena.record), 1); // into an empty list: head and tail
    EXPECT_EQ(list.head, list.tail);
}

TEST(Lists, FullArenaLeavesListUnchanged)
{
    // The block holds one node with 4 octets to spare. Those are too few for a second node, so
    // every further add fails.
    alignas(8) uint8_t block[sizeof(AsnListNode) + 4];
    AsnArena arena{block, block, sizeof block};
    AsnList list{};
    int x = 0;
    ASSERT_EQ(addh_buf(&list, &x, &arena), 1);
    EXPECT_EQ(addh_buf(&list, &x, &arena), 0);
    EXPECT_EQ(addl_buf(&list, &x, &arena), 0);
    // A failed add changes neither the count nor the links.
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(list.head, list.tail);
}

// DecodeMsgHeader reads the identifier octets and the INTEGER inside the SEQUENCE that follows. In
// the third case 61 and 30 have indefinite lengths closed by two end-of-contents pairs, and FF is
// -1. In the fourth case 02 02 00 05 fails because its leading zero octet is not needed.
TEST(MessageHeader, ReadsKindAndRequestId)
{
    struct Case {
        Bytes in;
        int32_t ok;
        int32_t idLength;
        uint32_t idOctets;
        int32_t requestId;
    } cases[] = {
        {bytes({0x7F, 0xD5, 0x7B, 0x05, 0x30, 0x03, 0x02, 0x01, 0x05}), 1, 3, 0x7FD57B, 5},
        {bytes({0x7F, 0x67, 0x06, 0x30, 0x04, 0x02, 0x02, 0x01, 0x2C}), 1, 2, 0x7F67, 300},
        {bytes({0x61, 0x80, 0x30, 0x80, 0x02, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x00}), 1, 1, 0x61, -1},
        {bytes({0x7F, 0x67, 0x06, 0x30, 0x04, 0x02, 0x02, 0x00, 0x05}), 0, 0, 0, 0}, // not shortest
        {bytes({0x7F, 0x67, 0x06, 0x30, 0x04, 0x02, 0x05}), 0, 0, 0, 0},             // cut off
        {bytes({0x7F, 0x67, 0x06, 0x30, 0x04, 0x04, 0x01, 0x05}), 0, 0, 0, 0},       // not an INTEGER
        {bytes({0x7F, 0x81, 0x81, 0x81, 0x01, 0x00}), 0, 0, 0, 0},                   // identifier of 5 octets
    };
    for (const Case& c : cases) {
        // Both outputs are preset to nonzero markers. The expected rows show that a failure clears
        // them to length 0 and request id 0.
        AsnTag id{7, {1, 2, 3, 4}};
        int32_t requestId = 77;
        EXPECT_EQ(DecodeMsgHeader(&id, &requestId, c.in.data(), static_cast<uint32_t>(c.in.size())), c.ok)
            << hex(c.in);
        EXPECT_EQ(id.length, c.idLength) << hex(c.in);
        uint32_t octets = 0;
        // The identifier octets are packed big-endian, so 7F D5 7B becomes 0x7FD57B. This holds
        // for identifiers of up to four octets.
        for (int i = 0; i < id.length; ++i)
            octets = (octets << 8) | id.octets[i];
        EXPECT_EQ(octets, c.idOctets) << hex(c.in);
        EXPECT_EQ(requestId, c.requestId) << hex(c.in);
    }
}

} // namespace
