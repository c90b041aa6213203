// dialog.cpp - the document-selection dialog on Qt Widgets.
#include "dialog.h"

#include <platform/memory.h>
#include <platform/objects.h>
#include <platform/profile.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <dlfcn.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "access.h"
#include "binding.h"
#include "folderdialog.h"
#include "frame.h"
#include "help.h"
#include "listtext.h"
#include "optionsdialog.h"
#include "qtpump.h"
#include "reporter.h"
#include "savedmailbox.h"
#include "seqwindow.h"
#include "settings.h"
#include "settingsdialog.h"
#include "versiondialog.h"
#include "viewoptions.h"

namespace scansource
{

namespace
{

// One full pass of the sheet takes seven ticks: ReadingAnimation::step counts 0 to 6 and wraps, so
// at the 500 ms tick below a pass lasts 3.5 seconds.
constexpr int kAnimationSteps = 7;
constexpr int kAnimationIntervalMs = 500;
constexpr int kMaxBoxDigits = 20;
constexpr int kMaxPassword = 20;
// openMailbox counts wrong passwords in a row and ends the dialog at this count; showPasswordPage
// resets the count each time the page is shown.
constexpr int kInvalidPasswordLimit = 3;
constexpr int kVersionItem = 817;       // the version entry's text
constexpr int kVersionCommand = 0x5100; // and its command

// Help contexts of the pages and dialogs.
constexpr int kHelpScannerList = 20000, kHelpPassword = 20001, kHelpMailbox = 20002, kHelpSettings = 20003;

// The one selection dialog of the process: openDialog replaces it, closeDialog destroys it, and
// the free functions further down reach it through this pointer.
std::unique_ptr<SelectionDialog> gDialog;
// When set, messageBox hands every message and question to this hook and shows no box of its own.
MessageBoxHook gMessageBoxHook;
// Set by askCancelFromWaitingInput only while it pumps events, so an end() run from that pump
// knows the transfer stands between two pages.
bool gAtEndOfTransfer = false; // the application ends a page: a cancel asks the short question

QString text(int id)
{
    // Converts the string-table entry for `id` into a QString. Every caption and message that is
    // given by number goes through this.
    return QString::fromStdString(stringText(id));
}

QPushButton* button(const QString& label, int id)
{
    // Each button is named "id<N>", so that later code can find it again with findChild, for
    // example "id4105" for the import button.
    auto* b = new QPushButton(label);
    b->setObjectName(QStringLiteral("id%1").arg(id));
    // Auto-default is off, so Enter only reaches the button that a page makes the default with
    // setDefault.
    b->setAutoDefault(false);
    return b;
}

template <typename T> T* named(T* widget, int id)
{
    // Gives the same "id<N>" naming to widgets other than buttons, and returns the widget so it
    // can be built inside an expression.
    widget->setObjectName(QStringLiteral("id%1").arg(id));
    return widget;
}

// The dialog's settings seen through the viewer's settings table: the source keeps the list
// columns and the saved login in its own dialog settings file, where the viewer has a file of
// its own for them.
boxview::SettingsPlace settingsPlace()
{
    using F = boxview::SettingsFile;
    // The dialog and utility user files are both the source's dialog settings file. The
    // install-folder entries are filled only when the common library offers
    // getConfigPathWithInstDir.
    boxview::SettingsPlace place;
    const std::string dialogFile = dialogSettings();
    place.files[static_cast<size_t>(F::DialogUser)] = dialogFile;
    place.files[static_cast<size_t>(F::UtilityUser)] = dialogFile;
    place.files[static_cast<size_t>(F::HostInfoUser)] = settingsFile(TEVCOM_INI_HOST_INFO);
    place.files[static_cast<size_t>(F::DeviceUser)] = settingsFile(TEVCOM_INI_DEVICE);
    if (gCommon.getConfigPathWithInstDir != nullptr) {
        place.files[static_cast<size_t>(F::DialogInstall)] =
            gCommon.getConfigPathWithInstDir(TEVCOM_INI_DIALOG);
        place.files[static_cast<size_t>(F::DeviceInstall)] =
            gCommon.getConfigPathWithInstDir(TEVCOM_INI_DEVICE);
    }
    place.dataFolder = dataFolder();
    return place;
}

int dialogInt(const char* section, const char* key, int defaultValue)
{
    // Every read goes to the dialog settings file again, so a value written by the settings dialog
    // counts from the next read on.
    return pfGetProfileInt(dialogSettings().c_str(), section, key, defaultValue);
}

std::string dialogText(const char* section, const char* key, const std::string& defaultValue = {})
{
    // The value is read into a zeroed buffer of SCN_MAX_PATH + 1 characters and returned as a
    // std::string.
    char value[SCN_MAX_PATH + 1] = {};
    pfGetProfileString(dialogSettings().c_str(), section, key, defaultValue.c_str(), value, sizeof value);
    return value;
}

void writeDialogText(const char* section, const char* key, const std::string& value)
{
    pfWriteProfileString(dialogSettings().c_str(), section, key, value.c_str());
}

// The registered scanners for a driver request, when the settings show them: a block of host
// entries that lives as long as this object.
class RegisteredBlock
{
  public:
    // Owns at most one global memory block. Copying is forbidden so that the block is freed
    // exactly once, by the destructor.
    RegisteredBlock() = default;
    RegisteredBlock(const RegisteredBlock&) = delete;
    RegisteredBlock& operator=(const RegisteredBlock&) = delete;
    ~RegisteredBlock()
    {
        // A zero handle means attach gave up before allocating, so there is nothing to free.
        if (block_ != 0)
            pfGlobalFree(block_);
    }
    void attach(ScnRequest& request, boxview::Settings& settings)
    {
        // The registered scanners are only handed to the driver when RouterSwitch in section
        // ROUTER is 1; with any other value the request is left unchanged.
        if (dialogInt("ROUTER", "RouterSwitch", 0) != 1)
            return;
        std::vector<MbxHostEntry> hosts;
        // The request gets no block when loading fails or when no hosts are registered.
        if (boxview::loadRegisteredHosts(settings, hosts) != 0 || hosts.empty())
            return;
        // The block is zero-filled and holds one ScnHostEntry for each loaded host.
        block_ = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, hosts.size() * sizeof(ScnHostEntry));
        // If the lock fails the request stays without registered hosts, and the allocated block is
        // still freed by the destructor.
        auto* entries = static_cast<ScnHostEntry*>(pfGlobalLock(block_));
        if (entries == nullptr)
            return;
        for (size_t i = 0; i < hosts.size(); ++i) {
            // Each host is copied byte for byte, which the static_assert ties to the two entry
            // types having the same size.
            static_assert(sizeof(ScnHostEntry) == sizeof(MbxHostEntry));
            std::memcpy(&entries[i], &hosts[i], sizeof(ScnHostEntry));
        }
        pfGlobalUnlock(block_);
        // The request only borrows the handle. It becomes invalid when this object is destroyed,
        // so callers must clear these fields afterwards, as resolveScanner does.
        request.registered = block_;
        request.registeredCount = static_cast<int32_t>(hosts.size());
    }

  private:
    PfMemory block_ = 0;
};

// Where the names of the scanners come from: the system's name resolution or the host table file.
void setNaming(ScnRequest& request)
{
    // TableType from section NET-LOCAL selects the naming; the default 0 is passed straight to the
    // driver.
    request.resolveNames = dialogInt("NET-LOCAL", "TableType", 0);
    // The host table path is copied into the fixed request field with snprintf, so an overlong
    // path is cut off and still ends in a terminator.
    std::snprintf(request.hostTablePath, sizeof request.hostTablePath, "%s",
                  dialogText("File", "Path").c_str());
}

// The driver's calls are reached through the lookup service, which ScnOpen connects to.
struct DriverSession {
    // The driver is opened when the session is built. A missing open entry gives SCN_E_LOAD, and
    // callers check `result` before making any other driver call.
    int32_t result = gDriver.open != nullptr ? gDriver.open() : SCN_E_LOAD;
    ~DriverSession()
    {
        // Only a session whose open succeeded is closed, so a failed open is never paired with a
        // close.
        if (result == SCN_OK && gDriver.close != nullptr)
            gDriver.close();
    }
};

} // namespace

