// optionsdialog.h - the options dialog: how scanners are named (reverse name resolution or a
// local host table file), whether the local network is searched, and the registered scanners,
// with the dialog that takes one scanner's address and name.
#pragma once

#include "hosttable.h"

#include <QDialog>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QTreeWidget;
class QPushButton;
class QRadioButton;

namespace boxview
{

class ErrorReporter;
class Settings;

// The address and name of one registered scanner: added to the table, or the selected entry
// edited in place.
class HostInputDialog : public QDialog
{
    Q_OBJECT
  public:
    // edited: the entry to edit; none to add one.
    HostInputDialog(QWidget* owner, HostTable& hosts, std::optional<size_t> edited, ErrorReporter& reporter);

    QLineEdit* partField(int i) const { return parts_[i]; }
    QLineEdit* nameField() const { return name_; }

  public slots:
    void accept() override;

  private:
    void partEdited(int i);
    void fail(uint32_t code, QWidget* field);

    HostTable& hosts_;
    std::optional<size_t> edited_;
    ErrorReporter& reporter_;
    QLineEdit* parts_[4] = {};
    QLineEdit* name_ = nullptr;
};

// Runs the address and name dialog.  A full table (50 entries) refuses to add with 0x80000047
// before anything is shown.  1 after the entry was stored, 0 otherwise.
int runHostInputDialog(QWidget* owner, HostTable& hosts, std::optional<size_t> edited,
                       ErrorReporter& reporter);

class OptionsDialog : public QDialog
{
    Q_OBJECT
  public:
    OptionsDialog(QWidget* owner, Settings& settings, ErrorReporter& reporter);

    const HostTable& hosts() const { return hosts_; }

  public slots:
    void accept() override;

  private:
    void tableTypeChanged();
    void pathChanged();
    void updateRegistration();
    void showHosts();
    void browse();
    void addHost();
    void editHost();
    void deleteHost();

    Settings& settings_;
    ErrorReporter& reporter_;
    HostTable hosts_;
    QRadioButton* network_ = nullptr;
    QRadioButton* localFile_ = nullptr;
    QLineEdit* path_ = nullptr;
    QPushButton* browse_ = nullptr;
    QCheckBox* searchLocal_ = nullptr;
    QCheckBox* showRegistered_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// Runs the options dialog.  1 after OK (every setting written), 0 otherwise.
int runOptionsDialog(QWidget* owner, Settings& settings, ErrorReporter& reporter);

// Replaces the host table file chooser (tests): called with the start folder and file name,
// true with `chosen` set to the full path.  An empty function restores the file dialog.
using HostFileDialogHook =
    std::function<bool(QWidget* owner, const QString& folder, const QString& fileName, QString& chosen)>;
void setHostFileDialogHook(HostFileDialogHook hook);

// Makes sure the host table file can be read: an existing regular file, or a missing file in an
// existing folder, which is then created empty.  0 or 0x80000018.
uint32_t prepareHostTableFile(const std::string& path);

} // namespace boxview
