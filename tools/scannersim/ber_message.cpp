// Maps application tags to message numbers and wraps the codec for the simulator.
#include "ber_message.h"

#include <array>

namespace scannersim
{

namespace
{

struct MessageTag {
    int number;            // message number of the codec
    uint32_t tag;          // its application tag number
    std::string_view name; // for the log
};

// Every message of the catalogue with its application tag; named where the mailbox protocol
// gives it a role.
constexpr std::array<MessageTag, 44> kMessageTags{{
    // Columns: message number, application tag, name.
    {52, 0, "acknowledge"},
    {53, 1, "error"},
    {54, 100, ""},
    {55, 101, "page-header"},
    {57, 102, "data"},
    {58, 103, "continue"},
    {59, 200, ""},
    {61, 201, ""},
    {63, 202, "set-parameters"},
    {66, 300, ""},
    {67, 301, ""},
    {68, 302, ""},
    {69, 303, ""},
    {70, 304, ""},
    {71, 305, ""},
    {72, 306, ""},
    {73, 307, ""},
    {74, 308, ""},
    {75, 309, ""},
    {76, 310, ""},
    {77, 311, ""},
    {78, 312, ""},
    {79, 313, ""},
    {80, 314, ""},
    {81, 400, ""},
    {82, 401, ""},
    {84, 402, ""},
    {85, 403, ""},
    {86, 999, "invoke"},
    {87, 10000, ""},
    {88, 10001, ""},
    {89, 12000, ""},
    {90, 12001, ""},
    {91, 11000, "retrieve-page"},
    {92, 11001, ""},
    {93, 11004, "delete-document"},
    {94, 11006, ""},
    {95, 11007, ""},
    {96, 11005, ""},
    {97, 11008, ""},
    {98, 11009, ""},
    {99, 11003, "list-mailboxes"},
    {100, 11010, ""},
    {101, 11002, ""},
}};

} // namespace

std::optional<int> messageNumberOfTag(uint32_t applicationTag)
{
    for (const MessageTag& m : kMessageTags)
        if (m.tag == applicationTag)
            return m.number;
    return std::nullopt;
}

std::string messageName(int number)
{
    for (const MessageTag& m : kMessageTags)
        if (m.number == number && !m.name.empty())
            return std::string(m.name);
    return "message-" + std::to_string(number);
}

Arena::Arena(std::size_t size) : memory_(new uint8_t[size]())
{
    record_.base = memory_.get();
    record_.next = memory_.get();
    record_.size = static_cast<uint32_t>(size);
}

Decoded decodeAs(int number, std::span<const uint8_t> bytes)
{
    Decoded d;
    d.number = number;
    if (bytes.size() > UINT32_MAX)
        return d;
    // Decoded values take a few words per encoded element; an element takes at least two octets,
    // so 16 times the input plus a little covers every valid input.  The bound stops a hostile
    // input from making us grow without end.
    const std::size_t limit = 16 * bytes.size() + 65536;
    AsnInput in{0, 0, bytes.data(), static_cast<uint32_t>(bytes.size())};
    for (std::size_t size = 4096 + 4 * bytes.size(); size <= limit; size *= 2) {
        d.arena = std::make_unique<Arena>(size);
        void* result = nullptr;
        decode(&result, &in, d.arena->get(), number, &d.status);
        if (d.status.severity == ASN_SEVERITY_SUCCESS) {
            d.value = result;
            return d;
        }
        if (!(d.status.severity == ASN_SEVERITY_ERROR && d.status.code == ASN_ERR_ARENA))
            return d;
    }
    return d;
}

MessageHeader readHeader(std::span<const uint8_t> bytes)
{
    MessageHeader h;
    if (bytes.size() > UINT32_MAX)
        return h;
    AsnTag id{};
    int32_t requestId = 0;
    if (DecodeMsgHeader(&id, &requestId, bytes.data(), static_cast<uint32_t>(bytes.size())) != 1 ||
        id.length < 1)
        return h;
    h.readable = true;
    h.requestId = requestId;
    // Application class, constructed: 0x60 | number below 31, or 0x7F and base-128 octets.
    const uint8_t first = id.octets[0];
    if ((first & 0xE0) != 0x60)
        return h;
    uint32_t tag = first & 0x1F;
    if (tag == 0x1F) {
        tag = 0;
        for (int i = 1; i < id.length && i < 4; ++i)
            tag = (tag << 7) | (id.octets[i] & 0x7F);
    }
    h.tag = tag;
    h.number = messageNumberOfTag(tag);
    return h;
}

Bytes encodeAs(int number, void* value)
{
    AsnOutput out{};
    if (encode(value, &out, number) != 1 || out.data == nullptr)
        return {};
    Bytes b(out.data, out.data + out.written);
    slmFreeBuffer(out.data);
    return b;
}

AsnOctetString octetsOf(std::string_view text)
{
    return octetsOf(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

AsnOctetString octetsOf(std::span<const uint8_t> bytes)
{
    AsnOctetString v{};
    v.octets = bytes.data();
    v.count = static_cast<uint32_t>(bytes.size());
    return v;
}

} // namespace scannersim
