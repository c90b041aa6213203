// The baseline JPEG writer: 8-bit grey or 24-bit lines, RGB or already in JPEG colour (YCbCr).
#include "jpeg_io.h"
#include "writer.h"

#include <cstring>

namespace rst
{

// The system passes quality levels 1 (high quality), 8 (standard) and 14 (high compression); the
// small levels 1..20 spread over libjpeg qualities 95 down to 30 (1 -> 95, 8 -> 71, 14 -> 50),
// levels 21..100 are libjpeg qualities as they are, and anything else is the standard level.
int32_t jpegQualityOf(int32_t level)
{
    // Level 5, for example, gives (4 * 45 + 6) / 13 = 186 / 13 = 14 in integer division, so
    // quality 95 - 14 = 81.
    if (level >= 1 && level <= 20)
        return 95 - ((level - 1) * 45 + 6) / 13;
    if (level > 20 && level <= 100)
        return level;
    // Any level outside 1..100, including 0 and negatives, maps to quality 71, the same as level
    // 8.
    return jpegQualityOf(8);
}

namespace
{

class JpegWriter : public LineWriter
{
  public:
    // The zeroed struct is in a known state before jpeg_create_compress; created_ decides whether
    // the destructor releases it.
    explicit JpegWriter(RstStream* stream) : LineWriter(stream) { std::memset(&cinfo_, 0, sizeof cinfo_); }
    ~JpegWriter() override
    {
        if (created_)
            jpeg_destroy_compress(&cinfo_);
    }

  protected:
    int32_t open(const RstWriteParams& params) override
    {
        const int32_t bits = format().bits, space = format().colourSpace;
        J_COLOR_SPACE in;
        if (bits == 8 && space == RST_CS_GRAY)
            in = JCS_GRAYSCALE;
        else if (bits == 24 && space == RST_CS_RGB)
            in = JCS_RGB;
        else if (bits == 24 && space == RST_CS_JPEG)
            in = JCS_YCbCr;
        else
            return RST_E_UNSUPPORTED;
        return start(params, in);
    }

    int32_t writeLine(const uint8_t* line) override
    {
        // setjmp is armed again in each method because a jump target is only valid while the
        // function that set it is still running; a jump back here returns the status recorded in
        // error_.
        if (setjmp(error_.jump))
            return error_.status;
        // libjpeg takes non-const row pointers but does not write to the input rows.
        JSAMPROW rows[1] = {const_cast<uint8_t*>(line)};
        if (jpeg_write_scanlines(&cinfo_, rows, 1) != 1)
            return RST_E_FORMAT;
        return RST_OK;
    }

    int32_t close(bool complete) override
    {
        // If open failed before the compressor was created, there is nothing to finish or abort.
        if (!created_)
            return RST_OK;
        if (setjmp(error_.jump))
            return error_.status;
        // A complete page finishes the stream; with lines missing, the compression is aborted and
        // no end of image is written.
        if (complete)
            jpeg_finish_compress(&cinfo_);
        else
            jpeg_abort_compress(&cinfo_);
        return stream()->failed() ? RST_E_IO : RST_OK;
    }

  private:
    int32_t start(const RstWriteParams& params, J_COLOR_SPACE in)
    {
        // The error handler is installed before creation so that a failure during
        // jpeg_create_compress also lands at the setjmp below.
        cinfo_.err = initJpegError(error_);
        if (setjmp(error_.jump))
            return error_.status;
        jpeg_create_compress(&cinfo_);
        // The flag is set right after creation, so the destructor releases the compressor even if
        // a later step fails.
        created_ = true;
        limitJpegMemory(reinterpret_cast<j_common_ptr>(&cinfo_));
        if (!stream()->seek(0))
            return RST_E_IO;
        initJpegDestination(&cinfo_, destination_, stream());
        cinfo_.image_width = static_cast<JDIMENSION>(format().width);
        cinfo_.image_height = static_cast<JDIMENSION>(format().height);
        cinfo_.input_components = in == JCS_GRAYSCALE ? 1 : 3;
        cinfo_.in_color_space = in;
        // jpeg_set_defaults relies on in_color_space being set first, and it resets the colour
        // space and quality, so those are set after it.
        jpeg_set_defaults(&cinfo_);
        // Lines in JPEG colour are stored as they are: no conversion on the way in.
        if (in == JCS_YCbCr)
            jpeg_set_colorspace(&cinfo_, JCS_YCbCr);
        jpeg_set_quality(&cinfo_, jpegQualityOf(params.quality), TRUE);
        // JFIF density fields are 16 bits wide; a resolution outside 1..65535 leaves the density
        // fields at libjpeg's defaults. Density unit 1 means dots per inch.
        if (params.xResolution > 0 && params.xResolution <= 0xFFFF) {
            cinfo_.write_JFIF_header = TRUE;
            cinfo_.density_unit = 1;
            cinfo_.X_density = static_cast<UINT16>(params.xResolution);
            cinfo_.Y_density = static_cast<UINT16>(params.yResolution > 0 && params.yResolution <= 0xFFFF
                                                       ? params.yResolution
                                                       : params.xResolution);
        }
        jpeg_start_compress(&cinfo_, TRUE);
        return RST_OK;
    }

    jpeg_compress_struct cinfo_;
    JpegError error_;
    JpegDestination destination_;
    bool created_ = false;
};

} // namespace
} // namespace rst

extern "C" RASTERIO_API RstObject* rstInitWriteJPEG(RstStream* stream)
{
    return rst::make<rst::JpegWriter>(stream);
}
