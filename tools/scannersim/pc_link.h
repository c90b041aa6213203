// The scanner's calls to the PC: transfer-data and close-service calls of the peer program over a
// TCP connection to the peer port of the PC, one connection per session.
#pragma once

#include "event_log.h"

#include <lookupwire.hpp>
#include <netinet/in.h>

#include <cstdint>
#include <span>

struct __rpc_client; // CLIENT of libtirpc

namespace scannersim
{

class PcLink
{
  public:
    // pc: where the PC listens; source: the address to call from, INADDR_ANY for any.
    PcLink(const slmwire::SlmId& pc, in_addr source, EventLog& log);
    ~PcLink();
    PcLink(const PcLink&) = delete;
    PcLink& operator=(const PcLink&) = delete;

    // Sends application data for the PC's session handle; false (logged) when the call fails,
    // after which the next call connects anew.
    bool transfer(uint32_t pcHandle, std::span<const uint8_t> data);

    // Tells the PC that the scanner ends the session.
    bool close(uint32_t pcHandle, int32_t reason);

  private:
    bool connect();
    void disconnect();

    slmwire::SlmId pc_;
    in_addr source_;
    EventLog& log_;
    __rpc_client* client_ = nullptr;
};

} // namespace scannersim
