// Decoding of received calls: header checks, RPC version mismatch, record marking, and the rule that
// no announced length costs more memory than the record holds.  Every allocation of the process,
// the RPC runtime's included, is seen here: malloc and calloc are replaced (or, under
// AddressSanitizer, hooked), so the largest allocation made while a call decodes can be measured.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <lookupwire.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "local_api.h"
#include "peer_protocol.h"
#include "rpc_octets.h"
#include "rpcserver.h"

namespace
{
bool counting = false;
size_t largest = 0;
void note(size_t n)
{
    if (counting)
        largest = std::max(largest, n);
}
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator hooks (declared here: not every compiler ships their header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
namespace
{
void onAllocation(const volatile void*, size_t n)
{
    note(n);
}
void onRelease(const volatile void*) {}
const bool hooked = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease) != 0;
} // namespace
#else
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* malloc(size_t n) noexcept
{
    note(n);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) noexcept
{
    note(n * size);
    return __libc_calloc(n, size);
}
}
#endif

namespace
{

using slm::DecodedCall;
using slmwire::kLocalProgram;
using slmwire::kPeerProgram;

using slmtest::words;
using slmtest::operator+;

// A call header (xid 0x1234) and its arguments.
std::vector<uint8_t> call(uint32_t prog, uint32_t proc, std::vector<uint8_t> body = {}, uint32_t rpcvers = 2,
                          uint32_t vers = 2)
{
    return slmtest::callOctets(0x1234, prog, vers, proc, body, rpcvers);
}

const slm::ProgramTable& tableOf(uint32_t program)
{
    return program == kPeerProgram ? slm::peerProgramTable() : slm::localProgramTable();
}

DecodedCall decode(const std::vector<uint8_t>& record)
{
    uint32_t program =
        record.size() >= 16 ? ntohl(*reinterpret_cast<const uint32_t*>(record.data() + 12)) : 0;
    return slm::decodeCall(tableOf(program == kLocalProgram ? kLocalProgram : kPeerProgram), record.data(),
                           record.size());
}

TEST(DecodeCall, HeaderChecks)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        DecodedCall::Kind kind;
        accept_stat refusal;
    };
    const Case cases[] = {
        {"RPC version 3", call(kPeerProgram, 0, {}, 3), DecodedCall::RpcMismatch, SUCCESS},
        {"RPC version 1 on the local program", call(kLocalProgram, 0, {}, 1), DecodedCall::RpcMismatch,
         SUCCESS},
        {"unknown program", call(123456, 0), DecodedCall::Refused, PROG_UNAVAIL},
        {"unknown version", call(kPeerProgram, 0, {}, 2, 3), DecodedCall::Refused, PROG_MISMATCH},
        {"unknown procedure", call(kPeerProgram, 8), DecodedCall::Refused, PROC_UNAVAIL},
        {"local procedure 14", call(kLocalProgram, 14), DecodedCall::Refused, PROC_UNAVAIL},
        {"a reply", words({0x1234, 1, 0, 0, 0, 0}), DecodedCall::NotACall, SUCCESS},
        {"eleven octets", std::vector<uint8_t>(11, 0), DecodedCall::NotACall, SUCCESS},
        {"null call", call(kPeerProgram, 0), DecodedCall::Ok, SUCCESS},
        {"local registration", call(kLocalProgram, 13, words({4711})), DecodedCall::Ok, SUCCESS},
    };
    for (const Case& c : cases) {
        DecodedCall d = decode(c.record);
        EXPECT_EQ(d.kind, c.kind) << c.what;
        if (c.kind == DecodedCall::Refused) {
            EXPECT_EQ(d.refusal, c.refusal) << c.what;
        }
        if (c.kind != DecodedCall::NotACall) {
            EXPECT_EQ(d.xid, 0x1234u) << c.what;
        }
        if (d.kind == DecodedCall::Ok)
            slm::releaseArgs(*d.entry, d.args);
    }
}

