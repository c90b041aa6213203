// Encode and decode speed of the message codec for the replies that dominate a session: a document
// list chunk (type 150), a 64 KiB page-data chunk (message 57) and a service description (type 21).
#include "msgcodec.h"
#include "msgtypes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Memory that the values built for encoding live in.
struct Pool {
    // The arena hands out pieces of memory, starting at its beginning and counting down the given
    // size, so every value built by make() points into this vector and lives only as long as the
    // Pool.
    explicit Pool(size_t size)
        : memory(size), arena{memory.data(), memory.data(), static_cast<uint32_t>(size)}
    {
    }
    // Every new value is zero-filled, so any Present flag, count or pointer that a builder leaves
    // unset reads as absent, zero or null when encoded.
    template <typename T> T* make()
    {
        void* p = asn_get(&arena, sizeof(T));
        std::memset(p, 0, sizeof(T));
        return static_cast<T*>(p);
    }
    std::vector<uint8_t> memory;
    AsnArena arena;
};

// The octets are not copied: the string value points into s, which is why the texts below are
// file-scope constants that outlive every encode.
AsnOctetString* text(Pool& pool, const std::string& s)
{
    auto* v = pool.make<AsnOctetString>();
    v->octets = reinterpret_cast<const uint8_t*>(s.data());
    v->count = static_cast<uint32_t>(s.size());
    return v;
}

const std::string kInfo = "Fax from +49 30 1234567, 3 pages";
const std::string kDate = "2026/12/12 05:00:00";
const std::string kRemark = "received on line 1";

// A document list of n entries with the fields a scanner fills.
AsnList* documentList(Pool& pool, int n)
{
    // Document numbers count up from 1000, so n = 100 gives entries 1000 to 1099. Each entry makes
    // three text strings from the pool as well as itself.
    auto* list = pool.make<AsnList>();
    for (int i = 0; i < n; ++i) {
        auto* e = pool.make<MsgDocumentEntry>();
        e->documentNumber = 1000 + i;
        e->information = text(pool, kInfo), e->informationPresent = 1;
        e->dateTime = text(pool, kDate), e->dateTimePresent = 1;
        e->pageCount = 3, e->pageCountPresent = 1;
        e->attribute10 = 1, e->attribute10Present = 1;
        e->attribute11 = 2, e->attribute11Present = 1;
        e->documentKind = 2, e->documentKindPresent = 1;
        e->remark = text(pool, kRemark), e->remarkPresent = 1;
        addh_buf(list, e, &pool.arena);
    }
    return list;
}

MsgData* pageChunk(Pool& pool, const std::vector<uint8_t>& data)
{
    auto* m = pool.make<MsgData>();
    m->requestId = 17, m->firstOfPage = 1, m->lastOfPage = 0, m->lastOfReply = 0;
    // Like text(), the chunk points into data without copying it, so data must stay alive while
    // the chunk is encoded.
    m->chunk = pool.make<AsnOctetString>();
    m->chunk->octets = data.data();
    m->chunk->count = static_cast<uint32_t>(data.size());
    return m;
}

// Two functional units of twelve attributes each, every value an encoded OCTET STRING.
MsgServiceDescription* serviceDescription(Pool& pool)
{
    // A value that is already encoded, passed as raw AsnAny octets. All 24 records (2 units times
    // 12) point at these same static bytes.
    static const uint8_t name[] = {0x04, 0x0E, 'M', 'F', 'P', ' ', 'M', 'o',
                                   'd',  'e',  'l', ' ', '4', '2', '0', '0'};
    auto* sd = pool.make<MsgServiceDescription>();
    sd->fuDescriptions = pool.make<AsnList>();
    for (int u = 0; u < 2; ++u) {
        auto* fu = pool.make<MsgFuDescription>();
        fu->fuType = u == 0 ? 11000 : 4;
        fu->fuId = u + 1;
        fu->attributes = pool.make<AsnList>();
        for (int a = 0; a < 12; ++a) {
            auto* rec = pool.make<MsgAttributeRecord>();
            rec->attributeId = 30 + a;
            rec->selector = pool.make<AsnChoice>();
            rec->selector->selector = 1, rec->selector->value = 2;
            rec->value = pool.make<AsnAny>();
            rec->value->data = name, rec->value->length = sizeof name;
            addh_buf(fu->attributes, rec, &pool.arena);
        }
        addh_buf(sd->fuDescriptions, fu, &pool.arena);
    }
    return sd;
}

