// The local document store: path validation, names, mailbox files, lookup, deletion, backup, log
// copies, the clean-up after a killed retrieval and the behaviour on a full disk.
#include "store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace scandrv::store;

// Each test works in a folder of its own, removed afterwards.
class StoreTest : public ::testing::Test
{
  protected:
    // mkdtemp replaces the X's in place, so the buffer of `pattern`, writable since C++17, ends up
    // holding the created folder's name. On failure ASSERT ends SetUp before root_ is set.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "store_test.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of TearDown, which
    // DeleteTest also calls between its cases.
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::string path(const std::string& name) const { return root_ + "/" + name; }
    const std::string& root() const { return root_; }

  private:
    std::string root_;
};

// A missing file gives an empty string, since the stream fails and yields no characters.
std::string readFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& file, const std::string& content)
{
    // The temporary stream is destroyed at the end of the statement, so the content is flushed and
    // closed before the caller's next step. Binary mode writes the octets unchanged.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

bool exists(const std::string& file)
{
    return fs::exists(file);
}

// Names of the files in `folder`, sorted, space-separated.
std::string listing(const std::string& folder)
{
    // A set, so the listing does not depend on the order in which the directory is iterated.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : " ") + name;
    return out;
}

// A request for document `docId` of mailbox 7 on 192.168.0.5; every octet the store does not
// interpret holds noise, so that byte-equality checks see the areas the driver does not read.
ScnRequest makeRequest(int32_t docId, int32_t pages, const char* date = "09/01/05 08:07", unsigned seed = 1)
{
    // Left uninitialised on purpose and then overwritten with noise. The generator is seeded from
    // `seed` and `docId`, so the noise is the same on every run but differs between documents and
    // seeds.
    ScnRequest request;
    std::mt19937 noise(seed * 7919 + static_cast<unsigned>(docId));
    auto* octets = reinterpret_cast<unsigned char*>(&request);
    for (size_t i = 0; i < sizeof request; ++i)
        octets[i] = static_cast<unsigned char>(noise());
    // The remaining eleven octets are zero. The Names test places the four address octets at slmId
    // + 1, which here gives 192.168.0.5.
    const uint8_t slmId[16] = {1, 192, 168, 0, 5};
    std::memcpy(request.slmId, slmId, sizeof slmId);
    request.pageByPage = 0;
    request.boxNumber = 7;
    ScnDocInfo& doc = request.doc;
    doc.DocId = docId;
    doc.TotalPage = pages;
    doc.TotalBlock = pages;
    doc.CurrentPage = 1;
    doc.FixedPage = 0;
    doc.bDeleted = 0;
    // Zeroed first so that the octets after the date's terminator hold no noise.
    std::memset(doc.szDocDate, 0, sizeof doc.szDocDate);
    std::strcpy(doc.szDocDate, date);
    // buildFileNameBase fills doc.szFileNameBase, from which the page and mailbox file names are
    // built, so each request comes back ready to name its files.
    EXPECT_TRUE(buildFileNameBase(request));
    return request;
}

// Stores page `page` as the retrieval does: the page file, then the record.
void storePage(const std::string& folder, ScnRequest request, int32_t page)
{
    // `request` is taken by value, so the caller's CurrentPage stays unchanged.
    request.doc.CurrentPage = page;
    writeFile(pageFileName(folder.c_str(), request, page), "page " + std::to_string(page));
    ASSERT_EQ(appendRecord(folder.c_str(), request), 0);
}

std::vector<ScnDocInfo> recordsOf(const std::string& file)
{
    std::vector<ScnDocInfo> records;
    EXPECT_EQ(readMailboxFile(file, records), 0);
    return records;
}

// The record appendRecord writes for `request` at page `page`.
ScnDocInfo storedRecord(ScnRequest request, int32_t page)
{
    // Mirrors the changes appendRecord is expected to make. For makeRequest(1, 3) at page 2 this
    // gives CurrentPage 2, TotalPage 3 from TotalBlock, and FixedPage 2; every other octet, noise
    // included, stays as it was.
    request.doc.CurrentPage = page;
    request.doc.TotalPage = request.doc.TotalBlock;
    request.doc.FixedPage = page;
    return request.doc;
}

bool sameOctets(const ScnDocInfo& a, const ScnDocInfo& b)
{
    // Compares the raw octets, padding and noise included, so any field the store alters or fails
    // to copy shows up.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs `body` in a forked child and returns what it reports.  The child's own failures cannot reach
// the test's results, so it reports in words.
std::string inChild(const std::function<std::string()>& body)
{
    // The child writes its report into the pipe and leaves with _exit, so neither gtest's teardown
    // nor atexit handlers run twice. The parent reads until end of file, which comes once the
    // child's write end closes at exit. The status is only reaped, not inspected: a child that
    // dies early leaves a short report, and the comparison then fails.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const std::string report = body();
        (void)!::write(pipeFds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return report;
}

// ---------------------------------------------------------------------------------------------
// Path validation
// ---------------------------------------------------------------------------------------------

TEST_F(StoreTest, PathValidationRefusesBadPathsAndCreatesGoodOnes)
{
    // A path of folders named `letter`... below root() of exactly `total` octets.
    const auto ofLength = [&](size_t total, char letter) {
        // Appends "/" plus up to 40 letters until the length reaches `total`. The last part is
        // sized to total - p.size() - 1, so the path ends exactly at `total` octets.
        std::string p = root();
        while (p.size() + 1 < total) {
            const size_t part = std::min<size_t>(40, total - p.size() - 1);
            p += "/" + std::string(part, letter);
        }
        return p;
    };
    // The table expects 206 octets to pass and 207 to be refused, and a trailing slash on the
    // 206-octet path still passes, so the stripped slash is not counted.
    const std::string long206 = ofLength(206, 'd');
    const std::string long207 = ofLength(207, 'e');
    ASSERT_EQ(long206.size(), 206u);
    ASSERT_EQ(long207.size(), 207u);

    struct Case {
        std::string path;
        int32_t result;
        std::string stored; // what dest holds on success
    };
    const std::vector<Case> cases = {
        {root() + "/a/b", 0, root() + "/a/b"},
        {root() + "/c/", 0, root() + "/c"},
        {root() + "/Dokumente/Ärger – 日本", 0, root() + "/Dokumente/Ärger – 日本"},
        {long206, 0, long206},
        {long207, SCN_E_PATH, ""},
        {long206 + "/", 0, long206},
        {"/", SCN_E_PATH, ""},
        {"", SCN_E_PATH, ""},
        {"relative/x", SCN_E_PATH, ""},
        {root() + "/x//y", SCN_E_PATH, ""},
        {"//" + root().substr(1) + "/x", SCN_E_PATH, ""},
        {root() + "/q\"", SCN_E_PATH, ""},
        {root() + "/q*", SCN_E_PATH, ""},
        {root() + "/q\\r", SCN_E_PATH, ""},
        {root() + "/q:", SCN_E_PATH, ""},
        {root() + "/q<", SCN_E_PATH, ""},
        {root() + "/q>", SCN_E_PATH, ""},
        {root() + "/new/q?", SCN_E_PATH, ""},
        {root() + "/q|", SCN_E_PATH, ""},
    };
    // The working directory is recorded so the test can check afterwards that validation leaves it
    // unchanged.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string before = listing(root());
        // Seeded so that a refusal that still wrote into dest would be noticed.
        char dest[SCN_MAX_PATH] = "untouched";
        EXPECT_EQ(validateAndCreatePath(c.path.c_str(), dest), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(dest), c.stored);
            EXPECT_TRUE(fs::is_directory(c.stored));
            continue;
        }
        EXPECT_STREQ(dest, "untouched");
        // Compared against the listing taken before, so a refusal must not leave folders it
        // created partway.
        EXPECT_EQ(listing(root()), before); // nothing new left behind
        // Only paths under root() are checked, and the refused path itself must not exist
        // afterwards.
        if (c.path.starts_with(root() + "/")) {
            EXPECT_FALSE(fs::exists(c.path));
        }
    }
    char after[4096];
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, cwd);
}

