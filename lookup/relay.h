// The data relay: application data from a scanner into a local client's
// transfer area, announced by its transfer event.
#pragma once

#include <platform/objects.h>

#include <cstdint>
#include <span>

namespace slm
{

// Writes the transfer record (length, client service handle, data) into the
// transfer area of client process pid, signals its transfer event and, when
// the client has a read event, waits until it has taken the record.  Records
// for one client process are written one at a time.  Failures are reported
// as error classes of that client.  Returns the area handle that the session
// keeps until its next transfer, or null when no area was written.
PfHandle relayToClient(uint32_t pid, uint32_t clientHandle, std::span<const uint8_t> data);

} // namespace slm
