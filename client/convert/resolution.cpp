// resolution.cpp - resolution normalisation: the resolution a page is reported at, and the size it
// is scaled to when its lines or pixels are not square.
#include "convert.h"

namespace boxconvert
{
namespace
{

struct NormalRow {
    int32_t x, y;             // the page's resolution
    int32_t reportX, reportY; // the resolution reported
    bool scale;               // the image is scaled to it
};

constexpr NormalRow kNormalisation[] = {
    {203, 98, 200, 200, true},   {203, 196, 200, 200, true}, {200, 100, 200, 200, true},
    {203, 391, 400, 400, true},  {200, 400, 400, 400, true}, {305, 293, 300, 300, false},
    {406, 391, 400, 400, false},
};

// Fax line widths lose a few pixels when the page becomes square: their trim.
struct TrimRow {
    int32_t width, trim;
};
constexpr TrimRow kTrims[] = {{2432, 77}, {2048, 65}, {1728, 54}};

// (factor * height * 10 / divisor + 9) / 10 in 64 bits: a counted page may have millions of lines.
int32_t scaledLines(int64_t factor, int64_t height, int64_t divisor)
{
    return static_cast<int32_t>((factor * height * 10 / divisor + 9) / 10);
}

} // namespace

Normalised normaliseResolution(int32_t x, int32_t y, int32_t resolutionSwitch)
{
    if (resolutionSwitch == 0)
        return {x, y, false};
    for (const NormalRow& row : kNormalisation) {
        if (row.x == x && row.y == y)
            return {row.reportX, row.reportY, row.scale};
    }
    return {x, y, false};
}

// The trim applies to the fax widths only.  A page of any other width is still scaled (with no
// trim): leaving it unscaled would report square pixels for lines that are not.
void scaledSize(int32_t x, int32_t y, int32_t& width, int32_t& height)
{
    int32_t trim = 0;
    for (const TrimRow& row : kTrims) {
        if (row.width == width)
            trim = row.trim;
    }
    if (x == 200 && y == 400) {
        width = 2 * width;
        return;
    }
    switch (y) {
    case 100:
        height = 2 * height;
        break;
    case 98:
        width -= trim / 2;
        height = scaledLines(2000, height, 978);
        break;
    case 196:
        width -= trim / 2;
        height = scaledLines(2000, height, 1956);
        break;
    case 391:
        width = 2 * width - trim;
        height = scaledLines(4000, height, 3912);
        break;
    default:
        break;
    }
}

} // namespace boxconvert
