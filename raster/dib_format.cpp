// Reading the headers of a bitmap file.
#include "dib_format.h"

#include "object.h"

#include <cmath>

namespace rst
{
namespace
{

// The top octet is cast before its shift so that shifting by 24 stays unsigned.
uint32_t le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Pixels per metre to dots per inch, rounded: 2835 gives 72.009, so 72. Zero or negative means
// unknown and gives 0.
int32_t dpiOf(int32_t ppm)
{
    return ppm > 0 ? static_cast<int32_t>(std::lround(ppm * 0.0254)) : 0;
}

} // namespace

// Both headers, 54 octets, are read at once. Missing "BM" means another format, while a short
// header means damage.
int32_t readDibLayout(RstStream* stream, DibLayout& layout)
{
    uint8_t head[kDibFileHeader + kDibInfoHeader];
    stream->seek(0);
    ptrdiff_t n = stream->read(head, sizeof head);
    if (n < 0)
        return RST_E_IO;
    if (n < 2 || head[0] != 'B' || head[1] != 'M')
        return RST_E_OTHER_FORMAT;
    if (n < static_cast<ptrdiff_t>(sizeof head))
        return RST_E_FORMAT;
    const uint8_t* info = head + kDibFileHeader;
    uint32_t infoSize = le32(info);
    int32_t width = static_cast<int32_t>(le32(info + 4));
    int32_t height = static_cast<int32_t>(le32(info + 8));
    uint16_t planes = le16(info + 12);
    uint16_t bits = le16(info + 14);
    uint32_t compression = le32(info + 16);
    uint32_t coloursUsed = le32(info + 32);
    // The information header may exceed 40 octets, and the colour table starts after its declared
    // size.
    if (infoSize < kDibInfoHeader || infoSize > 1024 || planes != 1)
        return RST_E_FORMAT;
    if (compression != 0 || (bits != 1 && bits != 8 && bits != 24))
        return RST_E_UNSUPPORTED;
    // INT32_MIN is refused because it has no positive counterpart.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return RST_E_FORMAT;
    layout.topDown = height < 0;
    layout.width = width;
    layout.height = height < 0 ? -height : height;
    if (!sideOk(layout.width) || !sideOk(layout.height))
        return RST_E_LIMIT;
    layout.bits = bits;
    layout.outputBits = bits;
    // Lines are padded to 4 octets, computed in 64 bits: width 3 at 24 bits gives (72 + 31) / 32 =
    // 3 words, 12 octets.
    layout.stride = static_cast<uint32_t>(((static_cast<uint64_t>(width) * bits + 31) / 32) * 4);
    layout.dataOffset = le32(head + 10);
    layout.xDpi = dpiOf(static_cast<int32_t>(le32(info + 24)));
    layout.yDpi = dpiOf(static_cast<int32_t>(le32(info + 28)));

    // The colour table follows the information header.
    uint32_t entries =
        bits == 24 ? 0 : (coloursUsed == 0 || coloursUsed > (1u << bits) ? 1u << bits : coloursUsed);
    uint8_t table[256 * 4] = {};
    if (entries > 0) {
        stream->seek(kDibFileHeader + infoSize);
        n = stream->read(table, entries * 4);
        if (n < 0)
            return RST_E_IO;
        if (static_cast<uint32_t>(n) != entries * 4)
            return RST_E_FORMAT;
    }
    if (bits == 24) {
        layout.colourSpace = RST_CS_RGB;
    } else if (bits == 1) {
        // Zero is white when the first entry is the lighter one.
        auto luma = [&](int i) { return table[i * 4] + table[i * 4 + 1] + table[i * 4 + 2]; };
        layout.colourSpace = entries >= 2 && luma(0) > luma(1) ? RST_CS_BILEVEL_W0 : RST_CS_GRAY;
    } else {
        // Entries past the table become black, and only present entries decide whether the palette
        // is grey.
        for (uint32_t i = 0; i < 256; ++i) {
            uint8_t b = i < entries ? table[i * 4] : 0, g = i < entries ? table[i * 4 + 1] : 0,
                    r = i < entries ? table[i * 4 + 2] : 0;
            layout.palette[i * 3] = r;
            layout.palette[i * 3 + 1] = g;
            layout.palette[i * 3 + 2] = b;
            if (i < entries && (r != g || g != b))
                layout.greyPalette = false;
        }
        layout.colourSpace = layout.greyPalette ? RST_CS_GRAY : RST_CS_RGB;
        // A grey palette is delivered as 8-bit grey; otherwise each index expands to 24-bit RGB.
        layout.outputBits = layout.greyPalette ? 8 : 24;
    }
    // Every line must be in the file: a short file is damaged, and its size bounds the work.
    uint64_t need =
        static_cast<uint64_t>(layout.dataOffset) + static_cast<uint64_t>(layout.stride) * layout.height;
    if (layout.dataOffset < kDibFileHeader + infoSize || need > stream->size())
        return RST_E_FORMAT;
    // The stream is left at its start for whoever reads the pixels next.
    stream->seek(0);
    return RST_OK;
}

} // namespace rst
