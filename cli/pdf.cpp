// pdf.cpp - the PDF writer of boxtool over qpdf: image XObjects, one per page, drawn over the
// whole page.
#include "pdf.h"

// qpdf's smart pointers are standard shared pointers: no transition warnings.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace boxtool
{
namespace
{

// An image as the PDF takes it: its dictionary entries and its stream data with the filter it
// already carries (none: qpdf compresses it losslessly when writing).
struct Image {
    int width = 0, height = 0;
    std::string colourSpace = "/DeviceGray";
    int bitsPerComponent = 8;
    std::string filter;       // "" raw, "/CCITTFaxDecode", "/DCTDecode"
    std::string decodeParams; // a dictionary, or ""
    bool invert = false;      // samples are 1 for black
    std::string data;
};

bool readFile(const std::string& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream out;
    out << in.rdbuf();
    data = out.str();
    return !in.bad();
}

void silenceTiff()
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
}

// A TIFF page: a single-strip G4 page goes in as it is, anything else is decoded line by line.
bool tiffImage(const std::string& path, Image& image, std::string& error)
{
    silenceTiff();
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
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
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tif.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB); // lines come as RGB
        photometric = PHOTOMETRIC_RGB;
    }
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
        TIFFNumberOfStrips(tif.get()) == 1) {
        uint64_t* counts = nullptr;
        if (TIFFGetField(tif.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) && counts != nullptr && counts[0] > 0) {
            image.data.resize(counts[0]);
            const tmsize_t n =
                TIFFReadRawStrip(tif.get(), 0, image.data.data(), static_cast<tmsize_t>(counts[0]));
            if (n == static_cast<tmsize_t>(counts[0])) {
                // The filter gives 0 for the coding's black runs, as DeviceGray wants; a page that
                // stores 0 for black codes its black as the white runs.
                image.filter = "/CCITTFaxDecode";
                image.decodeParams = "<< /K -1 /Columns " + std::to_string(width) + " /Rows " +
                                     std::to_string(height) + " /BlackIs1 false >>";
                image.invert = photometric == PHOTOMETRIC_MINISBLACK;
                return true;
            }
        }
        image.data.clear();
    }
    const tmsize_t line = TIFFScanlineSize(tif.get());
    image.data.resize(static_cast<size_t>(line) * height);
    for (uint32_t row = 0; row < height; ++row)
        if (TIFFReadScanline(tif.get(), image.data.data() + static_cast<size_t>(line) * row, row) < 0) {
            error = "the page file " + path + " breaks off at line " + std::to_string(row);
            return false;
        }
    return true;
}

