// Registration of per-user data folders in the install folder's "QvnLci12.ini".
#include "folderregistry.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "commonlib.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "settingsfiles.h"
#include "state.h"

namespace commonlib
{

namespace
{

// Mutex name that serialises, across processes, the writers of the registry file whenever the
// install mode is not program mode.
constexpr const char* kRegistryMutex = "Global\\Talquor-PAPERWELL-TevComMutex-LciRandomWriteBlock";
constexpr int32_t kDefaultLockTimeoutMs = 3000;

// Owns a descriptor and closes it on scope exit, so each early return in appendSectionOnce closes
// the file and with it drops the flock; a failed open (negative value) is never closed.
class FileDescriptor
{
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Appends everything from the current offset to end of file. EINTR retries the read; any other
// error returns false with content partly filled.
bool readAll(int fd, std::string& content)
{
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.append(chunk, static_cast<std::size_t>(got));
    }
}

// Loops because write may take fewer octets than asked, advancing past what was written. EINTR
// retries.
bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// True when a line "[name]" (blanks around it allowed) names the section, in any letter case.
bool hasSection(std::string_view content, const std::string& name)
{
    // Lines are split at '\n' and a trailing '\r' is trimmed, so CRLF files match: "  [Abc]\r"
    // matches name "abc".
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.size() < 2 || line.front() != '[' || line.back() != ']')
            continue;
        // Blanks inside the brackets are kept, so "[ abc ]" does not match "abc".
        const std::string section(line.substr(1, line.size() - 2));
        if (pfStrICmp(section.c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}

// Appends the section under an exclusive lock of the file, which stands in for opening it
// shared for reading only: two writers never append at the same time.
void appendSectionOnce(const char* file, const std::string& folder)
{
    // O_CREAT turns a missing registry file into an empty one, so the first folder becomes its
    // first section.
    FileDescriptor fd(::open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return;
    // The lock is retried after a signal; any other flock failure gives up without writing.
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR)
            return;
    std::string content;
    // Reading and appending happen under one exclusive lock, so two processes cannot both find the
    // section missing and both add it.
    if (!readAll(fd.get(), content) || hasSection(content, folder))
        return;
    std::string line;
    // A last line without its line end would swallow the new section.
    if (!content.empty() && content.back() != '\n')
        line = "\r\n";
    line += "[" + folder + "]\r\n";
    // The file has no O_APPEND, so the write position is set to the end explicitly.
    if (::lseek(fd.get(), 0, SEEK_END) < 0)
        return;
    writeAll(fd.get(), line);
}

} // namespace

void registerUserFolder(std::string_view folder)
{
    const char* file = g_state.configPath[TEVCOM_INI_FOLDER_REGISTRY];
    // An unconfigured registry path or an empty folder name registers nothing.
    if (*file == '\0' || folder.empty())
        return;
    PfHandle mutex = nullptr;
    // In program mode only the flock guards the file. Every other result, including
    // TEVCOM_ERR_NO_INSTALL, also takes the named mutex.
    if (TevComGetInstallModeOfSlmd() != TEVCOM_SLMD_PROGRAM_MODE) {
        // The wait comes from [TimeOut] LciRandomWriteBlock, defaulting to 3000 ms. A negative
        // value becomes a huge unsigned wait: -1 gives 4294967295.
        const int32_t timeout = pfGetProfileInt(g_state.fullPath[TEVCOM_INI_DIALOG], "TimeOut",
                                                "LciRandomWriteBlock", kDefaultLockTimeoutMs);
        // If the mutex is not obtained in time, the folder is not registered.
        if (TevComKeepExcludingOther(kRegistryMutex, static_cast<uint32_t>(timeout), &mutex) != TEVCOM_OK)
            return;
    }
    appendSectionOnce(file, std::string(folder));
    // The mutex is null in program mode, so there is nothing to release.
    if (mutex != nullptr)
        TevComAdmitAnother(mutex);
}

} // namespace commonlib
