// Unit tests of the module's tables: code translations, resolution normalisation with the scaled
// size, and paper-size clipping.
#include <gtest/gtest.h>

#include "convert.h"
#include "papersize.h"

namespace boxconvert
{
namespace
{

struct Mapping {
    int32_t from, to;
};

TEST(Tables, CompressionAndResultTranslations)
{
    const Mapping mbxToModule[] = {{0, 5}, {1, 4}, {2, 1}, {3, 0}, {4, 6}, {10, 127}, {7, 127}, {-1, 127}};
    for (const Mapping& m : mbxToModule)
        EXPECT_EQ(moduleFromMbxCompression(m.from), m.to) << "Mbx " << m.from;

    const Mapping moduleToFlag[] = {{1, 0x8000}, {2, 0x8000}, {3, 0x10000}, {4, 0x10000},
                                    {5, 0x100},  {0, 0},      {6, 0}};
    for (const Mapping& m : moduleToFlag)
        EXPECT_EQ(rasterFlagOfModule(m.from), m.to) << "module " << m.from;

    const Mapping flagToModule[] = {{0x20, 6},    {0x100, 5},   {0x4000, 1}, {0x8000, 1},
                                    {0x10000, 4}, {0x10, -100}, {0, 0},      {0x40, 0}};
    for (const Mapping& m : flagToModule)
        EXPECT_EQ(moduleOfRasterFlag(m.from), m.to) << "flag " << m.from;

    const Mapping moduleToMbx[] = {{0, 3}, {1, 2}, {2, 2}, {3, 1}, {4, 1}, {5, 0}, {6, 4}, {-100, -1}};
    for (const Mapping& m : moduleToMbx)
        EXPECT_EQ(mbxOfModuleCompression(m.from), m.to) << "module " << m.from;

    const Mapping results[] = {{0, 0}, {-1, 17}, {-2, 18}, {-3, 15}, {-4, 1}, {-5, 17}, {-6, 18}, {-7, 2}};
    for (const Mapping& m : results)
        EXPECT_EQ(mbxResultOf(m.from), m.to) << "result " << m.from;
}

TEST(Tables, NormalisationAndScaledSize)
{
    struct Case {
        int32_t x, y, resolutionSwitch, width, height;
        int32_t reportX, reportY;
        bool scale;
        int32_t newWidth, newHeight;
    };
    const Case cases[] = {
        {203, 98, 1, 1728, 1100, 200, 200, true, 1701, 2250},  // standard fax
        {203, 98, 0, 1728, 1100, 203, 98, false, 1728, 1100},  // switch 0 keeps everything
        {203, 196, 1, 1728, 2287, 200, 200, true, 1701, 2339}, // fine fax
        {203, 391, 1, 1728, 4574, 400, 400, true, 3402, 4677}, // superfine: width 2W - t
        {200, 100, 1, 1728, 1100, 200, 200, true, 1728, 2200}, // doubles its lines
        {200, 400, 1, 1728, 4400, 400, 400, true, 3456, 4400}, // doubles its width
        {203, 98, 1, 2432, 1000, 200, 200, true, 2394, 2045},  // trim 77 rounds toward zero
        {203, 98, 1, 2048, 1000, 200, 200, true, 2016, 2045},
        {203, 98, 1, 1000, 1000, 200, 200, true, 1000, 2045},   // no trim for other widths
        {305, 293, 1, 2592, 3507, 300, 300, false, 2592, 3507}, // reported without scaling
        {406, 391, 1, 3456, 4574, 400, 400, false, 3456, 4574},
        {300, 300, 1, 2592, 3507, 300, 300, false, 2592, 3507}, // any other: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << " switch " << c.resolutionSwitch);
        Normalised n = normaliseResolution(c.x, c.y, c.resolutionSwitch);
        EXPECT_EQ(n.x, c.reportX);
        EXPECT_EQ(n.y, c.reportY);
        EXPECT_EQ(n.scale, c.scale);
        int32_t width = c.width, height = c.height;
        if (n.scale)
            scaledSize(c.x, c.y, width, height);
        EXPECT_EQ(width, c.newWidth);
        EXPECT_EQ(height, c.newHeight);
    }
    // A page counted to the line limit does not overflow.
    int32_t width = 1728, height = 16777214;
    scaledSize(203, 391, width, height);
    EXPECT_EQ(height, 17154616);
}

TEST(Tables, PaperClipping)
{
    struct Case {
        int32_t deviceType, dpi, width, height;
        int32_t left, right, newHeight;
    };
    const Case cases[] = {
        {1, 200, 2432, 3350, 48, 46, 3307}, // A3 width row: clipped to its nominal length
        {1, 200, 2432, 3278, 48, 46, 3278}, // nominal - 29: kept
        {1, 200, 2432, 3464, 48, 46, 3307}, // nominal + 157: cut
        {1, 200, 2432, 3465, 48, 46, 3465}, // beyond every row of the width: margins only
        {1, 200, 1728, 2350, 40, 35, 2338}, // A4 margins, first matching length
        {1, 200, 2048, 2900, 0, 0, 2866},   // a width without margins
        {1, 600, 7296, 10000, 136, 145, 9921}, {2, 200, 2336, 3350, 0, 0, 3307}, // table B: no margins
        {2, 200, 2432, 3350, 0, 0, 3350}, // a width table B does not know
        {1, 250, 2432, 3350, 0, 0, 3350}, // a resolution without rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "device " << c.deviceType << " " << c.dpi << " dpi " << c.width << "x" << c.height);
        int32_t left = -1, right = -1, newHeight = -1;
        clipToPaper(c.deviceType, c.dpi, c.dpi, c.width, c.height, left, right, newHeight);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(newHeight, c.newHeight);
    }
    int32_t left = 0, right = 0, newHeight = 0;
    clipToPaper(1, 200, 100, 2432, 3350, left, right, newHeight); // not square: no row applies
    EXPECT_EQ(newHeight, 3350);
}

// Every row of both tables follows the shape of its resolution group: ten rows of table A and
// eighteen of table B per resolution, table B's tolerances those of its resolution.
TEST(Tables, PaperTablesShape)
{
    const int32_t dpis[] = {200, 300, 400, 600};
    for (size_t group = 0; group < 4; ++group) {
        for (size_t i = 0; i < 10; ++i)
            EXPECT_EQ(paperTableA()[group * 10 + i].dpi, dpis[group]) << "A row " << group * 10 + i;
        for (size_t i = 0; i < 18; ++i) {
            const PaperRow& row = paperTableB()[group * 18 + i];
            EXPECT_EQ(row.dpi, dpis[group]);
            EXPECT_EQ(row.left + row.right, 0);
            EXPECT_EQ(row.above, (dpis[group] * 63 + 100) / 200) << "B row " << group * 18 + i;
        }
    }
}

} // namespace
} // namespace boxconvert
