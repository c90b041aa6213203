// The table from Mbx results to boxtool's exit codes and texts.
#include "results.h"

#include <array>

namespace boxtool
{
namespace
{

constexpr std::array kResults = {
    // Mbx result, exit code,         text
    ResultRow{0, Exit::ok, "success"},
    ResultRow{1, Exit::other, "not enough memory"},
    ResultRow{2, Exit::localFile, "disk full or file could not be written"},
    ResultRow{3, Exit::noScanner, "scanner not found or not supported"},
    ResultRow{4, Exit::notFound, "invalid mailbox number"},
    ResultRow{5, Exit::notFound, "document not found"},
    ResultRow{6, Exit::localFile, "invalid path"},
    ResultRow{7, Exit::network, "scanner busy"},
    ResultRow{8, Exit::network, "scanner is importing a file"},
    ResultRow{9, Exit::password, "invalid password"},
    ResultRow{10, Exit::network, "connection failure"},
    ResultRow{11, Exit::network, "connection failure (session refused or closed)"},
    ResultRow{12, Exit::network, "transmission error"},
    ResultRow{13, Exit::data, "defective document"},
    ResultRow{14, Exit::network, "time-out waiting for the scanner"},
    ResultRow{15, Exit::other, "other error"},
    ResultRow{16, Exit::data, "unexpected or undecodable reply data"},
    ResultRow{17, Exit::data, "data could not be decoded"},
    ResultRow{18, Exit::data, "compression (conversion) failure"},
    ResultRow{19, Exit::data, "local document data inconsistent"},
    ResultRow{20, Exit::environment, "port in use by another program"},
    ResultRow{21, Exit::environment, "lookup service not started"},
    ResultRow{22, Exit::environment, "the right to create global objects is missing"},
    ResultRow{71, Exit::usage, "argument too long or option unknown"},
    ResultRow{72, Exit::network, "another mailbox call is in progress"},
    ResultRow{73, Exit::localFile, "the output file already exists"},
    ResultRow{74, Exit::environment, "the boot lock is held elsewhere"},
    ResultRow{75, Exit::environment, "a library or one of its functions could not be loaded"},
    ResultRow{100, Exit::cancelled, "cancelled"},
};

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
    return kResults;
}

Exit exitFor(int32_t result)
{
    const ResultRow* row = find(result);
    return row != nullptr ? row->exit : Exit::other;
}

const char* resultText(int32_t result)
{
    const ResultRow* row = find(result);
    return row != nullptr ? row->text : "unknown result";
}

std::string failureMessage(const std::string& context, int32_t result)
{
    return context + ": " + resultText(result) + " (Mbx result " + std::to_string(result) + ")";
}

Exit combine(Exit sofar, Exit next)
{
    if (sofar == Exit::ok || (sofar == Exit::defectiveKept && next != Exit::ok))
        return next;
    return sofar;
}

} // namespace boxtool
