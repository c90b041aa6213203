// The test suite's own PC: a minimal peer on libtirpc, independent of the simulator, that calls
// scanners on the peer program (open, transfer, close, query, identity exchange by broadcast
// call-it) and serves the same program on the peer port of the PC's address to receive what the
// scanners send back.
#pragma once

#include <lookupwire.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct __rpc_client;

namespace pctest
{

using Bytes = std::vector<uint8_t>;
using slmwire::SlmId;

// What a scanner called on the PC.
struct PcEvent {
    enum class Kind { Transfer, Close } kind = Kind::Transfer;
    uint32_t handle = 0; // the PC's handle of the session
    Bytes data;          // Transfer
    int32_t reason = 0;  // Close
};

// Serves the peer program on TCP and UDP at the peer port of address, on a thread of its own.
class PcServer
{
  public:
    explicit PcServer(const std::string& address);
    ~PcServer();

    // The next call of a scanner, or nothing after the time-out.
    std::optional<PcEvent> next(std::chrono::milliseconds timeout);
    // Drops what has arrived so far.
    void clear();

    void push(PcEvent e); // from the dispatch routine

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<PcEvent> events_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// A TCP connection to one scanner's peer port.
class ScannerClient
{
  public:
    explicit ScannerClient(const std::string& address);
    ~ScannerClient();
    ScannerClient(const ScannerClient&) = delete;
    ScannerClient& operator=(const ScannerClient&) = delete;

    struct OpenResult {
        int32_t code = -1;
        uint32_t handle = 0;
    };
    OpenResult open(uint32_t pcHandle, uint32_t unit, const SlmId& pc, std::optional<std::string> password);
    bool transfer(uint32_t scannerHandle, const Bytes& data);
    bool close(uint32_t scannerHandle);
    std::optional<Bytes> query(const Bytes& query);
    std::optional<SlmId> exchange(const SlmId& own);

    // Calls a procedure with arguments given as their XDR encoding (a whole number of 4-octet
    // units); returns the RPC status, so that tests can send what no proper peer would.
    int callRaw(uint32_t procedure, const Bytes& encodedArguments);

  private:
    __rpc_client* client_ = nullptr;
};

// Sends octets as one UDP datagram, or over a TCP connection that is then closed.
void sendDatagram(const std::string& address, uint16_t port, const Bytes& data);
void sendStream(const std::string& address, uint16_t port, const Bytes& data);

// Calls the null procedure of the peer program over UDP; true when the reply came.  As a scanner
// reads its datagrams in order, a reply also says that every earlier datagram was handled.
bool udpNull(const std::string& address);

// The XDR encoding of an RPC call header (RFC 5531, AUTH_NONE) for program, version, procedure.
Bytes callHeader(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure);

struct BroadcastReply {
    std::string source; // the datagram's source address
    uint32_t port = 0;  // port of the called program, from the call-it result
    Bytes result;       // the wrapped procedure's encoded result
};

// Sends one portmapper call-it of the identity exchange (with own as argument) to the portmapper
// port of destination and collects replies until `expected` have arrived or the time-out has
// passed.
std::vector<BroadcastReply> broadcastExchange(const std::string& destination, const SlmId& own,
                                              std::size_t expected, std::chrono::milliseconds timeout);

} // namespace pctest
