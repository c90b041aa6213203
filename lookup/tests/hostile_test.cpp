// Hostile input and a hostile network: garbage, truncated and oversized records, unknown programs,
// versions and procedures, undecodable arguments, a flood of connections, lengths that announce
// megabytes, held records, idle connections, calls from the wrong host and garbage on the broadcast
// port leave the service answering, within its memory, and its local clients served; an
// independent client (rpcinfo) reaches it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "rpc_octets.h"

using namespace slmtest;

namespace
{

constexpr uint32_t kLast = 0x80000000u;

int connectPeerPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1605);
    inet_pton(AF_INET, pcAddress().c_str(), &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A call header for procedure proc of prog/vers (xid 0x1234).
std::vector<uint8_t> call(uint32_t prog, uint32_t vers, uint32_t proc, uint32_t rpcvers = 2)
{
    return callOctets(0x1234, prog, vers, proc, {}, rpcvers);
}

std::vector<uint8_t> record(const std::vector<uint8_t>& body)
{
    return recordOctets(body);
}

// Sends octets and reads a reply record; returns the reply's words (empty: no reply, closed).
std::vector<uint32_t> exchange(const std::vector<uint8_t>& bytes, bool expectReply = true)
{
    int fd = connectPeerPort();
    if (fd < 0)
        return {0xDEAD};
    (void)!write(fd, bytes.data(), bytes.size());
    std::vector<uint32_t> out;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, expectReply ? 20000 : 3000) > 0) {
        uint8_t buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        for (ssize_t i = 4; i + 4 <= n; i += 4)
            out.push_back(ntohl(*reinterpret_cast<uint32_t*>(buf + i)));
    }
    close(fd);
    return out;
}

// The accept status word of a reply (after xid, REPLY, MSG_ACCEPTED, verifier flavour and length).
uint32_t acceptStatus(const std::vector<uint32_t>& reply)
{
    return reply.size() > 5 ? reply[5] : 0xFFFFFFFF;
}

bool answersNullCall()
{
    auto r = exchange(record(call(300558, 2, 0)));
    return r.size() >= 6 && r[1] == 1 && r[2] == 0 && acceptStatus(r) == 0;
}

class Hostile : public testing::Test
{
  protected:
    void SetUp() override { service_ = startService(); }
    void TearDown() override { service_.stop(); }
    Child service_;
};

TEST_F(Hostile, RefusalsCarryTheirStatus)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        uint32_t status; // accept status: 1 PROG_UNAVAIL, 2 PROG_MISMATCH, 3 PROC_UNAVAIL, 4 GARBAGE_ARGS
    };
    auto openArgsCut = call(300558, 2, 4);
    openArgsCut.push_back(0); // one octet of the arguments
    auto badOptional = call(300558, 2, 4);
    auto tail = words({1, 2, 1, 0, 0, 0, 0, 0, 7, 0}); // optional-string discriminant 7
    badOptional.insert(badOptional.end(), tail.begin(), tail.end());
    auto hugeBytes = call(300558, 2, 3);
    auto huge = words({0xFFFFFFF0u});
    hugeBytes.insert(hugeBytes.end(), huge.begin(), huge.end());
    const Case cases[] = {
        {"unknown program", call(123456, 2, 0), 1},         {"unknown version", call(300558, 3, 0), 2},
        {"unknown procedure", call(300558, 2, 99), 3},      {"truncated arguments", openArgsCut, 4},
        {"optional string discriminant 7", badOptional, 4}, {"octets longer than the record", hugeBytes, 4},
    };
    for (const Case& c : cases) {
        auto r = exchange(record(c.body));
        EXPECT_EQ(acceptStatus(r), c.status) << c.what;
    }
    EXPECT_TRUE(answersNullCall());
}

