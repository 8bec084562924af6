/*
** statement.h: internal routines of the statement subsystem.
*/
#ifndef KZODB_STATEMENT_H
#define KZODB_STATEMENT_H

#include "driver/od_context.h"
#include "util/strutil.h"

/* The row text of OD_ValLineComplete: at most 32767 bytes with its
   terminator; one value is read through a window of at most 16384. */
#define OD_LINE_MAX  0x7FFF
#define OD_VALUE_MAX 0x4000

/* A new statement on the host's connection, handed back through phstmt
   (and phNew) before anything runs, with its record (stmtrec.h).
   SQL_SUCCESS_WITH_INFO counts as SQL_SUCCESS (the answer is SQL_SUCCESS);
   any other failing code is recorded in nLastRet and returned, and nothing
   is handed back. A record that cannot be made gives SQL_ERROR, with the
   handle handed back and an HY001 of the library's own kept for it. */
SQLRETURN OD_NewStatement(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT *phstmt, SQLHSTMT *phNew);

/* The memo path of OD_ExecDirect, on a statement already handed back.
   With pConv (the connection hdbc converts) the rewritten text and the
   text memos go in UTF-8. */
SQLRETURN OD_ExecMemo(OD_CONTEXT *pCtx, SQLHSTMT hstmt, char *szSql,
                      const OD_MEMOPARAMS *pMemoParams, PLAT_TEXTCONV *pConv, SQLHDBC hdbc);

/* A statement's text for a connection that converts, converted into the
   context's buffer.
   Null when it cannot be: a byte the code page does not define, or no
   memory; a diagnostic for the statement is kept, and nothing may run. */
const char *OD_StatementToUtf8(OD_CONTEXT *pCtx, PLAT_TEXTCONV *pConv, SQLHDBC hdbc,
                               SQLHSTMT hstmt, const char *szSql);

/* YYYY-MM-DD... becomes YYYYMMDD... in place, unless the context keeps the
   old date format. */
void OD_CompactDate(const OD_CONTEXT *pCtx, char *szText);

/* The locking statement of the context's DBMS family, into szOut, whose
   capacity is strlen(szSql) + 129 bytes. */
void OD_BuildLockSql(char *szOut, const char *szSql, short bLockTable, short nServerKind);
/* The lock options file of a server kind, built into szPath (OD_LOCK_PATH
   bytes) and returned; empty for other kinds. */
#define OD_LOCK_PATH 261
const char *OD_GetLockIniPath(short nServerKind, char *szPath);

typedef int (*OD_PFN_COMPARE)(const char *pText, const char *pPattern, size_t cch);
typedef int (*OD_PFN_ACCEPT)(void *pArg, const char *pText, size_t iPos);
int OD_ReplaceOccurrences(char *szText, const char *szPattern, const char *szReplace,
                          OD_PFN_COMPARE pfnCompare, OD_PFN_ACCEPT pfnAccept, void *pArg,
                          size_t cbCapacity);
int OD_AcceptFirstMatch(void *pFlag, const char *pText, size_t iPos);

#endif /* KZODB_STATEMENT_H */
