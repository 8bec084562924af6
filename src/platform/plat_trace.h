/*
** plat_trace.h: what the call trace needs of the operating system.
**
** An append-only file that takes each line in one write, the trace
** setting of the environment, and the stamp that starts a line (local
** time to the microsecond where the system has it, process and thread).
** The build picks posix/trace_posix.cpp or win/trace_win.cpp.
*/
#ifndef KZODB_PLAT_TRACE_H
#define KZODB_PLAT_TRACE_H

#include <stddef.h>

typedef void *PLAT_TRACEFILE; /* an open trace file, null for none */

/* The value of an environment variable, or null when it is not set. */
const char *Plat_TraceSetting(const char *pszName);

/* Opens pszPath for appending, creating it (owner read and write only)
   when it does not exist. Null when it cannot be opened. */
PLAT_TRACEFILE Plat_TraceOpen(const char *pszPath);

/* Appends cb bytes in a single write, so that lines of several threads or
   processes never interleave. Failures are ignored: the trace has nowhere
   to report them, and the host's call must not suffer for them. */
void Plat_TraceWrite(PLAT_TRACEFILE hFile, const char *pBuf, size_t cb);

void Plat_TraceClose(PLAT_TRACEFILE hFile);

/* Writes "YYYY-MM-DD hh:mm:ss.uuuuuu PID.TID" and returns its length
   (0 when cbBuf is too small; 48 bytes always do). */
size_t Plat_TraceStamp(char *pszBuf, size_t cbBuf);

#endif /* KZODB_PLAT_TRACE_H */
