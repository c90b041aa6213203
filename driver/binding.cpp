// Binding of the lookup client library and the codec by name when the driver is loaded, and the
// clean-up when it is unloaded.
#include <platform/library.h>
#include <unistd.h>

#include "driver.h"
#include "hosttable.h"
#include "store.h"

namespace scandrv
{

Bound gBound;

namespace
{

PfModule gLookup = nullptr;
PfModule gCodec = nullptr;
bool gBoundOk = false;

template <typename F> bool resolve(PfModule module, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(pfGetProcAddress(module, name));
    return slot != nullptr;
}

void unbind()
{
    gBound = Bound{};
    if (gCodec != nullptr)
        pfFreeLibrary(gCodec);
    if (gLookup != nullptr)
        pfFreeLibrary(gLookup);
    gCodec = gLookup = nullptr;
    gBoundOk = false;
}

// Loads both libraries and resolves all fifteen entry points; false (nothing kept) when any is
// missing.
bool bind()
{
    gLookup = pfLoadLibrary("lookupsvc.dll");
    if (gLookup == nullptr)
        return false;
    Bound& b = gBound;
    bool ok = resolve(gLookup, "slmGetTag", b.getTag) &
              resolve(gLookup, "slmSearchCapability", b.searchCapability) &
              resolve(gLookup, "slmQueryCapability", b.queryCapability) &
              resolve(gLookup, "slmOpenService", b.openService) &
              resolve(gLookup, "slmCloseService", b.closeService) &
              resolve(gLookup, "slmGetLastError", b.getLastError) &
              resolve(gLookup, "TransferDataRemote", b.transferDataRemote) &
              resolve(gLookup, "SlmdInit", b.init) & resolve(gLookup, "SlmdTerminate", b.terminate) &
              resolve(gLookup, "slmFreeSlmIdList", b.freeSlmIdList) &
              resolve(gLookup, "slmFreeSdrRawData", b.freeSdrRawData);
    gCodec = pfLoadLibrary("msgcodec.dll");
    if (gCodec == nullptr) {
        unbind();
        return false;
    }
    ok = ok & resolve(gCodec, "slmAllocBuffer", b.allocBuffer) &
         resolve(gCodec, "slmFreeBuffer", b.freeBuffer) & resolve(gCodec, "encode", b.encode) &
         resolve(gCodec, "decode", b.decode);
    if (!ok) {
        unbind();
        return false;
    }
    return true;
}

} // namespace

bool isBound()
{
    return gBoundOk;
}

// Process attach: a driver that cannot bind refuses to be loaded.
__attribute__((constructor)) void driverAttach()
{
    gBoundOk = bind();
    if (!gBoundOk)
        pfRefuseLoad();
}

// Process detach.
__attribute__((destructor)) void driverDetach()
{
    Driver& d = driver();
    // Name resolution threads run code of this library: they end before it goes.
    releaseResolverState();
    if (d.initialised && gBound.terminate != nullptr)
        gBound.terminate();
    d.initialised = false;
    // Lock files name the process that wrote them, as the module handle does on its system.
    if (d.diskPath[0] != '\0')
        store::removeOwnLockFiles(d.diskPath, static_cast<uint32_t>(getpid()));
    destroyWindow();
    unbind();
    freeArena();
}

} // namespace scandrv
