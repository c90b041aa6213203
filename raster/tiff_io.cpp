// libtiff over streams: client procedures, open options (memory cap, quiet handlers) and the
// reading of a directory into the library's pixel format and compression flag.
#include "tiff_io.h"

#include "object.h"

#include <platform/error.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace rst
{
namespace
{

// The handle is the TiffFile address that openTiff hands to TIFFClientOpenExt, so it is cast
// straight back; the TiffFile must outlive the TIFF.
TiffFile& fileOf(thandle_t handle)
{
    return *static_cast<TiffFile*>(handle);
}

// For Prefixed, libtiff sees the prefix, then dataSize stream octets from base, then the suffix,
// and position is its offset in that joined file. Example: prefix 8, dataSize 100, suffix 10
// (total 118); a read of 20 at position 5 takes 3 prefix octets, then 17 stream octets from base.
tmsize_t readProc(thandle_t handle, void* data, tmsize_t size)
{
    TiffFile& f = fileOf(handle);
    if (size <= 0)
        return 0;
    // Stream reads pass straight through; a negative count marks ioFailed and reaches libtiff as a
    // failure.
    if (f.kind == TiffFile::Kind::Stream) {
        ptrdiff_t n = f.stream->read(data, static_cast<size_t>(size));
        if (n < 0)
            f.ioFailed = true;
        return n;
    }
    if (f.kind == TiffFile::Kind::Capture)
        return 0; // a new file: nothing to read back
    auto* out = static_cast<uint8_t*>(data);
    tmsize_t done = 0;
    // Part of the request may fall in the prefix, which is copied from memory.
    if (f.position < f.prefix.size()) {
        size_t n = std::min<uint64_t>(f.prefix.size() - f.position, static_cast<uint64_t>(size));
        std::memcpy(out, f.prefix.data() + f.position, n);
        done += static_cast<tmsize_t>(n);
        f.position += n;
    }
    uint64_t end = f.prefix.size() + f.dataSize;
    // The stream is sought on every read because seekProc only moves position for Prefixed; stream
    // offset is base plus the offset past the prefix.
    if (done < size && f.position < end) {
        uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(size - done), end - f.position);
        if (!f.stream->seek(f.base + (f.position - f.prefix.size()))) {
            f.ioFailed = true;
            return -1;
        }
        ptrdiff_t n = f.stream->read(out + done, static_cast<size_t>(want));
        if (n < 0) {
            f.ioFailed = true;
            return -1;
        }
        done += n;
        f.position += static_cast<uint64_t>(n);
        // A short stream read stops here, so suffix octets are never placed where missing stream
        // octets belong.
        if (static_cast<uint64_t>(n) < want)
            return done; // the stream is shorter than it was
    }
    uint64_t total = end + f.suffix.size();
    // Suffix octets are taken at position minus end, only once the stream part is fully covered.
    if (done < size && f.position >= end && f.position < total) {
        size_t n = std::min<uint64_t>(total - f.position, static_cast<uint64_t>(size - done));
        std::memcpy(out + done, f.suffix.data() + (f.position - end), n);
        done += static_cast<tmsize_t>(n);
        f.position += n;
    }
    return done;
}

// Capture writes are counted, not stored; only strip data written while forwarding reaches the
// stream.
tmsize_t writeProc(thandle_t handle, void* data, tmsize_t size)
{
    TiffFile& f = fileOf(handle);
    if (size <= 0)
        return 0;
    if (f.kind == TiffFile::Kind::Stream) {
        if (!f.stream->write(data, static_cast<size_t>(size))) {
            f.ioFailed = true;
            return -1;
        }
        return size;
    }
    // Prefixed files refuse writes.
    if (f.kind != TiffFile::Kind::Capture)
        return -1;
    // libtiff appends strip data at the end of its file in order; that is what goes out.
    if (f.forwarding && f.position >= 8) {
        // Forwarded data must be contiguous from offset 8: after three writes of 100 octets
        // (forwarded 300) the next must start at 308, else the stream would get octets out of
        // order.
        if (f.position != 8 + f.forwarded) {
            f.lastError = "strip data out of order";
            return -1;
        }
        if (!f.stream->write(data, static_cast<size_t>(size))) {
            f.ioFailed = true;
            return -1;
        }
        f.forwarded += static_cast<uint64_t>(size);
    }
    // Dropped writes still advance position and virtualSize, so libtiff's later seeks and size
    // queries agree with what it believes it wrote.
    f.position += static_cast<uint64_t>(size);
    f.virtualSize = std::max(f.virtualSize, f.position);
    return size;
}

// toff_t is unsigned, so a negative offset wraps; a result that would fall below zero becomes a
// huge value, refused below. Example: total size 118, SEEK_END with -10 gives 108.
toff_t seekProc(thandle_t handle, toff_t offset, int whence)
{
    TiffFile& f = fileOf(handle);
    uint64_t current = f.kind == TiffFile::Kind::Stream ? f.stream->tell() : f.position;
    uint64_t size = f.kind == TiffFile::Kind::Stream    ? f.stream->size()
                    : f.kind == TiffFile::Kind::Capture ? f.virtualSize
                                                        : f.prefix.size() + f.dataSize + f.suffix.size();
    uint64_t target;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = current + offset;
        break;
    case SEEK_END:
        target = size + offset;
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    if (target > static_cast<uint64_t>(INT64_MAX))
        return static_cast<toff_t>(-1);
    if (f.kind == TiffFile::Kind::Stream) {
        if (!f.stream->seek(target))
            return static_cast<toff_t>(-1);
    } else {
        // Prefixed and Capture only record the position, even past the end; readProc seeks the
        // stream when it needs octets.
        f.position = target;
    }
    return target;
}

// Closing the TIFF leaves the stream and TiffFile untouched; the caller keeps them.
int closeProc(thandle_t)
{
    return 0;
}

// Agrees with the size seekProc uses for SEEK_END.
toff_t sizeProc(thandle_t handle)
{
    TiffFile& f = fileOf(handle);
    switch (f.kind) {
    case TiffFile::Kind::Stream:
        return f.stream->size();
    case TiffFile::Kind::Capture:
        return f.virtualSize;
    case TiffFile::Kind::Prefixed:
        break;
    }
    return f.prefix.size() + f.dataSize + f.suffix.size();
}

// Returning 0 makes libtiff fall back to reads; the "m" mode flag already asks it not to map.
int mapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

// libtiff's messages never reach the terminal: the last one is kept for the caller.
int errorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
    // user is the TiffFile registered in openTiff; messages longer than 511 characters are cut
    // short.
    auto* f = static_cast<TiffFile*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    // The first error of a read says what went wrong; what follows is its consequence.
    if (!f->errorSeen)
        f->lastError = std::string(module ? module : "") + ": " + text;
    f->errorSeen = true;
    // The premature-end flag is set on any error, not only the first.
    if (std::strncmp(text, "Premature EOF", 13) == 0)
        f->prematureEof = true;
    return 1;
}

