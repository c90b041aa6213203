// The listing commands of boxtool (devices, boxes, docs), delete and local.
#include "session.h"

#include <platform/handle.hpp>
#include <platform/memory.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace boxtool
{
namespace
{

// Passes a fixed-size character field of a library record to fieldText with its full array size N,
// and with the opposite of the report's json flag as the third argument, so the handling follows
// whether the output is JSON.
template <size_t N> std::string text(const char (&field)[N], const Report& r)
{
    return fieldText(field, N, !r.json);
}

// Maps a document kind code to the word shown in listings: 1 gives scan, 3 gives fax, and every
// other code, 2 and 0 included, gives other.
const char* kindName(int32_t kind)
{
    switch (kind) {
    case 1:
        return "scan";
    case 3:
        return "fax";
    default:
        return "other";
    }
}

// A code outside the five MBX_COMP constants prints as unknown rather than as a number.
const char* compressionName(int32_t code)
{
    switch (code) {
    case MBX_COMP_MMR:
        return "mmr";
    case MBX_COMP_MR:
        return "mr";
    case MBX_COMP_MH:
        return "mh";
    case MBX_COMP_NONE:
        return "none";
    case MBX_COMP_JPEG:
        return "jpeg";
    default:
        return "unknown";
    }
}

// The device and mailbox part of the context strings; for example, device "printer" with box 3
// gives "printer box 3".
std::string where(const Invocation& inv)
{
    return inv.device + " box " + std::to_string(inv.box);
}

} // namespace

// Lists every device the library reports, either as a fixed-width table or as a JSON array under
// "devices". The address column comes from deviceAddress on each entry's id, and local is the
// nonzero test of localNetwork, shown as yes or no.
void listDevices(Session&, const Invocation&, Report& r)
{
    PfMemory block = 0;
    int32_t count = 0;
    const int32_t result = MbxDeviceList(&block, &count);
    // The block goes to takeRecords before the result is looked at, so this happens whether or not
    // the call succeeded.
    const std::vector<MbxDeviceEntry> list = platform::takeRecords<MbxDeviceEntry>(block, count);
    // On failure nothing is printed, not even the header, and the JSON document gets no devices
    // key.
    if (result != MBX_OK) {
        r.failResult("devices", result);
        return;
    }
    if (r.json)
        r.doc.key("devices").beginArray();
    else
        std::printf("%-32s %-24s %-15s %5s %s\n", "NAME", "PRODUCT", "ADDRESS", "TYPE", "LOCAL");
    for (const MbxDeviceEntry& e : list) {
        const std::string address = deviceAddress(e.id);
        if (r.json) {
            r.doc.beginObject()
                .key("name")
                .value(text(e.deviceName, r))
                .key("product")
                .value(text(e.productName, r))
                .key("address")
                .value(address)
                .key("type")
                .value(e.deviceType)
                .key("local")
                .value(e.localNetwork != 0)
                .endObject();
        } else {
            std::printf("%-32s %-24s %-15s %5d %s\n", text(e.deviceName, r).c_str(),
                        text(e.productName, r).c_str(), address.c_str(), e.deviceType,
                        e.localNetwork != 0 ? "yes" : "no");
        }
    }
    if (r.json)
        r.doc.endArray();
}

// Lists the mailboxes of one device. If findDevice cannot resolve inv.device, the function returns
// with nothing printed. A failing box list leaves the JSON document without a boxes key.
void listBoxes(Session& s, const Invocation& inv, Report& r)
{
    const std::string context = "boxes " + inv.device;
    MbxDeviceEntry device{};
    if (!s.findDevice(context, device))
        return;
    PfMemory block = 0;
    int32_t count = 0;
    const int32_t result = MbxBoxList(&device.id, &block, &count);
    const std::vector<MbxBoxEntry> list = platform::takeRecords<MbxBoxEntry>(block, count);
    if (result != MBX_OK) {
        r.failResult(context, result);
        return;
    }
    if (r.json)
        r.doc.key("device").value(deviceAddress(device.id)).key("boxes").beginArray();
    else
        std::printf("%6s  %s\n", "NUMBER", "NAME");
    for (const MbxBoxEntry& e : list) {
        if (r.json)
            r.doc.beginObject().key("number").value(e.number).key("name").value(text(e.name, r)).endObject();
        else
            std::printf("%6d  %s\n", e.number, text(e.name, r).c_str());
    }
    if (r.json)
        r.doc.endArray();
}

// Lists the documents of one mailbox. s.documents supplies the entries, and an empty optional ends
// the command here without output. Each row also makes its own MbxGetDocDateEx call for the date.
void listDocs(Session& s, const Invocation& inv, Report& r)
{
    const std::string context = "docs " + where(inv);
    MbxDeviceEntry device{};
    if (!s.findDevice(context, device))
        return;
    const std::optional<std::vector<MbxDocEntry>> docs = s.documents(device, context);
    if (!docs)
        return;
    if (r.json)
        r.doc.key("device")
            .value(deviceAddress(device.id))
            .key("box")
            .value(inv.box)
            .key("documents")
            .beginArray();
    else
        std::printf("%6s %5s %-5s %-20s %-24s %-20s %s\n", "NUMBER", "PAGES", "KIND", "DATE", "NAME",
                    "OTHER PARTY", "COMPRESSION");
    for (const MbxDocEntry& e : *docs) {
        char date[64] = "";
        const int32_t dr = MbxGetDocDateEx(&device.id, inv.box, e.docId, date, sizeof date);
        // A failed date lookup is not reported. The date is blanked and the row is still printed,
        // so one unreadable date does not hide the listing.
        if (dr != MBX_OK)
            date[0] = '\0';
        const std::string when = fieldText(date, sizeof date, !r.json);
        if (r.json) {
            r.doc.beginObject()
                .key("number")
                .value(e.docId)
                .key("pages")
                .value(e.pages)
                .key("kind")
                .value(e.docType)
                .key("kind_name")
                .value(kindName(e.docType))
                .key("date")
                .value(when)
                .key("name")
                .value(text(e.name, r))
                .key("other_party")
                .value(text(e.otherParty, r))
                .key("compression")
                .value(compressionName(e.compression))
                .endObject();
        } else {
            std::printf("%6d %5d %-5s %-20s %-24s %-20s %s\n", e.docId, e.pages, kindName(e.docType),
                        when.c_str(), text(e.name, r).c_str(), text(e.otherParty, r).c_str(),
                        compressionName(e.compression));
        }
    }
    if (r.json)
        r.doc.endArray();
}

// Deletes the listed documents in the order given. A failure is recorded with failResult, and the
// loop goes on with the next number, so one bad number does not stop the rest.
void deleteDocs(Session& s, const Invocation& inv, Report& r)
{
    MbxDeviceEntry device{};
    if (!s.findDevice("delete " + where(inv), device))
        return;
    if (r.json)
        r.doc.key("device")
            .value(deviceAddress(device.id))
            .key("box")
            .value(inv.box)
            .key("results")
            .beginArray();
    for (int32_t doc : inv.docs) {
        const int32_t result = s.withPassword([&] { return MbxDocDelete(&device.id, inv.box, doc); });
        if (result != MBX_OK)
            r.failResult("delete " + where(inv) + " doc " + std::to_string(doc), result);
        else if (!r.json)
            std::printf("deleted document %d\n", doc);
        // In JSON each attempt becomes one object with the raw result and with either "deleted" or
        // resultText of the failing result.
        if (r.json)
            r.doc.beginObject()
                .key("document")
                .value(doc)
                .key("result")
                .value(result)
                .key("status")
                .value(result == MBX_OK ? "deleted" : resultText(result))
                .endObject();
    }
    if (r.json)
        r.doc.endArray();
}

// Works in two modes. With inv.drop set, it removes that one document's local copy and returns.
// Otherwise it reports, for each mailbox document (or only inv.docs[0] when numbers were given),
// whether it is stored and the state of each page.
void showLocal(Session& s, const Invocation& inv, Report& r)
{
    const std::string context = "local " + where(inv);
    MbxDeviceEntry device{};
    if (!s.findDevice(context, device))
        return;
    if (inv.drop) {
        const int32_t result = s.withPassword([&] { return MbxDelLocal(&device.id, inv.box, *inv.drop); });
        if (result != MBX_OK)
            r.failResult(context + " doc " + std::to_string(*inv.drop), result);
        else if (!r.json)
            std::printf("dropped the local copy of document %d\n", *inv.drop);
        if (r.json)
            r.doc.key("dropped").value(*inv.drop).key("result").value(result);
        return;
    }
    const std::optional<std::vector<MbxDocEntry>> docs = s.documents(device, context);
    if (!docs)
        return;
    if (r.json)
        r.doc.key("device")
            .value(deviceAddress(device.id))
            .key("box")
            .value(inv.box)
            .key("documents")
            .beginArray();
    for (const MbxDocEntry& e : *docs) {
        // Only the first requested number filters; any further numbers are ignored here.
        if (!inv.docs.empty() && e.docId != inv.docs[0])
            continue;
        int32_t stored = 0;
        // Page 0 is asked for the document line; the page loop below asks with pages 1 to e.pages.
        int32_t q = MbxInqLocal(&stored, &device.id, inv.box, e.docId, 0);
        // A failed inquiry skips only this document; the others are still listed.
        if (q != MBX_OK) {
            r.failResult(context + " doc " + std::to_string(e.docId), q);
            continue;
        }
        if (r.json)
            r.doc.beginObject()
                .key("number")
                .value(e.docId)
                .key("stored")
                .value(stored != 0)
                .key("pages")
                .beginArray();
        else
            std::printf("document %d: %s\n", e.docId, stored != 0 ? "stored" : "not stored");
        for (int32_t page = 1; page <= e.pages; ++page) {
            int32_t exists = 0, valid = 0;
            q = MbxIsExistLocalPage(&exists, &device.id, inv.box, e.docId, page);
            if (q == MBX_OK)
                q = MbxInqLocal(&valid, &device.id, inv.box, e.docId, page);
            // The first failing page ends this document's page list. The JSON array and object are
            // still closed below, so the output stays balanced.
            if (q != MBX_OK) {
                r.failResult(context + " doc " + std::to_string(e.docId) + " page " + std::to_string(page),
                             q);
                break;
            }
            // A page counts as stored when valid is set, deleted when it exists but is not valid,
            // and absent otherwise. For example, exists 1 with valid 0 gives deleted.
            const char* state = valid != 0 ? "stored" : exists != 0 ? "deleted" : "absent";
            if (r.json)
                r.doc.beginObject().key("page").value(page).key("state").value(state).endObject();
            else
                std::printf("  page %d: %s\n", page, state);
        }
        if (r.json)
            r.doc.endArray().endObject();
    }
    if (r.json)
        r.doc.endArray();
    // A requested number that the mailbox does not list produced no row above, so it is reported
    // as not found after the listing.
    if (!inv.docs.empty()) {
        bool listed = false;
        for (const MbxDocEntry& e : *docs)
            listed = listed || e.docId == inv.docs[0];
        if (!listed)
            r.failResult(context + " doc " + std::to_string(inv.docs[0]), MBX_E_NOT_FOUND);
    }
}

} // namespace boxtool
