// The client library end to end: the real library, driver, lookup service and client library,
// simulated scanners on the test network, outputs checked with libtiff's and ImageMagick's tools.
#include <boxclient.h>
#include <gtest/gtest.h>
#include <platform/memory.h>
#include <platform/messages.h>
#include <platform/profile.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;
using namespace slmtest;

namespace
{

// Runs a command; its standard output, and its exit status in *status.
std::string run(const std::string& command, int* status = nullptr)
{
    // popen runs the command through the shell with standard error discarded, and all output is
    // read before pclose. The status is the exit code, or -1 for a child ended by a signal; it is
    // left as it was when popen itself fails.
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    const int rc = pclose(pipe);
    if (status != nullptr)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// The pages ImageMagick finds in a file ("FORMAT WIDTH HEIGHT" per page); empty when it cannot read it.
std::vector<std::string> pagesOf(const std::string& file)
{
    std::vector<std::string> pages;
    int status = 0;
    // The format prints one "FORMAT WIDTH HEIGHT" line per page. The loop splits on newlines, so
    // any text after the last newline is dropped.
    const std::string out = run("identify -format '%m %w %h\\n' '" + file + "'", &status);
    if (status != 0)
        return pages;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        pages.push_back(out.substr(start, end - start));
    return pages;
}

bool tiffinfoAccepts(const std::string& file)
{
    int status = 0;
    // A zero exit status from tiffinfo counts as acceptance; its output is not looked at.
    run("tiffinfo '" + file + "'", &status);
    return status == 0;
}

// Dialog settings shared by the whole suite, written before suite setup starts the lookup service.
const char* kDialogSettings = "[LocalBroadCast]\nTimeout=1\n"
                              "[Target]\nTargetName1=Sim Office\nTargetAlias1=OFFICE\n";

std::string scannerConfig(int k, const std::string& body)
{
    // Scanner k's configuration, with its product and address fixed, followed by the caller's
    // mailbox and fault sections.
    return "[scanner]\nproduct = Sim Office\naddress = " + scannerAddress(k) +
           "\nfunctional_unit = 7\nlist_entries = 4\nchunk_size = 65536\n" + body;
}

class ClientNet : public testing::Test
{
  protected:
    // One lookup service serves every test of the suite; it is held in service_ until suite
    // teardown deletes it.
    static void SetUpTestSuite()
    {
        writeSettings(kDialogSettings);
        service_ = new Child(startService());
    }
    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
    }

    void SetUp() override
    {
        // Without the simulator, every test of the suite is skipped.
        if (std::getenv("SCANNERSIM") == nullptr)
            GTEST_SKIP() << "the scanner simulator is not built";
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // Each test gets its own store and output folders, named after the test and emptied first,
        // so no file survives from an earlier run.
        store_ = sandboxRoot() + "/store-" + name;
        out_ = sandboxRoot() + "/out-" + name;
        fs::remove_all(store_);
        fs::remove_all(out_);
        fs::create_directories(out_);
        ASSERT_EQ(MbxInitialize(store_.c_str()), MBX_OK);
        ASSERT_EQ(MbxOpen(), MBX_OK);
    }
    void TearDown() override
    {
        // Closing and ending after every test means each test starts with a freshly initialised
        // library; the scanner is stopped last.
        MbxClose();
        MbxEnd();
        scanner_.stop();
    }

    // Starts scanner 1 with the mailbox body and finds it in the device list.
    void startScanner(const std::string& body)
    {
        const std::string file = sandboxRoot() + "/sim1.ini";
        std::ofstream(file) << scannerConfig(1, body);
        log_ = sandboxRoot() + "/sim1.log";
        std::remove(log_.c_str());
        // The old log is removed first, so the log holds only this test's run.
        ASSERT_NO_THROW(scanner_ = startSimulator(1, file, log_));
        PfMemory list = 0;
        int32_t count = 0;
        ASSERT_EQ(MbxDeviceList(&list, &count), MBX_OK);
        bool found = false;
        // Scanner 1 is recognised by byte 4 of its id, which is 11. An empty list leaves list at
        // 0, so the block is freed only when there is one.
        auto* entries = static_cast<MbxDeviceEntry*>(pfGlobalLock(list));
        for (int32_t i = 0; i < count; ++i)
            if (entries[i].id.bytes[4] == 11) {
                device_ = entries[i].id;
                found = true;
                EXPECT_STREQ(entries[i].productName, "Sim Office");
                EXPECT_EQ(entries[i].localNetwork, 1);
            }
        if (list != 0) {
            pfGlobalUnlock(list);
            pfGlobalFree(list);
        }
        ASSERT_TRUE(found) << "scanner 1 is not in the device list";
    }

    // Copies the listed entries out of the block and frees it; a count of 0 gives an empty vector.
    std::vector<MbxDocEntry> docList(int32_t box)
    {
        PfMemory list = 0;
        int32_t count = 0;
        EXPECT_EQ(MbxDocList(&device_, box, &list, &count), MBX_OK);
        std::vector<MbxDocEntry> docs(static_cast<size_t>(count));
        if (list != 0) {
            std::memcpy(docs.data(), pfGlobalLock(list), docs.size() * sizeof(MbxDocEntry));
            pfGlobalUnlock(list);
            pfGlobalFree(list);
        }
        return docs;
    }

    std::string out(const std::string& name) { return out_ + "/" + name; }

    static Child* service_;
    Child scanner_;
    MbxDeviceId device_{};
    std::string store_, out_, log_;
};

Child* ClientNet::service_ = nullptr;

std::string documents(const std::vector<std::string>& samples, const std::string& extra = "")
{
    // Mailbox 1 is number 3, named Intake, and holds one document per sample, with ids from 1.
    // Mailbox 2 is number 4 and holds no document. The extra text is appended after the last
    // document.
    std::string body = "[mailbox.1]\nnumber = 3\nname = Intake\n[mailbox.2]\nnumber = 4\n";
    for (size_t i = 0; i < samples.size(); ++i) {
        const std::string id = std::to_string(i + 1);
        body += "[mailbox.1.document." + id + "]\nsample = " + samples[i] + "\nid = " + id + "\n";
    }
    return body + extra;
}

// Fourteen sample names, each becoming one document of mailbox 3 in the first test.
const std::vector<std::string> kSamples = {
    "fax-mh-standard",         "fax-mr-fine",           "fax-mmr-superfine",       "fax-mh-unknown-length",
    "scan-mh-a4-200",          "scan-mmr-a4-300",       "fax-tiff-g4-fine",        "scan-tiff-grey-a4-200",
    "scan-tiff-colour-a4-100", "scan-jpeg-grey-a4-200", "scan-jpeg-colour-a4-300", "scan-dib-bilevel-a4-300",
    "scan-dib-grey-a4-200",    "scan-dib-colour-a4-100"};

TEST_F(ClientNet, ListsAndFetchesEverySampleKindIntoOneTiffFile)
{
    startScanner(documents(kSamples));
    PfMemory list = 0;
    int32_t count = 0;
    // Both mailboxes are listed, the first named Intake with number 3.
    ASSERT_EQ(MbxBoxList(&device_, &list, &count), MBX_OK);
    ASSERT_EQ(count, 2);
    auto* boxes = static_cast<MbxBoxEntry*>(pfGlobalLock(list));
    EXPECT_STREQ(boxes[0].name, "Intake");
    EXPECT_EQ(boxes[0].number, 3);
    pfGlobalUnlock(list);
    pfGlobalFree(list);

    const std::vector<MbxDocEntry> docs = docList(3);
    ASSERT_EQ(docs.size(), kSamples.size());
    for (size_t i = 0; i < docs.size(); ++i) {
        SCOPED_TRACE(kSamples[i]);
        const std::string file = out(kSamples[i] + ".tif");
        // Each document becomes one TIFF file. tiffinfo must accept it, and ImageMagick must find
        // as many TIFF pages as the list reports.
        ASSERT_EQ(MbxGetTiffFile(&device_, 3, docs[i].docId, file.c_str()), MBX_OK);
        EXPECT_TRUE(tiffinfoAccepts(file));
        const std::vector<std::string> pages = pagesOf(file);
        EXPECT_EQ(pages.size(), static_cast<size_t>(docs[i].pages));
        for (const std::string& p : pages)
            EXPECT_EQ(p.rfind("TIFF ", 0), 0u) << p;
        // The local copy went after the successful conversion.
        int32_t local = -1;
        // Page 0 asks about the whole document; a flag of 0 means the local copy was deleted once
        // the conversion succeeded.
        EXPECT_EQ(MbxInqLocal(&local, &device_, 3, docs[i].docId, 0), MBX_OK);
        EXPECT_EQ(local, 0);
    }
    // An existing output file is never overwritten, before anything reaches the scanner.
    const std::string existing = out(kSamples[0] + ".tif");
    const auto size = fs::file_size(existing);
    // The existing file is refused with MBX_E_EXISTS, and its size stays the same.
    EXPECT_EQ(MbxGetTiffFile(&device_, 3, docs[0].docId, existing.c_str()), MBX_E_EXISTS);
    EXPECT_EQ(fs::file_size(existing), size);
    // A document that is not there.
    EXPECT_EQ(MbxGetTiffFile(&device_, 3, 99, out("missing.tif").c_str()), MBX_E_NOT_FOUND);
    // Document 99 does not exist: the call gives MBX_E_NOT_FOUND and leaves no output file behind.
    EXPECT_FALSE(fs::exists(out("missing.tif")));
}

TEST_F(ClientNet, SinglePagesGoOutAsTiffBitmapOrJpeg)
{
    startScanner(
        documents({"fax-mh-fine", "scan-dib-grey-a4-200", "scan-jpeg-colour-a4-300", "scan-tiff-g4-a4-300"}));
    const std::vector<MbxDocEntry> docs = docList(3);
    ASSERT_EQ(docs.size(), 4u);
    // Local copies are kept so that each retrieved page can be checked in the store afterwards.
    ASSERT_EQ(MbxSetOption(MBX_OPT_DELETE_LOCAL, 0), MBX_OK);
    struct Case {
        const char* what;
        int32_t doc, page, option, value;
        const char* file;
        int32_t result;
        int32_t format;       // MbxImageInfo.ImgFormat
        const char* identify; // ImageMagick's format name, or null when no file may be left
    };
    // Format options set in a row stay set for the later rows. The last row asks for a bi-level
    // page as JPEG, which fails with MBX_E_OTHER and leaves no file.
    const Case cases[] = {
        {"fax page kept as TIFF", 1, 2, 0, 0, "fax.tif", MBX_OK, MBX_FORMAT_TIFF, "TIFF"},
        {"grey bitmap kept as bitmap", 2, 1, 0, 0, "grey.bmp", MBX_OK, MBX_FORMAT_DIB, "BMP"},
        {"grey bitmap as JPEG", 2, 2, MBX_OPT_IMG_FORMAT_GRAY, MBX_FORMAT_JPEG, "grey.jpg", MBX_OK,
         MBX_FORMAT_JPEG, "JPEG"},
        {"colour JPEG as bitmap", 3, 1, MBX_OPT_IMG_FORMAT_COLOUR, MBX_FORMAT_DIB, "colour.bmp", MBX_OK,
         MBX_FORMAT_DIB, "BMP"},
        {"bi-level page as JPEG", 4, 1, MBX_OPT_IMG_FORMAT_BILEVEL, MBX_FORMAT_JPEG, "bilevel.jpg",
         MBX_E_OTHER, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.option != 0) {
            ASSERT_EQ(MbxSetOption(c.option, c.value), MBX_OK);
        }
        MbxImageInfo info{};
        const std::string file = out(c.file);
        EXPECT_EQ(MbxGetImgFile(&device_, 3, docs[static_cast<size_t>(c.doc - 1)].docId, c.page, file.c_str(),
                                &info),
                  c.result);
        if (c.identify == nullptr) {
            EXPECT_FALSE(fs::exists(file));
            continue;
        }
        EXPECT_EQ(info.ImgFormat, c.format);
        const std::vector<std::string> pages = pagesOf(file);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].rfind(c.identify, 0), 0u) << pages[0];
        const std::string size = " " + std::to_string(info.Width) + " " + std::to_string(info.Height);
        // Everything after the format name must be " WIDTH HEIGHT", as MbxImageInfo reports them.
        EXPECT_EQ(pages[0].substr(pages[0].find(' ')), size) << pages[0];
        // The page stays in the store with the local copy kept.
        int32_t exists = 0;
        EXPECT_EQ(
            MbxIsExistLocalPage(&exists, &device_, 3, docs[static_cast<size_t>(c.doc - 1)].docId, c.page),
            MBX_OK);
        EXPECT_EQ(exists, 1);
    }
    // fax.tif exists from the first row, so even with no image information asked for, the call
    // stops with MBX_E_EXISTS.
    EXPECT_EQ(MbxGetImgFile(&device_, 3, docs[0].docId, 1, out("fax.tif").c_str(), nullptr), MBX_E_EXISTS);

    // The local copy, asked for and removed.
    int32_t local = 0;
    // With deletion of local copies off, document 2 is still stored; MbxDelLocal removes it, and
    // the inquiry then reports 0.
    EXPECT_EQ(MbxInqLocal(&local, &device_, 3, docs[1].docId, 0), MBX_OK);
    EXPECT_EQ(local, 1);
    EXPECT_EQ(MbxDelLocal(&device_, 3, docs[1].docId), MBX_OK);
    EXPECT_EQ(MbxInqLocal(&local, &device_, 3, docs[1].docId, 0), MBX_OK);
    EXPECT_EQ(local, 0);
}

