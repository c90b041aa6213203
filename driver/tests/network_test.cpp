// The driver end to end: the real lookup service and client library, simulated scanners on the
// test network, the local document store in the sandbox.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <platform/memory.h>
#include <platform/messages.h>
#include <platform/profile.h>
#include <scandrv.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver_calls.h"
#include "harness.h"

namespace fs = std::filesystem;
using namespace slmtest;

namespace
{

std::string readFile(const std::string& path)
{
    // Reads the file as binary so that page files can be compared octet for octet.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string samplesDir()
{
    return program("PW_SAMPLES_DIR");
}

// The page files of a sample document, in page order.
std::vector<std::string> samplePages(const std::string& name)
{
    // The manifest lists the number of documents under [samples]. Each [document.d] section holds
    // a name and a page count, and each [document.d.page.p] section holds a file name relative to
    // the samples folder.
    const std::string manifest = samplesDir() + "/manifest.ini";
    const int count = pfGetProfileInt(manifest.c_str(), "samples", "documents", 0);
    for (int d = 1; d <= count; ++d) {
        char value[256];
        const std::string section = "document." + std::to_string(d);
        pfGetProfileString(manifest.c_str(), section.c_str(), "name", "", value, sizeof value);
        if (name != value)
            continue;
        std::vector<std::string> pages;
        const int n = pfGetProfileInt(manifest.c_str(), section.c_str(), "pages", 0);
        for (int p = 1; p <= n; ++p) {
            pfGetProfileString(manifest.c_str(), (section + ".page." + std::to_string(p)).c_str(), "file", "",
                               value, sizeof value);
            pages.push_back(samplesDir() + "/" + value);
        }
        return pages;
    }
    // A name that is not in the manifest gives no pages.
    return {};
}

// One simulated scanner in scanner K's namespaces.
struct Simulator {
    Child process;
    std::string log;

    void start(int k, const std::string& config)
    {
        // The config and log files are named by scanner number, so several simulators can share
        // the sandbox.
        const std::string file = sandboxRoot() + "/sim" + std::to_string(k) + ".ini";
        std::ofstream(file) << config;
        log = sandboxRoot() + "/sim" + std::to_string(k) + ".log";
        // The old log is removed so that message counts start from zero for this run.
        std::remove(log.c_str());
        ASSERT_NO_THROW(process = startSimulator(k, file, log));
    }
    // Mailbox messages the scanner received so far.
    size_t messagesIn() { return countMatching("\"dir\":\"in\""); }
    size_t countMatching(const std::string& needle)
    {
        size_t n = 0;
        // Counts lines, not occurrences, so each logged message adds at most one.
        for (const auto& l : readLines(log))
            n += l.find(needle) != std::string::npos;
        return n;
    }
};

std::string scannerConfig(int k, const std::string& product, const std::string& body, int chunkSize)
{
    // With list_entries = 2, the simulator answers a list in chunks of two entries. For example,
    // three mailboxes come back as two chunks.
    return "[scanner]\nproduct = " + product + "\naddress = " + scannerAddress(k) +
           "\nfunctional_unit = 7\nlist_entries = 2\nchunk_size = " + std::to_string(chunkSize) + "\n" + body;
}

// TargetName and TargetAlias pairs tie product names to aliases. That is why every "Sim Archive"
// scanner is expected to carry the alias ARCHIVE.
const char* kDialogSettings = "[LocalBroadCast]\nTimeout=1\n"
                              "[Target]\nTargetName1=Sim Office\nTargetAlias1=OFFICE\n"
                              "TargetName2=Sim Archive\nTargetAlias2=ARCHIVE\n";

class DriverNet : public testing::Test
{
  protected:
    // One lookup service for the suite: the driver stays connected to it from test to test.
    static void SetUpTestSuite()
    {
        writeSettings(kDialogSettings);
        // The settings are written before the service starts. The one service then stays up for
        // every test in the suite.
        service_ = new Child(startService());
    }
    static void TearDownTestSuite()
    {
        delete service_;
        service_ = nullptr;
    }

    void SetUp() override
    {
        // Every test here needs simulated scanners, so without SCANNERSIM the whole test is
        // skipped before the driver is touched.
        if (std::getenv("SCANNERSIM") == nullptr)
            GTEST_SKIP() << "the scanner simulator is not built";
        // Each test gets its own store, named after the test and emptied before ScnInitialize, so
        // no test sees pages left by another.
        store_ = sandboxRoot() + "/store-" + testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(store_);
        ASSERT_EQ(ScnInitialize(store_.c_str()), 0);
        ASSERT_EQ(ScnOpen(), 0);
    }
    void TearDown() override
    {
        ScnClose();
        for (auto& s : sims_)
            s.process.stop();
    }

    Simulator& startScanner(int k, const std::string& product, const std::string& body, int chunkSize = 4096)
    {
        sims_.emplace_back();
        sims_.back().start(k, scannerConfig(k, product, body, chunkSize));
        return sims_.back();
    }

    // A request record for scanner K's mailbox, found through discovery.
    ScnRequest requestFor(int k, int mailbox, const char* password = "")
    {
        std::optional<ScnRequest> found = drivertest::findScanner(scannerAddress(k));
        EXPECT_TRUE(found.has_value()) << "scanner " << k << " not found";
        // value_or lets the test go on with an empty record after the failed expectation, instead
        // of throwing.
        ScnRequest req = found.value_or(ScnRequest{});
        drivertest::setMailbox(req, mailbox);
        std::snprintf(req.password, sizeof req.password, "%s", password);
        return req;
    }

    std::vector<ScnDocInfo> docList(ScnRequest& req, int32_t* result = nullptr)
    {
        // When the caller passes no result pointer, any non-zero result fails the test. Callers
        // that expect an error pass a pointer and check it themselves.
        int32_t r = 0;
        std::vector<ScnDocInfo> docs = drivertest::docList(req, &r);
        if (result != nullptr)
            *result = r;
        else
            EXPECT_EQ(r, 0);
        return docs;
    }

    // Fetches page `page` of the document: the result and the page information.
    int32_t fetch(ScnRequest req, const ScnDocInfo& doc, int32_t page, ScnPageInfo* info)
    {
        // req is taken by value, so the caller's request keeps its own document and page.
        req.doc = doc;
        req.doc.CurrentPage = page;
        return ScnRB(&req, info);
    }

    std::string boxFile(ScnRequest req)
    {
        char name[SCN_MAX_PATH];
        ScnGetBoxFileName(&req, name);
        return name;
    }

    static Child* service_;
    std::vector<Simulator> sims_;
    std::string store_;
};

Child* DriverNet::service_ = nullptr;

// ----- discovery -------------------------------------------------------------------------------

TEST_F(DriverNet, ScannerListNamesFromResolutionHostTableAndRegistration)
{
    startScanner(1, "Sim Office", "[mailbox.1]\n");
    startScanner(2, "Sim Archive", "[mailbox.1]\n");
    startScanner(3, "Sim Office", "[mailbox.1]\n");
    startScanner(4, "Unknown Product", "[mailbox.1]\n");

    const std::string hostTable = sandboxRoot() + "/hosts.txt";
    std::ofstream(hostTable)
        << "# scanners of the test network\n010.077.000.013  third floor # by the stairs\n";
    PfMemory registered = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, 2 * sizeof(ScnHostEntry));
    auto* hosts = static_cast<ScnHostEntry*>(pfGlobalLock(registered));
    std::snprintf(hosts[0].address, sizeof hosts[0].address, "%3d.%3d.%3d.%3d", 10, 77, 0, 12);
    std::snprintf(hosts[0].name, sizeof hosts[0].name, "registered two");
    std::snprintf(hosts[1].address, sizeof hosts[1].address, "%3d.%3d.%3d.%3d", 10, 77, 0, 99);
    std::snprintf(hosts[1].name, sizeof hosts[1].name, "beyond the router");
    pfGlobalUnlock(registered);

    // Scanner 4 reports a product outside the target list; the replacement names it for its address.
    const std::string dialog = settingsFile();
    // The replacement is keyed by address. Scanner 4 reports "Unknown Product" but gets the name,
    // and so the alias, of "Sim Archive".
    pfWriteProfileString(dialog.c_str(), "ProductIdReplacement", "DoReplacement", "1");
    pfWriteProfileString(dialog.c_str(), "ProductIdReplacement", "10.77.0.14", "Sim Archive");

    struct Case {
        const char* what;
        int32_t resolveNames;
        std::map<std::string, std::string> names; // address -> display name
    };
    // With resolution on, a resolved name beats both the registration and the host table. .13 has
    // no resolvable name and falls back to product and address, and .99 keeps its registered name.
    // With resolution off, .11 falls back and .12 and .13 take their registered and host-table
    // names.
    const Case cases[] = {
        {"names by reverse resolution",
         1,
         {{"10.77.0.11", "sim-one.testnet"},
          {"10.77.0.12", "sim-two.testnet"},
          {"10.77.0.13", "Sim Office(10.77.0.13)"},
          {"10.77.0.14", "Sim Archive(10.77.0.14)"},
          {"10.77.0.99", "beyond the router"}}},
        {"names from the host table and the registration",
         0,
         {{"10.77.0.11", "Sim Office(10.77.0.11)"},
          {"10.77.0.12", "registered two"},
          {"10.77.0.13", "third floor"},
          {"10.77.0.14", "Sim Archive(10.77.0.14)"},
          {"10.77.0.99", "beyond the router"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScnRequest req{};
        req.searchLocal = 1;
        req.resolveNames = c.resolveNames;
        std::snprintf(req.hostTablePath, sizeof req.hostTablePath, "%s", hostTable.c_str());
        req.registered = registered;
        req.registeredCount = 2;
        PfMemory block = 0;
        int32_t count = 0;
        ASSERT_EQ(ScnVantList(&req, &block, &count), 0);
        std::map<std::string, std::string> names;
        std::map<std::string, std::string> aliases;
        auto* entries = static_cast<uint8_t*>(pfGlobalLock(block));
        for (int32_t i = 0; i < count; ++i) {
            ScnRequest e{};
            // Each list entry is SCN_SCANNER_ENTRY_SIZE octets, copied into a zeroed request
            // record to read its fields.
            std::memcpy(&e, entries + i * SCN_SCANNER_ENTRY_SIZE, SCN_SCANNER_ENTRY_SIZE);
            char address[32];
            std::snprintf(address, sizeof address, "%d.%d.%d.%d", e.slmId[1], e.slmId[2], e.slmId[3],
                          e.slmId[4]);
            names[address] = e.displayName;
            aliases[address] = e.alias;
            // Only scanners that answered on the network get a service handle. The unreachable
            // registered entry has none.
            EXPECT_EQ(e.serviceHandle != 0, std::string(address) != "10.77.0.99") << address;
        }
        pfGlobalUnlock(block);
        pfGlobalFree(block);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(aliases["10.77.0.12"], "ARCHIVE");
        EXPECT_EQ(aliases["10.77.0.14"], "ARCHIVE");
    }
    // Passing a null key and value removes the section, so no later test sees the replacement.
    pfWriteProfileString(dialog.c_str(), "ProductIdReplacement", nullptr, nullptr);

    // A registered scanner completed by asking it directly.
    ScnRequest direct{};
    direct.slmId[0] = 5;
    direct.slmId[1] = 10, direct.slmId[2] = 77, direct.slmId[3] = 0, direct.slmId[4] = 12;
    direct.registered = registered;
    direct.registeredCount = 2;
    EXPECT_EQ(ScnOverRouter(&direct), 0);
    // 7 is the functional_unit that scannerConfig writes for every simulator.
    EXPECT_EQ(direct.serviceHandle, 7u);
    EXPECT_STREQ(direct.displayName, "registered two");
    EXPECT_STREQ(direct.productName, "Sim Archive");
    // An address that only the registration knows cannot be reached directly, so this call reports
    // no scanner.
    direct.slmId[4] = 99;
    EXPECT_EQ(ScnOverRouter(&direct), SCN_E_NO_SCANNER);
    pfGlobalFree(registered);
}

// ----- listing, retrieval and delete -----------------------------------------------------------

// One document of every kind of page the scanners send: headerless fax and scan pages in each coding
// (one with a page length the header does not state), TIFF, JPEG and bitmap files in every depth.
const char* kSampleKinds[] = {"fax-mh-standard",         "fax-mr-fine",           "fax-mmr-superfine",
                              "fax-mh-unknown-length",   "scan-mh-a4-200",        "scan-mr-a4-200",
                              "scan-mmr-a4-300",         "fax-tiff-g4-fine",      "scan-tiff-grey-a4-200",
                              "scan-tiff-colour-a4-100", "scan-jpeg-grey-a4-200", "scan-jpeg-colour-a4-300",
                              "scan-dib-bilevel-a4-300", "scan-dib-grey-a4-200",  "scan-dib-colour-a4-100"};

TEST_F(DriverNet, ListsFetchesEverySampleKindAndServesItAgainFromTheStore)
{
    // The documents are stored in mailbox.1. requestFor(1, 3) asks for that mailbox by its number,
    // 3.
    std::string body =
        "[mailbox.1]\nnumber = 3\nname = Intake\n[mailbox.2]\nnumber = 4\n[mailbox.3]\nnumber = 5\n"
        "name = Third\n";
    for (size_t i = 0; i < std::size(kSampleKinds); ++i) {
        const std::string id = std::to_string(i + 1);
        body += "[mailbox.1.document." + id + "]\nsample = " + kSampleKinds[i] + "\nid = " + id + "\n";
    }
    Simulator& sim = startScanner(1, "Sim Office", body, 65536);
    ScnRequest req = requestFor(1, 3);

    PfMemory block = 0;
    int32_t count = 0;
    ASSERT_EQ(ScnBoxList(&req, &block, &count), 0);
    // Three mailboxes with list_entries = 2 make the driver join two chunks into one list.
    ASSERT_EQ(count, 3); // two chunks of two and one entries
    auto* boxes = static_cast<ScnBoxEntry*>(pfGlobalLock(block));
    EXPECT_STREQ(boxes[0].numberText, "3");
    EXPECT_STREQ(boxes[0].name, "Intake");
    EXPECT_EQ(boxes[2].number, 5);
    pfGlobalUnlock(block);
    pfGlobalFree(block);

    std::vector<ScnDocInfo> docs = docList(req);
    ASSERT_EQ(docs.size(), std::size(kSampleKinds));
    size_t pagesStored = 0;
    for (size_t i = 0; i < docs.size(); ++i) {
        SCOPED_TRACE(kSampleKinds[i]);
        const ScnDocInfo& doc = docs[i];
        EXPECT_EQ(doc.DocId, static_cast<int32_t>(i + 1));
        EXPECT_EQ(doc.bUnRead, 0);
        const std::vector<std::string> pages = samplePages(kSampleKinds[i]);
        ASSERT_EQ(doc.TotalPage, static_cast<int32_t>(pages.size()));
        // Every page is fetched and compared byte for byte with its sample file.
        for (size_t p = 1; p <= pages.size(); ++p) {
            ScnPageInfo info{};
            ASSERT_EQ(fetch(req, doc, static_cast<int32_t>(p), &info), 0) << "page " << p;
            EXPECT_EQ(info.currentPage, p);
            EXPECT_EQ(readFile(info.fileName), readFile(pages[p - 1])) << "page " << p;
        }
        pagesStored += pages.size();
        // The mailbox file grows by one ScnDocInfo record for each stored page, counted across all
        // documents fetched so far.
        EXPECT_EQ(fs::file_size(boxFile(req)), pagesStored * sizeof(ScnDocInfo));
    }

    // Everything again: from the store, without a message to the scanner; the list marks them.
    const size_t before = sim.messagesIn();
    // Fetching the last page of each document again must be served from the store. The scanner's
    // incoming message count proves that nothing was sent.
    for (const ScnDocInfo& doc : docs) {
        ScnPageInfo info{};
        EXPECT_EQ(fetch(req, doc, doc.TotalPage, &info), 0);
    }
    EXPECT_EQ(sim.messagesIn(), before);
    // A document read from the store is marked 2 in bUnRead, where the first listing showed 0.
    for (const ScnDocInfo& doc : docList(req))
        EXPECT_EQ(doc.bUnRead, 2) << doc.DocId;

    // Delete on the scanner and locally.
    ScnRequest del = req;
    // Deleting removes the document from the scanner's list, and the store no longer serves it
    // either.
    del.doc = docs[0];
    EXPECT_EQ(ScnDocDelete(&del), 0);
    std::vector<ScnDocInfo> after = docList(req);
    EXPECT_EQ(after.size(), docs.size() - 1);
    for (const ScnDocInfo& doc : after)
        EXPECT_NE(doc.DocId, docs[0].DocId);
    ScnPageInfo info{};
    EXPECT_EQ(fetch(req, docs[0], 1, &info), SCN_E_NOT_FOUND);
}

// ----- faults ------------------------------------------------------------------------------------

// The store and the mailbox file after a failed fetch are what they were before it.
struct StoreSnapshot {
    std::map<std::string, std::string> files;
    // Maps each file name to its contents. A folder that does not exist gives an empty map.
    explicit StoreSnapshot(const std::string& folder)
    {
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                files[e.path().filename()] = readFile(e.path());
    }
};

TEST_F(DriverNet, EveryFaultEndsWithItsResultAndLeavesTheStoreAsItWas)
{
    struct Case {
        const char* what;
        std::string faults; // [faults] lines
        int32_t expected;
    };
    const Case cases[] = {
        {"busy", "error_operation = retrieve\nerror_code = 4\n", SCN_E_BUSY},
        {"no such mailbox", "error_operation = retrieve\nerror_code = 128\n", SCN_E_MAILBOX},
        {"no such document", "error_operation = retrieve\nerror_code = 129\n", SCN_E_NOT_FOUND},
        {"password", "error_operation = retrieve\nerror_code = 130\n", SCN_E_PASSWORD},
        {"unknown code", "error_operation = retrieve\nerror_code = 77\n", SCN_E_OTHER},
        {"wrong request id", "wrong_request_id = retrieve\n", SCN_E_DATA},
        {"undecodable reply", "undecodable_reply = retrieve\n", SCN_E_DECODE},
        {"session dropped by the scanner mid-page", "close_after_chunks = 3\nclose_reason = 1\n",
         SCN_E_CONNECTION},
    };
    // A document fetched whole before the faults, which must survive them.
    const std::string docs = "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-fine\nid = 1\n"
                             "[mailbox.1.document.2]\nsample = scan-mmr-a4-300\nid = 2\n";
    {
        // The first document is stored whole by a fault-free simulator. Every fault case that
        // follows must leave it as it is.
        startScanner(1, "Sim Office", docs);
        ScnRequest req = requestFor(1, 1);
        std::vector<ScnDocInfo> list = docList(req);
        ASSERT_EQ(list.size(), 2u);
        ScnPageInfo info{};
        ASSERT_EQ(fetch(req, list[0], 1, &info), 0);
        // The simulator is stopped and forgotten before the next one takes the same address.
        sims_.back().process.stop();
        sims_.clear();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Simulator& sim = startScanner(1, "Sim Office", docs + "[faults]\n" + c.faults);
        ScnRequest req = requestFor(1, 1);
        std::vector<ScnDocInfo> list = docList(req);
        ASSERT_EQ(list.size(), 2u);
        // The snapshot is taken after the listing, so only the failed fetch is compared.
        StoreSnapshot before(store_);
        ScnPageInfo info{};
        EXPECT_EQ(fetch(req, list[1], 1, &info), c.expected);
        StoreSnapshot after(store_);
        EXPECT_EQ(after.files, before.files);
        // Only the undecodable reply is checked for the abort message in the simulator log.
        if (c.expected == SCN_E_DECODE) {
            EXPECT_GE(sim.countMatching("\"number\":53"), 1u) << "no abort reached the scanner";
        }
        sims_.back().process.stop();
        sims_.clear();
    }
}

TEST_F(DriverNet, ListErrorsMapByRequestType)
{
    struct Case {
        int code;
        int32_t list, remove;
    };
    // The same scanner code can map differently by request. 129 makes a listing fail with
    // SCN_E_OTHER but a delete fail with SCN_E_NOT_FOUND.
    const Case cases[] = {
        {1, SCN_E_DEFECTIVE, SCN_E_DEFECTIVE}, {4, SCN_E_BUSY, SCN_E_BUSY},
        {128, SCN_E_MAILBOX, SCN_E_MAILBOX},   {129, SCN_E_OTHER, SCN_E_NOT_FOUND},
        {130, SCN_E_PASSWORD, SCN_E_PASSWORD},
    };
    const std::string docs = "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-standard\nid = 1\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        startScanner(1, "Sim Office",
                     docs + "[faults]\nerror_operation = any\nerror_code = " + std::to_string(c.code) + "\n");
        ScnRequest req = requestFor(1, 1);
        int32_t result = 0;
        docList(req, &result);
        EXPECT_EQ(result, c.list);
        PfMemory block = 0;
        int32_t count = 0;
        EXPECT_EQ(ScnBoxList(&req, &block, &count), c.list);
        // A failed mailbox listing hands back no memory block.
        EXPECT_EQ(block, 0u);
        ScnRequest del = req;
        del.doc.DocId = 1;
        const int32_t removed = ScnDocDelete(&del);
        // Code 129 on a delete means the scanner has it no more: the local copy goes (none here).
        EXPECT_EQ(removed, c.code == 129 ? SCN_E_NOT_FOUND : c.remove);
        sims_.back().process.stop();
        sims_.clear();
    }
}

TEST_F(DriverNet, DefectiveDocumentsKeepTheirPagesAndMayBeDeletedOnTheScanner)
{
    // The test runs once with deleting interrupted documents switched off and once with it on.
    for (int deleteSwitch : {0, 1}) {
        SCOPED_TRACE(deleteSwitch);
        Simulator& sim =
            startScanner(1, "Sim Office",
                         "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mmr-defective\nid = 1\n"
                         "[mailbox.1.document.2]\nsample = fax-mh-fine\nid = 2\n"
                         "defective_after_pages = 1\n");
        ScnSetDoDelInterruptedDoc(deleteSwitch);
        ScnRequest req = requestFor(1, 1);
        std::vector<ScnDocInfo> list = docList(req);
        ASSERT_EQ(list.size(), 2u);
        ScnPageInfo info{};
        // The marker in the information text, after a complete retrieval.
        EXPECT_EQ(fetch(req, list[0], 1, &info), SCN_E_DEFECTIVE);
        EXPECT_TRUE(fs::exists(info.fileName));
        // The scanner's own defective answer after one page: that page stays.
        EXPECT_EQ(fetch(req, list[1], 1, &info), SCN_E_DEFECTIVE);
        // The mailbox file keeps every page of the first document plus the one page stored before
        // the second broke off.
        EXPECT_EQ(fs::file_size(boxFile(req)),
                  (static_cast<size_t>(list[0].TotalPage) + 1) * sizeof(ScnDocInfo));
        // With the switch on, each of the two defective documents leads to one message of this
        // number in the simulator log. With it off there are none.
        EXPECT_EQ(sim.countMatching("\"number\":93"), deleteSwitch == 1 ? 2u : 0u);
        // The retrieval log: the marker's error text in the abnormal log.
        const std::string abnormal = readFile(sandboxRoot() + "/config/Quorvin/Paperwell/QvnAbn12.log");
        EXPECT_NE(abnormal.find(",R,10.77.0.11,1,1,2,5,0301234567,123-456,0"), std::string::npos) << abnormal;
        ScnRequest clean = req;
        clean.doc = list[0];
        // Both documents are removed from the disk, so the second pass starts with an empty store.
        ScnDiskDeleteDoc(&clean, 1);
        clean.doc = list[1];
        ScnDiskDeleteDoc(&clean, 1);
        sims_.back().process.stop();
        sims_.clear();
    }
    // The switch is a driver setting that outlives the test, so it is reset here.
    ScnSetDoDelInterruptedDoc(0);
}

TEST_F(DriverNet, TimeOutEndsAFetchWithoutAReply)
{
    // The time-out shortened through the driver's documented test setting.
    setenv("PW_SCANDRV_TIMEOUT_MS", "2000", 1);
    // ScnInitialize is called again so the driver reads the shortened time-out. The simulator
    // delays for 20000 against a 2000 time-out.
    ASSERT_EQ(ScnInitialize(store_.c_str()), 0);
    startScanner(1, "Sim Office",
                 "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-fine\nid = 1\n[faults]\n"
                 "delay_ms = 20000\ndelay_operation = retrieve\ndelay_from_chunk = 2\n");
    ScnRequest req = requestFor(1, 1);
    std::vector<ScnDocInfo> list = docList(req);
    ASSERT_EQ(list.size(), 1u);
    StoreSnapshot before(store_);
    ScnPageInfo info{};
    EXPECT_EQ(fetch(req, list[0], 1, &info), SCN_E_TIMEOUT);
    EXPECT_EQ(StoreSnapshot(store_).files, before.files);
    // The variable is removed and the driver re-initialised, so later tests use the default
    // time-out.
    unsetenv("PW_SCANDRV_TIMEOUT_MS");
    ASSERT_EQ(ScnInitialize(store_.c_str()), 0);
}

TEST_F(DriverNet, ChecksBeforeASessionSendNothing)
{
    Simulator& sim = startScanner(1, "Sim Office", "[mailbox.1]\npassword = 1234\n");
    ScnRequest req = requestFor(1, 1, "1234");
    struct Case {
        const char* boxText;
        int32_t method;
        const char* password;
        int32_t expected;
    };
    // Each case fails on the mailbox text or the password alone, before any service is opened. The
    // count of "open-service" lines must therefore stay the same.
    const Case cases[] = {
        {"1234", 0, "1234", SCN_E_MAILBOX}, {"1a", 0, "1234", SCN_E_MAILBOX},
        {"1", 2, "123", SCN_E_PASSWORD},    {"1", 2, "12a4", SCN_E_PASSWORD},
        {"1", 1, "12345", SCN_E_PASSWORD},  {"1", 3, "123456789012345678901", SCN_E_PASSWORD},
    };
    const size_t before = sim.countMatching("open-service");
    for (const Case& c : cases) {
        ScnRequest r = req;
        std::snprintf(r.boxNumberText, sizeof r.boxNumberText, "%s", c.boxText);
        r.passwordMethod = c.method;
        std::snprintf(r.password, sizeof r.password, "%s", c.password);
        int32_t result = 0;
        docList(r, &result);
        EXPECT_EQ(result, c.expected) << c.boxText << " " << c.password;
    }
    EXPECT_EQ(sim.countMatching("open-service"), before);
    // A wrong password reaches the scanner and is refused there.
    std::snprintf(req.password, sizeof req.password, "9999");
    int32_t result = 0;
    docList(req, &result);
    EXPECT_EQ(result, SCN_E_PASSWORD);
}

// ----- the store under stress --------------------------------------------------------------------

// Waits (generous limit) until the predicate holds; the state it watches is another process's.
template <typename Predicate> bool eventually(Predicate p)
{
    // Polls every 20 ms for up to 60 seconds and reports whether the predicate came true in time.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        if (p())
            return true;
    return false;
}

TEST_F(DriverNet, DiskFullWhileStoringAPageAbortsAndKeepsTheMailboxFile)
{
    // A small file system of its own for the store (the tests run in a private mount namespace).
    const std::string small = sandboxRoot() + "/small-store";
    fs::create_directories(small);
    // The 400k tmpfs is mounted in the private mount namespace and needs root. The second document
    // needs more room than is left after the first.
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=400k"), 0) << std::strerror(errno);
    ASSERT_EQ(ScnInitialize(small.c_str()), 0);
    Simulator& sim =
        startScanner(1, "Sim Office",
                     "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mmr-unknown-length\nid = 1\n"
                     "[mailbox.1.document.2]\nsample = scan-mh-a4-600\nid = 2\n");
    ScnRequest req = requestFor(1, 1);
    std::vector<ScnDocInfo> list = docList(req);
    ASSERT_EQ(list.size(), 2u);
    ScnPageInfo info{};
    ASSERT_EQ(fetch(req, list[0], 1, &info), 0);
    StoreSnapshot before(small);
    // The failed page must leave the store exactly as it was, and the scanner must be told to
    // abort.
    EXPECT_EQ(fetch(req, list[1], 1, &info), SCN_E_DISK);
    EXPECT_EQ(StoreSnapshot(small).files, before.files);
    EXPECT_GE(sim.countMatching("\"number\":53"), 1u) << "no abort reached the scanner";
    // The stored document is still whole and served from the store.
    EXPECT_EQ(fetch(req, list[0], 2, &info), 0);
    // The driver is moved back to the normal store before the small file system is detached.
    ASSERT_EQ(ScnInitialize(store_.c_str()), 0);
    umount2(small.c_str(), MNT_DETACH);
}

TEST_F(DriverNet, AKilledFetchLeavesAStoreTheNextStartCleansAndReads)
{
    startScanner(1, "Sim Office",
                 "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-standard\nid = 1\n[faults]\n"
                 "delay_ms = 60000\ndelay_operation = retrieve\ndelay_from_chunk = 20\n");
    // This is the mailbox file that the child process fills for scanner 1, mailbox 1.
    const std::string box = store_ + "/QV03-0a4d000b001";
    // The fetch runs in a child process so it can be killed part-way through. The delay from chunk
    // 20 holds it after at least one page is stored.
    Child fetcher(program("SCANDRV_FETCH_CHILD"),
                  {"scandrv_fetch_child", store_, scannerAddress(1), "1", "1"});
    // Killed once a page is stored and the next one is on its way.
    ASSERT_TRUE(eventually([&] { return fs::exists(box) && fs::file_size(box) >= sizeof(ScnDocInfo); }));
    // SIGKILL gives the child no chance to clean up, so the store keeps what it had written.
    kill(fetcher.pid(), SIGKILL);
    fetcher.wait(std::chrono::seconds(20));
    ASSERT_FALSE(fs::is_empty(store_));

    // The next start cleans the store: nothing of the document is left, and it reads.
    ASSERT_EQ(ScnInitialize(store_.c_str()), 0);
    // The next ScnInitialize removes everything the killed fetch left behind.
    EXPECT_TRUE(fs::is_empty(store_));
    sims_.back().process.stop();
    sims_.clear();
    startScanner(1, "Sim Office", "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-standard\nid = 1\n");
    ScnRequest req = requestFor(1, 1);
    std::vector<ScnDocInfo> list = docList(req);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].bUnRead, 0);
    ScnPageInfo info{};
    // The third page is fetched and checked against the third sample page, index 2.
    EXPECT_EQ(fetch(req, list[0], 3, &info), 0);
    EXPECT_EQ(readFile(info.fileName), readFile(samplePages("fax-mh-standard")[2]));
}

