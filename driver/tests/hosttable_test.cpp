// Tests of the host table file, the registered address text, the name rules and reverse name
// resolution with its time-out.
#include "hosttable.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using scandrv::Ipv4Address;

// Appends piece `times` times; zero gives an empty string. For example, repeat("a", 1016) gives
// 1016 octets, which together with the 8-octet address field fills a 1024-octet line exactly.
std::string repeat(std::string_view piece, size_t times)
{
    std::string s;
    for (size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

// True when s is well-formed UTF-8 (the cut never leaves half a character behind).
bool wellFormedUtf8(const std::string& s)
{
    // Steps one character at a time. The lead octet sets the character's length, and each octet
    // after it in that character must have the form 10xxxxxx.
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The length comes from the top bits of the lead octet. Below 0x80 is one octet, 110 is
        // two, 1110 is three and 11110 is four. Anything else gives 0, including a continuation
        // octet found in lead position. For example, 0xC3 >> 5 is 0x6, so a character led by 0xC3
        // is two octets long.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A cut that keeps only the lead octet of a two-octet character fails here, because i + n
        // runs past the end.
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// ----- the host table ------------------------------------------------------------------------

struct HostTableCase {
    const char* what;
    std::string text;
    Ipv4Address address;
    // nullopt means that no line of the text gives a name for the address.
    std::optional<std::string> name;
};

// Both the text reader and the file reader are checked against this one table.
std::vector<HostTableCase> hostTableCases()
{
    // A 255-octet cut of these 300 octets would end after the first octet of the 128th character.
    // The expected name therefore stops at 254 octets, which is 127 whole characters.
    const std::string longName = repeat("\xC3\xA9", 150); // 300 octets of two-octet characters
    // Read together, these cases set the line rules. Leading zeros in the address are accepted.
    // The name runs from the first non-blank after the address up to a '#' or the line end.
    // Trailing blanks, tabs and CR are dropped, but inner blanks are kept.
    return {
        {"plain", "192.168.1.5 scanner-a\n", {192, 168, 1, 5}, "scanner-a"},
        {"three digits per number", "192.168.001.005 Lobby\n", {192, 168, 1, 5}, "Lobby"},
        {"comment after the name", "192.168.001.005 Lobby # second floor\n", {192, 168, 1, 5}, "Lobby"},
        {"commented-out line", "# 192.168.1.5 old\n", {192, 168, 1, 5}, std::nullopt},
        {"CR LF and a tab", "10.0.0.1\tFront desk\r\n", {10, 0, 0, 1}, "Front desk"},
        {"trailing blanks and tabs", "10.0.0.1   name \t \r\n", {10, 0, 0, 1}, "name"},
        {"leading blanks, inner blanks kept",
         "   10.0.0.1  Copier  2nd floor\n",
         {10, 0, 0, 1},
         "Copier  2nd floor"},
        {"empty name does not match, a later line does",
         "10.0.0.1   # none\n10.0.0.1\n10.0.0.1 second\n",
         {10, 0, 0, 1},
         "second"},
        {"first match wins", "10.0.0.1 first\n10.0.0.1 second\n", {10, 0, 0, 1}, "first"},
        {"other addresses",
         "10.0.0.10 a\n110.0.0.1 b\n10.0.0 c\n10.0.0.1.1 d\n",
         {10, 0, 0, 1},
         std::nullopt},
        {"address token over 15 characters", "010.000.000.0001 x\n", {10, 0, 0, 1}, std::nullopt},
        {"number above 255", "10.0.0.257 x\n", {10, 0, 0, 1}, std::nullopt},
        {"last line without a line end", "10.0.0.2 a\n10.0.0.1 last", {10, 0, 0, 1}, "last"},
        {"name cut on a character boundary",
         "10.0.0.1 " + longName + "\n",
         {10, 0, 0, 1},
         longName.substr(0, 254)},
        // Only the first 1024 octets of a line count: the tail of a long line is not a line.
        {"tail of an over-long line",
         "1.2.3.4 " + repeat("a", 1016) + " 1.2.3.5 tail\n1.2.3.5 right\n",
         {1, 2, 3, 5},
         "right"},
        {"head of an over-long line", "1.2.3.4 " + repeat("a", 2000) + "\n", {1, 2, 3, 4}, repeat("a", 255)},
        {"empty text", "", {10, 0, 0, 1}, std::nullopt},
    };
}

// Each test gets its own folder, named by process id and test name, so parallel runs never share
// hosts.txt. TearDown removes the folder and everything in it.
class HostTableFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("hosttable-test-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Every call overwrites the same hosts.txt and returns its path. Binary mode keeps CR LF and
    // multi-octet names exactly as the case text has them.
    std::string write(const std::string& content)
    {
        const auto path = folder_ / "hosts.txt";
        // The temporary stream is destroyed at the end of this statement. That flushes and closes
        // the file before its path reaches the reader.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::filesystem::path folder_;
};

TEST(HostTable, TextCases)
{
    for (const HostTableCase& c : hostTableCases())
        EXPECT_EQ(scandrv::hostTableNameInText(c.text, c.address.data()), c.name) << c.what;
}

// The file reader follows the same rules as the text reader, line by line.
TEST_F(HostTableFile, FileCasesMatchTheText)
{
    for (const HostTableCase& c : hostTableCases())
        EXPECT_EQ(scandrv::hostTableName(write(c.text).c_str(), c.address.data()), c.name) << c.what;
}

// A missing file, an empty path and a null path all give no name rather than a failure.
TEST_F(HostTableFile, MissingFileOrNoPath)
{
    const uint8_t address[4] = {10, 0, 0, 1};
    EXPECT_EQ(scandrv::hostTableName((folder_ / "absent.txt").c_str(), address), std::nullopt);
    EXPECT_EQ(scandrv::hostTableName("", address), std::nullopt);
    EXPECT_EQ(scandrv::hostTableName(nullptr, address), std::nullopt);
}

// ----- registered address text and names -----------------------------------------------------

TEST(AddressText, Cases)
{
    struct Case {
        const char* text;
        std::optional<Ipv4Address> address;
    };
    // These are fixed-width fields as the %3d format writes them. Blanks before the digits pad a
    // field, and an all-blank field reads as 0. The parser refuses a blank after a digit, a wrong
    // field count, a letter, a value above 255, four digits or an empty field.
    const Case cases[] = {
        {"192.168.  1.  5", Ipv4Address{192, 168, 1, 5}},
        {"  1.  2.  3.  4", Ipv4Address{1, 2, 3, 4}},
        {"10.0.0.1", Ipv4Address{10, 0, 0, 1}},
        {"   .   .   .   ", Ipv4Address{0, 0, 0, 0}}, // blanks count as 0
        {"255.255.255.255", Ipv4Address{255, 255, 255, 255}},
        {"  1.2 .  3.  4", std::nullopt}, // a blank after a digit
        {"256.  1.  1.  1", std::nullopt},
        {"  1.  2.  3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1.2.3.x", std::nullopt},
        {"1000.1.1.1", std::nullopt},
        {"1..2.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scandrv::parseAddressText(c.text), c.address) << '"' << c.text << '"';
}

TEST(Names, CutNeverSplitsACharacter)
{
    struct Case {
        const char* what;
        std::string name;
        size_t octets; // of the cut name
    };
    // The octet counts follow from the 255-octet limit. ASCII stops at 255. Three-octet characters
    // fit 85 times, which is exactly 255. Two-octet characters stop at 254. Four-octet characters
    // stop at 63 characters, which is 252 octets.
    const Case cases[] = {
        {"ASCII", repeat("a", 300), 255},
        {"two-octet characters", repeat("\xC3\xA9", 150), 254},
        {"three-octet characters", repeat("\xE2\x82\xAC", 100), 255},
        {"four-octet characters", repeat("\xF0\x9F\x98\x80", 75), 252},
        {"short", "scanner", 7},
    };
    for (const Case& c : cases) {
        const std::string cut = scandrv::cutName(c.name);
        EXPECT_EQ(cut.size(), c.octets) << c.what;
        EXPECT_EQ(cut, c.name.substr(0, c.octets)) << c.what;
        EXPECT_TRUE(wellFormedUtf8(cut)) << c.what;
    }
    // An embedded NUL ends the name, so the five octets "ab\0cd" cut to "ab".
    EXPECT_EQ(scandrv::cutName(std::string("ab\0cd", 5)), "ab");
}

TEST(Names, FallbackKeepsTheAddress)
{
    const uint8_t address[4] = {192, 168, 10, 200};
    EXPECT_EQ(scandrv::fallbackDisplayName("MFP 7000", address), "MFP 7000(192.168.10.200)");
    EXPECT_EQ(scandrv::fallbackDisplayName("", address), "(192.168.10.200)");

    const std::string longProduct = repeat("\xC3\xA9", 150);
    const std::string name = scandrv::fallbackDisplayName(longProduct, address);
    EXPECT_LE(name.size(), scandrv::kNameOctets);
    EXPECT_TRUE(name.ends_with("(192.168.10.200)"));
    EXPECT_TRUE(wellFormedUtf8(name));
}

// ----- reverse name resolution ---------------------------------------------------------------

TEST(RealResolver, LoopbackHasAName)
{
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The expected name is whatever the system itself returns with NI_NAMEREQD, so the test
    // follows the machine's own configuration.
    char expected[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback, expected, sizeof expected,
                    nullptr, 0, NI_NAMEREQD) != 0)
        GTEST_SKIP() << "this machine has no name for 127.0.0.1";
    const uint8_t address[4] = {127, 0, 0, 1};
    EXPECT_EQ(scandrv::resolveName(address, 60000), scandrv::cutName(expected));
    scandrv::waitForResolverThreads();
}

// Lookups that a test controls: they answer at once, or only when the test releases them.
struct FakeLookups {
    // This lock guards every field below. The fakes change the fields on resolver threads while
    // the test reads them.
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int started = 0;  // lookups that have begun
    int finished = 0; // lookups that have returned
    int flags = 0;
};
// This has to be a global because the fakes are plain function pointers, with no argument that
// could carry a context.
FakeLookups gFake;

// Answers "host-a-b-c-d" for the address it is given, as a real lookup would answer its own.
int answerAtOnce(const sockaddr* address, socklen_t, char* host, socklen_t hostLength, char*, socklen_t,
                 int flags)
{
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    const auto* a = reinterpret_cast<const uint8_t*>(&in->sin_addr);
    std::lock_guard l(gFake.lock);
    gFake.flags = flags;
    std::snprintf(host, hostLength, "host-%u-%u-%u-%u", a[0], a[1], a[2], a[3]);
    return 0;
}

int answerWhenReleased(const sockaddr*, socklen_t, char* host, socklen_t hostLength, char*, socklen_t, int)
{
    std::unique_lock l(gFake.lock);
    // The lookup counts and notifies before it waits, so the test can tell that it has started and
    // is now blocked.
    ++gFake.started;
    gFake.changed.notify_all();
    // The fake blocks until release() sets released. It then writes its name and counts itself
    // finished while still holding the lock.
    gFake.changed.wait(l, [] { return gFake.released; });
    std::snprintf(host, hostLength, "late.example");
    ++gFake.finished;
    return 0;
}

int answerNothing(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int)
{
    return EAI_NONAME;
}

int answerLongName(const sockaddr*, socklen_t, char* host, socklen_t hostLength, char*, socklen_t, int)
{
    // 200 two-octet characters make 400 octets, which snprintf truncates to the buffer. The
    // resolver's cut then leaves 254 octets, as the test expects.
    std::snprintf(host, hostLength, "%s", repeat("\xC3\xA9", 200).c_str());
    return 0;
}

class Resolver : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::lock_guard l(gFake.lock);
        gFake.released = false;
        gFake.started = gFake.finished = gFake.flags = 0;
    }
    void TearDown() override
    {
        // The release must come first. Otherwise waitForResolverThreads would wait for ever on
        // lookups still blocked in answerWhenReleased.
        release();
        scandrv::waitForResolverThreads();
        // Passing nullptr puts the real lookup back for later tests.
        scandrv::setNameInfoFunctionForTesting(nullptr);
    }
    static void release()
    {
        std::lock_guard l(gFake.lock);
        gFake.released = true;
        gFake.changed.notify_all();
    }
};

TEST_F(Resolver, AnswerForTheGivenAddress)
{
    scandrv::setNameInfoFunctionForTesting(answerAtOnce);
    const uint8_t address[4] = {10, 1, 2, 3};
    EXPECT_EQ(scandrv::resolveName(address, 60000), "host-10-1-2-3");
    EXPECT_NE(gFake.flags & NI_NAMEREQD, 0) << "a numeric answer must not count as a name";

    scandrv::setNameInfoFunctionForTesting(answerNothing);
    EXPECT_EQ(scandrv::resolveName(address, 60000), std::nullopt);

    scandrv::setNameInfoFunctionForTesting(answerLongName);
    const std::optional<std::string> cut = scandrv::resolveName(address, 60000);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 254u);
}

// A waiter that gives up gets no name; the threads it left behind finish later without handing
// their names to anyone, and the wait for stragglers returns only after they have all finished.
TEST_F(Resolver, LateThreadsChangeNothing)
{
    scandrv::setNameInfoFunctionForTesting(answerWhenReleased);
    const uint8_t address[4] = {10, 9, 9, 9};
    // With time-outs of 0 and 1, the caller gives up while the fake is still blocked. Each call
    // leaves one thread behind.
    EXPECT_EQ(scandrv::resolveName(address, 0), std::nullopt);
    EXPECT_EQ(scandrv::resolveName(address, 1), std::nullopt);
    {
        // Both lookups are under way (and blocked) before the test lets them go.
        std::unique_lock l(gFake.lock);
        // Waiting until both have started means that a later finished count of 2 shows the wait
        // really covered both threads.
        ASSERT_TRUE(gFake.changed.wait_for(l, std::chrono::seconds(60), [] { return gFake.started == 2; }));
    }

    // The release happens on another thread, so it can arrive while waitForResolverThreads is
    // already waiting.
    std::thread releaser(release);
    scandrv::waitForResolverThreads();
    {
        std::lock_guard l(gFake.lock);
        EXPECT_EQ(gFake.finished, 2) << "the wait returned while a resolution thread still ran";
    }
    releaser.join();

    // A later resolution gets its own answer, not a straggler's.
    scandrv::setNameInfoFunctionForTesting(answerAtOnce);
    EXPECT_EQ(scandrv::resolveName(address, 60000), "host-10-9-9-9");
}

// Threads left behind are reaped by later resolutions as well as by the wait.
TEST_F(Resolver, ManyAbandonedThreads)
{
    scandrv::setNameInfoFunctionForTesting(answerWhenReleased);
    const uint8_t address[4] = {10, 0, 0, 7};
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(scandrv::resolveName(address, 0), std::nullopt);
    {
        std::unique_lock l(gFake.lock);
        ASSERT_TRUE(gFake.changed.wait_for(l, std::chrono::seconds(60), [] { return gFake.started == 20; }));
    }
    // After the release, the stragglers can end. The next resolution has a long time-out and must
    // still get the answer of its own call.
    release();
    scandrv::setNameInfoFunctionForTesting(answerAtOnce);
    EXPECT_EQ(scandrv::resolveName(address, 60000), "host-10-0-0-7");
    scandrv::waitForResolverThreads();
    std::lock_guard l(gFake.lock);
    EXPECT_EQ(gFake.finished, 20);
}

} // namespace
