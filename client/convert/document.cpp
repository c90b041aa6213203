// document.cpp - the multi-page TIFF-FX document: one output stream with the wrapper writer, open
// across all pages; each page is appended as stored, or after a pre-conversion into a temporary
// file beside the page file, as exactly one strip.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <platform/error.h>
#include <platform/handle.hpp>

#include "chain.h"

namespace boxconvert
{

using namespace detail;

struct TiffDocument::State {
    StreamPtr stream;
    RasterObject writer;
};

namespace
{

// The same CCITT coding (1 and 2 are both MH, 3 and 4 both MR).
bool sameCompression(int32_t a, int32_t b)
{
    int32_t flagA = rasterFlagOfModule(a);
    return a == b || (flagA != 0 && flagA == rasterFlagOfModule(b));
}

// The parameter block of one page of the document.
void pageParams(RstWriteParams& params, RstTiffFxOptions& options, const Page& page, const Geometry& geometry,
                const Settings& settings, int32_t width, int32_t height)
{
    rstDefaultFormatOptTIFFFX(&options);
    options.stripsPerPage = 1;
    options.rowsPerStrip = height;
    options.pageIndex = page.info.currentPage > 0 ? static_cast<int32_t>(page.info.currentPage) - 1 : 0;
    options.pageCount = page.info.totalPages > 0 ? static_cast<int32_t>(page.info.totalPages) : 1;
    options.morePagesFollow = page.info.currentPage < page.info.totalPages ? 1 : 0;
    std::memset(options.software, 0, sizeof options.software);
    std::strncpy(options.software, settings.software.c_str(), sizeof options.software - 1);
    params.width = width;
    params.height = height;
    params.xResolution = geometry.reportedX;
    params.yResolution = geometry.reportedY;
    params.tiff = &options;
}

int32_t beginPage(RasterObject& writer, RstWriteParams& params)
{
    int32_t status = writer.get()->begin(writer.get(), &params);
    return status == 1 ? kOk : writerStatus(status);
}

int32_t writeBlock(RasterObject& writer, const void* data, int32_t count)
{
    int32_t status = writer.get()->process(writer.get(), const_cast<void*>(data), count);
    return status > 0 ? kOk : writerStatus(status);
}

// Copies a file as stored into the current strip, in 8192-octet blocks.
int32_t copyStored(RasterObject& writer, const char* fileName)
{
    platform::UniqueFd fd(::open(fileName, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return openError(pfErrorFromErrno(errno));
    uint8_t block[kBlockSize];
    for (;;) {
        ssize_t got = ::read(fd.get(), block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return kBadData;
        if (got == 0)
            return kOk;
        if (int32_t result = writeBlock(writer, block, static_cast<int32_t>(got)); result != kOk)
            return result;
    }
}

// The output size of the page's reader chain; closes the chain.
int32_t chainSize(ReaderChain& chain, int32_t& width, int32_t& height)
{
    int32_t result = chain.begin();
    if (result == kOk) {
        width = chain.output().width;
        height = chain.output().height;
    }
    int32_t closed = chain.close();
    return result != kOk ? result : closed;
}

// Headerless data as stored, one strip, with the compression of the target (keep: its own).
int32_t appendHeaderless(RasterObject& writer, const Page& page, const Geometry& geometry,
                         const Settings& settings, const char* data, int32_t compression, int32_t width,
                         int32_t height)
{
    RstWriteParams params{};
    RstTiffFxOptions options{};
    pageParams(params, options, page, geometry, settings, width, height);
    params.pixelFormat = RST_PIXEL_FORMAT(1, page.polarity == 1 ? RST_CS_BILEVEL_W0 : RST_CS_GRAY);
    params.compression = rasterFlagOfModule(compression);
    if (int32_t result = beginPage(writer, params); result != kOk)
        return result;
    return copyStored(writer, data);
}

// A TIFF's strips as stored, with the file's size, pixel format, compression and strip layout.  (The
// size of stored data is the file's: a chain that scales would describe data that is not there.)
int32_t appendTiff(RasterObject& writer, const Page& page, const Geometry& geometry, const Settings& settings)
{
    StreamPtr stream;
    InfoPtr info;
    if (int32_t result = openWithInfo(page.info.fileName, stream, info); result != kOk)
        return result;
    RasterObject reader(rstInitReadTIFFFXWrapper(stream.get(), 1));
    if (reader.status() <= 0)
        return readerStatus(reader.status());
    RstReadParams read{};
    if (int32_t status = reader.get()->begin(reader.get(), &read); status != 1)
        return readerStatus(status);

    RstWriteParams params{};
    RstTiffFxOptions options{};
    pageParams(params, options, page, geometry, settings, info->width, info->height);
    params.pixelFormat = info->pixelFormat;
    params.compression = info->compression;
    params.planar = info->planar;
    // Uncompressed strips are rows end to end: they join into the page's one strip.  Coded strips
    // cannot be joined and keep their layout.
    const bool oneStrip = info->compression == RST_COMP_NONE;
    options.stripsPerPage = oneStrip ? 1 : info->stripCount;
    options.rowsPerStrip = oneStrip ? info->height : info->rowsPerStrip;
    int32_t result = beginPage(writer, params);
    uint8_t block[kBlockSize];
    bool stripEnded = false;
    while (result == kOk) {
        int32_t got = reader.get()->process(reader.get(), block, sizeof block);
        if (got == RST_END_OF_DATA)
            break;
        if (got == RST_END_OF_STRIP) {
            stripEnded = true;
            continue;
        }
        if (got <= 0) {
            result = readerStatus(got);
            break;
        }
        // A strip ends when the next one starts (the page's last strip ends with the page).
        if (stripEnded && !oneStrip) {
            stripEnded = false;
            result = writeBlock(writer, nullptr, 0);
            if (result != kOk)
                break;
        }
        result = writeBlock(writer, block, got);
    }
    int32_t ended = reader.end();
    if (result == kOk && ended <= 0)
        result = readerStatus(ended);
    if (int32_t closed = closeStream(stream); result == kOk)
        result = closed;
    return result;
}

// Bitmap lines uncompressed, one strip of height x line octets, through the line copy.
int32_t appendDib(RasterObject& writer, const Page& page, const Geometry& geometry, const Settings& settings,
                  bool& padded)
{
    ReaderChain chain;
    int32_t result = chain.open(page, geometry);
    if (result == kOk)
        result = chain.begin();
    if (result == kOk) {
        RstWriteParams params{};
        RstTiffFxOptions options{};
        const RstReadParams& out = chain.output();
        pageParams(params, options, page, geometry, settings, out.width, out.height);
        params.pixelFormat = RST_PIXEL_FORMAT(chain.bits(), out.colourSpace);
        params.planar = chain.bits() == 24 ? RST_PLANAR_CHUNKY_24 : 0;
        params.compression = RST_COMP_NONE;
        result = beginPage(writer, params);
        if (result == kOk)
            result = copyLines(chain, writer.get(), out.height, page.polarity, false, padded);
    }
    if (int32_t closed = chain.close(); result == kOk)
        result = closed;
    return result;
}

// JPEG data as stored, one strip, with the file's size and pixel format and the JPEG flag.
int32_t appendJpeg(RasterObject& writer, const Page& page, const Geometry& geometry, const Settings& settings)
{
    StreamPtr stream;
    InfoPtr info;
    if (int32_t result = openWithInfo(page.info.fileName, stream, info); result != kOk)
        return result;
    const int32_t pixelFormat = info->pixelFormat, width = info->width, height = info->height;
    info.reset();
    closeStream(stream);

    RstWriteParams params{};
    RstTiffFxOptions options{};
    pageParams(params, options, page, geometry, settings, width, height);
    params.pixelFormat = pixelFormat;
    params.compression = RST_COMP_JPEG;
    params.planar = (pixelFormat >> 16) == 24 ? RST_PLANAR_CHUNKY_24 : 0;
    if (int32_t result = beginPage(writer, params); result != kOk)
        return result;
    return copyStored(writer, page.info.fileName);
}

} // namespace

TiffDocument::TiffDocument() = default;

// The writer ends, then the stream closes (members in reverse order).
TiffDocument::~TiffDocument() = default;

bool TiffDocument::open() const
{
    return state_ != nullptr;
}

int32_t TiffDocument::create(const char* outputFile)
{
    if (state_ != nullptr)
        return kUnsupported;
    auto state = std::make_unique<State>();
    if (int32_t result = createStream(outputFile, state->stream); result != kOk)
        return result;
    state->writer.replace(rstInitWriteTIFFFXWrapper(state->stream.get(), -1, 0));
    if (state->writer.status() <= 0)
        return writerStatus(state->writer.status());
    state_ = std::move(state);
    return kOk;
}

int32_t TiffDocument::appendPage(const Page& original, int32_t target, const Settings& settings, bool& padded)
{
    if (state_ == nullptr)
        return kCreateFailed;
    // The page is converted on a copy: a counted height must not reach the caller's record.
    Page page = original;
    Geometry geometry;
    if (int32_t result = pageGeometry(page, settings, geometry); result != kOk)
        return result;
    ReaderChain chain;
    if (int32_t result = chain.open(page, geometry); result != kOk)
        return result;

    const ScnPageInfo& in = page.info;
    const int32_t own = geometry.sourceCompression;
    TempFile temp;
    // A file page is pre-converted into a temporary file with this writer when `converted`.
    bool converted = false;
    Writer preWriter = Writer::TiffFx;
    int32_t preTarget = kKeep;
    switch (in.dataFormat) {
    case kHeaderless: {
        bool convert = (target != kKeep && !sameCompression(target, own)) || isNormalisedKind(in.docKind) ||
                       in.feederCorrection == 1;
        int32_t width = 0, height = 0;
        int32_t result = kOk;
        if (convert) {
            result = temp.create(in.fileName);
            if (result == kOk)
                result =
                    writePage(chain, page, geometry, settings, Writer::Ccitt, target, temp.name(), padded);
            width = chain.output().width;
            height = chain.output().height;
        } else {
            result = chainSize(chain, width, height);
        }
        chain.close();
        if (result != kOk)
            return result;
        int32_t compression = target == kKeep ? own : target;
        return appendHeaderless(state_->writer, page, geometry, settings, convert ? temp.name() : in.fileName,
                                compression, width, height);
    }
    case kTiff:
        converted = (target != kKeep && target != own) ||
                    (geometry.sourceX != geometry.sourceY && settings.resolutionSwitch == 1);
        preWriter = Writer::TiffFx;
        preTarget = target;
        break;
    case kDib:
        converted = target == 6;
        preWriter = Writer::Jpeg;
        break;
    case kJpeg:
        converted = target == 0;
        preWriter = Writer::Dib;
        break;
    default:
        return kBadData;
    }
    if (converted) {
        int32_t result = temp.create(in.fileName);
        if (result == kOk)
            result = writePage(chain, page, geometry, settings, preWriter, preTarget, temp.name(), padded);
        if (result != kOk)
            return result;
    }
    if (int32_t result = chain.close(); result != kOk)
        return result;

    // A file page continues from its temporary file, whose probe decides its format.
    if (converted) {
        std::strncpy(page.info.fileName, temp.name(), sizeof page.info.fileName - 1);
        if (int32_t result = pageGeometry(page, settings, geometry); result != kOk)
            return result;
    }
    switch (page.info.dataFormat) {
    case kTiff:
        return appendTiff(state_->writer, page, geometry, settings);
    case kDib:
        return appendDib(state_->writer, page, geometry, settings, padded);
    case kJpeg:
        return appendJpeg(state_->writer, page, geometry, settings);
    default:
        return kBadData;
    }
}

int32_t TiffDocument::finish()
{
    if (state_ == nullptr)
        return kOk;
    std::unique_ptr<State> state = std::move(state_);
    int32_t result = kOk;
    bool held = state->writer.get() != nullptr;
    int32_t status = state->writer.end();
    if (held && status <= 0)
        result = writerStatus(status);
    if (int32_t closed = closeStream(state->stream); result == kOk)
        result = closed;
    return result;
}

} // namespace boxconvert
