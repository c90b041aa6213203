// The parts of boxtool that need no scanner: the command line, the exit codes, JSON, output names
// and the temporary-name-and-rename of fetched files.
#include <gtest/gtest.h>

#include "arguments.h"
#include "json.h"
#include "output.h"
#include "password.h"
#include "pdf.h"
#include "progress.h"
#include "results.h"

#include <boxclient.h>

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace boxtool;

namespace
{

// Splits on any run of whitespace, so repeated blanks never yield empty words, and an empty line
// gives an empty vector; this is how the "" case in UsageErrors reaches the parser with no
// arguments at all.
std::vector<std::string> split(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::string readFile(const fs::path& p)
{
    // Binary mode keeps bytes such as "\r" as written, so the comparisons with readFile see
    // exactly what the stream wrote.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A private folder, removed at the end.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp rewrites the six X characters in place, so the template must be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/boxtool-test-XXXXXX";
        // The returned pointer points into pattern, which dies at the end of the constructor, so
        // it is copied into path here.
        path = mkdtemp(pattern);
    }
    // remove_all also deletes whatever a test left inside, so the tests need no cleanup of their
    // own.
    ~TempDir() { fs::remove_all(path); }
    // Every entry of the folder, hidden ones too.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path))
            names.push_back(e.path().filename());
        // directory_iterator gives no fixed order, so the names are sorted before they are
        // compared with a literal vector.
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

// ----- command line --------------------------------------------------------------------------

TEST(BoxtoolArguments, AcceptedCommandLines)
{
    // Each row pairs a command line with the command, device, box and document numbers it must
    // yield. The rows show that "--store" may come before the command, that the value of "--drop"
    // is not taken as a document, that words after "--" are documents, and that "--help" turns any
    // line into Command::help with no device and box 0.
    struct Case {
        const char* line;
        Command command;
        const char* device;
        int32_t box;
        std::vector<int32_t> docs;
    } cases[] = {
        {"devices", Command::devices, "", 0, {}},
        {"devices --json --resolve", Command::devices, "", 0, {}},
        {"--store /tmp/s boxes 10.77.0.11", Command::boxes, "10.77.0.11", 0, {}},
        {"docs office 12", Command::docs, "office", 12, {}},
        {"fetch 10.77.0.11 1 3 4 -o out", Command::fetch, "10.77.0.11", 1, {3, 4}},
        {"fetch 10.77.0.11 1 --all --format=jpeg --quality 80", Command::fetch, "10.77.0.11", 1, {}},
        {"delete 10.77.0.11 2 1", Command::remove, "10.77.0.11", 2, {1}},
        {"local 10.77.0.11 2", Command::local, "10.77.0.11", 2, {}},
        {"local 10.77.0.11 2 --drop 5", Command::local, "10.77.0.11", 2, {}},
        {"fetch x 1 -- 7", Command::fetch, "x", 1, {7}},
        {"fetch 10.77.0.11 1 2 --format pdf --trace t.log", Command::fetch, "10.77.0.11", 1, {2}},
        {"fetch 10.77.0.11 1 2 --format keep --password-file pw", Command::fetch, "10.77.0.11", 1, {2}},
        {"watch 10.77.0.11 3 --interval 5 --delete-after --exec=notify", Command::watch, "10.77.0.11", 3, {}},
        {"fetch 10.77.0.11 1 --help", Command::help, "", 0, {}},
        {"--version", Command::version, "", 0, {}},
    };
    for (const Case& c : cases) {
        // The text after << is only evaluated when the assertion fails, which is the only case in
        // which the variant holds the error string.
        auto parsed = parseArguments(split(c.line));
        ASSERT_TRUE(std::holds_alternative<Invocation>(parsed))
            << c.line << ": " << std::get<std::string>(parsed);
        const Invocation& inv = std::get<Invocation>(parsed);
        EXPECT_EQ(inv.command, c.command) << c.line;
        EXPECT_EQ(inv.device, c.device) << c.line;
        EXPECT_EQ(inv.box, c.box) << c.line;
        EXPECT_EQ(inv.docs, c.docs) << c.line;
    }
}

TEST(BoxtoolArguments, OptionValuesReachTheInvocation)
{
    // "--register" is given once with a separate value and once with "="; both forms must be
    // accepted, and the pairs keep command-line order, so index 1 is the second one.
    auto parsed = parseArguments(split("fetch 10.77.0.11 1 --all -o dir --format bmp --force --keep-local "
                                       "--password-env PW --hosts h.txt --register 10.77.0.11=office "
                                       "--register=10.77.0.12=archive --store s --json"));
    ASSERT_TRUE(std::holds_alternative<Invocation>(parsed)) << std::get<std::string>(parsed);
    const Invocation& inv = std::get<Invocation>(parsed);
    EXPECT_TRUE(inv.all);
    EXPECT_EQ(inv.outDir, "dir");
    EXPECT_EQ(inv.format, Format::bmp);
    // perPage is not given on this line: choosing the bmp format alone must set it.
    EXPECT_TRUE(inv.perPage) << "bitmap output is one file per page";
    EXPECT_TRUE(inv.force && inv.keepLocal && inv.json);
    EXPECT_EQ(inv.passwordEnv.value_or(""), "PW");
    EXPECT_EQ(inv.hostsFile.value_or(""), "h.txt");
    EXPECT_EQ(inv.store.value_or(""), "s");
    ASSERT_EQ(inv.registrations.size(), 2u);
    EXPECT_EQ(inv.registrations[1].first, "10.77.0.12");
    EXPECT_EQ(inv.registrations[1].second, "archive");

    // Options that are valid only for watch are checked here, together with a PDF format, which
    // must leave perPage off.
    parsed = parseArguments(split("watch office 2 --interval 30 --delete-after --exec=notify --format pdf "
                                  "--password-file pw --trace t.log"));
    ASSERT_TRUE(std::holds_alternative<Invocation>(parsed)) << std::get<std::string>(parsed);
    const Invocation& watch = std::get<Invocation>(parsed);
    EXPECT_EQ(watch.interval, 30);
    EXPECT_TRUE(watch.deleteAfter);
    EXPECT_EQ(watch.exec.value_or(""), "notify");
    EXPECT_EQ(watch.format, Format::pdf);
    EXPECT_FALSE(watch.perPage) << "a PDF is one file per document";
    EXPECT_EQ(watch.passwordFile.value_or(""), "pw");
    EXPECT_EQ(watch.trace.value_or(""), "t.log");
}

TEST(BoxtoolArguments, UsageErrors)
{
    // Every line must be refused. The list covers a missing or surplus device, box or document; a
    // box that is not a number, is negative, or does not fit in int32_t; documents together with
    // --all; formats and compressions that do not go together; quality outside 1 to 100 and
    // interval outside 1 to 86400; malformed --register addresses; options given twice or without
    // their value; and watch-only options used with fetch.
    const char* lines[] = {
        "",
        "scan 10.77.0.11",
        "boxes",
        "docs 10.77.0.11",
        "docs 10.77.0.11 1 2",
        "docs 10.77.0.11 one",
        "docs 10.77.0.11 -1",
        "docs 10.77.0.11 99999999999",
        "fetch 10.77.0.11 1",
        "fetch 10.77.0.11 1 3 --all",
        "fetch 10.77.0.11 1 x",
        "fetch 10.77.0.11 1 3 --format gif",
        "fetch 10.77.0.11 1 3 --format jpeg --compression mmr",
        "fetch 10.77.0.11 1 3 --per-page --compression mr",
        "fetch 10.77.0.11 1 3 --quality 0",
        "fetch 10.77.0.11 1 3 --quality 101",
        "fetch 10.77.0.11 1 3 -o",
        "delete 10.77.0.11 1",
        "docs 10.77.0.11 1 --all",
        "boxes 10.77.0.11 --drop 3",
        "local 10.77.0.11 1 3 --drop 3",
        "devices --hosts h --resolve",
        "devices --password-env A --password-file f",
        "devices --register 10.77.0=office",
        "devices --register 10.77.0.300=office",
        "devices --register 10.77.0.1=",
        "devices --password",
        "devices --json=yes",
        "devices -x",
        "devices --trace",
        "watch 10.77.0.11",
        "watch 10.77.0.11 1 3",
        "watch 10.77.0.11 1 --all",
        "watch 10.77.0.11 1 --force",
        "watch 10.77.0.11 1 --interval 0",
        "watch 10.77.0.11 1 --interval 86401",
        "watch 10.77.0.11 1 --interval soon",
        "watch 10.77.0.11 1 --exec",
        "fetch 10.77.0.11 1 3 --delete-after",
        "fetch 10.77.0.11 1 3 --interval 5",
        "fetch 10.77.0.11 1 3 --format pdf --per-page",
        "fetch 10.77.0.11 1 3 --format pdf --compression mmr",
    };
    for (const char* line : lines) {
        auto parsed = parseArguments(split(line));
        // Only the kind of result is checked; the wording of each message is not.
        EXPECT_TRUE(std::holds_alternative<std::string>(parsed)) << "accepted: '" << line << "'";
    }
}

TEST(BoxtoolArguments, AddressesAreFourDecimalOctets)
{
    // parseAddress fills the four octets in order; index 0 holds the first number written.
    uint8_t o[4];
    ASSERT_TRUE(parseAddress("10.77.0.255", o));
    EXPECT_EQ(o[0], 10);
    EXPECT_EQ(o[3], 255);
    // Refused: three or five parts, an octet above 255, an empty part, letters, a trailing blank,
    // the empty string and a part longer than three digits.
    for (const char* bad :
         {"10.77.0", "10.77.0.1.2", "10.77.0.256", "10..0.1", "a.b.c.d", "10.77.0.1 ", "", "1234.1.1.1"})
        EXPECT_FALSE(parseAddress(bad, o)) << bad;
}

TEST(BoxtoolArguments, FetchOptionsForTheLibrary)
{
    using Options = std::map<int32_t, int32_t>;
    // Each row gives the complete set of library options expected for one command line. Plain
    // fetches set three TIFF compression options; --keep-local adds MBX_OPT_DELETE_LOCAL with 0;
    // --per-page and the bitmap formats switch to the image format and image compression options;
    // --quality adds MBX_OPT_JPEG_QUALITY with the given number.
    struct Case {
        const char* line;
        Options expected;
    } cases[] = {
        {"fetch d 1 --all",
         {{MBX_OPT_TIFF_COMP_BILEVEL, 10}, {MBX_OPT_TIFF_COMP_GRAY, 10}, {MBX_OPT_TIFF_COMP_COLOUR, 10}}},
        {"fetch d 1 --all --compression mr --keep-local",
         {{MBX_OPT_DELETE_LOCAL, 0},
          {MBX_OPT_TIFF_COMP_BILEVEL, 1},
          {MBX_OPT_TIFF_COMP_GRAY, 10},
          {MBX_OPT_TIFF_COMP_COLOUR, 10}}},
        {"fetch d 1 --all --compression jpeg",
         {{MBX_OPT_TIFF_COMP_BILEVEL, 10}, {MBX_OPT_TIFF_COMP_GRAY, 4}, {MBX_OPT_TIFF_COMP_COLOUR, 4}}},
        {"fetch d 1 --all --compression none",
         {{MBX_OPT_TIFF_COMP_BILEVEL, 3}, {MBX_OPT_TIFF_COMP_GRAY, 3}, {MBX_OPT_TIFF_COMP_COLOUR, 3}}},
        {"fetch d 1 --all --per-page --compression mh",
         {{MBX_OPT_IMG_FORMAT_BILEVEL, 11},
          {MBX_OPT_IMG_FORMAT_GRAY, 11},
          {MBX_OPT_IMG_FORMAT_COLOUR, 11},
          {MBX_OPT_IMG_COMP_BILEVEL, 2}}},
        {"fetch d 1 --all --format jpeg --quality 14",
         {{MBX_OPT_JPEG_QUALITY, 14},
          {MBX_OPT_IMG_FORMAT_BILEVEL, 11},
          {MBX_OPT_IMG_FORMAT_GRAY, 14},
          {MBX_OPT_IMG_FORMAT_COLOUR, 14},
          {MBX_OPT_IMG_COMP_BILEVEL, 10}}},
        {"fetch d 1 --all --format bmp",
         {{MBX_OPT_IMG_FORMAT_BILEVEL, 13},
          {MBX_OPT_IMG_FORMAT_GRAY, 13},
          {MBX_OPT_IMG_FORMAT_COLOUR, 13},
          {MBX_OPT_IMG_COMP_BILEVEL, 10}}},
        {"fetch d 1 --all --format keep",
         {{MBX_OPT_IMG_FORMAT_BILEVEL, 10},
          {MBX_OPT_IMG_FORMAT_GRAY, 10},
          {MBX_OPT_IMG_FORMAT_COLOUR, 10},
          {MBX_OPT_IMG_COMP_BILEVEL, 10}}},
    };
    for (const Case& c : cases) {
        auto parsed = parseArguments(split(c.line));
        ASSERT_TRUE(std::holds_alternative<Invocation>(parsed)) << c.line;
        // The pairs are gathered into a map, so their order is not compared; if the same option
        // came back twice, only its last value would be checked.
        Options got;
        for (const auto& [option, value] : libraryOptions(std::get<Invocation>(parsed)))
            got[option] = value;
        EXPECT_EQ(got, c.expected) << c.line;
    }
}

// ----- exit codes ----------------------------------------------------------------------------

TEST(BoxtoolResults, EveryLibraryResultHasItsExitCode)
{
    // Library result codes run from 0 to 22, with 71 to 75 and 100 outside that run; several
    // results share one exit code, such as 7, 8, 10, 11, 12 and 14 for Exit::network.
    const std::map<int32_t, Exit> expected = {
        {0, Exit::ok},           {1, Exit::other},        {2, Exit::localFile},    {3, Exit::noScanner},
        {4, Exit::notFound},     {5, Exit::notFound},     {6, Exit::localFile},    {7, Exit::network},
        {8, Exit::network},      {9, Exit::password},     {10, Exit::network},     {11, Exit::network},
        {12, Exit::network},     {13, Exit::data},        {14, Exit::network},     {15, Exit::other},
        {16, Exit::data},        {17, Exit::data},        {18, Exit::data},        {19, Exit::data},
        {20, Exit::environment}, {21, Exit::environment}, {22, Exit::environment}, {71, Exit::usage},
        {72, Exit::network},     {73, Exit::localFile},   {74, Exit::environment}, {75, Exit::environment},
        {100, Exit::cancelled},
    };
    // Every result the client library declares is in the table, and nothing else.
    EXPECT_EQ(resultTable().size(), expected.size());
    for (const auto& [result, exit] : expected)
        EXPECT_EQ(exitFor(result), exit) << "result " << result;
    // A code absent from the table, negative ones included, falls back to Exit::other instead of
    // failing.
    EXPECT_EQ(exitFor(42), Exit::other);
    EXPECT_EQ(exitFor(-1), Exit::other);
    EXPECT_STREQ(resultText(42), "unknown result");
    // The message is built as context, a colon, the result text, then the raw code in parentheses;
    // result 9 is the same one mapped to Exit::password above.
    EXPECT_EQ(failureMessage("fetch 192.168.7.2 box 1 doc 3", 9),
              "fetch 192.168.7.2 box 1 doc 3: invalid password (Mbx result 9)");
}

// combine keeps the first real failure; Exit::defectiveKept is only a warning, so a later failure
// replaces it while a later ok does not, and of two failures the earlier one wins (localFile
// before password).
TEST(BoxtoolResults, TheFirstFailureDecidesAndOutranksTheWarning)
{
    EXPECT_EQ(combine(Exit::ok, Exit::defectiveKept), Exit::defectiveKept);
    EXPECT_EQ(combine(Exit::defectiveKept, Exit::data), Exit::data);
    EXPECT_EQ(combine(Exit::defectiveKept, Exit::ok), Exit::defectiveKept);
    EXPECT_EQ(combine(Exit::localFile, Exit::password), Exit::localFile);
    EXPECT_EQ(combine(Exit::network, Exit::defectiveKept), Exit::network);
}

// ----- JSON ----------------------------------------------------------------------------------

TEST(BoxtoolJson, StringsAreEscapedAndStayValidUtf8)
{
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\ttab\r", "\"line\\nbreak\\ttab\\r\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\xa0",
         "\"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\xa0\""},
        {"latin1 \xfc!", "\"latin1 \\ufffd!\""},              // a lone byte of another code page
        {"cut \xe2\x82", "\"cut \\ufffd\\ufffd\""},           // a sequence that breaks off
        {"overlong \xc0\xaf", "\"overlong \\ufffd\\ufffd\""}, // overlong form of '/'
        {"surrogate \xed\xa0\x80", "\"surrogate \\ufffd\\ufffd\\ufffd\""},
        {"big \xf4\x90\x80\x80", "\"big \\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jsonString(c.in), c.out) << c.in;
}

TEST(BoxtoolJson, WriterPlacesCommasAndNests)
{
    // Every call returns the writer itself, so the calls chain; the writer puts a comma between
    // siblings and a colon after each key, and an empty container comes out as [] or {}.
    JsonWriter w;
    w.beginObject().key("a").value(1).key("list").beginArray();
    w.beginObject().key("s").value("x\"y").key("t").value(true).endObject();
    // The int64_t value follows an object inside the array, so a comma must come before -5, and an
    // empty nested array follows it.
    w.value(int64_t{-5}).beginArray().endArray();
    w.endArray().key("e").beginObject().endObject().endObject();
    EXPECT_EQ(w.text(), R"({"a":1,"list":[{"s":"x\"y","t":true},-5,[]],"e":{}})");
}

