/*
** textconv_win.cpp: conversion between the host's code page and UTF-8
** with MultiByteToWideChar and WideCharToMultiByte, through UTF-16 in
** small blocks on the stack. The code pages served are the single-byte
** 1252, 1250, 1251 and 28591, the double-byte 932, 936, 949 and 950 (a
** character is one byte, or a lead byte and its trail byte, as the
** system's lead-byte ranges say), and UTF-8, which is passed and never
** converted; "ACP" is the active code page when it is one of these.
**
** Windows maps some bytes its code pages leave undefined to the C1
** controls U+0080 to U+009F (1252's 0x81, 0x8D, 0x8F, 0x90, 0x9D; 932's
** and 949's 0x80) and others to the private use area (932's 0xA0, 0xFD
** to 0xFF): none is a character of those code pages, so such a byte is
** refused on the way in, and a C1 control from the database arrives as
** "?". Latin-1 (28591) holds the C1 controls and keeps them.
*/
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/utf8.h"

struct PLAT_TEXTCONV {
    UINT uCodePage;
    bool bUtf8;      /* the host's code page is UTF-8: nothing converts */
    bool bC1Defined; /* the C1 controls are characters of the code page */
    bool bDouble;    /* a double-byte code page: abLead holds */
    unsigned char abLead[256];
};

#define PLAT_CONV_BLOCK 256 /* characters per round through UTF-16 */

static bool Plat_IsServed(UINT uCodePage)
{
    static const UINT s_auServed[] = {1252, 1250, 1251, 28591, 932, 936, 949, 950, CP_UTF8};
    for (UINT u : s_auServed)
        if (u == uCodePage)
            return true;
    return false;
}

PLAT_TEXTCONV *Plat_TextConvOpen(const char *pszCodePage, int *pbNoMemory)
{
    *pbNoMemory = 0;
    UINT uCodePage = 0;
    if (lstrcmpiA(pszCodePage, "ACP") == 0) {
        uCodePage = GetACP();
    } else {
        /* Digits only, as the settings write them. */
        for (const char *p = pszCodePage; *p != '\0'; p++) {
            if (*p < '0' || *p > '9' || uCodePage > 100000)
                return nullptr;
            uCodePage = uCodePage * 10 + (UINT)(*p - '0');
        }
        if (pszCodePage[0] == '0')
            return nullptr;
    }
    if (!Plat_IsServed(uCodePage))
        return nullptr;
    PLAT_TEXTCONV *pConv = static_cast<PLAT_TEXTCONV *>(calloc(1, sizeof *pConv));
    if (pConv == nullptr) {
        *pbNoMemory = 1;
        return nullptr;
    }
    pConv->uCodePage = uCodePage;
    if (uCodePage == CP_UTF8) {
        pConv->bUtf8 = true;
        return pConv;
    }
    CPINFO info;
    if (!IsValidCodePage(uCodePage) || !GetCPInfo(uCodePage, &info) || info.MaxCharSize > 2) {
        free(pConv);
        return nullptr;
    }
    pConv->bC1Defined = uCodePage == 28591;
    pConv->bDouble = info.MaxCharSize == 2;
    for (int r = 0; r + 1 < MAX_LEADBYTES && info.LeadByte[r] != 0; r += 2)
        for (int b = info.LeadByte[r]; b <= info.LeadByte[r + 1]; b++)
            pConv->abLead[b] = 1;
    return pConv;
}

void Plat_TextConvClose(PLAT_TEXTCONV *pConv)
{
    free(pConv);
}

int Plat_TextConvIsUtf8(const PLAT_TEXTCONV *pConv)
{
    return pConv->bUtf8;
}

const unsigned char *Plat_TextLeadBytes(const PLAT_TEXTCONV *pConv)
{
    return pConv->bDouble ? pConv->abLead : nullptr;
}

static bool Plat_IsC1(WCHAR w)
{
    return w >= 0x80 && w <= 0x9F;
}

/* Bytes of a UTF-16 unit of the basic plane in UTF-8. */
static size_t Plat_Utf8Width(WCHAR w)
{
    return w < 0x80 ? 1 : w < 0x800 ? 2 : 3;
}