// Warnings never reach lastError; they only set the two flags, and 64 characters are enough for
// the prefix test.
int warningHandler(TIFF* tif, void* user, const char* module, const char* fmt, va_list ap)
{
    // The CCITT decoder reports running out of data as a warning before it fails.
    char text[64];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* f = static_cast<TiffFile*>(user);
    if (std::strncmp(text, "Premature EOF", 13) == 0)
        f->prematureEof = true;
    // Any warning from a module whose name begins with "Fax" counts as a damaged line.
    if (module && std::strncmp(module, "Fax", 3) == 0)
        f->faxWarning = true;
    (void)tif;
    return 1;
}

// Deleter so the options are freed on every path, including the throw below.
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

} // namespace

TiffPtr openTiff(TiffFile& file, const char* mode)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        throw std::bad_alloc();
    // The cap bounds each single allocation libtiff makes for this file, whatever sizes the file
    // claims.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), RST_MEMORY_LIMIT);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorHandler, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warningHandler, &file);
    // "m": never map; the stream is not a mapped file.
    std::string fullMode = std::string(mode) + "m";
    // The options are read during the open, so freeing them on return is fine; "stream" is the
    // name libtiff uses in its messages.
    return TiffPtr(TIFFClientOpenExt("stream", fullMode.c_str(), &file, readProc, writeProc, seekProc,
                                     closeProc, sizeProc, mapProc, unmapProc, options.get()));
}

// The stream is rewound before and after, even when the read fails.
bool looksLikeTiff(RstStream* stream)
{
    uint8_t head[4] = {};
    stream->seek(0);
    ptrdiff_t n = stream->read(head, sizeof head);
    stream->seek(0);
    if (n != 4)
        return false;
    // 42 marks classic TIFF and 43 BigTIFF, in either byte order.
    bool little = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
    bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

int32_t compressionFlagOf(uint16_t compression, uint32_t t4Options)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return RST_COMP_NONE;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
        return RST_COMP_MH;
    case COMPRESSION_CCITTFAX3:
        // 2D coding wins over fill bits: with both options set the result is MR.
        if (t4Options & GROUP3OPT_2DENCODING)
            return RST_COMP_MR;
        return (t4Options & GROUP3OPT_FILLBITS) ? RST_COMP_MH_ALIGNED : RST_COMP_MH;
    case COMPRESSION_CCITTFAX4:
        return RST_COMP_MMR;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        return RST_COMP_JPEG;
    default:
        return RST_COMP_OTHER;
    }
}

