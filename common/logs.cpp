// The normal and abnormal logs: one line per call, rotated into a previous file at a size limit.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/profile.h"
#include "results.h"
#include "state.h"

namespace commonlib
{

namespace
{

// Settings section and the file names of one log: the current file and the file it is rotated
// into.
struct LogNames {
    const char* section;
    const char* current;
    const char* previous;
};

constexpr LogNames kNormalLog{"NormalLog", "QvnNml12.log", "QvnNml12.bak"};
constexpr LogNames kAbnormalLog{"AbnormalLog", "QvnAbn12.log", "QvnAbn12.bak"};
// Default rotation limit of 1 MiB; a LogMaxSize of 0 turns rotation off entirely.
constexpr int32_t kDefaultMaxSize = 1048576;
constexpr std::size_t kMessageSize = 1024;
// Room for an 18-character time stamp, up to 1023 message octets and CR LF: 18 + 1023 + 2 = 1043,
// which is within 1048.
constexpr std::size_t kLineSize = 1048;

// State of one log. Every field except enabled is read and written only under lock.
struct LogState {
    std::mutex lock;
    std::atomic<bool> enabled = true; // read before the lock: a switched-off log costs nothing
    bool settingsPending = true;
    char currentPath[TEVCOM_MAX_PATH] = {}; // a log path has at most 259 characters
    char previousPath[TEVCOM_MAX_PATH] = {};
    int fd = -1;
    uint64_t size = 0; // tracked size; its high half above 32 bits forces a rotation
    // The first write to an opened file takes its size from fstat; after that the size is kept by
    // adding each written length.
    bool sizeNotRead = true;
    uint32_t maxSize = 0;
    char message[kMessageSize] = {};
    char line[kLineSize] = {};
};

// Constant initialisation makes both states ready before the load-time constructor calls
// resetLogs.
constinit LogState g_normal{};
constinit LogState g_abnormal{};

// Clearing fd makes the next putLine reopen the file.
void closeFile(LogState& log)
{
    if (log.fd >= 0)
        ::close(log.fd);
    log.fd = -1;
}

// Opens the current file for appending.  The exclusive lock stands in for opening it shared for
// reading only: a second process that tries to write the same log gets a sharing failure.
int openFile(LogState& log, int extraFlags)
{
    const int fd = ::open(log.currentPath, O_RDWR | O_CREAT | O_CLOEXEC | extraFlags, 0644);
    if (fd < 0)
        return translateErrno(errno, TEVCOM_ERR_FILE);
    // LOCK_NB makes a log held by another process fail at once with TEVCOM_ERR_FILE instead of
    // blocking. fd stays -1, so the next call tries again.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return TEVCOM_ERR_FILE;
    }
    // Without O_APPEND, the end is found once here, and the lock keeps other writers from moving
    // it.
    if (::lseek(fd, 0, SEEK_END) < 0) {
        const int err = errno;
        ::close(fd);
        return translateErrno(err, TEVCOM_ERR_FILE);
    }
    log.fd = fd;
    return TEVCOM_OK;
}

// Reads Switch and LogMaxSize and builds the two paths; 1 when the log is switched off.
int loadSettings(LogState& log, const LogNames& names)
{
    const char* settings = g_state.fullPath[TEVCOM_INI_DIALOG];
    // Switch=0 disables the log for the rest of the process. The positive 1 is kept apart from the
    // negative error codes.
    if (pfGetProfileInt(settings, names.section, "Switch", 1) == 0) {
        log.enabled = false;
        return 1;
    }
    // A negative LogMaxSize wraps to a large limit: -1 gives 4294967295.
    log.maxSize =
        static_cast<uint32_t>(pfGetProfileInt(settings, names.section, "LogMaxSize", kDefaultMaxSize));
    // Without a per-user data folder the names would be relative to whatever folder the
    // process happens to run in.
    if (g_state.appDataFolder[0] == '\0')
        return TEVCOM_ERR_NO_INSTALL;
    if (int rc = joinPath(g_state.appDataFolder, names.current, log.currentPath); rc != 0)
        return rc;
    if (int rc = joinPath(g_state.appDataFolder, names.previous, log.previousPath); rc != 0)
        return rc;
    // Only a complete load clears the flag, so a missing data folder or a failed join is retried
    // on the next call.
    log.settingsPending = false;
    return TEVCOM_OK;
}

// Length of text without a multi-octet character that the cut at length split.
std::size_t dropCutCharacter(const char* text, std::size_t length)
{
    // Steps back over at most three UTF-8 continuation octets (10xxxxxx) to find the last lead
    // octet.
    std::size_t start = length;
    while (start > 0 && length - start < 3 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return length;
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    // Worked case: text ends E3 81, so start stops at E3, need is 3, and only 2 octets remain. The
    // result drops both octets. An ASCII lead needs 1 and is never dropped.
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length - (start - 1) < need ? start - 1 : length;
}

// "MM/DD hh:mm:ss.mmm" in local time.
std::size_t formatTimeStamp(char* out, std::size_t size)
{
    struct timeval now {
    };
    ::gettimeofday(&now, nullptr);
    struct tm local {
    };
    ::localtime_r(&now.tv_sec, &local);
    const int written =
        std::snprintf(out, size, "%02d/%02d %02d:%02d:%02d.%03d", local.tm_mon + 1, local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000));
    // snprintf returns the length it wanted, so the count is clamped to what the buffer holds.
    return written < 0 ? 0 : std::min(static_cast<std::size_t>(written), size - 1);
}

// The file is closed before the rename, and the old previous file is removed first. An unlink
// failure is ignored because a missing previous file is normal. If rename fails, fd stays -1 and
// the next call reopens the current file.
int rotate(LogState& log)
{
    closeFile(log);
    ::unlink(log.previousPath);
    if (::rename(log.currentPath, log.previousPath) != 0)
        return TEVCOM_ERR_FILE;
    // O_EXCL makes the reopen fail if a file of the current name has reappeared since the rename.
    if (int rc = openFile(log, O_EXCL); rc != 0)
        return rc;
    log.size = 0;
    return TEVCOM_OK;
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put <= 0) {
            if (put < 0 && errno == EINTR)
                continue;
            // A zero-length write is turned into ENOSPC, so the caller translates a meaningful
            // errno.
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

int putLine(LogState& log, const LogNames& names, int timeStamp, const char* format, va_list args)
{
    if (!log.enabled)
        return TEVCOM_OK;
    std::lock_guard guard(log.lock);
    if (log.settingsPending) {
        if (int rc = loadSettings(log, names); rc != 0)
            return rc > 0 ? TEVCOM_OK : rc;
    }

    const int formatted =
        std::vsnprintf(log.message, sizeof log.message, format != nullptr ? format : "", args);
    std::size_t messageLength =
        formatted < 0 ? 0 : std::min(static_cast<std::size_t>(formatted), kMessageSize - 1);
    // The split-character check runs only when vsnprintf reported truncation.
    if (formatted >= static_cast<int>(kMessageSize))
        messageLength = dropCutCharacter(log.message, messageLength);

    // The stamp is followed directly by the message, with no separator.
    std::size_t length = timeStamp != 0 ? formatTimeStamp(log.line, sizeof log.line) : 0;
    std::copy_n(log.message, messageLength, log.line + length);
    length += messageLength;
    log.line[length++] = '\r';
    log.line[length++] = '\n';

    // The file is opened lazily on the first write, or again after an error closed it.
    if (log.fd < 0) {
        if (int rc = openFile(log, 0); rc != 0)
            return rc;
    }
    if (log.maxSize != 0) {
        if (log.sizeNotRead) {
            struct stat info {
            };
            if (::fstat(log.fd, &info) != 0) {
                const int err = errno;
                closeFile(log);
                return translateErrno(err, TEVCOM_ERR_FILE);
            }
            log.size = static_cast<uint64_t>(info.st_size);
            log.sizeNotRead = false;
        }
        if (log.size + length > log.maxSize) {
            if (int rc = rotate(log); rc != 0)
                return rc;
        }
    }
    // On a failed write the file is closed so the next call reopens it.
    if (!writeAll(log.fd, std::string_view(log.line, length))) {
        const int err = errno;
        closeFile(log);
        return translateErrno(err, TEVCOM_ERR_FILE);
    }
    log.size += length;
    return TEVCOM_OK;
}

} // namespace

void resetLogs()
{
    g_normal.fd = -1;
    g_abnormal.fd = -1;
}

// Each close happens under that log's lock, so a write in progress finishes before its descriptor
// goes.
void closeLogs()
{
    for (LogState* log : {&g_normal, &g_abnormal}) {
        std::lock_guard guard(log->lock);
        closeFile(*log);
    }
}

} // namespace commonlib

using namespace commonlib;

extern "C" {

// A nonzero timeStamp prefixes the local time. The result is 0 also when the log is switched off.
int TevComPutNormalLog(int timeStamp, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int rc = putLine(g_normal, kNormalLog, timeStamp, format, args);
    va_end(args);
    return rc;
}

int TevComPutAbnormalLog(int timeStamp, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int rc = putLine(g_abnormal, kAbnormalLog, timeStamp, format, args);
    va_end(args);
    return rc;
}

} // extern "C"
