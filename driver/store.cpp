// The local document store: names, mailbox files, validated folders, deletion, backup, log copies
// and the clean-up of interrupted retrievals (contracts in store.h).
#include "store.h"

#include <commonlib.h>
#include <platform/error.h>
#include <platform/files.h>
#include <platform/handle.hpp>
#include <platform/text.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace scandrv::store
{
namespace
{

using platform::UniqueFd;

constexpr std::string_view kMarkerSuffix = ".lock";
constexpr std::string_view kTemporarySuffix = ".tmp";
// Characters refused after the root of a store path.
constexpr const char* kRefusedCharacters = "\"*\\:<>?|";
// A mailbox file name without its folder: "QV03-" and 11 digits.
constexpr size_t kBoxNameLength = 16;
// The shortest page file name: a base name with a date field of 16 octets, "." and 3 digits.
constexpr size_t kShortestPageName = 44;

// Runs a public function's body; the store's results stand in for allocation failures, since no
// exception may reach the driver's C boundary.
template <typename Body> int32_t guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return SCN_E_MEMORY;
    } catch (const std::length_error&) {
        return SCN_E_MEMORY;
    }
}

// The text of a fixed-width character field, which a record read from disk need not terminate.
std::string_view fieldText(const char* field, size_t width)
{
    return {field, ::strnlen(field, width)};
}

std::string_view baseOf(const ScnDocInfo& doc)
{
    return fieldText(doc.szFileNameBase, sizeof doc.szFileNameBase);
}

bool isMarked(const ScnDocInfo& record)
{
    return record.bDeleted != 0;
}

// The result of a write that failed with errno `err`.
int32_t writeFailure(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return SCN_E_DISK;
    case ENOMEM:
        return SCN_E_MEMORY;
    default:
        return SCN_E_OTHER;
    }
}

// The result of a copy that failed with the platform layer's last error `error`.
int32_t copyFailure(uint32_t error)
{
    if (error == PF_ERROR_DISK_FULL)
        return SCN_E_DISK;
    if (error == PF_ERROR_NOT_ENOUGH_MEMORY)
        return SCN_E_MEMORY;
    return SCN_E_OTHER;
}

std::string decimal3(int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d", value);
    return text;
}

std::string dateDigits(const ScnDocInfo& doc)
{
    std::string digits;
    for (char c : fieldText(doc.szDocDate, sizeof doc.szDocDate))
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

std::string addressHex(const ScnRequest& request)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", request.slmId[1], request.slmId[2], request.slmId[3],
                  request.slmId[4]);
    return text;
}

std::string fileNameBase(const ScnRequest& request)
{
    char head[64];
    std::snprintf(head, sizeof head, "%s-%s-%04x-%08x-", kTag, addressHex(request).c_str(),
                  static_cast<unsigned>(request.boxNumber), static_cast<unsigned>(request.doc.DocId));
    std::string digits = dateDigits(request.doc);
    // The date field is right-aligned in 16 octets and filled with "0", never with blanks.
    if (digits.size() < 16)
        digits.insert(0, 16 - digits.size(), '0');
    return head + digits;
}

std::string folderOf(const std::string& file)
{
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string nameOf(const std::string& file)
{
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Writes all of `data`; false with errno in `err` when it could not.
bool writeAll(int fd, const void* data, size_t size, int& err)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Makes a rename or a new name in `folder` durable.  A failure is passed over: the change itself
// has happened and cannot be taken back.
void syncFolder(const std::string& folder)
{
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        (void)::fsync(fd.get());
}

// The names of the regular files of `folder` (symbolic links followed).  False when the folder
// cannot be read.
bool listFiles(const std::string& folder, std::vector<std::string>& names)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        struct stat st {
        };
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            names.emplace_back(entry->d_name);
    }
    return true;
}

// Whether `name` is the page file "<base>.%03d" of a document; its page number in `page`.
bool isPageFileOf(std::string_view name, std::string_view base, int32_t& page)
{
    if (base.empty() || name.size() < base.size() + 4 || !name.starts_with(base) || name[base.size()] != '.')
        return false;
    const std::string_view digits = name.substr(base.size() + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), page);
    // Only the name this store would give the page: ".001", never ".0001".
    return error == std::errc{} && end == digits.data() + digits.size() && decimal3(page) == digits;
}

