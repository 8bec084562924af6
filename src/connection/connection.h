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

/* Appends "KEY=value" to a connection string of capacity cbBuf, the value
   quoted as the brace rule above OD_ConnecteODBC (kz553odb.h) says for
   any value but the data source name. Returns 0 when it does not fit (the
   buffer is then unchanged). */
int OD_AppendAttribute(char *szBuf, size_t cbBuf, const char *szPrefix, const char *szValue,
                       size_t cchValue);

/* Appends "DSN=" and the data source name, quoted as the brace rule says
   for it. Returns 0 when it does not fit (the buffer is then
   unchanged). */
int OD_AppendDataSource(char *szBuf, size_t cbBuf, const char *szDsn, size_t cchDsn);

#endif /* KZODB_CONNECTION_H */
