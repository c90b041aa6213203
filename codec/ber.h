// BER building blocks shared by the primitives, the encoder and the decoder: identifiers, lengths and
// the aligned arena allocator.
#pragma once

#include "msgcodec.h"
#include "schema.h"

#include <cstdint>
#include <cstring>

namespace msgcodec::ber
{

// Reads one identifier starting at p (p < end).  Stores its octets (the first four, packed big-endian)
// and its full length in id, and returns the octet after it, or null when the input ends inside it.
// An identifier longer than four octets keeps its true length and so never equals a table entry.
inline const uint8_t* readIdent(const uint8_t* p, const uint8_t* end, Ident& id)
{
    if (p >= end)
        return nullptr;
    uint32_t key = *p;
    uint32_t len = 1;
    if ((*p & 0x1F) == 0x1F) {
        do {
            if (++p >= end)
                return nullptr;
            if (len < 4)
                key = (key << 8) | *p;
            ++len;
        } while (*p & 0x80);
    }
    id.key = key;
    id.len = static_cast<uint8_t>(len > 255 ? 255 : len);
    return p + 1;
}

enum class LengthForm { Definite, Indefinite, Bad };

// Reads a length at p (p < end) and advances p.  Long forms are big-endian; more octets than 32 bits
// hold (after leading zeros), more than remain, or the reserved first octet 0xFF give Bad and leave p.
inline LengthForm readLength(const uint8_t*& p, const uint8_t* end, uint32_t& length)
{
    if (p >= end)
        return LengthForm::Bad;
    const uint8_t first = *p;
    if (first < 0x80) {
        length = first;
        ++p;
        return LengthForm::Definite;
    }
    if (first == 0x80) {
        length = 0;
        ++p;
        return LengthForm::Indefinite;
    }
    if (first == 0xFF)
        return LengthForm::Bad;
    const uint32_t k = first & 0x7F;
    if (k > static_cast<size_t>(end - p - 1))
        return LengthForm::Bad;
    uint32_t v = 0;
    for (uint32_t i = 1; i <= k; ++i) {
        if (v > 0x00FFFFFF) // the next octet would shift significant bits out
            return LengthForm::Bad;
        v = (v << 8) | p[i];
    }
    length = v;
    p += k + 1;
    return LengthForm::Definite;
}

// Octets that the definite length of `length` takes on output.
constexpr uint32_t lengthOctets(uint64_t length)
{
    return length < 0x80 ? 1 : length <= 0xFF ? 2 : length <= 0xFFFF ? 3 : length <= 0xFFFFFF ? 4 : 5;
}

inline uint8_t* writeLength(uint8_t* p, uint32_t length)
{
    if (length < 0x80) {
        *p++ = static_cast<uint8_t>(length);
        return p;
    }
    const uint32_t k = lengthOctets(length) - 1;
    *p++ = static_cast<uint8_t>(0x80 | k);
    for (uint32_t i = k; i > 0; --i)
        *p++ = static_cast<uint8_t>(length >> (8 * (i - 1)));
    return p;
}

inline uint8_t* writeIdent(uint8_t* p, Ident id)
{
    for (int i = id.len - 1; i >= 0; --i)
        *p++ = static_cast<uint8_t>(id.key >> (8 * i));
    return p;
}

constexpr uintptr_t kArenaAlign = 8; // decoded values hold native pointers and doubles

// Takes count octets, starting on an 8-octet boundary, from the arena; null (arena unchanged) when they
// do not fit or the record is inconsistent.
inline void* arenaTake(AsnArena& arena, uint32_t count)
{
    if (arena.base == nullptr || arena.next == nullptr)
        return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(arena.base);
    const uintptr_t next = reinterpret_cast<uintptr_t>(arena.next);
    const uintptr_t end = base + arena.size;
    if (next < base || next > end)
        return nullptr;
    const uintptr_t start = (next + kArenaAlign - 1) & ~(kArenaAlign - 1);
    if (start > end || end - start < count)
        return nullptr;
    arena.next = arena.base + (start - base) + count;
    return arena.base + (start - base);
}

} // namespace msgcodec::ber