TEST_F(ClientNet, APageThatBreaksOffIsPaddedKeptAndTheDocumentBackedUp)
{
    // break_page and break_after make the simulator cut page 2 of the document short.
    startScanner(documents({"fax-mh-fine"}, "break_page = 2\nbreak_after = 20000\n"));
    const std::vector<MbxDocEntry> docs = docList(3);
    ASSERT_EQ(docs.size(), 1u);
    const std::string file = out("broken.tif");
    // The cut page yields MBX_E_DECODE, yet the file is still written as a TIFF that tiffinfo
    // accepts, with every page in it.
    EXPECT_EQ(MbxGetTiffFile(&device_, 3, docs[0].docId, file.c_str()), MBX_E_DECODE);
    EXPECT_TRUE(tiffinfoAccepts(file));
    EXPECT_EQ(pagesOf(file).size(), static_cast<size_t>(docs[0].pages))
        << "every page, the broken one padded";
    // Backed up into the error folder, and gone from the store.
    size_t backedUp = 0;
    // Backups are counted as the regular files under the config tree whose path contains an Error
    // folder.
    for (const auto& e : fs::recursive_directory_iterator(sandboxRoot() + "/config"))
        backedUp += e.is_regular_file() && e.path().string().find("/Error/") != std::string::npos;
    EXPECT_GT(backedUp, 0u);
    int32_t local = -1;
    EXPECT_EQ(MbxInqLocal(&local, &device_, 3, docs[0].docId, 0), MBX_OK);
    // After the backup, the document is gone from the store.
    EXPECT_EQ(local, 0);
}

