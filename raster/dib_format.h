// The bitmap file layout: the 14-octet file header, the 40-octet information header and the
// colour table, as read from a stream and as written.
#pragma once

#include "stream.h"

#include <array>
#include <cstdint>

namespace rst
{

constexpr uint32_t kDibFileHeader = 14;
constexpr uint32_t kDibInfoHeader = 40;

struct DibLayout {
    int32_t width = 0;
    int32_t height = 0;      // lines, always positive
    bool topDown = false;    // a negative height in the header: first line first
    int32_t bits = 0;        // 1, 8 or 24
    uint32_t dataOffset = 0; // of the first stored line
    uint32_t stride = 0;     // octets per stored line (a multiple of 4)
    int32_t xDpi = 0, yDpi = 0;
    int32_t colourSpace = 0;                // what the reader delivers
    int32_t outputBits = 0;                 // 24 for an 8-bit file with a colour palette
    std::array<uint8_t, 256 * 3> palette{}; // RGB triples (8-bit files)
    bool greyPalette = true;                // every colour of the 8-bit palette is a grey
};

// Reads and checks the headers; RST_OK, RST_E_OTHER_FORMAT (no bitmap file), RST_E_FORMAT
// (damaged or shorter than its lines), RST_E_UNSUPPORTED or RST_E_LIMIT.
int32_t readDibLayout(RstStream* stream, DibLayout& layout);

// Pixels per metre of a resolution in dots per inch, truncated.
inline int32_t pixelsPerMetre(int32_t dpi)
{
    return dpi > 0 ? static_cast<int32_t>(dpi * 39.37007874) : 0;
}

} // namespace rst
