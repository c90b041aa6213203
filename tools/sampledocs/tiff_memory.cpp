// libtiff client I/O over a byte vector.
#include "tiff_memory.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sampledocs
{

TiffPtr MemoryTiff::open(const char* mode)
{
    if (mode[0] == 'w')
        data_.clear();
    pos_ = 0;
    TIFF* tif = TIFFClientOpen("memory", mode, this, read, write, seek, close, size, map, unmap);
    if (tif == nullptr)
        throw std::runtime_error("libtiff cannot open the in-memory TIFF");
    return TiffPtr(tif);
}

tmsize_t MemoryTiff::read(thandle_t h, void* buf, tmsize_t size)
{
    auto* self = static_cast<MemoryTiff*>(h);
    if (self->pos_ >= self->data_.size() || size <= 0)
        return 0;
    const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), self->data_.size() - self->pos_);
    std::memcpy(buf, self->data_.data() + self->pos_, n);
    self->pos_ += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t MemoryTiff::write(thandle_t h, void* buf, tmsize_t size)
{
    auto* self = static_cast<MemoryTiff*>(h);
    if (size <= 0)
        return 0;
    const auto n = static_cast<std::uint64_t>(size);
    if (self->pos_ + n > self->data_.size())
        self->data_.resize(self->pos_ + n);
    std::memcpy(self->data_.data() + self->pos_, buf, n);
    self->pos_ += n;
    return size;
}

toff_t MemoryTiff::seek(thandle_t h, toff_t off, int whence)
{
    auto* self = static_cast<MemoryTiff*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = self->pos_;
    else if (whence == SEEK_END)
        base = self->data_.size();
    self->pos_ = base + off; // libtiff passes offsets as unsigned; wrap-around means a step back
    return self->pos_;
}

int MemoryTiff::close(thandle_t)
{
    return 0;
}

toff_t MemoryTiff::size(thandle_t h)
{
    return static_cast<MemoryTiff*>(h)->data_.size();
}

} // namespace sampledocs
