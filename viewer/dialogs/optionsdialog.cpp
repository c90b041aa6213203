// optionsdialog.cpp - the options dialog and the address and name dialog.
#include "optionsdialog.h"

#include "access.h"
#include "help.h"
#include "reporter.h"
#include "settings.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace boxview
{
namespace
{
// Reported by runHostInputDialog when a new entry is refused because the table already holds
// kMaxRegisteredHosts entries.
constexpr uint32_t kTableFull = 0x80000047;
// Reported when the typed name was shortened but still accepted; storing goes on after the box.
constexpr uint32_t kNameCut = 0x80000045;
// Passed to showHelp by the Help button, together with settings_.
constexpr int kOptionsHelpContext = 20004;
// Limits what the name field takes while typing; checkHostName in accept does the binding check on
// the result.
constexpr int kNameFieldMax = 256;

// Function-local static, so it exists on first use from any caller; it stays empty until
// setHostFileDialogHook stores a function, and chooseHostFile tests it before every use.
HostFileDialogHook& hostFileHook()
{
    static HostFileDialogHook hook;
    return hook;
}

// autoDefault is off so that Enter in a line edit does not press whichever button has focus; only
// a button given setDefault(true) reacts to Enter.
QPushButton* makeButton(const QString& text, const char* id, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(id);
    button->setAutoDefault(false);
    return button;
}

// A stored hook wins and its return value is passed through. Otherwise a Qt file dialog is used;
// AnyFile lets the user name a file that does not exist yet, which prepareHostTableFile then
// creates on OK. Cancel or an empty selection returns false and leaves `chosen` untouched.
bool chooseHostFile(QWidget* owner, const QString& folder, const QString& fileName, QString& chosen)
{
    if (hostFileHook())
        return hostFileHook()(owner, folder, fileName, chosen);
    QFileDialog dialog(owner, QStringLiteral("Lokale Datei auswählen"), folder,
                       QStringLiteral("Alle Dateien (*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Abbrechen"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("&Ordner:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Datei&name:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Datei&typ:"));
    // Preselects the current file when browse found one, so OK without a new choice keeps it.
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    chosen = dialog.selectedFiles().constFirst();
    return true;
}
} // namespace

void setHostFileDialogHook(HostFileDialogHook hook)
{
    // An empty function makes hostFileHook() test false again, so the file dialog is back.
    hostFileHook() = std::move(hook);
}

// Only a missing file (ENOENT) leads to a create attempt, with mode 0644; other open errors, such
// as denied access, fail at once. If the folder is missing too, O_CREAT fails and the path is
// rejected. The descriptor is only used for fstat and is closed in every branch that opened it.
uint32_t prepareHostTableFile(const std::string& path)
{
    if (path.empty())
        return code::kInvalidPath;
    // A folder opens for reading too, but it is no host table: the library would find no names.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // errno is read only right after a failed open, before any other call can change it.
    if (fd < 0 && errno == ENOENT)
        fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return code::kInvalidPath;
    struct stat st {
    };
    // A failed fstat counts as not regular, so the path is rejected.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular ? code::kSuccess : code::kInvalidPath;
}

// ---------------------------------------------------------------------------------------------
// Address and name dialog

HostInputDialog::HostInputDialog(QWidget* owner, HostTable& hosts, std::optional<size_t> edited,
                                 ErrorReporter& reporter)
    : QDialog(owner), hosts_(hosts), edited_(edited), reporter_(reporter)
{
    setWindowTitle(QStringLiteral("IP-Adresse/Hostname"));
    // Fixed object names for the four address fields, in order from the first part to the last.
    static constexpr const char* kPartIds[4] = {"id12296", "id12297", "id12298", "id12299"};
    auto* address = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            address->addWidget(new QLabel(QStringLiteral("."), this));
        parts_[i] = new QLineEdit(this);
        parts_[i]->setObjectName(kPartIds[i]);
        // Three digits per part; partEdited moves on once a field holds three characters.
        parts_[i]->setMaxLength(3);
        // Wide enough for four zeros plus 12 pixels of frame, so three digits never scroll.
        parts_[i]->setMaximumWidth(parts_[i]->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
        // textEdited fires only on typing, not on setText, so filling the fields below for an edit
        // does not jump the focus.
        connect(parts_[i], &QLineEdit::textEdited, this, [this, i] { partEdited(i); });
        address->addWidget(parts_[i]);
    }
    address->addStretch();
    name_ = new QLineEdit(this);
    name_->setObjectName("id12295");
    name_->setMaxLength(kNameFieldMax);
    name_->setMinimumWidth(name_->fontMetrics().averageCharWidth() * 32);

    auto* form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("IP-Adresse"), this), 0, 0);
    form->addLayout(address, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Name"), this), 1, 0);
    form->addWidget(name_, 1, 1);

    // The default button, so Enter in any field runs accept.
    auto* ok = makeButton(QStringLiteral("OK"), "id4177", this);
    ok->setDefault(true);
    auto* cancel = makeButton(QStringLiteral("Abbrechen"), "id4097", this);
    connect(ok, &QPushButton::clicked, this, &HostInputDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The dialog takes the layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // An index past the end leaves the fields empty; accept then appends instead of replacing.
    if (edited_ && *edited_ < hosts_.size()) {
        const MbxHostEntry& entry = hosts_[*edited_];
        // The address array may lack a terminator, so strnlen caps the length at the array size.
        // Stored parts may be padded with blanks: "10.  0.  0.  1" splits into "10", "  0", "  0",
        // "  1", trimmed to "10", "0", "0", "1". With fewer than four pieces, only the first
        // fields are filled.
        const QStringList split =
            QString::fromLatin1(entry.address, static_cast<int>(strnlen(entry.address, sizeof entry.address)))
                .split('.');
        for (int i = 0; i < 4 && i < split.size(); ++i)
            parts_[i]->setText(split[i].trimmed());
        name_->setText(
            QString::fromUtf8(entry.name, static_cast<int>(strnlen(entry.name, sizeof entry.name))));
    }
    parts_[0]->setFocus();
}

// Three characters complete a part: focus moves to the next part, or to the name after the fourth,
// and its text is selected so that typing replaces it.
void HostInputDialog::partEdited(int i)
{
    if (parts_[i]->text().size() < 3)
        return;
    QLineEdit* next = i < 3 ? parts_[i + 1] : name_;
    next->setFocus();
    next->selectAll();
}

// Shows the error, then puts the cursor back on the field at fault with its text selected, so the
// user can retype at once.
void HostInputDialog::fail(uint32_t code, QWidget* field)
{
    reporter_.report(this, code, ReporterKind::HostDialog);
    field->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
}

// Checks run in this order: the four parts, the name, then conflicts with the table. The first
// failure returns with its field focused, and the table is only changed after every check passed.
void HostInputDialog::accept()
{
    std::string address;
    for (int i = 0; i < 4; ++i) {
        std::string part;
        if (const uint32_t rc = checkAddressPart(parts_[i]->text().toStdString(), part); rc != 0)
            return fail(rc, parts_[i]);
        // The checked parts are joined with dots, with none before the first.
        address += (i > 0 ? "." : "") + part;
    }
    const NameCheck name = checkHostName(name_->text().toStdString());
    // A shortened name is not an error: the field shows what will be stored, the user is told, and
    // the checks go on.
    if (name.result == 0 && name.wasCut) {
        name_->setText(QString::fromStdString(name.name));
        reporter_.report(this, kNameCut, ReporterKind::HostDialog);
    }
    if (name.result != 0)
        return fail(name.result, name_);
    // Gets the edited index as well as the new values; its field choice decides whether focus goes
    // to the first address part or to the name.
    const HostConflict conflict = findHostConflict(hosts_, edited_, address, name.name);
    if (conflict.result != 0)
        return fail(conflict.result,
                    conflict.field == HostField::Address ? static_cast<QWidget*>(parts_[0]) : name_);
    // Replaces the edited entry in place or appends a new one, with the same bounds check as the
    // constructor.
    const MbxHostEntry entry = makeHostEntry(address, name.name);
    if (edited_ && *edited_ < hosts_.size())
        hosts_[*edited_] = entry;
    else
        hosts_.push_back(entry);
    // deleteHost makes the same call after blanking an address, so the table is in the same
    // compacted shape after every change.
    compactHosts(hosts_);
    // The value runHostInputDialog compares against; Cancel's reject gives 0.
    done(1);
}

int runHostInputDialog(QWidget* owner, HostTable& hosts, std::optional<size_t> edited,
                       ErrorReporter& reporter)
{
    // Only adding is refused on a full table; editing an entry of a full table is still allowed.
    // Nothing is shown and the table is unchanged.
    if (!edited && hosts.size() >= kMaxRegisteredHosts) {
        reporter.report(owner, kTableFull, ReporterKind::HostDialog);
        return 0;
    }
    HostInputDialog dialog(owner, hosts, edited, reporter);
    return dialog.exec() == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Options dialog

OptionsDialog::OptionsDialog(QWidget* owner, Settings& settings, ErrorReporter& reporter)
    : QDialog(owner), settings_(settings), reporter_(reporter)
{
    setWindowTitle(QStringLiteral("Optionen"));

    network_ = new QRadioButton(QStringLiteral("Netzwerk "), this);
    network_->setObjectName("id4613");
    localFile_ = new QRadioButton(QStringLiteral("Lokale Datei "), this);
    localFile_->setObjectName("id4614");
    path_ = new QLineEdit(this);
    path_->setObjectName("id12294");
    // Room for about 36 average characters of path.
    path_->setMinimumWidth(path_->fontMetrics().averageCharWidth() * 36);
    browse_ = makeButton(QStringLiteral("Durchsuchen..."), "id4120", this);
    searchLocal_ = new QCheckBox(QStringLiteral("Lokale Netzwerkscanner suchen"), this);
    searchLocal_->setObjectName("id16390");

    auto* names = new QGridLayout;
    names->addWidget(network_, 0, 0, 1, 3);
    names->addWidget(localFile_, 1, 0);
    names->addWidget(path_, 1, 1);
    names->addWidget(browse_, 1, 2);
    names->addWidget(searchLocal_, 2, 0, 1, 3);

    auto* group = new QGroupBox(QStringLiteral("Scannerregistrierung"), this);
    group->setObjectName("id1");
    showRegistered_ = new QCheckBox(QStringLiteral("Registrierte Scanner anzeigen"), group);
    showRegistered_->setObjectName("id16386");
    list_ = new QTreeWidget(group);
    list_->setObjectName("id8195");
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("IP-Adresse"), QStringLiteral("Name")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The address parts are padded with blanks to three characters: a fixed-pitch font lines
    // them up.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    list_->header()->resizeSection(
        0, QFontMetrics(fixed).horizontalAdvance(QStringLiteral("000.000.000.000")) + 24);
    // About eight rows of text are visible.
    list_->setMinimumHeight(list_->fontMetrics().height() * 8);
    add_ = makeButton(QStringLiteral("Hinzufügen..."), "id4131", group);
    edit_ = makeButton(QStringLiteral("Bearbeiten..."), "id4132", group);
    delete_ = makeButton(QStringLiteral("Löschen"), "id4133", group);
    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(add_);
    rowButtons->addWidget(edit_);
    rowButtons->addWidget(delete_);
    rowButtons->addStretch();
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(showRegistered_);
    groupLayout->addWidget(list_);
    groupLayout->addLayout(rowButtons);

    // Kept as a member because pathChanged enables and disables it.
    ok_ = makeButton(QStringLiteral("OK"), "id4177", this);
    auto* cancel = makeButton(QStringLiteral("Abbrechen"), "id4097", this);
    auto* help = makeButton(QStringLiteral("Hilfe"), "id4121", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    buttons->addWidget(help);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(names);
    layout->addWidget(group);
    layout->addLayout(buttons);

    connect(network_, &QRadioButton::clicked, this, &OptionsDialog::tableTypeChanged);
    connect(localFile_, &QRadioButton::clicked, this, &OptionsDialog::tableTypeChanged);
    connect(path_, &QLineEdit::textChanged, this, &OptionsDialog::pathChanged);
    connect(browse_, &QPushButton::clicked, this, &OptionsDialog::browse);
    connect(showRegistered_, &QCheckBox::toggled, this, &OptionsDialog::updateRegistration);
    connect(add_, &QPushButton::clicked, this, &OptionsDialog::addHost);
    connect(edit_, &QPushButton::clicked, this, &OptionsDialog::editHost);
    connect(delete_, &QPushButton::clicked, this, &OptionsDialog::deleteHost);
    // A double-click edits the current row just as the Edit button does.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &OptionsDialog::editHost);
    connect(ok_, &QPushButton::clicked, this, &OptionsDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { showHelp(settings_, kOptionsHelpContext); });

    (settings_.number(Key::TableType) != 0 ? network_ : localFile_)->setChecked(true);
    // The table is loaded before the widgets are filled, but a failure is only reported once every
    // widget holds its value.
    const uint32_t loaded = loadRegisteredHosts(settings_, hosts_);
    compactHosts(hosts_);
    showHosts();
    // Only the value 1 checks the box; any other stored value leaves it unchecked.
    showRegistered_->setChecked(settings_.number(Key::RouterSwitch) == 1);
    // The path and the search switch are shown even when the table cannot be loaded: OK would
    // otherwise overwrite them with empty values.
    path_->setText(QString::fromStdString(settings_.text(Key::HostsFilePath)));
    searchLocal_->setChecked(settings_.number(Key::SearchLocalDevice) != 0);
    // Called by hand: setChecked emits no clicked, and toggled only fires when the state changes,
    // so without these calls the enabled states could be wrong on opening.
    tableTypeChanged();
    updateRegistration();
    if (loaded != code::kSuccess)
        reporter_.report(this, loaded);
}

// Path and Browse are only usable for a local file; OK is re-evaluated because the choice changes
// what it needs.
void OptionsDialog::tableTypeChanged()
{
    const bool local = localFile_->isChecked();
    path_->setEnabled(local);
    browse_->setEnabled(local);
    pathChanged();
}

void OptionsDialog::pathChanged()
{
    // Example: Local file with an empty path disables OK and takes away its default status, so
    // Enter does nothing until a path is typed or Network is chosen.
    const bool usable = !path_->text().isEmpty() || network_->isChecked();
    ok_->setEnabled(usable);
    ok_->setDefault(usable);
}

// Add only needs the list switched on; Edit, Delete and the list also need at least one row.
void OptionsDialog::updateRegistration()
{
    const bool on = showRegistered_->isChecked();
    const bool rows = !hosts_.empty();
    add_->setEnabled(on);
    edit_->setEnabled(on && rows);
    delete_->setEnabled(on && rows);
    list_->setEnabled(on && rows);
}

// Rows are rebuilt in table order, so a row index equals the index into hosts_; the first row is
// selected so Edit and Delete have a target.
void OptionsDialog::showHosts()
{
    list_->clear();
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const MbxHostEntry& host : hosts_) {
        const std::string_view address = addressOf(host), name = nameOf(host);
        auto* item = new QTreeWidgetItem(
            list_, {QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())),
                    QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))});
        item->setFont(0, fixed);
    }
    if (list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
}

