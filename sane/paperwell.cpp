// The SANE backend "paperwell": the scanners that the lookup service finds are devices whose
// mailbox documents arrive page by page, as from an automatic document feeder.
#include "config.h"
#include "fetched_state.h"
#include "library.h"
#include "page_reader.h"
#include "results.h"

#include <boxclient.h>
#include <platform/handle.hpp>
#include <platform/memory.h>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// C linkage and default visibility, so that the dll backend finds each entry point by its
// sane_paperwell_ name.
#define PAPERWELL_API extern "C" __attribute__((visibility("default")))

namespace paperwell
{
namespace
{

// Stripped from device names in open, since frontends may pass names with or without it.
constexpr const char* kPrefix = "paperwell:";
// The option's size includes the terminating NUL: 63 characters and the NUL fill the 64 octets.
constexpr SANE_Int kPasswordSize = 64; // the library takes at most 63 characters

// The option numbers frontends use.  describeOptions gives one row to each index, and optNumber is
// both the count and the upper bound checked before desc_ is indexed.
enum OptionIndex {
    optCount,
    optGroupMailbox,
    optMailbox,
    optPassword,
    optSelect,
    optDocument,
    optDelete,
    optNormalise,
    optNumber
};

// The choices of the "documents" option.
constexpr const char* kSelectAll = "All";
constexpr const char* kSelectNew = "New";
constexpr const char* kSelectOne = "One";
// SANE string lists end with a null pointer; control searches only the three entries before it.
constexpr std::array<SANE_String_Const, 4> kSelectList = {kSelectAll, kSelectNew, kSelectOne, nullptr};

// The state between sane_paperwell_init and sane_paperwell_exit.  The vectors hold the last device
// list, whose strings and pointers the frontend may keep until the next listing.
struct Backend {
    Config config;
    std::unique_ptr<Library> library;
    int openHandles = 0;
    // sane_get_devices' answer stays valid until the next call or sane_exit.
    std::vector<MbxDeviceEntry> entries;
    std::vector<std::string> texts; // name, vendor, model of each device
    std::vector<SANE_Device> devices;
    std::vector<const SANE_Device*> deviceList;
};

// Null before init and after exit; entry points that need it refuse the call while it is null.
Backend* gBackend = nullptr;

std::string deviceAddress(const MbxDeviceId& id)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", id.bytes[1], id.bytes[2], id.bytes[3], id.bytes[4]);
    return text;
}

// strnlen stops at `size` when the field has no NUL.  Control characters become '?', so a tab or a
// newline in a scanner-supplied name cannot break a frontend's listing.
std::string fieldText(const char* field, size_t size)
{
    std::string text(field, strnlen(field, size));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

bool parseAddress(const std::string& text, uint8_t octets[4])
{
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 ||
        c > 255 || d > 255)
        return false;
    octets[0] = static_cast<uint8_t>(a);
    octets[1] = static_cast<uint8_t>(b);
    octets[2] = static_cast<uint8_t>(c);
    octets[3] = static_cast<uint8_t>(d);
    return true;
}

// Initialises the library on the calling thread when needed and reports the library's error text;
// the Mbx result goes back to the caller.
int32_t ensureLibrary()
{
    std::string error;
    const int32_t r = gBackend->library->ensure(error);
    if (r != MBX_OK)
        report(error);
    return r;
}

// Lets other programs of the system run while no device is open.
void releaseLibraryIfIdle()
{
    // Called after every call that needed the library for a listing or an open that did not leave
    // a device open.
    if (gBackend != nullptr && gBackend->openHandles == 0)
        gBackend->library->end();
}

// One open device.
class Scanner
{
  public:
    // The option descriptors are filled in here, so they are valid from the moment the handle is
    // returned.
    Scanner(const MbxDeviceEntry& entry) : entry_(entry), address_(deviceAddress(entry.id))
    {
        describeOptions();
    }
    ~Scanner()
    {
        // endPage closes the reader and removes the current page file; the temporary folder is
        // then removed with whatever else it holds.
        endPage();
        if (!tempDir_.empty()) {
            // The error_code overload does not throw, so a failed removal cannot escape the
            // destructor.
            std::error_code ec;
            std::filesystem::remove_all(tempDir_, ec);
        }
    }
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    bool makeTempDir();
    void refreshDocuments();
    const SANE_Option_Descriptor* descriptor(SANE_Int option) const
    {
        // Out-of-range numbers give nullptr, as the SANE interface expects for unknown options.
        return option >= 0 && option < optNumber ? &desc_[option] : nullptr;
    }
    SANE_Status control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info);
    SANE_Status parameters(SANE_Parameters* p);
    SANE_Status start();
    SANE_Status read(SANE_Byte* data, SANE_Int max, SANE_Int* length);
    // From sane_cancel, possibly inside a signal handler: only flags.
    void requestCancel()
    {
        // Both stores are atomic and nothing else happens here; the run is ended by applyCancel on
        // the next call into this handle.
        cancel_.store(true);
        Library::requestCancel();
    }

