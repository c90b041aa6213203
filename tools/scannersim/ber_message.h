// The mailbox messages as the scanner sees them: which message number an application tag
// stands for, and owning wrappers around the codec's decode and encode.
#pragma once

#include "msgcodec.h"
#include "msgtypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scannersim
{

using Bytes = std::vector<uint8_t>;

// The message number whose application tag has the given number, or nothing.
std::optional<int> messageNumberOfTag(uint32_t applicationTag);

// A short name of a message number for the log ("list-mailboxes", "data", ... "message-54").
std::string messageName(int number);

// Memory for codec values: decoded values and the list nodes of values being encoded.
class Arena
{
  public:
    explicit Arena(std::size_t size);
    AsnArena* get() { return &record_; }
    std::size_t size() const { return record_.size; }

  private:
    std::unique_ptr<uint8_t[]> memory_;
    AsnArena record_{};
};

// A decoded value with the arena it lives in.  The value points into the input, which must
// outlive it.
struct Decoded {
    int number = -1;       // message number
    void* value = nullptr; // null when decoding failed
    AsnStatus status{};    // the codec's status of the last attempt
    std::unique_ptr<Arena> arena;

    bool ok() const { return value != nullptr; }
    template <typename T> const T* as() const { return static_cast<const T*>(value); }
};

// Decodes bytes as message number `number`.  Success means severity 0: a warning counts as a
// failure, as a scanner takes nothing it cannot read exactly.  An exhausted arena is enlarged and
// the decode repeated, up to a bound that the input's length justifies.
Decoded decodeAs(int number, std::span<const uint8_t> bytes);

// The outer identifier of a message as DecodeMsgHeader reads it.
struct MessageHeader {
    std::optional<int> number; // message number of the application tag, if it is one
    uint32_t tag = 0;          // application tag number (0 when the identifier is not one)
    int32_t requestId = 0;     // 0 when it cannot be read
    bool readable = false;     // the header decoded at all
};
MessageHeader readHeader(std::span<const uint8_t> bytes);

// Encodes value as message number `number`; empty when the codec refuses (which for the values
// this simulator builds means a fault in the simulator itself).
Bytes encodeAs(int number, void* value);

// An OCTET STRING value over text, which must outlive it.
AsnOctetString octetsOf(std::string_view text);
AsnOctetString octetsOf(std::span<const uint8_t> bytes);

} // namespace scannersim
