// boxtool end to end: the program as a user runs it, against the real lookup service, driver and
// client library and simulated scanners on the test network; output checked with tiffinfo and
// ImageMagick's identify.
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace fs = std::filesystem;
using namespace slmtest;

namespace
{

// Starts boxtool with the sandbox's store and the arguments; stdin is /dev/null, so it never
// prompts.
ProgramRun start(const std::vector<std::string>& args)
{
    std::vector<std::string> full = {program("BOXTOOL"), "--store", sandboxRoot() + "/store"};
    full.insert(full.end(), args.begin(), args.end());
    return startProgram(full);
}

ProgramRun boxtool(const std::vector<std::string>& args)
{
    ProgramRun run = start(args);
    run.wait();
    return run;
}

size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

const char* kScanner1 = R"([scanner]
product = Sim Office
address = 10.77.0.11
functional_unit = 7
chunk_size = 8192
list_entries = 2
[mailbox.1]
number = 1
name = Reception "front" desk
[mailbox.1.document.1]
sample = fax-mh-standard
id = 1
[mailbox.1.document.2]
sample = scan-tiff-grey-a4-200
id = 2
[mailbox.1.document.3]
sample = scan-jpeg-colour-a4-300
id = 3
[mailbox.1.document.4]
sample = scan-dib-grey-a4-200
id = 4
[mailbox.2]
number = 2
name = Accounts
password = 4711
[mailbox.2.document.1]
sample = fax-mh-fine
id = 1
pages = 1
[mailbox.4]
number = 4
name = Scans
[mailbox.4.document.1]
sample = scan-mmr-a4-200
id = 1
[mailbox.3]
number = 3
name = Damaged
[mailbox.3.document.1]
sample = fax-mh-fine
id = 1
pages = 1
break_page = 1
break_after = 2000
)";

const char* kScanner2 = R"([scanner]
product = Sim Slow
address = 10.77.0.12
functional_unit = 7
chunk_size = 1024
[mailbox.1]
number = 1
name = Slow
[mailbox.1.document.1]
sample = fax-mh-fine
id = 1
[faults]
delay_ms = 3000
delay_operation = retrieve
delay_from_chunk = 2
)";

