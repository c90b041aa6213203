// Machine-wide registry of named windows and the listener that takes "bring to the
// foreground" requests from other processes.
//
// Each registered window is a file "<pid>-<window>.win" in the registry folder holding
// its class and title; its process keeps a shared flock on it, so an entry whose file can
// be locked exclusively belongs to a process that has ended and is removed by whoever
// finds it.  Each registering process listens on a datagram socket "<pid>.sock" in the
// same folder; a request is the 4-octet window number, answered by posting PF_WM_ACTIVATE.
#include "platform/windows.h"

#include "namespace.hpp"
#include "platform/error.h"
#include "posix_file.hpp"
#include "window_registry.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace
{

struct Registration {
    std::string path;
    pf::UniqueFd fd; // holds the shared flock that marks the entry alive
    std::string className;
    std::string title;
};

struct LocalEntries {
    std::mutex mutex;
    std::unordered_map<PfWindow, Registration> entries;
    std::string listenerPath;   // empty until the listener runs
    std::mutex listenerMutex;   // serialises starting the listener: two binds would steal the name
    pid_t process = ::getpid(); // a child made by fork() must not remove its parent's entries
};

LocalEntries& local()
{
    static auto* instance = new LocalEntries; // never destroyed: the listener thread uses it
    return *instance;
}

std::string entryName(uint32_t pid, PfWindow window)
{
    return std::to_string(pid) + "-" + std::to_string(window) + ".win";
}

std::string socketName(uint32_t pid)
{
    return std::to_string(pid) + ".sock";
}

// A socket address for path; a path too long for sun_path goes through the process's
// own descriptor of the folder (folderFd), which the kernel resolves the same way.
bool socketAddress(const std::string& folder, int folderFd, const std::string& name, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::string path = folder + "/" + name;
    if (path.size() >= sizeof address.sun_path)
        path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void listen(int socketFd)
{
    for (;;) {
        uint32_t window = 0;
        // MSG_TRUNC tells the datagram's real length, so a longer one is not taken for a request.
        ssize_t n = ::recv(socketFd, &window, sizeof window, MSG_TRUNC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        if (n != sizeof window)
            continue; // not a request of ours
        bool known;
        {
            auto& l = local();
            std::lock_guard lock(l.mutex);
            known = l.entries.count(window) != 0;
        }
        if (known)
            pfPostMessage(window, PF_WM_ACTIVATE, 1, 0);
    }
}

// Starts the listener once per process; false with the last error set.
bool ensureListener(const std::string& folder)
{
    auto& l = local();
    std::lock_guard starting(l.listenerMutex);
    {
        std::lock_guard lock(l.mutex);
        if (!l.listenerPath.empty())
            return true;
    }
    pf::UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    pf::UniqueFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!folderFd || !sock) {
        pfSetLastErrorFromErrno(errno);
        return false;
    }
    std::string name = socketName(static_cast<uint32_t>(::getpid()));
    sockaddr_un address{};
    if (!socketAddress(folder, folderFd.get(), name, address)) {
        pfSetLastError(PF_ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::string path = folder + "/" + name;
    if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Left by an ended process that had our process id.
        if (errno != EADDRINUSE || ::unlink(path.c_str()) != 0 ||
            ::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            pfSetLastErrorFromErrno(errno);
            return false;
        }
    }
    ::chmod(path.c_str(), 0666); // a service's windows take requests from every user
    std::lock_guard lock(l.mutex);
    l.listenerPath = path;
    std::thread(listen, sock.release()).detach();
    return true;
}

enum class EntryState { Alive, Gone, Unreadable };

// Reads an entry and tells whether its process still holds it.
EntryState readEntry(const std::string& path, std::string& className, std::string& title)
{
    pf::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd)
        return EntryState::Unreadable;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
        return EntryState::Gone;
    std::string content;
    if (!pf::readAll(fd.get(), content))
        return EntryState::Unreadable;
    auto first = content.find('\0');
    if (first == std::string::npos)
        return EntryState::Unreadable;
    auto second = content.find('\0', first + 1);
    className = content.substr(0, first);
    title = content.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    return EntryState::Alive;
}

bool processEnded(uint32_t pid)
{
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void removeStale(const std::string& folder, const std::string& path, uint32_t pid)
{
    ::unlink(path.c_str());
    if (processEnded(pid))
        ::unlink((folder + "/" + socketName(pid)).c_str());
}

// At exit the process's entries and its socket go with it, so finders need not clean up.
__attribute__((destructor)) void removeEntriesAtExit()
{
    auto& l = local();
    std::lock_guard lock(l.mutex);
    if (l.process != ::getpid())
        return;
    for (auto& [window, entry] : l.entries)
        ::unlink(entry.path.c_str());
    l.entries.clear();
    if (!l.listenerPath.empty())
        ::unlink(l.listenerPath.c_str());
}

} // namespace

namespace pf
{

bool registerWindow(PfWindow window, const std::string& className, const std::string& title)
{
    std::string folder = windowRegistryFolder();
    if (folder.empty() || !ensureListener(folder))
        return false;
    uint32_t pid = static_cast<uint32_t>(::getpid());
    std::string path = folder + "/" + entryName(pid, window);
    std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    UniqueFd fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    std::string content = className + '\0' + title + '\0';
    // The entry is complete and locked before it gets the name that finders look for.
    if (!fd || ::fchmod(fd.get(), 0644) != 0 || !writeAll(fd.get(), content) ||
        ::flock(fd.get(), LOCK_SH) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        pfSetLastErrorFromErrno(errno);
        ::unlink(temp.c_str());
        return false;
    }
    auto& l = local();
    std::lock_guard lock(l.mutex);
    l.entries[window] = Registration{path, std::move(fd), className, title};
    return true;
}

void unregisterWindow(PfWindow window)
{
    Registration removed;
    {
        auto& l = local();
        std::lock_guard lock(l.mutex);
        auto it = l.entries.find(window);
        if (it == l.entries.end())
            return;
        removed = std::move(it->second);
        l.entries.erase(it);
    }
    ::unlink(removed.path.c_str());
}

} // namespace pf

extern "C" {

int pfFindWindow(const char* className, const char* title, PfWindowRef* out)
{
    auto matches = [&](const std::string& foundClass, const std::string& foundTitle) {
        return (className == nullptr || foundClass == className) && (title == nullptr || foundTitle == title);
    };
    // The caller's own windows come first: a library that looks for its own process's
    // window by class must not get another process's window of that class.
    {
        auto& l = local();
        std::lock_guard lock(l.mutex);
        for (const auto& [window, entry] : l.entries) {
            if (matches(entry.className, entry.title)) {
                if (out != nullptr)
                    *out = PfWindowRef{static_cast<uint32_t>(::getpid()), window};
                pfSetLastError(PF_ERROR_SUCCESS);
                return 1;
            }
        }
    }
    std::string folder = pf::windowRegistryFolder();
    if (folder.empty())
        return 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        pfSetLastErrorFromErrno(errno);
        return 0;
    }
    while (dirent* item = ::readdir(dir.get())) {
        unsigned pid = 0, window = 0;
        int consumed = 0;
        if (std::sscanf(item->d_name, "%u-%u.win%n", &pid, &window, &consumed) != 2 ||
            item->d_name[consumed] != '\0' || consumed == 0)
            continue;
        std::string path = folder + "/" + item->d_name;
        std::string foundClass, foundTitle;
        EntryState state = readEntry(path, foundClass, foundTitle);
        if (state == EntryState::Gone)
            removeStale(folder, path, pid);
        if (state != EntryState::Alive || processEnded(pid))
            continue;
        if (matches(foundClass, foundTitle)) {
            if (out != nullptr)
                *out = PfWindowRef{pid, window};
            pfSetLastError(PF_ERROR_SUCCESS);
            return 1;
        }
    }
    pfSetLastError(PF_ERROR_FILE_NOT_FOUND);
    return 0;
}

int pfBringWindowToForeground(const PfWindowRef* window)
{
    if (window == nullptr || window->window == 0) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (window->processId == static_cast<uint32_t>(::getpid()))
        return pfPostMessage(window->window, PF_WM_ACTIVATE, 1, 0);
    std::string folder = pf::windowRegistryFolder();
    if (folder.empty())
        return 0;
    std::string className, title;
    if (readEntry(folder + "/" + entryName(window->processId, window->window), className, title) !=
        EntryState::Alive) {
        pfSetLastError(PF_ERROR_FILE_NOT_FOUND);
        return 0;
    }
    pf::UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    pf::UniqueFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    if (!folderFd || !sock ||
        !socketAddress(folder, folderFd.get(), socketName(window->processId), address)) {
        pfSetLastErrorFromErrno(errno);
        return 0;
    }
    uint32_t request = window->window;
    if (::sendto(sock.get(), &request, sizeof request, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                 sizeof address) != static_cast<ssize_t>(sizeof request)) {
        pfSetLastErrorFromErrno(errno);
        return 0;
    }
    pfSetLastError(PF_ERROR_SUCCESS);
    return 1;
}

} // extern "C"
