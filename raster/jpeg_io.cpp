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
    // Replaces libjpeg's default exit, which ends the process; memory errors map to RST_E_LIMIT
    // and every other fatal error to RST_E_FORMAT, and the jump returns to the setjmp placed by
    // the caller before jpeg_create_*.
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
    // Level -1 is a warning and is only counted; trace messages at level 0 and above are dropped.
    if (level < 0)
        cinfo->err->num_warnings++;
}

// Nothing is printed; libjpeg's default writes messages to stderr.
void outputMessage(j_common_ptr) {}

void sourceInit(j_decompress_ptr) {}

boolean sourceFill(j_decompress_ptr cinfo)
{
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    // A negative read is a stream failure: ioFailed is set and the jump reports RST_E_IO.
    ptrdiff_t n = src->stream->read(src->buffer, sizeof src->buffer);
    if (n < 0) {
        src->ioFailed = true;
        reinterpret_cast<JpegError*>(cinfo->err)->status = RST_E_IO;
        std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
    }
    if (n == 0) {
        // libjpeg's own answer to an early end: a fake EOI, and a warning we turn into an error.
        static const uint8_t eoi[2] = {0xFF, JPEG_EOI};
        // WARNMS goes through emitMessage, which turns JWRN_JPEG_EOF into a jump with
        // RST_E_FORMAT.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = eoi;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = static_cast<size_t>(n);
    return TRUE;
}

// libjpeg may ask to skip more than is buffered; the loop refills as needed, for example 20000
// octets with 100 buffered skips 100, then 16384, then 3516 of the next block; counts of 0 or
// below do nothing.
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

// The whole 16384-octet buffer starts free.
void destinationInit(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
}

void destinationWrite(j_compress_ptr cinfo, size_t size)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    // A failed write sets ioFailed and jumps back to the caller with RST_E_IO.
    if (!dest->stream->write(dest->buffer, size)) {
        dest->ioFailed = true;
        reinterpret_cast<JpegError*>(cinfo->err)->status = RST_E_IO;
        std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
    }
}

boolean destinationEmpty(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    // libjpeg calls this only when the buffer is full, so the whole buffer is written regardless
    // of free_in_buffer.
    destinationWrite(cinfo, sizeof dest->buffer);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof dest->buffer;
    return TRUE;
}

void destinationTerm(j_compress_ptr cinfo)
{
    auto* dest = reinterpret_cast<JpegDestination*>(cinfo->dest);
    // Writes only the used part: with 300 octets still free, 16084 are written.
    destinationWrite(cinfo, sizeof dest->buffer - dest->pub.free_in_buffer);
}

} // namespace

jpeg_error_mgr* initJpegError(JpegError& error)
{
    // The defaults come from jpeg_std_error; only the exit and the two message hooks are replaced,
    // and the result must be stored in cinfo->err before jpeg_create_*.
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
    // An empty buffer makes libjpeg's first read call sourceFill.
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
    // Needs the memory manager that jpeg_create_* sets up; errors from the cap reach errorExit and
    // are reported as RST_E_LIMIT.
    cinfo->mem->max_memory_to_use = RST_MEMORY_LIMIT;
}

