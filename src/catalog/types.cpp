/*
** types.cpp: OD_pszTypeBase, the data types of a connected data source as
** the host maps them: the source's own type name and the host's type
** number, one row each, every row ending in "\r\n".
*/
#include <string.h>

#include "catalog/catalog.h"
#include "connection/codepage.h"
#include "connection/hosttext.h"
#include "driver/od_context.h"
#include "exports/od_exports.h"
#include "util/strutil.h"

#define OD_TYPEINFO_BUF 128

/* Handed out when the context is unusable: not a block, never released. */
static char s_szEmpty[1] = "";

/* The leading decimal number of a text (blanks skipped, optional sign),
   taken as signed 16 bits; 0 when there is none. */
static short OD_ParseShort(const char *psz)
{
    while (OD_IsAsciiSpace(*psz))
        psz++;
    bool bNegative = *psz == '-';
    if (*psz == '-' || *psz == '+')
        psz++;
    /* Only the low 16 bits count, so the sum may wrap freely. */
    uint16_t n = 0;
    while (*psz >= '0' && *psz <= '9')
        n = (uint16_t)(n * 10u + (uint16_t)(*psz++ - '0'));
    return (short)(bNegative ? (uint16_t)(0u - n) : n);
}

/* Notes the code of one SQLGetData. The first that fails becomes the
   list's code unless the rows end in a failure of their own; its record
   would be gone with the statement's next call, so it is kept at once for
   the host's OD_bInfoGene, as a list's failure record is. */
static void OD_NoteRead(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt, SQLRETURN rc,
                        SQLRETURN *prcRead)
{
    if (OD_Succeeded(rc) || *prcRead != SQL_SUCCESS)
        return;
    *prcRead = rc;
    OD_KeepDiagnostic(pCtx, hdbc, hstmt);
}

char *KZODB_CALL OD_pszTypeBase_Core(OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    if (!OD_IsUsable(pCtx))
        return s_szEmpty;
    /* Without a block the host gets the constant empty text, and
       SQL_ERROR in nLastRet: an earlier call's code must not make it pass
       for an empty list. */
    OD_TEXTLIST list;
    if (!OD_ListStart(&list, 1)) {
        pCtx->nLastRet = OD_ListNoMemory(pCtx, hdbc, "the type list");
        return s_szEmpty;
    }

    /* nLastRet tells the host how the list ended: the failing code of the
       statement allocation or the type query, the fetch code that ended
       the rows early, SQL_ERROR for a list that could not grow, else the
       first SQLGetData that failed, else SQL_SUCCESS; so a failure cannot
       pass for an empty or a whole list. */
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rcEnd = pCtx->pfnSQLAllocStmt(hdbc, &hstmt);
    /* SQL_SUCCESS_WITH_INFO made a statement as well: list, then drop it. */
    if (!OD_Succeeded(rcEnd)) {
        pCtx->nLastRet = rcEnd;
        return list.pszText;
    }

    SQLRETURN rcRead = SQL_SUCCESS; /* the first SQLGetData that failed */
    bool bNoMemory = false;         /* rows cut short for want of memory */
    /* A connection with a code page: the type name is read with room for
       its UTF-8 and comes out in the host's code page. */
    PLAT_TEXTCONV *pConv = OD_ConnTextConv(pCtx, hdbc);
    char *pszRead = nullptr;
    const size_t cbRead = OD_READ_ROOM(OD_TYPEINFO_BUF - 1);
    bool bInfo = false;
    if (pConv != nullptr && (pszRead = OD_ConvBuffer(pCtx, cbRead)) == nullptr)
        rcRead = OD_ListNoMemory(pCtx, hdbc, "the type list's names");
    rcEnd = pCtx->pfnSQLGetTypeInfo(hstmt, SQL_ALL_TYPES);
    if (OD_Succeeded(rcEnd)) {
        char szName[OD_TYPEINFO_BUF], szType[OD_TYPEINFO_BUF];
        /* Only SQL_SUCCESS takes a row: SQL_SUCCESS_WITH_INFO ends the list. */
        while ((rcEnd = pCtx->pfnSQLFetch(hstmt)) == SQL_SUCCESS) {
            /* Cleared for every row, so a value that cannot be read shows as
               empty rather than as the previous row's. */
            szName[0] = '\0';
            szType[0] = '\0';
            SQLLEN cb = 0;
            SQLRETURN rc;
            if (pszRead != nullptr) {
                pszRead[0] = '\0';
                rc = pCtx->pfnSQLGetData(hstmt, 1, SQL_C_CHAR, pszRead, (SQLLEN)cbRead, &cb);
                pszRead[cbRead - 1] = '\0';
                OD_Utf8ToHost(pConv, pszRead, strlen(pszRead), rc == SQL_SUCCESS_WITH_INFO,
                              szName, OD_TYPEINFO_BUF, &bInfo);
            } else {
                rc = pCtx->pfnSQLGetData(hstmt, 1, SQL_C_CHAR, szName, OD_TYPEINFO_BUF, &cb);
            }
            OD_NoteRead(pCtx, hdbc, hstmt, rc, &rcRead);
            rc = pCtx->pfnSQLGetData(hstmt, 2, SQL_C_CHAR, szType, OD_TYPEINFO_BUF, &cb);
            OD_NoteRead(pCtx, hdbc, hstmt, rc, &rcRead);
            szName[OD_TYPEINFO_BUF - 1] = '\0';
            szType[OD_TYPEINFO_BUF - 1] = '\0';
            short nNumber = OD_HostTypeNumber(OD_ParseShort(szType));
            Plat_Format(szType, sizeof szType, "%d", (int)nNumber);
            if (!OD_ListReserve(&list, (uint32_t)(strlen(szType) + strlen(szName) + 2 + 2))) {
                bNoMemory = true;
                rcEnd = SQL_ERROR;
                break;
            }
            OD_ListAppend(&list, szName);
            OD_ListAppend(&list, "\t");
            OD_ListAppend(&list, szType);
            OD_ListAppend(&list, "\r\n");
        }
    }
    /* Rows that ended otherwise than at the end of the result decide the
       code, and the record, if any, is theirs. */
    if (rcEnd != SQL_NO_DATA_FOUND)
        OD_DropDiagnostic(pCtx);
    if (bNoMemory)
        OD_ListNoMemory(pCtx, hdbc, "the type list");
    OD_KeepListFailure(pCtx, hdbc, hstmt, rcEnd);
    pCtx->pfnSQLFreeStmt(hstmt, SQL_DROP);
    pCtx->nLastRet = rcEnd == SQL_NO_DATA_FOUND ? rcRead : rcEnd;
    if (bInfo && pCtx->nLastRet == SQL_SUCCESS)
        pCtx->nLastRet = SQL_SUCCESS_WITH_INFO; /* a "?" in the list */
    /* A list whose block was lost gives the constant empty text. */
    char *pszList = OD_ListFinish(&list);
    return pszList != nullptr ? pszList : s_szEmpty;
}
