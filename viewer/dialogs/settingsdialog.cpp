// settingsdialog.cpp - the settings dialog of the document list.
#include "settingsdialog.h"

#include "binding.h"
#include "folderdialog.h"
#include "help.h"
#include "importsettingsdialog.h"
#include "reporter.h"
#include "settings.h"

#include <QApplication>
#include <QAudioDevice>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QRadioButton>
#include <QSoundEffect>
#include <QVBoxLayout>

#include <algorithm>

namespace boxview
{
namespace
{
constexpr int kSettingsHelpContext = 20003;
// The polling interval in minutes runs from 1 to 60. The arrows stay in this range, the focused
// field is clamped into it, and accept refuses any typed value outside it.
constexpr int kIntervalMin = 1, kIntervalMax = 60;
// This is the spin box's own upper limit, so any number of up to three digits can be typed. Each
// BoundedSpinBox's lower_/upper_ only limits the arrows.
constexpr int kTypedMax = 999; // three digits

// The hooks are a function-local static, so they exist on first use. setSettingsDialogHooks
// replaces them for every dialog built afterwards.
SettingsDialogHooks& hooks()
{
    static SettingsDialogHooks h;
    return h;
}

bool systemSoundAvailable()
{
    // Used when no soundAvailable hook is set; true when Qt's media layer lists at least one audio
    // output.
    return !QMediaDevices::audioOutputs().isEmpty();
}

bool chooseSoundFile(QWidget* owner, const QString& current, QString& chosen)
{
    // A set hook replaces the whole choice. Otherwise the sound file dialog runs modally.
    if (hooks().chooseSoundFile)
        return hooks().chooseSoundFile(owner, current, chosen);
    const auto dialog = makeSoundFileDialog(owner, current);
    // Cancel or an empty selection returns false and leaves chosen untouched; otherwise the first
    // selected file is taken.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return false;
    chosen = dialog->selectedFiles().constFirst();
    return true;
}

// The folder a folder dialog starts in: the given folder when it exists, else the documents
// folder, else the installation folder, else the home folder.
std::string startFolder(const std::string& folder, const CommonApi* common)
{
    // An empty text, or one that is not an existing folder, falls through to the next candidate.
    if (!folder.empty() && QFileInfo(QString::fromStdString(folder)).isDir())
        return folder;
    if (common != nullptr && common->TevComGetMyDocumentsPath != nullptr) {
        // The buffer is zero-filled and one byte longer than TEVCOM_MAX_PATH. The returned pointer
        // is what counts, and it must name an existing folder.
        char path[TEVCOM_MAX_PATH + 1] = "";
        const char* documents = common->TevComGetMyDocumentsPath(path, sizeof path);
        if (documents != nullptr && *documents != '\0' && QFileInfo(QString::fromUtf8(documents)).isDir())
            return documents;
    }
    if (common != nullptr && common->TevComGetInstallPath != nullptr) {
        char path[TEVCOM_MAX_PATH + 1] = "";
        // The installation path counts when the call returns 0 and the buffer is not empty. Unlike
        // the documents path, it is not checked to exist.
        if (common->TevComGetInstallPath(path, sizeof path) == 0 && path[0] != '\0')
            return path;
    }
    // This is the last resort, used when common is null or neither call yields a folder.
    return QDir::homePath().toStdString();
}

QCheckBox* checkBox(const char* text, const char* id, QWidget* parent)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    // The object name is what the tests look up with child<T>(parent, id).
    box->setObjectName(id);
    return box;
}

QPushButton* button(const char* text, const char* id, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(id);
    // Without auto-default, Enter goes to the one default button (OK) rather than to whichever
    // push button last had the focus.
    b->setAutoDefault(false);
    return b;
}

QLabel* label(const char* text, const char* id, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    // A null id leaves the label unnamed. The buddy receives the focus when the label's mnemonic
    // is pressed.
    if (id != nullptr)
        l->setObjectName(id);
    l->setBuddy(buddy);
    return l;
}

BoundedSpinBox* spin(const char* id, int spinId, int lower, int upper, QWidget* parent)
{
    auto* s = new BoundedSpinBox(lower, upper, parent);
    s->setObjectName(id);
    // spinId is kept as a dynamic property beside the object name. The arrows get lower..upper,
    // while typing still allows 0..kTypedMax.
    s->setProperty("spinId", spinId);
    return s;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Number field

BoundedSpinBox::BoundedSpinBox(int lower, int upper, QWidget* parent)
    : QSpinBox(parent), lower_(lower), upper_(upper)
{
    // The widget's own range is deliberately wider than lower_..upper_, so an out-of-range number
    // stays in the field until the dialog checks it on OK.
    setRange(0, kTypedMax);
    setAccelerated(true);
}

void BoundedSpinBox::setStepRange(int lower, int upper)
{
    lower_ = lower;
    // An upper below lower is raised to lower, so the range is never empty and std::clamp in
    // stepBy keeps its precondition lower <= upper.
    upper_ = std::max(lower, upper);
}

int BoundedSpinBox::typedValue() const
{
    bool ok = false;
    // Reads the text instead of value(), so the number as typed counts. Text that is not a number,
    // including an empty field, gives 0.
    const int value = cleanText().toInt(&ok);
    return ok ? value : 0;
}

void BoundedSpinBox::stepBy(int steps)
{
    // Steps from the typed number, then clamps. In 1..60 with 75 typed, up gives 76 → 60 and down
    // gives 74 → 60.
    setValue(std::clamp(typedValue() + steps, lower_, upper_));
    // Selecting the stepped number lets the next keystroke replace it.
    selectAll();
}

QAbstractSpinBox::StepEnabled BoundedSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (isReadOnly() || !isEnabled())
        return enabled;
    // The arrows compare the typed number, not the widget range, with lower_/upper_. With 1..60,
    // an empty field (0) enables only the up arrow.
    if (typedValue() > lower_)
        enabled |= StepDownEnabled;
    if (typedValue() < upper_)
        enabled |= StepUpEnabled;
    return enabled;
}

void BoundedSpinBox::focusInEvent(QFocusEvent* event)
{
    // Only the interval field sets this. A typed 0 or 75 is pulled to 1 or 60 when the field is
    // entered again, before the base class handles the focus.
    if (clampOnFocus_)
        setValue(std::clamp(typedValue(), lower_, upper_));
    QSpinBox::focusInEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Sound file chooser

void setSettingsDialogHooks(SettingsDialogHooks h)
{
    // Both hooks are replaced together. A default-constructed SettingsDialogHooks brings back the
    // system calls.
    hooks() = std::move(h);
}

std::unique_ptr<QFileDialog> makeSoundFileDialog(QWidget* owner, const QString& current)
{
    const QFileInfo file(current);
    // The chooser opens in the folder of the current file when that file exists, else in the home
    // folder.
    const QString folder = !current.isEmpty() && file.exists() ? file.absolutePath() : QDir::homePath();
    auto dialog = std::make_unique<QFileDialog>(owner, QStringLiteral("WAVE-Datei auswählen"), folder,
                                                QStringLiteral("WAVE-Dateien (*.wav)"));
    dialog->setObjectName("soundFileDialog");
    // Qt's widget-based dialog is needed, because the play button is put into its
    // QDialogButtonBox, found by findChild below.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDefaultSuffix(QStringLiteral("wav"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("Abbrechen"));
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("Suchen in:"));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("Datei&name:"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Datei&typ:"));
    if (!current.isEmpty() && file.exists())
        dialog->selectFile(file.absoluteFilePath());

    // The play button sits with OK and Cancel and plays what is selected in the file list.
    auto* play = new QPushButton(QStringLiteral("Abspielen"), dialog.get());
    play->setObjectName("id2000");
    play->setAutoDefault(false);
    // One sound effect, owned by the file dialog, is reused for every press of the play button.
    auto* effect = new QSoundEffect(dialog.get());
    QFileDialog* raw = dialog.get();
    QObject::connect(play, &QPushButton::clicked, raw, [raw, effect] {
        const QStringList selected = raw->selectedFiles();
        // Nothing happens when nothing, or only a folder, is selected.
        if (selected.isEmpty() || !QFileInfo(selected.constFirst()).isFile())
            return;
        // With no audio output, a system beep answers the press instead.
        if (QMediaDevices::audioOutputs().isEmpty()) {
            QApplication::beep();
            return;
        }
        // Any sound still playing is stopped before the new source is set.
        effect->stop();
        effect->setSource(QUrl::fromLocalFile(selected.constFirst()));
        effect->play();
    });
    if (auto* box = dialog->findChild<QDialogButtonBox*>())
        box->addButton(play, QDialogButtonBox::ActionRole);
    return dialog;
}

// ---------------------------------------------------------------------------------------------
// Settings dialog

SettingsDialog::SettingsDialog(QWidget* owner, const ViewSettings& view, const ImportSettings& import,
                               const DeviceEntry& device, Settings& settings, ErrorReporter& reporter,
                               MailboxAccess& access, const CommonApi* common)
    : QDialog(owner), view_(view), import_(import), traits_(readDeviceTraits(settings, device.deviceType)),
      settings_(settings), reporter_(reporter), access_(access), common_(common)
{
    setWindowTitle(QStringLiteral("Einstellung"));
    // Decided once per dialog. A set soundAvailable hook answers instead of the audio outputs.
    soundAvailable_ = hooks().soundAvailable ? hooks().soundAvailable() : systemSoundAvailable();

    // Save options
    auto* save = new QGroupBox(QStringLiteral("Speicheroptionen"), this);
    save->setObjectName("id1");
    // A button's index is the saveMode value. Loading checks modes_[saveMode], and accept stores
    // the index of the checked button.
    static constexpr const char* kModeTexts[3] = {"&Ziel auswählen", "&Festes Ziel", "Aut&omatisch"};
    static constexpr const char* kModeIds[3] = {"id29456", "id29457", "id29458"};
    auto* modes = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        modes_[i] = new QRadioButton(QString::fromUtf8(kModeTexts[i]), save);
        modes_[i]->setObjectName(kModeIds[i]);
        modes->addWidget(modes_[i]);
        // Each toggle re-runs updateEnabling, which enables the folder row for every mode but
        // kSaveChooseFolder.
        connect(modes_[i], &QRadioButton::toggled, this, &SettingsDialog::updateEnabling);
    }
    modes->addStretch();
    auto* importButton = button("&Importeinstellung...", "id29444", save);
    modes->addWidget(importButton);
    interval_ = spin("id29441", 29442, kIntervalMin, kIntervalMax, save);
    // Only the interval field clamps on focus. The width fields keep a typed value until OK.
    interval_->setClampOnFocus(true);
    folder_ = new QLineEdit(save);
    folder_->setObjectName("id12293");
    // The folder field is at least 40 average characters wide.
    folder_->setMinimumWidth(folder_->fontMetrics().averageCharWidth() * 40);
    folderLabel_ = label("Spei&chern in:", "id20502", folder_, save);
    folderBrowse_ = button("&Durchsuchen...", "id4117", save);
    auto* saveGrid = new QGridLayout(save);
    saveGrid->addLayout(modes, 0, 0, 1, 3);
    saveGrid->addWidget(label("Inter&vall (Min.):", nullptr, interval_, save), 1, 0);
    auto* intervalRow = new QHBoxLayout;
    intervalRow->addWidget(interval_);
    intervalRow->addStretch();
    saveGrid->addLayout(intervalRow, 1, 1, 1, 2);
    saveGrid->addWidget(folderLabel_, 2, 0);
    saveGrid->addWidget(folder_, 2, 1);
    saveGrid->addWidget(folderBrowse_, 2, 2);
    saveGrid->setColumnStretch(1, 1);

    // Notification
    auto* notify = new QGroupBox(QStringLiteral("Benachrichtigung"), this);
    notify->setObjectName("id2");
    animation_ = checkBox("A&nimation", "id29445", notify);
    sound_ = checkBox("&Klang", "id29446", notify);
    soundFile_ = new QLineEdit(notify);
    soundFile_->setObjectName("id29447");
    soundBrowse_ = button("D&urchsuchen...", "id29448", notify);
    auto* notifyGrid = new QGridLayout(notify);
    notifyGrid->addWidget(animation_, 0, 0, 1, 3);
    notifyGrid->addWidget(sound_, 1, 0);
    notifyGrid->addWidget(soundFile_, 1, 1);
    notifyGrid->addWidget(soundBrowse_, 1, 2);
    notifyGrid->setColumnStretch(1, 1);

    // Optional columns
    auto* columns = new QGroupBox(QString::fromUtf8("Objekte hinzufügen"), this);
    columns->setObjectName("id3");
    nameColumn_ = checkBox("Da&teiname", "id16388", columns);
    // The arrow ranges of both widths use the same view bounds that accept checks them against.
    nameWidth_ = spin("id12300", 12814, view.nameWidthMin, view.nameWidthMax, columns);
    nameWidthLabel_ = label("Anzei&gebreite:", "id20485", nameWidth_, columns);
    otherColumn_ = checkBox("&Pfad", "id16389", columns);
    otherWidth_ = spin("id12301", 12815, view.otherWidthMin, view.otherWidthMax, columns);
    otherWidthLabel_ = label("Anzeige&breite:", "id20486", otherWidth_, columns);
    auto* columnGrid = new QGridLayout(columns);
    columnGrid->addWidget(nameColumn_, 0, 0);
    columnGrid->addWidget(nameWidthLabel_, 0, 1);
    columnGrid->addWidget(nameWidth_, 0, 2);
    columnGrid->addWidget(otherColumn_, 1, 0);
    columnGrid->addWidget(otherWidthLabel_, 1, 1);
    columnGrid->addWidget(otherWidth_, 1, 2);
    columnGrid->setColumnStretch(0, 1);

    // Shown types
    auto* typesBox = new QGroupBox(QStringLiteral("Dateityp"), this);
    typesBox->setObjectName("id4");
    static constexpr const char* kTypeTexts[5] = {"&Scan", "Fa&x", "Doku&ment für Abruf", "&E-Mail",
                                                  "Dokument für Druck"};
    static constexpr const char* kTypeIds[5] = {"id29449", "id29450", "id29451", "id29452", "id29453"};
    auto* typeLayout = new QVBoxLayout(typesBox);
    for (int i = 0; i < 5; ++i) {
        types_[i] = checkBox(kTypeTexts[i], kTypeIds[i], typesBox);
        typeLayout->addWidget(types_[i]);
    }

    auto* ok = button("OK", "id4177", this);
    ok->setDefault(true);
    auto* cancel = button("Abbrechen", "id4097", this);
    auto* help = button("&Hilfe", "id4114", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);

    auto* lower = new QHBoxLayout;
    auto* lowerLeft = new QVBoxLayout;
    lowerLeft->addWidget(notify);
    lowerLeft->addWidget(columns);
    lowerLeft->addStretch();
    lower->addLayout(lowerLeft, 1);
    lower->addWidget(typesBox);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(save);
    layout->addLayout(lower);
    layout->addLayout(buttons);

    connect(importButton, &QPushButton::clicked, this, &SettingsDialog::openImportSettings);
    connect(folderBrowse_, &QPushButton::clicked, this, &SettingsDialog::browseFolder);
    connect(soundBrowse_, &QPushButton::clicked, this, &SettingsDialog::browseSound);
    for (QCheckBox* box : {sound_, nameColumn_, otherColumn_})
        connect(box, &QCheckBox::toggled, this, &SettingsDialog::updateEnabling);
    // OK goes to the overridden accept, which validates and may keep the dialog open. Cancel goes
    // straight to QDialog::reject.
    connect(ok, &QPushButton::clicked, this, &SettingsDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { showHelp(settings_, kSettingsHelpContext); });

    // Load the copy.
    if (settings_.number(Key::PrintChkBoxDispFlag) == 0)
        types_[4]->hide();
    // A stored saveMode outside 0..2 is clamped so that some button is checked. For example, 5
    // checks modes_[2].
    modes_[std::clamp<int32_t>(view.saveMode, 0, 2)]->setChecked(true);
    // The stored interval is clamped for display, so 0 shows as 1 and 90 as 60.
    interval_->setValue(std::clamp<int32_t>(view.interval, kIntervalMin, kIntervalMax));
    folder_->setText(QString::fromStdString(view.importFolder));
    animation_->setChecked(view.animation);
    sound_->setChecked(view.sound);
    soundFile_->setText(QString::fromStdString(view.soundFile));
    // Bit i of typeMask checks types_[i]. A mask of 5 (binary 101) checks the first and third
    // boxes.
    for (int i = 0; i < 5; ++i)
        types_[i]->setChecked((view.typeMask & (1u << i)) != 0);
    nameColumn_->setChecked(view.column(Column::Name).shown);
    // Widths are set unclamped, so QSpinBox limits them only to 0..999. A stored width outside the
    // view's bounds is shown as is and refused by accept until it is changed.
    nameWidth_->setValue(view.column(Column::Name).width);
    otherColumn_->setChecked(view.column(Column::OtherParty).shown);
    otherWidth_->setValue(view.column(Column::OtherParty).width);
    // Called explicitly because setChecked emits toggled only on a change, and unchanged boxes
    // would otherwise leave the enabled states unset.
    updateEnabling();
}

void SettingsDialog::updateEnabling()
{
    // The folder row is needed in every save mode except choosing the target each time.
    const bool folder = !modes_[kSaveChooseFolder]->isChecked();
    folderLabel_->setEnabled(folder);
    folder_->setEnabled(folder);
    folderBrowse_->setEnabled(folder);
    // The sound file row needs both the Klang box and an audio output.
    const bool soundFile = sound_->isChecked() && soundAvailable_;
    soundFile_->setEnabled(soundFile);
    soundBrowse_->setEnabled(soundFile);

    // A column box follows the device traits. Its width field is enabled only when the column is
    // supported and checked.
    nameColumn_->setEnabled(traits_.docNameSupported);
    const bool nameWidth = traits_.docNameSupported && nameColumn_->isChecked();
    nameWidthLabel_->setEnabled(nameWidth);
    nameWidth_->setEnabled(nameWidth);
    otherColumn_->setEnabled(traits_.otherPartySupported);
    const bool otherWidth = traits_.otherPartySupported && otherColumn_->isChecked();
    otherWidthLabel_->setEnabled(otherWidth);
    otherWidth_->setEnabled(otherWidth);

    // Bit i of docTypeSupported enables types_[i]. A hidden box, the print type when
    // PrintChkBoxDispFlag is 0, is left alone.
    for (int i = 0; i < 5; ++i)
        if (!types_[i]->isHidden())
            types_[i]->setEnabled((traits_.docTypeSupported & (1u << i)) != 0);
}

void SettingsDialog::browseFolder()
{
    std::string chosen;
    // The folder dialog starts from the typed folder when it exists (see startFolder). Only
    // kFolderChosen changes the field, so cancelling keeps the text.
    const std::string start = startFolder(folder_->text().toStdString(), common_);
    if (runSaveInFolderDialog(this, start, chosen) == kFolderChosen)
        folder_->setText(QString::fromStdString(chosen));
}

void SettingsDialog::browseSound()
{
    QString chosen;
    // The field keeps its text unless a file was actually chosen.
    if (chooseSoundFile(this, soundFile_->text(), chosen))
        soundFile_->setText(chosen);
}

void SettingsDialog::openImportSettings()
{
    // The import dialog works on import_. runSettingsDialog hands import_ back to the caller
    // whatever this dialog's result is.
    runImportSettingsDialog(this, import_, traits_, reporter_, &settings_);
}

void SettingsDialog::fail(uint32_t code, QWidget* field)
{
    // Shows the message for code, then puts the focus on the field at fault while the dialog stays
    // open.
    reporter_.report(this, code);
    field->setFocus();
}

void SettingsDialog::accept()
{
    // The copy starts from view_, so values the dialog does not show survive, and view_ itself
    // changes only after every check passes.
    ViewSettings view = view_;
    // The three buttons share a parent and are exclusive, so exactly one index is stored.
    for (int i = 0; i < 3; ++i)
        if (modes_[i]->isChecked())
            view.saveMode = i;
    // typedValue is used so that a typed 0, 75 or empty interval reaches the range check below
    // instead of being silently adjusted.
    view.interval = interval_->typedValue();
    view.importFolder = trimTrailingSeparators(folder_->text().toStdString());
    view.animation = animation_->isChecked();
    view.sound = sound_->isChecked();
    view.soundFile = soundFile_->text().toStdString();
    // The mask is rebuilt from scratch, so unchecked and hidden boxes leave their bits cleared.
    view.typeMask = 0;
    for (int i = 0; i < 5; ++i)
        if (types_[i]->isChecked())
            view.typeMask |= 1u << i;
    view.column(Column::Name) = {nameColumn_->isChecked(), nameWidth_->typedValue()};
    view.column(Column::OtherParty) = {otherColumn_->isChecked(), otherWidth_->typedValue()};

    // Checks run in this order: interval, then folder (skipped for choosing each time), then name
    // width, then other width. The first failure reports and returns, and the dialog stays open.
    if (view.interval < kIntervalMin || view.interval > kIntervalMax)
        return fail(code::kInterval, interval_);
    if (view.saveMode != kSaveChooseFolder) {
        // Any code from probeFolder other than kSuccess is shown unchanged.
        if (const uint32_t rc = access_.probeFolder(view.importFolder); rc != code::kSuccess)
            return fail(rc, folder_);
    }
    const int32_t nameWidth = view.column(Column::Name).width;
    // Widths are checked even when their column is unchecked or unsupported.
    if (nameWidth < view.nameWidthMin || nameWidth > view.nameWidthMax)
        return fail(code::kWidthRange, nameWidth_);
    const int32_t otherWidth = view.column(Column::OtherParty).width;
    if (otherWidth < view.otherWidthMin || otherWidth > view.otherWidthMax)
        return fail(code::kWidthRange, otherWidth_);
    view_ = view;
    // Ends with kDialogOk rather than QDialog::Accepted, because runSettingsDialog compares
    // against kDialogOk.
    done(kDialogOk);
}

int runSettingsDialog(QWidget* owner, ViewSettings& view, ImportSettings& import, const DeviceEntry& device,
                      Settings& settings, ErrorReporter& reporter, MailboxAccess& access,
                      const CommonApi* common)
{
    SettingsDialog dialog(owner, view, import, device, settings, reporter, access, common);
    const int result = dialog.exec();
    // view is written only on kDialogOk. import is copied back on every result, so a confirmed
    // import dialog sticks even when the settings are cancelled.
    if (result == kDialogOk)
        view = dialog.view();
    import = dialog.importSettings();
    return result;
}

} // namespace boxview
