// Named kernel objects: events, mutexes, semaphores and shared memory as files of a
// namespace folder, mapped shared, with a process-wide handle table.
//
// Each object is one file: a header page (kind, name, sizes) holding the object's state,
// followed for shared memory by the area itself.  Every process that holds a handle keeps a
// shared flock on the file; whoever closes the last handle of its process and then gets an
// exclusive flock is the last holder anywhere and removes the file.  A process that dies
// drops its flock with it, so a file that can be locked exclusively has no holder left and
// is taken as gone.  Create, open and remove of one namespace run under its lock file.
#include "platform/objects.h"

#include "namespace.hpp"
#include "platform/error.h"
#include "posix_file.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <linux/futex.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{

constexpr uint32_t kMagic = 0x424F5750; // "PWOB"
constexpr uint32_t kLayoutVersion = 1;
constexpr size_t kHeaderPage = 4096;
constexpr size_t kStateOffset = 1024;
constexpr uint32_t kErrorTooManyPosts = 298; // ERROR_TOO_MANY_POSTS

enum class Kind : uint32_t { Event = 1, Mutex = 2, Semaphore = 3, Memory = 4 };

// The header at the start of every object file.  The magic is written last, so a file
// whose creator died half-way is never taken for a whole object.
struct FileHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t kind;
    uint32_t reserved;
    uint64_t dataOffset; // shared memory: where the area starts (page-aligned)
    uint64_t dataSize;   // shared memory: the area's size
    char name[PF_MAX_OBJECT_NAME + 1];
};
static_assert(sizeof(FileHeader) <= kStateOffset);

// Event and semaphore words are futex words: waiting needs no lock that a dying process
// could leave held.
struct EventState {
    uint32_t signalled;
    uint32_t manualReset;
};
struct SemaphoreState {
    uint32_t count;
    uint32_t maximum;
};
struct MutexState {
    pthread_mutex_t mutex; // process-shared, robust, recursive
};
static_assert(kStateOffset + sizeof(MutexState) <= kHeaderPage);

size_t pageSize()
{
    long size = ::sysconf(_SC_PAGESIZE);
    return size > static_cast<long>(kHeaderPage) ? static_cast<size_t>(size) : kHeaderPage;
}

// An object as this process sees it: one file descriptor and one mapping of the header
// page, shared by every handle of the process that names the same object.
class Object
{
  public:
    Kind kind{};
    std::string path;       // empty for a private object
    std::string folder;     // the namespace folder (for its lock)
    pf::UniqueFd fd;        // holds the shared flock
    void* header = nullptr; // the header page
    size_t headerSize = 0;
    std::atomic<int> ownedByProcess{0}; // mutex: acquisitions held by threads of this process
    pid_t process = ::getpid();         // a child made by fork() shares the locks: it never removes
    uint64_t dataOffset = 0;            // shared memory: as checked when attached; the header
    uint64_t dataSize = 0;              // in the file could change under us afterwards

    FileHeader* fileHeader() const { return static_cast<FileHeader*>(header); }
    void* state() const { return static_cast<char*>(header) + kStateOffset; }
    EventState* event() const { return static_cast<EventState*>(state()); }
    SemaphoreState* semaphore() const { return static_cast<SemaphoreState*>(state()); }
    pthread_mutex_t* mutex() const { return &static_cast<MutexState*>(state())->mutex; }

    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object();
};

Object::~Object()
{
    if (!path.empty() && fd && process == ::getpid()) {
        // Only the last holder anywhere gets the exclusive lock; it removes the file, unless
        // the name meanwhile names another file.
        pf::NamespaceLock lock(folder);
        struct stat mine = {};
        struct stat named = {};
        if (lock.held() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &mine) == 0 &&
            ::stat(path.c_str(), &named) == 0 && mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
            ::unlink(path.c_str());
        if (header != nullptr)
            ::munmap(header, headerSize);
        fd.reset();
        return;
    }
    if (header != nullptr)
        ::munmap(header, headerSize);
}

struct View {
    std::shared_ptr<Object> object; // a view keeps its object alive, as on Windows
    size_t size;
};

