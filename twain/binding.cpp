// binding.cpp - what the source does when it is loaded and unloaded: binding the common library
// and the driver by name, copying the settings files, normalising the disk path, the identity.
#include <platform/files.h>
#include <platform/profile.h>

#include <cstring>

#include "access.h"
#include "source.h"
#include "viewoptions.h"

namespace scansource
{

// Function pointers bound from the common library and the driver; both are reset to empty structs
// on unload, so callers can test a slot for null.
CommonBound gCommon;
DriverBound gDriver;

namespace
{

// Null while the library is not loaded.
PfModule gCommonModule = nullptr;
PfModule gDriverModule = nullptr;

// Stores the looked-up address in slot, null when the name is missing, and reports whether it was
// found.
template <typename F> bool resolve(PfModule module, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(pfGetProcAddress(module, name));
    return slot != nullptr;
}

bool initTevComDll()
{
    gCommonModule = pfLoadLibrary("commonlib.dll");
    if (gCommonModule == nullptr)
        return false;
    CommonBound& c = gCommon;
    const PfModule m = gCommonModule;
    // Bitwise & rather than && so every name is looked up even after one is missing; the result is
    // true only when all were found.
    const bool all = resolve(m, "TevComGetInstallPath", c.getInstallPath) &
                     resolve(m, "TevComGetFullPathFileName", c.getFullPathFileName) &
                     resolve(m, "TevComGetConfigPathWithInstDir", c.getConfigPathWithInstDir) &
                     resolve(m, "TevComIsWritablePath", c.isWritablePath) &
                     resolve(m, "TevComGetOsVersion", c.getOsVersion) &
                     resolve(m, "TevComGetFileVersionInfo", c.getFileVersionInfo) &
                     resolve(m, "TevComCompStrVersion", c.compStrVersion) &
                     resolve(m, "TevComGetTextFileLines", c.getTextFileLines) &
                     resolve(m, "TevComGetApplicationDataPath", c.getApplicationDataPath) &
                     resolve(m, "TevComGetMyDocumentsPath", c.getMyDocumentsPath) &
                     resolve(m, "TevComCopyIniFileToAppDataFolder", c.copyIniFileToAppDataFolder) &
                     resolve(m, "TevComGetInstallModeOfSlmd", c.getInstallModeOfSlmd) &
                     resolve(m, "TevComSameUserBootLock", c.sameUserBootLock) &
                     resolve(m, "TevComSameUserBootUnlock", c.sameUserBootUnlock) &
                     resolve(m, "TevComReplaceLFOfString", c.replaceLFOfString) &
                     resolve(m, "TevComShowWarningForWFWExceptions", c.showWarningForWFWExceptions) &
                     resolve(m, "TevComGetLogOutDir", c.getLogOutDir) &
                     resolve(m, "TevComStrTrimRight", c.strTrimRight) &
                     resolve(m, "OpenCollaborationEvent", c.openCollaborationEvent) &
                     resolve(m, "CloseCollaborationEvent", c.closeCollaborationEvent) &
                     resolve(m, "GetCollaborationProcessId", c.getCollaborationProcessId) &
                     resolve(m, "OpenCollaborationSharingInfo", c.openCollaborationSharingInfo) &
                     resolve(m, "CloseCollaborationSharingInfo", c.closeCollaborationSharingInfo) &
                     resolve(m, "TevComBootLock", c.bootLock) & resolve(m, "TevComBootUnlock", c.bootUnlock);
    // getInstallModeOfSlmd is called only when all names resolved, since && stops at a false left
    // side.
    return all && c.getInstallModeOfSlmd() != TEVCOM_ERR_NO_INSTALL;
}

// Also used after a failed or partial initTevComDll: it checks the handle and clears every slot
// either way.
void exitTevComDll()
{
    if (gCommonModule != nullptr)
        pfFreeLibrary(gCommonModule);
    gCommonModule = nullptr;
    gCommon = CommonBound{};
}

// Results are ignored, so any slot may stay null; initDll checks only open, and other callers test
// their slot before use.
void resolveDriver()
{
    const PfModule m = gDriverModule;
    DriverBound& d = gDriver;
    resolve(m, "ScnOpen", d.open);
    resolve(m, "ScnClose", d.close);
    resolve(m, "ScnRB", d.rb);
    resolve(m, "ScnDocDelete", d.docDelete);
    resolve(m, "ScnDocList", d.docList);
    resolve(m, "ScnBoxList", d.boxList);
    resolve(m, "ScnVantList", d.vantList);
    resolve(m, "ScnSetCallBack", d.setCallBack);
    resolve(m, "ScnCancel", d.cancel);
    resolve(m, "ScnDiskDeleteDoc", d.diskDeleteDoc);
    resolve(m, "ScnDiskGetFileName", d.diskGetFileName);
    resolve(m, "ScnSetDiskPath", d.setDiskPath);
    resolve(m, "ScnInitialize", d.initialize);
    resolve(m, "ScnOverRouter", d.overRouter);
    resolve(m, "ScnSetUiHwnd", d.setUiHwnd);
    resolve(m, "ScnSetDoDelInterruptedDoc", d.setDoDelInterruptedDoc);
    resolve(m, "ScnGetDoDelInterruptedDoc", d.getDoDelInterruptedDoc);
    resolve(m, "ScnSetErrorFolderPath", d.setErrorFolderPath);
    resolve(m, "ScnGetErrorFolderPath", d.getErrorFolderPath);
    resolve(m, "ScnDiskBackupDoc", d.diskBackupDoc);
    resolve(m, "ScnGetDocFileName", d.getDocFileName);
    resolve(m, "ScnGetWarningError", d.getWarningError);
    resolve(m, "ScnTerminateGetHostNameThread", d.terminateGetHostNameThread);
}

// The disk path of the dialog settings without trailing separators; the key is written back when
// it changed.
void normaliseDiskPath()
{
    const std::string settings = dialogSettings();
    char path[SCN_MAX_PATH + 1] = {};
    // A missing key falls back to the data folder; the zeroed buffer of SCN_MAX_PATH + 1 keeps the
    // text terminated.
    pfGetProfileString(settings.c_str(), "Disk", "Path", dataFolder().c_str(), path, sizeof path);
    const std::string value = boxview::trimTrailingSeparators(path);
    if (value != path)
        pfWriteProfileString(settings.c_str(), "Disk", "Path", value.c_str());
    // initialiseDriver passes this path to the driver.
    source().diskPath = value;
}

void initIdentity()
{
    TW_IDENTITY& id = source().identity;
    // Cleared first so every field not set below is zero.
    id = TW_IDENTITY{};
    const std::string settings = dialogSettings();
    // Version numbers come from the dialog settings, 5 and 8 when missing; key names are used as
    // written.
    id.Version.MajorNum =
        static_cast<TW_UINT16>(pfGetProfileInt(settings.c_str(), "Version", "VER_MAJOR", 5));
    id.Version.MinorNum =
        static_cast<TW_UINT16>(pfGetProfileInt(settings.c_str(), "Version", "VER_MAINOR", 8));
    id.Version.Language = TWLG_ENGLISH;
    id.Version.Country = TWCY_USA;
    // The info text and the three name fields come from stringText entries 3, 0, 1 and 2, cut to
    // each field's size by copyField.
    boxview::copyField(id.Version.Info, sizeof id.Version.Info, stringText(3));
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 8;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    boxview::copyField(id.Manufacturer, sizeof id.Manufacturer, stringText(0));
    boxview::copyField(id.ProductFamily, sizeof id.ProductFamily, stringText(1));
    boxview::copyField(id.ProductName, sizeof id.ProductName, stringText(2));
}

// Keeps the missing-settings message to one showing per process, however often attach is retried.
bool gDialogFileMissingShown = false;
bool gAttached = false;

} // namespace

PfModule driverModule()
{
    return gDriverModule;
}

std::string settingsFile(int index)
{
    // Empty while the common library is not bound, so the settings helpers can be called before
    // attach or after detach.
    if (gCommon.getFullPathFileName == nullptr)
        return {};
    return gCommon.getFullPathFileName(index, nullptr, 0);
}

std::string dialogSettings()
{
    return settingsFile(TEVCOM_INI_DIALOG);
}

std::string dataFolder()
{
    if (gCommon.getApplicationDataPath == nullptr)
        return {};
    return gCommon.getApplicationDataPath(nullptr, 0);
}

bool initDll()
{
    // The driver counts as loaded only when ScnOpen resolved; otherwise the library is released
    // again, every slot cleared and the same message shown as for the common library.
    gDriverModule = pfLoadLibrary("scandrv.drv");
    if (gDriverModule != nullptr) {
        resolveDriver();
        if (gDriver.open != nullptr)
            return true;
        pfFreeLibrary(gDriverModule);
        gDriverModule = nullptr;
    }
    gDriver = DriverBound{};
    showMessage(386, 642);
    return false;
}

void exitDll()
{
    Source& s = source();
    // These steps run even when no driver is loaded.
    s.transferred = false;
    slmFree();
    if (gDriverModule == nullptr)
        return;
    // Called while the library is still loaded, since the pointer leads into its code.
    if (gDriver.terminateGetHostNameThread != nullptr)
        gDriver.terminateGetHostNameThread();
    pfFreeLibrary(gDriverModule);
    gDriverModule = nullptr;
    gDriver = DriverBound{};
    // Cleared so a later load initialises the new driver.
    s.driverInitialised = false;
}

int32_t initialiseDriver()
{
    Source& s = source();
    // Without an initialize entry the driver counts as ready; after one success further calls do
    // nothing.
    if (s.driverInitialised || gDriver.initialize == nullptr)
        return SCN_OK;
    const int32_t r = gDriver.initialize(s.diskPath.c_str());
    // Set only on SCN_OK, so a failed attempt is retried on the next call.
    s.driverInitialised = r == SCN_OK;
    return r;
}

// Order matters: the common library must be bound before settings and data paths can be found, the
// dialog settings must exist before the disk path and identity are read from them, and the driver
// comes last; each failure after binding releases the common library again.
bool attach()
{
    resetSource();
    if (!initTevComDll()) {
        exitTevComDll();
        showMessage(386, 642);
        return false;
    }
    char installPath[TEVCOM_MAX_PATH] = {};
    if (gCommon.getInstallPath(installPath, sizeof installPath) != TEVCOM_OK) {
        exitTevComDll();
        showMessage(386, 642);
        return false;
    }
    if (const int r = gCommon.copyIniFileToAppDataFolder(); r != TEVCOM_OK) {
        // Common-library errors are mapped to the source's own result codes; any other error
        // becomes SCN_E_OTHER.
        showResultMessage(r == TEVCOM_ERR_MEMORY         ? SCN_E_MEMORY
                          : r == TEVCOM_ERR_DISK_FULL    ? SCN_E_DISK
                          : r == TEVCOM_ERR_SHELL_FOLDER ? SCN_E_PROFILE
                                                         : SCN_E_OTHER);
        exitTevComDll();
        return false;
    }
    // The settings copy succeeded but the dialog settings are not a regular file.
    if (pfFileKind(dialogSettings().c_str()) != PF_FILE_REGULAR) {
        if (!gDialogFileMissingShown)
            showMessage(384, 640);
        gDialogFileMissingShown = true;
        exitTevComDll();
        return false;
    }
    normaliseDiskPath();
    // Defaults to 1 when the key is missing.
    source().resolutionSwitch =
        pfGetProfileInt(dialogSettings().c_str(), "ResolutionConversion", "Switch", 1);
    initIdentity();
    if (!initDll()) {
        exitTevComDll();
        return false;
    }
    gAttached = true;
    return true;
}

bool attached()
{
    return gAttached;
}

void detach()
{
    // A source still open, or in a later state, is closed first, before the driver it uses is
    // unloaded.
    if (source().state >= kOpen)
        closeDS();
    if (gDriverModule != nullptr)
        exitDll();
    exitTevComDll();
    resetSource();
    gAttached = false;
}

} // namespace scansource
