// libjpeg-turbo over the library's streams: a source and a destination manager, an error manager
// that turns libjpeg's fatal errors (and a stream that ends early) into a jump back to the caller.
#pragma once

#include "stream.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

namespace rst
{

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
    int32_t status = RST_E_FORMAT; // what the jump reports
};

struct JpegSource {
    jpeg_source_mgr pub;
    RstStream* stream;
    uint8_t buffer[16384];
    bool ioFailed;
};

struct JpegDestination {
    jpeg_destination_mgr pub;
    RstStream* stream;
    uint8_t buffer[16384];
    bool ioFailed;
};

// Installs the error manager (libjpeg's own, with its exits replaced).
jpeg_error_mgr* initJpegError(JpegError& error);
// Installs the managers on a (de)compressor; the stream is read or written from its position.
void initJpegSource(j_decompress_ptr cinfo, JpegSource& source, RstStream* stream);
void initJpegDestination(j_compress_ptr cinfo, JpegDestination& destination, RstStream* stream);
// Caps libjpeg's memory.
void limitJpegMemory(j_common_ptr cinfo);

// Whether the stream starts with a JPEG start-of-image marker (the stream is rewound).
bool looksLikeJpeg(RstStream* stream);

// Reads the markers at the start of JPEG data that arrives in blocks, up to its frame header, and
// tells what the frame holds: its components with their sampling factors, and whether three
// components are RGB or YCbCr (decided as libjpeg decides it: a JFIF marker means YCbCr, an Adobe
// marker's transform 0 means RGB, else component identifiers 'R', 'G', 'B' mean RGB).
class JpegFrameScan
{
  public:
    enum class Result { More, Found, Damaged };

    // Reads the next block; Found once the frame header has been read (further blocks are not
    // looked at), Damaged when the data is no JPEG or has no frame header before its scan.
    Result feed(const uint8_t* data, size_t size);

    int precision = 0;  // bits per sample
    int components = 0; // 1 to 4
    uint8_t horizontal[4] = {}, vertical[4] = {};
    bool rgb = false; // three components that are RGB, not YCbCr

  private:
    enum class State { Start0, Start1, Marker, Code, Length0, Length1, Segment, Done, Bad };
    void step(uint8_t octet);
    void segmentEnded();

    State state_ = State::Start0;
    uint8_t code_ = 0;
    size_t left_ = 0;       // octets of the segment still to come
    uint8_t kept_[64] = {}; // the first octets of the segment
    size_t keptLength_ = 0;
    bool jfif_ = false;
    int adobeTransform_ = -1; // -1: no Adobe marker
};

} // namespace rst
