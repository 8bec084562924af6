/*
** columns.cpp: OD_GetColonnes, the columns of a table (or of every table)
** as a text list: names alone, or formatted rows with a type letter, the
** host's type number and the length, and optionally the detail fields.
*/
#include <string.h>

#include "catalog/catalog.h"
#include "driver/memblock.h"
#include "driver/od_context.h"
#include "statement/statement.h"

#define OD_COLNAME_BUF  31   /* bound as 30: a name arrives with 29 characters */
#define OD_NUMBER_BUF   17
#define OD_TYPENAME_BUF 128

OD_CORE(SQLRETURN, OD_GetColonnes)(OD_CONTEXT *pCtx, SQLHDBC hdbc,
                                             char *szTable, short bFormatted,
                                             char **ppszList, short bDetailed)
{
    if (!OD_IsUsable(pCtx))
        return SQL_ERROR;

    /* Without memory the host gets SQL_ERROR, also in nLastRet, so that it
       always holds the code returned: null when there is no list block at
       all, the empty block when only a work buffer is missing. */
    OD_TEXTLIST list;
    if (!OD_ListStart(&list, 1)) {
        *ppszList = nullptr;
        pCtx->nLastRet = SQL_ERROR;
        return SQL_ERROR;
    }
    char *szName = static_cast<char *>(MemAlloc(OD_COLNAME_BUF));
    char *szNumber1 = static_cast<char *>(MemAlloc(OD_NUMBER_BUF));
    char *szNumber2 = static_cast<char *>(MemAlloc(OD_NUMBER_BUF));
    if (szName == nullptr || szNumber1 == nullptr || szNumber2 == nullptr) {
        MemFree(szNumber2);
        MemFree(szNumber1);
        MemFree(szName);
        *ppszList = list.pszText;
        pCtx->nLastRet = SQL_ERROR;
        return SQL_ERROR;
    }

    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    pCtx->nLastRet = pCtx->pfnSQLAllocStmt(hdbc, &hstmt);
    /* SQL_SUCCESS_WITH_INFO made a statement as well: list, then drop it. */
    if (OD_Succeeded(pCtx->nLastRet)) {
        SQLRETURN rcEnd; /* what ended the listing */
        if (szTable[0] != '\0') {
            /* OWNER.TABLE: the dot becomes the owner's terminator, in the
               host's own text. */
            char *pDot = strchr(szTable, '.');
            SQLCHAR *pOwner = nullptr, *pTable = (SQLCHAR *)szTable;
            SQLSMALLINT cbOwner = 0;
            if (pDot != nullptr) {
                *pDot = '\0';
                pOwner = (SQLCHAR *)szTable;
                cbOwner = SQL_NTS;
                pTable = (SQLCHAR *)(pDot + 1);
            }
            do {
                rcEnd = pCtx->pfnSQLColumns(hstmt, nullptr, 0, pOwner, cbOwner,
                                            pTable, SQL_NTS, nullptr, 0);
            } while (rcEnd == SQL_STILL_EXECUTING);
        } else {
            do {
                rcEnd = pCtx->pfnSQLColumns(hstmt, nullptr, 0, nullptr, 0, nullptr,
                                            0, nullptr, 0);
            } while (rcEnd == SQL_STILL_EXECUTING);
        }

        char szTypeName[OD_TYPENAME_BUF] = "";
        SQLSMALLINT nDataType = 0, nScale = 0, nRadix = 0, nNullable = 0;
        SQLINTEGER nLength = 0, nPrecision = 0;
        SQLLEN acb[8] = {};
        if (OD_Succeeded(rcEnd)) {
            pCtx->pfnSQLBindCol(hstmt, 4, SQL_C_CHAR, szName, OD_COLNAME_BUF - 1, &acb[0]);
            pCtx->pfnSQLBindCol(hstmt, 5, SQL_C_SHORT, &nDataType, 0, &acb[1]);
            if (bDetailed) {
                pCtx->pfnSQLBindCol(hstmt, 6, SQL_C_CHAR, szTypeName, OD_TYPENAME_BUF, &acb[2]);
                pCtx->pfnSQLBindCol(hstmt, 7, SQL_C_LONG, &nPrecision, 0, &acb[3]);
            }
            pCtx->pfnSQLBindCol(hstmt, 8, SQL_C_LONG, &nLength, 0, &acb[4]);
            if (bDetailed) {
                pCtx->pfnSQLBindCol(hstmt, 9, SQL_C_SHORT, &nScale, 0, &acb[5]);
                pCtx->pfnSQLBindCol(hstmt, 10, SQL_C_SHORT, &nRadix, 0, &acb[6]);
                pCtx->pfnSQLBindCol(hstmt, 11, SQL_C_SHORT, &nNullable, 0, &acb[7]);
            }
        }

        while (OD_Succeeded(rcEnd)) {
            /* Drivers leave a bound variable alone for a NULL value: reset
               before every row, a NULL type name shows empty, a NULL length
               0 and a NULL nullable code "may be null", rather than the
               previous row's value. A NULL radix, precision or scale is an
               empty field: its indicator says so. */
            szName[0] = '\0';
            szTypeName[0] = '\0';
            nDataType = nScale = nRadix = 0;
            nNullable = SQL_NULLABLE_UNKNOWN;
            nLength = nPrecision = 0;
            do {
                rcEnd = pCtx->pfnSQLFetch(hstmt);
            } while (rcEnd == SQL_STILL_EXECUTING);
            if (!OD_Succeeded(rcEnd))
                break;
            char szPart[65] = "";     /* name, letter, number, length */
            char szDetail[157] = "";  /* type name, radix, precision, ... */
            if (bFormatted) {
                char szLetter[2];
                OD_TypeLetter(szLetter, nDataType);
                OD_PadRight(szName, 30);
                Plat_Format(szNumber1, OD_NUMBER_BUF, "%d",
                            (int)OD_HostTypeNumber(nDataType));
                OD_PadRight(szNumber1, 15);
                Plat_Format(szNumber2, OD_NUMBER_BUF, "%ld", (long)nLength);
                OD_PadRight(szNumber2, 15);
                Plat_Format(szPart, sizeof szPart, "%s\t%s\t%s\t%s", szName,
                            szLetter, szNumber1, szNumber2);
                if (bDetailed) {
                    szTypeName[OD_TYPENAME_BUF - 1] = '\0';
                    OD_TrimBoth(szTypeName);
                    char szRadix[8] = "", szPrecision[12] = "", szScale[8] = "";
                    if (acb[6] != SQL_NULL_DATA)
                        Plat_Format(szRadix, sizeof szRadix, "%d", (int)nRadix);
                    if (acb[3] != SQL_NULL_DATA)
                        Plat_Format(szPrecision, sizeof szPrecision, "%ld",
                                    (long)nPrecision);
                    if (szLetter[0] == 'N' && acb[5] != SQL_NULL_DATA)
                        Plat_Format(szScale, sizeof szScale, "%d", (int)nScale);
                    Plat_Format(szDetail, sizeof szDetail, "\t%s\t%s\t%s\t%s\t%s",
                                szTypeName, szRadix, szPrecision, szScale,
                                nNullable == SQL_NO_NULLS ? "1" : "2");
                }
            } else {
                Plat_Format(szPart, sizeof szPart, "%s", szName);
            }
            const char *const apszRow[] = {szPart, szDetail};
            if (!OD_ListAddRow(&list, apszRow, 2))
                rcEnd = SQL_ERROR;
        }
        OD_KeepListFailure(pCtx, hdbc, hstmt, rcEnd);
        pCtx->nLastRet = OD_ListOutcome(rcEnd, pCtx->pfnSQLFreeStmt(hstmt, SQL_DROP));
    }

    MemFree(szNumber2);
    MemFree(szNumber1);
    MemFree(szName);
    *ppszList = list.pszText;
    return pCtx->nLastRet;
}
