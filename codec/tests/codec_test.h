// Helpers of the codec's unit tests: byte strings, an owned arena, and decode/encode wrappers.
#pragma once

#include "msgcodec.h"
#include "msgtypes.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace codectest
{

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(std::initializer_list<int> list)
{
    Bytes b;
    for (int v : list)
        b.push_back(static_cast<uint8_t>(v));
    return b;
}

inline std::string hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
inline std::string hex(const Bytes& b)
{
    return hex(b.data(), b.size());
}

// An arena over memory owned by the test.
struct Arena {
    explicit Arena(size_t size = 1 << 20)
        : memory(size, 0xCD), record{memory.data(), memory.data(), static_cast<uint32_t>(size)}
    {
    }
    void reset() { record.next = record.base; }
    std::vector<uint8_t> memory;
    AsnArena record;
};

struct Decoded {
    AsnStatus status{};
    void* value = nullptr;
    template <typename T> T* as() const { return static_cast<T*>(value); }
};

inline Decoded decodeAs(int number, const Bytes& input, Arena& arena)
{
    Decoded d;
    AsnInput in{0, 0, input.data(), static_cast<uint32_t>(input.size())};
    decode(&d.value, &in, &arena.record, number, &d.status);
    return d;
}

// Encodes and returns the octets (empty with ok = false on failure).
inline Bytes encodeAs(int number, void* value, bool* ok = nullptr)
{
    AsnOutput out{};
    const int32_t r = encode(value, &out, number);
    if (ok)
        *ok = r == 1;
    if (r != 1 || out.data == nullptr)
        return {};
    Bytes b(out.data, out.data + out.written);
    slmFreeBuffer(out.data);
    return b;
}

// A primitive OCTET STRING value over s, which must outlive it.
inline AsnOctetString octets(std::string_view s)
{
    AsnOctetString v{};
    v.octets = reinterpret_cast<const uint8_t*>(s.data());
    v.count = static_cast<uint32_t>(s.size());
    return v;
}

inline std::string text(const AsnOctetString* s)
{
    return s == nullptr ? std::string("<null>")
                        : std::string(reinterpret_cast<const char*>(s->octets), s->count);
}

} // namespace codectest
