// The table of sample documents that the generator writes: one row per document.
#pragma once

#include "codes.h"

#include <span>
#include <string_view>

namespace sampledocs
{

// How the pages of a document are stored; each encoding has one data format, one compression
// code and one pixel depth.
enum class PageEncoding {
    Mh,         // headerless T.4 one-dimensional
    Mr,         // headerless T.4 two-dimensional
    Mmr,        // headerless T.6
    TiffG4,     // bi-level TIFF, T.6 compressed
    TiffGrey,   // 8-bit grey TIFF, uncompressed
    TiffRgb,    // 24-bit colour TIFF, uncompressed
    JpegGrey,   // 8-bit JFIF
    JpegRgb,    // 24-bit JFIF
    DibBilevel, // 1-bit bitmap file, palette black and white
    DibGrey,    // 8-bit bitmap file with a grey palette
    DibRgb,     // 24-bit bitmap file
};

struct EncodingTraits {
    PageEncoding encoding;
    DataFormat format;
    Compression compression;
    int bitsPerPixel;
    std::string_view extension; // of the page files
};

inline constexpr EncodingTraits kEncodingTraits[] = {
    // Columns: encoding, data format, compression, bits per pixel, file extension.
    {PageEncoding::Mh, DataFormat::HeaderlessCcitt, Compression::Mh, 1, "mh"},
    {PageEncoding::Mr, DataFormat::HeaderlessCcitt, Compression::Mr, 1, "mr"},
    {PageEncoding::Mmr, DataFormat::HeaderlessCcitt, Compression::Mmr, 1, "mmr"},
    {PageEncoding::TiffG4, DataFormat::Tiff, Compression::Mmr, 1, "tif"},
    {PageEncoding::TiffGrey, DataFormat::Tiff, Compression::None, 8, "tif"},
    {PageEncoding::TiffRgb, DataFormat::Tiff, Compression::None, 24, "tif"},
    {PageEncoding::JpegGrey, DataFormat::Jpeg, Compression::Jpeg, 8, "jpg"},
    {PageEncoding::JpegRgb, DataFormat::Jpeg, Compression::Jpeg, 24, "jpg"},
    {PageEncoding::DibBilevel, DataFormat::Dib, Compression::None, 1, "bmp"},
    {PageEncoding::DibGrey, DataFormat::Dib, Compression::None, 8, "bmp"},
    {PageEncoding::DibRgb, DataFormat::Dib, Compression::None, 24, "bmp"},
};

const EncodingTraits& traitsOf(PageEncoding encoding);

// Whether the page header states the length of a page.  A fax machine that sends while it scans
// does not know it; the PC then counts the lines of the code stream.  Headerless pages only.
enum class PageLength {
    Stated,
    Unknown,
};

// One sample document: every page has the same encoding, paper and resolution.
struct DocumentSpec {
    std::string_view name; // also the stem of its page files
    DocKind kind;
    PageEncoding encoding;
    PaperSize paper;
    int resolutionCode;
    int pages;
    std::string_view comment; // information text: the document name, or a fax error marker
    std::string_view remark;  // the other party
    PageLength length = PageLength::Stated;
};

// Every sample document, in the order of their document numbers (1, 2, ...).
std::span<const DocumentSpec> sampleSet();

} // namespace sampledocs
