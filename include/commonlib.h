/* Public C interface of the common function library (libcommonlib.so): install and
 * per-user folders, settings files, the normal and abnormal logs, start-up locks
 * and the collaboration objects shared with a companion program.
 *
 * Every function is safe to call from any program of the system; none throws,
 * none shows a message.  Integer results are 0 for success or one of the
 * negative TEVCOM_* codes below unless a function says otherwise.  Paths are
 * POSIX paths in UTF-8. */
#ifndef COMMONLIB_H
#define COMMONLIB_H

#include <stddef.h>
#include <stdint.h>

#include "platform/objects.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TEVCOM_API __attribute__((visibility("default")))

/* ===================================================================== */
/* Result codes                                                           */
/* ===================================================================== */

enum {
    TEVCOM_OK = 0,
    TEVCOM_ERR_MEMORY = -1,       /* out of memory (Windows errors 8, 1130, 1450) */
    TEVCOM_ERR_DISK_FULL = -2,    /* disk full (Windows error 112) */
    TEVCOM_ERR_NO_INSTALL = -3,   /* no install folder, or a registry value missing or of the wrong type */
    TEVCOM_ERR_FILE = -4,         /* file error */
    TEVCOM_ERR_BUSY = -5,         /* another instance holds the lock, or a conflicting program runs */
    TEVCOM_ERR_ACCESS = -6,       /* access denied while creating a machine-wide object */
    TEVCOM_ERR_SHELL_FOLDER = -7, /* a per-user folder cannot be resolved */
    TEVCOM_ERR_ARGUMENT = -9000,  /* bad argument, or nothing to release */
    TEVCOM_ERR_BUFFER = -9001,    /* destination buffer too small */
    TEVCOM_ERR_OTHER = -9999,     /* any other failure */
};

/* ===================================================================== */
/* Sizes, settings files and codes                                        */
/* ===================================================================== */

enum {
    TEVCOM_MAX_PATH = 260,        /* path capacity without the NUL */
    TEVCOM_MAX_CONFIG_PATH = 275, /* capacity of an install-folder settings path without the NUL */
};

/* Settings files by index.  Indexes 0-5 have a per-user copy (made from the
 * template "*.IN_" / "*.tx_" of the install folder); index 6 exists in the
 * install folder only. */
enum {
    TEVCOM_INI_DIALOG = 0,          /* "QVNDLG12.ini": dialog and common settings, logs, time-outs */
    TEVCOM_INI_CAPABILITY = 1,      /* "QVN1CP12.ini": TWAIN capability file */
    TEVCOM_INI_VALUE_TABLE = 2,     /* "QVN2CP12.ini": TWAIN value table */
    TEVCOM_INI_HOST_INFO = 3,       /* "QvnHInfo.txt": registered scanners */
    TEVCOM_INI_UTILITY = 4,         /* "QVNUTL12.ini": viewer settings */
    TEVCOM_INI_DEVICE = 5,          /* "QVNDEV12.ini": device-type settings */
    TEVCOM_INI_FOLDER_REGISTRY = 6, /* "QvnLci12.ini": per-user data folders (install folder only) */
    TEVCOM_INI_USER_COUNT = 6,
    TEVCOM_INI_COUNT = 7,
};

/* Operating-system codes of TevComGetOsVersion; bit 0x10 marks the NT family. */
enum {
    TEVCOM_OS_WIN95 = 2,
    TEVCOM_OS_WIN98 = 3,
    TEVCOM_OS_WINME = 4,
    TEVCOM_OS_NT_FAMILY = 0x10,
    TEVCOM_OS_NT4_WORKSTATION = 18,
    TEVCOM_OS_NT4_SERVER = 19,
    TEVCOM_OS_NT4_TERMINAL_SERVER = 20,
    TEVCOM_OS_W2K_WORKSTATION = 21,
    TEVCOM_OS_W2K_SERVER = 22,
    TEVCOM_OS_XP = 23, /* also every version not listed */
    TEVCOM_OS_SERVER_2003 = 24,
    TEVCOM_OS_VISTA = 25,
};

/* Install modes of the lookup service (TevComGetInstallModeOfSlmd). */
enum {
    TEVCOM_SLMD_PROGRAM_MODE = 0,
    TEVCOM_SLMD_SERVICE_MODE = 1,
};

/* ===================================================================== */
/* Records                                                                */
/* ===================================================================== */

/* File version record, 1,696 bytes; every field NUL-terminated. */
typedef struct TevComFileVersionInfo {
    char FileDescription[260];
    char FileVersion[68];
    char ProductVersion[68];
    char LegalCopyright[260];
    char CompanyName[260];
    char OriginalFilename[260];
    char ProductName[260];
    char InternalName[260];
} TevComFileVersionInfo;

