// Conversions of the build's sample pages through the real raster library.  Every file written is
// read back by tools outside the project (tiffinfo, ImageMagick identify) and by libtiff; fax
// pixels are compared with the raw page as libtiff's fax2tiff decodes it.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chain.h"
#include "convert.h"

namespace boxconvert
{
namespace
{

namespace fs = std::filesystem;

// Runs a shell command; its exit status and standard output.
struct Output {
    int status;
    std::string out;
};
Output run(const std::string& command)
{
    Output result{-1, {}};
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, got);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// A bi-level image as rows of pixels, 1 for black, whatever the file's photometric.
struct Bitmap {
    uint32_t width = 0, height = 0;
    float xResolution = 0, yResolution = 0;
    std::vector<std::vector<uint8_t>> rows;
    bool black(uint32_t row, uint32_t column) const { return rows[row][column] != 0; }
};

Bitmap readBilevelTiff(const fs::path& file, tdir_t directory = 0)
{
    Bitmap image;
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    if (tiff == nullptr)
        return image;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE, bits = 0;
    TIFFSetDirectory(tiff, directory);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &image.height);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &image.xResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &image.yResolution);
    std::vector<uint8_t> line(TIFFScanlineSize(tiff));
    for (uint32_t row = 0; bits == 1 && row < image.height; ++row) {
        if (TIFFReadScanline(tiff, line.data(), row) < 0)
            break;
        std::vector<uint8_t> pixels(image.width);
        for (uint32_t x = 0; x < image.width; ++x) {
            bool set = (line[x / 8] >> (7 - x % 8)) & 1;
            pixels[x] = photometric == PHOTOMETRIC_MINISWHITE ? set : !set;
        }
        image.rows.push_back(std::move(pixels));
    }
    TIFFClose(tiff);
    return image;
}

// The raw page decoded by fax2tiff (options name its coding), then read with libtiff.
Bitmap referenceOf(const fs::path& raw, const std::string& options, int32_t width, const fs::path& folder)
{
    fs::path reference = folder / "reference.tif";
    Output made = run("fax2tiff -M " + options + " -X " + std::to_string(width) + " -o " + quoted(reference) +
                      " " + quoted(raw));
    EXPECT_EQ(made.status, 0) << "fax2tiff " << raw;
    return readBilevelTiff(reference);
}

// Counts the pixels where `out` differs from the reference clipped (left) and scaled to its size by
// nearest neighbour: output pixel or line i takes source i * source size / new size.
size_t differences(const Bitmap& out, const Bitmap& reference, uint32_t sourceWidth, uint32_t sourceHeight,
                   uint32_t left)
{
    size_t count = 0;
    for (uint32_t row = 0; row < out.height; ++row) {
        uint32_t from = static_cast<uint32_t>(uint64_t{row} * sourceHeight / out.height);
        for (uint32_t x = 0; x < out.width; ++x) {
            uint32_t column = left + static_cast<uint32_t>(uint64_t{x} * sourceWidth / out.width);
            if (out.black(row, x) != reference.black(from, column))
                ++count;
        }
    }
    return count;
}

// What ImageMagick's identify reports per frame: "width height" lines.
std::string identifySizes(const fs::path& file)
{
    return run("identify -format '%w %h\\n' " + quoted(file)).out;
}

bool tiffinfoReads(const fs::path& file, int pages)
{
    Output info = run("tiffinfo " + quoted(file) + " 2>&1");
    size_t directories = 0;
    for (size_t at = info.out.find("TIFF Directory at offset"); at != std::string::npos;
         at = info.out.find("TIFF Directory at offset", at + 1))
        ++directories;
    return info.status == 0 && directories == static_cast<size_t>(pages);
}