TEST_F(StoreTest, PathValidationRemovesWhatAFailedAttemptCreated)
{
    // A regular file, so that any path running through "file" cannot be a folder.
    writeFile(path("file"), "");
    char dest[SCN_MAX_PATH] = {};
    const std::string before = listing(root());
    // "made1" and "made2" are created before "file" turns out not to be a folder.
    EXPECT_EQ(validateAndCreatePath(path("made1/made2/../../file/deeper").c_str(), dest), SCN_E_PATH);
    EXPECT_EQ(validateAndCreatePath(path("file/deeper").c_str(), dest), SCN_E_PATH);
    // Both refusals together leave root() as it was: the folders made along the way are removed
    // again.
    EXPECT_EQ(listing(root()), before);

    // A valid folder that cannot be written to is stored all the same, with the failure.
    char kept[SCN_MAX_PATH] = {};
    EXPECT_EQ(validateAndCreatePath("/proc", kept), SCN_E_PATH);
    // Unlike the refusals above, dest is filled here, so callers must rely on the result, not on
    // dest, to know that the folder is usable.
    EXPECT_STREQ(kept, "/proc");
}

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

TEST_F(StoreTest, NamesFollowTheStoreLayout)
{
    // From the rows: the base name is "QV03-", the address in eight hex digits, the box in four,
    // the DocId in eight and the date's digits padded on the left with zeros to sixteen places;
    // the seventeen digits of the last row are kept whole. The mailbox file takes the address and
    // the box as three decimal digits. The display name writes each octet as three decimals, then
    // the box, the DocId with at least four digits, and the date's digits unpadded.
    struct Case {
        uint8_t address[4];
        int32_t box;
        int32_t docId;
        const char* date;
        const char* base;
        const char* box16;
        const char* display;
    };
    // clang-format off
    const Case cases[] = {
        // address          box  DocId  date text                  base name / mailbox file / display name
        {{192, 168, 0, 5},  7,   0x12,  "09/01/05 08:07",          "QV03-c0a80005-0007-00000012-0000000901050807",
                                                                   "QV03-c0a80005007", "192168000005-007-0018-0901050807"},
        {{10, 0, 0, 255},   123, 5,     "'09/01/05 08:07'3",       "QV03-0a0000ff-007b-00000005-0000009010508073",
                                                                   "QV03-0a0000ff123", "010000000255-123-0005-09010508073"},
        {{1, 2, 3, 4},      0,   65536, "",                        "QV03-01020304-0000-00010000-0000000000000000",
                                                                   "QV03-01020304000", "001002003004-000-65536-"},
        {{1, 2, 3, 4},      1,   1,     "2009/01/05 08:07:30.123", "QV03-01020304-0001-00000001-20090105080730123",
                                                                   "QV03-01020304001", "001002003004-001-0001-20090105080730123"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        ScnRequest request = makeRequest(c.docId, 1, c.date);
        // The address occupies octets 1 to 4 of slmId.
        std::memcpy(request.slmId + 1, c.address, 4);
        request.boxNumber = c.box;
        ASSERT_TRUE(buildFileNameBase(request));
        EXPECT_STREQ(request.doc.szFileNameBase, c.base);
        EXPECT_EQ(boxFileName("/s", request), std::string("/s/") + c.box16);
        EXPECT_EQ(displayName(request), c.display);
    }

    // The page number comes from FixedPage in page-by-page mode, else from CurrentPage.
    ScnRequest request = makeRequest(0x12, 3);
    // The two page fields differ so each mode shows which one it reads. The page file's extension
    // has at least three digits, as ".002" and ".1000" show.
    request.doc.CurrentPage = 2;
    request.doc.FixedPage = 3;
    EXPECT_EQ(pageNumberOf(request), 2);
    EXPECT_EQ(pageFileName("/s", request, pageNumberOf(request)),
              "/s/QV03-c0a80005-0007-00000012-0000000901050807.002");
    request.pageByPage = 1;
    EXPECT_EQ(pageNumberOf(request), 3);
    EXPECT_EQ(pageFileName("/s", request, 1000), "/s/QV03-c0a80005-0007-00000012-0000000901050807.1000");
}

// ---------------------------------------------------------------------------------------------
// Mailbox files
// ---------------------------------------------------------------------------------------------

TEST_F(StoreTest, AppendedRecordsReadBackOctetForOctet)
{
    // Different seeds give the two documents different noise, so a record copied from the wrong
    // request would not compare equal.
    const ScnRequest a = makeRequest(1, 2, "09/01/05 08:07", 1);
    const ScnRequest b = makeRequest(2, 1, "09/01/06 10:00", 2);
    // Pages are stored interleaved, and the records must come back in the order they were
    // appended.
    storePage(root(), a, 1);
    storePage(root(), b, 1);
    storePage(root(), a, 2);
    const std::vector<ScnDocInfo> records = recordsOf(boxFileName(root().c_str(), a));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(sameOctets(records[0], storedRecord(a, 1)));
    EXPECT_TRUE(sameOctets(records[1], storedRecord(b, 1)));
    EXPECT_TRUE(sameOctets(records[2], storedRecord(a, 2)));
    // The file holds exactly three records and nothing else, with no header.
    EXPECT_EQ(fs::file_size(boxFileName(root().c_str(), a)), 3 * sizeof(ScnDocInfo));
}

TEST_F(StoreTest, DamagedMailboxFileIsDeleted)
{
    const ScnRequest request = makeRequest(1, 1);
    const std::string box = boxFileName(root().c_str(), request);
    struct Case {
        size_t length;
        int32_t result;
        size_t records;
    };
    // Rows expect any length that is not a whole number of records to be refused with SCN_E_OTHER
    // and the file to be deleted. An empty file is read as zero records and kept.
    const Case cases[] = {
        {0, 0, 0},
        {sizeof(ScnDocInfo), 0, 1},
        {7, SCN_E_OTHER, 0},
        {sizeof(ScnDocInfo) + 1, SCN_E_OTHER, 0},
        {2 * sizeof(ScnDocInfo) - 1, SCN_E_OTHER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Fills the whole file with one repeated octet, so the content is the same whatever the
        // length.
        writeFile(box, std::string(c.length, '\x5A'));
        std::vector<ScnDocInfo> records;
        EXPECT_EQ(readMailboxFile(box, records), c.result);
        EXPECT_EQ(records.size(), c.records);
        EXPECT_EQ(exists(box), c.result == 0);
    }
    std::vector<ScnDocInfo> records;
    // The last row deleted the file, so the read now reports kAbsent rather than an error.
    EXPECT_EQ(readMailboxFile(box, records), kAbsent);

    // Every reader of the store treats the damage alike.
    ScnRequest copy = request;
    // 100 octets, a length these expectations treat as damage, just as the refused lengths above.
    writeFile(box, std::string(100, 'x'));
    EXPECT_EQ(lookupPage(root().c_str(), copy, 1), SCN_E_OTHER);
    // Written again so that the deletion meets the damaged file too.
    writeFile(box, std::string(100, 'x'));
    EXPECT_EQ(deleteDocument(root().c_str(), copy, true, 0), SCN_E_OTHER);
    EXPECT_FALSE(exists(box));
}

TEST_F(StoreTest, FailedAppendDeletesThePageFile)
{
    ScnRequest request = makeRequest(1, 1);
    // A folder in the mailbox file's place makes the open fail after the page file was written;
    // appendRecord must then remove that page file.
    fs::create_directory(boxFileName(root().c_str(), request)); // the mailbox file cannot be opened
    const std::string page = pageFileName(root().c_str(), request, 1);
    writeFile(page, "data");
    EXPECT_EQ(appendRecord(root().c_str(), request), SCN_E_OTHER);
    EXPECT_FALSE(exists(page));

    // Names built on this folder grow too long, which appendRecord reports as SCN_E_PATH.
    const std::string tooLong(250, 'f');
    EXPECT_EQ(appendRecord(tooLong.c_str(), request), SCN_E_PATH);
}

TEST_F(StoreTest, LookupFindsStoredPages)
{
    const ScnRequest a = makeRequest(1, 3);
    for (int32_t page = 1; page <= 3; ++page)
        storePage(root(), a, page);
    storePage(root(), makeRequest(2, 1), 1);
    // Page 2 keeps its record but loses its file, so its lookup reports SCN_E_STORE.
    fs::remove(pageFileName(root().c_str(), a, 2));

    struct Case {
        const char* what;
        std::function<void(ScnRequest&)> change;
        int32_t page;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"stored", [](ScnRequest&) {}, 1, 0},
        {"record without page file", [](ScnRequest&) {}, 2, SCN_E_STORE},
        {"page not stored", [](ScnRequest&) {}, 4, kNotStored},
        {"page-by-page", [](ScnRequest& r) { r.pageByPage = 1; }, 3, 0},
        {"other date", [](ScnRequest& r) { std::strcpy(r.doc.szDocDate, "09/01/05 08:08"); }, 1, kNotStored},
        {"other mailbox", [](ScnRequest& r) { r.boxNumber = 8; }, 1, kNotStored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Seed 99 gives noise unlike the stored record's, so every octet taken from the store
        // shows in the comparison below.
        ScnRequest request = makeRequest(1, 3, "09/01/05 08:07", 99);
        c.change(request);
        ASSERT_TRUE(buildFileNameBase(request));
        // The page goes in the field that the mode reads, and the other field is set to 0.
        request.doc.CurrentPage = request.pageByPage ? 0 : c.page;
        request.doc.FixedPage = request.pageByPage ? c.page : 0;
        // Marker values that the expected record keeps, showing these fields stay as the request
        // had them.
        request.doc.TotalPage = 77;
        request.doc.ImageDirect = 55;
        request.doc.ImageBit = 66;
        const ScnRequest before = request;
        EXPECT_EQ(lookupPage(root().c_str(), request, c.page), c.result);
        // A lookup that finds nothing must leave the request unchanged octet for octet.
        // SCN_E_STORE still fills the record, so that row is compared below.
        if (c.result != 0 && c.result != SCN_E_STORE) {
            EXPECT_EQ(std::memcmp(&request, &before, sizeof request), 0);
            continue;
        }
        // The stored record, except the five fields the request keeps.
        ScnDocInfo expected = storedRecord(a, c.page);
        expected.TotalPage = 77;
        expected.CurrentPage = before.doc.CurrentPage;
        expected.FixedPage = before.doc.FixedPage;
        expected.ImageDirect = 55;
        expected.ImageBit = 66;
        EXPECT_TRUE(sameOctets(request.doc, expected));
    }

    ScnRequest request = a;
    const std::string tooLong(244, 'f'); // the mailbox file name reaches 260 octets
    EXPECT_EQ(lookupPage(tooLong.c_str(), request, 1), SCN_E_PATH);
}

// ---------------------------------------------------------------------------------------------
// Deletion
// ---------------------------------------------------------------------------------------------

// Document A (3 pages) and B (2 pages) stored interleaved: A1 B1 A2 B2 A3.
class DeleteTest : public StoreTest
{
  protected:
    // Both documents live in mailbox 7 of the same address, so their records share one mailbox
    // file. original_ keeps each record as stored, for the octet checks in records().
    void SetUp() override
    {
        StoreTest::SetUp();
        for (auto [doc, page] : {std::pair{'A', 1}, {'B', 1}, {'A', 2}, {'B', 2}, {'A', 3}}) {
            storePage(root(), document(doc), page);
            original_[{doc, page}] = storedRecord(document(doc), page);
        }
    }
    ScnRequest document(char doc) const
    {
        // Any other letter gives document 9 of one page, which SetUp never stores.
        return doc == 'A' ? makeRequest(1, 3) : doc == 'B' ? makeRequest(2, 2) : makeRequest(9, 1);
    }
    // The mailbox file as "A1 B1 A2* ..." (* marks a deleted page); every record must equal the one
    // stored, octet for octet, apart from its mark.
    std::string records() const
    {
        // A's mailbox file also holds B's records, since both share the mailbox.
        const std::string box = boxFileName(root().c_str(), document('A'));
        if (!exists(box))
            return "(none)";
        std::string out;
        for (ScnDocInfo r : recordsOf(box)) {
            // DocId 1 is A, and every other record is taken to be B.
            const char doc = r.DocId == 1 ? 'A' : 'B';
            const std::string name =
                std::string(1, doc) + std::to_string(r.FixedPage) + (r.bDeleted ? "*" : "");
            // The mark is cleared before comparing, so a deletion may change nothing in a record
            // but bDeleted.
            r.bDeleted = 0;
            EXPECT_TRUE(sameOctets(r, original_.at({doc, r.FixedPage}))) << name;
            out += (out.empty() ? "" : " ") + name;
        }
        return out;
    }
    // The page files left, as "A1 A2 ...".
    std::string pages() const
    {
        std::string out;
        for (char doc : {'A', 'B'})
            for (int32_t page = 1; page <= 3; ++page)
                if (exists(pageFileName(root().c_str(), document(doc), page)))
                    out += (out.empty() ? "" : " ") + std::string(1, doc) + std::to_string(page);
        return out;
    }

  private:
    std::map<std::pair<char, int32_t>, ScnDocInfo> original_;
};

// From the rows: deleting a single page marks it, and a document is removed, records and page
// files together, only when the page that completes it is deleted in order or after a failed last
// result. Deleting out of order with a result of 0 leaves every page marked but kept. Removing the
// last document deletes the mailbox file itself.
TEST_F(DeleteTest, MarksPagesAndRemovesFinishedDocuments)
{
    struct Step {
        char doc;
        int32_t page; // CurrentPage (FixedPage in page-by-page mode)
        bool whole;
        int32_t lastResult;
        bool pageByPage;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* records;
        const char* pages;
    };
    // Steps are {document, page, whole, last result, page-by-page}.
    // clang-format off
    const std::vector<Case> cases = {
        {"page 2 of 3 only marks",
         {{'A', 2, false, 0, false}},
         "A1 B1 A2* B2 A3", "A1 A2 A3 B1 B2"},
        {"whole document",
         {{'A', 1, true, 0, false}},
         "B1 B2", "B1 B2"},
        {"pages in order: the last one removes the document",
         {{'A', 1, false, 0, false}, {'A', 2, false, 0, false}, {'A', 3, false, 0, false}},
         "B1 B2", "B1 B2"},
        {"last page first: marks only",
         {{'A', 3, false, 0, false}, {'A', 1, false, 0, false}, {'A', 2, false, 0, false}},
         "A1* B1 A2* B2 A3*", "A1 A2 A3 B1 B2"},
        {"after a failure the last mark removes the document",
         {{'A', 3, false, 0, false}, {'A', 1, false, 0, false}, {'A', 2, false, SCN_E_TIMEOUT, false}},
         "B1 B2", "B1 B2"},
        {"page-by-page: a page only marks",
         {{'B', 2, false, 0, true}},
         "A1 B1 A2 B2* A3", "A1 A2 A3 B1 B2"},
        {"page-by-page: the last mark removes the document",
         {{'B', 2, false, 0, true}, {'B', 1, false, 0, true}},
         "A1 A2 A3", "A1 A2 A3"},
        {"last document deletes the file",
         {{'A', 1, true, 0, false}, {'B', 1, true, 0, false}},
         "(none)", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The store is rebuilt for each case, since its steps change the files.
        TearDown();
        SetUp();
        for (const Step& s : c.steps) {
            ScnRequest request = document(s.doc);
            request.pageByPage = s.pageByPage ? 1 : 0;
            // The page goes in the field the mode reads. Page-by-page requests carry TotalPage 1,
            // yet B goes only once both its records are marked.
            request.doc.CurrentPage = s.pageByPage ? 0 : s.page;
            request.doc.FixedPage = s.pageByPage ? s.page : 0;
            if (s.pageByPage)
                request.doc.TotalPage = 1;
            EXPECT_EQ(deleteDocument(root().c_str(), request, s.whole, s.lastResult), 0);
        }
        EXPECT_EQ(records(), c.records);
        EXPECT_EQ(pages(), c.pages);
    }
}

TEST_F(DeleteTest, DocumentNotStored)
{
    const std::string box = boxFileName(root().c_str(), document('A'));
    // Kept so the test can check that a miss does not rewrite the mailbox file.
    const std::string before = readFile(box);
    ScnRequest other = document('C');
    std::memset(other.doc.szFileNameBase, 0, sizeof other.doc.szFileNameBase); // built by the call
    EXPECT_EQ(deleteDocument(root().c_str(), other, true, 0), SCN_E_NOT_FOUND);
    // The call built the base name from the request's own fields.
    EXPECT_STREQ(other.doc.szFileNameBase, document('C').doc.szFileNameBase);
    EXPECT_EQ(readFile(box), before);

    other.boxNumber = 8; // no mailbox file at all
    EXPECT_EQ(deleteDocument(root().c_str(), other, true, 0), SCN_E_NOT_FOUND);
}

// ---------------------------------------------------------------------------------------------
// Backup and log copy
// ---------------------------------------------------------------------------------------------

TEST_F(StoreTest, BackupCopiesEveryPageWithItsRecord)
{
    const std::string disk = path("disk");
    fs::create_directory(disk);
    const ScnRequest a = makeRequest(1, 3);
    for (int32_t page = 1; page <= 3; ++page)
        storePage(disk, a, page);
    storePage(disk, makeRequest(2, 1), 1);
    fs::remove(pageFileName(disk.c_str(), a, 3)); // page 3 has a record but no file any more
    // The error folder does not exist yet; the backup creates it.
    const std::string errors = path("app/Error");

    for (int round = 0; round < 2; ++round) { // the second backup adds nothing
        SCOPED_TRACE(round);
        // Page 3's record is not copied, since its page file is gone, which leaves two records. A
        // second round finds both pages in place and adds no duplicates.
        EXPECT_EQ(backupDocument(disk.c_str(), errors.c_str(), a), 0);
        const std::vector<ScnDocInfo> records = recordsOf(boxFileName(errors.c_str(), a));
        ASSERT_EQ(records.size(), 2u);
        for (int32_t page = 1; page <= 2; ++page) {
            EXPECT_TRUE(sameOctets(records[page - 1], storedRecord(a, page))) << page;
            EXPECT_EQ(readFile(pageFileName(errors.c_str(), a, page)), "page " + std::to_string(page));
        }
        EXPECT_FALSE(exists(pageFileName(errors.c_str(), a, 3)));
    }

    // A document of zero pages has nothing to copy and still succeeds.
    ScnRequest empty = makeRequest(5, 0);
    EXPECT_EQ(backupDocument(disk.c_str(), errors.c_str(), empty), 0);
    // A folder that cannot be written and a relative path are both refused with SCN_E_PATH.
    EXPECT_EQ(backupDocument(disk.c_str(), "/proc", a), SCN_E_PATH);
    EXPECT_EQ(backupDocument(disk.c_str(), "relative", a), SCN_E_PATH);
}

TEST_F(StoreTest, LogCopyTakesMailboxAndPageFiles)
{
    const std::string disk = path("disk");
    fs::create_directory(disk);
    const ScnRequest a = makeRequest(0x12, 1);
    storePage(disk, a, 1);
    // Leaves the retrieval's lock file in the folder, and the copy must not take it.
    ASSERT_EQ(beginRetrieval(disk.c_str(), a), 0);
    // A file not of the store's form and a folder of a mailbox file's length; neither may be
    // copied.
    writeFile(disk + "/short.txt", "not the store's");
    fs::create_directory(disk + "/QV03-0000000000a"); // a folder with a mailbox file's length

    const std::string log = path("log/20260101120000");
    // The number is appended to the mailbox file's name as "_18", while page files keep their
    // names. Of everything in the folder, only these two files are taken.
    EXPECT_EQ(copyStoreTo(disk.c_str(), log, 18), 0);
    EXPECT_EQ(listing(log), "QV03-c0a80005-0007-00000012-0000000901050807.001 QV03-c0a80005007_18");
    EXPECT_EQ(readFile(log + "/QV03-c0a80005007_18"), readFile(boxFileName(disk.c_str(), a)));
}

// ---------------------------------------------------------------------------------------------
// Interrupted retrievals
// ---------------------------------------------------------------------------------------------

TEST_F(StoreTest, CleanUpRemovesDocumentsOfKilledRetrievalsOnly)
{
    const ScnRequest done = makeRequest(1, 1);
    const ScnRequest killed = makeRequest(2, 3);
    const ScnRequest running = makeRequest(3, 2);
    storePage(root(), done, 1);
    const std::string box = boxFileName(root().c_str(), done);

    // A retrieval killed with SIGKILL after its second page.
    const pid_t victim = ::fork();
    if (victim == 0) {
        beginRetrieval(root().c_str(), killed);
        storePage(root(), killed, 1);
        storePage(root(), killed, 2);
        writeFile(pageFileName(root().c_str(), killed, 3), "half a pa");
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(victim, &status, 0), victim);
    // Confirms the child died by the signal rather than by exiting.
    ASSERT_TRUE(WIFSIGNALED(status));

    // A retrieval still running in another process: it waits until the pipe is closed.
    int ready[2], release[2];
    // `ready` reports that the live child has stored its page; `release` holds the child until the
    // test closes its write end.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t live = ::fork();
    if (live == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        beginRetrieval(root().c_str(), running);
        storePage(root(), running, 1);
        ::close(ready[1]);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char c;
    // read returns 0 only once every write end of `ready` is closed: the parent's was closed
    // above, and the child's when it has stored its page.
    ASSERT_EQ(::read(ready[0], &c, 1), 0); // the child has begun and stored its first page
    // A rewrite that a killed process left half-done.
    writeFile(box + "." + std::to_string(victim) + ".tmp", "partial");

    // One interrupted retrieval is cleaned. The killed child's records, its page files and the
    // stale .tmp file go, while the live child's page, record and lock stay, so the clean-up tells
    // a dead owner from a running one.
    EXPECT_EQ(cleanInterrupted(root().c_str()), 1);
    const std::vector<ScnDocInfo> records = recordsOf(box);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(sameOctets(records[0], storedRecord(done, 1)));
    EXPECT_TRUE(sameOctets(records[1], storedRecord(running, 1)));
    EXPECT_EQ(listing(root()), std::string(done.doc.szFileNameBase) + ".001 " + running.doc.szFileNameBase +
                                   ".001 " + running.doc.szFileNameBase + ".lock QV03-c0a80005007");
    // A second run finds nothing left to clean.
    EXPECT_EQ(cleanInterrupted(root().c_str()), 0);

    ::close(release[1]);
    ::close(ready[0]);
    ASSERT_EQ(::waitpid(live, &status, 0), live);

    // The unload removes only this process's markers.
    ASSERT_EQ(beginRetrieval(root().c_str(), done), 0);
    // Passing this process's id removes only the lock of `done`; the other lock stays, even though
    // its owner has exited by now.
    EXPECT_EQ(removeOwnLockFiles(root().c_str(), static_cast<uint32_t>(::getpid())), 1);
    EXPECT_FALSE(exists(root() + "/" + done.doc.szFileNameBase + ".lock"));
    EXPECT_TRUE(exists(root() + "/" + running.doc.szFileNameBase + ".lock"));
    // endRetrieval removes the lock by name, whichever process created it.
    endRetrieval(root().c_str(), running);
    EXPECT_FALSE(exists(root() + "/" + running.doc.szFileNameBase + ".lock"));
}

// ---------------------------------------------------------------------------------------------
// Full disk
// ---------------------------------------------------------------------------------------------

// On a full disk, appending and rewriting fail with SCN_E_DISK and leave the mailbox file as it was;
// a page's deletion mark, written in place, needs no room and still goes in.
// Runs on a small tmpfs in a private mount namespace of a child process (root only).
TEST_F(StoreTest, FullDiskLeavesTheMailboxFileIntact)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    const std::string disk = path("small");
    fs::create_directory(disk);
    // Used to size the file system and to find a record count that ends just short of a page
    // boundary.
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Enough records that one more needs a new page of the file system.
    size_t count = 1;
    // Stops once record count + 1 would span two pages. With 4096-octet pages and, say, 1000-octet
    // records: at count 4, 4000/4096 = 0 but 4999/4096 = 1, so count is 4, four records fill part
    // of one page, and a fifth needs a new one.
    while ((count * sizeof(ScnDocInfo)) / pageSize == ((count + 1) * sizeof(ScnDocInfo) - 1) / pageSize)
        ++count;

    // Run in a child because unshare changes the mount namespace of the calling process.
    // Assertions in the child could not reach the test, so it reports in a string.
    const std::string report = inChild([&]() -> std::string {
        // Making every mount private keeps the tmpfs from propagating outside the child's
        // namespace. When either call fails, the test is skipped.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "skip";
        // A tmpfs of sixteen pages, small enough to fill quickly.
        const std::string size = "size=" + std::to_string(16 * pageSize);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, size.c_str()) != 0)
            return "skip";
        std::ostringstream out;
        // The first record is a one-page document of its own, the others the pages of a second one.
        ScnRequest single = makeRequest(2, 1);
        out << appendRecord(disk.c_str(), single);
        // One record from `single` plus count - 1 pages of this document gives exactly count
        // records in the file.
        ScnRequest request = makeRequest(1, static_cast<int32_t>(count) + 1);
        for (size_t page = 1; page < count; ++page) {
            request.doc.CurrentPage = static_cast<int32_t>(page);
            out << appendRecord(disk.c_str(), request);
        }
        const std::string box = boxFileName(disk.c_str(), request);
        {
            std::ofstream filler(disk + "/filler", std::ios::binary);
            const std::string block(pageSize, 'f');
            // Writes blocks until the write fails, which leaves no room on the file system.
            while (filler.write(block.data(), block.size()))
                ;
        }
        std::string before = readFile(box);
        // Append: the record does not fit, the page file goes.
        request.doc.CurrentPage = static_cast<int32_t>(count) + 1;
        const std::string page = pageFileName(disk.c_str(), request, request.doc.CurrentPage);
        std::ofstream(page).close(); // an empty file takes no block
        // Results are printed in hex, the form the expected report spells them in.
        out << " append=" << std::hex << appendRecord(disk.c_str(), request) << std::dec;
        out << " same=" << (readFile(box) == before) << " page=" << exists(page);
        // A page's mark: only its word of the file changes.
        request.doc.CurrentPage = 1;
        // Marking page 1 alters one field in place and needs no new room.
        out << " mark=" << std::hex << deleteDocument(disk.c_str(), request, false, 0) << std::dec;
        std::vector<ScnDocInfo> marked = recordsOf(box);
        // Record 0 belongs to `single`, so page 1 of the document is record 1.
        out << " marked=" << (marked.size() == count && marked[1].bDeleted == 1);
        marked[1].bDeleted = 0;
        // Apart from the cleared mark, every octet of the file must match its content before the
        // mark.
        out << " rest="
            << (std::string(reinterpret_cast<const char*>(marked.data()), before.size()) == before);
        // Removing the document of many pages rewrites the file for the single one, and the new file
        // does not fit.
        before = readFile(box);
        // Removing the document would rewrite the file with only `single`'s record. That rewrite
        // does not fit, so the old file must stay whole and no temporary file may be left.
        out << " delete=" << std::hex << deleteDocument(disk.c_str(), request, true, 0) << std::dec;
        out << " same=" << (readFile(box) == before) << " files=" << listing(disk);
        ::umount(disk.c_str());
        return out.str();
    });
    if (report == "skip")
        GTEST_SKIP() << "no private mount namespace here";
    // One '0' for each of the count appends made before the disk was full.
    const std::string stored(count, '0');
    EXPECT_EQ(report, stored + " append=80000003 same=1 page=0 mark=0 marked=1 rest=1 delete=80000003 same=1 "
                               "files=QV03-c0a80005007 filler");
}

} // namespace
