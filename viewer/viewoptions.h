// viewoptions.h - what the document list window and the import read from the viewer's settings
// as plain values: the view settings (save mode, polling, notification, shown types, columns),
// the import settings and what the device settings say a scanner type supports.
#pragma once

#include <boxclient.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace boxview
{

class Settings;

// Save modes of the import.
enum SaveMode : int32_t { kSaveChooseFolder = 0, kSaveFixedFolder = 1, kSaveAutomatic = 2 };

// The document list's columns, always in this order.
enum class Column : int { Number, Type, Date, Pages, PaperSize, Compression, Name, OtherParty, Count };
inline constexpr int kColumnCount = static_cast<int>(Column::Count);

struct ColumnSetting {
    bool shown = false;
    int32_t width = 0; // characters of the list's fixed-pitch font
    bool operator==(const ColumnSetting&) const = default;
};

// Bits of the type mask: which document types the list shows.
namespace type_bit
{
inline constexpr uint32_t kScan = 1, kFax = 2, kPolling = 4, kEmail = 8, kPrint = 16;
}

struct ViewSettings {
    int32_t saveMode = kSaveChooseFolder;
    int32_t interval = 5; // minutes, 1 to 60
    std::string importFolder;
    bool animation = true;
    bool sound = false;
    std::string soundFile;
    uint32_t typeMask = 31;
    std::array<ColumnSetting, kColumnCount> columns{};
    int32_t nameWidthMin = 12, nameWidthMax = 24;
    int32_t otherWidthMin = 12, otherWidthMax = 24;

    ColumnSetting& column(Column c) { return columns[static_cast<size_t>(c)]; }
    const ColumnSetting& column(Column c) const { return columns[static_cast<size_t>(c)]; }
    bool operator==(const ViewSettings&) const = default;
};

// Reads the view settings: an interval outside 1 to 60 becomes 5, trailing separators of the
// import folder are removed (a bare "/" stays), a name or other-party width outside its limits
// becomes the minimum.
ViewSettings readViewSettings(const Settings& settings);
// Writes every key of the view settings; false when a key cannot be written.
bool writeViewSettings(Settings& settings, const ViewSettings& view);

// Compression codes of the import settings (the library's codes).
inline constexpr int32_t kCompMMR = MBX_COMP_MMR, kCompMH = MBX_COMP_MH, kCompNone = MBX_COMP_NONE,
                         kCompJPEG = MBX_COMP_JPEG;
// Compression rates: 0 high quality, 1 standard, 2 high compression.

struct ImportSettings {
    int32_t readOrder = 0;                // 1 top of the list first, 0 bottom first
    int32_t bwCompression = kCompMMR;     // kCompMMR or kCompMH
    int32_t colorCompression = kCompJPEG; // kCompNone or kCompJPEG
    int32_t rate = 1;                     // 0, 1, 2
    int32_t saveWay = 0;                  // 1 all pages in one file, 0 one file per page
    int32_t naming = 0;                   // 0 automatic, 1 user-defined
    std::string userString;               // at most 64 characters, no forbidden character
    bool operator==(const ImportSettings&) const = default;
};

ImportSettings readImportSettings(const Settings& settings);
bool writeImportSettings(Settings& settings, const ImportSettings& import);

// The characters a file or folder name must not contain.
inline constexpr std::string_view kForbiddenNameChars = "\\/:*?\"<>|";

// What the device settings say about a scanner type ([DeviceType<n>] of the device settings).
struct DeviceTraits {
    bool docNameSupported = true;
    bool otherPartySupported = true;
    uint32_t docTypeSupported = 15;  // bits of the type mask the settings dialog offers
    int32_t colorModeSupported = 7;  // 1: bi-level only
    bool rawForUncompressed = false; // TreatmentOfNonCompressionDoc 1: "RAW" in place of "BMP"
    int32_t paperSizeNameSet = 0;
};

DeviceTraits readDeviceTraits(const Settings& settings, int32_t deviceType);

// Removes trailing "/" from a folder, keeping the first character (so "/" stays "/").
std::string trimTrailingSeparators(std::string_view folder);

} // namespace boxview
