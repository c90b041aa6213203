// The file stream under every reader and writer: a buffered, seekable file that keeps the first
// system error of a failed write and reports it again at close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <rasterio.h>

struct RstStream {
    // Opens (mode 1) or creates (mode 2) `fileName`; null with the platform last error set.
    static RstStream* open(const char* fileName, int32_t mode);
    ~RstStream();

    // Reads up to `size` octets at the current position; the count read (0 at the end), or -1 on a
    // read error (last error set).
    ptrdiff_t read(void* data, size_t size);
    // Writes all of `data` at the current position; false on failure (last error set, and the
    // failure is kept for close).
    bool write(const void* data, size_t size);
    // Moves the current position; false (last error set) for a negative position.
    bool seek(uint64_t position);
    uint64_t tell() const { return position_; }
    // The file's size, written data included.
    uint64_t size();
    // Writes out buffered data; false on failure (last error set).
    bool flush();
    // Flushes and closes; false when this or an earlier write failed (last error set).
    bool close();
    bool writable() const { return writable_; }
    bool failed() const { return error_ != 0; }

  private:
    RstStream(int fd, bool writable);
    // Moves the window to the current position for a read of `want` octets and fills it.
    bool fill(size_t want);
    bool fillAt();
    bool fail(int err);

    int fd_;
    bool writable_;
    int error_ = 0;         // errno of the first failed write or flush
    uint64_t position_ = 0; // current position
    std::unique_ptr<uint8_t[]> buffer_;
    uint64_t windowStart_ = 0; // file offset of buffer_[0]
    size_t windowLength_ = 0;  // valid (read) or pending (write) octets in buffer_
    bool dirty_ = false;       // the window holds data not yet written
    uint64_t fileSize_ = 0;    // size known on disk (grown by our writes)
};

namespace rst
{
constexpr size_t kStreamBuffer = 64 * 1024;
} // namespace rst
