// The table from Mbx results to SANE statuses and texts.
#include "results.h"

#include <boxclient.h>

#include <array>
#include <cstdio>

namespace paperwell
{
namespace
{

struct ResultRow {
    int32_t result;
    SANE_Status status;
    const char* text;
};

// A scanner that cannot be reached or goes away during a fetch is an I/O error for the frontend;
// a document that is gone is an invalid choice; the exclusive calls refused by another program
// are a busy device.
constexpr std::array kResults = {
    // Mbx result,            SANE status,                 text
    ResultRow{MBX_OK, SANE_STATUS_GOOD, "success"},
    ResultRow{MBX_E_MEMORY, SANE_STATUS_NO_MEM, "not enough memory"},
    ResultRow{MBX_E_DISK, SANE_STATUS_IO_ERROR, "disk full or file could not be written"},
    ResultRow{MBX_E_NO_SCANNER, SANE_STATUS_IO_ERROR, "scanner not found or not supported"},
    ResultRow{MBX_E_MAILBOX, SANE_STATUS_INVAL, "invalid mailbox number"},
    ResultRow{MBX_E_NOT_FOUND, SANE_STATUS_INVAL, "document not found"},
    ResultRow{MBX_E_PATH, SANE_STATUS_IO_ERROR, "invalid path"},
    ResultRow{MBX_E_BUSY, SANE_STATUS_DEVICE_BUSY, "scanner busy"},
    ResultRow{MBX_E_IMPORTING, SANE_STATUS_DEVICE_BUSY, "scanner is importing a file"},
    ResultRow{MBX_E_PASSWORD, SANE_STATUS_ACCESS_DENIED, "invalid password"},
    ResultRow{MBX_E_NETWORK, SANE_STATUS_IO_ERROR, "connection failure"},
    ResultRow{MBX_E_CONNECTION, SANE_STATUS_IO_ERROR, "connection failure (session refused or closed)"},
    ResultRow{MBX_E_TRANSMISSION, SANE_STATUS_IO_ERROR, "transmission error"},
    ResultRow{MBX_E_DEFECTIVE, SANE_STATUS_IO_ERROR, "defective document"},
    ResultRow{MBX_E_TIMEOUT, SANE_STATUS_IO_ERROR, "time-out waiting for the scanner"},
    ResultRow{MBX_E_OTHER, SANE_STATUS_IO_ERROR, "other error"},
    ResultRow{MBX_E_DATA, SANE_STATUS_IO_ERROR, "unexpected or undecodable reply data"},
    ResultRow{MBX_E_DECODE, SANE_STATUS_IO_ERROR, "data could not be decoded"},
    ResultRow{MBX_E_COMPRESSION, SANE_STATUS_IO_ERROR, "compression (conversion) failure"},
    ResultRow{MBX_E_STORE, SANE_STATUS_IO_ERROR, "local document data inconsistent"},
    ResultRow{MBX_E_PORT_IN_USE, SANE_STATUS_IO_ERROR, "port in use by another program"},
    ResultRow{MBX_E_NOT_STARTED, SANE_STATUS_IO_ERROR, "lookup service not started"},
    ResultRow{MBX_E_GLOBAL_RIGHT, SANE_STATUS_ACCESS_DENIED, "the right to create global objects is missing"},
    ResultRow{MBX_E_ARGUMENT, SANE_STATUS_INVAL, "argument too long or option unknown"},
    ResultRow{MBX_E_IN_PROGRESS, SANE_STATUS_DEVICE_BUSY, "another mailbox call is in progress"},
    ResultRow{MBX_E_EXISTS, SANE_STATUS_IO_ERROR, "the output file already exists"},
    ResultRow{MBX_E_BOOT_LOCK, SANE_STATUS_DEVICE_BUSY, "another program of the system is running"},
    ResultRow{MBX_E_LOAD, SANE_STATUS_IO_ERROR, "a library or one of its functions could not be loaded"},
    ResultRow{MBX_CANCELLED, SANE_STATUS_CANCELLED, "cancelled"},
};

const ResultRow* find(int32_t result)
{
    for (const ResultRow& row : kResults)
        if (row.result == result)
            return &row;
    return nullptr;
}

} // namespace

SANE_Status statusFor(int32_t mbxResult)
{
    const ResultRow* row = find(mbxResult);
    return row != nullptr ? row->status : SANE_STATUS_IO_ERROR;
}

const char* resultText(int32_t mbxResult)
{
    const ResultRow* row = find(mbxResult);
    return row != nullptr ? row->text : "unknown result";
}

std::string failureMessage(const std::string& context, int32_t mbxResult)
{
    return context + ": " + resultText(mbxResult) + " (Mbx result " + std::to_string(mbxResult) + ")";
}

void report(const std::string& message)
{
    std::fprintf(stderr, "[paperwell] %s\n", message.c_str());
    std::fflush(stderr);
}

} // namespace paperwell
