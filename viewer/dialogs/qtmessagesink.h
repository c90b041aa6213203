// qtmessagesink.h - the message boxes of the viewer on Qt Widgets: the standard box with an OK
// button, and the error box of unattended mode that closes by itself.
#pragma once

#include "reporter.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace boxview
{

// The error box: the message in a label that grows to fit it, an OK button centred under it,
// and a timer that closes the box when nobody does.
class ErrorBox : public QDialog
{
    Q_OBJECT
  public:
    ErrorBox(QWidget* owner, const QString& message, const QString& caption, int timeoutMs);
    // True when the timer, not the user, closed the box.
    bool closedByTimer() const { return closedByTimer_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

  private:
    QTimer* timer_;
    bool closedByTimer_ = false;
};

// Shows the reporter's boxes with Qt.  Owners that are widgets own the boxes; any other owner
// (or none) gives a box without parent.
class QtMessageSink : public MessageSink
{
  public:
    void showMessage(Owner owner, const std::string& message, const std::string& caption) override;
    void showErrorBox(Owner owner, const std::string& message, const std::string& caption) override;

    // How long the error box stays open without the user; kErrorBoxTimeoutMs unless changed.
    void setErrorBoxTimeout(int milliseconds) { errorBoxTimeoutMs_ = milliseconds; }

  private:
    int errorBoxTimeoutMs_ = kErrorBoxTimeoutMs;
};

// The widget an owner stands for, or null.
QWidget* ownerWidget(Owner owner);

} // namespace boxview
