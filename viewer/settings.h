// settings.h - every settings file and key the viewer reads or writes, as one table, and typed
// accessors that read and write them through the platform layer's profile functions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace boxview
{

struct CommonApi;

// The settings files the viewer uses: per-user copies and the installation folder's copies.
enum class SettingsFile {
    DialogUser,    // per-user "QVNDLG12.ini"
    DialogInstall, // installation "QVNDLG12.ini"
    HostInfoUser,  // per-user "QvnHInfo.txt"
    UtilityUser,   // per-user "QVNUTL12.ini"
    DeviceUser,    // per-user "QVNDEV12.ini"
    DeviceInstall, // installation "QVNDEV12.ini"
    Count
};

// What the default of a key is when it is not a fixed text.
enum class DefaultKind {
    Text,         // the row's text
    DataFolder,   // the per-user data folder ("/" when there is none)
    ImportFolder, // the documents folder, with "/TEMP" when per-user folders are not used
    VersionText,  // the built-in version text
    None,         // written only: never read
};

// Every key; the order is the order of the rows of the table.
enum class Key {
    DiskPath,
    NoticeDefectiveDocError,
    TableType,
    HostsFilePath,
    RouterSwitch,
    SearchLocalDevice,
    UpdateDocListAfterImport,
    HomepageUrl,
    VersionString,
    NameOfAnEra,
    InstallVersionString,
    SaveCheckSum,
    SaveAddress,
    SaveBoxNo,
    SavePassword,
    SaveScannerName,
    SaveMode,
    UpdateTime,
    DocSavePath,
    AnimeSettingFlag,
    SoundSettingFlag,
    WaveFile,
    WindowOpenUpdateFlag,
    ReadOrderFlag,
    BWCmpType,
    ColorCmpType,
    ColorCmpRate,
    SaveWay,
    SupplimentForm,
    SupplimentString,
    ShowScan,
    ShowFax,
    ShowPolling,
    ShowEmail,
    ShowPrint,
    PrintChkBoxDispFlag,
    DocNumberDispFlag,
    DocNumberDispWidth,
    DocTypeDispFlag,
    DocTypeDispWidth,
    DocDateDispFlag,
    DocDateDispWidth,
    PageNumDispFlag,
    PageNumDispWidth,
    PaperSizeDispFlag,
    PaperSizeDispWidth,
    CmpTypeDispFlag,
    CmpTypeDispWidth,
    DocNameDispFlag,
    DocNameDispWidth,
    OtherPartyDispFlag,
    OtherPartyDispWidth,
    DocNameDispWidthMin,
    DocNameDispWidthMax,
    OtherPartyDispWidthMin,
    OtherPartyDispWidthMax,
    HelpFilePath,
    RegistHostMax50,
    IPAddressMax50,
    HostNameMax50,
    RegistHostOld,
    IPAddressOld,
    HostNameOld,
    DocNameSupported,                      // section "DeviceType<n>"
    OtherPartySupported,                   // section "DeviceType<n>"
    DocTypeSupported,                      // section "DeviceType<n>"
    ColorModeSupported,                    // section "DeviceType<n>"
    TreatmentOfNonCompressionDoc,          // section "DeviceType<n>"
    PaperSizeNameSet,                      // section "DeviceType<n>"
    PaperSizeName,                         // section "PaperSizeName-set<k>", key "PaperSizeName<code>"
    ChangeLinePosOfProductName,            // section "<product>"
    IsNeedWaitForUpdateDocListAfterImport, // installation file, section "DeviceType<n>"
    Count
};

// One row of the settings table.  A "{}" in the section or key stands for the argument the
// caller passes (a device type, a paper-size set, a product name, a paper-size code).
struct SettingRow {
    Key key;
    SettingsFile file;
    const char* section;
    const char* name;
    DefaultKind defaultKind;
    const char* defaultText; // the default as it stands in the file ("1", "0", "" ...)
    int32_t min, max;        // integer range; a value outside it reads as the default (min > max: none)
    uint32_t capacity;       // longest value read, in octets
    bool written;            // the viewer writes this key
};

extern const std::array<SettingRow, static_cast<size_t>(Key::Count)> kSettings;

const SettingRow& settingRow(Key key);

// Where the settings files are and the defaults that depend on the host.
struct SettingsPlace {
    std::array<std::string, static_cast<size_t>(SettingsFile::Count)> files;
    std::string dataFolder;   // per-user data folder; empty when unknown
    std::string importFolder; // default import folder
    // Asks the common function library for the paths and folders.
    static SettingsPlace fromCommon(const CommonApi& common);
};

// The built-in version text: the default of both [Version] VER_STRING keys.
inline constexpr const char* kBuiltInVersion = "12.0.0";

// Reads and writes the table's keys.  Reads never fail (a missing file or key gives the
// default); writes refuse keys the viewer does not write.
class Settings
{
  public:
    explicit Settings(SettingsPlace place) : place_(std::move(place)) {}

    const std::string& path(SettingsFile file) const { return place_.files[static_cast<size_t>(file)]; }
    std::string defaultText(Key key) const;

    std::string text(Key key, std::string_view arg = {}, std::string_view keyArg = {}) const;
    // The value as a decimal integer; the default when missing or outside the row's range.
    int32_t number(Key key, std::string_view arg = {}) const;
    // Whether the key is present at all in its file.
    bool present(Key key, std::string_view arg = {}) const;

    // 1 written; 0 the key is not written by the viewer or the file cannot be written.
    bool setText(Key key, std::string_view value, std::string_view arg = {});
    bool setNumber(Key key, int32_t value, std::string_view arg = {});

  private:
    SettingsPlace place_;
};

} // namespace boxview