  private:
    void describeOptions();
    void applyCancel();
    void endPage();
    void endSequence()
    {
        endPage();
        sequence_ = false;
    }
    std::string context() const { return "mailbox " + std::to_string(mailbox_) + " of " + address_; }
    // Reports the library's message for the failed step and converts the Mbx result to the SANE
    // status the caller returns.
    SANE_Status fail(const std::string& context, int32_t result)
    {
        report(failureMessage(context, result));
        return statusFor(result);
    }
    int32_t setPassword();
    SANE_Status plan();
    void documentDelivered();
    std::optional<int32_t> chosenDocument() const;

    MbxDeviceEntry entry_;
    std::string address_;
    std::array<SANE_Option_Descriptor, optNumber> desc_{};

    // Option values.
    SANE_Word mailbox_ = 1;
    // Kept only here; reading the option always gives an empty text.
    std::string password_;
    std::string select_ = kSelectAll;
    std::string document_;
    SANE_Bool delete_ = SANE_FALSE;
    SANE_Bool normalise_ = SANE_TRUE;
    // The chosen document's list: its texts and the pointers the descriptor's constraint uses.
    std::vector<std::string> documentTexts_;
    std::vector<int32_t> documentIds_;
    std::vector<SANE_String_Const> documentList_;

    // The run of pages from sane_start to SANE_STATUS_NO_DOCS.
    bool sequence_ = false;
    // One document of a run: its number, its page count from the mailbox list, and its date as
    // MbxGetDocDate gave it (empty when that failed).
    struct Planned {
        int32_t doc;
        int32_t pages;
        std::string date; // tells a document from an earlier one of the same number
    };
    std::vector<Planned> plan_;
    // Index into plan_ of the document being delivered.  page_ is its 1-based page number, 0
    // before the first start of a run.
    size_t planIndex_ = 0;
    int32_t page_ = 0;
    // Pages started in this run; 0 at the end of the run means nothing was delivered.
    int delivered_ = 0;
    bool docPadded_ = false; // a page of the current document was completed with white

    std::string tempDir_;
    std::string pageFile_;
    // Only ever grows, so each page of the handle's life gets its own file name in the temporary
    // folder.
    unsigned pageCounter_ = 0;
    PageReader reader_;
    bool reading_ = false;
    // The parameters of the most recently opened page; they stay after the page ends, so
    // get_parameters after reading still describes it.
    std::optional<SANE_Parameters> last_;
    std::atomic<bool> cancel_{false};
};

// TMPDIR is used only when it is an absolute path.  mkdtemp replaces the XXXXXX in place and
// creates the folder readable only by its owner.
bool Scanner::makeTempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/paperwell-sane-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return false;
    tempDir_ = pattern;
    return true;
}

void Scanner::describeOptions()
{
    // Options a frontend can both set and read.
    constexpr SANE_Int kSettable = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    constexpr SANE_Int kWord = sizeof(SANE_Word);
    struct Row {
        int option;
        const char* name;
        const char* title;
        const char* desc;
        SANE_Value_Type type;
        SANE_Int size;
        SANE_Int cap;
    };
    const Row rows[] = {
        {optCount, "", SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS, SANE_TYPE_INT, kWord,
         SANE_CAP_SOFT_DETECT},
        {optGroupMailbox, "", "Mailbox", "", SANE_TYPE_GROUP, 0, 0},
        {optMailbox, "mailbox", "Mailbox", "The number of the scanner's mailbox whose documents are fetched.",
         SANE_TYPE_INT, kWord, kSettable},
        {optPassword, "password", "Password",
         "The mailbox's password (at most 63 characters). It is never shown: reading the option always gives "
         "an empty text.",
         SANE_TYPE_STRING, kPasswordSize, kSettable},
        {optSelect, "documents", "Documents",
         "Which documents are fetched: All of the mailbox; New, those that no earlier run fetched from this "
         "mailbox; or One, the document chosen with --document.",
         SANE_TYPE_STRING, 8, kSettable},
        {optDocument, "document", "Document",
         "The document fetched when Documents is One: an entry of the mailbox's list (number, name, date and "
         "pages), or just its number.",
         SANE_TYPE_STRING, 512, kSettable | SANE_CAP_INACTIVE},
        {optDelete, "delete-after-fetch", "Delete after fetching",
         "Delete each document on the scanner once all of its pages were delivered.", SANE_TYPE_BOOL, kWord,
         kSettable},
        {optNormalise, "normalise-resolution", "Square fax pixels",
         "Scale fax pages of unequal resolution (203 x 98 dpi and the like) to 200 x 200 dpi; off "
         "delivers them at their own resolution.",
         SANE_TYPE_BOOL, kWord, kSettable},
    };
    // Checks that the number of rows matches; the order of the rows is not checked, only the index
    // each row names.
    static_assert(sizeof rows / sizeof rows[0] == optNumber, "every option has its row");
    for (const Row& r : rows) {
        SANE_Option_Descriptor& d = desc_[r.option];
        d.name = r.name;
        d.title = r.title;
        d.desc = r.desc;
        d.type = r.type;
        d.size = r.size;
        d.cap = r.cap;
    }
    // The document list starts empty, only the null terminator, until refreshDocuments fills it.
    desc_[optSelect].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    desc_[optSelect].constraint.string_list = kSelectList.data();
    documentList_ = {nullptr};
    desc_[optDocument].constraint_type = SANE_CONSTRAINT_STRING_LIST;
    desc_[optDocument].constraint.string_list = documentList_.data();
}

