// The C shell of every object and the begin/process protocol of line sources.
#include "object.h"

#include "stream.h"

#include <new>

namespace rst
{
namespace
{

// Every entry point catches what the C++ inside may throw: only bad_alloc is expected.
int32_t beginShell(RstObject* object, void* parameters)
{
    if (!object)
        return RST_E_PARAMETER;
    Object* self = Object::from(object);
    try {
        return self->begin(parameters);
    } catch (const std::bad_alloc&) {
        setMemoryError();
        return self->fail(RST_E_MEMORY);
    }
}

int32_t processShell(RstObject* object, void* buffer, int32_t count)
{
    if (!object)
        return RST_E_PARAMETER;
    Object* self = Object::from(object);
    try {
        return self->process(buffer, count);
    } catch (const std::bad_alloc&) {
        setMemoryError();
        return self->fail(RST_E_MEMORY);
    }
}

int32_t endShell(RstObject* object)
{
    if (!object)
        return RST_E_PARAMETER;
    Object* self = Object::from(object);
    int32_t result;
    try {
        result = self->finish();
    } catch (const std::bad_alloc&) {
        setMemoryError();
        result = RST_E_MEMORY;
    }
    delete self;
    return result;
}

} // namespace

Object::Object()
{
    shell_.api.status = RST_OK;
    shell_.api.begin = beginShell;
    shell_.api.process = processShell;
    shell_.api.end = endShell;
    shell_.self = this;
}

Object* Object::from(RstObject* object)
{
    // The RstObject is the first member of the standard-layout shell.
    return reinterpret_cast<Shell*>(object)->self;
}

int32_t Object::fail(int32_t status)
{
    if (shell_.api.status > 0)
        shell_.api.status = status;
    return status;
}

int32_t LineSource::start(LineFormat& format)
{
    if (status() <= 0)
        return status();
    if (!started_) {
        int32_t result = open(format_);
        if (result <= 0)
            return fail(result);
        started_ = true;
    }
    format = format_;
    return RST_OK;
}

int32_t LineSource::begin(void* parameters)
{
    if (!parameters)
        return fail(RST_E_PARAMETER);
    LineFormat format;
    int32_t result = start(format);
    if (result <= 0)
        return result;
    auto* params = static_cast<RstReadParams*>(parameters);
    params->width = format.width;
    params->height = format.height;
    params->pixelFormat = RST_PIXEL_FORMAT(format.bits, format.colourSpace);
    params->colourSpace = format.colourSpace;
    return RST_OK;
}

int32_t LineSource::next(uint8_t* line)
{
    if (status() <= 0)
        return status();
    if (!started_)
        return RST_E_STATE; // not a failure of the object: begin may still come
    int32_t result = readLine(line);
    if (result <= 0)
        return fail(result);
    return result;
}

int32_t LineSource::process(void* buffer, int32_t count)
{
    if (!buffer)
        return RST_E_PARAMETER;
    // A count of 0 means "one line": callers of the design pass the buffer alone.
    if (started_ && count != 0 && (count < 0 || static_cast<size_t>(count) < format_.lineBytes()))
        return RST_E_PARAMETER;
    return next(static_cast<uint8_t*>(buffer));
}

int32_t Stage::openSource(LineFormat& format)
{
    LineSource* src = source();
    if (!src)
        return RST_E_PARAMETER;
    return src->start(format);
}

} // namespace rst
