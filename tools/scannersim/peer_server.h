// The simulated scanner on the network: the peer program on TCP and UDP port 1605 of its
// address, the broadcast identity exchange on UDP port 111, the calls back to the PC, and the
// loop that serves them until it is told to stop.
#pragma once

#include "event_log.h"
#include "mailbox_protocol.h"
#include "pc_link.h"

#include <lookupwire.hpp>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

struct __rpc_svcxprt; // SVCXPRT of libtirpc
struct svc_req;

namespace scannersim
{

class PeerServer
{
  public:
    // address: the scanner's own IPv4 address; its SLM-ID names it.
    PeerServer(MailboxProtocol& protocol, EventLog& log, in_addr address);
    ~PeerServer();
    PeerServer(const PeerServer&) = delete;
    PeerServer& operator=(const PeerServer&) = delete;

    // Binds TCP and UDP port 1605 of the address and UDP port 111 of every address (broadcasts
    // reach only a socket bound to the wildcard address), and registers the programs without any
    // portmapper.  Throws std::runtime_error naming what failed.
    void listen();

    // Serves until stopFd becomes readable.
    void run(int stopFd);

    const slmwire::SlmId& id() const { return id_; }

    // Entry points of the RPC dispatch routines (one server per process).
    void dispatchPeer(::svc_req* request, __rpc_svcxprt* transport);
    void dispatchPortmapper(::svc_req* request, __rpc_svcxprt* transport);

  private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        Outgoing item;
    };

    void enqueue(std::vector<Outgoing> items);
    void sendDue();
    int msUntilNextDue() const;
    void endSession(uint32_t session);

    MailboxProtocol& protocol_;
    EventLog& log_;
    in_addr address_;
    slmwire::SlmId id_;
    std::vector<int> sockets_;
    std::vector<__rpc_svcxprt*> transports_;
    // Per session: what is still to be sent, in order, and the connection to the PC.
    std::map<uint32_t, std::deque<Pending>> pending_;
    std::map<uint32_t, std::unique_ptr<PcLink>> links_;
};

} // namespace scannersim
