// The simulator on the test network, driven by the test suite's own PC peer: three scanners with
// different products and mailboxes run at once; a fourth is restarted with each fault to show.
// Runs inside the PC's namespaces of a network made by testnet.sh (see run_network_tests.sh).
#include "pc_messages.h"
#include "pc_peer.h"

#include "msgcodec.h"
#include "msgtypes.h"

#include <gtest/gtest.h>
#include <mailboxquery.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <poll.h>
#include <rpc/rpc.h>
#include <set>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pctest;
using namespace std::chrono_literals;
using slmwire::PeerProc;

namespace
{

// Generous: the machine may be slow, and nothing here waits for a time-out to pass.
constexpr auto kWait = 60s;

// Throws instead of returning an empty value, so a missing variable stops the run at once rather
// than feeding an empty path or command into the script calls below.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (v == nullptr)
        throw std::runtime_error(std::string("environment variable ") + name + " is not set");
    return v;
}

// Runs the command through the shell with popen and collects its standard output in 256-byte
// pieces. If popen fails, the result is an empty string.
std::string capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p))
            out += buffer;
        pclose(p);
    }
    // Strips trailing newlines and spaces, so an output of "host\n" becomes "host" and can be
    // compared or parsed directly.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Asks the network script for scanner K's address by running "<PW_TESTNET> addr scanner K" and
// returning its trimmed output.
std::string scannerAddress(int k)
{
    return capture(env("PW_TESTNET") + " addr scanner " + std::to_string(k));
}

// Throws for any text that SlmId::ofText rejects, such as an empty capture() result, so a bad
// address fails loudly and never becomes a zero identity.
SlmId idOf(const std::string& address)
{
    const auto id = SlmId::ofText(address);
    if (!id)
        throw std::runtime_error("not an IPv4 address: " + address);
    return *id;
}

// Reads the whole file into a string. A file that cannot be opened yields an empty string, and log
// searches on it then find nothing.
std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A simulator in scanner K's namespaces, started through the network script; it is ready when
// it has written its ready line.
class Scanner
{
  public:
    // A pipe carries the ready line from the simulator to this process. The parent waits for that
    // line, and the constructor throws if it does not arrive within kWait.
    Scanner(int k, const std::filesystem::path& config, const std::filesystem::path& log)
        : address(scannerAddress(k)), log(log)
    {
        int p[2];
        if (pipe(p) != 0)
            throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            // The write end becomes descriptor 3 in the child, which is why the simulator is given
            // "--ready-fd 3".
            dup2(p[1], 3);
            // If the read end already was descriptor 3, dup2 has replaced it with the write end,
            // so closing it here would close the ready channel instead.
            if (p[0] != 3)
                close(p[0]);
            // The strings are built before execl because it takes C strings that must stay valid
            // until the exec happens.
            const std::string kText = std::to_string(k), script = env("PW_TESTNET"), sim = env("SCANNERSIM");
            execl(script.c_str(), script.c_str(), "exec", "scanner", kText.c_str(), sim.c_str(), "--config",
                  config.c_str(), "--address", address.c_str(), "--log", log.c_str(), "--ready-fd", "3",
                  static_cast<char*>(nullptr));
            // Only reached when execl fails. _exit leaves the process without running the forked
            // copy's atexit handlers or flushing its stdio buffers.
            _exit(127);
        }
        // Closing the parent's write end makes read return 0 if the child dies without writing, so
        // readiness then fails instead of hanging.
        close(p[1]);
        // Appends the child's pid to the file named by SCANNERSIM_PID_FILE, one pid per line. When
        // the file cannot be opened, it is skipped without an error.
        if (FILE* pids = std::fopen(env("SCANNERSIM_PID_FILE").c_str(), "a")) {
            std::fprintf(pids, "%d\n", static_cast<int>(pid));
            std::fclose(pids);
        }
        pollfd w{p[0], POLLIN, 0};
        char line[16] = {};
        // Ready only when poll reports data within kWait (60000 ms), read returns bytes, and those
        // bytes are exactly "ready\n". The 16-byte buffer is read with at most 15 bytes, so it
        // stays NUL-terminated.
        const bool ready = poll(&w, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) == 1 &&
                           read(p[0], line, sizeof line - 1) > 0 && std::string(line) == "ready\n";
        close(p[0]);
        if (!ready)
            throw std::runtime_error("scanner " + std::to_string(k) + " did not become ready");
    }

    // Stops with SIGTERM and returns the exit status (-1 when it had to be killed).
    int stop()
    {
        // After the first stop, pid is -1 and the cached status is returned, so the destructor's
        // call after an explicit stop does nothing.
        if (pid <= 0)
            return status;
        kill(pid, SIGTERM);
        // A pidfd becomes readable when the process ends, which gives a bounded wait for exit. If
        // pidfd_open fails or nothing happens within kWait, SIGKILL is sent.
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        pollfd w{fd, POLLIN, 0};
        if (fd < 0 || poll(&w, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) != 1)
            kill(pid, SIGKILL);
        if (fd >= 0)
            close(fd);
        int st = 0;
        // Reaping is needed in both cases. A process ended by a signal, including the SIGKILL
        // above, reports -1 because WIFEXITED is false.
        waitpid(pid, &st, 0);
        pid = -1;
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return status;
    }

    ~Scanner() { stop(); }

    // Filled from the script before the fork, so the child's --address argument and the tests use
    // the same text.
    std::string address;
    std::filesystem::path log;
    pid_t pid = -1;
    int status = -1;
};

