// libjpeg-turbo over streams.
#include "jpeg_io.h"

#include "object.h"

#include <algorithm>

namespace rst
{
namespace
{

[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    int code = cinfo->err->msg_code;
    error->status = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE ? RST_E_LIMIT : RST_E_FORMAT;
    std::longjmp(error->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int level)
{
    // Data that ends before the image does (at the end of the file, or at a marker inside the
    // entropy-coded data) is damage, not something to paper over with grey.
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER)) {
        auto* error = reinterpret_cast<JpegError*>(cinfo->err);
        error->status = RST_E_FORMAT;
        std::longjmp(error->jump, 1);
    }
    if (level < 0)
        cinfo->err->num_warnings++;
}

void outputMessage(j_common_ptr) {}

void sourceInit(j_decompress_ptr) {}

boolean sourceFill(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    ptrdiff_t n = src->stream->read(src->buffer, sizeof src->buffer);
    if (n < 0) {
        src->ioFailed = true;
        reinterpret_cast<JpegError*>(cinfo->err)->status = RST_E_IO;
        std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
    }
    if (n == 0) {
        // libjpeg's own answer to an early end: a fake EOI, and a warning we turn into an error.
        static const uint8_t eoi[2] = {0xFF, JPEG_EOI};
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = eoi;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(n);
    return TRUE;
}

void sourceSkip(j_decompress_ptr cinfo, long count)
{
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    while (count > 0) {
        if (src->pub.bytes_in_buffer == 0)
            sourceFill(cinfo);
        size_t n = std::min(static_cast<size_t>(count), src->pub.bytes_in_buffer);
        src->pub.next_input_byte += n;
        src->pub.bytes_in_buffer -= n;
        count -= static_cast<long>(n);
    }
}

void sourceTerm(j_decompress_ptr) {}

void destinationInit(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
}

void destinationWrite(j_compress_ptr cinfo, size_t size)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    if (!dest->stream->write(dest->buffer, size)) {
        dest->ioFailed = true;
        reinterpret_cast<JpegError*>(cinfo->err)->status = RST_E_IO;
        std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
    }
}

boolean destinationEmpty(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    destinationWrite(cinfo, sizeof dest->buffer);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
    return TRUE;
}

void destinationTerm(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    destinationWrite(cinfo, sizeof dest->buffer - dest->pub.free_in_buffer);
}

} // namespace

jpeg_error_mgr* initJpegError(JpegError& error)
{
    jpeg_std_error(&error.pub);
    error.pub.error_exit = errorExit;
    error.pub.emit_message = emitMessage;
    error.pub.output_message = outputMessage;
    return &error.pub;
}

void initJpegSource(j_decompress_ptr cinfo, JpegSource& source, RstStream* stream)
{
    source.stream = stream;
    source.ioFailed = false;
    source.pub.init_source = sourceInit;
    source.pub.fill_input_buffer = sourceFill;
    source.pub.skip_input_data = sourceSkip;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = sourceTerm;
    source.pub.bytes_in_buffer = 0;
    source.pub.next_input_byte = nullptr;
    cinfo->src = &source.pub;
}

void initJpegDestination(j_compress_ptr cinfo, JpegDestination& destination, RstStream* stream)
{
    destination.stream = stream;
    destination.ioFailed = false;
    destination.pub.init_destination = destinationInit;
    destination.pub.empty_output_buffer = destinationEmpty;
    destination.pub.term_destination = destinationTerm;
    cinfo->dest = &destination.pub;
}

void limitJpegMemory(j_common_ptr cinfo)
{
    cinfo->mem->max_memory_to_use = RST_MEMORY_LIMIT;
}

bool looksLikeJpeg(RstStream* stream)
{
    uint8_t head[3] = {};
    stream->seek(0);
    ptrdiff_t n = stream->read(head, sizeof head);
    stream->seek(0);
    return n == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

} // namespace rst
