// The retrievals over the stand-in driver, on page files made from the build's sample documents:
// what MbxGetImgFile and MbxGetTiffFile keep, back up and delete after each kind of result, and the
// error notice page that stands in for a page the store cannot deliver.
#include <commonlib.h>
#include <platform/profile.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture.h"

namespace fs = std::filesystem;

namespace
{

using boxtest::Client;

// What ScnRB leaves for one page.
enum class Kind {
    clean,   // a whole fax page
    padded,  // a fax page whose data breaks off after half its octets
    noLines, // a fax page of unstated length whose data yields no line
    none,    // no page: ScnRB fails with the row's result
};

// One scripted page: what ScnRB leaves for it, and the result ScnRB reports, which defaults to
// SCN_OK.
struct Fetch {
    Kind kind;
    int32_t rb = SCN_OK;
};

// The section of the dialog settings read for the error notice page, and the notice file's name in
// the install folder.
constexpr const char* kNoticeSection = "OutputErrorNoticePage";
constexpr const char* kNoticeName = "notice.tif";

std::string readFile(const fs::path& file)
{
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The size of each page of a TIFF file as libtiff reads it; empty when it cannot read the file.
struct Size {
    uint32_t width = 0, height = 0;
    // The defaulted equality lets EXPECT_EQ compare page sizes directly.
    bool operator==(const Size&) const = default;
};
std::vector<Size> tiffPages(const fs::path& file)
{
    std::vector<Size> pages;
    // libtiff's error handler is process wide, so it stays off for the later tests too.
    TIFFSetErrorHandler(nullptr); // a file that is no TIFF is an answer here, not a message
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    if (tiff == nullptr)
        return pages;
    // Adds one entry per directory; a missing tag leaves its field at 0.
    do {
        Size s;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &s.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &s.height);
        pages.push_back(s);
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return pages;
}

class Retrieval : public Client
{
  protected:
    void SetUp() override
    {
        Client::SetUp();
        // PW_SAMPLES_DIR must name the sample folder, whose manifest.ini describes each document
        // and page.
        const char* samples = std::getenv("PW_SAMPLES_DIR");
        ASSERT_NE(samples, nullptr) << "PW_SAMPLES_DIR names the build's sample documents";
        samples_ = samples;
        manifest_ = (samples_ / "manifest.ini").string();
        ASSERT_TRUE(fs::exists(manifest_)) << manifest_;
        dev_ = boxtest::scanner(11, "one", "Sim Office");
        script().devices = {dev_};
        id_ = boxtest::idOf(dev_);
        // The page and output folders are emptied, so earlier runs leave no files in them.
        for (const fs::path& d : {pages_, out_}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
        char settings[TEVCOM_MAX_PATH + 1] = {};
        // The dialog settings path comes from the common library, and its folder is created so
        // that the profile writes can succeed.
        ASSERT_NE(TevComGetFullPathFileName(TEVCOM_INI_DIALOG, settings, sizeof settings), nullptr);
        settings_ = settings;
        ASSERT_FALSE(settings_.empty());
        fs::create_directories(fs::path(settings_).parent_path());
        // The notice section is written with no key, and the notice file is removed, so each test
        // starts without a notice page.
        pfWriteProfileString(settings_.c_str(), kNoticeSection, nullptr, nullptr);
        fs::remove(notice_);
    }

    // A page of the named sample document, copied into the page folder, with the page information
    // the driver hands back for it.
    ScnPageInfo sample(const std::string& name, int page)
    {
        ScnPageInfo info{};
        // The manifest numbers its documents from 1 to "documents" under [samples]. Each
        // document.N section has a name and a kind, and each document.N.page.M section has the
        // file and its image keys.
        const int documents = pfGetProfileInt(manifest_.c_str(), "samples", "documents", 0);
        for (int n = 1; n <= documents; ++n) {
            const std::string document = "document." + std::to_string(n);
            char text[SCN_MAX_PATH] = {};
            pfGetProfileString(manifest_.c_str(), document.c_str(), "name", "", text, sizeof text);
            if (name != text)
                continue;
            const std::string section = document + ".page." + std::to_string(page);
            const auto value = [&](const char* key) {
                return pfGetProfileInt(manifest_.c_str(), section.c_str(), key, 0);
            };
            pfGetProfileString(manifest_.c_str(), section.c_str(), "file", "", text, sizeof text);
            // The running counter prefixes each copy, so the same sample can be copied again
            // without a name clash; copy_file refuses an existing target.
            const fs::path copy = pages_ / (std::to_string(++copies_) + "-" + text);
            fs::copy_file(samples_ / text, copy);
            std::snprintf(info.fileName, sizeof info.fileName, "%s", copy.c_str());
            // deviceType is fixed at 1, docKind comes from the document section, and the other
            // fields come from the page section.
            info.deviceType = 1;
            info.dataFormat = static_cast<uint16_t>(value("format"));
            info.docKind =
                static_cast<uint16_t>(pfGetProfileInt(manifest_.c_str(), document.c_str(), "kind", 0));
            info.xResolution = static_cast<uint16_t>(value("xdpi"));
            info.yResolution = static_cast<uint16_t>(value("ydpi"));
            info.width = static_cast<uint32_t>(value("width"));
            info.height = static_cast<uint32_t>(value("height"));
            info.compression = static_cast<uint16_t>(value("compression"));
            return info;
        }
        // An unknown sample fails the test but still returns the zeroed info, so the caller can go
        // on.
        ADD_FAILURE() << "no sample " << name;
        return info;
    }

    ScnPageInfo page(Kind kind)
    {
        // Every scripted page starts as a fresh copy of page 1 of the fax-mh-standard sample.
        ScnPageInfo info = sample("fax-mh-standard", 1);
        if (kind == Kind::padded) {
            // Halving the copy leaves a page whose data ends early.
            fs::resize_file(info.fileName, fs::file_size(info.fileName) / 2);
        } else if (kind == Kind::noLines) {
            // Not one code of the data decodes, and the scanner did not state the length.
            std::ofstream(info.fileName, std::ios::binary | std::ios::trunc) << std::string(4096, '\xff');
            // The notice-page test then overrides docKind and height row by row.
            info.docKind = 2;
            info.height = 0;
        }
        return info;
    }

    // A fresh script for the next case: the scanner only, no call counted.
    void freshScript()
    {
        // Replacing the script clears its pages, documents, call counts and lastRequest.
        script() = standin::Script{};
        script().devices = {dev_};
    }

    // Scripts ScnRB with the pages of a new document of as many pages; its number.  A new number
    // each time, so that the library's document cache never answers with an earlier document.
    int32_t scriptPages(const std::vector<Fetch>& fetches)
    {
        ScnDocInfo doc = boxtest::document(++docId_);
        doc.TotalPage = static_cast<int32_t>(fetches.size());
        script().docs = {doc};
        // Each fetch becomes one page answer, in order. Pages are numbered from 1, and totalPages,
        // like the document's TotalPage, is the number of fetches; a Kind::none fetch carries only
        // its result.
        for (size_t i = 0; i < fetches.size(); ++i) {
            standin::PageAnswer answer;
            answer.result = fetches[i].rb;
            if (fetches[i].kind != Kind::none) {
                answer.page = page(fetches[i].kind);
                answer.page.totalPages = static_cast<uint32_t>(fetches.size());
                answer.page.currentPage = static_cast<uint32_t>(i + 1);
            }
            script().pages.push_back(answer);
        }
        return doc.DocId;
    }

    // The error notice page in the install folder and its section in the dialog settings.
    void setNotice(int32_t deliver, bool fileThere = true)
    {
        // Copies a sample TIFF page into the install folder as the notice file. copy_file throws
        // if the file is already there, so callers remove it first.
        if (fileThere)
            fs::copy_file(samples_ / "scan-tiff-g4-a4-300-1.tif", notice_);
        pfWriteProfileString(settings_.c_str(), kNoticeSection, "ErrorNoticePageFileName", kNoticeName);
        // In the inconsistent-data test, Switch 1 delivers the notice file and Switch 0 does not.
        pfWriteProfileString(settings_.c_str(), kNoticeSection, "Switch", std::to_string(deliver).c_str());
    }

    std::string out(const std::string& name) const { return (out_ / name).string(); }

    fs::path samples_;
    std::string manifest_, settings_;
    fs::path pages_ = fs::path(boxtest::sandbox()) / "pages";
    fs::path out_ = fs::path(boxtest::sandbox()) / "out";
    fs::path notice_ = fs::path(boxtest::sandbox()) / "install" / kNoticeName;
    int copies_ = 0;
    int32_t docId_ = 0;
    ScnRequest dev_{};
    MbxDeviceId id_{};
};

TEST_F(Retrieval, ImageFileCompletionKeepsBacksUpAndDeletesByResult)
{
    struct Case {
        const char* what;
        Fetch fetch;
        int32_t backup;      // what ScnDiskBackupDoc reports
        int32_t format;      // option 32816
        int32_t deleteLocal; // option 32880
        int32_t result;
        bool kept;
        int backups, pageDeletes; // ScnDiskBackupDoc, ScnDiskDeleteDoc(request, 0)
    };
    // Columns: what, fetch, backup result, bi-level format, delete-local, expected result, whether
    // the output remains, then the counts of backups and page deletions. Every damaged or failed
    // page is backed up, except on a lost connection or a cancel. A failing backup replaces the
    // result (SCN_E_DISK gives 2, SCN_E_MEMORY gives 1), leaves no output and skips the deletion.
    // Otherwise a padded or lineless page gives 17, inconsistent data 19, and a compression
    // failure 18.
    const Case cases[] = {
        {"clean page", {Kind::clean}, SCN_OK, 10, 1, 0, true, 0, 1},
        {"clean page, local copy kept", {Kind::clean}, SCN_OK, 10, 0, 0, true, 0, 0},
        {"padded page", {Kind::padded}, SCN_OK, 10, 1, 17, true, 1, 1},
        {"padded page, local copy kept", {Kind::padded}, SCN_OK, 10, 0, 17, true, 1, 0},
        {"padded page, backup fails", {Kind::padded}, SCN_E_DISK, 10, 1, 2, false, 1, 0},
        {"page without lines", {Kind::noLines}, SCN_OK, 10, 1, 17, false, 1, 1},
        {"local data inconsistent", {Kind::none, SCN_E_STORE}, SCN_OK, 10, 1, 19, false, 1, 1},
        {"compression failure", {Kind::none, SCN_E_COMPRESSION}, SCN_OK, 10, 0, 18, false, 1, 0},
        {"inconsistent, backup fails", {Kind::none, SCN_E_STORE}, SCN_E_MEMORY, 10, 1, 1, false, 1, 0},
        {"connection lost", {Kind::none, SCN_E_NETWORK}, SCN_OK, 10, 1, 10, false, 0, 0},
        {"cancelled", {Kind::none, SCN_CANCELLED}, SCN_OK, 10, 1, 100, false, 0, 0},
        {"bi-level page as JPEG", {Kind::clean}, SCN_OK, MBX_FORMAT_JPEG, 1, 15, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshScript();
        const int32_t doc = scriptPages({c.fetch});
        script().diskBackupDoc = c.backup;
        // Both options are set on every row, since an option keeps its value across calls.
        ASSERT_EQ(MbxSetOption(MBX_OPT_IMG_FORMAT_BILEVEL, c.format), 0);
        ASSERT_EQ(MbxSetOption(MBX_OPT_DELETE_LOCAL, c.deleteLocal), 0);
        const std::string file = out(std::string(c.what) + ".tif");
        MbxImageInfo info{};
        EXPECT_EQ(MbxGetImgFile(&id_, 1, doc, 1, file.c_str(), &info), c.result);
        EXPECT_EQ(fs::exists(file), c.kept);
        // A kept file holds one TIFF page, whose size is what MbxImageInfo reports.
        if (c.kept) {
            const std::vector<Size> pages = tiffPages(file);
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0],
                      (Size{static_cast<uint32_t>(info.Width), static_cast<uint32_t>(info.Height)}));
            EXPECT_EQ(info.ImgFormat, MBX_FORMAT_TIFF);
        }
        EXPECT_EQ(calls("ScnDiskBackupDoc"), c.backups);
        EXPECT_EQ(calls("ScnDiskDeleteDoc(0)"), c.pageDeletes);
        // MbxGetImgFile never deletes the whole document.
        EXPECT_EQ(calls("ScnDiskDeleteDoc(1)"), 0);
        // The single page is addressed page by page.
        const ScnRequest& seen = script().lastRequest["ScnRB"];
        EXPECT_EQ(seen.pageByPage, 1);
        EXPECT_EQ(seen.doc.FixedPage, 1);
        EXPECT_EQ(seen.doc.TotalPage, 1);
        EXPECT_EQ(seen.doc.bUnRead, 1);
    }
}

TEST_F(Retrieval, TiffFileCompletionBacksUpAndDeletesTheWholeDocumentByResult)
{
    struct Case {
        const char* what;
        std::vector<Fetch> fetches;
        int32_t backup, deleteLocal, result;
        int pages;                   // pages in the output; -1: no output file
        int backups;                 // ScnDiskBackupDoc
        int pageDeletes;             // ScnDiskDeleteDoc(request, 0)
        int wholeDelete;             // ScnDiskDeleteDoc(request, 1)
        int32_t target = 10;         // option 32790
        int32_t pageDelete = SCN_OK; // what ScnDiskDeleteDoc reports
    };
    const Fetch clean{Kind::clean}, padded{Kind::padded};
    // Columns: what, fetches, backup result, delete-local, expected result, output pages (-1 for
    // none), then the counts of backups, page deletions and whole deletions, the bi-level TIFF
    // compression and the result of a page deletion. The "second page padded" row, for example,
    // expects 17, both pages in the file, one backup, one page deletion and one whole deletion.
    // With the local copy kept, no deletion happens at all. A failing page deletion (SCN_E_PATH)
    // turns the result into 6 and no whole deletion follows.
    const Case cases[] = {
        {"two clean pages", {clean, clean}, SCN_OK, 1, 0, 2, 0, 2, 1},
        {"two clean pages, local copy kept", {clean, clean}, SCN_OK, 0, 0, 2, 0, 0, 0},
        {"second page padded", {clean, padded}, SCN_OK, 1, 17, 2, 1, 1, 1},
        {"first page padded", {padded, clean}, SCN_OK, 1, 17, 2, 1, 0, 1},
        {"padded, backup fails", {padded}, SCN_E_DISK, 1, 2, 1, 1, 0, 0},
        {"second page not found", {clean, {Kind::none, SCN_E_NOT_FOUND}}, SCN_OK, 1, 5, 1, 0, 1, 1},
        {"not found, local copy kept", {clean, {Kind::none, SCN_E_NOT_FOUND}}, SCN_OK, 0, 5, 1, 0, 0, 0},
        {"first page inconsistent", {{Kind::none, SCN_E_STORE}}, SCN_OK, 1, 19, -1, 1, 0, 1},
        {"compression failure on page 2",
         {clean, {Kind::none, SCN_E_COMPRESSION}},
         SCN_OK,
         1,
         18,
         1,
         1,
         1,
         1},
        {"inconsistent, backup fails", {clean, {Kind::none, SCN_E_STORE}}, SCN_E_MEMORY, 1, 1, 1, 1, 1, 0},
        {"cancelled on page 2", {clean, {Kind::none, SCN_CANCELLED}}, SCN_OK, 1, 100, 1, 0, 1, 0},
        {"connection lost on page 2", {clean, {Kind::none, SCN_E_NETWORK}}, SCN_OK, 1, 10, 1, 0, 1, 0},
        {"target compression 7", {clean}, SCN_OK, 1, 15, -1, 0, 0, 0, 7},
        {"dropping a page fails", {clean, clean}, SCN_OK, 1, 6, 1, 0, 1, 0, 10, SCN_E_PATH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshScript();
        const int32_t doc = scriptPages(c.fetches);
        script().diskBackupDoc = c.backup;
        script().diskDeleteDoc = c.pageDelete;
        ASSERT_EQ(MbxSetOption(MBX_OPT_DELETE_LOCAL, c.deleteLocal), 0);
        // A target compression of 7 is refused with 15 before any output, backup or deletion;
        // every other row uses 10.
        ASSERT_EQ(MbxSetOption(MBX_OPT_TIFF_COMP_BILEVEL, c.target), 0);
        const std::string file = out(std::string(c.what) + ".tif");
        EXPECT_EQ(MbxGetTiffFile(&id_, 1, doc, file.c_str()), c.result);
        if (c.pages < 0) {
            EXPECT_FALSE(fs::exists(file));
        } else {
            EXPECT_EQ(tiffPages(file).size(), static_cast<size_t>(c.pages));
        }
        EXPECT_EQ(calls("ScnDiskBackupDoc"), c.backups);
        EXPECT_EQ(calls("ScnDiskDeleteDoc(0)"), c.pageDeletes);
        EXPECT_EQ(calls("ScnDiskDeleteDoc(1)"), c.wholeDelete);
    }
}

TEST_F(Retrieval, ANoticePageStandsInForAFaxPageWithoutLines)
{
    struct Case {
        const char* what;
        bool tiff;        // MbxGetTiffFile of {that page, a clean page}, else MbxGetImgFile of it
        bool notice;      // "ErrorNoticePageFileName" set and the file in the install folder
        uint16_t docKind; // of the page whose data yields no line
        uint32_t height;  // the height the driver states for it (0 unknown)
        int32_t format;   // option 32816
        int pages;        // pages in the output; -1: no output file
        bool substituted; // the first page is the notice page
    };
    const int32_t dib = MBX_FORMAT_DIB;
    // Columns: what, TIFF or image retrieval, whether a notice is configured, docKind and stated
    // height of the lineless page, bi-level format, output pages (-1 for none), and whether the
    // first page is the notice. The notice replaces only the fax kinds 2, 3 and 6 of unknown
    // length. A scanned page (docKind 1) leaves no output, and a stated height of 1143 keeps the
    // page instead. Without a notice, tiffPages finds no page in the TIFF retrieval's output.
    const Case cases[] = {
        // The notice page goes out in its own form whatever the format options ask for.
        {"image file, fax", false, true, 2, 0, dib, 1, true},
        {"image file, fax DocType 3", false, true, 3, 0, dib, 1, true},
        {"image file, fax DocType 6", false, true, 6, 0, dib, 1, true},
        {"image file, no notice page", false, false, 2, 0, dib, -1, false},
        {"image file, scanned page", false, true, 1, 0, dib, -1, false},
        {"image file, length stated", false, true, 2, 1143, 10, 1, false}, // padded with white
        {"tiff file, fax", true, true, 2, 0, 10, 2, true},
        {"tiff file, no notice page", true, false, 2, 0, 10, 0, false},
        {"tiff file, length stated", true, true, 2, 1143, 10, 2, false},
    };
    // The notice's page size, read once from a freshly installed copy, is what identifies a
    // substituted page below.
    const std::vector<Size> noticeSize = [&] {
        setNotice(0);
        return tiffPages(notice_);
    }();
    ASSERT_EQ(noticeSize.size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshScript();
        pfWriteProfileString(settings_.c_str(), kNoticeSection, nullptr, nullptr);
        fs::remove(notice_);
        if (c.notice)
            setNotice(0);
        ASSERT_EQ(MbxSetOption(MBX_OPT_IMG_FORMAT_BILEVEL, c.format), 0);
        // The TIFF retrieval gets a clean second page after the lineless one.
        const int32_t doc =
            c.tiff ? scriptPages({{Kind::noLines}, {Kind::clean}}) : scriptPages({{Kind::noLines}});
        // Only the first page is adjusted, after scriptPages has built it from Kind::noLines.
        script().pages[0].page.docKind = c.docKind;
        script().pages[0].page.height = c.height;
        const std::string file = out(std::string(c.what) + ".tif");
        MbxImageInfo info{};
        if (c.tiff) {
            // Every row gives 17 and one backup. The TIFF retrieval deletes the whole document,
            // and the image retrieval deletes the page.
            EXPECT_EQ(MbxGetTiffFile(&id_, 1, doc, file.c_str()), 17);
            EXPECT_EQ(calls("ScnDiskDeleteDoc(0)"), 0) << "no page is dropped after a bad one";
            EXPECT_EQ(calls("ScnDiskDeleteDoc(1)"), 1);
        } else {
            EXPECT_EQ(MbxGetImgFile(&id_, 1, doc, 1, file.c_str(), &info), 17);
            EXPECT_EQ(calls("ScnDiskDeleteDoc(0)"), 1);
        }
        EXPECT_EQ(calls("ScnDiskBackupDoc"), 1);
        int32_t format = 0;
        // The format option reads back unchanged, even where the notice went out as TIFF despite a
        // DIB request.
        EXPECT_EQ(MbxGetOptions(MBX_OPT_IMG_FORMAT_BILEVEL, &format), 0);
        EXPECT_EQ(format, c.format);
        if (c.pages < 0) {
            EXPECT_FALSE(fs::exists(file));
            continue;
        }
        const std::vector<Size> pages = tiffPages(file);
        ASSERT_EQ(pages.size(), static_cast<size_t>(c.pages));
        if (c.pages > 0) {
            // Substitution is judged by whether the first page's size matches the notice's.
            EXPECT_EQ(pages[0] == noticeSize[0], c.substituted);
        }
        if (!c.tiff) {
            // In every kept row, the image retrieval reports TIFF and the output's width.
            EXPECT_EQ(info.ImgFormat, MBX_FORMAT_TIFF);
            EXPECT_EQ(info.Width, static_cast<int32_t>(pages[0].width));
        }
    }
}

TEST_F(Retrieval, InconsistentLocalDataDeliversTheConfiguredNoticePage)
{
    struct Case {
        const char* what;
        int32_t deliver; // "Switch"
        bool fileThere;
        bool delivered; // the output is the notice file
        bool described; // the image information is the section's
    };
    // Switch 1 with the file present delivers a byte copy of the notice and describes it. Switch 0
    // delivers nothing and leaves the information zeroed. With the file missing nothing is
    // delivered, yet the section's values still fill the information.
    const Case cases[] = {
        {"switch 1", 1, true, true, true},
        {"switch 0", 0, true, false, false},
        {"switch 1, notice file missing", 1, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshScript();
        const int32_t doc = scriptPages({{Kind::none, SCN_E_STORE}});
        pfWriteProfileString(settings_.c_str(), kNoticeSection, nullptr, nullptr);
        fs::remove(notice_);
        setNotice(c.deliver, c.fileThere);
        // The section's image keys, written after setNotice, are what MbxGetImgFile is expected to
        // return in MbxImageInfo.
        const char* keys[] = {"ImgFormat", "CompType", "Depth", "Width", "Height", "Xdpi", "Ydpi"};
        const int32_t values[] = {MBX_FORMAT_TIFF, MBX_COMP_MMR, 1, 2592, 3507, 300, 301};
        for (size_t k = 0; k < std::size(keys); ++k)
            pfWriteProfileString(settings_.c_str(), kNoticeSection, keys[k],
                                 std::to_string(values[k]).c_str());

        const std::string file = out(std::string(c.what) + ".tif");
        MbxImageInfo info{};
        EXPECT_EQ(MbxGetImgFile(&id_, 1, doc, 1, file.c_str(), &info), 19);
        EXPECT_EQ(fs::exists(file), c.delivered);
        if (c.delivered) {
            EXPECT_EQ(readFile(file), readFile(notice_));
        }
        // Built by position, so the field order of MbxImageInfo must match the order of the keys
        // above.
        const MbxImageInfo expected{values[0], values[1], values[2], values[3],
                                    values[4], values[5], values[6]};
        const MbxImageInfo untouched{};
        const MbxImageInfo& want = c.described ? expected : untouched;
        // memcmp compares every byte of the structure, so the untouched case needs the
        // value-initialised comparison value.
        EXPECT_EQ(std::memcmp(&info, &want, sizeof info), 0)
            << info.ImgFormat << " " << info.CompType << " " << info.Depth << " " << info.Width << " "
            << info.Height << " " << info.Xdpi << " " << info.Ydpi;
        // ScnRB's SCN_E_STORE gives 19 in every row, with one backup and one page deletion,
        // whether or not the notice went out.
        EXPECT_EQ(calls("ScnDiskBackupDoc"), 1);
        EXPECT_EQ(calls("ScnDiskDeleteDoc(0)"), 1);
    }
}

} // namespace
