// Scanner discovery: the search for the scanners that offer a mailbox service, the capability query
// of one scanner (service handle, product name and alias), the display names and device settings
// of the scanner entries, and the scanners the user registered by address beyond routers.
#include <lookupclient.h>
#include <mailboxquery.hpp>
#include <msgtypes.h>
#include <platform/memory.h>
#include <platform/messages.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "hosttable.h"
#include "records.h"

namespace scandrv
{

namespace
{

constexpr int32_t kAttribute40 = 40;          // an OCTET STRING that is checked but not used
constexpr int32_t kProductNameAttribute = 41; // an OCTET STRING: the product name
constexpr char kNoEntry[] = "No Entry";       // the value of a missing target key
constexpr int32_t kDefaultHostNameTimeoutMs = 2000;

// ----- the mailbox service query -------------------------------------------------------------

// A service description record with one functional unit of the mailbox type and no attributes,
// built by hand because the driver reaches the codec only through its bound entry points.  The
// client library encodes it, which writes its length caches: it must stay writable.
struct MailboxQueryRecord {
    AsnList noAttributes{};
    MsgFuDescription unit{slmwire::kMailboxUnitType, 0, &noAttributes, 0};
    AsnListNode node{nullptr, &unit};
    AsnList units{0, &node, &node, 1, 0};
    MsgServiceDescription description{&units, 0};

