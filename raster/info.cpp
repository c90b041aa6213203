// Format probes: the image information of a TIFF, bitmap or JPEG stream (its first page).
#include "dib_format.h"
#include "jpeg_io.h"
#include "object.h"
#include "tiff_io.h"

#include <cmath>
#include <cstring>
#include <new>

namespace rst
{
namespace
{

RstImageInfo* newInfo()
{
    // Allocates a zeroed info whose size field records the structure's size; the status starts as
    // RST_E_OTHER_FORMAT, but runProbe always overwrites it with the probe's result or a memory or
    // parameter error.
    auto* info = new (std::nothrow) RstImageInfo{};
    if (!info) {
        setMemoryError();
        return nullptr;
    }
    info->size = sizeof(RstImageInfo);
    info->status = RST_E_OTHER_FORMAT;
    return info;
}

// The signature check comes first so that data that is no TIFF reports RST_E_OTHER_FORMAT, which
// lets rstGetImageInfoFX try the next format, while TIFF data that fails to open reports RST_E_IO
// or RST_E_FORMAT depending on file.ioFailed.
int32_t probeTiff(RstStream* stream, RstImageInfo& info)
{
    if (!looksLikeTiff(stream))
        return RST_E_OTHER_FORMAT;
    TiffFile file;
    file.stream = stream;
    TiffPtr tif = openTiff(file, "r");
    if (!tif)
        return file.ioFailed ? RST_E_IO : RST_E_FORMAT;
    TiffPage page;
    int32_t result = describeTiffPage(tif.get(), page);
    if (result != RST_OK)
        return result;
    // Only the first directory is described, but the page count covers every directory libtiff
    // finds.
    info.pageCount = TIFFNumberOfDirectories(tif.get());
    info.width = page.width;
    info.height = page.height;
    info.pixelFormat = RST_PIXEL_FORMAT(page.bits, page.colourSpace);
    info.xResolution = page.xResolution;
    info.yResolution = page.yResolution;
    info.compression = page.compressionFlag;
    info.stripCount = static_cast<int32_t>(page.stripCount);
    info.rowsPerStrip = static_cast<int32_t>(page.rowsPerStrip);
    // The chunky flag is set only for 24-bit pages stored contiguously; planar 24-bit pages and
    // every other depth get 0.
    info.planar = page.bits == 24 && page.planar == PLANARCONFIG_CONTIG ? RST_PLANAR_CHUNKY_24 : 0;
    return RST_OK;
}

int32_t probeDib(RstStream* stream, RstImageInfo& info)
{
    DibLayout layout;
    // The layout reader's status is passed on unchanged, so it alone decides whether a chained
    // probe moves on to another format.
    int32_t result = readDibLayout(stream, layout);
    if (result != RST_OK)
        return result;
    info.pageCount = 1;
    info.width = layout.width;
    info.height = layout.height;
    info.pixelFormat = RST_PIXEL_FORMAT(layout.outputBits, layout.colourSpace);
    info.xResolution = layout.xDpi;
    info.yResolution = layout.yDpi;
    info.compression = RST_COMP_NONE;
    // A bitmap is reported as one uncompressed page in a single strip covering all its rows.
    info.stripCount = 1;
    info.rowsPerStrip = layout.height;
    info.planar = layout.outputBits == 24 ? RST_PLANAR_CHUNKY_24 : 0;
    return RST_OK;
}

// Reads the JPEG header; the decompressor lives only in this function (longjmp target).
int32_t readJpegHeader(RstStream* stream, RstImageInfo& info)
{
    jpeg_decompress_struct cinfo;
    JpegError error;
    JpegSource source;
    // Zeroing matters for the jump path: if a fatal error hits inside jpeg_create_decompress,
    // jpeg_destroy_decompress then finds no memory manager and does nothing.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = initJpegError(error);
    // Each fatal libjpeg error, failed read or early end of data lands here, with error.status
    // already set by the handlers in jpeg_io.cpp.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return error.status;
    }
    jpeg_create_decompress(&cinfo);
    limitJpegMemory(reinterpret_cast<j_common_ptr>(&cinfo));
    initJpegSource(&cinfo, source, stream);
    // With TRUE a stream holding only tables and no image is a fatal error, so it comes back
    // through the jump as RST_E_FORMAT.
    jpeg_read_header(&cinfo, TRUE);
    int32_t result = RST_OK;
    // One component means 8-bit grey and any other count is described as 24-bit RGB; an
    // unsupported colour space still fills the fields, but runProbe wipes them because the status
    // is not RST_OK.
    int32_t bits = cinfo.num_components == 1 ? 8 : 24;
    if (cinfo.jpeg_color_space != JCS_GRAYSCALE && cinfo.jpeg_color_space != JCS_YCbCr &&
        cinfo.jpeg_color_space != JCS_RGB)
        result = RST_E_UNSUPPORTED;
    info.pageCount = 1;
    info.width = static_cast<int32_t>(cinfo.image_width);
    info.height = static_cast<int32_t>(cinfo.image_height);
    info.pixelFormat = RST_PIXEL_FORMAT(bits, bits == 8 ? RST_CS_GRAY : RST_CS_RGB);
    // Unit 1 is dots per inch and unit 2 dots per centimetre, converted and rounded: 118 per cm
    // times 2.54 gives 299.72, stored as 300; without JFIF, or with unit 0, the resolutions stay
    // 0.
    if (cinfo.saw_JFIF_marker && cinfo.density_unit == 1) {
        info.xResolution = cinfo.X_density;
        info.yResolution = cinfo.Y_density;
    } else if (cinfo.saw_JFIF_marker && cinfo.density_unit == 2) {
        info.xResolution = static_cast<int32_t>(std::lround(cinfo.X_density * 2.54));
        info.yResolution = static_cast<int32_t>(std::lround(cinfo.Y_density * 2.54));
    }
    info.compression = RST_COMP_JPEG;
    info.stripCount = 1;
    info.rowsPerStrip = info.height;
    info.planar = bits == 24 ? RST_PLANAR_CHUNKY_24 : 0;
    jpeg_destroy_decompress(&cinfo);
    return result;
}

int32_t probeJpeg(RstStream* stream, RstImageInfo& info)
{
    if (!looksLikeJpeg(stream))
        return RST_E_OTHER_FORMAT;
    stream->seek(0);
    return readJpegHeader(stream, info);
}

using Probe = int32_t (*)(RstStream*, RstImageInfo&);

// Runs one probe with the stream rewound before and after.
RstImageInfo* runProbe(RstStream* stream, Probe probe)
{
    // Rewinding before and after lets probes run one after another on one stream and leaves it at
    // the start for the caller; null comes back only when the info itself cannot be allocated, and
    // a null stream yields an info with RST_E_PARAMETER.
    RstImageInfo* info = newInfo();
    if (!info)
        return nullptr;
    if (!stream) {
        info->status = RST_E_PARAMETER;
        return info;
    }
    stream->seek(0);
    // Only bad_alloc is caught; libjpeg's errors never reach here as exceptions because
    // readJpegHeader catches them with its own setjmp.
    try {
        info->status = probe(stream, *info);
    } catch (const std::bad_alloc&) {
        setMemoryError();
        info->status = RST_E_MEMORY;
    }
    stream->seek(0);
    if (info->status != RST_OK) {
        // A failed probe describes nothing.
        int32_t status = info->status;
        *info = RstImageInfo{};
        info->size = sizeof(RstImageInfo);
        info->status = status;
    }
    return info;
}

} // namespace
} // namespace rst