class BoxtoolNet : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        writeSettings("[LocalBroadCast]\nTimeout=1\n[Target]\nTargetName1=Sim Office\nTargetAlias1=OFFICE\n"
                      "TargetName2=Sim Slow\nTargetAlias2=SLOW\n");
        // The service traces its peer calls for the trace test; the programs started later do not.
        setenv("PW_TRACE", (sandboxRoot() + "/service.trace").c_str(), 1);
        service_ = new Child(startService());
        unsetenv("PW_TRACE");
        const std::string dir = sandboxRoot();
        int k = 0;
        for (const char* config : {kScanner1, kScanner2}) {
            ++k;
            const std::string file = dir + "/sim" + std::to_string(k) + ".ini";
            std::ofstream(file) << config;
            sims_[k - 1] = new Child(startSimulator(k, file, dir + "/sim" + std::to_string(k) + ".log"));
        }
    }
    static void TearDownTestSuite()
    {
        for (Child*& s : sims_) {
            delete s;
            s = nullptr;
        }
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override
    {
        out_ = fs::path(sandboxRoot()) /
               ("out-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(out_);
        fs::create_directories(out_);
    }

    static Child* service_;
    static Child* sims_[2];
    fs::path out_;
};

Child* BoxtoolNet::service_ = nullptr;
Child* BoxtoolNet::sims_[2] = {nullptr, nullptr};

TEST_F(BoxtoolNet, ListsScannersMailboxesAndDocuments)
{
    ProgramRun devices = boxtool({"devices", "--json"});
    ASSERT_EQ(devices.status, 0) << devices.err;
    EXPECT_NE(devices.out.find(R"("address":"10.77.0.11")"), std::string::npos) << devices.out;
    EXPECT_NE(devices.out.find(R"("product":"Sim Slow")"), std::string::npos) << devices.out;
    EXPECT_EQ(devices.out.rfind(R"({"command":"devices","devices":[)", 0), 0u) << devices.out;
    EXPECT_NE(devices.out.find(R"("exit":0})"), std::string::npos) << devices.out;

    ProgramRun boxes = boxtool({"boxes", "10.77.0.11", "--json"});
    ASSERT_EQ(boxes.status, 0) << boxes.err;
    EXPECT_NE(boxes.out.find(R"({"number":1,"name":"Reception \"front\" desk"})"), std::string::npos)
        << boxes.out;
    EXPECT_NE(boxes.out.find(R"({"number":2,"name":"Accounts"})"), std::string::npos) << boxes.out;

    ProgramRun docs = boxtool({"docs", "10.77.0.11", "1"});
    ASSERT_EQ(docs.status, 0) << docs.err;
    EXPECT_EQ(count(docs.out, "\n"), 5u) << docs.out; // heading and four documents
    EXPECT_NE(docs.out.find("Scan TIFF grey"), std::string::npos) << docs.out;

    ProgramRun docsJson = boxtool({"docs", "10.77.0.11", "1", "--json"});
    ASSERT_EQ(docsJson.status, 0) << docsJson.err;
    EXPECT_NE(docsJson.out.find(R"("number":1,"pages":3,"kind":3,"kind_name":"fax")"), std::string::npos)
        << docsJson.out;
    EXPECT_NE(docsJson.out.find(R"("compression":"mh")"), std::string::npos) << docsJson.out;

    ProgramRun unknown = boxtool({"boxes", "10.77.0.99"});
    EXPECT_EQ(unknown.status, 3);
    EXPECT_NE(unknown.err.find("boxtool: boxes 10.77.0.99: scanner not found"), std::string::npos)
        << unknown.err;
}

TEST_F(BoxtoolNet, FetchesEveryDocumentInEachFormat)
{
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> files;      // expected in the folder
        std::vector<const char*> identifyAs; // ImageMagick's format name of each file
    } cases[] = {
        {{},
         {"10.77.0.11-box1-doc1.tif", "10.77.0.11-box1-doc2.tif", "10.77.0.11-box1-doc3.tif",
          "10.77.0.11-box1-doc4.tif"},
         {"TIFF", "TIFF", "TIFF", "TIFF"}},
        {{"--format", "jpeg"},
         {"10.77.0.11-box1-doc1-p1.tif", "10.77.0.11-box1-doc2-p1.jpg", "10.77.0.11-box1-doc3-p1.jpg",
          "10.77.0.11-box1-doc4-p1.jpg"},
         {"TIFF", "JPEG", "JPEG", "JPEG"}},
        {{"--format", "bmp"},
         {"10.77.0.11-box1-doc1-p1.bmp", "10.77.0.11-box1-doc2-p1.bmp", "10.77.0.11-box1-doc3-p1.bmp",
          "10.77.0.11-box1-doc4-p1.bmp"},
         {"BMP", "BMP", "BMP", "BMP"}},
    };
    for (const Case& c : cases) {
        const fs::path dir = out_ / (c.options.empty() ? "tiff" : c.options[1]);
        fs::create_directories(dir);
        std::vector<std::string> args = {"fetch", "10.77.0.11", "1", "--all", "-o", dir.string(), "--json"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ProgramRun run = boxtool(args);
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        const std::vector<std::string> got = entries(dir);
        // Multi-page TIFF: one file per document; otherwise three pages per document.
        EXPECT_EQ(got.size(), c.options.empty() ? 4u : 12u) << testing::PrintToString(got);
        for (size_t i = 0; i < c.files.size(); ++i) {
            const fs::path file = dir / c.files[i];
            ASSERT_TRUE(fs::exists(file)) << file << " missing; have " << testing::PrintToString(got);
            const std::string id = capture("identify -format '%m %wx%h\\n' '" + file.string() + "'");
            if (c.options.empty()) {
                EXPECT_EQ(count(id, "TIFF "), 3u) << file << ": " << id;
                EXPECT_EQ(count(capture("tiffinfo '" + file.string() + "'"), "TIFF Directory at offset"), 3u)
                    << file;
            } else {
                EXPECT_EQ(id.rfind(c.identifyAs[i], 0), 0u) << file << ": " << id; // BMP3 is a BMP
            }
            EXPECT_NE(run.out.find("\"path\":\"" + file.string() + "\""), std::string::npos) << run.out;
        }
        for (const std::string& name : got)
            EXPECT_EQ(name.find(".part-"), std::string::npos) << "a temporary file was left: " << name;
    }
}

// One PDF per document: valid for qpdf, the pages and their sizes as pdfinfo sees them, and the
// scanner's G4 and JPEG page data embedded byte for byte.
TEST_F(BoxtoolNet, PdfDocumentsCarryG4AndJpegPagesUnchanged)
{
    ProgramRun box1 = boxtool({"fetch", "10.77.0.11", "1", "--all", "--format", "pdf", "-o", out_.string()});
    ASSERT_EQ(box1.status, 0) << box1.err << box1.out;
    ProgramRun box4 = boxtool({"fetch", "10.77.0.11", "4", "1", "--format", "pdf", "-o", out_.string()});
    ASSERT_EQ(box4.status, 0) << box4.err << box4.out;
    EXPECT_EQ(entries(out_).size(), 5u) << testing::PrintToString(entries(out_)); // no page files left
    struct Case {
        const char* file;
        const char* pages;
        const char* size; // pdfinfo's page size of the first page
    } cases[] = {
        {"10.77.0.11-box1-doc1.pdf", "Pages:           3", nullptr}, // fax: losslessly compressed
        {"10.77.0.11-box1-doc3.pdf", "Pages:           3", "622.08 x 841.68 pts"}, // 2592 x 3507 at 300
        {"10.77.0.11-box1-doc4.pdf", "Pages:           3", nullptr},
        {"10.77.0.11-box4-doc1.pdf", "Pages:           2", "622.08 x 841.68 pts"},
    };
    for (const Case& c : cases) {
        const fs::path file = out_ / c.file;
        ASSERT_TRUE(fs::exists(file)) << c.file;
        EXPECT_NE(capture("qpdf --check '" + file.string() + "'").find("No syntax or stream encoding errors"),
                  std::string::npos)
            << c.file;
        const std::string info = capture("pdfinfo '" + file.string() + "'");
        EXPECT_NE(info.find(c.pages), std::string::npos) << c.file << "\n" << info;
        if (c.size != nullptr) {
            EXPECT_NE(info.find(c.size), std::string::npos) << c.file << "\n" << info;
        }
    }
    // The embedded streams, as pdfimages writes them out raw, are the scanner's page data.
    const fs::path images = out_ / "images";
    fs::create_directories(images);
    capture("pdfimages -ccitt '" + (out_ / "10.77.0.11-box4-doc1.pdf").string() + "' '" +
            (images / "g4").string() + "'");
    capture("pdfimages -j '" + (out_ / "10.77.0.11-box1-doc3.pdf").string() + "' '" +
            (images / "jpeg").string() + "'");
    const fs::path samples = std::getenv("PW_SAMPLES_DIR");
    EXPECT_EQ(readFile(images / "g4-000.ccitt"), readFile(samples / "scan-mmr-a4-200-1.mmr"));
    EXPECT_EQ(readFile(images / "g4-001.ccitt"), readFile(samples / "scan-mmr-a4-200-2.mmr"));
    EXPECT_EQ(readFile(images / "jpeg-000.jpg"), readFile(samples / "scan-jpeg-colour-a4-300-1.jpg"));
    EXPECT_FALSE(readFile(images / "jpeg-000.jpg").empty());

    ProgramRun perPage = boxtool({"fetch", "10.77.0.11", "1", "1", "--format", "pdf", "--per-page"});
    EXPECT_EQ(perPage.status, 2) << perPage.err;
}

TEST_F(BoxtoolNet, AnExistingFileIsKeptAndReportedUnlessForced)
{
    const fs::path mine = out_ / "10.77.0.11-box1-doc1.tif";
    std::ofstream(mine) << "the user's own file";
    ProgramRun kept = boxtool({"fetch", "10.77.0.11", "1", "1", "-o", out_.string()});
    EXPECT_EQ(kept.status, 7) << kept.err;
    EXPECT_NE(kept.err.find("the output file already exists (Mbx result 73)"), std::string::npos) << kept.err;
    EXPECT_EQ(readFile(mine), "the user's own file");
    EXPECT_EQ(entries(out_).size(), 1u);

    ProgramRun forced = boxtool({"fetch", "10.77.0.11", "1", "1", "-o", out_.string(), "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(count(capture("tiffinfo '" + mine.string() + "'"), "TIFF Directory at offset"), 3u);
    EXPECT_EQ(entries(out_).size(), 1u);
}

TEST_F(BoxtoolNet, AFullDiskEndsTheFetchAndLeavesNoFile)
{
    // A small file system of its own for the output (the tests run in a private mount namespace):
    // the three fax pages do not fit.
    const fs::path small = fs::path(sandboxRoot()) / "small-out";
    fs::create_directories(small);
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k"), 0) << std::strerror(errno);
    ProgramRun run = boxtool({"fetch", "10.77.0.11", "1", "1", "-o", small.string()});
    EXPECT_EQ(run.status, 7) << run.err;
    EXPECT_NE(run.err.find("boxtool: fetch 10.77.0.11 box 1 doc 1: "), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(entries(small).empty()) << testing::PrintToString(entries(small));
    umount2(small.c_str(), MNT_DETACH);
}

TEST_F(BoxtoolNet, PasswordsFromTheEnvironmentAndFiles)
{
    setenv("BOXTOOL_TEST_PASSWORD", "wrong", 1);
    ProgramRun wrong = boxtool(
        {"fetch", "10.77.0.11", "2", "1", "-o", out_.string(), "--password-env", "BOXTOOL_TEST_PASSWORD"});
    EXPECT_EQ(wrong.status, 5) << wrong.err;
    EXPECT_NE(wrong.err.find("boxtool: fetch 10.77.0.11 box 2: invalid password (Mbx result 9)"),
              std::string::npos)
        << wrong.err;
    EXPECT_TRUE(entries(out_).empty());

    ProgramRun none = boxtool({"docs", "10.77.0.11", "2"});
    EXPECT_EQ(none.status, 5) << none.err;

    const fs::path file = fs::path(sandboxRoot()) / "password";
    std::ofstream(file) << "4711\n";
    ProgramRun right =
        boxtool({"fetch", "10.77.0.11", "2", "1", "-o", out_.string(), "--password-file", file.string()});
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_EQ(entries(out_), std::vector<std::string>{"10.77.0.11-box2-doc1.tif"});
    EXPECT_EQ(right.err.find("4711"), std::string::npos);
    EXPECT_EQ(right.out.find("4711"), std::string::npos);
    unsetenv("BOXTOOL_TEST_PASSWORD");
}

TEST_F(BoxtoolNet, ADocumentWhoseDataBreaksOffIsKeptUnderADefectiveName)
{
    ProgramRun run = boxtool({"fetch", "10.77.0.11", "3", "1", "-o", out_.string()});
    EXPECT_EQ(run.status, 11) << run.err;
    EXPECT_EQ(entries(out_), std::vector<std::string>{"10.77.0.11-box3-doc1.defective.tif"}) << run.err;
    EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
}

TEST_F(BoxtoolNet, SigintDuringAFetchCancelsAndLeavesNoFile)
{
    const std::string log = sandboxRoot() + "/sim2.log";
    const size_t before = count(readFile(log), "\"number\":91");
    ProgramRun run = start({"fetch", "10.77.0.12", "1", "1", "-o", out_.string()});
    ASSERT_GT(run.pid, 0);
    // Once the scanner has the retrieval request, the fetch is under way (its replies are slow).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (count(readFile(log), "\"number\":91") == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(count(readFile(log), "\"number\":91"), before) << "the retrieval never started";
    kill(run.pid, SIGINT);
    EXPECT_EQ(run.wait(), 9) << run.err;
    EXPECT_NE(run.err.find("cancelled"), std::string::npos) << run.err;
    EXPECT_TRUE(entries(out_).empty()) << testing::PrintToString(entries(out_));
}

// Restarts simulated scanner K with another configuration (the address and product stay).
void restartScanner(Child*& sim, int k, const std::string& config)
{
    delete sim;
    sim = nullptr;
    const std::string file = sandboxRoot() + "/sim" + std::to_string(k) + ".ini";
    std::ofstream(file) << config;
    sim = new Child(startSimulator(k, file, sandboxRoot() + "/sim" + std::to_string(k) + ".log"));
}

// Ends a background boxtool that a failed assertion left running.
struct Reaper {
    ProgramRun& run;
    ~Reaper()
    {
        if (run.pid > 0) {
            kill(run.pid, SIGKILL);
            run.wait();
        }
    }
};

bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// watch: each new document once, the command run once per file, the document deleted on the
// scanner only once its file is complete; SIGTERM while waiting ends it with 0.
TEST_F(BoxtoolNet, WatchSavesEachNewDocumentOnceThenDeletesIt)
{
    const fs::path dir = out_ / "watch";
    fs::create_directories(dir);
    const std::string hooks = (out_ / "hooks.log").string();
    ProgramRun watch = start({"watch", "10.77.0.11", "4", "-o", dir.string(), "--format", "pdf", "--interval",
                              "1", "--delete-after", "--exec", "echo >>" + hooks});
    ASSERT_GT(watch.pid, 0);
    Reaper reaper{watch};
    const fs::path first = dir / "10.77.0.11-box4-doc1.pdf";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(first); })) << readFile(watch.errFile);
    EXPECT_NE(capture("qpdf --check '" + first.string() + "'").find("No syntax or stream encoding errors"),
              std::string::npos);
    // Deleted on the scanner once saved (the watch holds the client library: it says so itself).
    ASSERT_TRUE(waitUntil([&] {
        return readFile(watch.outFile).find("deleted doc 1 ") != std::string::npos;
    })) << readFile(watch.outFile)
        << readFile(watch.errFile);

    // The scanner starts again with a new document (and the first one back): only the new one is
    // saved, within an interval or two.
    std::string config = kScanner1;
    const std::string anchor = "[mailbox.3]";
    config.insert(config.find(anchor),
                  "[mailbox.4.document.2]\nsample = scan-jpeg-colour-a4-300\nid = 2\npages = 1\n");
    restartScanner(sims_[0], 1, config);
    const fs::path second = dir / "10.77.0.11-box4-doc2.pdf";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(second); })) << readFile(watch.errFile);
    ASSERT_TRUE(waitUntil([&] { return count(readFile(hooks), "\n") >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // two more looks: nothing new
    kill(watch.pid, SIGTERM);
    EXPECT_EQ(watch.wait(), 0) << watch.err;
    EXPECT_EQ(readFile(hooks), first.string() + "\n" + second.string() + "\n");
    std::vector<std::string> files;
    for (const std::string& name : entries(dir))
        if (name.rfind(".boxtool-watch", 0) != 0)
            files.push_back(name);
    EXPECT_EQ(files, (std::vector<std::string>{"10.77.0.11-box4-doc1.pdf", "10.77.0.11-box4-doc2.pdf"}));
    // The restarted scanner has its first document back; the second one is gone.
    const ProgramRun docs = boxtool({"docs", "10.77.0.11", "4", "--json"});
    EXPECT_NE(docs.out.find(R"("number":1,)"), std::string::npos) << docs.out;
    EXPECT_EQ(docs.out.find(R"("number":2,)"), std::string::npos) << docs.out;
    restartScanner(sims_[0], 1, kScanner1);
}

// A watch that saves pages, stopped after it saved a page of a document but before it recorded the
// document, starts again: the page file it left is kept as it is, the other pages are fetched, and
// the command runs for every page of the document.
TEST_F(BoxtoolNet, WatchKeepsThePageFilesOfAnEarlierRun)
{
    const fs::path dir = out_ / "watch-pages";
    fs::create_directories(dir);
    const fs::path earlier = dir / "10.77.0.11-box4-doc1-p1.jpg";
    std::ofstream(earlier, std::ios::binary) << "saved by the earlier run";
    const std::string hooks = (out_ / "page-hooks.log").string();
    ProgramRun watch = start({"watch", "10.77.0.11", "4", "-o", dir.string(), "--format", "jpeg",
                              "--interval", "1", "--exec", "echo >>" + hooks});
    ASSERT_GT(watch.pid, 0);
    Reaper reaper{watch};
    const fs::path second = dir / "10.77.0.11-box4-doc1-p2.tif"; // bi-level: JPEG cannot carry it
    ASSERT_TRUE(waitUntil([&] { return count(readFile(hooks), "\n") >= 2; })) << readFile(watch.errFile);
    kill(watch.pid, SIGTERM);
    EXPECT_EQ(watch.wait(), 0) << watch.err;
    EXPECT_EQ(readFile(earlier), "saved by the earlier run");
    EXPECT_NE(capture("identify '" + second.string() + "'").find("TIFF"), std::string::npos);
    EXPECT_EQ(readFile(hooks), earlier.string() + "\n" + second.string() + "\n");
    EXPECT_NE(watch.out.find("kept " + earlier.string() + " from an earlier run"), std::string::npos)
        << watch.out;
}

// A watch killed in the middle of a fetch leaves no file under a final name; the next watch
// fetches the document again.
TEST_F(BoxtoolNet, AWatchKilledMidFetchLeavesNoFileAndTheNextOneFetchesAgain)
{
    const fs::path dir = out_ / "watch";
    fs::create_directories(dir);
    const std::string log = sandboxRoot() + "/sim2.log";
    const size_t before = count(readFile(log), "\"number\":91");
    ProgramRun killed = start({"watch", "10.77.0.12", "1", "-o", dir.string(), "--interval", "1"});
    ASSERT_GT(killed.pid, 0);
    Reaper reaper{killed};
    ASSERT_TRUE(waitUntil([&] { return count(readFile(log), "\"number\":91") > before; })) << "no retrieval";
    kill(killed.pid, SIGKILL);
    killed.wait();
    for (const std::string& name : entries(dir))
        EXPECT_EQ(name.front(), '.') << name; // only hidden temporary files, nothing final

    std::string fast = kScanner2;
    fast.erase(fast.find("[faults]"));
    restartScanner(sims_[1], 2, fast);
    ProgramRun again = start({"watch", "10.77.0.12", "1", "-o", dir.string(), "--interval", "1"});
    Reaper reaperAgain{again};
    const fs::path file = dir / "10.77.0.12-box1-doc1.tif";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(file); })) << readFile(again.errFile);
    kill(again.pid, SIGTERM);
    EXPECT_EQ(again.wait(), 0) << again.err;
    EXPECT_NE(capture("tiffinfo '" + file.string() + "'").find("Image Width: "), std::string::npos);
    restartScanner(sims_[1], 2, kScanner2);
}

