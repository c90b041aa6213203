/* Thread message queues and windows as message targets.
 *
 * Each thread has one queue.  A window is a message target with a procedure
 * and an owner thread: messages posted to it from any thread are taken from
 * the owner's queue with pfGetMessage or pfPeekMessage and handed to the
 * procedure with pfDispatchMessage.  Timers post PF_WM_TIMER to their window.
 * A window created with PF_WINDOW_REGISTERED is also entered in the
 * cross-process window registry (windows.h) under its class and title. */
#ifndef PLATFORM_MESSAGES_H
#define PLATFORM_MESSAGES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t PfWindow; /* 0 is no window */

enum {
    PF_WM_NULL = 0x0000,
    PF_WM_CREATE = 0x0001,
    PF_WM_DESTROY = 0x0002,
    PF_WM_CLOSE = 0x0010,
    PF_WM_QUIT = 0x0012,
    PF_WM_ACTIVATE = 0x0006, /* "bring to the foreground" request from another process */
    PF_WM_TIMER = 0x0113,
    PF_WM_USER = 0x0400,
};

enum {
    PF_WINDOW_REGISTERED = 1, /* visible to pfFindWindow in other processes */
};

typedef intptr_t (*PfWindowProc)(PfWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

typedef struct PfMessage {
    PfWindow window; /* 0 for a thread message */
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    uint32_t time; /* tick count when posted */
} PfMessage;

/* Creates a window owned by the calling thread; its procedure receives
 * PF_WM_CREATE before this returns and refuses the window by answering -1
 * (the window then gets PF_WM_DESTROY and is gone).  0 on failure. */
PfWindow pfCreateWindow(const char* className, const char* title, PfWindowProc proc, void* userData,
                        uint32_t flags);
/* Sends PF_WM_DESTROY, kills its timers, drops its queued messages and leaves
 * the registry.  1 done, 0 unknown window or not the owner thread. */
int pfDestroyWindow(PfWindow window);
int pfIsWindow(PfWindow window);
/* Finds a window of the calling process by class and/or title (a null argument
 * matches any; exact comparison), registered or not: the oldest match, or 0. */
PfWindow pfFindLocalWindow(const char* className, const char* title);
void* pfGetWindowUserData(PfWindow window);
void pfSetWindowUserData(PfWindow window, void* userData);

/* Queues a message for the window's owner thread; safe from any thread.
 * 1 done, 0 unknown window. */
int pfPostMessage(PfWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
/* Queues a thread message (window 0) for a thread of this process. */
int pfPostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
/* Calls the window's procedure and returns its result: directly on the owner
 * thread, otherwise by queuing it to the owner and waiting for the result. */
intptr_t pfSendMessage(PfWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);

/* Waits for a message of the calling thread (window filter 0 = any; range
 * 0,0 = any).  Messages that other threads send are handled while it waits.
 * Order: posted messages, then the quit (only without a window filter), then
 * due timers.  Result: 1 a message, 0 PF_WM_QUIT was taken, -1 error. */
int pfGetMessage(PfMessage* msg, PfWindow filter, uint32_t first, uint32_t last);
/* Like pfGetMessage without waiting: 1 a message (removed when remove != 0), 0 none. */
int pfPeekMessage(PfMessage* msg, PfWindow filter, uint32_t first, uint32_t last, int remove);
/* Waits until a message arrives in the calling thread's queue or the time-out
 * passes: 1 a message is there, 0 time-out. */
int pfWaitMessage(uint32_t timeoutMs);
/* Hands the message to its window's procedure (timers too); 0 for thread messages. */
intptr_t pfDispatchMessage(const PfMessage* msg);
/* Queues PF_WM_QUIT with the exit code for the calling thread. */
void pfPostQuitMessage(int exitCode);

/* Timers: PF_WM_TIMER with wParam = id, every interval, until killed.  Setting
 * an existing id restarts it.  Result: the id, or 0 on failure. */
uint32_t pfSetTimer(PfWindow window, uint32_t id, uint32_t intervalMs);
int pfKillTimer(PfWindow window, uint32_t id);

/* Message filters of the calling thread (the "dialog message" step): a filter
 * returns non-zero when it consumed the message.  pfFilterMessage runs the
 * thread's filters in registration order and returns 1 when one consumed it. */
typedef int (*PfMessageFilter)(const PfMessage* msg, void* context);
int pfRegisterMessageFilter(PfMessageFilter filter, void* context);
int pfUnregisterMessageFilter(PfMessageFilter filter, void* context);
int pfFilterMessage(const PfMessage* msg);

/* A thread that also runs another event loop (Qt) registers a pump: while
 * pfGetMessage or pfWaitMessage wait on that thread they call the pump in
 * slices, each told how long it may take at most, so the other loop's events
 * keep flowing.  A null pump removes it. */
typedef void (*PfPump)(void* context, uint32_t maxWaitMs);
void pfSetThreadPump(PfPump pump, void* context);

uint32_t pfGetCurrentThreadId(void);
uint32_t pfGetTickCount(void); /* milliseconds since an arbitrary start, wraps */

#ifdef __cplusplus
}
#endif
#endif
