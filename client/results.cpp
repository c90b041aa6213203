// results.cpp - the translation of driver results and operating-system errors into Mbx results.
#include <platform/error.h>

#include "state.h"

namespace boxclient
{

namespace
{

struct DriverRow {
    int32_t driver;
    int32_t mbx;
};

// Driver result -> Mbx result; every driver result not listed is 15.
constexpr DriverRow kDriverResults[] = {
    {SCN_OK, MBX_OK},                         //
    {SCN_CANCELLED, MBX_CANCELLED},           //
    {SCN_E_MEMORY, MBX_E_MEMORY},             // 0x80000002
    {SCN_E_DISK, MBX_E_DISK},                 // 0x80000003
    {SCN_E_NO_SCANNER, MBX_E_NO_SCANNER},     // 0x80000011
    {SCN_E_MAILBOX, MBX_E_MAILBOX},           // 0x8000000A
    {SCN_E_NOT_FOUND, MBX_E_NOT_FOUND},       // 0x8000000B
    {SCN_E_PATH, MBX_E_PATH},                 // 0x80000018
    {SCN_E_BUSY, MBX_E_BUSY},                 // 0x80000005
    {SCN_E_IMPORTING, MBX_E_IMPORTING},       // 0x80000017
    {SCN_E_PASSWORD, MBX_E_PASSWORD},         // 0x80000007
    {SCN_E_NETWORK, MBX_E_NETWORK},           // 0x80000004
    {SCN_E_CONNECTION, MBX_E_CONNECTION},     // 0x80000006
    {SCN_E_TRANSMISSION, MBX_E_TRANSMISSION}, // 0x80000055
    {SCN_E_DEFECTIVE, MBX_E_DEFECTIVE},       // 0x80000015
    {SCN_E_TIMEOUT, MBX_E_TIMEOUT},           // 0x80000014
    {SCN_E_DATA, MBX_E_DATA},                 // 0x80000013
    {SCN_E_DECODE, MBX_E_DECODE},             // 0x80000009
    {SCN_E_COMPRESSION, MBX_E_COMPRESSION},   // 0x8000001A
    {SCN_E_STORE, MBX_E_STORE},               // 0x80000020
    {SCN_E_PORT_IN_USE, MBX_E_PORT_IN_USE},   // 0x80000021
    {SCN_E_NOT_STARTED, MBX_E_NOT_STARTED},   // 0x80000022
    {SCN_E_GLOBAL_RIGHT, MBX_E_GLOBAL_RIGHT}, // 0x80000023
};

} // namespace

int32_t mbxOfDriver(int32_t driverResult)
{
    for (const DriverRow& row : kDriverResults)
        if (row.driver == driverResult)
            return row.mbx;
    return MBX_E_OTHER;
}

int32_t mbxOfSystemError(uint32_t error, bool pathErrors)
{
    switch (error) {
    case PF_ERROR_NOT_ENOUGH_MEMORY:
    case PF_ERROR_NOT_ENOUGH_SERVER_MEMORY:
    case PF_ERROR_NO_SYSTEM_RESOURCES:
        return MBX_E_MEMORY;
    case PF_ERROR_DISK_FULL:
        return MBX_E_DISK;
    case PF_ERROR_PATH_NOT_FOUND:
    case PF_ERROR_INVALID_NAME:
    case PF_ERROR_FILENAME_EXCED_RANGE:
        return pathErrors ? MBX_E_PATH : MBX_E_OTHER;
    default:
        return MBX_E_OTHER;
    }
}

} // namespace boxclient
