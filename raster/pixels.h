// The per-pixel loops of the readers and stages that run over every pixel of a colour page: byte
// order swaps and colour conversions of 24-bit lines.  Each is built for the baseline instruction
// set and, where the machine has it, for AVX2, which lets the compiler work on many pixels at once;
// both builds compute exactly the same octets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rst
{

// Copies `width` pixels of 3 octets from `in` to `out`, swapping the first and third octet of each
// (BGR to RGB and back).  `in` and `out` do not overlap.
void swapTriples(const uint8_t* in, uint8_t* out, size_t width);

// Converts `width` RGB pixels of `in` to JPEG colour (JFIF YCbCr, full range) in `out`.  `in` and
// `out` do not overlap.
void rgbToJpegColour(const uint8_t* in, uint8_t* out, size_t width);

// Converts `width` RGB pixels of `in` to 8-bit grey (ITU-R BT.601 weights) in `out`.
void rgbToGrey(const uint8_t* in, uint8_t* out, size_t width);

} // namespace rst
