/*
** lists.cpp: the data sources the Driver Manager knows, and the tables of a
** connected data source, as text lists for the host.
*/
#include <string.h>

#include "catalog/catalog.h"
#include "connection/codepage.h"
#include "connection/hosttext.h"
#include "driver/memblock.h"
#include "driver/od_context.h"
#include "exports/od_exports.h"
#include "statement/statement.h"

#define OD_DSN_BUF   33 /* offered as 32: a name arrives with 31 characters */
#define OD_DESC_BUF  256
#define OD_FIELD_BUF 129 /* offered as 128 */

char *KZODB_CALL OD_pszListeBase_Core(OD_CONTEXT *pCtx, const char *szSeparator)
{
    if (szSeparator == nullptr || !OD_IsUsable(pCtx))
        return nullptr;
    if (pCtx->hEnv == SQL_NULL_HENV) {
        /* Its code is not checked here: a failed allocation shows as an
           empty list. */
        SQLHENV hEnv = SQL_NULL_HENV;
        pCtx->nLastRet = pCtx->pfnSQLAllocEnv(&hEnv);
        pCtx->hEnv = hEnv;
    }

    OD_WORKBUFS work;
    char *szName = OD_WorkAlloc(&work, OD_DSN_BUF);
    char *szDesc = OD_WorkAlloc(&work, OD_DESC_BUF);
    OD_TEXTLIST list;
    if (szName == nullptr || szDesc == nullptr || !OD_ListStart(&list, 0)) {
        pCtx->nLastRet = OD_ListNoMemory(pCtx, SQL_NULL_HDBC, "the data source list");
        return nullptr;
    }

    /* Each name reserves its length plus 3, room for a separator of up to
       3 characters; a longer separator reserves what it needs. */
    uint32_t cchSep = (uint32_t)strlen(szSeparator);
    uint32_t cbSepExtra = cchSep > 3 ? cchSep - 3 : 0;
    SQLSMALLINT cbName = 0, cbDesc = 0;
    SQLUSMALLINT fDirection = SQL_FETCH_FIRST;
    for (;;) {
        szName[0] = '\0';
        pCtx->nLastRet = pCtx->pfnSQLDataSources(pCtx->hEnv, fDirection, (SQLCHAR *)szName,
                                                 OD_DSN_BUF - 1, &cbName, (SQLCHAR *)szDesc,
                                                 OD_DESC_BUF - 1, &cbDesc);
        if (!OD_Succeeded(pCtx->nLastRet))
            break;
        fDirection = SQL_FETCH_NEXT;
        bool bFirst = list.cbReserved == 0;
        /* The reported length is the name's full length, which may pass
           the 31 characters that arrived; a Driver Manager that reports
           less than it wrote still gets room for what is there. */
        uint32_t cchName = (uint32_t)strlen(szName);
        uint32_t cbRow = (cbName > 0 && (uint32_t)cbName > cchName ? (uint32_t)cbName
                                                                   : cchName) +
                         3 + cbSepExtra;
        if (!OD_ListReserve(&list, cbRow)) {
            /* A list cut short for want of memory is a failure, not the
               end of the data sources. */
            pCtx->nLastRet = OD_ListNoMemory(pCtx, SQL_NULL_HDBC, "the data source list");
            break;
        }
        if (!bFirst)
            OD_ListAppend(&list, szSeparator);
        OD_ListAppend(&list, szName);
    }
    return OD_ListFinish(&list);
}

/* The rows of SQLTables on hstmt into the list, through the four field
   buffers and their indicators, which stay bound until the caller drops
   the statement; returns the code that ended them (SQL_NO_DATA_FOUND at
   the end, SQL_ERROR for a list that could not grow). */
