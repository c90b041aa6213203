// Speed and memory of the scanner driver against a simulated scanner, each speed against its floor
// measured in the same run:
//   - fetching a 20-page document into the local store (ScnRB of page 1), against the same
//     exchange made directly with the scanner by the simulator suite's own PC peer; the same fetch
//     again with the store in memory, to tell the disk's share from the rest;
//   - listing a mailbox of 1,000 documents (ScnDocList), against the same list exchange made
//     directly;
//   - both exchanges also through the lookup service and its client library by a client that does
//     nothing else: the relay's share, and the least the driver can take on it;
//   - the peak resident set of a process that fetches a 200-page document, against one that
//     fetches a one-page document;
//   - the main job: boxtool fetching the 20-page fax document (pages normalised to square pixels,
//     so decoded and encoded again) and a 20-page scanned document (pages stored as they come) into
//     multi-page TIFF files, a new process each time (the scanner asked by address, the list, the
//     fetch, the conversion), each against the floor of the same document, and its peak resident
//     set fetching the 200-page document against the one-page one.
// At the end it prints the ratios and the goals they are held to.
//
// The floor is the least a PC can do for the same result: open the session on the scanner, send
// the same mailbox messages (the block size, the retrieval request or the document list, a
// continue after every reply, the finish), receive the scanner's replies on a peer port of its
// own, close.  No lookup service, no driver, nothing written to disk.
//
// Every fetch really fetches: the document is deleted from the store between iterations (outside
// the timing).  The peak resident sets are read from /proc/self/status (VmHWM) by a fresh process
// for each fetch: this program run again with --peak-fetch, so that the two peaks are not shared
// and the driver starts clean, as in a front end (a forked copy of this process could not use the
// driver, whose lookup client thread stays behind).
//
// The machine is shared and its load varies, so by default each benchmark runs five times, the
// driver's and the floors' repetitions interleaved at random, and the ratios compare medians;
// options given on the command line win over these.
//
// The benchmark runs in the test network's namespaces (root): started outside them, it runs itself
// again inside "testnet.sh run 2" (the scanner is scanner 1; the floor's PC stands in scanner 2's
// place).  Environment: LOOKUPSVC, SCANNERSIM, TESTNET_SH and BOXTOOL name the programs (the build sets
// defaults).
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <lookupclient.h>
#include <msgcodec.h>
#include <msgtypes.h>
#include <platform/memory.h>
#include <scandrv.h>

#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver_calls.h"
#include "harness.h"
#include "pc_messages.h"
#include "pc_peer.h"

namespace fs = std::filesystem;
using namespace slmtest;

