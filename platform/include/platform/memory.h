/* Movable memory blocks with 32-bit handles, as the system's records that
 * carry a block handle keep their sizes.  Handles come from a process-wide
 * table and are never 0. */
#ifndef PLATFORM_MEMORY_H
#define PLATFORM_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t PfMemory; /* 0 is no block */

enum {
    PF_GMEM_MOVEABLE = 0x0002,
    PF_GMEM_ZEROINIT = 0x0040,
};

PfMemory pfGlobalAlloc(uint32_t flags, size_t size); /* 0 on failure (last error 8), also above 2 GiB - 1 */
void* pfGlobalLock(PfMemory block);                  /* null for an unknown handle */
int pfGlobalUnlock(PfMemory block);                  /* 1 still locked, 0 unlocked or unknown */
size_t pfGlobalSize(PfMemory block);                 /* 0 for an unknown handle */
/* Resizes; new octets are zero with PF_GMEM_ZEROINIT.  Returns the handle
 * (unchanged) or 0 on failure, leaving the block as it was. */
PfMemory pfGlobalReAlloc(PfMemory block, size_t size, uint32_t flags);
PfMemory pfGlobalFree(PfMemory block); /* 0 done, the handle back on failure */

#ifdef __cplusplus
}
#endif
#endif
