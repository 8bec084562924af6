/*
** codepage.cpp: the statement table of the connections that convert their
** text, the carried rest of a value, and the context's conversion buffer.
**
** The table and the buffer come from the ordinary heap, like the memo
** placeholder list: they are the driver's, never the host's.
*/
#include <stdlib.h>
#include <string.h>

#include "connection/codepage.h"
#include "connection/connsettings.h"
#include "connection/diag.h"
#include "util/strutil.h"

typedef struct OD_STMTCONN {
    SQLHSTMT hstmt;
    SQLHDBC hdbc;
    /* The UTF-8 of a value read for OD_GetData that did not fit the host's
       buffer, for the next OD_GetData on the same column. */
    char *pCarry;
    size_t cbCarry, cbCarryMax;
    SQLUSMALLINT icolCarry;
    bool bCarryMore; /* the driver has more of the value behind it */
} OD_STMTCONN;

struct OD_CODEPAGES {
    OD_STMTCONN *pStmt; /* statements of converting connections, no order */
    size_t nStmt;
    size_t nStmtMax;
    char *pBuf; /* the conversion buffer */
    size_t cbBuf;
};

static OD_STMTCONN *OD_FindStmtConn(const OD_CONTEXT *pCtx, SQLHSTMT hstmt)
{
    const OD_CODEPAGES *pPages = pCtx->pCodePages;
    if (pPages == nullptr || hstmt == SQL_NULL_HSTMT)
        return nullptr;
    for (size_t i = 0; i < pPages->nStmt; i++)
        if (pPages->pStmt[i].hstmt == hstmt)
            return &pPages->pStmt[i];
    return nullptr;
}

static OD_CODEPAGES *OD_CodePages(OD_CONTEXT *pCtx)
{
    if (pCtx->pCodePages == nullptr)
        pCtx->pCodePages = static_cast<OD_CODEPAGES *>(calloc(1, sizeof(OD_CODEPAGES)));
    return pCtx->pCodePages;
}

PLAT_TEXTCONV *OD_ConnTextConv(const OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    const OD_CONNSETTINGS *pSet = OD_FindConnSettings(pCtx, hdbc);
    return pSet != nullptr ? pSet->pTextConv : nullptr;
}

PLAT_TEXTCONV *OD_StmtTextConv(const OD_CONTEXT *pCtx, SQLHSTMT hstmt)
{
    const OD_STMTCONN *pEntry = OD_FindStmtConn(pCtx, hstmt);
    return pEntry != nullptr ? OD_ConnTextConv(pCtx, pEntry->hdbc) : nullptr;
}

const char *OD_StmtCarry(const OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                         size_t *pcbCarry, bool *pbMore)
{
    OD_STMTCONN *pEntry = OD_FindStmtConn(pCtx, hstmt);
    if (pEntry == nullptr || pEntry->cbCarry == 0)
        return nullptr;
    if (pEntry->icolCarry != icol) {
        pEntry->cbCarry = 0; /* another column: the value is given up */
        return nullptr;
    }
    *pcbCarry = pEntry->cbCarry;
    *pbMore = pEntry->bCarryMore;
    return pEntry->pCarry;
}

int OD_KeepStmtCarry(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol, const char *p,
                     size_t cb, bool bMore)
{
    OD_STMTCONN *pEntry = OD_FindStmtConn(pCtx, hstmt);
    if (pEntry == nullptr)
        return 0;
    pEntry->cbCarry = 0;
    if (cb == 0)
        return 1;
    if (cb > pEntry->cbCarryMax) {
        void *pGrown = realloc(pEntry->pCarry, cb);
        if (pGrown == nullptr)
            return 0;
        pEntry->pCarry = static_cast<char *>(pGrown);
        pEntry->cbCarryMax = cb;
    }
    /* p may lie in the carry itself. */
    memmove(pEntry->pCarry, p, cb);
    pEntry->cbCarry = cb;
    pEntry->icolCarry = icol;
    pEntry->bCarryMore = bMore;
    return 1;
}

void OD_DropStmtCarry(OD_CONTEXT *pCtx, SQLHSTMT hstmt)
{
    OD_STMTCONN *pEntry = OD_FindStmtConn(pCtx, hstmt);
    if (pEntry != nullptr)
        pEntry->cbCarry = 0;
}

int OD_RecordStmtConn(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLHDBC hdbc)
{
    OD_CODEPAGES *pPages = OD_CodePages(pCtx);
    if (pPages == nullptr)
        return 0;
    /* The Driver Manager may give a freed statement's handle again. */
    OD_DropStmtConn(pCtx, hstmt);
    if (pPages->nStmt == pPages->nStmtMax) {
        size_t nMax = pPages->nStmtMax == 0 ? 8 : pPages->nStmtMax * 2;
        void *pGrown = realloc(pPages->pStmt, nMax * sizeof(OD_STMTCONN));
        if (pGrown == nullptr)
            return 0;
        pPages->pStmt = static_cast<OD_STMTCONN *>(pGrown);
        pPages->nStmtMax = nMax;
    }
    OD_STMTCONN *pEntry = &pPages->pStmt[pPages->nStmt++];
    memset(pEntry, 0, sizeof *pEntry);
    pEntry->hstmt = hstmt;
    pEntry->hdbc = hdbc;
    return 1;
}

void OD_DropStmtConn(OD_CONTEXT *pCtx, SQLHSTMT hstmt)
{
    OD_CODEPAGES *pPages = pCtx->pCodePages;
    if (pPages == nullptr)
        return;
    for (size_t i = 0; i < pPages->nStmt; i++) {
        if (pPages->pStmt[i].hstmt == hstmt) {
            free(pPages->pStmt[i].pCarry);
            pPages->pStmt[i] = pPages->pStmt[--pPages->nStmt];
            return;
        }
    }
}

void OD_DropConnStmts(OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    OD_CODEPAGES *pPages = pCtx->pCodePages;
    if (pPages == nullptr)
        return;
    for (size_t i = 0; i < pPages->nStmt;) {
        if (pPages->pStmt[i].hdbc == hdbc) {
            free(pPages->pStmt[i].pCarry);
            pPages->pStmt[i] = pPages->pStmt[--pPages->nStmt];
        } else {
            i++;
        }
    }
}

void OD_FreeCodePages(OD_CONTEXT *pCtx)
{
    OD_CODEPAGES *pPages = pCtx->pCodePages;
    if (pPages == nullptr)
        return;
    for (size_t i = 0; i < pPages->nStmt; i++)
        free(pPages->pStmt[i].pCarry);
    free(pPages->pStmt);
    free(pPages->pBuf);
    free(pPages);
    pCtx->pCodePages = nullptr;
}

char *OD_ConvBuffer(OD_CONTEXT *pCtx, size_t cb)
{
    OD_CODEPAGES *pPages = OD_CodePages(pCtx);
    if (pPages == nullptr)
        return nullptr;
    if (cb > pPages->cbBuf) {
        /* Kept for the next text: a connection that converts converts
           every one of its texts. */
        void *pGrown = realloc(pPages->pBuf, cb);
        if (pGrown == nullptr)
            return nullptr;
        pPages->pBuf = static_cast<char *>(pGrown);
        pPages->cbBuf = cb;
    }
    return pPages->pBuf;
}
