/*
** textconv_win.cpp: conversion between the host's code page and UTF-8
** with MultiByteToWideChar and WideCharToMultiByte, through UTF-16 in
** small blocks on the stack. The code pages served are single-byte ones
** (1252, 1250, 1251, 28591, and "ACP" when the active code page is one of
** its kind, or UTF-8 itself): one byte of the host is one character, so a
** block's lengths are known before it is converted.
**
** Windows maps the bytes its 125x code pages leave undefined (1252's 0x81,
** 0x8D, 0x8F, 0x90, 0x9D) to the C1 controls U+0080 to U+009F, which are
** no characters of those code pages: such a byte is refused on the way in,
** and a C1 control from the database arrives as "?". Latin-1 (28591)
** holds the C1 controls and keeps them.
*/
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/utf8.h"

struct PLAT_TEXTCONV {
    UINT uCodePage;
    bool bC1Defined; /* the C1 controls are characters of the code page */
};

#define PLAT_CONV_BLOCK 256 /* characters per round through UTF-16 */

PLAT_TEXTCONV *Plat_TextConvOpen(const char *pszCodePage, int *pbUtf8, int *pbNoMemory)
{
    *pbUtf8 = 0;
    *pbNoMemory = 0;
    UINT uCodePage;
    if (strcmp(pszCodePage, "1252") == 0)
        uCodePage = 1252;
    else if (strcmp(pszCodePage, "1250") == 0)
        uCodePage = 1250;
    else if (strcmp(pszCodePage, "1251") == 0)
        uCodePage = 1251;
    else if (strcmp(pszCodePage, "28591") == 0)
        uCodePage = 28591;
    else if (lstrcmpiA(pszCodePage, "ACP") == 0)
        uCodePage = GetACP();
    else
        return nullptr;
    if (uCodePage == CP_UTF8) {
        *pbUtf8 = 1;
        return nullptr;
    }
    /* US-ASCII (20127) as the active code page holds no character a
       conversion is for. */
    CPINFO info;
    if (uCodePage == 20127 || !IsValidCodePage(uCodePage) || !GetCPInfo(uCodePage, &info) ||
        info.MaxCharSize != 1)
        return nullptr;
    PLAT_TEXTCONV *pConv = static_cast<PLAT_TEXTCONV *>(malloc(sizeof *pConv));
    if (pConv == nullptr) {
        *pbNoMemory = 1;
        return nullptr;
    }
    pConv->uCodePage = uCodePage;
    pConv->bC1Defined = uCodePage == 28591;
    return pConv;
}

void Plat_TextConvClose(PLAT_TEXTCONV *pConv)
{
    free(pConv);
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

void Plat_TextToUtf8(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, char *pOut,
                     size_t cbOut, PLAT_CONVRESULT *pRes)
{
    size_t iIn = Plat_CopyAscii(pIn, cbIn, pOut, cbOut), iOut = iIn;
    int nStop = iIn < cbIn && iOut == cbOut ? PLAT_CONV_FULL : PLAT_CONV_DONE;
    WCHAR aw[PLAT_CONV_BLOCK];
    while (iIn < cbIn && nStop == PLAT_CONV_DONE) {
        int nBlock = cbIn - iIn < PLAT_CONV_BLOCK ? (int)(cbIn - iIn) : PLAT_CONV_BLOCK;
        int nWide = MultiByteToWideChar(pConv->uCodePage, MB_ERR_INVALID_CHARS, pIn + iIn,
                                        nBlock, aw, PLAT_CONV_BLOCK);
        if (nWide != nBlock) {
            /* One byte, one character: anything else is a byte the system
               refused. It is found by converting the bytes one by one. */
            nWide = 0;
            while (nWide < nBlock &&
                   MultiByteToWideChar(pConv->uCodePage, MB_ERR_INVALID_CHARS,
                                       pIn + iIn + nWide, 1, aw + nWide, 1) == 1)
                nWide++;
            nStop = PLAT_CONV_UNDEFINED;
        }
        int nTake = 0;
        size_t cbTake = 0;
        for (; nTake < nWide; nTake++) {
            if (!pConv->bC1Defined && Plat_IsC1(aw[nTake])) {
                nStop = PLAT_CONV_UNDEFINED;
                break;
            }
            size_t cb = Plat_Utf8Width(aw[nTake]);
            if (iOut + cbTake + cb > cbOut) {
                nStop = PLAT_CONV_FULL;
                break;
            }
            cbTake += cb;
        }
        if (nTake > 0)
            WideCharToMultiByte(CP_UTF8, 0, aw, nTake, pOut + iOut, (int)cbTake, nullptr,
                                nullptr);
        iIn += (size_t)nTake;
        iOut += cbTake;
    }
    pRes->nStop = nStop;
    pRes->cbIn = iIn;
    pRes->cbOut = iOut;
    pRes->bReplaced = 0;
}

void Plat_TextFromUtf8(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, char *pOut,
                       size_t cbOut, PLAT_CONVRESULT *pRes)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pIn);
    size_t iIn = Plat_CopyAscii(pIn, cbIn, pOut, cbOut), iOut = iIn;
    int nStop = iIn < cbIn && iOut == cbOut ? PLAT_CONV_FULL : PLAT_CONV_DONE;
    int bReplaced = 0;
    WCHAR aw[2 * PLAT_CONV_BLOCK];
    unsigned char acbChar[PLAT_CONV_BLOCK]; /* UTF-8 bytes of each character */
    while (iIn < cbIn && nStop == PLAT_CONV_DONE) {
        /* A run of whole, well-formed characters, as many as the output
           still holds (one byte each). */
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
            WideCharToMultiByte(pConv->uCodePage, WC_NO_BEST_FIT_CHARS, aw, nChars, pOut + iOut,
                                nChars, "?", &bDefault);
            if (bDefault)
                bReplaced = 1;
            iIn += cbRun;
            iOut += (size_t)nChars;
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
