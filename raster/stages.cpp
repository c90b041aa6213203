// Conversion stages between a reader and a writer: colour space, clipping, nearest-neighbour
// scaling of width and height, and RGB to BGR order.  Each holds at most one source line.
#include "object.h"
#include "pixels.h"

#include <algorithm>
#include <bit>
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
        if (kind_ != Kind::Copy && kind_ != Kind::InvertBits)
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
            rgbToGrey(in, out, width);
            break;
        case Kind::RgbToJpeg:
            rgbToJpegColour(in, out, width);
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

bool pixelBitsOk(int32_t bits)
{
    return bits == 1 || bits == 8 || bits == 24;
}

// The 64 bits of `in` from octet `at` on, first bit most significant.
inline uint64_t bitsFrom(const uint8_t* in, size_t at)
{
    uint64_t word;
    std::memcpy(&word, in + at, sizeof word);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
}

// Picks pixels of a 1-bit line by a table of source pixels.  Each output octet reads the 64 bits
// of the source from the octet of its first pixel on; where its eight pixels lie side by side (the
// most of a line that is shrunk slightly or clipped) one shift gives the octet.  A first pass does
// that for every octet without branches; a second one redoes the other octets from runs of pixels
// that lie side by side (two for a slightly shrunk line), each a shift and a mask of the same 64
// bits, or pixel by pixel where the pixels lie further apart than that.  Source lines need kPad
// readable octets after their end.
class BitGather
{
  public:
    static constexpr size_t kPad = 8;

    // `from[i]` is the source pixel of output pixel i; `from` does not decrease.
    void build(const std::vector<uint32_t>& from)
    {
        from_ = from;
        const size_t count = from.size(), octets = (count + 7) / 8;
        at_.resize(octets);
        shift_.resize(octets);
        runs_.clear();
        for (size_t k = 0; k < octets; ++k) {
            const size_t first = k * 8, used = std::min<size_t>(8, count - first);
            at_[k] = from[first] / 8;
            shift_[k] = static_cast<uint8_t>(56 - from[first] % 8);
            if (from[first + used - 1] - from[first] == used - 1)
                continue;
            // Output pixel j at bit 7 - j takes word bit 63 - offset: a right shift of
            // 56 - offset + j, the same along a run of adjacent source pixels.
            Runs r{};
            r.octet = static_cast<uint32_t>(k);
            for (size_t j = 0; j < used && r.count <= 8; ++j) {
                const uint32_t offset = from[first + j] - at_[k] * 8;
                const int64_t shift = 56 - int64_t{offset} + static_cast<int64_t>(j);
                if (offset >= 64 || shift < 0) {
                    r.count = 9; // too far apart for one word
                    break;
                }
                if (j == 0 || from[first + j] != from[first + j - 1] + 1)
                    r.shift[r.count++] = static_cast<uint8_t>(shift);
                r.mask[r.count - 1] |= static_cast<uint8_t>(0x80 >> j);
            }
            runs_.push_back(r);
        }
        lastMask_ = static_cast<uint8_t>(0xFF00 >> (count - (octets - 1) * 8));
    }

    // Fills the output octets (the unused bits of a last partial octet are zero).
    void apply(const uint8_t* in, uint8_t* out) const
    {
        const size_t octets = at_.size();
        const uint32_t* at = at_.data();
        const uint8_t* shift = shift_.data();
        for (size_t k = 0; k < octets; ++k)
            out[k] = static_cast<uint8_t>(bitsFrom(in, at[k]) >> shift[k]);
        for (const Runs& r : runs_) {
            uint32_t value = 0;
            if (r.count <= 8) {
                const uint64_t word = bitsFrom(in, at[r.octet]);
                for (uint32_t i = 0; i < r.count; ++i)
                    value |= static_cast<uint32_t>(word >> r.shift[i]) & r.mask[i];
            } else {
                const size_t first = size_t{r.octet} * 8, used = std::min<size_t>(8, from_.size() - first);
                for (size_t j = 0; j < used; ++j) {
                    const uint32_t source = from_[first + j];
                    value |= static_cast<uint32_t>((in[source >> 3] >> (7 - (source & 7))) & 1) << (7 - j);
                }
            }
            out[r.octet] = static_cast<uint8_t>(value);
        }
        out[octets - 1] &= lastMask_;
    }

