// listing.cpp - the driver's lists turned into compact records for the application: scanners,
// mailboxes, documents, single facts about a scanner, a document's date, and deletion.
#include <cstring>
#include <string_view>

#include "state.h"

namespace boxclient
{

// MbxDocEntry's name: a fax document (kind 3) whose comment reads "%CLxxx-yyy%name" is listed by
// the name after the eleventh character; any other comment is the name as it stands.
std::string_view documentName(const ScnDocInfo& doc)
{
    // The view stops at the first NUL or at the field's full width, so a comment that fills its
    // field with no terminator still gives a bounded view.
    const std::string_view comment(doc.szComment, strnlen(doc.szComment, sizeof doc.szComment));
    // The size test makes index 10 valid before it is read. For example, "%CL123-456%Scan" has '-'
    // at index 6 and '%' at index 10, so the name is "Scan". A comment of exactly "%CL123-456%"
    // passes the test and yields an empty name.
    if (doc.DocType == 3 && comment.size() > 10 && comment.substr(0, 3) == "%CL" && comment[6] == '-' &&
        comment[10] == '%')
        return comment.substr(11);
    // This covers fax comments that miss the pattern as well as every other document kind.
    return comment;
}

// The document's compression as an Mbx code, from the listing's ImageType.
int32_t mbxCompressionOfImageType(int32_t imageType)
{
    // ImageType values 1 and 2 both give MH and 3 and 4 both give MR, as in the module-to-Mbx
    // table of translate.cpp. Any value outside 0..6 gives -1.
    switch (imageType) {
    case 0:
        return MBX_COMP_NONE;
    case 1:
    case 2:
        return MBX_COMP_MH;
    case 3:
    case 4:
        return MBX_COMP_MR;
    case 5:
        return MBX_COMP_MMR;
    case 6:
        return MBX_COMP_JPEG;
    default:
        return -1;
    }
}

} // namespace boxclient

using namespace boxclient;

namespace
{

// One device fact of a resolved scanner.
template <typename F> int32_t deviceFact(const MbxDeviceId* device, F fact)
{
    // The marker is held until the fact has been read, so the shared request cannot change in
    // between.
    BusyMarker marker;
    if (const int32_t r = enterCall(marker); r != MBX_OK)
        return r;
    // A failed entry check is reported before a null device is.
    if (device == nullptr)
        return MBX_E_ARGUMENT;
    // resolveDevice reads what prepareDevice stored, so this order is required. The fact is then
    // read from the request that resolution fills.
    prepareDevice(*device);
    if (const int32_t r = resolveDevice(); r != MBX_OK)
        return r;
    return fact(state().request);
}

// Copies a text into the caller's buffer when it fits with its terminator; 71 (buffer untouched)
// when it does not.
int32_t copyOut(std::string_view text, char* out, int32_t size)
{
    // The terminator needs room too. A 5-character text needs size 6 or more, and size 5 returns
    // 71. A negative size is rejected before the cast, so it never turns into a huge unsigned
    // bound.
    if (out == nullptr || size < 0 || text.size() >= static_cast<size_t>(size))
        return MBX_E_ARGUMENT;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return MBX_OK;
}

// Wraps a fixed-width character field as a view that ends at its first NUL or at the width.
std::string_view field(const char* text, size_t width)
{
    return {text, strnlen(text, width)};
}

// Each output is zeroed only if its pointer is non-null.
void clearOut(PfMemory* list, int32_t* count)
{
    if (list != nullptr)
        *list = 0;
    if (count != nullptr)
        *count = 0;
}

} // namespace