// ---- the scanner's replies, decoded with the codec (the PC's messages: pc_messages.h) ---------

// A decoded reply: its kind by application tag, its request id and the decoded value.
struct Reply {
    // The raw reply. It is kept because replyNumber and decode both read from it.
    Bytes bytes;
    int number = -1; // message number; -1 when the tag names none
    int32_t requestId = 0;
    bool decoded = false;
    // A 1 MiB buffer that the decoder allocates into. The pointer in value refers into it, so
    // decoded data is valid only while this Reply lives.
    std::vector<uint8_t> arena = std::vector<uint8_t>(1 << 20);
    void* value = nullptr;
    // An unchecked cast. Callers check number (and decoded) before choosing T, since value is null
    // whenever decoding failed.
    template <typename T> const T* as() const { return static_cast<const T*>(value); }
};

std::unique_ptr<Reply> decodeReply(Bytes bytes)
{
    auto r = std::make_unique<Reply>();
    r->bytes = std::move(bytes);
    // replyNumber reads only the application tag and the request id. A negative number returns the
    // Reply with decoded false and value null.
    r->number = replyNumber(r->bytes, &r->requestId);
    if (r->number < 0)
        return r;
    AsnArena arena{r->arena.data(), r->arena.data(), static_cast<uint32_t>(r->arena.size())};
    AsnInput in{0, 0, r->bytes.data(), static_cast<uint32_t>(r->bytes.size())};
    AsnStatus status{};
    decode(&r->value, &in, &arena, r->number, &status);
    // A severity of 0 means success. On any other severity, value is reset to null so that as()
    // never exposes a half-built structure.
    r->decoded = status.severity == 0;
    if (!r->decoded)
        r->value = nullptr;
    return r;
}

// One list chunk decoded as type 122 or 150; the arena lives in the holder.
struct List {
    // Its own arena, because the chunk's octets are decoded a second time, independently of the
    // Reply that carries them.
    std::vector<uint8_t> arena = std::vector<uint8_t>(1 << 20);
    const AsnList* list = nullptr;
};
// Requires a decoded MSG_DATA reply, since the MsgData pointer is dereferenced without a check. On
// failure, list stays null.
std::unique_ptr<List> listOf(const Reply& r, int number)
{
    auto l = std::make_unique<List>();
    const auto* d = r.as<MsgData>();
    AsnArena arena{l->arena.data(), l->arena.data(), static_cast<uint32_t>(l->arena.size())};
    AsnInput in{0, 0, d->chunk->octets, d->chunk->count};
    AsnStatus status{};
    void* value = nullptr;
    decode(&value, &in, &arena, number, &status);
    if (status.severity == 0)
        l->list = static_cast<const AsnList*>(value);
    return l;
}

std::string text(const AsnOctetString* s)
{
    // A null string yields empty text. The length comes from count, so the octets need no
    // terminator.
    return s == nullptr ? "" : std::string(reinterpret_cast<const char*>(s->octets), s->count);
}

// ---- the network ------------------------------------------------------------------------------

std::atomic<uint32_t> nextPcHandle{1000};

// The PC peer and scanners 1 to 3, for the whole run.
std::string pcAddress;
// One PC peer for the whole run. Every Session reads its replies from it, filtered by handle.
std::unique_ptr<PcServer> server;
std::vector<std::unique_ptr<Scanner>> scanners;

