// The driver calls that the network tests, the fetch child and the benchmark make alike: a scanner
// found by its address through discovery, and a mailbox's document list as records.
#pragma once

#include <platform/memory.h>
#include <scandrv.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace drivertest
{

// The scanner entry of the scanner at `address` (dotted), found by a search of the local network;
// nothing when the search fails or does not find it.
inline std::optional<ScnRequest> findScanner(const std::string& address)
{
    ScnRequest search{};
    search.searchLocal = 1;
    PfMemory block = 0;
    int32_t count = 0;
    if (ScnVantList(&search, &block, &count) != 0)
        return std::nullopt;
    std::optional<ScnRequest> found;
    const auto* entries = static_cast<const uint8_t*>(pfGlobalLock(block));
    for (int32_t i = 0; i < count && !found; ++i) {
        ScnRequest e{};
        std::memcpy(&e, entries + static_cast<size_t>(i) * SCN_SCANNER_ENTRY_SIZE, SCN_SCANNER_ENTRY_SIZE);
        char text[32];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", e.slmId[1], e.slmId[2], e.slmId[3], e.slmId[4]);
        if (address == text)
            found = e;
    }
    if (block != 0) {
        pfGlobalUnlock(block);
        pfGlobalFree(block);
    }
    return found;
}

// The request's mailbox number set from the number.
inline void setMailbox(ScnRequest& request, int mailbox)
{
    std::snprintf(request.boxNumberText, sizeof request.boxNumberText, "%d", mailbox);
    request.boxNumber = mailbox;
}

// The document list of the request's mailbox; the result in *result.
inline std::vector<ScnDocInfo> docList(ScnRequest& request, int32_t* result)
{
    PfMemory block = 0;
    int32_t count = 0;
    *result = ScnDocList(&request, &block, &count);
    std::vector<ScnDocInfo> docs(static_cast<size_t>(count));
    if (block != 0) {
        std::memcpy(docs.data(), pfGlobalLock(block), docs.size() * sizeof(ScnDocInfo));
        pfGlobalUnlock(block);
        pfGlobalFree(block);
    }
    return docs;
}

} // namespace drivertest
