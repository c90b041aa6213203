// hosttable.cpp - the registered-host table of the options dialog and its input checks.
#include "hosttable.h"

#include "access.h"
#include "results.h"

#include <algorithm>
#include <cstring>

namespace boxview
{
namespace
{
constexpr uint32_t kPartInvalid = 0x80000041;
constexpr uint32_t kCommaInName = 0x80000042;
constexpr uint32_t kNameMissing = 0x80000044;
constexpr uint32_t kBlankInPart = 0x80000046;
constexpr uint32_t kNameInUse = 0x8000008A;
constexpr uint32_t kAddressInUse = 0x8000008B;

// Cuts UTF-8 text to at most `limit` octets without splitting a character.
std::string_view cutToCharacter(std::string_view text, size_t limit)
{
    // Backs off from `limit` while the octet there is a UTF-8 continuation byte (10xxxxxx), so a
    // character straddling the cut is dropped whole: limit 255 with a two-octet character at
    // octets 254 and 255 keeps 254 octets.
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}
} // namespace

void compactHosts(HostTable& hosts)
{
    std::erase_if(hosts, [](const MbxHostEntry& e) { return addressOf(e).empty(); });
}

std::vector<std::string> hostRows(const HostTable& hosts)
{
    std::vector<std::string> rows;
    rows.reserve(hosts.size());
    for (const MbxHostEntry& e : hosts)
        rows.push_back(std::string(addressOf(e)) + '\t' + std::string(nameOf(e)));
    return rows;
}

uint32_t checkAddressPart(std::string_view typed, std::string& formatted)
{
    if (typed.empty())
        return kPartInvalid;
    // Stops at the first value above 255, so a long digit string never overflows: "2560" fails on
    // reaching "256". The first bad character decides the code: "1 x" gives the blank code, while
    // "x 1" gives the invalid code.
    int value = 0;
    for (const char c : typed) {
        if (c == ' ')
            return kBlankInPart;
        if (c < '0' || c > '9')
            return kPartInvalid;
        value = value * 10 + (c - '0');
        if (value > 255)
            return kPartInvalid;
    }
    // Leading zeros become blanks; a zero on its own stays.
    const std::string digits = std::to_string(value);
    // Pads the value to three characters: "007" gives the value 7, the digits "7" and two blanks,
    // and "0" gives "  0".
    formatted = std::string(3 - std::min<size_t>(3, digits.size()), ' ') + digits;
    return 0;
}

NameCheck checkHostName(std::string_view typed)
{
    NameCheck check;
    if (typed.empty()) {
        check.result = kNameMissing;
        return check;
    }
    // The comma check sees only the kept octets; name and wasCut are filled even when result
    // reports a comma.
    const std::string_view kept = cutToCharacter(typed, kHostNameMax);
    check.wasCut = kept.size() < typed.size();
    check.name = std::string(kept);
    // The names are stored joined with commas: a comma would split the entry in two.
    if (check.name.find(',') != std::string::npos)
        check.result = kCommaInName;
    return check;
}

HostConflict findHostConflict(const HostTable& hosts, std::optional<size_t> edited, std::string_view address,
                              std::string_view name)
{
    // The first entry in table order that matches on either field decides: a name match in entry 0
    // is reported before an address match in entry 1.
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (edited && *edited == i)
            continue;
        if (addressOf(hosts[i]) == address)
            return {kAddressInUse, HostField::Address};
        if (nameOf(hosts[i]) == name)
            return {kNameInUse, HostField::Name};
    }
    return {};
}

MbxHostEntry makeHostEntry(std::string_view address, std::string_view name)
{
    // Value-initialized so that the octets after each terminator are zero.
    MbxHostEntry entry{};
    copyField(entry.address, sizeof entry.address, address);
    copyField(entry.name, sizeof entry.name, name);
    return entry;
}

} // namespace boxview
