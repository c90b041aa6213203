// Reading the application tag and request id at the head of a mailbox message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace slmc
{

struct MessageHead {
    int32_t tag;       // application tag number
    int32_t requestId; // the first INTEGER of the SEQUENCE
};

// Parses the outer application tag (constructed), its length, and the first
// element, which must be a universal INTEGER of 1 to 4 octets.  nullopt when
// the octets are no such message or a length runs past the end.
std::optional<MessageHead> readMessageHead(std::span<const uint8_t> bytes);

} // namespace slmc