class NetworkEnvironment : public ::testing::Environment
{
  public:
    // The PC's address is whatever "hostname" prints in this namespace, and idOf later parses it
    // as IPv4. The server is created before the scanners, so any scanner can already reach it when
    // it becomes ready.
    void SetUp() override
    {
        pcAddress = capture("hostname");
        const std::filesystem::path logDir = env("SCANNERSIM_LOG_DIR");
        server = std::make_unique<PcServer>(pcAddress);
        const char* configs[] = {"office-fax.ini", "scan-station.ini", "small-office.ini"};
        // Scanner k gets configs[k - 1] and its own JSON-lines log. A scanner that fails to become
        // ready throws, and the environment's setup fails with it.
        for (int k = 1; k <= 3; ++k)
            scanners.push_back(std::make_unique<Scanner>(
                k, std::filesystem::path(env("SCANNERSIM_EXAMPLES")) / configs[k - 1],
                logDir / ("scanner" + std::to_string(k) + ".jsonl")));
    }

    // Every long-running scanner must exit with status 0 on SIGTERM. A kill after the time-out
    // reports -1 and fails the expectation.
    void TearDown() override
    {
        for (auto& s : scanners)
            EXPECT_EQ(s->stop(), 0) << "a scanner ends cleanly on SIGTERM";
        scanners.clear();
        server.reset();
    }
};

// Registered during static initialization so gtest runs SetUp before the first test. gtest takes
// ownership of the environment.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);

class Network : public ::testing::Test
{
  protected:
    // Drops events still queued from earlier tests, so one test's late replies cannot be read by
    // the next.
    void SetUp() override { server->clear(); }

    // A session of the PC with a scanner.
    struct Session {
        // Each session takes a fresh number from nextPcHandle, so handles never repeat within a
        // run and next() can tell its own events apart. A refused open leaves handle at 0 and puts
        // the scanner's result in code.
        Session(const std::string& address, uint32_t unit, std::optional<std::string> password)
            : client(address), pcHandle(nextPcHandle++)
        {
            const auto r = client.open(pcHandle, unit, idOf(pcAddress), std::move(password));
            code = r.code;
            handle = r.handle;
        }
        ~Session()
        {
            // Only an opened session is closed. A refused open (handle 0) has nothing to close.
            if (handle != 0)
                client.close(handle);
        }

        // Sends a message and returns the next thing the scanner sends for this session.
        std::unique_ptr<Reply> ask(const Bytes& message)
        {
            // The transfer is only expected, not asserted, so a failed send still reaches next(),
            // which then returns null after kWait.
            EXPECT_TRUE(client.transfer(handle, message));
            return next();
        }
        std::unique_ptr<Reply> next()
        {
            for (;;) {
                // Each event is awaited for up to kWait. A time-out returns null, just like a
                // close.
                auto e = server->next(kWait);
                if (!e)
                    return nullptr;
                if (e->handle != pcHandle)
                    continue; // left over from another session
                // Close events are stored too, so tests can check the scanner's close reason after
                // next() returns null.
                lastEvent = *e;
                if (e->kind == PcEvent::Kind::Close)
                    return nullptr;
                return decodeReply(std::move(e->data));
            }
        }

        ScannerClient client;
        uint32_t pcHandle;
        uint32_t handle = 0;
        int32_t code = -1;
        PcEvent lastEvent;
    };

    // Lists to the end and returns the data chunks.
    static std::vector<std::unique_ptr<Reply>> listAll(Session& s, const Bytes& request, int32_t id)
    {
        // Data chunks are kept until one has lastOfReply. Any other reply, such as an error or an
        // undecodable chunk, ends the loop and is not returned.
        std::vector<std::unique_ptr<Reply>> chunks;
        auto r = s.ask(request);
        while (r && r->number == MSG_DATA && r->decoded) {
            const bool last = r->as<MsgData>()->lastOfReply != 0;
            chunks.push_back(std::move(r));
            if (last)
                break;
            r = s.ask(continueMsg(id));
        }
        // finish is sent however the loop ended, so the scanner's exchange is closed before the
        // next request.
        EXPECT_TRUE(s.client.transfer(s.handle, finish(id)));
        return chunks;
    }
};

