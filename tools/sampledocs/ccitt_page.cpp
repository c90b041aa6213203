// Headerless CCITT pages: encoded by libtiff into an in-memory TIFF, then taken out as the raw
// strip, which is exactly the code stream.
#include "page_writers.h"
#include "tiff_memory.h"

#include <stdexcept>

namespace sampledocs {

std::vector<std::uint8_t> encodeHeaderlessCcitt(const Image& image, Compression compression, int xdpi, int ydpi)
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
            TIFFSetField(t, TIFFTAG_FAXMODE, FAXMODE_CLASSIC); // with RTC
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
    return stream;
}

} // namespace sampledocs
