// access.cpp - the viewer's operations over the mailbox client library.
#include "access.h"

#include "results.h"
#include "settings.h"

#include <platform/handle.hpp>
#include <platform/memory.h>

#include <algorithm>
#include <cstring>

namespace boxview
{
namespace
{

// One row per document type that has its own display switch; the bits follow the order of the five
// keys read in typeMaskFromSettings, where key i sets 1u << i, so Scan is 1, Fax 2, Polling 4,
// Email 8 and Print 16.
struct MaskRow {
    int32_t type;
    uint32_t bit;
};
// clang-format off
constexpr MaskRow kTypeMask[] = {
//  document type   mask bit ([DispDocType] key)
    {kDocScan,      1},   // Scan
    {kDocFax,       2},   // Fax
    {kDocPolling,   4},   // Polling
    {kDocEmail,     8},   // Email
    {kDocPrint,     16},  // Print
};

// The first pair is tested before the second, and any other value gives otherwise. For example,
// MBX_OPT_JPEG_QUALITY turns 0 into 1, 2 into 14 and 5 into 8, and MBX_OPT_TABLE_TYPE turns 1 into
// 1 and every other value into 0.
struct OptionRow {
    int32_t option;
    int32_t when1, gives1; // caller's value -> library value
    int32_t when2, gives2;
    int32_t otherwise;
};
// A row whose second pair repeats the first has a single special value.
constexpr OptionRow kOptionValues[] = {
//  option                       value -> passed  value -> passed  any other
    {MBX_OPT_TIFF_COMP_BILEVEL,  0, 0,            2, 2,            10},
    {MBX_OPT_IMG_COMP_BILEVEL,   0, 0,            2, 2,            10},
    {MBX_OPT_TIFF_COMP_GRAY,     3, 3,            4, 4,            10},
    {MBX_OPT_TIFF_COMP_COLOUR,   3, 3,            4, 4,            10},
    {MBX_OPT_TABLE_TYPE,         1, 1,            1, 1,            0},
    {MBX_OPT_JPEG_QUALITY,       0, 1,            2, 14,           8},
    {MBX_OPT_IMG_FORMAT_GRAY,    1, 13,           2, 14,           10},
    {MBX_OPT_IMG_FORMAT_COLOUR,  1, 13,           2, 14,           10},
};
// clang-format on

// Copies a fixed-size, possibly unterminated library text.
template <size_t N> std::string fieldText(const char (&field)[N])
{
    // strnlen stops at N, so a field filled to its last byte with no terminator is copied whole,
    // and nothing past the array is read.
    return std::string(field, strnlen(field, N));
}

// Locks a list block for reading; unlocks it on destruction (the block itself is owned apart).
class BlockView
{
  public:
    // A zero block is never locked. If the lock returns null, data_ stays null, so the destructor
    // skips the unlock and records() yields nothing.
    explicit BlockView(PfMemory block) : block_(block), data_(block != 0 ? pfGlobalLock(block) : nullptr) {}
    ~BlockView()
    {
        if (data_ != nullptr)
            pfGlobalUnlock(block_);
    }
    BlockView(const BlockView&) = delete;
    BlockView& operator=(const BlockView&) = delete;
    // The records, or none when the block is smaller than the count claims.
    template <typename Record> const Record* records(int32_t count) const
    {
        // The count is compared against the block size divided by the record size, so no count
        // times size product can overflow. For example, a 100-byte block of 24-byte records holds
        // 4, and a count of 5 gives nullptr. A negative count is rejected before the cast to
        // size_t.
        if (data_ == nullptr || count < 0 ||
            pfGlobalSize(block_) / sizeof(Record) < static_cast<size_t>(count))
            return nullptr;
        return static_cast<const Record*>(data_);
    }

