// Conversion stages between a reader and a writer: colour space, clipping, nearest-neighbour
// scaling of width and height, and RGB to BGR order.  Each holds at most one source line.
#include "object.h"

#include <cstring>
#include <vector>

namespace rst
{
namespace
{

inline bool bitAt(const uint8_t* line, size_t x)
{
    return (line[x >> 3] >> (7 - (x & 7))) & 1;
}
inline void setBit(uint8_t* line, size_t x, bool on)
{
    uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
    if (on)
        line[x >> 3] |= mask;
    else
        line[x >> 3] &= static_cast<uint8_t>(~mask);
}

// JPEG colour (JFIF YCbCr, full range) of an RGB pixel, in integer arithmetic.
inline void toYCbCr(const uint8_t* rgb, uint8_t* out)
{
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    out[0] = clamp((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
    out[1] = clamp(((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16) + 128);
    out[2] = clamp(((32768 * r - 27439 * g - 5329 * b + 32768) >> 16) + 128);
}

inline uint8_t lumaOf(const uint8_t* rgb)
{
    return static_cast<uint8_t>((19595 * rgb[0] + 38470 * rgb[1] + 7471 * rgb[2] + 32768) >> 16);
}

// Colour-space conversion.  Bi-level data keeps 1 bit between the two polarities; grey and
// bi-level data widen to 24 bits for RGB and JPEG colour; RGB narrows to grey.
class ColourStage : public Stage
{
  public:
    ColourStage(RstObject* source, int32_t target) : Stage(source), target_(target) {}

  protected:
    enum class Kind { Copy, InvertBits, BitsToRgb, GreyToRgb, RgbToGrey, RgbToJpeg };

    int32_t open(LineFormat& format) override
    {
        int32_t result = openSource(in_);
        if (result <= 0)
            return result;
        format = in_;
        format.colourSpace = target_;
        const int32_t from = in_.colourSpace;
        const bool wide = target_ == RST_CS_RGB || target_ == RST_CS_JPEG;
        if (in_.bits == 1 && (from == RST_CS_GRAY || from == RST_CS_BILEVEL_W0)) {
            if (target_ == RST_CS_GRAY || target_ == RST_CS_BILEVEL_W0)
                kind_ = from == target_ ? Kind::Copy : Kind::InvertBits;
            else if (wide)
                kind_ = Kind::BitsToRgb, format.bits = 24;
            else
                return RST_E_UNSUPPORTED;
        } else if (in_.bits == 8 && from == RST_CS_GRAY) {
            if (target_ == RST_CS_GRAY)
                kind_ = Kind::Copy;
            else if (wide)
                kind_ = Kind::GreyToRgb, format.bits = 24;
            else
                return RST_E_UNSUPPORTED;
        } else if (in_.bits == 24 && from == RST_CS_RGB) {
            if (target_ == RST_CS_RGB)
                kind_ = Kind::Copy;
            else if (target_ == RST_CS_JPEG)
                kind_ = Kind::RgbToJpeg;
            else if (target_ == RST_CS_GRAY)
                kind_ = Kind::RgbToGrey, format.bits = 8;
            else
                return RST_E_UNSUPPORTED;
        } else if (in_.bits == 24 && from == RST_CS_JPEG && target_ == RST_CS_JPEG) {
            kind_ = Kind::Copy;
        } else {
            return RST_E_UNSUPPORTED;
        }
        if (kind_ != Kind::Copy && kind_ != Kind::InvertBits && kind_ != Kind::RgbToJpeg)
            line_.resize(in_.lineBytes());
        return RST_OK;
    }

    int32_t readLine(uint8_t* out) override
    {
        uint8_t* in = line_.empty() ? out : line_.data();
        int32_t result = readSource(in);
        if (result != RST_OK)
            return result;
        const size_t width = static_cast<size_t>(in_.width);
        switch (kind_) {
        case Kind::Copy:
            break;
        case Kind::InvertBits:
            for (size_t i = 0; i < in_.lineBytes(); ++i)
                out[i] = static_cast<uint8_t>(~out[i]);
            break;
        case Kind::BitsToRgb: {
            const bool oneIsWhite = in_.colourSpace == RST_CS_GRAY;
            uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
            if (target_ == RST_CS_JPEG)
                black[1] = black[2] = white[1] = white[2] = 128;
            for (size_t x = 0; x < width; ++x)
                std::memcpy(out + x * 3, bitAt(in, x) == oneIsWhite ? white : black, 3);
            break;
        }
        case Kind::GreyToRgb:
            for (size_t x = 0; x < width; ++x) {
                out[x * 3] = in[x];
                out[x * 3 + 1] = out[x * 3 + 2] = target_ == RST_CS_JPEG ? 128 : in[x];
            }
            break;
        case Kind::RgbToGrey:
            for (size_t x = 0; x < width; ++x)
                out[x] = lumaOf(in + x * 3);
            break;
        case Kind::RgbToJpeg:
            for (size_t x = 0; x < width; ++x) {
                uint8_t ycc[3];
                toYCbCr(out + x * 3, ycc);
                std::memcpy(out + x * 3, ycc, 3);
            }
            break;
        }
        return RST_OK;
    }

  private:
    int32_t target_;
    LineFormat in_{};
    Kind kind_ = Kind::Copy;
    std::vector<uint8_t> line_;
};

// Copies pixel `from` of `in` to pixel `to` of `out`.
inline void copyPixel(const uint8_t* in, size_t from, uint8_t* out, size_t to, int32_t bits)
{
    if (bits == 1)
        setBit(out, to, bitAt(in, from));
    else
        std::memcpy(out + to * (bits / 8), in + from * (bits / 8), static_cast<size_t>(bits / 8));
}

bool pixelBitsOk(int32_t bits)
{
    return bits == 1 || bits == 8 || bits == 24;
}

class ClipStage : public Stage
{
  public:
    ClipStage(RstObject* source, int32_t left, int32_t width) : Stage(source), left_(left), width_(width) {}

  protected:
    int32_t open(LineFormat& format) override
    {
        int32_t result = openSource(in_);
        if (result <= 0)
            return result;
        if (!pixelBitsOk(in_.bits))
            return RST_E_UNSUPPORTED;
        if (left_ < 0 || width_ <= 0 || static_cast<int64_t>(left_) + width_ > in_.width)
            return RST_E_PARAMETER;
        line_.resize(in_.lineBytes());
        format = in_;
        format.width = width_;
        return RST_OK;
    }

    int32_t readLine(uint8_t* out) override
    {
        int32_t result = readSource(line_.data());
        if (result != RST_OK)
            return result;
        if (in_.bits != 1) {
            size_t octets = static_cast<size_t>(in_.bits / 8);
            std::memcpy(out, line_.data() + static_cast<size_t>(left_) * octets,
                        static_cast<size_t>(width_) * octets);
            return RST_OK;
        }
        std::memset(out, 0, (static_cast<size_t>(width_) + 7) / 8);
        for (size_t x = 0; x < static_cast<size_t>(width_); ++x)
            setBit(out, x, bitAt(line_.data(), x + static_cast<size_t>(left_)));
        return RST_OK;
    }

  private:
    int32_t left_, width_;
    LineFormat in_{};
    std::vector<uint8_t> line_;
};

class WidthStage : public Stage
{
  public:
    WidthStage(RstObject* source, int32_t width) : Stage(source), width_(width) {}

  protected:
    int32_t open(LineFormat& format) override
    {
        int32_t result = openSource(in_);
        if (result <= 0)
            return result;
        if (!pixelBitsOk(in_.bits))
            return RST_E_UNSUPPORTED;
        if (width_ <= 0)
            return RST_E_PARAMETER;
        if (!sideOk(width_))
            return RST_E_LIMIT;
        // Output pixel i takes source pixel i * source width / new width.
        map_.resize(static_cast<size_t>(width_));
        for (size_t i = 0; i < map_.size(); ++i)
            map_[i] = static_cast<uint32_t>(static_cast<uint64_t>(i) * static_cast<uint64_t>(in_.width) /
                                            static_cast<uint64_t>(width_));
        line_.resize(in_.lineBytes());
        format = in_;
        format.width = width_;
        return RST_OK;
    }

    int32_t readLine(uint8_t* out) override
    {
        int32_t result = readSource(line_.data());
        if (result != RST_OK)
            return result;
        if (in_.bits == 1)
            std::memset(out, 0, format().lineBytes());
        for (size_t i = 0; i < map_.size(); ++i)
            copyPixel(line_.data(), map_[i], out, i, in_.bits);
        return RST_OK;
    }

  private:
    int32_t width_;
    LineFormat in_{};
    std::vector<uint32_t> map_;
    std::vector<uint8_t> line_;
};

// Output line i takes source line i * source height / new height; the source is read forward
// only and its current line kept, so the stage holds one line whatever the factor.
class HeightStage : public Stage
{
  public:
    HeightStage(RstObject* source, int32_t height) : Stage(source), height_(height) {}

  protected:
    int32_t open(LineFormat& format) override
    {
        int32_t result = openSource(in_);
        if (result <= 0)
            return result;
        if (in_.height == kUnknownHeight || in_.height <= 0 || height_ <= 0)
            return RST_E_PARAMETER;
        if (!sideOk(height_))
            return RST_E_LIMIT;
        line_.resize(in_.lineBytes());
        format = in_;
        format.height = height_;
        return RST_OK;
    }

    int32_t readLine(uint8_t* out) override
    {
        if (row_ >= height_)
            return RST_END_OF_DATA;
        const int64_t want = row_ * static_cast<int64_t>(in_.height) / height_;
        while (have_ < want) {
            int32_t result = readSource(line_.data());
            if (result != RST_OK)
                return result == RST_END_OF_DATA ? RST_E_FORMAT : result; // the source fell short
            ++have_;
        }
        std::memcpy(out, line_.data(), line_.size());
        ++row_;
        return RST_OK;
    }

  private:
    int32_t height_;
    LineFormat in_{};
    std::vector<uint8_t> line_;
    int64_t row_ = 0;
    int64_t have_ = -1; // index of the source line in line_
};

class BgrStage : public Stage
{
  public:
    explicit BgrStage(RstObject* source) : Stage(source) {}

  protected:
    int32_t open(LineFormat& format) override
    {
        int32_t result = openSource(format);
        if (result <= 0)
            return result;
        return format.bits == 24 ? RST_OK : RST_E_UNSUPPORTED;
    }

    int32_t readLine(uint8_t* out) override
    {
        int32_t result = readSource(out);
        if (result != RST_OK)
            return result;
        for (size_t x = 0; x < static_cast<size_t>(format().width); ++x)
            std::swap(out[x * 3], out[x * 3 + 2]);
        return RST_OK;
    }
};

} // namespace
} // namespace rst

extern "C" RASTERIO_API RstObject* rstInitCvtColorSpace(RstObject* stage, int32_t colourSpace)
{
    return rst::make<rst::ColourStage>(stage, colourSpace);
}

extern "C" RASTERIO_API RstObject* rstInitClipWidth(RstObject* stage, int32_t leftEdge, int32_t width)
{
    return rst::make<rst::ClipStage>(stage, leftEdge, width);
}

extern "C" RASTERIO_API RstObject* rstInitCvtWidth(RstObject* stage, int32_t width, int32_t)
{
    return rst::make<rst::WidthStage>(stage, width);
}

extern "C" RASTERIO_API RstObject* rstInitCvtHeight(RstObject* stage, int32_t height, int32_t)
{
    return rst::make<rst::HeightStage>(stage, height);
}

extern "C" RASTERIO_API RstObject* rstInitCvtOrderToBGR(RstObject* stage)
{
    return rst::make<rst::BgrStage>(stage);
}
