// The headerless CCITT writers (MH, MR, MMR as a fax sends them, first code bit in the most
// significant bit, lines ending in byte-aligned EOLs for MH and MR).  libtiff's encoders do the
// work: they write a one-strip TIFF file of which only the strip's octets reach the stream.
#include "tiff_io.h"
#include "writer.h"

#include <cstring>

namespace rst
{
namespace
{

enum class Code { Mh, Mr, Mmr };

class CcittWriter : public LineWriter
{
  public:
    CcittWriter(RstStream* stream, Code code, int32_t kFactor)
        : LineWriter(stream), code_(code), kFactor_(kFactor)
    {
        file_.stream = stream;
        file_.kind = TiffFile::Kind::Capture;
    }

  protected:
    int32_t open(const RstWriteParams& params) override
    {
        if (format().bits != 1 ||
            (format().colourSpace != RST_CS_BILEVEL_W0 && format().colourSpace != RST_CS_GRAY))
            return RST_E_UNSUPPORTED;
        tif_ = openTiff(file_, "w");
        if (!tif_)
            return streamStatus(RST_E_FORMAT);
        TIFF* tif = tif_.get();
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(params.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(params.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        // Lines reach the encoder with zero white (inverted here when they come the other way).
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(params.height));
        // The encoder picks the MR k factor from the vertical resolution: 2 at standard fax
        // resolution, 4 above.
        float yres = params.yResolution > 0 ? static_cast<float>(params.yResolution) : 196.0f;
        if (kFactor_ == 2)
            yres = 98.0f;
        else if (kFactor_ > 2 && yres < 150.0f)
            yres = 196.0f;
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION,
                     params.xResolution > 0 ? static_cast<float>(params.xResolution) : 204.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, yres);
        if (code_ == Code::Mmr) {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        } else {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
            uint32_t options = GROUP3OPT_FILLBITS | (code_ == Code::Mr ? GROUP3OPT_2DENCODING : 0);
            TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, options);
        }
        invert_ = format().colourSpace == RST_CS_GRAY;
        // libtiff would hold the whole page's code before handing it out; a smaller buffer goes
        // out whenever it fills, in order.
        if (TIFFWriteBufferSetup(tif, nullptr, kWriteBuffer) != 1)
            return streamStatus(RST_E_MEMORY);
        line_.resize(format().lineBytes());
        // From here on what libtiff appends is strip data.
        file_.forwarding = true;
        return RST_OK;
    }

    int32_t writeLine(const uint8_t* line) override
    {
        std::memcpy(line_.data(), line, line_.size());
        if (invert_)
            for (uint8_t& octet : line_)
                octet = static_cast<uint8_t>(~octet);
        if (TIFFWriteScanline(tif_.get(), line_.data(), static_cast<uint32_t>(linesWritten()), 0) != 1)
            return streamStatus(RST_E_FORMAT);
        return RST_OK;
    }

    int32_t close(bool) override
    {
        if (!tif_)
            return RST_OK;
        // The encoder's last octets and the end-of-page code go out with the strip; the
        // directory that follows is dropped.
        int32_t result = TIFFFlushData(tif_.get()) == 1 ? RST_OK : streamStatus(RST_E_FORMAT);
        file_.forwarding = false;
        tif_.reset();
        if (result == RST_OK && code_ != Code::Mmr && !writeRtc())
            result = RST_E_IO;
        return stream()->failed() ? RST_E_IO : result;
    }

  private:
    // Ends an MH or MR page with RTC: six EOLs, each ending on an octet boundary (fill bits
    // before it) and, in MR, followed by the tag bit 1.  libtiff puts RTC in TIFF strips only at
    // its close, after the strip data has been taken.
    bool writeRtc()
    {
        std::vector<uint8_t> bits;
        int used = 8;
        auto put = [&](uint32_t value, int count) {
            for (int i = count - 1; i >= 0; --i) {
                if (used == 8) {
                    bits.push_back(0);
                    used = 0;
                }
                if ((value >> i) & 1)
                    bits.back() |= static_cast<uint8_t>(0x80 >> used);
                ++used;
            }
        };
        for (int i = 0; i < 6; ++i) {
            put(0, (8 - (used + 12) % 8) % 8);
            put(0x001, 12);
            if (code_ == Code::Mr)
                put(1, 1);
        }
        return stream()->write(bits.data(), bits.size());
    }

    static constexpr tmsize_t kWriteBuffer = 64 * 1024;

    Code code_;
    int32_t kFactor_;
    TiffFile file_;
    TiffPtr tif_;
    std::vector<uint8_t> line_;
    bool invert_ = false;
};

} // namespace
} // namespace rst

extern "C" RASTERIO_API RstObject* rstInitWriteG31D(RstStream* stream, int32_t, int32_t)
{
    return rst::make<rst::CcittWriter>(stream, rst::Code::Mh, 1);
}

extern "C" RASTERIO_API RstObject* rstInitWriteG32D(RstStream* stream, int32_t, int32_t, int32_t kFactor)
{
    return rst::make<rst::CcittWriter>(stream, rst::Code::Mr, kFactor);
}

extern "C" RASTERIO_API RstObject* rstInitWriteG4(RstStream* stream, int32_t)
{
    return rst::make<rst::CcittWriter>(stream, rst::Code::Mmr, 0);
}
