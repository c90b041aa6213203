// qtpump.h - keeps the windows alive while a library call blocks the user-interface thread: the
// driver's wait loop calls the pump, which handles the pending Qt events.
#pragma once

namespace boxview
{

// Registers the pump on the calling thread (the user-interface thread); while it is registered
// every wait of the driver on this thread handles Qt's pending events in slices.
void installQtPump();
void removeQtPump();

// The pump is registered and a library call is waiting in it right now.
bool insideLibraryWait();

} // namespace boxview
