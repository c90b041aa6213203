// Reading paperwell.conf: one setting a line, "#" starts a comment.
#include "config.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace paperwell
{
namespace
{

// Strips spaces, tabs and carriage returns from both ends; a string made only of these gives an
// empty string.
std::string trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> searchFolders(const std::string& defaultDir)
{
    std::vector<std::string> dirs;
    // With SANE_CONFIG_DIR set to "/a::/b:", the folders are /a, /b, then defaultDir; empty
    // entries are skipped. A variable that is set but empty gives no folders at all.
    const char* env = std::getenv("SANE_CONFIG_DIR");
    if (env == nullptr) {
        dirs.push_back(defaultDir);
        return dirs;
    }
    std::string list = env;
    std::stringstream parts(list);
    std::string dir;
    while (std::getline(parts, dir, ':'))
        if (!dir.empty())
            dirs.push_back(dir);
    if (!list.empty() && list.back() == ':')
        dirs.push_back(defaultDir);
    return dirs;
}

} // namespace

Config parseConfig(const std::string& text, const std::string& source)
{
    Config c;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        // Everything from the first '#' on is dropped, so a value cannot contain '#'.
        std::string line = trim(raw.substr(0, raw.find('#')));
        if (line.empty())
            continue;
        // The key runs up to the first space or tab, and the value is the trimmed rest, empty if
        // there is no gap.
        const size_t gap = line.find_first_of(" \t");
        const std::string key = line.substr(0, gap);
        const std::string value = gap == std::string::npos ? std::string() : trim(line.substr(gap));
        const std::string where = source + ":" + std::to_string(number) + ": ";
        if (key == "store" && !value.empty()) {
            c.store = value;
        } else if (key == "hosts" && !value.empty()) {
            c.hostsFile = value;
        } else if (key == "resolve" && value.empty()) {
            c.resolve = true;
        } else if (key == "register" && !value.empty()) {
            // A registration is an address, then a name that may itself contain spaces.
            const size_t sep = value.find_first_of(" \t");
            if (sep == std::string::npos)
                c.problems.push_back(where + "register wants an address and a name");
            else
                c.registrations.emplace_back(value.substr(0, sep), trim(value.substr(sep)));
        } else {
            // Unknown keys and keys with a missing or extra value are reported, and parsing goes
            // on with the next line.
            c.problems.push_back(where + "not understood: " + line);
        }
    }
    return c;
}

Config readConfig(const std::string& defaultDir)
{
    for (const std::string& dir : searchFolders(defaultDir)) {
        const std::string path = dir + "/paperwell.conf";
        std::ifstream in(path);
        // A folder whose file cannot be opened is skipped; the first file that opens is used, even
        // if it has problems.
        if (!in)
            continue;
        std::ostringstream text;
        text << in.rdbuf();
        return parseConfig(text.str(), path);
    }
    return {};
}

} // namespace paperwell
