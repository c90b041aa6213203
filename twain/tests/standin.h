// standin.h - a scripted stand-in for the scanner driver, for the source's tests without a network:
// it answers from the script below and counts its calls.
#pragma once

#include <scandrv.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace standin
{

struct Script {
    int32_t open = SCN_OK, initialize = SCN_OK, docList = SCN_OK, vantList = SCN_OK, docDelete = SCN_OK;
    int32_t diskDeleteDoc = SCN_OK, diskBackupDoc = SCN_OK;
    // ScnRB answers its n-th call with pages[n - 1] (result and page information), then with `rb`.
    std::vector<std::pair<int32_t, ScnPageInfo>> pages;
    int32_t rb = SCN_E_OTHER;
    std::vector<ScnRequest> devices; // scanner entries
    std::vector<ScnDocInfo> docs;    // the mailbox's documents
    std::string docFileName;         // what ScnGetDocFileName names
    std::map<std::string, int> calls;
    std::vector<std::string> registeredNames; // the registered scanners the last ScnVantList was given
};

} // namespace standin

extern "C" __attribute__((visibility("default"))) standin::Script* standinScript();
