// A second driver process for the network tests: fetches one document of a simulated scanner into
// a store folder, so that a test can kill it in the middle of the fetch.
// Usage: scandrv_fetch_child STORE ADDRESS MAILBOX DOCID; exit status 0 fetched, 1 failed, 2 usage.
#include <platform/memory.h>
#include <scandrv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    if (ScnInitialize(argv[1]) != 0 || ScnOpen() != 0)
        return 1;
    ScnRequest req{};
    req.searchLocal = 1;
    PfMemory block = 0;
    int32_t count = 0;
    if (ScnVantList(&req, &block, &count) != 0 || count == 0)
        return 1;
    auto* entries = static_cast<uint8_t*>(pfGlobalLock(block));
    bool found = false;
    for (int32_t i = 0; i < count && !found; ++i) {
        ScnRequest e{};
        std::memcpy(&e, entries + i * SCN_SCANNER_ENTRY_SIZE, SCN_SCANNER_ENTRY_SIZE);
        char address[32];
        std::snprintf(address, sizeof address, "%d.%d.%d.%d", e.slmId[1], e.slmId[2], e.slmId[3], e.slmId[4]);
        if (std::strcmp(address, argv[2]) == 0) {
            req = e;
            found = true;
        }
    }
    pfGlobalUnlock(block);
    pfGlobalFree(block);
    if (!found)
        return 1;
    std::snprintf(req.boxNumberText, sizeof req.boxNumberText, "%s", argv[3]);
    req.boxNumber = std::atoi(argv[3]);
    if (ScnDocList(&req, &block, &count) != 0)
        return 1;
    auto* docs = static_cast<ScnDocInfo*>(pfGlobalLock(block));
    for (int32_t i = 0; i < count; ++i)
        if (docs[i].DocId == std::atoi(argv[4]))
            req.doc = docs[i];
    pfGlobalUnlock(block);
    pfGlobalFree(block);
    req.doc.CurrentPage = 1;
    ScnPageInfo page{};
    const int32_t r = ScnRB(&req, &page);
    std::printf("%x\n", static_cast<unsigned>(r));
    return r == 0 ? 0 : 1;
}
