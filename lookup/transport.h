// The service's adaptations of the RPC transport: the host's own address, the internal port range,
// the peer port, and TCP clients to other lookup managers on a fixed port.
#pragma once

#include <netinet/in.h>
#include <rpc/rpc.h>

#include <lookupwire.hpp>
#include <platform/handle.hpp>

#include <cstdint>
#include <string>

namespace slm
{

// The host's own IPv4 address, resolved once from the host name: a name that begins with a digit
// is taken as a dotted address.  INADDR_ANY when it cannot be resolved.
in_addr hostAddress();

// Binds fd to address in the internal port range, starting at the process's cursor and moving on
// only past ports in use.  0 done, -1 failed (errno set).
int bindInternalPort(int fd, in_addr address);

// Creates the TCP or UDP socket of the peer port after test binds to the host address and to
// 127.0.0.1.  The socket, or an empty owner after reporting class 7 for a port in use and the
// errno's class otherwise.
platform::UniqueFd createPeerSocket(bool tcp, uint16_t port = slmwire::kPeerPort);

// A TCP client of another lookup manager.  Its socket is cut by the service's stop, so a call on it
// never outlasts the service's state.
void destroyClient(CLIENT* client);
using RpcClient = platform::Unique<CLIENT*, destroyClient>;

// A TCP client to program/version at host:port, asking no portmapper.  The socket is bound in the
// internal range and closes with a reset (linger 0).  A refused, timed-out or unroutable connect
// made while serving a local client reports class 9.  Empty on failure (and once the stop began).
RpcClient clntCreateByPort(const char* host, uint32_t program, uint32_t version, const char* protocol,
                           uint16_t port);
// The same for the peer program of the lookup manager an identity names.
RpcClient connectPeer(const slmwire::SlmId& id);

} // namespace slm
