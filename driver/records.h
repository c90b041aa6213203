// Helpers for the driver's records shared by its modules: text fields cut without splitting a
// UTF-8 character, the octets of a decoded OCTET STRING (primitive or constructed), and a list of
// records handed out as one movable memory block.
#pragma once

#include <msgcodec.h>
#include <platform/memory.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scandrv
{

// Writes text into a fixed field, cut to at most maxOctets (and the field's room for its
// terminator) without splitting a UTF-8 character; the rest of the field is zero.
template <size_t N> void copyText(char (&field)[N], std::string_view text, size_t maxOctets = N - 1)
{
    size_t n = std::min({text.size(), maxOctets, N - 1});
    while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), n);
}

// The text of a fixed field up to its terminator (or its whole width).
template <size_t N> std::string_view fieldText(const char (&field)[N])
{
    return std::string_view(field, strnlen(field, N));
}

// The octets of a decoded OCTET STRING, its segments joined when it is constructed; nothing when
// the value is missing or malformed, or nests deeper than a scanner has reason to.
inline std::optional<std::string> octetsOf(const AsnOctetString* s, int depth = 0)
{
    constexpr int kMaxSegmentDepth = 8;
    if (s == nullptr || depth > kMaxSegmentDepth)
        return std::nullopt;
    if (s->constructed == 0) {
        if (s->count != 0 && s->octets == nullptr)
            return std::nullopt;
        return std::string(reinterpret_cast<const char*>(s->octets), s->count);
    }
    if (s->segments == nullptr)
        return std::nullopt;
    std::string out;
    for (const AsnListNode* n = s->segments->head; n != nullptr; n = n->next) {
        std::optional<std::string> part = octetsOf(static_cast<const AsnOctetString*>(n->element), depth + 1);
        if (!part)
            return std::nullopt;
        out += *part;
    }
    return out;
}

// The first entrySize octets of every record, one after the other, in a new movable block; 0 when
// there are none or the block cannot be allocated.
template <typename T> PfMemory toBlock(const std::vector<T>& items, size_t entrySize = sizeof(T))
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (items.empty() || entrySize > sizeof(T))
        return 0;
    PfMemory block = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, items.size() * entrySize);
    auto* out = block != 0 ? static_cast<uint8_t*>(pfGlobalLock(block)) : nullptr;
    if (out == nullptr) {
        if (block != 0)
            pfGlobalFree(block);
        return 0;
    }
    for (size_t i = 0; i < items.size(); ++i)
        std::memcpy(out + i * entrySize, &items[i], entrySize);
    pfGlobalUnlock(block);
    return block;
}

} // namespace scandrv