int32_t Scanner::setPassword()
{
    // Called before each MbxOpen, so the library always holds the password currently set in the
    // option.
    return MbxSetPassword(password_.c_str());
}

// Reads the mailbox's documents for the "document" option.
void Scanner::refreshDocuments()
{
    // Cleared first, so a failed listing leaves no entries to choose from.
    documentTexts_.clear();
    documentIds_.clear();
    if (ensureLibrary() != MBX_OK)
        return;
    setPassword();
    int32_t r = MbxOpen();
    PfMemory block = 0;
    int32_t count = 0;
    if (r == MBX_OK)
        r = MbxDocList(&entry_.id, mailbox_, &block, &count);
    // When the listing failed, a count of 0 is passed, so no entries are read from the block.
    for (const MbxDocEntry& doc : platform::takeRecords<MbxDocEntry>(block, r == MBX_OK ? count : 0)) {
        // A document whose date cannot be read gets an empty date in its entry text.
        char date[64] = "";
        if (MbxGetDocDate(&entry_.id, mailbox_, doc.docId, date, sizeof date) != MBX_OK)
            date[0] = '\0';
        // An entry reads "number: name, date, pages", for example "12: Report, , 1 page" when the
        // date is missing; chosenDocument depends on the number coming first, before a colon.
        documentTexts_.push_back(std::to_string(doc.docId) + ": " + fieldText(doc.name, sizeof doc.name) +
                                 ", " + fieldText(date, sizeof date) + ", " + std::to_string(doc.pages) +
                                 (doc.pages == 1 ? " page" : " pages"));
        documentIds_.push_back(doc.docId);
    }
    // The mailbox is closed whatever the listing's result, before the failure is reported.
    MbxClose();
    if (r != MBX_OK)
        report(failureMessage("list the documents of " + context(), r));
    documentList_.clear();
    for (const std::string& t : documentTexts_)
        documentList_.push_back(t.c_str());
    documentList_.push_back(nullptr);
    desc_[optDocument].constraint.string_list = documentList_.data();
    // The option's size is the longest entry plus its NUL, but never below 512: a 600-character
    // entry makes the size 601.
    size_t longest = 1;
    for (const std::string& t : documentTexts_)
        longest = std::max(longest, t.size() + 1);
    desc_[optDocument].size = static_cast<SANE_Int>(std::max<size_t>(longest, 512));
    // A choice still in the list is kept; otherwise the first entry is taken, or nothing when the
    // list is empty.
    if (std::find(documentTexts_.begin(), documentTexts_.end(), document_) == documentTexts_.end())
        document_ = documentTexts_.empty() ? std::string() : documentTexts_.front();
}

// The document number of the "document" value: its leading number.
std::optional<int32_t> Scanner::chosenDocument() const
{
    // strtol reads the leading number: "7" and "7: Report, ..." give 7, while "", "7a" and numbers
    // beyond the int32_t range give nothing.
    const char* text = document_.c_str();
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || n < INT32_MIN || n > INT32_MAX || (*end != '\0' && *end != ':'))
        return std::nullopt;
    return static_cast<int32_t>(n);
}