  private:
    PfMemory block_;
    void* data_;
};

} // namespace

// size must be at least 1, since one byte is kept for the terminator; dest always ends up
// terminated.
void copyField(char* dest, size_t size, std::string_view text)
{
    // Only when the text is cut does n step back over UTF-8 continuation bytes (10xxxxxx). For
    // example, "a" followed by the two-byte é (61 C3 A9) with size 3 gives n = 2, which lands on
    // A9, so n drops to 1 and only "a" is copied.
    size_t n = std::min(size - 1, text.size());
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n; // never inside a character
    if (n > 0)   // an empty view may have no data at all
        std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

// Returns 0 for a type with no row, and isShown treats 0 as "no switch".
uint32_t typeMaskBit(int32_t documentType)
{
    for (const MaskRow& row : kTypeMask)
        if (row.type == documentType)
            return row.bit;
    return 0;
}

bool isShown(const DocumentEntry& entry, uint32_t typeMask)
{
    const uint32_t bit = typeMaskBit(entry.type);
    // Types without a mask bit are shown whatever the mask holds; a mask of 0 hides all five
    // listed types.
    return bit == 0 || (typeMask & bit) != 0;
}

uint32_t typeMaskFromSettings(const Settings& settings)
{
    uint32_t mask = 0;
    const Key keys[] = {Key::ShowScan, Key::ShowFax, Key::ShowPolling, Key::ShowEmail, Key::ShowPrint};
    for (size_t i = 0; i < std::size(keys); ++i)
        if (settings.number(keys[i]) == 1)
            mask |= 1u << i;
    return mask;
}

int32_t translateOptionValue(int32_t option, int32_t value)
{
    // Only the first row for an option is used, and options with no row pass their value through
    // unchanged.
    for (const OptionRow& row : kOptionValues) {
        if (row.option != option)
            continue;
        if (value == row.when1)
            return row.gives1;
        if (value == row.when2)
            return row.gives2;
        return row.otherwise;
    }
    return value;
}

// Accepts exactly five dot-separated decimal parts, each 0 to 255, with no text after the fifth.
// At most four digits are read per part, so "0010" is accepted, but "00010" stops after four
// digits and fails on the fifth. For example, "1..2" fails on the empty part.
std::optional<MbxDeviceId> parseDeviceId(std::string_view text)
{
    MbxDeviceId id{};
    size_t at = 0;
    for (int part = 0; part < 5; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
        unsigned value = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
            ++digits;
        }
        // Four digits can reach 9999, so the range check is what rejects, for example, "256" or
        // "1000".
        if (digits == 0 || value > 255)
            return std::nullopt;
        id.bytes[part] = static_cast<uint8_t>(value);
    }
    if (at != text.size())
        return std::nullopt;
    return id;
}

// Writes plain decimals with no padding, so {10,0,0,1,5} gives "10.0.0.1.5"; a parsed "010" comes
// back as "10".
std::string formatDeviceId(const MbxDeviceId& id)
{
    std::string out;
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            out += '.';
        out += std::to_string(id.bytes[i]);
    }
    return out;
}

std::string_view addressOf(const MbxHostEntry& entry)
{
    // Library name and address fields may fill their arrays with no terminator, so their length is
    // bounded by the array size.
    return std::string_view(entry.address, strnlen(entry.address, sizeof entry.address));
}

std::string_view nameOf(const MbxHostEntry& entry)
{
    return std::string_view(entry.name, strnlen(entry.name, sizeof entry.name));
}

// Produces two parallel comma-joined lists; an empty vector gives two empty strings.
HostStrings hostStrings(const std::vector<MbxHostEntry>& hosts)
{
    HostStrings strings;
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (i > 0) {
            strings.addresses += ',';
            strings.names += ',';
        }
        strings.addresses += addressOf(hosts[i]);
        strings.names += nameOf(hosts[i]);
    }
    return strings;
}

bool writeRegisteredHosts(Settings& settings, const std::vector<MbxHostEntry>& hosts)
{
    const HostStrings strings = hostStrings(hosts);
    bool ok = settings.setText(Key::IPAddressMax50, strings.addresses);
    // Each setter call sits left of && ok, so all three writes are tried even after one fails, and
    // the result is false if any failed.
    ok = settings.setText(Key::HostNameMax50, strings.names) && ok;
    ok = settings.setNumber(Key::RegistHostMax50, static_cast<int32_t>(hosts.size())) && ok;
    return ok;
}

uint32_t loadRegisteredHosts(Settings& settings, std::vector<MbxHostEntry>& hosts)
{
    hosts.clear();
    // Files of older versions keep the table under keys without the suffix: carry them over once.
    if (!settings.present(Key::RegistHostMax50)) {
        settings.setNumber(Key::RegistHostMax50, settings.number(Key::RegistHostOld));
        settings.setText(Key::IPAddressMax50, settings.text(Key::IPAddressOld));
        settings.setText(Key::HostNameMax50, settings.text(Key::HostNameOld));
    }
    int32_t n = settings.number(Key::RegistHostMax50);
    if (n <= 0)
        return code::kSuccess;
    // Counts above 50 are clamped to 50, while a count of zero or below yields an empty list.
    n = std::min(n, 50);
    std::string addresses = settings.text(Key::IPAddressMax50);
    // The profile functions drop the leading blanks that pad the first address part to three
    // characters; put them back.
    if (addresses.empty() || addresses[0] != '.') {
        size_t dot = std::string::npos;
        for (size_t i = 1; i <= 3 && i < addresses.size(); ++i)
            if (addresses[i] == '.') {
                dot = i;
                break;
            }
        if (dot == std::string::npos)
            return code::kDiskFull;
        addresses.insert(0, 3 - dot, ' ');
    }
    const std::string names = settings.text(Key::HostNameMax50);
    // The table is sized by the count, not by the lists. If a list has fewer items, the later
    // entries get empty fields. For example, with "a,b" and n = 3, the third item finds at = 4,
    // which is past the size of 3, and gets an empty view.
    hosts.assign(static_cast<size_t>(n), MbxHostEntry{});
    size_t a = 0, b = 0;
    for (MbxHostEntry& host : hosts) {
        const auto item = [](const std::string& list, size_t& at) {
            if (at > list.size())
                return std::string_view();
            const size_t end = std::min(list.find(',', at), list.size());
            std::string_view s(list.data() + at, end - at);
            at = end + 1;
            return s;
        };
        // Address and name take the i-th item of their own list, each with its own cursor, and
        // copyField cuts each one to its field size.
        copyField(host.address, sizeof host.address, item(addresses, a));
        copyField(host.name, sizeof host.name, item(names, b));
    }
    return code::kSuccess;
}

