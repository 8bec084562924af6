/*
** hosttext.cpp: the host's text into UTF-8 and the database's UTF-8 into
** the host's buffer, through the connection's converter.
*/
#include <string.h>

#include "connection/codepage.h"
#include "connection/connsettings.h"
#include "connection/diag.h"
#include "connection/hosttext.h"
#include "util/strutil.h"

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
    char szMsg[160], szOffset[OD_DECIMAL_ROOM];
    Plat_Format(szMsg, sizeof szMsg,
                res.nStop == PLAT_CONV_PARTIAL
                    ? "[kz553odb] Byte 0x%02X at offset %s of the text is a lead byte that"
                      " the text ends after, in code page %s"
                    : "[kz553odb] Byte 0x%02X at offset %s of the text is not a character of"
                      " code page %s",
                (unsigned)(unsigned char)pIn[res.cbIn], OD_DecimalText(szOffset, res.cbIn),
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
       is no character: "?", as any bytes that are not UTF-8, or for a
       UTF-8 host its bytes as they stand. One the database cut (a read
       window) is left out. */
    if (res.nStop == PLAT_CONV_PARTIAL && !bCutIn) {
        const size_t cbRest = cbIn - res.cbIn;
        if (Plat_TextConvIsUtf8(pConv)) {
            if (cch + cbRest < cbOut) {
                memcpy(pOut + cch, pIn + res.cbIn, cbRest);
                cch += cbRest;
                *pcbUsed = cbIn;
            } else {
                *pbInfo = true;
            }
        } else {
            *pbInfo = true;
            if (cch + 1 < cbOut) {
                pOut[cch++] = '?';
                *pcbUsed = cbIn;
            }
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
