// Path joining and the copy rules shared by every getter that hands out a stored path.
#include <algorithm>
#include <cstring>

#include "state.h"

namespace commonlib
{

int joinPath(std::string_view folder, std::string_view name, std::span<char> dest)
{
    // Example: folder "/a/" with name "/b" has a slash on both sides, so one is dropped and the
    // result is "/a/b". Folder "/a" with name "b" has none, so one is inserted. Folder "/a" with
    // name "/b" is joined as it stands.
    const bool folderSlash = !folder.empty() && folder.back() == '/';
    const bool nameSlash = !name.empty() && name.front() == '/';
    if (folderSlash && nameSlash)
        name.remove_prefix(1);
    const bool insert = !folderSlash && !nameSlash;
    // The length leaves out the NUL, and the check below adds room for it. The check comes before
    // any byte is written, so a result that does not fit leaves dest untouched.
    const std::size_t length = folder.size() + (insert ? 1 : 0) + name.size();
    if (length + 1 > dest.size())
        return TEVCOM_ERR_BUFFER;
    char* out = std::copy(folder.begin(), folder.end(), dest.data());
    if (insert)
        *out++ = '/';
    out = std::copy(name.begin(), name.end(), out);
    *out = '\0';
    return TEVCOM_OK;
}

bool copyText(std::string_view text, std::span<char> dest)
{
    if (text.size() + 1 > dest.size())
        return false;
    std::memcpy(dest.data(), text.data(), text.size());
    dest[text.size()] = '\0';
    return true;
}

const char* handOut(const char* stored, char* dest, int size)
{
    // A null destination or a non-positive size means the caller only wants the stored pointer.
    // When dest is too small nothing is copied, and "" is returned instead of the stored text.
    if (dest == nullptr || size <= 0)
        return stored;
    if (!copyText(stored, std::span<char>(dest, static_cast<std::size_t>(size))))
        return "";
    return stored;
}

} // namespace commonlib
