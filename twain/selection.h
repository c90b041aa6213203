// selection.h - the narrow seam through which a selection made beforehand reaches the source in
// place of the document-selection dialog: which scanner, mailbox, password and documents, and the
// import that tells the application a transfer is ready.  Tests, the terminal test application
// and the environment variable PW_TWAIN_SELECTION use it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace scansource
{

struct Selection {
    std::string device;             // the scanner's dotted IPv4 address
    int32_t mailbox = 0;            // mailbox number
    std::string password;           // mailbox password, may be empty
    std::vector<int32_t> documents; // document ids in import order; empty: every document
    int32_t pageByPage = 0;         // the page-by-page listing flag
};

// Makes the next MSG_ENABLEDS show this selection and import it at the next MSG_PROCESSEVENT.
void setSelection(const Selection& selection);
void clearSelection();
// Reads a selection file: section "Selection", keys "Device", "Mailbox", "Password", "Documents"
// (ids separated by ","), "PageByPage".  False when the file has no device.
bool readSelectionFile(const std::string& path, Selection& selection);
// The dialog's import: resolves the scanner, lists the mailbox, queues the chosen documents and
// notifies the application that a transfer is ready.  The driver result (0 when notified).
int32_t importSelection();

// The messages shown to the user so far (text id, caption id), oldest first.
std::vector<std::pair<int, int>>& shownMessages();

} // namespace scansource
