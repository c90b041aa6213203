// standin_driver.cpp - the scripted stand-in driver (libscandrv.so of the tests' own folder): the
// Scn functions the source binds, answering from standinScript().
#include <platform/memory.h>

#include <cstring>
#include <vector>

#include "standin.h"

namespace
{

// The one script that every exported Scn function reads and updates. standinScript hands tests its
// address, so a test can set results and read call counts without a network.
standin::Script gScript;

// Counts one call under the given name before returning the script. The caller can then read its
// scripted result in one expression, so a call is counted even when it fails.
standin::Script& note(const char* name)
{
    ++gScript.calls[name];
    return gScript;
}

// The stride is itemSize, not sizeof(T), so only the first itemSize bytes of each item are copied.
// For example, 3 scanner entries give a zeroed block of 3 * SCN_SCANNER_ENTRY_SIZE bytes. An empty
// list gives handle 0 instead of an empty block.
template <typename T> PfMemory blockOf(const std::vector<T>& items, size_t itemSize)
{
    if (items.empty())
        return 0;
    const PfMemory block = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, items.size() * itemSize);
    auto* out = static_cast<uint8_t*>(pfGlobalLock(block));
    for (size_t i = 0; i < items.size(); ++i)
        std::memcpy(out + i * itemSize, &items[i], itemSize);
    pfGlobalUnlock(block);
    return block;
}

} // namespace

extern "C" {

#define STANDIN __attribute__((visibility("default")))

STANDIN standin::Script* standinScript()
{
    return &gScript;
}

STANDIN int32_t ScnOpen(void)
{
    return note("ScnOpen").open;
}
STANDIN int32_t ScnClose(void)
{
    note("ScnClose");
    return SCN_OK;
}
STANDIN int32_t ScnInitialize(const char*)
{
    return note("ScnInitialize").initialize;
}
STANDIN int32_t ScnTerminateGetHostNameThread(void)
{
    note("ScnTerminateGetHostNameThread");
    return SCN_OK;
}
STANDIN int32_t ScnOverRouter(ScnRequest* request)
{
    standin::Script& s = note("ScnOverRouter");
    // Entries are matched by the raw bytes of slmId. On a match, only the first
    // SCN_SCANNER_ENTRY_SIZE bytes of the request are overwritten, and the rest keeps the caller's
    // values.
    for (const ScnRequest& d : s.devices)
        if (std::memcmp(d.slmId, request->slmId, sizeof d.slmId) == 0) {
            std::memcpy(request, &d, SCN_SCANNER_ENTRY_SIZE);
            return SCN_OK;
        }
    return SCN_E_NO_SCANNER;
}
STANDIN int32_t ScnDocList(ScnRequest*, PfMemory* block, int32_t* count)
{
    standin::Script& s = note("ScnDocList");
    *block = 0;
    *count = 0;
    // Both outputs are already cleared, so a scripted failure hands back no block and a count of
    // 0.
    if (s.docList != SCN_OK)
        return s.docList;
    *block = blockOf(s.docs, sizeof(ScnDocInfo));
    *count = static_cast<int32_t>(s.docs.size());
    return SCN_OK;
}
STANDIN int32_t ScnVantList(ScnRequest* request, PfMemory* block, int32_t* count)
{
    standin::Script& s = note("ScnVantList");
    s.registeredNames.clear();
    // The registered names are recorded before the scripted result is checked, so they are
    // captured even when ScnVantList is made to fail. If the handle does not lock, the list stays
    // empty.
    if (const auto* hosts = static_cast<const ScnHostEntry*>(pfGlobalLock(request->registered))) {
        for (int32_t i = 0; i < request->registeredCount; ++i)
            s.registeredNames.emplace_back(hosts[i].name);
        pfGlobalUnlock(request->registered);
    }
    *block = 0;
    *count = 0;
    if (s.vantList != SCN_OK)
        return s.vantList;
    *block = blockOf(s.devices, SCN_SCANNER_ENTRY_SIZE);
    *count = static_cast<int32_t>(s.devices.size());
    return SCN_OK;
}
STANDIN int32_t ScnDocDelete(ScnRequest* request)
{
    standin::Script& s = note("ScnDocDelete");
    if (s.docDelete != SCN_OK)
        return s.docDelete;
    // Every document with the request's DocId is removed, duplicates included, so later ScnDocList
    // calls no longer list it.
    std::erase_if(s.docs, [&](const ScnDocInfo& d) { return d.DocId == request->doc.DocId; });
    return SCN_OK;
}
STANDIN int32_t ScnCancel(void)
{
    note("ScnCancel");
    return SCN_OK;
}
STANDIN int32_t ScnSetDiskPath(const char*)
{
    note("ScnSetDiskPath");
    return SCN_OK;
}
STANDIN int32_t ScnRB(ScnRequest*, ScnPageInfo* page)
{
    standin::Script& s = note("ScnRB");
    // n already includes this call, so the first call reads pages[0]. With two scripted pages, the
    // third call returns rb and leaves *page untouched.
    const size_t n = static_cast<size_t>(s.calls["ScnRB"]);
    if (n > s.pages.size())
        return s.rb;
    *page = s.pages[n - 1].second;
    return s.pages[n - 1].first;
}
STANDIN int32_t ScnDiskDeleteDoc(ScnRequest*, int32_t wholeDocument)
{
    // Each call raises two counters: the variant named by wholeDocument and the plain
    // "ScnDiskDeleteDoc".
    ++gScript.calls[wholeDocument != 0 ? "ScnDiskDeleteDoc(1)" : "ScnDiskDeleteDoc(0)"];
    return note("ScnDiskDeleteDoc").diskDeleteDoc;
}
STANDIN int32_t ScnDiskBackupDoc(ScnRequest*)
{
    return note("ScnDiskBackupDoc").diskBackupDoc;
}
STANDIN int32_t ScnGetDocFileName(ScnRequest*, char* out)
{
    standin::Script& s = note("ScnGetDocFileName");
    // Longer names are cut to SCN_MAX_PATH - 1 characters. The caller's buffer must hold
    // SCN_MAX_PATH bytes.
    std::strncpy(out, s.docFileName.c_str(), SCN_MAX_PATH - 1);
    out[SCN_MAX_PATH - 1] = '\0';
    return SCN_OK;
}

} // extern "C"
