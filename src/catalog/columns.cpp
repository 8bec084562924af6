/*
** columns.cpp: OD_GetColonnes, the columns of a table (or of every table)
** as a text list: names alone, or formatted rows with a type letter, the
** host's type number and the length, and optionally the detail fields.
*/
#include <string.h>

#include "catalog/catalog.h"
#include "connection/codepage.h"
#include "connection/hosttext.h"
#include "driver/memblock.h"
#include "driver/od_context.h"
#include "exports/od_exports.h"
#include "statement/statement.h"

#define OD_COLNAME_BUF  31 /* bound as 30: a name arrives with 29 characters */
#define OD_NUMBER_BUF   17
#define OD_TYPENAME_BUF 128

/* The variables the columns of SQLColumns are bound to, with their
   indicators: they stay bound until the statement is dropped. */
typedef struct OD_COLUMNFIELDS {
    char *szName;                     /* 4: a work buffer */
    size_t cbName;                    /* its size: OD_COLNAME_BUF, or
                                            room for UTF-8 with a code page */
    char szTypeName[OD_TYPENAME_BUF]; /* 6 */
    SQLSMALLINT nDataType;            /* 5 */
    SQLSMALLINT nScale;               /* 9 */
    SQLSMALLINT nRadix;               /* 10 */
    SQLSMALLINT nNullable;            /* 11 */
    SQLINTEGER nLength;               /* 8 */
    SQLINTEGER nPrecision;            /* 7 */
    SQLLEN acb[8];
} OD_COLUMNFIELDS;

/* The owner and table name split off the host's text: the first dot
   becomes the owner's terminator, in the host's own text. Without a dot
   there is no owner (null). */
static void OD_SplitTableName(char *szTable, char **ppszOwner, char **ppszTable)
{
    char *pDot = strchr(szTable, '.');
    *ppszOwner = nullptr;
    *ppszTable = szTable;
    if (pDot != nullptr) {
        *pDot = '\0';
        *ppszOwner = szTable;
        *ppszTable = pDot + 1;
    }
}

/* SQLColumns for a table, of an owner when pszOwner is not null. */
static SQLRETURN OD_CallColumns(OD_CONTEXT *pCtx, SQLHSTMT hstmt, const char *pszOwner,
                                const char *pszTable)
{
    SQLRETURN rc;
    do {
        rc = pCtx->pfnSQLColumns(hstmt, nullptr, 0, (SQLCHAR *)pszOwner,
                                 pszOwner != nullptr ? SQL_NTS : 0, (SQLCHAR *)pszTable,
                                 SQL_NTS, nullptr, 0);
    } while (rc == SQL_STILL_EXECUTING);
    return rc;
}

/* The owner and table name in UTF-8 for a connection with a code page,
   "owner\0table\0" in the context's buffer, split as OD_QueryColumns
   splits them; false, with a diagnostic kept for hdbc, when a byte is not
   a character of the code page or there is no memory. */
static bool OD_TableNameToUtf8(OD_CONTEXT *pCtx, PLAT_TEXTCONV *pConv, SQLHDBC hdbc,
                               char *szTable, const char **ppszOwner, const char **ppszTable)
{
    char *pszOwner, *pszTable;
    OD_SplitTableName(szTable, &pszOwner, &pszTable);
    const size_t cchOwner = pszOwner != nullptr ? strlen(pszOwner) : 0;
    const size_t cchTable = strlen(pszTable);
    const size_t cbOwner = OD_UTF8_ROOM(cchOwner), cbTable = OD_UTF8_ROOM(cchTable);
    char *pBuf = OD_ConvBuffer(pCtx, cbOwner + cbTable);
    if (pBuf == nullptr) {
        OD_KeepOwnDiagnostic(pCtx, hdbc, SQL_NULL_HSTMT, "HY001",
                             "[kz553odb] No memory to convert the table name");
        return false;
    }
    *ppszOwner = nullptr;
    if (pszOwner != nullptr) {
        if (!OD_HostToUtf8(pCtx, pConv, pszOwner, cchOwner, pBuf, cbOwner, hdbc,
                           SQL_NULL_HSTMT))
            return false;
        *ppszOwner = pBuf;
    }
    *ppszTable = pBuf + cbOwner;
    return OD_HostToUtf8(pCtx, pConv, pszTable, cchTable, pBuf + cbOwner, cbTable, hdbc,
                         SQL_NULL_HSTMT) != 0;
}

/* SQLColumns for one table (OWNER.TABLE: the dot becomes the owner's
   terminator, in the host's own text), or for every table when the name is
   empty. */