// Lengths inside the arguments that the record cannot hold fail to decode without their memory
// ever being taken; the same arguments with their octets present decode.
TEST(DecodeCall, AnnouncedLengthsCostNoMoreThanTheRecord)
{
    const std::vector<uint8_t> id = words({0x050A4D00, 0x0B000000, 0, 0});
    const uint32_t big = 16u << 20;
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        DecodedCall::Kind kind;
    };
    const Case cases[] = {
        // The 44-octet datagram: a query whose octets are said to be 16 MiB.
        {"peer query, 16 MiB announced", call(kPeerProgram, 3, words({big})), DecodedCall::GarbageArgs},
        {"peer query, 1 MiB announced", call(kPeerProgram, 3, words({1u << 20})), DecodedCall::GarbageArgs},
        {"peer query, one octet past the record", call(kPeerProgram, 3, words({5, 0x01020304})),
         DecodedCall::GarbageArgs},
        {"peer transfer, 1 MiB announced", call(kPeerProgram, 6, words({7, 1u << 20})),
         DecodedCall::GarbageArgs},
        {"peer open, password of 60000 octets announced",
         call(kPeerProgram, 4, words({1, 2, 1}) + id + words({0, 1, 60000})), DecodedCall::GarbageArgs},
        {"peer availability, 65536 handles announced", call(kPeerProgram, 7, id + words({65536})),
         DecodedCall::GarbageArgs},
        {"local search, 16 MiB announced", call(kLocalProgram, 4, id + words({big})),
         DecodedCall::GarbageArgs},
        {"local transfer beyond the bound", call(kLocalProgram, 8, words({1, big})),
         DecodedCall::GarbageArgs},
        {"local noop 12, 1 MiB announced", call(kLocalProgram, 12, words({0, 1u << 20})),
         DecodedCall::GarbageArgs},
        {"peer query, whole", call(kPeerProgram, 3, words({5, 0x01020304, 0x05000000})), DecodedCall::Ok},
        {"peer transfer, whole", call(kPeerProgram, 6, words({7, 4, 0xCAFEBABE})), DecodedCall::Ok},
        {"peer open with password",
         call(kPeerProgram, 4, words({1, 2, 1}) + id + words({0, 1, 2, 0x34370000, 0})), DecodedCall::Ok},
        {"local open without strings", call(kLocalProgram, 6, id + words({1, 1, 0, 0, 0, 4711})),
         DecodedCall::Ok},
    };
    for (const Case& c : cases) {
        largest = 0;
        counting = true;
        DecodedCall d = decode(c.record);
        counting = false;
        EXPECT_EQ(d.kind, c.kind) << c.what;
        // The fixed-size records of the call (header copy, argument record) are small; nothing may
        // grow with what the caller announced.
        EXPECT_LE(largest, std::max<size_t>(c.record.size(), 256)) << c.what;
        if (d.kind == DecodedCall::Ok)
            slm::releaseArgs(*d.entry, d.args);
    }
}

TEST(EncodeReply, RpcMismatchNamesVersionTwo)
{
    auto bytes = slm::encodeReply(0x77, slm::ReplyKind::RpcMismatch, SUCCESS);
    ASSERT_GE(bytes.size(), 4u + 24u);
    // After the room for the record mark: xid, REPLY, MSG_DENIED, RPC_MISMATCH, low, high.
    std::vector<uint32_t> w;
    for (size_t i = 4; i + 4 <= bytes.size(); i += 4)
        w.push_back(ntohl(*reinterpret_cast<const uint32_t*>(bytes.data() + i)));
    EXPECT_EQ(w, (std::vector<uint32_t>{0x77, 1, 1, 0, 2, 2}));
}

// Record marking: records in fragments and in pieces of any size come out whole; memory follows
// the octets received, not what a mark announces; a record over the bound closes the connection.
TEST(RecordMarking, FragmentsPiecesAndBounds)
{
    const std::vector<uint8_t> stream = words({5}) + std::vector<uint8_t>{1, 2, 3, 4, 5} +
                                        words({0x80000002}) + std::vector<uint8_t>{6, 7} +
                                        words({0x80000001}) + std::vector<uint8_t>{8};
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, stream.size()}) {
        slm::RecordReader reader;
        std::vector<std::vector<uint8_t>> records;
        for (size_t at = 0; at < stream.size(); at += piece) {
            const size_t n = std::min(piece, stream.size() - at);
            ASSERT_TRUE(slm::feedRecords(reader, stream.data() + at, n, [&](std::vector<uint8_t>& r) {
                records.push_back(r);
                return true;
            }));
        }
        EXPECT_EQ(records, (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4, 5, 6, 7}, {8}})) << piece;
        EXPECT_FALSE(reader.holding());
    }

    slm::RecordReader held;
    const auto mark =
        words({0x80000000u | static_cast<uint32_t>(slm::kMaxRecordSize)}) + std::vector<uint8_t>(10, 9);
    EXPECT_TRUE(slm::feedRecords(held, mark.data(), mark.size(), [](auto&) { return true; }));
    EXPECT_TRUE(held.holding());
    EXPECT_LT(held.record.capacity(), 4096u);

    for (uint32_t announced : {static_cast<uint32_t>(slm::kMaxRecordSize + 1), 0x7FFFFFFFu}) {
        slm::RecordReader r;
        auto m = words({0x80000000u | announced});
        EXPECT_FALSE(slm::feedRecords(r, m.data(), m.size(), [](auto&) { return true; })) << announced;
    }
    // Fragments that together pass the bound.
    slm::RecordReader r;
    const uint32_t half = static_cast<uint32_t>(slm::kMaxRecordSize / 2 + 1);
    std::vector<uint8_t> first = words({half}) + std::vector<uint8_t>(half, 0);
    auto second = words({0x80000000u | half});
    EXPECT_TRUE(slm::feedRecords(r, first.data(), first.size(), [](auto&) { return true; }));
    EXPECT_FALSE(slm::feedRecords(r, second.data(), second.size(), [](auto&) { return true; }));
}

} // namespace
