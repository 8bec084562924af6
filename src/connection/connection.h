/*
** connection.h: internal routines of the connection subsystem.
*/
#ifndef KZODB_CONNECTION_H
#define KZODB_CONNECTION_H

#include <stddef.h>

#include "connection/diag.h"
#include "driver/od_context.h"

/* 1 when the data source's settings ask for dates as the driver gives
   them ("OLDDATEFORMAT" not beginning with an upper-case N), else 0. */
int OD_ReadOldDateFormat(const char *szDataSource);

/* The DBMS family (OD_SERVER_...) from a DBMS name; upper-cases the name
   in place. */
short OD_ServerKindOf(char *szDbmsName);

/* Appends "KEY=value" to a connection string of capacity cbBuf, quoting the
   value in braces (each "}" doubled) when it could otherwise end the
   attribute or add another one: when it holds ";", "{" or "}", or begins or
   ends with a blank. Returns 0 when it does not fit (the buffer is then
   unchanged). */
int OD_AppendAttribute(char *szBuf, size_t cbBuf, const char *szPrefix, const char *szValue,
                       size_t cchValue);

/* Appends "DSN=" and the data source name as it stands, in braces (each
   "}" doubled) only when it holds ";". Returns 0 when it does not fit
   (the buffer is then unchanged). */
int OD_AppendDataSource(char *szBuf, size_t cbBuf, const char *szDsn, size_t cchDsn);

#endif /* KZODB_CONNECTION_H */
