// Folder for diagnostic files, from [DebugLog] Path of the install folder's dialog settings.
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/profile.h"
#include "state.h"

namespace commonlib
{

namespace
{

// Stands in for the Windows root folder "c:": a folder every user may write to.
constexpr std::string_view kDefaultFolder = "/tmp";
constexpr std::size_t kValueBuffer = 276;
constexpr std::size_t kMaxFolderLength = 227;

std::mutex g_lock;

// The default into the destination; an empty text when even that does not fit.
void putDefault(std::span<char> out)
{
    if (!copyText(kDefaultFolder, out))
        out[0] = '\0';
}
char g_folder[kValueBuffer] = {}; // "" until determined

} // namespace

} // namespace commonlib

using namespace commonlib;

extern "C" int TevComGetLogOutDir(char* dest, int size)
{
    if (dest == nullptr || size <= 2)
        return TEVCOM_ERR_ARGUMENT;
    const std::span<char> out(dest, static_cast<std::size_t>(size));
    std::lock_guard guard(g_lock);
    if (g_folder[0] != '\0') {
        // The remembered folder fitted a destination once; a smaller one gets the default.
        if (copyText(g_folder, out))
            return TEVCOM_OK;
        putDefault(out);
        return out[0] != '\0' ? TEVCOM_OK : TEVCOM_ERR_BUFFER;
    }

    putDefault(out);
    char value[kValueBuffer] = {};
    const uint32_t got = pfGetProfileString(g_state.configPath[TEVCOM_INI_DIALOG], "DebugLog", "Path",
                                            std::string(kDefaultFolder).c_str(), value, sizeof value);
    std::size_t length = got;
    // A value that fills the buffer may have been cut: it is not taken.
    if (got < kValueBuffer - 1) {
        while (length > 1 && value[length - 1] == '/')
            --length;
        if (length >= 1 && length <= kMaxFolderLength && length < static_cast<std::size_t>(size)) {
            copyText(std::string_view(value, length), g_folder);
            copyText(g_folder, out);
            return TEVCOM_OK;
        }
    }
    copyText(kDefaultFolder, g_folder);
    return TEVCOM_ERR_OTHER;
}