// Returns an empty vector when encoding fails. Otherwise the encoder's buffer is copied out and
// then released with slmFreeBuffer.
std::vector<uint8_t> encoded(void* value, int number)
{
    AsnOutput out{};
    if (!encode(value, &out, number))
        return {};
    std::vector<uint8_t> b(out.data, out.data + out.written);
    slmFreeBuffer(out.data);
    return b;
}

// Each pass starts from an empty output, so encode makes a new buffer that is freed within the
// same pass. The bytes counted are the encoded output, so the reported rate is over encoded size.
void encodeLoop(benchmark::State& state, void* value, int number)
{
    size_t bytes = 0;
    for (auto _ : state) {
        AsnOutput out{};
        encode(value, &out, number);
        bytes += out.written;
        benchmark::DoNotOptimize(out.data);
        slmFreeBuffer(out.data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void decodeLoop(benchmark::State& state, const std::vector<uint8_t>& input, int number)
{
    // One arena of 4 MiB (4,194,304 octets) is set up once outside the timed loop and reused for
    // every decode.
    std::vector<uint8_t> memory(4u << 20);
    AsnArena arena{memory.data(), memory.data(), static_cast<uint32_t>(memory.size())};
    AsnInput in{0, 0, input.data(), static_cast<uint32_t>(input.size())};
    for (auto _ : state) {
        arena.next = arena.base; // the driver resets its arena before every reply
        void* value = nullptr;
        AsnStatus status{};
        decode(&value, &in, &arena, number, &status);
        if (status.severity != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(value);
    }
    // The rate counts input octets: with 1000 passes over a 70,000-octet reply it reports
    // 70,000,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void BM_EncodeDocumentList(benchmark::State& state)
{
    // 8 MiB covers the largest list, 1000 entries, each needing the entry, three strings and a
    // list node.
    Pool pool(8u << 20);
    encodeLoop(state, documentList(pool, static_cast<int>(state.range(0))), MSG_DOCUMENT_LIST);
}

void BM_DecodeDocumentList(benchmark::State& state)
{
    Pool pool(8u << 20);
    decodeLoop(state, encoded(documentList(pool, static_cast<int>(state.range(0))), MSG_DOCUMENT_LIST),
               MSG_DOCUMENT_LIST);
}

void BM_EncodePageChunk(benchmark::State& state)
{
    Pool pool(1u << 16);
    // The chunk is 65,536 octets, every one of them the same value.
    const std::vector<uint8_t> data(64 * 1024, 0x5A);
    encodeLoop(state, pageChunk(pool, data), MSG_DATA);
}

void BM_DecodePageChunk(benchmark::State& state)
{
    Pool pool(1u << 16);
    const std::vector<uint8_t> data(64 * 1024, 0x5A);
    decodeLoop(state, encoded(pageChunk(pool, data), MSG_DATA), MSG_DATA);
}

void BM_EncodeServiceDescription(benchmark::State& state)
{
    Pool pool(1u << 20);
    encodeLoop(state, serviceDescription(pool), MSG_SERVICE_DESCRIPTION);
}

void BM_DecodeServiceDescription(benchmark::State& state)
{
    Pool pool(1u << 20);
    decodeLoop(state, encoded(serviceDescription(pool), MSG_SERVICE_DESCRIPTION), MSG_SERVICE_DESCRIPTION);
}

} // namespace

// Each Arg becomes state.range(0), the number of list entries, so the list is measured at 100 and
// at 1000.
BENCHMARK(BM_EncodeDocumentList)->Arg(100)->Arg(1000);
BENCHMARK(BM_DecodeDocumentList)->Arg(100)->Arg(1000);
BENCHMARK(BM_EncodePageChunk);
BENCHMARK(BM_DecodePageChunk);
BENCHMARK(BM_EncodeServiceDescription);
BENCHMARK(BM_DecodeServiceDescription);

// Supplies main(), which reads the benchmark library's command-line flags and runs every benchmark
// registered above.
BENCHMARK_MAIN();
