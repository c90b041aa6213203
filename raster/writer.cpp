// The line writers' protocol.
#include "writer.h"

namespace rst
{

int32_t LineWriter::begin(void* parameters)
{
    if (status() <= 0)
        return status();
    if (begun_)
        return RST_E_STATE;
    if (!parameters || !stream_ || !stream_->writable())
        return fail(RST_E_PARAMETER);
    const auto& params = *static_cast<const RstWriteParams*>(parameters);
    if (!sideOk(params.width) || !sideOk(params.height))
        return fail(params.width <= 0 || params.height <= 0 ? RST_E_PARAMETER : RST_E_LIMIT);
    format_.width = params.width;
    format_.height = params.height;
    format_.bits = params.pixelFormat >> 16;
    format_.colourSpace = params.pixelFormat & 0xFFFF;
    int32_t result = open(params);
    if (result <= 0)
        return fail(result);
    begun_ = true;
    return RST_OK;
}

int32_t LineWriter::process(void* buffer, int32_t count)
{
    if (status() <= 0)
        return status();
    if (!begun_)
        return RST_E_STATE;
    if (!buffer || (count != 0 && (count < 0 || static_cast<size_t>(count) < format_.lineBytes())))
        return RST_E_PARAMETER;
    if (lines_ >= format_.height)
        return RST_E_STATE; // more lines than the page has
    int32_t result = writeLine(static_cast<const uint8_t*>(buffer));
    if (result <= 0)
        return fail(result);
    ++lines_;
    return RST_OK;
}

int32_t LineWriter::finish()
{
    if (!begun_)
        return status() <= 0 ? status() : RST_OK;
    const bool complete = status() > 0 && lines_ == format_.height;
    int32_t result = close(complete);
    // Data still in the stream's buffer goes out now, so that a full disk shows here.
    if (result > 0 && !stream_->flush())
        result = RST_E_IO;
    if (status() <= 0)
        return status();
    if (result <= 0)
        return result;
    // A page with lines missing is not passed off as whole.
    return complete ? RST_OK : RST_E_STATE;
}

} // namespace rst
