// The table from Mbx results to SANE statuses and texts.
#include "results.h"

#include <boxclient.h>
#include <mbxfrontend.hpp>

#include <array>
#include <cstdio>

namespace paperwell
{
namespace
{

struct ResultRow {
    int32_t result;
    SANE_Status status;
};

// A scanner that cannot be reached or goes away during a fetch is an I/O error for the frontend;
// a document that is gone is an invalid choice; the exclusive calls refused by another program
// are a busy device.
constexpr std::array kResults = {
    // Mbx result,            SANE status
    ResultRow{MBX_OK, SANE_STATUS_GOOD},
    ResultRow{MBX_E_MEMORY, SANE_STATUS_NO_MEM},
    ResultRow{MBX_E_DISK, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_NO_SCANNER, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_MAILBOX, SANE_STATUS_INVAL},
    ResultRow{MBX_E_NOT_FOUND, SANE_STATUS_INVAL},
    ResultRow{MBX_E_PATH, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_BUSY, SANE_STATUS_DEVICE_BUSY},
    ResultRow{MBX_E_IMPORTING, SANE_STATUS_DEVICE_BUSY},
    ResultRow{MBX_E_PASSWORD, SANE_STATUS_ACCESS_DENIED},
    ResultRow{MBX_E_NETWORK, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_CONNECTION, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_TRANSMISSION, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_DEFECTIVE, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_TIMEOUT, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_OTHER, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_DATA, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_DECODE, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_COMPRESSION, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_STORE, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_PORT_IN_USE, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_NOT_STARTED, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_GLOBAL_RIGHT, SANE_STATUS_ACCESS_DENIED},
    ResultRow{MBX_E_ARGUMENT, SANE_STATUS_INVAL},
    ResultRow{MBX_E_IN_PROGRESS, SANE_STATUS_DEVICE_BUSY},
    ResultRow{MBX_E_EXISTS, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_E_BOOT_LOCK, SANE_STATUS_DEVICE_BUSY},
    ResultRow{MBX_E_LOAD, SANE_STATUS_IO_ERROR},
    ResultRow{MBX_CANCELLED, SANE_STATUS_CANCELLED},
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
    return mbxfrontend::resultText(mbxResult);
}

std::string failureMessage(const std::string& context, int32_t mbxResult)
{
    return mbxfrontend::failureMessage(context, mbxResult);
}

void report(const std::string& message)
{
    std::fprintf(stderr, "[paperwell] %s\n", message.c_str());
    std::fflush(stderr);
}

} // namespace paperwell
