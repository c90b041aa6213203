// The compiled tables of the module behind schema(), for the encoder, the decoder and the tests.
#include "compile.h"

namespace msgcodec
{

// Constant-initialised from the tables the compiler computed: no code runs at load time.
constinit const Schema kModuleSchema = kSchema;

} // namespace msgcodec
