// Install folder, per-user folders and the settings path tables, with their getters.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/registry.h"
#include "settingsfiles.h"
#include "state.h"

namespace commonlib
{

constinit LibraryState g_state{};

namespace
{

constexpr const char* kProductKey = "HKEY_LOCAL_MACHINE\\Software\\Quorvin\\Paperwell12";
constexpr std::string_view kMakerFolder = "/Quorvin";
constexpr std::string_view kProductFolder = "/Paperwell";

// Reads InstallPath (REG_SZ only) without its one trailing "/"; "" when unusable.  A relative
// path is unusable: every settings path would depend on the folder the program started in.
std::string readInstallFolder()
{
    char value[TEVCOM_MAX_PATH + 1] = {};
    uint32_t type = PF_REG_NONE;
    uint32_t size = sizeof value;
    // Only a REG_SZ value is used. Any other type, or a failed query, leaves installLength at 0,
    // so TevComGetInstallPath reports no install and the path tables stay empty.
    if (pfRegQueryValue(kProductKey, "InstallPath", &type, value, &size) != 0 || type != PF_REG_SZ)
        return {};
    // strnlen is bounded by the buffer, so a value that fills the buffer without a NUL still has a
    // length. The next check rejects that length because it is above TEVCOM_MAX_PATH.
    std::string folder(value, strnlen(value, sizeof value));
    if (folder.size() > TEVCOM_MAX_PATH || folder.empty() || folder.front() != '/')
        return {};
    // The root folder keeps its only "/".
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// A per-user folder: the user's base folder followed by "/Quorvin/Paperwell".
bool buildUserFolder(FolderQuery query, std::span<char> dest)
{
    char base[TEVCOM_MAX_PATH + 1] = {};
    if (!query(base, sizeof base))
        return false;
    char maker[TEVCOM_MAX_PATH + 1] = {};
    // The base and the maker folder are joined into a scratch buffer, then the product folder is
    // joined into dest. dest is written only when both joins fit.
    return joinPath(base, kMakerFolder, maker) == 0 && joinPath(maker, kProductFolder, dest) == 0;
}

} // namespace

void initialisePaths()
{
    LibraryState& s = g_state;
    const std::string install = readInstallFolder();
    if (install.empty())
        return;
    // This copy fits, because readInstallFolder never returns more than TEVCOM_MAX_PATH characters
    // and installFolder holds one more.
    copyText(install, s.installFolder);
    s.installLength = static_cast<int>(install.size());
    // Everything below needs a real directory. If the value names anything else, only the install
    // folder and its length are recorded.
    if (pfFileKind(s.installFolder) != PF_FILE_DIRECTORY)
        return;

    // Each entry of kSettingsFiles is joined to the install folder. The first join that does not
    // fit ends initialisation, so that entry and all later items stay empty.
    for (std::size_t i = 0; i < kSettingsFiles.size(); ++i)
        if (joinPath(install, kSettingsFiles[i].fileName, s.configPath[i]) != 0)
            return;

    // With 1, the per-user folders sit under the host's app-data and documents folders. Otherwise
    // both are the install folder, and the per-user copies share a folder with the templates.
    if (TevComGetReferenceFolder() == 1) {
        if (!buildUserFolder(pfGetAppDataFolder, s.appDataFolder))
            return;
        if (!buildUserFolder(pfGetDocumentsFolder, s.documentsFolder))
            return;
    } else {
        copyText(install, s.appDataFolder);
        copyText(install, s.documentsFolder);
    }

    // Only the first TEVCOM_INI_USER_COUNT indexes get a per-user path. These paths are always
    // built under appDataFolder with the same file name as configPath[i].
    for (std::size_t i = 0; i < TEVCOM_INI_USER_COUNT; ++i)
        if (joinPath(s.appDataFolder, kSettingsFiles[i].fileName, s.fullPath[i]) != 0)
            return;
}

} // namespace commonlib

using namespace commonlib;

extern "C" {

int TevComGetInstallPath(char* dest, int size)
{
    // The missing install is checked first, so a caller passing null still learns that no install
    // was read.
    if (g_state.installLength == 0)
        return TEVCOM_ERR_NO_INSTALL;
    if (dest == nullptr)
        return TEVCOM_ERR_ARGUMENT;
    // Example: a 10-character folder needs size 11, because the NUL is copied too.
    if (size < g_state.installLength + 1)
        return TEVCOM_ERR_BUFFER;
    std::memcpy(dest, g_state.installFolder, static_cast<std::size_t>(g_state.installLength) + 1);
    return TEVCOM_OK;
}

const char* TevComGetFullPathFileName(int index, char* dest, int size)
{
    if (index < 0 || index >= TEVCOM_INI_USER_COUNT)
        return "";
    return handOut(g_state.fullPath[index], dest, size);
}

const char* TevComGetApplicationDataPath(char* dest, int size)
{
    return handOut(g_state.appDataFolder, dest, size);
}

const char* TevComGetMyDocumentsPath(char* dest, int size)
{
    return handOut(g_state.documentsFolder, dest, size);
}

const char* TevComGetConfigPathWithInstDir(int index)
{
    if (index < 0 || index >= TEVCOM_INI_COUNT)
        return "";
    // This returns the stored buffer itself. An entry whose join did not fit, or that was never
    // reached, is "".
    return g_state.configPath[index];
}

int TevComGetReferenceFolder(void)
{
    // Gives 1 only on an NT-family system when not running as the system account. initialisePaths
    // and both copy entry points use this to choose between per-user folders and the install
    // folder.
    return (TevComGetOsVersion() & TEVCOM_OS_NT_FAMILY) != 0 && !pfIsSystemAccount() ? 1 : 0;
}

int TevComIsWritablePath(const char* folder)
{
    if (folder == nullptr || *folder == '\0')
        return 0;
    char probe[TEVCOM_MAX_PATH + 1] = {};
    // Writability is proved by doing the work: create a "Tev"-prefixed temporary file, confirm it
    // is a regular file, delete it, then create and remove a directory of the same name. Any
    // failed step gives 0.
    if (!pfCreateTempFile(folder, "Tev", probe, sizeof probe))
        return 0;
    const bool found = pfFileKind(probe) == PF_FILE_REGULAR;
    if (!pfDeleteFile(probe) || !found)
        return 0;
    if (!pfCreateDirectory(probe))
        return 0;
    return pfRemoveDirectory(probe) ? 1 : 0;
}

} // extern "C"
