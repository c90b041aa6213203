// selection.cpp - the import of a selection given beforehand, without the dialog: the chosen
// scanner, mailbox, password and documents (given through setSelection or the file named by
// PW_TWAIN_SELECTION), the import that announces a transfer, and the queue of the dialog's commands
// that the entry code sends (select, refresh, end, next document), which the dialog runs when it
// is shown.
#include <arpa/inet.h>
#include <lookupclient.h>
#include <platform/files.h>
#include <platform/memory.h>
#include <platform/profile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

#include "dialog.h"
#include "selection.h"
#include "source.h"

namespace scansource
{

namespace
{

constexpr const char* kSelectionVariable = "PW_TWAIN_SELECTION";

// The dialog's state, constructed on first use like the source's own.
struct DialogState {
    std::optional<Selection> selection; // given through the seam
    std::optional<Selection> shown;     // what the enabled source shows, fixed at MSG_ENABLEDS
    std::deque<DialogCommand> commands;
};

DialogState& dialog()
{
    static DialogState state;
    return state;
}

// The selection in force: the seam's, else the environment's file.
std::optional<Selection> currentSelection()
{
    if (dialog().selection)
        return dialog().selection;
    const char* file = std::getenv(kSelectionVariable);
    Selection selection;
    if (file != nullptr && readSelectionFile(file, selection))
        return selection;
    return std::nullopt;
}

// Completes the request for the scanner at the address by asking it directly, as for a scanner
// the user names by address; the driver result.
int32_t resolveScanner(ScnRequest& request, const std::string& address)
{
    in_addr wanted{};
    if (inet_pton(AF_INET, address.c_str(), &wanted) != 1 || gDriver.overRouter == nullptr)
        return SCN_E_NO_SCANNER;
    request.slmId[0] = SLM_KIND_IPV4;
    std::memcpy(request.slmId + 1, &wanted, 4);
    return gDriver.overRouter(&request);
}

// Lists the mailbox and queues the chosen documents in the selection's order; the driver result.
int32_t queueDocuments(const Selection& selection)
{
    Source& s = source();
    if (gDriver.docList == nullptr)
        return SCN_E_NOT_FOUND;
    PfMemory block = 0;
    int32_t count = 0;
    const int32_t r = gDriver.docList(&s.request, &block, &count);
    const std::vector<ScnDocInfo> listed = platform::takeRecords<ScnDocInfo>(block, r == SCN_OK ? count : 0);
    if (r != SCN_OK)
        return r;
    s.documents.clear();
    if (selection.documents.empty()) {
        s.documents.assign(listed.begin(), listed.end());
    } else {
        for (int32_t id : selection.documents)
            for (const ScnDocInfo& d : listed)
                if (d.DocId == id) {
                    s.documents.push_back(d);
                    break;
                }
    }
    return s.documents.empty() ? SCN_E_NOT_FOUND : SCN_OK;
}

} // namespace

void announceNextDocument()
{
    Source& s = source();
    if (s.documents.empty())
        return;
    s.request.doc = s.documents.front();
    s.documents.pop_front();
    s.request.doc.CurrentPage = 0;
    s.pending = 0;
    s.pageIndex = 0;
    notifyXferReady();
}

void setSelection(const Selection& selection)
{
    dialog().selection = selection;
}

void clearSelection()
{
    dialog().selection.reset();
}

bool readSelectionFile(const std::string& path, Selection& selection)
{
    if (pfFileKind(path.c_str()) != PF_FILE_REGULAR)
        return false;
    char text[1024] = {};
    pfGetProfileString(path.c_str(), "Selection", "Device", "", text, sizeof text);
    if (text[0] == '\0')
        return false;
    selection = Selection{};
    selection.device = text;
    selection.mailbox = pfGetProfileInt(path.c_str(), "Selection", "Mailbox", 0);
    selection.pageByPage = pfGetProfileInt(path.c_str(), "Selection", "PageByPage", 0);
    pfGetProfileString(path.c_str(), "Selection", "Password", "", text, sizeof text);
    selection.password = text;
    pfGetProfileString(path.c_str(), "Selection", "Documents", "", text, sizeof text);
    for (char* p = text; *p != '\0';) {
        char* end = nullptr;
        const long id = std::strtol(p, &end, 10);
        if (end == p) {
            ++p;
            continue;
        }
        selection.documents.push_back(static_cast<int32_t>(id));
        p = end;
    }
    return true;
}

int32_t importSelection()
{
    Source& s = source();
    const std::optional<Selection> selection = dialog().shown;
    if (!selection || s.state != kEnabled)
        return SCN_E_OTHER;
    const int32_t pageByPage = selection->pageByPage;
    s.request = ScnRequest{};
    // The driver works on the thread that initialised it, with the dialog's disk path.
    int32_t r = initialiseDriver();
    // Scanner and mailbox are reached through the lookup service, which the open connects to.
    if (r == SCN_OK)
        r = gDriver.open();
    if (r == SCN_OK) {
        r = resolveScanner(s.request, selection->device);
        if (r == SCN_OK) {
            std::snprintf(s.request.password, sizeof s.request.password, "%s", selection->password.c_str());
            s.request.pageByPage = pageByPage;
            s.request.boxNumber = selection->mailbox;
            std::snprintf(s.request.boxNumberText, sizeof s.request.boxNumberText, "%d", selection->mailbox);
            r = queueDocuments(*selection);
        }
        if (gDriver.close != nullptr)
            gDriver.close();
    }
    if (r != SCN_OK) {
        dsError(r);
        return r;
    }
    s.mailboxOpen = true;
    beginImport();
    return SCN_OK;
}

void beginImport()
{
    Source& s = source();
    s.transferCount = 0;
    s.warningShown = false;
    s.cancelRequested = false;
    s.endRequested = false;
    s.previous = PreviousPage{};
    announceNextDocument();
}

bool selectionAvailable()
{
    dialog().shown = currentSelection();
    return dialog().shown.has_value();
}

void postDialogCommand(DialogCommand command)
{
    dialog().commands.push_back(command);
}

void dropDialogCommands()
{
    dialog().commands.clear();
}

bool runDialogCommand()
{
    if (dialog().commands.empty())
        return false;
    const DialogCommand command = dialog().commands.front();
    dialog().commands.pop_front();
    if (SelectionDialog* shown = selectionDialog()) {
        shown->command(command);
        return true;
    }
    Source& s = source();
    switch (command) {
    case DialogCommand::select:
        importSelection();
        break;
    case DialogCommand::importNext:
        if (s.state == kEnabled || s.state == kTransferReady)
            announceNextDocument();
        break;
    case DialogCommand::refresh:
        break;
    case DialogCommand::end:
        // The dialog closes and asks the application to close the source.
        s.endRequested = true;
        notifyCloseDSReq();
        break;
    }
    return true;
}

} // namespace scansource
