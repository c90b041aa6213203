// Reading the lookup service's settings from the dialog settings file.
#include "settings.h"

#include <commonlib.h>
#include <platform/profile.h>

namespace slm
{
namespace
{

uint16_t port(const char* file, const char* section, const char* key, uint16_t fallback)
{
    int32_t v = pfGetProfileInt(file, section, key, fallback);
    return (v >= 0 && v <= 65535) ? static_cast<uint16_t>(v) : fallback;
}

Settings load()
{
    Settings s;
    char file[TEVCOM_MAX_PATH + 1] = "";
    TevComGetFullPathFileName(TEVCOM_INI_DIALOG, file, sizeof file);
    if (file[0] == '\0')
        return s;
    s.lowerInternalPort = port(file, "PortNo", "SlmdLowerLimitInternalPort", s.lowerInternalPort);
    s.upperInternalPort = port(file, "PortNo", "SlmdUpperLimitInternalPort", s.upperInternalPort);
    s.broadcastSourcePort = port(file, "LocalBroadCast", "SourcePortNo", s.broadcastSourcePort);
    char address[16];
    pfGetProfileString(file, "LocalBroadCast", "IPAddress", "255.255.255.255", address, sizeof address);
    s.broadcastAddress = address;
    int32_t timeout = pfGetProfileInt(file, "LocalBroadCast", "Timeout", 4);
    s.broadcastTimeoutSeconds = timeout > 0 ? static_cast<uint32_t>(timeout) : 4;
    s.singleAddressBroadcast = pfGetProfileInt(file, "LocalBroadCast", "WinsockSwitch", 0) == 1;
    int32_t init = pfGetProfileInt(file, "TimeOut", "SlmdInitialize", 20000);
    s.initTimeoutMs = init > 0 ? static_cast<uint32_t>(init) : 20000;
    return s;
}

} // namespace

const Settings& settings()
{
    static const Settings s = load();
    return s;
}

} // namespace slm
