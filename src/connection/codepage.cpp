/*
** codepage.cpp: the context's conversion buffer, the value a statement
** of a converting connection carries between two reads, and the conversions every export
** shares: the host's text into UTF-8 (refused at the first byte the code
** page does not define) and the database's UTF-8 into the host's buffer,
** never cut inside a character.
**
** The buffer comes from the ordinary heap, like the memo
** placeholder list: it is the driver's, never the host's.
*/
#include <stdlib.h>
#include <string.h>

#include "connection/codepage.h"
#include "connection/connsettings.h"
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

void OD_KeepOwnDiagnostic(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt, const char *szState,
                          const char *szMsg)
{
    OD_CopyText(pCtx->szKeptState, sizeof pCtx->szKeptState, szState);
    OD_CopyText(pCtx->szKeptMsg, sizeof pCtx->szKeptMsg, szMsg);
    pCtx->hKeptDbc = hdbc;
    pCtx->hKeptStmt = hstmt;
    pCtx->bKeptDiag = 1;
}

int OD_HostToUtf8(OD_CONTEXT *pCtx, PLAT_TEXTCONV *pConv, const char *pIn, size_t cchIn,
                  char *pOut, size_t cbOut, SQLHDBC hdbc, SQLHSTMT hstmt)
{
    PLAT_CONVRESULT res;
    Plat_TextToUtf8(pConv, pIn, cchIn, pOut, cbOut - 1, &res);
    pOut[res.cbOut] = '\0';
    if (res.nStop == PLAT_CONV_DONE)
        return 1;
    /* The room given is always enough (OD_UTF8_ROOM): any stop is a byte
       the code page does not define, or a text that ends inside a
       character of a multi-byte code page. */
    const OD_CONNSETTINGS *pSet = OD_FindConnSettings(pCtx, hdbc);
    char szMsg[160];
    Plat_Format(szMsg, sizeof szMsg,
                "[kz553odb] Byte 0x%02X at offset %lu of the text is not a character of"
                " code page %s",
                (unsigned)(unsigned char)pIn[res.cbIn], (unsigned long)res.cbIn,
                pSet != nullptr ? pSet->szCodePage : "?");
    OD_KeepOwnDiagnostic(pCtx, hdbc, hstmt, OD_STATE_UNDEFINED_BYTE, szMsg);
    return 0;
}

size_t OD_Utf8ToHost(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, bool bCutIn,
                     char *pOut, size_t cbOut, bool *pbInfo)
{
    size_t cbUsed = 0;
    return OD_Utf8ToHostUsed(pConv, pIn, cbIn, bCutIn, pOut, cbOut, pbInfo, &cbUsed);
}

size_t OD_Utf8ToHostUsed(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, bool bCutIn,
                         char *pOut, size_t cbOut, bool *pbInfo, size_t *pcbUsed)
{
    *pcbUsed = 0;
    if (cbOut == 0)
        return 0;
    PLAT_CONVRESULT res;
    Plat_TextFromUtf8(pConv, pIn, cbIn, pOut, cbOut - 1, &res);
    size_t cch = res.cbOut;
    *pcbUsed = res.cbIn;
    if (res.bReplaced || res.nStop == PLAT_CONV_FULL)
        *pbInfo = true;
    /* A character cut short by the end of a value the database gave whole
       is no character: "?", as any bytes that are not UTF-8. One the
       database cut (a read window) is left out. */
    if (res.nStop == PLAT_CONV_PARTIAL && !bCutIn) {
        *pbInfo = true;
        if (cch + 1 < cbOut) {
            pOut[cch++] = '?';
            *pcbUsed = cbIn;
        }
    }
    pOut[cch] = '\0';
    return cch;
}

/* Converts the cb bytes of UTF-8 at pText in place and returns the length
   of the host's text. A character that the end of the bytes cut short is
   not converted: its bytes stay where they were, at pText + cb -
   *pcbPartial. Through a small buffer on the stack: the output never
   passes the input it came from, so each piece is copied back behind
   it. */
static size_t OD_ConvertInPlace(PLAT_TEXTCONV *pConv, char *pText, size_t cb,
                                size_t *pcbPartial, bool *pbInfo)
{
    char achPiece[16384];
    size_t iIn = 0, iOut = 0;
    *pcbPartial = 0;
    while (iIn < cb) {
        PLAT_CONVRESULT res;
        Plat_TextFromUtf8(pConv, pText + iIn, cb - iIn, achPiece, sizeof achPiece, &res);
        if (res.bReplaced)
            *pbInfo = true;
        if (iOut + res.cbOut > iIn + res.cbIn) {
            /* A code page whose text is longer than its UTF-8; none of
               those served. The text is cut where it stands. */
            *pbInfo = true;
            break;
        }
        memmove(pText + iOut, achPiece, res.cbOut);
        iIn += res.cbIn;
        iOut += res.cbOut;
        if (res.nStop == PLAT_CONV_PARTIAL) {
            *pcbPartial = cb - iIn;
            break;
        }
        if (res.nStop != PLAT_CONV_FULL)
            break;
    }
    return iOut;
}

size_t OD_Utf8ToHostCarry(PLAT_TEXTCONV *pConv, char *pText, size_t cb, size_t *pcbTail,
                          bool *pbInfo)
{
    size_t cbPartial = 0;
    size_t cch = OD_ConvertInPlace(pConv, pText, cb, &cbPartial, pbInfo);
    memmove(pText + cch, pText + cb - cbPartial, cbPartial);
    *pcbTail = cbPartial;
    return cch;
}

void OD_Utf8FieldToHost(PLAT_TEXTCONV *pConv, char *szField, size_t cbField, size_t cbHost,
                        bool *pbInfo)
{
    char szHost[512];
    if (cbHost > sizeof szHost)
        cbHost = sizeof szHost;
    szField[cbField - 1] = '\0';
    const size_t cch = strlen(szField);
    size_t cchHost = OD_Utf8ToHost(pConv, szField, cch, cch >= cbField - 1, szHost, cbHost,
                                   pbInfo);
    memcpy(szField, szHost, cchHost + 1);
}
