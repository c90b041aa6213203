// The lookup service's life: the program main with its hidden window, the started and reboot
// events, the start of every server and the terminate sequence.
#pragma once

#include <cstdint>

namespace slm
{

// Runs the program main on the calling thread: creates the started event and
// the hidden window "TEV_SLMD" (whose creation starts every server), runs
// the message loop until the window is closed, and resets the started event.
// Returns the quit code (0), or -1 when the start failed.
int programMain();

// Asks the hidden window to close (from any thread); false when there is none.
bool closeMainWindow();

// The port of the peer program (1605; PW_SLMD_PEER_PORT may move it for tests
// that run beside another service on one network stack).
uint16_t peerPort();

} // namespace slm