class HandleTable
{
  public:
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> handles;
    std::unordered_map<std::string, std::weak_ptr<Object>> byPath;
    std::unordered_map<void*, View> views;
    // Mutexes that a thread of this process still owned when their last handle closed:
    // their mapping stays, because the thread library keeps owned robust mutexes in a
    // list inside that memory.
    std::vector<std::shared_ptr<Object>> lingering;
    // Namespace folders already swept of objects whose holders all ended.
    std::unordered_set<std::string> swept;

    PfHandle add(std::shared_ptr<Object> object)
    {
        next_ += 4;
        handles.emplace(next_, std::move(object));
        return reinterpret_cast<PfHandle>(next_);
    }

  private:
    uintptr_t next_ = 0x1000;
};

HandleTable& table()
{
    static auto* instance = new HandleTable; // never destroyed: handles live until exit
    return *instance;
}

std::shared_ptr<Object> lookup(PfHandle handle)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.handles.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.handles.end() ? nullptr : it->second;
}

// Drops a reference outside the table lock (the last one removes the object, which takes
// the namespace lock) and then forgets the path when nothing of the object is left.
void release(std::shared_ptr<Object> object)
{
    std::string path = object->path;
    object.reset();
    if (path.empty())
        return;
    auto& t = table();
    std::lock_guard guard(t.mutex);
    auto it = t.byPath.find(path);
    if (it != t.byPath.end() && it->second.expired())
        t.byPath.erase(it);
}

PfHandle fail(uint32_t code)
{
    pfSetLastError(code);
    return nullptr;
}

bool mapHeader(Object& object)
{
    void* p = ::mmap(nullptr, kHeaderPage, PROT_READ | PROT_WRITE, MAP_SHARED, object.fd.get(), 0);
    if (p == MAP_FAILED) {
        pfSetLastErrorFromErrno(errno);
        return false;
    }
    object.header = p;
    object.headerSize = kHeaderPage;
    return true;
}

// How a new object's file is laid out and its state set up.
struct Blueprint {
    Kind kind;
    uint64_t dataSize = 0; // shared memory only
    uint32_t manualReset = 0;
    uint32_t initialState = 0; // event: signalled; semaphore: count
    uint32_t maximum = 0;
};

// Sizes the file of a new object and writes its header and state.
bool initialise(Object& object, const Blueprint& blueprint, std::string_view name)
{
    uint64_t dataOffset = blueprint.kind == Kind::Memory ? pageSize() : 0;
    uint64_t total = blueprint.kind == Kind::Memory ? dataOffset + blueprint.dataSize : kHeaderPage;
    if (::ftruncate(object.fd.get(), 0) != 0) {
        pfSetLastErrorFromErrno(errno);
        return false;
    }
    // Reserve the space now: a shared-memory file system that runs full later would kill
    // the process with SIGBUS on first touch instead of failing here.
    int err = ::posix_fallocate(object.fd.get(), 0, static_cast<off_t>(total));
    if (err != 0) {
        pfSetLastError(err == ENOSPC ? uint32_t{PF_ERROR_NOT_ENOUGH_MEMORY} : pfErrorFromErrno(err));
        return false;
    }
    if (!mapHeader(object))
        return false;
    auto* header = object.fileHeader();
    std::memset(header, 0, kHeaderPage);
    header->version = kLayoutVersion;
    header->kind = static_cast<uint32_t>(blueprint.kind);
    header->dataOffset = dataOffset;
    header->dataSize = blueprint.dataSize;
    std::memcpy(header->name, name.data(), std::min(name.size(), sizeof header->name - 1));
    object.dataOffset = dataOffset;
    object.dataSize = blueprint.dataSize;
    switch (blueprint.kind) {
    case Kind::Event:
        *object.event() =
            EventState{blueprint.initialState != 0 ? 1u : 0u, blueprint.manualReset != 0 ? 1u : 0u};
        break;
    case Kind::Semaphore:
        *object.semaphore() = SemaphoreState{blueprint.initialState, blueprint.maximum};
        break;
    case Kind::Mutex: {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        err = pthread_mutex_init(object.mutex(), &attr);
        pthread_mutexattr_destroy(&attr);
        if (err != 0) {
            pfSetLastErrorFromErrno(err);
            return false;
        }
        break;
    }
    case Kind::Memory:
        break;
    }
    std::atomic_ref<uint32_t>(header->magic).store(kMagic, std::memory_order_release);
    return true;
}

