// Movable memory blocks: 32-bit handles from a process-wide table, with lock counts.
#include "platform/memory.h"

#include "platform/error.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

namespace
{

constexpr uint32_t kErrorNotLocked = 158; // ERROR_NOT_LOCKED

struct Block {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;     // what pfGlobalSize reports
    size_t capacity = 0; // octets allocated (at least size)
    uint32_t locks = 0;
};

class BlockTable
{
  public:
    std::mutex mutex;
    std::unordered_map<PfMemory, Block> blocks;

    // A handle not in use; never 0.  Handles are handed out in sequence so that a
    // freed handle is not reused soon, which makes stale-handle faults visible.
    PfMemory freshHandle()
    {
        do {
            ++last_;
        } while (last_ == 0 || blocks.count(last_) != 0);
        return last_;
    }

    // The block of a handle; null with last error PF_ERROR_INVALID_HANDLE for an unknown one.
    // The caller holds the mutex.
    Block* find(PfMemory block)
    {
        auto it = blocks.find(block);
        if (it != blocks.end())
            return &it->second;
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return nullptr;
    }

  private:
    PfMemory last_ = 0;
};

BlockTable& table()
{
    static auto* instance = new BlockTable; // never destroyed: threads may still use it during exit
    return *instance;
}

// The largest block: what a 32-bit size field of the records can describe as signed.
constexpr size_t kMaxBlock = 0x7FFFFFFF;

std::unique_ptr<unsigned char[]> allocate(size_t size)
{
    if (size > kMaxBlock)
        return nullptr;
    // At least one octet so that a zero-sized block still has an address to hand out.
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size == 0 ? 1 : size]);
}

} // namespace

extern "C" {

PfMemory pfGlobalAlloc(uint32_t flags, size_t size)
{
    auto data = allocate(size);
    if (!data) {
        pfSetLastError(PF_ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (flags & PF_GMEM_ZEROINIT)
        std::memset(data.get(), 0, size == 0 ? 1 : size);
    auto& t = table();
    std::lock_guard lock(t.mutex);
    PfMemory handle = t.freshHandle();
    t.blocks.emplace(handle, Block{std::move(data), size, size, 0});
    pfSetLastError(PF_ERROR_SUCCESS);
    return handle;
}

void* pfGlobalLock(PfMemory block)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    Block* b = t.find(block);
    if (b == nullptr)
        return nullptr;
    ++b->locks;
    return b->data.get();
}

int pfGlobalUnlock(PfMemory block)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    Block* b = t.find(block);
    if (b == nullptr)
        return 0;
    if (b->locks == 0) {
        pfSetLastError(kErrorNotLocked);
        return 0;
    }
    --b->locks;
    pfSetLastError(PF_ERROR_SUCCESS);
    return b->locks > 0 ? 1 : 0;
}

size_t pfGlobalSize(PfMemory block)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    Block* b = t.find(block);
    if (b == nullptr)
        return 0;
    return b->size;
}

PfMemory pfGlobalReAlloc(PfMemory block, size_t size, uint32_t flags)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    Block* b = t.find(block);
    if (b == nullptr)
        return 0;
    if (size <= b->capacity) {
        // Fits in place: the address stays, so a locked block may be resized too.
        if (size > b->size && (flags & PF_GMEM_ZEROINIT))
            std::memset(b->data.get() + b->size, 0, size - b->size);
        b->size = size;
        pfSetLastError(PF_ERROR_SUCCESS);
        return block;
    }
    if (b->locks > 0 && !(flags & PF_GMEM_MOVEABLE)) {
        // A locked block moves only when the caller allows it, as its users hold its address.
        pfSetLastError(PF_ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto data = allocate(size);
    if (!data) {
        pfSetLastError(PF_ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    std::memcpy(data.get(), b->data.get(), b->size);
    if (flags & PF_GMEM_ZEROINIT)
        std::memset(data.get() + b->size, 0, size - b->size);
    b->data = std::move(data);
    b->size = size;
    b->capacity = size;
    pfSetLastError(PF_ERROR_SUCCESS);
    return block;
}

PfMemory pfGlobalFree(PfMemory block)
{
    auto& t = table();
    std::lock_guard lock(t.mutex);
    if (t.blocks.erase(block) == 0) {
        pfSetLastError(PF_ERROR_INVALID_HANDLE);
        return block;
    }
    pfSetLastError(PF_ERROR_SUCCESS);
    return 0;
}

} // extern "C"
