// pdf.cpp - the PDF writer of boxtool over qpdf: image XObjects, one per page, drawn over the
// whole page.
#include "pdf.h"

// qpdf's smart pointers are standard shared pointers: no transition warnings.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace boxtool
{
namespace
{

// An image as the PDF takes it: its dictionary entries, the filter its data already carries (none:
// qpdf compresses it losslessly when writing), and how to produce that data.  The data is produced
// while the PDF is written, one page at a time and a line or a block at a time, so that a long
// document never has its pages in memory together.  A failure throws; the writer reports it.
struct Image {
    int width = 0, height = 0;
    std::string colourSpace = "/DeviceGray";
    int bitsPerComponent = 8;
    std::string filter;       // "" raw, "/CCITTFaxDecode", "/DCTDecode"
    std::string decodeParams; // a dictionary, or ""
    bool invert = false;      // samples are 1 for black
    std::function<void(Pipeline*)> data;
};

[[noreturn]] void fail(const std::string& message)
{
    throw std::runtime_error(message);
}

void silenceTiff()
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
}

using TiffFile = std::unique_ptr<TIFF, void (*)(TIFF*)>;

TiffFile openTiff(const std::string& path)
{
    silenceTiff();
    return TiffFile(TIFFOpen(path.c_str(), "r"), TIFFClose);
}

// The octets of a single-strip G4 page, as stored; empty when it cannot be read whole.
std::vector<uint8_t> rawStrip(TIFF* tif)
{
    uint64_t* counts = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || counts == nullptr || counts[0] == 0 ||
        counts[0] > (uint64_t{1} << 30))
        return {};
    std::vector<uint8_t> strip(counts[0]);
    const tmsize_t n = TIFFReadRawStrip(tif, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    if (n != static_cast<tmsize_t>(strip.size()))
        return {};
    return strip;
}

// A TIFF page: a single-strip G4 page goes in as it is, anything else is decoded line by line.
bool tiffImage(const std::string& path, Image& image, std::string& error)
{
    TiffFile tif = openTiff(path);
    if (!tif) {
        error = "cannot read the page file " + path;
        return false;
    }
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISWHITE,
             planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    const bool ycbcrJpeg = compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR;
    if (ycbcrJpeg)
        photometric = PHOTOMETRIC_RGB; // its lines are asked for as RGB
    if (width == 0 || height == 0 || width > 65535 || height > 65535 || planar != PLANARCONFIG_CONTIG ||
        !((bits == 1 && samples == 1) || (bits == 8 && (samples == 1 || samples == 3)))) {
        error = "the page file " + path + " has a layout a PDF page cannot take";
        return false;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.bitsPerComponent = bits;
    image.colourSpace = samples == 3 ? "/DeviceRGB" : "/DeviceGray";
    // DeviceGray takes 0 for black: a page that stores 0 for white is inverted.
    image.invert = samples == 1 && photometric == PHOTOMETRIC_MINISWHITE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_FILLORDER, &fillOrder);
    if (compression == COMPRESSION_CCITTFAX4 && fillOrder == FILLORDER_MSB2LSB &&
        TIFFNumberOfStrips(tif.get()) == 1 && !rawStrip(tif.get()).empty()) {
        // The filter gives 0 for the coding's black runs, as DeviceGray wants; a page that stores 0
        // for black codes its black as the white runs.
        image.filter = "/CCITTFaxDecode";
        image.decodeParams = "<< /K -1 /Columns " + std::to_string(width) + " /Rows " +
                             std::to_string(height) + " /BlackIs1 false >>";
        image.invert = photometric == PHOTOMETRIC_MINISBLACK;
        image.data = [path](Pipeline* out) {
            TiffFile again = openTiff(path);
            const std::vector<uint8_t> strip = again ? rawStrip(again.get()) : std::vector<uint8_t>();
            if (strip.empty())
                fail("cannot read the page file " + path);
            out->write(strip.data(), strip.size());
        };
        return true;
    }
    image.data = [path, height, ycbcrJpeg](Pipeline* out) {
        TiffFile again = openTiff(path);
        if (!again)
            fail("cannot read the page file " + path);
        if (ycbcrJpeg)
            TIFFSetField(again.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(again.get())));
        for (uint32_t row = 0; row < height; ++row) {
            if (TIFFReadScanline(again.get(), line.data(), row) < 0)
                fail("the page file " + path + " breaks off at line " + std::to_string(row));
            out->write(line.data(), line.size());
        }
    };
    return true;
}

uint32_t le32(const uint8_t* d)
{
    return d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
}

