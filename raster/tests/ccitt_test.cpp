// Headerless CCITT pages: the reader against fax2tiff, pages of unknown length, data that breaks
// off, and the re-encoders read back by fax2tiff and by the reader.
#include "helpers.h"

namespace rstest
{
namespace
{

struct Page {
    const char* file;
    int32_t width, lines, compression;
    const char* fax2tiffOption;
};

const Page kPages[] = {
    {"fax-mh-fine-1.mh", 1728, 2287, RST_COMP_MH, "-1"},
    {"fax-mr-standard-1.mr", 1728, 1143, RST_COMP_MR, "-2"},
    {"fax-mr-superfine-1.mr", 1728, 4574, RST_COMP_MR, "-2"},
    {"fax-mmr-fine-1.mmr", 1728, 2287, RST_COMP_MMR, "-4"},
    {"scan-mmr-a3-300-1.mmr", 3648, 4960, RST_COMP_MMR, "-4"},
};

bool allWhite(const std::vector<uint8_t>& line)
{
    for (uint8_t octet : line)
        if (octet != 0)
            return false;
    return true;
}

class CcittTest : public RasterTest
{
  protected:
    void SetUp() override
    {
        RasterTest::SetUp();
        if (samplesDir().empty())
            GTEST_SKIP() << "PW_SAMPLES_DIR is not set";
        if (!haveTool("fax2tiff") || !haveTool("tiffcp"))
            GTEST_SKIP() << "fax2tiff and tiffcp are needed";
    }

