// scannerwindow.cpp - the scanner selection window.
#include "scannerwindow.h"

#include "results.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace boxview
{

namespace
{
// The delay counts from firstShown, not from construction, because the timer starts there. The
// window is on screen with its controls disabled for one second before listDevices runs.
constexpr int kFirstFillDelayMs = 1000;
// The list sorts its items, so a row's position says nothing about which device it shows. Each
// item carries its index into devices_ under this role instead.
constexpr int kDeviceRole = Qt::UserRole; // index into the device list
} // namespace

ScannerSelectionWindow::ScannerSelectionWindow(ViewerContext& context, WindowServices& services,
                                               WindowRect& rect, QWidget* parent)
    : SequenceWindow(context, services, rect, 0, help_context::kScannerSelection, nullptr, parent)
{
    setObjectName(QStringLiteral("id28928"));
    auto* label = new QLabel(QStringLiteral("Name"), this);
    label->setObjectName(QStringLiteral("id20481"));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("id12289"));
    name_->setEnabled(false);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("id8193"));
    // Sorting reorders rows by text as they are added. That is why selectScanner reads the stored
    // index and not the row number.
    list_->setSortingEnabled(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Room for a scanner's name and address; longer names scroll.
    const int chars = fontMetrics().horizontalAdvance(QStringLiteral("w")) * 30;
    // The width is thirty advances of 'w' (at 8 px each, 240 px). The name field gets that width
    // less the label's, so label and field together roughly match the list below them, which spans
    // both columns.
    list_->setMinimumSize(chars, 160);
    name_->setMinimumWidth(chars - label->sizeHint().width());
    select_ = makeButton(4098, QStringLiteral("Scanner auswählen"));
    // Only setControlsEnabled turns this on, and only once the list holds at least one scanner.
    select_->setEnabled(false);
    options_ = makeButton(4119, QStringLiteral("Optionen"));
    refresh_ = makeButton(4099, QStringLiteral("Aktualisieren"));
    cancel_ = makeButton(4097, QStringLiteral("Abbrechen"));
    help_ = makeButton(4104, QStringLiteral("Hilfe"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(name_, 0, 1);
    grid->addWidget(list_, 1, 0, 1, 2);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {select_, options_, refresh_, cancel_})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(help_);
    // The button column spans both grid rows, and the stretch pushes Help to the bottom. Row 1 and
    // column 1 take the extra space, so resizing grows the list.
    grid->addLayout(buttons, 0, 2, 2, 1);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);

    // Copies the current item into the read-only name field. A change to no current item (after
    // clear) leaves the old text, so fillList clears or sets the field itself.
    connect(list_, &QListWidget::currentRowChanged, this, [this] {
        if (QListWidgetItem* item = list_->currentItem())
            name_->setText(item->text());
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { selectScanner(); });
    connect(select_, &QPushButton::clicked, this, [this] { selectScanner(); });
    connect(options_, &QPushButton::clicked, this, [this] { runOptions(); });
    connect(refresh_, &QPushButton::clicked, this, [this] { fillList(); });
    // Cancel calls done directly, not reject. It therefore ends the window even while the about
    // item is disabled, when reject would ignore the request.
    connect(cancel_, &QPushButton::clicked, this, [this] { done(window_result::kCancel); });
    connect(help_, &QPushButton::clicked, this, [this] { showHelp(); });

    // Opening: everything disabled and empty until the first search, one second later.
    firstFill_ = new QTimer(this);
    firstFill_->setSingleShot(true);
    firstFill_->setInterval(kFirstFillDelayMs);
    connect(firstFill_, &QTimer::timeout, this, [this] { fillList(); });
    // Disabling the controls also disables the about item, which makes reject swallow Escape and
    // the close button. Cancel alone is re-enabled, so the window can still be left during the
    // first second.
    setControlsEnabled(false);
    cancel_->setEnabled(true);
    makeDefault(cancel_);
}

void ScannerSelectionWindow::firstShown()
{
    // Only the height can change: the width stays the one the window opens with.
    setFixedWidth(width());
    // setFixedWidth pins both the minimum and maximum width. The height range is then reopened,
    // from the layout's minimum up to Qt's maximum, so the list can be stretched vertically.
    setMinimumHeight(minimumSizeHint().height());
    setMaximumHeight(QWIDGETSIZE_MAX);
    cancel_->setFocus();
    firstFill_->start();
}

void ScannerSelectionWindow::setControlsEnabled(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{list_, options_, refresh_, cancel_, help_})
        w->setEnabled(on);
    // Select follows the other controls but stays off while the list is empty, so Enter on an
    // empty window cannot pick a scanner.
    select_->setEnabled(on && list_->count() > 0);
    setAboutEnabled(on);
}

void ScannerSelectionWindow::fillList()
{
    // Everything stays disabled during listDevices, which runs to completion before this method
    // continues.
    setControlsEnabled(false);
    list_->clear();
    devices_.clear();
    const uint32_t rc = context_.access.listDevices(devices_);
    // A failed search is reported but is not the end. Whatever listDevices left in devices_ is
    // still shown, and an empty result falls through to the empty case below.
    if (rc != code::kSuccess)
        context_.reporter.report(this, rc);
    // With no scanner, the controls come back but Select stays disabled, since the count is 0.
    // Refresh gets the focus and becomes the default, so Enter searches again.
    if (devices_.empty()) {
        name_->clear();
        setControlsEnabled(true);
        refresh_->setFocus();
        makeDefault(refresh_);
        return;
    }
    for (size_t i = 0; i < devices_.size(); ++i) {
        const QString text = QString::fromStdString(devices_[i].displayName);
        auto* item = new QListWidgetItem(text);
        item->setData(kDeviceRole, static_cast<int>(i));
        list_->addItem(item);
    }
    setControlsEnabled(true);
    // After sorting, row 0 is the first scanner by text, not devices_[0]. Its text is copied into
    // the name field directly, whether or not currentRowChanged fires.
    list_->setCurrentRow(0);
    list_->setFocus();
    name_->setText(list_->item(0)->text());
    makeDefault(select_);
}

void ScannerSelectionWindow::selectScanner()
{
    QListWidgetItem* item = list_->currentItem();
    if (item == nullptr)
        return;
    setControlsEnabled(false);
    // The role maps the sorted row back to devices_. chosen_ is overwritten even when the refresh
    // then fails, but only kScannerChosen tells the caller to read it.
    chosen_ = devices_[static_cast<size_t>(item->data(kDeviceRole).toInt())];
    const uint32_t rc = context_.access.refreshDevice(chosen_);
    if (rc != code::kSuccess) {
        context_.reporter.report(this, rc);
        setControlsEnabled(true);
        list_->setFocus();
        makeDefault(select_);
        return;
    }
    done(window_result::kScannerChosen);
}

void ScannerSelectionWindow::runOptions()
{
    // The list is repainted and searched again only when the options service exists and answers 1.
    // Any other answer leaves the list untouched.
    if (services_.runOptions && services_.runOptions(this) == 1) {
        update();
        fillList();
    }
}

void ScannerSelectionWindow::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Handled before QDialog, which would otherwise press the default button. Every other key,
    // Enter outside the list included, still reaches the base class, where Escape ends in reject.
    if (enter && list_->hasFocus()) {
        // Enter on the list picks its scanner, or searches again when it is empty.
        if (list_->count() > 0)
            selectScanner();
        else
            fillList();
        return;
    }
    SequenceWindow::keyPressEvent(event);
}

} // namespace boxview
