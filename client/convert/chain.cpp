// chain.cpp - reader chains on page files, the owners of raster objects and streams, and the
// translation of system errors and raster statuses into module results.
#include "chain.h"

#include <cstddef>
#include <new>

#include <platform/error.h>
#include <platform/files.h>

namespace boxconvert::detail
{
namespace
{

// Three error codes count as memory exhaustion. Every mapping below tests them first, so memory
// wins over any other classification.
bool isMemoryError(uint32_t error)
{
    return error == PF_ERROR_NOT_ENOUGH_MEMORY || error == 14 /* out of memory */ ||
           error == PF_ERROR_NO_SYSTEM_RESOURCES;
}

// Two error codes count as a full disk.
bool isDiskFull(uint32_t error)
{
    return error == PF_ERROR_DISK_FULL || error == 39 /* handle disk full */;
}

} // namespace

// Reading has no disk-full case: anything other than memory exhaustion becomes kOpenFailed.
int32_t openError(uint32_t lastError)
{
    return isMemoryError(lastError) ? kNoMemory : kOpenFailed;
}

// The checks run in order: memory, then disk full, then a generic create failure.
int32_t createError(uint32_t lastError)
{
    if (isMemoryError(lastError))
        return kNoMemory;
    return isDiskFull(lastError) ? kDiskFull : kCreateFailed;
}

int32_t writeError(uint32_t lastError)
{
    if (isMemoryError(lastError))
        return kNoMemory;
    return isDiskFull(lastError) ? kDiskFull : kRasterFailed;
}

// Only RST_E_IO consults the platform's last error. It must be called before any other platform
// call can overwrite that error.
int32_t writerStatus(int32_t status)
{
    if (status == RST_E_MEMORY)
        return kNoMemory;
    if (status == RST_E_IO)
        return writeError(pfGetLastError());
    return kRasterFailed;
}

// reset closes any stream held before. The last error is read straight after the failed create,
// before anything else can change it.
int32_t openStream(const char* fileName, StreamPtr& stream)
{
    stream.reset(rstCreateFileStreamByName(fileName, RST_MODE_READ));
    return stream ? kOk : openError(pfGetLastError());
}

int32_t createStream(const char* fileName, StreamPtr& stream)
{
    stream.reset(rstCreateFileStreamByName(fileName, RST_MODE_CREATE));
    return stream ? kOk : createError(pfGetLastError());
}

// A null record means allocation failed. Status 1 is success; any other status maps to kNoMemory
// or kBadData. The record stays held even on failure and is freed by its owner.
int32_t readImageInfo(RstStream* stream, InfoPtr& info)
{
    info.reset(rstGetImageInfoFX(stream));
    if (!info)
        return kNoMemory;
    return info->status == 1 ? kOk : readerStatus(info->status);
}

// When opening fails, the stream stays null and no information is read.
int32_t openWithInfo(const char* fileName, StreamPtr& stream, InfoPtr& info)
{
    if (int32_t result = openStream(fileName, stream); result != kOk)
        return result;
    return readImageInfo(stream.get(), info);
}

// release hands the stream over before closing, so the StreamCloser cannot close it a second time.
// A positive status is success, and an empty pointer counts as kOk.
int32_t closeStream(StreamPtr& stream)
{
    if (!stream)
        return kOk;
    int32_t status = rstCloseStream(stream.release());
    return status > 0 ? kOk : writeError(pfGetLastError());
}

// object_ is cleared before end is called, so the destructor never ends the same object twice. The
// value 1 for "nothing held" reads as success in close.
int32_t RasterObject::end()
{
    if (object_ == nullptr)
        return 1;
    RstObject* object = object_;
    object_ = nullptr;
    return object->end(object);
}

// On a null stage, last_ is not replaced and still owns the chain below. A non-null stage replaces
// it even when its status reports failure, so close still ends everything through it.
int32_t ReaderChain::addStage(RstObject* stage)
{
    if (stage == nullptr)
        return kNoMemory; // the chain below is still ours
    last_.replace(stage);
    return stage->status > 0 ? kOk : readerStatus(stage->status);
}

namespace
{

// The inverting stage: a raster object over the stage below it, which it owns.
struct InvertingStage {
    // api must be the first member: of casts the RstObject pointer handed to the callbacks back to
    // the whole stage, which the static_assert below checks.
    RstObject api;
    RstObject* below;
    // Stays 0 until begin succeeds with parameters, so process passes lines through unchanged
    // until the depth is known.
    int32_t bits;

