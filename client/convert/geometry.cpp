// geometry.cpp - the geometry of a page: its size once clipped or scaled, its depth, the
// resolution it is reported at and the bitmap header values; counts the lines of a headerless
// page whose length the scanner did not state, and probes file pages for their format.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "chain.h"

namespace boxconvert
{

using namespace detail;

namespace
{

// Reads the page once as stored and returns its line count (0 when no line can be read), or a
// negative module result.
int32_t countLines(const Page& page)
{
    ReaderChain chain;
    Geometry none;
    if (int32_t result = chain.open(page, none, false); result != kOk)
        return result;
    if (int32_t result = chain.begin(); result != kOk)
        return result;
    std::vector<uint8_t> line;
    try {
        line.resize(static_cast<size_t>(chain.lineBytes()));
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    int32_t count = 0;
    while (count < kMaxCountedLines && chain.read(line.data()) == RST_OK)
        ++count;
    chain.close(); // a reader that stopped on damaged data may report it again here
    return count;
}

// Probes with the JPEG, DIB and TIFF probes in this order; the first that recognises the file
// gives its data format.  A probe that recognises a damaged file reports its failure.
int32_t probe(RstStream* stream, InfoPtr& info, int32_t& dataFormat)
{
    struct Probe {
        RstImageInfo* (*get)(RstStream*);
        int32_t format;
    };
    static constexpr Probe kProbes[] = {
        {rstGetJPEGInfo, kJpeg}, {rstGetDIBInfo, kDib}, {rstGetTIFFInfo, kTiff}};
    for (const Probe& p : kProbes) {
        info.reset(p.get(stream));
        if (!info)
            return kNoMemory;
        if (info->status == RST_E_OTHER_FORMAT)
            continue;
        if (info->status != 1)
            return info->status == RST_E_MEMORY ? kNoMemory : kBadData;
        dataFormat = p.format;
        return kOk;
    }
    return kBadData;
}

uint16_t clampResolution(int32_t dpi)
{
    return static_cast<uint16_t>(std::clamp(dpi, 0, 65535));
}

int32_t headerlessGeometry(Page& page, const Settings& settings, Geometry& g)
{
    ScnPageInfo& in = page.info;
    page.polarity = 1;
    if (in.width == 0 || in.width > RST_MAX_SIDE)
        return kBadData;
    g.sourceCompression = in.compression;
    g.sourceFlag = rasterFlagOfModule(in.compression);
    if (in.height == 0) {
        int32_t count = countLines(page);
        if (count < 0)
            return count;
        if (count == 0)
            return kBadData;
        in.height = static_cast<uint32_t>(count);
    }
    g.sourceWidth = static_cast<int32_t>(in.width);
    g.sourceHeight = static_cast<int32_t>(std::min<uint32_t>(in.height, INT32_MAX));
    g.sourceX = in.xResolution;
    g.sourceY = in.yResolution;
    int32_t width = g.sourceWidth, height = g.sourceHeight;
    Normalised normal = normaliseResolution(g.sourceX, g.sourceY, settings.resolutionSwitch);
    if (isClippedPage(in)) {
        g.clipped = true;
        clipToPaper(in.deviceType, g.sourceX, g.sourceY, width, height, g.leftMargin, g.rightMargin, height);
        width -= g.leftMargin + g.rightMargin;
    } else if (isNormalisedKind(in.docKind) && normal.scale) {
        g.scale = true;
        scaledSize(g.sourceX, g.sourceY, width, height);
    }
    // A resolution that is only right once scaled is reported as it is when the page is not scaled.
    if (normal.scale && !g.scale)
        normal = {g.sourceX, g.sourceY, false};
    g.reportedX = normal.x;
    g.reportedY = normal.y;
    g.width = width;
    g.height = height;
    g.bitsPerPixel = 1;
    g.imageSize = static_cast<uint32_t>(static_cast<uint64_t>(height) * ((width + 31) / 32 * 4));
    return kOk;
}

int32_t fileGeometry(Page& page, const Settings& settings, Geometry& g)
{
    ScnPageInfo& in = page.info;
    StreamPtr stream;
    if (int32_t result = openStream(in.fileName, stream); result != kOk)
        return result;
    InfoPtr info;
    int32_t format = 0;
    if (int32_t result = probe(stream.get(), info, format); result != kOk)
        return result;
    in.dataFormat = static_cast<uint16_t>(format);
    page.polarity = format == kDib || format == kJpeg ? 0 : 1;

    g.bitsPerPixel = info->pixelFormat >> 16;
    if (g.bitsPerPixel != 1 && g.bitsPerPixel != 8 && g.bitsPerPixel != 24)
        return kBadData;
    if (info->width <= 0 || info->height <= 0)
        return kBadData;
    g.sourceFlag = info->compression;
    g.sourceCompression = moduleOfRasterFlag(info->compression);
    g.sourceWidth = info->width;
    g.sourceHeight = info->height;
    g.sourceX = info->xResolution;
    g.sourceY = info->yResolution;
    int32_t width = g.sourceWidth, height = g.sourceHeight;
    Normalised normal{g.sourceX, g.sourceY, false};
    if (isNormalisedKind(in.docKind)) {
        // Fax TIFFs state 204 (and 408 at 391 lines) across for the 203 (406) of the fax.
        if (g.sourceX == 204)
            g.sourceX = 203;
        if (g.sourceX == 408 && g.sourceY == 391)
            g.sourceX = 406;
        normal = normaliseResolution(g.sourceX, g.sourceY, settings.resolutionSwitch);
        if (normal.scale) {
            g.scale = true;
            scaledSize(g.sourceX, g.sourceY, width, height);
        }
    }
    in.xResolution = clampResolution(g.sourceX);
    in.yResolution = clampResolution(g.sourceY);
    in.width = static_cast<uint32_t>(g.sourceWidth);
    in.height = static_cast<uint32_t>(g.sourceHeight);
    g.reportedX = normal.x;
    g.reportedY = normal.y;
    g.width = width;
    g.height = height;
    uint64_t lineBytes = ((static_cast<uint64_t>(width) * g.bitsPerPixel + 31) / 8) & ~uint64_t{3};
    g.imageSize = static_cast<uint32_t>(static_cast<uint64_t>(height) * lineBytes);
    return kOk;
}

} // namespace

bool describeNoticePage(Page& page, const std::string& path)
{
    if (path.empty() || path.size() >= sizeof page.info.fileName)
        return false;
    page.info = ScnPageInfo{};
    std::memcpy(page.info.fileName, path.c_str(), path.size() + 1);
    page.info.dataFormat = kTiff;
    page.info.docKind = 1;
    page.polarity = 1;
    return true;
}

int32_t pageGeometry(Page& page, const Settings& settings, Geometry& geometry)
{
    geometry = Geometry{};
    int32_t result = page.info.dataFormat == kHeaderless ? headerlessGeometry(page, settings, geometry)
                                                         : fileGeometry(page, settings, geometry);
    if (result != kOk)
        return result;
    // Pixels per metre = dots per inch x 39.37007874, truncated.
    geometry.xPixelsPerMetre = static_cast<int32_t>(geometry.reportedX * 39.37007874);
    geometry.yPixelsPerMetre = static_cast<int32_t>(geometry.reportedY * 39.37007874);
    geometry.coloursUsed = geometry.bitsPerPixel == 1 ? 2 : geometry.bitsPerPixel == 8 ? 256 : 0;
    return kOk;
}

int32_t fileDepthAndCompression(const char* fileName, int32_t& bits, int32_t& moduleCode)
{
    StreamPtr stream;
    InfoPtr info;
    if (int32_t result = openWithInfo(fileName, stream, info); result != kOk)
        return result;
    bits = info->pixelFormat >> 16;
    moduleCode = moduleOfRasterFlag(info->compression);
    return kOk;
}

} // namespace boxconvert