// Deletes every page file of the document whose base name is `base`.
void removePageFiles(const std::string& folder, std::string_view base)
{
    std::vector<std::string> names;
    if (!listFiles(folder, names))
        return;
    int32_t page = 0;
    for (const std::string& name : names)
        if (isPageFileOf(name, base, page))
            (void)::unlink((folder + "/" + name).c_str());
}

// Reads from `fd` to its end into `records`, sized by `sizeHint` and grown when the file grows
// meanwhile; the octets read in `octets`.
int32_t readToEnd(int fd, off_t sizeHint, std::vector<ScnDocInfo>& records, size_t& octets)
{
    octets = 0;
    records.resize(static_cast<size_t>(sizeHint) / kRecordSize + 1);
    for (;;) {
        if (octets == records.size() * kRecordSize)
            records.resize(records.size() * 2);
        char* base = reinterpret_cast<char*>(records.data());
        const ssize_t n = ::read(fd, base + octets, records.size() * kRecordSize - octets);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == ENOMEM ? SCN_E_MEMORY : SCN_E_OTHER;
        }
        if (n == 0)
            return 0;
        octets += static_cast<size_t>(n);
    }
}

// Replaces the mailbox file `file` by one holding `records`: a new file beside it, synced and
// renamed over it, so that a crash or a full disk leaves the old file or the new one, never a mix.
// On failure the old file is untouched and the new one removed.
int32_t writeMailboxFile(const std::string& file, std::span<const ScnDocInfo> records)
{
    // The process id keeps rewrites by two processes apart; a file of that name is a leftover of a
    // process that ran with our id before, which nobody else writes.
    const std::string temporary = file + "." + std::to_string(::getpid()) + std::string(kTemporarySuffix);
    (void)::unlink(temporary.c_str());
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd)
        return writeFailure(errno);
    struct stat old {
    };
    if (::stat(file.c_str(), &old) == 0)
        (void)::fchmod(fd.get(), old.st_mode & 07777);
    const auto abandon = [&](int err) {
        fd.reset();
        (void)::unlink(temporary.c_str());
        return writeFailure(err);
    };
    int err = 0;
    if (!writeAll(fd.get(), records.data(), records.size_bytes(), err))
        return abandon(err);
    if (::fsync(fd.get()) != 0)
        return abandon(errno);
    if (::close(fd.release()) != 0)
        return abandon(errno);
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        return abandon(errno);
    syncFolder(folderOf(file));
    return 0;
}

// The mailbox file with the records at `marked` newly marked deleted, each mark written in place:
// a mark is one aligned word, which no sector boundary splits, so a crash keeps it or loses it whole,
// and a lost mark only leaves a page stored.  This spares rewriting the file for every page a
// client removes as it goes.  When the file is no longer the one the records were read from (its
// size, or a marked record apart from its mark, differs) the whole file is rewritten instead.
int32_t markInPlace(const std::string& file, std::span<const ScnDocInfo> records,
                    std::span<const size_t> marked)
{
    static_assert(offsetof(ScnDocInfo, bDeleted) % sizeof(int32_t) == 0 &&
                  kRecordSize % sizeof(int32_t) == 0);
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    struct stat st {
    };
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) != records.size_bytes())
        return writeMailboxFile(file, records);
    for (size_t i : marked) {
        ScnDocInfo stored{};
        if (::pread(fd.get(), &stored, kRecordSize, static_cast<off_t>(i * kRecordSize)) !=
            static_cast<ssize_t>(kRecordSize))
            return writeMailboxFile(file, records);
        stored.bDeleted = records[i].bDeleted;
        if (std::memcmp(&stored, &records[i], kRecordSize) != 0)
            return writeMailboxFile(file, records);
    }
    for (size_t i : marked) {
        const int32_t mark = records[i].bDeleted;
        const off_t at = static_cast<off_t>(i * kRecordSize + offsetof(ScnDocInfo, bDeleted));
        ssize_t n = 0;
        do
            n = ::pwrite(fd.get(), &mark, sizeof mark, at);
        while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(sizeof mark))
            return writeFailure(n < 0 ? errno : EIO);
    }
    return 0;
}

// Deletes a mailbox file that no longer holds a record worth keeping.
int32_t removeMailboxFile(const std::string& file)
{
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return writeFailure(errno);
    syncFolder(folderOf(file));
    return 0;
}

