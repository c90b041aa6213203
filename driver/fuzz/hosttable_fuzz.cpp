// Fuzz target of the host table reader, the registered address text and the name cut: the first
// four octets are the address looked for, the rest is the table.  What a match gives must obey the
// name rules, whatever the table holds.
#include "hosttable.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t* address = data;
    // A copy of exactly the remaining octets, so that a read past the end is caught.
    const std::string table(reinterpret_cast<const char*>(data + 4), size - 4);

    if (std::optional<std::string> name = scandrv::hostTableNameInText(table, address)) {
        if (name->empty() || name->size() > scandrv::kNameOctets)
            std::abort(); // an empty name never matches; a name fits its field
        if (name->find_first_of(std::string_view("#\r\n\0", 4)) != std::string::npos)
            std::abort(); // comments, line ends and NULs are not part of a name
        // The blanks around a name are not part of it (a name cut to its field may end in one).
        if (isBlank(name->front()) || (isBlank(name->back()) && name->size() + 3 < scandrv::kNameOctets))
            std::abort();
        if (table.find('\r') == std::string::npos && table.find(*name) == std::string::npos)
            std::abort(); // a name is text of the table (when no carriage return was taken out)
    }

    const std::string cut = scandrv::cutName(table);
    if (cut.size() > scandrv::kNameOctets || table.compare(0, cut.size(), cut) != 0)
        std::abort(); // a cut name is a prefix of the text that fits the field
    (void)scandrv::parseAddressText(std::string_view(table).substr(0, 16));
    (void)scandrv::fallbackDisplayName(table, address);
    return 0;
}
