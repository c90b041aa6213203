// capability.cpp - capability negotiation (DAT_CAPABILITY) from the capability file and the value
// table: answers built in movable memory blocks laid out as TWAIN's containers, accepted changes
// written back into the capability file, where the rest of the source reads them.
#include <platform/files.h>
#include <platform/memory.h>
#include <platform/profile.h>
#include <strings.h>

#include <cctype>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "source.h"

namespace scansource
{

namespace
{

// Both the default for missing keys and the text the capability file uses for an unsupported
// entry; buildAnswer, containerAccepted and capabilityMsg treat it as absent.
constexpr const char* kNone = "NONE";
constexpr uint32_t kMissingValue = 99; // a value name the value table does not know

std::string valueTable()
{
    return settingsFile(TEVCOM_INI_VALUE_TABLE);
}

std::string readProfile(const std::string& file, const char* section, const char* key,
                        const char* defaultValue)
{
    // Values are read into a zeroed 2048-byte buffer.
    char out[2048] = {};
    pfGetProfileString(file.c_str(), section, key, defaultValue, out, sizeof out);
    return out;
}

// ----- values ----------------------------------------------------------------------------------

size_t itemSize(uint16_t type)
{
    // 0 marks a type this code cannot lay out; buildAnswer refuses such a capability.
    switch (type) {
    case TWTY_INT8:
    case TWTY_UINT8:
        return 1;
    case TWTY_INT16:
    case TWTY_UINT16:
    case TWTY_BOOL:
        return 2;
    case TWTY_INT32:
    case TWTY_UINT32:
    case TWTY_FIX32:
        return 4;
    case TWTY_FRAME:
        return sizeof(TW_FRAME);
    case TWTY_STR32:
        return sizeof(TW_STR32);
    case TWTY_STR64:
        return sizeof(TW_STR64);
    case TWTY_STR128:
        return sizeof(TW_STR128);
    case TWTY_STR255:
        return sizeof(TW_STR255);
    default:
        return 0;
    }
}

bool isText(uint16_t type)
{
    // Relies on the four string types having consecutive codes, as they do in the TWAIN header.
    return type >= TWTY_STR32 && type <= TWTY_STR255;
}

uint32_t fixOf(double value)
{
    // Rounded to 1/65536; a TW_FIX32's bits as one 32-bit item.
    const int64_t scaled = std::llround(value * 65536.0);
    // Example: 1.5 scales to 98304, giving Whole 1 and Frac 32768; -0.25 scales to -16384, whose
    // arithmetic shift gives Whole -1 and whose low bits give Frac 49152, and -1 + 49152/65536 is
    // -0.25 again.
    TW_FIX32 fix{static_cast<TW_INT16>(scaled >> 16), static_cast<TW_UINT16>(scaled & 0xFFFF)};
    uint32_t bits;
    std::memcpy(&bits, &fix, sizeof bits);
    return bits;
}

double valueOfFix(uint32_t bits)
{
    TW_FIX32 fix;
    std::memcpy(&fix, &bits, sizeof fix);
    // Inverse of fixOf; Frac is always added, which is what brings negative values with a fraction
    // back correctly.
    return fix.Whole + fix.Frac / 65536.0;
}

std::string trim(std::string s)
{
    // Only spaces and tabs are removed; other whitespace stays.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

std::vector<std::string> split(const std::string& text)
{
    // At least one item always comes back and empty pieces are kept: "" gives one empty item,
    // "A,,B" gives three.
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // When no comma is left, comma − start is huge and substr takes the rest of the text.
        items.push_back(trim(text.substr(start, comma - start)));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

enum class Form { one, list, array, range };

Form formOf(const std::string& value)
{
    // Checked in this order, so "50_to_600,10" is a range despite its comma and "[A,B]" is an
    // array; a single value has none of the three markers.
    if (value.find("_to_") != std::string::npos)
        return Form::range;
    if (value.find('[') != std::string::npos)
        return Form::array;
    if (value.find(',') != std::string::npos)
        return Form::list;
    return Form::one;
}

// The items of a value in any form but a range: brackets removed, split at ",".
std::vector<std::string> itemsOf(const std::string& value)
{
    std::string body = value;
    // Drops the first and last character, which the array form expects to be the brackets: "[A,
    // B]" gives "A" and "B", "[]" gives no items.
    if (formOf(value) == Form::array && body.size() >= 2)
        body = body.substr(1, body.size() - 2);
    // An empty or blank body yields no items rather than one empty item.
    if (trim(body).empty())
        return {};
    return split(body);
}

// Bounds and step stay text; number() or strtol converts them for the capability's type.
struct Range {
    std::string min, max, step;
};

std::optional<Range> rangeOf(const std::string& value)
{
    // "50_to_600,10" gives min "50", max "600" and step "10"; without "_to_" or a comma after it
    // there is no range.
    const size_t to = value.find("_to_");
    const size_t comma = value.find(',', to);
    if (to == std::string::npos || comma == std::string::npos)
        return std::nullopt;
    return Range{trim(value.substr(0, to)), trim(value.substr(to + 4, comma - to - 4)),
                 trim(value.substr(comma + 1))};
}

// One capability's description: its name, item type and the capability file's keys.
struct Capability {
    // The capability's section name in both the capability file and the value table.
    std::string name;
    // A TWTY_ code from the value table's ItemType section; capabilityMsg stores 0xFFFF when the
    // type name is unknown, for which itemSize gives 0.
    uint16_t type = 0;

    // The trimmed value of key k in this capability's section, or "NONE" when missing.
    std::string key(const char* k) const { return capabilityValue(name.c_str(), k, kNone); }

    // An item's number: a value name looked up in the value table, else a decimal (fixed-point
    // items as their TW_FIX32 bits).
    uint32_t number(const std::string& item) const
    {
        // Value names start with a letter and are looked up in this capability's own section of
        // the value table; a name missing there gives kMissingValue. Decimals such as "-1" come
        // back as their 32-bit pattern, 0xFFFFFFFF.
        if (!item.empty() && std::isalpha(static_cast<unsigned char>(item[0])))
            return static_cast<uint32_t>(pfGetProfileInt(valueTable().c_str(), name.c_str(), item.c_str(),
                                                         static_cast<int32_t>(kMissingValue)));
        if (type == TWTY_FIX32)
            return fixOf(std::strtod(item.c_str(), nullptr));
        return static_cast<uint32_t>(std::strtol(item.c_str(), nullptr, 10));
    }

    // The text a number is written back as: its value name when the value table has one.
    std::string text(uint32_t value) const
    {
        char out[64];
        // Fixed-point values are always written as six-place decimals, e.g. 1.5 as "1.500000".
        if (type == TWTY_FIX32) {
            std::snprintf(out, sizeof out, "%.6f", valueOfFix(value));
            return out;
        }
        std::vector<char> keys(8192);
        // A null key asks for all key names of the section, which the loop reads as consecutive
        // zero-terminated names ending at an empty one; the first name whose value equals the
        // number wins.
        pfGetProfileString(valueTable().c_str(), name.c_str(), nullptr, "", keys.data(),
                           static_cast<uint32_t>(keys.size()));
        for (const char* k = keys.data(); *k != '\0'; k += std::strlen(k) + 1)
            if (static_cast<uint32_t>(pfGetProfileInt(valueTable().c_str(), name.c_str(), k, -1)) == value)
                return k;
        // Without a name the number is written in decimal, signed types after sign extension, so
        // an INT16 0xFFFF becomes "-1".
        const bool isSigned = type == TWTY_INT8 || type == TWTY_INT16 || type == TWTY_INT32;
        std::snprintf(out, sizeof out, isSigned ? "%ld" : "%lu",
                      isSigned ? static_cast<long>(static_cast<int32_t>(signExtend(value)))
                               : static_cast<unsigned long>(value));
        return out;
    }

    // Only 8- and 16-bit signed types are widened: 0xFF as TWTY_INT8 becomes 0xFFFFFFFF; other
    // types pass unchanged.
    uint32_t signExtend(uint32_t v) const
    {
        if (type == TWTY_INT8)
            return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v)));
        if (type == TWTY_INT16)
            return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
        return v;
    }
};

uint16_t containerNumber(const std::string& name)
{
    // The value table's ConType section maps container names to TWON_ codes; an unknown name gives
    // 0, which buildAnswer's switch refuses.
    return static_cast<uint16_t>(pfGetProfileInt(valueTable().c_str(), "ConType", name.c_str(), 0));
}

// ----- building answers ------------------------------------------------------------------------

// A container under construction: its bytes, later copied into a movable block.
struct Answer {
    uint16_t conType = 0;
    std::vector<uint8_t> bytes;
};

void putItem(std::vector<uint8_t>& out, size_t at, const Capability& cap, uint32_t number,
             const std::string& text)
{
    // Strings copy at most size − 1 characters, so the last byte of the pre-zeroed item stays 0 as
    // terminator; number is ignored for them.
    const size_t size = itemSize(cap.type);
    if (isText(cap.type)) {
        std::memcpy(out.data() + at, text.data(), std::min(text.size(), size - 1));
        return;
    }
    // Numbers are stored least significant byte first, as many bytes as the item has up to 4: a
    // UINT16 takes the low two.
    const uint8_t b4[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                           static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
    std::memcpy(out.data() + at, b4, std::min<size_t>(size, 4));
}

template <typename T> void putField(std::vector<uint8_t>& out, size_t offset, T value)
{
    // Copies the value's bytes at any offset, aligned or not.
    std::memcpy(out.data() + offset, &value, sizeof value);
}

size_t firstEqual(const std::vector<std::string>& items, const std::string& value)
{
    // Items count as equal when their first 8 characters agree; with no match the index is 0, so
    // current or default points at the first item.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].compare(0, 8, value, 0, 8) == 0)
            return i;
    return 0;
}

// Builds the answer for a container name and a value key; false when the value is "NONE" or
// cannot take the container's form.
bool buildAnswer(const Capability& cap, const std::string& containerName, const char* valueKey,
                 Answer& answer)
{
    const std::string value = cap.key(valueKey);
    // A missing value, a container of "NONE" or an item type without a size all refuse the answer.
    if (value == kNone || containerName == kNone || itemSize(cap.type) == 0)
        return false;
    uint16_t conType = containerNumber(containerName);
    // A comma-separated container list lets the value's form choose: with
    // "TWON_ONEVALUE,TWON_ENUMERATION" and value "A,B", the list form picks TWON_ENUMERATION.
    if (containerName.find(',') != std::string::npos) {
        // Indexed by Form, so its order must stay one, list, array, range.
        static constexpr uint16_t kOfForm[] = {TWON_ONEVALUE, TWON_ENUMERATION, TWON_ARRAY, TWON_RANGE};
        conType = kOfForm[static_cast<int>(formOf(value))];
    }
    const size_t size = itemSize(cap.type);
    std::vector<uint8_t>& out = answer.bytes;
    answer.conType = conType;
    switch (conType) {
    case TWON_ONEVALUE: {
        const std::string item =
            formOf(value) == Form::one ? value : (itemsOf(value).empty() ? std::string() : itemsOf(value)[0]);
        // ItemType plus at least 4 bytes for the Item field whatever the item size: a UINT16
        // one-value takes 6 bytes.
        out.assign(2 + std::max<size_t>(size, 4), 0);
        putField<uint16_t>(out, 0, cap.type);
        putItem(out, 2, cap, isText(cap.type) ? 0 : cap.number(item), item);
        return true;
    }
    case TWON_ENUMERATION:
    case TWON_ARRAY: {
        // A range value cannot be listed item by item, so the container is refused.
        if (formOf(value) == Form::range)
            return false;
        const std::vector<std::string> items = itemsOf(value);
        const size_t header =
            conType == TWON_ARRAY ? offsetof(TW_ARRAY, ItemList) : offsetof(TW_ENUMERATION, ItemList);
        // Room for at least one item, so the block is never shorter than its header plus one item
        // even when the list is empty.
        out.assign(header + std::max<size_t>(1, items.size()) * size, 0);
        putField<uint16_t>(out, 0, cap.type);
        // The item count follows ItemType at offset 2; an enumeration's current and default
        // indexes follow at 6 and 10.
        putField<uint32_t>(out, 2, static_cast<uint32_t>(items.size()));
        if (conType == TWON_ENUMERATION) {
            putField<uint32_t>(out, 6, static_cast<uint32_t>(firstEqual(items, cap.key("Current"))));
            putField<uint32_t>(out, 10, static_cast<uint32_t>(firstEqual(items, cap.key("Default"))));
        }
        for (size_t i = 0; i < items.size(); ++i)
            putItem(out, header + i * size, cap, isText(cap.type) ? 0 : cap.number(items[i]), items[i]);
        return true;
    }
    case TWON_RANGE: {
        // Bounds and step always come from "Allowed", whatever valueKey asked for; only Default
        // and Current are read separately.
        const std::optional<Range> range = rangeOf(cap.key("Allowed"));
        if (!range || isText(cap.type))
            return false;
        out.assign(sizeof(TW_RANGE), 0);
        putField<uint16_t>(out, offsetof(TW_RANGE, ItemType), cap.type);
        putField<uint32_t>(out, offsetof(TW_RANGE, MinValue), cap.number(range->min));
        putField<uint32_t>(out, offsetof(TW_RANGE, MaxValue), cap.number(range->max));
        putField<uint32_t>(out, offsetof(TW_RANGE, StepSize), cap.number(range->step));
        putField<uint32_t>(out, offsetof(TW_RANGE, DefaultValue), cap.number(cap.key("Default")));
        putField<uint32_t>(out, offsetof(TW_RANGE, CurrentValue), cap.number(cap.key("Current")));
        return true;
    }
    default:
        return false;
    }
}

// A text one-value built in code (CAP_CAPTION) or a Boolean one (CAP_FEEDERLOADED).
Answer oneValue(uint16_t type, uint32_t number, const std::string& text)
{
    // An unnamed capability is enough here, since putItem uses only its type.
    Capability cap{"", type};
    Answer a{TWON_ONEVALUE, std::vector<uint8_t>(2 + std::max<size_t>(itemSize(type), 4), 0)};
    putField<uint16_t>(a.bytes, 0, type);
    putItem(a.bytes, 2, cap, number, text);
    return a;
}

uint16_t deliver(const Answer& answer, TW_CAPABILITY* cap)
{
    // The block is handed to the application through hContainer; a zero block means no memory, and
    // the capability structure is left unchanged.
    const PfMemory block = pfGlobalAlloc(PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT, answer.bytes.size());
    if (block == 0)
        return fail(TWCC_LOWMEMORY);
    std::memcpy(pfGlobalLock(block), answer.bytes.data(), answer.bytes.size());
    pfGlobalUnlock(block);
    cap->ConType = answer.conType;
    cap->hContainer = twHandleOf(block);
    return TWRC_SUCCESS;
}

// Overwrites the application's own container with the answer, growing its block when needed.
uint16_t overwrite(const Answer& answer, TW_CAPABILITY* cap)
{
    PfMemory block = pfMemoryOf(cap->hContainer);
    // The block only grows, never shrinks; bytes past the answer keep what they held, and on
    // failure ConType is not changed.
    if (pfGlobalSize(block) < answer.bytes.size() &&
        pfGlobalReAlloc(block, answer.bytes.size(), PF_GMEM_MOVEABLE | PF_GMEM_ZEROINIT) == 0)
        return fail(TWCC_LOWMEMORY);
    auto* p = static_cast<uint8_t*>(pfGlobalLock(block));
    if (p == nullptr)
        return fail(TWCC_LOWMEMORY);
    std::memcpy(p, answer.bytes.data(), answer.bytes.size());
    pfGlobalUnlock(block);
    // hContainer is not rewritten, so the application keeps its own handle.
    cap->ConType = answer.conType;
    return TWRC_SUCCESS;
}

// ----- special answers -------------------------------------------------------------------------

// The current document's name for CAP_CAPTION; a received fax's "%CL" prefix is dropped.
std::string captionText()
{
    const Source& s = source();
    // A caption exists only in state 6, when a document has been chosen for transfer; otherwise an
    // empty string is answered.
    if (s.state != kTransferReady)
        return {};
    return documentName(s.request.doc);
}

// Whether the application is a version of Adobe Acrobat that mistakes a loaded feeder for a scan.
bool acrobatFeederQuirk(const std::string& exePath, const std::string& exe)
{
    // Matches on the executable's name first, then on the version resource's original file name
    // and product name, and finally requires compStrVersion with "6.0" to return less than 1.
    if (strcasecmp(exe.c_str(), "acrobat.exe") != 0)
        return false;
    TevComFileVersionInfo info{};
    // Version information that cannot be read counts as no quirk.
    if (gCommon.getFileVersionInfo(exePath.c_str(), &info) != TEVCOM_OK)
        return false;
    return strcasecmp(info.OriginalFilename, "acrobat.exe") == 0 &&
           std::strcmp(info.ProductName, "Adobe Acrobat") == 0 &&
           gCommon.compStrVersion("6.0", info.FileVersion) < 1;
}

// ----- changes ---------------------------------------------------------------------------------

bool containerAccepted(const Capability& cap, uint16_t conType)
{
    // "Set" lists the container names the capability accepts for MSG_SET; "NONE" refuses all.
    const std::string set = cap.key("Set");
    if (set == kNone)
        return false;
    for (const std::string& name : split(set))
        if (containerNumber(name) == conType)
            return true;
    return false;
}

// The application's container, checked against its block: header and items must lie inside it.
struct Incoming {
    // Points into a private copy of the application's block, so checks and reads happen after the
    // block is unlocked.
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    uint16_t itemType = 0;
};

template <typename T> T field(const Incoming& in, size_t offset)
{
    T v;
    std::memcpy(&v, in.bytes + offset, sizeof v);
    return v;
}

bool readIncoming(const TW_CAPABILITY* cap, const Capability& desc, Incoming& in, std::vector<uint8_t>& copy)
{
    const PfMemory block = pfMemoryOf(cap->hContainer);
    const size_t size = pfGlobalSize(block);
    // An empty block or one that cannot be locked is refused before anything is read.
    const void* p = size != 0 ? pfGlobalLock(block) : nullptr;
    if (p == nullptr)
        return false;
    copy.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + size);
    pfGlobalUnlock(block);
    in.bytes = copy.data();
    in.size = size;
    // The 2-byte ItemType must be present, and it must match the capability's type.
    if (size < 2)
        return false;
    in.itemType = field<uint16_t>(in, 0);
    if (in.itemType != desc.type)
        return false;
    const size_t item = itemSize(desc.type);
    switch (cap->ConType) {
    case TWON_ONEVALUE:
        // A one-value needs its Item bytes, up to 4 for numbers; strings need their full size.
        return size >= 2 + std::min<size_t>(item, 4) && (!isText(desc.type) || size >= 2 + item);
    case TWON_RANGE:
        return size >= sizeof(TW_RANGE);
    case TWON_ARRAY:
    case TWON_ENUMERATION: {
        const size_t header =
            cap->ConType == TWON_ARRAY ? offsetof(TW_ARRAY, ItemList) : offsetof(TW_ENUMERATION, ItemList);
        if (size < header)
            return false;
        const uint64_t count = field<uint32_t>(in, 2);
        // With header H and block size S, at most (S − H) / size items fit: 12 spare bytes hold 3
        // four-byte items.
        return count <= (size - header) / item;
    }
    default:
        return false;
    }
}

uint32_t itemAt(const Incoming& in, size_t offset, uint16_t type)
{
    // One- and two-byte items are widened without sign extension; every other size reads 4 bytes.
    switch (itemSize(type)) {
    case 1:
        return in.bytes[offset];
    case 2:
        return field<uint16_t>(in, offset);
    default:
        return field<uint32_t>(in, offset);
    }
}

// Checks a one-value against "Allowed" and makes it current; TWCC_SUCCESS or TWCC_BADVALUE.
uint16_t setOneValue(const Capability& cap, const Incoming& in)
{
    // Strings are never accepted as a one-value change.
    if (isText(cap.type))
        return TWCC_BADVALUE;
    uint32_t value = itemAt(in, 2, cap.type);
    const std::string allowed = cap.key("Allowed");
    if (allowed == kNone)
        return TWCC_BADVALUE;
    // Inside a range the value is bounds-checked, then rounded down onto the step grid counted
    // from the minimum.
    if (formOf(allowed) == Form::range) {
        const std::optional<Range> r = rangeOf(allowed);
        if (!r)
            return TWCC_BADVALUE;
        if (cap.type == TWTY_FIX32) {
            const double v = valueOfFix(value), lo = std::strtod(r->min.c_str(), nullptr),
                         hi = std::strtod(r->max.c_str(), nullptr),
                         step = std::strtod(r->step.c_str(), nullptr);
            if (v < lo || v > hi)
                return TWCC_BADVALUE;
            // Example: range 50_to_600,10 and 123.4 give 50 + floor(73.4 / 10) × 10 = 120, written
            // as "120.000000"; a zero or negative step keeps the value.
            const double stepped = step > 0 ? lo + std::floor((v - lo) / step) * step : v;
            char text[64];
            std::snprintf(text, sizeof text, "%.6f", stepped);
            writeCapabilityValue(cap.name.c_str(), "Current", text);
            return TWCC_SUCCESS;
        }
        // Sign-extended first, so an INT16 0xFFFF compares as -1 against the bounds.
        const int64_t v = static_cast<int32_t>(cap.signExtend(value));
        const int64_t lo = std::strtol(r->min.c_str(), nullptr, 10),
                      hi = std::strtol(r->max.c_str(), nullptr, 10),
                      step = std::strtol(r->step.c_str(), nullptr, 10);
        if (v < lo || v > hi)
            return TWCC_BADVALUE;
        // Rounded down to a step from the minimum, so the result never leaves the range.
        const int64_t stepped = step > 0 ? lo + (v - lo) / step * step : v;
        // Example: 50_to_600,10 with 127 gives 50 + 77 / 10 × 10 = 120.
        writeCapabilityValue(cap.name.c_str(), "Current", std::to_string(stepped).c_str());
        return TWCC_SUCCESS;
    }
    // Against a list, the number must equal one allowed item's number; that item's own text,
    // usually its value name, becomes Current, except fixed-point values, written as six-place
    // decimals.
    for (const std::string& item : itemsOf(allowed)) {
        if (item.empty() || cap.number(item) != value)
            continue;
        if (cap.type == TWTY_FIX32) {
            char text[64];
            std::snprintf(text, sizeof text, "%.6f", valueOfFix(value));
            writeCapabilityValue(cap.name.c_str(), "Current", text);
        } else {
            writeCapabilityValue(cap.name.c_str(), "Current", item.c_str());
        }
        return TWCC_SUCCESS;
    }
    return TWCC_BADVALUE;
}

// The names of a capability array "[A,B]" of the capability file.
std::vector<std::string> namesOf(const char* section, const char* key)
{
    // A missing key reads as "" and yields an empty list.
    return itemsOf(capabilityValue(section, key, ""));
}

bool containsName(const std::vector<std::string>& names, const std::string& name)
{
    // Names are compared without regard to case.
    for (const std::string& n : names)
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

// SetNewCap: the condition code; the key written for the answer in `answerKey`.
uint16_t setNewCap(const Capability& cap, const TW_CAPABILITY* data, const char*& answerKey)
{
    // answerKey becomes "Allowed" when a range or array replaced the allowed values, so the
    // caller's answer shows them.
    answerKey = "Current";
    // The container type must be named in the capability's "Set" key before its contents are read.
    if (!containerAccepted(cap, data->ConType))
        return TWCC_BADVALUE;
    Incoming in;
    std::vector<uint8_t> copy;
    if (!readIncoming(data, cap, in, copy))
        return TWCC_BADVALUE;
    switch (data->ConType) {
    case TWON_ONEVALUE:
        // CAP_REWINDPAGE is accepted only while CAP_FEEDERENABLED's value under "CURRENT" reads
        // exactly "TRUE".
        if (cap.name == "CAP_REWINDPAGE" &&
            capabilityValue("CAP_FEEDERENABLED", "CURRENT", "FALSE") != "TRUE")
            return TWCC_BADVALUE;
        return setOneValue(cap, in);
    case TWON_RANGE: {
        if (isText(cap.type))
            return TWCC_BADVALUE;
        auto text = [&](size_t offset) {
            // Range values are written as decimals, fixed-point through text with six places,
            // others sign-extended; value names are not used here.
            return cap.type == TWTY_FIX32
                       ? cap.text(field<uint32_t>(in, offset))
                       : std::to_string(static_cast<int32_t>(cap.signExtend(field<uint32_t>(in, offset))));
        };
        // Example: min 50, max 600, step 10 write "50_to_600,10", the form rangeOf parses back.
        const std::string allowed = text(offsetof(TW_RANGE, MinValue)) + "_to_" +
                                    text(offsetof(TW_RANGE, MaxValue)) + "," +
                                    text(offsetof(TW_RANGE, StepSize));
        writeCapabilityValue(cap.name.c_str(), "Allowed", allowed.c_str());
        writeCapabilityValue(cap.name.c_str(), "Current", text(offsetof(TW_RANGE, CurrentValue)).c_str());
        writeCapabilityValue(cap.name.c_str(), "Default", text(offsetof(TW_RANGE, DefaultValue)).c_str());
        answerKey = "Allowed";
        return TWCC_SUCCESS;
    }
    case TWON_ARRAY: {
        if (isText(cap.type))
            return TWCC_BADVALUE;
        const uint32_t count = field<uint32_t>(in, 2);
        std::string list = "[";
        std::vector<std::string> names;
        for (uint32_t i = 0; i < count; ++i) {
            // Each item becomes its value name when the value table has one, so the file gets a
            // list like "[A,B]" that number() can read back.
            names.push_back(
                cap.text(itemAt(in, offsetof(TW_ARRAY, ItemList) + i * itemSize(cap.type), cap.type)));
            list += (i == 0 ? "" : ",") + names.back();
        }
        list += "]";
        // The capabilities that may change after enabling are chosen from the allowed ones; the
        // choice is the current value, which the state check reads, and the allowed list stays.
        if (cap.name == "CAP_EXTENDEDCAPS") {
            // Every name must already be in CAP_EXTENDEDCAPS's allowed list; one unknown name
            // refuses the whole array and writes nothing.
            const std::vector<std::string> allowed = namesOf("CAP_EXTENDEDCAPS", "Allowed");
            for (const std::string& n : names)
                if (!containsName(allowed, n))
                    return TWCC_BADVALUE;
            writeCapabilityValue(cap.name.c_str(), "Current", list.c_str());
            return TWCC_SUCCESS;
        }
        // For any other capability the array replaces the allowed values.
        writeCapabilityValue(cap.name.c_str(), "Allowed", list.c_str());
        answerKey = "Allowed";
        return TWCC_SUCCESS;
    }
    case TWON_ENUMERATION:
        // An enumeration is accepted, but nothing is written.
        return TWCC_SUCCESS;
    default:
        return TWCC_BADVALUE;
    }
}

// StatusCheck for MSG_SET and MSG_RESET: TWCC_SUCCESS, TWCC_BADCAP or TWCC_SEQERROR.
uint16_t statusCheck(const std::string& name)
{
    // State 4 allows any change; states 5 and 6 only capabilities named in CAP_EXTENDEDCAPS's
    // current list; any other state is a sequence error.
    const int32_t state = source().state;
    if (state == kOpen)
        return TWCC_SUCCESS;
    if (state == kEnabled || state == kTransferReady)
        return containsName(namesOf("CAP_EXTENDEDCAPS", "Current"), name) ? TWCC_SUCCESS : TWCC_BADCAP;
    return TWCC_SEQERROR;
}

} // namespace

std::string capabilityValue(const char* section, const char* key, const char* defaultValue)
{
    // Reads the file setSourceControl chose, so that must have run first; values come back
    // trimmed.
    return trim(readProfile(source().capabilityFile, section, key, defaultValue));
}

void writeCapabilityValue(const char* section, const char* key, const char* value)
{
    pfWriteProfileString(source().capabilityFile.c_str(), section, key, value);
}

bool setSourceControl()
{
    Source& s = source();
    // A pointer file in the data folder may name another capability file on its first line.
    const std::string pointer = dataFolder() + "/source.$$$";
    if (pfFileKind(pointer.c_str()) == PF_FILE_REGULAR) {
        std::ifstream in(pointer);
        std::string name;
        std::getline(in, name);
        // The name is cut to TEVCOM_MAX_PATH characters and loses trailing carriage returns and
        // spaces, so a file with CRLF line ends still names its file.
        if (name.size() > TEVCOM_MAX_PATH)
            name.resize(TEVCOM_MAX_PATH);
        while (!name.empty() && (name.back() == '\r' || name.back() == ' '))
            name.pop_back();
        // Used only when it names an existing regular file; otherwise the standard capability file
        // is used, and false means neither exists.
        if (pfFileKind(name.c_str()) == PF_FILE_REGULAR) {
            s.capabilityFile = name;
            return true;
        }
    }
    const std::string standard = settingsFile(TEVCOM_INI_CAPABILITY);
    if (pfFileKind(standard.c_str()) != PF_FILE_REGULAR)
        return false;
    s.capabilityFile = standard;
    return true;
}

uint16_t capabilityMsg(uint16_t msg, TW_CAPABILITY* data)
{
    // The checks run in order before the message is looked at: state, data, value table, standard
    // capability file, then the choice of file.
    Source& s = source();
    // Without a connected application there is nothing to negotiate.
    if (s.state < kOpen)
        return fail(TWCC_SEQERROR);
    if (data == nullptr)
        return fail(TWCC_BADVALUE);
    // Without the value table no capability name or type can be looked up.
    if (pfFileKind(valueTable().c_str()) != PF_FILE_REGULAR) {
        disableSource(); // the user interface goes with the enabled states
        return fail(TWCC_BUMMER);
    }
    // A missing standard capability file closes the source rather than only disabling it.
    if (pfFileKind(settingsFile(TEVCOM_INI_CAPABILITY).c_str()) != PF_FILE_REGULAR) {
        s.state = kOpen;
        closeDS();
        return fail(TWCC_BUMMER);
    }
    if (!setSourceControl())
        return fail(TWCC_BUMMER);

    char number[16];
    // The capability number in decimal is the key under "CAP NUMBERS": Cap 4376 looks up "4376".
    std::snprintf(number, sizeof number, "%hu", data->Cap);
    Capability cap;
    cap.name = readProfile(valueTable(), "CAP NUMBERS", number, kNone);
    // Rewritten on every call about ICAP_XFERMECH, before the capability is checked, so file
    // transfer is offered only when photoEditor is false.
    if (data->Cap == ICAP_XFERMECH)
        writeCapabilityValue("ICAP_XFERMECH", "Allowed",
                             s.photoEditor ? "TWSX_NATIVE,TWSX_MEMORY" : "TWSX_NATIVE,TWSX_FILE,TWSX_MEMORY");
    // A known name must also appear in CAP_SUPPORTEDCAPS's allowed list.
    if (cap.name == kNone || !containsName(namesOf("CAP_SUPPORTEDCAPS", "Allowed"), cap.name))
        return fail(TWCC_BADCAP);
    // An unknown type name gives -1, stored as 0xFFFF; itemSize then gives 0, so buildAnswer
    // refuses any answer for it.
    cap.type =
        static_cast<uint16_t>(pfGetProfileInt(valueTable().c_str(), "ItemType", cap.key("Type").c_str(), -1));

    switch (msg) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
        if (data->Cap == CAP_CAPTION)
            return deliver(oneValue(TWTY_STR255, 0, captionText()), data);
        if (data->Cap == CAP_FEEDERLOADED) {
            const std::string path = appExePath();
            if (path.empty())
                return fail(TWCC_BUMMER);
            const char* slash = std::strrchr(path.c_str(), '/');
            // The executable name is the part after the last slash, or the whole path without one;
            // for the quirk a zeroed Boolean, FALSE, is answered.
            if (acrobatFeederQuirk(path, slash != nullptr ? slash + 1 : path))
                return deliver(oneValue(TWTY_BOOL, 0, {}), data);
        }
        // Each message has its own container key in the capability file.
        const char* containerKey = msg == MSG_GET          ? "Get"
                                   : msg == MSG_GETCURRENT ? "GetCurrent"
                                                           : "GetDefault";
        const std::string container = cap.key(containerKey);
        // MSG_GET answers the allowed values unless its container is a one-value, which shows the
        // current value.
        const char* valueKey = msg == MSG_GETDEFAULT          ? "Default"
                               : msg == MSG_GETCURRENT        ? "Current"
                               : container == "TWON_ONEVALUE" ? "Current"
                                                              : "Allowed";
        Answer answer;
        if (!buildAnswer(cap, container, valueKey, answer))
            return fail(TWCC_BADCAP);
        return deliver(answer, data);
    }
    case MSG_SET: {
        if (data->Cap == CAP_CAPTION)
            return fail(TWCC_BADCAP);
        // statusCheck comes first, so a change in the wrong state never reaches the file.
        if (const uint16_t c = statusCheck(cap.name); c != TWCC_SUCCESS)
            return fail(c);
        const char* answerKey = "Current";
        const uint16_t status = setNewCap(cap, data, answerKey);
        // The condition is stored on success too; a refused change returns TWRC_FAILURE with it.
        s.condition = status;
        if (status != TWCC_SUCCESS)
            return TWRC_FAILURE;
        Answer answer;
        const std::string container = cap.key("Set");
        // After the file is updated the answer is rebuilt from it and copied over the
        // application's container; if no answer can be built, the container stays as sent and the
        // call still succeeds.
        if (buildAnswer(cap, container, answerKey, answer))
            if (const uint16_t r = overwrite(answer, data); r != TWRC_SUCCESS)
                return r;
        // Clearing the page resets the pending count and page index; feeding one in state 6 or 7
        // returns slmBmp's result instead of success.
        if (data->Cap == CAP_CLEARPAGE) {
            s.pending = 0;
            s.pageIndex = 0;
        } else if (data->Cap == CAP_FEEDPAGE && (s.state == kTransferReady || s.state == kTransferring)) {
            return slmBmp();
        }
        return TWRC_SUCCESS;
    }
    case MSG_RESET: {
        if (data->Cap == CAP_CAPTION)
            return fail(TWCC_BADCAP);
        if (const uint16_t c = statusCheck(cap.name); c != TWCC_SUCCESS)
            return fail(c);
        const std::string reset = cap.key("Reset");
        // A "Reset" key beginning with TWCC_BADPROTOCOL refuses the reset; otherwise it names the
        // answer's container.
        if (reset.rfind("TWCC_BADPROTOCOL", 0) == 0)
            return fail(TWCC_BADPROTOCOL);
        // Allowed returns to the "PowerON" value and Current to "Default", both written before the
        // answer is built.
        writeCapabilityValue(cap.name.c_str(), "Allowed", cap.key("PowerON").c_str());
        writeCapabilityValue(cap.name.c_str(), "Current", cap.key("Default").c_str());
        // Range and enumeration answers show the restored allowed values; any other container
        // shows the current one.
        const bool allowedAnswer = reset == "TWON_RANGE" || reset == "TWON_ENUMERATION";
        Answer answer;
        if (!buildAnswer(cap, reset, allowedAnswer ? "Allowed" : "Current", answer))
            return fail(TWCC_BADCAP);
        return deliver(answer, data);
    }
    default:
        return fail(TWCC_BADPROTOCOL);
    }
}

} // namespace scansource
