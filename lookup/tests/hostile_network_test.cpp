// A hostile host on the test network (lookup_attacker in a scanner's namespaces): lengths that
// announce megabytes and held records leave the service's memory within a few MiB, idle connections
// never lock out the PC's own programs and time out, the local API cannot be reached from the
// network, a session cannot be closed or fed from another host, and garbage on the broadcast port
// cannot stretch a re-search.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "client_fixture.h"
#include "objectnames.h"

using namespace slmtest;

namespace
{

constexpr int kAttackerHost = 2; // the hostile host; scanner 1 is a well-behaved peer

// Resident memory of a process in KiB.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

class HostileNetwork : public ClientTest
{
  protected:
    // Runs a command of lookup_attacker on the hostile host and waits until its first phase is
    // over.  Its lines go to out().
    Child attack(const std::vector<std::string>& command)
    {
        std::string done = uniqueName("attack");
        PfHandle event = createEvent(done);
        std::vector<std::string> argv = {
            program("LOOKUP_ATTACKER"), "--pc", pcAddress(), "--out", out(), "--done-event", done};
        argv.insert(argv.end(), command.begin(), command.end());
        Child c = startInScanner(kAttackerHost, argv);
        EXPECT_EQ(pfWaitForObject(event, 120000), PF_WAIT_OBJECT_0) << command[0];
        pfCloseHandle(event);
        return c;
    }
    std::string out() { return sandboxRoot() + "/logs/attacker.out"; }
    void SetUp() override
    {
        std::remove(out().c_str());
        ClientTest::SetUp();
    }
    // The last line of the attacker's output that starts with prefix, without the prefix.
    std::string lastLine(const std::string& prefix)
    {
        std::string found;
        for (const auto& l : readLines(out()))
            if (l.rfind(prefix, 0) == 0)
                found = l.substr(prefix.size());
        return found;
    }
    // Waits until the attacker reports that the PC has closed at least n connections.
    bool waitClosed(int n, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::string closed = lastLine("closed ");
            if (!closed.empty() && std::stoi(closed) >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// The sanitizers' allocator keeps what is freed for a while: resident memory says nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentMemoryTells = false;
#else
constexpr bool kResidentMemoryTells = true;
#endif

// Datagrams of 44 octets that announce 16 MiB each, and records held open just below the bound
// on many connections: the service's memory stays within a few MiB, and it still answers.
TEST_F(HostileNetwork, AnnouncedLengthsAndHeldRecordsCostNoMemory)
{
    const long before = residentKiB(service_.pid());
    ASSERT_GT(before, 0);
    Child datagrams = attack({"datagram", "500"});
    EXPECT_EQ(datagrams.wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(lastLine("answered "), "1");
    if (kResidentMemoryTells) {
        EXPECT_LT(residentKiB(service_.pid()) - before, 4 * 1024);
    }

    // Records of 15 MiB are refused at their mark: no connection is kept.
    Child huge = attack({"hold", "8", "15"});
    EXPECT_EQ(lastLine("open "), "0");
    huge.stop();
    // Records of 1 MiB on 32 connections: the service keeps no more of them than 4 MiB hold.
    Child held = attack({"hold", "32", "1"});
    EXPECT_LE(std::stoi(lastLine("open ")), 5);
    const long during = residentKiB(service_.pid());
    if (kResidentMemoryTells) {
        EXPECT_LT(during - before, 12 * 1024)
            << "resident KiB before " << before << ", while held " << during;
    }
    held.stop();
    EXPECT_EQ(search(SLM_KIND_NONE).size(), 0u); // still answering its local clients
}

// 140 idle connections from the network take every network place; a local search and a session
// still work, and the idle connections are closed after the idle time-out.
TEST_F(HostileNetwork, IdlePeersNeverLockOutLocalClients)
{
    SlmdTerminate();
    service_.stop();
    setenv("PW_SLMD_IDLE_SECONDS", "3", 1);
    service_ = startService();
    unsetenv("PW_SLMD_IDLE_SECONDS");
    ASSERT_EQ(SlmdInit(), 0);
    peers_.push_back(startPeer(1));
    Child idle = attack({"idle", "140"});
    EXPECT_EQ(lastLine("open "), "140");
    EXPECT_TRUE(waitClosed(12, std::chrono::seconds(30))); // the surplus over 128 at once

    int32_t error = -1;
    EXPECT_EQ(search(SLM_KIND_RESEARCH, &error), (std::vector<std::string>{scannerAddress(1)}));
    EXPECT_EQ(error, 0);
    SlmOpenResult s = open(scannerAddress(1), "");
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(slmCloseService(s.sessionId), 0);

    EXPECT_TRUE(waitClosed(140, std::chrono::seconds(60))); // the rest after the idle time-out
}

// The local API listens on the loopback address only.
TEST_F(HostileNetwork, LocalApiRefusesTheNetwork)
{
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, SLM_PORT_AREA, 0, 0);
    const uint16_t port = readArea16(name);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(answers(port));
    Child probe = attack({"connect", std::to_string(port)});
    EXPECT_EQ(lastLine("connect "), "refused");
}

// Another host's transfer and close for a session are answered and ignored: the session goes on.
TEST_F(HostileNetwork, SessionsActOnlyForTheirScanner)
{
    peers_.push_back(startPeer(1));
    SlmOpenResult s = open(scannerAddress(1), "", Received::onClose);
    ASSERT_EQ(s.status, 0);
    Child feed = attack({"feed", std::to_string(s.sessionId)});
    EXPECT_EQ(lastLine("feed "), "0");
    EXPECT_EQ(lastLine("close "), "0");

    const uint8_t block[] = {'g', 'o', 'o', 'd'};
    ASSERT_EQ(TransferDataRemote(s.sessionId, block, sizeof block), 0);
    ASSERT_TRUE(Received::instance().waitFor(s.sessionId, sizeof block, std::chrono::seconds(30)));
    {
        std::lock_guard l(Received::instance().m);
        EXPECT_EQ(Received::instance().data[s.sessionId], std::vector<uint8_t>(block, block + sizeof block));
        EXPECT_EQ(Received::instance().events[s.sessionId], (std::vector<std::string>{"data 4"}));
    }
    EXPECT_EQ(slmCloseService(s.sessionId), 0);
    EXPECT_EQ(countLines(peerLog(1), "close"), 1u);
}

// Garbage streaming to the broadcast port during a re-search neither stretches it past its bound
// (three times Timeout) nor hides the scanner that answered.
TEST_F(HostileNetwork, GarbageCannotStretchAResearch)
{
    peers_.push_back(startPeer(1));
    std::string done = uniqueName("garbage");
    Child garbage = startInScanner(kAttackerHost, {program("LOOKUP_ATTACKER"), "--pc", pcAddress(), "--out",
                                                   out(), "--done-event", done, "garbage", "1606", "30"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(search(SLM_KIND_RESEARCH), (std::vector<std::string>{scannerAddress(1)}));
    // Timeout is 1 s here: without the bound the garbage would hold the search for 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    garbage.stop();
}

} // namespace
