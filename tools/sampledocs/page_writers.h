// Encoders of one page image into each stored page format.
#pragma once

#include "codes.h"
#include "page_image.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace sampledocs
{

// The bare code stream of a bi-level page as a fax sends it (no TIFF header), first code bit in
// the most significant bit of each byte:
//  - Mh and Mr (T.4): every line starts with an EOL; fill bits before each EOL make it end on a
//    byte boundary (in Mr the one-bit tag that follows the EOL then opens the next byte); Mr codes
//    one line in K one-dimensionally, K = 2 at 98 lines per inch and K = 4 above; the page ends
//    with RTC: six EOLs back to back (each followed by the tag 1 in Mr), the first one byte-aligned
//    like every line's EOL, then zero bits up to the byte boundary.
//  - Mmr (T.6): no EOLs; the page ends with EOFB, then zero bits up to the byte boundary.
// Throws on a non-bi-level image or another compression.
std::vector<std::uint8_t> encodeHeaderlessCcitt(const Image& image, Compression compression, int xdpi,
                                                int ydpi);

// Writes a single-page TIFF: bi-level pages T.6 compressed with white as 0, grey and colour pages
// uncompressed; one strip; resolution in dots per inch.  Throws on failure.
void writeTiffPage(const std::filesystem::path& path, const Image& image, int xdpi, int ydpi);

// Writes a baseline JFIF file (grey or colour) with its density in dots per inch.  Throws on
// failure or a bi-level image.
void writeJpegPage(const std::filesystem::path& path, const Image& image, int xdpi, int ydpi);

// Writes a complete bitmap file: file header, 40-byte info header, a grey palette for 8 bits and a
// black-and-white one for 1 bit, rows bottom up padded to 4 bytes, colour as blue-green-red.
// Throws on failure.
void writeDibPage(const std::filesystem::path& path, const Image& image, int xdpi, int ydpi);

// Pixels per metre as a bitmap header records a resolution: dots per inch x 39.37007874, truncated.
constexpr std::int32_t pixelsPerMetre(int dpi)
{
    return static_cast<std::int32_t>(dpi * 39.37007874);
}

} // namespace sampledocs