namespace
{

// Non-positive, NaN, infinite or implausibly large values give 0. Any unit but centimetre counts
// as inches: 118.11 per cm times 2.54 gives 300.
int32_t toDpi(float value, uint16_t unit)
{
    if (!(value > 0) || !std::isfinite(value) || value > 1e6f)
        return 0;
    double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
    return static_cast<int32_t>(std::lround(dpi));
}

} // namespace

int32_t describeTiffPage(TIFF* tif, TiffPage& page)
{
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        return RST_E_FORMAT;
    if (width == 0 || height == 0)
        return RST_E_FORMAT;
    // Sizes above INT32_MAX are clamped rather than wrapped into negatives.
    page.width = width > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(width);
    page.height = height > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(height);
    // Absent tags take libtiff's defaults, so these fields are set even for sparse directories.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &page.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &page.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &page.planar);
    // Without a photometric tag, three or more samples are taken as RGB and fewer as min-is-white.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &page.photometric))
        page.photometric = page.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    uint32_t t4 = 0;
    if (page.compression == COMPRESSION_CCITTFAX3)
        TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t4);
    page.compressionFlag = compressionFlagOf(page.compression, t4);
    page.tiled = TIFFIsTiled(tif) != 0;
    page.stripCount = TIFFNumberOfStrips(tif);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &page.rowsPerStrip);
    // A rows-per-strip larger than the image, as in a single-strip file, is clamped to the height.
    if (page.rowsPerStrip > height)
        page.rowsPerStrip = height;
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres))
        page.xResolution = toDpi(xres, unit);
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres))
        page.yResolution = toDpi(yres, unit);
    // Depths beyond any the library knows are refused before they reach a pixel format.
    if (page.bitsPerSample == 0 || page.bitsPerSample > 32 || page.samples == 0 || page.samples > 16)
        return RST_E_UNSUPPORTED;
    // Total bits per pixel, e.g. 8 × 3 = 24; the bounds above keep it at most 512.
    page.bits = page.bitsPerSample * page.samples;
    switch (page.photometric) {
    case PHOTOMETRIC_MINISWHITE:
        // Only a 1-bit min-is-white page is bilevel with white 0; 1-bit min-is-black falls to
        // grey.
        page.colourSpace = page.bits == 1 ? RST_CS_BILEVEL_W0 : RST_CS_GRAY;
        break;
    case PHOTOMETRIC_MINISBLACK:
        page.colourSpace = RST_CS_GRAY;
        break;
    // Every other photometric, palette and YCbCr included, is reported as RGB; checkReadable
    // narrows it.
    default:
        page.colourSpace = RST_CS_RGB;
        break;
    }
    return RST_OK;
}

int32_t checkReadable(const TiffPage& page)
{
    if (!sideOk(page.width) || !sideOk(page.height))
        return RST_E_LIMIT;
    // Only strips are read; tiled pages, or a directory without strips, are refused.
    if (page.tiled || page.stripCount == 0)
        return RST_E_UNSUPPORTED;
    // Bilevel means one bit per pixel in total; 16-bit grey or 4-bit palette pages end up
    // unsupported.
    bool bilevel = page.bits == 1 &&
                   (page.photometric == PHOTOMETRIC_MINISWHITE || page.photometric == PHOTOMETRIC_MINISBLACK);
    bool grey = page.bitsPerSample == 8 && page.samples == 1 &&
                (page.photometric == PHOTOMETRIC_MINISWHITE || page.photometric == PHOTOMETRIC_MINISBLACK);
    // YCbCr is accepted only when JPEG-compressed, and colour must be interleaved 8-bit RGB.
    bool colour = page.bitsPerSample == 8 && page.samples == 3 && page.planar == PLANARCONFIG_CONTIG &&
                  (page.photometric == PHOTOMETRIC_RGB ||
                   (page.photometric == PHOTOMETRIC_YCBCR &&
                    (page.compression == COMPRESSION_JPEG || page.compression == COMPRESSION_OJPEG)));
    return bilevel || grey || colour ? RST_OK : RST_E_UNSUPPORTED;
}

} // namespace rst