SANE_Status Scanner::control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info)
{
    // Cleared first, so every refused call also reports no changes.
    if (info != nullptr)
        *info = 0;
    // Group options carry no value, so they are refused like unknown numbers.
    if (option < 0 || option >= optNumber || desc_[option].type == SANE_TYPE_GROUP)
        return SANE_STATUS_INVAL;
    // A cancel that is still pending ends the run first, so an option change after a cancel is not
    // refused as busy.
    applyCancel();
    // Only SET_AUTO may come without a buffer; it is then refused below, since only SET_VALUE sets
    // anything.
    if (value == nullptr && action != SANE_ACTION_SET_AUTO)
        return SANE_STATUS_INVAL;
    const bool inactive = (desc_[option].cap & SANE_CAP_INACTIVE) != 0;
    if (action == SANE_ACTION_GET_VALUE) {
        // snprintf cuts the text to the option's size, the buffer size a frontend must provide for
        // a string option.
        auto copy = [&](const std::string& s) {
            std::snprintf(static_cast<char*>(value), static_cast<size_t>(desc_[option].size), "%s",
                          s.c_str());
        };
        switch (option) {
        case optCount:
            *static_cast<SANE_Word*>(value) = optNumber;
            break;
        case optMailbox:
            *static_cast<SANE_Word*>(value) = mailbox_;
            break;
        case optPassword:
            copy(""); // never handed out: frontends print option values
            break;
        case optSelect:
            copy(select_);
            break;
        case optDocument:
            copy(document_);
            break;
        case optDelete:
            *static_cast<SANE_Word*>(value) = delete_;
            break;
        case optNormalise:
            *static_cast<SANE_Word*>(value) = normalise_;
            break;
        }
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE || option == optCount)
        return SANE_STATUS_INVAL;
    // The options of a run stay as they were until it ends.
    if (reading_ || sequence_)
        return SANE_STATUS_DEVICE_BUSY;
    if (inactive)
        return SANE_STATUS_INVAL;
    SANE_Int changed = 0;
    switch (option) {
    case optMailbox: {
        const SANE_Word m = *static_cast<SANE_Word*>(value);
        // Negative mailbox numbers are refused; 0 is accepted.
        if (m < 0)
            return SANE_STATUS_INVAL;
        if (m != mailbox_) {
            mailbox_ = m;
            // The document list is only read while One is selected, the only choice that uses it.
            if (select_ == kSelectOne)
                refreshDocuments();
            changed = SANE_INFO_RELOAD_OPTIONS;
        }
        break;
    }
    case optPassword: {
        const char* text = static_cast<const char*>(value);
        // Looks at no more than 64 octets: a length of 64 means no NUL came within them, so the
        // text has more than 63 characters.
        const size_t length = strnlen(text, kPasswordSize);
        if (length >= static_cast<size_t>(kPasswordSize)) {
            report("the password is too long (at most 63 characters)");
            return SANE_STATUS_INVAL;
        }
        password_.assign(text, length);
        if (select_ == kSelectOne) {
            refreshDocuments();
            changed = SANE_INFO_RELOAD_OPTIONS;
        }
        break;
    }
    case optSelect: {
        const char* text = static_cast<const char*>(value);
        // The match is case-insensitive, and the list's own spelling is stored, so "new" becomes
        // "New".
        const auto it = std::find_if(kSelectList.begin(), kSelectList.end() - 1,
                                     [&](const char* s) { return strcasecmp(s, text) == 0; });
        if (it == kSelectList.end() - 1)
            return SANE_STATUS_INVAL;
        if (select_ != *it) {
            select_ = *it;
            if (select_ == kSelectOne) {
                // The document option is active only for One; switching to One also reads the
                // mailbox's current list.
                desc_[optDocument].cap &= ~SANE_CAP_INACTIVE;
                refreshDocuments();
            } else {
                desc_[optDocument].cap |= SANE_CAP_INACTIVE;
            }
            changed = SANE_INFO_RELOAD_OPTIONS;
        }
        break;
    }
    case optDocument: {
        const std::string text(
            static_cast<const char*>(value),
            strnlen(static_cast<const char*>(value), static_cast<size_t>(desc_[option].size)));
        auto exact = std::find(documentTexts_.begin(), documentTexts_.end(), text);
        if (exact != documentTexts_.end()) {
            document_ = text;
            break;
        }
        // A number alone picks the entry of that document.
        const std::string saved = document_;
        document_ = text;
        const std::optional<int32_t> doc = chosenDocument();
        document_ = saved;
        const auto id = doc ? std::find(documentIds_.begin(), documentIds_.end(), *doc) : documentIds_.end();
        if (id == documentIds_.end()) {
            report("document \"" + text + "\" is not in the list of " + context());
            return SANE_STATUS_INVAL;
        }
        // The full entry replaces the bare number, so "7" becomes document 7's entry text; INEXACT
        // tells the frontend that the stored value differs from what it sent.
        document_ = documentTexts_[static_cast<size_t>(id - documentIds_.begin())];
        changed = SANE_INFO_INEXACT;
        break;
    }
    case optDelete: {
        const SANE_Word b = *static_cast<SANE_Word*>(value);
        // Only SANE_TRUE and SANE_FALSE are accepted.
        if (b != SANE_TRUE && b != SANE_FALSE)
            return SANE_STATUS_INVAL;
        delete_ = b;
        break;
    }
    case optNormalise: {
        const SANE_Word b = *static_cast<SANE_Word*>(value);
        if (b != SANE_TRUE && b != SANE_FALSE)
            return SANE_STATUS_INVAL;
        normalise_ = b;
        break;
    }
    }
    if (info != nullptr)
        *info = changed;
    return SANE_STATUS_GOOD;
}

SANE_Status Scanner::parameters(SANE_Parameters* p)
{
    if (p == nullptr)
        return SANE_STATUS_INVAL;
    if (last_) { // set from the first page's opening on
        *p = *last_;
        return SANE_STATUS_GOOD;
    }
    // Before the first page nothing is known: a fax page is the likeliest, its length unknown.
    *p = SANE_Parameters{SANE_FRAME_GRAY, SANE_TRUE, 216, 1728, -1, 1};
    return SANE_STATUS_GOOD;
}

void Scanner::applyCancel()
{
    // exchange clears the flag in the same step that tests it, so each cancel request is handled
    // once.
    if (!cancel_.exchange(false))
        return;
    Library::clearCancel();
    // Ending the run makes the next start plan again from the mailbox list.
    endSequence();
}

