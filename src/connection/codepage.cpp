/*
** codepage.cpp: the context's conversion buffer and the rest of a value
** that a statement of a converting connection carries between two reads
** (the conversions are in hosttext.cpp).
**
** The buffer comes from the ordinary heap, like the memo placeholder
** list: it is the library's, never the host's.
*/
#include <stdlib.h>
#include <string.h>

#include "connection/codepage.h"
#include "connection/connsettings.h"
#include "connection/diag.h"
#include "connection/stmtrec.h"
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

const char *OD_StmtCarry(OD_STMTREC *pRec, SQLUSMALLINT icol, size_t *pcbCarry, bool *pbMore)
{
    if (pRec == nullptr || pRec->cbCarry == 0)
        return nullptr;
    if (pRec->icolCarry != icol) {
        pRec->cbCarry = 0; /* another column: the value is given up */
        return nullptr;
    }
    *pcbCarry = pRec->cbCarry;
    *pbMore = pRec->bCarryMore;
    return pRec->pCarry;
}

int OD_KeepStmtCarry(OD_STMTREC *pRec, SQLUSMALLINT icol, const char *p, size_t cb, bool bMore)
{
    if (pRec == nullptr)
        return 0;
    pRec->cbCarry = 0;
    if (cb == 0)
        return 1;
    if (cb > pRec->cbCarryMax) {
        void *pGrown = realloc(pRec->pCarry, cb);
        if (pGrown == nullptr)
            return 0;
        pRec->pCarry = static_cast<char *>(pGrown);
        pRec->cbCarryMax = cb;
    }
    /* p may lie in the carry itself. */
    memmove(pRec->pCarry, p, cb);
    pRec->cbCarry = cb;
    pRec->icolCarry = icol;
    pRec->bCarryMore = bMore;
    return 1;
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
