// Reads one fetched page file line by line as SANE frame lines: bi-level pages as 1-bit lineart
// (1 is black), grey pages as 8-bit grey (0 is black), colour pages as 8-bit RGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct tiff;

namespace paperwell
{

enum class PageKind { lineart, grey, colour };

struct PageLayout {
    PageKind kind = PageKind::lineart;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerLine = 0;
    int32_t xdpi = 0;
    int32_t ydpi = 0;
};

// One open TIFF page.  Holds one line of pixels at a time, never the whole page: libtiff decodes
// the strip as the lines are asked for.
class PageReader
{
  public:
    PageReader() = default;
    ~PageReader();
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // Opens the first page of the file; false with `error` set when the file is no TIFF page of a
    // layout this reader delivers (1, 8 or 3 × 8 bits).
    bool open(const std::string& path, std::string& error);
    void close();
    bool isOpen() const { return tif_ != nullptr; }
    const PageLayout& layout() const { return layout_; }
    // True once every line was delivered.
    bool atEnd() const { return row_ >= layout_.height && offset_ >= line_.size(); }

    // Copies up to `size` octets of frame data into `out`; the count copied (0 at the end).  -1
    // when a line cannot be decoded, with `error` set.
    long read(uint8_t* out, size_t size, std::string& error);

  private:
    bool nextLine(std::string& error);

    tiff* tif_ = nullptr;
    PageLayout layout_;
    bool invert_ = false; // the file's photometric is the opposite of SANE's for this kind
    int32_t row_ = 0;
    std::vector<uint8_t> line_;
    size_t offset_ = 0; // next octet of line_ to hand out; line_.size() when it is used up
};

} // namespace paperwell