void Scanner::endPage()
{
    // The page file is removed once the reader has closed it; an empty name means there is none.
    reader_.close();
    reading_ = false;
    if (!pageFile_.empty()) {
        ::unlink(pageFile_.c_str());
        pageFile_.clear();
    }
}

// The list of documents this run delivers, from the mailbox's list.
SANE_Status Scanner::plan()
{
    // Every counter of the run restarts here, and only this method sets sequence_.
    plan_.clear();
    planIndex_ = 0;
    page_ = 0;
    delivered_ = 0;
    setPassword();
    int32_t r = MbxOpen();
    PfMemory block = 0;
    int32_t count = 0;
    if (r == MBX_OK)
        r = MbxDocList(&entry_.id, mailbox_, &block, &count);
    // The records are taken before MbxClose; a failed listing is reported only after the mailbox
    // is closed.
    const std::vector<MbxDocEntry> docs = platform::takeRecords<MbxDocEntry>(block, r == MBX_OK ? count : 0);
    MbxClose();
    if (r != MBX_OK)
        return fail("list the documents of " + context(), r);
    std::optional<FetchedSet> fetched;
    if (select_ == kSelectNew) {
        // Loaded once per run, so documents recorded during this run are not rechecked against it.
        fetched.emplace(stateFolder(), address_, mailbox_);
        fetched->load();
    }
    std::optional<int32_t> chosen;
    if (select_ == kSelectOne) {
        chosen = chosenDocument();
        if (!chosen) {
            report(context() + ": no document chosen; choose one with --document");
            return SANE_STATUS_INVAL;
        }
    }
    for (const MbxDocEntry& doc : docs) {
        // Documents without pages have nothing to deliver and never enter the plan.
        if (doc.pages <= 0)
            continue;
        char date[64] = "";
        if (MbxGetDocDate(&entry_.id, mailbox_, doc.docId, date, sizeof date) != MBX_OK)
            date[0] = '\0';
        // A document counts as already fetched by its number together with its date, so a later
        // document given the same number is still new.
        if (fetched && fetched->contains(doc.docId, date))
            continue;
        if (chosen && doc.docId != *chosen)
            continue;
        plan_.push_back({doc.docId, doc.pages, date});
    }
    // For One, a chosen number that is missing from the list, or whose document has no pages, is
    // reported as not found.
    if (chosen && plan_.empty()) {
        report(failureMessage(context() + " document " + std::to_string(*chosen), MBX_E_NOT_FOUND));
        return SANE_STATUS_INVAL;
    }
    // A run starts even with an empty plan; start then ends it at once with SANE_STATUS_NO_DOCS.
    sequence_ = true;
    return SANE_STATUS_GOOD;
}

// Called once the last page of a document was read to its end: the document counts as fetched,
// and is deleted on the scanner when asked to.
void Scanner::documentDelivered()
{
    // Called while planIndex_ still names the document just read to its end.
    const int32_t doc = plan_[planIndex_].doc;
    if (docPadded_) {
        // The scanner holds the only whole copy: the document stays there and stays new.
        report("warning: document " + std::to_string(doc) + " of " + context() +
               " had a page completed with white; it is kept on the scanner and not counted as fetched");
        return;
    }
    // Reloaded here rather than taken from the run's start, so the set that add writes back
    // includes lines recorded since then.
    FetchedSet fetched(stateFolder(), address_, mailbox_);
    fetched.load();
    std::string error;
    if (!fetched.add(doc, plan_[planIndex_].date, error))
        report("warning: " + error + "; document " + std::to_string(doc) + " will count as new again");
    // Deletion happens only after the document was recorded, and it is still attempted when
    // recording failed.
    if (!delete_)
        return;
    int32_t r = ensureLibrary();
    if (r != MBX_OK)
        return;
    setPassword();
    r = MbxOpen();
    if (r == MBX_OK)
        r = MbxDocDelete(&entry_.id, mailbox_, doc);
    MbxClose();
    if (r != MBX_OK)
        report("warning: " +
               failureMessage("delete document " + std::to_string(doc) + " of " + context(), r));
}

