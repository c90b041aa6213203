// Private-profile functions: reads, writes and flushes of INI files with the Windows semantics.
#include "platform/profile.h"

#include "inifile.hpp"
#include "platform/error.h"
#include "platform/text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Copies value into out (size > 0), cut to size - 1 octets on a character boundary.
uint32_t copyValue(const std::string& value, char* out, uint32_t size)
{
    size_t n = value.size() < size ? value.size() : pfFitOctets(value.c_str(), size - 1);
    // A NUL inside the value ends it, as the caller reads a C string.
    n = std::min(n, std::strlen(value.c_str()));
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return static_cast<uint32_t>(n);
}

// Copies names as a NUL-separated list with a final extra NUL.  A list that does not fit
// is cut (never inside a character) and the result is size - 2.
uint32_t copyList(const std::vector<std::string>& names, char* out, uint32_t size)
{
    if (size < 2) {
        if (size == 1)
            out[0] = '\0';
        return 0;
    }
    size_t used = 0;
    for (const auto& name : names) {
        size_t need = name.size() + 1;
        if (used + need + 1 > size) {
            // Cut here: as much of this name as fits before the two final NULs.  The names so
            // far may fill all but the last octet; the second-last then becomes a NUL again.
            size_t start = std::min<size_t>(used, size - 2);
            size_t fit = pfFitOctets(name.c_str(), size - 2 - start);
            std::memcpy(out + start, name.data(), fit);
            std::memset(out + start + fit, 0, size - start - fit);
            return size - 2;
        }
        std::memcpy(out + used, name.c_str(), need);
        used += need;
    }
    out[used] = '\0';
    return static_cast<uint32_t>(used);
}

bool hasLineBreak(const char* text)
{
    return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

} // namespace

extern "C" {

uint32_t pfGetProfileString(const char* file, const char* section, const char* key, const char* defaultValue,
                            char* out, uint32_t size)
{
    if (out == nullptr || size == 0) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return 0;
    }
    out[0] = '\0';
    if (file == nullptr || *file == '\0') {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string content;
    bool exists = false;
    // An unreadable file reads as empty, as a missing one does; the last error tells which.
    uint32_t error = PF_ERROR_SUCCESS;
    if (!pf::readIniFile(file, content, exists))
        error = pfGetLastError();
    else if (!exists)
        error = PF_ERROR_FILE_NOT_FOUND;
    pf::IniText text(content);
    uint32_t copied;
    if (section == nullptr) {
        copied = copyList(text.sections(), out, size);
    } else if (key == nullptr) {
        copied = copyList(text.keys(section), out, size);
    } else {
        auto value = text.value(section, key);
        if (value) {
            copied = copyValue(*value, out, size);
        } else {
            // As on Windows, the default loses its trailing blanks.
            std::string fallback(defaultValue != nullptr ? defaultValue : "");
            while (!fallback.empty() && (fallback.back() == ' ' || fallback.back() == '\t'))
                fallback.pop_back();
            copied = copyValue(fallback, out, size);
            if (error == PF_ERROR_SUCCESS)
                error = PF_ERROR_FILE_NOT_FOUND;
        }
    }
    pfSetLastError(error);
    return copied;
}

int32_t pfGetProfileInt(const char* file, const char* section, const char* key, int32_t defaultValue)
{
    if (file == nullptr || section == nullptr || key == nullptr) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return defaultValue;
    }
    std::string content;
    bool exists = false;
    if (!pf::readIniFile(file, content, exists) || !exists)
        return defaultValue;
    auto value = pf::IniText(content).value(section, key);
    if (!value) {
        pfSetLastError(PF_ERROR_FILE_NOT_FOUND);
        return defaultValue;
    }
    pfSetLastError(PF_ERROR_SUCCESS);
    const char* p = value->c_str();
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t number = 0;
    // Saturates rather than wraps, so an oversized value never turns into its opposite.
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + (*p - '0');
        if (number > static_cast<int64_t>(INT32_MAX) + 1)
            number = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        number = -number;
    if (number > INT32_MAX)
        number = INT32_MAX;
    return static_cast<int32_t>(number);
}

int pfWriteProfileString(const char* file, const char* section, const char* key, const char* value)
{
    if (file == nullptr || *file == '\0' || section == nullptr) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A line break would end the line early and smuggle further lines into the file; a
    // ']' in a section name or an '=' in a key name would be read back as another name.
    bool badKey = key != nullptr && (pf::trimBlanks(key).empty() || pf::trimBlanks(key)[0] == '[' ||
                                     std::strchr(key, '=') != nullptr || hasLineBreak(key));
    if (badKey || hasLineBreak(section) || hasLineBreak(value) || std::strchr(section, ']') != nullptr ||
        pf::trimBlanks(section).empty()) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string sectionName(section);
    if (key == nullptr)
        return pf::updateIniFile(file, [&](pf::IniText& text) { return text.removeSection(sectionName); });
    std::string keyName(key);
    if (value == nullptr)
        return pf::updateIniFile(file,
                                 [&](pf::IniText& text) { return text.removeKey(sectionName, keyName); });
    std::string valueText(value);
    return pf::updateIniFile(file, [&](pf::IniText& text) {
        text.set(sectionName, keyName, valueText);
        return true;
    });
}

int pfFlushProfile(const char* file)
{
    return pf::flushIniFiles(file != nullptr ? file : "");
}

} // extern "C"
