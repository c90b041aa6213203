// The local document store: the folder that keeps fetched pages (page files) and, per scanner and
// mailbox, the index of the stored pages (mailbox files of ScnDocInfo records), with the validated
// creation of its folders, deletion, backup into the error folder, copies for the retrieval log and
// the clean-up after a retrieval that was killed half-way.
//
// Every function takes the folders and values it needs as parameters and keeps no state, so the
// frame calls them with its disk path, error folder and last result.  Results are the driver's own
// (SCN_E_*), plus kAbsent and kNotStored, which never leave the driver; functions with a result
// report a lack of memory as SCN_E_MEMORY, the name functions throw std::bad_alloc.
//
// Mailbox files are never left damaged: a record is appended with one write at the end of the file
// (undone on failure), and a file is changed otherwise only by writing a new file beside it and
// renaming it over the old one.  Names are counted in octets of UTF-8 text, the unit of the
// SCN_MAX_PATH buffers that carry them.
#pragma once

#include <scandrv.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scandrv::store
{

constexpr const char* kTag = "QV03";
constexpr size_t kRecordSize = sizeof(ScnDocInfo);
// The longest folder the store accepts: its longest file name (base name of 44 octets and ".001")
// still fits in SCN_MAX_PATH.
constexpr size_t kMaxFolder = 206;

// Results of the store besides SCN_E_*: a mailbox file that does not exist, a page that is not stored.
constexpr int32_t kAbsent = 2;
constexpr int32_t kNotStored = 3;

// ---------------------------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------------------------

// Validates `path` and creates its missing folders.  A path is an absolute path of more than one
// octet; after the root, `"` `*` `\` `:` `<` `>` `?` `|` and two "/" in a row are refused (the tests
// look at whole UTF-8 characters); a final "/" is dropped; the result must not exceed kMaxFolder
// octets and every level must be (or become) a folder that can be entered.  0 with `dest`
// (SCN_MAX_PATH octets) set, else SCN_E_PATH; folders created by a call that fails are removed
// again, deepest first.  A valid folder that is not writable (TevComIsWritablePath) is stored in
// `dest` all the same and gives SCN_E_PATH.  Never changes the process's current directory.
int32_t validateAndCreatePath(const char* path, char* dest);

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

// Writes the document's file base name into request.doc.szFileNameBase:
// "QV03-%02x%02x%02x%02x-%04x-%08x-%016s" from the scanner's address octets (slmId[1..4]), the
// mailbox number, DocId and the digits of szDocDate right-aligned in 16 octets and filled with "0"
// (one fill for every name written and looked up: the base name is the key of the records).
// False, and the field unchanged, for a name that would not fit in SCN_MAX_PATH.
bool buildFileNameBase(ScnRequest& request);
// "%03d%03d%03d%03d-%03d-%04d-%s": address octets, mailbox number, DocId, digits of szDocDate.
std::string displayName(const ScnRequest& request);
// folder + "/QV03-%02x%02x%02x%02x%03d", e.g. ".../QV03-c0a80005007" for 192.168.0.5 mailbox 7.
std::string boxFileName(const char* folder, const ScnRequest& request);
// folder + "/" + szFileNameBase + ".%03d" of `page`.
std::string pageFileName(const char* folder, const ScnRequest& request, int32_t page);
// The page a request is about: FixedPage in page-by-page mode, else CurrentPage.
int32_t pageNumberOf(const ScnRequest& request);

// ---------------------------------------------------------------------------------------------
// Mailbox files
// ---------------------------------------------------------------------------------------------

// Reads every record of a mailbox file.  0 (records replaced by the file's), kAbsent when the file
// does not exist, SCN_E_MEMORY, SCN_E_OTHER.  A file whose length is not a whole number of records
// is damaged: it is deleted and the result is SCN_E_OTHER.
int32_t readMailboxFile(const std::string& file, std::vector<ScnDocInfo>& records);

// Looks up page `page` of the request's document (szFileNameBase) in the mailbox file of `folder`.
// The first record with that base name and FixedPage == page is copied into request.doc, except
// that the request keeps its TotalPage, CurrentPage, FixedPage, ImageDirect and ImageBit.
// 0 found with its page file; SCN_E_STORE found but its page file is missing; kNotStored;
// SCN_E_PATH for a name that reaches SCN_MAX_PATH; SCN_E_MEMORY; SCN_E_OTHER.
int32_t lookupPage(const char* folder, ScnRequest& request, int32_t page);

// Records a stored page: appends request.doc with TotalPage = TotalBlock and FixedPage = CurrentPage
// to the mailbox file, creating it if needed.  On failure the mailbox file is as it was, the page
// file of CurrentPage is deleted and the result is SCN_E_DISK (disk full), SCN_E_MEMORY, SCN_E_PATH
// (name too long) or SCN_E_OTHER.
// With durable false the record is written without waiting for the disk: a retrieval makes the
// whole document durable at its end (syncDocument), its marker covering it until then.
int32_t appendRecord(const char* folder, const ScnRequest& request, bool durable = true);
// Deletes every page file of the document whose base name is `base` ("<base>.<digits>"), with or
// without a record.
void removePageFiles(const char* folder, std::string_view base);
// Waits until the page files `pages` of the request's document, its mailbox file and the folder's
// entries are on disk.  0, or SCN_E_DISK.
int32_t syncDocument(const char* folder, const ScnRequest& request, const std::vector<int32_t>& pages);

// Deletes the request's document (wholeDocument) or its page pageNumberOf(request) from the store
// in `folder`; builds szFileNameBase first when it is empty.  The records concerned are marked
// (bDeleted 1).  When every record of the document is marked and the call deletes the whole
// document, is in page-by-page mode, follows a failure (lastResult, the driver's last result, not 0)
// or is about the last page (CurrentPage == TotalPage), the document's records leave the mailbox
// file (the file itself when no unmarked record is left) and its page files are deleted; otherwise
// the marks are written.  0; SCN_E_NOT_FOUND when no mailbox file or no record of the document
// exists; SCN_E_PATH; SCN_E_DISK; SCN_E_MEMORY; SCN_E_OTHER.
int32_t deleteDocument(const char* folder, ScnRequest& request, bool wholeDocument, int32_t lastResult);

// Copies the stored pages 1 to TotalBlock of the request's document from `diskPath` into the error
// folder (validated and created; it must be writable, else SCN_E_PATH): each page's record joins the
// error folder's mailbox file unless that file holds the page already, and each page file is copied
// over any earlier copy.  0 (also for a document without pages); SCN_E_MEMORY or SCN_E_DISK from the
// first page that fails that way; other failures of a page are passed over.
int32_t backupDocument(const char* diskPath, const char* errorFolder, const ScnRequest& request);

// Copies the store into a log sub-folder (created with its missing parents): every regular file of
// `diskPath` whose name has 16 octets (mailbox files; the copy is named "<name>_<docId>") or at least
// 44 (page files), except retrieval markers, overwriting earlier copies.  0, or the first failure
// (SCN_E_DISK, SCN_E_MEMORY, SCN_E_OTHER) after copying what could be copied.
int32_t copyStoreTo(const char* diskPath, const std::string& logFolder, int32_t docId);

// ---------------------------------------------------------------------------------------------
// Interrupted retrievals
// ---------------------------------------------------------------------------------------------
// While a document is being fetched, "<folder>/<szFileNameBase>.lock" holds the fetching process's
// id (four octets, native order) followed by the name of the mailbox file, so that a store left by
// a process killed in the middle of a fetch can be cleaned at the next start.

// Creates the marker of the request's document (szFileNameBase must be built) for this process.
// 0; SCN_E_PATH; SCN_E_DISK; SCN_E_OTHER.
int32_t beginRetrieval(const char* folder, const ScnRequest& request);
// Removes the marker of the request's document.
void endRetrieval(const char* folder, const ScnRequest& request);
// Removes what retrievals of processes that no longer run left behind: for each marker whose process
// is gone, the document's records (rewriting the mailbox file), its page files and the marker; and
// the temporary files of mailbox rewrites by such processes.  Returns how many documents it removed
// (SCN_E_MEMORY when memory runs out).
int32_t cleanInterrupted(const char* folder);
// Deletes every marker of `folder` that belongs to process `pid` (the driver's unload).  Returns how
// many it deleted (SCN_E_MEMORY when memory runs out).
int32_t removeOwnLockFiles(const char* folder, uint32_t pid);

} // namespace scandrv::store
