// The local API, program 300559, served to the programs of this PC on a loopback TCP port that the
// port area publishes.
#pragma once

#include <cstdint>

namespace slm
{

struct ProgramTable;

// The procedures of the local API program, as the server decodes and serves them.
const ProgramTable& localProgramTable();

// Creates (or re-creates on a new port) the local API server and writes its port into the port
// area.  false after reporting the class of the failure.
bool createClientSVC();
// Closes the port area and stops serving the local API.
void destroyClientSVC();

} // namespace slm
