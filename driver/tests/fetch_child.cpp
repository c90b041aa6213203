// A second driver process for the network tests: fetches one document of a simulated scanner into
// a store folder, so that a test can kill it in the middle of the fetch.
// Usage: scandrv_fetch_child STORE ADDRESS MAILBOX DOCID; exit status 0 fetched, 1 failed, 2 usage.
#include <platform/memory.h>
#include <scandrv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver_calls.h"

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    if (ScnInitialize(argv[1]) != 0 || ScnOpen() != 0)
        return 1;
    std::optional<ScnRequest> scanner = drivertest::findScanner(argv[2]);
    if (!scanner)
        return 1;
    ScnRequest req = *scanner;
    drivertest::setMailbox(req, std::atoi(argv[3]));
    int32_t listed = 0;
    for (const ScnDocInfo& doc : drivertest::docList(req, &listed))
        if (doc.DocId == std::atoi(argv[4]))
            req.doc = doc;
    if (listed != 0)
        return 1;
    req.doc.CurrentPage = 1;
    ScnPageInfo page{};
    const int32_t r = ScnRB(&req, &page);
    std::printf("%x\n", static_cast<unsigned>(r));
    return r == 0 ? 0 : 1;
}
