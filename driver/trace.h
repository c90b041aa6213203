// trace.h - the driver's part of the protocol trace: every mailbox message it sends and receives,
// decoded from its octets (message name, request id, fields; long or binary octet strings such as
// page data as their lengths only), and the opening and closing of sessions with the password
// masked.  Off unless PW_TRACE names a file (platform/trace.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace scandrv::trace
{

bool on();
// A message as it went out or came in.
void message(const char* direction, const uint8_t* data, size_t length);
// A session opened to a scanner's mailbox service (the password shown as its length only).
void sessionOpened(const char* device, uint32_t serviceHandle, const char* password, int32_t status,
                   uint32_t sessionId);
void sessionClosed(uint32_t sessionId, uint16_t reason);

// The readable form of one message's octets (what the trace writes after the direction).
std::string describe(const uint8_t* data, size_t length);

} // namespace scandrv::trace
