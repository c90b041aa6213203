// sequence.h - the dialog sequence: the scanner selection, mailbox open and document list
// windows in turn, with the state each hands to the next, from the first state (a companion
// program's request, the saved mailbox, or the scanner selection) to the end.
#pragma once

#include "services.h"

namespace boxview
{

// Runs the sequence on a started frame; returns when it ends.  The hand-over record of a
// companion program is written at the end; the frame's shutdown signals it.
void runDialogSequence(Frame& frame, WindowServices& services, MessageSink& sink);

} // namespace boxview
