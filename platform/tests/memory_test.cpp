// Movable memory blocks: allocation, lock counts, resizing and freeing.
#include "fixture.hpp"

#include "platform/error.h"
#include "platform/memory.h"

#include <cstring>

namespace pftest
{
namespace
{

TEST(MemoryTest, ZeroInitialisedBlockLocksAndCountsLocks)
{
    // ZEROINIT gives zeroed bytes; each lock returns the same pointer and raises a count that each
    // unlock lowers.
    PfMemory block = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, 100);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(pfGlobalSize(block), 100u);
    auto* p = static_cast<unsigned char*>(pfGlobalLock(block));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(p[i], 0);
    EXPECT_EQ(pfGlobalLock(block), p);
    EXPECT_EQ(pfGlobalUnlock(block), 1); // still locked once
    // Reaching a count of zero returns 0 with SUCCESS, while unlocking an unlocked block returns 0
    // with an error set.
    EXPECT_EQ(pfGlobalUnlock(block), 0);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_SUCCESS));
    EXPECT_EQ(pfGlobalUnlock(block), 0); // was not locked
    EXPECT_NE(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_SUCCESS));
    // A successful free returns 0.
    EXPECT_EQ(pfGlobalFree(block), 0u);
}

TEST(MemoryTest, ReAllocKeepsContentAndZeroesTheNewPart)
{
    PfMemory block = pfGlobalAlloc(PF_GMEM_MOVEABLE, 4);
    std::memcpy(pfGlobalLock(block), "abcd", 4);
    pfGlobalUnlock(block);
    // Growing from 4 to 4096 with ZEROINIT keeps the handle and the first 4 bytes and zeroes the
    // rest.
    ASSERT_EQ(pfGlobalReAlloc(block, 4096, PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT), block);
    EXPECT_EQ(pfGlobalSize(block), 4096u);
    auto* p = static_cast<char*>(pfGlobalLock(block));
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
    EXPECT_EQ(p[4095], 0);
    // A locked block does not move unless the caller allows it: it fails and stays as it was.
    EXPECT_EQ(pfGlobalReAlloc(block, 1 << 20, 0), 0u);
    EXPECT_EQ(pfGlobalSize(block), 4096u);
    EXPECT_EQ(pfGlobalLock(block), p);
    pfGlobalUnlock(block);
    ASSERT_EQ(pfGlobalReAlloc(block, 2, 0), block); // shrinking stays in place
    EXPECT_EQ(pfGlobalSize(block), 2u);
    // Drops the lock still held since before the refused resize, so the block is unlocked when
    // freed.
    pfGlobalUnlock(block);
    EXPECT_EQ(pfGlobalFree(block), 0u);
}

TEST(MemoryTest, UnknownAndFreedHandlesAreRefused)
{
    PfMemory block = pfGlobalAlloc(0, 8);
    PfMemory other = pfGlobalAlloc(0, 8);
    EXPECT_NE(block, other);
    ASSERT_EQ(pfGlobalFree(block), 0u);
    // A freed handle, 0 and an unknown value are all refused: each call fails, pfGlobalFree hands
    // the handle back and the last error is INVALID_HANDLE.
    for (PfMemory bad : {block, PfMemory{0}, PfMemory{0xFFFFFFF0u}}) {
        EXPECT_EQ(pfGlobalLock(bad), nullptr);
        EXPECT_EQ(pfGlobalUnlock(bad), 0);
        EXPECT_EQ(pfGlobalSize(bad), 0u);
        EXPECT_EQ(pfGlobalReAlloc(bad, 16, 0), 0u);
        EXPECT_EQ(pfGlobalFree(bad), bad);
        EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_INVALID_HANDLE));
    }
    // A request for 2^31 bytes fails with NOT_ENOUGH_MEMORY.
    EXPECT_EQ(pfGlobalAlloc(0, size_t{1} << 31), 0u);
    EXPECT_EQ(pfGetLastError(), static_cast<uint32_t>(PF_ERROR_NOT_ENOUGH_MEMORY));
    pfGlobalFree(other);
}

} // namespace
} // namespace pftest
