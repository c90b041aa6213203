// standin.h - a scripted stand-in for the scanner driver, for the client library's tests of what a
// real scanner cannot be made to produce: it answers from the script below and counts its calls.
#pragma once

#include <scandrv.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace standin
{

// One answer of ScnRB: its result and the page information it hands back (the page file itself is
// the test's to prepare).
struct PageAnswer {
    int32_t result = SCN_OK;
    ScnPageInfo page{};
};

struct Script {
    // Results of the calls that report one.
    int32_t initialize = SCN_OK, open = SCN_OK, cancel = SCN_OK, setDiskPath = SCN_OK;
    int32_t vantList = SCN_OK, docList = SCN_OK, boxList = SCN_OK, docDelete = SCN_OK;
    int32_t diskDeleteDoc = SCN_OK, diskBackupDoc = SCN_OK;
    // ScnRB answers its n-th call with pages[n - 1], and with `rb` once they are used up.
    std::vector<PageAnswer> pages;
    int32_t rb = SCN_E_OTHER;
    // What the scanners, mailboxes and documents are: scanner entries (the first 1960 octets of a
    // request), the mailbox list and the document list.
    std::vector<ScnRequest> devices;
    std::vector<ScnBoxEntry> boxes;
    std::vector<ScnDocInfo> docs;
    std::string boxFile; // what ScnGetBoxFileName names
    // Runs inside ScnDocList, as a window procedure would while the driver waits.
    std::function<void()> duringDocList;
    // Calls by function name (ScnDiskDeleteDoc also as "ScnDiskDeleteDoc(0)" and "ScnDiskDeleteDoc(1)"
    // by its whole-document flag), and the last request each function saw.
    std::map<std::string, int> calls;
    std::map<std::string, ScnRequest> lastRequest;
    int32_t notice = 0;
};

} // namespace standin

extern "C" __attribute__((visibility("default"))) standin::Script* standinScript();
