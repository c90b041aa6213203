// Header-only RAII owners for the platform layer's handles, for C++ callers; each wraps
// the C function that releases its handle, so nothing C++ crosses the library boundary.
#pragma once

#include "platform/library.h"
#include "platform/memory.h"
#include "platform/objects.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace platform
{

// Owns a handle and releases it with Release on destruction or reset.
template <typename Handle, auto Release, Handle Null = Handle{}> class Unique
{
  public:
    Unique() = default;
    explicit Unique(Handle handle) : handle_(handle) {}
    Unique(Unique&& other) noexcept : handle_(std::exchange(other.handle_, Null)) {}
    Unique& operator=(Unique&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.handle_, Null));
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Null; }
    Handle release() { return std::exchange(handle_, Null); }
    void reset(Handle handle = Null)
    {
        if (handle_ != Null)
            Release(handle_);
        handle_ = handle;
    }

  private:
    Handle handle_ = Null;
};

using UniqueHandle = Unique<PfHandle, pfCloseHandle>;  // events, mutexes, semaphores, areas
using UniqueView = Unique<void*, pfUnmapSharedMemory>; // views of shared-memory areas
using UniqueMemory = Unique<PfMemory, pfGlobalFree>;   // movable memory blocks
using UniqueModule = Unique<PfModule, pfFreeLibrary>;  // loaded libraries

inline void closeDescriptor(int fd)
{
    ::close(fd);
}
using UniqueFd = Unique<int, closeDescriptor, -1>; // file descriptors and sockets

// Takes the list a movable block carries: copies `count` records of `size` octets each (the
// record's own size unless the block's layout says otherwise), trusting no more than the block
// holds, and frees the block.  A record longer than T is cut, a shorter one filled with zeros.
template <typename T> std::vector<T> takeRecords(PfMemory block, int32_t count, size_t size = sizeof(T))
{
    const Unique<PfMemory, pfGlobalFree> owner(block);
    std::vector<T> records;
    if (block == 0 || count <= 0 || size == 0)
        return records;
    const auto* bytes = static_cast<const uint8_t*>(pfGlobalLock(block));
    if (bytes == nullptr)
        return records;
    const size_t n = std::min(static_cast<size_t>(count), pfGlobalSize(block) / size);
    records.resize(n);
    for (size_t i = 0; i < n; ++i)
        std::memcpy(&records[i], bytes + i * size, std::min(size, sizeof(T)));
    pfGlobalUnlock(block);
    return records;
}

// Holds a mutex taken by a wait and releases it at the end of the scope.
class MutexHold
{
  public:
    explicit MutexHold(PfHandle mutex) : mutex_(mutex) {}
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
    ~MutexHold()
    {
        if (mutex_ != nullptr)
            pfReleaseMutex(mutex_);
    }

  private:
    PfHandle mutex_;
};

} // namespace platform
