// Bringing the per-user copies of the settings files up to the install folder's templates.
#include <cerrno>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "folderregistry.h"
#include "migration.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/profile.h"
#include "results.h"
#include "settingsfiles.h"
#include "state.h"

namespace commonlib
{

namespace
{

std::string readInstallVersion(const char* file)
{
    char value[256] = {};
    // The string is built from the returned count. A file or key that is missing gives the default
    // "", so two files that both lack InstallVersion compare equal.
    const uint32_t got = pfGetProfileString(file, "InstallInfo", "InstallVersion", "", value, sizeof value);
    return std::string(value, got);
}

// Creates one folder; an existing folder is fine.
int createFolder(const std::string& path)
{
    if (pfFileKind(path.c_str()) == PF_FILE_DIRECTORY)
        return TEVCOM_OK;
    // A directory that appears between the check and the create still counts as success, through
    // the already-exists error.
    if (pfCreateDirectory(path.c_str()) || pfGetLastError() == PF_ERROR_ALREADY_EXISTS)
        return TEVCOM_OK;
    return translateLastError(TEVCOM_ERR_OTHER);
}

// Creates "<base>/Quorvin/Paperwell".  The base folder always exists on Windows; an
// XDG folder of a fresh account may not, so its missing ancestors are created first.
int createProductFolders(FolderQuery query)
{
    char base[TEVCOM_MAX_PATH + 1] = {};
    if (!query(base, sizeof base))
        return translateLastError(TEVCOM_ERR_SHELL_FOLDER);
    std::string path(base);
    // Each "/" after the first character ends one ancestor to create. For example, base
    // "/h/u/.config" creates "/h", then "/h/u", and the next step creates the base itself.
    // Starting at 1 skips the empty prefix before the root slash.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (int rc = createFolder(path.substr(0, slash)); rc != 0)
            return rc;
    if (int rc = createFolder(path); rc != 0)
        return rc;
    path += "/Quorvin";
    if (int rc = createFolder(path); rc != 0)
        return rc;
    return createFolder(path + "/Paperwell");
}

// Result of a failed template copy: a missing template is not an error.
int copyFailure(uint32_t error)
{
    // File-exists and already-exists are also treated as success, in addition to a missing
    // template.
    if (error == PF_ERROR_FILE_NOT_FOUND || error == PF_ERROR_FILE_EXISTS || error == PF_ERROR_ALREADY_EXISTS)
        return TEVCOM_OK;
    return translateError(error, TEVCOM_ERR_OTHER);
}

void restoreBackup(const char* userCopy, const char* backup)
{
    pfDeleteFile(userCopy);
    pfMoveFile(backup, userCopy);
}

int writeValue(const char* file, const char* section, const char* key, const char* value)
{
    if (pfWriteProfileString(file, section, key, value))
        return TEVCOM_OK;
    return translateLastError(TEVCOM_ERR_FILE);
}

// Brings the per-user copy of settings file index up to its template.
int copySettingsFile(int index)
{
    // Neither table is bounds-checked here, so index must be below TEVCOM_INI_USER_COUNT. Both
    // entry points pass only named indexes.
    const SettingsFile& file = kSettingsFiles[static_cast<std::size_t>(index)];
    const char* userCopy = g_state.fullPath[index];
    // An empty per-user path means initialisePaths stopped before reaching this index.
    if (*userCopy == '\0')
        return TEVCOM_ERR_NO_INSTALL;
    char templatePath[TEVCOM_MAX_CONFIG_PATH + 1] = {};
    if (int rc = joinPath(g_state.installFolder, file.templateName, templatePath); rc != 0)
        return rc;

    // Equal versions mean the per-user copy is current. A missing user copy reads as "", so it is
    // replaced unless the template also has no version.
    if (readInstallVersion(userCopy) == readInstallVersion(templatePath))
        return TEVCOM_OK;

    const bool keepsValues = hasMigrationList(index);
    char backup[TEVCOM_MAX_PATH + 1] = {};
    // When a migration list exists, the current user copy is saved to a backup in appDataFolder,
    // named after the template. migrateFromBackup later reads its values from there.
    if (keepsValues) {
        if (int rc = joinPath(g_state.appDataFolder, file.templateName, backup); rc != 0)
            return rc;
        const int kind = pfFileKind(userCopy);
        if (kind == PF_FILE_DIRECTORY)
            return TEVCOM_ERR_FILE;
        // With no user copy, an old backup is deleted first so that migration cannot pick up
        // values from an earlier run. The copy below then fails with file-not-found, which is
        // accepted.
        if (kind == PF_FILE_MISSING)
            pfDeleteFile(backup);
        if (!pfCopyFile(userCopy, backup, 0) && pfGetLastError() != PF_ERROR_FILE_NOT_FOUND)
            return translateLastError(TEVCOM_ERR_FILE);
    }

    if (!pfCopyFile(templatePath, userCopy, 0)) {
        // The error is read before restoreBackup runs, because its delete and move calls could
        // replace the last error.
        const uint32_t error = pfGetLastError();
        if (keepsValues)
            restoreBackup(userCopy, backup);
        return copyFailure(error);
    }

    bool migrated = false;
    if (keepsValues) {
        // A failed migration also puts the backup back, so the user keeps the old file rather than
        // a fresh template without their values.
        if (int rc = migrateFromBackup(index, migrated); rc != 0) {
            restoreBackup(userCopy, backup);
            return rc;
        }
    }

    // After a fresh copy, the dialog file's Disk Path is pointed at a Temp folder under
    // appDataFolder. The utility file gets DocSavePath only when migrateFromBackup reported no
    // migration.
    if (index == TEVCOM_INI_DIALOG) {
        const std::string diskPath = std::string(g_state.appDataFolder) + "/Temp";
        if (int rc = writeValue(userCopy, "Disk", "Path", diskPath.c_str()); rc != 0)
            return rc;
        registerUserFolder(g_state.appDataFolder);
    } else if (index == TEVCOM_INI_UTILITY && !migrated) {
        if (int rc = writeValue(userCopy, "EnvInfo", "DocSavePath", g_state.documentsFolder); rc != 0)
            return rc;
    }
    return TEVCOM_OK;
}

// Where per-user folders are not used, only a backup left behind by an earlier upgrade is carried over.
int migrateLeftovers(std::initializer_list<int> indexes)
{
    // Stops at the first failure. Indexes handled before it stay migrated.
    for (int index : indexes) {
        bool migrated = false;
        if (int rc = migrateFromBackup(index, migrated); rc != 0)
            return rc;
    }
    return TEVCOM_OK;
}

int copyForMailboxLibrary()
{
    if (int rc = createProductFolders(pfGetAppDataFolder); rc != 0)
        return rc;
    // The product folder under app data is created first, because both per-user copies are written
    // inside it.
    for (int index : {TEVCOM_INI_DIALOG, TEVCOM_INI_DEVICE})
        if (int rc = copySettingsFile(index); rc != 0)
            return rc;
    return TEVCOM_OK;
}

} // namespace

} // namespace commonlib

using namespace commonlib;

extern "C" {

int TevComCopyIniFileForMbxLibToAppDataFolder(void)
{
    // Reference folder 0 means the per-user paths lie in the install folder, so nothing is copied
    // and only leftover backups are migrated.
    if (TevComGetReferenceFolder() == 0)
        return migrateLeftovers({TEVCOM_INI_DIALOG});
    return copyForMailboxLibrary();
}

int TevComCopyIniFileToAppDataFolder(void)
{
    if (TevComGetReferenceFolder() == 0)
        return migrateLeftovers({TEVCOM_INI_DIALOG, TEVCOM_INI_UTILITY});
    // Order: the mailbox-library part, then the documents product folder, then four more files.
    // Any failure stops at that point, and copies already made remain.
    if (int rc = copyForMailboxLibrary(); rc != 0)
        return rc;
    if (int rc = createProductFolders(pfGetDocumentsFolder); rc != 0)
        return rc;
    for (int index :
         {TEVCOM_INI_UTILITY, TEVCOM_INI_CAPABILITY, TEVCOM_INI_VALUE_TABLE, TEVCOM_INI_HOST_INFO})
        if (int rc = copySettingsFile(index); rc != 0)
            return rc;
    return TEVCOM_OK;
}

} // extern "C"
