// importsettingsdialog.h - the import settings dialog: read order, compression, one file or one
// file per page, and how the files are named.
#pragma once

#include "viewoptions.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace boxview
{

class ErrorReporter;
class Settings;

inline constexpr int kDialogOk = 4177;
inline constexpr size_t kUserStringMax = 64; // characters

// Which automatic name parts the scanner can supply: bit 0 document names, bit 1 other parties.
int namingVariant(const DeviceTraits& traits);

// Checks the user-defined name part as typed: blanks at both ends are removed; at most 64
// characters and none of the characters a file name must not contain.  0 or 0x80000088.
uint32_t checkUserString(std::string_view typed, std::string& cleaned);

class ImportSettingsDialog : public QDialog
{
    Q_OBJECT
  public:
    // settings: where Help finds the help file; may be null (Help does nothing then).
    ImportSettingsDialog(QWidget* owner, const ImportSettings& import, const DeviceTraits& traits,
                         ErrorReporter& reporter, const Settings* settings = nullptr);

    // The values confirmed with OK.
    const ImportSettings& importSettings() const { return result_; }

  public slots:
    void accept() override;

  private:
    void updateEnabling();

    ImportSettings result_;
    DeviceTraits traits_;
    ErrorReporter& reporter_;
    int variant_;
    QRadioButton* descending_ = nullptr;
    QRadioButton* ascending_ = nullptr;
    QRadioButton* mmr_ = nullptr;
    QRadioButton* mh_ = nullptr;
    QRadioButton* uncompressed_ = nullptr;
    QRadioButton* jpeg_ = nullptr;
    QLabel* rateLabel_ = nullptr;
    QComboBox* rate_ = nullptr;
    QRadioButton* oneFile_ = nullptr;
    QRadioButton* filePerPage_ = nullptr;
    QRadioButton* automatic_ = nullptr;
    QRadioButton* userDefined_ = nullptr;
    QLabel* stringLabel_ = nullptr;
    QLineEdit* userString_ = nullptr;
};

// Runs the dialog over `import`, which takes the dialog's values on OK.  4177 on OK.
int runImportSettingsDialog(QWidget* owner, ImportSettings& import, const DeviceTraits& traits,
                            ErrorReporter& reporter, const Settings* settings = nullptr);

} // namespace boxview
