// importer.cpp - the import loop, the two save ways of one document and the recovery that lets an
// import go on after an error the user has been shown.
#include "importer.h"

#include "progress.h"
#include "results.h"

#include <QApplication>
#include <QWidget>
#include <platform/files.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace boxview
{

namespace
{

// The errors after which the document's partial result stays, the error is shown and the import
// goes on.
bool isPartialResult(uint32_t rc)
{
    return rc == code::kRestoration || rc == code::kNotFound || rc == code::kCompression ||
           rc == code::kStoreData;
}

// The errors the recovery handles; every other one stops the import.
bool isRecoverable(uint32_t rc)
{
    return isPartialResult(rc) || rc == code::kInvalidPath;
}

bool fileExists(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

uint32_t fileErrorCode(int error)
{
    if (error == ENOMEM)
        return code::kNoMemory;
    if (error == ENOSPC || error == EDQUOT)
        return code::kDiskFull;
    return code::kInvalidPath;
}

// Renames a finished ".tmp" file to its final name, never replacing a file of that name.  0, or
// the errno of the failure (EEXIST when the final name is taken).
int renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the no-replace rename: a hard link cannot replace either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// Closes the library's session: the close's result when everything before succeeded.
uint32_t closeSession(const ImportContext& ctx, uint32_t rc)
{
    const uint32_t closed = translateClientResult(ctx.client.MbxClose());
    return rc != code::kSuccess ? rc : closed;
}

uint32_t deleteLocalCopy(const ImportContext& ctx, const DocumentEntry& entry)
{
    return translateClientResult(ctx.client.MbxDelLocal(&ctx.device.id, ctx.box, entry.number));
}

// MbxDelLocal where a missing local copy is no error.
uint32_t dropLocalCopy(const ImportContext& ctx, const DocumentEntry& entry)
{
    const uint32_t rc = deleteLocalCopy(ctx, entry);
    return rc == code::kNotFound ? code::kSuccess : rc;
}

// The window whose caption is the viewer's title.
QWidget* findViewerWindow(const std::string& title)
{
    std::string caption = title;
    if (caption.empty())
        caption = viewerText(text::kShortTitle);
    const QString wanted = QString::fromStdString(caption);
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == wanted && widget != progressWindow())
            return widget;
    return nullptr;
}

enum class Answer { Stop, Continue };

// The recovery of an error inside a document: shows it and answers whether the import goes on
// with this document.  A new import folder is asked for after 0x80000018.  rc may be replaced.
Answer recover(ImportContext& ctx, uint32_t& rc)
{
    if (!isRecoverable(rc))
        return Answer::Stop;
    closeProgress();
    QWidget* window = findViewerWindow(ctx.title);
    if (window == nullptr) {
        ctx.reporter.report(nullptr, rc);
        rc = code::kOther;
        return Answer::Stop;
    }
    ctx.reporter.report(window, rc);
    if (rc == code::kInvalidPath) {
        std::string chosen;
        const std::string start = folderDialogStart(ctx.common, ctx.view.importFolder);
        if (!ctx.chooseFolder || ctx.chooseFolder(window, start, chosen) != kFolderChosen) {
            rc = code::kQuiet;
            return Answer::Stop;
        }
        ctx.view.importFolder = trimTrailingSeparators(chosen);
        writeViewSettings(ctx.settings, ctx.view);
    }
    // A cancel the user confirmed while this document ran still ends the import after it.
    if (const uint32_t started = startProgress(ctx.window, ctx.access, ctx.title, true);
        started != code::kSuccess) {
        rc = started;
        return Answer::Stop;
    }
    return Answer::Continue;
}

// All pages in one multi-page TIFF file: N + ".tmp" while retrieving, N + ".tif" when done.
uint32_t importOneFile(ImportContext& ctx, const DocumentEntry& entry)
{
    MailboxAccess& access = ctx.access;
    for (const auto& [option, value] :
         {std::pair{MBX_OPT_TIFF_COMP_BILEVEL, ctx.import.bwCompression},
          std::pair{MBX_OPT_TIFF_COMP_GRAY, ctx.import.colorCompression},
          std::pair{MBX_OPT_TIFF_COMP_COLOUR, ctx.import.colorCompression},
          std::pair{MBX_OPT_JPEG_QUALITY, ctx.import.rate}, std::pair{MBX_OPT_DELETE_LOCAL, 0}})
        if (const uint32_t rc = access.setOption(option, value); rc != code::kSuccess)
            return rc;

    for (;;) {
        std::string base;
        uint32_t rc = buildBaseName(ctx, entry, base);
        if (rc == code::kSuccess) {
            const std::string tmp = base + ".tmp";
            const std::string tif = base + ".tif";
            if (fileExists(tif))
                return code::kSuccess; // imported before: the local copy stays as it is
            const int32_t result =
                ctx.client.MbxGetTiffFile(&ctx.device.id, ctx.box, entry.number, tmp.c_str());
            if (result == MBX_E_EXISTS)
                return code::kSuccess; // the ".tmp" is another import's: it finishes the document
            rc = translateClientResult(result);
            if (rc == code::kSuccess) {
                const int error = renameNoReplace(tmp, tif);
                if (error == 0)
                    return dropLocalCopy(ctx, entry);
                // Nothing is left under the temporary name; the local copy still holds the pages.
                ::unlink(tmp.c_str());
                if (error == EEXIST)
                    return code::kSuccess; // the final file appeared meanwhile: imported already
                rc = fileErrorCode(error);
            } else if (isPartialResult(rc)) {
                // The partial file is kept under its final name and the error shown.
                if (renameNoReplace(tmp, tif) != 0)
                    ::unlink(tmp.c_str());
                if (const uint32_t dropped = dropLocalCopy(ctx, entry); dropped != code::kSuccess)
                    rc = dropped;
            } else {
                ::unlink(tmp.c_str());
            }
        }
        if (recover(ctx, rc) == Answer::Stop)
            return rc;
        if (isPartialResult(rc))
            return code::kSuccess; // shown; the import goes on with the next document
        // 0x80000018: a new import folder was chosen; name the document again there.
    }
}

// Whether the document folder holds page P under any three-character extension but ".tmp"
// (a ".tmp" is a retrieval that never finished).
bool pageExists(const std::string& folder, int32_t page)
{
    char stem[32];
    std::snprintf(stem, sizeof stem, "page-%04ld.", static_cast<long>(page));
    const size_t stemLength = std::strlen(stem);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name.size() == stemLength + 3 && name.substr(0, stemLength) == stem &&
            name.substr(stemLength) != "tmp") {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string pageFileName(const std::string& folder, int32_t page, const char* extension)
{
    char name[32];
    std::snprintf(name, sizeof name, "/page-%04ld%s", static_cast<long>(page), extension);
    return folder + name;
}

const char* extensionOf(int32_t format)
{
    switch (format) {
    case MBX_FORMAT_TIFF:
        return ".tif";
    case MBX_FORMAT_DIB:
        return ".bmp";
    case MBX_FORMAT_JPEG:
        return ".jpg";
    default:
        return "";
    }
}

// Creates the document's folder; an existing folder is fine.
uint32_t makeDocumentFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0777) == 0)
        return code::kSuccess;
    const int error = errno;
    if (error == EEXIST && pfFileKind(folder.c_str()) == PF_FILE_DIRECTORY)
        return code::kSuccess;
    return fileErrorCode(error);
}

