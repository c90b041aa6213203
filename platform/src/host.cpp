// Host answers: user, folders, operating-system version, process identity, with PWL_ overrides.
#include "platform/host.h"

#include "host_internal.hpp"
#include "platform/error.h"
#include "platform/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace pf
{

std::string envOverride(const char* name)
{
    // An unset variable and one set to an empty string both give the empty string, so an empty
    // override means the default is used.
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string registryFilePath()
{
    std::string path = envOverride("PWL_REGISTRY_FILE");
    // PW_REGISTRY_FILE is a build-time macro, used when PWL_REGISTRY_FILE is unset or empty.
    return path.empty() ? std::string(PW_REGISTRY_FILE) : path;
}

std::string objectRootFolder()
{
    std::string path = envOverride("PWL_OBJECT_DIR");
    return path.empty() ? std::string("/dev/shm/paperwell") : path;
}

int copyAnswer(const std::string& text, char* out, size_t size)
{
    if (out == nullptr) {
        pfSetLastError(PF_ERROR_INVALID_PARAMETER);
        return 0;
    }
    // There must be room for the text and its NUL: abc fits only when size is at least 4. On
    // failure out is left untouched.
    if (text.size() + 1 > size) {
        pfSetLastError(PF_ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    pfSetLastError(PF_ERROR_SUCCESS);
    return 1;
}

} // namespace pf

namespace
{

// The passwd entry of the real uid: name and home folder (empty when there is none).
struct Account {
    std::string name;
    std::string home;
};

Account realAccount()
{
    Account account;
    // Looks up getuid(), the real uid, with a 16384-byte buffer; when the call fails or the uid
    // has no entry, both fields stay empty.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        account.name = found->pw_name;
        account.home = found->pw_dir;
    }
    return account;
}

std::string homeFolder()
{
    // HOME comes before the passwd home, and an empty HOME counts as unset.
    std::string home = pf::envOverride("HOME");
    return home.empty() ? realAccount().home : home;
}

std::string configHome()
{
    std::string xdg = pf::envOverride("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules require. Without a home folder the
    // result is empty.
    if (!xdg.empty() && xdg[0] == '/')
        return xdg;
    std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a quoted value that is "$HOME/..." or absolute.
std::string xdgDocumentsFolder(const std::string& config, const std::string& home)
{
    // A missing or unreadable file reads as no lines and gives the empty string.
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        auto start = line.find_first_not_of(" \t");
        // 18 is the length of XDG_DOCUMENTS_DIR=, so after leading blanks the line must start with
        // that exact name and sign.
        if (start == std::string::npos || line.compare(start, 18, "XDG_DOCUMENTS_DIR=") != 0)
            continue;
        std::string value = line.substr(start + 18);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Example: with home /home/u, the line XDG_DOCUMENTS_DIR="$HOME/Docs" yields /home/u/Docs.
        // A value that is still relative after this is skipped, and later lines are tried.
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return {};
}

std::string userName()
{
    std::string name = pf::envOverride("PWL_USER_NAME");
    if (!name.empty())
        return name;
    // A process with real uid 0 reports SYSTEM unless PWL_USER_NAME overrides it; a uid without a
    // passwd name becomes, for example, uid1001.
    if (getuid() == 0)
        return "SYSTEM";
    name = realAccount().name;
    return name.empty() ? "uid" + std::to_string(getuid()) : name;
}

// Thread-local, so the pointer pfDebugIniPath returns stays valid until the same thread calls it
// again.
thread_local std::string debugIniAnswer;

} // namespace

extern "C" {

void pfGetOsVersion(PfOsVersion* out)
{
    if (out == nullptr)
        return;
    *out = PfOsVersion{2, 5, 2, 0};
    std::string text = pf::envOverride("PWL_OS_VERSION");
    unsigned platform = 0, major = 0, minor = 0, servicePack = 0;
    int consumed = 0;
    int fields = std::sscanf(text.c_str(), "%u.%u.%u%n.%u%n", &platform, &major, &minor, &consumed,
                             &servicePack, &consumed);
    // A malformed override is ignored rather than half applied.
    if (fields >= 3 && static_cast<size_t>(consumed) == text.size()) {
        *out = PfOsVersion{platform, major, minor, fields == 4 ? servicePack : 0};
    }
}

int pfGetUserName(char* out, size_t size)
{
    return pf::copyAnswer(userName(), out, size);
}

int pfGetAppDataFolder(char* out, size_t size)
{
    std::string folder = pf::envOverride("PWL_APPDATA_DIR");
    // The order is PWL_APPDATA_DIR, then the XDG configuration folder; with neither, the call
    // fails with PF_ERROR_PATH_NOT_FOUND.
    if (folder.empty())
        folder = configHome();
    if (folder.empty()) {
        pfSetLastError(PF_ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return pf::copyAnswer(folder, out, size);
}

int pfGetDocumentsFolder(char* out, size_t size)
{
    std::string folder = pf::envOverride("PWL_DOCUMENTS_DIR");
    // The order is PWL_DOCUMENTS_DIR, then XDG_DOCUMENTS_DIR from user-dirs.dirs, then Documents
    // in the home folder.
    if (folder.empty()) {
        std::string home = homeFolder();
        std::string config = configHome();
        if (!config.empty())
            folder = xdgDocumentsFolder(config, home);
        if (folder.empty() && !home.empty())
            folder = home + "/Documents";
    }
    if (folder.empty()) {
        pfSetLastError(PF_ERROR_PATH_NOT_FOUND);
        return 0;
    }
    return pf::copyAnswer(folder, out, size);
}

int pfIsSystemAccount(void)
{
    // Compares the same name pfGetUserName reports, so PWL_USER_NAME set to SYSTEM also makes this
    // return 1.
    return pfStrICmp(userName().c_str(), "SYSTEM") == 0 ? 1 : 0;
}

const char* pfDebugIniPath(void)
{
    debugIniAnswer = pf::envOverride("PWL_DEBUG_INI");
    if (debugIniAnswer.empty()) {
        std::string registry = pf::registryFilePath();
        // Debug.ini sits in the registry file's folder: /etc/pw/reg.ini gives /etc/pw/Debug.ini,
        // and a name without a slash gives ./Debug.ini.
        auto slash = registry.rfind('/');
        debugIniAnswer =
            (slash == std::string::npos ? std::string(".") : registry.substr(0, slash)) + "/Debug.ini";
    }
    return debugIniAnswer.c_str();
}

uint32_t pfGetCurrentProcessId(void)
{
    return static_cast<uint32_t>(getpid());
}

} // extern "C"
