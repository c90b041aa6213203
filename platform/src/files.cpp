// File and folder operations with Windows results: copy, move, delete, folders, temporary files.
#include "platform/files.h"

#include "platform/error.h"
#include "platform/text.h"
#include "posix_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr uint32_t PF_ERROR_DIRECTORY_INVALID = 267; // ERROR_DIRECTORY

// Records err through pfSetLastErrorFromErrno and returns 0, so a caller can leave with return
// failErrno(errno) in one step.
int failErrno(int err)
{
    pfSetLastErrorFromErrno(err);
    return 0;
}

int fail(uint32_t code)
{
    pfSetLastError(code);
    return 0;
}

// The success exit of every public function here: it sets the last error to PF_ERROR_SUCCESS and
// returns 1, matching the 0-or-1 results of fail and failErrno.
int done()
{
    pfSetLastError(PF_ERROR_SUCCESS);
    return 1;
}

// Creates a new file beside target under a unique hidden name; returns its fd and name.
pf::UniqueFd createSibling(const std::string& target, mode_t mode, std::string& name)
{
    // The name is built in the folder pf::folderOf gives for target, so that, lying beside target,
    // the later rename or link does not cross file systems.
    std::string folder = pf::folderOf(target);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // A name combines the process id, the clock and time readings XORed and printed in hex,
        // and the attempt number; O_EXCL makes a clash fail with EEXIST instead of opening an
        // existing file.
        std::snprintf(suffix, sizeof suffix, "/.pwtmp-%d-%lx-%u", getpid(),
                      static_cast<unsigned long>(clock()) ^ static_cast<unsigned long>(time(nullptr)),
                      attempt);
        name = folder + suffix;
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Any result other than a name clash ends the search: a valid fd is returned owned, and
        // for other errors errno is left as open set it for the caller to report.
        if (fd >= 0 || errno != EEXIST)
            return pf::UniqueFd(fd);
    }
    // After 100 clashes the caller gets an empty UniqueFd with EEXIST in errno.
    errno = EEXIST;
    return pf::UniqueFd();
}

bool copyContent(int from, int to)
{
    char buffer[65536];
    for (;;) {
        // read is retried on EINTR. Any other read error or a failed writeAll returns false with
        // errno from the failing call, and a read of 0 bytes (end of file) returns true.
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!pf::writeAll(to, std::string_view(buffer, static_cast<size_t>(n))))
            return false;
    }
}

} // namespace

