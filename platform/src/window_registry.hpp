// The cross-process window registry as the message queues use it.
#pragma once

#include "platform/messages.h"

#include <string>

namespace pf
{

// Enters a window of this process in the machine-wide registry; false with the last error set.
bool registerWindow(PfWindow window, const std::string& className, const std::string& title);
// Removes the window's entry (nothing when it has none).
void unregisterWindow(PfWindow window);

} // namespace pf
