/*
** stmtrec.cpp: the table of statement records beside the driver context.
*/
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "connection/stmtrec.h"

// Statement records live in one array reached through the context, and a lookup that misses the
// remembered record scans it from the start. Adding drops the handle's old record first, so a
// handle has at most one and a scan may stop at its first match. Adds and removals both move
// records, so each forgets the remembered one, and callers must look up again afterwards. Column
// types are asked of the driver once and then kept in the statement's record.
#define OD_STMTREC_FIRST 8
#define OD_STMTCOL_FIRST 16 /* columns, at the first read */

/* What a record owns, released when it goes. */
static void OD_ReleaseStmtRec(OD_STMTREC *pRec)
{
    free(pRec->pCarry);
    free(pRec->pCols);
}

bool OD_StmtColRoom(OD_STMTREC *pRec, SQLUSMALLINT icol)
{
    if (icol <= pRec->nCols)
        return true;
    // With 16 entries, column 17 grows the array to 32, while column 100 goes straight to 100.
    size_t nMax = pRec->nCols == 0 ? OD_STMTCOL_FIRST : (size_t)pRec->nCols * 2;
    if (nMax < icol)
        nMax = icol;
    // The count must fit the 16-bit nCols: 40000 doubled would be 80000, so 65535 is taken, which
    // still covers the largest icol.
    if (nMax > 0xFFFF)
        nMax = 0xFFFF;
    void *pGrown = realloc(pRec->pCols, nMax * sizeof(OD_STMTCOL));
    if (pGrown == nullptr)
        return false;
    pRec->pCols = static_cast<OD_STMTCOL *>(pGrown);
    // realloc leaves the new tail unset; zero there reads as OD_COL_UNASKED.
    memset(pRec->pCols + pRec->nCols, 0, (nMax - pRec->nCols) * sizeof(OD_STMTCOL));
    pRec->nCols = (SQLUSMALLINT)nMax;
    return true;
}

SQLRETURN OD_AskColType(OD_CONTEXT *pCtx, OD_STMTREC *pRec, SQLHSTMT hstmt, SQLUSMALLINT icol,
                        SQLLEN *pnType)
{
    SQLLEN nType = 0;
    const SQLRETURN rc = pCtx->pfnSQLColAttributes(hstmt, icol, SQL_COLUMN_TYPE, nullptr, 0,
                                                   nullptr, &nType);
    /* A type beyond 32 bits is none that any read treats apart. */
    const int32_t nKept = nType >= INT32_MIN && nType <= INT32_MAX ? (int32_t)nType : 0;
    *pnType = nKept;
    /* Column 0 (the bookmark) is no column of the result: never kept. */
    if (pRec != nullptr && icol != 0 && OD_StmtColRoom(pRec, icol)) {
        OD_STMTCOL *pCol = &pRec->pCols[icol - 1];
        pCol->nType = nKept;
        // A failing code is kept too, so later rows get it back without a second query.
        pCol->rcType = rc;
        pCol->nKind = OD_IsDateAnswer(rc, nKept) ? OD_COL_DATE : OD_COL_PLAIN;
    }
    return rc;
}

OD_STMTREC *OD_SearchStmtRec(OD_STMTRECS *pRecs, SQLHSTMT hstmt)
{
    for (size_t i = 0; i < pRecs->nRec; i++) {
        if (pRecs->pRec[i].hstmt == hstmt) {
            pRecs->hLast = hstmt;
            pRecs->pLast = &pRecs->pRec[i];
            return pRecs->pLast;
        }
    }
    return nullptr;
}

SQLHDBC OD_StmtConnection(const OD_CONTEXT *pCtx, SQLHSTMT hstmt)
{
    const OD_STMTREC *pRec = OD_FindStmtRec(pCtx, hstmt);
    return pRec != nullptr ? pRec->hdbc : SQL_NULL_HDBC;
}

OD_STMTREC *OD_AddStmtRec(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLHDBC hdbc)
{
    // This comes before the growth, so a failure below still leaves the handle without its old
    // record.
    OD_DropStmtRec(pCtx, hstmt);
    if (pCtx->pStmtRecs == nullptr) {
        pCtx->pStmtRecs = static_cast<OD_STMTRECS *>(calloc(1, sizeof(OD_STMTRECS)));
        if (pCtx->pStmtRecs == nullptr)
            return nullptr;
    }
    OD_STMTRECS *pRecs = pCtx->pStmtRecs;
    pRecs->hLast = SQL_NULL_HSTMT; /* the records may move */
    pRecs->pLast = nullptr;
    if (pRecs->nRec == pRecs->nRecMax) {
        /* Copied into a table twice as large, so that a failed growth
           leaves the records kept as they were. */
        size_t nMax = pRecs->nRecMax == 0 ? OD_STMTREC_FIRST : pRecs->nRecMax * 2;
        if (nMax > SIZE_MAX / sizeof(OD_STMTREC))
            return nullptr;
        OD_STMTREC *pNew = static_cast<OD_STMTREC *>(malloc(nMax * sizeof(OD_STMTREC)));
        if (pNew == nullptr)
            return nullptr;
        if (pRecs->nRec != 0)
            memcpy(pNew, pRecs->pRec, pRecs->nRec * sizeof(OD_STMTREC));
        // Only the array is freed: the copied records now own the same pCols and pCarry.
        free(pRecs->pRec);
        pRecs->pRec = pNew;
        pRecs->nRecMax = nMax;
    }
    OD_STMTREC *pRec = &pRecs->pRec[pRecs->nRec++];
    // The slot may hold a removed record's stale pointers, which would otherwise be freed twice.
    memset(pRec, 0, sizeof *pRec);
    pRec->hstmt = hstmt;
    pRec->hdbc = hdbc;
    return pRec;
}

/* Record i goes; the last one takes its place. */
static void OD_RemoveStmtRec(OD_STMTRECS *pRecs, size_t i)
{
    pRecs->hLast = SQL_NULL_HSTMT; /* the last record moves into its place */
    pRecs->pLast = nullptr;
    OD_ReleaseStmtRec(&pRecs->pRec[i]);
    // Of three records, removing 0 copies record 2 into its place and leaves two; removing the
    // last copies it onto itself.
    pRecs->pRec[i] = pRecs->pRec[--pRecs->nRec];
}

void OD_DropStmtRec(OD_CONTEXT *pCtx, SQLHSTMT hstmt)
{
    OD_STMTRECS *pRecs = pCtx->pStmtRecs;
    if (pRecs == nullptr)
        return;
    for (size_t i = 0; i < pRecs->nRec; i++) {
        if (pRecs->pRec[i].hstmt == hstmt) {
            OD_RemoveStmtRec(pRecs, i);
            return;
        }
    }
}

void OD_DropConnStmtRecs(OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    OD_STMTRECS *pRecs = pCtx->pStmtRecs;
    if (pRecs == nullptr)
        return;
    // After a removal i stays, because the record moved into its place has not been checked yet.
    for (size_t i = 0; i < pRecs->nRec;) {
        if (pRecs->pRec[i].hdbc == hdbc)
            OD_RemoveStmtRec(pRecs, i);
        else
            i++;
    }
}

void OD_FreeStmtRecs(OD_CONTEXT *pCtx)
{
    OD_STMTRECS *pRecs = pCtx->pStmtRecs;
    if (pRecs == nullptr)
        return;
    for (size_t i = 0; i < pRecs->nRec; i++)
        OD_ReleaseStmtRec(&pRecs->pRec[i]);
    free(pRecs->pRec);
    free(pRecs);
    // Later lookups then find no table, and an add would start a new one.
    pCtx->pStmtRecs = nullptr;
}