// ----- the reading animation -------------------------------------------------------------------

// A sheet travelling in seven steps from the scanner to the computer.
class ReadingAnimation : public QWidget
{
  public:
    // The minimum size leaves room for the scanner and computer pictures, each up to 56 pixels
    // square, and the sheet's path between them.
    explicit ReadingAnimation(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("readingAnimation"));
        setMinimumSize(280, 64);
    }
    // An empty or unreadable file gives a null pixmap, and paintEvent then draws the plain scanner
    // shape instead.
    void setDevicePicture(const QString& file) { device_ = QPixmap(file); }
    void step()
    {
        // The step runs 0, 1, ... 6, 0. update() schedules a repaint at the new position.
        step_ = (step_ + 1) % kAnimationSteps;
        update();
    }
    int currentStep() const { return step_; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Worked example at the minimum size of 280x64: r is 272x56 with right edge 275, box is
        // 56, the scanner spans x 4..59 and the computer starts at x 219.
        const QRect r = rect().adjusted(4, 4, -4, -4);
        const int box = std::min(r.height(), 56);
        const QRect scanner(r.left(), r.top(), box, box);
        const QRect pc(r.right() - box, r.top(), box, box);
        if (!device_.isNull()) {
            p.drawPixmap(scanner, device_);
        } else {
            p.setBrush(QColor(200, 200, 200));
            p.drawRect(scanner.adjusted(0, box / 3, 0, 0));
            p.drawRect(scanner.adjusted(box / 8, box / 6, -box / 8, -box * 2 / 3));
        }
        p.setBrush(QColor(170, 190, 220));
        p.drawRect(pc.adjusted(box / 8, 0, -box / 8, -box / 3));
        p.drawRect(pc.adjusted(box / 4, box * 3 / 4, -box / 4, 0));
        // The travel leaves room for a sheet half a box wide. In the example, travel = 219 - 59 -
        // 28 = 132, so step 6 puts the sheet at x 191 and its right edge reaches the computer at
        // 219.
        const int travel = pc.left() - scanner.right() - box / 2;
        // The sheet moves linearly: step 0 starts at the scanner's right edge and step
        // kAnimationSteps - 1 reaches the end of the travel.
        const int x = scanner.right() + travel * step_ / (kAnimationSteps - 1);
        p.setBrush(Qt::white);
        p.drawRect(QRect(x, r.top() + box / 4, box / 2, box / 2));
    }

  private:
    // The picture of the scanner model, set from the device settings by showReadingPage; it stays
    // null when no picture file is configured.
    QPixmap device_;
    int step_ = 0;
};

// ----- the settings dialog ---------------------------------------------------------------------

namespace
{

// A choice of two, its first button checked when `first`.
QButtonGroup* choice(QGridLayout* grid, int row, const QString& title, const QString& a, int idA,
                     const QString& b, int idB, bool first, QWidget* owner)
{
    // The group belongs to `owner`, so it lives as long as the dialog. Its ids are 1 for the first
    // button and 0 for the second, which the OK handler compares with checkedId().
    auto* group = new QButtonGroup(owner);
    auto* ra = named(new QRadioButton(a), idA);
    auto* rb = named(new QRadioButton(b), idB);
    group->addButton(ra, 1);
    group->addButton(rb, 0);
    (first ? ra : rb)->setChecked(true);
    grid->addWidget(new QLabel(title), row, 0);
    grid->addWidget(ra, row, 1);
    grid->addWidget(rb, row, 2);
    return group;
}

// The settings dialog of the document list: order, listing, negative image, animation, the two
// optional columns and the folder of the local store.  Writes the dialog settings on OK.
int runSettingsDialog(QWidget* owner)
{
    // The dialog is a local and runs modal through exec() below, so the lambdas' captures by
    // reference stay valid while they can be called.
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("ENVIROMENT"));
    dialog.setWindowTitle(QStringLiteral("Einstellung"));
    auto* grid = new QGridLayout;
    // Without a stored order the dialog offers bottom-up, which OK then stores.
    auto* order =
        choice(grid, 0, QStringLiteral("Reihenfolge"), QStringLiteral("Absteigend"), 4615,
               QStringLiteral("Aufsteigend"), 4616, dialogInt("OrderInfo", "ReadOrder", 0) == 1, &dialog);
    auto* listing = choice(grid, 1, QStringLiteral("Auflisten"), QStringLiteral("Nach Seite"), 4612,
                           QStringLiteral("Nach Datei"), 4611, dialogInt("OCR", "ListType", 0) == 1, &dialog);
    // "Ein" stands for the inverted delivery the source applies for ImageBit 1.
    auto* negative = choice(grid, 2, QStringLiteral("Negativbild"), QStringLiteral("Ein"), 4610,
                            QStringLiteral("Aus"), 4609, dialogInt("PixelInfo", "ImageBit", 0) == 1, &dialog);
    auto* animation =
        choice(grid, 3, QStringLiteral("Animation beim Import"), QStringLiteral("Ein"), 4618,
               QStringLiteral("Aus"), 4617, dialogInt("ReadingAnimation", "DispSwitch", 1) == 1, &dialog);
    // The allowed widths come from the settings too, defaulting to 12..24; a maximum below the
    // minimum gives the spin box an empty range of the minimum alone.
    const int nameMin = dialogInt("DocInfo", "DocNameDispWidthMin", 12),
              nameMax = dialogInt("DocInfo", "DocNameDispWidthMax", 24);
    const int otherMin = dialogInt("DocInfo", "OtherPartyDispWidthMin", 12),
              otherMax = dialogInt("DocInfo", "OtherPartyDispWidthMax", 24);
    auto* columns = new QGroupBox(QStringLiteral("Objekte hinzufügen"));
    auto* cgrid = new QGridLayout(columns);
    auto* nameShown = named(new QCheckBox(QStringLiteral("Dateiname")), 16388);
    auto* otherShown = named(new QCheckBox(QStringLiteral("Pfad")), 16389);
    nameShown->setChecked(dialogInt("DocInfo", "DocNameDispFlag", 0) != 0);
    otherShown->setChecked(dialogInt("DocInfo", "OtherPartyDispFlag", 0) != 0);
    // Typed freely (OK checks the limits); the arrows keep to the limits.
    auto* nameWidth = named(new boxview::BoundedSpinBox(nameMin, std::max(nameMin, nameMax), nullptr), 12300);
    // A stored width outside the limits is clamped by the spin box when it is shown here; the OK
    // handler checks the value again.
    nameWidth->setValue(dialogInt("DocInfo", "DocNameDispWidth", 24));
    auto* otherWidth =
        named(new boxview::BoundedSpinBox(otherMin, std::max(otherMin, otherMax), nullptr), 12301);
    otherWidth->setValue(dialogInt("DocInfo", "OtherPartyDispWidth", 24));
    cgrid->addWidget(nameShown, 0, 0);
    cgrid->addWidget(nameWidth, 0, 1);
    cgrid->addWidget(otherShown, 1, 0);
    cgrid->addWidget(otherWidth, 1, 1);
    // The local store folder defaults to dataFolder() when section Disk has no Path.
    auto* folder =
        named(new QLineEdit(QString::fromStdString(dialogText("Disk", "Path", dataFolder()))), 12293);
    auto* browse = button(QStringLiteral("Durchsuchen..."), 4117);
    // Browse only replaces the text when the folder dialog reports a chosen folder; a cancelled
    // browse keeps what was typed.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
        std::string chosen;
        if (boxview::runSaveInFolderDialog(&dialog, folder->text().toStdString(), chosen) ==
            boxview::kFolderChosen)
            folder->setText(QString::fromStdString(chosen));
    });
    auto* ok = button(QStringLiteral("OK"), 1);
    auto* cancel = button(QStringLiteral("Abbrechen"), 2);
    auto* help = button(QStringLiteral("Hilfe"), 4104);
    ok->setDefault(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(grid);
    layout->addWidget(columns);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("Temporär speichern in")));
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(browse);
    layout->addLayout(folderRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(help, &QPushButton::clicked, &dialog,
                     [] { boxview::showHelp(boxview::Settings(settingsPlace()), kHelpSettings); });
    // OK checks the widths first and writes nothing if they fail, so the settings are either all
    // stored or all left unchanged.
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
        bool okName = false, okOther = false;
        // The widths are read from the spin boxes' text instead of value(), since typed text may
        // lie outside the arrows' range or not be a number at all.
        const int nw = nameWidth->text().toInt(&okName), ow = otherWidth->text().toInt(&okOther);
        if (!okName || !okOther || nw < nameMin || nw > nameMax || ow < otherMin || ow > otherMax) {
            char message[512];
            // String 389 is used as a printf format that takes the four limits in the order name
            // minimum, name maximum, other minimum, other maximum.
            std::snprintf(message, sizeof message, stringText(389).c_str(), nameMin, nameMax, otherMin,
                          otherMax);
            messageBox(text(645), QString::fromStdString(message));
            return;
        }
        // Each choice is stored as "1" when its first button is checked and "0" otherwise, which
        // matches the == 1 tests used when the settings are read back.
        writeDialogText("OrderInfo", "ReadOrder", order->checkedId() == 1 ? "1" : "0");
        writeDialogText("OCR", "ListType", listing->checkedId() == 1 ? "1" : "0");
        writeDialogText("PixelInfo", "ImageBit", negative->checkedId() == 1 ? "1" : "0");
        writeDialogText("ReadingAnimation", "DispSwitch", animation->checkedId() == 1 ? "1" : "0");
        writeDialogText("DocInfo", "DocNameDispFlag", nameShown->isChecked() ? "1" : "0");
        writeDialogText("DocInfo", "OtherPartyDispFlag", otherShown->isChecked() ? "1" : "0");
        writeDialogText("DocInfo", "DocNameDispWidth", std::to_string(nw));
        writeDialogText("DocInfo", "OtherPartyDispWidth", std::to_string(ow));
        // Trailing separators are removed before storing, so the stored path and source().diskPath
        // agree.
        const std::string diskPath = boxview::trimTrailingSeparators(folder->text().toStdString());
        writeDialogText("Disk", "Path", diskPath);
        source().diskPath = diskPath; // the next import stores there
        // The negative-image choice just written takes effect now, without waiting for the next
        // import.
        setPolarityFromSettings();
        dialog.accept();
    });
    return dialog.exec();
}

