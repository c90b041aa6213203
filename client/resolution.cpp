// resolution.cpp - request preparation and the two resolution steps that every device-addressed
// call rests on: the device through the device cache, the document through the document cache.
#include <cstdio>
#include <cstring>

#include "state.h"

namespace boxclient
{

namespace
{

// The fields of a scanner entry that resolution carries between the cache and the request.
void copyDeviceFields(ScnRequest& to, const ScnRequest& from)
{
    // The device id (slmId) is not among these fields: callers that build a cache entry copy it
    // themselves first, and a request being filled from a matching entry already holds the same
    // id.
    std::memcpy(to.displayName, from.displayName, sizeof to.displayName);
    std::memcpy(to.productName, from.productName, sizeof to.productName);
    std::memcpy(to.alias, from.alias, sizeof to.alias);
    to.deviceType = from.deviceType;
    to.serviceHandle = from.serviceHandle;
    to.passwordMethod = from.passwordMethod;
    to.passwordBoxDisabled = from.passwordBoxDisabled;
    to.hostStoreAsEmail = from.hostStoreAsEmail;
    to.uncompressedTreatment = from.uncompressedTreatment;
    to.clientLibSupported = from.clientLibSupported;
    to.feederCorrection = from.feederCorrection;
}

// A scanner entry of the cache, read into a request-shaped record.
ScnRequest readEntry(const uint8_t* entries, int32_t index)
{
    // Entry i starts i * SCN_SCANNER_ENTRY_SIZE octets into the block (index 2 starts at twice the
    // entry size), and only that many octets are copied, so any part of ScnRequest beyond the
    // entry size stays zero.
    ScnRequest entry{};
    std::memcpy(&entry, entries + static_cast<size_t>(index) * SCN_SCANNER_ENTRY_SIZE,
                SCN_SCANNER_ENTRY_SIZE);
    return entry;
}

// The caller must hold the cache's lock and pass an index inside the allocated block; only the
// first SCN_SCANNER_ENTRY_SIZE octets of the record are stored.
void writeEntry(uint8_t* entries, int32_t index, const ScnRequest& entry)
{
    std::memcpy(entries + static_cast<size_t>(index) * SCN_SCANNER_ENTRY_SIZE, &entry,
                SCN_SCANNER_ENTRY_SIZE);
}

// Asks the driver for the request's scanner and appends what it learnt to the device cache.
int32_t resolveAndAppend()
{
    State& s = state();
    ScnRequest& req = s.request;
    // The driver fills the request's device fields; on failure the cache is left untouched.
    const int32_t r = gBound.overRouter(&req);
    if (r != SCN_OK)
        return mbxOfDriver(r);
    ScnRequest entry{};
    std::memcpy(entry.slmId, req.slmId, sizeof entry.slmId);
    copyDeviceFields(entry, req);
    // Room for one more entry: with 3 cached the block grows to 4 entry sizes, and the new slot is
    // zeroed.
    const size_t size = static_cast<size_t>(s.deviceCount + 1) * SCN_SCANNER_ENTRY_SIZE;
    const PfMemory grown = s.deviceCache == 0 ? pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, size)
                                              : pfGlobalReAlloc(s.deviceCache, size, PF_GMEM_ZEROINIT);
    if (grown == 0)
        return MBX_E_MEMORY;
    // Kept before locking so a failed lock cannot lose the grown block; the count is not raised,
    // so the zeroed slot is ignored.
    s.deviceCache = grown;
    auto* entries = static_cast<uint8_t*>(pfGlobalLock(grown));
    if (entries == nullptr)
        return MBX_E_MEMORY;
    writeEntry(entries, s.deviceCount, entry);
    pfGlobalUnlock(grown);
    // The count rises only after the entry is written, so every counted entry holds real data.
    ++s.deviceCount;
    return MBX_OK;
}

// Looks the request's document up in the cached list; true when found (and copied in).
bool findInDocCache()
{
    State& s = state();
    ScnRequest& req = s.request;
    if (s.docCache == 0 || s.docCount <= 0)
        return false;
    const auto* docs = static_cast<const ScnDocInfo*>(pfGlobalLock(s.docCache));
    if (docs == nullptr)
        return false;
    bool found = false;
    // In page-by-page mode the fixed page must match as well; otherwise the first entry with the
    // DocId wins.
    for (int32_t i = 0; i < s.docCount && !found; ++i) {
        const ScnDocInfo& d = docs[i];
        if (d.DocId != req.doc.DocId || (req.pageByPage != 0 && d.FixedPage != req.doc.FixedPage))
            continue;
        // The cached entry may describe another page, so the request keeps its own page position,
        // for example the 1 and 1 set by prepareDocument.
        const int32_t currentPage = req.doc.CurrentPage, fixedPage = req.doc.FixedPage;
        req.doc = d;
        req.doc.CurrentPage = currentPage;
        req.doc.FixedPage = fixedPage;
        found = true;
    }
    pfGlobalUnlock(s.docCache);
    return found;
}

bool sameKey(const DocCacheKey& key, const ScnRequest& req)
{
    // The list depends on device, mailbox number and page-by-page flag; any difference means a
    // fetch for another list.
    return std::memcmp(key.device, req.slmId, sizeof key.device) == 0 && key.box == req.boxNumber &&
           key.pageByPage == req.pageByPage;
}

// Page-by-page documents that the scanner no longer lists may still be in the local store.
int32_t findInMailboxFile()
{
    ScnRequest& req = state().request;
    char fileName[SCN_MAX_PATH + 1] = {};
    gBound.getBoxFileName(&req, fileName);
    bool found = false;
    ScnDocInfo record{};
    // A missing mailbox file scans as MBX_OK with nothing found, which ends below as
    // MBX_E_NOT_FOUND.
    const int32_t r = scanMailboxFile(fileName, [&](const ScnDocInfo& d) {
        if (d.DocId != req.doc.DocId || d.FixedPage != req.doc.FixedPage)
            return false;
        record = d;
        found = true;
        return true;
    });
    if (r != MBX_OK)
        return r;
    if (!found)
        return MBX_E_NOT_FOUND;
    // A local record stands for one page, so the request sees a one-page, unread document.
    req.doc = record;
    req.doc.bUnRead = 1;
    req.doc.TotalPage = 1;
    return MBX_OK;
}

} // namespace

