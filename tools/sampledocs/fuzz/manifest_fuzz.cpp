// Fuzz target of the manifest reader: any text either parses or is refused with
// std::runtime_error, without crashing or reading out of bounds.
#include "manifest.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const sampledocs::Manifest m = sampledocs::readManifest(in);
        std::ostringstream out;
        sampledocs::writeManifest(out, m);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
