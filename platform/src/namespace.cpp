// Named-object namespaces: folder layout under the object root, name escaping and locking.
#include "namespace.hpp"

#include "host_internal.hpp"
#include "platform/error.h"
#include "platform/objects.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf
{

namespace
{

constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr std::string_view kLocalPrefix = "Local\\";
constexpr size_t kMaxEscaped = 200; // well below NAME_MAX, leaving room for the hash

bool hasPrefix(std::string_view name, std::string_view prefix)
{
    if (name.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = name[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a += 'a' - 'A';
        if (b >= 'A' && b <= 'Z')
            b += 'a' - 'A';
        if (a != b)
            return false;
    }
    return true;
}

// Creates folder with mode unless it exists.  A shared folder (sticky, writable by all)
// gets its mode set explicitly, as the umask would narrow it.  A private folder must be
// a real folder owned by us and closed to others, or nobody could trust its objects.
bool ensureFolder(const std::string& folder, mode_t mode, bool isPrivate)
{
    if (::mkdir(folder.c_str(), mode) == 0) {
        if (::chmod(folder.c_str(), mode) != 0) {
            pfSetLastErrorFromErrno(errno);
            return false;
        }
    } else if (errno != EEXIST) {
        pfSetLastError(errno == ENOENT ? uint32_t{PF_ERROR_PATH_NOT_FOUND} : pfErrorFromErrno(errno));
        return false;
    }
    struct stat st {
    };
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        pfSetLastError(PF_ERROR_ACCESS_DENIED);
        return false;
    }
    if (isPrivate && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        pfSetLastError(PF_ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

uint64_t fnv1a(std::string_view text)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

std::string escapeObjectName(std::string_view name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-' || (c == '.' && i > 0);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (out.size() > kMaxEscaped) {
        size_t cut = kMaxEscaped - 20;
        // Never cut inside a %XX triple.
        if (out[cut - 1] == '%')
            cut -= 1;
        else if (out[cut - 2] == '%')
            cut -= 2;
        char hash[24];
        std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a(name)));
        out = out.substr(0, cut) + hash;
    }
    return out;
}

bool resolveObjectName(std::string_view name, ObjectPath& out)
{
    if (name.size() > PF_MAX_OBJECT_NAME) {
        pfSetLastError(PF_ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    out.global = hasPrefix(name, kGlobalPrefix);
    if (out.global)
        name.remove_prefix(kGlobalPrefix.size());
    else if (hasPrefix(name, kLocalPrefix))
        name.remove_prefix(kLocalPrefix.size());
    if (name.empty()) {
        pfSetLastError(PF_ERROR_INVALID_NAME);
        return false;
    }
    std::string root = objectRootFolder();
    if (!ensureFolder(root, 01777, false))
        return false;
    out.folder = root + (out.global ? std::string("/global") : "/user-" + std::to_string(::geteuid()));
    if (!ensureFolder(out.folder, out.global ? 01777 : 0700, !out.global))
        return false;
    out.file = escapeObjectName(name);
    return true;
}

std::string windowRegistryFolder()
{
    std::string root = objectRootFolder();
    std::string folder = root + "/windows";
    if (!ensureFolder(root, 01777, false) || !ensureFolder(folder, 01777, false))
        return {};
    return folder;
}

namespace
{
// The namespace lock this thread holds, by the hash of its folder, and how often.  Plain
// values, not a container: the lock is also taken by clean-up code that runs at exit,
// after the thread's destructible thread_local objects are gone.
thread_local size_t heldFolder = 0;
thread_local int heldDepth = 0;
} // namespace

NamespaceLock::NamespaceLock(const std::string& folder, bool wait) : folder_(folder)
{
    size_t hash = std::hash<std::string>{}(folder);
    if (heldDepth > 0 && heldFolder == hash) {
        ++heldDepth;
        held_ = true;
        nested_ = true;
        return;
    }
    std::string path = folder + "/.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
        (void)::fchmod(fd, 0666); // every user of a shared namespace takes this lock
    } else if (errno == EEXIST) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        pfSetLastErrorFromErrno(errno);
        return;
    }
    fd_.reset(fd);
    while (::flock(fd_.get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            pfSetLastErrorFromErrno(errno);
            fd_.reset();
            return;
        }
    }
    // Only one namespace at a time is tracked; a lock of another folder inside it (which
    // the layer never takes) would still lock, just not reentrantly.
    if (heldDepth == 0) {
        heldFolder = hash;
        heldDepth = 1;
        tracked_ = true;
    }
    held_ = true;
}

NamespaceLock::~NamespaceLock()
{
    if (nested_ || tracked_)
        --heldDepth;
}

} // namespace pf
