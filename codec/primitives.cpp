// The exported identifier and length primitives, and the message-header reader built on them.
#include "ber.h"
#include "msgcodec.h"

#include <cstring>

using msgcodec::Ident;
namespace ber = msgcodec::ber;

namespace
{

// The octets from *position to the end of the input, or false when there are none to read.
bool remaining(const AsnInput* input, const uint32_t* position, const uint8_t*& p, const uint8_t*& end)
{
    // Fails when the position is already at or past input->length, so callers never read beyond
    // the input; on success p and end bound the unread octets.
    if (input == nullptr || position == nullptr || input->data == nullptr || *position >= input->length)
        return false;
    p = input->data + *position;
    end = input->data + input->length;
    return true;
}

} // namespace

extern "C" {

// Compares the next tag->length octets with tag->octets without moving the position. A zero or
// negative tag length matches anything and returns 1, while a null tag, a length over 4 or too few
// remaining octets returns 0.
int32_t chk_id(const AsnInput* input, const uint32_t* position, const AsnTag* tag)
{
    if (tag == nullptr)
        return 0;
    if (tag->length <= 0)
        return 1;
    const uint8_t* p;
    const uint8_t* end;
    if (tag->length > 4 || !remaining(input, position, p, end))
        return 0;
    if (static_cast<uint32_t>(tag->length) > static_cast<size_t>(end - p))
        return 0;
    return std::memcmp(p, tag->octets, static_cast<size_t>(tag->length)) == 0 ? 1 : 0;
}

// On success moves *position past one identifier as parsed by ber::readIdent; on failure the
// position is left unchanged.
int32_t skp_id(const AsnInput* input, uint32_t* position)
{
    const uint8_t* p;
    const uint8_t* end;
    if (!remaining(input, position, p, end))
        return 0;
    Ident id;
    const uint8_t* next = ber::readIdent(p, end, id);
    if (next == nullptr)
        return 0;
    *position += static_cast<uint32_t>(next - p);
    return 1;
}

// An indefinite length increments *indefinite rather than setting it, so a caller can count them
// over several calls; *length and *position change only when the length parses.
int32_t skp_len(const AsnInput* input, uint32_t* position, uint32_t* length, int32_t* indefinite)
{
    const uint8_t* p;
    const uint8_t* end;
    if (length == nullptr || indefinite == nullptr || !remaining(input, position, p, end))
        return 0;
    const uint8_t* start = p;
    uint32_t len = 0;
    const ber::LengthForm form = ber::readLength(p, end, len);
    if (form == ber::LengthForm::Bad)
        return 0;
    if (form == ber::LengthForm::Indefinite)
        ++*indefinite;
    *length = len;
    *position += static_cast<uint32_t>(p - start);
    return 1;
}

int32_t DecodeMsgHeader(AsnTag* id, int32_t* requestId, const uint8_t* encoding, uint32_t length)
{
    if (id == nullptr || requestId == nullptr)
        return 0;
    // Outputs are cleared first, so every failure leaves a zero-length id and a request id of 0.
    id->length = 0;
    std::memset(id->octets, 0, sizeof id->octets);
    *requestId = 0;
    if (encoding == nullptr)
        return 0;
    const uint8_t* p = encoding;
    const uint8_t* end = encoding + length;
    Ident outer, sequence, integer;
    uint32_t len = 0;
    // The expected layout is an outer identifier of at most four octets and its length, a second
    // identifier and length, then an INTEGER (tag 0x02) with a definite length of 1 to 4 that fits
    // in the input.
    const uint8_t* afterOuter = ber::readIdent(p, end, outer);
    if (afterOuter == nullptr || outer.len > 4)
        return 0;
    p = afterOuter;
    if (ber::readLength(p, end, len) == ber::LengthForm::Bad)
        return 0;
    if ((p = ber::readIdent(p, end, sequence)) == nullptr ||
        ber::readLength(p, end, len) == ber::LengthForm::Bad)
        return 0;
    if ((p = ber::readIdent(p, end, integer)) == nullptr || integer.len != 1 || integer.key != 0x02)
        return 0;
    if (ber::readLength(p, end, len) != ber::LengthForm::Definite || len == 0 || len > 4 ||
        len > static_cast<size_t>(end - p))
        return 0;
    // The request id follows the INTEGER rules of the decoder: shortest form, at most four octets.
    if (len > 1 && ((p[0] == 0x00 && !(p[1] & 0x80)) || (p[0] == 0xFF && (p[1] & 0x80))))
        return 0;
    // Starting from all ones when the top bit is set sign-extends short values: the single octet
    // 0x85 gives 0xFFFFFF85, which is -123.
    uint32_t v = (p[0] & 0x80) ? 0xFFFFFFFFu : 0u;
    for (uint32_t i = 0; i < len; ++i)
        v = (v << 8) | p[i];
    *requestId = static_cast<int32_t>(v);
    id->length = outer.len;
    // Writes outer.key big-endian, so a two-octet key 0xBF21 becomes octets BF 21.
    for (int k = 0; k < outer.len; ++k)
        id->octets[k] = static_cast<uint8_t>(outer.key >> (8 * (outer.len - 1 - k)));
    return 1;
}

} // extern "C"
