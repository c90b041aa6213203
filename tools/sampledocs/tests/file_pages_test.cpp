// TIFF, JPEG and bitmap pages: each opens with its own reader and has the size, depth and
// resolution of its manifest entry and the pixels of the synthesised page.
#include "samples.h"
#include "tiff_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace sampledocs::test
{
namespace
{

// Runs check on each manifest page of the given format under a trace naming it. A fatal assertion
// inside check only leaves that call, so later pages are still checked; the final EXPECT fails a
// manifest with no page of that format instead of passing with nothing tested.
template <typename F> void forEachPage(DataFormat format, F&& check)
{
    std::size_t n = 0;
    for (const auto& d : builtManifest().documents)
        for (const auto& p : d.pages)
            if (p.format == static_cast<int>(format)) {
                SCOPED_TRACE(d.name + " page " + std::to_string(p.number));
                check(d, p);
                ++n;
            }
    EXPECT_GT(n, 0u);
}

PixelKind kindOf(int bits)
{
    return bits == 1 ? PixelKind::Bilevel : bits == 8 ? PixelKind::Grey : PixelKind::Rgb;
}

TEST(TiffPages, OpenAsOnePageOfTheDeclaredSizeDepthAndResolution)
{
    forEachPage(DataFormat::Tiff, [](const DocumentRecord& d, const PageRecord& p) {
        TiffMessages collector;
        // Mode c turns off libtiff's strip chopping, so TIFFNumberOfStrips below reports the
        // strips as stored in the file.
        TiffPtr tif(TIFFOpen((samplesDir() / p.file).c_str(), "rc"));
        ASSERT_TRUE(tif);
        TIFF* t = tif.get();
        std::uint32_t w = 0, h = 0;
        std::uint16_t bps = 0, spp = 0, comp = 0, photo = 0, unit = 0;
        float xres = 0, yres = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        // Defaulted reads yield TIFF's defaults for absent tags (1 bit, 1 sample, inch);
        // compression and photometric stay 0 when absent and then fail their checks.
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &comp);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres));
        ASSERT_TRUE(TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres));
        EXPECT_EQ(static_cast<int>(w), p.width);
        EXPECT_EQ(static_cast<int>(h), p.lines);
        EXPECT_EQ(bps * spp, p.bitsPerPixel);
        EXPECT_EQ(unit, RESUNIT_INCH);
        // Resolutions are stored as rationals and read as float, so they are rounded before
        // comparing.
        EXPECT_EQ(std::lround(xres), p.xdpi);
        EXPECT_EQ(std::lround(yres), p.ydpi);
        EXPECT_EQ(TIFFNumberOfStrips(t), 1u);
        if (p.bitsPerPixel == 1) {
            EXPECT_EQ(comp, COMPRESSION_CCITTFAX4);
            // With MINISWHITE a 1 bit is black, the same polarity as a Bilevel Image, so the
            // strip's bytes compare directly with the rendered page.
            EXPECT_EQ(photo, PHOTOMETRIC_MINISWHITE) << "bi-level pages keep the fax polarity";
        } else {
            EXPECT_EQ(comp, COMPRESSION_NONE);
        }

        Image decoded(p.width, p.lines, kindOf(p.bitsPerPixel));
        EXPECT_EQ(TIFFReadEncodedStrip(t, 0, decoded.bits.data(), static_cast<tmsize_t>(decoded.bits.size())),
                  static_cast<tmsize_t>(decoded.bits.size()));
        EXPECT_FALSE(TIFFReadDirectory(t)) << "one page per file";
        const auto msgs = collector.take();
        // googletest evaluates the streamed message only when the expectation fails, so front() is
        // never called on an empty vector.
        EXPECT_TRUE(msgs.empty()) << msgs.front();
        EXPECT_EQ(differingPixels(decoded, renderPage(pageLook(specOf(d), p.number))), 0);
    });
}

// libjpeg error handling for the reader: jump back and fail the test.
struct JpegReadError {
    // mgr must stay the first member: libjpeg hands back cinfo->err, a pointer to mgr, and
    // onReadError casts it to the enclosing JpegReadError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg's error_exit must not return; this one jumps to the setjmp in the test, which records a
// failure.
void onReadError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegReadError*>(cinfo->err)->jump, 1);
}

