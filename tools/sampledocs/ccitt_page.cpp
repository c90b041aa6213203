// Headerless CCITT pages: encoded by libtiff into an in-memory TIFF, then taken out as the raw
// strip, which is exactly the code stream.
#include "page_writers.h"
#include "tiff_memory.h"

#include <stdexcept>

namespace sampledocs
{

namespace
{

// Appends bits to a code stream, first bit in the most significant bit.
class BitWriter
{
  public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void put(std::uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i) {
            if (bit_ == 0)
                out_.push_back(0);
            if ((code >> i) & 1)
                out_.back() |= static_cast<std::uint8_t>(0x80u >> bit_);
            bit_ = (bit_ + 1) % 8;
        }
    }

  private:
    std::vector<std::uint8_t>& out_;
    int bit_ = 0; // next bit within the last byte; 0: a new byte is needed
};

constexpr std::uint32_t kEol = 0x001; // 0000 0000 0001
constexpr int kEolLength = 12;

// RTC after the last line, which libtiff left padded to a byte boundary: four fill bits so that the
// first EOL ends on a byte boundary like every line's EOL, then six EOLs back to back (each with
// the tag 1 in two-dimensional coding), then zero bits up to the byte boundary.
void appendRtc(std::vector<std::uint8_t>& stream, bool twoDimensional)
{
    BitWriter w(stream);
    w.put(0, 4);
    for (int i = 0; i < 6; ++i) {
        w.put(kEol, kEolLength);
        if (twoDimensional)
            w.put(1, 1);
    }
}

} // namespace

std::vector<std::uint8_t> encodeHeaderlessCcitt(const Image& image, Compression compression, int xdpi,
                                                int ydpi)
{
    if (image.kind != PixelKind::Bilevel)
        throw std::logic_error("CCITT pages are bi-level");
    if (compression != Compression::Mh && compression != Compression::Mr && compression != Compression::Mmr)
        throw std::logic_error("not a CCITT compression");

    MemoryTiff file;
    {
        TiffPtr tif = file.open("w");
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(image.height));
        // libtiff picks K for two-dimensional coding from the vertical resolution.
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(xdpi));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(ydpi));
        if (compression == Compression::Mmr) {
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            TIFFSetField(t, TIFFTAG_GROUP4OPTIONS, 0);
        } else {
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
            std::uint32_t options = GROUP3OPT_FILLBITS;
            if (compression == Compression::Mr)
                options |= GROUP3OPT_2DENCODING;
            TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, options);
            // libtiff's own RTC is not byte-aligned and is followed by a stray zero byte; we append
            // our own below.
            TIFFSetField(t, TIFFTAG_FAXMODE, FAXMODE_NORTC);
        }
        if (TIFFWriteEncodedStrip(t, 0, const_cast<std::uint8_t*>(image.bits.data()),
                                  static_cast<tmsize_t>(image.bits.size())) < 0)
            throw std::runtime_error("libtiff cannot encode the page");
    }

    TiffPtr tif = file.open("r");
    const tmsize_t size = TIFFRawStripSize(tif.get(), 0);
    if (size <= 0)
        throw std::runtime_error("encoded page has no strip");
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(size));
    if (TIFFReadRawStrip(tif.get(), 0, stream.data(), size) != size)
        throw std::runtime_error("cannot read the encoded strip back");
    if (compression != Compression::Mmr)
        appendRtc(stream, compression == Compression::Mr);
    return stream;
}

} // namespace sampledocs
