// hosttable.h - the registered scanners as the options dialog edits them: the table in memory, its
// rows, and the checks of an address and a name typed by the user (their storage: access.h).
#pragma once

#include <boxclient.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boxview
{

inline constexpr size_t kMaxRegisteredHosts = 50;
// The name field keeps 255 octets and the terminator.
inline constexpr size_t kHostNameMax = sizeof(MbxHostEntry::name) - 1;

using HostTable = std::vector<MbxHostEntry>;

// Removes the entries whose address text is empty (deleted), keeping the order of the rest.
void compactHosts(HostTable& hosts);

// One row per entry: the address text, a tab and the name.
std::vector<std::string> hostRows(const HostTable& hosts);

// Checks one typed address part and gives it as stored: three characters, right-aligned with
// blanks ("1" and "001" become "  1").  0, or 0x80000041 (empty, not a number, above 255) or
// 0x80000046 (a blank where a digit must be).
uint32_t checkAddressPart(std::string_view typed, std::string& formatted);

// The outcome of the name check.
struct NameCheck {
    uint32_t result = 0; // 0, 0x80000044 (empty) or 0x80000042 (a comma)
    std::string name;    // the name as stored: at most 255 octets, never a split character
    bool wasCut = false; // the typed name was longer: the user is told (0x80000045)
};
NameCheck checkHostName(std::string_view typed);

// Which field a uniqueness conflict concerns.
enum class HostField { None, Address, Name };
struct HostConflict {
    uint32_t result = 0; // 0, 0x8000008B (address in use) or 0x8000008A (name in use)
    HostField field = HostField::None;
};
// Compares an entry with every other entry of the table, byte for byte, entry by entry, the
// address before the name.  `edited` is the entry being edited, which is not compared.
HostConflict findHostConflict(const HostTable& hosts, std::optional<size_t> edited, std::string_view address,
                              std::string_view name);

// Fills an entry's fixed-size fields.
MbxHostEntry makeHostEntry(std::string_view address, std::string_view name);

} // namespace boxview
