/*
** codepage.cpp: the value a statement of a converting connection carries
** between two reads, and the context's conversion buffer.
**
** The buffer comes from the ordinary heap, like the memo placeholder
** list: it is the driver's, never the host's.
*/
#include <stdlib.h>
#include <string.h>

#include "connection/codepage.h"
#include "connection/connsettings.h"
#include "connection/diag.h"
#include "statement/stmtrec.h"
#include "util/strutil.h"

struct OD_CODEPAGES {
    char *pBuf; /* the conversion buffer */
    size_t cbBuf;
};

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
    const OD_STMTREC *pRec = OD_FindStmtRec(pCtx, hstmt);
    return pRec != nullptr ? OD_ConnTextConv(pCtx, pRec->hdbc) : nullptr;
}

const char *OD_StmtCarry(const OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                         size_t *pcbCarry, bool *pbMore)
{
    OD_STMTREC *pEntry = OD_FindStmtRec(pCtx, hstmt);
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
    OD_STMTREC *pEntry = OD_FindStmtRec(pCtx, hstmt);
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
    OD_STMTREC *pEntry = OD_FindStmtRec(pCtx, hstmt);
    if (pEntry != nullptr)
        pEntry->cbCarry = 0;
}

void OD_FreeCodePages(OD_CONTEXT *pCtx)
{
    OD_CODEPAGES *pPages = pCtx->pCodePages;
    if (pPages == nullptr)
        return;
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