extern "C" {

// The reachable scanners as MbxDeviceEntry records, without the scanners of a known device type
// that this library does not support.  The driver's list becomes the device cache.
BOXCLIENT_API int32_t MbxDeviceList(PfMemory* list, int32_t* count)
{
    BusyMarker marker;
    if (const int32_t r = enterCall(marker); r != MBX_OK)
        return r;
    if (list == nullptr || count == nullptr)
        return MBX_E_ARGUMENT;
    State& s = state();
    ScnRequest& req = s.request;
    // These request fields are set from the options and the hosts file before the driver call, so
    // every listing uses the current settings.
    req.resolveNames = option(MBX_OPT_TABLE_TYPE);
    std::memcpy(req.hostTablePath, s.hostsFile, sizeof req.hostTablePath);
    req.searchLocal = option(MBX_OPT_SEARCH_LOCAL);

    PfMemory block = 0;
    int32_t found = 0;
    const int32_t r = gBound.vantList(&req, &block, &found);
    // On failure the driver's block is freed and the previous device cache stays. The caller's
    // outputs are left as they were, because they have not been cleared yet.
    if (r != SCN_OK) {
        if (block != 0)
            pfGlobalFree(block);
        return mbxOfDriver(r);
    }
    // The old cache is replaced only after a successful list. From here the state owns the
    // driver's block, and this function never frees it.
    freeDeviceCache();
    s.deviceCache = block;
    // A null block or a non-positive count makes the list empty.
    s.deviceCount = block != 0 && found > 0 ? found : 0;
    // From here every return leaves the outputs at 0 unless the full list is delivered.
    clearOut(list, count);
    if (s.deviceCount == 0)
        return MBX_OK;

    // The buffer is sized for every driver entry. Filtered entries leave a zeroed tail that the
    // shrink below removes.
    PfMemory out = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT,
                                 static_cast<size_t>(s.deviceCount) * sizeof(MbxDeviceEntry));
    if (out == 0)
        return MBX_E_MEMORY;
    auto* entries = static_cast<MbxDeviceEntry*>(pfGlobalLock(out));
    // The driver's entries are read by byte offset with a stride of SCN_SCANNER_ENTRY_SIZE.
    const auto* driverEntries = static_cast<const uint8_t*>(pfGlobalLock(block));
    if (entries == nullptr || driverEntries == nullptr) {
        if (driverEntries != nullptr)
            pfGlobalUnlock(block);
        pfGlobalFree(out);
        return MBX_E_MEMORY;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < s.deviceCount; ++i) {
        // Each driver entry is copied into a zeroed ScnRequest, so its fields are read through
        // that structure's layout.
        ScnRequest e{};
        std::memcpy(&e, driverEntries + static_cast<size_t>(i) * SCN_SCANNER_ENTRY_SIZE,
                    SCN_SCANNER_ENTRY_SIZE);
        // An entry with an empty product name is always kept. Only a named product the client
        // library does not support is skipped.
        if (e.productName[0] != '\0' && e.clientLibSupported == 0)
            continue;
        // The kept entries are packed at the front of the output.
        MbxDeviceEntry& m = entries[kept++];
        copyText(m.deviceName, sizeof m.deviceName, field(e.displayName, sizeof e.displayName));
        copyText(m.productName, sizeof m.productName, field(e.productName, sizeof e.productName));
        m.localNetwork = e.serviceHandle != 0 ? 1 : 0;
        std::memcpy(m.id.bytes, e.slmId, sizeof m.id.bytes);
        m.deviceType = e.deviceType;
    }
    pfGlobalUnlock(block);
    pfGlobalUnlock(out);
    // When every entry was filtered out, the result is success with an empty list. The device
    // cache still holds all the driver's entries.
    if (kept == 0) {
        pfGlobalFree(out);
        return MBX_OK;
    }
    // For example, if 5 entries are found and 2 are skipped, the buffer is reallocated to 3
    // records. If the reallocation fails, the buffer is freed and a memory error is returned.
    if (kept < s.deviceCount) {
        const PfMemory shrunk = pfGlobalReAlloc(out, static_cast<size_t>(kept) * sizeof(MbxDeviceEntry), 0);
        if (shrunk == 0) {
            pfGlobalFree(out);
            return MBX_E_MEMORY;
        }
        out = shrunk;
    }
    *list = out;
    *count = kept;
    return MBX_OK;
}

// The name is cut by field and copied whole by copyOut, or not copied at all.
BOXCLIENT_API int32_t MbxGetDeviceName(const MbxDeviceId* device, char* text, int32_t size)
{
    return deviceFact(device, [&](const ScnRequest& req) {
        return copyOut(field(req.displayName, sizeof req.displayName), text, size);
    });
}

