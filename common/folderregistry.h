// Registration of per-user data folders in the install folder's "QvnLci12.ini".
#pragma once

#include <string_view>

namespace commonlib
{

// Adds an empty section named by folder unless one exists (names compare case-insensitively).
// Failures are not reported: an unregistered folder only misses a later clean-up.
void registerUserFolder(std::string_view folder);

} // namespace commonlib