TEST_F(Network, BroadcastCallItFindsTheThreeScanners)
{
    // The directed broadcast of the subnet, then the limited broadcast.
    for (const char* destination : {"10.77.0.255", "255.255.255.255"}) {
        SCOPED_TRACE(destination);
        // Each run expects three replies. The set then ignores duplicates and checks that exactly
        // scanners 1 to 3 answered.
        const auto replies = broadcastExchange(destination, idOf(pcAddress), 3, kWait);
        std::set<std::string> found;
        for (const BroadcastReply& r : replies) {
            ASSERT_EQ(r.result.size(), SlmId::kSize);
            const SlmId id = SlmId::fromOctets(r.result.data());
            EXPECT_EQ(id, idOf(r.source)) << "the identity names its sender";
            EXPECT_EQ(r.port, slmwire::kPeerPort);
            found.insert(r.source);
        }
        EXPECT_EQ(found,
                  (std::set<std::string>{scanners[0]->address, scanners[1]->address, scanners[2]->address}));
    }
    // Only scanner 1's log is checked. It must record the callit and name the PC as the caller.
    EXPECT_NE(readText(scanners[0]->log).find("\"event\":\"callit\""), std::string::npos);
    EXPECT_NE(readText(scanners[0]->log).find("\"caller_id\":\"" + pcAddress + "\""), std::string::npos);
}

TEST_F(Network, IdentityExchangeOverTcpNamesTheScanner)
{
    ScannerClient c(scanners[1]->address);
    const auto id = c.exchange(idOf(pcAddress));
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, idOf(scanners[1]->address));
}

TEST_F(Network, CapabilityQueryDescribesTheMailboxUnit)
{
    slmwire::MailboxQuery query;
    const Bytes q = query.encoded();
    ASSERT_FALSE(q.empty());
    // Products and mailbox-unit ids from the three example configurations, in the same order as
    // scanners[0..2].
    const std::pair<std::string, int32_t> expected[] = {
        {"Quorvin MF 4020", 11}, {"Quorvin SC 300", 4}, {"Quorvin AIO 12", 1}};
    for (int k = 0; k < 3; ++k) {
        ScannerClient c(scanners[k]->address);
        const auto answer = c.query(q);
        ASSERT_TRUE(answer && !answer->empty());
        std::vector<uint8_t> arenaMemory(1 << 16);
        AsnArena arena{arenaMemory.data(), arenaMemory.data(), static_cast<uint32_t>(arenaMemory.size())};
        AsnInput in{0, 0, answer->data(), static_cast<uint32_t>(answer->size())};
        AsnStatus status{};
        void* value = nullptr;
        decode(&value, &in, &arena, MSG_SERVICE_DESCRIPTION, &status);
        ASSERT_EQ(status.severity, 0);
        // Only the first functional-unit description in the list is examined.
        const auto* fu = static_cast<const MsgFuDescription*>(
            static_cast<MsgServiceDescription*>(value)->fuDescriptions->head->element);
        EXPECT_EQ(fu->fuType, slmwire::kMailboxUnitType);
        EXPECT_EQ(fu->fuId, expected[k].second);
        std::string product;
        for (const AsnListNode* n = fu->attributes->head; n != nullptr; n = n->next) {
            const auto* a = static_cast<const MsgAttributeRecord*>(n->element);
            // Attribute 41's value is itself an encoded octet string, so it is decoded once more
            // into the same arena. When several entries match, the last one wins.
            if (a->attributeId != 41)
                continue;
            AsnInput v{0, 0, a->value->data, a->value->length};
            void* s = nullptr;
            decode(&s, &v, &arena, ASN_T_OCTET_STRING, &status);
            ASSERT_EQ(status.severity, 0);
            product = text(static_cast<AsnOctetString*>(s));
        }
        EXPECT_EQ(product, expected[k].first);
    }
}

TEST_F(Network, OpenWithTheRightAndAWrongPassword)
{
    Session wrong(scanners[0]->address, 11, "9999");
    // A wrong password yields code 6 and no handle.
    EXPECT_EQ(wrong.code, 6);
    EXPECT_EQ(wrong.handle, 0u);
    Session right(scanners[0]->address, 11, "1234");
    EXPECT_EQ(right.code, 0);
    EXPECT_NE(right.handle, 0u);
    // Both opens are logged with the password's length and without its text.
    std::istringstream log(readText(scanners[0]->log));
    int opens = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.find(R"("event":"open-service")") == std::string::npos)
            continue;
        ++opens;
        EXPECT_NE(line.find(R"("password_length":4,)"), std::string::npos) << line;
        EXPECT_EQ(line.find("9999"), std::string::npos) << line;
        EXPECT_EQ(line.find("1234"), std::string::npos) << line;
        EXPECT_NE(line.find("\"pc\":\"" + pcAddress + "\""), std::string::npos) << line;
    }
    EXPECT_EQ(opens, 2);
    // The right password also opens the protected mailbox's list.
    const auto chunks = listAll(right, listDocuments(3, 2), 3);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(listOf(*chunks[0], MSG_DOCUMENT_LIST)->list->count, 1u);
}

