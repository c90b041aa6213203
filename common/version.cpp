// Comparison of dotted version strings part by part as numbers.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "commonlib.h"

namespace commonlib
{

namespace
{

// Characters beyond the 255th are ignored before splitting.
constexpr std::size_t kMaxVersionLength = 255;
// Parts after the tenth are dropped.
constexpr std::size_t kMaxParts = 10;

// value starts all zeros, so positions past count compare as 0. For example, "1.2" against "1.2.0"
// compares 0 with 0 in the third place.
struct VersionParts {
    std::array<int64_t, kMaxParts> value{};
    std::size_t count = 0;
};

// Leading decimal digits (after blanks and a sign) as a number; anything else gives 0.
// Saturates instead of overflowing on absurdly long parts.
int64_t partValue(std::string_view part)
{
    std::size_t i = 0;
    while (i < part.size() && (part[i] == ' ' || part[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-'))
        negative = part[i++] == '-';
    int64_t value = 0;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (part[i] - '0'), INT64_C(1) << 40);
    return negative ? -value : value;
}

VersionParts splitVersion(const char* text)
{
    VersionParts parts;
    if (text == nullptr)
        return parts;
    std::string_view rest(text);
    rest = rest.substr(0, std::min(rest.size(), kMaxVersionLength));
    while (!rest.empty() && parts.count < kMaxParts) {
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        // With no dot this is the last part, and rest becomes empty, which ends the loop.
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
        // "2..1" yields parts 2 and 1, the same as "2.1".
        if (part.empty())
            continue;
        parts.value[parts.count++] = partValue(part);
    }
    return parts;
}

} // namespace

} // namespace commonlib

extern "C" int TevComCompStrVersion(const char* a, const char* b)
{
    const auto left = commonlib::splitVersion(a);
    const auto right = commonlib::splitVersion(b);
    // Compares over the longer list, where missing parts count as 0.
    const std::size_t count = std::max(left.count, right.count);
    for (std::size_t i = 0; i < count; ++i) {
        if (left.value[i] != right.value[i])
            return left.value[i] < right.value[i] ? -1 : 1;
    }
    return 0;
}
