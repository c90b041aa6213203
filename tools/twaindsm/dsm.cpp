// dsm.cpp - a recording stand-in for the Linux Data Source Manager (libtwaindsm.so): it answers
// every call with TWRC_SUCCESS and appends one line per call to the file that the environment
// variable TWAINDSM_LOG names, so that tests and the test application see every notification a
// source sends.
#include <twain_types.h>

#include <cstdio>
#include <cstdlib>

namespace
{

const char* messageName(TW_UINT16 msg)
{
    switch (msg) {
    case MSG_XFERREADY:
        return "MSG_XFERREADY";
    case MSG_CLOSEDSREQ:
        return "MSG_CLOSEDSREQ";
    case MSG_CLOSEDSOK:
        return "MSG_CLOSEDSOK";
    default:
        return "MSG_OTHER";
    }
}

} // namespace

// Records the call: "DSM_Entry <message name> origin=<id> dest=<id> dg=<n> dat=<n> msg=<n>".
extern "C" __attribute__((visibility("default"))) TW_UINT16
DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
{
    (void)data;
    const char* path = std::getenv("TWAINDSM_LOG");
    if (path == nullptr || *path == '\0')
        return TWRC_SUCCESS;
    FILE* log = std::fopen(path, "a");
    if (log == nullptr)
        return TWRC_SUCCESS;
    std::fprintf(log, "DSM_Entry %s origin=%u dest=%u dg=%u dat=%u msg=%u\n", messageName(msg),
                 origin != nullptr ? origin->Id : 0u, dest != nullptr ? dest->Id : 0u, dg, dat, msg);
    std::fclose(log);
    return TWRC_SUCCESS;
}
