// TIFF: the probes on the samples, the TIFF-FX file writer checked by tiffinfo, identify and the
// reader, the stored-strip reader, and the multi-page document writer that appends strips.
#include "helpers.h"

#include <tiffio.h>

#include <cstring>

namespace rstest
{
namespace
{

// TiffTest runs only when the sample folder is set; GTEST_SKIP in SetUp skips the test body.
class TiffTest : public RasterTest
{
  protected:
    void SetUp() override
    {
        RasterTest::SetUp();
        if (samplesDir().empty())
            GTEST_SKIP() << "PW_SAMPLES_DIR is not set";
    }
};

using ProbeFn = RstImageInfo* (*)(RstStream*);

// The library's info block is copied and freed at once, so tests compare plain values; a file that
// cannot be opened or probed gives a zero-filled block.
RstImageInfo probe(ProbeFn fn, const std::string& file)
{
    RstImageInfo copy{};
    RstStream* stream = rstCreateFileStreamByName(file.c_str(), RST_MODE_READ);
    if (!stream)
        return copy;
    RstImageInfo* info = fn(stream);
    if (info) {
        copy = *info;
        rstFreeImageInfoFX(info);
    }
    rstCloseStream(stream);
    return copy;
}

TEST_F(TiffTest, ProbesDescribeTheSamples)
{
    struct Case {
        const char* file;
        ProbeFn fn;
        int32_t width, height, pixelFormat, x, y, compression;
    };
    const Case cases[] = {
        {"scan-tiff-g4-a4-300-1.tif", rstGetTIFFInfo, 2592, 3507, 0x10049, 300, 300, RST_COMP_MMR},
        {"fax-tiff-g4-fine-1.tif", rstGetTIFFInfo, 1728, 2287, 0x10049, 204, 196, RST_COMP_MMR},
        {"scan-tiff-grey-a4-200-1.tif", rstGetTIFFInfo, 1728, 2338, 0x80048, 200, 200, RST_COMP_NONE},
        {"scan-tiff-colour-a4-100-1.tif", rstGetTIFFInfo, 864, 1169, 0x180008, 100, 100, RST_COMP_NONE},
        {"scan-dib-bilevel-a4-300-1.bmp", rstGetDIBInfo, 2592, 3507, 0x10048, 300, 300, RST_COMP_NONE},
        {"scan-dib-grey-a4-200-1.bmp", rstGetDIBInfo, 1728, 2338, 0x80048, 200, 200, RST_COMP_NONE},
        {"scan-dib-colour-a4-100-1.bmp", rstGetDIBInfo, 864, 1169, 0x180008, 100, 100, RST_COMP_NONE},
        {"scan-jpeg-grey-a4-200-1.jpg", rstGetJPEGInfo, 1728, 2338, 0x80048, 200, 200, RST_COMP_JPEG},
        {"scan-jpeg-colour-a4-300-1.jpg", rstGetJPEGInfo, 2592, 3507, 0x180008, 300, 300, RST_COMP_JPEG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each sample is probed twice, by its own format's probe and by the generic one, and both
        // must give the same description.
        for (ProbeFn fn : {c.fn, rstGetImageInfoFX}) {
            RstImageInfo info = probe(fn, sample(c.file));
            // The size field must equal the struct's size, and status must be 1 for a recognised
            // page.
            EXPECT_EQ(info.size, static_cast<int32_t>(sizeof(RstImageInfo)));
            EXPECT_EQ(info.status, 1);
            EXPECT_EQ(info.pageCount, 1);
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.height);
            EXPECT_EQ(info.pixelFormat, c.pixelFormat);
            EXPECT_EQ(info.xResolution, c.x);
            EXPECT_EQ(info.yResolution, c.y);
            EXPECT_EQ(info.compression, c.compression);
        }
    }
}

TEST_F(TiffTest, ProbesTellOtherFormatsAndDamage)
{
    const std::string junk = path("junk"), broken = path("broken.tif");
    run("printf 'plain text, no image' > " + junk);
    // broken.tif is the first 300 octets of a grey TIFF sample; badifd.tif is only eight octets
    // long.
    run("head -c 300 " + sample("scan-tiff-grey-a4-200-1.tif") + " > " + broken +
        "; printf 'II*\\0\\377\\377\\377\\0' > " + path("badifd.tif"));
    struct Case {
        ProbeFn fn;
        std::string file;
        int32_t status;
    };
    // A probe must call another format's file RST_E_OTHER_FORMAT, and badifd.tif damaged
    // (RST_E_FORMAT) rather than another format.
    const Case cases[] = {
        {rstGetTIFFInfo, sample("scan-jpeg-grey-a4-200-1.jpg"), RST_E_OTHER_FORMAT},
        {rstGetDIBInfo, sample("scan-tiff-grey-a4-200-1.tif"), RST_E_OTHER_FORMAT},
        {rstGetJPEGInfo, sample("scan-dib-grey-a4-200-1.bmp"), RST_E_OTHER_FORMAT},
        {rstGetTIFFInfo, path("badifd.tif"), RST_E_FORMAT},
        {rstGetDIBInfo, junk, RST_E_OTHER_FORMAT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(probe(c.fn, c.file).status, c.status);
    }
    // The generic probe on plain text need only fail; the exact code is not checked.
    EXPECT_LT(probe(rstGetImageInfoFX, junk).status, 0);
    // The directory of the cut file is gone: the reader fails cleanly.
    Image image = readFile(broken);
    EXPECT_LT(image.lastStatus, 0);
    EXPECT_TRUE(image.lines.empty());
}

// A cut G4 TIFF gives its good lines, then a failure.
TEST_F(TiffTest, TiffWhoseStripBreaksOffFails)
{
    const std::string whole = path("whole.tif"), cut = path("cut.tif");
    // The sample is copied with G4 compression so the damaged data lies inside a CCITT strip.
    run("tiffcp -c g4 " + sample("fax-tiff-g4-fine-1.tif") + " " + whole);
    Image full = readFile(whole);
    // The undamaged copy is read first as the reference, and must give all 2287 lines.
    ASSERT_EQ(full.lines.size(), 2287u);
    TIFF* tif = TIFFOpen(whole.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // libtiff gives the file offset and length of strip 0, the region the dd below overwrites.
    const uint64_t offset = TIFFGetStrileOffset(tif, 0), size = TIFFGetStrileByteCount(tif, 0);
    TIFFClose(tif);
    // Overwrite the second half of the strip with other data, keeping the file's size.
    run("dd if=" + sample("scan-jpeg-grey-a4-200-1.jpg") + " skip=1000 of=" + whole +
        " bs=1 seek=" + std::to_string(offset + size / 2) + " count=" + std::to_string(size / 2) +
        " conv=notrunc status=none");
    Image damaged = readFile(whole);
    EXPECT_LT(damaged.lastStatus, 0);
    // The decoder must give more than 500 good lines before it fails, but fewer than the whole
    // page.
    ASSERT_GT(damaged.lines.size(), 500u);
    EXPECT_LT(damaged.lines.size(), 2287u);
    // Every line read before the damage must match the undamaged copy octet for octet.
    for (size_t y = 0; y < 500; ++y)
        ASSERT_EQ(damaged.lines[y], full.lines[y]) << y;
}

// scheme and photometric are looked for as substrings of tiffinfo's output; lossless chooses exact
// comparison of lines over a mean difference.
struct TiffCase {
    const char* name;
    int32_t pixelFormat, compression;
    const char* scheme;      // tiffinfo's compression text
    const char* photometric; // tiffinfo's photometric text
    bool lossless;
};

const TiffCase kTiffCases[] = {
    {"bilevel none", 0x10049, RST_COMP_NONE, "None", "min-is-white", true},
    {"bilevel MH", 0x10049, RST_COMP_MH, "CCITT Group 3", "min-is-white", true},
    {"bilevel MH aligned", 0x10049, RST_COMP_MH_ALIGNED, "CCITT Group 3", "min-is-white", true},
    {"bilevel MR zero black", 0x10048, RST_COMP_MR, "CCITT Group 3", "min-is-black", true},
    {"bilevel MMR", 0x10049, RST_COMP_MMR, "CCITT Group 4", "min-is-white", true},
    {"grey none", 0x80048, RST_COMP_NONE, "None", "min-is-black", true},
    {"grey JPEG", 0x80048, RST_COMP_JPEG, "JPEG", "min-is-black", false},
    {"colour none", 0x180008, RST_COMP_NONE, "None", "RGB color", true},
    {"colour JPEG", 0x180008, RST_COMP_JPEG, "JPEG", "YCbCr", false},
};

// Averages the absolute difference per octet over the lines both images have, with a's line
// lengths: lines {10, 20} and {12, 17} give (2 + 3) / 2 = 2.5. With nothing compared it returns
// 1e9, so an empty read fails any bound.
double meanDifference(const Image& a, const Image& b)
{
    double sum = 0;
    size_t count = 0;
    for (size_t y = 0; y < a.lines.size() && y < b.lines.size(); ++y)
        for (size_t x = 0; x < a.lines[y].size(); ++x, ++count)
            sum += std::abs(int(a.lines[y][x]) - int(b.lines[y][x]));
    return count ? sum / count : 1e9;
}

TEST_F(TiffTest, TiffFxWriterRoundTrips)
{
    // tiffinfo and identify are outside tools, so the test is skipped when either is missing.
    if (!haveTool("tiffinfo") || !haveTool("identify"))
        GTEST_SKIP() << "tiffinfo and identify are needed";
    for (const TiffCase& c : kTiffCases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("page.tif");
        // A width of 301 is not a multiple of 8, so bi-level lines end in a part-used octet (38
        // octets, 3 bits unused).
        const Image image = pattern(301, 97, c.pixelFormat);
        RstStream* stream = rstCreateFileStreamByName(file.c_str(), RST_MODE_CREATE);
        ASSERT_NE(stream, nullptr);
        RstTiffFxOptions options;
        rstDefaultFormatOptTIFFFX(&options);
        // One strip holding all 97 rows, which tiffinfo must report as Rows/Strip: 97.
        options.rowsPerStrip = 97;
        // Page index 2 of 5 appears in tiffinfo as "Page Number: 2-5".
        options.pageIndex = 2;
        options.pageCount = 5;
        std::strcpy(options.software, "Paperwell 12.0");
        RstWriteParams params{};
        params.width = 301;
        params.height = 97;
        params.pixelFormat = c.pixelFormat;
        // 24-bit pages are passed with the chunky planar setting; other depths use 0.
        params.planar = (c.pixelFormat >> 16) == 24 ? RST_PLANAR_CHUNKY_24 : 0;
        params.xResolution = 200;
        params.yResolution = 100;
        params.compression = c.compression;
        params.quality = 8;
        params.tiff = &options;
        ASSERT_EQ(writeImage(rstInitWriteTIFFFX(stream, -1, 0), stream, params, image), RST_OK);

        // Standard error is merged so that libtiff warnings also show in the failure message.
        const std::string info = run("tiffinfo " + file + " 2>&1");
        for (std::string want :
             {std::string("Image Width: 301 Image Length: 97"),
              "Compression Scheme: " + std::string(c.scheme),
              "Photometric Interpretation: " + std::string(c.photometric),
              std::string("Resolution: 200, 100 pixels/inch"), std::string("Page Number: 2-5"),
              std::string("Software: Paperwell 12.0"), std::string("Rows/Strip: 97")})
            EXPECT_NE(info.find(want), std::string::npos) << want << "\n" << info;
        // identify's format has no newline, so the output must be exactly "301 97".
        EXPECT_EQ(run("identify -format '%w %h' " + file + " 2>&1"), "301 97");

        // The file written above is read back through the library's own reader and must give all
        // 97 lines.
        Image back = readFile(file);
        EXPECT_EQ(back.lastStatus, RST_END_OF_DATA);
        EXPECT_EQ(back.pixelFormat, c.pixelFormat);
        ASSERT_EQ(back.lines.size(), 97u);
        // Uncompressed and CCITT pages must come back unchanged; JPEG pages only close, with a
        // mean difference below 8 per octet.
        if (c.lossless)
            EXPECT_TRUE(back.lines == image.lines);
        else
            EXPECT_LT(meanDifference(back, image), 8.0);
    }
}

TEST_F(TiffTest, WriterRefusesWhatDoesNotFit)
{
    struct Case {
        int32_t width, height, pixelFormat, compression, status;
    };
    // Each case is refused at begin, and afterwards process and end on that writer must fail too.
    const Case cases[] = {
        {100, 10, 0x80048, RST_COMP_MMR, RST_E_UNSUPPORTED},  // CCITT needs bi-level
        {100, 10, 0x10049, RST_COMP_JPEG, RST_E_UNSUPPORTED}, // JPEG needs grey or colour
        {100, 10, 0x100008, RST_COMP_NONE, RST_E_UNSUPPORTED},
        {100, 10, 0x10049, RST_COMP_OTHER, RST_E_UNSUPPORTED},
        {0, 10, 0x10049, RST_COMP_NONE, RST_E_PARAMETER},
        {100, RST_MAX_SIDE + 1, 0x10049, RST_COMP_NONE, RST_E_LIMIT},
    };
    for (const Case& c : cases) {
        RstStream* stream = rstCreateFileStreamByName(path("x.tif").c_str(), RST_MODE_CREATE);
        RstObject* writer = rstInitWriteTIFFFX(stream, -1, 0);
        RstWriteParams params{};
        params.width = c.width;
        params.height = c.height;
        params.pixelFormat = c.pixelFormat;
        params.compression = c.compression;
        EXPECT_EQ(writer->begin(writer, &params), c.status) << c.pixelFormat << " " << c.compression;
        uint8_t line[64] = {};
        EXPECT_LT(writer->process(writer, line, sizeof line), 0);
        EXPECT_LT(writer->end(writer), 0);
        rstCloseStream(stream);
    }
    // Fewer lines than announced: end says so.
    RstStream* stream = rstCreateFileStreamByName(path("short.tif").c_str(), RST_MODE_CREATE);
    RstObject* writer = rstInitWriteTIFFFX(stream, -1, 0);
    RstWriteParams params{};
    params.width = 64;
    params.height = 10;
    params.pixelFormat = 0x10049;
    // A 64-pixel bi-level line is 8 octets; the writer accepts begin once and refuses a second
    // begin with RST_E_STATE.
    ASSERT_EQ(writer->begin(writer, &params), RST_OK);
    EXPECT_EQ(writer->begin(writer, &params), RST_E_STATE);
    uint8_t line[8] = {};
    EXPECT_EQ(writer->process(writer, line, sizeof line), RST_OK);
    // One line of the ten announced was written, so end reports RST_E_STATE.
    EXPECT_EQ(writer->end(writer), RST_E_STATE);
    rstCloseStream(stream);
}

// Reads all strips of the stored-strip reader: the octets of each strip.
std::vector<std::vector<uint8_t>> readStrips(const std::string& file, int32_t block, RstReadParams* params)
{
    // strips starts with one empty entry that collects the first strip; each RST_END_OF_STRIP
    // opens a new one, which relies on every strip, the last included, being followed by that
    // marker before RST_END_OF_DATA.
    std::vector<std::vector<uint8_t>> strips(1);
    RstStream* stream = rstCreateFileStreamByName(file.c_str(), RST_MODE_READ);
    RstObject* reader = rstInitReadTIFFFXWrapper(stream, 1);
    EXPECT_EQ(reader->status, 1);
    EXPECT_EQ(reader->begin(reader, params), RST_OK);
    std::vector<uint8_t> buffer(static_cast<size_t>(block));
    for (;;) {
        int32_t n = reader->process(reader, buffer.data(), block);
        if (n == RST_END_OF_STRIP) {
            strips.emplace_back();
            continue;
        }
        if (n == RST_END_OF_DATA)
            break;
        // Any other status is a failure: it is recorded and the loop stops.
        EXPECT_GT(n, 0);
        EXPECT_LE(n, block);
        if (n <= 0)
            break;
        strips.back().insert(strips.back().end(), buffer.begin(), buffer.begin() + n);
    }
    // Removes the empty entry opened by the last RST_END_OF_STRIP.
    strips.pop_back(); // after the last END_OF_STRIP
    reader->end(reader);
    rstCloseStream(stream);
    return strips;
}

TEST_F(TiffTest, StripReaderDeliversStripsAsStored)
{
    const std::string file = path("strips.tif");
    // With 500 rows per strip the 2287 rows make 5 strips (4 full strips and one of 287 rows).
    run("tiffcp -c g4 -r 500 " + sample("fax-tiff-g4-fine-1.tif") + " " + file);
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // Blocks of 203 octets would read as the end of a strip: the reader splits them.
    for (int32_t block : {int32_t{1000}, int32_t{RST_END_OF_STRIP}}) {
        SCOPED_TRACE(block);
        RstReadParams params{};
        auto strips = readStrips(file, block, &params);
        EXPECT_EQ(params.width, 1728);
        EXPECT_EQ(params.height, 2287);
        EXPECT_EQ(params.pixelFormat, 0x10049);
        // The reader must give exactly as many strips as libtiff counts in the file.
        ASSERT_EQ(strips.size(), TIFFNumberOfStrips(tif));
        for (uint32_t i = 0; i < strips.size(); ++i) {
            // Each strip's stored octets, read raw by libtiff, must equal what the reader
            // delivered for it, whatever block size was used.
            std::vector<uint8_t> raw(TIFFGetStrileByteCount(tif, i));
            ASSERT_EQ(TIFFReadRawStrip(tif, i, raw.data(), static_cast<tmsize_t>(raw.size())),
                      static_cast<tmsize_t>(raw.size()));
            EXPECT_TRUE(raw == strips[i]) << "strip " << i;
        }
    }
    TIFFClose(tif);
}

// The pages of a file, read with libtiff (bi-level and grey, uncompressed on the way out).
std::vector<Image> libtiffPages(const std::string& file)
{
    std::vector<Image> pages;
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    if (!tif)
        return pages;
    do {
        Image page;
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        page.width = static_cast<int32_t>(w);
        page.height = static_cast<int32_t>(h);
        // libtiff's scanline size sets the line length, so lines compare with the library's own
        // line layout.
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
        // Reading stops at the first scanline libtiff fails to read, so a page may hold fewer
        // lines than its height.
        for (uint32_t y = 0; y < h && TIFFReadScanline(tif, line.data(), y, 0) == 1; ++y)
            page.lines.push_back(line);
        pages.push_back(page);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

// A document of three pages whose strips arrive in blocks: a TIFF page's stored strips, a
// headerless MMR page as stored, and uncompressed grey lines.
TEST_F(TiffTest, DocumentWriterAppendsStripsPageByPage)
{
    const std::string tiffPage = path("strips.tif"), doc = path("doc.tif");
    // With 1000 rows per strip the 2287 rows make 3 strips, which the assertion below checks.
    run("tiffcp -c g4 -r 1000 " + sample("fax-tiff-g4-fine-1.tif") + " " + tiffPage);
    RstReadParams read{};
    auto strips = readStrips(tiffPage, 8192, &read);
    ASSERT_EQ(strips.size(), 3u);
    const Image grey = pattern(120, 40, 0x80048);

    RstStream* stream = rstCreateFileStreamByName(doc.c_str(), RST_MODE_CREATE);
    RstObject* writer = rstInitWriteTIFFFXWrapper(stream, -1, 0);
    RstTiffFxOptions options;
    rstDefaultFormatOptTIFFFX(&options);
    std::strcpy(options.software, "Paperwell 12.0");
    options.pageCount = 3;
    RstWriteParams params{};
    params.tiff = &options;
    params.xResolution = 204;
    params.yResolution = 196;

    // Page 1: three strips of 1000 rows, in blocks.
    params.width = 1728;
    params.height = 2287;
    params.pixelFormat = 0x10049;
    params.compression = RST_COMP_MMR;
    options.rowsPerStrip = 1000;
    options.pageIndex = 0;
    options.morePagesFollow = 1;
    // Page 1 takes the G4 strips as stored, so params must describe them: 1728 by 2287, 1000 rows
    // per strip.
    ASSERT_EQ(writer->begin(writer, &params), RST_OK);
    for (auto& strip : strips) {
        // Each strip is passed in pieces of at most 8192 octets; process with no data then ends
        // the strip.
        for (size_t at = 0; at < strip.size(); at += 8192)
            ASSERT_EQ(writer->process(writer, strip.data() + at,
                                      static_cast<int32_t>(std::min<size_t>(8192, strip.size() - at))),
                      RST_OK);
        ASSERT_EQ(writer->process(writer, nullptr, 0), RST_OK);
    }
    // Page 2: a headerless page copied as stored, one strip ended by the next begin.
    params.height = 1143;
    // rowsPerStrip equals the height, so the whole page is a single strip.
    options.rowsPerStrip = 1143;
    options.pageIndex = 1;
    ASSERT_EQ(writer->begin(writer, &params), RST_OK);
    {
        FILE* raw = fopen(sample("fax-mmr-standard-1.mmr").c_str(), "rb");
        ASSERT_NE(raw, nullptr);
        uint8_t block[8192];
        size_t n;
        while ((n = fread(block, 1, sizeof block, raw)) > 0)
            ASSERT_EQ(writer->process(writer, block, static_cast<int32_t>(n)), RST_OK);
        fclose(raw);
    }
    // Page 3: uncompressed grey lines; the strip ends with end.
    params.width = 120;
    params.height = 40;
    params.pixelFormat = 0x80048;
    params.compression = RST_COMP_NONE;
    params.xResolution = params.yResolution = 200;
    options.rowsPerStrip = 40;
    options.pageIndex = 2;
    // morePagesFollow = 0 marks this page as the last; end then closes its strip and the document.
    options.morePagesFollow = 0;
    ASSERT_EQ(writer->begin(writer, &params), RST_OK);
    for (auto line : grey.lines)
        ASSERT_EQ(writer->process(writer, line.data(), static_cast<int32_t>(line.size())), RST_OK);
    EXPECT_EQ(writer->end(writer), RST_OK);
    // Closing the stream must succeed as well as end.
    EXPECT_EQ(rstCloseStream(stream), RST_OK);

    if (haveTool("identify")) {
        // identify must list the three pages in order, each with its size and horizontal
        // resolution.
        EXPECT_EQ(run("identify -format '%w %h %x\\n' " + doc + " 2>&1"),
                  "1728 2287 204\n1728 1143 204\n120 40 200\n");
    }
    if (haveTool("tiffinfo")) {
        const std::string info = run("tiffinfo " + doc + " 2>&1");
        // Each page carries its index and the count (0-3 to 2-3), and the file is marked as a
        // multi-page document.
        for (const char* want :
             {"Page Number: 0-3", "Page Number: 1-3", "Page Number: 2-3", "multi-page document"})
            EXPECT_NE(info.find(want), std::string::npos) << want;
    }
    auto pages = libtiffPages(doc);
    ASSERT_EQ(pages.size(), 3u);
    // Page 1 must decode like the original sample, whose strips were copied into it as stored.
    EXPECT_TRUE(pages[0].lines == readFile(sample("fax-tiff-g4-fine-1.tif")).lines);
    // Page 2 must decode like the headerless MMR sample read by readCcitt at its own size.
    EXPECT_TRUE(pages[1].lines ==
                readCcitt(sample("fax-mmr-standard-1.mmr"), 1728, 1143, RST_COMP_MMR).lines);
    EXPECT_TRUE(pages[2].lines == grey.lines);
}

// A JPEG page is stored as it is, so its TIFF fields must say what the JPEG data holds: the
// sampling of its colour components and its colour space, read from its frame header.  The page
// arrives in small blocks, so the header is split across them; libtiff must read back the pixels
// that libjpeg decodes from the page itself.
TEST_F(TiffTest, DocumentWriterDescribesJpegPagesByTheirData)
{
    if (!haveTool("cjpeg") || !haveTool("tiffinfo"))
        GTEST_SKIP() << "cjpeg and tiffinfo are needed";
    // The pattern is written as a binary PPM file (a P6 header, then rows of RGB octets) as input
    // for cjpeg.
    const Image colour = pattern(64, 40, 0x180008);
    const std::string ppm = path("page.ppm");
    {
        FILE* out = fopen(ppm.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fprintf(out, "P6\n64 40\n255\n");
        for (const auto& line : colour.lines)
            std::fwrite(line.data(), 1, line.size(), out);
        std::fclose(out);
    }
    struct Case {
        const char* name;
        const char* cjpeg;
        // Every case declares 24-bit colour, even the grey one, so the fields written must come
        // from the JPEG data, not from params.
        int32_t pixelFormat;  // what the caller says the page is
        const char* tiffinfo; // the fields that must be written
        bool exact;           // pixels equal to libjpeg's own decoding (no upsampling)
    };
    const Case cases[] = {
        {"colour 1x1", "-sample 1x1", 0x180008, "YCbCr Subsampling: 1, 1", true},
        {"colour 2x1", "-sample 2x1", 0x180008, "YCbCr Subsampling: 2, 1", false},
        {"colour 2x2", "-sample 2x2", 0x180008, "YCbCr Subsampling: 2, 2", false},
        {"grey", "-grayscale", 0x180008, "Photometric Interpretation: min-is-black", true},
        {"RGB", "-rgb -sample 1x1", 0x180008, "Photometric Interpretation: RGB color", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpeg = path("page.jpg"), doc = path("doc.tif");
        run(std::string("cjpeg -quality 90 ") + c.cjpeg + " -outfile " + jpeg + " " + ppm);
        // The library's own reader decodes the JPEG file; its lines are the reference for what
        // libtiff reads back.
        const Image decoded = readFile(jpeg);
        ASSERT_EQ(decoded.lines.size(), 40u);

        RstStream* stream = rstCreateFileStreamByName(doc.c_str(), RST_MODE_CREATE);
        RstObject* writer = rstInitWriteTIFFFXWrapper(stream, -1, 0);
        RstTiffFxOptions options;
        rstDefaultFormatOptTIFFFX(&options);
        RstWriteParams params{};
        params.tiff = &options;
        params.width = 64;
        params.height = 40;
        params.pixelFormat = c.pixelFormat;
        params.compression = RST_COMP_JPEG;
        params.xResolution = params.yResolution = 200;
        ASSERT_EQ(writer->begin(writer, &params), RST_OK);
        FILE* in = fopen(jpeg.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        // Blocks of 50 octets split the JPEG headers across several process calls.
        uint8_t block[50];
        size_t n;
        while ((n = fread(block, 1, sizeof block, in)) > 0)
            ASSERT_EQ(writer->process(writer, block, static_cast<int32_t>(n)), RST_OK);
        fclose(in);
        EXPECT_EQ(writer->end(writer), RST_OK);
        EXPECT_EQ(rstCloseStream(stream), RST_OK);

        EXPECT_NE(run("tiffinfo " + doc + " 2>&1").find(c.tiffinfo), std::string::npos);
        TIFF* tif = TIFFOpen(doc.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::vector<uint32_t> rgba(64 * 40);
        // libtiff returns whole pixels packed in 32 bits; ORIENTATION_TOPLEFT puts row 0 first,
        // like decoded.
        ASSERT_EQ(TIFFReadRGBAImageOriented(tif, 64, 40, rgba.data(), ORIENTATION_TOPLEFT, 0), 1);
        TIFFClose(tif);
        // Octets per pixel of the reference: 1 for grey, where that one value is compared with all
        // three channels, and 3 for colour.
        const int samples = (decoded.pixelFormat >> 16) / 8;
        int worst = 0;
        for (size_t y = 0; y < 40; ++y)
            for (size_t x = 0; x < 64; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int want = decoded.lines[y][x * samples + (samples == 3 ? k : 0)];
                    // libtiff packs red in the low octet, then green and blue, so k = 0, 1, 2
                    // match the reference's channel order.
                    const int got = (rgba[y * 64 + x] >> (8 * k)) & 0xFF;
                    worst = std::max(worst, std::abs(want - got));
                }
        // Upsampled colour may differ by libjpeg's and libtiff's rounding, never by a wrong layout.
        EXPECT_LE(worst, c.exact ? 0 : 8);
    }

    // Data that is no JPEG, and a page that ends before its frame header, are refused.
    for (const std::string& data :
         {std::string("not a JPEG"), std::string("\xFF\xD8\xFF\xE0\x00\x04JF", 8)}) {
        RstStream* stream = rstCreateFileStreamByName(path("bad.tif").c_str(), RST_MODE_CREATE);
        RstObject* writer = rstInitWriteTIFFFXWrapper(stream, -1, 0);
        RstWriteParams params{};
        params.width = 64;
        params.height = 40;
        params.pixelFormat = 0x180008;
        params.compression = RST_COMP_JPEG;
        ASSERT_EQ(writer->begin(writer, &params), RST_OK);
        const int32_t first =
            writer->process(writer, const_cast<char*>(data.data()), static_cast<int32_t>(data.size()));
        // The refusal may come from process or from end; either way it must be RST_E_FORMAT, and
        // end is called in both cases.
        EXPECT_EQ(first == RST_OK ? writer->end(writer) : (writer->end(writer), first), RST_E_FORMAT);
        rstCloseStream(stream);
    }
}

TEST_F(TiffTest, DocumentWriterRefusesMissingAndExtraStrips)
{
    RstStream* stream = rstCreateFileStreamByName(path("doc.tif").c_str(), RST_MODE_CREATE);
    RstObject* writer = rstInitWriteTIFFFXWrapper(stream, -1, 0);
    RstTiffFxOptions options;
    rstDefaultFormatOptTIFFFX(&options);
    RstWriteParams params{};
    params.tiff = &options;
    params.width = 16;
    params.height = 4;
    params.pixelFormat = 0x80048;
    // 16 grey pixels by 2 rows give 32 octets per strip, and 4 rows give two strips.
    options.rowsPerStrip = 2; // two strips
    uint8_t data[32] = {};
    EXPECT_EQ(writer->process(writer, data, 8), RST_E_STATE); // before begin
    ASSERT_EQ(writer->begin(writer, &params), RST_OK);
    // One whole strip of 32 octets, ended by process with no data.
    ASSERT_EQ(writer->process(writer, data, 32), RST_OK);
    ASSERT_EQ(writer->process(writer, nullptr, 0), RST_OK);
    // The page's second strip never comes: the next begin reports it.
    EXPECT_EQ(writer->begin(writer, &params), RST_E_STATE);
    // After the refused begin, end must also report a failure.
    EXPECT_LT(writer->end(writer), 0);
    rstCloseStream(stream);
}

} // namespace
} // namespace rstest
