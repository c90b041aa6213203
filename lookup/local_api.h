// The local API, program 300559 on a TCP port published in shared memory.
#pragma once

#include <cstdint>

namespace slm
{

struct ProgramTable;

// The procedures of the local API program, as the server decodes and serves them.
const ProgramTable& localProgramTable();

// Creates (or re-creates on a new port) the local API server and writes its
// port into the port area.  false after reporting the class of the failure.
bool createClientSVC();
// Closes the port area and stops serving the local API.
void destroyClientSVC();
// The port of the current local API server (0: none).
uint16_t localApiPort();

} // namespace slm
