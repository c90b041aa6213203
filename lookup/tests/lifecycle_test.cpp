// The lookup service's start and stop on the test network: start refused, port taken, reboot of the
// local API, a stop in the middle of a search.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "objectnames.h"

using namespace slmtest;

namespace
{

std::string name(const char* base, bool global = false)
{
    char out[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(out, sizeof out, base, global, 0);
    return out;
}

// Whether a program listens on the TCP port (the service listens on every address).  A connection
// rather than a bind: outgoing connections of earlier tests that wait out TIME_WAIT on the port
// would refuse a bind although nobody listens.
bool portListening(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool listening = connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0;
    close(fd);
    return listening;
}

// Only "fromslm" as the whole command line starts the service.
TEST(Lifecycle, RefusesOtherCommandLines)
{
    for (std::vector<std::string> argv :
         {std::vector<std::string>{"lookupsvc", "fromslm"}, std::vector<std::string>{"lookupsvc"},
          std::vector<std::string>{"FROMSLM"}}) {
        Child c(program("LOOKUPSVC"), argv);
        EXPECT_EQ(c.wait(std::chrono::seconds(20)), 0) << argv[0];
        EXPECT_FALSE(portListening(1605));
        EXPECT_EQ(pfOpenEvent(name(SLM_STARTED_EVENT).c_str()), nullptr);
    }
}

// Port 1605 used by another program: no start, class 7, and the system-log text of class 7.
TEST(Lifecycle, PeerPortTakenInServiceMode)
{
    // Service mode: the registry stand-in selects it for the service process.
    std::string registry = sandboxRoot() + "/registry.ini";
    std::string previous;
    {
        std::ifstream in(registry);
        previous.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string service = previous;
    service.replace(service.find("SlmdInstalledMode=dword:1"), 25, "SlmdInstalledMode=dword:0");
    std::ofstream(registry) << service;
    std::remove((sandboxRoot() + "/logs/eventlog.txt").c_str());

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(1605);
    inet_pton(AF_INET, pcAddress().c_str(), &sin.sin_addr);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    // Keep the shared area alive past the service's end to read its class.
    PfHandle area = pfCreateSharedMemory(name(SLM_ERROR_AREA, true).c_str(), 4, nullptr);
    PfHandle started = pfCreateEvent(name(SLM_STARTED_EVENT, true).c_str(), 1, 0, nullptr);

    Child c(program("LOOKUPSVC"), {"lookupsvc"});
    int status = c.wait(std::chrono::seconds(60));
    std::ofstream(registry) << previous;
    EXPECT_NE(status, 0); // systemd sees the failed start
    EXPECT_EQ(pfWaitForObject(started, 0), static_cast<uint32_t>(PF_WAIT_TIMEOUT));
    EXPECT_EQ(readArea32(name(SLM_ERROR_AREA, true)), 7u);
    std::ifstream log(sandboxRoot() + "/logs/eventlog.txt");
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find("weil der Port von anderen Anwendungen oder Diensten verwendet wird"),
              std::string::npos)
        << text;
    pfCloseHandle(started);
    pfCloseHandle(area);
    close(fd);
}

// Program mode with the port taken: no started event, class 7 in the shared area, no log entry.
TEST(Lifecycle, PeerPortTakenInProgramMode)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(1605);
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    PfHandle area = pfCreateSharedMemory(name(SLM_ERROR_AREA).c_str(), 4, nullptr);
    Child c(program("LOOKUPSVC"), {"fromslm"});
    EXPECT_EQ(c.wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(readArea32(name(SLM_ERROR_AREA)), 7u);
    pfCloseHandle(area);
    close(fd);
}

// The reboot event moves the local API to a new port; the old one no longer answers.
TEST(Lifecycle, RebootEventMovesLocalApi)
{
    writeSettings("[PortNo]\nSlmdLowerLimitInternalPort=1617\nSlmdUpperLimitInternalPort=1636\n");
    Child service = startService();
    uint16_t before = readArea16(name(SLM_PORT_AREA));
    ASSERT_NE(before, 0);
    PfHandle reboot = pfOpenEvent(name(SLM_REBOOT_EVENT).c_str());
    ASSERT_NE(reboot, nullptr);
    pfSetEvent(reboot);
    // The service tells nobody when it is done; look until the area changes (generous limit).
    uint16_t after = before;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         after == before && std::chrono::steady_clock::now() < end;)
        after = readArea16(name(SLM_PORT_AREA)), std::this_thread::yield();
    EXPECT_NE(after, before);
    EXPECT_GE(after, 1617);
    EXPECT_LE(after, 1636);
    EXPECT_FALSE(answers(before));
    EXPECT_TRUE(answers(after));
    pfCloseHandle(reboot);
    service.stop();
}

// A stop while a search waits for scanners that never answer ends at once and cleanly: every
// worker ends before the service's state goes (under the sanitizers, a worker that touched it
// afterwards would end the process with an error).
TEST(Lifecycle, StopDuringSearchOfSilentScanners)
{
    writeSettings("[LocalBroadCast]\nTimeout=1\n");
    Child service = startService();
    std::vector<Child> peers;
    for (int k = 1; k <= 3; ++k)
        peers.push_back(startPeer(k, {"--silent-queries"}));
    Child finder(program("SLMFIND"), {"slmfind"});
    // The search has found the scanners and waits for the first one's answer.
    const auto found = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (countLines(peerLog(1), "query") + countLines(peerLog(2), "query") +
                   countLines(peerLog(3), "query") ==
               0 &&
           std::chrono::steady_clock::now() < found)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(countLines(peerLog(1), "query") + countLines(peerLog(2), "query") +
                  countLines(peerLog(3), "query"),
              0u);

    const auto before = std::chrono::steady_clock::now();
    kill(service.pid(), SIGTERM);
    EXPECT_EQ(service.wait(std::chrono::seconds(60)), 0);
    // Three silent scanners would hold a search for 30 s; the stop does not wait for them.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    finder.wait(std::chrono::seconds(60));
}

} // namespace
