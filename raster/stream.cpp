// File streams: buffered reads and writes with a sticky write error, and their C entry points.
#include "stream.h"

#include "object.h"

#include <platform/error.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace rst
{
// Records an out-of-memory failure as the platform last error, for allocation failures that come
// with no errno.
void setMemoryError()
{
    pfSetLastError(PF_ERROR_NOT_ENOUGH_MEMORY);
}
} // namespace rst

RstStream::RstStream(int fd, bool writable)
    : fd_(fd), writable_(writable), buffer_(new uint8_t[rst::kStreamBuffer])
{
}

// Closes the descriptor only if close() has not already done so; pending written data is not
// flushed here, so callers go through close() first, as rstCloseStream does.
RstStream::~RstStream()
{
    if (fd_ >= 0)
        ::close(fd_);
}

RstStream* RstStream::open(const char* fileName, int32_t mode)
{
    // Only the read and create modes are accepted; a null name or any other mode fails before the
    // file is touched.
    if (!fileName || (mode != RST_MODE_READ && mode != RST_MODE_CREATE)) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool create = mode == RST_MODE_CREATE;
    // Created files are opened for reading too: libtiff may read back what it wrote.
    const int flags = create ? (O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC);
    // With O_CREAT the 0666 permissions are reduced by the process umask, and O_TRUNC empties an
    // existing file.
    int fd = ::open(fileName, flags, 0666);
    if (fd < 0) {
        pfSetLastErrorFromErrno(errno);
        return nullptr;
    }
    struct stat st {
    };
    // A directory opened for reading is refused here rather than at its first read; the stat
    // result is also needed for the starting size.
    if (::fstat(fd, &st) != 0 || (!create && S_ISDIR(st.st_mode))) {
        pfSetLastErrorFromErrno(S_ISDIR(st.st_mode) ? EISDIR : errno);
        ::close(fd);
        return nullptr;
    }
    // The object is allocated without throwing, so an allocation failure shows up as a null
    // pointer and is handled with the descriptor closed.
    RstStream* stream = new (std::nothrow) RstStream(fd, create);
    if (!stream || !stream->buffer_) {
        ::close(fd);
        delete stream;
        rst::setMemoryError();
        return nullptr;
    }
    // Pipes and devices report no usable size, so only regular files start with their stat size; a
    // created file starts at 0 after truncation.
    stream->fileSize_ = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    return stream;
}

// Keeps only the first error so later failures cannot hide it, sets the last error every time, and
// returns false so callers can write return fail(...).
bool RstStream::fail(int err)
{
    if (error_ == 0)
        error_ = err;
    pfSetLastErrorFromErrno(err);
    return false;
}