void OptionsDialog::browse()
{
    const QString path = path_->text();
    const QFileInfo info(path);
    QString folder;
    QString fileName;
    // Example: an existing "/etc/hosts" opens folder "/etc" with "hosts" preselected; an empty or
    // missing path opens "/etc" with nothing selected.
    if (path.isEmpty() || !info.exists()) {
        folder = QStringLiteral("/etc");
    } else if (info.isDir()) {
        folder = info.absoluteFilePath();
    } else {
        folder = info.absolutePath();
        fileName = info.fileName();
    }
    QString chosen;
    if (chooseHostFile(this, folder, fileName, chosen))
        path_->setText(chosen);
}

// The list is rebuilt only when an entry was stored; the enabled states are updated either way,
// since the first entry enables Edit and Delete.
void OptionsDialog::addHost()
{
    if (runHostInputDialog(this, hosts_, std::nullopt, reporter_) == 1)
        showHosts();
    updateRegistration();
}

void OptionsDialog::editHost()
{
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    // -1 means no current row; the size check guards a list that is out of step with the table.
    if (row < 0 || static_cast<size_t>(row) >= hosts_.size())
        return;
    if (runHostInputDialog(this, hosts_, static_cast<size_t>(row), reporter_) == 1)
        showHosts();
    updateRegistration();
}

