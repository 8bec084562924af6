/*
** result.cpp: describing, fetching and releasing a result. Each export is a
** thin layer over one ODBC call; they differ in which calls are repeated
** while still executing and in which codes are recorded for diagnostics.
*/
#include <stdint.h>
#include <string.h>

#include "connection/codepage.h"
#include "connection/hosttext.h"
#include "exports/od_exports.h"
#include "statement/statement.h"
#include "statement/stmtrec.h"

SQLRETURN KZODB_CALL OD_NumResultCols_Core(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLSMALLINT *pccol)
{
    if (!OD_IsUsable(pCtx))
        return SQL_ERROR;
    do {
        pCtx->nLastRet = pCtx->pfnSQLNumResultCols(hstmt, pccol);
    } while (pCtx->nLastRet == SQL_STILL_EXECUTING);
    return pCtx->nLastRet;
}

SQLRETURN KZODB_CALL OD_DescribeCol_Core(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                                         char *szColName, SQLSMALLINT cbColNameMax,
                                         SQLSMALLINT *pfSqlType)
{
    if (!OD_IsUsable(pCtx))
        return SQL_ERROR;
    SQLSMALLINT cbName = 0, fSqlType = 0, ibScale = 0, fNullable = 0;
    SQLULEN cbColDef = 0;
    /* A connection with a code page: the name is read with room for
       cbColNameMax - 1 bytes of the host's and comes out in its code
       page, cut at a character. */
    PLAT_TEXTCONV *pConv = OD_StmtTextConv(pCtx, hstmt);
    char *pszName = szColName;
    SQLSMALLINT cbNameMax = cbColNameMax;
    if (pConv != nullptr && szColName != nullptr && cbColNameMax > 0) {
        size_t cbRead = OD_READ_ROOM(cbColNameMax - 1);
        cbNameMax = cbRead > 0x7FFF ? 0x7FFF : (SQLSMALLINT)cbRead;
        pszName = OD_ConvBuffer(pCtx, (size_t)cbNameMax);
        if (pszName == nullptr)
            return SQL_ERROR;
        pszName[0] = '\0';
    }
    SQLRETURN rc;
    do {
        rc = pCtx->pfnSQLDescribeCol(hstmt, icol, (SQLCHAR *)pszName, cbNameMax, &cbName,
                                     &fSqlType, &cbColDef, &ibScale, &fNullable);
    } while (rc == SQL_STILL_EXECUTING);
    if (pszName != szColName) {
        pszName[cbNameMax - 1] = '\0';
        bool bInfo = false;
        OD_Utf8ToHost(pConv, pszName, strlen(pszName), rc == SQL_SUCCESS_WITH_INFO, szColName,
                      (size_t)cbColNameMax, &bInfo);
        if (bInfo && rc == SQL_SUCCESS)
            rc = SQL_SUCCESS_WITH_INFO;
    }
    if (pfSqlType != nullptr)
        *pfSqlType = fSqlType; /* 0 when the call delivered no type */
    return rc;
}

SQLRETURN KZODB_CALL OD_ColAttributes_Core(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                                           int *pfDesc)
{
    if (!OD_IsUsable(pCtx))
        return SQL_ERROR;
    /* The Driver Manager writes an SQLLEN; the host's value is 32 bits. The
       local starts as the host's value, so a call that writes nothing
       leaves it as it was. A wider value saturates rather than wrapping
       into a small or negative size (a LONGBLOB's 8589934590 became -2). */
    char achScratch[2];
    SQLSMALLINT cbScratch = 0;
    SQLLEN nDesc = pfDesc != nullptr ? *pfDesc : 0;
    SQLRETURN rc;
    do {
        rc = pCtx->pfnSQLColAttributes(hstmt, icol, SQL_COLUMN_DISPLAY_SIZE, achScratch, 2,
                                       &cbScratch, &nDesc);
    } while (rc == SQL_STILL_EXECUTING);
    if (pfDesc != nullptr) {
        int64_t nWide = (int64_t)nDesc;
        *pfDesc = nWide > INT32_MAX ? INT32_MAX : nWide < INT32_MIN ? INT32_MIN : (int)nWide;
    }
    return rc;
}

SQLRETURN KZODB_CALL OD_Fetch_Core(OD_CONTEXT *pCtx, SQLHSTMT hstmt, short *pbError)
{
    if (!OD_IsUsable(pCtx))
        return SQL_ERROR;
    /* A value OD_GetData was handing in pieces is given up: the next read
       is of a new row's value. */
    OD_StmtEndValue(OD_FindStmtRec(pCtx, hstmt));
    short bError = 0;
    pCtx->nLastRet = pCtx->pfnSQLFetch(hstmt);
    switch (pCtx->nLastRet) {
    case SQL_SUCCESS:
    case SQL_SUCCESS_WITH_INFO:
    case SQL_NO_DATA_FOUND: break;
    case SQL_STILL_EXECUTING:
        /* The flag tells only of a failure answered at once. */
        do {
            pCtx->nLastRet = pCtx->pfnSQLFetch(hstmt);
        } while (pCtx->nLastRet == SQL_STILL_EXECUTING);
        break;
    default: bError = 1; break;
    }
    if (pbError != nullptr)
        *pbError = bError;
    return pCtx->nLastRet;
}

SQLRETURN KZODB_CALL OD_LibRequete_Core(OD_CONTEXT *pCtx, SQLHSTMT hstmt)
{
    if (!OD_IsUsable(pCtx))
        return SQL_ERROR;
    /* A value OD_GetData was handing in pieces is given up. */
    OD_StmtEndValue(OD_FindStmtRec(pCtx, hstmt));
    pCtx->nLastRet = pCtx->pfnSQLFreeStmt(hstmt, SQL_DROP);
    /* A statement that is gone loses its record; one the Driver Manager
       refused to drop is still there, and keeps it. */
    if (OD_Succeeded(pCtx->nLastRet))
        OD_DropStmtRec(pCtx, hstmt);
    return pCtx->nLastRet;
}