/* The ASCII prefix of the input, copied as far as the output holds it:
   returns its length; the caller converts from there. */
static size_t Plat_CopyAscii(const char *pIn, size_t cbIn, char *pOut, size_t cbOut)
{
    size_t n = Utf8AsciiPrefix(reinterpret_cast<const unsigned char *>(pIn),
                               cbIn < cbOut ? cbIn : cbOut);
    memcpy(pOut, pIn, n);
    return n;
}

/* Whether one character of the host's (cb bytes) that the system gave as
   w is one of its code page's. */
static bool Plat_IsDefined(const PLAT_TEXTCONV *pConv, WCHAR w, int cb)
{
    if (!pConv->bC1Defined && Plat_IsC1(w))
        return false;
    /* The private use area stands in for a single byte the code page
       leaves undefined; a double-byte character there is one of the code
       page's own (932's user-defined characters). */
    return !(pConv->bDouble && cb == 1 && w >= 0xE000 && w <= 0xF8FF);
}

void Plat_TextToUtf8(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, char *pOut,
                     size_t cbOut, PLAT_CONVRESULT *pRes)
{
    if (pConv->bUtf8) {
        Utf8PassFromHost(pIn, cbIn, pOut, cbOut, pRes);
        return;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pIn);
    size_t iIn = Plat_CopyAscii(pIn, cbIn, pOut, cbOut), iOut = iIn;
    int nStop = iIn < cbIn && iOut == cbOut ? PLAT_CONV_FULL : PLAT_CONV_DONE;
    WCHAR aw[PLAT_CONV_BLOCK];
    unsigned char acbChar[PLAT_CONV_BLOCK]; /* bytes of each character */
    while (iIn < cbIn && nStop == PLAT_CONV_DONE) {
        /* A run of whole characters; a lead byte that ends the input has
           no character. */
        int nChars = 0;
        size_t cbRun = 0;
        bool bCut = false;
        while (nChars < PLAT_CONV_BLOCK && iIn + cbRun < cbIn) {
            const int cb = pConv->abLead[p[iIn + cbRun]] ? 2 : 1;
            if (iIn + cbRun + (size_t)cb > cbIn) {
                bCut = true;
                break;
            }
            acbChar[nChars++] = (unsigned char)cb;
            cbRun += (size_t)cb;
        }
        int nWide = nChars == 0
                        ? 0
                        : MultiByteToWideChar(pConv->uCodePage, MB_ERR_INVALID_CHARS, pIn + iIn,
                                              (int)cbRun, aw, PLAT_CONV_BLOCK);
        if (nWide != nChars) {
            /* One character, one unit: anything else is a character the
               system refused. It is found by converting them one by one. */
            nWide = 0;
            size_t ib = iIn;
            while (nWide < nChars &&
                   MultiByteToWideChar(pConv->uCodePage, MB_ERR_INVALID_CHARS, pIn + ib,
                                       acbChar[nWide], aw + nWide, 1) == 1)
                ib += acbChar[nWide++];
            nChars = nWide;
            nStop = PLAT_CONV_UNDEFINED;
        }
        int nTake = 0;
        size_t cbTake = 0, cbTakeIn = 0;
        for (; nTake < nWide; nTake++) {
            if (!Plat_IsDefined(pConv, aw[nTake], acbChar[nTake])) {
                nStop = PLAT_CONV_UNDEFINED;
                break;
            }
            size_t cb = Plat_Utf8Width(aw[nTake]);
            if (iOut + cbTake + cb > cbOut) {
                nStop = PLAT_CONV_FULL;
                break;
            }
            cbTake += cb;
            cbTakeIn += acbChar[nTake];
        }
        if (nTake > 0)
            WideCharToMultiByte(CP_UTF8, 0, aw, nTake, pOut + iOut, (int)cbTake, nullptr,
                                nullptr);
        iIn += cbTakeIn;
        iOut += cbTake;
        if (bCut && nStop == PLAT_CONV_DONE)
            nStop = PLAT_CONV_PARTIAL;
    }
    pRes->nStop = nStop;
    pRes->cbIn = iIn;
    pRes->cbOut = iOut;
    pRes->bReplaced = 0;
}