class Samples : public testing::Test
{
  protected:
    void SetUp() override
    {
        const char* dir = std::getenv("PW_SAMPLES_DIR");
        if (dir == nullptr || !fs::exists(fs::path(dir) / "manifest.ini"))
            GTEST_SKIP() << "PW_SAMPLES_DIR names no sample folder";
        samples_ = dir;
        char folder[] = "/tmp/boxconvert-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        work_ = folder;
    }
    void TearDown() override
    {
        if (!work_.empty())
            fs::remove_all(work_);
    }

    // A copy of a sample page in the test's own folder (temporary files appear beside it).
    fs::path copyOf(const std::string& name, size_t keepBytes = 0)
    {
        fs::path to = work_ / name;
        fs::copy_file(samples_ / name, to, fs::copy_options::overwrite_existing);
        if (keepBytes != 0)
            fs::resize_file(to, keepBytes);
        return to;
    }

    static Page headerless(const fs::path& file, int docKind, int x, int y, int width, int height,
                           int compression)
    {
        Page page;
        std::strncpy(page.info.fileName, file.c_str(), sizeof page.info.fileName - 1);
        page.info.deviceType = 1;
        page.info.dataFormat = kHeaderless;
        page.info.docKind = static_cast<uint16_t>(docKind);
        page.info.xResolution = static_cast<uint16_t>(x);
        page.info.yResolution = static_cast<uint16_t>(y);
        page.info.width = static_cast<uint32_t>(width);
        page.info.height = static_cast<uint32_t>(height);
        page.info.compression = static_cast<uint16_t>(compression);
        page.info.totalPages = 1;
        page.info.currentPage = 1;
        return page;
    }

    static Page filePage(const fs::path& file, int docKind)
    {
        Page page;
        std::strncpy(page.info.fileName, file.c_str(), sizeof page.info.fileName - 1);
        page.info.deviceType = 1;
        page.info.dataFormat = kTiff; // the driver reports every file page as TIFF
        page.info.docKind = static_cast<uint16_t>(docKind);
        page.info.totalPages = 1;
        page.info.currentPage = 1;
        return page;
    }

    fs::path samples_, work_;
};

// The standard fax page (read as 1100 lines) with the resolution-conversion switch on and off: its
// size, its resolution and every pixel against fax2tiff's decoding of the same raw page.
TEST_F(Samples, FaxPageNormalisedOrKept)
{
    struct Case {
        int32_t resolutionSwitch;
        int32_t width, height, xdpi, ydpi;
    };
    const Case cases[] = {{1, 1701, 2250, 200, 200}, {0, 1728, 1100, 203, 98}};
    fs::path raw = copyOf("fax-mh-standard-1.mh");
    Bitmap reference = referenceOf(raw, "-1 -A -R 98", 1728, work_);
    ASSERT_GE(reference.height, 1100u);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "switch " << c.resolutionSwitch);
        fs::path out = work_ / ("fax-" + std::to_string(c.resolutionSwitch) + ".tif");
        Page page = headerless(raw, 3, 203, 98, 1728, 1100, 1);
        Settings settings;
        settings.resolutionSwitch = c.resolutionSwitch;
        MbxImageInfo info{};
        bool padded = false;
        ASSERT_EQ(convertImage(page, settings, ImageOptions{}, out.c_str(), info, padded), 0);
        EXPECT_FALSE(padded);
        EXPECT_EQ(info.ImgFormat, MBX_FORMAT_TIFF);
        EXPECT_EQ(info.CompType, MBX_COMP_MH);
        EXPECT_EQ(info.Depth, 1);
        EXPECT_EQ(info.Width, c.width);
        EXPECT_EQ(info.Height, c.height);
        EXPECT_EQ(info.Xdpi, c.xdpi);
        EXPECT_EQ(info.Ydpi, c.ydpi);

        EXPECT_TRUE(tiffinfoReads(out, 1));
        EXPECT_EQ(identifySizes(out), std::to_string(c.width) + " " + std::to_string(c.height) + "\n");
        Bitmap written = readBilevelTiff(out);
        ASSERT_EQ(written.rows.size(), static_cast<size_t>(c.height));
        EXPECT_EQ(written.width, static_cast<uint32_t>(c.width));
        EXPECT_FLOAT_EQ(written.xResolution, static_cast<float>(c.xdpi));
        EXPECT_FLOAT_EQ(written.yResolution, static_cast<float>(c.ydpi));
        EXPECT_EQ(differences(written, reference, 1728, 1100, 0), 0u);
    }
}

