// Line readers of file pages: TIFF (libtiff scanlines), bitmap files (bottom-up files delivered
// top-down) and JPEG (libjpeg-turbo scanlines), and rstInitReadRasterFX that picks one.
#include "dib_format.h"
#include "jpeg_io.h"
#include "object.h"
#include "pixels.h"
#include "tiff_io.h"

#include <cstring>
#include <vector>

namespace rst
{
namespace
{

// Lines to deliver: the caller's count when it asks for fewer than the file has.
int32_t linesToRead(int32_t requested, int32_t fileHeight)
{
    // Example: a request for 100 lines of a 300-line file gives 100, while a request of 0, of a
    // negative count or of 500 gives 300, so a reader never promises more lines than the file
    // holds.
    return requested > 0 && requested < fileHeight ? requested : fileHeight;
}

// Delivers libtiff scanlines by row index, starting at row 0, until the line count set in open is
// reached.
class TiffReader : public LineSource
{
  public:
    TiffReader(RstStream* stream, int32_t height) : requested_(height) { file_.stream = stream; }

  protected:
    int32_t open(LineFormat& format) override
    {
        // Rewinds so that libtiff reads the file from its start, wherever the format probing in
        // createRasterReader left the stream.
        file_.stream->seek(0);
        tif_ = openTiff(file_, "r");
        if (!tif_)
            return file_.ioFailed ? RST_E_IO : RST_E_FORMAT;
        TiffPage page;
        int32_t result = describeTiffPage(tif_.get(), page);
        if (result == RST_OK)
            result = checkReadable(page);
        if (result != RST_OK)
            return result;
        // Asks libtiff's JPEG codec to turn YCbCr into RGB, so these lines come out as three RGB
        // octets per pixel.
        if (page.photometric == PHOTOMETRIC_YCBCR && page.compression == COMPRESSION_JPEG)
            TIFFSetField(tif_.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        format.width = page.width;
        format.height = linesToRead(requested_, page.height);
        format.bits = page.bits;
        format.colourSpace = page.colourSpace;
        // An 8-bit min-is-white page stores 0 as white, so readLine inverts every octet to make 0
        // mean black.
        invert_ = page.bits == 8 && page.photometric == PHOTOMETRIC_MINISWHITE;
        // TIFFReadScanline writes TIFFScanlineSize64 octets into a line sized by lineBytes, so a
        // page whose scanline size differs is refused instead of being read.
        if (TIFFScanlineSize64(tif_.get()) != static_cast<uint64_t>(format.lineBytes()))
            return RST_E_UNSUPPORTED;
        return RST_OK;
    }

    int32_t readLine(uint8_t* line) override
    {
        // The count from linesToRead can be smaller than the page height, and it ends reading
        // early.
        if (row_ >= static_cast<uint32_t>(format().height))
            return RST_END_OF_DATA;
        // The flags are cleared before each line so that reports about an earlier line do not fail
        // this one.
        file_.errorSeen = false;
        file_.prematureEof = false;
        file_.faxWarning = false;
        // Some decoders (MMR) report damage and still deliver an invented line: the report counts.
        if (TIFFReadScanline(tif_.get(), line, row_, 0) != 1 || file_.errorSeen || file_.prematureEof ||
            file_.faxWarning)
            return file_.ioFailed ? RST_E_IO : RST_E_FORMAT;
        ++row_;
        if (invert_)
            for (size_t i = 0; i < format().lineBytes(); ++i)
                line[i] = static_cast<uint8_t>(~line[i]);
        return RST_OK;
    }

  private:
    int32_t requested_;
    TiffFile file_;
    TiffPtr tif_;
    uint32_t row_ = 0;
    bool invert_ = false;
};

// Reads each stored row through its own seek, so a bottom-up file can be delivered top-down
// without holding the whole picture.
class DibReader : public LineSource
{
  public:
    DibReader(RstStream* stream, int32_t height) : stream_(stream), requested_(height) {}

  protected:
    int32_t open(LineFormat& format) override
    {
        int32_t result = readDibLayout(stream_, layout_);
        if (result != RST_OK)
            return result == RST_E_OTHER_FORMAT ? RST_E_FORMAT : result;
        // One stored row, padding included, because the stride can be longer than the pixels need.
        stored_.resize(layout_.stride);
        format.width = layout_.width;
        format.height = linesToRead(requested_, layout_.height);
        format.bits = layout_.outputBits;
        format.colourSpace = layout_.colourSpace;
        return RST_OK;
    }

    int32_t readLine(uint8_t* line) override
    {
        if (row_ >= format().height)
            return RST_END_OF_DATA;
        // Example: a bottom-up file of 100 rows gives stored row 99 for row 0. If only 10 lines
        // are requested, stored rows 99 down to 90 are read, which are the top of the picture.
        int32_t stored = layout_.topDown ? row_ : layout_.height - 1 - row_;
        if (!stream_->seek(layout_.dataOffset + static_cast<uint64_t>(stored) * layout_.stride))
            return RST_E_IO;
        ptrdiff_t n = stream_->read(stored_.data(), stored_.size());
        if (n < 0)
            return RST_E_IO;
        // load does not check the file length, so a row cut short here means the file is shorter
        // than its layout says.
        if (static_cast<size_t>(n) != stored_.size())
            return RST_E_FORMAT;
        const size_t width = static_cast<size_t>(layout_.width);
        if (layout_.bits == 24) {
            swapTriples(stored_.data(), line, width); // stored blue, green, red
        } else if (layout_.bits == 8 && layout_.outputBits == 8) {
            for (size_t x = 0; x < width; ++x)
                line[x] = layout_.palette[stored_[x] * 3];
        } else if (layout_.bits == 8) {
            for (size_t x = 0; x < width; ++x)
                std::memcpy(line + x * 3, &layout_.palette[stored_[x] * 3], 3);
        } else {
            // Any other depth is copied as it stands, lineBytes octets.
            std::memcpy(line, stored_.data(), format().lineBytes());
        }
        ++row_;
        return RST_OK;
    }

