// Fuzz target for the text utilities that take strings out of settings files: version
// comparison, right trim and line-end replacement.  The input is split at its first NUL
// into two strings; the replacement writes into destinations of every small size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "commonlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string first = input.substr(0, split);
    const std::string second =
        split == std::string::npos ? std::string() : std::string(input.c_str() + split + 1);

    const int ab = TevComCompStrVersion(first.c_str(), second.c_str());
    const int ba = TevComCompStrVersion(second.c_str(), first.c_str());
    if (ab != -ba || ab < -1 || ab > 1)
        __builtin_trap();

    std::string trimmed = first;
    if (TevComStrTrimRight(trimmed.data()) != trimmed.data())
        __builtin_trap();
    if (std::strlen(trimmed.c_str()) > first.size())
        __builtin_trap();

    for (int room : {1, 2, 3, 7, 64}) {
        // Exactly room octets, so a write past the destination is caught by the sanitizers.
        std::vector<char> dest(static_cast<std::size_t>(room));
        if (TevComReplaceLFOfString(first.c_str(), second.c_str(), dest.data(), room) != 0)
            __builtin_trap();
        if (std::memchr(dest.data(), '\0', dest.size()) == nullptr)
            __builtin_trap();
    }
    return 0;
}