/* What the default security descriptor says: machine-wide objects are open to
 * every user (a present but empty access list).  On this system the platform
 * layer gives machine-wide named objects exactly that access, so the record is
 * informational: it tells callers what the library's objects allow. */
typedef struct TevComSecurityDescriptor {
    uint8_t revision;      /* 1 */
    uint8_t daclPresent;   /* 1 */
    uint8_t daclDefaulted; /* 0 */
    uint8_t reserved;
    const void* dacl; /* null: access for everyone */
} TevComSecurityDescriptor;

/* Default security attributes (12 octets on Windows; the pointer
 * is native-sized here). */
typedef struct TevComSecurityAttributes {
    uint32_t nLength; /* sizeof(TevComSecurityAttributes) */
    TevComSecurityDescriptor* lpSecurityDescriptor;
    int32_t bInheritHandle; /* 0 */
} TevComSecurityAttributes;

/* Which window a program started by the companion program shows first, and
 * what it does when it ends; the values belong to the reading programs. */
typedef int32_t TevComStartWindowId;
typedef int32_t TevComEndOption;

/* Sharing-info record of the collaboration hand-over: 384 bytes, little-endian,
 * strings NUL-terminated.  Lives in shared memory; the companion program fills
 * it before it signals or starts the reader. */
typedef struct TevComSharingInfo {
    char szIPAddress[32]; /* device's IPv4 address, dotted */
    char szDeviceDisplayName[256];
    uint32_t uiBoxID;       /* mailbox number */
    int32_t bSaveBoxPasswd; /* remember the mailbox password */
    char szBoxPasswd[64];
    int32_t rectWindow[4]; /* left, top, right, bottom in screen coordinates */
    TevComStartWindowId ePwu2StartWndID;
    TevComEndOption ePwu2EndOption;
} TevComSharingInfo;

/* ===================================================================== */
/* Paths and settings files                                               */
/* ===================================================================== */

/* Copies the install folder (registry value InstallPath, no trailing "/") into
 * dest.  0; -3 no install folder; -9001 size below its length + 1 (nothing
 * written); -9000 null dest. */
TEVCOM_API int TevComGetInstallPath(char* dest, int size);

/* Per-user path of settings file index 0-5.  Returns the library's own copy
 * (valid while the library is loaded), or "" for a bad index.  When dest is
 * non-null and size positive, the path is copied when it fits with its NUL;
 * otherwise nothing is copied and "" is returned. */
TEVCOM_API const char* TevComGetFullPathFileName(int index, char* dest, int size);

/* 1 when a file and a folder can be created and removed in folder; 0 not. */
TEVCOM_API int TevComIsWritablePath(const char* folder);

/* The operating-system code (TEVCOM_OS_*), computed once per process; the
 * [Debug] OsVersion key of the debug settings file replaces it when present. */
TEVCOM_API int TevComGetOsVersion(void);

/* Fills info from the version sidecar of file: the INI file "<file>.version",
 * whose [VarFileInfo] Translation names the language and code page ("0409 04B0")
 * and whose section "StringFileInfo\<LLLLCCCC>" holds the eight keys.  Missing
 * keys leave their fields empty.  0; -1; -9999 no sidecar or no translation;
 * -9000 null argument. */
TEVCOM_API int TevComGetFileVersionInfo(const char* file, TevComFileVersionInfo* info);

/* Compares dotted version strings part by part as numbers (missing parts are
 * 0): -1 a older, 0 equal, 1 a newer.  Null counts as "". */
TEVCOM_API int TevComCompStrVersion(const char* a, const char* b);

/* Counts the lines of a text file; a line longer than 4,095 characters counts
 * once per started 4,095-character part.  0; -1; -4; -9000 null argument. */
TEVCOM_API int TevComGetTextFileLines(const char* file, int* lines);

/* The per-user data folder (the install folder when per-user folders are not
 * referenced); destination rules as TevComGetFullPathFileName. */
TEVCOM_API const char* TevComGetApplicationDataPath(char* dest, int size);

/* The documents folder; destination rules as TevComGetFullPathFileName. */
TEVCOM_API const char* TevComGetMyDocumentsPath(char* dest, int size);

/* Brings the per-user copies of settings files 0 and 5 up to the install
 * folder's templates (keeping the user's values of file 0) and registers the
 * per-user data folder.  0 or the first failure's result code. */
TEVCOM_API int TevComCopyIniFileForMbxLibToAppDataFolder(void);

/* Everything TevComCopyIniFileForMbxLibToAppDataFolder does, then creates the
 * documents folder and brings files 4, 1, 2 and 3 up to date (keeping the
 * user's values of file 4).  0 or the first failure's result code. */
TEVCOM_API int TevComCopyIniFileToAppDataFolder(void);

/* Install mode of the lookup service: 1 service mode, 0 program mode, -3 the
 * registry value SlmdInstalledMode is missing (only asked on server codes). */
