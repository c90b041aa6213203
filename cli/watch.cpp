// The watch command of boxtool: looks into a mailbox at an interval and fetches each new document
// into the target folder, records it once its files are complete, and optionally deletes it on
// the scanner and runs a command for each new file.
#include "output.h"
#include "session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

namespace boxtool
{
namespace
{

// The folder's record of the documents already saved: one line "DOC DATE" each, appended and
// made durable after the document's files are complete.
class SavedRecord
{
  public:
    explicit SavedRecord(std::string path) : path_(std::move(path))
    {
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                saved_.insert(line);
    }
    bool contains(const std::string& key) const { return saved_.count(key) != 0; }
    // False (errno set) when the record cannot be written.
    bool add(const std::string& key)
    {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const std::string line = key + "\n";
        const bool ok =
            ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
        const int saved = errno;
        ::close(fd);
        errno = saved;
        if (ok)
            saved_.insert(key);
        return ok;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::set<std::string> saved_;
};

// Runs the user's command through the shell with the file's path as "$1"; its exit status.
int runHook(const std::string& command, const std::string& file)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string script = command + " \"$1\"";
        ::execl("/bin/sh", "sh", "-c", script.c_str(), "boxtool-exec", file.c_str(),
                static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits the interval, or less when a signal asks to stop.
void pause(int32_t seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cancelRequested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace

void watchMailbox(Session& s, const Invocation& inv, Report& r)
{
    const std::string context = "watch " + inv.device + " box " + std::to_string(inv.box);
    MbxDeviceEntry device{};
    if (!prepareFetch(s, inv, r, context, device))
        return;
    const std::string address = deviceAddress(device.id);
    SavedRecord record(inv.outDir + "/.boxtool-watch-" + address + "-box" + std::to_string(inv.box));
    if (!r.json) {
        std::printf("watching %s box %d every %d s into %s\n", address.c_str(), inv.box, inv.interval,
                    inv.outDir.c_str());
        std::fflush(stdout);
    }
    while (!cancelRequested()) {
        const std::optional<std::vector<MbxDocEntry>> docs = s.documents(device, context);
        for (size_t i = 0; docs && i < docs->size() && !cancelRequested(); ++i) {
            const MbxDocEntry& entry = (*docs)[i];
            char date[64] = "";
            MbxGetDocDate(&device.id, inv.box, entry.docId, date, sizeof date);
            const std::string key = std::to_string(entry.docId) + " " + date;
            if (record.contains(key))
                continue;
            // A document file under its final name is complete (a watch stopped before recording
            // it): it counts as saved.
            FetchOutcome outcome;
            const std::string whole =
                inv.outDir + "/" +
                documentFileName(address, inv.box, entry.docId, inv.format == Format::pdf ? "pdf" : "tif");
            if (!inv.perPage && ::access(whole.c_str(), F_OK) == 0) {
                outcome.ok = true;
            } else {
                outcome = fetchOne(s, inv, r, device, entry);
                if (outcome.stop)
                    return;
                if (!outcome.ok)
                    continue; // reported; tried again at the next look
            }
            // The files are complete and on disk: only now is the document saved.
            if (!record.add(key)) {
                r.fail(context + ": cannot write " + record.path() + ": " + std::strerror(errno),
                       Exit::localFile);
                return;
            }
            if (inv.exec)
                for (const std::string& file : outcome.files)
                    if (const int status = runHook(*inv.exec, file); status != 0)
                        r.warn(context + ": --exec ended with " + std::to_string(status) + " for " + file,
                               Exit::other);
            if (inv.deleteAfter) {
                const int32_t result =
                    s.withPassword([&] { return MbxDocDelete(&device.id, inv.box, entry.docId); });
                if (result != MBX_OK)
                    r.failResult(context + " doc " + std::to_string(entry.docId) + ": delete", result);
                else if (!r.json)
                    std::printf("deleted doc %d on the scanner\n", entry.docId);
                std::fflush(stdout);
            }
        }
        pause(inv.interval);
    }
}

} // namespace boxtool
