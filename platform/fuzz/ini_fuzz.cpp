// Fuzz target of the INI text model: any file content parses, reads back what it holds,
// serialises to exactly the same octets, and stays readable after a change.
#include "inifile.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view content(reinterpret_cast<const char*>(data), size);
    pf::IniText text(content);
    if (text.serialize() != content)
        std::abort(); // an unchanged file must be written back as it was
    for (const auto& section : text.sections()) {
        for (const auto& key : text.keys(section))
            (void)text.value(section, key);
    }
    text.set("Fuzz Section", "Key", "value");
    text.removeKey("Fuzz Section", "Missing");
    auto sections = text.sections();
    if (!sections.empty())
        text.removeSection(sections.front());
    pf::IniText reread(text.serialize());
    auto value = reread.value("fuzz section", "key");
    // The key just written reads back, unless the removed section was the one it went into.
    if (value && *value != "value")
        std::abort();
    return 0;
}