uint32_t le32(const std::string& d, size_t at)
{
    return static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8 |
           static_cast<uint8_t>(d[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24;
}

uint16_t le16(const std::string& d, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8);
}

// An uncompressed bitmap file of 1, 8 or 24 bits; rows are turned top down and into PDF order.
bool bitmapImage(const std::string& path, Image& image, std::string& error)
{
    std::string d;
    if (!readFile(path, d) || d.size() < 54 || d[0] != 'B' || d[1] != 'M') {
        error = "cannot read the bitmap page file " + path;
        return false;
    }
    const uint32_t offset = le32(d, 10);
    const uint32_t header = le32(d, 14);
    const auto width = static_cast<int32_t>(le32(d, 18));
    const auto rawHeight = static_cast<int32_t>(le32(d, 22));
    const uint16_t bits = le16(d, 28);
    const uint32_t compression = le32(d, 30);
    const int32_t height = rawHeight < 0 ? -rawHeight : rawHeight;
    if (compression != 0 || width <= 0 || width > 65535 || height <= 0 || height > 65535 ||
        (bits != 1 && bits != 8 && bits != 24)) {
        error = "the bitmap page file " + path + " has a layout a PDF page cannot take";
        return false;
    }
    const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    if (offset > d.size() || d.size() - offset < stride * static_cast<size_t>(height)) {
        error = "the bitmap page file " + path + " breaks off";
        return false;
    }
    const size_t palette = 14 + header;
    const size_t colours = bits == 24 ? 0 : (1u << bits);
    auto paletteGrey = [&](size_t i, uint8_t& grey) {
        const size_t at = palette + 4 * i;
        if (at + 3 > offset)
            return false;
        const auto b = static_cast<uint8_t>(d[at]), g = static_cast<uint8_t>(d[at + 1]),
                   r = static_cast<uint8_t>(d[at + 2]);
        grey = r;
        return r == g && g == b;
    };
    std::vector<uint8_t> greys(colours);
    bool grey = true;
    for (size_t i = 0; i < colours && grey; ++i)
        grey = paletteGrey(i, greys[i]);
    image.width = width;
    image.height = height;
    const bool rgbOut = bits == 24 || (bits == 8 && !grey);
    image.colourSpace = rgbOut ? "/DeviceRGB" : "/DeviceGray";
    image.bitsPerComponent = bits == 1 && grey ? 1 : 8;
    image.invert = bits == 1 && grey && greys[0] > greys[1];
    const size_t outLine = rgbOut
                               ? static_cast<size_t>(width) * 3
                               : (image.bitsPerComponent == 1 ? (static_cast<size_t>(width) + 7) / 8 : width);
    image.data.resize(outLine * static_cast<size_t>(height));
    for (int32_t row = 0; row < height; ++row) {
        const size_t source = offset + stride * static_cast<size_t>(rawHeight < 0 ? row : height - 1 - row);
        auto* out = reinterpret_cast<uint8_t*>(image.data.data()) + outLine * static_cast<size_t>(row);
        const auto* in = reinterpret_cast<const uint8_t*>(d.data()) + source;
        if (bits == 24) {
            for (int32_t x = 0; x < width; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        } else if (bits == 8 && grey) {
            for (int32_t x = 0; x < width; ++x)
                out[x] = greys[in[x]];
        } else if (bits == 8) {
            for (int32_t x = 0; x < width; ++x) {
                const size_t at = palette + 4 * in[x];
                out[3 * x] = at + 2 < offset ? static_cast<uint8_t>(d[at + 2]) : 0;
                out[3 * x + 1] = at + 1 < offset ? static_cast<uint8_t>(d[at + 1]) : 0;
                out[3 * x + 2] = at < offset ? static_cast<uint8_t>(d[at]) : 0;
            }
        } else if (grey) {
            std::memcpy(out, in, outLine);
        } else {
            for (int32_t x = 0; x < width; ++x) {
                const bool bit = (in[x / 8] >> (7 - x % 8)) & 1;
                uint8_t g = 0;
                paletteGrey(bit, g);
                out[x] = g;
            }
        }
    }
    return true;
}

// A JPEG file goes in whole; its size and components come from its frame header.
bool jpegImage(const std::string& path, const MbxImageInfo& info, Image& image, std::string& error)
{
    if (!readFile(path, image.data) || image.data.size() < 4) {
        error = "cannot read the JPEG page file " + path;
        return false;
    }
    image.filter = "/DCTDecode";
    image.width = info.Width;
    image.height = info.Height;
    image.bitsPerComponent = 8;
    image.colourSpace = info.Depth == 24 ? "/DeviceRGB" : "/DeviceGray";
    // The frame header is the truth when the library's numbers are missing.
    const std::string& d = image.data;
    for (size_t at = 2; at + 9 < d.size();) {
        if (static_cast<uint8_t>(d[at]) != 0xFF) {
            ++at;
            continue;
        }
        const auto marker = static_cast<uint8_t>(d[at + 1]);
        const size_t length =
            static_cast<size_t>(static_cast<uint8_t>(d[at + 2]) << 8 | static_cast<uint8_t>(d[at + 3]));
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            image.height = static_cast<uint8_t>(d[at + 5]) << 8 | static_cast<uint8_t>(d[at + 6]);
            image.width = static_cast<uint8_t>(d[at + 7]) << 8 | static_cast<uint8_t>(d[at + 8]);
            image.colourSpace = static_cast<uint8_t>(d[at + 9]) == 3 ? "/DeviceRGB" : "/DeviceGray";
            break;
        }
        at += 2 + length;
    }
    if (image.width <= 0 || image.height <= 0) {
        error = "the JPEG page file " + path + " has no frame header";
        return false;
    }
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
            xobject.replaceStreamData(
                image.data,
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
        return true;
    } catch (const std::exception& e) {
        error = std::string("cannot write the PDF file: ") + e.what();
        return false;
    }
}

} // namespace boxtool
