/* What the system asks of the host: user, folders, operating-system version,
 * process identity.  Every answer that depends on the host can be overridden
 * for tests through an environment variable with the prefix "PWL_":
 *   PWL_REGISTRY_FILE   the registry stand-in file (registry.h)
 *   PWL_OBJECT_DIR      the root folder of the named-object namespaces
 *   PWL_USER_NAME       the user name ("SYSTEM" makes the process the system account)
 *   PWL_APPDATA_DIR     the application-data folder
 *   PWL_DOCUMENTS_DIR   the documents folder
 *   PWL_OS_VERSION      "PLATFORM.MAJOR.MINOR[.SERVICEPACK]", e.g. "1.4.10" or "2.5.1.2"
 *   PWL_DEBUG_INI       the debug settings file
 * Without overrides: the user of the real uid ("SYSTEM" for uid 0); the
 * application-data folder is $XDG_CONFIG_HOME or ~/.config; the documents
 * folder is XDG's documents folder (XDG_DOCUMENTS_DIR in user-dirs.dirs) or
 * ~/Documents; the version is NT 5.2 (a multi-user system that runs
 * services); the debug settings file is "Debug.ini" in the folder of the
 * registry stand-in file in use (so PWL_REGISTRY_FILE moves it too); the
 * named-object root is /dev/shm/paperwell. */
#ifndef PLATFORM_HOST_H
#define PLATFORM_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PfOsVersion {
    uint32_t platformId; /* 1 the 95/98/Me family, 2 the NT family */
    uint32_t major;
    uint32_t minor;
    uint32_t servicePackMajor;
} PfOsVersion;

void pfGetOsVersion(PfOsVersion* out);

/* Copy a NUL-terminated answer into out; 1 done, 0 when it does not fit
 * (nothing copied; last error PF_ERROR_INSUFFICIENT_BUFFER) or cannot be
 * determined. */
int pfGetUserName(char* out, size_t size);
int pfGetAppDataFolder(char* out, size_t size);
int pfGetDocumentsFolder(char* out, size_t size);

/* 1 when the process runs as the system account (user "SYSTEM"). */
int pfIsSystemAccount(void);

/* The debug settings file (stands in for the root folder's Debug.ini). */
const char* pfDebugIniPath(void);

uint32_t pfGetCurrentProcessId(void);

#ifdef __cplusplus
}
#endif
#endif
