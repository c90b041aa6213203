// The reader of headerless CCITT pages (MH, MR, MMR as a fax sends them, first code bit in the
// most significant bit).  libtiff's decoders do the work: the page is presented to libtiff as a
// small TIFF file made of a synthesised header and directory followed by the page's octets, one
// strip.
#include "object.h"
#include "tiff_io.h"

#include <platform/error.h>

#include <algorithm>
#include <bit>

namespace rst
{
namespace
{

// Little-endian TIFF writing helpers for the synthesised header.
void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

struct Entry {
    uint16_t tag;
    uint16_t type; // 3 SHORT, 4 LONG
    uint32_t value;
};

// The header and directory of a one-strip bi-level page whose strip follows them.
std::vector<uint8_t> syntheticHeader(uint32_t width, uint32_t height, uint16_t compression,
                                     uint32_t t4Options, uint32_t dataSize)
{
    constexpr uint16_t kShort = 3, kLong = 4;
    constexpr uint32_t kEntries = 11;
    constexpr uint32_t kSize = 8 + 2 + kEntries * 12 + 4;
    const uint16_t optionTag = compression == COMPRESSION_CCITTFAX4 ? TIFFTAG_T6OPTIONS : TIFFTAG_T4OPTIONS;
    const Entry entries[kEntries] = {
        {TIFFTAG_IMAGEWIDTH, kLong, width},
        {TIFFTAG_IMAGELENGTH, kLong, height},
        {TIFFTAG_BITSPERSAMPLE, kShort, 1},
        {TIFFTAG_COMPRESSION, kShort, compression},
        {TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_MINISWHITE},
        {TIFFTAG_FILLORDER, kShort, FILLORDER_MSB2LSB},
        {TIFFTAG_STRIPOFFSETS, kLong, kSize},
        {TIFFTAG_SAMPLESPERPIXEL, kShort, 1},
        {TIFFTAG_ROWSPERSTRIP, kLong, height},
        {TIFFTAG_STRIPBYTECOUNTS, kLong, dataSize},
        {optionTag, kLong, t4Options},
    };
    std::vector<uint8_t> out;
    out.reserve(kSize);
    out.insert(out.end(), {'I', 'I', 42, 0});
    put32(out, 8);
    put16(out, kEntries);
    for (const Entry& e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, 1);
        if (e.type == kShort) {
            put16(out, static_cast<uint16_t>(e.value));
            put16(out, 0);
        } else {
            put32(out, e.value);
        }
    }
    put32(out, 0); // no further directory
    return out;
}

// Where the page's data ends: the bit at which its end code starts (-1: the data has none), or a
// failure status.
struct PageEnd {
    int32_t status = RST_OK;
    int64_t bit = -1;
};

// Finds the end code of a headerless page: for MMR its first EOL (the end-of-block code; no other
// EOL may appear), for MH and MR the first two EOLs in a row (the return-to-control code; an MR
// EOL carries a tag bit).  An EOL is eleven or more zero bits (fill included) and a one; no run of
// codes imitates it.  libtiff decodes past these codes as if they were white lines, so the reader
// cuts the data there.
PageEnd findPageEnd(RstStream* stream, uint64_t size, int32_t compression)
{
    const bool mmr = compression == RST_COMP_MMR, tagged = compression == RST_COMP_MR;
    PageEnd end;
    std::vector<uint8_t> block(8192);
    uint64_t zeroRun = 0;
    int64_t previousStart = -1, previousEnd = -1;
    bool sawData = false;
    int64_t bit = 0;
    stream->seek(0);
    for (uint64_t offset = 0; offset < size;) {
        ptrdiff_t n =
            stream->read(block.data(), static_cast<size_t>(std::min<uint64_t>(block.size(), size - offset)));
        if (n < 0) {
            end.status = RST_E_IO;
            return end;
        }
        if (n == 0)
            break;
        for (ptrdiff_t i = 0; i < n; ++i, bit += 8) {
            const uint8_t octet = block[static_cast<size_t>(i)];
            if (octet == 0) {
                zeroRun += 8;
                continue;
            }
            // Only the first one bit of an octet can end eleven zeros; the ones after it follow
            // fewer than eight zeros and are code bits (the tag bit of an MR EOL excepted).
            const int lead = std::countl_zero(octet);
            if (sawData && zeroRun + static_cast<uint64_t>(lead) < 11) {
                // Code bits of a line: no EOL ends here, and later ones count no more.
                zeroRun = static_cast<uint64_t>(std::countr_zero(octet));
                continue;
            }
            const int64_t one = bit + lead;
            zeroRun += static_cast<uint64_t>(lead);
            if (zeroRun >= 11) {
                const int64_t start = one - 11, runStart = one - static_cast<int64_t>(zeroRun);
                if (mmr) {
                    end.bit = start;
                    return end;
                }
                if (sawData && previousEnd >= 0 &&
                    (runStart == previousEnd || (tagged && runStart == previousEnd + 1))) {
                    end.bit = previousStart;
                    return end;
                }
                previousStart = start;
                previousEnd = one + 1;
            } else if (!(tagged && one == previousEnd)) {
                sawData = true;
            }
            unsigned rest = octet & (0xFFu >> (lead + 1)); // the bits after the first one
            if (tagged && previousEnd == one + 1)
                rest &= ~(0x80u >> (lead + 1)); // the tag bit right after an EOL
            if (rest != 0)
                sawData = true;
            zeroRun = static_cast<uint64_t>(std::countr_zero(octet));
        }
        offset += static_cast<uint64_t>(n);
    }
    return end;
}

// Appends `count` bits of `value` (most significant first) to `out`, whose last octet holds
// `used` bits.
void putBits(std::vector<uint8_t>& out, int& used, uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        if (used == 8 || out.empty()) {
            out.push_back(0);
            used = 0;
        }
        if ((value >> i) & 1)
            out.back() |= static_cast<uint8_t>(0x80 >> used);
        ++used;
    }
}

