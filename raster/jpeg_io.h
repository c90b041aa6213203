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

} // namespace rst