// ----- output files --------------------------------------------------------------------------

TEST(BoxtoolOutput, NamesFromScannerBoxDocumentAndPage)
{
    // Names are built as device, "-box" and box number, "-doc" and document number, with "-p" and
    // page number added for single pages and the extension passed in.
    EXPECT_EQ(documentFileName("10.77.0.11", 1, 3), "10.77.0.11-box1-doc3.tif");
    EXPECT_EQ(pageFileName("10.77.0.11", 12, 3, 2, "jpg"), "10.77.0.11-box12-doc3-p2.jpg");
    // ".defective" goes in front of the extension and the directory part is kept.
    EXPECT_EQ(defectiveFileName("out/a-box1-doc3.tif"), "out/a-box1-doc3.defective.tif");
    // Wrapping in std::string makes EXPECT_EQ compare text; with two char pointers it would
    // compare addresses.
    EXPECT_EQ(extensionFor(MBX_FORMAT_DIB), std::string("bmp"));
    EXPECT_EQ(extensionFor(MBX_FORMAT_JPEG), std::string("jpg"));
    EXPECT_EQ(extensionFor(MBX_FORMAT_TIFF), std::string("tif"));
}

// Page files a PDF cannot be made from: each is refused with a message, and nothing says success.
TEST(BoxtoolPdf, UnreadableOrBrokenPagesAreRefused)
{
    // The process id keeps two runs apart; the folder is removed at the end of the test.
    const fs::path dir = fs::temp_directory_path() / ("boxtool-pdf-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string bitmap(54, '\0');
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    bitmap[10] = 54;  // rows start after the header
    bitmap[14] = 40;  // header size
    bitmap[18] = 100; // width
    bitmap[22] = 100; // height
    bitmap[28] = 24;  // bits per pixel: 100 rows of 300 octets announced, none there
    std::ofstream(dir / "short.bmp", std::ios::binary) << bitmap;
    std::ofstream(dir / "garbage.tif", std::ios::binary) << "II*\0garbage";
    // A grey page of 64 lines, one per strip, of which only the first 32 were written: its lines are
    // read while the PDF is written, and the missing ones must fail the PDF.
    {
        TIFF* tif = TIFFOpen((dir / "cut.tif").c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 64);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 64);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
        std::vector<uint8_t> line(64, 0x80);
        // No compression tag is set, so each raw strip holds the 64 grey samples of one line as
        // they are; strips 32 to 63 are declared by the length but never written.
        for (uint32_t row = 0; row < 32; ++row)
            ASSERT_EQ(TIFFWriteRawStrip(tif, row, line.data(), 64), 64);
        TIFFClose(tif);
    }
    // A zero-length JPEG file; "missing.tif" below is never created at all.
    std::ofstream(dir / "empty.jpg", std::ios::binary) << "";
    struct {
        const char* file;
        int32_t format;
        const char* message;
    } cases[] = {
        {"missing.tif", MBX_FORMAT_TIFF, "cannot read the page file"},
        {"garbage.tif", MBX_FORMAT_TIFF, "cannot read the page file"},
        {"short.bmp", MBX_FORMAT_DIB, "breaks off"},
        {"cut.tif", MBX_FORMAT_TIFF, "breaks off at line 32"},
        {"empty.jpg", MBX_FORMAT_JPEG, "cannot read the JPEG page file"},
    };
    for (const auto& c : cases) {
        // Only ImgFormat is set; every other field of the page information stays zero.
        MbxImageInfo info{};
        info.ImgFormat = c.format;
        std::string error;
        // Each page is passed alone as a one-page list; writePdf must return false and its error
        // must contain the expected words.
        EXPECT_FALSE(writePdf({{(dir / c.file).string(), info}}, (dir / "out.pdf").string(), error))
            << c.file;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.file << ": " << error;
    }
    fs::remove_all(dir);
}

