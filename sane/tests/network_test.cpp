// The backend end to end: the real scanimage loads it through SANE's dll backend and fetches from
// simulated scanners through the real lookup service, driver and client library; pages are
// compared pixel for pixel with what boxtool writes for them.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

#include <sane/sane.h>

namespace fs = std::filesystem;
using namespace slmtest;

namespace
{

// scanimage with the test's SANE configuration: the dll backend names only paperwell and finds
// libsane-paperwell.so.1 through LD_LIBRARY_PATH, which it searches before its own folder.
ProgramRun startScanimage(const std::vector<std::string>& args)
{
    // The harness resolves the scanimage binary; a leading env command is inserted before it only
    // when SCANIMAGE_PRELOAD is set and not empty.
    std::vector<std::string> argv = {program("SCANIMAGE")};
    // A sanitizer build: scanimage is not instrumented, so the runtime must come first.
    if (const char* preload = std::getenv("SCANIMAGE_PRELOAD"); preload != nullptr && preload[0] != '\0')
        argv.insert(argv.begin(), {"env", std::string("LD_PRELOAD=") + preload});
    // The caller's arguments always go after the scanimage path, so with a preload the list reads
    // env, LD_PRELOAD=..., scanimage, then the test's options.
    argv.insert(argv.end(), args.begin(), args.end());
    // startProgram hands back the running child. scanimage() waits on it at once, while the SIGINT
    // test keeps it running so it can signal the process first.
    return startProgram(argv);
}

ProgramRun scanimage(const std::vector<std::string>& args)
{
    // run.status, run.out and run.err are read by the tests only after this wait.
    ProgramRun run = startScanimage(args);
    run.wait();
    return run;
}

ProgramRun boxtool(const std::vector<std::string>& args)
{
    // boxtool gets its own store, store-boxtool, apart from store-sane in paperwell.conf, so
    // reference fetches and backend fetches keep separate state.
    std::vector<std::string> argv = {program("BOXTOOL"), "--store", sandboxRoot() + "/store-boxtool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramRun run = startProgram(argv);
    run.wait();
    return run;
}

// Each mailbox serves one test. Mailbox 1 holds four kinds of sample for the pixel comparison, 2
// has password 4711, and 3 is empty. Mailbox 4 has documents 7 and 8 for New and One, 5 breaks
// page 1 for the warning test, and 6 holds three pages for the in-process frontend. Mailboxes are
// named by their number key, not by their order here.
const char* kScanner1 = R"([scanner]
product = Sim Office
address = 10.77.0.11
functional_unit = 7
chunk_size = 8192
[mailbox.1]
number = 1
name = Mixed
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
[mailbox.3]
number = 3
name = Empty
[mailbox.5]
number = 5
name = Damaged
[mailbox.5.document.1]
sample = fax-mh-fine
id = 1
pages = 1
break_page = 1
break_after = 2000
[mailbox.6]
number = 6
name = Kept
[mailbox.6.document.1]
sample = fax-mh-fine
id = 1
pages = 1
[mailbox.6.document.2]
sample = fax-mh-standard
id = 2
pages = 2
[mailbox.4]
number = 4
name = Incoming
[mailbox.4.document.1]
sample = fax-mh-fine
id = 7
pages = 1
[mailbox.4.document.2]
sample = fax-mh-standard
id = 8
pages = 2
)";

// Closes the session in the middle of the first page's data: the scanner is gone for the PC.
const char* kScanner2 = R"([scanner]
product = Sim Flaky
address = 10.77.0.12
functional_unit = 7
chunk_size = 1024
[mailbox.1]
number = 1
name = Flaky
[mailbox.1.document.1]
sample = fax-mh-fine
id = 1
pages = 1
[faults]
close_after_chunks = 6
)";

// Slow pages, to cancel a fetch under way.
const char* kScanner3 = R"([scanner]
product = Sim Slow
address = 10.77.0.13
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

