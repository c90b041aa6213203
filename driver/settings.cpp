// The settings the driver reads: the dialog settings file and the device settings file, located
// through the common library, and the per-user data folder.
#include <commonlib.h>
#include <platform/profile.h>
#include <platform/text.h>

#include <vector>

#include "driver.h"

namespace scandrv
{

namespace
{

std::string settingsPath(SettingsFile file)
{
    char path[SCN_MAX_PATH + 1] = {};
    TevComGetFullPathFileName(static_cast<int>(file), path, sizeof path);
    return path;
}

} // namespace

int32_t settingInt(SettingsFile file, const char* section, const char* key, int32_t defaultValue)
{
    return pfGetProfileInt(settingsPath(file).c_str(), section, key, defaultValue);
}

std::string settingString(SettingsFile file, const char* section, const char* key, const char* defaultValue,
                          size_t maxOctets)
{
    std::vector<char> out(maxOctets + 1);
    uint32_t n = pfGetProfileString(settingsPath(file).c_str(), section, key, defaultValue, out.data(),
                                    static_cast<uint32_t>(out.size()));
    return std::string(out.data(), n);
}

std::string applicationDataPath()
{
    char path[SCN_MAX_PATH + 1] = {};
    TevComGetApplicationDataPath(path, sizeof path);
    return path;
}

} // namespace scandrv
