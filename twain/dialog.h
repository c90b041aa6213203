// dialog.h - the document-selection dialog: the user picks a scanner, opens a mailbox, selects
// documents and starts their import, which the application then pulls page by page.  One
// non-modal Qt dialog with four pages on the application's user-interface thread; the entry code
// creates it at MSG_ENABLEDS, feeds it its commands and Qt's events at MSG_PROCESSEVENT and
// destroys it at MSG_DISABLEDS.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <scandrv.h>

#include "source.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace boxview
{
class Settings;
class PaperSizeNames;
} // namespace boxview

namespace scansource
{

class ReadingAnimation;

// The dialog's pages in the order the user meets them.
enum class DialogPage : int { scannerList = 0, password = 1, mailbox = 2, reading = 3 };

class SelectionDialog : public QDialog
{
    Q_OBJECT

  public:
    SelectionDialog();
    ~SelectionDialog() override;

    // The start: driver initialised, lookup service checked, saved login opened, else the scanner
    // list.  False when the dialog ended itself (the source then asks to be closed).
    bool start();
    void command(DialogCommand command);
    DialogPage page() const;

    // The commands of the buttons, by their ids.
    void refreshScanners();  // 4099
    void chooseScanner();    // 4098
    void openMailbox();      // 4100
    void changeScanner();    // 4101, 4102
    void importDocuments();  // 4105
    void deleteDocuments();  // 4107
    void refreshDocuments(); // 4118, 24577
    void editSettings();     // 4113
    void editOptions();      // 4119
    void showHelpPage();     // 4104
    void showVersion();      // the window menu's 0x5100
    void end();              // 4097, 4103, Escape, closing the window
    // Disables the list and the buttons while the application works, or enables them again as the
    // list allows.
    void setControlsEnabled(bool enabled);
    void updateReadingDisplay();
    // Ends the dialog at once: the queue is dropped, the driver cancelled and the application
    // asked to close the source.
    void endNow();
    // Centres the dialog on the screen, or puts it where a companion program asked.
    void placeWindow();

  protected:
    void reject() override;

  private:
    void showPage(DialogPage page);
    // Completes the request for the scanner of this lookup-manager id; its name as the scanner
    // list names it (the registered scanners' names too when `withRegistered`).
    bool resolveScanner(const uint8_t* slmId, bool withRegistered);
    int32_t listDocuments();
    void fillDocumentList();
    void showMailboxPage();
    void showReadingPage();
    void updatePasswordControls();
    // The password page for the resolved scanner; "Kennwort speichern" checked as given, or
    // checked and fixed for an application that must keep its login.
    void showPasswordPage(bool saveChecked);
    void saveLogin();
    void stopReading();
    // The companion program's part: where the dialog starts, the scanner and mailbox it hands
    // over, what the dialog writes back, and the hand-back (1: the companion program chooses the
    // scanner; 0: the source has ended), which signals the companion's event once.
    bool startCollaboration();
    void writeMailboxToCompanion();
    void handBack(int32_t endOption);

    std::unique_ptr<boxview::Settings> settings_;
    std::unique_ptr<boxview::PaperSizeNames> paperNames_;
    QStackedWidget* pages_ = nullptr;
    QListWidget* scannerList_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLineEdit* boxField_ = nullptr;
    QLineEdit* passwordField_ = nullptr;
    QCheckBox* savePassword_ = nullptr;
    QListWidget* documentList_ = nullptr;
    QLabel* mailboxHeader_ = nullptr;
    QLabel* readingHeader_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* status_ = nullptr;
    ReadingAnimation* animation_ = nullptr;
    QTimer* readingTimer_ = nullptr;
    std::vector<ScnRequest> scanners_;
    std::vector<ScnDocInfo> records_; // the open mailbox's documents; a list item's data is its index
    int invalidPasswords_ = 0;
    int32_t lastStatusPage_ = 0;
    bool cancelAsked_ = false;
};

// Creates and shows the dialog, creating the process's QApplication on this thread when the
// application has none.  False when no dialog can be made (another thread owns Qt, or Qt runs
// without widgets); a dialog that ended itself at its start counts as made.
bool openDialog();
// Keeps Qt loaded for the life of the process once the source was loaded: Qt's libraries cannot
// be unloaded cleanly (what they set up when loaded would stay behind unreferenced), and an
// application may unload the source while Qt runs on.
void keepQtLoaded();
void closeDialog();
// At the end of a page with more to come: handles the user's input waiting for the dialog, where a
// press of "Abbrechen" (or Escape) asks whether to cancel.  True when the user said yes.
bool askCancelFromWaitingInput();
// Disables the application's window while the dialog is up: the active window, else the window
// `parent` names (its native id), else the application's first visible window; while disabled,
// its activation brings the dialog (or the dialog's own open dialog) to the front.  Nothing for
// an application without Qt windows.
void disableApplication(const void* parent);
// Enables that window again and removes the watch on it.
void enableApplication();
QWidget* disabledApplicationWindow();
bool dialogOpen();
SelectionDialog* selectionDialog();
// Handles Qt's pending events of the application's thread.
void processDialogEvents();
// The dialog procedure: the commands and messages other code sends the dialog by number; true
// when the message was handled.
bool dialogProcedure(uint32_t message, uintptr_t wParam);

// The dialog's message boxes go through one replaceable sink: caption, text and whether it asks
// yes or no; the answer is true for yes (and for a plain message).  Without a hook a Qt message
// box shows.
using MessageBoxHook = std::function<bool(const QString& caption, const QString& text, bool question)>;
void setMessageBoxHook(MessageBoxHook hook);
bool messageBox(const QString& caption, const QString& text, bool question = false);

} // namespace scansource
