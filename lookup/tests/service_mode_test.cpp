// Service mode on the test network: a failure while serving a client, a search among them, lands in
// that client's own error-class area (created by the client under the "Global\" name with its
// process id), not in the shared one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <lookupclient.h>

#include "harness.h"
#include "objectnames.h"

using namespace slmtest;

namespace
{

std::string globalName(const char* base)
{
    char out[PF_MAX_OBJECT_NAME + 1];
    slmObjectName(out, sizeof out, base, 1, 0);
    return out;
}

// Switches the registry stand-in to service mode for the processes started meanwhile.
class ServiceModeRegistry
{
  public:
    ServiceModeRegistry() : path_(sandboxRoot() + "/registry.ini")
    {
        std::ifstream in(path_);
        previous_.assign(std::istreambuf_iterator<char>(in), {});
        std::string service = previous_;
        const std::string program = "SlmdInstalledMode=dword:1";
        auto at = service.find(program);
        if (at == std::string::npos)
            ADD_FAILURE() << "registry stand-in without the install mode";
        else
            service.replace(at, program.size(), "SlmdInstalledMode=dword:0");
        std::ofstream(path_) << service;
    }
    ~ServiceModeRegistry() { std::ofstream(path_) << previous_; }

  private:
    std::string path_, previous_;
};

// A client's open towards a scanner without a lookup manager: class 9 reaches that client through
// its own area; the shared area stays clear.
TEST(ServiceMode, OpenFailureReachesTheClientsOwnArea)
{
    writeSettings("[LocalBroadCast]\nTimeout=1\n");
    ServiceModeRegistry mode;
    PfHandle started = pfCreateEvent(globalName(SLM_STARTED_EVENT).c_str(), 1, 0, nullptr);
    Child service(program("LOOKUPSVC"), {"lookupsvc"});
    ASSERT_EQ(pfWaitForObject(started, 20000), static_cast<uint32_t>(PF_WAIT_OBJECT_0));

    // No lookup manager listens at scanner 1: the connection is refused.
    std::string command = program("LOOKUP_TESTCLIENT") + " open " + scannerAddress(1);
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    unsigned handle = 1;
    int error = -1;
    EXPECT_EQ(std::fscanf(out, "%u %d", &handle, &error), 2);
    pclose(out);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(error, SLM_ERR_UNREACHABLE);
    EXPECT_EQ(readArea32(globalName(SLM_ERROR_AREA)), 0u);

    service.stop();
    pfCloseHandle(started);
}

// A search whose broadcast cannot bind its source port (another program holds it): class 7 reaches
// the client that asked, through its own area; the shared area stays clear.
TEST(ServiceMode, SearchFailureReachesTheClientThatAsked)
{
    writeSettings("[LocalBroadCast]\nTimeout=1\n");
    ServiceModeRegistry mode;
    PfHandle started = pfCreateEvent(globalName(SLM_STARTED_EVENT).c_str(), 1, 0, nullptr);
    Child service(program("LOOKUPSVC"), {"lookupsvc"});
    ASSERT_EQ(pfWaitForObject(started, 20000), static_cast<uint32_t>(PF_WAIT_OBJECT_0));
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(1606);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);

    FILE* out = popen((program("LOOKUP_TESTCLIENT") + " search").c_str(), "r");
    ASSERT_NE(out, nullptr);
    unsigned count = 1;
    int error = -1;
    EXPECT_EQ(std::fscanf(out, "%u %d", &count, &error), 2);
    pclose(out);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(error, SLM_ERR_PORT_IN_USE);
    EXPECT_EQ(readArea32(globalName(SLM_ERROR_AREA)), 0u);

    close(fd);
    service.stop();
    pfCloseHandle(started);
}

} // namespace