// Headerless pages of every coding: a fax of unknown length is counted, a scan from the feeder is
// clipped to its paper, and the pixels are the raw page's.
TEST_F(Samples, HeaderlessPagesCountedClippedAndDecoded)
{
    struct Case {
        const char* file;
        const char* fax2tiff;
        int32_t docKind, feeder, dpiX, dpiY, width, declaredHeight, compression;
        int32_t sourceHeight, left, outWidth, outHeight;
    };
    const Case cases[] = {
        {"fax-mh-unknown-length-1.mh", "-1 -A", 3, 0, 203, 196, 1728, 0, 1, 2287, 0, 1701, 2339},
        {"fax-mmr-unknown-length-1.mmr", "-4", 3, 0, 203, 98, 1728, 0, 5, 1143, 0, 1701, 2338},
        {"fax-mr-fine-1.mr", "-2 -A", 3, 0, 203, 196, 1728, 2287, 3, 2287, 0, 1701, 2339},
        {"scan-mh-a3-200-1.mh", "-1 -A", 1, 1, 200, 200, 2432, 3307, 1, 3307, 48, 2338, 3307},
        {"scan-mmr-a4-200-1.mmr", "-4", 1, 0, 200, 200, 1728, 0, 5, 0, 0, 1728, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::path raw = copyOf(c.file);
        Page page = headerless(raw, c.docKind, c.dpiX, c.dpiY, c.width, c.declaredHeight, c.compression);
        page.info.feederCorrection = static_cast<uint32_t>(c.feeder);
        fs::path out = work_ / "page.tif";
        fs::remove(out);
        MbxImageInfo info{};
        bool padded = false;
        ASSERT_EQ(convertImage(page, Settings{}, ImageOptions{}, out.c_str(), info, padded), 0);
        EXPECT_FALSE(padded);
        int32_t sourceHeight = c.sourceHeight != 0 ? c.sourceHeight : static_cast<int32_t>(page.info.height);
        int32_t outHeight = c.outHeight != 0 ? c.outHeight : sourceHeight;
        EXPECT_EQ(static_cast<int32_t>(page.info.height), sourceHeight);
        EXPECT_EQ(info.Width, c.outWidth);
        EXPECT_EQ(info.Height, outHeight);
        EXPECT_TRUE(tiffinfoReads(out, 1));
        EXPECT_EQ(identifySizes(out), std::to_string(c.outWidth) + " " + std::to_string(outHeight) + "\n");
        Bitmap reference = referenceOf(raw, c.fax2tiff, c.width, work_);
        Bitmap written = readBilevelTiff(out);
        ASSERT_EQ(written.rows.size(), static_cast<size_t>(outHeight));
        // A clipped page keeps its pixels from the left margin on; a scaled one spreads its width.
        int32_t sourceWidth = c.left != 0 ? c.outWidth : c.width;
        EXPECT_EQ(differences(written, reference, sourceWidth, sourceHeight, c.left), 0u);
    }
}

// A page whose data breaks off half-way: the rest of the page is white and the page reports padded,
// in the single-page conversion and in the document.
TEST_F(Samples, BrokenOffPageIsPaddedWithWhite)
{
    const fs::path whole = samples_ / "fax-mmr-fine-1.mmr";
    fs::path raw = copyOf("fax-mmr-fine-1.mmr", fs::file_size(whole) / 2);
    Page page = headerless(raw, 3, 203, 196, 1728, 2287, 5);
    fs::path out = work_ / "padded.tif";
    MbxImageInfo info{};
    bool padded = false;
    Settings settings;
    settings.resolutionSwitch = 0;
    ASSERT_EQ(convertImage(page, settings, ImageOptions{}, out.c_str(), info, padded), 0);
    EXPECT_TRUE(padded);
    EXPECT_TRUE(tiffinfoReads(out, 1));
    Bitmap written = readBilevelTiff(out);
    ASSERT_EQ(written.rows.size(), 2287u);
    for (uint32_t row = 2000; row < 2287; ++row)
        EXPECT_EQ(std::count(written.rows[row].begin(), written.rows[row].end(), 1), 0) << "row " << row;
    // The top of the page is the page.
    Bitmap reference = referenceOf(samples_ / "fax-mmr-fine-1.mmr", "-4", 1728, work_);
    size_t inked = 0;
    for (uint32_t row = 0; row < 200; ++row) {
        EXPECT_EQ(written.rows[row], reference.rows[row]) << "row " << row;
        inked += std::count(written.rows[row].begin(), written.rows[row].end(), 1);
    }
    EXPECT_GT(inked, 0u);

    TiffDocument document;
    fs::path documentFile = work_ / "padded-document.tif";
    ASSERT_EQ(document.create(documentFile.c_str()), kOk);
    bool documentPadded = false;
    EXPECT_EQ(document.appendPage(page, kKeep, settings, documentPadded), kOk);
    EXPECT_TRUE(documentPadded);
    EXPECT_EQ(document.finish(), kOk);
    EXPECT_TRUE(tiffinfoReads(documentFile, 1));
}

// JPEG output of a bi-level page is an unsupported combination; the output is the caller's to
// delete.
TEST_F(Samples, JpegOfBilevelPageIsUnsupported)
{
    fs::path raw = copyOf("fax-mh-standard-1.mh");
    Page page = headerless(raw, 3, 203, 98, 1728, 1143, 1);
    Geometry geometry;
    ASSERT_EQ(pageGeometry(page, Settings{}, geometry), kOk);
    detail::ReaderChain chain;
    ASSERT_EQ(chain.open(page, geometry), kOk);
    bool padded = false;
    fs::path out = work_ / "page.jpg";
    EXPECT_EQ(detail::writePage(chain, page, geometry, Settings{}, detail::Writer::Jpeg, kKeep, out.c_str(),
                                padded),
              kUnsupported);

    ImageOptions jpeg;
    jpeg.formatBilevel = MBX_FORMAT_JPEG;
    MbxImageInfo info{};
    fs::path second = work_ / "second.jpg";
    EXPECT_EQ(convertImage(page, Settings{}, jpeg, second.c_str(), info, padded), 15);
    EXPECT_FALSE(padded);
}

// Failures come back as the documented results, through the single-page conversion and the document.
TEST_F(Samples, FailuresAreReported)
{
    fs::path fax = copyOf("fax-mh-standard-1.mh");
    fs::path garbage = work_ / "garbage.tif";
    std::ofstream(garbage) << "not an image at all";
    struct Case {
        const char* what;
        fs::path page;
        bool headerless;
        int32_t compression;
        fs::path output;
        int32_t format;
        int32_t mbxResult, documentResult;
    };
    const Case cases[] = {
        {"missing page file", work_ / "missing.mh", true, 1, work_ / "a.tif", 10, 17, kOpenFailed},
        {"not an image", garbage, false, 0, work_ / "b.tif", 10, 17, kBadData},
        {"no CCITT coding", fax, true, 0, work_ / "c.tif", 10, 15, kUnsupported},
        {"output folder missing", fax, true, 1, work_ / "none" / "d.tif", 10, 18, kCreateFailed},
        {"disk full", fax, true, 1, "/dev/full", 10, 2, kDiskFull},
        {"unknown output format", fax, true, 1, work_ / "e.tif", 12, 71, kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page page =
            c.headerless ? headerless(c.page, 3, 203, 98, 1728, 1143, c.compression) : filePage(c.page, 1);
        ImageOptions options;
        options.formatBilevel = c.format;
        MbxImageInfo info{};
        bool padded = false;
        EXPECT_EQ(convertImage(page, Settings{}, options, c.output.c_str(), info, padded), c.mbxResult);

        TiffDocument document;
        int32_t result = document.create(c.output.c_str());
        if (result == kOk) {
            result = document.appendPage(page, kKeep, Settings{}, padded);
            int32_t finished = document.finish();
            if (result == kOk)
                result = finished;
        }
        EXPECT_EQ(result, c.documentResult);
    }
    // Nothing but the test's own files is left in its folder: no temporary file stays behind.
    for (const auto& entry : fs::directory_iterator(work_))
        EXPECT_NE(entry.path().filename().string().rfind("_QV", 0), 0u) << entry.path();
}

// File pages into every output format; what is written is read back by tiffinfo and identify.
TEST_F(Samples, FilePagesIntoEveryFormat)
{
    struct Case {
        const char* file;
        int32_t docKind, resolutionSwitch;
        ImageOptions options;
        int32_t format, compType, depth, width, height, xdpi;
        bool sameBytes; // a direct copy
    };
    const ImageOptions keep{};
    const ImageOptions jpeg{14, 14, 14, 10};
    const ImageOptions dib{13, 13, 13, 10};
    const ImageOptions tiff{11, 11, 11, 10};
    const ImageOptions tiffMh{11, 11, 11, MBX_COMP_MH};
    const Case cases[] = {
        {"fax-tiff-g4-fine-1.tif", 3, 0, keep, 11, MBX_COMP_MMR, 1, 1728, 2287, 204, true},
        {"fax-tiff-g4-fine-1.tif", 3, 1, keep, 11, MBX_COMP_MMR, 1, 1701, 2339, 200, false},
        {"fax-tiff-g4-fine-1.tif", 3, 0, tiffMh, 11, MBX_COMP_MH, 1, 1728, 2287, 203, false},
        {"scan-tiff-grey-a4-200-1.tif", 1, 1, jpeg, 14, MBX_COMP_JPEG, 8, 0, 0, 200, false},
        {"scan-tiff-colour-a4-100-1.tif", 1, 1, dib, 13, MBX_COMP_NONE, 24, 0, 0, 100, false},
        {"scan-dib-colour-a4-100-1.bmp", 1, 1, jpeg, 14, MBX_COMP_JPEG, 24, 0, 0, 100, false},
        {"scan-dib-grey-a4-200-1.bmp", 1, 1, keep, 13, MBX_COMP_NONE, 8, 0, 0, 200, true},
        {"scan-dib-bilevel-a4-300-1.bmp", 1, 1, tiff, 11, MBX_COMP_MMR, 1, 0, 0, 300, false},
        {"scan-jpeg-colour-a4-300-1.jpg", 1, 1, tiff, 11, MBX_COMP_NONE, 24, 0, 0, 300, false},
        {"scan-jpeg-grey-a4-200-1.jpg", 1, 1, dib, 13, MBX_COMP_NONE, 8, 0, 0, 200, false},
    };
    const char* extension[] = {"", "", "", "", "", "", "", "", "", "", "", ".tif", "", ".bmp", ".jpg"};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " -> " << c.format << " switch " << c.resolutionSwitch);
        fs::path page = copyOf(c.file);
        fs::path out = work_ / ("out" + std::to_string(++n) + extension[c.format]);
        Page p = filePage(page, c.docKind);
        Settings settings;
        settings.resolutionSwitch = c.resolutionSwitch;
        MbxImageInfo info{};
        bool padded = false;
        ASSERT_EQ(convertImage(p, settings, c.options, out.c_str(), info, padded), 0);
        EXPECT_FALSE(padded);
        EXPECT_EQ(info.ImgFormat, c.format);
        EXPECT_EQ(info.CompType, c.compType);
        EXPECT_EQ(info.Depth, c.depth);
        EXPECT_EQ(info.Xdpi, c.xdpi);
        if (c.width != 0) {
            EXPECT_EQ(info.Width, c.width);
            EXPECT_EQ(info.Height, c.height);
        }
        EXPECT_EQ(identifySizes(out), std::to_string(info.Width) + " " + std::to_string(info.Height) + "\n");
        if (c.format == MBX_FORMAT_TIFF) {
            EXPECT_TRUE(tiffinfoReads(out, 1));
        }
        std::ifstream a(page, std::ios::binary), b(out, std::ios::binary);
        std::string source((std::istreambuf_iterator<char>(a)), {}),
            written((std::istreambuf_iterator<char>(b)), {});
        EXPECT_EQ(source == written, c.sameBytes);
    }
}