// The viewer's message sink for the dialogs the source shares with it: their messages are the
// source's message boxes.
class SourceMessageSink : public boxview::MessageSink
{
  public:
    // The owner window is ignored: every message goes through messageBox, so it is parented to the
    // selection dialog or routed to the hook.
    void showMessage(boxview::Owner, const std::string& message, const std::string& caption) override
    {
        messageBox(QString::fromStdString(caption), QString::fromStdString(message));
    }
    void showErrorBox(boxview::Owner owner, const std::string& message, const std::string& caption) override
    {
        // Errors and plain messages look alike here; both become an information box.
        showMessage(owner, message, caption);
    }
};

// The options of the scanner search: host names from the network or a host table file, the local
// search and the registered scanners, in the dialog the viewer shows for them.
int runOptionsDialog(QWidget* owner)
{
    // The settings, the reporter and the sink are locals that the options dialog uses for as long
    // as it runs; they are gone once it returns.
    boxview::Settings settings(settingsPlace());
    boxview::CommonApi common;
    // Only the two common-library calls the reporter uses are copied over from gCommon; possibly
    // null pointers are passed on as they are.
    common.TevComReplaceLFOfString = gCommon.replaceLFOfString;
    common.TevComGetApplicationDataPath = gCommon.getApplicationDataPath;
    SourceMessageSink sink;
    boxview::ErrorReporter reporter(common, settings, sink);
    return boxview::runOptionsDialog(owner, settings, reporter);
}

} // namespace

// ----- the dialog ------------------------------------------------------------------------------

