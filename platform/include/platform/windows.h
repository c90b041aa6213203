/* Cross-process registry of top-level windows by class and title.
 *
 * Windows created with PF_WINDOW_REGISTERED (messages.h) are entered here;
 * an entry disappears when its window is destroyed or its process ends.  The
 * registry is machine-wide, so a service's window is visible to every user. */
#ifndef PLATFORM_WINDOWS_H
#define PLATFORM_WINDOWS_H

#include <stdint.h>

#include "platform/messages.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PfWindowRef {
    uint32_t processId;
    PfWindow window; /* the window's number inside its process */
} PfWindowRef;

/* Finds a registered window by class and/or title (a null argument matches
 * any; the comparison is exact).  When several match, a window of the calling
 * process comes first.  1 found (out filled when not null), 0 not. */
int pfFindWindow(const char* className, const char* title, PfWindowRef* out);

/* Asks the window's owner to bring it to the foreground: the owner's window
 * procedure receives PF_WM_ACTIVATE.  1 the request was delivered, 0 not. */
int pfBringWindowToForeground(const PfWindowRef* window);

#ifdef __cplusplus
}
#endif
#endif