TEST(BoxtoolOutput, APartFileIsHiddenUntilCommittedAndNeverOverwrites)
{
    TempDir dir;
    const fs::path final = dir.path / "doc.tif";
    {
        PartFile part;
        // create chooses a hidden name in the target folder, beginning with a dot, the final name
        // and ".part-", but leaves the file itself for the library to write. Being in the same
        // folder keeps the rename on one file system.
        ASSERT_TRUE(part.create(dir.path, "doc.tif"));
        EXPECT_FALSE(fs::exists(part.path())) << "the library refuses an existing output file";
        EXPECT_EQ(fs::path(part.path()).parent_path(), dir.path);
        EXPECT_EQ(fs::path(part.path()).filename().string().rfind(".doc.tif.part-", 0), 0u);
        std::ofstream(part.path()) << "new";
        // size reports the bytes now in the part file: three for "new".
        EXPECT_EQ(part.size(), 3);
        EXPECT_EQ(part.commit(final, false), Commit::done);
        EXPECT_EQ(readFile(final), "new");
    }
    // After the commit and the end of the scope, the part name is gone and only the final file is
    // left.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"doc.tif"});

    // The user's file stays as it is; the new data goes.
    {
        PartFile part;
        ASSERT_TRUE(part.create(dir.path, "doc.tif"));
        std::ofstream(part.path()) << "newer";
        // With replace false and the final name taken, commit reports Commit::exists, and the part
        // file is still removed when it goes out of scope.
        EXPECT_EQ(part.commit(final, false), Commit::exists);
    }
    EXPECT_EQ(readFile(final), "new");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"doc.tif"});

    // With replace, in one step.
    {
        PartFile part;
        ASSERT_TRUE(part.create(dir.path, "doc.tif"));
        std::ofstream(part.path()) << "newest";
        // With replace true the existing file is replaced by the rename itself, with no moment in
        // which no file exists.
        EXPECT_EQ(part.commit(final, true), Commit::done);
    }
    EXPECT_EQ(readFile(final), "newest");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"doc.tif"});
}