namespace
{

// ----- the scanner ---------------------------------------------------------------------------

constexpr int kScanner = 1;          // scanner 1 of the test network
constexpr uint32_t kUnit = 7;        // its mailbox functional unit
constexpr int32_t kFetchMailbox = 1; // one page, 20 and 200 pages of the same sample
constexpr int32_t kListMailbox = 2;  // 1,000 documents
constexpr int32_t kOnePageDoc = 1;   // document numbers in the fetch mailbox
constexpr int32_t kTwentyPageDoc = 20;
constexpr int32_t kTwentyScanDoc = 21; // 20 scanned pages, stored in the TIFF file as they come
constexpr int32_t kLongDoc = 200;
constexpr int kListed = 1000;
constexpr int kListEntries = 8;                // documents per list chunk, the scanner's default
constexpr const char* kSample = "fax-mh-fine"; // fine fax pages of about 105 KiB
constexpr const char* kScanSample = "scan-mmr-a4-300";

// The scanner's configuration: the fetch mailbox and the list mailbox.
std::string scannerConfig()
{
    std::ostringstream c;
    c << "[scanner]\nproduct = Bench Scanner\naddress = " << scannerAddress(kScanner)
      << "\nfunctional_unit = " << kUnit << "\nlist_entries = " << kListEntries
      << "\n[mailbox.1]\nnumber = " << kFetchMailbox << "\n";
    struct Fetched {
        int32_t id;
        const char* pages;
        const char* sample;
    };
    const Fetched fetched[] = {{kOnePageDoc, "pages = 1", kSample},
                               {kTwentyPageDoc, "repeat_pages = 20", kSample},
                               {kLongDoc, "repeat_pages = 200", kSample},
                               {kTwentyScanDoc, "repeat_pages = 20", kScanSample}};
    for (size_t i = 0; i < std::size(fetched); ++i)
        c << "[mailbox.1.document." << i + 1 << "]\nsample = " << fetched[i].sample
          << "\nid = " << fetched[i].id << "\n"
          << fetched[i].pages << "\n";
    c << "[mailbox.2]\nnumber = " << kListMailbox << "\n";
    for (int d = 1; d <= kListed; ++d)
        c << "[mailbox.2.document." << d << "]\nsample = fax-mh-standard\nid = " << d << "\n";
    return c.str();
}

// Starts the simulated scanner in its namespaces and waits until it listens.  Its log is dropped:
// writing it costs the scanner the same for the driver and for the floor, and neither is measured
// for it.
std::optional<Child> startScanner()
{
    const std::string file = sandboxRoot() + "/scanner.ini";
    std::ofstream(file) << scannerConfig();
    try {
        return startSimulator(kScanner, file, "/dev/null");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ----- the driver ----------------------------------------------------------------------------

struct DriverSide {
    std::optional<Child> service;
    std::string store;
    ScnRequest fetchRequest{};          // the fetch mailbox, found through discovery
    ScnRequest listRequest{};           // the list mailbox
    std::map<int32_t, ScnDocInfo> docs; // the fetch mailbox's list entries by document number
};
DriverSide gDriver;

using drivertest::docList;

// Discovery of the scanner and the list of the fetch mailbox; an error text, or empty.
std::string prepareDriver()
{
    if (ScnInitialize(gDriver.store.c_str()) != 0 || ScnOpen() != 0)
        return "the driver does not open";
    std::optional<ScnRequest> found = drivertest::findScanner(scannerAddress(kScanner));
    if (!found || found->serviceHandle != kUnit)
        return "the scanner was not found";
    gDriver.fetchRequest = gDriver.listRequest = *found;
    drivertest::setMailbox(gDriver.fetchRequest, kFetchMailbox);
    drivertest::setMailbox(gDriver.listRequest, kListMailbox);
    int32_t result = 0;
    for (const ScnDocInfo& doc : docList(gDriver.fetchRequest, &result))
        gDriver.docs[doc.DocId] = doc;
    if (result != 0 || gDriver.docs.size() != 4 || gDriver.docs[kTwentyPageDoc].TotalPage != 20 ||
        gDriver.docs[kLongDoc].TotalPage != 200)
        return "the fetch mailbox does not list its four documents";
    return {};
}

// The request for ScnRB of page 1 of a document of the fetch mailbox.
ScnRequest fetchRequestFor(int32_t docId)
{
    ScnRequest request = gDriver.fetchRequest;
    request.doc = gDriver.docs[docId];
    request.doc.CurrentPage = 1;
    return request;
}

// Page files of the store (names ending in a three-digit page number).
size_t pageFilesIn(const std::string& folder)
{
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        const size_t dot = name.rfind('.');
        n += dot != std::string::npos && name.size() - dot == 4 &&
             name.find_first_not_of("0123456789", dot + 1) == std::string::npos;
    }
    return n;
}

// Fetches the 20-page document into the store folder again and again.
void driverFetch(benchmark::State& state, const std::string& store)
{
    const ScnRequest request = fetchRequestFor(kTwentyPageDoc);
    // One fetch outside the timing, which also shows that the deletion leaves nothing to serve from.
    {
        ScnRequest r = request;
        ScnPageInfo info{};
        if (ScnRB(&r, &info) != 0 || pageFilesIn(store) != 20 || ScnDiskDeleteDoc(&r, 1) != 0 ||
            pageFilesIn(store) != 0) {
            state.SkipWithError("the fetch or the deletion did not do its work");
            return;
        }
    }
    for (auto _ : state) {
        ScnRequest r = request;
        ScnPageInfo info{};
        const int32_t result = ScnRB(&r, &info);
        state.PauseTiming();
        if (result != 0 || info.totalPages != 20 || ScnDiskDeleteDoc(&r, 1) != 0) {
            state.SkipWithError("the fetch failed");
            break;
        }
        state.ResumeTiming();
    }
}

void BM_DriverFetch20Pages(benchmark::State& state)
{
    driverFetch(state, gDriver.store);
}
BENCHMARK(BM_DriverFetch20Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// The same with the store in memory (tmpfs), where making a page durable costs next to nothing:
// what the fetch costs beyond the floor apart from the disk.
void BM_DriverFetch20PagesStoreInMemory(benchmark::State& state)
{
    char folder[] = "/dev/shm/driver-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr || ScnSetDiskPath(folder) != 0) {
        state.SkipWithError("no store folder in /dev/shm");
        return;
    }
    driverFetch(state, folder);
    ScnSetDiskPath(gDriver.store.c_str());
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_DriverFetch20PagesStoreInMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_DriverList1000(benchmark::State& state)
{
    ScnRequest request = gDriver.listRequest;
    for (auto _ : state) {
        int32_t result = 0;
        const size_t listed = docList(request, &result).size();
        if (result != 0 || listed != kListed) {
            state.SkipWithError("the list failed");
            break;
        }
    }
}
BENCHMARK(BM_DriverList1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// ----- the main job: boxtool -----------------------------------------------------------------

// Runs boxtool with the arguments; its exit status (-1 when it could not run) and, when asked, its
// peak resident set in KiB.
int runBoxtool(const std::vector<std::string>& arguments, long* peakKib = nullptr)
{
    const char* program = std::getenv("BOXTOOL");
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execv(program, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return -1;
    if (peakKib != nullptr)
        *peakKib = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// boxtool's arguments to fetch a document of the fetch mailbox as one multi-page TIFF into a folder,
// with its own store.
std::vector<std::string> boxtoolFetch(int32_t docId, const std::string& store, const std::string& out)
{
    return {"--store",
            store,
            "fetch",
            scannerAddress(kScanner),
            std::to_string(kFetchMailbox),
            std::to_string(docId),
            "-o",
            out,
            "--format",
            "tiff"};
}

// The whole main job for a 20-page document: a new boxtool process finds the scanner, fetches the
// document into its store, converts it into a multi-page TIFF file and removes its local copy.
void boxtoolFetch20(benchmark::State& state, int32_t docId)
{
    const std::string store = sandboxRoot() + "/boxtool-store", out = sandboxRoot() + "/boxtool-out";
    auto clear = [&] {
        std::error_code ec;
        fs::remove_all(out, ec);
        fs::create_directories(out, ec);
    };
    clear();
    if (runBoxtool(boxtoolFetch(docId, store, out)) != 0) {
        state.SkipWithError("boxtool does not fetch");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        clear();
        state.ResumeTiming();
        if (runBoxtool(boxtoolFetch(docId, store, out)) != 0) {
            state.SkipWithError("boxtool's fetch failed");
            break;
        }
    }
}

// Fax pages: each is decoded, brought to square pixels (200 x 200 dpi) and encoded again.
void BM_BoxtoolFetch20Pages(benchmark::State& state)
{
    boxtoolFetch20(state, kTwentyPageDoc);
}
BENCHMARK(BM_BoxtoolFetch20Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// Scanned pages: their data goes into the TIFF file as it came from the scanner.
void BM_BoxtoolFetch20ScanPages(benchmark::State& state)
{
    boxtoolFetch20(state, kTwentyScanDoc);
}
BENCHMARK(BM_BoxtoolFetch20ScanPages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// ----- the floor -----------------------------------------------------------------------------

// The lookup service holds the peer port on the PC's own address, so the floor's PC stands on
// the test network in the place of scanner 2, where no scanner runs: for the floors' benchmarks the
// benchmark thread enters scanner 2's network namespace, where its sockets are made and stay, and
// it goes back before the driver is called again.  Both PCs reach the scanner through a veth pair
// and the bridge, and both are there all the time, so that the repetitions of the driver's
// benchmarks and of the floors can be interleaved.
constexpr int kFloorPc = 2;

// While it lives, the calling thread is in the network namespace of scanner K.
class InScannerNamespace
{
  public:
    explicit InScannerNamespace(int k)
    {
        const char* prefix = std::getenv("PW_TESTNET_PREFIX");
        const std::string path =
            std::string("/run/netns/") + (prefix ? prefix : "") + "-s" + std::to_string(k);
        own_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        entered_ = own_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
        if (target >= 0)
            close(target);
    }
    ~InScannerNamespace()
    {
        if (entered_ && setns(own_, CLONE_NEWNET) != 0)
            std::abort(); // the driver's calls would go out from the wrong namespace
        if (own_ >= 0)
            close(own_);
    }
    InScannerNamespace(const InScannerNamespace&) = delete;
    InScannerNamespace& operator=(const InScannerNamespace&) = delete;
    bool entered() const { return entered_; }

  private:
    int own_ = -1;
    bool entered_ = false;
};

// Whether a data message ends its reply.
bool endsReply(const pctest::Bytes& reply)
{
    // One arena for every reply, as a minimal client keeps it (strings point into the input).
    static std::array<uint8_t, 4096> arenaSpace{};
    AsnArena arena{arenaSpace.data(), arenaSpace.data(), static_cast<uint32_t>(arenaSpace.size())};
    AsnInput in{0, 0, reply.data(), static_cast<uint32_t>(reply.size())};
    AsnStatus status{};
    void* value = nullptr;
    decode(&value, &in, &arena, MSG_DATA, &status);
    return status.severity == 0 && static_cast<const MsgData*>(value)->lastOfReply != 0;
}

// The floors' exchanges over a session S (open, request, awaitReply, lastOfReply, close, nextId).

// Fetches the whole document; the number of page headers, or -1 on a failure.
template <typename S> int fetchExchange(S& s, int32_t mailbox, int32_t document)
{
    if (!s.open() || !s.request(pctest::setBlockSize(s.nextId())) || s.awaitReply() != MSG_ACKNOWLEDGE)
        return -1;
    const int32_t id = s.nextId();
    if (!s.request(pctest::retrieve(id, mailbox, document)))
        return -1;
    int headers = 0;
    for (;;) {
        switch (s.awaitReply()) {
        case MSG_PAGE_HEADER:
            ++headers;
            break;
        case MSG_DATA:
            if (s.lastOfReply())
                return s.request(pctest::finish(id)) && s.close() ? headers : -1;
            break;
        default:
            return -1;
        }
        if (!s.request(pctest::continueMsg(id)))
            return -1;
    }
}

// Lists the mailbox; the number of list chunks, or -1 on a failure.
template <typename S> int listExchange(S& s, int32_t mailbox)
{
    const int32_t id = s.nextId();
    if (!s.open() || !s.request(pctest::listDocuments(id, mailbox)))
        return -1;
    for (int chunks = 1;; ++chunks) {
        if (s.awaitReply() != MSG_DATA)
            return -1;
        if (s.lastOfReply())
            return s.request(pctest::finish(id)) && s.close() ? chunks : -1;
        if (!s.request(pctest::continueMsg(id)))
            return -1;
    }
}

// The PC peer of the simulator's suite, serving the peer port on the floor PC's address.  Made, and
// used, in the floor PC's namespace.
class Floor
{
  public:
    Floor() : server_(scannerAddress(kFloorPc)), pc_(*pctest::SlmId::ofText(scannerAddress(kFloorPc))) {}

    // Fetches the whole document; the number of page headers, or -1 on a failure.
    int fetch(int32_t mailbox, int32_t document)
    {
        return guarded([&] { return fetchOnce(mailbox, document); });
    }

    // Lists the mailbox; the number of list chunks, or -1 on a failure.
    int list(int32_t mailbox)
    {
        return guarded([&] { return listOnce(mailbox); });
    }

  private:
    class Session;

    // A connection that cannot be made is a failure like any other.
    template <typename F> static int guarded(F exchange)
    {
        try {
            return exchange();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "driver_bench: the floor's PC: %s\n", e.what());
            return -1;
        }
    }

    int fetchOnce(int32_t mailbox, int32_t document)
    {
        Session s(*this);
        return fetchExchange(s, mailbox, document);
    }

    int listOnce(int32_t mailbox)
    {
        Session s(*this);
        return listExchange(s, mailbox);
    }

    // One session: a connection to the scanner, the PC's handle, and the last reply.
    class Session
    {
      public:
        explicit Session(Floor& floor)
            : floor_(floor), client_(scannerAddress(kScanner)), pcHandle_(++floor.handles_)
        {
        }
        ~Session()
        {
            if (handle_ != 0)
                client_.close(handle_);
        }
        int32_t nextId() { return ++floor_.requestIds_; }
        bool open()
        {
            // The PC sends the mailbox password as the first optional string, empty when none.
            const auto r = client_.open(pcHandle_, kUnit, floor_.pc_, std::string());
            handle_ = r.code == 0 ? r.handle : 0;
            return handle_ != 0;
        }
        bool request(const pctest::Bytes& message) { return client_.transfer(handle_, message); }
        bool close()
        {
            const bool ok = client_.close(handle_);
            handle_ = 0;
            return ok;
        }
        // The number of the scanner's next message for this session (-1: none or a close).
        int awaitReply()
        {
            for (;;) {
                auto e = floor_.server_.next(std::chrono::seconds(60));
                if (!e || (e->handle == pcHandle_ && e->kind == pctest::PcEvent::Kind::Close))
                    return -1;
                if (e->handle != pcHandle_)
                    continue;
                reply_ = std::move(e->data);
                int32_t requestId = 0;
                return pctest::replyNumber(reply_, &requestId);
            }
        }
        // Whether the data chunk just received ends the reply.
        bool lastOfReply() const { return endsReply(reply_); }

      private:
        Floor& floor_;
        pctest::ScannerClient client_;
        uint32_t pcHandle_;
        uint32_t handle_ = 0;
        pctest::Bytes reply_;
    };

    pctest::PcServer server_;
    pctest::SlmId pc_;
    uint32_t handles_ = 0;
    int32_t requestIds_ = 0;
};
std::unique_ptr<Floor> gFloor;

// The floor's PC, made on first use; null when it cannot serve.
Floor* floorPeer()
{
    if (!gFloor) {
        try {
            gFloor = std::make_unique<Floor>();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "driver_bench: the floor's PC: %s\n", e.what());
        }
    }
    return gFloor.get();
}

void BM_FloorFetch20Pages(benchmark::State& state)
{
    InScannerNamespace floorPc(kFloorPc);
    Floor* f = floorPc.entered() ? floorPeer() : nullptr;
    // One fetch outside the timing, as the driver's.
    if (f == nullptr || f->fetch(kFetchMailbox, kTwentyPageDoc) != 20) {
        state.SkipWithError("the floor's PC cannot fetch");
        return;
    }
    for (auto _ : state)
        if (f->fetch(kFetchMailbox, kTwentyPageDoc) != 20) {
            state.SkipWithError("the floor's fetch failed");
            break;
        }
}
BENCHMARK(BM_FloorFetch20Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_FloorFetch20ScanPages(benchmark::State& state)
{
    InScannerNamespace floorPc(kFloorPc);
    Floor* f = floorPc.entered() ? floorPeer() : nullptr;
    if (f == nullptr || f->fetch(kFetchMailbox, kTwentyScanDoc) != 20) {
        state.SkipWithError("the floor's PC cannot fetch");
        return;
    }
    for (auto _ : state)
        if (f->fetch(kFetchMailbox, kTwentyScanDoc) != 20) {
            state.SkipWithError("the floor's fetch failed");
            break;
        }
}
BENCHMARK(BM_FloorFetch20ScanPages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_FloorList1000(benchmark::State& state)
{
    InScannerNamespace floorPc(kFloorPc);
    Floor* f = floorPc.entered() ? floorPeer() : nullptr;
    if (f == nullptr) {
        state.SkipWithError("the floor's PC cannot list");
        return;
    }
    for (auto _ : state)
        if (f->list(kListMailbox) != (kListed + kListEntries - 1) / kListEntries) {
            state.SkipWithError("the floor's list failed");
            break;
        }
}
BENCHMARK(BM_FloorList1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// ----- the relay path ------------------------------------------------------------------------

// The floors' exchanges made through the lookup service and its client library by a client that
// does nothing else with the replies: what the relay costs by itself, the least a driver on it can
// take.  Not a goal; it tells the relay's share of the driver's time from the driver's own.
class RelayPath
{
  public:
    int fetch(int32_t mailbox, int32_t document)
    {
        Session s;
        return fetchExchange(s, mailbox, document);
    }
    int list(int32_t mailbox)
    {
        Session s;
        return listExchange(s, mailbox);
    }

  private:
    // The replies of the open session, as the library's receiving thread hands them over.
    struct Inbox {
        std::mutex lock;
        std::condition_variable arrived;
        std::deque<pctest::Bytes> replies;
        bool closed = false;
    };
    static Inbox& inbox()
    {
        static Inbox box;
        return box;
    }
    static int32_t onData(uint32_t, const uint8_t* data, uint32_t length)
    {
        Inbox& box = inbox();
        std::lock_guard l(box.lock);
        box.replies.emplace_back(data, data + length);
        box.arrived.notify_one();
        return 1;
    }
    static void onClose(uint32_t, uint16_t)
    {
        Inbox& box = inbox();
        std::lock_guard l(box.lock);
        box.closed = true;
        box.arrived.notify_one();
    }

    class Session
    {
      public:
        ~Session()
        {
            if (id_ != 0)
                slmCloseService(id_);
        }
        int32_t nextId() { return ++requestIds_; }
        bool open()
        {
            {
                Inbox& box = inbox();
                std::lock_guard l(box.lock);
                box.replies.clear();
                box.closed = false;
            }
            const SlmOpenParam param{1, "", 0, 0};
            const SlmOpenResult* r =
                slmOpenService(gDriver.fetchRequest.slmId, kUnit, 1, 0, nullptr, &param, onClose, onData);
            id_ = r->status == SLM_OPEN_OK ? r->sessionId : 0;
            return id_ != 0;
        }
        bool request(const pctest::Bytes& message)
        {
            return TransferDataRemote(id_, message.data(), static_cast<uint32_t>(message.size())) == 0;
        }
        bool close()
        {
            const bool ok = slmCloseService(id_) == 0;
            id_ = 0;
            return ok;
        }
        int awaitReply()
        {
            Inbox& box = inbox();
            std::unique_lock l(box.lock);
            if (!box.arrived.wait_for(l, std::chrono::seconds(60),
                                      [&] { return !box.replies.empty() || box.closed; }) ||
                box.replies.empty())
                return -1;
            reply_ = std::move(box.replies.front());
            box.replies.pop_front();
            int32_t requestId = 0;
            return pctest::replyNumber(reply_, &requestId);
        }
        bool lastOfReply() const { return endsReply(reply_); }

      private:
        uint32_t id_ = 0;
        pctest::Bytes reply_;
        static inline int32_t requestIds_ = 0x40000000; // apart from the driver's and the floor's
    };
};

void BM_RelayFetch20Pages(benchmark::State& state)
{
    RelayPath relay;
    if (relay.fetch(kFetchMailbox, kTwentyPageDoc) != 20) {
        state.SkipWithError("the relay path cannot fetch");
        return;
    }
    for (auto _ : state)
        if (relay.fetch(kFetchMailbox, kTwentyPageDoc) != 20) {
            state.SkipWithError("the relay path's fetch failed");
            break;
        }
}
BENCHMARK(BM_RelayFetch20Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_RelayList1000(benchmark::State& state)
{
    RelayPath relay;
    for (auto _ : state)
        if (relay.list(kListMailbox) != (kListed + kListEntries - 1) / kListEntries) {
            state.SkipWithError("the relay path's list failed");
            break;
        }
}
BENCHMARK(BM_RelayList1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

// ----- peak memory ---------------------------------------------------------------------------

// VmHWM of this process in KiB, or -1.
long peakResidentKib()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The child's part (--peak-fetch REQUEST STORE): fetches the document of the request file into a
// new store and prints "<peak before> <peak after> <result> <pages>" (peaks in KiB).
int peakFetch(const char* requestFile, const char* store)
{
    ScnRequest request{};
    std::ifstream in(requestFile, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&request), sizeof request))
        return 1;
    if (ScnInitialize(store) != 0 || ScnOpen() != 0)
        return 1;
    const long before = peakResidentKib();
    ScnPageInfo info{};
    const int32_t result = ScnRB(&request, &info);
    const long after = peakResidentKib();
    ScnClose();
    std::printf("%ld %ld %ld %ld\n", before, after, static_cast<long>(result),
                static_cast<long>(info.totalPages));
    return 0;
}

struct Peak {
    long before = -1, after = -1; // KiB
};

// Runs this program again to fetch a document; its peak resident set.
Peak measurePeak(int32_t docId)
{
    const std::string requestFile = sandboxRoot() + "/peak-request";
    const std::string store = sandboxRoot() + "/peak-store-" + std::to_string(docId);
    const ScnRequest request = fetchRequestFor(docId);
    std::ofstream(requestFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(&request), sizeof request);
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execl("/proc/self/exe", "driver_bench", "--peak-fetch", requestFile.c_str(), store.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::error_code ec;
    fs::remove_all(store, ec);
    Peak p;
    long result = -1, pages = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%ld %ld %ld %ld", &p.before, &p.after, &result, &pages) != 4 ||
        result != 0 || pages != gDriver.docs[docId].TotalPage)
        return {};
    return p;
}

// boxtool's peak resident set fetching a document into a TIFF file; -1 when the fetch failed.
long boxtoolPeak(int32_t docId)
{
    const std::string store = sandboxRoot() + "/peak-boxtool-store",
                      out = sandboxRoot() + "/peak-boxtool-out";
    std::error_code ec;
    fs::create_directories(out, ec);
    long peak = -1;
    const int status = runBoxtool(boxtoolFetch(docId, store, out), &peak);
    fs::remove_all(out, ec);
    fs::remove_all(store, ec);
    return status == 0 ? peak : -1;
}

// ----- the report ----------------------------------------------------------------------------

// The console report, and the times kept for the ratios (the median of repetitions when asked for).
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Iteration && !medians_.count(name))
                seconds_[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                seconds_[name] = r.GetAdjustedRealTime();
                medians_.insert(name);
            }
        }
    }

    void printRatios(const Peak& onePage, const Peak& longDoc, long boxtoolOne, long boxtoolLong) const
    {
        auto time = [&](const char* name) { return seconds_.count(name) ? seconds_.at(name) : 0.0; };
        struct Pair {
            const char* what;
            const char* driver;
            const char* floor;
        };
        const Pair pairs[] = {
            {"20-page fetch into the store", "BM_DriverFetch20Pages", "BM_FloorFetch20Pages"},
            {"list of 1,000 documents", "BM_DriverList1000", "BM_FloorList1000"},
            {"boxtool, 20 fax pages normalised into a TIFF file (the main job)", "BM_BoxtoolFetch20Pages",
             "BM_FloorFetch20Pages"},
            {"boxtool, 20 scanned pages into a TIFF file (the main job)", "BM_BoxtoolFetch20ScanPages",
             "BM_FloorFetch20ScanPages"}};
        for (const Pair& p : pairs) {
            const double driver = time(p.driver), floor = time(p.floor);
            if (driver > 0 && floor > 0)
                std::printf("%s: %.1f ms, floor %.1f ms: %.2f x the floor (goal: at most 1.5)\n", p.what,
                            driver, floor, driver / floor);
        }
        // The relay by itself: the least the driver can take, on the lookup service.
        const Pair relayPairs[] = {{"fetch", "BM_RelayFetch20Pages", "BM_FloorFetch20Pages"},
                                   {"list", "BM_RelayList1000", "BM_FloorList1000"}};
        for (const Pair& p : relayPairs) {
            const double relay = time(p.driver), floor = time(p.floor);
            if (relay > 0 && floor > 0)
                std::printf("  the same %s through the lookup service alone (no driver): %.1f ms: %.2f x the "
                            "floor\n",
                            p.what, relay, relay / floor);
        }
        const double inMemory = time("BM_DriverFetch20PagesStoreInMemory");
        if (inMemory > 0 && time("BM_FloorFetch20Pages") > 0)
            std::printf("  the same fetch with the store in memory (tmpfs): %.1f ms: %.2f x the floor\n",
                        inMemory, inMemory / time("BM_FloorFetch20Pages"));
        if (onePage.after > 0 && longDoc.after > 0)
            std::printf("peak resident set: %ld KiB fetching 200 pages, %ld KiB fetching one page: %+ld KiB "
                        "(goal: at most +1024 KiB); %ld KiB before either fetch\n",
                        longDoc.after, onePage.after, longDoc.after - onePage.after, onePage.before);
        else
            std::printf("peak resident set: not measured (a fetch in a child process failed)\n");
        if (boxtoolOne > 0 && boxtoolLong > 0)
            std::printf("boxtool's peak resident set: %ld KiB fetching 200 pages into a TIFF file, %ld KiB "
                        "fetching one page: %+ld KiB (goal: flat)\n",
                        boxtoolLong, boxtoolOne, boxtoolLong - boxtoolOne);
        else
            std::printf("boxtool's peak resident set: not measured (its fetch failed)\n");
    }

  private:
    std::map<std::string, double> seconds_; // per iteration, in ms (the benchmarks' unit)
    std::set<std::string> medians_;
};

// Everything inside the sandbox: the scanner, the service, the peaks and the benchmarks; the exit
// status.  The caller stops the service and the floor's PC.
int measure(int argc, char** argv)
{
    // The driver lists only the products that the settings name.
    writeSettings("[LocalBroadCast]\nTimeout=1\n[Target]\nTargetName1=Bench Scanner\nTargetAlias1=BENCH\n");
    gDriver.store = sandboxRoot() + "/store";
    std::optional<Child> scanner = startScanner();
    if (!scanner) {
        std::fprintf(stderr, "driver_bench: the simulated scanner did not start\n");
        return 1;
    }
    gDriver.service.emplace(startService());
    if (const std::string error = prepareDriver(); !error.empty()) {
        std::fprintf(stderr, "driver_bench: %s\n", error.c_str());
        return 1;
    }
    const Peak onePage = measurePeak(kOnePageDoc);
    const Peak longDoc = measurePeak(kLongDoc);
    const long boxtoolOne = boxtoolPeak(kOnePageDoc), boxtoolLong = boxtoolPeak(kLongDoc);

    // The defaults first: options given on the command line come later and win.
    std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=5"),
                               const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                               const_cast<char*>("--benchmark_report_aggregates_only=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(onePage, longDoc, boxtoolOne, boxtoolLong);
    benchmark::Shutdown();
    ScnClose();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak-fetch") == 0) {
        setUpSandbox(false);
        return peakFetch(argv[2], argv[3]);
    }
    if (int status = runInTestNetwork("driver_bench", TESTNET_SH_DEFAULT, 2, argc, argv); status != 0)
        return status;
    setenv("LOOKUPSVC", LOOKUPSVC_DEFAULT, 0);
    setenv("SCANNERSIM", SCANNERSIM_DEFAULT, 0);
    setenv("TESTNET_SH", TESTNET_SH_DEFAULT, 0);
    setenv("BOXTOOL", BOXTOOL_DEFAULT, 0);
    enterSandbox(argv);
    int status = 1;
    try {
        status = measure(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "driver_bench: %s\n", e.what());
    }
    gFloor.reset();
    gDriver.service.reset();
    std::error_code ec;
    fs::remove_all(sandboxRoot(), ec);
    return status;
}