    // The page as fax2tiff decodes it, uncompressed by tiffcp and read with the TIFF reader.
    Image viaFax2tiff(const std::string& raw, int32_t width, const char* option)
    {
        const std::string fax = path("fax.tif"), plain = path("plain.tif");
        int status = 0;
        run("fax2tiff -M " + std::string(option) + " -X " + std::to_string(width) + " -o " + fax + " " + raw +
                " 2>/dev/null && tiffcp -c none " + fax + " " + plain,
            &status);
        EXPECT_EQ(status, 0);
        return readFile(plain);
    }
};

// The reader gives the page's lines exactly as fax2tiff decodes them; fax2tiff adds white lines
// for the end code, the reader stops before it.
TEST_F(CcittTest, DecodesLikeFax2tiff)
{
    for (const Page& page : kPages) {
        SCOPED_TRACE(page.file);
        Image ours = readCcitt(sample(page.file), page.width, page.lines, page.compression);
        EXPECT_EQ(ours.lastStatus, RST_END_OF_DATA);
        EXPECT_EQ(ours.pixelFormat, RST_PIXEL_FORMAT(1, RST_CS_BILEVEL_W0));
        ASSERT_EQ(static_cast<int32_t>(ours.lines.size()), page.lines);
        Image theirs = viaFax2tiff(sample(page.file), page.width, page.fax2tiffOption);
        ASSERT_GE(theirs.lines.size(), ours.lines.size());
        EXPECT_EQ(theirs.pixelFormat, ours.pixelFormat);
        for (size_t y = 0; y < ours.lines.size(); ++y)
            ASSERT_EQ(ours.lines[y], theirs.lines[y]) << "line " << y;
        for (size_t y = ours.lines.size(); y < theirs.lines.size(); ++y)
            EXPECT_TRUE(allWhite(theirs.lines[y])) << "line " << y;
    }
}

// Without a known length the reader delivers the page's lines and then the end of data.
TEST_F(CcittTest, UnknownLengthEndsAtTheEndCode)
{
    const Page pages[] = {
        {"fax-mh-unknown-length-1.mh", 1728, 2287, RST_COMP_MH, ""},
        {"fax-mmr-unknown-length-1.mmr", 1728, 1143, RST_COMP_MMR, ""},
        {"fax-mr-fine-2.mr", 1728, 2287, RST_COMP_MR, ""},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.file);
        Image image = readCcitt(sample(page.file), page.width, 0x7FFFFFFF, page.compression);
        EXPECT_EQ(image.height, 0x7FFFFFFF);
        EXPECT_EQ(static_cast<int32_t>(image.lines.size()), page.lines);
        EXPECT_EQ(image.lastStatus, RST_END_OF_DATA);
    }
}

// A page whose data breaks off: the good lines, then a failure of the read (known length, and
// unknown length where the end code is missing); a page announced longer than its data fails too.
TEST_F(CcittTest, DataThatBreaksOffFailsAfterTheGoodLines)
{
    for (const Page& page : kPages) {
        SCOPED_TRACE(page.file);
        Image whole = readCcitt(sample(page.file), page.width, page.lines, page.compression);
        const auto size = std::filesystem::file_size(sample(page.file));
        const std::string half = path("half");
        run("head -c " + std::to_string(size / 2) + " " + sample(page.file) + " > " + half);
        for (int32_t height : {page.lines, 0x7FFFFFFF}) {
            Image cut = readCcitt(half, page.width, height, page.compression);
            EXPECT_LT(cut.lastStatus, 0);
            EXPECT_GT(cut.lines.size(), static_cast<size_t>(page.lines) / 4);
            EXPECT_LT(cut.lines.size(), static_cast<size_t>(page.lines));
            for (size_t y = 0; y < cut.lines.size(); ++y)
                ASSERT_EQ(cut.lines[y], whole.lines[y]) << "line " << y;
        }
        Image longer = readCcitt(sample(page.file), page.width, page.lines + 10, page.compression);
        EXPECT_EQ(longer.lines.size(), static_cast<size_t>(page.lines));
        EXPECT_EQ(longer.lastStatus, RST_E_FORMAT);
    }
}

TEST_F(CcittTest, BadParametersGiveAFailedReader)
{
    RstStream* stream = rstCreateFileStreamByName(sample("fax-mh-fine-1.mh").c_str(), RST_MODE_READ);
    ASSERT_NE(stream, nullptr);
    const int32_t cases[][3] = {
        // width, height, compression
        {1728, 100, 0x20},
        {0, 100, RST_COMP_MH},
        {RST_MAX_SIDE + 1, 100, RST_COMP_MH},
        {1728, -5, RST_COMP_MH},
    };
    for (const auto& c : cases) {
        RstObject* reader = rstInitReadCCITT(stream, c[0], c[1], 0, c[1], 0, 0, c[2]);
        ASSERT_NE(reader, nullptr);
        EXPECT_LT(reader->status, 0) << c[0] << " " << c[1] << " " << c[2];
        reader->end(reader);
    }
    rstCloseStream(stream);
}

// The re-encoders: their output decodes, with fax2tiff and with the reader, to the page written;
// lines with zero black are turned around on the way in.
TEST_F(CcittTest, ReencodersRoundTrip)
{
    struct Writer {
        const char* name;
        RstObject* (*create)(RstStream*);
        int32_t compression;
        const char* fax2tiffOption;
    };
    const Writer writers[] = {
        {"G3 1D", [](RstStream* s) { return rstInitWriteG31D(s, 0, 0); }, RST_COMP_MH, "-1"},
        {"G3 2D", [](RstStream* s) { return rstInitWriteG32D(s, 0, 0, 4); }, RST_COMP_MR, "-2"},
        {"G4", [](RstStream* s) { return rstInitWriteG4(s, 0); }, RST_COMP_MMR, "-4"},
    };
    const Image page = readCcitt(sample("fax-mh-standard-1.mh"), 1728, 1143, RST_COMP_MH);
    ASSERT_EQ(page.lines.size(), 1143u);
    Image inverted = page;
    for (auto& line : inverted.lines)
        for (auto& octet : line)
            octet = static_cast<uint8_t>(~octet);
    for (const Writer& w : writers) {
        for (bool zeroBlack : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (zeroBlack ? " zero black" : ""));
            const std::string raw = path("page.raw");
            RstStream* stream = rstCreateFileStreamByName(raw.c_str(), RST_MODE_CREATE);
            ASSERT_NE(stream, nullptr);
            RstWriteParams params{};
            params.width = 1728;
            params.height = 1143;
            params.pixelFormat = RST_PIXEL_FORMAT(1, zeroBlack ? RST_CS_GRAY : RST_CS_BILEVEL_W0);
            params.xResolution = 203;
            params.yResolution = 98;
            params.compression = w.compression;
            params.compression2 = w.compression == RST_COMP_MR ? RST_COMP_MR : 0;
            ASSERT_EQ(writeImage(w.create(stream), stream, params, zeroBlack ? inverted : page), RST_OK);
            Image back = readCcitt(raw, 1728, 0x7FFFFFFF, w.compression);
            EXPECT_EQ(back.lastStatus, RST_END_OF_DATA);
            EXPECT_TRUE(back.lines == page.lines);
            Image theirs = viaFax2tiff(raw, 1728, w.fax2tiffOption);
            ASSERT_GE(theirs.lines.size(), page.lines.size());
            EXPECT_TRUE(std::equal(page.lines.begin(), page.lines.end(), theirs.lines.begin()));
        }
    }
}

} // namespace
} // namespace rstest