// Each scope ends without a successful commit, and each must leave the folder empty: an abandoned
// part, a part that was never written, and a commit into a folder that does not exist. create
// itself fails when its folder is missing.
TEST(BoxtoolOutput, AnUncommittedOrFailedPartFileLeavesNothing)
{
    TempDir dir;
    {
        PartFile part;
        ASSERT_TRUE(part.create(dir.path, "a.tif"));
        std::ofstream(part.path()) << "partial";
    }
    EXPECT_TRUE(dir.entries().empty());
    {
        // The library reported success without writing: no empty file appears as if whole.
        PartFile part;
        ASSERT_TRUE(part.create(dir.path, "b.tif"));
        EXPECT_EQ(part.commit(dir.path / "b.tif", false), Commit::failed);
    }
    EXPECT_TRUE(dir.entries().empty());
    {
        PartFile part;
        ASSERT_TRUE(part.create(dir.path, "c.tif"));
        std::ofstream(part.path()) << "data";
        EXPECT_EQ(part.commit(dir.path / "missing" / "c.tif", false), Commit::failed);
    }
    EXPECT_TRUE(dir.entries().empty());
    PartFile part;
    EXPECT_FALSE(part.create(dir.path / "missing", "d.tif"));
}

// ----- passwords and progress ----------------------------------------------------------------