void setMailbox(int32_t box)
{
    ScnRequest& req = state().request;
    req.boxNumber = box;
    std::memset(req.boxNumberText, 0, sizeof req.boxNumberText);
    // Zeroed first so the text ends cleanly after the digits: box 42 gives "42".
    std::snprintf(req.boxNumberText, sizeof req.boxNumberText, "%d", box);
}

void prepareDevice(const MbxDeviceId& device)
{
    ScnRequest& req = state().request;
    std::memcpy(req.slmId, device.bytes, sizeof req.slmId);
    req.resolveNames = option(MBX_OPT_TABLE_TYPE);
}

void prepareDocument(const MbxDeviceId& device, int32_t box, int32_t docId, PageMode mode)
{
    ScnRequest& req = state().request;
    prepareDevice(device);
    // PageMode::zero forces flag 0 whatever the option says.
    req.pageByPage = mode == PageMode::option ? option(MBX_OPT_PAGE_BY_PAGE) : 0;
    setMailbox(box);
    req.doc.DocId = docId;
    req.doc.FixedPage = 1;
    req.doc.CurrentPage = 1;
}

int32_t resolveDevice()
{
    State& s = state();
    ScnRequest& req = s.request;
    std::memset(req.hostTablePath, 0, sizeof req.hostTablePath);
    std::memcpy(req.hostTablePath, s.hostsFile, sizeof req.hostTablePath);

    int32_t index = -1;
    uint8_t* entries = s.deviceCache != 0 ? static_cast<uint8_t*>(pfGlobalLock(s.deviceCache)) : nullptr;
    // Linear search comparing the slmId at its offset inside each entry; the first match stops it.
    for (int32_t i = 0; entries != nullptr && i < s.deviceCount && index < 0; ++i)
        if (std::memcmp(entries + static_cast<size_t>(i) * SCN_SCANNER_ENTRY_SIZE +
                            offsetof(ScnRequest, slmId),
                        req.slmId, sizeof req.slmId) == 0)
            index = i;

    int32_t result = MBX_OK;
    if (index >= 0) {
        ScnRequest entry = readEntry(entries, index);
        // A product name marks a fully resolved entry; an empty one means only the address is
        // known.
        if (entry.productName[0] != '\0') {
            copyDeviceFields(req, entry);
        } else {
            // Known by address only (a registered scanner beyond a router): ask it directly.
            const int32_t r = gBound.overRouter(&req);
            if (r != SCN_OK) {
                result = mbxOfDriver(r);
            } else {
                std::memcpy(entry.slmId, req.slmId, sizeof entry.slmId);
                copyDeviceFields(entry, req);
                // Still under the lock taken above, so the entry is updated in place for later
                // calls.
                writeEntry(entries, index, entry);
            }
        }
    }
    if (entries != nullptr)
        pfGlobalUnlock(s.deviceCache);
    // Called only after unlocking, because appending may reallocate the block.
    if (index < 0)
        result = resolveAndAppend();
    if (result != MBX_OK)
        return result;
    // Even a resolved device fails when it reports no client-library support.
    return req.clientLibSupported == 0 ? MBX_E_NO_SCANNER : MBX_OK;
}

