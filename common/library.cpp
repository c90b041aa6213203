// Load and unload of the library: folders, path tables and security attributes are computed once.
#include "state.h"

namespace
{

// Runs when the library is loaded into a process (after the platform layer, which it links).
__attribute__((constructor)) void attachLibrary()
{
    commonlib::initialiseSecurityAttributes();
    commonlib::initialisePaths();
    commonlib::resetLogs();
}

__attribute__((destructor)) void detachLibrary()
{
    commonlib::closeLogs();
}

} // namespace
