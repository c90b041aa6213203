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

FetchedSet::FetchedSet(std::string folder, const std::string& address, int32_t mailbox)
    : folder_(std::move(folder)),
      path_(folder_ + "/" + address + "-box" + std::to_string(mailbox) + ".fetched")
{
}

void FetchedSet::load()
{
    docs_.clear();
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(line.c_str(), &end, 10);
        if (end != line.c_str() && *end == '\0' && errno == 0 && n >= INT32_MIN && n <= INT32_MAX)
            docs_.insert(static_cast<int32_t>(n));
    }
}

bool FetchedSet::add(int32_t doc, std::string& error)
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
    std::set<int32_t> next = docs_;
    next.insert(doc);
    const std::string temp = path_ + ".part-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::trunc);
        for (int32_t d : next)
            out << d << '\n';
        out.flush();
        if (!out) {
            error = "state file " + temp + ": " + std::strerror(errno);
            out.close();
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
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
