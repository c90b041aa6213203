// image.cpp - the single-page conversion of MbxGetImgFile: output format, image information, the
// direct copy of a page that needs no conversion, or a reader chain into the format's writer.
#include <cmath>

#include <platform/error.h>
#include <platform/files.h>

#include "chain.h"

namespace boxconvert
{

using namespace detail;

namespace
{

constexpr int32_t kFormatKeep = MBX_FORMAT_KEEP, kFormatTiff = MBX_FORMAT_TIFF, kFormatDib = MBX_FORMAT_DIB,
                  kFormatJpeg = MBX_FORMAT_JPEG;

// Options 32816, 32833 and 32850 by depth; 10 keeps the page's own kind of file.
int32_t outputFormat(const Page& page, const Geometry& geometry, const ImageOptions& options)
{
    const int32_t format = page.info.dataFormat == kHeaderless ? options.formatBilevel
                           : geometry.bitsPerPixel == 1        ? options.formatBilevel
                           : geometry.bitsPerPixel == 8        ? options.formatGray
                                                               : options.formatColour;
    if (format != kFormatKeep)
        return format;
    if (page.info.dataFormat == kDib)
        return kFormatDib;
    return page.info.dataFormat == kJpeg ? kFormatJpeg : kFormatTiff;
}

// Dots per inch as the bitmap header gives them back: pixels per metre x 0.0254, rounded.
int32_t dpiOf(int32_t pixelsPerMetre)
{
    return static_cast<int32_t>(std::lround(pixelsPerMetre * 0.0254));
}

// Errors of the direct copy, in Mbx results: out of memory 1, disk full 2, any other 15.
int32_t copyError(uint32_t lastError)
{
    switch (createError(lastError)) {
    case kNoMemory:
        return 1;
    case kDiskFull:
        return 2;
    default:
        return 15;
    }
}

} // namespace

int32_t convertImage(Page& page, const Settings& settings, const ImageOptions& options,
                     const char* outputFile, MbxImageInfo& info, bool& padded)
{
    Geometry geometry;
    if (int32_t result = pageGeometry(page, settings, geometry); result != kOk)
        return mbxResultOf(result);
    const ScnPageInfo& in = page.info;
    const int32_t format = outputFormat(page, geometry, options);
    const int32_t own = mbxOfModuleCompression(geometry.sourceCompression);

    MbxImageInfo image{};
    image.ImgFormat = format;
    image.CompType = format == kFormatDib                              ? MBX_COMP_NONE
                     : format == kFormatJpeg                           ? MBX_COMP_JPEG
                     : in.dataFormat == kJpeg && format == kFormatTiff ? MBX_COMP_NONE
                                                                       : own;
    image.Depth = geometry.bitsPerPixel;
    image.Width = geometry.width;
    image.Height = geometry.height;
    image.Xdpi = dpiOf(geometry.xPixelsPerMetre);
    image.Ydpi = dpiOf(geometry.yPixelsPerMetre);
    int32_t target = kKeep;
    if (geometry.bitsPerPixel == 1 && format == kFormatTiff && options.tiffCompBilevel != MBX_COMP_KEEP) {
        image.CompType = options.tiffCompBilevel;
        target = moduleFromMbxCompression(options.tiffCompBilevel);
    } else if (geometry.bitsPerPixel == 1 && format == kFormatTiff && in.dataFormat == kDib) {
        // A bi-level bitmap has no coding of its own to keep: report the one it is written with.
        image.CompType = mbxOfModuleCompression(moduleOfRasterFlag(bilevelTiffFlag(page, geometry, kKeep)));
    }
    info = image;

    const bool sameKind = (in.dataFormat == kTiff && format == kFormatTiff &&
                           (target == kKeep || options.tiffCompBilevel == own)) ||
                          (in.dataFormat == kJpeg && format == kFormatJpeg) ||
                          (in.dataFormat == kDib && format == kFormatDib);
    if (sameKind && (geometry.sourceX == geometry.sourceY || settings.resolutionSwitch == 0)) {
        if (pfCopyFile(in.fileName, outputFile, 0) != 1)
            return copyError(pfGetLastError());
        // The file itself says 204 (408) across for a fax's 203 (406).
        if (isNormalisedKind(in.docKind) && info.Xdpi == 203)
            info.Xdpi = 204;
        else if (isNormalisedKind(in.docKind) && info.Xdpi == 406)
            info.Xdpi = 408;
        return 0;
    }

    Writer writer = Writer::TiffFx;
    switch (format) {
    case kFormatTiff:
        writer = Writer::TiffFx;
        break;
    case kFormatDib:
        writer = Writer::Dib;
        break;
    case kFormatJpeg:
        writer = Writer::Jpeg;
        break;
    default:
        return 71;
    }
    ReaderChain chain;
    int32_t result = chain.open(page, geometry);
    if (result == kOk)
        result = writePage(chain, page, geometry, settings, writer, target, outputFile, padded);
    return mbxResultOf(result);
}

} // namespace boxconvert
