// The backend's parts that need no scanner: the configuration file, the state file of fetched
// documents and the page reader on small TIFF pages written here.
#include "config.h"
#include "fetched_state.h"
#include "page_reader.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace paperwell;

namespace
{

// Makes a fresh folder under /tmp for one test and removes it, with everything written inside,
// when the object goes out of scope.
class TempFolder
{
  public:
    TempFolder()
    {
        // The pattern must be a writable array: mkdtemp replaces the six trailing X characters in
        // place.
        char pattern[] = "/tmp/sane-unit-XXXXXX";
        // mkdtemp returns a pointer into the local pattern, so it is copied into path_ before the
        // constructor returns.
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Each field goes straight into the TIFF tag of the same meaning in writePage.
struct PageShape {
    uint32_t width, height;
    uint16_t bits, samples, photometric, compression;
};

// Writes a page whose line y holds the octets (y * 7 + x) & 0xFF, so every line differs.
std::string writePage(const std::string& folder, const char* name, const PageShape& s)
{
    const std::string path = folder + "/" + name;
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds the whole page.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.height);
    // Unequal x and y resolutions let the test tell xdpi from ydpi: 200 and 100.
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 100.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // libtiff derives the octets per line from width, bits and samples: 13 one-bit pixels need 2
    // octets, and 5 RGB pixels of 8 bits need 15.
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < s.height; ++y) {
        for (size_t x = 0; x < line.size(); ++x)
            line[x] = static_cast<uint8_t>(y * 7 + x);
        // Sample 0 because planes are interleaved; lines are written in order from the top.
        TIFFWriteScanline(t, line.data(), y, 0);
    }
    TIFFClose(t);
    return path;
}

// Reads the whole frame through chunks of `chunk` octets.
std::vector<uint8_t> readAll(PageReader& r, size_t chunk)
{
    std::vector<uint8_t> data, buffer(chunk);
    std::string error;
    // The loop stops on 0 (end of page) or on a negative count (failure), and the error text is
    // checked after it.
    for (long n; (n = r.read(buffer.data(), buffer.size(), error)) > 0;)
        data.insert(data.end(), buffer.begin(), buffer.begin() + n);
    EXPECT_EQ(error, "");
    return data;
}

// Each case writes one page, opens it, checks the layout the reader reports, then reads every
// octet back and compares it with the pattern writePage stored, complemented where the file's
// polarity is the opposite of SANE's.
TEST(PageReader, DeliversEachLayoutInSaneConventions)
{
    TempFolder dir;
    struct Case {
        const char* name;
        PageShape shape;
        PageKind kind;
        int32_t bytesPerLine;
        bool inverted; // the file's polarity is the opposite of SANE's
    } cases[] = {
        {"fax.tif",
         {13, 5, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4},
         PageKind::lineart,
         2,
         false},
        {"bitmap-black0.tif",
         {16, 4, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE},
         PageKind::lineart,
         2,
         true},
        {"grey.tif", {9, 6, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE}, PageKind::grey, 9, false},
        {"grey-white0.tif", {9, 6, 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW}, PageKind::grey, 9, true},
        {"colour.tif", {5, 3, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE}, PageKind::colour, 15, false},
    };
    for (const Case& c : cases) {
        // Tags any failure below with the case's file name.
        SCOPED_TRACE(c.name);
        const std::string path = writePage(dir.path(), c.name, c.shape);
        PageReader r;
        std::string error;
        // A failed open ends the whole test, skipping the cases after it.
        ASSERT_TRUE(r.open(path, error)) << error;
        EXPECT_EQ(r.layout().kind, c.kind);
        EXPECT_EQ(r.layout().width, static_cast<int32_t>(c.shape.width));
        EXPECT_EQ(r.layout().height, static_cast<int32_t>(c.shape.height));
        EXPECT_EQ(r.layout().bytesPerLine, c.bytesPerLine);
        EXPECT_EQ(r.layout().xdpi, 200);
        EXPECT_EQ(r.layout().ydpi, 100);
        // Chunks of 3 octets cut across every line boundary.
        const std::vector<uint8_t> data = readAll(r, 3);
        // For the colour case that is 15 x 3 = 45 octets.
        ASSERT_EQ(data.size(), static_cast<size_t>(c.bytesPerLine) * c.shape.height);
        for (uint32_t y = 0; y < c.shape.height; ++y)
            for (int32_t x = 0; x < c.bytesPerLine; ++x) {
                uint8_t want = static_cast<uint8_t>(y * 7 + static_cast<uint32_t>(x));
                // For the bitmap-black0 and grey-white0 cases the reader is expected to complement
                // every octet.
                if (c.inverted)
                    want = static_cast<uint8_t>(~want);
                uint8_t got = data[y * static_cast<size_t>(c.bytesPerLine) + static_cast<size_t>(x)];
                // The bits after a bitmap line's last pixel carry nothing.
                if (c.kind == PageKind::lineart && x == c.bytesPerLine - 1 && c.shape.width % 8 != 0) {
                    // For width 13, 13 % 8 = 5 and 0xFF << 3 cut to eight bits is 0xF8, which
                    // keeps the five pixel bits of the last octet.
                    const uint8_t used = static_cast<uint8_t>(0xFF << (8 - c.shape.width % 8));
                    want &= used;
                    got &= used;
                }
                // ASSERT stops this case at the first wrong octet instead of reporting every
                // following one.
                ASSERT_EQ(got, want) << "line " << y << " octet " << x;
            }
        // After read has returned 0 the reader must report the end of the page.
        EXPECT_TRUE(r.atEnd());
    }
}

// A 16-bit grey page opens as a TIFF but has no layout the reader delivers; a text file is no TIFF
// at all.
TEST(PageReader, RefusesWhatItCannotDeliver)
{
    TempFolder dir;
    std::string error;
    PageReader r;
    const std::string deep =
        writePage(dir.path(), "deep.tif", {4, 4, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE});
    // The same reader object is reused for both opens.
    EXPECT_FALSE(r.open(deep, error));
    EXPECT_NE(error.find("layout"), std::string::npos) << error;
    error.clear();
    // The temporary stream writes and closes at the end of the statement, so the file is complete
    // before open.
    std::ofstream(dir.path() + "/junk.tif") << "no TIFF at all";
    EXPECT_FALSE(r.open(dir.path() + "/junk.tif", error));
    EXPECT_FALSE(r.isOpen());
    EXPECT_FALSE(error.empty());
}

// A grey page whose strip claims 200 x 400 octets while the file ends after half of them.
std::string writeCutPage(const std::string& folder)
{
    // The file is built octet by octet so that its strip can claim more data than the file holds.
    constexpr uint32_t kWidth = 200, kHeight = 400;
    // II marks little-endian order and '*' starts the magic 42; the zero octet is appended
    // separately because a C string literal would end at it.
    std::string file = "II*";
    file += '\0';
    // Little-endian: the low octet goes first.
    auto u16 = [&](uint32_t v) {
        file += static_cast<char>(v & 0xFF);
        file += static_cast<char>(v >> 8);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // The first directory starts right after the 8-octet header.
    u32(8);
    // The strip offset 8 + 2 + 9 * 12 + 4 = 122 points just past the directory: header, entry
    // count, nine 12-octet entries and the next-directory offset.
    const uint32_t entries[][3] = {
        // tag, type (3 short, 4 long), value
        {256, 4, kWidth}, {257, 4, kHeight}, {258, 3, 8},
        {259, 3, 1},      {262, 3, 1},       {273, 4, 8 + 2 + 9 * 12 + 4},
        {277, 3, 1},      {278, 4, kHeight}, {279, 4, kWidth * kHeight},
    };
    // The count must match the nine rows of entries.
    u16(9);
    for (const auto& e : entries) {
        u16(e[0]);
        u16(e[1]);
        u32(1);
        // A short value fills the first two octets of the four-octet value field; the other two
        // are zero.
        if (e[1] == 3) {
            u16(e[2]);
            u16(0);
        } else {
            u32(e[2]);
        }
    }
    // A next-directory offset of zero ends the chain: one page.
    u32(0);
    // Only 40000 of the 80000 octets the strip claims are written.
    file.append(kWidth * kHeight / 2, '\x40');
    const std::string path = folder + "/cut.tif";
    // Binary mode keeps the octets exactly as built.
    std::ofstream(path, std::ios::binary) << file;
    return path;
}

TEST(PageReader, DataThatBreaksOffIsAnErrorNotAShortPage)
{
    TempFolder dir;
    PageReader r;
    std::string error;
    // The page's header is whole: it opens, and the break shows while its lines are read.
    ASSERT_TRUE(r.open(writeCutPage(dir.path()), error)) << error;
    std::vector<uint8_t> buffer(4096);
    long n = 0;
    size_t total = 0;
    while ((n = r.read(buffer.data(), buffer.size(), error)) > 0)
        total += static_cast<size_t>(n);
    // A cut page must end with -1, not with 0 as a complete page would.
    EXPECT_EQ(n, -1) << "the page ended quietly after " << total << " octets";
    EXPECT_NE(error.find("cannot be decoded"), std::string::npos) << error;
    // Fewer octets than the whole page came out before the failure.
    EXPECT_LT(total, 200u * 400u);
}

TEST(Config, ReadsTheSettingsAndNamesWhatItDoesNotUnderstand)
{
    // Comments are dropped, including one after a value, and a name after the address may contain
    // spaces.
    const Config c = parseConfig("# comment\n"
                                 "store /srv/store   # trailing comment\n"
                                 "hosts /etc/hosts.paperwell\n"
                                 "resolve\n"
                                 "register 10.0.0.5 Front desk\n"
                                 "register 10.0.0.6\n"
                                 "colour yes\n",
                                 "paperwell.conf");
    EXPECT_EQ(c.store, "/srv/store");
    EXPECT_EQ(c.hostsFile.value_or(""), "/etc/hosts.paperwell");
    EXPECT_TRUE(c.resolve);
    // The register line with only an address yields no registration, only a problem.
    ASSERT_EQ(c.registrations.size(), 1u);
    EXPECT_EQ(c.registrations[0].first, "10.0.0.5");
    EXPECT_EQ(c.registrations[0].second, "Front desk");
    ASSERT_EQ(c.problems.size(), 2u);
    // Problems carry the given file name and the line number counted from 1, comment lines
    // included.
    EXPECT_EQ(c.problems[0], "paperwell.conf:6: register wants an address and a name");
    EXPECT_EQ(c.problems[1], "paperwell.conf:7: not understood: colour yes");
}

TEST(Config, TheFirstFolderOfSaneConfigDirThatHoldsTheFileCounts)
{
    TempFolder a, b, fallback;
    std::ofstream(b.path() + "/paperwell.conf") << "store /from/b\n";
    std::ofstream(fallback.path() + "/paperwell.conf") << "store /from/default\n";
    // The variable lists folders separated by colons; a holds no file, so b's is read.
    setenv("SANE_CONFIG_DIR", (a.path() + ":" + b.path()).c_str(), 1);
    EXPECT_EQ(readConfig(fallback.path()).store, "/from/b");
    // Without a trailing colon the default folder is not searched.
    setenv("SANE_CONFIG_DIR", a.path().c_str(), 1);
    // With no file found the store setting stays empty.
    EXPECT_EQ(readConfig(fallback.path()).store, "");
    // A trailing colon adds the default folder to the end of the search.
    setenv("SANE_CONFIG_DIR", (a.path() + ":").c_str(), 1);
    EXPECT_EQ(readConfig(fallback.path()).store, "/from/default");
    unsetenv("SANE_CONFIG_DIR");
    EXPECT_EQ(readConfig(fallback.path()).store, "/from/default");
}

TEST(FetchedSet, KeepsTheDocumentsOfEachMailboxAcrossRuns)
{
    TempFolder dir;
    // None of these folders exist yet: add must create them.
    const std::string folder = dir.path() + "/state/paperwell/sane";
    {
        // The address and the third argument select the set; the second set below with 2 does not
        // see this one's documents.
        FetchedSet s(folder, "10.0.0.5", 1);
        s.load();
        EXPECT_FALSE(s.contains(3));
        std::string error;
        ASSERT_TRUE(s.add(3, error)) << error;
        ASSERT_TRUE(s.add(12, error)) << error;
    }
    FetchedSet again(folder, "10.0.0.5", 1), other(folder, "10.0.0.5", 2);
    again.load();
    other.load();
    EXPECT_TRUE(again.contains(3));
    EXPECT_TRUE(again.contains(12));
    EXPECT_FALSE(other.contains(3));
    std::ifstream in(again.path());
    std::stringstream text;
    text << in.rdbuf();
    // Numbers are stored one per line in the order they were added.
    EXPECT_EQ(text.str(), "3\n12\n");
    // Only the state file itself remains: no temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A damaged line is skipped, not taken for a document.
    std::ofstream(again.path(), std::ios::app) << "x7\n9\n";
    // load reads the file again; the line x7 is skipped and 9 is kept.
    again.load();
    EXPECT_TRUE(again.contains(9));
    EXPECT_FALSE(again.contains(7));
}

TEST(FetchedSet, ADocumentIsKnownByItsNumberAndDate)
{
    TempFolder dir;
    FetchedSet s(dir.path(), "10.0.0.5", 1);
    std::string error;
    // A document added with a date matches only that number with that same date.
    ASSERT_TRUE(s.add(5, "'26/11/03 10:14", error)) << error;
    EXPECT_TRUE(s.contains(5, "'26/11/03 10:14"));
    // The scanner gave the number to a later document: that one is new.
    EXPECT_FALSE(s.contains(5, "'26/12/01 08:00"));
    // A line of an earlier file without a date stands for its number at any date.
    std::ofstream(s.path(), std::ios::app) << "6\n";
    // A new set reads the appended dateless line from the file.
    FetchedSet again(dir.path(), "10.0.0.5", 1);
    again.load();
    EXPECT_TRUE(again.contains(5, "'26/11/03 10:14"));
    EXPECT_TRUE(again.contains(6, "'26/12/01 08:00"));
}

TEST(FetchedSet, AFolderThatCannotBeMadeIsAnErrorAndTheSetStaysAsItWas)
{
    TempFolder dir;
    std::ofstream(dir.path() + "/file") << "in the way";
    // A plain file stands where a folder would have to be made.
    FetchedSet s(dir.path() + "/file/sub", "10.0.0.5", 1);
    std::string error;
    EXPECT_FALSE(s.add(4, error));
    EXPECT_FALSE(error.empty());
    // The failed add leaves the number out of the set.
    EXPECT_FALSE(s.contains(4));
}

TEST(FetchedSet, StateFolderFollowsTheBaseDirectoryRules)
{
    // An absolute XDG_STATE_HOME is used as given, a relative one is ignored in favour of
    // HOME/.local/state, as the XDG base directory rules require.
    setenv("XDG_STATE_HOME", "/x/state", 1);
    EXPECT_EQ(stateFolder(), "/x/state/paperwell/sane");
    setenv("XDG_STATE_HOME", "relative", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(stateFolder(), "/home/u/.local/state/paperwell/sane");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(stateFolder(), "/home/u/.local/state/paperwell/sane");
}

} // namespace
