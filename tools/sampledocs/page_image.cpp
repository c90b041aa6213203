// Draws synthetic pages in physical units so that every resolution shows the same page.
#include "page_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace sampledocs
{

namespace
{

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr Rgb kBlack{0, 0, 0};

constexpr int luminance(Rgb c)
{
    return (77 * c.r + 150 * c.g + 29 * c.b) >> 8;
}

// 8 x 8 ordered-dither thresholds (Bayer), scaled to 0..255.
constexpr std::array<std::uint8_t, 64> kBayer = [] {
    constexpr int m[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                             {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                             {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                             {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    std::array<std::uint8_t, 64> t{};
    for (int i = 0; i < 64; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(m[i / 8][i % 8] * 4 + 2);
    return t;
}();

// splitmix64: a small, fixed hash so that the strokes are the same on every machine.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t seedOf(std::string_view name, int page)
{
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : name)
        h = (h ^ c) * 1099511628211ull;
    return mix(h ^ static_cast<std::uint64_t>(page));
}

// Draws in millimetres on an image of a given resolution.
class Canvas
{
  public:
    Canvas(Image& image, int xdpi, int ydpi)
        : img_(image), pxPerMmX_(xdpi / 25.4), pxPerMmY_(ydpi / 25.4),
          cellX_(std::max(1, toPxX(kHalftoneCellMm))), cellY_(std::max(1, toPxY(kHalftoneCellMm)))
    {
    }

    double widthMm() const { return img_.width / pxPerMmX_; }
    double heightMm() const { return img_.height / pxPerMmY_; }

    // Fills a rectangle; a rectangle thinner than a pixel still covers one pixel, so that rulings
    // survive the coarse vertical resolution of standard faxes.
    void rect(double x0, double y0, double x1, double y1, Rgb c)
    {
        int px0 = toPxX(x0), py0 = toPxY(y0);
        int px1 = std::max(px0 + 1, toPxX(x1)), py1 = std::max(py0 + 1, toPxY(y1));
        clip(px0, py0, px1, py1);
        for (int y = py0; y < py1; ++y)
            for (int x = px0; x < px1; ++x)
                put(x, y, c);
    }

    // A ramp from black at the left to white at the right; bi-level pages dither it.
    void greyRamp(double x0, double y0, double x1, double y1)
    {
        int px0 = toPxX(x0), py0 = toPxY(y0), px1 = toPxX(x1), py1 = toPxY(y1);
        clip(px0, py0, px1, py1);
        const int span = std::max(1, px1 - px0 - 1);
        for (int y = py0; y < py1; ++y)
            for (int x = px0; x < px1; ++x) {
                auto v = static_cast<std::uint8_t>((x - px0) * 255 / span);
                put(x, y, Rgb{v, v, v});
            }
    }

  private:
    int toPxX(double mm) const { return static_cast<int>(std::lround(mm * pxPerMmX_)); }
    int toPxY(double mm) const { return static_cast<int>(std::lround(mm * pxPerMmY_)); }

    void clip(int& x0, int& y0, int& x1, int& y1) const
    {
        x0 = std::clamp(x0, 0, img_.width);
        x1 = std::clamp(x1, 0, img_.width);
        y0 = std::clamp(y0, 0, img_.height);
        y1 = std::clamp(y1, 0, img_.height);
    }

    void put(int x, int y, Rgb c)
    {
        auto row = img_.row(y);
        switch (img_.kind) {
        case PixelKind::Bilevel: {
            const bool black =
                luminance(c) < kBayer[static_cast<std::size_t>((y / cellY_ % 8) * 8 + x / cellX_ % 8)];
            const auto mask = static_cast<std::uint8_t>(0x80u >> (x % 8));
            if (black)
                row[static_cast<std::size_t>(x / 8)] |= mask;
            else
                row[static_cast<std::size_t>(x / 8)] &= static_cast<std::uint8_t>(~mask);
            break;
        }
        case PixelKind::Grey:
            row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(luminance(c));
            break;
        case PixelKind::Rgb: {
            auto* p = &row[static_cast<std::size_t>(x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            break;
        }
        }
    }

    // Bi-level pages dither in cells of a fixed physical size, as a scanner's halftone does, so that
    // a 600 dpi page is not 9 times the transitions of a 200 dpi one.
    static constexpr double kHalftoneCellMm = 0.2;

    Image& img_;
    double pxPerMmX_;
    double pxPerMmY_;
    int cellX_;
    int cellY_;
};

// One glyph-like cell: a few strokes out of a 3 x 3 stroke grid, picked by the hash.
void glyph(Canvas& c, double x, double y, double w, double h, std::uint64_t bits, Rgb ink)
{
    const double s = 0.35; // stroke width in mm
    if (bits & 1)
        c.rect(x, y, x + s, y + h, ink); // left stem
    if (bits & 2)
        c.rect(x + w - s, y, x + w, y + h, ink); // right stem
    if (bits & 4)
        c.rect(x, y, x + w, y + s, ink); // top bar
    if (bits & 8)
        c.rect(x, y + h / 2 - s / 2, x + w, y + h / 2 + s / 2, ink); // middle bar
    if (bits & 16)
        c.rect(x, y + h - s, x + w, y + h, ink); // bottom bar
    if ((bits & 31) == 0)
        c.rect(x + w / 2 - s / 2, y, x + w / 2 + s / 2, y + h, ink); // at least one stroke
}

// A seven-segment digit, the page number's font.
void digit(Canvas& c, double x, double y, double w, double h, int d, double s)
{
    // Segments a b c d e f g, as bits 0..6.
    constexpr std::array<std::uint8_t, 10> kSegments{0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                     0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const auto seg = kSegments[static_cast<std::size_t>(d)];
    const double mid = y + h / 2;
    if (seg & 0x01)
        c.rect(x, y, x + w, y + s, kBlack);
    if (seg & 0x02)
        c.rect(x + w - s, y, x + w, mid, kBlack);
    if (seg & 0x04)
        c.rect(x + w - s, mid, x + w, y + h, kBlack);
    if (seg & 0x08)
        c.rect(x, y + h - s, x + w, y + h, kBlack);
    if (seg & 0x10)
        c.rect(x, mid, x + s, y + h, kBlack);
    if (seg & 0x20)
        c.rect(x, y, x + s, mid, kBlack);
    if (seg & 0x40)
        c.rect(x, mid - s / 2, x + w, mid + s / 2, kBlack);
}

// Lines of glyph-like words between two heights, with ragged line ends and paragraph breaks.
void textBlock(Canvas& c, std::uint64_t seed, double left, double right, double top, double bottom)
{
    constexpr double kPitch = 4.5, kHeight = 2.8, kWidth = 1.8, kGap = 0.5, kSpace = 2.0;
    int line = 0;
    for (double y = top; y + kHeight <= bottom; y += kPitch, ++line) {
        const std::uint64_t lineHash = mix(seed + static_cast<std::uint64_t>(line));
        if (lineHash % 9 == 0)
            continue; // a paragraph break
        const double end = right - static_cast<double>(lineHash % 40);
        double x = left;
        for (int word = 0;; ++word) {
            const std::uint64_t wordHash = mix(lineHash + static_cast<std::uint64_t>(word) * 131);
            const int letters = 2 + static_cast<int>(wordHash % 8);
            if (x + letters * (kWidth + kGap) > end)
                break;
            for (int i = 0; i < letters; ++i) {
                glyph(c, x, y, kWidth, kHeight, mix(wordHash + static_cast<std::uint64_t>(i)), kBlack);
                x += kWidth + kGap;
            }
            x += kSpace;
        }
    }
}

void ruledTable(Canvas& c, std::uint64_t seed, double left, double right, double top, double bottom)
{
    constexpr int kRows = 5, kColumns = 4;
    constexpr double kRule = 0.3;
    const double rowH = (bottom - top) / kRows, colW = (right - left) / kColumns;
    for (int r = 0; r <= kRows; ++r)
        c.rect(left, top + r * rowH, right + kRule, top + r * rowH + kRule, kBlack);
    for (int k = 0; k <= kColumns; ++k)
        c.rect(left + k * colW, top, left + k * colW + kRule, bottom + kRule, kBlack);
    for (int r = 0; r < kRows; ++r)
        for (int k = 0; k < kColumns; ++k)
            textBlock(c, mix(seed + static_cast<std::uint64_t>(r * kColumns + k)), left + k * colW + 2,
                      left + (k + 1) * colW - 2, top + r * rowH + 1.5, top + (r + 1) * rowH - 1);
}

} // namespace

Image::Image(int w, int h, PixelKind k) : width(w), height(h), kind(k)
{
    switch (k) {
    case PixelKind::Bilevel:
        stride = (static_cast<std::size_t>(w) + 7) / 8;
        break;
    case PixelKind::Grey:
        stride = static_cast<std::size_t>(w);
        break;
    case PixelKind::Rgb:
        stride = static_cast<std::size_t>(w) * 3;
        break;
    }
    // White: no ink for bi-level, full intensity otherwise.
    bits.assign(stride * static_cast<std::size_t>(h), k == PixelKind::Bilevel ? 0x00 : 0xFF);
}

Image renderPage(const PageLook& look)
{
    Image image(look.width, look.height, look.kind);
    Canvas c(image, look.xdpi, look.ydpi);
    const double w = c.widthMm(), h = c.heightMm(), m = 10;
    const std::uint64_t seed = seedOf(look.documentName, look.pageNumber);

    // Heading: a title in large strokes at the left, the page number at the right.
    for (int i = 0; i < 10; ++i)
        glyph(c, m + i * 8.0, m + 4, 6, 10, mix(seed + 1000 + static_cast<std::uint64_t>(i)), kBlack);
    const std::string number = std::to_string(look.pageNumber);
    const double digitW = 9, digitH = 16, pitch = 12;
    double x = w - m - static_cast<double>(number.size()) * pitch;
    for (char d : number) {
        digit(c, x, m, digitW, digitH, d - '0', 2.5);
        x += pitch;
    }
    c.rect(m, m + 20, w - m, m + 20.5, kBlack);

    textBlock(c, seed, m, w - m, m + 26, h * 0.62);
    ruledTable(c, seed ^ 0x5A5A, m, w - m, h * 0.64, h * 0.78);
    c.greyRamp(m, h * 0.80, w - m, h * 0.86);

    constexpr std::array<Rgb, 8> kBands{{{0, 0, 0},
                                         {255, 0, 0},
                                         {0, 255, 0},
                                         {0, 0, 255},
                                         {0, 255, 255},
                                         {255, 0, 255},
                                         {255, 255, 0},
                                         {128, 128, 128}}};
    const double bandW = (w - 2 * m) / static_cast<double>(kBands.size());
    for (std::size_t i = 0; i < kBands.size(); ++i)
        c.rect(m + static_cast<double>(i) * bandW, h * 0.88, m + static_cast<double>(i + 1) * bandW, h * 0.94,
               kBands[i]);
    return image;
}

} // namespace sampledocs
