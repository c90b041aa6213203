// The internal port range on the test network: where the local API's listening socket lands for a
// given range, what is already taken and the process id; and that connections to scanners still
// work when the range is used up.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client_fixture.h"
#include "harness.h"
#include "objectnames.h"

using namespace slmtest;

namespace
{

std::string portAreaName()
{
    char out[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(out, sizeof out, SLM_PORT_AREA, 0, 0);
    return out;
}

std::string rangeSettings(uint32_t lower, uint32_t upper)
{
    return "[LocalBroadCast]\nTimeout=1\n[PortNo]\nSlmdLowerLimitInternalPort=" + std::to_string(lower) +
           "\nSlmdUpperLimitInternalPort=" + std::to_string(upper) + "\n";
}

// A TCP socket listening on a loopback port, where the local API listens, as another program would.
// Not on every address: outgoing connections of an earlier test that wait out TIME_WAIT on the
// port of the network address would refuse that bind.
struct Taken {
    int fd = -1;
    explicit Taken(uint16_t port) : fd(socket(AF_INET, SOCK_STREAM, 0))
    {
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(port);
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || listen(fd, 1) != 0)
            ADD_FAILURE() << "cannot take port " << port;
    }
    ~Taken() { close(fd); }
};

// The first port a process tries is lower + (process id modulo the range's size); a port in use
// moves the cursor on, wrapping after the last port; with the whole range in use the local API
// takes a port the system chooses.
TEST(PortRange, LocalApiPortFollowsTheCursor)
{
    struct Case {
        const char* what;
        uint32_t lower, upper;
        std::vector<uint16_t> taken;
        // The published port expected for the service's process id; 0: a port outside the range,
        // -1: any port.
        int (*expected)(pid_t pid);
    };
    const Case cases[] = {
        {"default-sized range", 1617, 1636, {}, [](pid_t pid) { return int(1617 + pid % 20); }},
        {"one port", 1620, 1620, {}, [](pid_t) { return int(1620); }},
        {"one port, taken", 1620, 1620, {1620}, [](pid_t) { return int(0); }},
        {"all but one taken, found after wrapping",
         1620,
         1623,
         {1620, 1621, 1623},
         [](pid_t) { return int(1622); }},
        {"whole range taken", 1620, 1622, {1620, 1621, 1622}, [](pid_t) { return int(0); }},
        {"upper below lower: the lower port alone", 1625, 1621, {}, [](pid_t) { return int(1625); }},
        {"the whole port space", 0, 65535, {}, [](pid_t) { return -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Taken>> taken;
        for (uint16_t p : c.taken)
            taken.push_back(std::make_unique<Taken>(p));
        writeSettings(rangeSettings(c.lower, c.upper));
        Child service;
        ASSERT_NO_THROW(service = startService());
        const uint16_t port = readArea16(portAreaName());
        const int expected = c.expected(service.pid());
        if (expected > 0) {
            EXPECT_EQ(port, expected);
        } else if (expected == 0) {
            EXPECT_NE(port, 0);
            EXPECT_TRUE(port < c.lower || port > c.upper) << port;
        } else {
            EXPECT_NE(port, 0);
        }
        EXPECT_TRUE(answers(port)) << port;
        service.stop();
    }
}

// A re-created local API takes the cursor's next port, wrapping after the last.
TEST(PortRange, RebootTakesTheNextPort)
{
    writeSettings(rangeSettings(1620, 1622));
    Child service = startService();
    const uint16_t first = readArea16(portAreaName());
    ASSERT_EQ(first, 1620 + service.pid() % 3);
    char name[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(name, sizeof name, SLM_REBOOT_EVENT, 0, 0);
    PfHandle reboot = pfOpenEvent(name);
    ASSERT_NE(reboot, nullptr);
    pfSetEvent(reboot);
    // The service tells nobody when it is done; look until the area changes (generous limit).
    uint16_t now = first;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         now == first && std::chrono::steady_clock::now() < end;)
        now = readArea16(portAreaName()), std::this_thread::yield();
    EXPECT_EQ(now, first == 1622 ? 1620 : first + 1);
    EXPECT_TRUE(answers(now));
    pfCloseHandle(reboot);
    service.stop();
}

// With a range of one port that the local API holds, connections to scanners find no free port in
// the range and let the system choose one: the calls still reach the scanner.
class OnePortRange : public ClientTest
{
  protected:
    void SetUp() override
    {
        writeSettings(rangeSettings(1620, 1620));
        service_ = startService();
        ASSERT_EQ(SlmdInit(), 0);
    }
};

TEST_F(OnePortRange, ConnectionsToScannersStillWork)
{
    ASSERT_EQ(readArea16(portAreaName()), 1620);
    peers_.push_back(startPeer(1));
    peers_.push_back(startPeer(2));
    auto found = search(SLM_KIND_RESEARCH);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{scannerAddress(1), scannerAddress(2)}));
    // Two scanners queried one after the other: each connection needed a port besides 1620.
    EXPECT_EQ(countLines(peerLog(1), "query"), 1u);
    EXPECT_EQ(countLines(peerLog(2), "query"), 1u);
}

} // namespace