bool RstStream::flush()
{
    // A kept error makes every later flush fail again with that same errno, even when nothing is
    // pending.
    if (error_ != 0)
        return fail(error_);
    if (!dirty_)
        return true;
    size_t done = 0;
    while (done < windowLength_) {
        ssize_t n = ::pwrite(fd_, buffer_.get() + done, windowLength_ - done,
                             static_cast<off_t>(windowStart_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero octets would loop for ever, so it is treated as the disk being full.
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    dirty_ = false;
    if (windowStart_ + windowLength_ > fileSize_)
        fileSize_ = windowStart_ + windowLength_;
    // Emptying the window makes the next read fetch from the file, which now holds these octets.
    windowLength_ = 0;
    return true;
}

bool RstStream::fill(size_t want)
{
    // Reading backwards (a bottom-up bitmap) puts the window's end at the end of what is wanted,
    // so that the lines below it come from the same window and each octet is read about once.
    const bool backwards =
        windowLength_ > 0 && position_ < windowStart_ && windowStart_ - position_ <= rst::kStreamBuffer;
    if (backwards) {
        // With the 65536-octet buffer, a window at 131072, position 100000 and want 3000 give end
        // 103000, so the window starts at 37464 and ends where the wanted octets end.
        const uint64_t end = position_ + std::min(want, rst::kStreamBuffer);
        windowStart_ = end > rst::kStreamBuffer ? end - rst::kStreamBuffer : 0;
    } else {
        windowStart_ = position_;
    }
    return fillAt();
}

bool RstStream::fillAt()
{
    windowLength_ = 0;
    for (;;) {
        // Reads at an absolute offset, so the descriptor's own offset never matters; a short count
        // near the end of file becomes the window length.
        ssize_t n = ::pread(fd_, buffer_.get(), rst::kStreamBuffer, static_cast<off_t>(windowStart_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            pfSetLastErrorFromErrno(errno);
            return false;
        }
        windowLength_ = static_cast<size_t>(n);
        return true;
    }
}

ptrdiff_t RstStream::read(void* data, size_t size)
{
    // Pending writes go out first so that the octets read back include them.
    if (dirty_ && !flush())
        return -1;
    auto* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        if (position_ < windowStart_ || position_ >= windowStart_ + windowLength_) {
            if (!fill(size - done))
                return -1;
            // The refill stopped before the position, which is at or past the end of file, so the
            // count so far is returned.
            if (position_ >= windowStart_ + windowLength_)
                break; // end of file
        }
        size_t offset = static_cast<size_t>(position_ - windowStart_);
        size_t n = std::min(size - done, windowLength_ - offset);
        std::memcpy(out + done, buffer_.get() + offset, n);
        done += n;
        position_ += n;
    }
    return static_cast<ptrdiff_t>(done);
}

bool RstStream::write(const void* data, size_t size)
{
    if (!writable_) {
        pfSetLastError(PF_ERROR_ACCESS_DENIED);
        return false;
    }
    if (error_ != 0)
        return fail(error_);
    const auto* in = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // A write that does not continue the pending data starts a new window.
        if (!dirty_ || position_ != windowStart_ + windowLength_ || windowLength_ == rst::kStreamBuffer) {
            if (!flush())
                return false;
            // The new window begins at the current position; any octets the window held from reads
            // are dropped.
            windowStart_ = position_;
            windowLength_ = 0;
            dirty_ = true;
        }
        // Example: 70000 octets into an empty window go as 65536, then, after a flush, 4464.
        size_t n = std::min(size, rst::kStreamBuffer - windowLength_);
        std::memcpy(buffer_.get() + windowLength_, in, n);
        windowLength_ += n;
        position_ += n;
        in += n;
        size -= n;
    }
    return true;
}

bool RstStream::seek(uint64_t position)
{
    // Offsets reach pread and pwrite as off_t, so positions past INT64_MAX are refused; positions
    // beyond the end of file are allowed.
    if (position > static_cast<uint64_t>(INT64_MAX)) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return false;
    }
    position_ = position;
    return true;
}

// Counts pending octets that extend the file, so the size is right before a flush.
uint64_t RstStream::size()
{
    uint64_t size = fileSize_;
    if (dirty_ && windowStart_ + windowLength_ > size)
        size = windowStart_ + windowLength_;
    return size;
}

bool RstStream::close()
{
    bool ok = flush();
    // A failing close of the descriptor is kept only when the flush succeeded, so the first error
    // stays the one reported.
    if (fd_ >= 0 && ::close(fd_) != 0 && ok)
        ok = fail(errno);
    // Marks the descriptor as gone so the destructor does not close it a second time.
    fd_ = -1;
    // Sets the kept first error again so that it is what the caller sees as the last error.
    if (!ok && error_ != 0)
        pfSetLastErrorFromErrno(error_);
    return ok;
}

extern "C" RASTERIO_API RstStream* rstCreateFileStreamByName(const char* fileName, int32_t mode)
{
    return RstStream::open(fileName, mode);
}

// A null stream counts as success; otherwise the stream is freed whether or not closing worked, so
// it must not be used afterwards.
extern "C" RASTERIO_API int32_t rstCloseStream(RstStream* stream)
{
    if (!stream)
        return RST_OK;
    bool ok = stream->close();
    delete stream;
    return ok ? RST_OK : RST_E_IO;
}