TEST_F(Network, MailboxListInSeveralChunks)
{
    Session s(scanners[0]->address, 11, "");
    ASSERT_EQ(s.code, 0);
    const auto chunks = listAll(s, listMailboxes(5), 5);
    // Three mailboxes at two entries a chunk gives 2 + 1, so two chunks, each carrying request id
    // 5.
    ASSERT_EQ(chunks.size(), 2u); // three mailboxes, two a chunk
    std::vector<std::string> names;
    for (const auto& c : chunks) {
        EXPECT_EQ(c->requestId, 5);
        const auto list = listOf(*c, MSG_MAILBOX_LIST);
        ASSERT_NE(list->list, nullptr);
        for (const AsnListNode* n = list->list->head; n != nullptr; n = n->next)
            names.push_back(text(static_cast<const MsgMailboxEntry*>(n->element)->name));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Reception", "Accounts", "Archive"}));
}

TEST_F(Network, DocumentList)
{
    Session s(scanners[1]->address, 4, "");
    ASSERT_EQ(s.code, 0);
    // Lists mailbox 100 of scanner 2 under request id 8. All of its five entries fit in one chunk.
    const auto chunks = listAll(s, listDocuments(8, 100), 8);
    ASSERT_EQ(chunks.size(), 1u);
    const auto list = listOf(*chunks[0], MSG_DOCUMENT_LIST);
    ASSERT_NE(list->list, nullptr);
    std::vector<int32_t> numbers;
    for (const AsnListNode* n = list->list->head; n != nullptr; n = n->next)
        numbers.push_back(static_cast<const MsgDocumentEntry*>(n->element)->documentNumber);
    EXPECT_EQ(numbers.size(), 5u);
    const auto* first = static_cast<const MsgDocumentEntry*>(list->list->head->element);
    EXPECT_EQ(first->pageCount, 2);
    EXPECT_EQ(first->documentKind, 1);
    EXPECT_EQ(text(first->information), "Scan MMR A4 300 dpi");
}

// The three pages of a received fax arrive with the page-end flag exactly on each page's last
// chunk and the reply's end on the last, and equal the sample files.
TEST_F(Network, RetrievalOfAThreePageDocument)
{
    Session s(scanners[0]->address, 11, "");
    ASSERT_EQ(s.code, 0);
    const std::filesystem::path samples = env("PW_SAMPLES_DIR");
    std::vector<Bytes> expected;
    for (int p = 1; p <= 3; ++p) {
        // The expected pages are read in binary mode. A missing sample would give an empty page
        // and fail the comparisons below.
        std::ifstream in(samples / ("fax-mh-standard-" + std::to_string(p) + ".mh"), std::ios::binary);
        expected.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<Bytes> pages;
    int headers = 0;
    // Every reply must carry request id 9. A header starts a new page, and data is appended to the
    // latest page.
    auto r = s.ask(retrieve(9, 1, 1));
    while (r && r->decoded) {
        ASSERT_EQ(r->requestId, 9);
        if (r->number == MSG_PAGE_HEADER) {
            ++headers;
            pages.emplace_back();
            const auto* a =
                static_cast<const MsgPageAttributes*>(r->as<MsgPageHeader>()->pageAttributes->alternative);
            EXPECT_EQ(a->pageKind, 1001);
        } else {
            ASSERT_EQ(r->number, MSG_DATA);
            ASSERT_FALSE(pages.empty());
            const auto* d = r->as<MsgData>();
            // firstOfPage must be set exactly when the page has no bytes yet, so only on the first
            // chunk after each header.
            EXPECT_EQ(d->firstOfPage != 0, pages.back().empty());
            pages.back().insert(pages.back().end(), d->chunk->octets, d->chunk->octets + d->chunk->count);
            // A page counts as complete when its byte count equals its sample file's size.
            // lastOfPage must coincide with that, and lastOfReply only with completing the third
            // page.
            const bool pageComplete = pages.back().size() == expected[pages.size() - 1].size();
            EXPECT_EQ(d->lastOfPage != 0, pageComplete) << "page " << pages.size();
            EXPECT_EQ(d->lastOfReply != 0, pageComplete && pages.size() == 3);
            if (d->lastOfReply)
                break;
        }
        // A continue is sent after every reply except the one that ends the reply, and that one
        // breaks out first.
        r = s.ask(continueMsg(9));
    }
    EXPECT_TRUE(s.client.transfer(s.handle, finish(9)));
    EXPECT_EQ(headers, 3);
    ASSERT_EQ(pages.size(), 3u);
    for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(pages[p] == expected[p]) << "page " << p + 1;
}

TEST_F(Network, DeleteThenTheDocumentIsGone)
{
    Session s(scanners[2]->address, 1, "");
    ASSERT_EQ(s.code, 0);
    // The same document is deleted twice under new request ids. The first gets an acknowledge, and
    // the repeat gets error 129.
    auto r = s.ask(deleteDocument(4, 7, 2));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->number, MSG_ACKNOWLEDGE);
    r = s.ask(deleteDocument(5, 7, 2));
    ASSERT_TRUE(r && r->number == MSG_ERROR);
    EXPECT_EQ(r->as<MsgError>()->errorCode, 129);
}

TEST_F(Network, AbortEndsTheExchange)
{
    Session s(scanners[2]->address, 1, "");
    ASSERT_EQ(s.code, 0);
    auto r = s.ask(retrieve(6, 7, 1));
    ASSERT_TRUE(r && r->number == MSG_PAGE_HEADER);
    // The abort is sent without waiting for a reply. The next request's data reply shows that the
    // exchange has ended.
    EXPECT_TRUE(s.client.transfer(s.handle, abortMsg(6)));
    // The session takes a new request at once (no busy error).
    r = s.ask(listMailboxes(7));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->number, MSG_DATA);
    // The scanner's log must show an error record with number 53, request id 6 and pc_code 1.
    EXPECT_NE(readText(scanners[2]->log).find(R"("message":"error","number":53,"request_id":6,"pc_code":1)"),
              std::string::npos);
}

