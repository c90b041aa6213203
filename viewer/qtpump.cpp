// qtpump.cpp - the Qt pump of the driver's wait loop.
#include "qtpump.h"

#include <platform/messages.h>

#include <QCoreApplication>

namespace boxview
{

namespace
{

thread_local int waitDepth = 0;

// Handles what is pending and returns: the wait loop itself sleeps out the rest of the slice
// unless its own queue changes, so neither loop spins.
void pump(void*, uint32_t /*maxWaitMs*/)
{
    ++waitDepth;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --waitDepth;
}

} // namespace

void installQtPump()
{
    pfSetThreadPump(pump, nullptr);
}

void removeQtPump()
{
    pfSetThreadPump(nullptr, nullptr);
}

bool insideLibraryWait()
{
    return waitDepth > 0;
}

} // namespace boxview
