// One run of boxtool over the Mbx API: the library's frame (initialise, options, open, close,
// end), finding the scanner the user named, the password retry, and the report of the run (text
// or one JSON document, messages on standard error, the exit code).
#pragma once

#include "arguments.h"
#include "cancel.h"
#include "json.h"
#include "results.h"

#include <boxclient.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace boxtool
{

// What the run reports: the JSON document being built and the exit code so far.
struct Report {
    bool json = false;
    JsonWriter doc;
    Exit exit = Exit::ok;
    std::vector<std::string> errors; // messages of failures and warnings, for --json
    // Prints "boxtool: MESSAGE" on standard error and remembers the exit code (first failure wins).
    void fail(const std::string& message, Exit code);
    // The same for a failed call: "boxtool: CONTEXT: TEXT (Mbx result N)".
    void failResult(const std::string& context, int32_t result);
    void warn(const std::string& message, Exit code);
};

// The scanner's dotted address from its device identifier (octets 1 to 4).
std::string deviceAddress(const MbxDeviceId& id);
// Text from a fixed field of a record: up to its first NUL, control characters shown as '?'.
std::string fieldText(const char* field, size_t size, bool forTerminal);

class Session
{
  public:
    Session(const Invocation& inv, Report& report) : inv_(inv), report_(report) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Initialises the library with the store, sets the options of every command and opens the
    // task; false after reporting the failure.
    bool start();
    // Finds the scanner named by DEVICE: an address is asked directly, a name is looked up in the
    // list of scanners; false after reporting the failure (context is the command's, e.g.
    // "boxes 10.77.0.11").
    bool findDevice(const std::string& context, MbxDeviceEntry& out);
    // The documents of the command's mailbox (asking for the password if needed); nothing after
    // reporting the failure.
    std::optional<std::vector<MbxDocEntry>> documents(const MbxDeviceEntry& device,
                                                      const std::string& context);
    // Runs a call that may need the mailbox password; on "invalid password" without a password
    // source it asks on the terminal once and runs the call again.
    int32_t withPassword(const std::function<int32_t()>& call);
    // What the cancel window's beat also does while a call waits (the progress bar), or nothing.
    void setTick(std::function<void()> tick)
    {
        if (cancel_)
            cancel_->setTick(std::move(tick));
    }

  private:
    // The scanner at an address, completed by the library from the scanner itself.
    bool deviceAt(const uint8_t octets[4], const std::string& context, MbxDeviceEntry& out);
    const Invocation& inv_;
    Report& report_;
    bool initialised_ = false;
    bool opened_ = false;
    bool passwordGiven_ = false;
    bool prompted_ = false;
    // SIGINT and SIGTERM cancel any call that waits for a scanner, from the driver's loop.
    std::unique_ptr<CancelWindow> cancel_;
};

// The commands; each reports into the run's report.
void listDevices(Session& s, const Invocation& inv, Report& r);
void listBoxes(Session& s, const Invocation& inv, Report& r);
void listDocs(Session& s, const Invocation& inv, Report& r);
void deleteDocs(Session& s, const Invocation& inv, Report& r);
void showLocal(Session& s, const Invocation& inv, Report& r);
void fetchDocs(Session& s, const Invocation& inv, Report& r);
void watchMailbox(Session& s, const Invocation& inv, Report& r);

// Finds the command's scanner and sets the library options of a fetch; false after reporting.
bool prepareFetch(Session& s, const Invocation& inv, Report& r, const std::string& context,
                  MbxDeviceEntry& device);

// One document fetched as the invocation says: the files it completed (in order) and whether the
// run must stop (cancelled).  ok is false when the document failed or was kept as defective.
struct FetchOutcome {
    bool ok = false;
    bool defective = false; // complete, with defective pages kept under names that say so
    bool stop = false;
    std::vector<std::string> files;
};
// With keepEarlierPages, a page file that a stopped run already saved under the page's name is
// kept and counted as fetched (a watch that stopped before it recorded the document).
FetchOutcome fetchOne(Session& s, const Invocation& inv, Report& r, const MbxDeviceEntry& device,
                      const MbxDocEntry& entry, bool keepEarlierPages = false);

} // namespace boxtool
