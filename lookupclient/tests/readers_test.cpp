// What the client library reads from the lookup service: the head of a mailbox message (tag and
// request id) and the record in the transfer area (data, close notice, a request to let the area
// go), never reading outside the octets it is given.
#include <gtest/gtest.h>

#include <lookupwire.hpp>

#include <string>
#include <vector>

#include "tag.h"
#include "transfer_reader.h"

namespace
{

using slmc::TransferRecord;

TEST(MessageHead, TagAndRequestId)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t tag; // -1: no message head
        int32_t requestId;
    };
    const Case cases[] = {
        {"acknowledge", {0x60, 0x05, 0x30, 0x03, 0x02, 0x01, 0x07}, 0, 7},
        {"error reply", {0x61, 0x06, 0x30, 0x04, 0x02, 0x02, 0x01, 0x00}, 1, 256},
        {"page header, high tag", {0x7F, 0x65, 0x05, 0x30, 0x03, 0x02, 0x01, 0x2A}, 101, 42},
        {"data, long length", {0x7F, 0x66, 0x81, 0x05, 0x30, 0x03, 0x02, 0x01, 0x01}, 102, 1},
        {"negative request id", {0x60, 0x05, 0x30, 0x03, 0x02, 0x01, 0xFF}, 0, -1},
        {"indefinite length", {0x60, 0x80, 0x30, 0x03, 0x02, 0x01, 0x05, 0x00, 0x00}, 0, 5},
        {"universal SEQUENCE", {0x30, 0x03, 0x02, 0x01, 0x01}, -1, 0},
        {"length past the end", {0x60, 0x7F, 0x30, 0x03, 0x02, 0x01, 0x01}, -1, 0},
        {"INTEGER of 5 octets", {0x60, 0x09, 0x30, 0x07, 0x02, 0x05, 1, 2, 3, 4, 5}, -1, 0},
        {"INTEGER of no octets", {0x60, 0x04, 0x30, 0x02, 0x02, 0x00}, -1, 0},
        {"length of five octets", {0x60, 0x85, 0, 0, 0, 0, 7}, -1, 0},
        {"cut high tag", {0x7F, 0x80}, -1, 0},
        {"empty", {}, -1, 0},
    };
    for (const Case& c : cases) {
        auto head = slmc::readMessageHead(c.bytes);
        EXPECT_EQ(head.has_value(), c.tag >= 0) << c.what;
        if (head && c.tag >= 0) {
            EXPECT_EQ(head->tag, c.tag) << c.what;
            EXPECT_EQ(head->requestId, c.requestId) << c.what;
        }
    }
}

std::vector<uint8_t> area(uint32_t length, uint32_t handle, std::vector<uint8_t> rest, size_t size)
{
    std::vector<uint8_t> a(size, 0xEE);
    if (size >= 8) {
        slmwire::transfer::putLe32(a.data(), length);
        slmwire::transfer::putLe32(a.data() + 4, handle);
    }
    std::copy(rest.begin(), rest.begin() + static_cast<long>(std::min(rest.size(), size > 8 ? size - 8 : 0)),
              a.begin() + 8);
    return a;
}

TEST(TransferRecord, KindsAndBounds)
{
    const uint32_t close = slmwire::transfer::kCloseMarker;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        TransferRecord::Kind kind;
        uint32_t session;
        std::string data; // Data: the octets; Close: the reason as text
    };
    const Case cases[] = {
        {"data", area(3, 7, {'a', 'b', 'c'}, 64), TransferRecord::Data, 7, "abc"},
        {"data filling the area", area(4, 9, {'w', 'x', 'y', 'z'}, 12), TransferRecord::Data, 9, "wxyz"},
        {"empty data", area(0, 2, {}, 8), TransferRecord::Data, 2, ""},
        {"close notice", area(close, 5, {7, 0, 0, 0}, 64), TransferRecord::Close, 5, "7"},
        {"close with a negative reason", area(close, 5, {0xFF, 0xFF, 0xFF, 0xFF}, 12), TransferRecord::Close,
         5, "-1"},
        {"close notice cut short", area(close, 5, {}, 10), TransferRecord::Invalid, 0, ""},
        {"one octet more than the area", area(5, 1, {}, 12), TransferRecord::Regrow, 1, ""},
        {"a length for a larger area", area(1u << 20, 0, {}, 64), TransferRecord::Regrow, 0, ""},
        {"just below the close marker", area(close - 1, 0, {}, 64), TransferRecord::Regrow, 0, ""},
        {"no header", std::vector<uint8_t>(7, 0), TransferRecord::Invalid, 0, ""},
        {"nothing", {}, TransferRecord::Invalid, 0, ""},
    };
    for (const Case& c : cases) {
        const TransferRecord r = slmc::readTransferRecord(c.bytes);
        EXPECT_EQ(r.kind, c.kind) << c.what;
        if (r.kind == TransferRecord::Invalid)
            continue;
        EXPECT_EQ(r.session, c.session) << c.what;
        if (r.kind == TransferRecord::Data) {
            EXPECT_EQ(std::string(r.data.begin(), r.data.end()), c.data) << c.what;
        }
        if (r.kind == TransferRecord::Close) {
            EXPECT_EQ(std::to_string(r.reason), c.data) << c.what;
        }
    }
}

} // namespace