SANE_Status Scanner::start()
{
    applyCancel();
    // A cancel that came while nothing ran (the frontend's cancel after its last page, or one for
    // a handle since closed) belongs to an operation that is over.
    Library::clearCancel();
    // Starting a new page ends the old one, and a page left unread to its end never completes its
    // document.
    if (reading_)
        endPage(); // the frontend moves on without reading the rest of the page
    if (ensureLibrary() != MBX_OK)
        return SANE_STATUS_IO_ERROR;
    // Plans only at the first start of a run; later starts continue it.
    if (!sequence_) {
        SANE_Status s = plan();
        if (s != SANE_STATUS_GOOD)
            return s;
    }
    // The next page of the run.
    if (planIndex_ < plan_.size() && ++page_ > plan_[planIndex_].pages) {
        ++planIndex_;
        page_ = 1;
    }
    if (planIndex_ >= plan_.size()) {
        // delivered_ is still 0 only when the plan was empty, so the notice comes once per run and
        // only when nothing at all was fetched.
        if (delivered_ == 0)
            report(context() + (select_ == kSelectNew ? ": no new documents" : ": no documents"));
        endSequence();
        return SANE_STATUS_NO_DOCS;
    }
    const int32_t doc = plan_[planIndex_].doc;
    // The padded mark is reset at the first page of each document and collects over its later
    // pages.
    if (page_ == 1)
        docPadded_ = false;
    const std::string where =
        context() + " document " + std::to_string(doc) + " page " + std::to_string(page_);
    pageFile_ = tempDir_ + "/page-" + std::to_string(++pageCounter_) + ".tif";
    ::unlink(pageFile_.c_str()); // the library never writes over a file
    setPassword();
    // The resolution conversion is set before each page is fetched, using the normalise option as
    // it stood when the run began.
    int32_t r = MbxSetOption(MBX_OPT_RESOLUTION_CONVERSION, normalise_ == SANE_TRUE ? 1 : 0);
    if (r == MBX_OK)
        r = MbxOpen();
    MbxImageInfo info{};
    if (r == MBX_OK)
        r = MbxGetImgFile(&entry_.id, mailbox_, doc, page_, pageFile_.c_str(), &info);
    MbxClose();
    // The flag is checked as well, because a fetch may finish with success before the timer's next
    // beat passes on a cancel.
    if (r == MBX_CANCELLED || cancel_.load()) {
        cancel_.store(false);
        Library::clearCancel();
        endSequence();
        report(where + ": cancelled");
        return SANE_STATUS_CANCELLED;
    }
    struct stat st {
    };
    // Undecodable data completed with white lines: the page is whole in size but not what the
    // scanner holds.  It is delivered, and the frontend's user is told.
    const bool padded = r == MBX_E_DECODE && ::stat(pageFile_.c_str(), &st) == 0 && st.st_size > 0;
    if (r != MBX_OK && !padded) {
        const SANE_Status s = fail("fetch " + where, r);
        endSequence();
        return s;
    }
    docPadded_ = docPadded_ || padded;
    if (padded)
        report("warning: " + where +
               ": part of the page data could not be decoded; it was completed with white");
    std::string error;
    // endSequence also removes the page file that could not be read.
    if (!reader_.open(pageFile_, error)) {
        report(where + ": " + error);
        endSequence();
        return SANE_STATUS_IO_ERROR;
    }
    const PageLayout& l = reader_.layout();
    // Lineart and grey are both grey frames; depth 1 tells lineart from grey.
    SANE_Parameters p{};
    p.format = l.kind == PageKind::colour ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    p.last_frame = SANE_TRUE;
    p.bytes_per_line = l.bytesPerLine;
    p.pixels_per_line = l.width;
    p.lines = l.height;
    p.depth = l.kind == PageKind::lineart ? 1 : 8;
    // Kept for get_parameters, which answers from it from here on.
    last_ = p;
    reading_ = true;
    ++delivered_;
    return SANE_STATUS_GOOD;
}

SANE_Status Scanner::read(SANE_Byte* data, SANE_Int max, SANE_Int* length)
{
    // A negative max is refused before the length is cleared.
    if (length == nullptr || data == nullptr || max < 0)
        return SANE_STATUS_INVAL;
    *length = 0;
    // A pending cancel ends the run here, before any further octets are read.
    if (cancel_.load()) {
        applyCancel();
        return SANE_STATUS_CANCELLED;
    }
    if (!reading_)
        return SANE_STATUS_INVAL;
    std::string error;
    const long n = reader_.read(data, static_cast<size_t>(max), error);
    if (n < 0) {
        report(context() + ": " + error);
        endSequence();
        return SANE_STATUS_IO_ERROR;
    }
    if (n > 0) {
        *length = static_cast<SANE_Int>(n);
        return SANE_STATUS_GOOD;
    }
    // At the end of the page its file is removed.  The document counts as delivered only when its
    // last planned page has been read to this point.
    endPage();
    if (page_ == plan_[planIndex_].pages)
        documentDelivered();
    return SANE_STATUS_EOF;
}

Scanner* asScanner(SANE_Handle h)
{
    return static_cast<Scanner*>(h);
}

} // namespace
} // namespace paperwell

using namespace paperwell;

#ifndef PAPERWELL_SANE_CONFIG_DIR
// The folder passed to readConfig, unless the build defines another one.
#define PAPERWELL_SANE_CONFIG_DIR "/etc/sane.d"
#endif

PAPERWELL_API SANE_Status sane_paperwell_init(SANE_Int* version, SANE_Auth_Callback)
{
    // The version is given even when the backend was already initialised.
    if (version != nullptr)
        *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, 1);
    // A second init keeps the backend that exists, with the configuration read the first time.
    if (gBackend != nullptr)
        return SANE_STATUS_GOOD;
    try {
        gBackend = new Backend;
        gBackend->config = readConfig(PAPERWELL_SANE_CONFIG_DIR);
        for (const std::string& problem : gBackend->config.problems)
            report("warning: " + problem);
        // Only built here; the library itself is initialised later, by the first call that needs
        // it.
        gBackend->library = std::make_unique<Library>(gBackend->config);
    } catch (const std::bad_alloc&) {
        delete gBackend;
        gBackend = nullptr;
        return SANE_STATUS_NO_MEM;
    }
    return SANE_STATUS_GOOD;
}

