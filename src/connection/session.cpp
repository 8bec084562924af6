/*
** session.cpp: the life of a connection after OD_ConnecteODBC: its end
** (OD_Disconnect), the diagnostics of the last failure (OD_bInfoGene) and
** transactions (OD_Transaction), which switch autocommit off and on around
** SQLTransact.
*/
#include <string.h>

#include "connection/codepage.h"
#include "connection/hosttext.h"
#include "connection/connsettings.h"
#include "connection/diag.h"
#include "driver/od_context.h"
#include "exports/od_exports.h"
#include "statement/stmtrec.h"
#include "util/strutil.h"

SQLRETURN KZODB_CALL OD_Disconnect_Core(OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    if (!OD_IsUsable(pCtx))
        return SQL_ERROR;
    pCtx->nLastRet = pCtx->pfnSQLDisconnect(hdbc);
    /* A handle whose connection failed is freed the same way. */
    pCtx->nLastRet = pCtx->pfnSQLFreeConnect(hdbc);
    /* A handle SQLFreeConnect refused (still connected) stays valid, and
       keeps its settings; any other answer means it is gone, and a later
       connection may get its value. */
    if (pCtx->nLastRet != SQL_ERROR) {
        OD_DropConnStmtRecs(pCtx, hdbc);
        OD_DropConnSettings(pCtx, hdbc);
    }
    return pCtx->nLastRet;
}

static void OD_NoDiagnostic(char *szSqlState, char *szErrorMsg)
{
    memcpy(szSqlState, "00000", 6);
    szErrorMsg[0] = '\0';
}

/* SQLError for a connection that converts: the message is read into the
   conversion buffer, with room for 511 characters of the host's, and
   comes out in the host's code page, cut at a character. */
static OD_BOOL OD_ErrorConverted(OD_CONTEXT *pCtx, PLAT_TEXTCONV *pConv, SQLHDBC hdbc,
                                 SQLHSTMT hstmt, char *szSqlState, char *szErrorMsg)
{
    const size_t cbRead = OD_READ_ROOM(OD_ERRMSG_MAX - 1);
    char *pMsg = OD_ConvBuffer(pCtx, cbRead);
    if (pMsg == nullptr) {
        /* The failure is there all the same: the host hears why it cannot
           read it, in ASCII, which every code page served holds. */
        memcpy(szSqlState, "HY001", 6);
        OD_CopyText(szErrorMsg, OD_ERRMSG_MAX,
                    "[kz553odb] No memory to convert the diagnostic");
        return 1;
    }
    pMsg[0] = '\0';
    SQLINTEGER nNative = 0;
    SQLSMALLINT cbMsg = 0;
    SQLRETURN rc = pCtx->pfnSQLError(pCtx->hEnv, hdbc, hstmt, (SQLCHAR *)szSqlState, &nNative,
                                     (SQLCHAR *)pMsg, (SQLSMALLINT)cbRead, &cbMsg);
    if (rc == SQL_INVALID_HANDLE || rc == SQL_ERROR || rc == SQL_NO_DATA_FOUND) {
        OD_NoDiagnostic(szSqlState, szErrorMsg);
        return 1;
    }
    pMsg[cbRead - 1] = '\0';
    bool bInfo = false;
    OD_Utf8ToHost(pConv, pMsg, strlen(pMsg), rc == SQL_SUCCESS_WITH_INFO, szErrorMsg,
                  OD_ERRMSG_MAX, &bInfo);
    return 1;
}

OD_BOOL KZODB_CALL OD_bInfoGene_Core(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt,
                                     char *szSqlState, char *szErrorMsg)
{
    /* Checked first: a refused call must leave a kept record in place. */
    if (szSqlState == nullptr || szErrorMsg == nullptr || !OD_IsLoaded(pCtx))
        return 0;
    /* The record a failed connection or catalog list kept goes out once,
       ahead of the Driver Manager's, when the host asks about that
       connection straight after the failure: that is where the host looks
       for it (and where SQLError finds a connection's). Whatever
       this call reports, the record is gone afterwards, as after any other
       export (OD_IsUsable). */
    const OD_KEPTDIAG *pKept = OD_TakeDiagnostic(pCtx, hdbc, hstmt);

    /* After SQL_SUCCESS_WITH_INFO nothing is asked either: the host hears
       only of failures. */
    if (OD_Succeeded(pCtx->nLastRet)) {
        OD_NoDiagnostic(szSqlState, szErrorMsg);
        return 1;
    }
    /* A connection that converts its text gets the message in its code
       page; the SQLSTATE is ASCII. */
    PLAT_TEXTCONV *pConv = OD_StmtTextConv(pCtx, hstmt);
    if (pConv == nullptr)
        pConv = OD_ConnTextConv(pCtx, hdbc);
    if (pKept != nullptr) {
        memcpy(szSqlState, pKept->szState, sizeof pKept->szState);
        if (pConv != nullptr) {
            bool bInfo = false;
            OD_Utf8ToHost(pConv, pKept->szMsg, strlen(pKept->szMsg), false, szErrorMsg,
                          OD_ERRMSG_MAX, &bInfo);
        } else {
            memcpy(szErrorMsg, pKept->szMsg, strlen(pKept->szMsg) + 1);
        }
        return 1;
    }
    SQLINTEGER nNative = 0;
    SQLSMALLINT cbMsg = 0;
    if (pConv != nullptr)
        return OD_ErrorConverted(pCtx, pConv, hdbc, hstmt, szSqlState, szErrorMsg);
    SQLRETURN rc = pCtx->pfnSQLError(pCtx->hEnv, hdbc, hstmt, (SQLCHAR *)szSqlState, &nNative,
                                     (SQLCHAR *)szErrorMsg, OD_ERRMSG_MAX, &cbMsg);
    if (rc == SQL_INVALID_HANDLE || rc == SQL_ERROR || rc == SQL_NO_DATA_FOUND)
        OD_NoDiagnostic(szSqlState, szErrorMsg);
    return 1;
}

SQLRETURN KZODB_CALL OD_Transaction_Core(OD_CONTEXT *pCtx, SQLHDBC hdbc, short nType)
{
    if (!OD_IsUsable(pCtx))
        return SQL_ERROR;
    switch (nType) {
    case OD_TRANS_BEGIN:
        pCtx->nLastRet = pCtx->pfnSQLSetConnectOption(hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
        break;
    case OD_TRANS_COMMIT:
        pCtx->nLastRet = pCtx->pfnSQLTransact(pCtx->hEnv, hdbc, SQL_COMMIT);
        if (pCtx->nLastRet == SQL_SUCCESS)
            pCtx->nLastRet = pCtx->pfnSQLSetConnectOption(hdbc, SQL_AUTOCOMMIT,
                                                          SQL_AUTOCOMMIT_ON);
        break;
    case OD_TRANS_ROLLBACK:
        pCtx->nLastRet = pCtx->pfnSQLTransact(pCtx->hEnv, hdbc, SQL_ROLLBACK);
        /* As after a commit: a connection left in manual commit is a
           failure the host must hear of. */
        if (pCtx->nLastRet == SQL_SUCCESS)
            pCtx->nLastRet = pCtx->pfnSQLSetConnectOption(hdbc, SQL_AUTOCOMMIT,
                                                          SQL_AUTOCOMMIT_ON);
        break;
    default: break;
    }
    return pCtx->nLastRet;
}
