/* Private-profile (INI) files with the semantics the system relies on:
 * case-insensitive section and key names, values trimmed of surrounding
 * blanks and one pair of enclosing quotes, defaults for what is missing,
 * integer reads, and writes that create the file, the section and the key as
 * needed and keep every other line of the file as it was (comments, order,
 * line ends).  Every read sees what any process last wrote; a write replaces
 * the file atomically, so a reader never sees half a file, and concurrent
 * writers from several processes are serialised. */
#ifndef PLATFORM_PROFILE_H
#define PLATFORM_PROFILE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the value (or the default) into out, cut to size - 1 octets without
 * splitting a UTF-8 character, and returns the number of octets copied.  A
 * null section lists the section names, a null key the keys of the section,
 * each NUL-terminated with a final extra NUL (a list that does not fit is cut
 * and the result is size - 2).  A null default counts as "". */
uint32_t pfGetProfileString(const char* file, const char* section, const char* key, const char* defaultValue,
                            char* out, uint32_t size);

/* The value read as a decimal integer with optional sign (leading digits
 * only; "12ab" gives 12, "ab" gives 0); the default when the key is missing. */
int32_t pfGetProfileInt(const char* file, const char* section, const char* key, int32_t defaultValue);

/* Writes key = value in section.  A null value deletes the key, a null key
 * deletes the section.  1 done; 0 failed (last error set, file unchanged). */
int pfWriteProfileString(const char* file, const char* section, const char* key, const char* value);

/* Makes every write so far durable on disk (a null file flushes all). 1 done. */
int pfFlushProfile(const char* file);

#ifdef __cplusplus
}
#endif
#endif
