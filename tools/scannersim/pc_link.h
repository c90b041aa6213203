// The scanner's calls to the PC: transfer-data and close-service calls of the peer program over a
// TCP connection to port 1605 of the PC, one connection per session.
#pragma once

#include "event_log.h"
#include "slm_id.h"

#include <cstdint>
#include <span>

struct __rpc_client; // CLIENT of libtirpc

namespace scannersim
{

inline constexpr uint16_t kPeerPort = 1605;

class PcLink
{
  public:
    // pc: where the PC listens; source: the address (host order) to call from, 0 for any.
    PcLink(const SlmId& pc, uint32_t source, EventLog& log);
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

    SlmId pc_;
    uint32_t source_;
    EventLog& log_;
    __rpc_client* client_ = nullptr;
};

} // namespace scannersim
