// seqwindow.cpp - the shared behaviour of the sequence's windows.
#include "seqwindow.h"

#include "qtpump.h"
#include "results.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace boxview
{

namespace
{

// The class name of the platform marker window each SequenceWindow creates; another start looks
// for a window with this class and the title.
constexpr const char* kWindowClass = "QvnViewerWindow";

// A mailbox tray; the animation frames show a sheet dropping into it.
QPixmap drawIcon(ViewerIcon which, int size)
{
    // The icon is drawn on a 32-unit grid and then scaled. For example, size 16 gives s = 0.5, so
    // the tray at (3, 17, 26, 12) covers (1.5, 8.5, 13, 6) pixels.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size / 32.0;
    p.scale(s, s);
    p.setPen(QPen(QColor(30, 60, 110), 1.5));
    p.setBrush(QColor(70, 120, 190));
    p.drawRoundedRect(QRectF(3, 17, 26, 12), 2, 2);
    p.setBrush(QColor(40, 80, 140));
    p.drawRect(QRectF(8, 20, 16, 3));
    // Only the sheet's top changes between icons. The values 2, 7 and 11 move it down towards the
    // tray, whose top edge is at 17, and the application icon uses 8.
    qreal sheetTop = 8;
    switch (which) {
    case ViewerIcon::Application:
        sheetTop = 8;
        break;
    case ViewerIcon::Top:
        sheetTop = 2;
        break;
    case ViewerIcon::Middle:
        sheetTop = 7;
        break;
    case ViewerIcon::Bottom:
        sheetTop = 11;
        break;
    }
    // The sheet is painted after the tray, so it covers the tray where they overlap. For example,
    // the Bottom sheet spans 11 to 23.
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(10, sheetTop, 12, 12));
    p.drawLine(QPointF(12, sheetTop + 4), QPointF(20, sheetTop + 4));
    p.drawLine(QPointF(12, sheetTop + 7), QPointF(20, sheetTop + 7));
    return pixmap;
}

} // namespace

QIcon viewerIcon(ViewerIcon which)
{
    QIcon icon;
    // Four sizes let Qt pick a pixmap close to each size it needs, for title bar or taskbar,
    // without rescaling one image.
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(drawIcon(which, size));
    return icon;
}

SequenceWindow::SequenceWindow(ViewerContext& context, WindowServices& services, WindowRect& rect,
                               int versionMode, int helpContext, const DeviceEntry* device, QWidget* parent)
    : QDialog(parent), context_(context), services_(services), rect_(rect), versionMode_(versionMode),
      helpContext_(helpContext), device_(device)
{
    setWindowTitle(QString::fromStdString(boxview::windowTitle(context_.title)));
    setWindowIcon(viewerIcon(ViewerIcon::Application));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const QString aboutText = QString::fromStdString(viewerText(text::kAboutItem));
    // The about action exists only when its text is non-empty. setAboutEnabled, reject and
    // contextMenuEvent all accept a null about_.
    if (!aboutText.isEmpty()) {
        about_ = new QAction(aboutText, this);
        // arg writes the command in decimal, so the name becomes "id20736", the name tests look
        // up.
        about_->setObjectName(QStringLiteral("id%1").arg(kAboutCommand));
        connect(about_, &QAction::triggered, this, [this] {
            if (services_.showVersion)
                services_.showVersion(this, versionMode_, device_);
        });
        addAction(about_);
    }
    // Another start of the viewer finds this window by its title and asks for it to come forward.
    marker_ = pfCreateWindow(kWindowClass, boxview::windowTitle(context_.title).c_str(), procedure, this,
                             PF_WINDOW_REGISTERED);
}

SequenceWindow::~SequenceWindow()
{
    if (marker_ != 0)
        pfDestroyWindow(marker_);
}

intptr_t SequenceWindow::procedure(PfWindow window, uint32_t message, uintptr_t, intptr_t)
{
    // Messages may reach a marker whose user data is null. Only activation of a known window is
    // handled, and every message returns 0.
    auto* self = static_cast<SequenceWindow*>(pfGetWindowUserData(window));
    if (message == PF_WM_ACTIVATE && self != nullptr) {
        if (self->isMinimized())
            self->showNormal();
        self->raise();
        self->activateWindow();
    }
    return 0;
}

int SequenceWindow::run()
{
    return exec();
}

void SequenceWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // placed_ limits placement to the first show. Later shows, such as restoring from minimised,
    // must not move the window back to the handed-in position.
    if (placed_)
        return;
    placed_ = true;
    // The size is fixed by the layout before moving, and the window moves only when both handed-in
    // edges are set.
    adjustSize();
    if (rect_.left != kNotSet && rect_.top != kNotSet)
        move(rect_.left, rect_.top);
    firstShown();
}

QPushButton* SequenceWindow::makeButton(int id, const QString& text)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("id%1").arg(id));
    button->setAutoDefault(true); // a button that gets the focus becomes the default one
    return button;
}

void SequenceWindow::makeDefault(QPushButton* button)
{
    // findChildren searches all descendants, so exactly the given button ends up as the default.
    // Passing null clears every default.
    for (QPushButton* other : findChildren<QPushButton*>())
        other->setDefault(other == button);
}

void SequenceWindow::setAboutEnabled(bool on)
{
    if (about_ != nullptr)
        about_->setEnabled(on);
}

void SequenceWindow::storeRect()
{
    const QRect frame = frameGeometry();
    rect_.left = frame.left();
    rect_.top = frame.top();
    // QRect's right() and bottom() are inclusive, so +1 stores the exclusive edge. Left 100 with
    // width 300 gives right() 399, stored as 400.
    rect_.right = frame.right() + 1;
    rect_.bottom = frame.bottom() + 1;
}

void SequenceWindow::done(int result)
{
    // The frame is stored before QDialog::done hides the window, so every ending, a cancel
    // included, hands its place to the next window.
    storeRect();
    QDialog::done(result);
}

void SequenceWindow::reject()
{
    // The close button of the frame is the system menu's Close: greyed while a command runs.
    if (about_ != nullptr && !about_->isEnabled())
        return;
    // The system close ends the window with kClosed (2), which the sequence treats like any other
    // result.
    done(kClosed);
}

void SequenceWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // Without an about item there is nothing to offer, so no menu opens. When the item is
    // disabled, the menu shows it greyed.
    if (about_ == nullptr)
        return;
    QMenu menu(this);
    menu.addAction(about_);
    menu.exec(event->globalPos());
}

void SequenceWindow::showHelp()
{
    if (services_.showHelp)
        services_.showHelp(helpContext_);
}

void deliverPlatformMessages()
{
    // While the library waits in its own loop it dispatches these messages itself, so each message
    // is dispatched by one loop only.
    if (insideLibraryWait())
        return; // the library's own loop takes its messages
    PfMessage message;
    // Drains every queued message of the thread, not just one per tick, so a bring-forward request
    // reaches procedure on the marker window.
    while (pfPeekMessage(&message, 0, 0, 0, 1) != 0)
        pfDispatchMessage(&message);
}

} // namespace boxview