static SQLRETURN OD_ListTableRows(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt,
                                  char *const aszField[4], SQLLEN acbField[4], short bLongForm,
                                  short bTablesViews, OD_TEXTLIST *pList, PLAT_TEXTCONV *pConv,
                                  size_t cbField, bool *pbInfo)
{
    static const char szFilter[] = "'TABLE','VIEW'";
    SQLCHAR *pFilter = bTablesViews ? (SQLCHAR *)szFilter : nullptr;
    SQLSMALLINT cbFilter = bTablesViews ? SQL_NTS : 0;
    SQLRETURN rc;
    do {
        rc = pCtx->pfnSQLTables(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, pFilter, cbFilter);
    } while (rc == SQL_STILL_EXECUTING);
    if (!OD_Succeeded(rc))
        return rc;

    for (SQLUSMALLINT i = 0; i < 4; i++)
        OD_BindListColumn(pCtx, hstmt, (SQLUSMALLINT)(i + 1), SQL_C_CHAR, aszField[i],
                          (SQLLEN)cbField - 1, &acbField[i], &rc);
    if (!OD_Succeeded(rc))
        return rc;
    char *szQualifier = aszField[0], *szOwner = aszField[1];
    char *szName = aszField[2], *szType = aszField[3];
    for (;;) {
        /* Drivers leave a bound buffer alone for a NULL value: emptied
           before every row, a NULL shows as an empty field rather than as
           the previous row's value. */
        for (int i = 0; i < 4; i++)
            aszField[i][0] = '\0';
        do {
            rc = pCtx->pfnSQLFetch(hstmt);
        } while (rc == SQL_STILL_EXECUTING);
        if (!OD_Succeeded(rc))
            return rc;
        /* A connection with a code page: each field to at most the 127
           characters it has without one. */
        if (pConv != nullptr)
            for (int i = 0; i < 4; i++)
                OD_Utf8FieldToHost(pConv, aszField[i], cbField, OD_FIELD_BUF - 1, pbInfo);
        bool bAdded;
        if (bLongForm) {
            OD_TrimRight(szName);
            OD_TrimRight(szQualifier);
            OD_TrimRight(szOwner);
            OD_TrimRight(szType);
            const char *const apszRow[] = {szName,  "\t", szQualifier, "\t",
                                           szOwner, "\t", szType};
            bAdded = OD_ListAddRow(pList, apszRow, 7);
        } else {
            const char *const apszRow[] = {szName};
            bAdded = OD_ListAddRow(pList, apszRow, 1);
        }
        if (!bAdded)
            return OD_ListNoMemory(pCtx, hdbc, "the table list");
    }
}

char *KZODB_CALL OD_pszListeTable_Core(OD_CONTEXT *pCtx, SQLHDBC hdbc, short bLongForm,
                                       short bTablesViews)
{
    if (!OD_IsUsable(pCtx))
        return nullptr;

    /* Result columns 1 to 4 of SQLTables: qualifier, owner, name, type;
       with a code page, with room for their UTF-8. */
    PLAT_TEXTCONV *pConv = OD_ConnTextConv(pCtx, hdbc);
    const size_t cbField = pConv != nullptr ? OD_READ_ROOM(OD_FIELD_BUF - 1) : OD_FIELD_BUF;
    OD_WORKBUFS work;
    char *aszField[4];
    bool bBuffers = true;
    for (char *&psz : aszField) {
        psz = OD_WorkAlloc(&work, (uint32_t)cbField);
        bBuffers = bBuffers && psz != nullptr;
    }
    OD_TEXTLIST list;
    if (!bBuffers || !OD_ListStart(&list, 1)) {
        pCtx->nLastRet = OD_ListNoMemory(pCtx, hdbc, "the table list");
        return nullptr;
    }

    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    pCtx->nLastRet = pCtx->pfnSQLAllocStmt(hdbc, &hstmt);
    if (!OD_Succeeded(pCtx->nLastRet))
        return list.pszText;
    /* SQL_SUCCESS_WITH_INFO made a statement as well: list, then drop it. */
    SQLLEN acbField[4] = {};
    bool bInfo = false;
    SQLRETURN rcEnd = OD_ListTableRows(pCtx, hdbc, hstmt, aszField, acbField, bLongForm,
                                       bTablesViews, &list, pConv, cbField, &bInfo);
    OD_KeepListFailure(pCtx, hdbc, hstmt, rcEnd);
    pCtx->nLastRet = OD_ListOutcome(rcEnd, pCtx->pfnSQLFreeStmt(hstmt, SQL_DROP));
    if (bInfo && pCtx->nLastRet == SQL_SUCCESS)
        pCtx->nLastRet = SQL_SUCCESS_WITH_INFO; /* a "?" in the list */
    return OD_ListFinish(&list);
}
