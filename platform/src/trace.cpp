// trace.cpp - the protocol trace file: opened once, written a line at a time with O_APPEND so that
// the lines of several processes sharing the file never interleave.
#include "platform/trace.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{

int openTrace()
{
    const char* path = std::getenv("PW_TRACE");
    if (path == nullptr || *path == '\0')
        return -1;
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

int traceFd()
{
    static const int fd = openTrace();
    return fd;
}

} // namespace

extern "C" {

int pfTraceOn(void)
{
    return traceFd() >= 0 ? 1 : 0;
}

void pfTraceWrite(const char* component, const char* text)
{
    const int fd = traceFd();
    if (fd < 0)
        return;
    timeval now{};
    gettimeofday(&now, nullptr);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long>(now.tv_usec / 1000));
    std::string line = std::string(stamp) + " " + std::to_string(::getpid()) + " " +
                       (component != nullptr ? component : "-") + " " + (text != nullptr ? text : "") + "\n";
    // One write per line: O_APPEND keeps lines of several processes apart.
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
}

} // extern "C"