SelectionDialog::SelectionDialog()
    : settings_(std::make_unique<boxview::Settings>(settingsPlace())),
      paperNames_(std::make_unique<boxview::PaperSizeNames>(*settings_))
{
    // The window is modeless, so the calling application keeps control; disableApplication locks
    // its window instead.
    setObjectName(QStringLiteral("TW_FILE_LB"));
    setWindowTitle(text(2));
    setWindowIcon(boxview::viewerIcon(boxview::ViewerIcon::Application));
    setModal(false);
    // A fixed-pitch font is used so that the blank-padded columns of the document lines and
    // headers line up under each other.
    QFont listFont(QStringLiteral("Courier New"), 9);
    listFont.setStyleHint(QFont::TypeWriter);
    listFont.setFixedPitch(true);

    // The stack's pages are added in the order scanner list, password, mailbox, reading.
    // DialogPage values are cast straight to these indexes, so that order must be kept.
    pages_ = new QStackedWidget;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    // The dialog takes the size of the page it shows.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // scanner list
    auto* p0 = new QWidget;
    // Row i of this list shows entry i of scanners_; chooseScanner relies on that match.
    scannerList_ = named(new QListWidget, 8193);
    auto* b4098 = button(QStringLiteral("Scanner auswählen"), 4098);
    auto* b4099 = button(QStringLiteral("Aktualisieren"), 4099);
    auto* b4119 = button(QStringLiteral("Optionen"), 4119);
    auto* b4097a = button(QStringLiteral("Abbrechen"), 4097);
    auto* l0 = new QGridLayout(p0);
    l0->addWidget(scannerList_, 0, 0, 5, 1);
    l0->addWidget(b4098, 0, 1);
    l0->addWidget(b4099, 1, 1);
    l0->addWidget(b4119, 2, 1);
    l0->addWidget(b4097a, 3, 1);
    connect(b4098, &QPushButton::clicked, this, &SelectionDialog::chooseScanner);
    connect(b4099, &QPushButton::clicked, this, &SelectionDialog::refreshScanners);
    connect(b4119, &QPushButton::clicked, this, &SelectionDialog::editOptions);
    connect(b4097a, &QPushButton::clicked, this, &SelectionDialog::end);
    // Enter reaches the default button; a double click chooses as well.
    connect(scannerList_, &QListWidget::itemDoubleClicked, this, &SelectionDialog::chooseScanner);

    // password input
    auto* p1 = new QWidget;
    nameField_ = named(new QLineEdit, 12289);
    // The name is filled from the scanner's entry by resolveScanner or startCollaboration and
    // cannot be edited.
    nameField_->setReadOnly(true);
    boxField_ = named(new QLineEdit, 12290);
    boxField_->setMaxLength(kMaxBoxDigits);
    passwordField_ = named(new QLineEdit, 12291);
    passwordField_->setMaxLength(kMaxPassword);
    passwordField_->setEchoMode(QLineEdit::Password);
    savePassword_ = named(new QCheckBox(QStringLiteral("Kennwort speichern")), 16385);
    auto* b4100 = button(QStringLiteral("Mailbox öffnen"), 4100);
    auto* b4101 = button(QStringLiteral("Scanner wechseln"), 4101);
    auto* b4097b = button(QStringLiteral("Abbrechen"), 4097);
    auto* l1 = new QGridLayout(p1);
    l1->addWidget(named(new QLabel(QStringLiteral("Name")), 12292), 0, 0);
    l1->addWidget(nameField_, 0, 1);
    l1->addWidget(new QLabel(QStringLiteral("Mailbox-Nr.")), 1, 0);
    l1->addWidget(boxField_, 1, 1);
    l1->addWidget(new QLabel(QStringLiteral("Kennwort")), 2, 0);
    l1->addWidget(passwordField_, 2, 1);
    l1->addWidget(savePassword_, 3, 1);
    l1->addWidget(b4100, 0, 2);
    l1->addWidget(b4101, 1, 2);
    l1->addWidget(b4097b, 2, 2);
    l1->setRowStretch(4, 1);
    connect(b4100, &QPushButton::clicked, this, &SelectionDialog::openMailbox);
    connect(b4101, &QPushButton::clicked, this, &SelectionDialog::changeScanner);
    connect(b4097b, &QPushButton::clicked, this, &SelectionDialog::end);
    // Typing the mailbox number turns Open and the password field on and off.
    connect(boxField_, &QLineEdit::textChanged, this, &SelectionDialog::updatePasswordControls);

    // mailbox
    auto* p2 = new QWidget;
    // This header and readingHeader_ carry the same object name, so findChild on that name returns
    // only one of the two.
    mailboxHeader_ = named(new QLabel, 20484);
    mailboxHeader_->setFont(listFont);
    mailboxHeader_->setTextFormat(Qt::PlainText);
    documentList_ = named(new QListWidget, 8194);
    documentList_->setFont(listFont);
    // Extended selection lets several documents be imported or deleted in one go.
    documentList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    documentList_->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* b4105 = button(QStringLiteral("Importieren"), 4105);
    auto* b4107 = button(QStringLiteral("Löschen"), 4107);
    auto* b4102 = button(QStringLiteral("Scanner wechseln"), 4102);
    auto* b4118 = button(QStringLiteral("Aktualisieren"), 4118);
    auto* b4113 = button(QStringLiteral("Einstellung"), 4113);
    auto* b4103a = button(QStringLiteral("Abbrechen"), 4103);
    auto* b4104 = button(QStringLiteral("Hilfe"), 4104);
    auto* l2 = new QVBoxLayout(p2);
    l2->addWidget(mailboxHeader_);
    l2->addWidget(documentList_, 1);
    auto* row2 = new QHBoxLayout;
    for (QPushButton* b : {b4105, b4107, b4102, b4118, b4113, b4103a, b4104})
        row2->addWidget(b);
    l2->addLayout(row2);
    connect(b4105, &QPushButton::clicked, this, &SelectionDialog::importDocuments);
    connect(b4107, &QPushButton::clicked, this, &SelectionDialog::deleteDocuments);
    connect(b4102, &QPushButton::clicked, this, &SelectionDialog::changeScanner);
    connect(b4118, &QPushButton::clicked, this, &SelectionDialog::refreshDocuments);
    connect(b4113, &QPushButton::clicked, this, &SelectionDialog::editSettings);
    connect(b4103a, &QPushButton::clicked, this, &SelectionDialog::end);
    connect(b4104, &QPushButton::clicked, this, &SelectionDialog::showHelpPage);
    connect(documentList_, &QListWidget::itemDoubleClicked, this, &SelectionDialog::importDocuments);
    // A right click opens a menu with the same three actions as the buttons; each slot checks the
    // page and the selection again itself.
    connect(documentList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("ShortcutExample"));
        menu.addAction(QStringLiteral("Importieren"), this, &SelectionDialog::importDocuments);
        menu.addAction(QStringLiteral("Aktualisieren"), this, &SelectionDialog::refreshDocuments);
        menu.addAction(QStringLiteral("Löschen"), this, &SelectionDialog::deleteDocuments);
        menu.exec(documentList_->viewport()->mapToGlobal(at));
    });

    // reading
    auto* p3 = new QWidget;
    readingHeader_ = named(new QLabel, 20484);
    readingHeader_->setFont(listFont);
    readingHeader_->setTextFormat(Qt::PlainText);
    description_ = named(new QLabel, 12801);
    description_->setFont(listFont);
    description_->setTextFormat(Qt::PlainText);
    status_ = named(new QLabel, 20499);
    status_->setTextFormat(Qt::PlainText);
    animation_ = new ReadingAnimation;
    auto* b4103b = button(QStringLiteral("Abbrechen"), 4103);
    auto* l3 = new QVBoxLayout(p3);
    l3->addWidget(readingHeader_);
    l3->addWidget(description_);
    l3->addWidget(animation_);
    l3->addWidget(status_);
    auto* row3 = new QHBoxLayout;
    row3->addStretch();
    row3->addWidget(b4103b);
    row3->addStretch();
    l3->addLayout(row3);
    connect(b4103b, &QPushButton::clicked, this, &SelectionDialog::end);
    // The timer only runs while a document is being read: showReadingPage starts it and
    // stopReading stops it.
    readingTimer_ = new QTimer(this);
    readingTimer_->setInterval(kAnimationIntervalMs);
    // Each tick moves the sheet, but only while the animation is on, and then refreshes the page
    // status.
    connect(readingTimer_, &QTimer::timeout, this, [this] {
        if (animation_->isVisibleTo(this)) // shown as the settings ask
            animation_->step();
        updateReadingDisplay();
    });

    // The order here fixes the DialogPage indexes: 0 scanner list, 1 password, 2 mailbox, 3
    // reading.
    for (QWidget* p : {p0, p1, p2, p3})
        pages_->addWidget(p);

    // The window's own menu carries the version entry.
    auto* version = new QAction(text(kVersionItem), this);
    // The action is named after the version command, so it is found the same way as the buttons.
    version->setObjectName(QStringLiteral("id%1").arg(kVersionCommand));
    connect(version, &QAction::triggered, this, &SelectionDialog::showVersion);
    addAction(version);
    // With ActionsContextMenu, a right click on the dialog outside the lists shows the actions
    // added to it, which is only the version entry.
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

SelectionDialog::~SelectionDialog() = default;

DialogPage SelectionDialog::page() const
{
    // Valid only while the stack's pages stay in DialogPage order.
    return static_cast<DialogPage>(pages_->currentIndex());
}

