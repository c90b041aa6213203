// A decoded reply costs no heap allocation: counts malloc, calloc, realloc and operator new while a
// document-list chunk and a page-data chunk decode.  The codec's objects are linked into this binary
// with malloc, calloc and realloc wrapped (see CMakeLists.txt), and operator new is replaced here.
#include "codec_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{
// note() counts only while this is true; Counted sets it for one block, so the test's own setup
// (vectors, encoding the inputs, freeing buffers) is left out of the count.
bool counting = false;
// Only the wrapped malloc honours this flag; the wrapped calloc and realloc below always forward
// to the real allocator.
bool failing = false; // the codec's malloc returns null
size_t allocations = 0;
void note()
{
    if (counting)
        ++allocations;
}
} // namespace

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
// Linked in place of malloc through the linker's wrap option: each call is counted first and then
// forwarded, or answered with null while failing is set.
void* __wrap_malloc(size_t n)
{
    note();
    return failing ? nullptr : __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t size)
{
    note();
    return __real_calloc(n, size);
}
void* __wrap_realloc(void* p, size_t n)
{
    note();
    return __real_realloc(p, n);
}
}

// The replacements pair operator new with malloc and operator delete with free, on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n)
{
    // The counting happens here, so a new-expression is noted even if the malloc call below does
    // not pass through the wrapper; a zero-size request becomes one octet, so a null from malloc
    // can only mean exhaustion.
    note();
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n)
{
    // The array form forwards to the scalar form, so it is counted exactly once.
    return operator new(n);
}
void operator delete(void* p) noexcept
{
    // Every replaced delete releases with free, matching the malloc used by the replaced new.
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

using namespace codectest;

namespace
{

struct Counted {
    // Resets the counter and starts counting on entry; the destructor stops counting, so
    // slmFreeBuffer and the result checks after the block are not counted.
    Counted() { allocations = 0, counting = true; }
    ~Counted() { counting = false; }
};

// Builds message 57 whose chunk field points at chunk's octets without copying them; chunk only
// needs to live until encodeAs has returned its own copy.
Bytes dataMessage(const Bytes& chunk, bool lastOfReply)
{
    AsnOctetString payload{};
    payload.octets = chunk.data();
    payload.count = static_cast<uint32_t>(chunk.size());
    MsgData m{};
    m.requestId = 12, m.firstOfPage = 1, m.lastOfPage = 1, m.lastOfReply = lastOfReply, m.chunk = &payload;
    return encodeAs(57, &m);
}

TEST(NoHeap, CountingSeesTheCodecsAllocations)
{
    int32_t v = 1;
    AsnOutput out{};
    {
        Counted c;
        ASSERT_EQ(encode(&v, &out, 1), 1); // the encoding buffer comes from the heap
        EXPECT_EQ(allocations, 1u);
    }
    slmFreeBuffer(out.data);
}

TEST(NoHeap, EncodeReportsAFailedAllocation)
{
    MsgContinue m{};
    m.requestId = 3;
    // The output record starts with non-zero fields and a data pointer into m, so the checks below
    // show that a failed allocation makes encode return 0 and clear data and written.
    AsnOutput out{0, 0, reinterpret_cast<uint8_t*>(&m), 99, 99};
    failing = true;
    const int32_t r = encode(&m, &out, 58);
    failing = false;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.written, 0u);
}

TEST(NoHeap, DocumentListChunk)
{
    static const char info[] = "fax from 0123 456789";
    AsnOctetString text = octets(info), date = octets("2026-12-12 05:00");
    std::vector<MsgDocumentEntry> entries(100);
    AsnList list{};
    Arena listArena;
    for (size_t i = 0; i < entries.size(); ++i) {
        MsgDocumentEntry& e = entries[i];
        e.documentNumber = static_cast<int32_t>(i + 1);
        e.information = &text, e.informationPresent = 1;
        e.dateTime = &date, e.dateTimePresent = 1;
        e.pageCount = 3, e.pageCountPresent = 1;
        e.documentKind = 2, e.documentKindPresent = 1;
        ASSERT_EQ(addh_buf(&list, &e, &listArena.record), 1);
    }
    const Bytes chunk = encodeAs(150, &list);
    const Bytes reply = dataMessage(chunk, true);
    ASSERT_FALSE(reply.empty());

    Arena arena;
    Decoded message, documents;
    {
        Counted c;
        message = decodeAs(57, reply, arena);
        const MsgData* m = message.as<MsgData>();
        // The inner input reads the chunk where it lies, inside reply, so reply has to stay alive
        // through this second decode.
        AsnInput in{0, 0, m->chunk->octets, m->chunk->count};
        decode(&documents.value, &in, &arena.record, 150, &documents.status);
        EXPECT_EQ(allocations, 0u);
    }
    ASSERT_EQ(message.status.severity, 0);
    ASSERT_EQ(documents.status.severity, 0);
    EXPECT_EQ(documents.as<AsnList>()->count, 100u);
}

TEST(NoHeap, PageDataChunk)
{
    // The 64 KiB page is far larger than the 4096-octet arena, so the decode can succeed only if
    // the chunk is referenced in place; the two pointer checks at the end confirm this.
    const Bytes page(64 * 1024, 0x5A);
    const Bytes reply = dataMessage(page, false);
    Arena arena(4096);
    Decoded d;
    {
        Counted c;
        d = decodeAs(57, reply, arena);
        EXPECT_EQ(allocations, 0u);
    }
    ASSERT_EQ(d.status.severity, 0);
    const MsgData* m = d.as<MsgData>();
    EXPECT_EQ(m->chunk->count, page.size());
    EXPECT_GE(m->chunk->octets, reply.data()); // the chunk points into the reply
    EXPECT_LT(m->chunk->octets, reply.data() + reply.size());
}

} // namespace