// Checks an existing file and maps it; PF_ERROR_INVALID_HANDLE for another kind.
bool attach(Object& object, Kind kind)
{
    struct stat st {
    };
    if (::fstat(object.fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) < kHeaderPage) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return false;
    }
    if (!mapHeader(object))
        return false;
    const auto* header = object.fileHeader();
    if (std::atomic_ref<uint32_t>(const_cast<uint32_t&>(header->magic)).load(std::memory_order_acquire) !=
            kMagic ||
        header->version != kLayoutVersion || header->kind != static_cast<uint32_t>(kind)) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return false;
    }
    if (kind == Kind::Memory && (header->dataOffset != pageSize() || header->dataSize == 0 ||
                                 header->dataSize > static_cast<uint64_t>(st.st_size) - header->dataOffset)) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return false;
    }
    object.kind = kind;
    object.dataOffset = header->dataOffset;
    object.dataSize = header->dataSize;
    return true;
}

std::shared_ptr<Object> createPrivate(const Blueprint& blueprint)
{
    auto object = std::make_shared<Object>();
    object->kind = blueprint.kind;
    object->fd.reset(static_cast<int>(::syscall(SYS_memfd_create, "pfobject", MFD_CLOEXEC)));
    if (!object->fd) {
        pfSetLastErrorFromErrno(errno);
        return nullptr;
    }
    if (!initialise(*object, blueprint, ""))
        return nullptr;
    return object;
}

// Removes the files of objects whose holders have all ended without anyone opening them
// since (a process killed while holding the only handle leaves one behind).  Runs once per
// namespace and process, under the namespace lock.
void sweepOnce(const std::string& folder)
{
    {
        auto& t = table();
        std::lock_guard guard(t.mutex);
        if (!t.swept.insert(folder).second)
            return;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return;
    while (dirent* item = ::readdir(dir.get())) {
        if (item->d_name[0] == '.')
            continue; // ".", ".." and the lock file; escaped names never start with a dot
        std::string path = folder + "/" + item->d_name;
        pf::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
    }
}

// Creates or opens a named object.  create: make it when missing (existed tells whether
// it was there); otherwise a missing object fails with PF_ERROR_FILE_NOT_FOUND.
PfHandle acquireNamed(const char* name, const Blueprint& blueprint, bool create, int* existed)
{
    pf::ObjectPath where;
    if (!pf::resolveObjectName(name, where))
        return nullptr;
    std::string path = where.full();
    std::shared_ptr<Object> object;
    bool found = false;
    {
        pf::NamespaceLock lock(where.folder);
        if (!lock.held())
            return nullptr;
        sweepOnce(where.folder);
        auto& t = table();
        {
            std::lock_guard guard(t.mutex);
            auto it = t.byPath.find(path);
            if (it != t.byPath.end())
                object = it->second.lock();
        }
        if (object) {
            if (object->kind != blueprint.kind)
                return fail(PF_ERROR_INVALID_HANDLE);
            found = true;
        } else {
            object = std::make_shared<Object>();
            object->path = path;
            object->folder = where.folder;
            mode_t mode = where.global ? 0666 : 0600;
            int fd =
                create ? ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode) : -1;
            bool fresh = fd >= 0;
            if (fresh) {
                (void)::fchmod(fd, mode); // every user of the machine-wide namespace may open it
            } else if (!create || errno == EEXIST) {
                fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            }
            if (fd < 0) {
                pfSetLastError(errno == ENOENT ? uint32_t{PF_ERROR_FILE_NOT_FOUND} : pfErrorFromErrno(errno));
                object->path.clear(); // nothing of ours to remove
                return nullptr;
            }
            object->fd.reset(fd);
            if (!fresh && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // Every holder has ended: the object is gone, whatever the file says.
                if (!create) {
                    ::unlink(path.c_str());
                    object->path.clear();
                    return fail(PF_ERROR_FILE_NOT_FOUND);
                }
                fresh = true;
            }
            if (fresh) {
                // Kept exclusive until the state is set up; nobody else looks meanwhile, as
                // everyone takes the namespace lock first.
                if (!initialise(*object, blueprint, name)) {
                    ::unlink(path.c_str());
                    object->path.clear();
                    return nullptr;
                }
                object->kind = blueprint.kind;
            } else {
                if (!attach(*object, blueprint.kind)) {
                    object->path.clear(); // another process's object: not ours to remove
                    return nullptr;
                }
                found = true;
            }
            if (::flock(fd, LOCK_SH) != 0) {
                pfSetLastErrorFromErrno(errno);
                return nullptr;
            }
            std::lock_guard guard(t.mutex);
            t.byPath[path] = object;
        }
    }
    if (existed != nullptr)
        *existed = found ? 1 : 0;
    std::lock_guard guard(table().mutex);
    PfHandle handle = table().add(object);
    pfSetLastError(found && create ? PF_ERROR_ALREADY_EXISTS : PF_ERROR_SUCCESS);
    return handle;
}

