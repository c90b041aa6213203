// Text utilities: line count of a text file, line-end replacement and right trim.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commonlib.h"
#include "platform/text.h"
#include "results.h"

namespace
{

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

extern "C" {

int TevComGetTextFileLines(const char* file, int* lines)
{
    if (file == nullptr || lines == nullptr)
        return TEVCOM_ERR_ARGUMENT;
    *lines = 0;
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file, "re"));
    if (!in)
        return commonlib::translateErrno(errno, TEVCOM_ERR_FILE);
    // One count per read of up to 4,095 characters, so an overlong line counts once per part.
    char buffer[4096];
    int count = 0;
    while (std::fgets(buffer, sizeof buffer, in.get()) != nullptr)
        ++count;
    if (std::ferror(in.get()))
        return commonlib::translateErrno(errno, TEVCOM_ERR_FILE);
    *lines = count;
    return TEVCOM_OK;
}

int TevComReplaceLFOfString(const char* src, const char* lineEnd, char* dest, int size)
{
    if (src == nullptr || lineEnd == nullptr || dest == nullptr || size < 1)
        return TEVCOM_ERR_ARGUMENT;
    const std::size_t endLength = strnlen(lineEnd, 2);
    std::size_t room = static_cast<std::size_t>(size) - 1;
    char* out = dest;
    for (const char* p = src; *p != '\0';) {
        const char* piece = p;
        std::size_t length = pfCharSize(p);
        if (*p == '\n' && (p == src || p[-1] != '\r')) {
            piece = lineEnd;
            length = endLength;
        }
        // Whole characters and whole line ends only: what does not fit is dropped.
        if (length > room)
            break;
        std::memcpy(out, piece, length);
        out += length;
        room -= length;
        p += pfCharSize(p);
    }
    *out = '\0';
    return TEVCOM_OK;
}

char* TevComStrTrimRight(char* s)
{
    if (s == nullptr)
        return nullptr;
    char* runStart = nullptr; // start of the current run of blanks
    for (char* p = s; *p != '\0'; p = const_cast<char*>(pfCharNext(p))) {
        if (pfCharSize(p) == 1 && isBlank(*p)) {
            if (runStart == nullptr)
                runStart = p;
        } else {
            runStart = nullptr;
        }
    }
    if (runStart != nullptr)
        *runStart = '\0';
    return s;
}

} // extern "C"
