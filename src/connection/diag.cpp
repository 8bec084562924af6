/*
** diag.cpp: keeping, keeping one's own and dropping the diagnostic record
** of the context (diag.h).
*/
#include <string.h>

#include "connection/diag.h"
#include "util/strutil.h"

SQLRETURN OD_KeepDiagnostic(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt)
{
    OD_KEPTDIAG *pKept = &pCtx->kept;
    SQLINTEGER nNative = 0;
    SQLSMALLINT cbMsg = 0;
    // SQLError writes straight into the kept record, so a record kept earlier may already be
    // overwritten by the time the code is checked.
    SQLRETURN rc = pCtx->pfnSQLError(pCtx->hEnv, hdbc, hstmt, (SQLCHAR *)pKept->szState,
                                     &nNative, (SQLCHAR *)pKept->szMsg, sizeof pKept->szMsg,
                                     &cbMsg);
    // Lowered before the failure return, so that texts the call left old or half written are not
    // handed out as a record.
    pKept->bKept = 0;
    if (!OD_Succeeded(rc))
        return rc;
    /* A driver is trusted with neither terminator. */
    pKept->szState[sizeof pKept->szState - 1] = '\0';
    pKept->szMsg[sizeof pKept->szMsg - 1] = '\0';
    pKept->hdbc = hdbc;
    // Null even when the record was read from a statement: OD_TakeDiagnostic then matches it on
    // hdbc, which outlives the statement.
    pKept->hstmt = SQL_NULL_HSTMT;
    pKept->bKept = 1;
    return rc;
}

void OD_KeepOwnDiagnostic(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt, const char *szState,
                          const char *szMsg)
{
    OD_KEPTDIAG *pKept = &pCtx->kept;
    OD_CopyText(pKept->szState, sizeof pKept->szState, szState);
    OD_CopyText(pKept->szMsg, sizeof pKept->szMsg, szMsg);
    pKept->hdbc = hdbc;
    pKept->hstmt = hstmt;
    pKept->bKept = 1;
}

void OD_KeepNoMemory(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt, const char *pszWhat)
{
    char szMsg[128];
    Plat_Format(szMsg, sizeof szMsg, "[kz553odb] No memory for %s", pszWhat);
    OD_KeepOwnDiagnostic(pCtx, hdbc, hstmt, "HY001", szMsg);
}

void OD_DropDiagnostic(OD_CONTEXT *pCtx)
{
    pCtx->kept.bKept = 0;
}

const OD_KEPTDIAG *OD_TakeDiagnostic(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt)
{
    const OD_KEPTDIAG *pKept = &pCtx->kept;
    // A statement's record is matched on hstmt alone, so hdbc may be anything, null included; a
    // connection's needs the same hdbc and a null hstmt.
    bool bMatch = pKept->bKept != 0 && (pKept->hstmt != SQL_NULL_HSTMT
                                            ? hstmt == pKept->hstmt
                                            : pKept->hdbc == hdbc && hstmt == SQL_NULL_HSTMT);
    // Only the flag goes down. The texts stay in the context, so the pointer returned reads them
    // until the next record is written there.
    pCtx->kept.bKept = 0;
    return bMatch ? pKept : nullptr;
}

const char *OD_KeptState(const OD_CONTEXT *pCtx)
{
    return pCtx->kept.bKept ? pCtx->kept.szState : nullptr;
}