BOXCLIENT_API int32_t MbxGetProductName(const MbxDeviceId* device, char* text, int32_t size)
{
    return deviceFact(device, [&](const ScnRequest& req) {
        return copyOut(field(req.productName, sizeof req.productName), text, size);
    });
}

// The flag pointer is checked inside the fact, so the device is resolved even when the pointer is
// null.
BOXCLIENT_API int32_t MbxIsLocalNetworkDevice(const MbxDeviceId* device, int32_t* flag)
{
    return deviceFact(device, [&](const ScnRequest& req) {
        if (flag == nullptr)
            return int32_t{MBX_E_ARGUMENT};
        *flag = req.serviceHandle != 0 ? 1 : 0;
        return int32_t{MBX_OK};
    });
}

BOXCLIENT_API int32_t MbxGetDeviceType(const MbxDeviceId* device, int32_t* type)
{
    return deviceFact(device, [&](const ScnRequest& req) {
        if (type == nullptr)
            return int32_t{MBX_E_ARGUMENT};
        *type = req.deviceType;
        return int32_t{MBX_OK};
    });
}

// The scanner's mailboxes as MbxBoxEntry records; names are cut to 63 characters.
BOXCLIENT_API int32_t MbxBoxList(const MbxDeviceId* device, PfMemory* list, int32_t* count)
{
    BusyMarker marker;
    if (const int32_t r = enterCall(marker); r != MBX_OK)
        return r;
    if (device == nullptr || list == nullptr || count == nullptr)
        return MBX_E_ARGUMENT;
    prepareDevice(*device);
    if (const int32_t r = resolveDevice(); r != MBX_OK)
        return r;
    PfMemory block = 0;
    int32_t found = 0;
    const int32_t r = gBound.boxList(&state().request, &block, &found);
    // The outputs are cleared whatever the driver returned.
    clearOut(list, count);
    // An empty or missing list returns the driver's mapped result, with cleared outputs.
    if (r != SCN_OK || found <= 0 || block == 0) {
        if (block != 0)
            pfGlobalFree(block);
        return mbxOfDriver(r);
    }
    const PfMemory out =
        pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, static_cast<size_t>(found) * sizeof(MbxBoxEntry));
    auto* entries = out != 0 ? static_cast<MbxBoxEntry*>(pfGlobalLock(out)) : nullptr;
    const auto* boxes = static_cast<const ScnBoxEntry*>(pfGlobalLock(block));
    if (entries == nullptr || boxes == nullptr) {
        if (boxes != nullptr)
            pfGlobalUnlock(block);
        // The box list is not cached: the driver's block is freed on every path after the call.
        pfGlobalFree(block);
        if (out != 0)
            pfGlobalFree(out);
        return MBX_E_MEMORY;
    }
    for (int32_t i = 0; i < found; ++i) {
        // copyText cuts a long name at the entry's size, stepping back so that no UTF-8 sequence
        // is split.
        copyText(entries[i].name, sizeof entries[i].name, field(boxes[i].name, sizeof boxes[i].name));
        entries[i].number = boxes[i].number;
    }
    pfGlobalUnlock(block);
    pfGlobalFree(block);
    pfGlobalUnlock(out);
    *list = out;
    *count = found;
    return MBX_OK;
}