PfHandle createObject(const char* name, const Blueprint& blueprint, int* existed)
{
    if (existed != nullptr)
        *existed = 0;
    if (name == nullptr || *name == '\0') {
        auto object = createPrivate(blueprint);
        if (!object)
            return nullptr;
        auto& t = table();
        std::lock_guard guard(t.mutex);
        PfHandle handle = t.add(std::move(object));
        pfSetLastError(PF_ERROR_SUCCESS);
        return handle;
    }
    return acquireNamed(name, blueprint, true, existed);
}

PfHandle openObject(const char* name, Kind kind)
{
    if (name == nullptr || *name == '\0')
        return fail(PF_ERROR_INVALID_PARAMETER);
    return acquireNamed(name, Blueprint{kind}, false, nullptr);
}

// A relative futex time-out for the rest of the wait; null for no limit.
struct Deadline {
    bool infinite;
    timespec end{};

    explicit Deadline(uint32_t timeoutMs) : infinite(timeoutMs == PF_INFINITE)
    {
        clock_gettime(CLOCK_MONOTONIC, &end);
        end.tv_sec += timeoutMs / 1000;
        end.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (end.tv_nsec >= 1000000000L) {
            end.tv_sec += 1;
            end.tv_nsec -= 1000000000L;
        }
    }
    // False when the deadline has passed.
    bool remaining(timespec& left) const
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        left.tv_sec = end.tv_sec - now.tv_sec;
        left.tv_nsec = end.tv_nsec - now.tv_nsec;
        if (left.tv_nsec < 0) {
            left.tv_sec -= 1;
            left.tv_nsec += 1000000000L;
        }
        return left.tv_sec > 0 || (left.tv_sec == 0 && left.tv_nsec > 0);
    }
};

long futexWait(uint32_t* word, uint32_t expected, const timespec* relative)
{
    return ::syscall(SYS_futex, word, FUTEX_WAIT, expected, relative, nullptr, 0);
}