// MbxClose runs after the calls whether or not they succeeded, but only if MbxOpen did. An error
// from the calls takes precedence over an error from the close.
template <typename Calls> uint32_t MailboxAccess::bracket(Calls calls)
{
    const uint32_t opened = translateClientResult(client_.MbxOpen());
    if (opened != code::kSuccess)
        return opened; // nothing was opened, so there is nothing to close
    const uint32_t result = calls();
    const uint32_t closed = translateClientResult(client_.MbxClose());
    return result != code::kSuccess ? result : closed;
}

uint32_t MailboxAccess::setOption(int32_t option, int32_t value)
{
    return translateClientResult(client_.MbxSetOption(option, translateOptionValue(option, value)));
}

// The steps run in a fixed order, and the first failure stops the rest: table type, hosts file,
// registered host table, then local search.
uint32_t MailboxAccess::prepareLookup()
{
    const int32_t tableType = settings_.number(Key::TableType);
    if (uint32_t rc = setOption(MBX_OPT_TABLE_TYPE, tableType); rc != code::kSuccess)
        return rc;
    // A table type of 1 always uses the system hosts file, and any other type uses the configured
    // path.
    const std::string hostsFile =
        tableType == 1 ? std::string(kSystemHostsFile) : settings_.text(Key::HostsFilePath);
    if (uint32_t rc = translateClientResult(client_.MbxSetHostsFile(hostsFile.c_str())); rc != code::kSuccess)
        return rc;

    uint32_t rc = code::kSuccess;
    std::vector<MbxHostEntry> hosts;
    // Registered hosts are loaded only when the router switch is exactly 1; otherwise the host
    // table is cleared with (0, 0).
    if (settings_.number(Key::RouterSwitch) == 1) {
        if (rc = loadRegisteredHosts(settings_, hosts); rc != code::kSuccess)
            return rc;
    }
    if (hosts.empty()) {
        rc = translateClientResult(client_.MbxSetHostInfo(0, 0));
    } else {
        // The entries are copied into a movable global block, because the library takes the table
        // as a block handle plus a count.
        platform::UniqueMemory block(pfGlobalAlloc(PF_GMEM_MOVEABLE, hosts.size() * sizeof(MbxHostEntry)));
        if (!block)
            return code::kNoMemory;
        void* data = pfGlobalLock(block.get());
        if (data == nullptr)
            return code::kNoMemory;
        std::memcpy(data, hosts.data(), hosts.size() * sizeof(MbxHostEntry));
        // The block is unlocked before the handle is passed on, so the library gets it unlocked.
        pfGlobalUnlock(block.get());
        rc = translateClientResult(client_.MbxSetHostInfo(block.get(), static_cast<int32_t>(hosts.size())));
    }
    if (rc != code::kSuccess)
        return rc;
    return setOption(MBX_OPT_SEARCH_LOCAL, settings_.number(Key::SearchLocalDevice));
}

uint32_t MailboxAccess::refreshDevice(DeviceEntry& device)
{
    // Lookup settings are applied before the session opens.
    if (uint32_t rc = prepareLookup(); rc != code::kSuccess)
        return rc;
    // The four queries stop at the first failure, so device keeps any fields already updated by
    // the earlier queries.
    return bracket([&]() -> uint32_t {
        int32_t value = 0;
        if (uint32_t rc = translateClientResult(client_.MbxGetDeviceType(&device.id, &value)); rc != 0)
            return rc;
        device.deviceType = value;
        if (uint32_t rc = translateClientResult(client_.MbxIsLocalNetworkDevice(&device.id, &value)); rc != 0)
            return rc;
        device.localNetwork = value;
        char text[256] = "";
        if (uint32_t rc = translateClientResult(client_.MbxGetDeviceName(&device.id, text, sizeof text));
            rc != 0)
            return rc;
        device.displayName = fieldText(text);
        // The buffer is cleared before reuse, so a call that writes nothing leaves an empty
        // product name rather than the device name.
        text[0] = '\0';
        if (uint32_t rc = translateClientResult(client_.MbxGetProductName(&device.id, text, sizeof text));
            rc != 0)
            return rc;
        device.productName = fieldText(text);
        return code::kSuccess;
    });
}

