// Conversion stages on small fixtures: clipping, nearest-neighbour scaling, colour spaces and BGR
// order, each against values worked out by hand.
#include "helpers.h"

#include <functional>
#include <random>

namespace rstest
{
namespace
{

// Fixture files go into the test's private folder; each test builds its pages with fixture, then
// reads them back through through.
class StagesTest : public RasterTest
{
  protected:
    // A small bitmap file holding `image`.
    std::string fixture(const Image& image)
    {
        // count_ gives each fixture a new name, so several fixtures in one test never overwrite
        // each other.
        const std::string file = path("fixture" + std::to_string(count_++) + ".bmp");
        RstStream* stream = rstCreateFileStreamByName(file.c_str(), RST_MODE_CREATE);
        RstWriteParams params{};
        params.width = image.width;
        params.height = image.height;
        params.pixelFormat = image.pixelFormat;
        // writeImage also closes the stream; a failed write is only an expectation, so the path is
        // returned either way.
        EXPECT_EQ(writeImage(rstInitWriteDIB(stream), stream, params, image), RST_OK);
        return file;
    }

    // Reads `file` through the stages that `build` puts after the reader.
    Image through(const std::string& file, const std::function<RstObject*(RstObject*)>& build)
    {
        RstStream* stream = rstCreateFileStreamByName(file.c_str(), RST_MODE_READ);
        // build receives the file reader and returns the last stage it adds; readChain ends the
        // whole chain through that stage before the stream is closed.
        Image image = readChain(build(rstInitReadRasterFX(stream, 0, 0, 0)));
        rstCloseStream(stream);
        return image;
    }
    int count_ = 0;
};

// Grey 6 x 4, pixel (x, y) = 10 y + x.
Image greyFixture()
{
    Image image;
    image.width = 6;
    image.height = 4;
    // 8 bits per pixel (0x80048 >> 16), one octet per pixel, so each line is 6 octets and pixel
    // (3, 2) holds 23.
    image.pixelFormat = 0x80048;
    for (int y = 0; y < 4; ++y) {
        std::vector<uint8_t> line;
        for (int x = 0; x < 6; ++x)
            line.push_back(static_cast<uint8_t>(10 * y + x));
        image.lines.push_back(line);
    }
    return image;
}

// Builds expected lines from chosen source columns xs and rows ys of greyFixture; height stays 0,
// so tests compare line counts instead.
Image grey(int width, const std::vector<int>& xs, const std::vector<int>& ys)
{
    Image image;
    image.width = width;
    for (int y : ys) {
        std::vector<uint8_t> line;
        for (int x : xs)
            line.push_back(static_cast<uint8_t>(10 * y + x));
        image.lines.push_back(line);
    }
    return image;
}

TEST_F(StagesTest, ClipAndScaleGreyLines)
{
    const std::string file = fixture(greyFixture());
    struct Case {
        const char* name;
        std::function<RstObject*(RstObject*)> build;
        Image want;
    };
    // Nearest-neighbour scaling maps output i to source i * old / new: width 6->4 gives 0, 1, 3, 4
    // (6/4 = 1.5 truncated to 1); 6->9 gives 0, 0, 1, 2, 2, 3, 4, 4, 5; height 4->7 gives rows 0,
    // 0, 1, 1, 2, 2, 3.
    const Case cases[] = {
        {"clip 2+3", [](RstObject* r) { return rstInitClipWidth(r, 2, 3); },
         grey(3, {2, 3, 4}, {0, 1, 2, 3})},
        {"width 6->4", [](RstObject* r) { return rstInitCvtWidth(r, 4, 0); },
         grey(4, {0, 1, 3, 4}, {0, 1, 2, 3})},
        {"width 6->9", [](RstObject* r) { return rstInitCvtWidth(r, 9, 0); },
         grey(9, {0, 0, 1, 2, 2, 3, 4, 4, 5}, {0, 1, 2, 3})},
        {"height 4->2", [](RstObject* r) { return rstInitCvtHeight(r, 2, 0); },
         grey(6, {0, 1, 2, 3, 4, 5}, {0, 2})},
        {"height 4->7", [](RstObject* r) { return rstInitCvtHeight(r, 7, 0); },
         grey(6, {0, 1, 2, 3, 4, 5}, {0, 0, 1, 1, 2, 2, 3})},
        {"height then width", [](RstObject* r) { return rstInitCvtWidth(rstInitCvtHeight(r, 3, 0), 2, 0); },
         grey(2, {0, 3}, {0, 1, 2})},
        {"height up then width",
         [](RstObject* r) { return rstInitCvtWidth(rstInitCvtHeight(r, 7, 0), 4, 0); },
         grey(4, {0, 1, 3, 4}, {0, 0, 1, 1, 2, 2, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image got = through(file, c.build);
        // Each case must run to RST_END_OF_DATA, not stop on a failure.
        EXPECT_EQ(got.lastStatus, RST_END_OF_DATA);
        EXPECT_EQ(got.width, c.want.width);
        // The height is checked against the expected line count, since grey leaves its height at
        // 0.
        EXPECT_EQ(got.height, static_cast<int32_t>(c.want.lines.size()));
        // Clipping and scaling keep the source's pixel format.
        EXPECT_EQ(got.pixelFormat, 0x80048);
        EXPECT_TRUE(got.lines == c.want.lines);
    }
}

// Bi-level lines: 13 pixels, so the last octet is partly used.
TEST_F(StagesTest, BilevelPolarityClipAndScale)
{
    Image image;
    image.width = 13;
    image.height = 2;
    image.pixelFormat = 0x10049;
    // Two octets hold 13 pixels, so the last three bits of each line are zero padding.
    image.lines = {{0b10110011, 0b10101000}, {0b00000000, 0b11111000}};
    const std::string file = fixture(image);
    struct Case {
        const char* name;
        std::function<RstObject*(RstObject*)> build;
        int32_t width, pixelFormat;
        std::vector<std::vector<uint8_t>> want;
    };
    // In "to zero black" every bit is inverted, the three padding bits included: 0b10101000
    // becomes 0b01010111.
    const Case cases[] = {
        {"to zero black",
         [](RstObject* r) { return rstInitCvtColorSpace(r, RST_CS_GRAY); },
         13,
         0x10048,
         {{0b01001100, 0b01010111}, {0b11111111, 0b00000111}}},
        {"same polarity", [](RstObject* r) { return rstInitCvtColorSpace(r, RST_CS_BILEVEL_W0); }, 13,
         0x10049, image.lines},
        {"clip 3+9",
         [](RstObject* r) { return rstInitClipWidth(r, 3, 9); },
         9,
         0x10049,
         {{0b10011101, 0b00000000}, {0b00000111, 0b10000000}}},
        // Output pixel i takes source pixel i * 13 / 5: 0, 2, 5, 7, 10.
        {"width 13->5",
         [](RstObject* r) { return rstInitCvtWidth(r, 5, 0); },
         5,
         0x10049,
         {{0b11011000}, {0b00001000}}},
        {"to RGB",
         [](RstObject* r) { return rstInitClipWidth(rstInitCvtColorSpace(r, RST_CS_RGB), 0, 2); },
         2,
         0x180008,
         {{0, 0, 0, 255, 255, 255}, {255, 255, 255, 255, 255, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image got = through(file, c.build);
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.pixelFormat, c.pixelFormat);
        EXPECT_TRUE(got.lines == c.want);
    }
}

// Width scaling and clipping take whole words of bi-level lines at a time; every pixel must still
// be the one the rule names (output pixel i takes source pixel i * source / new, clipping takes
// left + i) and the bits past the width must stay zero.  Random lines, so no pattern hides a shift.
TEST_F(StagesTest, WidthRuleHoldsOnEveryPixel)
{
    struct Case {
        int32_t bits, source, width, left; // left < 0: scale to width, else clip
    };
    const Case cases[] = {
        {1, 1728, 1701, -1}, {1, 1728, 3402, -1}, {1, 1728, 3456, -1}, {1, 2432, 2394, -1},
        {1, 13, 5, -1},      {1, 100, 3, -1},     {1, 9, 1, -1},       {1, 1, 9, -1},
        {1, 1000, 9, -1},    {1, 64, 200, -1},    {1, 2432, 2338, 48}, {1, 20, 1, 19},
        {1, 17, 9, 3},       {8, 50, 77, -1},     {24, 301, 150, -1},
    };
    // A fixed seed makes the random lines, and so any failure, the same on every run.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.source) + " -> " +
                     std::to_string(c.width) + (c.left >= 0 ? " clipped at " + std::to_string(c.left) : ""));
        Image image;
        image.width = c.source;
        image.height = 3;
        // Each depth gets its pixel format; the upper 16 bits give bits per pixel.
        image.pixelFormat = c.bits == 1 ? 0x10049 : c.bits == 8 ? 0x80048 : 0x180008;
        for (int y = 0; y < image.height; ++y) {
            std::vector<uint8_t> line((static_cast<size_t>(c.bits) * c.source + 7) / 8);
            for (uint8_t& octet : line)
                octet = static_cast<uint8_t>(random());
            if (c.bits == 1 && c.source % 8 != 0)
                line.back() &= static_cast<uint8_t>(0xFF00 >> (c.source % 8));
            image.lines.push_back(line);
        }
        const int32_t left = c.left, width = c.width;
        // The lambda captures left and width by reference, which is safe because through calls it
        // before returning.
        Image got = through(fixture(image), [&](RstObject* r) {
            return left >= 0 ? rstInitClipWidth(r, left, width) : rstInitCvtWidth(r, width, 0);
        });
        ASSERT_EQ(got.lines.size(), image.lines.size());
        // Octets per pixel: 1 or 3 for grey or colour; for 1 bit the value is 0 and unused.
        const size_t octets = static_cast<size_t>(c.bits / 8);
        for (size_t y = 0; y < got.lines.size(); ++y) {
            const std::vector<uint8_t>& in = image.lines[y];
            // The expected line starts as zeros, so any bit the stage sets past the width makes
            // the comparison fail.
            std::vector<uint8_t> want((static_cast<size_t>(c.bits) * c.width + 7) / 8, 0);
            for (size_t i = 0; i < static_cast<size_t>(c.width); ++i) {
                // For 1728 -> 1701, output 1700 takes source 1700 * 1728 / 1701 = 1726
                // (truncated); clipping at 48 takes source 48 + i.
                const size_t from = c.left >= 0 ? static_cast<size_t>(c.left) + i : i * c.source / c.width;
                if (c.bits == 1) {
                    if ((in[from / 8] >> (7 - from % 8)) & 1)
                        want[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
                } else {
                    std::copy_n(in.begin() + static_cast<ptrdiff_t>(from * octets), octets,
                                want.begin() + static_cast<ptrdiff_t>(i * octets));
                }
            }
            EXPECT_TRUE(got.lines[y] == want) << "line " << y;
        }
    }
}

TEST_F(StagesTest, ColourConversions)
{
    Image image;
    image.width = 4;
    image.height = 1;
    image.pixelFormat = 0x180008;
    // Four pixels: white, black, pure red, and 10, 20, 30.
    image.lines = {{255, 255, 255, 0, 0, 0, 255, 0, 0, 10, 20, 30}};
    const std::string rgb = fixture(image);
    Image g = greyFixture();
    const std::string greyFile = fixture(g);
    struct Case {
        const char* name;
        std::string file;
        std::function<RstObject*(RstObject*)> build;
        int32_t pixelFormat;
        std::vector<uint8_t> firstLine;
    };
    // BGR swaps the first and third octet of each pixel, so red becomes 0, 0, 255; grey gives 255
    // for white and 0 for black, and the JPEG colour of greys keeps 128, 128 in the last two
    // octets.
    const Case cases[] = {
        {"BGR",
         rgb,
         [](RstObject* r) { return rstInitCvtOrderToBGR(r); },
         0x180008,
         {255, 255, 255, 0, 0, 0, 0, 0, 255, 30, 20, 10}},
        {"RGB to grey",
         rgb,
         [](RstObject* r) { return rstInitCvtColorSpace(r, RST_CS_GRAY); },
         0x80048,
         {255, 0, 76, 18}},
        {"RGB to JPEG colour",
         rgb,
         [](RstObject* r) { return rstInitCvtColorSpace(r, RST_CS_JPEG); },
         0x180028,
         {255, 128, 128, 0, 128, 128, 76, 85, 255, 18, 135, 122}},
        {"grey to RGB",
         greyFile,
         [](RstObject* r) { return rstInitClipWidth(rstInitCvtColorSpace(r, RST_CS_RGB), 4, 2); },
         0x180008,
         {4, 4, 4, 5, 5, 5}},
        {"grey to JPEG colour",
         greyFile,
         [](RstObject* r) { return rstInitClipWidth(rstInitCvtColorSpace(r, RST_CS_JPEG), 5, 1); },
         0x180028,
         {5, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image got = through(c.file, c.build);
        EXPECT_EQ(got.pixelFormat, c.pixelFormat);
        ASSERT_FALSE(got.lines.empty());
        EXPECT_EQ(got.lines[0], c.firstLine);
    }
}

TEST_F(StagesTest, UnusableStagesFailAtBegin)
{
    const std::string file = fixture(greyFixture());
    struct Case {
        const char* name;
        std::function<RstObject*(RstObject*)> build;
        int32_t status;
    };
    const Case cases[] = {
        {"clip past the edge", [](RstObject* r) { return rstInitClipWidth(r, 4, 3); }, RST_E_PARAMETER},
        {"negative clip", [](RstObject* r) { return rstInitClipWidth(r, -1, 3); }, RST_E_PARAMETER},
        {"grey to bi-level", [](RstObject* r) { return rstInitCvtColorSpace(r, RST_CS_BILEVEL_W0); },
         RST_E_UNSUPPORTED},
        {"BGR of grey", [](RstObject* r) { return rstInitCvtOrderToBGR(r); }, RST_E_UNSUPPORTED},
        {"width 0", [](RstObject* r) { return rstInitCvtWidth(r, 0, 0); }, RST_E_PARAMETER},
        {"height too large", [](RstObject* r) { return rstInitCvtHeight(r, RST_MAX_SIDE + 1, 0); },
         RST_E_LIMIT},
    };
    // Each refusal shows at begin, so readChain records it in lastStatus and reads no line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(through(file, c.build).lastStatus, c.status);
    }
    // A stage on nothing, and height scaling of a page whose height is unknown.
    RstObject* orphan = rstInitCvtWidth(nullptr, 5, 0);
    RstReadParams params{};
    // A stage created with no source still gets its begin and end called: begin refuses with
    // RST_E_PARAMETER, and end is still called.
    EXPECT_EQ(orphan->begin(orphan, &params), RST_E_PARAMETER);
    orphan->end(orphan);
    // A four-octet file is enough, since the chain is expected to fail at begin before any data is
    // decoded.
    run("printf '\\0\\1\\2\\3' > " + path("raw.mh"));
    RstStream* stream = rstCreateFileStreamByName(path("raw.mh").c_str(), RST_MODE_READ);
    Image unknown = readChain(
        rstInitCvtHeight(rstInitReadCCITT(stream, 64, 0x7FFFFFFF, 0, 0x7FFFFFFF, 0, 0, RST_COMP_MH), 10, 0));
    // The height scaler refuses a source that gives no usable height, and readChain records its
    // status.
    EXPECT_EQ(unknown.lastStatus, RST_E_PARAMETER);
    rstCloseStream(stream);
}

} // namespace
} // namespace rstest
