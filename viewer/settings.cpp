// settings.cpp - the viewer's settings table and its accessors over the profile functions.
#include "settings.h"

#include "binding.h"

#include <platform/profile.h>

#include <cstdlib>
#include <vector>

namespace boxview
{

namespace
{
// Holds one row per Key giving the settings file, section, name, default, value range, read
// capacity and whether the viewer may write the key, and looks the rows up by key.
// SettingsPlace::fromCommon resolves each file's path and the two default folders from the common
// library once. Settings then reads and writes through the profile functions. It fills any "{}" in
// a section or name from the caller's argument, and falls back to the default that defaultText
// derives for the row. A range whose minimum exceeds its maximum, as kNoMin and kNoMax give, means
// the value is not range-checked.
constexpr int32_t kNoMin = 1, kNoMax = 0; // min > max: no range
// Capacity in characters of an ordinary value; text allocates one more so the terminator fits.
constexpr uint32_t kLine = 1023;          // an ordinary value
// Capacity for a path value, used by the path rows such as DiskPath, HostsFilePath, DocSavePath
// and WaveFile.
constexpr uint32_t kPath = 260;           // a path

using F = SettingsFile;
using D = DefaultKind;
} // namespace

// clang-format off
constexpr std::array<SettingRow, static_cast<size_t>(Key::Count)> kSettings = {{
//   key                                   file               section                   name                                  default kind     default  min     max     capacity written
    {Key::DiskPath,                        F::DialogUser,     "Disk",                   "Path",                               D::DataFolder,   "",      kNoMin, kNoMax, kPath,   false},
    {Key::NoticeDefectiveDocError,         F::DialogUser,     "NoticeDefectiveDocError", "Switch",                            D::Text,         "1",     kNoMin, kNoMax, kLine,   false},
    {Key::TableType,                       F::DialogUser,     "NET-LOCAL",              "TableType",                          D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::HostsFilePath,                   F::DialogUser,     "FILE",                   "Path",                               D::Text,         "",      kNoMin, kNoMax, kPath,   true},
    {Key::RouterSwitch,                    F::DialogUser,     "ROUTER",                 "RouterSwitch",                       D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::SearchLocalDevice,               F::DialogUser,     "SearchLocalDevice",      "Switch",                             D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::UpdateDocListAfterImport,        F::DialogUser,     "SleepTime",              "UpdateDocListAfterImport",           D::Text,         "3000",  kNoMin, kNoMax, kLine,   false},
    {Key::HomepageUrl,                     F::DialogUser,     "Version",                "HomepageUrl",                        D::Text,         "",      kNoMin, kNoMax, kLine,   false},
    {Key::VersionString,                   F::DialogUser,     "Version",                "VER_STRING",                         D::VersionText,  "",      kNoMin, kNoMax, kLine,   false},
    {Key::NameOfAnEra,                     F::DialogUser,     "Version",                "NameOfAnEra",                        D::Text,         "",      kNoMin, kNoMax, kLine,   false},
    {Key::InstallVersionString,            F::DialogInstall,  "Version",                "VER_STRING",                         D::VersionText,  "",      kNoMin, kNoMax, kLine,   false},
    {Key::SaveCheckSum,                    F::UtilityUser,    "SaveInfo",               "CheckSum",                           D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::SaveAddress,                     F::UtilityUser,    "SaveInfo",               "IPAdress",                           D::Text,         "",      kNoMin, kNoMax, kLine,   true},
    {Key::SaveBoxNo,                       F::UtilityUser,    "SaveInfo",               "BoxNo",                              D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::SavePassword,                    F::UtilityUser,    "SaveInfo",               "Password",                           D::Text,         "",      kNoMin, kNoMax, kLine,   true},
    {Key::SaveScannerName,                 F::UtilityUser,    "SaveInfo",               "ScanerName",                         D::None,         "",      kNoMin, kNoMax, kLine,   true},
    {Key::SaveMode,                        F::UtilityUser,    "EnvInfo",                "SaveMode",                           D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::UpdateTime,                      F::UtilityUser,    "EnvInfo",                "UpdateTime",                         D::Text,         "5",     1,      60,     kLine,   true},
    {Key::DocSavePath,                     F::UtilityUser,    "EnvInfo",                "DocSavePath",                        D::ImportFolder, "",      kNoMin, kNoMax, kPath,   true},
    {Key::AnimeSettingFlag,                F::UtilityUser,    "EnvInfo",                "AnimeSettingFlag",                   D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::SoundSettingFlag,                F::UtilityUser,    "EnvInfo",                "SoundSettingFlag",                   D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::WaveFile,                        F::UtilityUser,    "EnvInfo",                "WaveFile",                           D::Text,         "",      kNoMin, kNoMax, kPath,   true},
    {Key::WindowOpenUpdateFlag,            F::UtilityUser,    "EnvInfo",                "WindowOpenUpdateFlag",               D::Text,         "1",     kNoMin, kNoMax, kLine,   false},
    {Key::ReadOrderFlag,                   F::UtilityUser,    "EnvInfo",                "ReadOrderFlag",                      D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::BWCmpType,                       F::UtilityUser,    "EnvInfo",                "BWCmpType",                          D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::ColorCmpType,                    F::UtilityUser,    "EnvInfo",                "ColorCmpType",                       D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::ColorCmpRate,                    F::UtilityUser,    "EnvInfo",                "ColorCmpRate",                       D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::SaveWay,                         F::UtilityUser,    "EnvInfo",                "SaveWay",                            D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::SupplimentForm,                  F::UtilityUser,    "EnvInfo",                "SupplimentForm",                     D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::SupplimentString,                F::UtilityUser,    "EnvInfo",                "SupplimentString",                   D::Text,         "",      kNoMin, kNoMax, 64,      true},
    {Key::ShowScan,                        F::UtilityUser,    "DispDocType",            "Scan",                               D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::ShowFax,                         F::UtilityUser,    "DispDocType",            "Fax",                                D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::ShowPolling,                     F::UtilityUser,    "DispDocType",            "Polling",                            D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::ShowEmail,                       F::UtilityUser,    "DispDocType",            "Email",                              D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::ShowPrint,                       F::UtilityUser,    "DispDocType",            "Print",                              D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::PrintChkBoxDispFlag,             F::UtilityUser,    "DispDocType",            "PrintChkBoxDispFlag",                D::Text,         "1",     kNoMin, kNoMax, kLine,   false},
    {Key::DocNumberDispFlag,               F::UtilityUser,    "DocInfo",                "DocNumberDispFlag",                  D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::DocNumberDispWidth,              F::UtilityUser,    "DocInfo",                "DocNumberDispWidth",                 D::Text,         "10",    kNoMin, kNoMax, kLine,   true},
    {Key::DocTypeDispFlag,                 F::UtilityUser,    "DocInfo",                "DocTypeDispFlag",                    D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::DocTypeDispWidth,                F::UtilityUser,    "DocInfo",                "DocTypeDispWidth",                   D::Text,         "11",    kNoMin, kNoMax, kLine,   true},
    {Key::DocDateDispFlag,                 F::UtilityUser,    "DocInfo",                "DocDateDispFlag",                    D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::DocDateDispWidth,                F::UtilityUser,    "DocInfo",                "DocDateDispWidth",                   D::Text,         "16",    kNoMin, kNoMax, kLine,   true},
    {Key::PageNumDispFlag,                 F::UtilityUser,    "DocInfo",                "PageNumDispFlag",                    D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::PageNumDispWidth,                F::UtilityUser,    "DocInfo",                "PageNumDispWidth",                   D::Text,         "5",     kNoMin, kNoMax, kLine,   true},
    {Key::PaperSizeDispFlag,               F::UtilityUser,    "DocInfo",                "PaperSizeDispFlag",                  D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::PaperSizeDispWidth,              F::UtilityUser,    "DocInfo",                "PaperSizeDispWidth",                 D::Text,         "12",    kNoMin, kNoMax, kLine,   true},
    {Key::CmpTypeDispFlag,                 F::UtilityUser,    "DocInfo",                "CmpTypeDispFlag",                    D::Text,         "1",     kNoMin, kNoMax, kLine,   true},
    {Key::CmpTypeDispWidth,                F::UtilityUser,    "DocInfo",                "CmpTypeDispWidth",                   D::Text,         "4",     kNoMin, kNoMax, kLine,   true},
    {Key::DocNameDispFlag,                 F::UtilityUser,    "DocInfo",                "DocNameDispFlag",                    D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::DocNameDispWidth,                F::UtilityUser,    "DocInfo",                "DocNameDispWidth",                   D::Text,         "24",    kNoMin, kNoMax, kLine,   true},
    {Key::OtherPartyDispFlag,              F::UtilityUser,    "DocInfo",                "OtherPartyDispFlag",                 D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::OtherPartyDispWidth,             F::UtilityUser,    "DocInfo",                "OtherPartyDispWidth",                D::Text,         "24",    kNoMin, kNoMax, kLine,   true},
    {Key::DocNameDispWidthMin,             F::UtilityUser,    "DocInfo",                "DocNameDispWidthMin",                D::Text,         "12",    kNoMin, kNoMax, kLine,   true},
    {Key::DocNameDispWidthMax,             F::UtilityUser,    "DocInfo",                "DocNameDispWidthMax",                D::Text,         "24",    kNoMin, kNoMax, kLine,   true},
    {Key::OtherPartyDispWidthMin,          F::UtilityUser,    "DocInfo",                "OtherPartyDispWidthMin",             D::Text,         "12",    kNoMin, kNoMax, kLine,   true},
    {Key::OtherPartyDispWidthMax,          F::UtilityUser,    "DocInfo",                "OtherPartyDispWidthMax",             D::Text,         "24",    kNoMin, kNoMax, kLine,   true},
    {Key::HelpFilePath,                    F::UtilityUser,    "IniFile",                "Path",                               D::Text,         "",      kNoMin, kNoMax, kPath,   false},
    {Key::RegistHostMax50,                 F::HostInfoUser,   "ROUTER",                 "RegistHost_Max50",                   D::Text,         "0",     kNoMin, kNoMax, kLine,   true},
    {Key::IPAddressMax50,                  F::HostInfoUser,   "ROUTER",                 "IPAddress_Max50",                    D::Text,         "",      kNoMin, kNoMax, 800,     true},
    {Key::HostNameMax50,                   F::HostInfoUser,   "ROUTER",                 "HostName_Max50",                     D::Text,         "",      kNoMin, kNoMax, 12850,   true},
    {Key::RegistHostOld,                   F::HostInfoUser,   "ROUTER",                 "RegistHost",                         D::Text,         "0",     kNoMin, kNoMax, kLine,   false},
    {Key::IPAddressOld,                    F::HostInfoUser,   "ROUTER",                 "IPAddress",                          D::Text,         "",      kNoMin, kNoMax, 800,     false},
    {Key::HostNameOld,                     F::HostInfoUser,   "ROUTER",                 "HostName",                           D::Text,         "",      kNoMin, kNoMax, 12850,   false},
    {Key::DocNameSupported,                F::DeviceUser,     "DeviceType{}",           "DocNameSupported",                   D::Text,         "1",     kNoMin, kNoMax, kLine,   false},
    {Key::OtherPartySupported,             F::DeviceUser,     "DeviceType{}",           "OtherPartySupported",                D::Text,         "1",     kNoMin, kNoMax, kLine,   false},
    {Key::DocTypeSupported,                F::DeviceUser,     "DeviceType{}",           "DocTypeSupported",                   D::Text,         "15",    kNoMin, kNoMax, kLine,   false},
    {Key::ColorModeSupported,              F::DeviceUser,     "DeviceType{}",           "ColorModeSupported",                 D::Text,         "7",     kNoMin, kNoMax, kLine,   false},
    {Key::TreatmentOfNonCompressionDoc,    F::DeviceUser,     "DeviceType{}",           "TreatmentOfNonCompressionDoc",       D::Text,         "0",     kNoMin, kNoMax, kLine,   false},
    {Key::PaperSizeNameSet,                F::DeviceUser,     "DeviceType{}",           "PaperSizeName-set",                  D::Text,         "0",     kNoMin, kNoMax, kLine,   false},
    {Key::PaperSizeName,                   F::DeviceUser,     "PaperSizeName-set{}",    "PaperSizeName{}",                    D::Text,         "",      kNoMin, kNoMax, kLine,   false},
    {Key::ChangeLinePosOfProductName,      F::DeviceUser,     "{}",                     "ChangeLinePosOfProductName",         D::Text,         "0",     kNoMin, kNoMax, kLine,   false},
    {Key::IsNeedWaitForUpdateDocListAfterImport, F::DeviceInstall, "DeviceType{}",      "IsNeedWaitForUpdateDocListAfterImport", D::Text,      "0",     kNoMin, kNoMax, kLine,   false},
}};
// clang-format on

namespace
{

// constexpr so the static_assert in settingRow can run it at build time. It checks that each row's
// key equals its index; if two rows were swapped, index 0 would hold key 1 and the build stops.
constexpr bool rowsInKeyOrder()
{
    for (size_t i = 0; i < kSettings.size(); ++i)
        if (static_cast<size_t>(kSettings[i].key) != i)
            return false;
    return true;
}

// Replaces the first "{}" of a pattern with the argument.
std::string expand(std::string_view pattern, std::string_view arg)
{
    // Only the first "{}" is replaced. "PaperSizeName-set{}" with argument "2" gives
    // "PaperSizeName-set2". A pattern without "{}", such as "EnvInfo", comes back unchanged and
    // the argument is ignored.
    std::string out(pattern);
    const size_t at = out.find("{}");
    if (at != std::string::npos)
        out.replace(at, 2, arg);
    return out;
}

// A default no real value can be: tells a missing key from an empty one.
constexpr const char* kAbsent = "\x01\x02"
                                "absent"
                                "\x02\x01";

} // namespace

static_assert(kSettings.size() == static_cast<size_t>(Key::Count));

const SettingRow& settingRow(Key key)
{
    // The check lives here because every lookup casts the key to an index. A row out of order
    // fails the build instead of quietly returning another key's row.
    static_assert(rowsInKeyOrder(), "the settings table is not in the order of Key");
    return kSettings[static_cast<size_t>(key)];
}

// User files come from TevComGetFullPathFileName through a shared buffer. The two install files
// come from TevComGetConfigPathWithInstDir as strings. The data and documents folders are read
// into the same buffer afterwards.
SettingsPlace SettingsPlace::fromCommon(const CommonApi& common)
{
    SettingsPlace place;
    // One buffer serves every call; each call starts from an empty first character so nothing from
    // the previous call is carried into the next read.
    char buffer[TEVCOM_MAX_PATH + 1] = "";
    const auto user = [&](int index) {
        buffer[0] = '\0';
        return std::string(common.TevComGetFullPathFileName(index, buffer, sizeof buffer));
    };
    place.files[static_cast<size_t>(F::DialogUser)] = user(TEVCOM_INI_DIALOG);
    place.files[static_cast<size_t>(F::HostInfoUser)] = user(TEVCOM_INI_HOST_INFO);
    place.files[static_cast<size_t>(F::UtilityUser)] = user(TEVCOM_INI_UTILITY);
    place.files[static_cast<size_t>(F::DeviceUser)] = user(TEVCOM_INI_DEVICE);
    place.files[static_cast<size_t>(F::DialogInstall)] =
        common.TevComGetConfigPathWithInstDir(TEVCOM_INI_DIALOG);
    place.files[static_cast<size_t>(F::DeviceInstall)] =
        common.TevComGetConfigPathWithInstDir(TEVCOM_INI_DEVICE);
    buffer[0] = '\0';
    // May be empty; defaultText turns an empty data folder into "/" for the DataFolder rows.
    place.dataFolder = common.TevComGetApplicationDataPath(buffer, sizeof buffer);
    buffer[0] = '\0';
    place.importFolder = common.TevComGetMyDocumentsPath(buffer, sizeof buffer);
    // Without per-user folders every user shares the documents folder: imports go below it.
    if (common.TevComGetReferenceFolder() == 0)
        place.importFolder += "/TEMP";
    return place;
}

// Rows of kind DataFolder, ImportFolder and VersionText ignore the table's default text and derive
// it. With no data folder, DiskPath defaults to "/", and DocSavePath defaults to the import
// folder, which may end in "/TEMP". Text and None rows return the table text, so UpdateTime gives
// "5".
std::string Settings::defaultText(Key key) const
{
    const SettingRow& row = settingRow(key);
    switch (row.defaultKind) {
    case D::DataFolder:
        return place_.dataFolder.empty() ? std::string("/") : place_.dataFolder;
    case D::ImportFolder:
        return place_.importFolder;
    case D::VersionText:
        return kBuiltInVersion;
    case D::Text:
    case D::None:
        break;
    }
    return row.defaultText;
}

// The section is filled from arg and the name from keyArg. Key::PaperSizeName with arg "3" and
// keyArg "1" reads section "PaperSizeName-set3", name "PaperSizeName1". The missing-key fallback
// is the row's derived default. The result is built from the count the call returns, within a
// buffer of capacity + 1 characters, so SupplimentString reads at most 64.
std::string Settings::text(Key key, std::string_view arg, std::string_view keyArg) const
{
    const SettingRow& row = settingRow(key);
    const std::string section = expand(row.section, arg);
    const std::string name = expand(row.name, keyArg);
    const std::string fallback = defaultText(key);
    // capacity + 1 leaves room for the terminator the profile function writes.
    std::vector<char> out(row.capacity + 1);
    const uint32_t n = pfGetProfileString(path(row.file).c_str(), section.c_str(), name.c_str(),
                                          fallback.c_str(), out.data(), static_cast<uint32_t>(out.size()));
    return std::string(out.data(), n);
}

// The fallback is the default text parsed in base 10; a default that is not a number parses as 0.
// Unlike text, the name is passed as it stands, so only the section is filled from arg. For
// UpdateTime (range 1 to 60) a stored 90 or 0 returns the default 5. Rows with kNoMin/kNoMax
// return whatever the file holds.
int32_t Settings::number(Key key, std::string_view arg) const
{
    const SettingRow& row = settingRow(key);
    const int32_t fallback = static_cast<int32_t>(std::strtol(defaultText(key).c_str(), nullptr, 10));
    const std::string section = expand(row.section, arg);
    const int32_t value = pfGetProfileInt(path(row.file).c_str(), section.c_str(), row.name, fallback);
    // This condition holds only for rows with a real range, since kNoMin > kNoMax.
    if (row.min <= row.max && (value < row.min || value > row.max))
        return fallback;
    return value;
}

// Tells a missing key from one stored empty. The read's fallback is kAbsent, so the result equals
// kAbsent only when the file has no such key. An empty stored value reads as "" and counts as
// present. The section is filled from arg; the name is used as it stands.
bool Settings::present(Key key, std::string_view arg) const
{
    const SettingRow& row = settingRow(key);
    const std::string section = expand(row.section, arg);
    // 32 characters hold kAbsent whole. A longer stored value is cut but still differs from it.
    char out[32] = "";
    pfGetProfileString(path(row.file).c_str(), section.c_str(), row.name, kAbsent, out, sizeof out);
    return std::string_view(out) != kAbsent;
}

// Returns false without writing for rows marked not written and when the row's file has no path.
// DiskPath and VersionString are refused, SaveCheckSum is written. Otherwise the result is whether
// pfWriteProfileString reports success. Only the section is filled from arg.
bool Settings::setText(Key key, std::string_view value, std::string_view arg)
{
    const SettingRow& row = settingRow(key);
    if (!row.written || path(row.file).empty())
        return false;
    const std::string section = expand(row.section, arg);
    // A string_view need not end in a terminator, so the value is copied into a string before its
    // c_str goes to the profile function.
    const std::string text(value);
    return pfWriteProfileString(path(row.file).c_str(), section.c_str(), row.name, text.c_str()) != 0;
}

// Writes the number as decimal text through setText, with the same written and path checks but no
// range check. setNumber(Key::UpdateTime, 90) stores "90", and number later reads that back as the
// default 5.
bool Settings::setNumber(Key key, int32_t value, std::string_view arg)
{
    return setText(key, std::to_string(value), arg);
}

} // namespace boxview
