// What the Linux front ends of the Mbx API (boxtool, the SANE backend) share: the one-line text of
// every result and the failure message built from it, the local document store's folder as the
// library takes it, and the naming of scanners (host table file, reverse name resolution,
// registered names).
#pragma once

#include <boxclient.h>
#include <platform/handle.hpp>
#include <platform/host.h>
#include <platform/memory.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mbxfrontend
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

// The store in the user's documents folder; empty when there is none.
inline std::string defaultStore()
{
    char folder[4096];
    if (pfGetDocumentsFolder(folder, sizeof folder) != 1)
        return {};
    return std::string(folder) + "/Quorvin/Paperwell/store";
}

// The store's folder as the library's path rules want it: absolute, created when missing, without a
// trailing separator.  Empty, with the reason in error, when it cannot be made.
inline std::string storeFolder(const std::string& folder, std::string& error)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
    if (!ec)
        std::filesystem::create_directories(absolute, ec);
    if (ec) {
        error = "local document store " + folder + ": " + ec.message();
        return {};
    }
    std::string store = absolute.lexically_normal().string();
    if (store.size() > 1 && store.back() == '/')
        store.pop_back();
    return store;
}

// How scanners are named besides their products.
struct Naming {
    std::optional<std::string> hostsFile;                           // a host table file
    bool resolve = false;                                           // reverse name resolution instead
    std::vector<std::pair<std::string, std::string>> registrations; // address, name
};

// Hands the naming to the initialised library: MBX_OK, or the failing result with the step that
// failed in step ("hosts file F", "reverse name resolution", "register scanners").
inline int32_t applyNaming(const Naming& naming, std::string& step)
{
    int32_t r = MBX_OK;
    if (naming.hostsFile) {
        r = MbxSetHostsFile(naming.hostsFile->c_str());
        if (r == MBX_OK)
            r = MbxSetOption(MBX_OPT_TABLE_TYPE, 0);
        if (r != MBX_OK) {
            step = "hosts file " + *naming.hostsFile;
            return r;
        }
    }
    if (naming.resolve && (r = MbxSetOption(MBX_OPT_TABLE_TYPE, 1)) != MBX_OK) {
        step = "reverse name resolution";
        return r;
    }
    if (naming.registrations.empty())
        return MBX_OK;
    step = "register scanners";
    const size_t count = naming.registrations.size();
    platform::UniqueMemory block(
        pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, count * sizeof(MbxHostEntry)));
    auto* entries = block ? static_cast<MbxHostEntry*>(pfGlobalLock(block.get())) : nullptr;
    if (entries == nullptr)
        return MBX_E_MEMORY;
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(entries[i].address, sizeof entries[i].address, "%s",
                      naming.registrations[i].first.c_str());
        std::snprintf(entries[i].name, sizeof entries[i].name, "%s", naming.registrations[i].second.c_str());
    }
    pfGlobalUnlock(block.get());
    // The library keeps a copy; the block stays ours.
    r = MbxSetHostInfo(block.get(), static_cast<int32_t>(count));
    if (r == MBX_OK)
        step.clear();
    return r;
}

} // namespace mbxfrontend