    MailboxQueryRecord() = default;
    MailboxQueryRecord(const MailboxQueryRecord&) = delete; // the record points into itself
    MailboxQueryRecord& operator=(const MailboxQueryRecord&) = delete;
};

MsgServiceDescription* mailboxQuery()
{
    static MailboxQueryRecord record;
    return &record.description;
}

// ----- lookup errors -------------------------------------------------------------------------

// Forgets the lookup errors of earlier calls.
void clearLookupErrors()
{
    absorbLookupErrors();
    driver().pendingError = 0;
}

// The result of the lookup error left by the call just made (the pending error is taken), or of
// one that has already set the last result; 0 when there is none.
int32_t takeLookupFailure()
{
    absorbLookupErrors();
    Driver& d = driver();
    const int32_t mapped = mapLookupError(d.pendingError);
    d.pendingError = 0;
    if (mapped != 0)
        return mapped;
    return d.lastResult < 0 ? d.lastResult : 0;
}

// ----- the capability query ------------------------------------------------------------------

struct Capability {
    int32_t result = 0;  // why the scanner gave no answer or an unusable one; 0 it answered
    uint32_t handle = 0; // the mailbox unit's id; 0: no mailbox service that the system accepts
};

// Where an attribute value lies in the raw record.
struct EncodedAttribute {
    int32_t id;
    const uint8_t* data;
    uint32_t length;
};

std::string withNumber(const char* prefix, int32_t number)
{
    char text[48];
    std::snprintf(text, sizeof text, "%s%d", prefix, number);
    return text;
}

// Decodes an attribute value as an OCTET STRING: 0 and its octets, or the decoding result.
int32_t decodeOctetString(const EncodedAttribute& attribute, std::string& octets)
{
    if (attribute.data == nullptr)
        return SCN_E_DECODE;
    void* value = nullptr;
    if (int32_t r = decodeReply(attribute.data, attribute.length, ASN_T_OCTET_STRING, &value); r != 0)
        return r;
    std::optional<std::string> text = octetsOf(static_cast<const AsnOctetString*>(value));
    if (!text)
        return SCN_E_DECODE;
    octets += *text;
    return 0;
}

// The number n of the "TargetName<n>" key whose value equals the product name; nullopt when the
// list, which ends at the first missing key, holds no such name.
std::optional<int32_t> targetNumber(const std::string& productName)
{
    for (int32_t n = 1; n < INT32_MAX; ++n) {
        const std::string target =
            settingString(SettingsFile::Dialog, "Target", withNumber("TargetName", n).c_str(), kNoEntry);
        if (target == kNoEntry)
            return std::nullopt;
        if (target == productName)
            return n;
    }
    return std::nullopt;
}

// The product name a scanner reports, or the one the settings put in its place for its address.
std::string productNameFor(const std::string& reported, const uint8_t address[4])
{
    if (settingInt(SettingsFile::Dialog, "ProductIdReplacement", "DoReplacement", 0) == 0)
        return reported;
    char key[24];
    std::snprintf(key, sizeof key, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    std::string replacement = settingString(SettingsFile::Dialog, "ProductIdReplacement", key, "", 64);
    return replacement.empty() ? reported : cutName(replacement);
}

// Reads the decoded service description record of the scanner at slmId.  Product name and alias
// are written only when the scanner's product name is in the target list.
Capability readCapability(const SlmRawData& raw, const uint8_t slmId[SLM_ID_SIZE], char (&productName)[256],
                          char (&alias)[256])
{
    void* value = nullptr;
    if (int32_t r = decodeReply(raw.data, raw.length, MSG_SERVICE_DESCRIPTION, &value); r != 0)
        return {r, 0};
    std::memset(productName, 0, sizeof productName);
    std::memset(alias, 0, sizeof alias);
    const auto* description = static_cast<const MsgServiceDescription*>(value);
    const AsnList* units = description != nullptr ? description->fuDescriptions : nullptr;
    const auto* unit = units != nullptr && units->head != nullptr
                           ? static_cast<const MsgFuDescription*>(units->head->element)
                           : nullptr;
    if (unit == nullptr || unit->fuType != slmwire::kMailboxUnitType || unit->fuId == 0)
        return {0, 0};
    const uint32_t handle = static_cast<uint32_t>(unit->fuId);

    // Each attribute value is decoded into the arena that holds the record, which ends the record:
    // keep where the encoded values lie first (in the raw record, which lives on).
    std::vector<EncodedAttribute> attributes;
    if (unit->attributes != nullptr)
        for (const AsnListNode* n = unit->attributes->head; n != nullptr; n = n->next) {
            const auto* a = static_cast<const MsgAttributeRecord*>(n->element);
            if (a == nullptr)
                continue;
            attributes.push_back({a->attributeId, a->value != nullptr ? a->value->data : nullptr,
                                  a->value != nullptr ? a->value->length : 0});
        }

    // A scanner that names no product cannot be in the target list either.
    bool named = false;
    for (const EncodedAttribute& a : attributes) {
        if (a.id != kAttribute40 && a.id != kProductNameAttribute)
            continue;
        std::string octets;
        if (int32_t r = decodeOctetString(a, octets); r != 0)
            return {r, 0};
        if (a.id != kProductNameAttribute)
            continue;
        named = true;
        const std::string product = productNameFor(cutName(octets), slmId + 1);
        const std::optional<int32_t> number = targetNumber(product);
        if (!number)
            return {0, 0};
        copyText(productName, product);
        copyText(alias, settingString(SettingsFile::Dialog, "Target",
                                      withNumber("TargetAlias", *number).c_str(), product.c_str(), 255));
    }
    return {0, named ? handle : 0};
}

// Asks the scanner at slmId for its mailbox service: the service handle and, into the two buffers,
// its product name and alias.
Capability queryCapability(const uint8_t slmId[SLM_ID_SIZE], char (&productName)[256], char (&alias)[256])
{
    SlmRawData* raw = gBound.queryCapability(slmId, mailboxQuery());
    const int32_t lookupFailure = takeLookupFailure();
    if (raw == nullptr)
        return {lookupFailure != 0 ? lookupFailure : SCN_E_NO_SCANNER, 0};
    Capability c;
    // Six octets are the encoding of a record without functional units.
    if (raw->length == 6 || raw->length == 0 || raw->data == nullptr)
        c.result = SCN_E_NO_SCANNER;
    else if (lookupFailure != 0)
        c.result = lookupFailure;
    else
        c = readCapability(*raw, slmId, productName, alias);
    gBound.freeSdrRawData(raw);
    if (c.handle == 0)
        gBound.getLastError(); // forget what the library kept about this scanner
    return c;
}

// ----- scanner entries -----------------------------------------------------------------------

struct FeatureSetting {
    const char* key;
    int32_t defaultValue;
    int32_t ScnRequest::*field;
};

// The feature keys of section "DeviceType<n>" of the device settings file.
constexpr FeatureSetting kFeatureSettings[] = {
    {"MethodOfCheckPassword", 0, &ScnRequest::passwordMethod},
    {"DisablePasswordEditBox", 0, &ScnRequest::passwordBoxDisabled},
    {"ReplaceHostStoreToEmailRecv", 1, &ScnRequest::hostStoreAsEmail},
    {"TreatmentOfNonCompressionDoc", 0, &ScnRequest::uncompressedTreatment},
    {"MbxLibSupported", 1, &ScnRequest::clientLibSupported},
    {"DADFSubScanningCorrection", 0, &ScnRequest::feederCorrection},
};

// The device type (from the section named by the alias) and the feature settings of that type.
void readDeviceSettings(ScnRequest& entry)
{
    const std::string alias(fieldText(entry.alias));
    entry.deviceType = settingInt(SettingsFile::Device, alias.c_str(), "DeviceType", 0);
    const std::string section = withNumber("DeviceType", entry.deviceType);
    for (const FeatureSetting& f : kFeatureSettings)
        entry.*f.field = settingInt(SettingsFile::Device, section.c_str(), f.key, f.defaultValue);
}

struct RegisteredScanner {
    std::optional<Ipv4Address> address; // nullopt when the address text is unusable
    std::string name;
};

// The scanners registered in the request record (entries beyond the block's end are not read).
std::vector<RegisteredScanner> registeredScanners(const ScnRequest& request)
{
    std::vector<RegisteredScanner> list;
    if (request.registered == 0 || request.registeredCount <= 0)
        return list;
    const auto* entries = static_cast<const ScnHostEntry*>(pfGlobalLock(request.registered));
    if (entries == nullptr)
        return list;
    struct Unlock {
        PfMemory block;
        ~Unlock() { pfGlobalUnlock(block); }
    } unlock{request.registered};
    const size_t count = std::min(static_cast<size_t>(request.registeredCount),
                                  pfGlobalSize(request.registered) / sizeof(ScnHostEntry));
    for (size_t i = 0; i < count; ++i)
        list.push_back(
            {parseAddressText(fieldText(entries[i].address)), cutName(fieldText(entries[i].name))});
    return list;
}

// The registered name of the lookup manager slmId (registered scanners are IPv4 lookup managers).
const std::string* registeredName(const std::vector<RegisteredScanner>& registered,
                                  const uint8_t slmId[SLM_ID_SIZE])
{
    if (slmId[0] != SLM_KIND_IPV4)
        return nullptr;
    for (const RegisteredScanner& r : registered)
        if (r.address && sameAddress(*r.address, slmId + 1) && !r.name.empty())
            return &r.name;
    return nullptr;
}

uint32_t hostNameTimeout()
{
    const int32_t ms = settingInt(SettingsFile::Dialog, "TimeOut", "GetHostName", kDefaultHostNameTimeoutMs);
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

// The name that resolution (resolve-names flag set) or the host table (flag clear) gives the
// address, if any.
std::optional<std::string> lookedUpName(const ScnRequest& request, const uint8_t address[4],
                                        uint32_t timeoutMs)
{
    if (request.resolveNames != 0)
        return resolveName(address, timeoutMs);
    const std::string path(fieldText(request.hostTablePath));
    return hostTableName(path.c_str(), address);
}

// Searches the local network and appends an entry for every scanner whose mailbox service the
// system accepts.  0, or the result that ends the whole list.
int32_t searchLocal(const ScnRequest& request, const std::vector<RegisteredScanner>& registered,
                    uint32_t timeoutMs, std::vector<ScnRequest>& entries)
{
    Driver& d = driver();
    const uint8_t scope[SLM_ID_SIZE] = {SLM_KIND_RESEARCH};
    clearLookupErrors();
    int32_t error = 0;
    std::unique_ptr<SlmIdList, decltype(gBound.freeSlmIdList)> list(
        gBound.searchCapability(scope, mailboxQuery(), &error), gBound.freeSlmIdList);
    if (int32_t r = takeLookupFailure(); r != 0)
        return r;
    if (!list) {
        const int32_t mapped = mapLookupError(static_cast<uint32_t>(error));
        return mapped != 0 ? mapped : SCN_E_OTHER;
    }
    if (list->count == 0 || list->ids == nullptr)
        return 0;
    entries.reserve(list->count + registered.size());

    for (uint32_t i = 0; i < list->count; ++i) {
        const uint8_t* slmId = list->ids[i];
        d.stopPump = false;
        d.lastResult = 0;
        clearLookupErrors();
        ScnRequest entry{};
        const Capability c = queryCapability(slmId, entry.productName, entry.alias);
        if (c.result == SCN_E_MEMORY)
            return SCN_E_MEMORY;
        d.lastResult = 0;
        if (c.result != 0 || c.handle == 0)
            continue;
        entry.serviceHandle = c.handle;
        std::memcpy(entry.slmId, slmId, SLM_ID_SIZE);
        const uint8_t* address = slmId + 1;
        std::optional<std::string> name = lookedUpName(request, address, timeoutMs);
        if (!name)
            if (const std::string* r = registeredName(registered, slmId))
                name = *r;
        copyText(entry.displayName,
                 name ? *name : fallbackDisplayName(fieldText(entry.productName), address));
        readDeviceSettings(entry);
        entries.push_back(entry);
    }
    return 0;
}

// Appends an entry for every registered scanner not listed yet.  These carry no service handle
// and no device settings: ScnOverRouter completes them.
void addRegistered(const ScnRequest& request, const std::vector<RegisteredScanner>& registered,
                   uint32_t timeoutMs, std::vector<ScnRequest>& entries)
{
    for (const RegisteredScanner& r : registered) {
        if (!r.address)
            continue;
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const ScnRequest& e) {
            return sameAddress(*r.address, e.slmId + 1);
        });
        if (listed)
            continue;
        ScnRequest entry{};
        entry.slmId[0] = SLM_KIND_IPV4;
        std::memcpy(entry.slmId + 1, r.address->data(), 4);
        copyText(entry.displayName, r.name);
        entry.resolveNames = request.resolveNames;
        std::memcpy(entry.hostTablePath, request.hostTablePath, sizeof entry.hostTablePath);
        entry.hostTableWord = request.hostTableWord;
        if (std::optional<std::string> name = lookedUpName(request, r.address->data(), timeoutMs))
            copyText(entry.displayName, *name);
        entries.push_back(entry);
    }
}

int32_t listScanners(const ScnRequest& request, PfMemory* block, int32_t* count)
{
    const std::vector<RegisteredScanner> registered = registeredScanners(request);
    const uint32_t timeoutMs = hostNameTimeout();
    std::vector<ScnRequest> entries;
    if (request.searchLocal != 0)
        if (int32_t r = searchLocal(request, registered, timeoutMs, entries); r != 0)
            return r;
    addRegistered(request, registered, timeoutMs, entries);
    if (entries.empty())
        return 0;
    *block = toBlock(entries, SCN_SCANNER_ENTRY_SIZE);
    if (*block == 0)
        return SCN_E_MEMORY;
    *count = static_cast<int32_t>(entries.size());
    return 0;
}

int32_t completeRegistered(ScnRequest& request)
{
    clearLookupErrors();
    const Capability c = queryCapability(request.slmId, request.productName, request.alias);
    if (c.handle == 0)
        return c.result != 0 ? c.result : SCN_E_NO_SCANNER;
    request.serviceHandle = c.handle;
    const uint8_t* address = request.slmId + 1;
    const std::vector<RegisteredScanner> registered = registeredScanners(request);
    const auto match = std::find_if(registered.begin(), registered.end(), [&](const RegisteredScanner& r) {
        return r.address && sameAddress(*r.address, address);
    });
    std::string name = match != registered.end()
                           ? match->name
                           : fallbackDisplayName(fieldText(request.productName), address);
    if (std::optional<std::string> found = lookedUpName(request, address, hostNameTimeout()))
        name = std::move(*found);
    copyText(request.displayName, name);
    readDeviceSettings(request);
    return 0;
}

} // namespace

} // namespace scandrv