TEST_F(Network, GarbageFromThePcGetsAnErrorAndALogLine)
{
    Session s(scanners[1]->address, 4, "");
    ASSERT_EQ(s.code, 0);
    // Bytes that are no valid message get error code 2. The log records them in lowercase hex.
    auto r = s.ask(Bytes{0x7F, 0x66, 0x09, 0x30, 0xFF});
    ASSERT_TRUE(r && r->number == MSG_ERROR);
    EXPECT_EQ(r->as<MsgError>()->errorCode, 2);
    EXPECT_NE(readText(scanners[1]->log).find(R"("bytes":"7f660930ff")"), std::string::npos);
    // Request id 3 has no open exchange, and the error reply still carries that id.
    r = s.ask(continueMsg(3)); // out of sequence: no exchange
    ASSERT_TRUE(r && r->number == MSG_ERROR);
    EXPECT_EQ(r->requestId, 3);
}

// Packs each value as four big-endian bytes, as XDR and RPC record marks use them, so {1} gives 00
// 00 00 01.
Bytes words(std::initializer_list<uint32_t> list)
{
    Bytes b;
    for (uint32_t w : list)
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<uint8_t>(w >> shift));
    return b;
}

// Concatenates two byte strings. The left operand is taken by value, so named headers stay
// unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Malformed calls on every port: the scanner refuses what it cannot decode, stays silent on a
// broadcast it does not serve, and keeps serving.
TEST_F(Network, GarbageCallsDoNotStopTheScanner)
{
    const std::string address = scanners[1]->address;
    using slmwire::kPeerProgram, slmwire::kVersion, slmwire::number;
    auto peerCall = [](uint32_t xid, uint32_t procedure) {
        return callHeader(xid, kPeerProgram, kVersion, procedure);
    };
    auto callit = [](uint32_t xid) {
        return callHeader(xid, slmwire::kPortmapperProgram, slmwire::kPortmapperVersion,
                          slmwire::kCallitProcedure);
    };
    // A proper TransferData call header with no arguments, reused as a prefix for the broken
    // transfers below.
    const Bytes header = peerCall(7, number(PeerProc::TransferData));
    const Bytes datagrams[] = {
        {},
        {0x01, 0x02, 0x03},
        peerCall(1, 99),                  // no such procedure
        header,                           // transfer without arguments
        header + words({1, 0xFFFFFFF0u}), // an application data length beyond the datagram
        peerCall(2, number(PeerProc::OpenService)) + words({1, 2}), // open arguments cut short
    };
    // Datagrams are sent without waiting for replies. The udpNull and broadcast checks further
    // down show that the scanner kept serving.
    for (const Bytes& d : datagrams)
        sendDatagram(address, slmwire::kPeerPort, d);
    const uint32_t query = number(PeerProc::QueryCapability), exchange = number(PeerProc::ExchangeSlmId);
    // Malformed callit calls go to the portmapper port rather than to the peer port.
    const Bytes callits[] = {
        callit(3) + words({kPeerProgram, kVersion, query, 0}),       // wraps another procedure
        callit(4) + words({kPeerProgram, kVersion, exchange, 4000}), // arguments longer than the call
        callit(5),
        {0xFF},
    };
    for (const Bytes& d : callits)
        sendDatagram(address, slmwire::kPortmapperPort, d);
    // TCP: a record that announces 2 GiB, and one whose body is no call at all.
    sendStream(address, slmwire::kPeerPort, words({0xFFFFFFFFu, 1, 2, 3}));
    sendStream(address, slmwire::kPeerPort, words({0x80000008u, 9, 9}));

    // A proper call after the garbage on each UDP port: its reply means the garbage was handled.
    EXPECT_TRUE(udpNull(address));
    // A direct callit to this scanner's address must still produce exactly one reply.
    EXPECT_EQ(broadcastExchange(address, idOf(pcAddress), 1, kWait).size(), 1u);

    ScannerClient c(address);
    // An open whose first optional string has the discriminant 2.
    EXPECT_EQ(c.callRaw(number(PeerProc::OpenService), words({1, 4, 1, 0x05000000, 0, 0, 0, 0, 2})),
              RPC_CANTDECODEARGS);
    EXPECT_EQ(c.callRaw(number(PeerProc::QueryCapability), words({0xFFFFFF00u})), RPC_CANTDECODEARGS)
        << "a query longer than its bound";
    const auto id = c.exchange(idOf(pcAddress));
    ASSERT_TRUE(id) << "the scanner still answers";
    EXPECT_EQ(*id, idOf(address));
    const std::string log = readText(scanners[1]->log);
    // The log must show the callit refusal reason and that the TCP open-service call was logged.
    EXPECT_NE(log.find(R"("reason":"not the identity exchange")"), std::string::npos);
    EXPECT_NE(log.find(R"("event":"open-service","protocol":"tcp")"), std::string::npos);
}

