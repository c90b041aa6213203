// The stored-strip reader: the compressed octets of a TIFF's first page, strip by strip, as they
// are stored, read from the file in blocks (never a whole strip at once).
#include "object.h"
#include "tiff_io.h"

#include <algorithm>

namespace rst
{
namespace
{

// Hands out one strip's octets over successive process calls. RST_END_OF_STRIP is returned once
// between strips and RST_END_OF_DATA after the last one.
class StripReader : public Object
{
  public:
    explicit StripReader(RstStream* stream) : stream_(stream) {}

    // Reads the directory: strip offsets and sizes, checked against the file.
    int32_t load()
    {
        if (!stream_ || !looksLikeTiff(stream_))
            return fail(RST_E_FORMAT);
        // The libtiff handle lives only inside load, and the strips are then read straight from
        // stream_.
        TiffFile file;
        file.stream = stream_;
        TiffPtr tif = openTiff(file, "r");
        if (!tif)
            return fail(file.ioFailed ? RST_E_IO : RST_E_FORMAT);
        int32_t result = describeTiffPage(tif.get(), page_);
        if (result != RST_OK)
            return fail(result);
        if (!sideOk(page_.width) || !sideOk(page_.height))
            return fail(RST_E_LIMIT);
        if (page_.tiled)
            return fail(RST_E_UNSUPPORTED);
        const uint64_t fileSize = stream_->size();
        strips_.reserve(page_.stripCount);
        for (uint32_t i = 0; i < page_.stripCount; ++i) {
            int err = 0;
            uint64_t offset = TIFFGetStrileOffsetWithErr(tif.get(), i, &err);
            uint64_t size = err ? 0 : TIFFGetStrileByteCountWithErr(tif.get(), i, &err);
            // Comparing size with fileSize minus offset avoids overflowing offset plus size.
            // Example: fileSize 1000, offset 900 and size 150 fail because 150 is more than 100.
            if (err || offset > fileSize || size > fileSize - offset)
                return fail(RST_E_FORMAT);
            strips_.push_back({offset, size});
        }
        return RST_OK;
    }

    int32_t begin(void* parameters) override
    {
        // A non-positive status, set by load or by the init function, is returned as it stands.
        if (status() <= 0)
            return status();
        if (!parameters)
            return RST_E_PARAMETER;
        auto* params = static_cast<RstReadParams*>(parameters);
        params->width = page_.width;
        params->height = page_.height;
        params->pixelFormat = RST_PIXEL_FORMAT(page_.bits, page_.colourSpace);
        params->colourSpace = page_.colourSpace;
        begun_ = true;
        return RST_OK;
    }

    int32_t process(void* buffer, int32_t count) override
    {
        if (status() <= 0)
            return status();
        if (!begun_)
            return RST_E_STATE;
        if (!buffer || count <= 0)
            return RST_E_PARAMETER;
        if (strip_ >= strips_.size())
            return RST_END_OF_DATA;
        const Strip& s = strips_[strip_];
        // A finished strip takes one extra call that returns RST_END_OF_STRIP, so a strip of size
        // 0 gives only that call.
        if (done_ == s.size) {
            ++strip_;
            done_ = 0;
            return RST_END_OF_STRIP;
        }
        size_t want = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(count), s.size - done_));
        // A block of 202 or 203 octets would read as RST_END_OF_DATA or RST_END_OF_STRIP: such a
        // block is split, its last octets come with the next call.
        if (want == RST_END_OF_DATA || want == RST_END_OF_STRIP)
            want = RST_END_OF_DATA - 1;
        if (!stream_->seek(s.offset + done_))
            return fail(RST_E_IO);
        ptrdiff_t n = stream_->read(buffer, want);
        if (n < 0)
            return fail(RST_E_IO);
        // load checked that the strip lies within the file size, so a short read means the stream
        // ended early.
        if (static_cast<size_t>(n) != want)
            return fail(RST_E_FORMAT);
        // Example: with 203 octets left and count 1000, this call returns 201. The next returns 2,
        // and the call after that returns RST_END_OF_STRIP.
        done_ += want;
        return static_cast<int32_t>(want);
    }

  private:
    struct Strip {
        uint64_t offset, size;
    };
    RstStream* stream_;
    TiffPage page_;
    std::vector<Strip> strips_;
    size_t strip_ = 0;
    uint64_t done_ = 0;
    bool begun_ = false;
};

} // namespace
} // namespace rst

extern "C" RASTERIO_API RstObject* rstInitReadTIFFFXWrapper(RstStream* stream, int32_t asStored)
{
    RstObject* object = rst::make<rst::StripReader>(stream);
    if (!object)
        return nullptr;
    auto* reader = static_cast<rst::StripReader*>(rst::Object::from(object));
    // Only the stored form is offered. Any other value leaves the object failed with
    // RST_E_PARAMETER, and it is still returned so its status can be read.
    if (asStored != 1) {
        reader->fail(RST_E_PARAMETER);
        return object;
    }
    try {
        // The vector of strips can throw while load fills it, and that becomes the memory status.
        reader->load();
    } catch (const std::bad_alloc&) {
        rst::setMemoryError();
        reader->fail(RST_E_MEMORY);
    }
    return object;
}