TEST_F(ClientNet, DeleteRemovesTheDocumentFromTheScanner)
{
    startScanner(documents({"fax-mh-standard", "fax-mr-fine"}));
    std::vector<MbxDocEntry> docs = docList(3);
    ASSERT_EQ(docs.size(), 2u);
    char date[64], withSeconds[64];
    ASSERT_EQ(MbxGetDocDate(&device_, 3, docs[0].docId, date, sizeof date), MBX_OK);
    ASSERT_EQ(MbxGetDocDateEx(&device_, 3, docs[0].docId, withSeconds, sizeof withSeconds), MBX_OK);
    // The extended date is the plain date followed by ":" and two more characters.
    EXPECT_EQ(std::string(withSeconds).substr(0, std::strlen(date) + 1), std::string(date) + ":")
        << withSeconds;
    EXPECT_EQ(std::strlen(withSeconds), std::strlen(date) + 3) << withSeconds;
    // After the deletion only document 2 is listed, and deleting document 1 again gives
    // MBX_E_NOT_FOUND.
    EXPECT_EQ(MbxDocDelete(&device_, 3, docs[0].docId), MBX_OK);
    docs = docList(3);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].docId, 2);
    EXPECT_EQ(MbxDocDelete(&device_, 3, 1), MBX_E_NOT_FOUND);
}

