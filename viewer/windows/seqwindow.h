// seqwindow.h - what the three windows of the dialog sequence share: title, icon, the about item
// in the context menu, the position handed from window to window, the help button, the default
// button following the focus, and the answer to another start of the viewer that asks to bring
// the running one forward.
#pragma once

#include "services.h"

#include <platform/messages.h>

#include <QDialog>
#include <QIcon>

class QAction;
class QPushButton;

namespace boxview
{

// The icons of the program: the application icon and the three frames of the new-document
// animation.
enum class ViewerIcon { Application, Top, Middle, Bottom };
QIcon viewerIcon(ViewerIcon which);

class SequenceWindow : public QDialog
{
    Q_OBJECT

  public:
    // The window closed by the system (its close button or Escape).
    static constexpr int kClosed = 2;

    SequenceWindow(ViewerContext& context, WindowServices& services, WindowRect& rect, int versionMode,
                   int helpContext, const DeviceEntry* device, QWidget* parent = nullptr);
    ~SequenceWindow() override;

    // The about item of the context menu (object name "id20736", command 0x5100).
    QAction* aboutAction() const { return about_; }
    // Runs the window modally; its result.
    int run();
    // Ends the window with a result; it keeps its place for the next window.
    void done(int result) override;

  protected:
    // The first show places the window at the handed-in position, then calls firstShown.
    void showEvent(QShowEvent* event) override;
    // What a window does once it is placed (its size rules, focus, first fill).
    virtual void firstShown() {}
    QPushButton* makeButton(int id, const QString& text);
    // Makes a button the default one (and no other).
    void makeDefault(QPushButton* button);
    void setAboutEnabled(bool on);
    // Escape and the frame's close button: closed by the system, unless a command runs.
    void reject() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showHelp();

    ViewerContext& context_;
    WindowServices& services_;
    WindowRect& rect_;

  private:
    bool placed_ = false;
    static intptr_t procedure(PfWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    void storeRect();

    int versionMode_;
    int helpContext_;
    const DeviceEntry* device_;
    QAction* about_ = nullptr;
    PfWindow marker_ = 0;
};

// Delivers the platform's window messages of the user-interface thread (the requests of another
// start of the viewer) while Qt's loop runs; never while a library call waits in its own loop.
void deliverPlatformMessages();

} // namespace boxview