void OptionsDialog::deleteHost()
{
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    if (row < 0 || static_cast<size_t>(row) >= hosts_.size())
        return;
    // Blanking the address marks the entry; compactHosts and showHosts then rebuild the table and
    // the list from it.
    hosts_[static_cast<size_t>(row)].address[0] = '\0';
    compactHosts(hosts_);
    showHosts();
    updateRegistration();
    // With no rows, Edit and Delete are disabled, so focus and Enter go to Add instead.
    if (hosts_.empty()) {
        add_->setFocus();
        add_->setDefault(true);
    }
}

void OptionsDialog::accept()
{
    const bool local = localFile_->isChecked();
    // For a local file the path must pass (and a missing file is created) before anything is
    // saved.
    if (local && prepareHostTableFile(path_->text().toStdString()) != code::kSuccess) {
        reporter_.report(this, code::kInvalidPath);
        path_->setFocus();
        return;
    }
    // At least one source of scanners is needed: the local search, or a shown and non-empty
    // registered list.
    if (!searchLocal_->isChecked() && (!showRegistered_->isChecked() || hosts_.empty())) {
        reporter_.report(this, code::kNoScannerSource);
        return;
    }
    // Local is written as "0", matching the constructor, where any nonzero value means network.
    bool written = settings_.setText(Key::TableType, local ? "0" : "1");
    // The write is the left operand, so every setting is attempted even after an earlier one
    // failed.
    written = settings_.setText(Key::HostsFilePath, path_->text().toStdString()) && written;
    written = settings_.setNumber(Key::SearchLocalDevice, searchLocal_->isChecked() ? 1 : 0) && written;
    written = writeRegisteredHosts(settings_, hosts_) && written;
    written = settings_.setNumber(Key::RouterSwitch, showRegistered_->isChecked() ? 1 : 0) && written;
    if (!written) {
        // Half-written settings must not pass for saved ones: the user may retry or cancel.
        reporter_.report(this, code::kOther);
        return;
    }
    done(1);
}

int runOptionsDialog(QWidget* owner, Settings& settings, ErrorReporter& reporter)
{
    OptionsDialog dialog(owner, settings, reporter);
    // Only done(1) from accept gives 1; Cancel or closing the window gives 0.
    return dialog.exec() == 1 ? 1 : 0;
}

} // namespace boxview
