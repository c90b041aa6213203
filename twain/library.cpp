// library.cpp - the data source as a loaded library: what runs when it is loaded and unloaded, and
// the dialog procedure export, which refuses every message until the dialog exists.
#include <platform/library.h>

#include <cstdint>

#include "source.h"

namespace
{

__attribute__((constructor)) void loadSource()
{
    if (!scansource::attach())
        pfRefuseLoad();
}

__attribute__((destructor)) void unloadSource()
{
    scansource::detach();
}

} // namespace

// The document-selection dialog's procedure: 0 (the message is not handled) until the dialog is
// built on the viewer's windows.
extern "C" __attribute__((visibility("default"))) intptr_t open_file_LB(uint32_t window, uint32_t message,
                                                                        uintptr_t wParam, intptr_t lParam)
{
    (void)window;
    (void)message;
    (void)wParam;
    (void)lParam;
    return 0;
}