void futexWakeAll(uint32_t* word)
{
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Sleeps until one of the objects' words (events and semaphores only, all seen at 0) may
// have changed or the deadline passes.  False when the kernel cannot wait on several words.
bool waitForAnyWord(const std::vector<std::shared_ptr<Object>>& targets, const Deadline& deadline)
{
    static std::atomic<bool> unsupported{false};
    if (unsupported)
        return false;
    std::vector<futex_waitv> waiters(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        Object& object = *targets[i];
        uint32_t* word = object.kind == Kind::Event ? &object.event()->signalled : &object.semaphore()->count;
        // Shared words (no FUTEX_PRIVATE_FLAG): the waker may be another process.
        waiters[i] = futex_waitv{0, reinterpret_cast<uintptr_t>(word), FUTEX_32, 0};
    }
    long rc = ::syscall(SYS_futex_waitv, waiters.data(), static_cast<unsigned>(waiters.size()), 0,
                        deadline.infinite ? nullptr : &deadline.end, CLOCK_MONOTONIC);
    if (rc < 0 && errno == ENOSYS) {
        unsupported = true;
        return false;
    }
    return true; // woken, a word already changed, a signal or the deadline: the caller looks again
}

// One attempt to take the object without waiting: WAIT_OBJECT_0, WAIT_ABANDONED,
// WAIT_TIMEOUT (not available) or WAIT_FAILED.
uint32_t tryAcquire(Object& object)
{
    switch (object.kind) {
    case Kind::Event: {
        std::atomic_ref<uint32_t> signalled(object.event()->signalled);
        if (object.event()->manualReset)
            return signalled.load() != 0 ? PF_WAIT_OBJECT_0 : PF_WAIT_TIMEOUT;
        uint32_t expected = 1;
        return signalled.compare_exchange_strong(expected, 0) ? PF_WAIT_OBJECT_0 : PF_WAIT_TIMEOUT;
    }
    case Kind::Semaphore: {
        std::atomic_ref<uint32_t> count(object.semaphore()->count);
        uint32_t current = count.load();
        while (current > 0) {
            if (count.compare_exchange_weak(current, current - 1))
                return PF_WAIT_OBJECT_0;
        }
        return PF_WAIT_TIMEOUT;
    }
    default:
        break;
    }
    pfSetLastError(PF_ERROR_INVALID_HANDLE);
    return PF_WAIT_FAILED;
}

uint32_t mutexResult(Object& object, int err)
{
    if (err == 0 || err == EOWNERDEAD) {
        ++object.ownedByProcess;
        if (err == 0)
            return PF_WAIT_OBJECT_0;
        // The owner ended without releasing: the caller now owns it, marked abandoned.
        pthread_mutex_consistent(object.mutex());
        return PF_WAIT_ABANDONED;
    }
    if (err == EBUSY || err == ETIMEDOUT)
        return PF_WAIT_TIMEOUT;
    pfSetLastErrorFromErrno(err);
    return PF_WAIT_FAILED;
}

uint32_t waitOne(Object& object, uint32_t timeoutMs)
{
    if (object.kind == Kind::Mutex) {
        if (timeoutMs == 0)
            return mutexResult(object, pthread_mutex_trylock(object.mutex()));
        if (timeoutMs == PF_INFINITE)
            return mutexResult(object, pthread_mutex_lock(object.mutex()));
        Deadline deadline(timeoutMs);
        return mutexResult(object, pthread_mutex_clocklock(object.mutex(), CLOCK_MONOTONIC, &deadline.end));
    }
    if (object.kind == Kind::Memory) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return PF_WAIT_FAILED;
    }
    uint32_t* word = object.kind == Kind::Event ? &object.event()->signalled : &object.semaphore()->count;
    Deadline deadline(timeoutMs);
    for (;;) {
        uint32_t result = tryAcquire(object);
        if (result != PF_WAIT_TIMEOUT || timeoutMs == 0)
            return result;
        timespec left{};
        if (!deadline.infinite && !deadline.remaining(left))
            return PF_WAIT_TIMEOUT;
        // Sleeps only while the word is still 0; a set or release in between returns at once.
        futexWait(word, 0, deadline.infinite ? nullptr : &left);
    }
}

