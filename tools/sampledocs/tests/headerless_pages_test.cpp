// Headerless CCITT pages: their framing read bit by bit without libtiff, and their pixels decoded
// by libtiff from the code stream wrapped in a TIFF header by the test.
#include "samples.h"
#include "tiff_memory.h"

#include <gtest/gtest.h>

#include <optional>

namespace sampledocs::test
{
namespace
{

// One EOL found in a code stream: where its final 1 bit lies and, in T.4 two-dimensional coding,
// the tag bit after it.
struct Eol {
    std::size_t endBit; // index of the EOL's final bit, counting from the first bit of the stream
    std::optional<int> tag;
    bool dataBefore; // a 1 bit (other than an EOL or tag) came between the previous EOL and this
};

struct Framing {
    std::vector<Eol> eols;
    bool firstCodeIsEol = false;
    std::size_t bitsAfterLast = 0; // bits after the last EOL (and its tag)
    bool onesAfterLast = false;
};

// Finds every EOL (eleven or more 0 bits, then a 1; no other code has more than ten 0 bits in a
// row, fill bits included only before an EOL).  The stream's first bit is the most significant bit
// of its first byte.
Framing scanEols(const std::vector<std::uint8_t>& s, bool twoDimensional)
{
    Framing f;
    std::size_t zeros = 0;
    bool data = false, sawOne = false;
    const std::size_t total = s.size() * 8;
    for (std::size_t i = 0; i < total; ++i) {
        const int bit = (s[i / 8] >> (7 - i % 8)) & 1;
        if (bit == 0) {
            ++zeros;
            continue;
        }
        if (zeros >= 11) {
            if (!sawOne)
                f.firstCodeIsEol = true;
            Eol e{i, std::nullopt, data};
            if (twoDimensional && i + 1 < total) {
                ++i;
                e.tag = (s[i / 8] >> (7 - i % 8)) & 1;
            }
            f.eols.push_back(e);
            data = false;
        } else {
            data = true;
        }
        sawOne = true;
        zeros = 0;
    }
    if (!f.eols.empty()) {
        const std::size_t last = f.eols.back().endBit + (f.eols.back().tag ? 1 : 0);
        f.bitsAfterLast = total - 1 - last;
        f.onesAfterLast = data;
    }
    return f;
}

struct HeaderlessPage {
    const DocumentRecord* doc;
    const PageRecord* page;
};

std::vector<HeaderlessPage> headerlessPages(int compression)
{
    std::vector<HeaderlessPage> out;
    for (const auto& d : builtManifest().documents)
        for (const auto& p : d.pages)
            if (p.format == static_cast<int>(DataFormat::HeaderlessCcitt) && p.compression == compression)
                out.push_back({&d, &p});
    return out;
}

std::string where(const HeaderlessPage& hp)
{
    return hp.doc->name + " page " + std::to_string(hp.page->number);
}

TEST(HeaderlessPages, T4FramingHasAlignedEolsBeforeEveryLineAndRtc)
{
    for (int compression : {static_cast<int>(Compression::Mh), static_cast<int>(Compression::Mr)}) {
        const bool twoD = compression == static_cast<int>(Compression::Mr);
        const auto pages = headerlessPages(compression);
        ASSERT_FALSE(pages.empty());
        for (const auto& hp : pages) {
            SCOPED_TRACE(where(hp));
            const Framing f = scanEols(readBytes(samplesDir() / hp.page->file), twoD);
            ASSERT_TRUE(f.firstCodeIsEol);
            const auto lines = static_cast<std::size_t>(hp.page->lines);
            ASSERT_EQ(f.eols.size(), lines + 6) << "one EOL per line, then the six of RTC";

            // One line in K is coded one-dimensionally: K = 2 at standard resolution, else 4.
            const std::size_t k = hp.page->ydpi <= 100 ? 2 : 4;
            for (std::size_t i = 0; i <= lines; ++i) {
                const Eol& e = f.eols[i];
                ASSERT_EQ(e.endBit % 8, 7u) << "EOL " << i << " does not end on a byte boundary";
                ASSERT_EQ(e.dataBefore, i != 0) << "line " << i;
                if (i == lines)
                    break; // the first EOL of RTC
                if (twoD) {
                    ASSERT_EQ(*e.tag, i % k == 0 ? 1 : 0) << "tag of line " << i;
                }
            }
            for (std::size_t i = lines; i < lines + 6; ++i) {
                EXPECT_EQ(f.eols[i].dataBefore, i == lines) << "RTC is six EOLs in a row";
                if (twoD) {
                    EXPECT_EQ(*f.eols[i].tag, 1) << "RTC in two-dimensional coding is EOL+1";
                }
            }
            EXPECT_FALSE(f.onesAfterLast);
            EXPECT_LT(f.bitsAfterLast, 8u) << "nothing but padding to the byte after RTC";
        }
    }
}

TEST(HeaderlessPages, T6PagesEndWithEofbAndHaveNoOtherEol)
{
    const auto pages = headerlessPages(static_cast<int>(Compression::Mmr));
    ASSERT_FALSE(pages.empty());
    for (const auto& hp : pages) {
        SCOPED_TRACE(where(hp));
        const Framing f = scanEols(readBytes(samplesDir() / hp.page->file), false);
        ASSERT_EQ(f.eols.size(), 2u);
        EXPECT_TRUE(f.eols[0].dataBefore);
        EXPECT_EQ(f.eols[1].endBit, f.eols[0].endBit + 12) << "EOFB is two EOLs back to back";
        EXPECT_FALSE(f.onesAfterLast);
        EXPECT_LT(f.bitsAfterLast, 8u);
    }
}

// Puts a bare code stream into a TIFF of the manifest's size and decodes it with libtiff.
Image decodeWrapped(const std::vector<std::uint8_t>& stream, const PageRecord& page,
                    std::vector<std::string>& msgs)
{
    TiffMessages collector;
    MemoryTiff file;
    {
        TiffPtr tif = file.open("w");
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.lines));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(page.lines));
        if (page.compression == static_cast<int>(Compression::Mmr)) {
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        } else {
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
            TIFFSetField(
                t, TIFFTAG_GROUP3OPTIONS,
                GROUP3OPT_FILLBITS |
                    (page.compression == static_cast<int>(Compression::Mr) ? GROUP3OPT_2DENCODING : 0));
        }
        EXPECT_EQ(TIFFWriteRawStrip(t, 0, const_cast<std::uint8_t*>(stream.data()),
                                    static_cast<tmsize_t>(stream.size())),
                  static_cast<tmsize_t>(stream.size()));
    }
    Image out(page.width, page.lines, PixelKind::Bilevel);
    TiffPtr tif = file.open("r");
    const tmsize_t got =
        TIFFReadEncodedStrip(tif.get(), 0, out.bits.data(), static_cast<tmsize_t>(out.bits.size()));
    EXPECT_EQ(got, static_cast<tmsize_t>(out.bits.size()));
    msgs = collector.take();
    return out;
}

TEST(HeaderlessPages, DecodeToTheSynthesisedPage)
{
    std::size_t checked = 0;
    for (int compression : {1, 3, 5}) {
        for (const auto& hp : headerlessPages(compression)) {
            SCOPED_TRACE(where(hp));
            const auto& wanted = specOf(*hp.doc);
            std::vector<std::string> msgs;
            const Image decoded = decodeWrapped(readBytes(samplesDir() / hp.page->file), *hp.page, msgs);
            EXPECT_TRUE(msgs.empty()) << msgs.front();
            const Image source = renderPage(pageLook(wanted, hp.page->number));
            EXPECT_EQ(differingPixels(decoded, source), 0);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
}

TEST(HeaderlessPages, PagesOfADocumentDiffer)
{
    const auto& doc = builtManifest().documents.front();
    ASSERT_GE(doc.pages.size(), 2u);
    EXPECT_NE(readBytes(samplesDir() / doc.pages[0].file), readBytes(samplesDir() / doc.pages[1].file));
}

} // namespace
} // namespace sampledocs::test