TEVCOM_API int TevComGetInstallModeOfSlmd(void);

/* 1 when per-user folders are used (NT family and not the system account). */
TEVCOM_API int TevComGetReferenceFolder(void);

/* Copies the library's default security attributes into out when non-null;
 * returns the library's own record. */
TEVCOM_API TevComSecurityAttributes* TevComGetDefSecurityAttributes(TevComSecurityAttributes* out);

/* Copies src into dest (size octets), replacing each LF that is not preceded
 * by CR with the first two characters of lineEnd; CR LF stays.  dest is always
 * NUL-terminated; what does not fit is dropped without splitting a character or
 * a line end.  0; -9000 null argument or size below 1. */
TEVCOM_API int TevComReplaceLFOfString(const char* src, const char* lineEnd, char* dest, int size);

/* 1 when a firewall would block the system's exceptions; always 0 here. */
TEVCOM_API int TevComShowWarningForWFWExceptions(void);

/* Install-folder path of settings file index 0-6, or "" for a bad index. */
TEVCOM_API const char* TevComGetConfigPathWithInstDir(int index);

/* Cuts trailing white space (UTF-8 aware) in place; returns s (null for null). */
TEVCOM_API char* TevComStrTrimRight(char* s);

/* ===================================================================== */
/* Logs                                                                   */
/* ===================================================================== */

/* Appends one line (optional "MM/DD hh:mm:ss.mmm" time stamp, the formatted
 * message of at most 1,023 octets, CR LF) to "QvnNml12.log" / "QvnAbn12.log" in
 * the per-user data folder, rotating it into "*.bak" at [NormalLog] /
 * [AbnormalLog] LogMaxSize.  0 written or log switched off; -9001 a log path
 * does not fit; -3 no per-user data folder; -1 / -2 / -4 file errors. */
TEVCOM_API int TevComPutNormalLog(int timeStamp, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
TEVCOM_API int TevComPutAbnormalLog(int timeStamp, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/* Folder for diagnostic files: [DebugLog] Path of the install folder's
 * "QVNDLG12.ini", else "/tmp".  0; -9000 null dest or size 2 or less; -9999
 * the configured folder is unusable (dest then holds "/tmp"). */
TEVCOM_API int TevComGetLogOutDir(char* dest, int size);

/* ===================================================================== */
/* Process coordination                                                   */
/* ===================================================================== */

/* Takes the machine-wide start-up lock.  0 locked (also when this process
 * holds it already); -5 another holder, a same-user lock watching it, or a
 * "VANT_SLMD" window exists; -1 the mutex cannot be created. */
TEVCOM_API int TevComBootLock(void);
/* 0; -9000 when not held. */
TEVCOM_API int TevComBootUnlock(void);

/* Takes the per-logon start-up lock, only while no process holds the boot lock,
 * and keeps a handle on the boot mutex so that TevComBootLock fails meanwhile.
 * 0; -5 busy; -6 no permission for machine-wide objects; -1; -9999. */
TEVCOM_API int TevComSameUserBootLock(void);
/* 0; -9000 when not held. */
TEVCOM_API int TevComSameUserBootUnlock(void);

/* Creates or opens the named mutex and waits for it up to timeoutMs.  0 taken
 * (handle stored in *holder); -9000 null or empty name or null holder; -9999
 * not taken in time (*holder cleared); -1; -6. */
TEVCOM_API int TevComKeepExcludingOther(const char* name, uint32_t timeoutMs, PfHandle* holder);
/* Releases and closes a mutex taken by TevComKeepExcludingOther.  0; -9000 null. */
TEVCOM_API int TevComAdmitAnother(PfHandle mutex);

/* Collaboration objects of the companion program, numbered n.  The create and
 * open functions return 1 when a handle was obtained, 0 otherwise (also for a
 * null output pointer); on 0 the outputs are cleared. */
TEVCOM_API int CreateCollaborationEvent(PfHandle* event, int n);
TEVCOM_API int OpenCollaborationEvent(PfHandle* event, int n);
TEVCOM_API void CloseCollaborationEvent(PfHandle handle);
TEVCOM_API int CreateCollaborationProcessIdMap(PfHandle* map, uint32_t processId);
TEVCOM_API int GetCollaborationProcessId(uint32_t* processId);
TEVCOM_API void CloseCollaborationProcessIdMap(PfHandle handle);
TEVCOM_API int CreateCollaborationSharingInfo(PfHandle* area, TevComSharingInfo** record, int n);
TEVCOM_API int OpenCollaborationSharingInfo(PfHandle* area, TevComSharingInfo** record, int n);
/* Unmaps record and closes area; either may be null. */
TEVCOM_API void CloseCollaborationSharingInfo(PfHandle area, TevComSharingInfo* record);

#ifdef __cplusplus
}
#endif
#endif