// A window of the caller's thread whose procedure cancels the retrieval in progress.
intptr_t cancellingWindow(PfWindow, uint32_t message, uintptr_t, intptr_t)
{
    // Each timer message cancels the retrieval in progress. Every message returns 0.
    if (message == PF_WM_TIMER)
        ScnCancel();
    return 0;
}

TEST_F(DriverNet, CancelFromAWindowProcedureEndsARetrievalWithOne)
{
    Simulator& sim =
        startScanner(1, "Sim Office",
                     "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-fine\nid = 1\n[faults]\n"
                     "delay_ms = 3000\ndelay_operation = retrieve\ndelay_from_chunk = 4\n");
    ScnRequest req = requestFor(1, 1);
    std::vector<ScnDocInfo> list = docList(req);
    ASSERT_EQ(list.size(), 1u);
    PfWindow dialog = pfCreateWindow("CancelDialog", "", cancellingWindow, nullptr, 0);
    ASSERT_NE(dialog, 0u);
    // The window is registered with the driver, so the driver's wait loop dispatches its timer.
    ScnSetUiHwnd(dialog);
    // The driver's loop dispatches the timer while it waits for the scanner.
    pfSetTimer(dialog, 1, 500);
    StoreSnapshot before(store_);
    ScnPageInfo info{};
    EXPECT_EQ(fetch(req, list[0], 1, &info), SCN_CANCELLED);
    // The timer is stopped and the window unregistered before it is destroyed, so the driver never
    // dispatches to a destroyed window.
    pfKillTimer(dialog, 1);
    ScnSetUiHwnd(0);
    pfDestroyWindow(dialog);
    EXPECT_EQ(StoreSnapshot(store_).files, before.files);
    EXPECT_GE(sim.countMatching("\"pc_code\":1"), 1u) << "the scanner was not told of the cancel";
}

