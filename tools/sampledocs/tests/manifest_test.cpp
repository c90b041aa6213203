// The manifest: it describes exactly the generated files with valid codes, survives a round trip,
// rejects malformed text, and the generator gives the same bytes every time.
#include "samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace sampledocs::test
{
namespace
{

TEST(Manifest, DescribesEveryGeneratedFileWithValidCodes)
{
    const Manifest& m = builtManifest();
    ASSERT_EQ(m.documents.size(), sampleSet().size());
    std::size_t pageFiles = 0;
    for (std::size_t i = 0; i < m.documents.size(); ++i) {
        const DocumentRecord& d = m.documents[i];
        SCOPED_TRACE(d.name);
        const DocumentSpec& s = sampleSet()[i];
        const auto& traits = traitsOf(s.encoding);
        EXPECT_EQ(d.name, s.name);
        EXPECT_EQ(d.number, static_cast<int>(i + 1));
        EXPECT_EQ(d.kind, static_cast<int>(s.kind));
        EXPECT_EQ(d.paperSize, static_cast<int>(s.paper));
        EXPECT_EQ(d.compression, static_cast<int>(traits.compression));
        EXPECT_EQ(d.comment, s.comment);
        EXPECT_EQ(d.date.front(), '\'');
        ASSERT_EQ(d.pages.size(), static_cast<std::size_t>(s.pages));
        for (const PageRecord& p : d.pages) {
            SCOPED_TRACE(p.file);
            const auto path = samplesDir() / p.file;
            ASSERT_TRUE(std::filesystem::is_regular_file(path));
            EXPECT_EQ(std::filesystem::file_size(path), p.bytes);
            EXPECT_EQ(p.format, static_cast<int>(traits.format));
            EXPECT_EQ(p.compression, d.compression);
            EXPECT_EQ(p.order, 1);
            const auto r = resolutionOf(p.resolutionCode);
            ASSERT_TRUE(r.has_value()) << "resolution code " << p.resolutionCode;
            // Fax TIFF files state 204 across for the 203 of the code.
            EXPECT_EQ(p.xdpi, r->xdpi == 203 && p.format == 1011 ? 204 : r->xdpi);
            EXPECT_EQ(p.ydpi, r->ydpi);
            const auto g = geometryOf(s.paper, s.resolutionCode);
            ASSERT_TRUE(g.has_value());
            EXPECT_EQ(p.width, g->width);
            EXPECT_EQ(p.lines, g->height);
            EXPECT_EQ(p.height, s.length == PageLength::Unknown ? 0 : p.lines)
                << "the header states the length";
            EXPECT_EQ(p.bitsPerPixel, traits.bitsPerPixel);
            if (p.format == static_cast<int>(DataFormat::HeaderlessCcitt)) {
                EXPECT_EQ(p.bitsPerPixel, 1);
                EXPECT_TRUE(p.compression == 1 || p.compression == 3 || p.compression == 5);
            }
            ++pageFiles;
        }
    }
    // Nothing else in the folder: every file is a page of the manifest, or the manifest.
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(samplesDir()))
        files += e.path().filename() != kManifestFileName;
    EXPECT_EQ(files, pageFiles);
}

TEST(Manifest, SampleSetCoversEveryCodingResolutionAndFormat)
{
    auto has = [](auto pred) { return std::any_of(sampleSet().begin(), sampleSet().end(), pred); };
    for (auto e : {PageEncoding::Mh, PageEncoding::Mr, PageEncoding::Mmr}) {
        for (int res : {0, 1, 2})
            EXPECT_TRUE(has([&](const DocumentSpec& d) {
                return d.encoding == e && d.resolutionCode == res && d.kind == DocKind::ReceivedFax &&
                       d.pages >= 3;
            })) << "fax coding "
                << static_cast<int>(e) << " resolution " << res;
        for (auto paper : {PaperSize::A4, PaperSize::A3})
            for (int res : {5, 7, 9, 10})
                EXPECT_TRUE(has([&](const DocumentSpec& d) {
                    return d.encoding == e && d.paper == paper && d.resolutionCode == res && d.pages >= 2;
                })) << "scan coding "
                    << static_cast<int>(e) << " resolution " << res;
    }
    for (auto e : {PageEncoding::Mh, PageEncoding::Mmr})
        EXPECT_TRUE(has([&](const DocumentSpec& d) {
            return d.encoding == e && d.length == PageLength::Unknown;
        })) << "a fax of unknown length in coding "
            << static_cast<int>(e);
    for (const auto& t : kEncodingTraits)
        EXPECT_TRUE(has([&](const DocumentSpec& d) { return d.encoding == t.encoding && d.pages >= 2; }));
}

TEST(Manifest, RoundTripKeepsEveryField)
{
    Manifest m;
    DocumentRecord d;
    d.number = 7;
    d.name = "x";
    d.kind = 3;
    d.paperSize = 21;
    d.compression = 5;
    d.date = "'26/11/01 09:15:30";
    d.comment = "%CL123-456%Invoice = 3; paid";
    d.remark = " 030 1234 ";
    d.pages.push_back(PageRecord{1, "x-1.mmr", 1001, 1728, 1143, 1143, 5, 1, 0, 1, 203, 98, 12345});
    d.pages.push_back(PageRecord{2, "x-2.mmr", 1001, 1728, 0, 2000, 5, 1, -10, 1, 305, 293, 1});
    m.documents.push_back(d);

    std::stringstream s;
    writeManifest(s, m);
    const Manifest back = readManifest(s);
    ASSERT_EQ(back.documents.size(), 1u);
    const auto& b = back.documents[0];
    EXPECT_EQ(b.number, 7);
    EXPECT_EQ(b.date, d.date);
    EXPECT_EQ(b.comment, d.comment);
    EXPECT_EQ(b.remark, d.remark) << "values keep their blanks";
    ASSERT_EQ(b.pages.size(), 2u);
    EXPECT_EQ(b.pages[1].resolutionCode, -10);
    EXPECT_EQ(b.pages[1].height, 0);
    EXPECT_EQ(b.pages[1].lines, 2000);
    EXPECT_EQ(b.pages[0].bytes, 12345u);
    EXPECT_EQ(b.pages[0].file, "x-1.mmr");
}

TEST(Manifest, RejectsMalformedText)
{
    const std::string page =
        "[document.1.page.1]\nfile=a\nformat=1001\nwidth=1\nheight=1\nlines=1\ncompression=5\n"
        "order=1\nresolution=0\nbits=1\nxdpi=203\nydpi=98\nbytes=1\n";
    const std::string doc = "[document.1]\nname=a\nnumber=1\nkind=3\npaper_size=21\ncompression=5\n"
                            "pages=1\ndate=d\ncomment=c\nremark=r\n";
    const std::string good = "[samples]\ndocuments=1\n" + doc + page;
    {
        std::istringstream in(good);
        EXPECT_EQ(readManifest(in).documents.size(), 1u);
    }
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"no [samples]", doc + page},
        {"missing document section", "[samples]\ndocuments=2\n" + doc + page},
        {"missing page section", "[samples]\ndocuments=1\n" + doc},
        {"missing key", "[samples]\ndocuments=1\n" + doc + page.substr(0, page.find("bytes="))},
        {"not a number", "[samples]\ndocuments=1x\n" + doc + page},
        {"key outside a section", "documents=1\n"},
        {"unterminated section", "[samples\ndocuments=1\n"},
        {"line without =", "[samples]\ndocuments\n"},
        {"carriage return inside a value",
         "[samples]\ndocuments=1\n" + std::string(doc).replace(doc.find("name=a"), 6, "name=a\rb") + page},
        {"page count out of range",
         "[samples]\ndocuments=1\n" + std::string(doc).replace(doc.find("pages=1"), 7, "pages=0") + page},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        EXPECT_THROW(readManifest(in), std::runtime_error) << c.what;
    }
}

TEST(Manifest, GenerationIsDeterministic)
{
    // Regenerate one document of each format family and compare bytes with the build's output.
    char dir[] = "/tmp/sampledocs-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::filesystem::path tmp = dir;
    const Manifest& built = builtManifest();
    for (std::string_view name :
         {"fax-mr-standard", "scan-tiff-g4-a4-300", "scan-jpeg-grey-a4-200", "scan-dib-colour-a4-100"}) {
        SCOPED_TRACE(std::string(name));
        const auto it = std::find_if(built.documents.begin(), built.documents.end(),
                                     [&](const DocumentRecord& d) { return d.name == name; });
        ASSERT_NE(it, built.documents.end());
        const DocumentSpec& wanted = specOf(*it);
        const Manifest again = generateDocuments(tmp, std::span(&wanted, 1), it->number);
        ASSERT_EQ(again.documents.size(), 1u);
        EXPECT_EQ(again.documents[0].date, it->date);
        for (const auto& p : it->pages)
            EXPECT_EQ(readBytes(tmp / p.file), readBytes(samplesDir() / p.file)) << p.file;
    }
    std::filesystem::remove_all(tmp);
}

} // namespace
} // namespace sampledocs::test