extern "C" {

int pfFileKind(const char* path)
{
    struct stat st {
    };
    // stat follows symbolic links, so a link reports the kind of what it names; a null path or any
    // stat failure, not only a missing entry, gives PF_FILE_MISSING.
    if (path == nullptr || ::stat(path, &st) != 0)
        return PF_FILE_MISSING;
    if (S_ISREG(st.st_mode))
        return PF_FILE_REGULAR;
    if (S_ISDIR(st.st_mode))
        return PF_FILE_DIRECTORY;
    return PF_FILE_OTHER;
}

int pfCopyFile(const char* from, const char* to, int failIfExists)
{
    if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0')
        return fail(PF_ERROR_INVALID_PARAMETER);
    pf::UniqueFd source(::open(from, O_RDONLY | O_CLOEXEC));
    if (!source)
        return failErrno(errno);
    struct stat st {
    };
    if (::fstat(source.get(), &st) != 0)
        return failErrno(errno);
    // A folder as source or a folder at to is refused with PF_ERROR_ACCESS_DENIED before anything
    // is created.
    if (S_ISDIR(st.st_mode))
        return fail(PF_ERROR_ACCESS_DENIED);
    if (pfFileKind(to) == PF_FILE_DIRECTORY)
        return fail(PF_ERROR_ACCESS_DENIED);
    // This early check gives a quick PF_ERROR_FILE_EXISTS; the link() below enforces the same rule
    // again at the moment the file is put in place.
    if (failIfExists && ::access(to, F_OK) == 0)
        return fail(PF_ERROR_FILE_EXISTS);

    std::string temp;
    // The temporary file gets the source's permission bits (07777 keeps the setuid, setgid, sticky
    // and rwx bits); ENOENT from creating it means the folder of to is missing and becomes
    // PF_ERROR_PATH_NOT_FOUND.
    pf::UniqueFd target = createSibling(to, st.st_mode & 07777, temp);
    if (!target)
        return errno == ENOENT ? fail(PF_ERROR_PATH_NOT_FOUND) : failErrno(errno);
    int err = 0;
    // fchmod repeats the mode because open reduced it by the umask, and fsync makes the data
    // durable before the name appears. The || chain skips the later steps and keeps the first
    // failing step's errno.
    if (!copyContent(source.get(), target.get()) || ::fchmod(target.get(), st.st_mode & 07777) != 0 ||
        ::fsync(target.get()) != 0)
        err = errno;
    // close always runs, and its error counts only when nothing failed before it.
    if (::close(target.release()) != 0 && err == 0)
        err = errno;
    if (err == 0) {
        // link() refuses an existing target, so "fail if exists" holds even against a racing writer.
        if (failIfExists ? ::link(temp.c_str(), to) != 0 : ::rename(temp.c_str(), to) != 0)
            err = errno;
    }
    ::unlink(temp.c_str()); // after link() the temporary name is a second name; after rename() it is gone
    // EEXIST here comes from link() finding to already present, for instance created between the
    // access() check and now.
    if (err != 0)
        return err == EEXIST ? fail(PF_ERROR_FILE_EXISTS) : failErrno(err);
    return done();
}

int pfMoveFile(const char* from, const char* to)
{
    if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0')
        return fail(PF_ERROR_INVALID_PARAMETER);
    struct stat st {
    };
    // lstat, not stat, so a symbolic link source is moved as a link; its kind decides below
    // whether a copy across file systems is allowed.
    if (::lstat(from, &st) != 0)
        return failErrno(errno);
    // RENAME_NOREPLACE makes the rename fail with EEXIST rather than replace an existing to.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return done();
    int err = errno;
    if (err == EEXIST)
        return fail(PF_ERROR_ALREADY_EXISTS);
    if (err == EXDEV && S_ISREG(st.st_mode)) {
        // Another file system: copy, then remove the source, as a move of a file across volumes does.
        if (!pfCopyFile(from, to, 1)) {
            // The copy ran with failIfExists set to 1, so an existing to makes it fail; its
            // FILE_EXISTS becomes the ALREADY_EXISTS code this function reports for that case.
            if (pfGetLastError() == PF_ERROR_FILE_EXISTS)
                pfSetLastError(PF_ERROR_ALREADY_EXISTS);
            return 0;
        }
        // The source goes only after the copy succeeded; if unlink fails, the copy at to stays and
        // the call still reports failure.
        if (::unlink(from) != 0)
            return failErrno(errno);
        return done();
    }
    if (err == EINVAL) {
        // File systems without RENAME_NOREPLACE: link refuses an existing target for files.
        if (S_ISREG(st.st_mode) && ::link(from, to) == 0) {
            ::unlink(from);
            return done();
        }
        // When link was not tried (not a regular file), errno is still EINVAL from renameat2, and
        // the access check catches a to that exists. Plain rename runs only when to was just seen
        // missing, for example for a folder or link source.
        if (errno == EEXIST || ::access(to, F_OK) == 0)
            return fail(PF_ERROR_ALREADY_EXISTS);
        if (::rename(from, to) == 0)
            return done();
        err = errno;
    }
    return failErrno(err);
}

int pfDeleteFile(const char* path)
{
    if (path == nullptr || *path == '\0')
        return fail(PF_ERROR_INVALID_PARAMETER);
    // pfFileKind follows links, so a path that is a link to a folder is refused as well.
    if (pfFileKind(path) == PF_FILE_DIRECTORY)
        return fail(PF_ERROR_ACCESS_DENIED);
    if (::unlink(path) != 0)
        return failErrno(errno);
    return done();
}

int pfCreateDirectory(const char* path)
{
    if (path == nullptr || *path == '\0')
        return fail(PF_ERROR_INVALID_PARAMETER);
    // The 0777 mode is reduced by the process umask. EEXIST and ENOENT get fixed codes, and any
    // other error goes through the errno mapping.
    if (::mkdir(path, 0777) != 0) {
        if (errno == EEXIST)
            return fail(PF_ERROR_ALREADY_EXISTS);
        if (errno == ENOENT)
            return fail(PF_ERROR_PATH_NOT_FOUND);
        return failErrno(errno);
    }
    return done();
}

int pfRemoveDirectory(const char* path)
{
    if (path == nullptr || *path == '\0')
        return fail(PF_ERROR_INVALID_PARAMETER);
    if (::rmdir(path) != 0) {
        if (errno == ENOTDIR)
            return fail(PF_ERROR_DIRECTORY_INVALID);
        // POSIX lets rmdir report a non-empty folder with EEXIST, and that case maps to
        // PF_ERROR_DIR_NOT_EMPTY.
        if (errno == EEXIST)
            return fail(PF_ERROR_DIR_NOT_EMPTY);
        return failErrno(errno);
    }
    return done();
}

int pfCreateTempFile(const char* folder, const char* prefix, char* out, size_t size)
{
    if (folder == nullptr || *folder == '\0' || out == nullptr)
        return fail(PF_ERROR_INVALID_PARAMETER);
    if (prefix == nullptr)
        prefix = "";
    std::string base = folder;
    // folder was checked to be non-empty, so back() is valid; a slash is added only when it is
    // missing.
    if (base.back() != '/')
        base += '/';
    // Only the first pfFitOctets(prefix, 3) bytes of prefix are used.
    base.append(prefix, pfFitOctets(prefix, 3));
    // Like the Windows rule: up to four hex digits, starting from a time-derived number.
    unsigned start = static_cast<unsigned>(time(nullptr) ^ (getpid() << 4)) & 0xFFFF;
    for (unsigned i = 0; i < 0x10000; ++i) {
        // The counter wraps within 16 bits and skips 0, so at most 65535 names are tried. For
        // example, start 0xFFFF gives FFFF.tmp, then skips 0 and goes on with 1.tmp.
        unsigned number = (start + i) & 0xFFFF;
        if (number == 0)
            continue;
        char name[16];
        // %X prints without leading zeros, so number 0xA3 gives A3.tmp and names run from one to
        // four hex digits.
        std::snprintf(name, sizeof name, "%X.tmp", number);
        std::string path = base + name;
        // The buffer check is made for each candidate and returns at the first name that does not
        // fit, with nothing created.
        if (path.size() + 1 > size)
            return fail(PF_ERROR_INSUFFICIENT_BUFFER);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // The file is created empty and closed at once; it stays on disk and only its name is
        // returned.
        if (fd >= 0) {
            ::close(fd);
            std::memcpy(out, path.c_str(), path.size() + 1);
            return done();
        }
        // A missing folder (ENOENT) is reported as ENOTDIR; any error besides a name clash stops
        // the search.
        if (errno != EEXIST)
            return failErrno(errno == ENOENT ? ENOTDIR : errno);
    }
    // Every candidate name already existed.
    return fail(PF_ERROR_FILE_EXISTS);
}

} // extern "C"
