// The table from Mbx results to boxtool's exit codes and texts.
#include "results.h"

#include <boxclient.h>
#include <mbxfrontend.hpp>

#include <array>

namespace boxtool
{
namespace
{

// Several results share one exit code: busy, time-out, connection and transmission are all
// network. A result missing from this table gets Exit::other from exitFor.
constexpr std::array kResults = {
    // Mbx result,           exit code
    ResultRow{MBX_OK, Exit::ok},
    ResultRow{MBX_E_MEMORY, Exit::other},
    ResultRow{MBX_E_DISK, Exit::localFile},
    ResultRow{MBX_E_NO_SCANNER, Exit::noScanner},
    ResultRow{MBX_E_MAILBOX, Exit::notFound},
    ResultRow{MBX_E_NOT_FOUND, Exit::notFound},
    ResultRow{MBX_E_PATH, Exit::localFile},
    ResultRow{MBX_E_BUSY, Exit::network},
    ResultRow{MBX_E_IMPORTING, Exit::network},
    ResultRow{MBX_E_PASSWORD, Exit::password},
    ResultRow{MBX_E_NETWORK, Exit::network},
    ResultRow{MBX_E_CONNECTION, Exit::network},
    ResultRow{MBX_E_TRANSMISSION, Exit::network},
    ResultRow{MBX_E_DEFECTIVE, Exit::data},
    ResultRow{MBX_E_TIMEOUT, Exit::network},
    ResultRow{MBX_E_OTHER, Exit::other},
    ResultRow{MBX_E_DATA, Exit::data},
    ResultRow{MBX_E_DECODE, Exit::data},
    ResultRow{MBX_E_COMPRESSION, Exit::data},
    ResultRow{MBX_E_STORE, Exit::data},
    ResultRow{MBX_E_PORT_IN_USE, Exit::environment},
    ResultRow{MBX_E_NOT_STARTED, Exit::environment},
    ResultRow{MBX_E_GLOBAL_RIGHT, Exit::environment},
    ResultRow{MBX_E_ARGUMENT, Exit::usage},
    ResultRow{MBX_E_IN_PROGRESS, Exit::network},
    ResultRow{MBX_E_EXISTS, Exit::localFile},
    ResultRow{MBX_E_BOOT_LOCK, Exit::environment},
    ResultRow{MBX_E_LOAD, Exit::environment},
    ResultRow{MBX_CANCELLED, Exit::cancelled},
};

// Searches linearly and returns the first row with the result, or nullptr when no row has it.
const ResultRow* find(int32_t result)
{
    for (const ResultRow& row : kResults)
        if (row.result == result)
            return &row;
    return nullptr;
}

} // namespace

std::span<const ResultRow> resultTable()
{
    // The span views a constexpr array with static storage, so it stays valid for the whole
    // program.
    return kResults;
}

Exit exitFor(int32_t result)
{
    const ResultRow* row = find(result);
    return row != nullptr ? row->exit : Exit::other;
}

const char* resultText(int32_t result)
{
    return mbxfrontend::resultText(result);
}

std::string failureMessage(const std::string& context, int32_t result)
{
    return mbxfrontend::failureMessage(context, result);
}

// Here is how a run combines codes. ok then data gives data. defectiveKept then network gives
// network. defectiveKept then ok keeps defectiveKept. network then data keeps network, because
// once a failure is recorded no later code replaces it.
Exit combine(Exit sofar, Exit next)
{
    if (sofar == Exit::ok || (sofar == Exit::defectiveKept && next != Exit::ok))
        return next;
    return sofar;
}

} // namespace boxtool
