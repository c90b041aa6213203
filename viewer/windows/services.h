// services.h - what the windows of the dialog sequence need from the rest of the viewer: the
// frame's parts, and the dialogs, the import and the sound as replaceable functions, so that the
// windows stay independent of how those are shown and tests can stand in for them.
#pragma once

#include "access.h"
#include "frame.h"
#include "viewoptions.h"

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace boxview
{

class DocumentListWindow;

// The parts of the running viewer every window uses.
struct ViewerContext {
    Settings& settings;
    ErrorReporter& reporter;
    MailboxAccess& access;
    Collaboration* collaboration = nullptr; // null or inactive without a companion program
    std::string title;                      // the title every window shows
    bool collaborating() const { return collaboration != nullptr && collaboration->active(); }
};

struct WindowServices {
    // The version dialog: mode 0 scanner selection, 1 mailbox open, 2 document list.
    std::function<void(QWidget* owner, int mode, const DeviceEntry* device)> showVersion;
    // The help file at a context number.
    std::function<void(int context)> showHelp;
    // The options dialog; 1 after OK.
    std::function<int(QWidget* owner)> runOptions;
    // The settings dialog with copies of the view and import settings; 4177 after OK.
    std::function<int(QWidget* owner, ViewSettings& view, ImportSettings& import, const DeviceEntry& device)>
        runSettings;
    // Yes/No question; true for Yes.
    std::function<bool(QWidget* owner, const QString& text, const QString& caption)> askYesNo;
    // The import of the selected rows (the import button) and of every row (after polling).
    // Return the last result, already reported; imported tells whether anything was attempted.
    std::function<uint32_t(DocumentListWindow& window, bool& imported)> importSelected;
    std::function<uint32_t(DocumentListWindow& window)> importAll;
    // The new-document sound: number of audio outputs, playing a file (false when it cannot be
    // played), and the system's warning beep.
    std::function<int()> audioOutputs;
    std::function<bool(const QString& file)> playSound;
    std::function<void()> beep;
};

// Command ids of the about item.
inline constexpr int kAboutCommand = 0x5100;

// Help contexts of the windows.
namespace help_context
{
inline constexpr int kScannerSelection = 20000;
inline constexpr int kMailboxOpen = 20001;
inline constexpr int kDocumentList = 20002;
} // namespace help_context

} // namespace boxview
