// The watch command of boxtool: looks into a mailbox at an interval and fetches each new document
// into the target folder, records it once its files are complete, and optionally deletes it on
// the scanner and runs a command for each new file.
#include "output.h"
#include "session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

extern char** environ;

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

// Runs the user's command through the shell with the file's path as "$1"; its exit status.  The
// command starts with no signal blocked (this process blocks the ones its signal thread takes).
int runHook(const std::string& command, const std::string& file)
{
    const std::string script = command + " \"$1\"";
    const char* argv[] = {"sh", "-c", script.c_str(), "boxtool-exec", file.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc =
        ::posix_spawn(&pid, "/bin/sh", nullptr, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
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
    // Records a document as saved; false (reported) when the record cannot be written.
    auto remember = [&](const std::string& key) {
        if (record.add(key))
            return true;
        r.fail(context + ": cannot write " + record.path() + ": " + std::strerror(errno), Exit::localFile);
        return false;
    };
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
            if (MbxGetDocDate(&device.id, inv.box, entry.docId, date, sizeof date) != MBX_OK)
                continue; // without its date the document cannot be told from an earlier one
            const std::string key = std::to_string(entry.docId) + " " + date;
            if (record.contains(key))
                continue;
            const std::string whole =
                inv.outDir + "/" +
                documentFileName(address, inv.box, entry.docId, inv.format == Format::pdf ? "pdf" : "tif");
            if (!inv.perPage && ::access(whole.c_str(), F_OK) == 0) {
                // A file under the document's name: saved by a watch that stopped before recording
                // it, or an earlier document under the same number.  It is not fetched again, and
                // the scanner's document is left alone.
                r.warn(context + " doc " + std::to_string(entry.docId) + ": " + whole +
                           " exists; the document is not fetched",
                       Exit::localFile);
                if (!remember(key))
                    return;
                continue;
            }
            // Page files saved by a watch that stopped in the middle of the document, or before it
            // recorded it, are kept: only the missing pages are fetched.
            const FetchOutcome outcome = fetchOne(s, inv, r, device, entry, inv.perPage);
            if (outcome.stop)
                return;
            if (!outcome.ok && !outcome.defective)
                continue; // reported; tried again at the next look
            // The files are complete and on disk: only now is the document saved.
            if (!remember(key))
                return;
            if (!outcome.ok)
                continue; // defective: kept, never run through the command or deleted
            if (inv.exec)
                for (const std::string& file : outcome.files)
                    if (const int status = runHook(*inv.exec, file); status != 0)
                        r.warn(context + ": --exec ended with " + std::to_string(status) + " for " + file,
                               Exit::other);
            if (inv.deleteAfter) {
                const int32_t result =
                    s.withPassword([&] { return MbxDocDelete(&device.id, inv.box, entry.docId); });
                if (result != MBX_OK) {
                    r.failResult(context + " doc " + std::to_string(entry.docId) + ": delete", result);
                } else if (!r.json) {
                    std::printf("deleted doc %d on the scanner\n", entry.docId);
                    std::fflush(stdout);
                }
            }
        }
        pause(inv.interval);
    }
}

} // namespace boxtool
