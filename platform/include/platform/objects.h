/* Named kernel objects shared between processes: events, mutexes, semaphores
 * and shared-memory areas.
 *
 * Names that start with "Global\" live in one machine-wide namespace usable by
 * every user; all other names live in one namespace per user, usable by that
 * user only.  An object exists while some process holds a handle to it;
 * handles die with their process, so a crashed process never leaves behind an
 * object that blocks the next start.  A mutex whose owning thread ended
 * without releasing it is handed to the next waiter as abandoned.  A null or
 * empty name makes a private object of the calling process.
 *
 * Every function sets the last error (error.h): creating an object that
 * already existed succeeds with PF_ERROR_ALREADY_EXISTS, opening a missing one
 * fails with PF_ERROR_FILE_NOT_FOUND, a name held by an object of another
 * kind fails with PF_ERROR_INVALID_HANDLE. */
#ifndef PLATFORM_OBJECTS_H
#define PLATFORM_OBJECTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PfObject* PfHandle; /* null on failure */

enum {
    PF_WAIT_OBJECT_0 = 0,
    PF_WAIT_ABANDONED = 0x80,
    PF_WAIT_TIMEOUT = 258,
    PF_WAIT_FAILED = 0xFFFFFFFFu,
};
#define PF_INFINITE 0xFFFFFFFFu
#define PF_MAX_OBJECT_NAME 259

/* Events.  alreadyExisted (may be null) receives 1 when the name existed;
 * the other arguments are then ignored, as on Windows. */
PfHandle pfCreateEvent(const char* name, int manualReset, int initialState, int* alreadyExisted);
PfHandle pfOpenEvent(const char* name);
int pfSetEvent(PfHandle event);   /* 1 done, 0 failed */
int pfResetEvent(PfHandle event); /* 1 done, 0 failed */

/* Mutexes: owned by a thread, recursive, abandoned when the owner ends. */
PfHandle pfCreateMutex(const char* name, int initialOwner, int* alreadyExisted);
PfHandle pfOpenMutex(const char* name);
int pfReleaseMutex(PfHandle mutex); /* 1 done; 0 (PF_ERROR_NOT_OWNER) when not owned */

/* Semaphores (the system uses them mostly as existence markers). */
PfHandle pfCreateSemaphore(const char* name, int32_t initialCount, int32_t maximumCount, int* alreadyExisted);
PfHandle pfOpenSemaphore(const char* name);
int pfReleaseSemaphore(PfHandle semaphore, int32_t count, int32_t* previousCount);

/* Shared-memory areas of a fixed size, zero-filled when created.  Opening an
 * existing area keeps its size; pfSharedMemorySize tells it. */
PfHandle pfCreateSharedMemory(const char* name, size_t size, int* alreadyExisted);
PfHandle pfOpenSharedMemory(const char* name);
size_t pfSharedMemorySize(PfHandle area);
void* pfMapSharedMemory(PfHandle area);   /* a read-write view; null on failure */
int pfUnmapSharedMemory(void* view);      /* 1 done, 0 not a view */

/* Waits for an event, mutex or semaphore: PF_WAIT_OBJECT_0, PF_WAIT_ABANDONED
 * (mutex taken from an ended owner), PF_WAIT_TIMEOUT or PF_WAIT_FAILED. */
uint32_t pfWaitForObject(PfHandle object, uint32_t timeoutMs);

/* Waits for any one of count objects (at most 64); the result is
 * PF_WAIT_OBJECT_0 + index, PF_WAIT_ABANDONED + index, PF_WAIT_TIMEOUT or
 * PF_WAIT_FAILED. */
uint32_t pfWaitForAnyObject(uint32_t count, const PfHandle* objects, uint32_t timeoutMs);

/* Closes a handle of any kind; the object goes when its last handle goes.
 * 1 done, 0 for a null or unknown handle. */
int pfCloseHandle(PfHandle object);

#ifdef __cplusplus
}
#endif
#endif