// The mailbox's documents as MbxDocEntry records.  The driver's list becomes the document cache.
BOXCLIENT_API int32_t MbxDocList(const MbxDeviceId* device, int32_t box, PfMemory* list, int32_t* count)
{
    BusyMarker marker;
    if (const int32_t r = enterCall(marker); r != MBX_OK)
        return r;
    if (device == nullptr || list == nullptr || count == nullptr)
        return MBX_E_ARGUMENT;
    State& s = state();
    ScnRequest& req = s.request;
    prepareDevice(*device);
    // The page-by-page option is set before resolution, so it is in the request that the document
    // fetch uses.
    req.pageByPage = option(MBX_OPT_PAGE_BY_PAGE);
    if (const int32_t r = resolveDevice(); r != MBX_OK)
        return r;
    // The mailbox must be set before the cache is fetched, because the fetch reads it from the
    // shared request.
    setMailbox(box);
    if (const int32_t r = fetchDocCache(); r != MBX_OK)
        return r;
    // The cache block still belongs to the state. Only the new output buffer passes to the caller.
    const PfMemory block = s.docCache;
    clearOut(list, count);
    if (s.docCount == 0)
        return MBX_OK;

    const PfMemory out = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT,
                                       static_cast<size_t>(s.docCount) * sizeof(MbxDocEntry));
    auto* entries = out != 0 ? static_cast<MbxDocEntry*>(pfGlobalLock(out)) : nullptr;
    const auto* docs = static_cast<const ScnDocInfo*>(pfGlobalLock(block));
    if (entries == nullptr || docs == nullptr) {
        if (docs != nullptr)
            pfGlobalUnlock(block);
        if (out != 0)
            pfGlobalFree(out);
        return MBX_E_MEMORY;
    }
    for (int32_t i = 0; i < s.docCount; ++i) {
        const ScnDocInfo& d = docs[i];
        MbxDocEntry& e = entries[i];
        e.docId = d.DocId;
        e.pages = d.TotalPage;
        e.docType = d.DocType;
        copyText(e.name, sizeof e.name, documentName(d));
        copyText(e.otherParty, sizeof e.otherParty, field(d.szTargetName, sizeof d.szTargetName));
        e.compression = mbxCompressionOfImageType(d.ImageType);
        e.paperSize = d.PaperSize;
    }
    pfGlobalUnlock(block);
    pfGlobalUnlock(out);
    *list = out;
    *count = s.docCount;
    return MBX_OK;
}

// Deletes the document on the scanner.  The document cache stays as it is: a later call that
// misses the document fetches the list again.
BOXCLIENT_API int32_t MbxDocDelete(const MbxDeviceId* device, int32_t box, int32_t docId)
{
    BusyMarker marker;
    if (const int32_t r = enterCall(marker); r != MBX_OK)
        return r;
    // The document's address is resolved through the shared request, which docDelete then
    // receives.
    if (const int32_t r = resolveAddressedDocument(device, box, docId, PageMode::option); r != MBX_OK)
        return r;
    return mbxOfDriver(gBound.docDelete(&state().request));
}

// The document's date text; 71 (buffer untouched) when it does not fit.
BOXCLIENT_API int32_t MbxGetDocDate(const MbxDeviceId* device, int32_t box, int32_t docId, char* text,
                                    int32_t size)
{
    BusyMarker marker;
    if (const int32_t r = enterCall(marker); r != MBX_OK)
        return r;
    if (const int32_t r = resolveAddressedDocument(device, box, docId, PageMode::zero); r != MBX_OK)
        return r;
    // resolveAddressedDocument leaves the matched document's record in the shared request.
    const ScnDocInfo& d = state().request.doc;
    return copyOut(field(d.szDocDate, sizeof d.szDocDate), text, size);
}

// The document's date text followed by ":" and its seconds ("00" when the record has none).
BOXCLIENT_API int32_t MbxGetDocDateEx(const MbxDeviceId* device, int32_t box, int32_t docId, char* text,
                                      int32_t size)
{
    BusyMarker marker;
    if (const int32_t r = enterCall(marker); r != MBX_OK)
        return r;
    if (const int32_t r = resolveAddressedDocument(device, box, docId, PageMode::zero); r != MBX_OK)
        return r;
    const ScnDocInfo& d = state().request.doc;
    const std::string_view date = field(d.szDocDate, sizeof d.szDocDate);
    std::string_view seconds = field(d.dateSuffix, sizeof d.dateSuffix);
    // A record with no seconds text still produces a full ":ss" suffix.
    if (seconds.empty())
        seconds = "00";
    // The room the design reserves is for two digits of seconds.
    if (text == nullptr || size < 0 || date.size() + 3 >= static_cast<size_t>(size) ||
        date.size() + 1 + seconds.size() >= static_cast<size_t>(size))
        return MBX_E_ARGUMENT;
    std::memcpy(text, date.data(), date.size());
    text[date.size()] = ':';
    std::memcpy(text + date.size() + 1, seconds.data(), seconds.size());
    // The terminator goes right after the seconds, whatever the seconds text's length.
    text[date.size() + 1 + seconds.size()] = '\0';
    return MBX_OK;
}

} // extern "C"
