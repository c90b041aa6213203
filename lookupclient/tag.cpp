// The application tag and request id at the head of a BER-encoded mailbox message.
#include "tag.h"

namespace slmc
{
namespace
{

// Reads a definite length at pos; nullopt when malformed or past the end.
std::optional<size_t> readLength(std::span<const uint8_t> b, size_t& pos)
{
    if (pos >= b.size())
        return std::nullopt;
    uint8_t first = b[pos++];
    if (first < 0x80)
        return first;
    if (first == 0x80) // the indefinite form: the content runs to its end-of-contents octets
        return b.size() - pos;
    size_t count = first & 0x7F;
    if (count > 4 || pos + count > b.size())
        return std::nullopt;
    size_t length = 0;
    for (size_t i = 0; i < count; ++i)
        length = length << 8 | b[pos++];
    return length;
}

} // namespace

std::optional<MessageHead> readMessageHead(std::span<const uint8_t> b)
{
    size_t pos = 0;
    if (b.empty() || (b[0] & 0xE0) != 0x60) // application class, constructed
        return std::nullopt;
    int64_t tag = b[pos++] & 0x1F;
    if (tag == 0x1F) { // high tag number form
        tag = 0;
        for (int i = 0;; ++i) {
            if (pos >= b.size() || i == 4)
                return std::nullopt;
            uint8_t octet = b[pos++];
            tag = tag << 7 | (octet & 0x7F);
            if (!(octet & 0x80))
                break;
        }
    }
    auto outer = readLength(b, pos);
    if (!outer || *outer > b.size() - pos)
        return std::nullopt;
    if (pos >= b.size() || b[pos++] != 0x30) // the SEQUENCE inside
        return std::nullopt;
    auto seq = readLength(b, pos);
    if (!seq || *seq > b.size() - pos)
        return std::nullopt;
    if (pos >= b.size() || b[pos++] != 0x02) // INTEGER
        return std::nullopt;
    auto intLength = readLength(b, pos);
    if (!intLength || *intLength < 1 || *intLength > 4 || *intLength > b.size() - pos)
        return std::nullopt;
    int32_t value = (b[pos] & 0x80) ? -1 : 0;
    for (size_t i = 0; i < *intLength; ++i)
        value = static_cast<int32_t>(static_cast<uint32_t>(value) << 8 | b[pos + i]);
    return MessageHead{static_cast<int32_t>(tag), value};
}

} // namespace slmc
