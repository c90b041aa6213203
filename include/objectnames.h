/* Names of the kernel objects that the lookup service shares with its local
 * clients, and the one rule that turns a base name into an object name.
 *
 * In service mode every name lives in the machine-wide namespace ("Global\"
 * prefix); in program mode it lives in the user's namespace.  A per-process
 * name appends "-" and the process id in decimal from its low 16 bits. */
#ifndef OBJECTNAMES_H
#define OBJECTNAMES_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#define SLM_STARTED_EVENT "Talquor-PAPERWELL-SlmdStartedEvent"    /* signalled while the service runs */
#define SLM_REBOOT_EVENT "Talquor-PAPERWELL-RpcRebootEvent"       /* re-create the local API on a new port */
#define SLM_PORT_AREA "Talquor-PAPERWELL-SlmAPIPortFileMap"       /* 2 octets: the local API's TCP port */
#define SLM_TRANSFER_EVENT "Talquor-PAPERWELL-TransferDataEvent"  /* + pid: a transfer record is ready */
#define SLM_TRANSFER_AREA "Talquor-PAPERWELL-TransferDataFileMap" /* + pid: the transfer record */
#define SLM_TRANSFER_READ_EVENT                                                                              \
    "Talquor-PAPERWELL-TransferDataReadEvent" /* + pid: ours: the record was taken */
#define SLM_ERROR_AREA "TEV_SLMERROR"         /* 4 octets: error class; + pid per client */

/* Formats base (with pid when pid != 0) into out for the given mode.  Returns
 * 1 when the whole name fitted, 0 otherwise (out then holds a cut name). */
static inline int slmObjectName(char* out, size_t size, const char* base, int serviceMode, uint32_t pid)
{
    int n;
    if (pid != 0)
        n = snprintf(out, size, serviceMode ? "Global\\%s-%hu" : "%s-%hu", base, (unsigned short)pid);
    else
        n = snprintf(out, size, serviceMode ? "Global\\%s" : "%s", base);
    return n >= 0 && (size_t)n < size;
}

#endif
