/* The registry stand-in: one INI-format file holds the few registry values
 * the system reads.  Each section is a key path such as
 * "HKEY_LOCAL_MACHINE\Software\Quorvin\Paperwell12"; a value is a string
 * (REG_SZ) unless written as "dword:N" (REG_DWORD, decimal or 0x hex) or
 * "multi:a|b|c" (REG_MULTI_SZ).  The file's path is fixed at build time under
 * the install prefix; PWL_REGISTRY_FILE overrides it. */
#ifndef PLATFORM_REGISTRY_H
#define PLATFORM_REGISTRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PF_REG_NONE = 0,
    PF_REG_SZ = 1,
    PF_REG_DWORD = 4,
    PF_REG_MULTI_SZ = 7,
};

/* Reads a value: type receives its type; data (may be null) receives the
 * value as Windows lays it out (NUL-terminated string; 32-bit little-endian
 * number; NUL-separated strings with a final extra NUL) and *size its length.
 * Result: 0 success, PF_ERROR_FILE_NOT_FOUND when the key or value is
 * missing, PF_ERROR_MORE_DATA when data is too small (*size says how much is
 * needed). */
uint32_t pfRegQueryValue(const char* keyPath, const char* valueName, uint32_t* type, void* data,
                         uint32_t* size);

/* Writes a value of type PF_REG_SZ, PF_REG_DWORD or PF_REG_MULTI_SZ.  0 success. */
uint32_t pfRegSetValue(const char* keyPath, const char* valueName, uint32_t type, const void* data,
                       uint32_t size);

/* The registry stand-in file in use. */
const char* pfRegistryFile(void);

#ifdef __cplusplus
}
#endif
#endif