    static InvertingStage* of(RstObject* object) { return reinterpret_cast<InvertingStage*>(object); }
    static int32_t begin(RstObject* object, void* parameters)
    {
        InvertingStage* self = of(object);
        const int32_t r = self->below->begin(self->below, parameters);
        // The high 16 bits of pixelFormat give bits per pixel, as in ReaderChain::bits.
        if (r > 0 && parameters != nullptr)
            self->bits = static_cast<const RstReadParams*>(parameters)->pixelFormat >> 16;
        return r;
    }
    static int32_t process(RstObject* object, void* buffer, int32_t count)
    {
        InvertingStage* self = of(object);
        const int32_t r = self->below->process(self->below, buffer, count);
        if (r == RST_OK && self->bits == 1)
            for (auto* p = static_cast<uint8_t*>(buffer); count > 0; ++p, --count)
                *p = static_cast<uint8_t>(~*p);
        return r;
    }
    static int32_t end(RstObject* object)
    {
        InvertingStage* self = of(object);
        // The stage below is ended first and its result returned; the stage then frees itself,
        // because it was allocated with new in addInversion.
        const int32_t r = self->below->end(self->below);
        delete self;
        return r;
    }
};
static_assert(offsetof(InvertingStage, api) == 0);

} // namespace

// Without a chain there is nothing to invert. A failed nothrow allocation reaches addStage as
// null, which reports kNoMemory and leaves the chain intact.
int32_t ReaderChain::addInversion()
{
    RstObject* below = last_.get();
    if (below == nullptr)
        return kNoMemory;
    auto* stage = new (std::nothrow)
        InvertingStage{{1, &InvertingStage::begin, &InvertingStage::process, &InvertingStage::end}, below, 0};
    return addStage(stage != nullptr ? &stage->api : nullptr);
}

int32_t ReaderChain::addColourSpace(int32_t colourSpace)
{
    return addStage(rstInitCvtColorSpace(last_.get(), colourSpace));
}

// Headerless page: the CCITT reader (0x49), a stage to 0x48 for polarity 0, then clipping or
// scaling.  File page: the raster reader with the target colour space (0x49 or 0x48 bi-level, grey
// kept, RGB for colour), then scaling.  Clipping and scaling need the page's height.
int32_t ReaderChain::open(const Page& page, const Geometry& geometry, bool stages)
{
    // Each failure returns early with the chain built so far. The caller's close releases it.
    const ScnPageInfo& in = page.info;
    if (int32_t result = openStream(in.fileName, stream_); result != kOk)
        return result;

    // A stored height of 0 means unknown. The reader then gets kUnknownHeight, and neither
    // clipping nor scaling is added.
    const bool heightKnown = in.height != 0;
    if (in.dataFormat == kHeaderless) {
        // Only module compressions 1 to 5 that have a raster flag are read; others are
        // kUnsupported.
        int32_t flag = rasterFlagOfModule(in.compression);
        if (in.compression < 1 || in.compression > 5 || flag == 0)
            return kUnsupported;
        // With a known height of 2300 and a clipped geometry with height 2200, the reader is
        // limited to 2200 lines; otherwise it reads all 2300.
        int32_t height = heightKnown ? static_cast<int32_t>(in.height) : kUnknownHeight;
        if (stages && heightKnown && geometry.clipped)
            height = geometry.height;
        int32_t width = static_cast<int32_t>(in.width);
        if (int32_t result = addStage(rstInitReadCCITT(stream_.get(), width, height, 0, height, 0, 0, flag));
            result != kOk)
            return result;
        if (page.polarity != 1) {
            if (int32_t result = addColourSpace(RST_CS_GRAY); result != kOk)
                return result;
        }
        if (!stages || !heightKnown)
            return kOk;
        // With sourceWidth 1728 and margins 16 and 16, clippedWidth is 1696. That differs from the
        // source width, so a clip stage starting at x=16 keeps 1696 pixels. With zero margins no
        // stage is added.
        int32_t clippedWidth = geometry.sourceWidth - geometry.leftMargin - geometry.rightMargin;
        if (geometry.clipped && in.deviceType == 1 && clippedWidth != geometry.sourceWidth) {
            if (int32_t result = addStage(rstInitClipWidth(last_.get(), geometry.leftMargin, clippedWidth));
                result != kOk)
                return result;
        }
    } else {
        if (int32_t result = readImageInfo(stream_.get(), info_); result != kOk)
            return result;
        // pixelFormat carries the depth in its high 16 bits and the colour space in its low 16
        // bits.
        int32_t bits = info_->pixelFormat >> 16;
        int32_t colourSpace = info_->pixelFormat & 0xFFFF;
        int32_t target = 0;
        switch (bits) {
        case 1:
            target = page.polarity == 1 ? RST_CS_BILEVEL_W0 : RST_CS_GRAY;
            break;
        case 8:
            target = colourSpace; // grey keeps its colour space
            break;
        case 24:
            target = RST_CS_RGB;
            break;
        default:
            // Other depths are rejected before any reader stage exists; only the stream is held.
            return kBadData;
        }
        if (int32_t result = addStage(rstInitReadRasterFX(stream_.get(), 0, 0, info_->height)); result != kOk)
            return result;
        if (colourSpace != target) {
            if (int32_t result = addColourSpace(target); result != kOk)
                return result;
        }
        if (!stages)
            return kOk;
        // From here on the information record describes what the chain delivers.
        info_->xResolution = geometry.reportedX;
        info_->yResolution = geometry.reportedY;
    }
    // Height is converted before width. Only file pages have an information record to update;
    // headerless pages have none.
    if (isNormalisedKind(in.docKind) && geometry.scale) {
        if (int32_t result = addStage(rstInitCvtHeight(last_.get(), geometry.height, 0)); result != kOk)
            return result;
        if (int32_t result = addStage(rstInitCvtWidth(last_.get(), geometry.width, 0)); result != kOk)
            return result;
        if (info_) {
            info_->width = geometry.width;
            info_->height = geometry.height;
        }
    }
    return kOk;
}

// begin fills output_, and only status 1 counts as success. An empty size or zero depth would make
// lineBytes meaningless, so it is kBadData.
int32_t ReaderChain::begin()
{
    if (last_.get() == nullptr)
        return kNoMemory;
    int32_t status = last_.get()->begin(last_.get(), &output_);
    if (status != 1)
        return readerStatus(status);
    if (output_.width <= 0 || output_.height <= 0 || bits() <= 0)
        return kBadData;
    return kOk;
}

// Release order: the chain (its end releases the reader too), the stream, the information.
int32_t ReaderChain::close()
{
    // The first failure is kept, but the stream is closed and the information freed regardless. An
    // end status of 0 or below counts only when a chain was held.
    int32_t result = kOk;
    bool held = last_.get() != nullptr;
    int32_t status = last_.end();
    if (held && status <= 0)
        result = readerStatus(status);
    if (int32_t closed = closeStream(stream_); result == kOk && closed != kOk)
        result = closed;
    info_.reset();
    return result;
}

// name_ is set only by a successful create, so a failed or never-created file is not deleted.
TempFile::~TempFile()
{
    if (!name_.empty())
        pfDeleteFile(name_.c_str());
}

// The folder is everything before the last slash: "/a/b.tif" gives "/a", "/b.tif" gives "/", and
// "b.tif" gives ".". pfCreateTempFile returning anything but 1 is a failure, and the name then
// stays empty.
int32_t TempFile::create(const char* near)
{
    std::string folder = near;
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash == 0 ? 1 : slash);
    char name[SCN_MAX_PATH + 32] = {};
    if (pfCreateTempFile(folder.c_str(), "_QV", name, sizeof name) != 1)
        return createError(pfGetLastError());
    name_ = name;
    return kOk;
}

} // namespace boxconvert::detail
