/*
** trace.h: starting and stopping the call trace from inside the library.
**
** The library starts the trace itself when KZODB_TRACE names a file at
** load time (trace.cpp). These two calls are for the tests and the
** benchmarks, which switch it within one process; they must not run while
** another thread is inside an export.
*/
#ifndef KZODB_TRACE_H
#define KZODB_TRACE_H

/* Appends the lines of every export call to pszPath from now on (after
   closing any trace file already open). Returns 1, or 0 when the file
   cannot be opened or the path is null or empty: the trace is then off. */
int OD_TraceStart(const char *pszPath);

/* Turns the trace off and closes its file. */
void OD_TraceStop(void);

#endif /* KZODB_TRACE_H */