// cinfo.err points into error, so both live together; the destructor releases libjpeg's memory on
// every exit.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    JpegReadError error{};
    Decompressor()
    {
        cinfo.err = jpeg_std_error(&error.mgr);
        error.mgr.error_exit = onReadError;
        jpeg_create_decompress(&cinfo);
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

TEST(JpegPages, DecodeToTheDeclaredSizeDepthAndResolutionCloseToTheSource)
{
    forEachPage(DataFormat::Jpeg, [](const DocumentRecord& d, const PageRecord& p) {
        const auto bytes = readBytes(samplesDir() / p.file);
        const Image source = renderPage(pageLook(specOf(d), p.number));
        Image decoded(p.width, p.lines, kindOf(p.bitsPerPixel));
        Decompressor dc;
        // Every object with a destructor is created before this setjmp, so a longjmp back here
        // skips none of them, and the return below destroys them normally.
        if (setjmp(dc.error.jump)) {
            ADD_FAILURE() << "libjpeg rejects the page";
            return;
        }
        jpeg_mem_src(&dc.cinfo, bytes.data(), bytes.size());
        ASSERT_EQ(jpeg_read_header(&dc.cinfo, TRUE), JPEG_HEADER_OK);
        EXPECT_TRUE(dc.cinfo.saw_JFIF_marker);
        EXPECT_EQ(dc.cinfo.density_unit, 1) << "density in dots per inch";
        EXPECT_EQ(dc.cinfo.X_density, p.xdpi);
        EXPECT_EQ(dc.cinfo.Y_density, p.ydpi);
        EXPECT_EQ(dc.cinfo.num_components * 8, p.bitsPerPixel);
        // Fatal, because decoded is sized from the manifest and scanlines of a larger image would
        // overrun its rows.
        ASSERT_EQ(static_cast<int>(dc.cinfo.image_width), p.width);
        ASSERT_EQ(static_cast<int>(dc.cinfo.image_height), p.lines);
        // With default settings libjpeg outputs grey for one component and RGB for three, which is
        // the byte order of a Grey or Rgb Image.
        jpeg_start_decompress(&dc.cinfo);
        while (dc.cinfo.output_scanline < dc.cinfo.output_height) {
            // output_scanline is the index of the next row, so each scanline is written straight
            // into its row of decoded.
            JSAMPROW row = decoded.row(static_cast<int>(dc.cinfo.output_scanline)).data();
            jpeg_read_scanlines(&dc.cinfo, &row, 1);
        }
        jpeg_finish_decompress(&dc.cinfo);

        // Lossy: compare the mean error, which a wrong row order, size or colour order would blow up.
        double sum = 0;
        for (std::size_t i = 0; i < source.bits.size(); ++i)
            sum += std::abs(int(source.bits[i]) - int(decoded.bits[i]));
        EXPECT_LT(sum / static_cast<double>(source.bits.size()), 3.0);
    });
}

// Little-endian reads; the top byte is widened before the shift of 24 so it cannot overflow int.
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(DibPages, AreBitmapFilesOfTheDeclaredSizeDepthAndResolution)
{
    forEachPage(DataFormat::Dib, [](const DocumentRecord& d, const PageRecord& p) {
        const auto b = readBytes(samplesDir() / p.file);
        ASSERT_GE(b.size(), 54u);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(le32(b, 2), b.size()) << "file header states the file size";
        const std::uint32_t offset = le32(b, 10);
        EXPECT_EQ(le32(b, 14), 40u) << "info header";
        EXPECT_EQ(static_cast<std::int32_t>(le32(b, 18)), p.width);
        EXPECT_EQ(static_cast<std::int32_t>(le32(b, 22)), p.lines) << "positive: bottom-up rows";
        EXPECT_EQ(le16(b, 26), 1);
        const int bits = le16(b, 28);
        EXPECT_EQ(bits, p.bitsPerPixel);
        EXPECT_EQ(le32(b, 30), 0u) << "uncompressed";
        // Converts pixels per metre back to dots per inch: 300 dpi is stored as 11811, and 11811 x
        // 0.0254 = 299.9994 rounds to 300.
        EXPECT_EQ(std::lround(static_cast<std::int32_t>(le32(b, 38)) * 0.0254), p.xdpi);
        EXPECT_EQ(std::lround(static_cast<std::int32_t>(le32(b, 42)) * 0.0254), p.ydpi);
        // Row bytes rounded up to a multiple of 4: width 2480 at 1 bit needs 310 bytes, padded to
        // (2480 + 31) / 32 x 4 = 312.
        const std::size_t rowSize = (static_cast<std::size_t>(p.width) * bits + 31) / 32 * 4;
        ASSERT_EQ(offset + rowSize * static_cast<std::size_t>(p.lines), b.size());
        // Palette pages: a grey palette (1 bit: black, white) whose entries the pixels index.
        const std::size_t colours = bits <= 8 ? std::size_t{1} << bits : 0;
        // Colours is 2 for 1 bit, 256 for 8 bits and 0 for 24; each 4-byte entry (blue, green,
        // red, unused) follows the 54 header bytes, and only its first three bytes are compared.
        ASSERT_EQ(offset, 54u + colours * 4);
        std::vector<std::uint8_t> grey(colours);
        for (std::size_t i = 0; i < colours; ++i) {
            const std::uint8_t* e = &b[54 + i * 4];
            ASSERT_TRUE(e[0] == e[1] && e[1] == e[2]) << "palette entry " << i << " is not grey";
            grey[i] = e[0];
        }
        if (bits == 1) {
            ASSERT_TRUE(grey[0] == 0 && grey[1] == 255) << "index 0 black, 1 white";
        }

        Image decoded(p.width, p.lines, kindOf(bits));
        for (int y = 0; y < p.lines; ++y) {
            // Rows are stored bottom up: image row y is file row lines - 1 - y, so image row 0 is
            // the last row of the file.
            const std::uint8_t* src = &b[offset + rowSize * static_cast<std::size_t>(p.lines - 1 - y)];
            auto row = decoded.row(y);
            for (int x = 0; x < p.width; ++x) {
                if (bits == 1) {
                    // The file bit indexes the palette, where 0 is black; a dark entry sets the
                    // Image bit, where 1 is black, so polarity flips here.
                    const bool ink = grey[(src[x / 8] >> (7 - x % 8)) & 1] < 128;
                    if (ink)
                        row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
                } else if (bits == 8) {
                    row[x] = grey[src[x]];
                } else { // blue, green, red
                    // Bitmap colour is blue first; swapping the first and third bytes gives the
                    // Image's red-first order.
                    row[x * 3] = src[x * 3 + 2];
                    row[x * 3 + 1] = src[x * 3 + 1];
                    row[x * 3 + 2] = src[x * 3];
                }
            }
        }
        EXPECT_EQ(differingPixels(decoded, renderPage(pageLook(specOf(d), p.number))), 0);
    });
}

} // namespace
} // namespace sampledocs::test
