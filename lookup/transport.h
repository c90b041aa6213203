// The service's adaptations of the RPC transport: internal port range, the
// peer port, and TCP clients to other lookup managers on a fixed port.
#pragma once

#include <netinet/in.h>
#include <rpc/rpc.h>

#include <cstdint>
#include <memory>
#include <string>

namespace slm
{

constexpr uint16_t kPeerPort = 1605;
constexpr uint32_t kPeerProgram = 300558;
constexpr uint32_t kLocalProgram = 300559;
constexpr uint32_t kVersion = 2;
constexpr int kCallTimeoutSeconds = 10; // every call to another lookup manager

// The host's own IPv4 address (network order), resolved once from the host
// name: a name that begins with a digit is taken as a dotted address.
// INADDR_ANY when it cannot be resolved.
in_addr_t hostAddress();
std::string hostAddressText();

// Binds fd in the internal port range, starting at the process's cursor and
// moving on only past ports in use.  address INADDR_ANY binds every address.
// 0 done, -1 failed (errno set).
int bindInternalPort(int fd, in_addr_t address);

// Creates the TCP or UDP socket of the peer port after test binds to the
// host address and to 127.0.0.1.  The socket or -1; a failure reports class 7
// for a port in use and the errno's class otherwise.
int createPeerSocket(bool tcp, uint16_t port = kPeerPort);

// Owner of a TCP client handle.
struct ClientDeleter {
    void operator()(CLIENT* c) const { clnt_destroy(c); }
};
using RpcClient = std::unique_ptr<CLIENT, ClientDeleter>;

// A TCP client to program/version at host:port, asking no portmapper.  The
// socket is bound in the internal range and closes with a reset (linger 0).
// A refused, timed-out or unroutable connect made while serving a local client
// reports class 9.  null on failure.
RpcClient clntCreateByPort(const char* host, uint32_t program, uint32_t version, const char* protocol,
                           uint16_t port);

// The dotted text of the IPv4 address in octets 1 to 4 of an SLM-ID.
std::string slmIdAddressText(const unsigned char* id);

// A socket file descriptor owner.
class Socket
{
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& o) noexcept : fd_(o.release()) {}
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();
    int get() const { return fd_; }
    int release();
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

} // namespace slm