PAPERWELL_API void sane_paperwell_exit(void)
{
    // Deleting the backend destroys its Library, whose destructor ends the library.
    delete gBackend;
    gBackend = nullptr;
}

namespace
{

// The scanners the library finds, with the library started.
int32_t listDevices(std::vector<MbxDeviceEntry>& entries)
{
    entries.clear();
    PfMemory block = 0;
    int32_t count = 0;
    int32_t r = MbxOpen();
    if (r == MBX_OK)
        r = MbxDeviceList(&block, &count);
    MbxClose();
    entries = platform::takeRecords<MbxDeviceEntry>(block, r == MBX_OK ? count : 0);
    return r;
}

} // namespace

PAPERWELL_API SANE_Status sane_paperwell_get_devices(const SANE_Device*** list, SANE_Bool)
{
    if (gBackend == nullptr || list == nullptr)
        return SANE_STATUS_INVAL;
    Backend& b = *gBackend;
    // The old answer is cleared and the frontend gets an empty list first, so every failure below
    // still leaves it a valid, null-terminated list.
    b.entries.clear();
    b.texts.clear();
    b.devices.clear();
    b.deviceList = {nullptr};
    *list = b.deviceList.data();
    int32_t r = ensureLibrary();
    if (r != MBX_OK)
        return statusFor(r);
    r = listDevices(b.entries);
    // The library is released before the result is checked, so failures release it too.
    releaseLibraryIfIdle();
    if (r != MBX_OK) {
        report(failureMessage("list the scanners", r));
        return statusFor(r);
    }
    // The product name from the scanner's description: its first word is the maker.
    for (const MbxDeviceEntry& e : b.entries) {
        // "Maker Model 100" gives the vendor "Maker" and the model "Model 100"; a name without a
        // space is used whole for both.
        const std::string product = fieldText(e.productName, sizeof e.productName);
        const size_t gap = product.find(' ');
        // SANE's dll backend puts "paperwell:" before the name.
        b.texts.push_back(deviceAddress(e.id));
        // Three texts per device, at 3 × i, 3 × i + 1 and 3 × i + 2, which the loop below relies
        // on.
        b.texts.push_back(gap == std::string::npos ? product : product.substr(0, gap));
        b.texts.push_back(gap == std::string::npos ? product : product.substr(gap + 1));
    }
    // The texts and devices are complete before any pointer into them is taken, and neither vector
    // grows afterwards, so the pointers stay valid.
    b.devices.resize(b.entries.size());
    b.deviceList.clear();
    for (size_t i = 0; i < b.entries.size(); ++i) {
        b.devices[i] = SANE_Device{b.texts[3 * i].c_str(), b.texts[3 * i + 1].c_str(),
                                   b.texts[3 * i + 2].c_str(), "multi-function peripheral"};
        b.deviceList.push_back(&b.devices[i]);
    }
    b.deviceList.push_back(nullptr);
    *list = b.deviceList.data();
    return SANE_STATUS_GOOD;
}

PAPERWELL_API SANE_Status sane_paperwell_open(SANE_String_Const name, SANE_Handle* handle)
{
    if (gBackend == nullptr || handle == nullptr || name == nullptr)
        return SANE_STATUS_INVAL;
    // Takes names with or without the prefix: an empty name opens the first scanner found, an
    // address opens that scanner, and anything else is refused.
    std::string wanted = name;
    if (wanted.rfind(kPrefix, 0) == 0)
        wanted.erase(0, std::strlen(kPrefix));
    if (ensureLibrary() != MBX_OK)
        return SANE_STATUS_IO_ERROR;
    MbxDeviceEntry e{};
    int32_t r = MBX_OK;
    uint8_t octets[4];
    if (wanted.empty()) {
        // The default device: the first scanner found.
        std::vector<MbxDeviceEntry> found;
        r = listDevices(found);
        if (r != MBX_OK) {
            report(failureMessage("list the scanners", r));
            releaseLibraryIfIdle();
            return statusFor(r);
        }
        if (found.empty()) {
            report("no scanner found");
            releaseLibraryIfIdle();
            return SANE_STATUS_INVAL;
        }
        // The entry found by the listing is already complete, so no naming calls are needed for
        // it.
        e = found.front();
    } else if (parseAddress(wanted, octets)) {
        // The library completes the identifier (address after the kind octet) from the scanner.
        constexpr uint8_t kIpv4Kind = 5;
        e.id.bytes[0] = kIpv4Kind;
        std::memcpy(&e.id.bytes[1], octets, 4);
        r = MbxOpen();
        if (r == MBX_OK)
            r = MbxGetDeviceName(&e.id, e.deviceName, sizeof e.deviceName);
        if (r == MBX_OK)
            r = MbxGetProductName(&e.id, e.productName, sizeof e.productName);
        MbxClose();
    } else {
        report("device name \"" + std::string(name) + "\" is no scanner address; use " + kPrefix + "ADDRESS");
        releaseLibraryIfIdle();
        return SANE_STATUS_INVAL;
    }
    if (r != MBX_OK) {
        report(failureMessage("open " + std::string(name), r));
        releaseLibraryIfIdle();
        return statusFor(r);
    }
    // The unique_ptr destroys the scanner on every early return, which also removes a temporary
    // folder that was already created.
    std::unique_ptr<Scanner> s;
    try {
        s = std::make_unique<Scanner>(e);
    } catch (const std::bad_alloc&) {
        releaseLibraryIfIdle();
        return SANE_STATUS_NO_MEM;
    }
    if (!s->makeTempDir()) {
        report(std::string("cannot create a temporary folder: ") + std::strerror(errno));
        releaseLibraryIfIdle();
        return SANE_STATUS_IO_ERROR;
    }
    // Counted only once the handle is handed out, so the library stays initialised while any
    // device is open.
    ++gBackend->openHandles;
    *handle = s.release();
    return SANE_STATUS_GOOD;
}

