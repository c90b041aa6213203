// Line-by-line reading of a fetched page with libtiff.
#include "page_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace paperwell
{
namespace
{

// libtiff reports through handlers that print; the reader says what failed itself.
void quiet(const char*, const char*, va_list) {}

} // namespace

PageReader::~PageReader()
{
    // Releases the libtiff handle and the line buffer when the reader goes away, through the same
    // reset as an explicit close.
    close();
}

// Returns the reader to its initial state, so after a close layout() reports a zero-sized lineart
// page and atEnd() is true, since a height of 0 is reached and the empty line is used up.
void PageReader::close()
{
    if (tif_ != nullptr)
        TIFFClose(tif_);
    tif_ = nullptr;
    layout_ = PageLayout{};
    line_.clear();
    offset_ = 0;
    row_ = 0;
}

bool PageReader::open(const std::string& path, std::string& error)
{
    // A reader can be reopened on another file: the previous handle is closed and the counters are
    // reset before anything of the new file is read.
    close();
    // These handlers are libtiff's process-wide ones, so they also silence libtiff for any other
    // TIFF use in the same process from here on.
    TIFFSetErrorHandler(quiet);
    TIFFSetWarningHandler(quiet);
    // "m": no memory mapping, so that a page is read as its lines are asked for.
    tif_ = TIFFOpen(path.c_str(), "rm");
    if (tif_ == nullptr) {
        error = "the fetched page is no readable TIFF file";
        return false;
    }
    uint32_t width = 0, height = 0;
    // Starting values for tags the file may lack: TIFFGetField leaves its argument untouched when
    // the tag is absent.
    uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
    // Without a photometric tag, three samples are taken as RGB and anything else as min-is-white.
    if (!TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    // A JPEG page inside a TIFF carries YCbCr; libtiff converts it to RGB for the reader.
    if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tif_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        photometric = PHOTOMETRIC_RGB;
    }
    // Frame sizes are SANE_Int; a line of 3 × width octets must fit as well.
    constexpr uint32_t kMaxSide = 1u << 24;
    // 1 << 24 is 16777216; a colour line of three times that, 50331648 octets, still fits the
    // int32_t of bytesPerLine and a SANE_Int.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        error =
            "the fetched page has an unusable size " + std::to_string(width) + " x " + std::to_string(height);
        close();
        return false;
    }
    PageLayout l;
    l.width = static_cast<int32_t>(width);
    l.height = static_cast<int32_t>(height);
    if (bits == 1 && samples == 1 &&
        (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK)) {
        l.kind = PageKind::lineart;
        // Rounds up to whole octets: a fax width of 1728 gives 216 octets, a width of 1730 gives
        // 217.
        l.bytesPerLine = static_cast<int32_t>((width + 7) / 8);
        invert_ = photometric == PHOTOMETRIC_MINISBLACK; // SANE lineart: 1 is black
    } else if (bits == 8 && samples == 1 &&
               (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK)) {
        l.kind = PageKind::grey;
        l.bytesPerLine = static_cast<int32_t>(width);
        invert_ = photometric == PHOTOMETRIC_MINISWHITE; // SANE grey: 0 is black
    } else if (bits == 8 && samples == 3 && photometric == PHOTOMETRIC_RGB && planar == PLANARCONFIG_CONTIG) {
        l.kind = PageKind::colour;
        l.bytesPerLine = static_cast<int32_t>(width * 3);
        invert_ = false;
    } else {
        error = "the fetched page has a layout this backend does not deliver (" + std::to_string(samples) +
                " x " + std::to_string(bits) + " bits, photometric " + std::to_string(photometric) + ")";
        close();
        return false;
    }
    // nextLine reads a whole libtiff scanline and then trims it to bytesPerLine, so the scanline
    // must hold at least that many octets.
    if (TIFFScanlineSize64(tif_) < static_cast<uint64_t>(l.bytesPerLine)) {
        error = "the fetched page's lines are shorter than its width";
        close();
        return false;
    }
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Both resolutions are needed; when either is missing, xdpi and ydpi stay 0.
    if (TIFFGetField(tif_, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif_, TIFFTAG_YRESOLUTION, &y)) {
        // Per-centimetre values are converted: 80 dots per centimetre becomes 80 × 2.54 = 203.2,
        // rounded to 203 dpi.
        const double toInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        l.xdpi = static_cast<int32_t>(std::lround(x * toInch));
        l.ydpi = static_cast<int32_t>(std::lround(y * toInch));
    }
    layout_ = l;
    line_.reserve(static_cast<size_t>(TIFFScanlineSize64(tif_)));
    return true;
}

bool PageReader::nextLine(std::string& error)
{
    // Grows the buffer back to libtiff's full scanline, which the previous call had trimmed to
    // bytesPerLine.
    line_.resize(static_cast<size_t>(TIFFScanlineSize64(tif_)));
    // Sample 0 is enough, because only contiguous layouts are accepted and all samples of a line
    // then come in one scanline.
    if (TIFFReadScanline(tif_, line_.data(), static_cast<uint32_t>(row_), 0) < 0) {
        error = "line " + std::to_string(row_ + 1) + " of the fetched page cannot be decoded";
        return false;
    }
    // Drops libtiff's padding beyond the frame line, so only bytesPerLine octets are handed out
    // and inverted.
    line_.resize(static_cast<size_t>(layout_.bytesPerLine));
    if (invert_)
        for (uint8_t& b : line_)
            b = static_cast<uint8_t>(~b);
    // The row only advances on success; offset_ 0 makes the new line the next source of octets.
    ++row_;
    offset_ = 0;
    return true;
}

// Fills `out` across line boundaries: with bytesPerLine 216 and a size of 500, a call hands out
// two whole lines and 68 octets of a third, and the next call starts at that offset.
long PageReader::read(uint8_t* out, size_t size, std::string& error)
{
    size_t done = 0;
    while (done < size) {
        if (offset_ >= line_.size()) {
            // Past the last row the loop stops early, so the count is short at the end of the page
            // and 0 once everything is delivered.
            if (row_ >= layout_.height)
                break;
            // Returns -1 even when octets were already copied in this call; they are not counted.
            if (!nextLine(error))
                return -1;
        }
        const size_t n = std::min(size - done, line_.size() - offset_);
        std::memcpy(out + done, line_.data() + offset_, n);
        offset_ += n;
        done += n;
    }
    return static_cast<long>(done);
}

} // namespace paperwell
