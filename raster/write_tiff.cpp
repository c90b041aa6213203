// The TIFF-FX writers: a one-page file writer that compresses lines through libtiff, and the
// document writer that appends each page's compressed strips as they come, block by block.
#include "jpeg_io.h"
#include "tiff_io.h"
#include "writer.h"

#include <cstring>

namespace rst
{
namespace
{

// libtiff's compression tag and T.4 options for a compression flag; false when none fits.
bool tiffCompressionOf(int32_t flag, uint16_t& compression, uint32_t& t4Options)
{
    t4Options = 0;
    switch (flag) {
    case RST_COMP_NONE:
        compression = COMPRESSION_NONE;
        return true;
    case RST_COMP_MH:
        compression = COMPRESSION_CCITTFAX3;
        return true;
    case RST_COMP_MH_ALIGNED:
        compression = COMPRESSION_CCITTFAX3;
        t4Options = GROUP3OPT_FILLBITS;
        return true;
    case RST_COMP_MR:
        compression = COMPRESSION_CCITTFAX3;
        t4Options = GROUP3OPT_2DENCODING;
        return true;
    case RST_COMP_MMR:
        compression = COMPRESSION_CCITTFAX4;
        return true;
    case RST_COMP_JPEG:
        compression = COMPRESSION_JPEG;
        return true;
    default:
        return false;
    }
}

bool isCcitt(uint16_t compression)
{
    return compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// Sets the fields of one page: geometry, photometric, compression, resolution, page number and
// software.  RST_OK, or RST_E_UNSUPPORTED for a pixel format and compression that do not go
// together.
int32_t setPageFields(TIFF* tif, const RstWriteParams& params, uint16_t compression, uint32_t t4Options,
                      uint32_t rowsPerStrip)
{
    const int32_t bits = params.pixelFormat >> 16, space = params.pixelFormat & 0xFFFF;
    uint16_t photometric, samples;
    if (bits == 1 && (space == RST_CS_BILEVEL_W0 || space == RST_CS_GRAY)) {
        photometric = space == RST_CS_BILEVEL_W0 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
        samples = 1;
    } else if (bits == 8 && space == RST_CS_GRAY) {
        photometric = PHOTOMETRIC_MINISBLACK;
        samples = 1;
    } else if (bits == 24 && space == RST_CS_RGB) {
        photometric = compression == COMPRESSION_JPEG ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB;
        samples = 3;
    } else {
        return RST_E_UNSUPPORTED;
    }
    if (isCcitt(compression) && bits != 1)
        return RST_E_UNSUPPORTED;
    if (compression == COMPRESSION_JPEG && bits == 1)
        return RST_E_UNSUPPORTED;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(params.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(params.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(samples == 3 ? 8 : bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, t4Options);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (params.xResolution > 0 && params.yResolution >= 0) {
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(params.xResolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION,
                     static_cast<float>(params.yResolution > 0 ? params.yResolution : params.xResolution));
    }
    const RstTiffFxOptions* options = params.tiff;
    if (options) {
        char software[sizeof options->software + 1] = {};
        std::memcpy(software, options->software, sizeof options->software);
        if (software[0])
            TIFFSetField(tif, TIFFTAG_SOFTWARE, software);
        if (options->pageIndex >= 0 && options->pageIndex <= 0xFFFF && options->pageCount >= 0 &&
            options->pageCount <= 0xFFFF)
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(options->pageIndex),
                         static_cast<uint16_t>(options->pageCount));
    }
    return RST_OK;
}

// The rows per strip that a page's options ask for: the page's height unless a smaller positive
// count is given.
uint32_t rowsPerStripOf(const RstWriteParams& params)
{
    const RstTiffFxOptions* options = params.tiff;
    if (options && options->rowsPerStrip > 0 && options->rowsPerStrip < params.height)
        return static_cast<uint32_t>(options->rowsPerStrip);
    return static_cast<uint32_t>(params.height);
}

// The photometric fields of a page of stored JPEG data, from what its frame header says: grey,
// RGB, or YCbCr with the sampling of its colour components relative to its luma.  RST_OK, or
// RST_E_UNSUPPORTED for what a TIFF page cannot describe (four components, 12 bits, colour
// components sampled unlike each other or at a ratio other than 1, 2 or 4).
int32_t setJpegColourFields(TIFF* tif, const JpegFrameScan& frame)
{
    if (frame.precision != 8)
        return RST_E_UNSUPPORTED;
    if (frame.components == 1) {
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t{8});
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        return RST_OK;
    }
    if (frame.components != 3)
        return RST_E_UNSUPPORTED;
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{3});
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t{8});
    if (frame.rgb) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        return RST_OK;
    }
    const uint8_t* h = frame.horizontal;
    const uint8_t* v = frame.vertical;
    auto ratioOk = [](int luma, int chroma) {
        return luma % chroma == 0 && (luma / chroma == 1 || luma / chroma == 2 || luma / chroma == 4);
    };
    if (h[1] != h[2] || v[1] != v[2] || !ratioOk(h[0], h[1]) || !ratioOk(v[0], v[1]))
        return RST_E_UNSUPPORTED;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, static_cast<uint16_t>(h[0] / h[1]),
                 static_cast<uint16_t>(v[0] / v[1]));
    return RST_OK;
}

