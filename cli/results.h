// boxtool's exit codes and the one-line text of every Mbx result, so that scripts can rely on a
// small, stable set of exit codes whatever the library reports.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace boxtool
{

// The exit codes of boxtool, documented in --help.
enum class Exit : int {
    ok = 0,
    other = 1,         // any other error
    usage = 2,         // the command line is wrong
    noScanner = 3,     // scanner not found or not supported
    notFound = 4,      // mailbox or document not found
    password = 5,      // the mailbox password is missing or wrong
    network = 6,       // connection, time-out, scanner or library busy
    localFile = 7,     // local file or disk: exists, cannot be written, invalid path
    data = 8,          // page or reply data could not be decoded or converted
    cancelled = 9,     // stopped by SIGINT or SIGTERM
    environment = 10,  // lookup service not running, libraries missing, boot lock held
    defectiveKept = 11 // warning: a defective document was kept under a name that says so
};

// One row of the result table.
struct ResultRow {
    int32_t result; // Mbx result code
    Exit exit;      // what boxtool exits with
};

// The whole table, in result order (for --help and the tests).
std::span<const ResultRow> resultTable();

// The exit code of an Mbx result; results outside the table give Exit::other.
Exit exitFor(int32_t result);
// The one-line text of an Mbx result ("invalid password"); "unknown result" outside the table.
const char* resultText(int32_t result);
// The message printed for a failed call: "CONTEXT: TEXT (Mbx result N)".
std::string failureMessage(const std::string& context, int32_t result);
// The worse of two exit codes for a run over several documents: the first failure wins, and a
// failure outranks the defective-kept warning.
Exit combine(Exit sofar, Exit next);

} // namespace boxtool
