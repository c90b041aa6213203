// importsettingsdialog.cpp - the import settings dialog.
#include "importsettingsdialog.h"

#include "help.h"
#include "reporter.h"
#include "results.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace boxview
{
namespace
{
// The fragment the Help button opens the help file at.
constexpr int kImportHelpContext = 20005;

// String ids: the compression rates as the list offers them (0 high quality, 1 standard, 2 high
// compression), and the automatic naming button with the explanation under the name part, by
// what the scanner can supply (namingVariant).
constexpr uint32_t kRateTexts[] = {944, 945, 946};
// Both tables are indexed by namingVariant, from 0 to 3.
constexpr uint32_t kNamingButtonTexts[4] = {960, 961, 962, 963};
constexpr uint32_t kNamingExplanations[4] = {964, 965, 966, 967};

// Looks up a viewer string by its id and reads it as UTF-8 for the labels.
QString stringText(uint32_t id)
{
    return QString::fromUtf8(viewerText(id).c_str());
}

// The button is owned by parent, so Qt deletes it with the dialog, and it is named so that it can
// be found by object name.
QRadioButton* radio(const char* text, const char* id, QWidget* parent)
{
    auto* button = new QRadioButton(QString::fromUtf8(text), parent);
    button->setObjectName(id);
    return button;
}

QGroupBox* group(const char* title, const char* id, QWidget* parent)
{
    auto* box = new QGroupBox(QString::fromUtf8(title), parent);
    box->setObjectName(id);
    return box;
}

// Counts every octet that is not a UTF-8 continuation byte, so each character counts once: "ä",
// which is two octets, counts 1.
size_t characterCount(std::string_view utf8)
{
    size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}
} // namespace

// A bit sum: document-name support adds 1 and other-party support adds 2, so both give 3 and
// neither gives 0, which hides the naming choice.
int namingVariant(const DeviceTraits& traits)
{
    return (traits.docNameSupported ? 1 : 0) + (traits.otherPartySupported ? 2 : 0);
}

uint32_t checkUserString(std::string_view typed, std::string& cleaned)
{
    // Only blanks are trimmed, not tabs, and a string of only blanks gives an empty result, which
    // passes; "  ab " gives first 2 and last 3, hence "ab".
    const size_t first = typed.find_first_not_of(' ');
    const size_t last = typed.find_last_not_of(' ');
    cleaned =
        first == std::string_view::npos ? std::string() : std::string(typed.substr(first, last - first + 1));
    // The limit is counted in characters rather than octets; cleaned is set even when the check
    // fails.
    if (characterCount(cleaned) > kUserStringMax ||
        cleaned.find_first_of(kForbiddenNameChars) != std::string::npos)
        return code::kFolderName;
    return code::kSuccess;
}

// result_ starts as a copy of import and only accept changes it, so a cancelled dialog leaves the
// caller's values as they were.
ImportSettingsDialog::ImportSettingsDialog(QWidget* owner, const ImportSettings& import,
                                           const DeviceTraits& traits, ErrorReporter& reporter,
                                           const Settings* settings)
    : QDialog(owner), result_(import), traits_(traits), reporter_(reporter), variant_(namingVariant(traits))
{
    setWindowTitle(QStringLiteral("Importeinstellung"));

    auto* order = group("Reihenfolge", "id1", this);
    descending_ = radio("&Absteigend", "id29697", order);
    ascending_ = radio("Au&fsteigend", "id29698", order);
    auto* orderLayout = new QVBoxLayout(order);
    orderLayout->addWidget(descending_);
    orderLayout->addWidget(ascending_);

    auto* bw = group("Komprimierung: SW", "id2", this);
    mmr_ = radio("MM&R", "id29699", bw);
    mh_ = radio("&MH", "id29700", bw);
    auto* bwLayout = new QVBoxLayout(bw);
    bwLayout->addWidget(mmr_);
    bwLayout->addWidget(mh_);

    auto* colour = group("Komprimierung: Graustufen/Farbe", "id3", this);
    uncompressed_ = radio("&Unkomprimiert", "id29701", colour);
    jpeg_ = radio("Komprimiert (&JPEG)", "id29702", colour);
    rateLabel_ = new QLabel(QStringLiteral("&Komprimierungsoptionen:"), colour);
    rateLabel_->setObjectName("id29703");
    rate_ = new QComboBox(colour);
    rate_->setObjectName("id29704");
    for (uint32_t text : kRateTexts)
        rate_->addItem(stringText(text));
    rateLabel_->setBuddy(rate_);
    auto* colourLayout = new QVBoxLayout(colour);
    colourLayout->addWidget(uncompressed_);
    colourLayout->addWidget(jpeg_);
    colourLayout->addWidget(rateLabel_);
    colourLayout->addWidget(rate_);

    auto* save = group("Speicheroptionen", "id5", this);
    oneFile_ = radio("Mehrere &Seiten in einer Datei", "id29706", save);
    filePerPage_ = radio("&Eine Datei pro Seite", "id29707", save);
    auto* saveLayout = new QVBoxLayout(save);
    saveLayout->addWidget(oneFile_);
    saveLayout->addWidget(filePerPage_);

    auto* names = group("Benennung", "id6", this);
    automatic_ = new QRadioButton(stringText(kNamingButtonTexts[variant_]), names);
    automatic_->setObjectName("id29708");
    userDefined_ = radio("&Benutzerdefiniert", "id29709", names);
    stringLabel_ = new QLabel(QStringLiteral("&Zeichenfolge:"), names);
    stringLabel_->setObjectName("id29728");
    userString_ = new QLineEdit(names);
    userString_->setObjectName("id29710");
    // This caps typing, but accept still runs checkUserString on the text.
    userString_->setMaxLength(static_cast<int>(kUserStringMax));
    stringLabel_->setBuddy(userString_);
    auto* explanation = new QLabel(stringText(kNamingExplanations[variant_]), names);
    explanation->setObjectName("id29729");
    explanation->setWordWrap(true);
    auto* namesLayout = new QGridLayout(names);
    namesLayout->addWidget(automatic_, 0, 0, 1, 2);
    namesLayout->addWidget(userDefined_, 1, 0, 1, 2);
    namesLayout->addWidget(stringLabel_, 2, 0);
    namesLayout->addWidget(userString_, 2, 1);
    namesLayout->addWidget(explanation, 3, 0, 1, 2);
    namesLayout->setColumnStretch(1, 1);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName("id4177");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName("id4097");
    auto* help = new QPushButton(QStringLiteral("&Hilfe"), this);
    help->setObjectName("id29711");
    // Without settings there is no help path to read, so Help is disabled, and the slot checks
    // again.
    help->setEnabled(settings != nullptr);
    // With auto-default off on these two buttons, Enter triggers OK rather than a focused Cancel
    // or Help.
    for (QPushButton* b : {cancel, help})
        b->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &ImportSettingsDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [settings] {
        if (settings != nullptr)
            showHelp(*settings, kImportHelpContext);
    });

    auto* grid = new QGridLayout;
    grid->addWidget(order, 0, 0);
    grid->addWidget(bw, 0, 1);
    grid->addWidget(colour, 1, 0);
    grid->addWidget(save, 1, 1);
    grid->addWidget(names, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The explanation wraps: give it the dialog's natural width rather than one word per line.
    // Layouts do not always grow a dialog for a wrapped label's height, so it asks for it itself.
    const int explanationWidth = explanation->fontMetrics().averageCharWidth() * 56;
    // 56 average character widths: at 7 pixels each that is 392, and the minimum height is the
    // label's wrapped height at that width.
    explanation->setMinimumWidth(explanationWidth);
    explanation->setMinimumHeight(explanation->heightForWidth(explanationWidth));

    (import.readOrder == 1 ? descending_ : ascending_)->setChecked(true);
    (import.bwCompression == kCompMH ? mh_ : mmr_)->setChecked(true);
    (import.colorCompression == kCompJPEG ? jpeg_ : uncompressed_)->setChecked(true);
    // Only 0 and 2 are kept as they are; any other rate, such as 5 or -1, shows index 1, the
    // standard rate.
    rate_->setCurrentIndex(import.rate == 0 || import.rate == 2 ? import.rate : 1);
    (import.saveWay == 1 ? oneFile_ : filePerPage_)->setChecked(true);
    // With variant 0 both buttons are hidden and userDefined_ is checked, so updateEnabling
    // enables the string field, and accept leaves naming as it was.
    if (variant_ == 0) {
        // The scanner supplies no name part: only the user's string can be added.
        userDefined_->setChecked(true);
        automatic_->hide();
        userDefined_->hide();
    } else {
        (import.naming == 1 ? userDefined_ : automatic_)->setChecked(true);
    }
    userString_->setText(QString::fromStdString(import.userString));

    // A toggle fires on both buttons of a pair; updateEnabling recomputes every state from the
    // current checks, so the double call changes nothing.
    for (QRadioButton* b : {uncompressed_, jpeg_, automatic_, userDefined_})
        connect(b, &QRadioButton::toggled, this, &ImportSettingsDialog::updateEnabling);
    // Runs once here because the setChecked calls above happened before these connections existed.
    updateEnabling();
}

void ImportSettingsDialog::updateEnabling()
{
    // Only a colorModeSupported value of 1 disables the colour group; the rate list also needs
    // JPEG to be checked.
    const bool colour = traits_.colorModeSupported != 1;
    uncompressed_->setEnabled(colour);
    jpeg_->setEnabled(colour);
    rateLabel_->setEnabled(colour && jpeg_->isChecked());
    rate_->setEnabled(colour && jpeg_->isChecked());
    const bool typed = userDefined_->isChecked();
    stringLabel_->setEnabled(typed);
    userString_->setEnabled(typed);
}

void ImportSettingsDialog::accept()
{
    std::string cleaned;
    // A bad string is reported with the folder-name code and focus goes back to the field; the
    // dialog stays open because done is not called.
    if (checkUserString(userString_->text().toStdString(), cleaned) != code::kSuccess) {
        reporter_.report(this, code::kFolderName);
        userString_->setFocus();
        return;
    }
    // These mappings mirror the constructor: descending is 1 and ascending 0, one file is 1 and
    // one file per page 0.
    result_.readOrder = descending_->isChecked() ? 1 : 0;
    result_.bwCompression = mmr_->isChecked() ? kCompMMR : kCompMH;
    result_.colorCompression = uncompressed_->isChecked() ? kCompNone : kCompJPEG;
    // The list index, 0 to 2, is stored as the rate even when the list was disabled.
    result_.rate = rate_->currentIndex();
    result_.saveWay = oneFile_->isChecked() ? 1 : 0;
    if (variant_ != 0)
        result_.naming = automatic_->isChecked() ? 0 : 1;
    result_.userString = cleaned;
    // Calls done rather than QDialog::accept, so exec returns kDialogOk.
    done(kDialogOk);
}

int runImportSettingsDialog(QWidget* owner, ImportSettings& import, const DeviceTraits& traits,
                            ErrorReporter& reporter, const Settings* settings)
{
    ImportSettingsDialog dialog(owner, import, traits, reporter, settings);
    const int result = dialog.exec();
    // import is overwritten only on kDialogOk; any other exec result leaves it as passed in and is
    // returned to the caller.
    if (result == kDialogOk)
        import = dialog.importSettings();
    return result;
}

} // namespace boxview
