// viewoptions.cpp - the view, import and device-type values over the settings table.
#include "viewoptions.h"

#include "access.h"
#include "settings.h"

#include <string>

namespace boxview
{

namespace
{

// Column i's shown-flag and width keys, indexed in Column order; readViewSettings and
// writeViewSettings walk them by index, so the order must match Column.
constexpr Key kFlagKeys[kColumnCount] = {Key::DocNumberDispFlag, Key::DocTypeDispFlag,   Key::DocDateDispFlag,
                                         Key::PageNumDispFlag,   Key::PaperSizeDispFlag, Key::CmpTypeDispFlag,
                                         Key::DocNameDispFlag,   Key::OtherPartyDispFlag};
constexpr Key kWidthKeys[kColumnCount] = {
    Key::DocNumberDispWidth, Key::DocTypeDispWidth, Key::DocDateDispWidth, Key::PageNumDispWidth,
    Key::PaperSizeDispWidth, Key::CmpTypeDispWidth, Key::DocNameDispWidth, Key::OtherPartyDispWidth};
// kTypeKeys[i] pairs with bit i of the type mask, so Scan is 1, Fax 2, Polling 4, Email 8 and
// Print 16, as in type_bit.
constexpr Key kTypeKeys[] = {Key::ShowScan, Key::ShowFax, Key::ShowPolling, Key::ShowEmail, Key::ShowPrint};

// Flags are written as "1" or "0", and readers take any nonzero number as on.
const char* flag(bool on)
{
    return on ? "1" : "0";
}

} // namespace

std::string trimTrailingSeparators(std::string_view folder)
{
    // '/' never occurs inside a multi-octet UTF-8 sequence, so no character can be split here.
    size_t end = folder.size();
    // The end > 1 test keeps the first character, so "/" and "//" both give "/", "/a/b//" gives
    // "/a/b", and an empty folder stays empty.
    while (end > 1 && folder[end - 1] == '/')
        --end;
    return std::string(folder.substr(0, end));
}

ViewSettings readViewSettings(const Settings& settings)
{
    ViewSettings view;
    view.saveMode = settings.number(Key::SaveMode);
    view.interval = settings.number(Key::UpdateTime); // the row's range turns others into 5
    view.importFolder = trimTrailingSeparators(settings.text(Key::DocSavePath));
    // Any nonzero stored number counts as on, not just 1.
    view.animation = settings.number(Key::AnimeSettingFlag) != 0;
    view.sound = settings.number(Key::SoundSettingFlag) != 0;
    view.soundFile = settings.text(Key::WaveFile);
    view.typeMask = typeMaskFromSettings(settings);
    for (int i = 0; i < kColumnCount; ++i) {
        view.columns[i].shown = settings.number(kFlagKeys[i]) != 0;
        view.columns[i].width = settings.number(kWidthKeys[i]);
    }
    view.nameWidthMin = settings.number(Key::DocNameDispWidthMin);
    view.nameWidthMax = settings.number(Key::DocNameDispWidthMax);
    view.otherWidthMin = settings.number(Key::OtherPartyDispWidthMin);
    view.otherWidthMax = settings.number(Key::OtherPartyDispWidthMax);
    // Checked only after every width and limit is read. For example, a name width of 30 with
    // limits 12 to 24 becomes 12.
    ColumnSetting& name = view.column(Column::Name);
    if (name.width < view.nameWidthMin || name.width > view.nameWidthMax)
        name.width = view.nameWidthMin;
    ColumnSetting& other = view.column(Column::OtherParty);
    if (other.width < view.otherWidthMin || other.width > view.otherWidthMax)
        other.width = view.otherWidthMin;
    return view;
}

bool writeViewSettings(Settings& settings, const ViewSettings& view)
{
    // Each write comes before "&& ok", so a failed key never skips the writes after it, and ok
    // ends false if any one failed.
    bool ok = settings.setNumber(Key::SaveMode, view.saveMode);
    ok = settings.setNumber(Key::UpdateTime, view.interval) && ok;
    ok = settings.setText(Key::DocSavePath, view.importFolder) && ok;
    ok = settings.setText(Key::AnimeSettingFlag, flag(view.animation)) && ok;
    ok = settings.setText(Key::SoundSettingFlag, flag(view.sound)) && ok;
    ok = settings.setText(Key::WaveFile, view.soundFile) && ok;
    for (size_t i = 0; i < std::size(kTypeKeys); ++i)
        ok = settings.setText(kTypeKeys[i], flag((view.typeMask & (1u << i)) != 0)) && ok;
    for (int i = 0; i < kColumnCount; ++i) {
        ok = settings.setText(kFlagKeys[i], flag(view.columns[i].shown)) && ok;
        ok = settings.setNumber(kWidthKeys[i], view.columns[i].width) && ok;
    }
    ok = settings.setNumber(Key::DocNameDispWidthMin, view.nameWidthMin) && ok;
    ok = settings.setNumber(Key::DocNameDispWidthMax, view.nameWidthMax) && ok;
    ok = settings.setNumber(Key::OtherPartyDispWidthMin, view.otherWidthMin) && ok;
    ok = settings.setNumber(Key::OtherPartyDispWidthMax, view.otherWidthMax) && ok;
    return ok;
}

ImportSettings readImportSettings(const Settings& settings)
{
    ImportSettings import;
    import.readOrder = settings.number(Key::ReadOrderFlag);
    import.bwCompression = settings.number(Key::BWCmpType) == 1 ? kCompMH : kCompMMR;
    import.colorCompression = settings.number(Key::ColorCmpType) == 1 ? kCompJPEG : kCompNone;
    import.rate = settings.number(Key::ColorCmpRate);
    import.saveWay = settings.number(Key::SaveWay);
    import.naming = settings.number(Key::SupplimentForm);
    import.userString = settings.text(Key::SupplimentString);
    return import;
}

bool writeImportSettings(Settings& settings, const ImportSettings& import)
{
    bool ok = settings.setNumber(Key::ReadOrderFlag, import.readOrder);
    // Any code other than kCompMH stores "0", which reads back as MMR, and any code other than
    // kCompJPEG reads back as none.
    ok = settings.setText(Key::BWCmpType, import.bwCompression == kCompMH ? "1" : "0") && ok;
    ok = settings.setText(Key::ColorCmpType, import.colorCompression == kCompJPEG ? "1" : "0") && ok;
    ok = settings.setNumber(Key::ColorCmpRate, import.rate) && ok;
    ok = settings.setNumber(Key::SaveWay, import.saveWay) && ok;
    ok = settings.setNumber(Key::SupplimentForm, import.naming) && ok;
    ok = settings.setText(Key::SupplimentString, import.userString) && ok;
    return ok;
}

DeviceTraits readDeviceTraits(const Settings& settings, int32_t deviceType)
{
    // The decimal text fills the per-type placeholder, so type 42 reads section [DeviceType42].
    const std::string type = std::to_string(deviceType);
    DeviceTraits traits;
    traits.docNameSupported = settings.number(Key::DocNameSupported, type) != 0;
    traits.otherPartySupported = settings.number(Key::OtherPartySupported, type) != 0;
    traits.docTypeSupported = static_cast<uint32_t>(settings.number(Key::DocTypeSupported, type));
    traits.colorModeSupported = settings.number(Key::ColorModeSupported, type);
    // Only exactly 1 selects RAW; any other value keeps the default text.
    traits.rawForUncompressed = settings.number(Key::TreatmentOfNonCompressionDoc, type) == 1;
    traits.paperSizeNameSet = settings.number(Key::PaperSizeNameSet, type);
    return traits;
}

} // namespace boxview
