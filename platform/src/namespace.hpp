// Folders of the named-object namespaces, escaping of names into file names, and the
// lock that serialises creating, opening and removing objects of one namespace.
#pragma once

#include "posix_file.hpp"

#include <string>
#include <string_view>

namespace pf
{

struct ObjectPath {
    std::string folder; // the namespace folder
    std::string file;   // the escaped name inside it
    bool global = false;
    std::string full() const { return folder + "/" + file; }
};

// Splits off "Global\" (machine-wide) or "Local\" (per user), creates the namespace
// folder when needed and escapes the rest of the name.  False with the last error set
// (PF_ERROR_INVALID_NAME, PF_ERROR_FILENAME_EXCED_RANGE, PF_ERROR_ACCESS_DENIED, ...).
bool resolveObjectName(std::string_view name, ObjectPath& out);

// A file name for any octet string: [A-Za-z0-9_-] and inner dots stay, every other
// octet becomes %XX; a long result is cut and completed with a hash of the whole name.
std::string escapeObjectName(std::string_view name);

// The machine-wide folder of the window registry, created when needed; empty on failure.
std::string windowRegistryFolder();

// An exclusive flock on the namespace's lock file, held while this object lives.
// Reentrant within a thread: an object released while its thread holds the lock must
// not wait for itself (flock locks belong to the open file, not to the process).
class NamespaceLock
{
  public:
    // wait: block until the lock is free; otherwise held() tells whether it was free.
    explicit NamespaceLock(const std::string& folder, bool wait = true);
    ~NamespaceLock();
    NamespaceLock(const NamespaceLock&) = delete;
    NamespaceLock& operator=(const NamespaceLock&) = delete;
    bool held() const { return held_; }

  private:
    std::string folder_;
    UniqueFd fd_;
    bool held_ = false;
    bool nested_ = false;  // inside another lock of the same folder on this thread
    bool tracked_ = false; // the outermost lock of this thread
};

} // namespace pf