TEST(BoxtoolPassword, SourcesGiveTheFirstLineOnly)
{
    // firstLine stops at the first newline, drops a carriage return just before it, keeps trailing
    // blanks, and returns empty for empty input.
    EXPECT_EQ(firstLine("4711\nsecond"), "4711");
    EXPECT_EQ(firstLine("4711\r\n"), "4711");
    EXPECT_EQ(firstLine("with blank "), "with blank ");
    EXPECT_EQ(firstLine(""), "");

    TempDir dir;
    std::ofstream(dir.path / "pw") << "s3cret\nignored\n";
    // The first argument names an environment variable and the second a file; a readable file
    // gives its first line, marks the source as given and leaves error empty.
    PasswordSource file = readPasswordSource(std::nullopt, (dir.path / "pw").string());
    EXPECT_TRUE(file.given && file.error.empty());
    EXPECT_EQ(file.password, "s3cret");
    // A file that cannot be read gives an error instead of an empty password.
    EXPECT_FALSE(readPasswordSource(std::nullopt, (dir.path / "none").string()).error.empty());

    // The last argument 1 overwrites any value the variable already had.
    setenv("BOXTOOL_TEST_PW", "from env", 1);
    EXPECT_EQ(readPasswordSource(std::string("BOXTOOL_TEST_PW"), std::nullopt).password, "from env");
    unsetenv("BOXTOOL_TEST_PW");
    // Once the variable is unset, naming it is an error; naming no source at all is no error but
    // leaves given false.
    EXPECT_FALSE(readPasswordSource(std::string("BOXTOOL_TEST_PW"), std::nullopt).error.empty());
    EXPECT_FALSE(readPasswordSource(std::nullopt, std::nullopt).given);
}

TEST(BoxtoolProgress, TheLineFitsAndShowsPagesAndBytes)
{
    Progress p;
    p.doc = 3;
    p.docIndex = 1;
    p.docCount = 2;
    p.page = 2;
    p.pages = 5;
    p.pagesDone = 1;
    p.pagesTotal = 10;
    p.bytes = 1536;
    // 1536 bytes are 1.5 times 1024, hence "1.5 KiB"; "page 2/5" comes from page and pages.
    const std::string line = progressLine(p, 60);
    EXPECT_LE(line.size(), 60u);
    EXPECT_NE(line.find("page 2/5"), std::string::npos) << line;
    EXPECT_NE(line.find("1.5 KiB"), std::string::npos) << line;
    EXPECT_EQ(line.rfind("[", 0), 0u) << line;
    // Even at a width of 20, which cannot hold all the parts, the line must stay within the limit.
    EXPECT_LE(progressLine(p, 20).size(), 20u);
    // Below 1024 the count is shown as whole bytes; 3 * 1024 * 1024 is exactly 3 MiB, shown with
    // one decimal.
    EXPECT_EQ(byteText(900), "900 B");
    EXPECT_EQ(byteText(3 * 1024 * 1024), "3.0 MiB");
}