// A document of pages of different kinds: a fax pre-converted to MMR, a grey TIFF and a colour JPEG
// as stored, a bitmap page as lines; it reads back as one page per page appended, in order.
TEST_F(Samples, DocumentOfMixedPages)
{
    struct Case {
        const char* file;
        bool headerless;
        int32_t target;
        int32_t width, height;
    };
    const Case cases[] = {
        {"fax-mh-fine-1.mh", true, 5, 1701, 2339},
        {"scan-tiff-grey-a4-200-1.tif", false, kKeep, 1728, 2338},
        {"scan-jpeg-colour-a4-300-1.jpg", false, kKeep, 2592, 3507},
        {"scan-dib-bilevel-a4-300-1.bmp", false, kKeep, 2592, 3507},
    };
    const int32_t total = static_cast<int32_t>(std::size(cases));
    fs::path out = work_ / "document.tif";
    TiffDocument document;
    ASSERT_EQ(document.create(out.c_str()), kOk);
    std::string sizes;
    for (int32_t i = 0; i < total; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file);
        fs::path file = copyOf(c.file);
        Page page = c.headerless ? headerless(file, 3, 203, 196, 1728, 2287, 1) : filePage(file, 1);
        page.info.totalPages = static_cast<uint32_t>(total);
        page.info.currentPage = static_cast<uint32_t>(i + 1);
        bool padded = false;
        ASSERT_EQ(document.appendPage(page, c.target, Settings{}, padded), kOk);
        EXPECT_FALSE(padded);
        EXPECT_EQ(page.info.fileName, file.string()); // the caller's record is left alone
    }
    ASSERT_EQ(document.finish(), kOk);
    EXPECT_TRUE(tiffinfoReads(out, total));
    // No temporary file is left beside the pages.
    for (const auto& entry : fs::directory_iterator(work_))
        EXPECT_NE(entry.path().filename().string().rfind("_QV", 0), 0u) << entry.path();

    Output identified = run("identify -format '%w %h\\n' " + quoted(out));
    EXPECT_EQ(identified.status, 0);
    std::string expected;
    for (const Case& c : cases)
        expected += std::to_string(c.width) + " " + std::to_string(c.height) + "\n";
    EXPECT_EQ(identified.out, expected);
    // Every page is exactly one strip (the grey page's file has strips of four rows).
    // ("c": libtiff would otherwise present one large uncompressed strip as many.)
    TIFF* tiff = TIFFOpen(out.c_str(), "rc");
    ASSERT_NE(tiff, nullptr);
    int directory = 0;
    do {
        EXPECT_EQ(TIFFNumberOfStrips(tiff), 1u) << "page " << directory;
        ++directory;
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    EXPECT_EQ(directory, total);
    Output compression = run("tiffinfo " + quoted(out) + " | grep 'Compression Scheme'");
    EXPECT_NE(compression.out.find("CCITT Group 4"), std::string::npos) << compression.out;
    EXPECT_NE(compression.out.find("JPEG"), std::string::npos) << compression.out;
}

} // namespace
} // namespace boxconvert
