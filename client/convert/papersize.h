// papersize.h - the paper-size tables of the feeder's sub-scanning correction: the sizes a scanned
// page may have at each resolution, the tolerance of its length and the margins to cut off.
#pragma once

#include <cstdint>
#include <span>

namespace boxconvert
{

// One paper size at one resolution (x = y), in pixels.  A length within
// nominal - below .. nominal + above belongs to the size; one above nominal is cut to it.
struct PaperRow {
    int32_t dpi;
    int32_t width, nominal;
    int32_t above, below;
    int32_t left, right;
};

std::span<const PaperRow> paperTableA(); // device type 1: with margins
std::span<const PaperRow> paperTableB(); // every other device type: no margins

} // namespace boxconvert
