// Reading what the lookup service wrote into this process's transfer area.
#pragma once

#include <cstdint>
#include <span>

namespace slmc
{

struct TransferRecord {
    enum Kind {
        Data,    // application data of a session
        Close,   // the session ended; reason says why (non-zero: connection failure)
        Regrow,  // the next record needs a larger area: let this one go
        Invalid, // an area too small to hold a record header
    } kind = Invalid;
    uint32_t session = 0;
    int32_t reason = 0;
    std::span<const uint8_t> data; // Data: the octets, inside the area
};

// Interprets the area's content.  Never reads outside the area, whatever its octets say.
TransferRecord readTransferRecord(std::span<const uint8_t> area);

} // namespace slmc
