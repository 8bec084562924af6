/*
** exec.cpp: OD_ExecDirect. A new statement on the host's connection, handed
** back before anything runs, then the host's text executed directly: as it
** stands, or with its memo placeholders turned into streamed parameters.
*/
#include <string.h>

#include "connection/codepage.h"
#include "connection/hosttext.h"
#include "connection/connsettings.h"
#include "connection/diag.h"
#include "util/od_exports.h"
#include "statement/statement.h"
#include "connection/stmtrec.h"

SQLRETURN OD_NewStatement(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT *phstmt, SQLHSTMT *phNew)
{
    SQLRETURN rc = pCtx->pfnSQLAllocStmt(hdbc, phNew);
    if (!OD_Succeeded(rc)) {
        pCtx->nLastRet = rc;
        return rc;
    }
    /* SQL_SUCCESS_WITH_INFO made a statement too: it is the host's now, or
       nobody could ever drop it. The execution's code is what the host
       hears about afterwards. */
    *phstmt = *phNew;
    /* Without its record the statement would run without its connection's
       code page and workarounds: it is refused before anything runs, and
       stays the host's to drop. */
    if (OD_AddStmtRec(pCtx, *phNew, hdbc) == nullptr) {
        OD_KeepNoMemory(pCtx, hdbc, *phNew, "the record of the statement");
        pCtx->nLastRet = SQL_ERROR;
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

const char *OD_StatementToUtf8(OD_CONTEXT *pCtx, PLAT_TEXTCONV *pConv, SQLHDBC hdbc,
                               SQLHSTMT hstmt, const char *szSql)
{
    const size_t cch = strlen(szSql);
    char *pUtf8 = OD_ConvBuffer(pCtx, OD_UTF8_ROOM(cch));
    if (pUtf8 == nullptr) {
        OD_KeepOwnDiagnostic(pCtx, hdbc, hstmt, "HY001",
                             "[kz553odb] No memory to convert the statement's text");
        return nullptr;
    }
    if (!OD_HostToUtf8(pCtx, pConv, szSql, cch, pUtf8, OD_UTF8_ROOM(cch), hdbc, hstmt))
        return nullptr;
    return pUtf8;
}

SQLRETURN KZODB_CALL OD_ExecDirect_Core(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT *phstmt,
                                        char *szSql, const OD_MEMOPARAMS *pMemoParams)
{
    /* A statement that cannot be handed back would be lost to the host. */
    if (phstmt == nullptr || !OD_IsUsable(pCtx))
        return SQL_ERROR;

    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = OD_NewStatement(pCtx, hdbc, phstmt, &hstmt);
    if (rc != SQL_SUCCESS)
        return rc;

    /* The data source's query time-out, only when it has one; ignored by
       drivers without query time-outs, as the lock statements' is. The
       MariaDB driver's session is bounded on the server instead, from the
       connect on. */
    const OD_CONNSETTINGS *pSet = OD_FindConnSettings(pCtx, hdbc);
    if (pSet != nullptr && pSet->nQueryTimeout != OD_SETTING_ABSENT)
        pCtx->pfnSQLSetStmtOption(hstmt, SQL_QUERY_TIMEOUT, (SQLULEN)pSet->nQueryTimeout);

    /* A connection with a code page sends its text in UTF-8, from a buffer
       of the library's: the host's is not grown. */
    PLAT_TEXTCONV *pConv = pSet != nullptr ? pSet->pTextConv : nullptr;
    if (pMemoParams != nullptr && pMemoParams->nCount != 0)
        return OD_ExecMemo(pCtx, hstmt, szSql, pMemoParams, pConv, hdbc);

    const char *pszExec = szSql;
    if (pConv != nullptr) {
        pszExec = OD_StatementToUtf8(pCtx, pConv, hdbc, hstmt, szSql);
        if (pszExec == nullptr) {
            pCtx->nLastRet = SQL_ERROR;
            return SQL_ERROR;
        }
    }
    rc = pCtx->pfnSQLExecDirect(hstmt, (SQLCHAR *)pszExec, SQL_NTS);
    pCtx->nLastRet = rc;
    return rc;
}
