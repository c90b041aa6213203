// The INI text model shared by the profile functions and the registry stand-in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pf
{

// An INI file as its lines, so that a write changes only the lines it must.
class IniText
{
  public:
    // Parses file content; a UTF-8 byte-order mark is kept aside and written back.
    explicit IniText(std::string_view content);

    // The value of key in section (trimmed, one pair of enclosing quotes removed), if present.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // Section names in file order, each once (case-insensitive).
    std::vector<std::string> sections() const;
    // Key names of the section in file order, each once; empty when the section is missing.
    std::vector<std::string> keys(std::string_view section) const;

    // Sets key = value, creating the section and the key as needed.
    void set(std::string_view section, std::string_view key, std::string_view value);
    // Removes the key from the section; false when there was none.
    bool removeKey(std::string_view section, std::string_view key);
    // Removes every section of that name with all its lines; false when there was none.
    bool removeSection(std::string_view section);

    std::string serialize() const;

  private:
    struct Line {
        std::string text; // without the line end
        std::string eol;  // "\r\n", "\n", or "" for a last line without one
    };
    // Index of the first header line of the section, or npos.
    size_t findSection(std::string_view section) const;
    // One past the last line of the section that starts at header.
    size_t sectionEnd(size_t header) const;

    std::vector<Line> lines_;
    std::string bom_;
    std::string eol_ = "\r\n"; // the file's first line end, used for new lines (CR LF for a new file)
};

// Trims blanks (space, tab) at both ends.
std::string_view trimBlanks(std::string_view text);
bool equalNoCase(std::string_view a, std::string_view b);

// Reads a whole INI file: true with content (empty for a missing file); false with the
// last error set when the file exists but cannot be read.
bool readIniFile(const std::string& path, std::string& content, bool& exists);

// Changes an INI file under a cross-process lock: reads it, applies change to its text
// and, when change returns true, replaces the file atomically (temporary file, fsync,
// rename) keeping its permission bits.  A missing file is created only when change
// returns true.  1 done; 0 failed with the last error set and the file as it was.
template <typename Change> int updateIniFile(const std::string& path, Change&& change);

int replaceIniFile(const std::string& path, bool (*apply)(IniText&, void*), void* context);

template <typename Change> int updateIniFile(const std::string& path, Change&& change)
{
    return replaceIniFile(
        path, [](IniText& text, void* ctx) { return (*static_cast<Change*>(ctx))(text); }, &change);
}

// Makes the writes done so far to path (or to every file when path is empty) durable.
int flushIniFiles(const std::string& path);

} // namespace pf