// At exit, objects of which this process is the last holder go with it, as the kernel
// drops its locks anyway; removing them now saves the next user the clean-up.  Nothing is
// unmapped, as other threads may still be running.
__attribute__((destructor)) void removeObjectsAtExit()
{
    std::vector<std::shared_ptr<Object>> objects;
    {
        auto& t = table();
        std::lock_guard guard(t.mutex);
        for (auto& [path, weak] : t.byPath) {
            if (auto object = weak.lock())
                objects.push_back(std::move(object));
        }
    }
    for (const auto& object : objects) {
        if (object->path.empty() || !object->fd || object->process != ::getpid())
            continue;
        // Without waiting: a thread that still runs may hold the namespace lock, and an exit
        // must not hang on it; the next process's sweep removes what is left.
        pf::NamespaceLock lock(object->folder, false);
        if (lock.held() && ::flock(object->fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(object->path.c_str());
    }
}

} // namespace

extern "C" {

PfHandle pfCreateEvent(const char* name, int manualReset, int initialState, int* alreadyExisted)
{
    Blueprint blueprint{Kind::Event};
    blueprint.manualReset = manualReset != 0;
    blueprint.initialState = initialState != 0;
    return createObject(name, blueprint, alreadyExisted);
}

PfHandle pfOpenEvent(const char* name)
{
    return openObject(name, Kind::Event);
}

int pfSetEvent(PfHandle event)
{
    auto object = lookup(event);
    if (!object || object->kind != Kind::Event) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return 0;
    }
    std::atomic_ref<uint32_t>(object->event()->signalled).store(1);
    // Every waiter wakes and competes; an auto-reset event lets exactly one of them through.
    futexWakeAll(&object->event()->signalled);
    return 1;
}

int pfResetEvent(PfHandle event)
{
    auto object = lookup(event);
    if (!object || object->kind != Kind::Event) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return 0;
    }
    std::atomic_ref<uint32_t>(object->event()->signalled).store(0);
    return 1;
}

PfHandle pfCreateMutex(const char* name, int initialOwner, int* alreadyExisted)
{
    int existed = 0;
    PfHandle handle = createObject(name, Blueprint{Kind::Mutex}, &existed);
    if (alreadyExisted != nullptr)
        *alreadyExisted = existed;
    if (handle != nullptr && initialOwner && !existed) {
        uint32_t error = pfGetLastError();
        auto object = lookup(handle);
        mutexResult(*object, pthread_mutex_lock(object->mutex()));
        pfSetLastError(error);
    }
    return handle;
}

PfHandle pfOpenMutex(const char* name)
{
    return openObject(name, Kind::Mutex);
}

int pfReleaseMutex(PfHandle mutex)
{
    auto object = lookup(mutex);
    if (!object || object->kind != Kind::Mutex) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return 0;
    }
    int err = pthread_mutex_unlock(object->mutex());
    if (err != 0) {
        pfSetLastError(err == EPERM ? uint32_t{PF_ERROR_NOT_OWNER} : pfErrorFromErrno(err));
        return 0;
    }
    --object->ownedByProcess;
    return 1;
}

PfHandle pfCreateSemaphore(const char* name, int32_t initialCount, int32_t maximumCount, int* alreadyExisted)
{
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        if (alreadyExisted != nullptr)
            *alreadyExisted = 0;
        return fail(PF_ERROR_INVALID_PARAMETER);
    }
    Blueprint blueprint{Kind::Semaphore};
    blueprint.initialState = static_cast<uint32_t>(initialCount);
    blueprint.maximum = static_cast<uint32_t>(maximumCount);
    return createObject(name, blueprint, alreadyExisted);
}

PfHandle pfOpenSemaphore(const char* name)
{
    return openObject(name, Kind::Semaphore);
}

int pfReleaseSemaphore(PfHandle semaphore, int32_t count, int32_t* previousCount)
{
    auto object = lookup(semaphore);
    if (!object || object->kind != Kind::Semaphore) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return 0;
    }
    if (count <= 0) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::atomic_ref<uint32_t> word(object->semaphore()->count);
    uint32_t maximum = object->semaphore()->maximum;
    uint32_t current = word.load();
    do {
        if (static_cast<uint64_t>(current) + static_cast<uint32_t>(count) > maximum) {
            pfSetLastError(kErrorTooManyPosts);
            return 0;
        }
    } while (!word.compare_exchange_weak(current, current + static_cast<uint32_t>(count)));
    if (previousCount != nullptr)
        *previousCount = static_cast<int32_t>(current);
    futexWakeAll(&object->semaphore()->count);
    return 1;
}

PfHandle pfCreateSharedMemory(const char* name, size_t size, int* alreadyExisted)
{
    if (size == 0 || size > (static_cast<size_t>(1) << 40)) {
        if (alreadyExisted != nullptr)
            *alreadyExisted = 0;
        return fail(PF_ERROR_INVALID_PARAMETER);
    }
    Blueprint blueprint{Kind::Memory};
    blueprint.dataSize = size;
    return createObject(name, blueprint, alreadyExisted);
}

