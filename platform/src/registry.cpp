// The registry stand-in: typed values read from and written to one INI-format file.
#include "platform/registry.h"

#include "host_internal.hpp"
#include "inifile.hpp"
#include "platform/error.h"
#include "platform/profile.h"
#include "platform/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// Value prefixes in the file.  "sz:" lets a string that starts with another prefix be stored.
constexpr std::string_view kDwordPrefix = "dword:";
// Multi-string items are joined by '|' after this prefix; decode and encode split and join on it.
constexpr std::string_view kMultiPrefix = "multi:";
constexpr std::string_view kStringPrefix = "sz:";

// The key under which the unnamed (default) value of a key path is kept.
constexpr const char* kDefaultValueName = "@";

// Case-insensitive, so "DWORD:" and "Multi:" are recognised as prefixes as well.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && pf::equalNoCase(text.substr(0, prefix.size()), prefix);
}

// Parses "N" (decimal) or "0xN" (hex) as a 32-bit unsigned value; false when malformed.
bool parseDword(std::string_view text, uint32_t& out)
{
    // Signs are rejected up front because strtoull would accept a leading '-' and return the
    // negated value wrapped around.
    std::string digits(pf::trimBlanks(text));
    if (digits.empty() || digits[0] == '-' || digits[0] == '+')
        return false;
    int base = 10;
    // The size check needs at least one digit after "0x"; a bare "0x" stays base 10, where
    // strtoull stops at the 'x' and the end check fails.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        base = 16;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(digits.c_str(), &end, base);
    // A value over 32 bits fails here, e.g. "4294967296"; trailing junk such as "12ab" leaves end
    // on 'a' and fails too.
    if (errno != 0 || end == nullptr || *end != '\0' || value > 0xFFFFFFFFull)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// A stored value as Windows lays it out.
struct TypedValue {
    uint32_t type = PF_REG_NONE;
    std::vector<unsigned char> data;
};

// The type comes from the prefix: "dword:" and "multi:" give those types, and anything else is a
// string, with at most one leading "sz:" stripped. A malformed number is the only failure.
bool decode(const std::string& raw, TypedValue& value)
{
    std::string_view text(raw);
    if (startsWithNoCase(text, kDwordPrefix)) {
        uint32_t number = 0;
        if (!parseDword(text.substr(kDwordPrefix.size()), number))
            return false;
        value.type = PF_REG_DWORD;
        // Stored little-endian: "dword:0x01020304" becomes the bytes 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            value.data.push_back(static_cast<unsigned char>(number >> (8 * i)));
        return true;
    }
    if (startsWithNoCase(text, kMultiPrefix)) {
        value.type = PF_REG_MULTI_SZ;
        text.remove_prefix(kMultiPrefix.size());
        // Each item gets its own NUL, and a final NUL closes the list: "multi:a|b" becomes
        // "a\0b\0\0".
        while (!text.empty()) {
            auto bar = text.find('|');
            std::string_view item = text.substr(0, bar);
            value.data.insert(value.data.end(), item.begin(), item.end());
            value.data.push_back(0);
            if (bar == std::string_view::npos)
                break;
            text.remove_prefix(bar + 1);
        }
        if (value.data.empty())
            value.data.push_back(0); // an empty list is two NULs, as Windows writes it
        value.data.push_back(0);
        return true;
    }
    // Only one "sz:" is removed, so "sz:dword:5" reads back as the string "dword:5".
    if (startsWithNoCase(text, kStringPrefix))
        text.remove_prefix(kStringPrefix.size());
    value.type = PF_REG_SZ;
    value.data.assign(text.begin(), text.end());
    value.data.push_back(0);
    return true;
}

// A null or empty value name maps to "@", so it shares its entry with a value actually named "@".
const char* valueKey(const char* valueName)
{
    return valueName == nullptr || *valueName == '\0' ? kDefaultValueName : valueName;
}

// The text stored for a value; false (with the error in code) when it cannot be written.
bool encode(uint32_t type, const void* data, uint32_t size, std::string& text, uint32_t& code)
{
    // Set first, so every false return below carries the invalid-parameter code.
    code = PF_ERROR_INVALID_PARAMETER;
    const char* bytes = static_cast<const char*>(data);
    if (bytes == nullptr && size > 0)
        return false;
    switch (type) {
    case PF_REG_SZ: {
        // strnlen stops at the first NUL or at size, so the caller's buffer need not contain a
        // terminator within size.
        std::string value(bytes == nullptr ? "" : std::string(bytes, strnlen(bytes, size)));
        // A string that looks prefixed gets "sz:" in front so decode returns it unchanged:
        // "dword:5" is stored as "sz:dword:5".
        if (startsWithNoCase(value, kDwordPrefix) || startsWithNoCase(value, kMultiPrefix) ||
            startsWithNoCase(value, kStringPrefix))
            value.insert(0, kStringPrefix);
        // The file trims values and drops one pair of quotes; enclosing quotes keep the value whole.
        if (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                               value.back() == '\t' || value.front() == '"' || value.front() == '\''))
            value = "\"" + value + "\"";
        text = value;
        return true;
    }
    case PF_REG_DWORD: {
        if (size != 4)
            return false;
        const auto* b = static_cast<const unsigned char*>(data);
        // The top byte is widened before the 24-bit shift so that it is not shifted as a signed
        // int; the number is written in decimal.
        uint32_t number = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        text = std::string(kDwordPrefix) + std::to_string(number);
        return true;
    }
    case PF_REG_MULTI_SZ: {
        text = kMultiPrefix;
        std::string_view rest(bytes == nullptr ? "" : bytes, size);
        bool first = true;
        // Reading stops at an empty item (the double NUL) or at the end of size: "a\0b\0\0" is
        // written as "multi:a|b".
        while (!rest.empty() && rest[0] != '\0') {
            auto nul = rest.find('\0');
            std::string_view item = rest.substr(0, nul);
            if (item.find('|') != std::string_view::npos)
                return false; // '|' separates the items in the file
            if (!first)
                text += '|';
            text += item;
            first = false;
            if (nul == std::string_view::npos)
                break;
            rest.remove_prefix(nul + 1);
        }
        return true;
    }
    default:
        return false;
    }
}

