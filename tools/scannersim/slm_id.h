// The 16-octet identity of a lookup manager: octet 0 the kind, octets 1 to 4 an IPv4 address in
// network order, the rest zero.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace scannersim
{

struct SlmId {
    static constexpr uint8_t kIpv4 = 5; // kind of an IPv4 lookup manager

    std::array<uint8_t, 16> octets{};

    // An IPv4 lookup manager at the address (host order).
    static SlmId ofAddress(uint32_t address)
    {
        SlmId id;
        id.octets[0] = kIpv4;
        id.octets[1] = static_cast<uint8_t>(address >> 24);
        id.octets[2] = static_cast<uint8_t>(address >> 16);
        id.octets[3] = static_cast<uint8_t>(address >> 8);
        id.octets[4] = static_cast<uint8_t>(address);
        return id;
    }

    uint8_t kind() const { return octets[0]; }

    // The address in host order.
    uint32_t address() const
    {
        return uint32_t{octets[1]} << 24 | uint32_t{octets[2]} << 16 | uint32_t{octets[3]} << 8 | octets[4];
    }

    std::string addressText() const
    {
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", octets[1], octets[2], octets[3], octets[4]);
        return text;
    }
};

} // namespace scannersim