// ---- faults: scanner 4 restarted with each --------------------------------------------------------

// Scanner 4 with one fault switched on: one mailbox (number 1) holding a two-page fax.
class FaultRun
{
  public:
    // Writes a configuration for scanner 4 into its own log subdirectory. The faults text goes
    // under [faults] and the document text under mailbox 1's first document; mailbox 2 is empty.
    // Each FaultRun's scanner is stopped when the run goes out of scope, so the next test can
    // start scanner 4 again.
    FaultRun(const std::string& name, const std::string& faults, const std::string& document)
    {
        const std::filesystem::path dir = std::filesystem::path(env("SCANNERSIM_LOG_DIR")) / name;
        std::filesystem::create_directories(dir);
        const auto config = dir / "scanner.ini";
        std::ofstream(config) << "[scanner]\nproduct = Faulty 1\nfunctional_unit = 9\nchunk_size = 20000\n"
                                 "list_entries = 1\n[faults]\n"
                              << faults << "\n[mailbox.1]\nnumber = 1\n[mailbox.2]\nnumber = 2\n"
                              << "[mailbox.1.document.1]\nsample = fax-mmr-defective\nid = 1\n"
                              << document << "\n";
        scanner = std::make_unique<Scanner>(4, config, dir / "scanner.jsonl");
    }
    // Unlike scanners 1 to 3, this scanner's exit status is never checked.
    std::unique_ptr<Scanner> scanner;
};

using Faults = Network;

TEST_F(Faults, DelayBeforeAReply)
{
    FaultRun run("delay", "delay_ms = 1500\ndelay_operation = list-mailboxes", "");
    Session s(run.scanner->address, 9, "");
    ASSERT_EQ(s.code, 0);
    const auto start = std::chrono::steady_clock::now();
    auto r = s.ask(listMailboxes(1));
    ASSERT_TRUE(r && r->number == MSG_DATA);
    // Elapsed time must reach at least the configured 1500 ms. No upper bound is asserted.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
    // Other operations are not delayed (only logged; no timing asserted).
    EXPECT_NE(readText(run.scanner->log).find(R"("delay_ms":1500)"), std::string::npos);
}

TEST_F(Faults, DropTheSessionAfterNChunks)
{
    FaultRun run("drop", "drop_after_chunks = 1", "");
    Session s(run.scanner->address, 9, "");
    auto r = s.ask(listMailboxes(1));
    ASSERT_TRUE(r && r->number == MSG_DATA);
    // With drop_after_chunks = 1, the continue after the first chunk is sent without awaiting a
    // reply. The log must record both the drop and the refusal of the dropped session.
    EXPECT_TRUE(s.client.transfer(s.handle, continueMsg(1)));
    const std::string log = readText(run.scanner->log);
    EXPECT_NE(log.find("\"event\":\"session-dropped\""), std::string::npos);
    EXPECT_NE(log.find("\"reason\":\"no such session\""), std::string::npos);
}

