// A strict reader of the INI files that configure a simulated scanner: sections in file order,
// keys in file order, every line that is not understood reported with its number.
#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace scannersim
{

// A configuration error, worded for the person who wrote the file.
struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct IniEntry {
    std::string key;
    std::string value;
    int line = 0;
};

struct IniSection {
    std::string name;
    int line = 0;
    std::vector<IniEntry> entries;

    // The value of key, or nothing; keys compare exactly.
    std::optional<std::string> find(std::string_view key) const;
};

// Parses INI text.  Lines: blank; "; comment" or "# comment" (at the start of the line only, so
// that values may hold those characters); "[section]"; "key = value" (blanks around key and value
// are removed).  A key before the first section, a line without "=", a repeated section or a
// repeated key in one section throws ConfigError naming the origin and the line.
std::vector<IniSection> parseIni(std::istream& in, std::string_view origin);

// Reads and parses a file; an unreadable file throws ConfigError.
std::vector<IniSection> readIniFile(const std::filesystem::path& path);

} // namespace scannersim
