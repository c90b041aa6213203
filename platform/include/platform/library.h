/* Loading libraries by their Windows names.  "name.dll" and "name.drv" map to
 * "libname.so", "name.ds" stays "name.ds"; the file is searched in the calling
 * module's own folder, then in the install folder's library folder
 * (InstallPath + "/lib"), then by the system's rules. */
#ifndef PLATFORM_LIBRARY_H
#define PLATFORM_LIBRARY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PfLibrary* PfModule;

/* Maps a Windows library name to its Linux file name; 1 done, 0 no room. */
int pfLibraryFileName(const char* windowsName, char* out, size_t size);
/* Loads the library; null on failure (last error PF_ERROR_MOD_NOT_FOUND). */
PfModule pfLoadLibrary(const char* windowsName);
/* Null on failure (last error PF_ERROR_PROC_NOT_FOUND). */
void* pfGetProcAddress(PfModule module, const char* name);
int pfFreeLibrary(PfModule module);
/* Called by a library's constructor whose initialisation failed: the pfLoadLibrary that is loading
 * it on this thread unloads it again and fails with PF_ERROR_DLL_INIT_FAILED.  A library linked at
 * start-up has no loader to tell; it must also refuse its calls on its own. */
void pfRefuseLoad(void);
/* Copies string `id` of the module's string table into out (at most size - 1 octets, never
 * splitting a UTF-8 character, NUL-terminated) and returns the octets copied; 0 when the module
 * has no such string (last error PF_ERROR_RESOURCE_NOT_FOUND) or the arguments are unusable.  A
 * module's string table is the section ".pw_strings" of its file: records of a 32-bit id and a
 * 32-bit length (little-endian) followed by that many octets of text. */
int pfLoadString(PfModule module, uint32_t id, char* out, size_t size);
/* The full path of the module that contains the given address (for example
 * a function of the caller); 1 done, 0 failed. */
int pfGetModulePathOf(const void* address, char* out, size_t size);

#ifdef __cplusplus
}
#endif
#endif