PAPERWELL_API void sane_paperwell_close(SANE_Handle handle)
{
    if (handle == nullptr)
        return;
    // Destroying the scanner removes its page file and temporary folder; when the last handle
    // closes, the library is ended.
    delete asScanner(handle);
    if (gBackend != nullptr && gBackend->openHandles > 0) {
        --gBackend->openHandles;
        releaseLibraryIfIdle();
    }
}

PAPERWELL_API const SANE_Option_Descriptor* sane_paperwell_get_option_descriptor(SANE_Handle handle,
                                                                                 SANE_Int option)
{
    // A null handle gives no descriptor, just as an unknown option does.
    return handle != nullptr ? asScanner(handle)->descriptor(option) : nullptr;
}

PAPERWELL_API SANE_Status sane_paperwell_control_option(SANE_Handle handle, SANE_Int option,
                                                        SANE_Action action, void* value, SANE_Int* info)
{
    if (handle == nullptr)
        return SANE_STATUS_INVAL;
    return asScanner(handle)->control(option, action, value, info);
}

PAPERWELL_API SANE_Status sane_paperwell_get_parameters(SANE_Handle handle, SANE_Parameters* params)
{
    if (handle == nullptr)
        return SANE_STATUS_INVAL;
    return asScanner(handle)->parameters(params);
}

PAPERWELL_API SANE_Status sane_paperwell_start(SANE_Handle handle)
{
    if (handle == nullptr)
        return SANE_STATUS_INVAL;
    return asScanner(handle)->start();
}

PAPERWELL_API SANE_Status sane_paperwell_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max,
                                              SANE_Int* length)
{
    if (handle == nullptr)
        return SANE_STATUS_INVAL;
    return asScanner(handle)->read(data, max, length);
}

PAPERWELL_API void sane_paperwell_cancel(SANE_Handle handle)
{
    // Only flags, so it may be called from a signal handler; the next start, read or option call
    // ends the run.
    if (handle != nullptr)
        asScanner(handle)->requestCancel();
}

PAPERWELL_API SANE_Status sane_paperwell_set_io_mode(SANE_Handle handle, SANE_Bool nonBlocking)
{
    if (handle == nullptr)
        return SANE_STATUS_INVAL;
    // Only blocking I/O is offered; asking for blocking mode succeeds.
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

PAPERWELL_API SANE_Status sane_paperwell_get_select_fd(SANE_Handle, SANE_Int*)
{
    // No file descriptor can be given, since reading is never non-blocking.
    return SANE_STATUS_UNSUPPORTED;
}

PAPERWELL_API SANE_String_Const sane_paperwell_strstatus(SANE_Status status)
{
    // Fixed texts for the known statuses; any other value gives the default text.
    switch (status) {
    case SANE_STATUS_GOOD:
        return "Success";
    case SANE_STATUS_UNSUPPORTED:
        return "Operation not supported";
    case SANE_STATUS_CANCELLED:
        return "Operation was cancelled";
    case SANE_STATUS_DEVICE_BUSY:
        return "Device busy";
    case SANE_STATUS_INVAL:
        return "Invalid argument";
    case SANE_STATUS_EOF:
        return "End of file reached";
    case SANE_STATUS_JAMMED:
        return "Document feeder jammed";
    case SANE_STATUS_NO_DOCS:
        return "Document feeder out of documents";
    case SANE_STATUS_COVER_OPEN:
        return "Scanner cover is open";
    case SANE_STATUS_IO_ERROR:
        return "Error during device I/O";
    case SANE_STATUS_NO_MEM:
        return "Out of memory";
    case SANE_STATUS_ACCESS_DENIED:
        return "Access to resource has been denied";
    default:
        return "Unknown SANE status code";
    }
}