void Plat_TextFromUtf8(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, char *pOut,
                       size_t cbOut, PLAT_CONVRESULT *pRes)
{
    if (pConv->bUtf8) {
        Utf8PassToHost(pIn, cbIn, pOut, cbOut, pRes);
        return;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pIn);
    size_t iIn = Plat_CopyAscii(pIn, cbIn, pOut, cbOut), iOut = iIn;
    int nStop = iIn < cbIn && iOut == cbOut ? PLAT_CONV_FULL : PLAT_CONV_DONE;
    int bReplaced = 0;
    WCHAR aw[2 * PLAT_CONV_BLOCK];
    unsigned char acbChar[PLAT_CONV_BLOCK]; /* UTF-8 bytes of each character */
    char achHost[2 * PLAT_CONV_BLOCK];      /* the run in the host's code page */
    while (iIn < cbIn && nStop == PLAT_CONV_DONE) {
        /* A run of whole, well-formed characters, no more than the output
           could hold at one byte each. */
        int nChars = 0;
        size_t cbRun = 0;
        int nBad = 0; /* the sequence after the run: 0 none, -1 cut, 1 malformed */
        while (nChars < PLAT_CONV_BLOCK && iIn + cbRun < cbIn &&
               iOut + (size_t)nChars < cbOut) {
            int nLen = Utf8SequenceLength(p + iIn + cbRun, cbIn - iIn - cbRun);
            if (nLen <= 0) {
                nBad = nLen < 0 ? -1 : 1;
                break;
            }
            acbChar[nChars++] = (unsigned char)nLen;
            cbRun += (size_t)nLen;
        }
        if (nChars > 0) {
            int nWide = MultiByteToWideChar(CP_UTF8, 0, pIn + iIn, (int)cbRun, aw,
                                            2 * PLAT_CONV_BLOCK);
            /* One unit per character, surrogate pairs and C1 controls (which
               these code pages do not hold) made "?" beforehand. */
            int iWide = 0;
            for (int i = 0; i < nChars && iWide < nWide; i++) {
                WCHAR w = aw[iWide];
                iWide += acbChar[i] == 4 ? 2 : 1;
                if (acbChar[i] == 4 || (!pConv->bC1Defined && Plat_IsC1(w))) {
                    w = L'?';
                    bReplaced = 1;
                }
                aw[i] = w;
            }
            BOOL bDefault = FALSE;
            int cbHost = WideCharToMultiByte(pConv->uCodePage, WC_NO_BEST_FIT_CHARS, aw, nChars,
                                             achHost, (int)sizeof achHost, "?", &bDefault);
            if (bDefault)
                bReplaced = 1;
            /* Each unit gave one character of the host's, of one byte or a
               lead byte and its trail: as many as the output holds. */
            size_t cbTake = 0, cbTakeIn = 0;
            for (int i = 0; i < nChars && cbTake < (size_t)cbHost; i++) {
                const size_t cb = pConv->abLead[(unsigned char)achHost[cbTake]] &&
                                          cbTake + 1 < (size_t)cbHost
                                      ? 2
                                      : 1;
                if (iOut + cbTake + cb > cbOut)
                    break;
                cbTake += cb;
                cbTakeIn += acbChar[i];
            }
            memcpy(pOut + iOut, achHost, cbTake);
            iIn += cbTakeIn;
            iOut += cbTake;
            if (cbTakeIn < cbRun) {
                nStop = PLAT_CONV_FULL;
                break;
            }
        }
        if (nBad < 0) {
            nStop = PLAT_CONV_PARTIAL;
        } else if (nBad > 0) {
            if (iOut >= cbOut) {
                nStop = PLAT_CONV_FULL;
            } else {
                /* A byte that is not UTF-8 arrives as "?". */
                pOut[iOut++] = '?';
                iIn++;
                bReplaced = 1;
            }
        } else if (iIn < cbIn && iOut >= cbOut) {
            nStop = PLAT_CONV_FULL;
        }
    }
    pRes->nStop = nStop;
    pRes->cbIn = iIn;
    pRes->cbOut = iOut;
    pRes->bReplaced = bReplaced;
}
