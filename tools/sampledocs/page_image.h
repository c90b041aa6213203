// Synthetic page images: a deterministic drawing of a printed page (heading with the page
// number, text-like strokes, a ruled table, a grey ramp and colour bands) at any size and depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sampledocs
{

enum class PixelKind {
    Bilevel, // 1 bit, most significant bit first, 1 = black (the fax polarity)
    Grey,    // 8 bits, 0 = black
    Rgb,     // 3 x 8 bits, red first
};

// A page image in memory, rows top down, each row `stride` bytes without padding beyond the
// last whole byte.
struct Image {
    int width = 0;
    int height = 0;
    PixelKind kind = PixelKind::Bilevel;
    std::size_t stride = 0;
    std::vector<std::uint8_t> bits;

    Image(int w, int h, PixelKind k);
    std::span<std::uint8_t> row(int y)
    {
        return {bits.data() + static_cast<std::size_t>(y) * stride, stride};
    }
    std::span<const std::uint8_t> row(int y) const
    {
        return {bits.data() + static_cast<std::size_t>(y) * stride, stride};
    }
};

// What a page looks like: its size, its resolution (which sets the size of everything drawn in
// millimetres), its depth, and the values that make pages differ.
struct PageLook {
    int width;
    int height;
    int xdpi;
    int ydpi;
    PixelKind kind;
    std::string_view documentName; // seeds the text strokes
    int pageNumber;                // drawn large in the heading
};

// Draws the page.  The same look always gives the same pixels.
Image renderPage(const PageLook& look);

} // namespace sampledocs