bool looksLikeJpeg(RstStream* stream)
{
    uint8_t head[3] = {};
    stream->seek(0);
    ptrdiff_t n = stream->read(head, sizeof head);
    stream->seek(0);
    // Checks the start-of-image marker and the 0xFF of the marker after it; a stream shorter than
    // three octets is no JPEG.
    return n == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

JpegFrameScan::Result JpegFrameScan::feed(const uint8_t* data, size_t size)
{
    // Stepping stops at Done or Bad, so octets after the frame header are ignored; a block that
    // ends mid-segment returns More, and the next feed continues from the same state.
    for (size_t i = 0; i < size && state_ != State::Done && state_ != State::Bad; ++i)
        step(data[i]);
    return state_ == State::Done ? Result::Found : state_ == State::Bad ? Result::Damaged : Result::More;
}

void JpegFrameScan::step(uint8_t octet)
{
    switch (state_) {
    case State::Start0:
        state_ = octet == 0xFF ? State::Start1 : State::Bad;
        break;
    case State::Start1:
        state_ = octet == 0xD8 ? State::Marker : State::Bad;
        break;
    case State::Marker:
        state_ = octet == 0xFF ? State::Code : State::Bad;
        break;
    case State::Code:
        // Any number of 0xFF fill octets may come before a marker code.
        if (octet == 0xFF) // fill octets before a marker
            break;
        code_ = octet;
        // Restart markers and TEM carry no length or segment.
        if ((octet >= 0xD0 && octet <= 0xD7) || octet == 0x01) // markers without a segment
            state_ = State::Marker;
        else if (octet == 0xDA || octet == 0xD9 || octet == 0x00 || octet == 0xD8)
            state_ = State::Bad; // a scan, the end or a second start before any frame header
        else
            state_ = State::Length0;
        break;
    case State::Length0:
        // The length is big-endian and includes its own two octets.
        left_ = size_t{octet} << 8;
        state_ = State::Length1;
        break;
    case State::Length1:
        left_ |= octet;
        // Lengths 0 and 1 cannot cover the length field itself.
        if (left_ < 2) {
            state_ = State::Bad;
            break;
        }
        left_ -= 2;
        keptLength_ = 0;
        state_ = State::Segment;
        // A length of exactly 2 is an empty segment, which ends at once.
        if (left_ == 0)
            segmentEnded();
        break;
    case State::Segment:
        // Only the first 64 octets are kept; a frame header needs at most 6 + 4 * 3 = 18, and the
        // JFIF and Adobe checks need 12.
        if (keptLength_ < sizeof kept_)
            kept_[keptLength_++] = octet;
        if (--left_ == 0)
            segmentEnded();
        break;
    case State::Done:
    case State::Bad:
        break;
    }
}

void JpegFrameScan::segmentEnded()
{
    state_ = State::Marker;
    const uint8_t* k = kept_;
    // Five octets are compared, so the string's terminating zero must follow "JFIF".
    if (code_ == 0xE0 && keptLength_ >= 5 && std::equal(k, k + 5, "JFIF")) // with its zero
        jfif_ = true;
    if (code_ == 0xEE && keptLength_ >= 12 && std::equal(k, k + 5, "Adobe"))
        adobeTransform_ = k[11];
    // Frame headers: SOF0 to SOF15 but for the table markers DHT (C4), JPG (C8) and DAC (CC).
    if (code_ < 0xC0 || code_ > 0xCF || code_ == 0xC4 || code_ == 0xC8 || code_ == 0xCC)
        return;
    // A frame header holds precision (1), height (2), width (2) and the component count (1), then
    // 3 octets per component: three components need at least 6 + 9 = 15 octets.
    if (keptLength_ < 6 || k[5] < 1 || k[5] > 4 || keptLength_ < 6 + size_t{k[5]} * 3) {
        state_ = State::Bad;
        return;
    }
    precision = k[0];
    components = k[5];
    uint8_t ids[4] = {};
    for (int c = 0; c < components; ++c) {
        ids[c] = k[6 + c * 3];
        // Each sampling octet holds the horizontal factor in its high nibble and the vertical in
        // its low: 0x21 means 2 by 1.
        horizontal[c] = static_cast<uint8_t>(k[7 + c * 3] >> 4);
        vertical[c] = static_cast<uint8_t>(k[7 + c * 3] & 0x0F);
        if (horizontal[c] == 0 || vertical[c] == 0) {
            state_ = State::Bad;
            return;
        }
    }
    // rgb is only decided for three components and stays false for any other count.
    if (components == 3)
        rgb = !jfif_ &&
              (adobeTransform_ >= 0 ? adobeTransform_ == 0 : ids[0] == 'R' && ids[1] == 'G' && ids[2] == 'B');
    state_ = State::Done;
}

} // namespace rst
