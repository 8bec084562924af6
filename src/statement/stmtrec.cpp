/*
** stmtrec.cpp: the table of statement records beside the driver context.
*/
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "statement/stmtrec.h"

// Keeps an unordered array of records, one per statement handle, hung off the context and created
// by the first add. Lookups scan it from the start, adding drops the handle's old record before
// appending, and removal fills the gap with the last record. Both adding and removing can move
// records, so a pointer to one must not be held across either.
#define OD_STMTREC_FIRST 8

/* What a record owns, released when it goes. */
static void OD_ReleaseStmtRec(OD_STMTREC *pRec)
{
    free(pRec->pCarry);
}

OD_STMTREC *OD_FindStmtRec(const OD_CONTEXT *pCtx, SQLHSTMT hstmt)
{
    const OD_STMTRECS *pRecs = pCtx->pStmtRecs;
    if (pRecs == nullptr || hstmt == SQL_NULL_HSTMT)
        return nullptr;
    for (size_t i = 0; i < pRecs->nRec; i++)
        if (pRecs->pRec[i].hstmt == hstmt)
            return &pRecs->pRec[i];
    return nullptr;
}

SQLHDBC OD_StmtConnection(const OD_CONTEXT *pCtx, SQLHSTMT hstmt)
{
    const OD_STMTREC *pRec = OD_FindStmtRec(pCtx, hstmt);
    return pRec != nullptr ? pRec->hdbc : SQL_NULL_HDBC;
}

OD_STMTREC *OD_AddStmtRec(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLHDBC hdbc)
{
    // Keeps handles unique, which lets lookup and drop stop at the first match. The old record is
    // gone even if the add then fails.
    OD_DropStmtRec(pCtx, hstmt);
    if (pCtx->pStmtRecs == nullptr) {
        pCtx->pStmtRecs = static_cast<OD_STMTRECS *>(calloc(1, sizeof(OD_STMTRECS)));
        if (pCtx->pStmtRecs == nullptr)
            return nullptr;
    }
    OD_STMTRECS *pRecs = pCtx->pStmtRecs;
    if (pRecs->nRec == pRecs->nRecMax) {
        /* Copied into a table twice as large, so that a failed growth
           leaves the records kept as they were. */
        size_t nMax = pRecs->nRecMax == 0 ? OD_STMTREC_FIRST : pRecs->nRecMax * 2;
        if (nMax > SIZE_MAX / sizeof(OD_STMTREC))
            return nullptr;
        OD_STMTREC *pNew = static_cast<OD_STMTREC *>(malloc(nMax * sizeof(OD_STMTREC)));
        if (pNew == nullptr)
            return nullptr;
        // Ownership of each pCarry moves with the bytes, so the old array is freed without
        // releasing its records.
        if (pRecs->nRec != 0)
            memcpy(pNew, pRecs->pRec, pRecs->nRec * sizeof(OD_STMTREC));
        free(pRecs->pRec);
        pRecs->pRec = pNew;
        pRecs->nRecMax = nMax;
    }
    OD_STMTREC *pRec = &pRecs->pRec[pRecs->nRec++];
    // The slot may hold malloc's leftovers or a removed record's stale pCarry, which a later
    // release would free.
    memset(pRec, 0, sizeof *pRec);
    pRec->hstmt = hstmt;
    pRec->hdbc = hdbc;
    return pRec;
}

/* Record i goes; the last one takes its place. */
static void OD_RemoveStmtRec(OD_STMTRECS *pRecs, size_t i)
{
    OD_ReleaseStmtRec(&pRecs->pRec[i]);
    // With five records, removing index 1 moves index 4 there and leaves four.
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
    // After a removal i stays put, because the record moved into it is still unchecked.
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
    // A later add then starts a new table, and a repeated call returns early.
    pCtx->pStmtRecs = nullptr;
}
