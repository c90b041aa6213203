// Process-wide state of the common library: folders and settings paths, filled once at load time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "commonlib.h"

namespace commonlib
{

struct LibraryState {
    char installFolder[TEVCOM_MAX_PATH + 1];
    int installLength; // 0 when no install folder was read
    char appDataFolder[TEVCOM_MAX_PATH + 1];
    char documentsFolder[TEVCOM_MAX_PATH + 1];
    char fullPath[TEVCOM_INI_USER_COUNT][TEVCOM_MAX_PATH + 1];
    char configPath[TEVCOM_INI_COUNT][TEVCOM_MAX_CONFIG_PATH + 1];
    TevComSecurityDescriptor descriptor;
    TevComSecurityAttributes attributes;
};

// Zero-initialised at compile time, so it is usable before any dynamic
// initialiser of the library has run.
extern constinit LibraryState g_state;

// A host answer that copies a folder into a buffer (pfGetAppDataFolder, pfGetDocumentsFolder).
using FolderQuery = int (*)(char*, size_t);

// Load-time initialisation of the folders and path tables (failures leave later items empty).
void initialisePaths();
void initialiseSecurityAttributes();
// Marks both logs closed (load) and closes what is open (unload).
void resetLogs();
void closeLogs();

// Joins folder and name with exactly one "/" between them into dest (NUL included).
// 0, or -9001 when the result does not fit (dest untouched).
int joinPath(std::string_view folder, std::string_view name, std::span<char> dest);

// Copies text into dest when it fits with its NUL; false (dest untouched) otherwise.
bool copyText(std::string_view text, std::span<char> dest);

// Hands out a stored string under the getters' destination rules.
const char* handOut(const char* stored, char* dest, int size);

} // namespace commonlib
