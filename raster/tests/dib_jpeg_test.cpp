// Bitmap files and JPEG: the writers checked by ImageMagick and read back, top-down and
// bottom-up bitmaps, damaged files, and the JPEG quality levels.
#include "helpers.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace rstest
{
namespace
{

// Fixture with a helper that writes an image through a given writer at 300 dpi and returns the
// file's name.
class DibJpegTest : public RasterTest
{
  protected:
    std::string write(const std::string& name, RstObject* (*create)(RstStream*), const Image& image,
                      int32_t quality = 8)
    {
        const std::string file = path(name);
        RstStream* stream = rstCreateFileStreamByName(file.c_str(), RST_MODE_CREATE);
        EXPECT_NE(stream, nullptr);
        RstWriteParams params{};
        params.width = image.width;
        params.height = image.height;
        params.pixelFormat = image.pixelFormat;
        // Formats whose upper 16 bits are 24, the half expectedPixels reads as bits per pixel, get
        // the chunky planar layout; all others leave planar at 0.
        params.planar = (image.pixelFormat >> 16) == 24 ? RST_PLANAR_CHUNKY_24 : 0;
        params.xResolution = params.yResolution = 300;
        params.quality = quality;
        std::fill(std::begin(params.jpegFlags), std::end(params.jpegFlags), 1);
        EXPECT_EQ(writeImage(create(stream), stream, params, image), RST_OK);
        return file;
    }
};

// Wraps the writer so that it fits the single-stream create parameter that write takes.
RstObject* dibWriter(RstStream* s)
{
    return rstInitWriteDIB(s);
}
RstObject* jpegWriter(RstStream* s)
{
    return rstInitWriteJPEG(s);
}

// The image as ImageMagick sees it: one grey octet (or an RGB triple) per pixel, top line first.
std::vector<uint8_t> magickPixels(const std::string& file, bool rgb)
{
    // convert writes raw 8-bit grey or RGB samples to its standard output with its diagnostics
    // dropped, and the captured text becomes the octets.
    const std::string out =
        run("convert " + file + " -depth 8 " + (rgb ? "rgb:-" : "gray:-") + " 2>/dev/null");
    return {out.begin(), out.end()};
}

// Builds what magickPixels should return: lines of more than one bit per pixel are copied as they
// are, and one-bit lines become 255 or 0 per pixel, most significant bit first. In RST_CS_GRAY a 1
// bit is white, in every other space a 0 bit is; for octet 0xA0 in grey the first two pixels are
// 255, then 0.
std::vector<uint8_t> expectedPixels(const Image& image)
{
    const int bits = image.pixelFormat >> 16, space = image.pixelFormat & 0xFFFF;
    std::vector<uint8_t> out;
    for (const auto& line : image.lines) {
        if (bits != 1) {
            out.insert(out.end(), line.begin(), line.end());
            continue;
        }
        // Only width pixels are expanded, so the padding bits in the last octet of a line are
        // ignored.
        for (int x = 0; x < image.width; ++x) {
            bool one = (line[x / 8] >> (7 - x % 8)) & 1;
            bool white = space == RST_CS_GRAY ? one : !one;
            out.push_back(white ? 255 : 0);
        }
    }
    return out;
}

TEST_F(DibJpegTest, DibWriterRoundTrips)
{
    // The ImageMagick checks run only when both tools exist; the round trip through the reader
    // always runs.
    const bool magick = haveTool("identify") && haveTool("convert");
    for (int32_t format : {0x10049, 0x10048, 0x80048, 0x180008}) {
        SCOPED_TRACE(format);
        // A width of 301 leaves the last octet of one-bit lines partly used, so the round trip
        // also covers line padding.
        const Image image = pattern(301, 97, format);
        const std::string file = write("page.bmp", dibWriter, image);
        Image back = readFile(file);
        EXPECT_EQ(back.lastStatus, RST_END_OF_DATA);
        EXPECT_EQ(back.pixelFormat, format);
        EXPECT_TRUE(back.lines == image.lines);
        if (magick) {
            EXPECT_EQ(run("identify -format '%w %h' " + file + " 2>&1"), "301 97");
            EXPECT_TRUE(magickPixels(file, format == 0x180008) == expectedPixels(image));
        }
    }
}

TEST_F(DibJpegTest, TopDownBitmapReadsLikeBottomUp)
{
    const Image image = pattern(33, 7, 0x180008);
    const std::string file = write("up.bmp", dibWriter, image);
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 54 octets of headers come before the pixels; each line of 33 three-octet pixels is 99
    // octets, padded to 100 because bitmap lines are a multiple of four octets.
    const size_t offset = 54, stride = (33 * 3 + 3) / 4 * 4;
    // Negative height, lines in the other order.
    std::vector<uint8_t> flipped(bytes.begin(), bytes.begin() + offset);
    const int32_t height = -7;
    // The height field sits at octet 22 of the headers; a negative height marks lines stored top
    // line first.
    std::memcpy(&flipped[22], &height, 4);
    // The written file stores the bottom line first, so copying its lines from the last stored to
    // the first reverses their order.
    for (int y = 6; y >= 0; --y)
        flipped.insert(flipped.end(), bytes.begin() + offset + y * stride,
                       bytes.begin() + offset + (y + 1) * stride);
    std::ofstream(path("down.bmp"), std::ios::binary)
        .write(reinterpret_cast<char*>(flipped.data()), flipped.size());
    EXPECT_TRUE(readFile(path("down.bmp")).lines == image.lines);
}

TEST_F(DibJpegTest, DamagedFilesFail)
{
    const std::string bmp = write("page.bmp", dibWriter, pattern(64, 40, 0x80048));
    const std::string jpg = write("page.jpg", jpegWriter, pattern(640, 400, 0x80048));
    struct Case {
        std::string command, file;
    };
    // In marker.jpg an end-of-image marker replaces octets 5001 and 5002, so the file keeps its
    // length but its data stops early; zero.bmp is the two signature octets followed by 60 zero
    // octets.
    const Case cases[] = {
        {"head -c 2000 " + bmp, "cut.bmp"},  // lines missing
        {"head -c 40 " + bmp, "header.bmp"}, // header cut
        {"head -c 700 " + jpg, "cut.jpg"},   // data breaks off
        {"head -c 20 " + jpg, "header.jpg"}, // header cut
        {"{ head -c 5000 " + jpg + "; printf '\\377\\331'; tail -c +5003 " + jpg + "; }",
         "marker.jpg"},                                    // EOI in the data
        {"printf 'BM'; head -c 60 /dev/zero", "zero.bmp"}, // sizes of zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The command's output becomes the case's file, which must then read with a negative final
        // status.
        run(c.command + " > " + path(c.file));
        Image image = readFile(path(c.file));
        EXPECT_LT(image.lastStatus, 0);
    }
}

TEST_F(DibJpegTest, JpegWriterRoundTripsAndQualityLevels)
{
    const bool magick = haveTool("identify");
    struct Case {
        int32_t format, quality, libjpegQuality;
        const char* colourspace;
    };
    // Pairs the writer's quality argument with the quality ImageMagick reports from the file: 8
    // gives 71, 1 gives 95, 14 gives 50, 60 gives 60.
    const Case cases[] = {
        {0x80048, 8, 71, "Gray"},
        {0x180008, 1, 95, "sRGB"},
        {0x180008, 14, 50, "sRGB"},
        {0x180008, 60, 60, "sRGB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        const Image image = pattern(301, 97, c.format);
        const std::string file = write("page.jpg", jpegWriter, image, c.quality);
        Image back = readFile(file);
        EXPECT_EQ(back.pixelFormat, c.format);
        ASSERT_EQ(back.lines.size(), 97u);
        // JPEG loses detail, so only the mean absolute difference per octet is bounded, below 10
        // over all 97 lines.
        double sum = 0;
        for (size_t y = 0; y < 97; ++y)
            for (size_t x = 0; x < image.lines[y].size(); ++x)
                sum += std::abs(int(back.lines[y][x]) - int(image.lines[y][x]));
        EXPECT_LT(sum / (97.0 * image.lines[0].size()), 10.0);
        if (magick) {
            // identify also reports the colour space and the horizontal resolution, which must be
            // the 300 set by write.
            EXPECT_EQ(run("identify -format '%w %h %[colorspace] %Q %x' " + file + " 2>&1"),
                      "301 97 " + std::string(c.colourspace) + " " + std::to_string(c.libjpegQuality) +
                          " 300");
        }
    }
}

// RGB lines turned into JPEG colour by the stage go into the writer as they are.
TEST_F(DibJpegTest, JpegColourFromTheStage)
{
    const Image image = pattern(64, 32, 0x180008);
    const std::string bmp = write("page.bmp", dibWriter, image);
    RstStream* in = rstCreateFileStreamByName(bmp.c_str(), RST_MODE_READ);
    // The bitmap reader feeds a stage that converts to RST_CS_JPEG colour; begin on the chain
    // reports the converted format, and the writer is given that format unchanged.
    RstObject* chain = rstInitCvtColorSpace(rstInitReadRasterFX(in, 0, 0, 0), RST_CS_JPEG);
    RstReadParams read{};
    ASSERT_EQ(chain->begin(chain, &read), RST_OK);
    EXPECT_EQ(read.pixelFormat, 0x180028);
    RstStream* out = rstCreateFileStreamByName(path("page.jpg").c_str(), RST_MODE_CREATE);
    RstObject* writer = rstInitWriteJPEG(out);
    RstWriteParams params{};
    params.width = 64;
    params.height = 32;
    params.pixelFormat = 0x180028;
    params.quality = 1;
    ASSERT_EQ(writer->begin(writer, &params), RST_OK);
    std::vector<uint8_t> line(64 * 3);
    // Lines are moved until the chain's process returns anything other than RST_OK, its end of
    // data or a failure.
    while (chain->process(chain, line.data(), static_cast<int32_t>(line.size())) == RST_OK)
        ASSERT_EQ(writer->process(writer, line.data(), static_cast<int32_t>(line.size())), RST_OK);
    EXPECT_EQ(writer->end(writer), RST_OK);
    EXPECT_GT(chain->end(chain), 0);
    EXPECT_EQ(rstCloseStream(out), RST_OK);
    rstCloseStream(in);
    Image back = readFile(path("page.jpg"));
    ASSERT_EQ(back.lines.size(), 32u);
    double sum = 0;
    for (size_t y = 0; y < 32; ++y)
        for (size_t x = 0; x < 64 * 3; ++x)
            sum += std::abs(int(back.lines[y][x]) - int(image.lines[y][x]));
    // The bound is tighter than in the round-trip test: a mean below 6 over 32 lines of 192
    // octets.
    EXPECT_LT(sum / (32.0 * 64 * 3), 6.0);
}

TEST_F(DibJpegTest, BilevelJpegIsRefused)
{
    RstStream* out = rstCreateFileStreamByName(path("x.jpg").c_str(), RST_MODE_CREATE);
    RstObject* writer = rstInitWriteJPEG(out);
    RstWriteParams params{};
    params.width = 64;
    params.height = 32;
    params.pixelFormat = 0x10049;
    // A one-bit format is refused by begin with RST_E_UNSUPPORTED, and end afterwards reports a
    // negative status.
    EXPECT_EQ(writer->begin(writer, &params), RST_E_UNSUPPORTED);
    EXPECT_LT(writer->end(writer), 0);
    rstCloseStream(out);
}

} // namespace
} // namespace rstest
