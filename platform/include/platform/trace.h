/* The protocol trace for the day a scanner misbehaves: when the environment variable PW_TRACE
 * names a file, the driver writes every mailbox message it sends and receives there and the
 * lookup service the calls it makes to other lookup managers and their answers, one line each,
 * with the time (UTC, milliseconds), the process id and the component.  Without the variable
 * nothing is written and asking costs one test of a flag. */
#ifndef PLATFORM_TRACE_H
#define PLATFORM_TRACE_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the trace is on (the variable was set when the process first asked), else 0. */
int pfTraceOn(void);
/* Appends "TIME PID COMPONENT TEXT" as one line; nothing when the trace is off. */
void pfTraceWrite(const char* component, const char* text);

#ifdef __cplusplus
}
#endif
#endif