class CcittReader : public LineSource
{
  public:
    CcittReader(RstStream* stream, int32_t width, int32_t height, int32_t compression)
        : width_(width), height_(height), compression_(compression)
    {
        file_.stream = stream;
    }

  protected:
    int32_t open(LineFormat& format) override
    {
        if (!file_.stream)
            return RST_E_PARAMETER;
        uint16_t compression;
        uint32_t options = 0;
        switch (compression_) {
        case RST_COMP_MH:
        case RST_COMP_MH_ALIGNED:
            compression = COMPRESSION_CCITTFAX3;
            break;
        case RST_COMP_MR:
            compression = COMPRESSION_CCITTFAX3;
            options = GROUP3OPT_2DENCODING;
            break;
        case RST_COMP_MMR:
            compression = COMPRESSION_CCITTFAX4;
            break;
        default:
            return RST_E_PARAMETER;
        }
        const bool unknown = height_ == kUnknownHeight || height_ == 0;
        if (!sideOk(width_) || (!unknown && !sideOk(height_)))
            return RST_E_LIMIT;
        uint64_t size = file_.stream->size();
        if (size == 0)
            return RST_E_FORMAT;
        if (size > UINT32_MAX - 4096)
            return RST_E_LIMIT;
        PageEnd end = findPageEnd(file_.stream, size, compression_);
        if (end.status != RST_OK)
            return end.status;
        file_.dataSize = size;
        if (end.bit >= 0) {
            // The data stops where the end code starts.  The octet it starts in keeps the bits
            // before it; an MMR page then gets an invalid code (the start of uncompressed mode)
            // so that libtiff reports the end instead of inventing white lines.
            file_.dataSize = static_cast<uint64_t>(end.bit / 8);
            const int keep = static_cast<int>(end.bit % 8);
            int used = 8;
            if (keep > 0) {
                uint8_t octet = 0;
                file_.stream->seek(file_.dataSize);
                if (file_.stream->read(&octet, 1) != 1)
                    return RST_E_IO;
                putBits(file_.suffix, used, static_cast<uint32_t>(octet >> (8 - keep)), keep);
            }
            if (compression_ == RST_COMP_MMR) {
                putBits(file_.suffix, used, 0x00F, 10); // 0000001 111
                putBits(file_.suffix, used, 0xFFFF, 16 + (8 - used));
            }
            endFound_ = true;
        }
        // A page of unknown length is read as the longest page the library accepts; its end code
        // (or the end of its data) ends it first.
        uint32_t lines = unknown ? RST_MAX_SIDE : static_cast<uint32_t>(height_);
        file_.kind = TiffFile::Kind::Prefixed;
        file_.prefix = syntheticHeader(static_cast<uint32_t>(width_), lines, compression, options,
                                       static_cast<uint32_t>(file_.dataSize + file_.suffix.size()));
        file_.base = 0;
        tif_ = openTiff(file_, "r");
        if (!tif_)
            return file_.ioFailed ? RST_E_IO : RST_E_FORMAT;
        unknown_ = unknown;
        lines_ = lines;
        format.width = width_;
        format.height = unknown ? kUnknownHeight : height_;
        format.bits = 1;
        format.colourSpace = RST_CS_BILEVEL_W0;
        return RST_OK;
    }

    int32_t readLine(uint8_t* line) override
    {
        if (row_ >= lines_ || ended_)
            return RST_END_OF_DATA;
        file_.prematureEof = false;
        file_.errorSeen = false;
        file_.faxWarning = false;
        file_.lastError.clear();
        const int read = TIFFReadScanline(tif_.get(), line, row_, 0);
        // A line the decoder had to cut short or lengthen is damage, not a line of the page.
        if (read == 1 && !file_.prematureEof && !file_.errorSeen && !file_.faxWarning) {
            ++row_;
            return RST_OK;
        }
        ended_ = true;
        if (file_.ioFailed)
            return RST_E_IO;
        // The decoder stops cleanly at the cut: MH and MR find no further line (a warning about
        // the zero bits left there aside), MMR meets the invalid code put after its data.
        // Anything else is damage or data that breaks off.
        const bool atCut =
            endFound_ && !file_.prematureEof &&
            (compression_ == RST_COMP_MMR ? file_.lastError.find("Uncompressed data") != std::string::npos &&
                                                file_.lastError.find("(x 0)") != std::string::npos
                                          : read != 1 && !file_.errorSeen);
        if (atCut && unknown_ && row_ > 0)
            return RST_END_OF_DATA;
        return RST_E_FORMAT;
    }

  private:
    int32_t width_, height_, compression_;
    TiffFile file_;
    TiffPtr tif_;
    uint32_t row_ = 0, lines_ = 0;
    bool unknown_ = false, ended_ = false, endFound_ = false;
};

} // namespace
} // namespace rst

extern "C" RASTERIO_API RstObject* rstInitReadCCITT(RstStream* stream, int32_t width, int32_t height, int32_t,
                                                    int32_t, int32_t, int32_t, int32_t compression)
{
    RstObject* reader = rst::make<rst::CcittReader>(stream, width, height, compression);
    if (!reader)
        return nullptr;
    auto* source = static_cast<rst::LineSource*>(rst::Object::from(reader));
    rst::LineFormat format;
    try {
        source->start(format);
    } catch (const std::bad_alloc&) {
        rst::setMemoryError();
        source->fail(RST_E_MEMORY);
    }
    return reader;
}