  private:
    RstStream* stream_;
    int32_t requested_;
    DibLayout layout_;
    std::vector<uint8_t> stored_;
    int32_t row_ = 0;
};

class JpegReader : public LineSource
{
  public:
    JpegReader(RstStream* stream, int32_t height) : stream_(stream), requested_(height)
    {
        // The struct is zeroed before libjpeg touches it. The destructor relies on created_, not
        // on the contents, to decide whether to destroy it.
        std::memset(&cinfo_, 0, sizeof cinfo_);
    }
    // jpeg_destroy_decompress runs only after jpeg_create_decompress has run, which can be never
    // if open failed before it.
    ~JpegReader() override
    {
        if (created_)
            jpeg_destroy_decompress(&cinfo_);
    }

  protected:
    int32_t open(LineFormat& format) override
    {
        stream_->seek(0);
        cinfo_.err = initJpegError(error_);
        // libjpeg errors jump back here carrying the status set by the error handler. Each method
        // sets its own jump point because a jump into a frame that has already returned is
        // undefined.
        if (setjmp(error_.jump))
            return error_.status;
        jpeg_create_decompress(&cinfo_);
        // This is set right after creation, so an error jump taken later still leads the
        // destructor to free libjpeg's state.
        created_ = true;
        limitJpegMemory(reinterpret_cast<j_common_ptr>(&cinfo_));
        initJpegSource(&cinfo_, source_, stream_);
        if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK)
            return RST_E_FORMAT;
        if (!sideOk(cinfo_.image_width) || !sideOk(cinfo_.image_height))
            return RST_E_LIMIT;
        // Grey JPEGs give 8-bit grey, while YCbCr and RGB JPEGs both give 24-bit RGB. Every other
        // colour space is refused.
        switch (cinfo_.jpeg_color_space) {
        case JCS_GRAYSCALE:
            cinfo_.out_color_space = JCS_GRAYSCALE;
            format.bits = 8;
            format.colourSpace = RST_CS_GRAY;
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            cinfo_.out_color_space = JCS_RGB;
            format.bits = 24;
            format.colourSpace = RST_CS_RGB;
            break;
        default:
            return RST_E_UNSUPPORTED;
        }
        // Only after this call are output_width and output_height valid for the format.
        jpeg_start_decompress(&cinfo_);
        format.width = static_cast<int32_t>(cinfo_.output_width);
        format.height = linesToRead(requested_, static_cast<int32_t>(cinfo_.output_height));
        return RST_OK;
    }

    int32_t readLine(uint8_t* line) override
    {
        // output_scanline counts the lines libjpeg has delivered, so reading stops at the
        // requested count even if the image has more.
        if (cinfo_.output_scanline >= static_cast<JDIMENSION>(format().height))
            return RST_END_OF_DATA;
        if (setjmp(error_.jump))
            return error_.status;
        JSAMPROW rows[1] = {line};
        if (jpeg_read_scanlines(&cinfo_, rows, 1) != 1)
            return RST_E_FORMAT;
        return RST_OK;
    }

  private:
    RstStream* stream_;
    int32_t requested_;
    jpeg_decompress_struct cinfo_;
    JpegError error_;
    JpegSource source_;
    bool created_ = false;
};

// A reader that reports a failure from the start (the stream holds no readable format).
class FailedReader : public LineSource
{
  public:
    // The status is set at construction, and both open and readLine return it, so the failure
    // shows from the first call.
    explicit FailedReader(int32_t status) { fail(status); }

  protected:
    int32_t open(LineFormat&) override { return status(); }
    int32_t readLine(uint8_t*) override { return status(); }
};

} // namespace

// Creates the line reader of the stream's format; the object's status is RST_E_FORMAT when the
// stream holds none of them.
RstObject* createRasterReader(RstStream* stream, int32_t height)
{
    // JPEG is probed first, then TIFF, and a bitmap layout last.
    if (!stream)
        return make<FailedReader>(RST_E_PARAMETER);
    if (looksLikeJpeg(stream))
        return make<JpegReader>(stream, height);
    if (looksLikeTiff(stream))
        return make<TiffReader>(stream, height);
    DibLayout layout;
    int32_t probe = readDibLayout(stream, layout);
    stream->seek(0);
    // Any probe result other than RST_E_OTHER_FORMAT, errors included, selects the DibReader. Its
    // open reads the layout again and reports the same error.
    if (probe != RST_E_OTHER_FORMAT)
        return make<DibReader>(stream, height);
    return make<FailedReader>(RST_E_FORMAT);
}

} // namespace rst

extern "C" RASTERIO_API RstObject* rstInitReadRasterFX(RstStream* stream, int32_t, int32_t, int32_t height)
{
    RstObject* reader = rst::createRasterReader(stream, height);
    if (!reader)
        return nullptr;
    // Open at once so that the status tells the caller whether the page can be read.
    rst::LineFormat format;
    auto* source = static_cast<rst::LineSource*>(rst::Object::from(reader));
    // An allocation failure during start becomes the object's memory status. The object is still
    // returned so that the caller can read that status.
    try {
        source->start(format);
    } catch (const std::bad_alloc&) {
        rst::setMemoryError();
        source->fail(RST_E_MEMORY);
    }
    return reader;
}