uint16_t le16(const uint8_t* d)
{
    return static_cast<uint16_t>(d[0] | d[1] << 8);
}

// Reads exactly size octets at offset; false when the file ends first.
bool readAt(std::ifstream& in, uint64_t offset, uint8_t* to, size_t size)
{
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount()) == size;
}

// An uncompressed bitmap file of 1, 8 or 24 bits; rows are turned top down and into PDF order.
bool bitmapImage(const std::string& path, Image& image, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    uint8_t head[54];
    if (!in || !readAt(in, 0, head, sizeof head) || head[0] != 'B' || head[1] != 'M') {
        error = "cannot read the bitmap page file " + path;
        return false;
    }
    const uint32_t offset = le32(head + 10);
    const uint32_t header = le32(head + 14);
    const auto width = static_cast<int32_t>(le32(head + 18));
    const auto rawHeight = static_cast<int32_t>(le32(head + 22));
    const uint16_t bits = le16(head + 28);
    const uint32_t compression = le32(head + 30);
    const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (compression != 0 || width <= 0 || width > 65535 || height <= 0 || height > 65535 ||
        (bits != 1 && bits != 8 && bits != 24) || offset > (1u << 20)) {
        error = "the bitmap page file " + path + " has a layout a PDF page cannot take";
        return false;
    }
    const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    if (fileSize < offset || fileSize - offset < stride * static_cast<uint64_t>(height)) {
        error = "the bitmap page file " + path + " breaks off";
        return false;
    }
    // The palette: the entries between the header and the rows that are there.
    const size_t colours = bits == 24 ? 0 : (size_t{1} << bits);
    std::vector<uint8_t> palette(4 * colours, 0);
    const uint64_t paletteAt = 14 + uint64_t{header};
    const size_t paletteSize =
        paletteAt < offset ? static_cast<size_t>(std::min<uint64_t>(offset - paletteAt, palette.size())) : 0;
    if (paletteSize > 0 && !readAt(in, paletteAt, palette.data(), paletteSize)) {
        error = "cannot read the bitmap page file " + path;
        return false;
    }
    const size_t present = paletteSize / 4;
    std::vector<uint8_t> greys(colours, 0);
    bool grey = true;
    for (size_t i = 0; i < colours && grey; ++i) {
        const uint8_t* e = palette.data() + 4 * i;
        grey = i < present && e[0] == e[1] && e[1] == e[2];
        greys[i] = e[2];
    }
    image.width = width;
    image.height = height;
    const bool rgbOut = bits == 24 || (bits == 8 && !grey);
    image.colourSpace = rgbOut ? "/DeviceRGB" : "/DeviceGray";
    image.bitsPerComponent = bits == 1 && grey ? 1 : 8;
    image.invert = bits == 1 && grey && greys[0] > greys[1];
    const size_t outLine = rgbOut ? static_cast<size_t>(width) * 3
                                  : (image.bitsPerComponent == 1 ? (static_cast<size_t>(width) + 7) / 8
                                                                 : static_cast<size_t>(width));
    image.data = [=](Pipeline* out) {
        std::ifstream rows(path, std::ios::binary);
        std::vector<uint8_t> source(stride), line(outLine);
        for (int32_t row = 0; row < height; ++row) {
            const uint64_t at =
                offset + stride * static_cast<uint64_t>(rawHeight < 0 ? row : height - 1 - row);
            if (!rows || !readAt(rows, at, source.data(), stride))
                fail("the bitmap page file " + path + " breaks off");
            const uint8_t* s = source.data();
            uint8_t* o = line.data();
            if (bits == 24) {
                for (int32_t x = 0; x < width; ++x) {
                    o[3 * x] = s[3 * x + 2];
                    o[3 * x + 1] = s[3 * x + 1];
                    o[3 * x + 2] = s[3 * x];
                }
            } else if (bits == 8 && grey) {
                for (int32_t x = 0; x < width; ++x)
                    o[x] = greys[s[x]];
            } else if (bits == 8) {
                // Colours of the palette; an index past the entries that are there is black.
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t* e = palette.data() + 4 * s[x];
                    const bool there = s[x] < present;
                    o[3 * x] = there ? e[2] : 0;
                    o[3 * x + 1] = there ? e[1] : 0;
                    o[3 * x + 2] = there ? e[0] : 0;
                }
            } else if (grey) {
                std::memcpy(o, s, outLine);
            } else {
                for (int32_t x = 0; x < width; ++x)
                    o[x] = greys[(s[x / 8] >> (7 - x % 8)) & 1];
            }
            out->write(line.data(), line.size());
        }
    };
    return true;
}

