// writers.cpp - the writers of converted pages and their parameter blocks: TIFF-FX file, DIB,
// JPEG and headerless CCITT; each page goes through its reader chain and the line copy.
#include <algorithm>
#include <cstring>

#include "chain.h"

namespace boxconvert::detail
{
namespace
{

} // namespace

// A TIFF in another compression (0x10) gets MMR: a line writer cannot produce "another
// compression", and MMR is what every other source without a CCITT code gets.
int32_t bilevelTiffFlag(const Page& page, const Geometry& geometry, int32_t target)
{
    if (target >= 1 && target <= 5)
        return rasterFlagOfModule(target);
    if (page.info.dataFormat == kHeaderless) {
        int32_t own = page.info.compression;
        return own >= 1 && own <= 4 ? rasterFlagOfModule(own) : RST_COMP_MMR;
    }
    if (page.info.dataFormat == kTiff) {
        switch (geometry.sourceFlag) {
        case RST_COMP_MH:
        case RST_COMP_MH_ALIGNED:
        case RST_COMP_MR:
            return geometry.sourceFlag;
        default:
            return RST_COMP_MMR;
        }
    }
    return RST_COMP_MMR;
}

namespace
{

void tiffOptions(RstTiffFxOptions& options, const Page& page, const Settings& settings, int32_t height)
{
    rstDefaultFormatOptTIFFFX(&options);
    options.stripsPerPage = 1;
    options.rowsPerStrip = height;
    options.pageIndex = std::max<int32_t>(0, static_cast<int32_t>(page.info.currentPage) - 1);
    options.pageCount = std::max<int32_t>(1, static_cast<int32_t>(page.info.totalPages));
    std::memset(options.software, 0, sizeof options.software);
    std::strncpy(options.software, settings.software.c_str(), sizeof options.software - 1);
}

// Fills the writer's parameter block and creates the writer on `stream`: kOk, or -3 for a depth or
// compression that the format cannot take.
int32_t setUpWriter(Writer format, RstStream* stream, const ReaderChain& chain, const Page& page,
                    const Geometry& geometry, const Settings& settings, int32_t target,
                    RstWriteParams& params, RstTiffFxOptions& options, RasterObject& writer)
{
    const RstReadParams& out = chain.output();
    const int32_t bits = chain.bits();
    params.width = out.width;
    params.height = out.height;
    params.xResolution = geometry.reportedX;
    switch (format) {
    case Writer::TiffFx:
        params.yResolution = geometry.reportedY;
        if (bits == 1) {
            params.pixelFormat = RST_PIXEL_FORMAT(1, page.polarity == 1 ? RST_CS_BILEVEL_W0 : RST_CS_GRAY);
            params.compression = bilevelTiffFlag(page, geometry, target);
        } else if (bits == 8) {
            params.pixelFormat = RST_PIXEL_FORMAT(8, RST_CS_GRAY);
        } else if (bits == 24) {
            params.pixelFormat = RST_PIXEL_FORMAT(24, RST_CS_RGB);
            params.planar = RST_PLANAR_CHUNKY_24;
        } else {
            return kUnsupported;
        }
        tiffOptions(options, page, settings, out.height);
        params.tiff = &options;
        writer.replace(rstInitWriteTIFFFX(stream, -1, 0));
        return kOk;
    case Writer::Dib:
        if (bits != 1 && bits != 8 && bits != 24)
            return kUnsupported;
        // The bitmap header has both resolutions; the y resolution is given too.
        params.yResolution = geometry.reportedY;
        params.pixelFormat = RST_PIXEL_FORMAT(bits, out.colourSpace);
        params.planar = bits == 24 ? RST_PLANAR_CHUNKY_24 : 0;
        writer.replace(rstInitWriteDIB(stream));
        return kOk;
    case Writer::Jpeg:
        if (bits != 8 && bits != 24)
            return kUnsupported;
        params.yResolution = geometry.reportedY;
        params.pixelFormat = bits == 8 ? RST_PIXEL_FORMAT(8, RST_CS_GRAY) : RST_PIXEL_FORMAT(24, RST_CS_JPEG);
        params.quality = settings.jpegQuality;
        std::fill(std::begin(params.jpegFlags), std::end(params.jpegFlags), uint8_t{1});
        writer.replace(rstInitWriteJPEG(stream));
        return kOk;
    case Writer::Ccitt: {
        int32_t code = target == kKeep ? page.info.compression : target;
        if (bits != 1)
            return kUnsupported;
        params.pixelFormat = RST_PIXEL_FORMAT(1, page.polarity == 1 ? RST_CS_BILEVEL_W0 : RST_CS_GRAY);
        params.compression = rasterFlagOfModule(code);
        if (code == 1 || code == 2) {
            writer.replace(rstInitWriteG31D(stream, 0, 0));
        } else if (code == 3 || code == 4) {
            params.compression2 = RST_COMP_MR;
            writer.replace(rstInitWriteG32D(stream, 0, 0, 4));
        } else if (code == 5) {
            writer.replace(rstInitWriteG4(stream, 0));
        } else {
            return kUnsupported;
        }
        return kOk;
    }
    }
    return kUnsupported;
}

} // namespace

int32_t writePage(ReaderChain& chain, const Page& page, const Geometry& geometry, const Settings& settings,
                  Writer format, int32_t target, const char* output, bool& padded)
{
    const bool jpegColour = format == Writer::Jpeg && chain.fileBits() == 24;
    int32_t result = jpegColour ? chain.addColourSpace(RST_CS_JPEG) : kOk;
    if (result == kOk)
        result = chain.begin();
    if (result == kOk && chain.output().height == kUnknownHeight)
        result = kBadData; // the geometry counts such pages first; never pad to "unknown"

    StreamPtr stream;
    RasterObject writer;
    RstWriteParams params{};
    RstTiffFxOptions options{};
    if (result == kOk)
        result = createStream(output, stream);
    if (result == kOk)
        result = setUpWriter(format, stream.get(), chain, page, geometry, settings, target, params, options,
                             writer);
    if (result == kOk && writer.status() <= 0)
        result = writerStatus(writer.status());
    if (result == kOk) {
        int32_t status = writer.get()->begin(writer.get(), &params);
        if (status != 1)
            result = writerStatus(status);
    }
    bool filled = false;
    if (result == kOk)
        result = copyLines(chain, writer.get(), chain.output().height, page.polarity, jpegColour, filled);

    // Writer, chain, streams: the first failure among the closes counts when nothing failed before.
    bool held = writer.get() != nullptr;
    int32_t status = writer.end();
    if (result == kOk && held && status <= 0)
        result = writerStatus(status);
    if (int32_t closed = chain.close(); result == kOk)
        result = closed;
    if (int32_t closed = closeStream(stream); result == kOk)
        result = closed;
    if (result == kOk && filled)
        padded = true;
    return result;
}

} // namespace boxconvert::detail