extern "C" RASTERIO_API RstImageInfo* rstGetTIFFInfo(RstStream* stream)
{
    return rst::runProbe(stream, rst::probeTiff);
}

extern "C" RASTERIO_API RstImageInfo* rstGetDIBInfo(RstStream* stream)
{
    return rst::runProbe(stream, rst::probeDib);
}

extern "C" RASTERIO_API RstImageInfo* rstGetJPEGInfo(RstStream* stream)
{
    return rst::runProbe(stream, rst::probeJpeg);
}

extern "C" RASTERIO_API RstImageInfo* rstGetImageInfoFX(RstStream* stream)
{
    // The same order as the reader's choice: JPEG, TIFF, then bitmap.
    for (auto probe : {rst::probeJpeg, rst::probeTiff, rst::probeDib}) {
        RstImageInfo* info = rst::runProbe(stream, probe);
        if (!info || info->status != RST_E_OTHER_FORMAT)
            return info;
        rstFreeImageInfoFX(info);
    }
    RstImageInfo* info =
        rst::runProbe(stream, [](RstStream*, RstImageInfo&) -> int32_t { return RST_E_FORMAT; });
    return info;
}

extern "C" RASTERIO_API void rstFreeImageInfoFX(RstImageInfo* info)
{
    // The info must come from one of the functions above; null is accepted, as delete allows.
    delete info;
}
