// folderdialog.cpp - the save-in folder dialog on QFileDialog.
#include "folderdialog.h"

#include <QFileDialog>

namespace boxview
{
namespace
{
// A function-local static, created on first use; the setter and the dialog runner share this one
// instance.
FolderDialogHook& folderHook()
{
    static FolderDialogHook hook;
    return hook;
}
} // namespace

void setFolderDialogHook(FolderDialogHook hook)
{
    folderHook() = std::move(hook);
}

int runSaveInFolderDialog(QWidget* owner, const std::string& start, std::string& chosen)
{
    // A set hook replaces the whole dialog, and its return value and whatever it writes to chosen
    // are passed on unchanged.
    if (folderHook())
        return folderHook()(owner, start, chosen);
    QFileDialog dialog(owner, QStringLiteral("Speichern in"), QString::fromStdString(start));
    dialog.setObjectName("saveInFolderDialog");
    dialog.setFileMode(QFileDialog::Directory);
    // Keeps Qt's own widget dialog, whose child controls the loop below looks up by object name.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Speichern in:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("&Ordner:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Abbrechen"));
    // Only folders are chosen here: the file type choice has nothing to offer.
    for (const char* name : {"fileTypeCombo", "fileTypeLabel"})
        if (auto* control = dialog.findChild<QWidget*>(name))
            control->hide();
    // Acceptance with nothing selected counts as cancelling; otherwise the first selected path
    // becomes the folder.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return kFolderCancelled;
    chosen = dialog.selectedFiles().constFirst().toStdString();
    return kFolderChosen;
}

} // namespace boxview