void SelectionDialog::showPage(DialogPage page)
{
    // Pages that are not shown are given the Ignored size policy, so the stack's size hint, and
    // with SetFixedSize the window's size, follow the shown page alone.
    pages_->setCurrentIndex(static_cast<int>(page));
    // Only the shown page's controls count for the dialog's size.
    for (int i = 0; i < pages_->count(); ++i)
        pages_->widget(i)->setSizePolicy(
            i == pages_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored,
            i == pages_->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    // Resize now, not at the next pass of the event loop: the application may pump rarely.
    pages_->currentWidget()->layout()->activate();
    // Activating the layouts resizes the window at once, so the size is right even before the
    // event loop runs again.
    pages_->updateGeometry();
    layout()->activate();
}

bool SelectionDialog::start()
{
    // start() goes through its checks in this order: the storage folder, the driver's setup, a
    // test open of the driver, an optional firewall warning, the companion program, the saved
    // mailbox, and last the scanner list.
    Source& s = source();
    // With no Path stored, the data folder is used; only an empty result stops the start.
    s.diskPath = dialogText("Disk", "Path", dataFolder());
    if (s.diskPath.empty()) {
        showMessage(387, 643);
        return false;
    }
    // SCN_E_PATH gets its own message and any other failure gets the general result text. In both
    // cases start returns false, and openDialog then ends the dialog.
    if (const int32_t r = initialiseDriver(); r == SCN_E_PATH) {
        showMessage(388, 644);
        return false;
    } else if (r != SCN_OK) {
        showResultMessage(r);
        return false;
    }
    {
        // The session only checks that the driver can be opened now; it is closed again at the end
        // of this block.
        DriverSession session;
        if (session.result == SCN_E_PORT_IN_USE || session.result == SCN_E_NOT_STARTED) {
            showResultMessage(session.result);
            return false;
        }
    }
    // A firewall that keeps the scanners' answers out is worth a word; the dialog goes on.
    if (gCommon.showWarningForWFWExceptions != nullptr && gCommon.showWarningForWFWExceptions() != 0)
        showMessage(512, 768);
    // When a companion program started the application, that program decides what the dialog shows
    // first.
    if (s.collaboration)
        return startCollaboration();
    // A saved login goes straight to the document list when its scanner still resolves and its
    // mailbox opens.
    if (const auto saved = boxview::readSavedMailbox(*settings_)) {
        savePassword_->setChecked(true);
        if (resolveScanner(saved->device.bytes, true)) {
            boxField_->setText(QString::number(saved->box));
            passwordField_->setText(QString::fromStdString(saved->password));
            const int32_t r = listDocuments();
            if (r == SCN_OK) {
                showMailboxPage();
                return true;
            }
            // If the saved mailbox cannot be listed, the failure is shown and the dialog falls
            // back to the scanner list below.
            showResultMessage(r);
        }
    }
    refreshScanners();
    return true;
}

bool SelectionDialog::startCollaboration()
{
    // The companion program names the scanner by its address.
    const boxview::CollaborationRequest handed = boxview::readCollaborationRequest(*source().sharingInfo);
    // A nonzero code from the companion program is shown as SCN_E_NO_SCANNER.
    if (handed.code != 0)
        showResultMessage(SCN_E_NO_SCANNER);
    // Either failure, the code or a scanner that does not resolve, ends the start with hand-back
    // option 1, which also records the window position for the companion program.
    if (handed.code != 0 || !resolveScanner(handed.device.bytes, false)) {
        // The companion program chooses another scanner; the source has nothing to show.
        handBack(1);
        return false;
    }
    if (!handed.displayName.empty())
        nameField_->setText(QString::fromLocal8Bit(handed.displayName.c_str()));
    // When the companion program asks for the document list, its mailbox number and password are
    // tried first; if they fail, both fields are cleared and the password page is shown.
    if (handed.window == boxview::FirstWindow::DocumentList) {
        savePassword_->setChecked(true);
        boxField_->setText(QString::number(static_cast<uint32_t>(handed.box)));
        passwordField_->setText(QString::fromLocal8Bit(handed.password.c_str()));
        const int32_t r = listDocuments();
        if (r == SCN_OK) {
            writeMailboxToCompanion();
            saveLogin();
            showMailboxPage();
            return true;
        }
        showResultMessage(r);
        boxField_->clear();
        passwordField_->clear();
    }
    showPasswordPage(source().sharingInfo->bSaveBoxPasswd != 0);
    return true;
}

void SelectionDialog::writeMailboxToCompanion()
{
    // The mailbox number, password and save choice are written back into the companion program's
    // shared block, but only when running for a companion program with such a block.
    TevComSharingInfo* info = source().sharingInfo;
    if (!source().collaboration || info == nullptr)
        return;
    info->uiBoxID = static_cast<uint32_t>(source().request.boxNumber);
    // The password field is cleared to zeros before it is refilled, so no bytes of a longer old
    // password remain after the new terminator.
    std::memset(info->szBoxPasswd, 0, sizeof info->szBoxPasswd);
    std::snprintf(info->szBoxPasswd, sizeof info->szBoxPasswd, "%s", source().request.password);
    info->bSaveBoxPasswd = savePassword_->isChecked() ? 1 : 0;
}

void SelectionDialog::handBack(int32_t endOption)
{
    Source& s = source();
    // The hand-back happens at most once for each source: handedBack stops later calls, whatever
    // their option.
    if (!s.collaboration || s.sharingInfo == nullptr || s.handedBack)
        return;
    s.handedBack = true;
    // Option 1 also hands over the window's position, which the companion program can give back to
    // placeWindow next time.
    if (endOption == 1) {
        s.sharingInfo->rectWindow[0] = x();
        s.sharingInfo->rectWindow[1] = y();
    }
    s.sharingInfo->ePwu2EndOption = endOption;
    // Setting the event wakes whatever is waiting on collaborationEvent for the end option.
    pfSetEvent(s.collaborationEvent);
}

void SelectionDialog::placeWindow()
{
    const Source& s = source();
    // INT32_MIN in either coordinate means no position was handed over; the window is then centred
    // on its screen.
    if (s.collaboration && s.sharingInfo != nullptr && s.sharingInfo->rectWindow[0] != INT32_MIN &&
        s.sharingInfo->rectWindow[1] != INT32_MIN) {
        move(s.sharingInfo->rectWindow[0], s.sharingInfo->rectWindow[1]);
        return;
    }
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void SelectionDialog::command(DialogCommand command)
{
    Source& s = source();
    switch (command) {
    // select needs no action; the dialog is already showing its pages.
    case DialogCommand::select:
        break;
    case DialogCommand::importNext:
        // The next document is only announced while the source is enabled or ready to transfer and
        // documents are still queued.
        if ((s.state == kEnabled || s.state == kTransferReady) && !s.documents.empty()) {
            announceNextDocument();
            showReadingPage();
        }
        break;
    case DialogCommand::refresh:
        stopReading();
        refreshDocuments();
        break;
    case DialogCommand::end:
        stopReading();
        endNow();
        break;
    }
}

void SelectionDialog::refreshScanners()
{
    // Both the stored entries and the shown rows are cleared, so the two stay in step even when
    // the driver call fails.
    scanners_.clear();
    scannerList_->clear();
    ScnRequest query{};
    setNaming(query);
    // Local devices are searched unless SearchLocalDevice/Switch is set to 0.
    query.searchLocal = dialogInt("SearchLocalDevice", "Switch", 1);
    // The registered block has to outlive the vantList call, so it is kept until the end of this
    // function.
    RegisteredBlock registered;
    registered.attach(query, *settings_);
    int32_t r = SCN_OK;
    {
        DriverSession session;
        r = session.result;
        if (r == SCN_OK && gDriver.vantList != nullptr) {
            PfMemory block = 0;
            int32_t count = 0;
            r = gDriver.vantList(&query, &block, &count);
            // The returned block is taken over as records of SCN_SCANNER_ENTRY_SIZE bytes each; an
            // empty or failed result gives an empty list.
            scanners_ = platform::takeRecords<ScnRequest>(block, count, SCN_SCANNER_ENTRY_SIZE);
        }
    }
    showPage(DialogPage::scannerList);
    boxField_->clear();
    passwordField_->clear();
    // The list is still filled after an error message, with whatever entries were returned.
    if (r != SCN_OK)
        showResultMessage(r);
    for (const ScnRequest& e : scanners_)
        scannerList_->addItem(QString::fromLocal8Bit(e.displayName));
    auto* choose = findChild<QPushButton*>(QStringLiteral("id4098"));
    auto* refresh = findChild<QPushButton*>(QStringLiteral("id4099"));
    // With no scanners, Enter refreshes the list; otherwise the first scanner is selected and
    // Enter chooses it.
    if (scanners_.empty()) {
        refresh->setDefault(true);
        refresh->setFocus();
        return;
    }
    scannerList_->setCurrentRow(0);
    choose->setDefault(true);
    scannerList_->setFocus();
}

bool SelectionDialog::resolveScanner(const uint8_t* slmId, bool withRegistered)
{
    Source& s = source();
    // The request is reset before each resolve, so nothing from an earlier scanner, mailbox or
    // document remains in it.
    s.request = ScnRequest{};
    std::memcpy(s.request.slmId, slmId, sizeof s.request.slmId);
    // The scanner's name comes from where the list's names come from.
    setNaming(s.request);
    RegisteredBlock registered;
    if (withRegistered)
        registered.attach(s.request, *settings_);
    int32_t r = SCN_OK;
    {
        DriverSession session;
        r = session.result;
        if (r == SCN_OK)
            r = gDriver.overRouter != nullptr ? gDriver.overRouter(&s.request) : SCN_E_NO_SCANNER;
    }
    // The registered block is freed when `registered` goes out of scope at return, so the request
    // must not keep its handle.
    s.request.registered = 0; // the block is gone with this call
    s.request.registeredCount = 0;
    if (r != SCN_OK) {
        showResultMessage(r);
        return false;
    }
    nameField_->setText(QString::fromLocal8Bit(s.request.displayName));
    return true;
}

void SelectionDialog::chooseScanner()
{
    if (page() != DialogPage::scannerList)
        return;
    const int row = scannerList_->currentRow();
    // The row is checked against scanners_, because the list can have no current row (-1).
    if (row < 0 || static_cast<size_t>(row) >= scanners_.size())
        return;
    if (!resolveScanner(scanners_[static_cast<size_t>(row)].slmId, true))
        return;
    showPasswordPage(savePassword_->isChecked());
}

void SelectionDialog::showPasswordPage(bool saveChecked)
{
    invalidPasswords_ = 0;
    showPage(DialogPage::password);
    // When bit 0x80 of multiPageLimitation() is set, the save box is checked and cannot be
    // changed.
    const bool fixedLogin = (multiPageLimitation() & 0x80) != 0;
    savePassword_->setChecked(saveChecked || fixedLogin);
    savePassword_->setEnabled(!fixedLogin);
    updatePasswordControls();
    // The mailbox field is always editable, so a new number can be typed even when its controls
    // start out disabled.
    boxField_->setEnabled(true);
    boxField_->setFocus();
    findChild<QPushButton*>(QStringLiteral("id4100"))->setDefault(true);
}

void SelectionDialog::updatePasswordControls()
{
    const bool hasNumber = !boxField_->text().isEmpty();
    findChild<QPushButton*>(QStringLiteral("id4100"))->setEnabled(hasNumber);
    // The password field also stays off when the resolved scanner reports passwordBoxDisabled as
    // 1.
    passwordField_->setEnabled(hasNumber && source().request.passwordBoxDisabled != 1);
}

int32_t SelectionDialog::listDocuments()
{
    Source& s = source();
    bool ok = false;
    // The number must parse as an unsigned value no greater than 0x7FFFFFFF; an empty field, text,
    // or 4294967295 gives SCN_E_MAILBOX, and 2147483647 is the largest number accepted.
    const qulonglong number = boxField_->text().toULongLong(&ok);
    if (!ok || number > 0x7FFFFFFF)
        return SCN_E_MAILBOX;
    s.request.boxNumber = static_cast<int32_t>(number);
    // The request carries the number both as an int32 and as its decimal text.
    std::snprintf(s.request.boxNumberText, sizeof s.request.boxNumberText, "%llu", number);
    std::snprintf(s.request.password, sizeof s.request.password, "%s",
                  passwordField_->text().toLocal8Bit().constData());
    // ListType 1 asks the driver to list page by page; fillDocumentList and updateReadingDisplay
    // read pageByPage back later.
    s.request.pageByPage = dialogInt("OCR", "ListType", 0) == 1 ? 1 : 0;
    int32_t r = SCN_OK;
    std::vector<ScnDocInfo> records;
    {
        DriverSession session;
        r = session.result;
        if (r == SCN_OK) {
            PfMemory block = 0;
            int32_t count = 0;
            r = gDriver.docList != nullptr ? gDriver.docList(&s.request, &block, &count) : SCN_E_NOT_FOUND;
            records = platform::takeRecords<ScnDocInfo>(block, count);
        }
    }
    // On failure records_ and mailboxOpen are left as they were, so the list shown before stays
    // consistent.
    if (r != SCN_OK)
        return r;
    records_ = std::move(records);
    s.mailboxOpen = true;
    return SCN_OK;
}

void SelectionDialog::saveLogin()
{
    if (!savePassword_->isChecked()) {
        // With the box unchecked, any saved login is removed, so turning the option off also
        // forgets an earlier login.
        boxview::forgetMailbox(*settings_);
        return;
    }
    MbxDeviceId device{};
    std::memcpy(device.bytes, source().request.slmId, sizeof device.bytes);
    boxview::saveMailbox(*settings_, device, boxField_->text().toStdString(),
                         passwordField_->text().toStdString(), nameField_->text().toStdString());
}

void SelectionDialog::openMailbox()
{
    // Enter or the button only acts on the password page and only when a number has been typed.
    if (page() != DialogPage::password || boxField_->text().isEmpty())
        return;
    const int32_t r = listDocuments();
    if (r != SCN_OK) {
        showResultMessage(r);
        // A wrong password empties the password field for another try. Any other failure returns
        // the focus to the mailbox number.
        if (r == SCN_E_PASSWORD) {
            passwordField_->clear();
            passwordField_->setFocus();
            if (++invalidPasswords_ >= kInvalidPasswordLimit)
                end();
            return;
        }
        boxField_->setFocus();
        return;
    }
    // Only a mailbox that opened is passed to the companion program and saved.
    writeMailboxToCompanion();
    saveLogin();
    showMailboxPage();
}

void SelectionDialog::fillDocumentList()
{
    const Source& s = source();
    // The columns depend on the scanner's device type and on whether the list is page by page.
    const ListLayout layout = readListLayout(*settings_, s.request.deviceType, s.request.pageByPage != 0);
    documentList_->clear();
    for (size_t i = 0; i < records_.size(); ++i) {
        // The lines carry a tab after each column; each column is padded to its width, so a
        // blank lines them up in the fixed-pitch font.
        QString line = documentLine(records_[i], layout, *paperNames_);
        line.replace(u'\t', u' ');
        auto* item = new QListWidgetItem(line);
        // Each row remembers its index in records_, so import and delete still find the right
        // record after the rows are reordered or selected out of order.
        item->setData(Qt::UserRole, static_cast<int>(i));
        documentList_->addItem(item);
    }
    mailboxHeader_->setText(headerLine(layout));
    // The header stands over the lines' text, which the list draws inside its frame and margin.
    mailboxHeader_->setIndent(documentList_->frameWidth() +
                              style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    // Worked example: two shown columns of widths 24 and 12 give 1 + 25 + 13 = 39 characters; at
    // most kMaxLineChars count, each as wide as 'w', plus the frame, the scrollbar and 3 pixels.
    int chars = 1;
    for (const boxview::ColumnSetting& c : layout.columns)
        if (c.shown)
            chars += c.width + 1;
    const int width = std::min(chars, boxview::kMaxLineChars) *
                          QFontMetrics(documentList_->font()).horizontalAdvance(u'w') +
                      2 * documentList_->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 3;
    documentList_->setMinimumWidth(width);
}

void SelectionDialog::showMailboxPage()
{
    // The list is filled before the page is shown, so showPage sizes the window for the new
    // minimum width.
    fillDocumentList();
    showPage(DialogPage::mailbox);
    const bool any = documentList_->count() > 0;
    auto* importButton = findChild<QPushButton*>(QStringLiteral("id4105"));
    auto* deleteButton = findChild<QPushButton*>(QStringLiteral("id4107"));
    auto* refresh = findChild<QPushButton*>(QStringLiteral("id4118"));
    documentList_->setEnabled(any);
    importButton->setEnabled(any);
    deleteButton->setEnabled(any);
    // With documents, the first is selected and Enter imports it; with an empty list, Enter
    // refreshes it.
    if (any) {
        documentList_->setCurrentRow(0);
        importButton->setDefault(true);
        documentList_->setFocus();
    } else {
        refresh->setDefault(true);
        refresh->setFocus();
    }
}

void SelectionDialog::changeScanner()
{
    // When running for a companion program, changing the scanner hands control back to it with
    // option 1 instead of showing the scanner list here.
    if (source().collaboration) {
        // The companion program that started the application chooses the scanner.  The
        // application is asked to close the source: it has nothing left to show.
        hide();
        handBack(1);
        endNow();
        return;
    }
    refreshScanners();
}

void SelectionDialog::importDocuments()
{
    Source& s = source();
    // An import starts only from the mailbox page and only while the source is enabled; other
    // states ignore the request.
    if (s.state != kEnabled || page() != DialogPage::mailbox)
        return;
    setPolarityFromSettings();
    // The driver is told the storage folder first. If it refuses, the error is shown and the focus
    // goes to the settings button, where the folder can be changed.
    if (gDriver.setDiskPath != nullptr) {
        if (const int32_t r = gDriver.setDiskPath(s.diskPath.c_str()); r != SCN_OK) {
            showResultMessage(r);
            findChild<QPushButton*>(QStringLiteral("id4113"))->setFocus();
            return;
        }
    }
    std::vector<int> rows;
    for (const QListWidgetItem* item : documentList_->selectedItems())
        rows.push_back(documentList_->row(item));
    if (rows.empty())
        return;
    s.documents.clear();
    // importOrder arranges the selected rows; ReadOrder defaults to 1 here.
    for (int row : importOrder(rows, dialogInt("OrderInfo", "ReadOrder", 1) == 1)) {
        const int index = documentList_->item(row)->data(Qt::UserRole).toInt();
        s.documents.push_back(records_[static_cast<size_t>(index)]);
    }
    // The transfer format is chosen from the first queued document, and only when the application
    // has not set up a file transfer itself.
    const ScnDocInfo& first = s.documents.front();
    if (!s.fileSetUp)
        s.fileFormat = defaultTransferFormat(
            first.ImageType, readListLayout(*settings_, s.request.deviceType, false).rawForUncompressed);
    // beginImport must run before showReadingPage, which shows the details of s.request.doc.
    beginImport();
    showReadingPage();
}

void SelectionDialog::showReadingPage()
{
    const Source& s = source();
    const ListLayout layout = readListLayout(*settings_, s.request.deviceType, s.request.pageByPage != 0);
    readingHeader_->setText(headerLine(layout, true));
    QString line = documentLine(s.request.doc, layout, *paperNames_, true);
    line.replace(u'\t', u' ');
    description_->setText(line);
    char picture[SCN_MAX_PATH + 1] = {};
    // The device picture is looked up in section "DeviceType<n>" of the device settings, for
    // example "DeviceType3" for device type 3.
    const std::string section = "DeviceType" + std::to_string(s.request.deviceType);
    pfGetProfileString(settingsFile(TEVCOM_INI_DEVICE).c_str(), section.c_str(), "DeviceBitmapFile", "",
                       picture, sizeof picture);
    // The picture is only replaced when both a file name and the install-path call exist;
    // otherwise the animation keeps its earlier picture or draws the plain shapes.
    if (picture[0] != '\0' && gCommon.getInstallPath != nullptr) {
        char folder[SCN_MAX_PATH + 1] = {};
        gCommon.getInstallPath(folder, sizeof folder);
        animation_->setDevicePicture(QString::fromLocal8Bit(folder) + u'/' + QString::fromLocal8Bit(picture));
    }
    // The page count and the cancel guard start fresh for each document read.
    lastStatusPage_ = 0;
    cancelAsked_ = false;
    status_->clear();
    animation_->setVisible(dialogInt("ReadingAnimation", "DispSwitch", 1) == 1);
    showPage(DialogPage::reading);
    updateReadingDisplay();
    // The first update runs now; after that the timer repeats it every 500 ms.
    readingTimer_->start();
}

void SelectionDialog::updateReadingDisplay()
{
    const Source& s = source();
    const bool stored = firstPageStored();
    // Page by page, the fixed page number is shown once the first page is stored; otherwise the
    // current page is shown.
    int32_t number = s.request.doc.CurrentPage;
    if (s.request.pageByPage != 0 && stored)
        number = s.request.doc.FixedPage;
    // The status never moves backwards: values of zero or less, and values below the last one
    // shown, are ignored. For example, 1, 2, 1 shows 1 and then 2.
    if (number <= 0 || number < lastStatusPage_)
        return;
    lastStatusPage_ = number;
    status_->setText(readingStatus(number, stored));
}

void SelectionDialog::setControlsEnabled(bool enabled)
{
    QWidget* current = pages_->currentWidget();
    // Only the shown page's buttons and lists change, so fields such as the password entry keep
    // their state.
    for (QWidget* w : current->findChildren<QWidget*>())
        if (qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QListWidget*>(w) != nullptr)
            w->setEnabled(enabled);
    // When the controls are enabled again on the mailbox page, the rule that an empty list has no
    // Import, Delete or list is applied again.
    if (!enabled || page() != DialogPage::mailbox)
        return;
    const bool any = documentList_->count() > 0;
    documentList_->setEnabled(any);
    findChild<QPushButton*>(QStringLiteral("id4105"))->setEnabled(any);
    findChild<QPushButton*>(QStringLiteral("id4107"))->setEnabled(any);
    if (any)
        documentList_->setFocus();
    else
        findChild<QPushButton*>(QStringLiteral("id4118"))->setFocus();
}

void SelectionDialog::stopReading()
{
    readingTimer_->stop();
}

void SelectionDialog::deleteDocuments()
{
    Source& s = source();
    // The selection is taken before the question, and nothing is deleted unless the user answers
    // yes to text 432.
    const QList<QListWidgetItem*> selected = documentList_->selectedItems();
    if (selected.isEmpty() || !messageBox(text(2), text(432), true))
        return;
    int32_t r = SCN_OK;
    {
        DriverSession session;
        r = session.result;
        // Deleting stops at the first failure; documents after it in the selection are left on the
        // scanner.
        for (const QListWidgetItem* item : selected) {
            if (r != SCN_OK || gDriver.docDelete == nullptr)
                break;
            s.request.doc = records_[static_cast<size_t>(item->data(Qt::UserRole).toInt())];
            r = gDriver.docDelete(&s.request);
        }
    }
    if (r != SCN_OK)
        showResultMessage(r);
    // The list is read again even after a failure, so it shows what the scanner still holds.
    refreshDocuments();
}

void SelectionDialog::refreshDocuments()
{
    const int32_t r = listDocuments();
    if (r != SCN_OK)
        showResultMessage(r);
    // After a failed listing the page shows the records of the last successful one.
    showMailboxPage();
}

void SelectionDialog::editSettings()
{
    // Accepted settings can change the columns and widths, so the list is built again.
    if (runSettingsDialog(this) == QDialog::Accepted)
        showMailboxPage();
}

void SelectionDialog::editOptions()
{
    // The options change how scanners are found, so the list is searched again.
    if (runOptionsDialog(this) == QDialog::Accepted)
        refreshScanners();
}

void SelectionDialog::showHelpPage()
{
    // The reading page has no help button, so any page other than the scanner list and the
    // password page uses the mailbox help.
    const int context = page() == DialogPage::scannerList ? kHelpScannerList
                        : page() == DialogPage::password  ? kHelpPassword
                                                          : kHelpMailbox;
    boxview::showHelp(*settings_, context);
}

void SelectionDialog::showVersion()
{
    boxview::VersionTexts texts;
    // The caption is the version entry's text without its '&' mnemonic marks and without a
    // trailing "...".
    texts.caption = text(kVersionItem).remove(u'&');
    if (texts.caption.endsWith(QStringLiteral("...")))
        texts.caption.chop(3);
    texts.product = stringText(2);
    texts.version = dialogText("Version", "VER_STRING");
    texts.homepage = QString::fromStdString(dialogText("Version", "HomepageUrl"));
    boxview::VersionDialog dialog(this, texts);
    dialog.setObjectName(QStringLiteral("VersionDlg"));
    dialog.exec();
}

void SelectionDialog::reject()
{
    // Escape and the window's close button go through end(), so a read in progress is confirmed
    // before it is cancelled.
    end();
}

void SelectionDialog::end()
{
    Source& s = source();
    // Outside a running transfer on the reading page, end() closes the dialog at once.
    const bool reading =
        page() == DialogPage::reading && (s.state == kTransferReady || s.state == kTransferring);
    if (!reading) {
        stopReading();
        endNow();
        return;
    }
    // Between two pages nothing is being read and the rest of the import is simply not done;
    // while a page is read, cancelling may delete files kept on the scanner.  The user confirms.
    if (cancelAsked_)
        return;
    // This is copied before the question, because the pump that set it may finish while the box is
    // open.
    const bool betweenPages = gAtEndOfTransfer;
    cancelAsked_ = true;
    const bool yes =
        betweenPages
            ? messageBox(text(837), text(838), true)
            : messageBox(QStringLiteral("Abbruch des Dateiimports"),
                         QStringLiteral("Wird der Dateiimport abgebrochen, werden auf \ndem Scanner "
                                        "gespeicherte Dateien u. U. gelöscht. \nTrotzdem abbrechen?"),
                         true);
    cancelAsked_ = false;
    if (!yes)
        return;
    // The next MSG_ENDXFER ends the rest.
    s.cancelRequested = true;
    s.documents.clear();
    if (!betweenPages && gDriver.cancel != nullptr)
        gDriver.cancel();
}

void SelectionDialog::endNow()
{
    Source& s = source();
    // The application hears once that the source wants to close, however many ends follow.
    if (s.endRequested)
        return;
    s.pending = 0;
    s.pageIndex = 0;
    s.documents.clear();
    stopReading();
    if (gDriver.cancel != nullptr)
        gDriver.cancel();
    // Both flags are set before hide(), so callbacks from the hide see the source ending.
    s.cancelRequested = true;
    s.endRequested = true;
    hide();
    // Inside a library wait the hand-back and the close request are not sent from here.
    if (!boxview::insideLibraryWait()) {
        handBack(0);
        notifyCloseDSReq();
    }
}

// ----- the dialog's life -----------------------------------------------------------------------

namespace
{

// Keeps the loaded library that holds `code` in memory for the life of the process.
void pinLibraryOf(void* code)
{
    Dl_info library{};
    // RTLD_NOLOAD only finds a library that is already loaded, and RTLD_NODELETE keeps it mapped
    // after its last dlclose. The extra reference is never released.
    if (dladdr(code, &library) != 0 && library.dli_fname != nullptr)
        dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Whether Qt's widgets run on this thread.
bool onQtWidgetThread()
{
    // Widgets need a QApplication, not only a QCoreApplication, and the thread of that
    // application.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

void keepQtLoaded()
{
    // Pins the library that holds qVersion, which keeps Qt loaded for the life of the process.
    pinLibraryOf(reinterpret_cast<void*>(&qVersion));
}

bool openDialog()
{
    if (QCoreApplication::instance() == nullptr) {
        // An application without Qt: the source runs its own on the application's thread.  It
        // lives as long as the process: Qt cannot be torn down from an exit handler, and this
        // library stays loaded so that its code outlives an unload by the manager.
        static int argc = 1;
        // The argument storage is static, because QApplication keeps references to argc and argv
        // for as long as it lives.
        static char name[] = "scansource";
        static char* argv[] = {name, nullptr};
        // Qt takes the environment's locale for the whole process; the application keeps its own.
        const std::string locale = std::setlocale(LC_ALL, nullptr);
        // The static is built once. Later calls find QCoreApplication::instance() already set and
        // skip this block.
        static QApplication* application = new QApplication(argc, argv);
        (void)application;
        // The application's locale, saved before Qt started, is put back.
        std::setlocale(LC_ALL, locale.c_str());
        pinLibraryOf(reinterpret_cast<void*>(&openDialog));
    }
    // A call from another thread, or with an application that has only a core application, returns
    // false without building a dialog.
    if (!onQtWidgetThread())
        return false;
    // Any earlier dialog is destroyed first, with its pump, so at most one dialog exists at a
    // time.
    closeDialog();
    gDialog = std::make_unique<SelectionDialog>();
    // Driver waits on this thread keep the dialog's animation and buttons alive.
    boxview::installQtPump();
    // The dialog is shown before start(), so start's messages have their parent window and the
    // driver waits can pump it.
    gDialog->show();
    if (!gDialog->start())
        gDialog->endNow();
    else
        gDialog->placeWindow();
    return true;
}

bool askCancelFromWaitingInput()
{
    // With no visible dialog, or a cancel already requested, no events are pumped and the current
    // answer is returned.
    if (gDialog == nullptr || !gDialog->isVisible() || source().cancelRequested)
        return source().cancelRequested;
    gAtEndOfTransfer = true;
    // Pumping here lets a click on Cancel reach end(), which sees gAtEndOfTransfer set and asks
    // the short question.
    QCoreApplication::processEvents();
    gAtEndOfTransfer = false;
    return source().cancelRequested;
}

void closeDialog()
{
    if (gDialog == nullptr)
        return;
    // The pump is removed before the dialog it serves is destroyed.
    boxview::removeQtPump();
    gDialog.reset();
}

namespace
{

// Brings the dialog forward whenever the disabled application window is activated.
class ApplicationWatch : public QObject
{
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only WindowActivate matters here, and only while the dialog is visible.
        if (event->type() == QEvent::WindowActivate && gDialog != nullptr && gDialog->isVisible()) {
            // A dialog of the dialog's own (settings, options, a question) stays on top.
            QWidget* front = QApplication::activeModalWidget();
            // If no modal dialog is in front, or the activated window itself is the modal one, the
            // selection dialog is raised.
            if (front == nullptr || front == watched)
                front = gDialog.get();
            front->raise();
            front->activateWindow();
        }
        // Returning false lets the activation go on as usual; the filter only raises a window.
        return false;
    }
};

// A QPointer, so a disabled window that is destroyed reads as null and is not enabled again.
QPointer<QWidget> gDisabledWindow;
std::unique_ptr<ApplicationWatch> gApplicationWatch;

bool isApplicationWindow(const QWidget* w)
{
    // Application windows are visible top-level windows or dialogs other than the selection dialog
    // itself.
    return w != nullptr && w != gDialog.get() && w->isWindow() && w->isVisible() &&
           (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog);
}

} // namespace

void disableApplication(const void* parent)
{
    // A window disabled earlier is enabled again first, so at most one window is disabled and
    // watched.
    enableApplication();
    if (!onQtWidgetThread())
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto firstWindow = [&](auto matches) -> QWidget* {
        for (QWidget* w : windows)
            if (isApplicationWindow(w) && matches(w))
                return w;
        return nullptr;
    };
    // The window the application named, by its native id (its address is compared as well, for
    // an application that hands over its widget).
    const auto named = [parent](const QWidget* w) {
        // The handle is matched against the native window id and also against the widget's
        // address.
        return parent != nullptr &&
               (w->internalWinId() == reinterpret_cast<WId>(parent) || static_cast<const void*>(w) == parent);
    };
    // The search order is: the active application window, then the window named by `parent`, then
    // the first application window at all.
    QWidget* target = QApplication::activeWindow();
    if (!isApplicationWindow(target))
        target = firstWindow(named);
    if (target == nullptr)
        target = firstWindow([](const QWidget*) { return true; });
    if (target == nullptr)
        return;
    target->setEnabled(false);
    gDisabledWindow = target;
    gApplicationWatch = std::make_unique<ApplicationWatch>();
    target->installEventFilter(gApplicationWatch.get());
}

void enableApplication()
{
    if (gDisabledWindow != nullptr) {
        // The filter is removed before the watch object is destroyed below.
        gDisabledWindow->removeEventFilter(gApplicationWatch.get());
        gDisabledWindow->setEnabled(true);
    }
    gDisabledWindow = nullptr;
    gApplicationWatch.reset();
}

QWidget* disabledApplicationWindow()
{
    // Null when nothing is disabled or when the disabled window has been destroyed.
    return gDisabledWindow.data();
}

bool dialogOpen()
{
    return gDialog != nullptr;
}

SelectionDialog* selectionDialog()
{
    return gDialog.get();
}

void processDialogEvents()
{
    // Without an application object there are no events to process, so this does nothing.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents();
}

bool dialogProcedure(uint32_t message, uintptr_t wParam)
{
    constexpr uint32_t kCommand = 0x0111, kSystemCommand = 0x0112, kEnd = 1125, kUpdateReading = 1224,
                       kDisable = 28674, kEnable = 28675;
    constexpr uint32_t kRefreshList = 24577, kEndCommand = 4103, kImportNext = 4105;
    // Each message goes to the dialog's own commands; with no dialog, every message returns false,
    // meaning not handled.
    SelectionDialog* dialog = gDialog.get();
    if (dialog == nullptr)
        return false;
    switch (message) {
    case kCommand:
        // The command id is in the low 16 bits of wParam.
        switch (wParam & 0xFFFF) {
        case kRefreshList:
            dialog->command(DialogCommand::refresh);
            return true;
        case kEndCommand:
            dialog->command(DialogCommand::end);
            return true;
        case kImportNext:
            dialog->command(DialogCommand::importNext);
            return true;
        default:
            return false;
        }
    case kEnd:
        dialog->command(DialogCommand::end);
        return true;
    case kSystemCommand:
        // The low four bits are masked off before comparing, so for example wParam 0x5103 still
        // matches kVersionCommand 0x5100.
        if ((wParam & 0xFFF0) != kVersionCommand)
            return false;
        dialog->showVersion();
        return true;
    case kUpdateReading:
        dialog->updateReadingDisplay();
        return true;
    case kDisable:
    case kEnable:
        // The same case serves both messages: kEnable enables the controls and kDisable disables
        // them.
        dialog->setControlsEnabled(message == kEnable);
        return true;
    default:
        return false;
    }
}

void setMessageBoxHook(MessageBoxHook hook)
{
    gMessageBoxHook = std::move(hook);
}

bool messageBox(const QString& caption, const QString& text, bool question)
{
    // A hook, when set, answers every message and question, and no box is shown.
    if (gMessageBoxHook)
        return gMessageBoxHook(caption, text, question);
    if (question)
        return QMessageBox::question(gDialog.get(), caption, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    QMessageBox::information(gDialog.get(), caption, text);
    // An information box always returns true.
    return true;
}

} // namespace scansource
