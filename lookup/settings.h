// Settings of the lookup service from the dialog settings file (QVNDLG12.ini).
#pragma once

#include <cstdint>
#include <string>

namespace slm
{

struct Settings {
    uint16_t lowerInternalPort = 1617;                // [PortNo] SlmdLowerLimitInternalPort
    uint16_t upperInternalPort = 1636;                // [PortNo] SlmdUpperLimitInternalPort
    uint16_t broadcastSourcePort = 1606;              // [LocalBroadCast] SourcePortNo; 0 any port
    std::string broadcastAddress = "255.255.255.255"; // [LocalBroadCast] IPAddress
    uint32_t broadcastTimeoutSeconds = 4;             // [LocalBroadCast] Timeout
    bool singleAddressBroadcast = false;              // [LocalBroadCast] WinsockSwitch = 1
    uint32_t initTimeoutMs = 20000;                   // [TimeOut] SlmdInitialize
};

// Reads the settings once per process; later calls return the same values.
const Settings& settings();

} // namespace slm