uint32_t MailboxAccess::listDevices(std::vector<DeviceEntry>& devices)
{
    devices.clear();
    if (uint32_t rc = prepareLookup(); rc != code::kSuccess)
        return rc;
    platform::UniqueMemory block;
    int32_t count = 0;
    const uint32_t rc = bracket([&]() -> uint32_t {
        PfMemory list = 0;
        const uint32_t listed = translateClientResult(client_.MbxDeviceList(&list, &count));
        // The returned handle is taken over whether or not the list call succeeded, so a block the
        // library handed back is not left without an owner.
        block.reset(list);
        return listed;
    });
    if (rc != code::kSuccess)
        return rc; // a failed close after a good list also leaves the list empty
    if (count <= 0)
        return code::kSuccess;
    BlockView view(block.get());
    // count was written inside the bracketed call and is used only after a successful close.
    const MbxDeviceEntry* entries = view.records<MbxDeviceEntry>(count);
    if (entries == nullptr)
        return code::kOther; // the block is shorter than its count: take nothing from it
    devices.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const MbxDeviceEntry& e = entries[i];
        devices.push_back(
            {e.id, e.deviceType, e.localNetwork, fieldText(e.deviceName), fieldText(e.productName)});
    }
    return code::kSuccess;
}

uint32_t MailboxAccess::fetchDocuments(const DeviceEntry& device, int32_t box, const std::string& password,
                                       std::vector<DocumentEntry>& documents)
{
    documents.clear();
    // The password is set before the session opens and applies to the list, date and local queries
    // below.
    if (uint32_t rc = translateClientResult(client_.MbxSetPassword(password.c_str())); rc != code::kSuccess)
        return rc;
    return bracket([&]() -> uint32_t {
        PfMemory list = 0;
        int32_t count = 0;
        const uint32_t listed = translateClientResult(client_.MbxDocList(&device.id, box, &list, &count));
        platform::UniqueMemory block(list);
        // A failed list call or an empty list returns here; the block is still held by the
        // UniqueMemory.
        if (listed != code::kSuccess || count <= 0)
            return listed;
        BlockView view(block.get());
        const MbxDocEntry* records = view.records<MbxDocEntry>(count);
        if (records == nullptr)
            return code::kOther;
        documents.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            const MbxDocEntry& r = records[i];
            DocumentEntry entry;
            entry.number = r.docId;
            entry.pages = r.pages;
            entry.type = r.docType;
            entry.otherParty = fieldText(r.otherParty);
            entry.name = fieldText(r.name);
            entry.compression = r.compression;
            entry.paperSize = r.paperSize;
            char date[256] = "";
            // Each document needs two more library calls. If either fails, the whole fetch returns
            // that error, and documents keeps the entries already added.
            if (uint32_t rc =
                    translateClientResult(client_.MbxGetDocDate(&device.id, box, r.docId, date, sizeof date));
                rc != code::kSuccess)
                return rc;
            entry.date = fieldText(date);
            int32_t local = 0;
            if (uint32_t rc = translateClientResult(client_.MbxInqLocal(&local, &device.id, box, r.docId, 0));
                rc != code::kSuccess)
                return rc;
            // Any nonzero local flag is stored as 1.
            entry.local = local != 0 ? 1 : 0;
            documents.push_back(std::move(entry));
        }
        return code::kSuccess;
    });
}

uint32_t MailboxAccess::deleteDocument(const DeviceEntry& device, int32_t box, int32_t document)
{
    return bracket([&] { return translateClientResult(client_.MbxDocDelete(&device.id, box, document)); });
}

uint32_t MailboxAccess::cancel()
{
    // Sent directly, outside the open/close bracket.
    return translateClientResult(client_.MbxCancel());
}

uint32_t MailboxAccess::probeFolder(const std::string& path)
{
    // Paths longer than kProbeFolderMax are rejected before the library is called.
    if (path.size() > kProbeFolderMax)
        return code::kInvalidPath;
    const uint32_t result = translateClientResult(client_.MbxSetDiskPath(path.c_str()));
    // The earlier disk path is restored whatever the probe returned. Only the probe's result is
    // reported, and the outcome of the restore is not checked.
    client_.MbxSetDiskPath(diskPath_.c_str());
    return result;
}

} // namespace boxview
