// The bitmap file writer: 1, 8 or 24 bits, uncompressed, bottom-up.  The headers go out first
// (the height is known at begin); lines arrive top-down and are written at their final offsets.
#include "dib_format.h"
#include "writer.h"

#include <cstring>

namespace rst
{
namespace
{

// Stores the value little-endian, low byte first, which is the byte order of every multi-byte
// field in the bitmap headers.
void put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    // The 32-bit value is written as two 16-bit halves, low half first, so it ends up
    // little-endian too.
    put16(p, static_cast<uint16_t>(v));
    put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Writes the headers and palette in open, then puts each line at its row's final offset, so no
// line has to be kept after it is written.
class DibWriter : public LineWriter
{
  public:
    using LineWriter::LineWriter;

  protected:
    int32_t open(const RstWriteParams& params) override
    {
        const int32_t bits = format().bits, space = format().colourSpace;
        const bool ok = (bits == 1 && (space == RST_CS_GRAY || space == RST_CS_BILEVEL_W0)) ||
                        (bits == 8 && space == RST_CS_GRAY) || (bits == 24 && space == RST_CS_RGB);
        if (!ok)
            return RST_E_UNSUPPORTED;
        const uint32_t colours = bits == 1 ? 2 : bits == 8 ? 256 : 0;
        // Each stored row is padded to a multiple of 4 bytes, and the 64-bit product avoids
        // overflow. For example, width 10 at 24 bits is (240 + 31) / 32 = 8 words, or 32 bytes for
        // 30 bytes of pixels, and width 10 at 1 bit is 4 bytes.
        stride_ = static_cast<uint32_t>(((static_cast<uint64_t>(format().width) * bits + 31) / 32) * 4);
        // Pixel data starts after the file header, the info header and a palette of 4 bytes per
        // entry: 2 entries at 1 bit, 256 at 8 bits, none at 24.
        dataOffset_ = kDibFileHeader + kDibInfoHeader + colours * 4;
        const uint64_t fileSize = dataOffset_ + static_cast<uint64_t>(stride_) * format().height;
        // The header's file size field is 32 bits, so a larger file cannot be described and is
        // refused.
        if (fileSize > UINT32_MAX)
            return RST_E_LIMIT;
        // The header is zero-filled, so every field not set below, such as compression (none),
        // stays zero.
        std::vector<uint8_t> head(dataOffset_, 0);
        head[0] = 'B';
        head[1] = 'M';
        put32(&head[2], static_cast<uint32_t>(fileSize));
        put32(&head[10], dataOffset_);
        uint8_t* info = &head[kDibFileHeader];
        put32(info, kDibInfoHeader);
        put32(info + 4, static_cast<uint32_t>(format().width));
        put32(info + 8, static_cast<uint32_t>(format().height));
        put16(info + 12, 1);
        put16(info + 14, static_cast<uint16_t>(bits));
        put32(info + 20, static_cast<uint32_t>(stride_ * static_cast<uint64_t>(format().height)));
        put32(info + 24, static_cast<uint32_t>(pixelsPerMetre(params.xResolution)));
        // If no vertical resolution is given, the horizontal one is used.
        put32(info + 28, static_cast<uint32_t>(pixelsPerMetre(params.yResolution > 0 ? params.yResolution
                                                                                     : params.xResolution)));
        put32(info + 32, colours);
        uint8_t* table = info + kDibInfoHeader;
        for (uint32_t i = 0; i < colours; ++i) {
            // At 8 bits the palette is a grey ramp where index i is grey i; at 1 bit, index 0 is
            // black and index 1 is white.
            uint8_t grey = bits == 8 ? static_cast<uint8_t>(i) : static_cast<uint8_t>(i == 0 ? 0 : 255);
            if (bits == 1 && space == RST_CS_BILEVEL_W0)
                grey = static_cast<uint8_t>(255 - grey); // zero is white
            table[i * 4] = table[i * 4 + 1] = table[i * 4 + 2] = grey;
        }
        // The whole header goes out at offset 0 once, before any line.
        if (!stream()->seek(0) || !stream()->write(head.data(), head.size()))
            return RST_E_IO;
        // The row buffer is one stride long and starts zeroed. Only the pixel bytes are
        // overwritten per line, so the padding bytes stay zero.
        stored_.assign(stride_, 0);
        return RST_OK;
    }

    int32_t writeLine(const uint8_t* line) override
    {
        const size_t width = static_cast<size_t>(format().width);
        if (format().bits == 24) {
            // Input lines are red, green, blue; each pixel's first and third bytes are swapped.
            for (size_t x = 0; x < width; ++x) { // stored blue, green, red
                stored_[x * 3] = line[x * 3 + 2];
                stored_[x * 3 + 1] = line[x * 3 + 1];
                stored_[x * 3 + 2] = line[x * 3];
            }
        } else {
            std::memcpy(stored_.data(), line, format().lineBytes());
        }
        const uint64_t row = static_cast<uint64_t>(format().height - 1 - linesWritten());
        if (!stream()->seek(dataOffset_ + row * stride_) || !stream()->write(stored_.data(), stored_.size()))
            return RST_E_IO;
        return RST_OK;
    }

    int32_t close(bool) override { return stream()->flush() ? RST_OK : RST_E_IO; }

  private:
    uint32_t stride_ = 0, dataOffset_ = 0;
    std::vector<uint8_t> stored_;
};

} // namespace
} // namespace rst

extern "C" RASTERIO_API RstObject* rstInitWriteDIB(RstStream* stream)
{
    return rst::make<rst::DibWriter>(stream);
}
