// libtiff over the library's streams: client I/O, the memory cap and quiet error handlers, and
// the mapping of a TIFF directory's fields to the library's pixel formats and compression flags.
#pragma once

#include "stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

namespace rst
{

// What libtiff sees as its file.
struct TiffFile {
    enum class Kind {
        Stream,   // the stream itself
        Prefixed, // `prefix` followed by the stream's octets from `base` (a synthesised header)
        Capture,  // writes: strip data is forwarded to the stream, the rest is dropped
    };
    Kind kind = Kind::Stream;
    RstStream* stream = nullptr;
    std::vector<uint8_t> prefix;
    uint64_t base = 0;
    uint64_t dataSize = 0;       // Prefixed: the stream octets that follow the prefix
    std::vector<uint8_t> suffix; // Prefixed: octets that follow those of the stream
    uint64_t position = 0;       // Prefixed and Capture: libtiff's position
    uint64_t virtualSize = 0;    // Capture: libtiff's idea of the file's size
    bool forwarding = false;     // Capture: strip data is being written
    uint64_t forwarded = 0;      // Capture: octets handed to the stream
    bool ioFailed = false;       // a read or write of the stream failed (last error set)
    std::string lastError;       // libtiff's last error message
    bool prematureEof = false;   // the CCITT decoder ran out of data
    bool errorSeen = false;      // libtiff reported an error (lastError)
    bool faxWarning = false;     // a CCITT decoder reported a damaged line
};

struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

// Opens libtiff on `file` ("r" or "w"); null on failure (file.lastError tells why).
TiffPtr openTiff(TiffFile& file, const char* mode);

// Whether the first octets of the stream are a TIFF header (the stream is rewound).
bool looksLikeTiff(RstStream* stream);

// The library's view of the current directory.
struct TiffPage {
    int32_t width = 0, height = 0, bits = 0, colourSpace = 0;
    int32_t xResolution = 0, yResolution = 0;
    int32_t compressionFlag = 0;
    uint16_t compression = 0, photometric = 0, samples = 0, bitsPerSample = 0, planar = 0;
    uint32_t rowsPerStrip = 0, stripCount = 0;
    bool tiled = false;
};
// Reads the fields; RST_OK, or RST_E_FORMAT for a directory without the basic fields.
int32_t describeTiffPage(TIFF* tif, TiffPage& page);
// Whether the line readers can deliver the page: RST_OK, RST_E_UNSUPPORTED or RST_E_LIMIT.
int32_t checkReadable(const TiffPage& page);

// The compression flag of a TIFF compression tag (and its T.4 options).
int32_t compressionFlagOf(uint16_t compression, uint32_t t4Options);

} // namespace rst