// A JPEG file goes in whole; its size and components come from its frame header.
bool jpegImage(const std::string& path, const MbxImageInfo& info, Image& image, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    uint8_t start[2];
    if (!in || !readAt(in, 0, start, sizeof start)) {
        error = "cannot read the JPEG page file " + path;
        return false;
    }
    image.filter = "/DCTDecode";
    image.width = info.Width;
    image.height = info.Height;
    image.bitsPerComponent = 8;
    image.colourSpace = info.Depth == 24 ? "/DeviceRGB" : "/DeviceGray";
    // The frame header is the truth when the library's numbers are missing: the segments are
    // walked from marker to marker up to it.
    uint8_t segment[10];
    for (uint64_t at = 2; readAt(in, at, segment, sizeof segment);) {
        if (segment[0] != 0xFF) {
            ++at;
            continue;
        }
        const uint8_t marker = segment[1];
        const size_t length = static_cast<size_t>(segment[2] << 8 | segment[3]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            image.height = segment[5] << 8 | segment[6];
            image.width = segment[7] << 8 | segment[8];
            image.colourSpace = segment[9] == 3 ? "/DeviceRGB" : "/DeviceGray";
            break;
        }
        at += 2 + length;
    }
    if (image.width <= 0 || image.height <= 0) {
        error = "the JPEG page file " + path + " has no frame header";
        return false;
    }
    image.data = [path](Pipeline* out) {
        std::ifstream whole(path, std::ios::binary);
        if (!whole)
            fail("cannot read the JPEG page file " + path);
        char block[65536];
        while (whole.read(block, sizeof block) || whole.gcount() > 0)
            out->write(reinterpret_cast<const unsigned char*>(block), static_cast<size_t>(whole.gcount()));
        if (whole.bad())
            fail("cannot read the JPEG page file " + path);
    };
    return true;
}

// Points (1/72 inch) of a side in pixels at a resolution; 72 dpi when none is known.
std::string points(int pixels, int dpi)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", pixels * 72.0 / (dpi > 0 ? dpi : 72));
    return text;
}

} // namespace

bool writePdf(const std::vector<PdfPage>& pages, const std::string& path, std::string& error)
{
    std::string failure; // of a page's data, found while writing
    try {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFPageDocumentHelper document(pdf);
        for (const PdfPage& page : pages) {
            Image image;
            const bool ok = page.info.ImgFormat == MBX_FORMAT_JPEG
                                ? jpegImage(page.file, page.info, image, error)
                            : page.info.ImgFormat == MBX_FORMAT_DIB ? bitmapImage(page.file, image, error)
                                                                    : tiffImage(page.file, image, error);
            if (!ok)
                return false;
            std::string dict = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(image.width) +
                               " /Height " + std::to_string(image.height) + " /ColorSpace " +
                               image.colourSpace + " /BitsPerComponent " +
                               std::to_string(image.bitsPerComponent);
            if (image.invert)
                dict += " /Decode [1 0]";
            dict += " >>";
            QPDFObjectHandle xobject = QPDFObjectHandle::newStream(&pdf);
            xobject.replaceDict(QPDFObjectHandle::parse(dict));
            // A failure while the data is produced is kept, whatever qpdf makes of the exception.
            xobject.replaceStreamData(
                [data = std::move(image.data), &failure](Pipeline* out) {
                    try {
                        data(out);
                    } catch (const std::exception& e) {
                        if (failure.empty())
                            failure = e.what();
                        throw;
                    }
                },
                image.filter.empty() ? QPDFObjectHandle::newNull() : QPDFObjectHandle::newName(image.filter),
                image.decodeParams.empty() ? QPDFObjectHandle::newNull()
                                           : QPDFObjectHandle::parse(image.decodeParams));
            const std::string w = points(image.width, page.info.Xdpi);
            const std::string h = points(image.height, page.info.Ydpi);
            QPDFObjectHandle contents =
                QPDFObjectHandle::newStream(&pdf, "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q\n");
            QPDFObjectHandle dictionary = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + w + " " +
                                                                  h + "] /Resources << /XObject << >> >> >>");
            dictionary.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", xobject);
            dictionary.replaceKey("/Contents", contents);
            document.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(dictionary)), false);
        }
        QPDFWriter writer(pdf, path.c_str());
        writer.setCompressStreams(true); // raw pages losslessly with Flate; CCITT and JPEG stay as they are
        writer.setStaticID(false);
        writer.write();
        if (failure.empty())
            return true;
        error = failure;
        return false;
    } catch (const std::exception& e) {
        error = failure.empty() ? std::string("cannot write the PDF file: ") + e.what() : failure;
        return false;
    }
}

} // namespace boxtool