// --trace: a listing and a fetch read as the exchange they were; no password, no page data.
TEST_F(BoxtoolNet, ATraceShowsTheExchangeWithoutPasswordOrPageData)
{
    const std::string trace = (out_ / "trace.log").string();
    setenv("BOXTOOL_TEST_PASSWORD", "4711", 1);
    ProgramRun list =
        boxtool({"docs", "10.77.0.11", "2", "--password-env", "BOXTOOL_TEST_PASSWORD", "--trace", trace});
    ASSERT_EQ(list.status, 0) << list.err;
    ProgramRun fetch = boxtool({"fetch", "10.77.0.11", "2", "1", "--password-env", "BOXTOOL_TEST_PASSWORD",
                                "-o", out_.string(), "--trace", trace});
    ASSERT_EQ(fetch.status, 0) << fetch.err;
    const std::string text = readFile(trace);
    EXPECT_NE(text.find(" driver open session device 10.77.0.11 unit 7 password <4 characters> -> status 0"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" driver send #86 Invoke (tag 999)"), std::string::npos) << text; // the listing
    EXPECT_NE(text.find(" driver send #91 Retrieve page (tag 11000)"), std::string::npos) << text;
    EXPECT_NE(text.find(" driver receive #55 Page header (tag 101)"), std::string::npos) << text;
    EXPECT_NE(text.find(" driver receive #57 Data (tag 102)"), std::string::npos) << text;
    EXPECT_FALSE(std::regex_search(text, std::regex("(^|[^0-9])4711([^0-9]|$)")))
        << "the password is in the trace";
    EXPECT_EQ(text.find("malformed"), std::string::npos) << text;
    // Page data shows as lengths: every line is short and printable.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LT(line.size(), 2000u) << line.substr(0, 200);
        for (char c : line)
            ASSERT_TRUE(c >= 0x20 && c < 0x7F) << line.substr(0, 200);
    }
    // The lookup service wrote the calls it made to the scanner and those the scanner made to it.
    const std::string service = readFile(sandboxRoot() + "/service.trace");
    EXPECT_NE(service.find(" lookupsvc peer call OpenService (4) to 10.77.0.11 -> RPC: Success"),
              std::string::npos)
        << service.substr(0, 2000);
    EXPECT_NE(service.find(" lookupsvc peer call TransferData (6) to 10.77.0.11 -> RPC: Success"),
              std::string::npos);
    EXPECT_NE(service.find(" lookupsvc peer call in: procedure 6 of program 300558"), std::string::npos);
    const std::regex password("(^|[^0-9])4711([^0-9]|$)"); // as a word: numbers of the trace may hold it
    EXPECT_FALSE(std::regex_search(service, password));
    // Without the option nothing is written.
    const auto size = fs::file_size(trace);
    ASSERT_EQ(boxtool({"docs", "10.77.0.11", "1"}).status, 0);
    EXPECT_EQ(fs::file_size(trace), size);
}

} // namespace