using namespace scandrv;

extern "C" {

// The scanners that offer a mailbox service: those that answer a search of the local network (with
// the search-local flag) and the registered ones.  The block holds *count scanner entries of
// SCN_SCANNER_ENTRY_SIZE octets (0 and 0 when there are none, or on failure); the caller frees it.
int32_t ScnVantList(ScnRequest* request, PfMemory* block, int32_t* count)
{
    if (block != nullptr)
        *block = 0;
    if (count != nullptr)
        *count = 0;
    if (request == nullptr || block == nullptr || count == nullptr)
        return SCN_E_OTHER;
    if (!isBound())
        return SCN_E_LOAD;
    Driver& d = driver();
    d.lastResult = 0;
    d.cancel = false;
    int32_t r = checkStarted();
    if (r == 0) {
        try {
            r = listScanners(*request, block, count);
        } catch (const std::bad_alloc&) {
            r = SCN_E_MEMORY;
        } catch (...) {
            r = SCN_E_OTHER;
        }
    }
    if (r != 0 && *block != 0) {
        pfGlobalFree(*block);
        *block = 0;
        *count = 0;
    }
    return d.lastResult = r;
}

// Completes a registered scanner's entry by asking it directly: service handle, product name,
// alias, display name, device type and feature settings.  SCN_E_NO_SCANNER when it offers no
// accepted mailbox service and the query reported nothing else.
int32_t ScnOverRouter(ScnRequest* request)
{
    if (request == nullptr)
        return SCN_E_OTHER;
    if (!isBound())
        return SCN_E_LOAD;
    Driver& d = driver();
    d.lastResult = 0;
    d.stopPump = false;
    int32_t r = checkStarted();
    if (r == 0) {
        try {
            r = completeRegistered(*request);
        } catch (const std::bad_alloc&) {
            r = SCN_E_MEMORY;
        } catch (...) {
            r = SCN_E_OTHER;
        }
    }
    return d.lastResult = r;
}

// Returns once no name resolution thread runs any more (they are all joined): the driver can then
// be unloaded.
int32_t ScnTerminateGetHostNameThread(void)
{
    waitForResolverThreads();
    return 0;
}

} // extern "C"
