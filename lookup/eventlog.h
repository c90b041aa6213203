// System-log entries of the lookup service (the event log of the design).
#pragma once

#include "errorclass.h"

namespace slm
{

// Writes one error entry with the class's text, when the class has one
// (classes 1, 2, 3, 4, 5 and 7).  The entry goes to syslog under the source
// "QvnSlm12", or, when the environment variable PW_SLMD_EVENT_LOG names a
// file, is appended there as one line (the tests read it).
void writeEventLogEntry(ErrorClass cls);

// The text of a class's entry, or nullptr when the class writes none.
const char* eventLogText(ErrorClass cls);

} // namespace slm