TEST_F(Faults, CloseTheSessionFromTheScanner)
{
    FaultRun run("close", "close_after_chunks = 1\nclose_reason = 3", "");
    Session s(run.scanner->address, 9, "");
    auto r = s.ask(listMailboxes(1));
    ASSERT_TRUE(r && r->number == MSG_DATA);
    // The scanner closes after one chunk, so next() returns null. The stored Close event must
    // carry reason 3 and this session's PC handle.
    EXPECT_EQ(s.next(), nullptr);
    EXPECT_EQ(s.lastEvent.kind, PcEvent::Kind::Close);
    EXPECT_EQ(s.lastEvent.reason, 3);
    EXPECT_EQ(s.lastEvent.handle, s.pcHandle);
}

TEST_F(Faults, WrongRequestId)
{
    FaultRun run("wrong-id", "wrong_request_id = list-mailboxes", "");
    Session s(run.scanner->address, 9, "");
    auto r = s.ask(listMailboxes(41));
    ASSERT_TRUE(r && r->decoded);
    // The fault replies with the request id off by one: a request with id 41 gets a reply with id
    // 42.
    EXPECT_EQ(r->requestId, 42);
}

TEST_F(Faults, UndecodableBytes)
{
    FaultRun run("undecodable", "undecodable_reply = list-mailboxes", "");
    Session s(run.scanner->address, 9, "");
    auto r = s.ask(listMailboxes(1));
    ASSERT_TRUE(r);
    // replyNumber reads only the tag, so the kind is still known even though decoding the body
    // fails.
    EXPECT_EQ(r->number, MSG_DATA) << "the kind stays readable";
    EXPECT_FALSE(r->decoded);
}

TEST_F(Faults, DefectiveDocumentGetsErrorOneAfterItsFirstPage)
{
    FaultRun run("defective", "", "defective_after_pages = 1");
    Session s(run.scanner->address, 9, "");
    // The list still shows the defective-document marker in the information text.
    auto list = listAll(s, listDocuments(2, 1), 2);
    ASSERT_EQ(list.size(), 1u);
    const auto entries = listOf(*list[0], MSG_DOCUMENT_LIST);
    // The information text in the list still carries the marker before "Invoice".
    EXPECT_EQ(text(static_cast<const MsgDocumentEntry*>(entries->list->head->element)->information),
              "%CL123-456%Invoice");
    int pagesEnded = 0;
    auto r = s.ask(retrieve(3, 1, 1));
    // Continues until an error arrives (or next() returns null). Page ends are counted by the
    // lastOfPage flags.
    while (r && r->number != MSG_ERROR) {
        if (r->number == MSG_DATA && r->as<MsgData>()->lastOfPage)
            ++pagesEnded;
        r = s.ask(continueMsg(3));
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(pagesEnded, 1);
    EXPECT_EQ(r->as<MsgError>()->errorCode, 1);
}

TEST_F(Faults, PageDataBreaksOff)
{
    // With break_after = 1000, page 1's data stops at 1000 bytes, well below the 20000-byte chunk
    // size. It arrives as one chunk flagged as the end of its page but not of the reply.
    FaultRun run("break", "", "break_page = 1\nbreak_after = 1000");
    Session s(run.scanner->address, 9, "");
    auto r = s.ask(retrieve(3, 1, 1));
    ASSERT_TRUE(r && r->number == MSG_PAGE_HEADER);
    r = s.ask(continueMsg(3));
    ASSERT_TRUE(r && r->number == MSG_DATA);
    EXPECT_EQ(r->as<MsgData>()->chunk->count, 1000u);
    EXPECT_TRUE(r->as<MsgData>()->lastOfPage);
    EXPECT_FALSE(r->as<MsgData>()->lastOfReply);
    r = s.ask(continueMsg(3));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->number, MSG_PAGE_HEADER) << "the next page follows";
}

TEST_F(Faults, ErrorReplyWithAScannerCode)
{
    // error_code 4 configures list-documents to fail, and the error reply must carry exactly that
    // code.
    FaultRun run("busy", "error_operation = list-documents\nerror_code = 4", "");
    Session s(run.scanner->address, 9, "");
    auto r = s.ask(listDocuments(5, 1));
    ASSERT_TRUE(r && r->number == MSG_ERROR);
    EXPECT_EQ(r->as<MsgError>()->errorCode, 4);
}

} // namespace
