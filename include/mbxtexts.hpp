// The one-line text of every Mbx result and the failure message built from it: the same words in
// every Linux front end (boxtool, the SANE backend).
#pragma once

#include <boxclient.h>

#include <cstdint>
#include <string>

namespace mbxtexts
{

// "invalid password" for MBX_E_PASSWORD; "unknown result" outside the Mbx results.
constexpr const char* resultText(int32_t result)
{
    switch (result) {
    case MBX_OK:
        return "success";
    case MBX_E_MEMORY:
        return "not enough memory";
    case MBX_E_DISK:
        return "disk full or file could not be written";
    case MBX_E_NO_SCANNER:
        return "scanner not found or not supported";
    case MBX_E_MAILBOX:
        return "invalid mailbox number";
    case MBX_E_NOT_FOUND:
        return "document not found";
    case MBX_E_PATH:
        return "invalid path";
    case MBX_E_BUSY:
        return "scanner busy";
    case MBX_E_IMPORTING:
        return "scanner is importing a file";
    case MBX_E_PASSWORD:
        return "invalid password";
    case MBX_E_NETWORK:
        return "connection failure";
    case MBX_E_CONNECTION:
        return "connection failure (session refused or closed)";
    case MBX_E_TRANSMISSION:
        return "transmission error";
    case MBX_E_DEFECTIVE:
        return "defective document";
    case MBX_E_TIMEOUT:
        return "time-out waiting for the scanner";
    case MBX_E_OTHER:
        return "other error";
    case MBX_E_DATA:
        return "unexpected or undecodable reply data";
    case MBX_E_DECODE:
        return "data could not be decoded";
    case MBX_E_COMPRESSION:
        return "compression (conversion) failure";
    case MBX_E_STORE:
        return "local document data inconsistent";
    case MBX_E_PORT_IN_USE:
        return "port in use by another program";
    case MBX_E_NOT_STARTED:
        return "lookup service not started";
    case MBX_E_GLOBAL_RIGHT:
        return "the right to create global objects is missing";
    case MBX_E_ARGUMENT:
        return "argument too long or option unknown";
    case MBX_E_IN_PROGRESS:
        return "another mailbox call is in progress";
    case MBX_E_EXISTS:
        return "the output file already exists";
    case MBX_E_BOOT_LOCK:
        return "another program of the system holds the boot lock";
    case MBX_E_LOAD:
        return "a library or one of its functions could not be loaded";
    case MBX_CANCELLED:
        return "cancelled";
    default:
        return "unknown result";
    }
}

// The message of a failed call: "CONTEXT: TEXT (Mbx result N)".
inline std::string failureMessage(const std::string& context, int32_t result)
{
    return context + ": " + resultText(result) + " (Mbx result " + std::to_string(result) + ")";
}

} // namespace mbxtexts