// Per-thread storage keeps the returned pointer valid until the same thread calls pfRegistryFile
// again.
thread_local std::string registryFileAnswer;

} // namespace

extern "C" {

// A null data pointer only reports the type and the needed size. A buffer that is too small gets
// PF_ERROR_MORE_DATA with nothing copied, but *size still receives the needed size. For example,
// "hi" needs 3 bytes, so a size of 2 gives MORE_DATA and sets *size to 3.
uint32_t pfRegQueryValue(const char* keyPath, const char* valueName, uint32_t* type, void* data,
                         uint32_t* size)
{
    if (keyPath == nullptr || (data != nullptr && size == nullptr)) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return PF_ERROR_INVALID_PARAMETER;
    }
    std::string content;
    bool exists = false;
    if (!pf::readIniFile(pf::registryFilePath(), content, exists))
        return pfGetLastError();
    auto raw = pf::IniText(content).value(keyPath, valueKey(valueName));
    if (!raw) {
        // A missing section or key is reported as PF_ERROR_FILE_NOT_FOUND.
        pfSetLastError(PF_ERROR_FILE_NOT_FOUND);
        return PF_ERROR_FILE_NOT_FOUND;
    }
    TypedValue value;
    if (!decode(*raw, value)) {
        pfSetLastError(PF_ERROR_INVALID_DATA);
        return PF_ERROR_INVALID_DATA;
    }
    if (type != nullptr)
        *type = value.type;
    // The count includes the terminating NULs: one for a string and two at the end of a
    // multi-string.
    uint32_t needed = static_cast<uint32_t>(value.data.size());
    uint32_t result = PF_ERROR_SUCCESS;
    if (data != nullptr) {
        if (*size < needed)
            result = PF_ERROR_MORE_DATA;
        else
            std::memcpy(data, value.data.data(), needed);
    }
    if (size != nullptr)
        *size = needed;
    pfSetLastError(result);
    return result;
}

uint32_t pfRegSetValue(const char* keyPath, const char* valueName, uint32_t type, const void* data,
                       uint32_t size)
{
    std::string text;
    uint32_t code = PF_ERROR_SUCCESS;
    // Every rejection, including an empty key path or any encode failure, reports
    // PF_ERROR_INVALID_PARAMETER.
    if (keyPath == nullptr || *keyPath == '\0' || !encode(type, data, size, text, code)) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return PF_ERROR_INVALID_PARAMETER;
    }
    std::string file = pf::registryFilePath();
    if (!pfWriteProfileString(file.c_str(), keyPath, valueKey(valueName), text.c_str()))
        return pfGetLastError();
    return PF_ERROR_SUCCESS;
}

const char* pfRegistryFile(void)
{
    // The path is fetched again on each call, so the result follows the current registry file
    // path.
    registryFileAnswer = pf::registryFilePath();
    return registryFileAnswer.c_str();
}

} // extern "C"
