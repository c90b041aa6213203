/* File and folder operations with Windows results: each returns 1 on success
 * and 0 on failure with the last error set (error.h), e.g.
 * PF_ERROR_FILE_NOT_FOUND, PF_ERROR_ACCESS_DENIED, PF_ERROR_DISK_FULL. */
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PF_FILE_MISSING = 0,
    PF_FILE_REGULAR = 1,
    PF_FILE_DIRECTORY = 2,
    PF_FILE_OTHER = 3,
};

/* What the path names (PF_FILE_MISSING also when it cannot be examined). */
int pfFileKind(const char* path);
/* Copies a file; with failIfExists an existing target fails with PF_ERROR_FILE_EXISTS.
 * The target is written under a temporary name and renamed, so it is never left half-written. */
int pfCopyFile(const char* from, const char* to, int failIfExists);
/* Renames; an existing target fails with PF_ERROR_ALREADY_EXISTS. */
int pfMoveFile(const char* from, const char* to);
int pfDeleteFile(const char* path);
/* Creates one folder; an existing one fails with PF_ERROR_ALREADY_EXISTS. */
int pfCreateDirectory(const char* path);
int pfRemoveDirectory(const char* path);
/* Creates a new empty file named PREFIX (first three octets) + hex number +
 * ".tmp" in the folder and writes its path into out.  1 done, 0 failed. */
int pfCreateTempFile(const char* folder, const char* prefix, char* out, size_t size);

#ifdef __cplusplus
}
#endif
#endif