static SQLRETURN OD_QueryColumns(OD_CONTEXT *pCtx, SQLHSTMT hstmt, char *szTable)
{
    SQLRETURN rc;
    if (szTable[0] == '\0') {
        do {
            rc = pCtx->pfnSQLColumns(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
        } while (rc == SQL_STILL_EXECUTING);
        return rc;
    }
    char *pszOwner, *pszTable;
    OD_SplitTableName(szTable, &pszOwner, &pszTable);
    return OD_CallColumns(pCtx, hstmt, pszOwner, pszTable);
}

static void OD_BindColumnFields(OD_CONTEXT *pCtx, SQLHSTMT hstmt, OD_COLUMNFIELDS *pF,
                                short bDetailed, SQLRETURN *prcEnd)
{
    OD_BindListColumn(pCtx, hstmt, 4, SQL_C_CHAR, pF->szName, (SQLLEN)pF->cbName - 1,
                      &pF->acb[0], prcEnd);
    OD_BindListColumn(pCtx, hstmt, 5, SQL_C_SHORT, &pF->nDataType, 0, &pF->acb[1], prcEnd);
    if (bDetailed) {
        OD_BindListColumn(pCtx, hstmt, 6, SQL_C_CHAR, pF->szTypeName, OD_TYPENAME_BUF,
                          &pF->acb[2], prcEnd);
        OD_BindListColumn(pCtx, hstmt, 7, SQL_C_LONG, &pF->nPrecision, 0, &pF->acb[3], prcEnd);
    }
    OD_BindListColumn(pCtx, hstmt, 8, SQL_C_LONG, &pF->nLength, 0, &pF->acb[4], prcEnd);
    if (bDetailed) {
        OD_BindListColumn(pCtx, hstmt, 9, SQL_C_SHORT, &pF->nScale, 0, &pF->acb[5], prcEnd);
        OD_BindListColumn(pCtx, hstmt, 10, SQL_C_SHORT, &pF->nRadix, 0, &pF->acb[6], prcEnd);
        OD_BindListColumn(pCtx, hstmt, 11, SQL_C_SHORT, &pF->nNullable, 0, &pF->acb[7], prcEnd);
    }
}

/* Drivers leave a bound variable alone for a NULL value: reset before
   every row, a NULL type name shows empty, a NULL length 0 and a NULL
   nullable code "may be null", rather than the previous row's value. A NULL
   radix, precision or scale is an empty field: its indicator says so. */
static void OD_ResetColumnFields(OD_COLUMNFIELDS *pF)
{
    pF->szName[0] = '\0';
    pF->szTypeName[0] = '\0';
    pF->nDataType = pF->nScale = pF->nRadix = 0;
    pF->nNullable = SQL_NULLABLE_UNKNOWN;
    pF->nLength = pF->nPrecision = 0;
}

/* The formatted row of the fetched column: name, type letter, the host's
   type number and the length into szPart, then with bDetailed the type
   name, radix, precision, scale and nullable code into szDetail. The name
   and type name are padded and trimmed in their own buffers. */
static void OD_FormatColumnRow(OD_COLUMNFIELDS *pF, char *szNumber1, char *szNumber2,
                               short bDetailed, char *szPart, size_t cbPart, char *szDetail,
                               size_t cbDetail)
{
    char szLetter[2];
    OD_TypeLetter(szLetter, pF->nDataType);
    OD_PadRight(pF->szName, 30);
    Plat_Format(szNumber1, OD_NUMBER_BUF, "%d", (int)OD_HostTypeNumber(pF->nDataType));
    OD_PadRight(szNumber1, 15);
    Plat_Format(szNumber2, OD_NUMBER_BUF, "%ld", (long)pF->nLength);
    OD_PadRight(szNumber2, 15);
    Plat_Format(szPart, cbPart, "%s\t%s\t%s\t%s", pF->szName, szLetter, szNumber1, szNumber2);
    if (!bDetailed)
        return;
    pF->szTypeName[OD_TYPENAME_BUF - 1] = '\0';
    OD_TrimBoth(pF->szTypeName);
    char szRadix[8] = "", szPrecision[12] = "", szScale[8] = "";
    if (pF->acb[6] != SQL_NULL_DATA)
        Plat_Format(szRadix, sizeof szRadix, "%d", (int)pF->nRadix);
    if (pF->acb[3] != SQL_NULL_DATA)
        Plat_Format(szPrecision, sizeof szPrecision, "%ld", (long)pF->nPrecision);
    if (szLetter[0] == 'N' && pF->acb[5] != SQL_NULL_DATA)
        Plat_Format(szScale, sizeof szScale, "%d", (int)pF->nScale);
    Plat_Format(szDetail, cbDetail, "\t%s\t%s\t%s\t%s\t%s", pF->szTypeName, szRadix,
                szPrecision, szScale, pF->nNullable == SQL_NO_NULLS ? "1" : "2");
}

/* The rows of SQLColumns on hstmt into the list; returns the code that
   ended them (SQL_NO_DATA_FOUND at the end, SQL_ERROR for a list that
   could not grow). */
static SQLRETURN OD_ListColumnRows(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt,
                                   OD_COLUMNFIELDS *pF, char *szNumber1, char *szNumber2,
                                   short bFormatted, short bDetailed, OD_TEXTLIST *pList,
                                   PLAT_TEXTCONV *pConv, bool *pbInfo)
{
    for (;;) {
        OD_ResetColumnFields(pF);
        SQLRETURN rc;
        do {
            rc = pCtx->pfnSQLFetch(hstmt);
        } while (rc == SQL_STILL_EXECUTING);
        if (!OD_Succeeded(rc))
            return rc;
        /* A connection with a code page: the name to the 29 characters it
           has without one, the type name in place. */
        if (pConv != nullptr) {
            OD_Utf8FieldToHost(pConv, pF->szName, pF->cbName, OD_COLNAME_BUF - 1, pbInfo);
            if (bDetailed)
                OD_Utf8FieldToHost(pConv, pF->szTypeName, OD_TYPENAME_BUF, OD_TYPENAME_BUF,
                                   pbInfo);
        }
        char szPart[65] = "";    /* name, letter, number, length */
        char szDetail[157] = ""; /* type name, radix, precision, ... */
        if (bFormatted)
            OD_FormatColumnRow(pF, szNumber1, szNumber2, bDetailed, szPart, sizeof szPart,
                               szDetail, sizeof szDetail);
        else
            Plat_Format(szPart, sizeof szPart, "%s", pF->szName);
        const char *const apszRow[] = {szPart, szDetail};
        if (!OD_ListAddRow(pList, apszRow, 2))
            return OD_ListNoMemory(pCtx, hdbc, "the column list");
    }
}

SQLRETURN KZODB_CALL OD_GetColonnes_Core(OD_CONTEXT *pCtx, SQLHDBC hdbc, char *szTable,
                                         short bFormatted, char **ppszList, short bDetailed)
{
    if (szTable == nullptr || ppszList == nullptr || !OD_IsUsable(pCtx))
        return SQL_ERROR;

    /* Without memory the host gets SQL_ERROR, also in nLastRet, so that it
       always holds the code returned: null when there is no list block at
       all, the empty block when only a work buffer is missing. */
    OD_TEXTLIST list;
    if (!OD_ListStart(&list, 1)) {
        *ppszList = nullptr;
        pCtx->nLastRet = OD_ListNoMemory(pCtx, hdbc, "the column list");
        return SQL_ERROR;
    }
    *ppszList = list.pszText;
    PLAT_TEXTCONV *pConv = OD_ConnTextConv(pCtx, hdbc);
    OD_WORKBUFS work;
    OD_COLUMNFIELDS fields = {};
    fields.cbName = pConv != nullptr ? OD_READ_ROOM(OD_COLNAME_BUF - 1) : OD_COLNAME_BUF;
    fields.szName = OD_WorkAlloc(&work, (uint32_t)fields.cbName);
    char *szNumber1 = OD_WorkAlloc(&work, OD_NUMBER_BUF);
    char *szNumber2 = OD_WorkAlloc(&work, OD_NUMBER_BUF);
    if (fields.szName == nullptr || szNumber1 == nullptr || szNumber2 == nullptr) {
        pCtx->nLastRet = OD_ListNoMemory(pCtx, hdbc, "the column list");
        return SQL_ERROR;
    }

    /* A connection with a code page gives the names in UTF-8: checked
       before anything is asked of the Driver Manager. */
    const char *pszOwner = nullptr, *pszTable = nullptr;
    if (pConv != nullptr && szTable[0] != '\0' &&
        !OD_TableNameToUtf8(pCtx, pConv, hdbc, szTable, &pszOwner, &pszTable)) {
        pCtx->nLastRet = SQL_ERROR;
        return SQL_ERROR;
    }

    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    pCtx->nLastRet = pCtx->pfnSQLAllocStmt(hdbc, &hstmt);
    if (!OD_Succeeded(pCtx->nLastRet))
        return pCtx->nLastRet;
    /* SQL_SUCCESS_WITH_INFO made a statement as well: list, then drop it. */
    SQLRETURN rcEnd = pszTable != nullptr ? OD_CallColumns(pCtx, hstmt, pszOwner, pszTable)
                                          : OD_QueryColumns(pCtx, hstmt, szTable);
    if (OD_Succeeded(rcEnd)) {
        OD_BindColumnFields(pCtx, hstmt, &fields, bDetailed, &rcEnd);
    }
    bool bInfo = false;
    if (OD_Succeeded(rcEnd)) {
        rcEnd = OD_ListColumnRows(pCtx, hdbc, hstmt, &fields, szNumber1, szNumber2, bFormatted,
                                  bDetailed, &list, pConv, &bInfo);
    }
    OD_KeepListFailure(pCtx, hdbc, hstmt, rcEnd);
    pCtx->nLastRet = OD_ListOutcome(rcEnd, pCtx->pfnSQLFreeStmt(hstmt, SQL_DROP));
    if (bInfo && pCtx->nLastRet == SQL_SUCCESS)
        pCtx->nLastRet = SQL_SUCCESS_WITH_INFO; /* a "?" in the list */
    /* The list may have moved as it grew. */
    *ppszList = OD_ListFinish(&list);
    return pCtx->nLastRet;
}