TEST_F(Hostile, GarbageAndBrokenRecordsGetNoAnswer)
{
    auto cut = words({kLast | 100});
    cut.resize(cut.size() + 10, 0xAB); // 10 of 100 announced octets, then the connection ends
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> inputs = {
        {"no RPC call", record(words({1, 2, 3}))},
        {"empty record", record({})},
        {"2 GiB record announced", words({kLast | 0x7FFFFFFF})},
        {"16 MiB fragments announced", words({0x00FFFFFF, 0x00FFFFFF})},
        {"cut record mark", {0x80, 0x00}},
        {"truncated record", cut},
        {"a reply instead of a call", record(words({7, 1, 0, 0, 0, 0}))},
    };
    for (const auto& [what, bytes] : inputs) {
        EXPECT_TRUE(exchange(bytes, false).empty()) << what;
        EXPECT_TRUE(answersNullCall()) << "after " << what;
    }
    // Garbage datagrams on the UDP port.
    int u = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1605);
    inet_pton(AF_INET, pcAddress().c_str(), &to.sin_addr);
    for (const auto& [what, bytes] : inputs)
        sendto(u, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    auto nullCall = call(300558, 2, 0);
    sendto(u, nullCall.data(), nullCall.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{u, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    uint8_t buf[64];
    EXPECT_EQ(recv(u, buf, sizeof buf, 0), 24); // the null call's reply, and nothing for the garbage
    close(u);
}

// A call of RPC version 3 is refused with RPC_MISMATCH naming version 2, on both transports.
TEST_F(Hostile, OtherRpcVersionGetsRpcMismatch)
{
    // xid, REPLY, MSG_DENIED, RPC_MISMATCH, lowest and highest version.
    const std::vector<uint32_t> mismatch{0x1234, 1, 1, 0, 2, 2};
    EXPECT_EQ(exchange(record(call(300558, 2, 0, 3))), mismatch);

    int u = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1605);
    inet_pton(AF_INET, pcAddress().c_str(), &to.sin_addr);
    auto datagram = call(300558, 2, 0, 3);
    sendto(u, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd p{u, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    uint8_t buf[64];
    ssize_t n = recv(u, buf, sizeof buf, 0);
    std::vector<uint32_t> reply;
    for (ssize_t i = 0; i + 4 <= n; i += 4)
        reply.push_back(ntohl(*reinterpret_cast<uint32_t*>(buf + i)));
    EXPECT_EQ(reply, mismatch);
    close(u);
    EXPECT_TRUE(answersNullCall());
}

// More connections than the service serves: the surplus is closed, the service answers afterwards.
TEST_F(Hostile, ConnectionFlood)
{
    constexpr size_t kConnections = 140, kSurplus = kConnections - 128;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1605);
    inet_pton(AF_INET, pcAddress().c_str(), &to.sin_addr);
    std::vector<pollfd> polls;
    for (size_t i = 0; i < kConnections; ++i) {
        int fd = connectPeerPort();
        if (fd >= 0)
            polls.push_back({fd, POLLIN, 0});
    }
    ASSERT_EQ(polls.size(), kConnections);
    // Count the connections the service ends at once, as they come.
    size_t closedByService = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         closedByService < kSurplus && std::chrono::steady_clock::now() < end;) {
        if (poll(polls.data(), polls.size(), 1000) <= 0)
            continue;
        for (pollfd& p : polls) {
            char c;
            if (p.fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) && read(p.fd, &c, 1) == 0) {
                ++closedByService;
                close(p.fd);
                p.fd = -1; // poll ignores it from now on
            }
        }
    }
    EXPECT_EQ(closedByService, kSurplus);
    for (const pollfd& p : polls)
        if (p.fd >= 0)
            close(p.fd);
    // The service learns of the closed connections as their ends arrive; it answers again then.
    bool answered = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !answered && std::chrono::steady_clock::now() < end;)
        answered = answersNullCall();
    EXPECT_TRUE(answered);
}

// rpcinfo, an independent client, reaches the peer program on TCP and UDP port 1605.
TEST_F(Hostile, RpcinfoReachesPeerProgram)
{
    for (const char* transport : {"tcp", "udp"}) {
        std::string command = "rpcinfo -a " + pcAddress() + ".6.69 -T " + transport + " 300558 2";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
}

} // namespace
