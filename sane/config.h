// The backend's configuration file paperwell.conf.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace paperwell
{

struct Config {
    std::string store;                    // the local document store; empty: the user's default
    std::optional<std::string> hostsFile; // name scanners from this host table file
    bool resolve = false;                 // name scanners by reverse name resolution
    std::vector<std::pair<std::string, std::string>> registrations; // address, name
    std::vector<std::string> problems; // lines that were not understood, as messages
};

// Reads "paperwell.conf" from the folders of SANE_CONFIG_DIR (colon-separated; a trailing colon, or
// no variable, adds `defaultDir`): the first file found counts.  No file gives the defaults.
Config readConfig(const std::string& defaultDir);
// Parses the text of a configuration file; `source` names it in the problems.
Config parseConfig(const std::string& text, const std::string& source);

} // namespace paperwell
