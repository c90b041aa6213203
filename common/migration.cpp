// Carrying a user's settings values from the backup of a settings file into its new copy.
#include "migration.h"

#include <array>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "results.h"
#include "settingsfiles.h"
#include "state.h"

namespace commonlib
{

namespace
{

struct MigrationKey {
    const char* section;
    const char* key;
};

// The user's values of the dialog settings file that survive an upgrade, in order.
constexpr std::array<MigrationKey, 17> kDialogKeys{{
    {"NET-LOCAL", "TableType"},
    {"File", "Path"},
    {"SearchLocalDevice", "Switch"},
    {"ROUTER", "RouterSwitch"},
    {"SaveInfo", "CheckSum"},
    {"SaveInfo", "ScanerName"},
    {"SaveInfo", "BoxNo"},
    {"SaveInfo", "Password"},
    {"SaveInfo", "IPAdress"},
    {"OrderInfo", "ReadOrder"},
    {"OCR", "ListType"},
    {"PixelInfo", "ImageBit"},
    {"ReadingAnimation", "DispSwitch"},
    {"DocInfo", "DocNameDispFlag"},
    {"DocInfo", "DocNameDispWidth"},
    {"DocInfo", "OtherPartyDispFlag"},
    {"DocInfo", "OtherPartyDispWidth"},
}};

// The user's values of the viewer settings file that survive an upgrade, in order.
constexpr std::array<MigrationKey, 26> kUtilityKeys{{
    {"SaveInfo", "CheckSum"},
    {"SaveInfo", "ScanerName"},
    {"SaveInfo", "BoxNo"},
    {"SaveInfo", "Password"},
    {"SaveInfo", "IPAdress"},
    {"EnvInfo", "SaveMode"},
    {"EnvInfo", "UpdateTime"},
    {"EnvInfo", "DocSavePath"},
    {"EnvInfo", "AnimeSettingFlag"},
    {"EnvInfo", "SoundSettingFlag"},
    {"EnvInfo", "WaveFile"},
    {"EnvInfo", "ReadOrderFlag"},
    {"EnvInfo", "BWCmpType"},
    {"EnvInfo", "ColorCmpType"},
    {"EnvInfo", "ColorCmpRate"},
    {"EnvInfo", "SaveWay"},
    {"EnvInfo", "SupplimentForm"},
    {"EnvInfo", "SupplimentString"},
    {"DispDocType", "Scan"},
    {"DispDocType", "Fax"},
    {"DispDocType", "Polling"},
    {"DispDocType", "Email"},
    {"DocInfo", "DocNameDispFlag"},
    {"DocInfo", "DocNameDispWidth"},
    {"DocInfo", "OtherPartyDispFlag"},
    {"DocInfo", "OtherPartyDispWidth"},
}};

// A value that no settings file can hold: the default that tells "absent" from "empty".
constexpr const char* kAbsentMarker = "\\/:*?\"<>|\\/:*?\"<>|";

std::span<const MigrationKey> migrationList(int index)
{
    if (index == TEVCOM_INI_DIALOG)
        return kDialogKeys;
    if (index == TEVCOM_INI_UTILITY)
        return kUtilityKeys;
    return {};
}

// Reads a whole value, however long: a value cut to the buffer would be carried over damaged.
std::string readWholeValue(const char* file, const char* section, const char* key)
{
    std::vector<char> buffer(1024);
    for (;;) {
        const uint32_t size = static_cast<uint32_t>(buffer.size());
        const uint32_t got = pfGetProfileString(file, section, key, kAbsentMarker, buffer.data(), size);
        // The reader cuts on a character boundary, up to three octets short of the buffer: only a
        // value that ends further from the end is known to be whole.
        if (got + 4 < size || buffer.size() >= (1u << 24))
            return std::string(buffer.data(), got);
        buffer.resize(buffer.size() * 4);
    }
}

} // namespace

bool hasMigrationList(int index)
{
    return !migrationList(index).empty();
}

int migrateFromBackup(int index, bool& migrated)
{
    migrated = false;
    const auto keys = migrationList(index);
    const char* userCopy = g_state.fullPath[index];
    const char* templateName = kSettingsFiles[static_cast<std::size_t>(index)].templateName;
    if (keys.empty() || *userCopy == '\0')
        return TEVCOM_OK;

    char backup[TEVCOM_MAX_PATH + 1] = {};
    if (int rc = joinPath(g_state.appDataFolder, templateName, backup); rc != 0)
        return rc;
    // Where the per-user data folder is the install folder (system account), the file with the
    // template's name is the install folder's template itself, not a backup: migrating it would
    // overwrite the settings with the template's defaults and delete the template.
    char templatePath[TEVCOM_MAX_CONFIG_PATH + 1] = {};
    if (joinPath(g_state.installFolder, templateName, templatePath) == 0 &&
        std::string_view(backup) == templatePath)
        return TEVCOM_OK;

    switch (pfFileKind(backup)) {
    case PF_FILE_MISSING:
        return TEVCOM_OK;
    case PF_FILE_REGULAR:
        break;
    default:
        return TEVCOM_ERR_FILE;
    }

    for (const MigrationKey& k : keys) {
        const std::string value = readWholeValue(backup, k.section, k.key);
        if (value == kAbsentMarker)
            continue;
        if (!pfWriteProfileString(userCopy, k.section, k.key, value.c_str()))
            return translateLastError(TEVCOM_ERR_FILE);
    }
    if (!pfFlushProfile(userCopy))
        return translateLastError(TEVCOM_ERR_FILE);
    if (!pfDeleteFile(backup))
        return translateLastError(TEVCOM_ERR_FILE);
    migrated = true;
    return TEVCOM_OK;
}

} // namespace commonlib