// One lookup service and three simulators live for the whole suite; each test gets a fresh output
// folder, and its temporary folder is checked when the test ends.
class SaneNet : public testing::Test
{
  protected:
    // The settings are written before the service and the simulators start. The SANE environment
    // is set in this process before any test runs scanimage or loads the backend.
    static void SetUpTestSuite()
    {
        // The scanners' products are the system's targets.
        writeSettings("[LocalBroadCast]\nTimeout=1\n[Target]\nTargetName1=Sim Office\nTargetAlias1=OFFICE\n"
                      "TargetName2=Sim Flaky\nTargetAlias2=FLAKY\nTargetName3=Sim Slow\nTargetAlias3=SLOW\n");
        service_ = new Child(startService());
        const std::string dir = sandboxRoot();
        // k runs 1 to 3: simulator k reads sim<k>.ini and logs to sim<k>.log, and its Child goes
        // into sims_[k - 1]. The SIGINT test reads sim3.log.
        int k = 0;
        for (const char* config : {kScanner1, kScanner2, kScanner3}) {
            ++k;
            const std::string file = dir + "/sim" + std::to_string(k) + ".ini";
            // The temporary stream is flushed and closed at the end of this statement, so the file
            // is complete before startSimulator is called.
            std::ofstream(file) << config;
            sims_[k - 1] = new Child(startSimulator(k, file, dir + "/sim" + std::to_string(k) + ".log"));
        }
        // The test configuration: the dll backend loads paperwell only.
        const fs::path sane = fs::path(dir) / "sane.d";
        fs::create_directories(sane);
        // dll.conf names paperwell alone, so the dll backend loads no other backend into
        // scanimage.
        std::ofstream(sane / "dll.conf") << "paperwell\n";
        std::ofstream(sane / "paperwell.conf") << "# the test's store\nstore " << dir << "/store-sane\n";
        setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
        // LD_LIBRARY_PATH points at the build's backend folder, where the dll backend finds
        // libsane-paperwell.so.1.
        setenv("LD_LIBRARY_PATH", program("SANE_BACKEND_DIR").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        fs::create_directories(dir + "/tmp");
        // TMPDIR is the folder that TearDown and the cancel test expect to be empty of files.
        setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        // The simulators are deleted before the service, the reverse of their start order. Each
        // pointer is reset so a later suite start begins clean.
        for (Child*& s : sims_) {
            delete s;
            s = nullptr;
        }
        delete service_;
        service_ = nullptr;
    }
    void SetUp() override
    {
        // The folder is named after the test, for example out-ListsTheSimulatedScanners, and
        // removed first so files from an earlier run never count in entries().
        out_ = fs::path(sandboxRoot()) /
               ("out-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(out_);
        fs::create_directories(out_);
    }
    // EXPECT rather than ASSERT, so a leftover page file is reported next to the test's own
    // failures.
    void TearDown() override
    {
        // Every page file the backend fetched is gone again, whatever the test did.
        EXPECT_EQ(capture("find '" + sandboxRoot() + "/tmp' -type f"), "");
    }

    static Child* service_;
    static Child* sims_[3];
    fs::path out_;
};

// Static members shared by every test of the suite; SetUpTestSuite fills them and
// TearDownTestSuite deletes them.
Child* SaneNet::service_ = nullptr;
Child* SaneNet::sims_[3] = {nullptr, nullptr, nullptr};

TEST_F(SaneNet, ListsTheSimulatedScanners)
{
    // -L lists each device as paperwell:<address> with its product name from the simulator
    // configuration.
    ProgramRun run = scanimage({"-L"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("device `paperwell:10.77.0.11' is a Sim Office multi-function peripheral"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("device `paperwell:10.77.0.12' is a Sim Flaky"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("device `paperwell:10.77.0.13' is a Sim Slow"), std::string::npos) << run.out;
}

TEST_F(SaneNet, ShowsTheOptionsWithTheirDescriptionsButNeverThePassword)
{
    // The password comes in on the command line; the two checks below make sure neither output nor
    // the error stream ever repeats it.
    ProgramRun run = scanimage({"-d", "paperwell:10.77.0.11", "--password", "4711", "-A"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* text : {"--mailbox", "The number of the scanner's mailbox", "--password <string>",
                             "--documents All|New|One [All]", "New, those that no", "--document",
                             "--delete-after-fetch[=(yes|no)] [no]"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text << " missing in\n" << run.out;
    EXPECT_EQ(run.out.find("4711"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("4711"), std::string::npos) << run.err;

    // The document list of "One" carries number, name, date and pages.
    ProgramRun one = scanimage({"-d", "paperwell:10.77.0.11", "--mailbox", "4", "--documents", "One", "-A"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("7: "), std::string::npos) << one.out;
    EXPECT_NE(one.out.find(", 2 pages"), std::string::npos) << one.out;
}

TEST_F(SaneNet, BatchDeliversEveryPageAsBoxtoolWritesIt)
{
    const fs::path sane = out_ / "sane", tool = out_ / "boxtool";
    fs::create_directories(sane);
    fs::create_directories(tool);
    ProgramRun run = scanimage(
        {"-d", "paperwell:10.77.0.11", "--batch=" + (sane / "p%02d.pnm").string(), "--mailbox", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    ProgramRun ref =
        boxtool({"fetch", "10.77.0.11", "1", "--all", "--format", "tiff", "--per-page", "-o", tool.string()});
    ASSERT_EQ(ref.status, 0) << ref.err;

    const std::vector<std::string> pages = entries(sane);
    const std::vector<std::string> refs = entries(tool); // ...-doc1-p1.tif, ... in document and page order
    // Twelve pages across the four documents of mailbox 1, each in boxtool's own TIFF file.
    ASSERT_EQ(refs.size(), 12u) << testing::PrintToString(refs);
    ASSERT_EQ(pages.size(), refs.size()) << testing::PrintToString(pages) << run.err;
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string a = (sane / pages[i]).string(), b = (tool / refs[i]).string();
        // AE: the number of pixels that differ; ImageMagick reads both kinds of file itself.
        EXPECT_EQ(capture("compare -metric AE '" + a + "' '" + b + "' null:"), "0") << a << " vs " << b;
        EXPECT_EQ(capture("identify -format '%wx%h' '" + a + "'"),
                  capture("identify -format '%wx%h' '" + b + "'"));
    }
    // The kinds of frame: fax pages as bitmaps (P4), grey (P5) and colour (P6) pages.
    EXPECT_EQ(readFile(sane / pages[0]).substr(0, 2), "P4");
    // Indexes 0, 3 and 6 fall in documents 1, 2 and 3 of mailbox 1: fax, grey TIFF and colour
    // JPEG.
    EXPECT_EQ(readFile(sane / pages[3]).substr(0, 2), "P5");
    EXPECT_EQ(readFile(sane / pages[6]).substr(0, 2), "P6");

    // The fax page at 203 x 98 dpi: square pixels by default, its own size without the conversion.
    EXPECT_EQ(capture("identify -format '%wx%h' '" + (sane / pages[0]).string() + "'"), "1701x2338");
    const fs::path own = out_ / "own";
    fs::create_directories(own);
    ProgramRun unscaled =
        scanimage({"-d", "paperwell:10.77.0.11", "--batch=" + (own / "p%02d.pnm").string(), "--mailbox", "1",
                   "--documents", "One", "--document", "1", "--normalise-resolution=no"});
    ASSERT_EQ(unscaled.status, 0) << unscaled.err;
    EXPECT_EQ(capture("identify -format '%wx%h' '" + (own / entries(own).front()).string() + "'"),
              "1728x1143");
}

TEST_F(SaneNet, NewDocumentsOnlyOnceAndOneChosenDocumentDeletedAfterwards)
{
    // The first run delivers both documents' three pages; the second finds nothing new.
    ProgramRun first = scanimage({"-d", "paperwell:10.77.0.11", "--batch=" + (out_ / "a%d.pnm").string(),
                                  "--mailbox", "4", "--documents", "New"});
    ASSERT_EQ(first.status, 0) << first.err;
    // Three pages: one from document 7 and two from document 8.
    EXPECT_EQ(entries(out_).size(), 3u) << first.err;
    // Each document by its number and its date: a later document under a reused number is new.
    EXPECT_EQ(readFile(sandboxRoot() + "/state/paperwell/sane/10.77.0.11-box4.fetched"),
              "7 '26/11/03 10:14\n8 '26/11/02 09:07\n");
    ProgramRun second = scanimage({"-d", "paperwell:10.77.0.11", "--batch=" + (out_ / "b%d.pnm").string(),
                                   "--mailbox", "4", "--documents", "New"});
    // Nothing new is reported only on standard error; the folder still holds the first run's three
    // files.
    EXPECT_NE(second.err.find("[paperwell] mailbox 4 of 10.77.0.11: no new documents"), std::string::npos)
        << second.err;
    EXPECT_EQ(entries(out_).size(), 3u);

    // Document 8 alone, by its number, deleted on the scanner once delivered.
    ProgramRun one =
        scanimage({"-d", "paperwell:10.77.0.11", "--batch=" + (out_ / "c%d.pnm").string(), "--mailbox", "4",
                   "--documents", "One", "--document", "8", "--delete-after-fetch=yes"});
    ASSERT_EQ(one.status, 0) << one.err;
    // Document 8's two pages join the three from before, giving five.
    EXPECT_EQ(entries(out_).size(), 5u) << one.err;
    // boxtool's listing shows the scanner's state after the run: 7 is still there, 8 was deleted.
    ProgramRun docs = boxtool({"docs", "10.77.0.11", "4", "--json"});
    ASSERT_EQ(docs.status, 0) << docs.err;
    EXPECT_NE(docs.out.find("\"number\":7"), std::string::npos) << docs.out;
    EXPECT_EQ(docs.out.find("\"number\":8"), std::string::npos) << docs.out;
}

TEST_F(SaneNet, APageCompletedWithWhiteIsDeliveredWithAWarningAndKeptOnTheScanner)
{
    ProgramRun run = scanimage({"-d", "paperwell:10.77.0.11", "--batch=" + (out_ / "p%d.pnm").string(),
                                "--mailbox", "5", "--documents", "New", "--delete-after-fetch=yes"});
    // A damaged page still ends with status 0. The page is delivered, and the warning explains why
    // the document stays on the scanner.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(entries(out_).size(), 1u) << run.err;
    EXPECT_NE(
        run.err.find("[paperwell] warning: mailbox 5 of 10.77.0.11 document 1 page 1: part of the page data "
                     "could not be decoded"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("it is kept on the scanner and not counted as fetched"), std::string::npos)
        << run.err;
    ProgramRun docs = boxtool({"docs", "10.77.0.11", "5", "--json"});
    EXPECT_NE(docs.out.find("\"number\":1"), std::string::npos) << docs.out;
    // No fetched file for mailbox 5: the document is not recorded, so the next New run offers it
    // again.
    EXPECT_FALSE(fs::exists(sandboxRoot() + "/state/paperwell/sane/10.77.0.11-box5.fetched"));
}

TEST_F(SaneNet, FailuresEndWithTheirStatusAndMessage)
{
    // One row per failure. Wrong password, empty mailbox, connection lost in mid-page and unknown
    // document map to access denied, no documents, I/O error and invalid argument.
    struct Case {
        std::vector<std::string> options;
        const char* status;  // scanimage's text of the SANE status
        const char* message; // the backend's line
    } cases[] = {
        {{"-d", "paperwell:10.77.0.11", "--mailbox", "2", "--password", "wrong"},
         "Access to resource has been denied",
         "[paperwell] list the documents of mailbox 2 of 10.77.0.11: invalid password (Mbx result 9)"},
        {{"-d", "paperwell:10.77.0.11", "--mailbox", "3"},
         "Document feeder out of documents",
         "[paperwell] mailbox 3 of 10.77.0.11: no documents"},
        {{"-d", "paperwell:10.77.0.12", "--mailbox", "1"},
         "Error during device I/O",
         "[paperwell] fetch mailbox 1 of 10.77.0.12 document 1 page 1: connection failure"},
        {{"-d", "paperwell:10.77.0.11", "--documents", "One", "--document", "99"},
         "Invalid argument",
         "[paperwell] document \"99\" is not in the list of mailbox 1 of 10.77.0.11"},
    };
    for (const Case& c : cases) {
        // A copy, so each case gets the batch option appended without changing the table.
        std::vector<std::string> args = c.options;
        args.push_back("--batch=" + (out_ / "p%d.pnm").string());
        ProgramRun run = scanimage(args);
        EXPECT_NE(run.err.find(c.status), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // out_ is shared by all cases, so this check also proves no earlier case left a page
        // behind.
        EXPECT_TRUE(entries(out_).empty()) << testing::PrintToString(entries(out_));
        // The wrong password must not show up in the backend's messages either.
        EXPECT_EQ(run.err.find("wrong"), std::string::npos) << run.err;
    }
    // The right password opens the mailbox.
    ProgramRun right = scanimage({"-d", "paperwell:10.77.0.11", "--mailbox", "2", "--password", "4711",
                                  "--batch=" + (out_ / "p%d.pnm").string()});
    // Mailbox 2's single document has one page, so exactly one file appears once the password is
    // right.
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_EQ(entries(out_).size(), 1u) << right.err;
}

TEST_F(SaneNet, SigintCancelsTheFetchUnderWay)
{
    const std::string log = sandboxRoot() + "/sim3.log";
    // Counts the occurrences of "number":91 in sim3.log. The log lives for the whole suite, so the
    // test compares against the count taken before scanimage starts.
    auto retrievals = [&] {
        const std::string text = readFile(log);
        size_t n = 0;
        // Searching again from at + 1 moves past each hit, so overlapping text is never counted
        // twice.
        for (size_t at = text.find("\"number\":91"); at != std::string::npos;
             at = text.find("\"number\":91", at + 1))
            ++n;
        return n;
    };
    const size_t before = retrievals();
    ProgramRun run = startScanimage({"-d", "paperwell:10.77.0.13", "--batch=" + (out_ / "p%d.pnm").string()});
    ASSERT_GT(run.pid, 0);
    // kScanner3 delays retrieval for 3000 ms from the second chunk on, so a SIGINT sent after the
    // first retrieval lands while the page is still on its way. The 120 s deadline bounds the wait
    // if no retrieval ever starts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (retrievals() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(retrievals(), before) << "the retrieval never started";
    kill(run.pid, SIGINT);
    run.wait();
    EXPECT_NE(run.err.find("[paperwell] mailbox 1 of 10.77.0.13 document 1 page 1: cancelled"),
              std::string::npos)
        << run.err;
    // A cancelled page leaves no file in the batch folder.
    EXPECT_TRUE(entries(out_).empty()) << testing::PrintToString(entries(out_));
}

// A frontend that keeps its handles: the backend loaded into this process and driven call by call.
class Backend
{
  public:
    Backend()
    {
        // RTLD_NOW resolves every symbol at load, so a missing dependency fails here. RTLD_LOCAL
        // keeps the backend's symbols out of the global namespace.
        handle_ =
            dlopen((program("SANE_BACKEND_DIR") + "/libsane-paperwell.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
        // Throws with the text from dlerror, so the test fails with the loader's reason.
        if (handle_ == nullptr)
            throw std::runtime_error(dlerror());
    }
    // Function pointers from fn become invalid after dlclose, so they must not outlive this
    // object.
    ~Backend() { dlclose(handle_); }
    // dlsym returns null for a missing symbol; the test checks all nine pointers before using
    // them.
    template <typename F> F* fn(const char* name) { return reinterpret_cast<F*>(dlsym(handle_, name)); }

  private:
    void* handle_;
};

TEST_F(SaneNet, AFrontendKeepingItsHandlesCancelsAndStartsAgain)
{
    Backend b;
    auto init = b.fn<SANE_Status(SANE_Int*, SANE_Auth_Callback)>("sane_paperwell_init");
    auto exit = b.fn<void()>("sane_paperwell_exit");
    auto open = b.fn<SANE_Status(SANE_String_Const, SANE_Handle*)>("sane_paperwell_open");
    auto close = b.fn<void(SANE_Handle)>("sane_paperwell_close");
    auto control = b.fn<SANE_Status(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*)>(
        "sane_paperwell_control_option");
    auto params = b.fn<SANE_Status(SANE_Handle, SANE_Parameters*)>("sane_paperwell_get_parameters");
    auto start = b.fn<SANE_Status(SANE_Handle)>("sane_paperwell_start");
    auto read = b.fn<SANE_Status(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*)>("sane_paperwell_read");
    auto cancel = b.fn<void(SANE_Handle)>("sane_paperwell_cancel");
    ASSERT_TRUE(init && exit && open && close && control && params && start && read && cancel);

    // No version pointer and no authorization callback; the password option is not used on this
    // handle.
    ASSERT_EQ(init(nullptr, nullptr), SANE_STATUS_GOOD);
    SANE_Handle h = nullptr;
    ASSERT_EQ(open("paperwell:10.77.0.11", &h), SANE_STATUS_GOOD);
    SANE_Word mailbox = 6;
    // Option 2 is set to mailbox 6, whose two documents hold one page and two pages.
    ASSERT_EQ(control(h, 2, SANE_ACTION_SET_VALUE, &mailbox, nullptr), SANE_STATUS_GOOD);

    // Half a page, then cancel: the rest of the page is refused, the options are free again.
    ASSERT_EQ(start(h), SANE_STATUS_GOOD);
    SANE_Parameters p{};
    ASSERT_EQ(params(h, &p), SANE_STATUS_GOOD);
    // A fax page arrives as a 1-bit bitmap.
    EXPECT_EQ(p.depth, 1);
    EXPECT_GT(p.lines, 0);
    std::vector<SANE_Byte> line(static_cast<size_t>(p.bytes_per_line));
    SANE_Int n = 0;
    // Reads exactly one line's bytes, leaving the rest of the page unread when cancel comes.
    ASSERT_EQ(read(h, line.data(), static_cast<SANE_Int>(line.size()), &n), SANE_STATUS_GOOD);
    EXPECT_EQ(n, p.bytes_per_line);
    cancel(h);
    // After cancel the half-read page is refused, and its temporary file is already gone before
    // the handle is closed.
    EXPECT_EQ(read(h, line.data(), static_cast<SANE_Int>(line.size()), &n), SANE_STATUS_CANCELLED);
    EXPECT_EQ(capture("find '" + sandboxRoot() + "/tmp' -type f"), "");
    mailbox = 1;
    // Setting the option works again after the cancel, both to another mailbox and back to 6.
    EXPECT_EQ(control(h, 2, SANE_ACTION_SET_VALUE, &mailbox, nullptr), SANE_STATUS_GOOD);
    mailbox = 6;
    EXPECT_EQ(control(h, 2, SANE_ACTION_SET_VALUE, &mailbox, nullptr), SANE_STATUS_GOOD);

    // A cancel after the frontend's last page and a new handle: the next run is not cancelled by it.
    cancel(h);
    close(h);
    // The device name without the paperwell: prefix also opens the scanner.
    ASSERT_EQ(open("10.77.0.11", &h), SANE_STATUS_GOOD);
    ASSERT_EQ(control(h, 2, SANE_ACTION_SET_VALUE, &mailbox, nullptr), SANE_STATUS_GOOD);
    int pages = 0;
    SANE_Status s;
    // Each start delivers one page until the mailbox runs out with SANE_STATUS_NO_DOCS. Every page
    // is read to SANE_STATUS_EOF, and its byte total must equal bytes_per_line times lines.
    while ((s = start(h)) == SANE_STATUS_GOOD) {
        ++pages;
        std::vector<SANE_Byte> buffer(4096);
        size_t total = 0;
        SANE_Status r;
        while ((r = read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &n)) == SANE_STATUS_GOOD)
            total += static_cast<size_t>(n);
        EXPECT_EQ(r, SANE_STATUS_EOF);
        ASSERT_EQ(params(h, &p), SANE_STATUS_GOOD);
        EXPECT_EQ(total, static_cast<size_t>(p.bytes_per_line) * static_cast<size_t>(p.lines));
    }
    EXPECT_EQ(s, SANE_STATUS_NO_DOCS);
    // Three pages: one from document 1 and two from document 2 of mailbox 6. The cancel sent
    // before close did not cut this run short.
    EXPECT_EQ(pages, 3); // one page and two
    close(h);
    exit();
    // The library is ended once no device is open: boxtool runs.
    EXPECT_EQ(boxtool({"boxes", "10.77.0.11"}).status, 0);
}

} // namespace
