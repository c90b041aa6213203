// Parses the INI files that configure a simulated scanner.
#include "ini_file.h"

#include <fstream>
#include <set>

namespace scannersim
{

namespace
{

std::string_view trim(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

[[noreturn]] void fail(std::string_view origin, int line, const std::string& what)
{
    throw ConfigError(std::string(origin) + ":" + std::to_string(line) + ": " + what);
}

} // namespace

std::optional<std::string> IniSection::find(std::string_view key) const
{
    for (const IniEntry& e : entries)
        if (e.key == key)
            return e.value;
    return std::nullopt;
}

std::vector<IniSection> parseIni(std::istream& in, std::string_view origin)
{
    std::vector<IniSection> sections;
    std::set<std::string, std::less<>> names;
    std::set<std::string, std::less<>> keys;
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        const std::string_view text = trim(raw);
        if (text.empty() || text.front() == ';' || text.front() == '#')
            continue;
        if (text.front() == '[') {
            if (text.back() != ']' || text.size() < 3)
                fail(origin, line, "malformed section header");
            std::string name(trim(text.substr(1, text.size() - 2)));
            if (!names.insert(name).second)
                fail(origin, line, "section [" + name + "] appears twice");
            sections.push_back({std::move(name), line, {}});
            keys.clear();
            continue;
        }
        const auto eq = text.find('=');
        if (eq == std::string_view::npos)
            fail(origin, line, "expected 'key = value'");
        if (sections.empty())
            fail(origin, line, "key outside a section");
        std::string key(trim(text.substr(0, eq)));
        if (key.empty())
            fail(origin, line, "empty key");
        if (!keys.insert(key).second)
            fail(origin, line, "key '" + key + "' appears twice in [" + sections.back().name + "]");
        sections.back().entries.push_back({std::move(key), std::string(trim(text.substr(eq + 1))), line});
    }
    return sections;
}

std::vector<IniSection> readIniFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw ConfigError(path.string() + ": cannot be read");
    return parseIni(in, path.string());
}

} // namespace scannersim
