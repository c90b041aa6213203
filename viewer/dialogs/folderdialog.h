// folderdialog.h - the save-in folder dialog: where imported documents are written.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace boxview
{

inline constexpr int kFolderChosen = 1;
inline constexpr int kFolderCancelled = 2;

// Lets the user choose a folder, starting at `start`.  1 with `chosen` set to the folder, or 2
// when the user cancelled.
int runSaveInFolderDialog(QWidget* owner, const std::string& start, std::string& chosen);

// Replaces the dialog (tests); an empty function restores it.
using FolderDialogHook = std::function<int(QWidget* owner, const std::string& start, std::string& chosen)>;
void setFolderDialogHook(FolderDialogHook hook);

} // namespace boxview