int32_t fetchDocCache()
{
    State& s = state();
    const ScnRequest& req = s.request;
    PfMemory block = 0;
    int32_t count = 0;
    // On success the driver's block becomes the cache; on failure it is freed and the old cache
    // stays.
    const int32_t r = gBound.docList(&s.request, &block, &count);
    if (r != SCN_OK) {
        if (block != 0)
            pfGlobalFree(block);
        return mbxOfDriver(r);
    }
    freeDocCache();
    s.docCache = block;
    // No block or a non-positive count leaves an empty list.
    s.docCount = block != 0 && count > 0 ? count : 0;
    std::memcpy(s.docKey.device, req.slmId, sizeof s.docKey.device);
    s.docKey.box = req.boxNumber;
    s.docKey.pageByPage = req.pageByPage;
    return MBX_OK;
}

int32_t resolveDocument()
{
    State& s = state();
    ScnRequest& req = s.request;
    // At most two passes: the cached list first, then a freshly fetched one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool fetched = false;
        // Fetch when there is no list, the list is for another key, or the cached list already
        // failed.
        if (s.docCache == 0 || !sameKey(s.docKey, req) || attempt > 0) {
            freeDocCache();
            if (const int32_t r = fetchDocCache(); r != MBX_OK)
                return r;
            fetched = true;
        }
        if (findInDocCache())
            return MBX_OK;
        // A miss in a fresh list is final; page-by-page requests may still find the page in the
        // local mailbox file.
        if (fetched)
            return req.pageByPage != 0 ? findInMailboxFile() : MBX_E_NOT_FOUND;
        // Found nowhere in a list that came from the cache: the list may be stale, fetch it again.
    }
    return MBX_E_NOT_FOUND;
}

int32_t resolveAddressedDocument(const MbxDeviceId* device, int32_t box, int32_t docId, PageMode mode)
{
    if (device == nullptr)
        return MBX_E_ARGUMENT;
    prepareDocument(*device, box, docId, mode);
    if (const int32_t r = resolveDevice(); r != MBX_OK)
        return r;
    return resolveDocument();
}

} // namespace boxclient
