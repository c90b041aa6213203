// The compiled tables of the module behind schema(), for the encoder, the decoder and the tests.
#include "compile.h"

namespace msgcodec
{

const Schema& schema()
{
    return kSchema;
}

} // namespace msgcodec
