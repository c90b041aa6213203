// Firewall warning: this system has no firewall whose exception settings would block it.
#include "commonlib.h"

// On Windows the library asked the desktop firewall whether exceptions were forbidden; a Linux
// packet filter has no such per-program exception list, so there is never a warning.
extern "C" int TevComShowWarningForWFWExceptions(void)
{
    return 0;
}
