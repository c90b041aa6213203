// The scanner-side codes that a page header and a document list entry carry: data formats,
// resolution codes, compression codes, document kinds and paper sizes, with the page geometries
// a scanner produces for them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sampledocs
{

// Data format of a page (the page kind of the page header).
enum class DataFormat : int {
    HeaderlessCcitt = 1001, // the bare T.4 / T.6 code stream
    Tiff = 1011,
    Dib = 1012, // a complete bitmap file: file header, info header, bits
    Jpeg = 1018,
};

// Compression code of a page (image format field 2) and of a document (list entry field 11).
enum class Compression : int {
    None = 0,
    Mh = 1,  // T.4 one-dimensional; 2 means the same to the PC
    Mr = 3,  // T.4 two-dimensional; 4 means the same to the PC
    Mmr = 5, // T.6
    Jpeg = 6,
};

// Document kind (list entry field 13).
enum class DocKind : int {
    Scan = 1,
    ReceivedFax = 3,
};

// Paper size code (list entry field 12).
enum class PaperSize : int {
    A3 = 20,
    A4 = 21,
};

// Bit order of the stored page data (image format field 3).  1: the first bit of the code stream is
// the most significant bit of each byte (TIFF FillOrder 1).  The PC passes no bit order to its CCITT
// reader, so every sample uses this one.
inline constexpr int kOrderMsbFirst = 1;

// Resolution codes of the page header and the resolution each one stands for.
struct ResolutionCode {
    int code;
    int xdpi;
    int ydpi;
};

inline constexpr std::array<ResolutionCode, 14> kResolutionCodes{{
    // Columns: code, x dpi, y dpi.
    {0, 203, 98},   // fax standard
    {1, 203, 196},  // fax fine
    {2, 203, 391},  // fax superfine
    {3, 406, 391},  //
    {4, 180, 180},  //
    {5, 200, 200},  //
    {6, 240, 240},  //
    {7, 300, 300},  //
    {8, 360, 360},  //
    {9, 400, 400},  //
    {10, 600, 600}, //
    {30, 200, 100}, //
    {31, 100, 100}, //
    {-10, 305, 293},
}};

// The resolution of a code, or nothing for a code the table does not know.
constexpr std::optional<ResolutionCode> resolutionOf(int code)
{
    for (const auto& r : kResolutionCodes)
        if (r.code == code)
            return r;
    return std::nullopt;
}

// Page size in pixels for a paper size at a resolution.  Bi-level pages use the T.4 line widths
// (1728 / 2432 pixels at 8 dots per mm and their multiples at 300, 400 and 600 dpi); fax lengths
// follow the T.4 line densities 3.85, 7.7 and 15.4 lines per mm over 297 mm.
struct PageGeometry {
    PaperSize paper;
    int resolutionCode;
    int width;
    int height;
};

inline constexpr std::array<PageGeometry, 12> kPageGeometries{{
    // Columns: paper, resolution code, width, height.
    {PaperSize::A4, 0, 1728, 1143},
    {PaperSize::A4, 1, 1728, 2287},
    {PaperSize::A4, 2, 1728, 4574},
    {PaperSize::A4, 31, 864, 1169},
    {PaperSize::A4, 5, 1728, 2338},
    {PaperSize::A4, 7, 2592, 3507},
    {PaperSize::A4, 9, 3456, 4677},
    {PaperSize::A4, 10, 5184, 7015},
    {PaperSize::A3, 5, 2432, 3307},
    {PaperSize::A3, 7, 3648, 4960},
    {PaperSize::A3, 9, 4864, 6614},
    {PaperSize::A3, 10, 7296, 9921},
}};

constexpr std::optional<PageGeometry> geometryOf(PaperSize paper, int resolutionCode)
{
    for (const auto& g : kPageGeometries)
        if (g.paper == paper && g.resolutionCode == resolutionCode)
            return g;
    return std::nullopt;
}

} // namespace sampledocs
