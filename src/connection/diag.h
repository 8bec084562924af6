/*
** diag.h: the diagnostic record the driver keeps in the context for the
** host's next OD_bInfoGene (OD_KEPTDIAG, the context's field kept).
**
** A record is kept when the host could not read it from the Driver Manager
** itself: the first record of a failed SQLDriverConnect (the "IM001" check
** has taken it), of a catalog list's statement (dropped before the host
** can ask), or one of the driver's own, for a failure no ODBC call made
** (no memory, a code page the driver does not serve, a byte the code page
** does not define). Every writer of the record goes through this file; the
** one other, the door of every export (OD_IsUsable), only drops it.
*/
#ifndef KZODB_DIAG_H
#define KZODB_DIAG_H

#include "driver/od_context.h"

/* Reads the first diagnostic record of hstmt (of hdbc when hstmt is null)
   and keeps it for the next OD_bInfoGene about hdbc: for a handle that is
   about to go (a dropped statement) or whose record is read before the host
   can ask (the "IM001" check of a connection string). Returns the code of
   SQLError; nothing is kept unless it succeeded. */
SQLRETURN OD_KeepDiagnostic(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt);

/* Keeps a diagnostic of the driver's own for the next OD_bInfoGene about
   the connection (hstmt null) or the statement. The message is ASCII, or
   UTF-8 on a connection that converts, and starts with "[kz553odb]". */
void OD_KeepOwnDiagnostic(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt, const char *szState,
                          const char *szMsg);

/* The driver's own HY001, "[kz553odb] No memory for " and what went
   without: for a failure of memory the host is told of in nLastRet. */
void OD_KeepNoMemory(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt, const char *pszWhat);

/* Gives the kept record up. */
void OD_DropDiagnostic(OD_CONTEXT *pCtx);

/* The kept record, for OD_bInfoGene about hdbc and hstmt: a statement's
   record for that statement only, a connection's for that connection with
   no statement. Null when none is kept or it belongs elsewhere; dropped
   in every case, so it goes out once. */
const OD_KEPTDIAG *OD_TakeDiagnostic(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt);

/* The SQLSTATE of the kept record, null when none is kept; the record
   stays. */
const char *OD_KeptState(const OD_CONTEXT *pCtx);

#endif /* KZODB_DIAG_H */