// A window of the caller's thread whose timer cancels the retrieval in progress.
intptr_t cancellingWindow(PfWindow, uint32_t message, uintptr_t, intptr_t)
{
    // Every message returns 0, and only the timer message acts.
    if (message == PF_WM_TIMER)
        MbxCancel();
    return 0;
}

TEST_F(ClientNet, CancelFromAWindowProcedureEndsTheRetrievalWith100)
{
    // From chunk 4 on, the simulator delays the retrieval by 3000 ms, far longer than the 500 ms
    // timer.
    startScanner(documents({"fax-mh-fine"}, "[faults]\ndelay_ms = 3000\ndelay_operation = retrieve\n"
                                            "delay_from_chunk = 4\n"));
    const std::vector<MbxDocEntry> docs = docList(3);
    ASSERT_EQ(docs.size(), 1u);
    PfWindow window = pfCreateWindow("CancelDialog", "", cancellingWindow, nullptr, 0);
    ASSERT_NE(window, 0u);
    pfSetTimer(window, 1, 500);
    // The timer can only cancel if its message reaches cancellingWindow while MbxGetTiffFile is
    // still running; the retrieval then ends with MBX_CANCELLED. The listing afterwards must
    // succeed.
    EXPECT_EQ(MbxGetTiffFile(&device_, 3, docs[0].docId, out("cancelled.tif").c_str()), MBX_CANCELLED);
    pfKillTimer(window, 1);
    pfDestroyWindow(window);
    // The library is free again for the next call.
    EXPECT_EQ(docList(3).size(), 1u);
}

} // namespace