PfHandle pfOpenSharedMemory(const char* name)
{
    return openObject(name, Kind::Memory);
}

size_t pfSharedMemorySize(PfHandle area)
{
    auto object = lookup(area);
    if (!object || object->kind != Kind::Memory) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return 0;
    }
    return object->dataSize;
}

void* pfMapSharedMemory(PfHandle area)
{
    auto object = lookup(area);
    if (!object || object->kind != Kind::Memory) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    size_t size = object->dataSize;
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, object->fd.get(),
                        static_cast<off_t>(object->dataOffset));
    if (view == MAP_FAILED) {
        pfSetLastErrorFromErrno(errno);
        return nullptr;
    }
    auto& t = table();
    std::lock_guard guard(t.mutex);
    t.views.emplace(view, View{std::move(object), size});
    return view;
}

int pfUnmapSharedMemory(void* view)
{
    View removed{};
    {
        auto& t = table();
        std::lock_guard guard(t.mutex);
        auto it = t.views.find(view);
        if (it == t.views.end()) {
            pfSetLastError(PF_ERROR_INVALID_PARAMETER);
            return 0;
        }
        removed = std::move(it->second);
        t.views.erase(it);
    }
    ::munmap(view, removed.size);
    release(std::move(removed.object));
    return 1;
}

uint32_t pfWaitForObject(PfHandle object, uint32_t timeoutMs)
{
    auto target = lookup(object);
    if (!target) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return PF_WAIT_FAILED;
    }
    return waitOne(*target, timeoutMs);
}

uint32_t pfWaitForAnyObject(uint32_t count, const PfHandle* objects, uint32_t timeoutMs)
{
    if (count == 0 || count > 64 || objects == nullptr) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return PF_WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Object>> targets;
    for (uint32_t i = 0; i < count; ++i) {
        auto target = lookup(objects[i]);
        if (!target || target->kind == Kind::Memory) {
            pfSetLastError(PF_ERROR_INVALID_HANDLE);
            return PF_WAIT_FAILED;
        }
        targets.push_back(std::move(target));
    }
    if (count == 1)
        return waitOne(*targets[0], timeoutMs);
    bool anyMutex = false;
    for (const auto& target : targets)
        anyMutex = anyMutex || target->kind == Kind::Mutex;
    // Events and semaphores are futex words, which the kernel waits on together; a mutex has
    // no such word, so with one among them (or on a kernel without futex_waitv) this waits in
    // short slices, growing from 1 ms to 10 ms, and looks at every object in order after each.
    Deadline deadline(timeoutMs);
    long sliceNs = 1000000L;
    for (;;) {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t result =
                targets[i]->kind == Kind::Mutex ? waitOne(*targets[i], 0) : tryAcquire(*targets[i]);
            if (result == PF_WAIT_FAILED)
                return result;
            if (result != PF_WAIT_TIMEOUT)
                return result + i;
        }
        timespec left{};
        if (timeoutMs == 0 || (!deadline.infinite && !deadline.remaining(left)))
            return PF_WAIT_TIMEOUT;
        if (!anyMutex && waitForAnyWord(targets, deadline))
            continue;
        timespec slice{0, sliceNs};
        if (!deadline.infinite && (left.tv_sec == 0 && left.tv_nsec < sliceNs))
            slice = left;
        nanosleep(&slice, nullptr);
        sliceNs = std::min(sliceNs * 2, 10000000L);
    }
}

int pfCloseHandle(PfHandle object)
{
    std::shared_ptr<Object> closed;
    {
        auto& t = table();
        std::lock_guard guard(t.mutex);
        auto it = t.handles.find(reinterpret_cast<uintptr_t>(object));
        if (it == t.handles.end()) {
            pfSetLastError(PF_ERROR_INVALID_HANDLE);
            return 0;
        }
        closed = std::move(it->second);
        t.handles.erase(it);
        if (closed.use_count() == 1 && closed->kind == Kind::Mutex && closed->ownedByProcess > 0)
            t.lingering.push_back(closed);
    }
    release(std::move(closed));
    return 1;
}

} // extern "C"
