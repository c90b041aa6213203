// A TIFF file held in memory, opened through libtiff's client I/O: lets the generator take the raw
// strip of a page it encoded, and lets tests wrap a bare code stream in a TIFF header.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace sampledocs
{

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Owns the bytes of an in-memory TIFF file.  Open it for writing, write through the handle and
// close the handle; then open it for reading.  The buffer must outlive every handle.
class MemoryTiff
{
  public:
    // Opens the buffer; mode is a libtiff mode ("w" truncates, "r" reads).  Throws on failure.
    TiffPtr open(const char* mode);

    const std::vector<std::uint8_t>& bytes() const { return data_; }

  private:
    static tmsize_t read(thandle_t h, void* buf, tmsize_t size);
    static tmsize_t write(thandle_t h, void* buf, tmsize_t size);
    static toff_t seek(thandle_t h, toff_t off, int whence);
    static int close(thandle_t h);
    static toff_t size(thandle_t h);
    static int map(thandle_t, void**, toff_t*) { return 0; }
    static void unmap(thandle_t, void*, toff_t) {}

    std::vector<std::uint8_t> data_;
    std::uint64_t pos_ = 0;
};

} // namespace sampledocs
