// INI text model and the atomic, cross-process-serialised rewrite of INI files.
#include "inifile.hpp"

#include "platform/error.h"
#include "posix_file.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pf
{

namespace
{

enum class LineKind { Blank, Comment, Section, Key, Other };

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The order of the tests matters. A line starting with ; or # is a comment even if it holds =, and
// one starting with [ is a header even with = in it; only the remaining lines with = are keys.
LineKind classify(std::string_view text)
{
    std::string_view t = trimBlanks(text);
    if (t.empty())
        return LineKind::Blank;
    if (t[0] == ';' || t[0] == '#')
        return LineKind::Comment;
    if (t[0] == '[')
        return LineKind::Section;
    if (t.find('=') != std::string_view::npos)
        return LineKind::Key;
    return LineKind::Other;
}

// The name of a section header line: the text between '[' and ']', trimmed.
std::string_view sectionName(std::string_view text)
{
    // Skips the [ left after trimming; without a closing ] the rest of the line is the name.
    // Example: a line of two blanks then [ Main ] ;x gives Main.
    std::string_view t = trimBlanks(text).substr(1);
    auto close = t.find(']');
    return trimBlanks(close == std::string_view::npos ? t : t.substr(0, close));
}

std::string_view keyName(std::string_view text)
{
    // The name is what comes before the first =, trimmed, so a line reading Path = a=b gives Path.
    return trimBlanks(text.substr(0, text.find('=')));
}

std::string_view keyValue(std::string_view text)
{
    // Callers pass key lines only: without =, find gives npos and npos + 1 wraps to 0, taking the
    // whole line. Example: k = "a b" yields a b, while k="a' keeps both quotes because they
    // differ.
    std::string_view v = trimBlanks(text.substr(text.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Folders written since the last flush, whose entries (the renames) still need an fsync.
struct PendingFolders {
    // Guards folders: replaceIniFile adds to the set under it, and flushIniFiles takes folders out
    // under it.
    std::mutex mutex;
    std::set<std::string> folders;
};

PendingFolders& pendingFolders()
{
    static auto* instance = new PendingFolders; // never destroyed: threads may still use it during exit
    return *instance;
}

int fail(uint32_t code)
{
    pfSetLastError(code);
    return 0;
}

bool syncPath(const std::string& path, int flags)
{
    // False when the path cannot be opened or when fsync fails.
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (!fd)
        return false;
    return ::fsync(fd.get()) == 0;
}

// Removes temporary files of this INI file that a writer left when it crashed.  Called
// under the folder lock, so no writer of this folder is half-way.
void removeLeftovers(const std::string& folder, const std::string& prefix)
{
    // Errors are ignored: an unreadable folder, or a file that cannot be removed, is left as it
    // is.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return;
    while (dirent* item = ::readdir(dir.get())) {
        // Matches by name prefix only and removes the entry relative to the open folder's
        // descriptor.
        if (std::string_view(item->d_name).substr(0, prefix.size()) == prefix)
            ::unlinkat(::dirfd(dir.get()), item->d_name, 0);
    }
}

} // namespace

std::string_view trimBlanks(std::string_view text)
{
    // Only space and tab count as blanks: a tab, a blank, then a b, a blank and CR trims to a b
    // followed by a blank and CR. That is why IniText strips the CR before it stores a line.
    auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    // Only the ASCII letters A-Z are folded; every other byte, including any of 128 or more, must
    // match exactly.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb)
            return false;
    }
    return true;
}

IniText::IniText(std::string_view content)
{
    // The mark is removed before the lines are split, so it never becomes part of the first line's
    // text.
    if (content.substr(0, kBom.size()) == kBom) {
        bom_ = kBom;
        content.remove_prefix(kBom.size());
    }
    // eol_ follows the first line end found; content without any LF keeps the CR LF default.
    auto firstLf = content.find('\n');
    if (firstLf != std::string_view::npos)
        eol_ = (firstLf > 0 && content[firstLf - 1] == '\r') ? "\r\n" : "\n";
    // Each line keeps its own end, so mixed files are written back as they were. Example: a, CR
    // LF, b gives {a, CR LF} and {b, empty}. A trailing LF ends the loop without adding an empty
    // line, so serialize() reproduces the input.
    while (!content.empty()) {
        auto lf = content.find('\n');
        if (lf == std::string_view::npos) {
            lines_.push_back({std::string(content), ""});
            break;
        }
        std::string_view line = content.substr(0, lf);
        bool cr = !line.empty() && line.back() == '\r';
        if (cr)
            line.remove_suffix(1);
        lines_.push_back({std::string(line), cr ? "\r\n" : "\n"});
        content.remove_prefix(lf + 1);
    }
}

size_t IniText::findSection(std::string_view section) const
{
    std::string_view wanted = trimBlanks(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
        // Returns the first matching header; lines before any header belong to no section and
        // cannot be reached by name.
        if (classify(lines_[i].text) == LineKind::Section && equalNoCase(sectionName(lines_[i].text), wanted))
            return i;
    }
    return std::string::npos;
}

size_t IniText::sectionEnd(size_t header) const
{
    size_t i = header + 1;
    // A section runs up to the next header of any name, so comments and blank lines before that
    // header are part of it.
    while (i < lines_.size() && classify(lines_[i].text) != LineKind::Section)
        ++i;
    return i;
}

std::optional<std::string> IniText::value(std::string_view section, std::string_view key) const
{
    // Only the first section of that name and its first matching key are consulted; later
    // duplicates are not seen here.
    size_t header = findSection(section);
    if (header == std::string::npos)
        return std::nullopt;
    std::string_view wanted = trimBlanks(key);
    for (size_t i = header + 1, end = sectionEnd(header); i < end; ++i) {
        const std::string& text = lines_[i].text;
        if (classify(text) == LineKind::Key && equalNoCase(keyName(text), wanted))
            return std::string(keyValue(text));
    }
    return std::nullopt;
}

std::vector<std::string> IniText::sections() const
{
    std::vector<std::string> names;
    for (const auto& line : lines_) {
        if (classify(line.text) != LineKind::Section)
            continue;
        std::string_view name = sectionName(line.text);
        bool seen = name.empty(); // an empty name would end the caller's NUL-separated list
        // Each name is checked against all the names kept so far, ignoring case, and the first
        // spelling wins.
        for (const auto& n : names)
            seen = seen || equalNoCase(n, name);
        if (!seen)
            names.emplace_back(name);
    }
    return names;
}

std::vector<std::string> IniText::keys(std::string_view section) const
{
    std::vector<std::string> names;
    size_t header = findSection(section);
    if (header == std::string::npos)
        return names;
    for (size_t i = header + 1, end = sectionEnd(header); i < end; ++i) {
        if (classify(lines_[i].text) != LineKind::Key)
            continue;
        std::string_view name = keyName(lines_[i].text);
        bool seen = name.empty(); // an empty name would end the caller's NUL-separated list
        for (const auto& n : names)
            seen = seen || equalNoCase(n, name);
        if (!seen)
            names.emplace_back(name);
    }
    return names;
}

void IniText::set(std::string_view section, std::string_view key, std::string_view value)
{
    std::string_view sectionText = trimBlanks(section);
    std::string_view keyText = trimBlanks(key);
    // The line before a new one must end, whatever the file's last line did.
    if (!lines_.empty() && lines_.back().eol.empty())
        lines_.back().eol = eol_;
    size_t header = findSection(sectionText);
    if (header == std::string::npos) {
        // A missing section is appended at the end of the file, with the key as its only line.
        lines_.push_back({"[" + std::string(sectionText) + "]", eol_});
        lines_.push_back({std::string(keyText) + "=" + std::string(value), eol_});
        return;
    }
    size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        std::string& text = lines_[i].text;
        if (classify(text) == LineKind::Key && equalNoCase(keyName(text), keyText)) {
            // The first matching key is rewritten keeping its spelling (setting PATH on a Path
            // line leaves Path) but dropping its old spacing and quotes. value is written as
            // given, with no quoting, and the copy of the name is built before text is
            // overwritten.
            text = std::string(keyName(text)) + "=" + std::string(value);
            return;
        }
    }
    // A new key goes after the section's last non-blank line, before the blank lines
    // that separate it from the next section.
    size_t at = end;
    // Example: the header at 0, then a=1, two blank lines and the next header at 4. end is 4, at
    // backs off to 2, and the key lands right after a=1. at never goes below header + 1.
    while (at > header + 1 && classify(lines_[at - 1].text) == LineKind::Blank)
        --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  {std::string(keyText) + "=" + std::string(value), eol_});
}

bool IniText::removeKey(std::string_view section, std::string_view key)
{
    size_t header = findSection(section);
    if (header == std::string::npos)
        return false;
    std::string_view wanted = trimBlanks(key);
    bool removed = false;
    size_t end = sectionEnd(header);
    // Every matching key line in the first such section is removed. end drops with each erase so
    // it keeps pointing at the next header, and i is not advanced after an erase.
    for (size_t i = header + 1; i < end;) {
        if (classify(lines_[i].text) == LineKind::Key && equalNoCase(keyName(lines_[i].text), wanted)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            --end;
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

bool IniText::removeSection(std::string_view section)
{
    bool removed = false;
    // Each pass removes the first remaining section of the name, from its header up to sectionEnd,
    // and then searches again, so duplicates go too, with all their comments and blank lines.
    for (size_t header = findSection(section); header != std::string::npos; header = findSection(section)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(sectionEnd(header)));
        removed = true;
    }
    return removed;
}

std::string IniText::serialize() const
{
    // An unchanged model serializes to exactly the bytes it was parsed from.
    std::string out = bom_;
    for (const auto& line : lines_) {
        out += line.text;
        out += line.eol;
    }
    return out;
}

bool readIniFile(const std::string& path, std::string& content, bool& exists)
{
    content.clear();
    exists = false;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // A missing file, or a path with a non-folder component, counts as empty and exists stays
        // false; every other open error fails.
        if (errno == ENOENT || errno == ENOTDIR)
            return true;
        pfSetLastErrorFromErrno(errno);
        return false;
    }
    exists = true;
    if (!readAll(fd.get(), content)) {
        pfSetLastErrorFromErrno(errno);
        return false;
    }
    return true;
}

int replaceIniFile(const std::string& path, bool (*apply)(IniText&, void*), void* context)
{
    if (path.empty())
        return fail(PF_ERROR_INVALID_PARAMETER);
    // Write through a symbolic link to the file it names, so the link stays a link.
    std::string target = path;
    struct stat st {
    };
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        // When realpath fails, for example for a link to nothing, target stays the link's own
        // path.
        if (::realpath(path.c_str(), resolved) != nullptr)
            target = resolved;
    }
    std::string folder = folderOf(target);

    // Writers serialise on the folder: the file itself is replaced by every write, so a
    // lock on it would not be held by the next writer's file.
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd)
        return fail(errno == ENOENT ? uint32_t{PF_ERROR_PATH_NOT_FOUND} : pfErrorFromErrno(errno));
    // flock waits for other writers and is retried after a signal; the lock stays held while
    // folderFd's descriptor is open.
    while (::flock(folderFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return fail(pfErrorFromErrno(errno));
    }

    std::string content;
    bool exists = false;
    if (!readIniFile(target, content, exists))
        return 0;
    // Mode, owner and kind come from a stat of the resolved target taken under the lock, so they
    // describe the file being replaced.
    if (exists && ::stat(target.c_str(), &st) != 0)
        return fail(pfErrorFromErrno(errno));
    if (exists && !S_ISREG(st.st_mode))
        return fail(PF_ERROR_ACCESS_DENIED);
    IniText text(content);
    // A change that returns false writes nothing, so a missing file is not created and the call
    // still succeeds.
    if (!apply(text, context)) {
        pfSetLastError(PF_ERROR_SUCCESS);
        return 1;
    }
    std::string updated = text.serialize();

    // Example: /etc/app/x.ini gives base x.ini and temporary names such as
    // /etc/app/.x.ini.pwtmp-4321-0. removeLeftovers first clears that prefix, which is only done
    // under the folder lock.
    std::string base = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
    removeLeftovers(folder, "." + base + ".pwtmp-");
    std::string temp;
    UniqueFd out;
    for (unsigned attempt = 0; attempt < 100 && !out; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".pwtmp-%d-%u", getpid(), attempt);
        temp = folder + "/." + base + suffix;
        out.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                         exists ? st.st_mode & 07777 : 0666));
        if (!out && errno != EEXIST)
            break;
    }
    if (!out)
        return fail(pfErrorFromErrno(errno));
    int err = 0;
    if (exists) {
        if (::fchmod(out.get(), st.st_mode & 07777) != 0)
            err = errno;
        // Only an effective root can give the file back to its owner; a failed fchown is not
        // treated as an error.
        if (err == 0 && geteuid() == 0)
            (void)::fchown(out.get(), st.st_uid,
                           st.st_gid); // keep the owner when root rewrites a user's file
    }
    if (err == 0 && (!writeAll(out.get(), updated) || ::fsync(out.get()) != 0))
        err = errno;
    if (::close(out.release()) != 0 && err == 0)
        err = errno;
    // rename replaces the file in one step. On any failure the temporary file is removed and the
    // file stays as it was.
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return fail(pfErrorFromErrno(err));
    }
    {
        // The folder is recorded so flushIniFiles can fsync it and make the rename itself durable;
        // the folder is not synced here.
        auto& pending = pendingFolders();
        std::lock_guard lock(pending.mutex);
        pending.folders.insert(folder);
    }
    pfSetLastError(PF_ERROR_SUCCESS);
    return 1;
}

int flushIniFiles(const std::string& path)
{
    std::set<std::string> folders;
    {
        auto& pending = pendingFolders();
        std::lock_guard lock(pending.mutex);
        // An empty path takes every pending folder and leaves the set empty; otherwise only the
        // folder of path is taken and removed from the set.
        if (path.empty()) {
            folders.swap(pending.folders);
        } else {
            folders.insert(folderOf(path));
            pending.folders.erase(folderOf(path));
        }
    }
    // The file is synced before its folder, and a file or folder that no longer exists is skipped.
    if (!path.empty() && !syncPath(path, O_RDONLY) && errno != ENOENT)
        return fail(pfErrorFromErrno(errno));
    for (const auto& folder : folders) {
        if (!syncPath(folder, O_RDONLY | O_DIRECTORY) && errno != ENOENT)
            return fail(pfErrorFromErrno(errno));
    }
    pfSetLastError(PF_ERROR_SUCCESS);
    return 1;
}

} // namespace pf
