// UTF-8 character stepping and ASCII case folding for the system's "double-byte" rules.
#include "platform/text.h"

#include <cstdint>

namespace
{

constexpr bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Octets of a well-formed UTF-8 sequence at s, or 1 for an invalid lead octet or a
// truncated or malformed sequence (the octet then counts as a character of its own).
size_t sequenceSize(const unsigned char* s)
{
    unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    size_t n;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second octet
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            low = 0xA0; // no overlong forms
        if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else {
        return 1;
    }
    if (s[1] < low || s[1] > high)
        return 1;
    // A NUL is no continuation octet, so these checks never read past the terminator.
    for (size_t i = 2; i < n; ++i) {
        if (!isContinuation(s[i]))
            return 1;
    }
    return n;
}

} // namespace

extern "C" {

size_t pfCharSize(const char* s)
{
    if (s == nullptr || *s == '\0')
        return 0;
    return sequenceSize(reinterpret_cast<const unsigned char*>(s));
}

const char* pfCharNext(const char* s)
{
    if (s == nullptr)
        return nullptr;
    return s + pfCharSize(s);
}

const char* pfCharPrev(const char* start, const char* p)
{
    if (start == nullptr || p == nullptr || p <= start)
        return start;
    const char* prev = start;
    for (const char* q = start; q < p && *q != '\0';) {
        prev = q;
        q += pfCharSize(q);
    }
    return prev;
}

size_t pfFitOctets(const char* s, size_t maxOctets)
{
    if (s == nullptr)
        return 0;
    size_t used = 0;
    while (s[used] != '\0') {
        size_t n = pfCharSize(s + used);
        if (used + n > maxOctets)
            break;
        used += n;
    }
    return used;
}

int pfStrICmp(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    auto fold = [](unsigned char c) -> int { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    for (;; ++a, ++b) {
        int ca = fold(static_cast<unsigned char>(*a));
        int cb = fold(static_cast<unsigned char>(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

} // extern "C"
