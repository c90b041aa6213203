// Bitmap-file pages: the page file is a complete .bmp, since the PC hands a bitmap page to the
// user unchanged when the user asks for a bitmap.
#include "page_writers.h"

#include <fstream>
#include <stdexcept>

namespace sampledocs
{

namespace
{

class LittleEndianWriter
{
  public:
    explicit LittleEndianWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void u16(std::uint16_t v)
    {
        out_.push_back(static_cast<std::uint8_t>(v));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v)
    {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }

  private:
    std::vector<std::uint8_t>& out_;
};

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

} // namespace

void writeDibPage(const std::filesystem::path& path, const Image& image, int xdpi, int ydpi)
{
    const bool colour = image.kind == PixelKind::Rgb;
    const bool bilevel = image.kind == PixelKind::Bilevel;
    const std::uint16_t bits = colour ? 24 : bilevel ? 1 : 8;
    const std::uint32_t colours = colour ? 0 : bilevel ? 2 : 256;
    const std::uint32_t paletteSize = colours * 4;
    const std::uint32_t rowSize = (static_cast<std::uint32_t>(image.width) * bits + 31) / 32 * 4;
    const std::uint32_t imageSize = rowSize * static_cast<std::uint32_t>(image.height);
    const std::uint32_t bitsOffset = kFileHeaderSize + kInfoHeaderSize + paletteSize;

    std::vector<std::uint8_t> out;
    out.reserve(bitsOffset + imageSize);
    LittleEndianWriter w(out);
    out.push_back('B');
    out.push_back('M');
    w.u32(bitsOffset + imageSize);
    w.u32(0); // reserved
    w.u32(bitsOffset);

    w.u32(kInfoHeaderSize);
    w.i32(image.width);
    w.i32(image.height); // positive: rows bottom up
    w.u16(1);            // planes
    w.u16(bits);
    w.u32(0); // no compression
    w.u32(imageSize);
    w.i32(pixelsPerMetre(xdpi));
    w.i32(pixelsPerMetre(ydpi));
    w.u32(colours); // colours used
    w.u32(0);       // all colours important
    // A grey ramp: index 0 black; for bi-level pages index 1 is white.
    for (std::uint32_t i = 0; i < colours; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 255 / (colours - 1));
        out.insert(out.end(), {v, v, v, 0});
    }

    for (int y = image.height - 1; y >= 0; --y) {
        const auto row = image.row(y);
        const std::size_t start = out.size();
        if (colour) {
            for (std::size_t x = 0; x < row.size(); x += 3)
                out.insert(out.end(), {row[x + 2], row[x + 1], row[x]});
        } else if (bilevel) {
            // Our bit 1 is ink, but the bitmap's bit 1 selects palette index 1, white: invert.
            for (const std::uint8_t b : row)
                out.push_back(static_cast<std::uint8_t>(~b));
        } else {
            out.insert(out.end(), row.begin(), row.end());
        }
        out.resize(start + rowSize, 0);
    }

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace sampledocs