// Retrieves one page into the document folder: page-PPPP.tmp, renamed by the written format.
uint32_t importPage(ImportContext& ctx, const DocumentEntry& entry, const std::string& folder, int32_t page)
{
    const std::string tmp = pageFileName(folder, page, ".tmp");
    ::unlink(tmp.c_str()); // left by a retrieval that never finished
    MbxImageInfo info{};
    const uint32_t rc = translateClientResult(
        ctx.client.MbxGetImgFile(&ctx.device.id, ctx.box, entry.number, page, tmp.c_str(), &info));
    // Also after an error: a page the library kept (padded, or the notice page) is shown as it is.
    const std::string target = pageFileName(folder, page, extensionOf(info.ImgFormat));
    if (const int error = renameNoReplace(tmp, target); error != 0 && error != ENOENT) {
        ::unlink(tmp.c_str());
        if (rc == code::kSuccess && error != EEXIST)
            return fileErrorCode(error);
    }
    return rc;
}

// One file per page in the folder N: N + "/page-PPPP" with ".tif", ".bmp" or ".jpg".
uint32_t importPageFiles(ImportContext& ctx, const DocumentEntry& entry)
{
    MailboxAccess& access = ctx.access;
    const int32_t imageFormat = ctx.import.colorCompression == kCompJPEG ? 2 : 1;
    for (const auto& [option, value] :
         {std::pair{MBX_OPT_IMG_FORMAT_BILEVEL, int32_t{MBX_FORMAT_TIFF}},
          std::pair{MBX_OPT_IMG_COMP_BILEVEL, ctx.import.bwCompression},
          std::pair{MBX_OPT_IMG_FORMAT_GRAY, imageFormat}, std::pair{MBX_OPT_IMG_FORMAT_COLOUR, imageFormat},
          std::pair{MBX_OPT_JPEG_QUALITY, ctx.import.rate}, std::pair{MBX_OPT_DELETE_LOCAL, 0}})
        if (const uint32_t rc = access.setOption(option, value); rc != code::kSuccess)
            return rc;

    int32_t done = 0;
    const int32_t pages = entry.pages;
    for (;;) {
        std::string folder;
        uint32_t rc = buildBaseName(ctx, entry, folder);
        if (rc == code::kSuccess)
            rc = makeDocumentFolder(folder);
        for (int32_t page = done + 1; rc == code::kSuccess && page <= pages; ++page) {
            if (!pageExists(folder, page)) {
                rc = importPage(ctx, entry, folder, page);
                if (rc != code::kSuccess) {
                    if (page == pages && isPartialResult(rc))
                        if (const uint32_t dropped = dropLocalCopy(ctx, entry); dropped != code::kSuccess)
                            rc = dropped;
                    break;
                }
            }
            done = page;
        }
        if (rc == code::kSuccess)
            return dropLocalCopy(ctx, entry);
        if (recover(ctx, rc) == Answer::Stop)
            return rc;
        if (rc == code::kNotFound)
            return dropLocalCopy(ctx, entry);
        if (isPartialResult(rc))
            ++done; // the failed page has been shown and is skipped
        // 0x80000018: the same pages again in the new folder.
    }
}

