// progress.h - the import's progress window ("Importieren...") with its cancel button and the
// confirmation that asks before an import is cancelled.
//
// Qt widgets live on the user-interface thread only, and the import runs there too, blocked in
// the client library.  So the progress window is a non-modal dialog of the user-interface thread:
// it stays responsive because the driver's wait loop handles Qt's events (qtpump.h), and "Ja" in
// the confirmation cancels the running retrieval from inside that wait.  The import loop sees the
// cancel flag after the current document.
#pragma once

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <string>

class QLabel;
class QPushButton;

namespace boxview
{

class MailboxAccess;

// Object names by which other code and tests find the windows and their controls.
inline constexpr const char* kProgressName = "DLG_READING";
inline constexpr const char* kProgressCancelName = "id32512"; // "Abbrechen"
inline constexpr const char* kConfirmName = "ID_READCANCEL";
inline constexpr const char* kConfirmYesName = "id1"; // "Ja"
inline constexpr const char* kConfirmNoName = "id2";  // "Nein"

// The confirmation: "Ja" ends it with 0, "Nein" (or closing it) with 1.  It ends only once.
class CancelConfirmation : public QDialog
{
    Q_OBJECT
  public:
    explicit CancelConfirmation(QWidget* parent);
    // Ends the confirmation with the result unless it is already ending.
    void finish(int result);

  protected:
    void reject() override { finish(1); }

  private:
    bool ending_ = false;
};

// The progress window.  Its cancel button asks the confirmation; "Ja" sets the cancel flag, ends
// the window and cancels the running retrieval.
class ProgressWindow : public QDialog
{
    Q_OBJECT
  public:
    ProgressWindow(QWidget* owner, MailboxAccess& access, const std::string& title);
    // Ends the window (and an open confirmation, as "Nein") unless it is already ending.
    void end();
    CancelConfirmation* confirmation() const { return confirmation_; }

  protected:
    // Escape and the window's close button ask, like the cancel button.
    void reject() override { askToCancel(); }

  private:
    void askToCancel();
    void confirmationAnswered(int result);

    MailboxAccess& access_;
    QPushButton* cancel_ = nullptr;
    QPointer<CancelConfirmation> confirmation_;
    bool ending_ = false;
};

// Starts the progress window owned by the document list window and clears the cancel flag,
// unless keepCancel asks to keep it (a window shown again within the same import).  0;
// 0x80000030 while a progress window exists; 0x80000002 when it cannot be made.
uint32_t startProgress(QWidget* owner, MailboxAccess& access, const std::string& title,
                       bool keepCancel = false);
// Ends and removes the progress window; nothing when there is none.
void closeProgress();
// Whether the user confirmed the cancel since the progress window was last started.
bool progressCancelled();
// The progress window while it exists, else null.
ProgressWindow* progressWindow();

} // namespace boxview
