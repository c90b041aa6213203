// Output names and the temporary-name-and-rename of fetched files.
#include "output.h"

#include <boxclient.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace boxtool
{
namespace
{

std::string stem(const std::string& address, int32_t box, int32_t doc)
{
    return address + "-box" + std::to_string(box) + "-doc" + std::to_string(doc);
}

// Writes the file's data and the folder's entry to the disk, so that a renamed file is whole
// even after a crash of the machine.
bool syncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

// Renames without ever replacing: renameat2 where the file system knows it, else link and unlink
// (link fails on an existing name just as well).
int renameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    if (::link(from, to) != 0)
        return -1;
    ::unlink(from);
    return 0;
}

} // namespace

std::string documentFileName(const std::string& address, int32_t box, int32_t doc, const char* ext)
{
    return stem(address, box, doc) + "." + ext;
}

std::string pageFileName(const std::string& address, int32_t box, int32_t doc, int32_t page, const char* ext)
{
    return stem(address, box, doc) + "-p" + std::to_string(page) + "." + ext;
}

std::string defectiveFileName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name + ".defective";
    return name.substr(0, dot) + ".defective" + name.substr(dot);
}

const char* extensionFor(int32_t format)
{
    switch (format) {
    case MBX_FORMAT_DIB:
        return "bmp";
    case MBX_FORMAT_JPEG:
        return "jpg";
    default:
        return "tif";
    }
}

bool PartFile::create(const std::string& folder, const std::string& name)
{
    discard();
    std::string pattern = folder + "/." + name + ".part-XXXXXX";
    // mkstemp proves the folder writable and gives an unused name; the library wants to create
    // the file itself, so the name is freed again at once.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(pattern.c_str());
    path_ = pattern;
    folder_ = folder;
    return true;
}

int64_t PartFile::size() const
{
    struct stat st {
    };
    if (path_.empty() || ::stat(path_.c_str(), &st) != 0)
        return 0;
    return st.st_size;
}

bool PartFile::exists() const
{
    struct stat st {
    };
    return !path_.empty() && ::stat(path_.c_str(), &st) == 0;
}

Commit PartFile::commit(const std::string& finalPath, bool replace)
{
    Commit result = Commit::failed;
    if (syncFile(path_)) {
        const int r = replace ? ::rename(path_.c_str(), finalPath.c_str())
                              : renameNoReplace(path_.c_str(), finalPath.c_str());
        if (r == 0) {
            const int saved = errno;
            syncFile(folder_);
            errno = saved;
            path_.clear();
            return Commit::done;
        }
        result = errno == EEXIST ? Commit::exists : Commit::failed;
    }
    const int saved = errno;
    discard();
    errno = saved;
    return result;
}

void PartFile::discard()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

} // namespace boxtool