class TiffFxWriter : public LineWriter
{
  public:
    explicit TiffFxWriter(RstStream* stream) : LineWriter(stream) { file_.stream = stream; }

  protected:
    int32_t open(const RstWriteParams& params) override
    {
        uint16_t compression;
        uint32_t t4Options;
        if (!tiffCompressionOf(params.compression, compression, t4Options))
            return RST_E_UNSUPPORTED;
        tif_ = openTiff(file_, "w");
        if (!tif_)
            return streamStatus(RST_E_FORMAT);
        // One strip per page: the page's lines go through the codec in order.
        int32_t result =
            setPageFields(tif_.get(), params, compression, t4Options, static_cast<uint32_t>(params.height));
        if (result != RST_OK)
            return result;
        if (compression == COMPRESSION_JPEG) {
            TIFFSetField(tif_.get(), TIFFTAG_JPEGQUALITY, jpegQualityOf(params.quality));
            if (format().bits == 24)
                TIFFSetField(tif_.get(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        // libtiff would buffer the whole strip (the whole page) before writing it out; a smaller
        // buffer is flushed into the same strip whenever it fills.
        if (TIFFWriteBufferSetup(tif_.get(), nullptr, kWriteBuffer) != 1)
            return streamStatus(RST_E_MEMORY);
        line_.resize(format().lineBytes());
        return RST_OK;
    }

    int32_t writeLine(const uint8_t* line) override
    {
        // libtiff's encoders may work in the buffer they are given.
        std::memcpy(line_.data(), line, line_.size());
        if (TIFFWriteScanline(tif_.get(), line_.data(), static_cast<uint32_t>(linesWritten()), 0) != 1)
            return streamStatus(RST_E_FORMAT);
        return RST_OK;
    }

    int32_t close(bool) override
    {
        if (!tif_)
            return RST_OK;
        int32_t result = TIFFFlush(tif_.get()) == 1 ? RST_OK : streamStatus(RST_E_FORMAT);
        tif_.reset();
        return stream()->failed() ? RST_E_IO : result;
    }

  private:
    static constexpr tmsize_t kWriteBuffer = 64 * 1024;

    TiffFile file_;
    TiffPtr tif_;
    std::vector<uint8_t> line_;
};

// The document writer: begin starts a page (completing the one before), process appends a block
// of compressed strip data or, with no data, ends the current strip, end completes the document.
class TiffFxDocumentWriter : public Object
{
  public:
    explicit TiffFxDocumentWriter(RstStream* stream) : stream_(stream) { file_.stream = stream; }

    int32_t begin(void* parameters) override
    {
        if (status() <= 0)
            return status();
        if (!parameters || !stream_ || !stream_->writable())
            return fail(RST_E_PARAMETER);
        const auto& params = *static_cast<const RstWriteParams*>(parameters);
        if (!sideOk(params.width) || !sideOk(params.height))
            return fail(params.width <= 0 || params.height <= 0 ? RST_E_PARAMETER : RST_E_LIMIT);
        uint16_t compression;
        uint32_t t4Options;
        if (!tiffCompressionOf(params.compression, compression, t4Options))
            return fail(RST_E_UNSUPPORTED);
        if (pageOpen_) {
            int32_t result = completePage();
            if (result <= 0)
                return fail(result);
        } else if (!tif_) {
            tif_ = openTiff(file_, "w");
            if (!tif_)
                return fail(stream_->failed() ? RST_E_IO : RST_E_FORMAT);
        }
        uint32_t rows = rowsPerStripOf(params);
        int32_t result = setPageFields(tif_.get(), params, compression, t4Options, rows);
        if (result != RST_OK)
            return fail(result);
        strips_ = TIFFNumberOfStrips(tif_.get());
        strip_ = 0;
        stripHasData_ = false;
        pageOpen_ = true;
        // A JPEG page's colour fields come from its own frame header: its first octets are held
        // back until that has been read, since the fields cannot change once data is written.
        jpegPending_ = compression == COMPRESSION_JPEG;
        frame_ = JpegFrameScan{};
        held_.clear();
        return RST_OK;
    }

    int32_t process(void* buffer, int32_t count) override
    {
        if (status() <= 0)
            return status();
        if (!pageOpen_)
            return RST_E_STATE;
        if (count < 0 || (count > 0 && !buffer))
            return RST_E_PARAMETER;
        if (count == 0) {
            if (buffer)
                return RST_OK; // an empty block
            if (strip_ >= strips_)
                return fail(RST_E_STATE);
            if (jpegPending_)
                return fail(RST_E_FORMAT); // the strip ended before the JPEG's frame header
            ++strip_;
            stripHasData_ = false;
            return RST_OK;
        }
        if (strip_ >= strips_)
            return fail(RST_E_STATE); // more strips than the page's layout has
        if (jpegPending_)
            return holdJpeg(static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
        return writeRaw(buffer, count);
    }

    int32_t finish() override
    {
        int32_t result = status() > 0 ? RST_OK : status();
        if (pageOpen_ && status() > 0)
            result = completePage();
        if (tif_) {
            if (TIFFFlush(tif_.get()) != 1 && result > 0)
                result = stream_->failed() ? RST_E_IO : RST_E_FORMAT;
            tif_.reset();
        }
        if (stream_ && (stream_->failed() || (result > 0 && !stream_->flush())))
            return RST_E_IO;
        return result;
    }

  private:
    // The most of a JPEG page held back before its frame header: the markers before it are
    // application data and tables, a few kilobytes in practice and at most 64 KiB each.
    static constexpr size_t kMaxJpegHead = 1024 * 1024;

    // Consecutive raw writes of one strip append to it: the block goes straight to the file.
    int32_t writeRaw(const void* data, int32_t count)
    {
        if (TIFFWriteRawStrip(tif_.get(), strip_, const_cast<void*>(data), count) != count)
            return fail(stream_->failed() ? RST_E_IO : RST_E_FORMAT);
        stripHasData_ = true;
        return RST_OK;
    }

    // Holds a block of a JPEG page until its frame header is read, then sets the page's colour
    // fields and writes what was held.
    int32_t holdJpeg(const uint8_t* data, size_t size)
    {
        const JpegFrameScan::Result found = frame_.feed(data, size);
        if (found == JpegFrameScan::Result::Damaged)
            return fail(RST_E_FORMAT);
        if (found == JpegFrameScan::Result::More) {
            if (held_.size() + size > kMaxJpegHead)
                return fail(RST_E_UNSUPPORTED);
            held_.insert(held_.end(), data, data + size);
            return RST_OK;
        }
        jpegPending_ = false;
        if (int32_t result = setJpegColourFields(tif_.get(), frame_); result != RST_OK)
            return fail(result);
        if (!held_.empty()) {
            if (int32_t result = writeRaw(held_.data(), static_cast<int32_t>(held_.size())); result != RST_OK)
                return result;
            held_.clear();
            held_.shrink_to_fit();
        }
        return writeRaw(data, static_cast<int32_t>(size));
    }

    // Writes the current page's directory; the page's last strip ends here.
    int32_t completePage()
    {
        if (jpegPending_)
            return RST_E_FORMAT; // the page ended before the JPEG's frame header
        pageOpen_ = false;
        uint32_t ended = strip_ + (stripHasData_ ? 1 : 0);
        if (TIFFWriteDirectory(tif_.get()) != 1)
            return stream_->failed() ? RST_E_IO : RST_E_FORMAT;
        // A page with strips missing is written (the file stays readable) but not passed off as whole.
        return ended >= strips_ ? RST_OK : RST_E_STATE;
    }

    RstStream* stream_;
    TiffFile file_;
    TiffPtr tif_;
    bool pageOpen_ = false;
    uint32_t strips_ = 0, strip_ = 0;
    bool stripHasData_ = false;
    bool jpegPending_ = false; // a JPEG page whose frame header has not come yet
    JpegFrameScan frame_;
    std::vector<uint8_t> held_; // the JPEG page's octets before its frame header
};

} // namespace
} // namespace rst

extern "C" RASTERIO_API RstObject* rstInitWriteTIFFFX(RstStream* stream, int32_t, int32_t)
{
    return rst::make<rst::TiffFxWriter>(stream);
}

extern "C" RASTERIO_API RstObject* rstInitWriteTIFFFXWrapper(RstStream* stream, int32_t, int32_t)
{
    return rst::make<rst::TiffFxDocumentWriter>(stream);
}

extern "C" RASTERIO_API void rstDefaultFormatOptTIFFFX(RstTiffFxOptions* options)
{
    if (!options)
        return;
    *options = RstTiffFxOptions{};
    options->stripsPerPage = 1;
    options->rowsPerStrip = 0; // the page's height
    options->pageIndex = 0;
    options->pageCount = 1;
    options->morePagesFollow = 0;
}
