// binding.cpp - loads the common library and the scanner driver by name at initialisation,
// resolves every function the library uses, and frees them again at the end.
#include <platform/library.h>

#include "state.h"

namespace boxclient
{

// Holds every function pointer that the binding resolves. unbind resets it to a
// default-constructed Bound, so after a failed or ended binding no stale pointer into a freed
// module is left behind.
Bound gBound;

namespace
{

// Module handles are null whenever nothing is loaded. bind sets them, and unbind frees them and
// nulls them again. isBound and unbind test them.
PfModule gCommon = nullptr;
PfModule gDriver = nullptr;

// Writes the slot even when the name is missing, in which case it gets null. The caller can
// therefore see exactly which entries were found, and the result is simply whether the address was
// non-null.
template <typename F> bool resolve(PfModule module, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(pfGetProcAddress(module, name));
    return slot != nullptr;
}

// Every function of the driver, including the four that the library never calls: a driver without
// them is not one this library was built for.
bool resolveDriver(Bound& b)
{
    // Bitwise & rather than && makes every lookup run even after one fails, so all slots are
    // filled or nulled. The result is true only when all names resolve.
    return resolve(gDriver, "ScnInitialize", b.initialize) &
           resolve(gDriver, "ScnSetDiskPath", b.setDiskPath) & resolve(gDriver, "ScnOpen", b.open) &
           resolve(gDriver, "ScnClose", b.close) & resolve(gDriver, "ScnCancel", b.cancel) &
           resolve(gDriver, "ScnVantList", b.vantList) & resolve(gDriver, "ScnOverRouter", b.overRouter) &
           resolve(gDriver, "ScnBoxList", b.boxList) & resolve(gDriver, "ScnDocList", b.docList) &
           resolve(gDriver, "ScnDocDelete", b.docDelete) & resolve(gDriver, "ScnRB", b.rb) &
           resolve(gDriver, "ScnDiskDeleteDoc", b.diskDeleteDoc) &
           resolve(gDriver, "ScnDiskBackupDoc", b.diskBackupDoc) &
           resolve(gDriver, "ScnGetBoxFileName", b.getBoxFileName) &
           resolve(gDriver, "ScnSetNoticeDefectiveDocError", b.setNoticeDefective) &
           resolve(gDriver, "ScnGetNoticeDefectiveDocError", b.getNoticeDefective) &
           resolve(gDriver, "ScnCheckSlmdHasStarted", b.checkSlmdHasStarted) &
           resolve(gDriver, "ScnTerminateGetHostNameThread", b.terminateGetHostNameThread) &
           resolve(gDriver, "ScnSetDoDelInterruptedDoc", b.setDoDelInterruptedDoc) &
           resolve(gDriver, "ScnGetDoDelInterruptedDoc", b.getDoDelInterruptedDoc) &
           resolve(gDriver, "ScnSetErrorFolderPath", b.setErrorFolderPath) &
           resolve(gDriver, "ScnGetErrorFolderPath", b.getErrorFolderPath);
}

// Same pattern as resolveDriver: & keeps every lookup running, and only a complete set returns
// true.
bool resolveCommon(Bound& b)
{
    return resolve(gCommon, "TevComBootLock", b.bootLock) &
           resolve(gCommon, "TevComBootUnlock", b.bootUnlock) &
           resolve(gCommon, "TevComSameUserBootLock", b.sameUserBootLock) &
           resolve(gCommon, "TevComSameUserBootUnlock", b.sameUserBootUnlock) &
           resolve(gCommon, "TevComGetInstallModeOfSlmd", b.getInstallMode) &
           resolve(gCommon, "TevComGetInstallPath", b.getInstallPath) &
           resolve(gCommon, "TevComGetFullPathFileName", b.getFullPathFileName) &
           resolve(gCommon, "TevComCopyIniFileForMbxLibToAppDataFolder", b.copyIniFiles);
}

} // namespace

// True only between a successful bind and the next unbind. Every failing path of bind calls
// unbind, which clears both the driver handle and initialize.
bool isBound()
{
    return gDriver != nullptr && gBound.initialize != nullptr;
}

bool bind()
{
    // The common library is loaded first. When the driver fails to load, unbind frees the common
    // library again.
    gCommon = pfLoadLibrary("commonlib.dll");
    if (gCommon == nullptr)
        return false;
    gDriver = pfLoadLibrary("scandrv.drv");
    if (gDriver == nullptr) {
        unbind();
        return false;
    }
    Bound& b = gBound;
    // & runs both resolvers even if the first one fails. On any missing name, unbind frees both
    // modules and clears the partly filled slots.
    if (!(resolveCommon(b) & resolveDriver(b))) {
        unbind();
        return false;
    }
    // Either query answering TEVCOM_ERR_NO_INSTALL rejects the binding, even though every function
    // resolved.
    char installPath[268];
    if (b.getInstallPath(installPath, sizeof installPath) == TEVCOM_ERR_NO_INSTALL ||
        b.getInstallMode() == TEVCOM_ERR_NO_INSTALL) {
        unbind();
        return false;
    }
    return true;
}

// Each step checks for null, so this can run after a partial bind or a second time. The driver's
// host-name thread is ended while the driver is still loaded.
void unbind()
{
    if (gDriver != nullptr) {
        if (gBound.terminateGetHostNameThread != nullptr)
            gBound.terminateGetHostNameThread();
        pfFreeLibrary(gDriver);
    }
    if (gCommon != nullptr)
        pfFreeLibrary(gCommon);
    // After this, isBound is false and bind can load everything afresh.
    gDriver = gCommon = nullptr;
    gBound = Bound{};
}

} // namespace boxclient