// Visits the rows in the read order; importSelected takes the selected ones, importAll all.
uint32_t runImport(ImportContext& ctx, ImportRows& rows, bool all)
{
    if (const uint32_t rc = startProgress(ctx.window, ctx.access, ctx.title); rc != code::kSuccess) {
        ctx.reporter.report(ctx.window, rc);
        return rc;
    }
    // A scanner type without document names or other parties has nothing to name a file by
    // automatically: this import uses the user-defined naming.
    const DeviceTraits traits = readDeviceTraits(ctx.settings, ctx.device.deviceType);
    const bool forceNaming = !traits.docNameSupported && !traits.otherPartySupported;
    const int32_t storedNaming = ctx.import.naming;
    if (forceNaming)
        ctx.import.naming = 1;

    if (all)
        rows.clearSelection();
    uint32_t rc = code::kSuccess;
    const int count = rows.count();
    for (int i = 0; i < count; ++i) {
        const int row = ctx.import.readOrder == 1 ? i : count - 1 - i;
        if (all)
            rows.setSelected(row, true);
        else if (!rows.isSelected(row))
            continue;
        const DocumentEntry& entry = rows.entry(row);
        ctx.reporter.setUnattendedDocumentNumber(entry.number);
        rc = importOneDocument(ctx, entry);
        if (rc != code::kSuccess) {
            closeProgress();
            ctx.reporter.report(ctx.window, rc);
            break;
        }
        if (progressCancelled())
            break;
    }
    ctx.reporter.setUnattendedDocumentNumber(0);

    if (forceNaming) {
        ctx.import.naming = storedNaming;
        writeImportSettings(ctx.settings, ctx.import);
    }
    closeProgress();
    return rc;
}

} // namespace

std::string folderDialogStart(const CommonApi& common, const std::string& importFolder)
{
    if (!importFolder.empty() && pfFileKind(importFolder.c_str()) == PF_FILE_DIRECTORY)
        return importFolder;
    char folder[TEVCOM_MAX_PATH + 1] = "";
    if (std::string documents = common.TevComGetMyDocumentsPath(folder, sizeof folder);
        !documents.empty() && pfFileKind(documents.c_str()) == PF_FILE_DIRECTORY)
        return documents;
    if (common.TevComGetInstallPath(folder, sizeof folder) == 0)
        return folder;
    return "/";
}

uint32_t importOneDocument(ImportContext& ctx, const DocumentEntry& entry)
{
    if (const uint32_t rc = translateClientResult(ctx.client.MbxOpen()); rc != code::kSuccess)
        return rc;
    const uint32_t rc = ctx.import.saveWay == 1 ? importOneFile(ctx, entry) : importPageFiles(ctx, entry);
    return closeSession(ctx, rc);
}

uint32_t importSelected(ImportContext& ctx, ImportRows& rows, bool& imported)
{
    imported = false;
    if (ctx.view.saveMode == kSaveChooseFolder) {
        std::string chosen;
        const std::string start = folderDialogStart(ctx.common, ctx.view.importFolder);
        if (!ctx.chooseFolder || ctx.chooseFolder(ctx.window, start, chosen) != kFolderChosen)
            return code::kQuiet;
        ctx.view.importFolder = trimTrailingSeparators(chosen);
        writeViewSettings(ctx.settings, ctx.view);
    }
    imported = true;
    return runImport(ctx, rows, false);
}

uint32_t importAll(ImportContext& ctx, ImportRows& rows)
{
    return runImport(ctx, rows, true);
}

bool refreshAfterImport(uint32_t lastResult)
{
    return !isNoRefreshCode(lastResult);
}

uint32_t delayBeforeRefreshMs(const Settings& settings, int32_t deviceType)
{
    const std::string type = std::to_string(deviceType);
    if (settings.number(Key::IsNeedWaitForUpdateDocListAfterImport, type) == 0)
        return 0;
    const int32_t ms = settings.number(Key::UpdateDocListAfterImport);
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

} // namespace boxview
