// The per-mailbox state file of fetched documents.
#include "fetched_state.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace paperwell
{

// An empty result means no usable folder; add then refuses to write.
std::string stateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // The base directory rules ignore relative paths.
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/paperwell/sane";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state/paperwell/sane";
    return {};
}

// For example, folder "/s", address "host" and mailbox 3 give "/s/host-box3.fetched".
FetchedSet::FetchedSet(std::string folder, const std::string& address, int32_t mailbox)
    : folder_(std::move(folder)),
      path_(folder_ + "/" + address + "-box" + std::to_string(mailbox) + ".fetched")
{
}

// Each line is "number" or "number date"; a missing file leaves the set empty.
void FetchedSet::load()
{
    docs_.clear();
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(line.c_str(), &end, 10);
        // A line is skipped if it has no digits, something other than a space after the number, an
        // overflow, or a value outside int32.
        if (end == line.c_str() || (*end != '\0' && *end != ' ') || errno != 0 || n < INT32_MIN ||
            n > INT32_MAX)
            continue;
        docs_[static_cast<int32_t>(n)].insert(*end == ' ' ? std::string(end + 1) : std::string());
    }
}

bool FetchedSet::contains(int32_t doc, const std::string& date) const
{
    const auto it = docs_.find(doc);
    // An entry recorded with no date matches the document for any date.
    return it != docs_.end() && (it->second.count({}) != 0 || it->second.count(date) != 0);
}

bool FetchedSet::add(int32_t doc, const std::string& date, std::string& error)
{
    if (folder_.empty()) {
        error = "no folder for the state file (neither XDG_STATE_HOME nor HOME is set)";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
        error = "state folder " + folder_ + ": " + ec.message();
        return false;
    }
    // The change goes into a copy, so the in-memory set changes only after the file has been
    // replaced.
    auto next = docs_;
    next[doc].insert(date);
    // The process id keeps concurrent writers from sharing one temporary file.
    const std::string temp = path_ + ".part-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& [number, dates] : next)
            for (const std::string& d : dates)
                out << number << (d.empty() ? "" : " ") << d << '\n';
        // Flushing first makes write errors show in the stream state checked next.
        out.flush();
        if (!out) {
            error = "state file " + temp + ": " + std::strerror(errno);
            out.close();
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    // rename replaces the old file in one step, so a reader sees either the old set or the new
    // one, whole.
    std::filesystem::rename(temp, path_, ec);
    if (ec) {
        error = "state file " + path_ + ": " + ec.message();
        std::filesystem::remove(temp, ec);
        return false;
    }
    docs_ = std::move(next);
    return true;
}

} // namespace paperwell