  private:
    // An output octet whose pixels are not side by side in the source.
    struct Runs {
        uint32_t octet;
        uint32_t count;   // runs of adjacent source pixels; 9: taken pixel by pixel
        uint8_t shift[8]; // per run: the right shift of the word
        uint8_t mask[8];  // and the output bits it gives
    };
    std::vector<uint32_t> from_; // source pixel of each output pixel
    std::vector<uint32_t> at_;   // per output octet: the source octet of its first pixel
    std::vector<uint8_t> shift_; // and the shift that brings that pixel to the octet's top bit
    std::vector<Runs> runs_;     // the output octets whose pixels are not side by side
    uint8_t lastMask_ = 0xFF;    // the used bits of the last output octet
};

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
        line_.resize(in_.lineBytes() + BitGather::kPad);
        if (in_.bits == 1) {
            std::vector<uint32_t> from(static_cast<size_t>(width_));
            for (size_t i = 0; i < from.size(); ++i)
                from[i] = static_cast<uint32_t>(left_) + static_cast<uint32_t>(i);
            gather_.build(from);
        }
        format = in_;
        format.width = width_;
        return RST_OK;
    }

    int32_t readLine(uint8_t* out) override
    {
        int32_t result = readSource(line_.data());
        if (result != RST_OK)
            return result;
        if (in_.bits == 1) {
            gather_.apply(line_.data(), out);
            return RST_OK;
        }
        size_t octets = static_cast<size_t>(in_.bits / 8);
        std::memcpy(out, line_.data() + static_cast<size_t>(left_) * octets,
                    static_cast<size_t>(width_) * octets);
        return RST_OK;
    }

  private:
    int32_t left_, width_;
    LineFormat in_{};
    std::vector<uint8_t> line_;
    BitGather gather_;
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
        std::vector<uint32_t> from(static_cast<size_t>(width_));
        for (size_t i = 0; i < from.size(); ++i)
            from[i] = static_cast<uint32_t>(static_cast<uint64_t>(i) * static_cast<uint64_t>(in_.width) /
                                            static_cast<uint64_t>(width_));
        if (in_.bits == 1) {
            gather_.build(from);
        } else {
            // Octet offsets of the source pixels.
            for (uint32_t& f : from)
                f *= static_cast<uint32_t>(in_.bits / 8);
            map_ = std::move(from);
        }
        line_.resize(in_.lineBytes() + BitGather::kPad);
        format = in_;
        format.width = width_;
        last_.resize(format.lineBytes());
        return RST_OK;
    }

    int32_t readLine(uint8_t* out) override
    {
        int32_t result = readSource(line_.data());
        if (result != RST_OK)
            return result;
        // A line that the stage before repeats (height scaling) is scaled once.
        if (source()->repeatsLastLine() && lastValid_) {
            std::memcpy(out, last_.data(), last_.size());
            return RST_OK;
        }
        const uint8_t* in = line_.data();
        if (in_.bits == 1) {
            gather_.apply(in, out);
        } else if (in_.bits == 8) {
            for (size_t i = 0; i < map_.size(); ++i)
                out[i] = in[map_[i]];
        } else {
            for (size_t i = 0; i < map_.size(); ++i)
                std::memcpy(out + i * 3, in + map_[i], 3);
        }
        std::memcpy(last_.data(), out, last_.size());
        lastValid_ = true;
        return RST_OK;
    }

  public:
    bool repeatsLastLine() const override { return source()->repeatsLastLine(); }

  private:
    int32_t width_;
    LineFormat in_{};
    std::vector<uint32_t> map_; // 8 and 24 bits: octet offset of each output pixel's source
    BitGather gather_;          // 1 bit
    std::vector<uint8_t> line_;
    std::vector<uint8_t> last_; // the last line delivered
    bool lastValid_ = false;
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
        repeated_ = have_ == want;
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
    bool repeated_ = false;

  public:
    bool repeatsLastLine() const override { return repeated_; }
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
