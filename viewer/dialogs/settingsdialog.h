// settingsdialog.h - the settings dialog of the document list: save mode and import folder,
// polling interval, notification, the optional columns and the shown document types.
#pragma once

#include "access.h"
#include "viewoptions.h"

#include <QDialog>
#include <QSpinBox>

#include <functional>
#include <memory>

class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace boxview
{

struct CommonApi;
class ErrorReporter;
class Settings;

// A number field of at most three digits with arrows: any value of the digits can be typed (the
// dialog checks it on OK), the arrows stay within [lower, upper].
class BoundedSpinBox : public QSpinBox
{
    Q_OBJECT
  public:
    BoundedSpinBox(int lower, int upper, QWidget* parent);
    void setStepRange(int lower, int upper);
    // The typed value; 0 when the field holds no number.
    int typedValue() const;
    // When set, the value is brought into [lower, upper] whenever the field gets the focus.
    void setClampOnFocus(bool on) { clampOnFocus_ = on; }
    void stepBy(int steps) override;

  protected:
    StepEnabled stepEnabled() const override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    int lower_;
    int upper_;
    bool clampOnFocus_ = false;
};

// What the dialog asks the system, replaceable by tests.  Empty members use the system.
struct SettingsDialogHooks {
    // Whether a sound can be played (an audio output exists).
    std::function<bool()> soundAvailable;
    // Lets the user choose a sound file, starting from `current`; true with `chosen` set.
    std::function<bool(QWidget* owner, const QString& current, QString& chosen)> chooseSoundFile;
};
void setSettingsDialogHooks(SettingsDialogHooks hooks);

// The sound file chooser: WAVE files, with a button that plays the selected file.
std::unique_ptr<QFileDialog> makeSoundFileDialog(QWidget* owner, const QString& current);

class SettingsDialog : public QDialog
{
    Q_OBJECT
  public:
    // common: gives the documents and installation folders where the folder dialog starts when
    // the import folder does not exist; may be null (the home folder is used then).
    SettingsDialog(QWidget* owner, const ViewSettings& view, const ImportSettings& import,
                   const DeviceEntry& device, Settings& settings, ErrorReporter& reporter,
                   MailboxAccess& access, const CommonApi* common = nullptr);

    // The view settings confirmed with OK.
    const ViewSettings& view() const { return view_; }
    // The import settings: changed only by a confirmed import settings dialog.
    const ImportSettings& importSettings() const { return import_; }

  public slots:
    void accept() override;

  private:
    void updateEnabling();
    void browseFolder();
    void browseSound();
    void openImportSettings();
    void fail(uint32_t code, QWidget* field);

    ViewSettings view_;
    ImportSettings import_;
    DeviceTraits traits_;
    Settings& settings_;
    ErrorReporter& reporter_;
    MailboxAccess& access_;
    const CommonApi* common_;
    bool soundAvailable_ = false;

    QRadioButton* modes_[3] = {};
    BoundedSpinBox* interval_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* folderBrowse_ = nullptr;
    QCheckBox* animation_ = nullptr;
    QCheckBox* sound_ = nullptr;
    QLineEdit* soundFile_ = nullptr;
    QPushButton* soundBrowse_ = nullptr;
    QCheckBox* nameColumn_ = nullptr;
    QLabel* nameWidthLabel_ = nullptr;
    BoundedSpinBox* nameWidth_ = nullptr;
    QCheckBox* otherColumn_ = nullptr;
    QLabel* otherWidthLabel_ = nullptr;
    BoundedSpinBox* otherWidth_ = nullptr;
    QCheckBox* types_[5] = {};
};

// Runs the dialog over copies of the settings.  4177 on OK, with `view` set to the dialog's
// values; `import` always takes the dialog's import settings.  The caller writes both.
int runSettingsDialog(QWidget* owner, ViewSettings& view, ImportSettings& import, const DeviceEntry& device,
                      Settings& settings, ErrorReporter& reporter, MailboxAccess& access,
                      const CommonApi* common = nullptr);

} // namespace boxview
