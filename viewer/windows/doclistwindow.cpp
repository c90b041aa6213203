// doclistwindow.cpp - the document list window.
#include "doclistwindow.h"

#include "importer.h"
#include "results.h"
#include "settings.h"

#include <QEventLoop>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace boxview
{

namespace
{

// Read by startPolling only, so a new value from setMinuteMs changes the interval from the next
// start on; a polling timer already running keeps its interval.
int minuteMs = 60000;
// Delay of the single-shot first fill after the window is first shown.
constexpr int kFirstFillMs = 10;
// One animation frame per second while the minimized window signals new documents.
constexpr int kAnimationMs = 1000;

// The list's fixed-pitch font: face string 897, size string 881 in points.
QFont listFont()
{
    const std::string face = viewerText(897);
    const std::string size = viewerText(881);
    // The system fixed-pitch font is the result whenever either string is empty.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (face.empty() || size.empty())
        return font;
    // The configured face comes first, with the system fixed font's family kept as a fallback if
    // the face is not installed.
    font.setFamilies({QString::fromStdString(face), font.family()});
    // A size that is not a number gives 0 from atoi and is raised to 1 point.
    font.setPointSize(std::max(1, std::atoi(size.c_str())));
    font.setWeight(QFont::Normal);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

// Numeric columns (number, date, pages) are right-aligned, the paper size is centred, and every
// other column is left-aligned.
Qt::Alignment cellAlignment(Column column)
{
    switch (column) {
    case Column::Number:
    case Column::Date:
    case Column::Pages:
        return Qt::AlignRight | Qt::AlignVCenter;
    case Column::PaperSize:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

// Sets the interval unit for every window in the program, since the value is file-wide.
void DocumentListWindow::setMinuteMs(int ms)
{
    minuteMs = ms;
}

// The documents passed in are shown by the first fill without a new fetch; later refreshes replace
// them.
DocumentListWindow::DocumentListWindow(ViewerContext& context, WindowServices& services, WindowRect& rect,
                                       const DeviceEntry& device, int32_t box, std::string password,
                                       std::vector<DocumentEntry> documents, QWidget* parent)
    : SequenceWindow(context, services, rect, 2, help_context::kDocumentList, &device_, parent),
      device_(device), box_(box), password_(std::move(password)), documents_(std::move(documents)),
      paperNames_(context.settings)
{
    setObjectName(QStringLiteral("id28930"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    auto label = [this](int id, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QStringLiteral("id%1").arg(id));
        return l;
    };
    scannerName_ = label(20500, QString::fromStdString(device_.displayName));
    boxNumber_ = label(20501, QString::number(box_));
    // One top-level item per document row; columns start at 1 because column 0 holds only the
    // first character of the formatted row.
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("id8194"));
    list_->header()->setObjectName(QStringLiteral("id29184"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setAllColumnsShowFocus(true);
    list_->setFont(listFont());
    list_->header()->setFont(list_->font());
    list_->header()->setSectionsMovable(false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    import_button_ = makeButton(4105, QStringLiteral("&Importieren"));
    delete_ = makeButton(4107, QStringLiteral("&Löschen"));
    refresh_ = makeButton(29185, QStringLiteral("&Aktualisieren"));
    change_ = makeButton(4101, QStringLiteral("Scanner &wechseln"));
    settings_ = makeButton(4113, QStringLiteral("&Einstellung..."));
    close_ = makeButton(4103, QStringLiteral("&Schließen"));
    help_ = makeButton(4104, QStringLiteral("&Hilfe"));
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("id5122"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* top = new QGridLayout;
    top->addWidget(label(20481, QStringLiteral("Scanner:")), 0, 0);
    top->addWidget(scannerName_, 0, 1);
    top->addWidget(change_, 0, 2);
    top->addWidget(label(20482, QStringLiteral("Mailbox-Nr.:")), 1, 0);
    top->addWidget(boxNumber_, 1, 1);
    top->addWidget(settings_, 1, 2);
    top->setColumnStretch(1, 1);
    auto* commands = new QHBoxLayout;
    commands->addWidget(import_button_);
    commands->addWidget(delete_);
    commands->addWidget(refresh_);
    commands->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close_);
    bottom->addWidget(help_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list_, 1);
    layout->addLayout(commands);
    layout->addWidget(line);
    layout->addLayout(bottom);

    // The column layout below needs the view settings and device traits, so these must be read
    // first.
    view_ = readViewSettings(context_.settings);
    import_ = readImportSettings(context_.settings);
    traits_ = readDeviceTraits(context_.settings, device_.deviceType);
    // The count of audio outputs is taken once; notifyNewDocuments plays a sound file only if it
    // was above zero.
    audioOutputs_ = services_.audioOutputs ? services_.audioOutputs() : 0;
    layoutColumns();

    // The first fill runs from the event loop after firstShown starts this timer, with controls
    // disabled while it runs; polling starts only when it has finished.
    firstFill_ = new QTimer(this);
    firstFill_->setObjectName(QStringLiteral("timerE000"));
    firstFill_->setSingleShot(true);
    firstFill_->setInterval(kFirstFillMs);
    connect(firstFill_, &QTimer::timeout, this, [this] {
        setControlsEnabled(false);
        fillList();
        setControlsEnabled(true);
        startPolling();
    });
    // Interval is set by startPolling; each tick runs poll, which stops this timer while it works.
    polling_ = new QTimer(this);
    polling_->setObjectName(QStringLiteral("timerE001"));
    connect(polling_, &QTimer::timeout, this, [this] { poll(); });
    animation_ = new QTimer(this);
    animation_->setObjectName(QStringLiteral("timerE002"));
    animation_->setInterval(kAnimationMs);
    connect(animation_, &QTimer::timeout, this, [this] { animate(); });

    // Refresh fetches again without counting as polling and without automatic import.
    connect(refresh_, &QPushButton::clicked, this, [this] { command([this] { refresh(false, false); }); });
    connect(import_button_, &QPushButton::clicked, this, [this] { importSelected(); });
    connect(delete_, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(settings_, &QPushButton::clicked, this, [this] { runSettings(); });
    // Polling is stopped before the window closes, so no tick can fetch for a window that is
    // ending.
    connect(change_, &QPushButton::clicked, this, [this] {
        stopPolling();
        setControlsEnabled(false);
        done(kChangeScanner);
    });
    connect(close_, &QPushButton::clicked, this, [this] {
        stopPolling();
        setControlsEnabled(false);
        done(kCloseViewer);
    });
    connect(help_, &QPushButton::clicked, this, [this] { showHelp(); });
    connect(list_, &QTreeWidget::itemActivated, this, [this] { makeDefault(refresh_); });
    // Controls stay disabled until the first fill has run.
    setControlsEnabled(false);
}

void DocumentListWindow::firstShown()
{
    firstFill_->start();
}

// Polling is restarted from a full interval after each command, so the next automatic fetch comes
// one whole interval after the command ends.
template <typename Body> void DocumentListWindow::command(Body body)
{
    stopPolling();
    setControlsEnabled(false);
    body();
    setControlsEnabled(true);
    startPolling();
}

// busy_ is the inverse of the enabled state, so busy() reports true exactly while a command or
// poll runs.
void DocumentListWindow::setControlsEnabled(bool on)
{
    busy_ = !on;
    setAboutEnabled(on);
    for (QWidget* w : std::initializer_list<QWidget*>{list_, refresh_, change_, settings_, close_, help_})
        w->setEnabled(on);
    // Import and Delete need at least one row; with an empty list they stay disabled even when the
    // rest is enabled.
    const bool rows = list_->topLevelItemCount() > 0;
    import_button_->setEnabled(on && rows);
    delete_->setEnabled(on && rows);
    list_->setFocus();
    // Every call returns focus to the list and makes Refresh the default button.
    makeDefault(refresh_);
}

void DocumentListWindow::startPolling()
{
    // The interval setting counts minutes; e.g. 5 with the default 60000 ms gives a 300000 ms
    // timer.
    polling_->start(view_.interval * minuteMs);
}

void DocumentListWindow::stopPolling()
{
    polling_->stop();
}

void DocumentListWindow::layoutColumns()
{
    // Rebuilds the header and clears the list, so a fillList must follow before rows are shown
    // again.
    columns_ = effectiveColumns(view_, traits_);
    header_ = headerLine(columns_);
    const QFontMetrics metrics(list_->font());
    // All widths are measured in the width of a 'w' in the list's fixed-pitch font.
    const int c = metrics.horizontalAdvance(QLatin1Char('w'));
    QStringList labels{QString()};
    // Column 0 is the narrow marker column, two characters wide.
    std::vector<int> widths{2 * c};
    std::vector<Column> shown;
    int total = 2 * c;
    for (int i = 0; i < kColumnCount; ++i) {
        if (!columns_[i].shown)
            continue;
        const auto column = static_cast<Column>(i);
        shown.push_back(column);
        labels << columnHeaderText(column);
        // A column is as wide as its setting says, but never cuts its header, nor a type name,
        // which the list would otherwise only show in part.
        int width = std::max((columns_[i].width + 1) * c, metrics.horizontalAdvance(labels.back()) + 3 * c);
        if (column == Column::Type)
            for (int32_t type = kDocScan; type <= kDocEmail; ++type)
                width = std::max(width, metrics.horizontalAdvance(typeName(type)) + 2 * c);
        widths.push_back(width);
        total += widths.back();
    }
    list_->clear();
    list_->setColumnCount(static_cast<int>(labels.size()));
    list_->setHeaderLabels(labels);
    list_->header()->setToolTip(header_);
    list_->setProperty("headerLine", header_);
    for (size_t k = 0; k < widths.size(); ++k)
        list_->setColumnWidth(static_cast<int>(k), widths[k]);
    // Header item index is k + 1 because column 0 has no label; the pages header is right-aligned,
    // all others centred.
    for (size_t k = 0; k < shown.size(); ++k)
        list_->headerItem()->setTextAlignment(
            static_cast<int>(k + 1), shown[k] == Column::Pages ? Qt::AlignRight | Qt::AlignVCenter
                                                               : Qt::AlignHCenter | Qt::AlignVCenter);
    // The list gets exactly the columns' width plus its frame, the always-on vertical scroll bar
    // and 3 pixels, so no horizontal scroll bar is needed.
    const int listWidth =
        total + 2 * list_->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 3;
    list_->setFixedWidth(listWidth);
    // Only the height of the window can change: the width follows the columns.
    const int margins = layout()->contentsMargins().left() + layout()->contentsMargins().right();
    // The window is never narrower than its own minimum hint, so the buttons still fit with few or
    // narrow columns.
    setFixedWidth(std::max(listWidth + margins, minimumSizeHint().width()));
    setMinimumHeight(minimumSizeHint().height());
    setMaximumHeight(QWIDGETSIZE_MAX);
}

void DocumentListWindow::fillList()
{
    list_->clear();
    // rows_ points into documents_ and lists only the types in the view's type mask; any
    // replacement of documents_ must be followed by this fill before rows_ is read again.
    rows_ = orderedRows(documents_, view_.typeMask);
    for (size_t r = 0; r < rows_.size(); ++r) {
        const DocumentEntry& entry = *rows_[r];
        const RowTexts texts{typeName(entry.type), paperNames_.name(entry.paperSize, device_.deviceType),
                             compressionName(entry.compression, traits_.rawForUncompressed)};
        // The whole formatted line is kept under kRowTextRole, while the cells get its parts
        // trimmed of padding.
        const QString text = formatRow(entry, columns_, texts);
        auto* item = new QTreeWidgetItem;
        item->setText(0, text.left(1));
        int k = 1;
        for (const RowCell& cell : rowCells(entry, columns_, texts)) {
            item->setText(k, cell.text.trimmed());
            item->setTextAlignment(k, cellAlignment(cell.column));
            ++k;
        }
        item->setData(0, kRowTextRole, text);
        list_->addTopLevelItem(item);
    }
    // After each fill the first row is current and selected, so a previous selection is not kept.
    if (list_->topLevelItemCount() > 0) {
        list_->setCurrentItem(list_->topLevelItem(0));
        list_->topLevelItem(0)->setSelected(true);
    }
    list_->setFocus();
}

bool DocumentListWindow::isRowSelected(int row) const
{
    return list_->topLevelItem(row)->isSelected();
}

// NoUpdate moves the current item without changing which rows are selected.
void DocumentListWindow::setRowSelected(int row, bool selected)
{
    QTreeWidgetItem* item = list_->topLevelItem(row);
    item->setSelected(selected);
    if (selected)
        list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
}

void DocumentListWindow::clearRowSelection()
{
    list_->clearSelection();
}

void DocumentListWindow::refresh(bool fromPolling, bool automaticImport)
{
    std::vector<DocumentEntry> fetched;
    // Fetches into a fresh vector, so documents_ and rows_ stay untouched if the fetch fails.
    const uint32_t rc = context_.access.fetchDocuments(device_, box_, password_, fetched);
    if (rc != code::kSuccess) {
        context_.reporter.report(this, rc);
        return; // the current rows stay
    }
    // Compared with rows_ before documents_ is replaced, because rows_ still points into the old
    // documents; only polling triggers the notice.
    if (fromPolling && hasNewDocument(fetched, rows_, view_.typeMask))
        notifyNewDocuments();
    documents_ = std::move(fetched);
    fillList();
    // Automatic import runs on a non-empty list only, and only when the program supplies an
    // importAll service.
    if (list_->topLevelItemCount() > 0 && automaticImport && services_.importAll)
        afterImport(services_.importAll(*this), fromPolling);
}

void DocumentListWindow::afterImport(uint32_t lastResult, bool fromPolling)
{
    // The import's last result decides whether the list is fetched again at all.
    if (!refreshAfterImport(lastResult))
        return;
    // Some scanners need a moment before their list shows the import; the window keeps painting.
    if (const uint32_t ms = delayBeforeRefreshMs(context_.settings, device_.deviceType); ms > 0) {
        QEventLoop wait;
        QTimer::singleShot(static_cast<int>(ms), &wait, &QEventLoop::quit);
        // The nested loop keeps repaints and timers running but ignores clicks and keys until the
        // device's delay has passed.
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Automatic import is off here, so a refresh after an import never starts another import.
    refresh(fromPolling, false);
}

void DocumentListWindow::notifyNewDocuments()
{
    // Restarting at counter 1 makes the first frame shown the top icon, one second after the
    // notice.
    if (isMinimized() && view_.animation) {
        animation_->stop();
        animationCounter_ = 1;
        animation_->start();
    }
    if (!view_.sound)
        return;
    // A sound file is tried only with an audio output and a playSound service; if it is not
    // played, the system beep is the fallback when a beep service exists.
    const bool played = audioOutputs_ > 0 && services_.playSound &&
                        services_.playSound(QString::fromStdString(view_.soundFile));
    if (!played && services_.beep)
        services_.beep();
}

void DocumentListWindow::poll()
{
    // Polling is stopped before the fetch, so a slow fetch or import cannot have a second tick
    // queued behind it.
    stopPolling();
    setControlsEnabled(false);
    ErrorReporter& reporter = context_.reporter;
    // Errors during the fetch and automatic import are reported as unattended, with the device's
    // product name, the box and document number 0; the flag is cleared afterwards.
    reporter.setUnattended(true);
    reporter.setUnattendedProductName(device_.productName);
    reporter.setUnattendedBoxNumber(box_);
    reporter.setUnattendedDocumentNumber(0);
    // Automatic import runs only when the save mode is kSaveAutomatic.
    refresh(true, view_.saveMode == kSaveAutomatic);
    reporter.setUnattended(false);
    setControlsEnabled(true);
    startPolling();
}

void DocumentListWindow::animate()
{
    static const ViewerIcon frames[] = {ViewerIcon::Top, ViewerIcon::Middle, ViewerIcon::Bottom};
    // The counter runs 1, 2, 3, 1 …, showing the top, middle and bottom icons in turn: counter 3
    // gives frames[2], then 3 % 3 + 1 = 1.
    setWindowIcon(viewerIcon(frames[(animationCounter_ - 1) % 3]));
    animationCounter_ = animationCounter_ % 3 + 1;
    update();
}

void DocumentListWindow::changeEvent(QEvent* event)
{
    // The base class sees every change first; only a change out of the minimized state leads to
    // restoreWindow.
    SequenceWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if ((change->oldState() & Qt::WindowMinimized) && !isMinimized())
        restoreWindow();
}

void DocumentListWindow::restoreWindow()
{
    // Only between commands: a restore while an import runs leaves the list alone.
    if (!polling_->isActive())
        return;
    // Counter 0 marks the animation as stopped, and the application icon replaces the animated
    // one.
    animation_->stop();
    animationCounter_ = 0;
    setControlsEnabled(false);
    setWindowIcon(viewerIcon(ViewerIcon::Application));
    update();
    // A fetch on restore happens only when the window-open update setting is non-zero; it may
    // import automatically under the same save-mode rule as polling.
    if (context_.settings.number(Key::WindowOpenUpdateFlag) != 0) {
        stopPolling();
        refresh(false, view_.saveMode == kSaveAutomatic);
        startPolling();
    }
    setControlsEnabled(true);
}

void DocumentListWindow::importSelected()
{
    // Focus is put back on the widget focused before the command only when nothing was imported;
    // after an import it stays on the list.
    QWidget* focused = focusWidget();
    stopPolling();
    setControlsEnabled(false);
    bool imported = false;
    if (services_.importSelected) {
        // imported tells whether any document was imported; only then does the list get the
        // refresh that follows an import.
        const uint32_t rc = services_.importSelected(*this, imported);
        if (imported)
            afterImport(rc, false);
    }
    setControlsEnabled(true);
    startPolling();
    if (!imported && focused != nullptr)
        focused->setFocus();
}

void DocumentListWindow::deleteSelected()
{
    QWidget* focused = focusWidget();
    stopPolling();
    setControlsEnabled(false);
    // The question text and caption are read from the viewer's strings; without an askYesNo
    // service the answer counts as no.
    const QString text = QString::fromStdString(viewerText(432));
    const QString caption = QString::fromStdString(viewerText(text::kDeleteCaption));
    const bool yes = services_.askYesNo && services_.askYesNo(this, text, caption);
    // On no, the window goes back to its state before the command, focus included, and nothing is
    // deleted.
    if (!yes) {
        setControlsEnabled(true);
        startPolling();
        if (focused != nullptr)
            focused->setFocus();
        return;
    }
    uint32_t rc = code::kSuccess;
    // List row r matches rows_[r] because fillList adds the items in row order.
    for (int r = 0; r < list_->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = list_->topLevelItem(r);
        if (!item->isSelected())
            continue;
        list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        // Each selected row is deleted in turn and deselected on success; the first failure is
        // reported and ends the loop, leaving the remaining rows selected.
        rc = context_.access.deleteDocument(device_, box_, rowEntry(r).number);
        if (rc != code::kSuccess) {
            context_.reporter.report(this, rc);
            break;
        }
        item->setSelected(false);
    }
    // The result of the last deletion decides whether the list is fetched again.
    if (!isNoRefreshCode(rc))
        refresh(false, false);
    setControlsEnabled(true);
    startPolling();
}

void DocumentListWindow::runSettings()
{
    QWidget* focused = focusWidget();
    stopPolling();
    setControlsEnabled(false);
    // The dialog edits copies, so a cancelled dialog leaves the view settings untouched.
    ViewSettings view = view_;
    ImportSettings import = import_;
    bool refreshed = false;
    const int rc = services_.runSettings ? services_.runSettings(this, view, import, device_) : 0;
    // The view settings are taken over and written only when the dialog returns 4177.
    if (rc == 4177) {
        const ViewSettings old = view_;
        view_ = view;
        writeViewSettings(context_.settings, view_);
        // A column counts as changed when it is shown or hidden, or when it stays shown with a new
        // width; width changes of a hidden column are ignored.
        const auto changed = [&](Column c) {
            const ColumnSetting& a = old.column(c);
            const ColumnSetting& b = view_.column(c);
            return a.shown != b.shown || (b.shown && a.width != b.width);
        };
        // Only the name and other-party columns lead to a new column layout here; a type-mask
        // change alone needs only a new fetch.
        if (changed(Column::Name) || changed(Column::OtherParty)) {
            layoutColumns();
            refresh(false, false);
            refreshed = true;
        } else if (old.typeMask != view_.typeMask) {
            refresh(false, false);
            refreshed = true;
        }
    }
    // The import settings are taken over and written whatever the dialog returned.
    import_ = import;
    writeImportSettings(context_.settings, import_);
    setControlsEnabled(true);
    // A refresh leaves focus on the list; otherwise focus goes back to the widget focused before.
    if (!refreshed && focused != nullptr)
        focused->setFocus();
    startPolling();
}

} // namespace boxview