// Appends one record to `file` with a single write at its end; a failed or short write is undone
// (the file cut back to its old length, or removed when this call created it).
int32_t appendTo(const std::string& file, const ScnDocInfo& record, bool durable)
{
    bool created = false;
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        fd.reset(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        created = static_cast<bool>(fd);
        if (!fd && errno == EEXIST)
            fd.reset(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    }
    if (!fd)
        return writeFailure(errno);
    struct stat st {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return SCN_E_OTHER;

    ssize_t n = 0;
    do
        n = ::write(fd.get(), &record, kRecordSize);
    while (n < 0 && errno == EINTR);
    // A short write to a regular file means the disk (or the file size limit) is full.
    int err = n < 0 ? errno : (static_cast<size_t>(n) < kRecordSize ? ENOSPC : 0);
    if (err == 0 && durable && ::fdatasync(fd.get()) != 0 && errno != EINVAL)
        err = errno;
    if (err == 0) {
        if (created && durable)
            syncFolder(folderOf(file));
        return 0;
    }
    if (created)
        (void)::unlink(file.c_str());
    else
        (void)::ftruncate(fd.get(), st.st_size);
    return writeFailure(err);
}

// Removes the records of the document `base` from a mailbox file (the file itself when none is left).
int32_t removeDocumentRecords(const std::string& file, std::string_view base)
{
    std::vector<ScnDocInfo> records;
    const int32_t read = readMailboxFile(file, records);
    if (read == kAbsent)
        return 0;
    if (read != 0)
        return read;
    const size_t removed = std::erase_if(records, [&](const ScnDocInfo& r) { return baseOf(r) == base; });
    if (removed == 0)
        return 0;
    return records.empty() ? removeMailboxFile(file) : writeMailboxFile(file, records);
}

// Adds a backed-up page's record to the error folder's mailbox file.  A record of the same document
// and page makes it a no-op; an older copy of that page's record gives way to the new one.  The
// records of the document's other pages stay, so the backup keeps an index of all its pages.
int32_t addBackupRecord(const std::string& file, const ScnDocInfo& record)
{
    std::vector<ScnDocInfo> records;
    const int32_t read = readMailboxFile(file, records);
    if (read != 0 && read != kAbsent)
        return read;
    const std::string_view base = baseOf(record);
    for (const ScnDocInfo& r : records)
        if (baseOf(r) == base && r.CurrentPage == record.CurrentPage)
            return 0;
    std::erase_if(records,
                  [&](const ScnDocInfo& r) { return baseOf(r) == base && r.FixedPage == record.FixedPage; });
    records.push_back(record);
    return writeMailboxFile(file, records);
}

// The pages 1..TotalBlock of a document that the store in `folder` has a record or a page file
// of: the only pages a backup can copy anything of.  Collecting them keeps the backup's work bounded
// by what is on disk, whatever page count the scanner reported.
int32_t storedPages(const char* folder, const ScnRequest& request, std::set<int32_t>& pages)
{
    const int32_t last = request.doc.TotalBlock;
    const std::string_view base = baseOf(request.doc);
    std::vector<ScnDocInfo> records;
    const int32_t read = readMailboxFile(boxFileName(folder, request), records);
    if (read == SCN_E_MEMORY)
        return read;
    for (const ScnDocInfo& r : records)
        if (baseOf(r) == base && r.FixedPage >= 1 && r.FixedPage <= last)
            pages.insert(r.FixedPage);
    std::vector<std::string> names;
    (void)listFiles(folder, names);
    int32_t page = 0;
    for (const std::string& name : names)
        if (isPageFileOf(name, base, page) && page >= 1 && page <= last)
            pages.insert(page);
    return 0;
}

// Backs up one page of `document` (see backupDocument).
int32_t backupPage(const char* diskPath, const char* errorFolder, const ScnRequest& document, int32_t page)
{
    ScnRequest copy = document;
    copy.pageByPage = 1;
    copy.doc.FixedPage = page;
    copy.doc.CurrentPage = page;

    ScnRequest held = copy;
    int32_t result = lookupPage(errorFolder, held, page);
    if (result == SCN_E_MEMORY)
        return result;
    if (result != 0 && result != SCN_E_STORE) {
        ScnRequest stored = copy;
        result = lookupPage(diskPath, stored, page);
        if (result == SCN_E_MEMORY)
            return result;
        if (result == 0) {
            result = addBackupRecord(boxFileName(errorFolder, stored), stored.doc);
            if (result == SCN_E_MEMORY || result == SCN_E_DISK)
                return result;
        }
    }
    const std::string from = pageFileName(diskPath, copy, page);
    const std::string to = pageFileName(errorFolder, copy, page);
    if (!pfCopyFile(from.c_str(), to.c_str(), 0)) {
        result = copyFailure(pfGetLastError());
        if (result == SCN_E_MEMORY || result == SCN_E_DISK)
            return result;
    }
    return 0;
}

std::string markerFileName(const std::string& folder, std::string_view base)
{
    return folder + "/" + std::string(base) + std::string(kMarkerSuffix);
}

// Reads a marker: the process id and the mailbox file's name.  False for anything else.
bool readMarker(const std::string& file, uint32_t& pid, std::string& box)
{
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    char content[sizeof pid + NAME_MAX + 1];
    ssize_t n = 0;
    do
        n = ::read(fd.get(), content, sizeof content);
    while (n < 0 && errno == EINTR);
    if (n < static_cast<ssize_t>(sizeof pid))
        return false;
    std::memcpy(&pid, content, sizeof pid);
    box.assign(content + sizeof pid, static_cast<size_t>(n) - sizeof pid);
    return true;
}

bool isMailboxFileName(std::string_view name)
{
    return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Whether `pid` names a process that has ended.  Ids that cannot name a single process are never
// taken as ended (kill with 0 or a negative id would address a whole group).
bool processHasEnded(uint32_t pid)
{
    if (pid == 0 || pid > static_cast<uint32_t>(INT_MAX))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The process id in the name of a mailbox rewrite's temporary file "<mailbox file>.<pid>.tmp"; 0 for
// other names.
uint32_t rewriterOf(std::string_view name)
{
    if (!name.starts_with(kTag) || !name.ends_with(kTemporarySuffix) || name.size() <= kBoxNameLength + 1 ||
        name[kBoxNameLength] != '.')
        return 0;
    const std::string_view digits =
        name.substr(kBoxNameLength + 1, name.size() - kBoxNameLength - 1 - kTemporarySuffix.size());
    uint32_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    return error == std::errc{} && end == digits.data() + digits.size() ? pid : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------------------------

int32_t validateAndCreatePath(const char* path, char* dest)
{
    return guarded([&]() -> int32_t {
        if (path == nullptr || dest == nullptr)
            return SCN_E_PATH;
        const size_t length = std::strlen(path);
        if (length <= 1 || path[0] != '/')
            return SCN_E_PATH;
        char previous = '/';
        for (const char* p = path + 1; *p != '\0'; p = pfCharNext(p)) {
            // Only single-octet characters can be refused ones: no octet inside a UTF-8 sequence is.
            if (pfCharSize(p) == 1 &&
                (std::strchr(kRefusedCharacters, *p) != nullptr || (*p == '/' && previous == '/')))
                return SCN_E_PATH;
            previous = *p;
        }
        std::string folder(path, length);
        if (folder.back() == '/')
            folder.pop_back();
        // The length is checked before anything is created: a path too long would be refused after
        // creating its folders, which then had to be removed again.
        if (folder.size() > kMaxFolder)
            return SCN_E_PATH;

        std::vector<std::string> created;
        size_t end = 0;
        do {
            end = folder.find('/', end + 1);
            const std::string level = folder.substr(0, end);
            struct stat st {
            };
            bool entered = ::stat(level.c_str(), &st) == 0;
            if (!entered && errno == ENOENT) {
                if (::mkdir(level.c_str(), 0777) == 0)
                    created.push_back(level);
                entered = ::stat(level.c_str(), &st) == 0;
            }
            if (!entered || !S_ISDIR(st.st_mode) || ::access(level.c_str(), X_OK) != 0) {
                for (auto it = created.rbegin(); it != created.rend(); ++it)
                    (void)::rmdir(it->c_str());
                return SCN_E_PATH;
            }
        } while (end != std::string::npos);

        std::memcpy(dest, folder.c_str(), folder.size() + 1);
        return TevComIsWritablePath(dest) ? 0 : SCN_E_PATH;
    });
}

// ---------------------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------------------

bool buildFileNameBase(ScnRequest& request)
{
    const std::string base = fileNameBase(request);
    if (base.size() >= sizeof request.doc.szFileNameBase)
        return false;
    std::memset(request.doc.szFileNameBase, 0, sizeof request.doc.szFileNameBase);
    std::memcpy(request.doc.szFileNameBase, base.data(), base.size());
    return true;
}

std::string displayName(const ScnRequest& request)
{
    char head[96];
    std::snprintf(head, sizeof head, "%03d%03d%03d%03d-%03d-%04d-", request.slmId[1], request.slmId[2],
                  request.slmId[3], request.slmId[4], request.boxNumber, request.doc.DocId);
    return head + dateDigits(request.doc);
}

std::string boxFileName(const char* folder, const ScnRequest& request)
{
    return std::string(folder) + "/" + kTag + "-" + addressHex(request) + decimal3(request.boxNumber);
}

std::string pageFileName(const char* folder, const ScnRequest& request, int32_t page)
{
    return std::string(folder) + "/" + std::string(baseOf(request.doc)) + "." + decimal3(page);
}

int32_t pageNumberOf(const ScnRequest& request)
{
    return request.pageByPage != 0 ? request.doc.FixedPage : request.doc.CurrentPage;
}

// ---------------------------------------------------------------------------------------------
// Mailbox files
// ---------------------------------------------------------------------------------------------

int32_t readMailboxFile(const std::string& file, std::vector<ScnDocInfo>& records)
{
    return guarded([&]() -> int32_t {
        // A writer of another process may be appending while we read: a torn length is only taken
        // for damage once it stays the same.
        for (int attempt = 0;; ++attempt) {
            UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
            if (!fd)
                return errno == ENOENT ? kAbsent : errno == ENOMEM ? SCN_E_MEMORY : SCN_E_OTHER;
            struct stat st {
            };
            if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
                return SCN_E_OTHER;
            std::vector<ScnDocInfo> read;
            size_t octets = 0;
            if (const int32_t result = readToEnd(fd.get(), st.st_size, read, octets); result != 0)
                return result;
            if (octets % kRecordSize == 0) {
                read.resize(octets / kRecordSize);
                records = std::move(read);
                return 0;
            }
            struct stat now {
            };
            if (::fstat(fd.get(), &now) == 0 && static_cast<size_t>(now.st_size) != octets && attempt < 3)
                continue;
            // Delete the damaged file only if its name still names it (no rewrite replaced it).
            struct stat named {
            };
            if (::stat(file.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino)
                (void)removeMailboxFile(file);
            return SCN_E_OTHER;
        }
    });
}

int32_t lookupPage(const char* folder, ScnRequest& request, int32_t page)
{
    return guarded([&]() -> int32_t {
        if (folder == nullptr)
            return SCN_E_PATH;
        const std::string box = boxFileName(folder, request);
        if (box.size() >= SCN_MAX_PATH)
            return SCN_E_PATH;
        std::vector<ScnDocInfo> records;
        const int32_t read = readMailboxFile(box, records);
        if (read == kAbsent)
            return kNotStored;
        if (read != 0)
            return read;
        const std::string_view base = baseOf(request.doc);
        if (base.empty())
            return kNotStored;
        for (const ScnDocInfo& record : records) {
            if (baseOf(record) != base || record.FixedPage != page)
                continue;
            ScnDocInfo& doc = request.doc;
            const ScnDocInfo kept = doc;
            doc = record;
            doc.TotalPage = kept.TotalPage;
            doc.CurrentPage = kept.CurrentPage;
            doc.FixedPage = kept.FixedPage;
            doc.ImageDirect = kept.ImageDirect;
            doc.ImageBit = kept.ImageBit;
            const std::string file = pageFileName(folder, request, page);
            if (file.size() >= SCN_MAX_PATH)
                return SCN_E_PATH;
            return pfFileKind(file.c_str()) == PF_FILE_REGULAR ? 0 : SCN_E_STORE;
        }
        return kNotStored;
    });
}

int32_t appendRecord(const char* folder, const ScnRequest& request, bool durable)
{
    return guarded([&]() -> int32_t {
        if (folder == nullptr)
            return SCN_E_PATH;
        ScnDocInfo record = request.doc;
        record.TotalPage = record.TotalBlock;
        record.FixedPage = record.CurrentPage;
        const std::string box = boxFileName(folder, request);
        const int32_t result = box.size() >= SCN_MAX_PATH ? SCN_E_PATH : appendTo(box, record, durable);
        if (result != 0)
            (void)::unlink(pageFileName(folder, request, record.CurrentPage).c_str());
        return result;
    });
}

void removePageFiles(const char* folder, std::string_view base)
{
    (void)guarded([&]() -> int32_t {
        if (folder != nullptr && !base.empty())
            removePageFiles(std::string(folder), base);
        return 0;
    });
}

int32_t syncDocument(const char* folder, const ScnRequest& request, const std::vector<int32_t>& pages)
{
    return guarded([&]() -> int32_t {
        if (folder == nullptr)
            return SCN_E_PATH;
        // The first sync commits what every file changed; the others find it done and only wait for
        // their own data, which was sent on its way when each page ended.
        auto syncFile = [](const std::string& file) {
            UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
            return fd && ::fdatasync(fd.get()) == 0;
        };
        for (int32_t page : pages)
            if (!syncFile(pageFileName(folder, request, page)))
                return SCN_E_DISK;
        if (!syncFile(boxFileName(folder, request)))
            return SCN_E_DISK;
        syncFolder(folder);
        return 0;
    });
}

int32_t deleteDocument(const char* folder, ScnRequest& request, bool wholeDocument, int32_t lastResult)
{
    return guarded([&]() -> int32_t {
        if (folder == nullptr)
            return SCN_E_PATH;
        const std::string box = boxFileName(folder, request);
        if (box.size() >= SCN_MAX_PATH)
            return SCN_E_PATH;
        if (request.doc.szFileNameBase[0] == '\0' && !buildFileNameBase(request))
            return SCN_E_PATH;
        std::vector<ScnDocInfo> records;
        const int32_t read = readMailboxFile(box, records);
        if (read == kAbsent)
            return SCN_E_NOT_FOUND;
        if (read != 0)
            return read;

        const std::string_view base = baseOf(request.doc);
        const int32_t page = pageNumberOf(request);
        bool found = false;
        std::vector<size_t> marked; // the records this call marks
        bool documentMarked = true;
        for (size_t i = 0; i < records.size(); ++i) {
            ScnDocInfo& record = records[i];
            if (baseOf(record) != base)
                continue;
            found = true;
            // Every record of the page is marked: a page stored twice must not keep the document alive.
            if ((wholeDocument || record.FixedPage == page) && !isMarked(record)) {
                record.bDeleted = 1;
                marked.push_back(i);
            }
            documentMarked = documentMarked && isMarked(record);
        }
        if (!found)
            return SCN_E_NOT_FOUND;

        const bool removable = wholeDocument || request.pageByPage != 0 || lastResult != 0 ||
                               request.doc.CurrentPage == request.doc.TotalPage;
        if (!(removable && documentMarked))
            return marked.empty() ? 0 : markInPlace(box, records, marked);

        // The index changes first: if it cannot, the page files it names are all still there.
        const bool fileMarked = std::all_of(records.begin(), records.end(), isMarked);
        // Only the document's own records leave the file; records of other documents stored between
        // its pages stay where they are.
        std::erase_if(records, [&](const ScnDocInfo& r) { return baseOf(r) == base; });
        const int32_t result = fileMarked ? removeMailboxFile(box) : writeMailboxFile(box, records);
        if (result != 0)
            return result;
        // Every page file of the document goes, whichever page numbers its records gave.
        removePageFiles(folder, base);
        return 0;
    });
}

int32_t backupDocument(const char* diskPath, const char* errorFolder, const ScnRequest& request)
{
    return guarded([&]() -> int32_t {
        char folder[SCN_MAX_PATH] = {};
        if (validateAndCreatePath(errorFolder, folder) != 0 || diskPath == nullptr)
            return SCN_E_PATH;
        ScnRequest document = request;
        if (document.doc.szFileNameBase[0] == '\0' && !buildFileNameBase(document))
            return SCN_E_PATH;
        std::set<int32_t> pages;
        if (const int32_t result = storedPages(diskPath, document, pages); result != 0)
            return result;
        for (int32_t page : pages)
            if (const int32_t result = backupPage(diskPath, folder, document, page); result != 0)
                return result;
        return 0;
    });
}

int32_t copyStoreTo(const char* diskPath, const std::string& logFolder, int32_t docId)
{
    return guarded([&]() -> int32_t {
        if (diskPath == nullptr || logFolder.empty())
            return SCN_E_OTHER;
        std::error_code error;
        std::filesystem::create_directories(logFolder, error);
        if (error)
            return writeFailure(error.value());
        std::vector<std::string> names;
        if (!listFiles(diskPath, names))
            return SCN_E_OTHER;
        int32_t result = 0;
        for (const std::string& name : names) {
            if (name.ends_with(kMarkerSuffix) ||
                (name.size() != kBoxNameLength && name.size() < kShortestPageName))
                continue;
            std::string target = logFolder + "/" + name;
            if (name.size() == kBoxNameLength)
                target += "_" + std::to_string(docId);
            const std::string source = std::string(diskPath) + "/" + name;
            if (!pfCopyFile(source.c_str(), target.c_str(), 0) && result == 0)
                result = copyFailure(pfGetLastError());
        }
        return result;
    });
}

// ---------------------------------------------------------------------------------------------
// Interrupted retrievals
// ---------------------------------------------------------------------------------------------

int32_t beginRetrieval(const char* folder, const ScnRequest& request)
{
    return guarded([&]() -> int32_t {
        const std::string_view base = baseOf(request.doc);
        if (folder == nullptr || base.empty())
            return SCN_E_PATH;
        const std::string marker = markerFileName(folder, base);
        if (marker.size() >= SCN_MAX_PATH)
            return SCN_E_PATH;
        const uint32_t pid = static_cast<uint32_t>(::getpid());
        std::string content(sizeof pid, '\0');
        std::memcpy(content.data(), &pid, sizeof pid);
        content += nameOf(boxFileName(folder, request));
        UniqueFd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!fd)
            return writeFailure(errno);
        int err = 0;
        // The marker is on disk before any page is: whatever a crash leaves of the document, the
        // marker that names it survives.
        if (!writeAll(fd.get(), content.data(), content.size(), err) ||
            (::fsync(fd.get()) != 0 && (err = errno))) {
            fd.reset();
            (void)::unlink(marker.c_str());
            return writeFailure(err);
        }
        syncFolder(folder);
        return 0;
    });
}

void endRetrieval(const char* folder, const ScnRequest& request)
{
    (void)guarded([&]() -> int32_t {
        const std::string_view base = baseOf(request.doc);
        if (folder != nullptr && !base.empty())
            (void)::unlink(markerFileName(folder, base).c_str());
        return 0;
    });
}

namespace
{

// Runs `count` on every regular file of `folder` (the folder and the file's name) and returns the
// sum of what it returns; 0 for a folder that cannot be read.
template <typename Count> int32_t countOverFiles(const char* folder, Count count)
{
    return guarded([&]() -> int32_t {
        if (folder == nullptr)
            return 0;
        const std::string store = folder;
        std::vector<std::string> names;
        if (!listFiles(store, names))
            return 0;
        int32_t total = 0;
        for (const std::string& name : names)
            total += count(store, name);
        return total;
    });
}

} // namespace

int32_t cleanInterrupted(const char* folder)
{
    return countOverFiles(folder, [](const std::string& store, const std::string& name) -> int32_t {
        if (const uint32_t rewriter = rewriterOf(name); rewriter != 0) {
            if (processHasEnded(rewriter))
                (void)::unlink((store + "/" + name).c_str());
            return 0;
        }
        if (!name.ends_with(kMarkerSuffix) || name.size() == kMarkerSuffix.size())
            return 0;
        const std::string marker = store + "/" + name;
        uint32_t pid = 0;
        std::string box;
        // A marker that is still being written reads short and is left for the next time.
        if (!readMarker(marker, pid, box) || !isMailboxFileName(box) || !processHasEnded(pid))
            return 0;
        const std::string_view base = std::string_view(name).substr(0, name.size() - kMarkerSuffix.size());
        // The records go first; if they cannot, the marker stays and the next start tries again.
        if (removeDocumentRecords(store + "/" + box, base) != 0)
            return 0;
        removePageFiles(store, base);
        (void)::unlink(marker.c_str());
        return 1;
    });
}

int32_t removeOwnLockFiles(const char* folder, uint32_t pid)
{
    return countOverFiles(folder, [pid](const std::string& store, const std::string& name) -> int32_t {
        if (!name.ends_with(kMarkerSuffix))
            return 0;
        const std::string marker = store + "/" + name;
        uint32_t owner = 0;
        std::string box;
        return readMarker(marker, owner, box) && owner == pid && ::unlink(marker.c_str()) == 0 ? 1 : 0;
    });
}

} // namespace scandrv::store
