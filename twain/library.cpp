// library.cpp - the data source as a loaded library: what runs when it is loaded and unloaded, and
// the dialog procedure export.
#include <platform/library.h>

#include <cstdint>

#include "dialog.h"
#include "source.h"

namespace
{

__attribute__((constructor)) void loadSource()
{
    scansource::keepQtLoaded();
    if (!scansource::attach())
        pfRefuseLoad();
}

__attribute__((destructor)) void unloadSource()
{
    scansource::detach();
}

} // namespace

// The document-selection dialog's procedure: the commands and messages sent to the dialog by
// number (refresh 24577, end 4103 and 1125, next document 4105, reading display 1224, controls off
// 28674 and on 28675); 1 when handled, 0 otherwise or while no dialog is shown.
extern "C" __attribute__((visibility("default"))) intptr_t open_file_LB(uint32_t window, uint32_t message,
                                                                        uintptr_t wParam, intptr_t lParam)
{
    (void)window;
    (void)lParam;
    return scansource::dialogProcedure(message, wParam) ? 1 : 0;
}
