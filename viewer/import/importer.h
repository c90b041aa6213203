// importer.h - the import of documents: takes documents out of the open mailbox and leaves them as
// image files in the import folder, one multi-page TIFF file per document or one folder per
// document with one image file per page, then removes the document's local copy.
#pragma once

#include "access.h"
#include "binding.h"
#include "folderdialog.h"
#include "reporter.h"
#include "settings.h"
#include "viewoptions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace boxview
{

// The rows of the document list as the import visits them (the document list window implements it).
class ImportRows
{
  public:
    virtual ~ImportRows() = default;
    virtual int count() const = 0;
    virtual const DocumentEntry& entry(int row) const = 0;
    virtual bool isSelected(int row) const = 0;
    virtual void setSelected(int row, bool selected) = 0;
    virtual void clearSelection() = 0;
};

// Runs the save-in folder dialog: 1 with the chosen folder, 2 cancelled.
using FolderChooser = std::function<int(QWidget* owner, const std::string& start, std::string& chosen)>;

struct ImportContext {
    const CommonApi& common;
    const ClientApi& client;
    MailboxAccess& access;
    Settings& settings;
    ErrorReporter& reporter;
    std::string title; // the viewer's window title: the recovery finds the window by it
    QWidget* window;   // the document list window: owner of the progress window and reports
    DeviceEntry device;
    int32_t box;
    ViewSettings& view;
    ImportSettings& import;
    FolderChooser chooseFolder;
};

// The import button.  With save mode 0 the save-in folder dialog runs first (on OK the import
// folder becomes the chosen one and the view settings are written; on cancel nothing is imported
// and 1 is returned).  Then the selected rows are imported.  imported: whether the import itself
// ran; the caller refreshes the list only then (and only when refreshAfterImport agrees).
// Returns the last result, already reported.
uint32_t importSelected(ImportContext& ctx, ImportRows& rows, bool& imported);
// Automatic import after a polling refresh: every row, each selected when visited.
uint32_t importAll(ImportContext& ctx, ImportRows& rows);
// One document, in the save way of the import settings, with the recovery of the errors that
// let the import go on.  The document is done when the result is 0.
uint32_t importOneDocument(ImportContext& ctx, const DocumentEntry& entry);
// The base name of a document: the import folder, "/", the name part, the scanner's address,
// the document number and the digits of its date.  0, or 0x80000018 for an unusable folder,
// 0x80000002 / 0x80000003 when memory or disk ran out while testing the name part.
uint32_t buildBaseName(ImportContext& ctx, const DocumentEntry& entry, std::string& base);
// The automatic name part made safe for a file name: blanks trimmed at both ends, control
// characters, octets that are not part of a valid UTF-8 sequence and the forbidden file-name
// characters each replaced by "_".
std::string cleanNamePart(std::string_view text);
// Whether the document list is fetched again after an import that ended with lastResult.
bool refreshAfterImport(uint32_t lastResult);
// How long to wait before that refresh (ms; 0 none): some scanner types need time before their
// list shows the import.
uint32_t delayBeforeRefreshMs(const Settings& settings, int32_t deviceType);

// Where the save-in folder dialog starts: the import folder when it exists, else the documents
// folder, else the installation folder.
std::string folderDialogStart(const CommonApi& common, const std::string& importFolder);

} // namespace boxview
