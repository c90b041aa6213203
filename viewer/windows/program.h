// program.h - the viewer's windows wired to its dialogs, its import and the sound: the services
// the dialog sequence runs with in the program.
#pragma once

#include "services.h"

namespace boxview
{

// The services of the real program over a started frame.
WindowServices programServices(Frame& frame);

} // namespace boxview