TEST_F(DriverNet, ADamagedMailboxFileIsDeletedByTheNextListing)
{
    startScanner(1, "Sim Office", "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-standard\nid = 1\n");
    ScnRequest req = requestFor(1, 1);
    const std::string box = boxFile(req);
    // The mailbox file is overwritten with octets that do not form the records the driver writes.
    std::ofstream(box, std::ios::binary) << std::string(sizeof(ScnDocInfo) + 100, '\x01');
    int32_t result = 0;
    docList(req, &result);
    // The damaged file fails the listing and is deleted. The next listing then rebuilds it from
    // the scanner.
    EXPECT_EQ(result, SCN_E_OTHER);
    EXPECT_FALSE(fs::exists(box));
    EXPECT_EQ(docList(req).size(), 1u);
}

TEST_F(DriverNet, TheLogSwitchCopiesTheStoreIntoALogSession)
{
    const std::string dialog = settingsFile();
    const std::string logs = sandboxRoot() + "/retrieval-logs";
    // The LogSave switch and path are turned on only for this fetch and removed right after it.
    pfWriteProfileString(dialog.c_str(), "LogSave", "Switch", "1");
    pfWriteProfileString(dialog.c_str(), "LogSave", "Path", logs.c_str());
    startScanner(1, "Sim Office", "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-standard\nid = 1\n");
    ScnRequest req = requestFor(1, 1);
    std::vector<ScnDocInfo> list = docList(req);
    ASSERT_EQ(list.size(), 1u);
    ScnPageInfo info{};
    EXPECT_EQ(fetch(req, list[0], 1, &info), 0);
    pfWriteProfileString(dialog.c_str(), "LogSave", nullptr, nullptr);

    // One session folder named by the local time, holding the mailbox file and every page file.
    ASSERT_TRUE(fs::is_directory(logs));
    std::vector<fs::path> sessions(fs::directory_iterator(logs), fs::directory_iterator{});
    ASSERT_EQ(sessions.size(), 1u);
    // A session folder's name is 14 characters long.
    EXPECT_EQ(sessions[0].filename().string().size(), 14u);
    EXPECT_EQ(readFile((sessions[0] / "QV03-0a4d000b001_1").string()), readFile(boxFile(req)));
    size_t pages = 0;
    // Only names of 44 characters or more count as page files. The three pages of fax-mh-standard
    // should all be there.
    for (const auto& e : fs::directory_iterator(sessions[0]))
        pages += e.path().filename().string().size() >= 44;
    EXPECT_EQ(pages, 3u);
}

// The lookup service restarted under a running front end: the call that meets the old service fails
// with its result, and after the next ScnOpen the driver searches and lists through the new one.
TEST_F(DriverNet, ALookupServiceRestartIsFollowedAtTheNextOpen)
{
    startScanner(1, "Sim Office", "[mailbox.1]\n[mailbox.1.document.1]\nsample = fax-mh-standard\nid = 1\n");
    ScnRequest req = requestFor(1, 1);
    ASSERT_EQ(docList(req).size(), 1u);

    // Once the service has stopped, a listing through the old connection must fail.
    service_->stop();
    int32_t result = 0;
    docList(req, &result);
    EXPECT_NE(result, 0) << "a list without a lookup service";
    *service_ = startService();

    // Reopening connects the driver to the new service, which must search again before the scanner
    // can be listed.
    ScnClose();
    ASSERT_EQ(ScnOpen(), 0);
    int32_t listed = -1;
    // The new service knows no scanner until it has searched again.
    req = requestFor(1, 1);
    std::vector<ScnDocInfo> again = docList(req, &listed);
    EXPECT_EQ(listed, 0);
    EXPECT_EQ(again.size(), 1u);
}

} // namespace
