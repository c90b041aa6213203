// papersize.cpp - the paper-size tables A and B, one row per paper size in their fixed search order,
// and the clipping of a scanned page to the paper size it matches.
#include "papersize.h"

#include "convert.h"

namespace boxconvert
{
namespace
{

// Table A (device type 1): dpi, width, nominal length, tolerance above, below, left and right margin.
constexpr PaperRow kTableA[] = {
    // 200 dpi
    {200, 2432, 3307, 157, 29, 48, 46},
    {200, 2048, 2866, 63, 29, 0, 0},
    {200, 1728, 2338, 63, 29, 40, 35},
    {200, 1728, 2196, 63, 29, 0, 0},
    {200, 1728, 2803, 63, 29, 0, 0},
    {200, 2432, 3401, 63, 29, 0, 0},
    {200, 2432, 1653, 110, 29, 48, 46},
    {200, 2048, 1433, 63, 29, 0, 0},
    {200, 1728, 1165, 63, 29, 40, 35},
    {200, 2432, 1700, 63, 0, 0, 0},
    // 300 dpi
    {300, 3648, 4960, 237, 43, 72, 69},
    {300, 3072, 4299, 95, 43, 0, 0},
    {300, 2592, 3507, 95, 43, 56, 56},
    {300, 2592, 3295, 95, 43, 0, 0},
    {300, 2592, 4204, 95, 43, 0, 0},
    {300, 3648, 5102, 95, 43, 0, 0},
    {300, 3648, 2480, 166, 43, 72, 69},
    {300, 3072, 2149, 95, 43, 0, 0},
    {300, 2592, 1748, 95, 43, 56, 56},
    {300, 3648, 2551, 95, 0, 0, 0},
    // 400 dpi
    {400, 4864, 6614, 315, 57, 96, 91},
    {400, 4096, 5732, 126, 57, 0, 0},
    {400, 3456, 4677, 126, 57, 72, 77},
    {400, 3456, 4393, 126, 57, 0, 0},
    {400, 3456, 5606, 126, 57, 0, 0},
    {400, 4864, 6803, 126, 57, 0, 0},
    {400, 4864, 3307, 220, 57, 96, 91},
    {400, 4096, 2866, 126, 57, 0, 0},
    {400, 3456, 2330, 126, 57, 72, 77},
    {400, 4864, 3401, 126, 0, 0, 0},
    // 600 dpi
    {600, 7296, 9921, 472, 86, 136, 145},
    {600, 6144, 8596, 189, 86, 0, 0},
    {600, 5184, 7015, 189, 86, 112, 112},
    {600, 5184, 6589, 189, 86, 0, 0},
    {600, 5184, 8409, 189, 86, 0, 0},
    {600, 7296, 10204, 189, 86, 0, 0},
    {600, 7296, 4960, 330, 86, 136, 145},
    {600, 6144, 4299, 189, 86, 0, 0},
    {600, 5184, 3495, 189, 86, 112, 112},
    {600, 7296, 5101, 189, 0, 0, 0},
};
static_assert(std::size(kTableA) == 40);

// Table B has one tolerance pair per resolution.
constexpr PaperRow b(int32_t dpi, int32_t width, int32_t nominal)
{
    switch (dpi) {
    case 200:
        return {dpi, width, nominal, 63, 29, 0, 0};
    case 300:
        return {dpi, width, nominal, 95, 43, 0, 0};
    case 400:
        return {dpi, width, nominal, 126, 57, 0, 0};
    default:
        return {dpi, width, nominal, 189, 86, 0, 0};
    }
}

// Table B (any other device type): dpi, width, nominal length.
constexpr PaperRow kTableB[] = {
    // 200 dpi
    b(200, 2336, 3307),
    b(200, 2016, 2866),
    b(200, 1664, 2338),
    b(200, 1440, 2023),
    b(200, 1152, 1653),
    b(200, 992, 1433),
    b(200, 832, 1165),
    b(200, 1696, 2196),
    b(200, 1088, 1700),
    b(200, 1696, 2803),
    b(200, 1696, 2600),
    b(200, 2208, 3401),
    b(200, 2336, 1653),
    b(200, 2016, 1433),
    b(200, 1664, 1165),
    b(200, 1440, 1007),
    b(200, 2208, 1700),
    b(200, 1696, 1094),
    // 300 dpi
    b(300, 3520, 4960),
    b(300, 3040, 4299),
    b(300, 2496, 3507),
    b(300, 2144, 3035),
    b(300, 1760, 2480),
    b(300, 1504, 2149),
    b(300, 1248, 1748),
    b(300, 2560, 3295),
    b(300, 1632, 2551),
    b(300, 2560, 4204),
    b(300, 2560, 3900),
    b(300, 3296, 5102),
    b(300, 3520, 2480),
    b(300, 3040, 2149),
    b(300, 2496, 1748),
    b(300, 2144, 1511),
    b(300, 3296, 2551),
    b(300, 2560, 1641),
    // 400 dpi
    b(400, 4672, 6614),
    b(400, 4032, 5732),
    b(400, 3296, 4677),
    b(400, 2880, 4047),
    b(400, 2336, 3307),
    b(400, 2016, 2866),
    b(400, 1664, 2330),
    b(400, 3392, 4393),
    b(400, 2176, 3401),
    b(400, 3392, 5606),
    b(400, 3392, 5200),
    b(400, 4384, 6803),
    b(400, 4672, 3307),
    b(400, 4032, 2866),
    b(400, 3296, 2330),
    b(400, 2880, 2015),
    b(400, 4384, 3401),
    b(400, 3392, 2188),
    // 600 dpi
    b(600, 7008, 9921),
    b(600, 6080, 8598),
    b(600, 4960, 7015),
    b(600, 4288, 6070),
    b(600, 3488, 4960),
    b(600, 3008, 4299),
    b(600, 2496, 3496),
    b(600, 5088, 6590),
    b(600, 3296, 5102),
    b(600, 5088, 8409),
    b(600, 5088, 7800),
    b(600, 6592, 10204),
    b(600, 7008, 4960),
    b(600, 6080, 4299),
    b(600, 4960, 3496),
    b(600, 4288, 3023),
    b(600, 6592, 5101),
    b(600, 5088, 3283),
};
static_assert(std::size(kTableB) == 72);

} // namespace

std::span<const PaperRow> paperTableA()
{
    return kTableA;
}

std::span<const PaperRow> paperTableB()
{
    return kTableB;
}

// The margins come from the first row of table A with margins for the page's resolution and width;
// the length from the first row (of the device type's table) whose tolerance holds the page.
void clipToPaper(int32_t deviceType, int32_t x, int32_t y, int32_t width, int32_t height, int32_t& left,
                 int32_t& right, int32_t& newHeight)
{
    left = 0;
    right = 0;
    newHeight = height;
    if (x != y)
        return; // every row is for a square resolution
    if (deviceType == 1) {
        for (const PaperRow& row : kTableA) {
            if (row.dpi == x && row.width == width && row.left != 0) {
                left = row.left;
                right = row.right;
                break;
            }
        }
    }
    for (const PaperRow& row : deviceType == 1 ? paperTableA() : paperTableB()) {
        if (row.dpi != x || row.width != width)
            continue;
        if (row.nominal - row.below <= height && height <= row.nominal + row.above) {
            if (height > row.nominal)
                newHeight = row.nominal;
            return;
        }
    }
}

} // namespace boxconvert
