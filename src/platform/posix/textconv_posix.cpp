/*
** textconv_posix.cpp: conversion between the host's code page and UTF-8
** with iconv. The Windows code pages are iconv's CP1252, CP1250 and CP1251,
** which refuse the bytes Windows leaves undefined (1252's 0x81, 0x8D, 0x8F,
** 0x90, 0x9D); 28591 is ISO-8859-1. "ACP" is the code set of the calling
** process's LC_CTYPE locale (nl_langinfo), as the host set it up: there is
** no active code page on POSIX, and this is what stands for it.
*/
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "platform/platform.h"
#include "platform/utf8.h"

struct PLAT_TEXTCONV {
    iconv_t cdToUtf8;   /* host code page to UTF-8 */
    iconv_t cdFromUtf8; /* UTF-8 to host code page */
};

/* iconv's name for a code page of the settings; null when it has none. */
static const char *Plat_IconvName(const char *pszCodePage)
{
    static const struct {
        const char *pszSetting;
        const char *pszIconv;
    } s_aNames[] = {
        {"1252", "CP1252"},
        {"1250", "CP1250"},
        {"1251", "CP1251"},
        {"28591", "ISO-8859-1"},
    };
    for (const auto &name : s_aNames)
        if (strcmp(pszCodePage, name.pszSetting) == 0)
            return name.pszIconv;
    if (strcasecmp(pszCodePage, "ACP") == 0)
        return nl_langinfo(CODESET);
    return nullptr;
}

/* The names glibc and others give the code set of the C and POSIX
   locales. */
static bool Plat_IsAsciiCodeSet(const char *pszIconv)
{
    static const char *const s_apszAscii[] = {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "646"};
    for (const char *psz : s_apszAscii)
        if (strcasecmp(pszIconv, psz) == 0)
            return true;
    return false;
}

PLAT_TEXTCONV *Plat_TextConvOpen(const char *pszCodePage, int *pbUtf8, int *pbNoMemory)
{
    *pbUtf8 = 0;
    *pbNoMemory = 0;
    const char *pszIconv = Plat_IconvName(pszCodePage);
    if (pszIconv == nullptr || pszIconv[0] == '\0' || Plat_IsAsciiCodeSet(pszIconv))
        return nullptr;
    if (strcasecmp(pszIconv, "UTF-8") == 0 || strcasecmp(pszIconv, "UTF8") == 0) {
        *pbUtf8 = 1;
        return nullptr;
    }
    PLAT_TEXTCONV *pConv = static_cast<PLAT_TEXTCONV *>(malloc(sizeof *pConv));
    if (pConv == nullptr) {
        *pbNoMemory = 1;
        return nullptr;
    }
    pConv->cdFromUtf8 = (iconv_t)-1;
    pConv->cdToUtf8 = iconv_open("UTF-8", pszIconv);
    if (pConv->cdToUtf8 != (iconv_t)-1)
        pConv->cdFromUtf8 = iconv_open(pszIconv, "UTF-8");
    if (pConv->cdToUtf8 == (iconv_t)-1 || pConv->cdFromUtf8 == (iconv_t)-1) {
        *pbNoMemory = errno == ENOMEM;
        Plat_TextConvClose(pConv);
        return nullptr;
    }
    return pConv;
}

void Plat_TextConvClose(PLAT_TEXTCONV *pConv)
{
    if (pConv == nullptr)
        return;
    if (pConv->cdToUtf8 != (iconv_t)-1)
        iconv_close(pConv->cdToUtf8);
    if (pConv->cdFromUtf8 != (iconv_t)-1)
        iconv_close(pConv->cdFromUtf8);
    free(pConv);
}

/* One iconv call over what is left; the code of a stop, or PLAT_CONV_DONE. */
static int Plat_Iconv(iconv_t cd, const char **ppIn, size_t *pcbIn, char **ppOut,
                      size_t *pcbOut, int *pnIrreversible)
{
    char *pIn = const_cast<char *>(*ppIn);
    size_t n = iconv(cd, &pIn, pcbIn, ppOut, pcbOut);
    *ppIn = pIn;
    if (n != (size_t)-1) {
        if (n != 0)
            *pnIrreversible = 1;
        return PLAT_CONV_DONE;
    }
    return errno == E2BIG    ? PLAT_CONV_FULL
           : errno == EINVAL ? PLAT_CONV_PARTIAL
                             : PLAT_CONV_UNDEFINED;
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

/* The input is handed to iconv in parts that the output room surely
   holds (cbPer bytes of output at most for each byte of input: 1 from
   UTF-8 to a single-byte code page, 3 the other way): iconv stopping for
   a full output costs it the work of a whole internal buffer, which made
   small outputs many times slower than the conversion itself. A part may
   end inside a character; the next one starts with it, and when the room
   is too small for a part to hold it, the part is that one character (its
   UTF-8 length when the input is UTF-8, else the rest). Returns the stop,
   PLAT_CONV_UNDEFINED with *ppIn at the byte iconv refused. */
static int Plat_IconvBounded(iconv_t cd, size_t cbPer, bool bInUtf8, const char **ppIn,
                             size_t *pcbIn, char **ppOut, size_t *pcbOut, int *pnIrreversible)
{
    bool bWhole = false; /* the last part held no whole character */
    while (*pcbIn > 0) {
        if (*pcbOut == 0)
            return PLAT_CONV_FULL;
        size_t cbTake = *pcbIn;
        if (!bWhole && *pcbOut / cbPer > 0 && *pcbOut / cbPer < *pcbIn) {
            cbTake = *pcbOut / cbPer;
        } else if (bWhole && bInUtf8) {
            int nLen = Utf8SequenceLength(reinterpret_cast<const unsigned char *>(*ppIn),
                                          *pcbIn);
            if (nLen > 0)
                cbTake = (size_t)nLen;
        }
        const bool bBounded = cbTake < *pcbIn;
        size_t cbTakeLeft = cbTake;
        int nStop = Plat_Iconv(cd, ppIn, &cbTakeLeft, ppOut, pcbOut, pnIrreversible);
        const size_t cbUsed = cbTake - cbTakeLeft;
        *pcbIn -= cbUsed;
        if (nStop == PLAT_CONV_PARTIAL && bBounded) {
            bWhole = cbUsed == 0;
            continue;
        }
        if (nStop != PLAT_CONV_DONE)
            return nStop;
        bWhole = false;
    }
    return PLAT_CONV_DONE;
}

void Plat_TextToUtf8(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, char *pOut,
                     size_t cbOut, PLAT_CONVRESULT *pRes)
{
    const size_t n = Plat_CopyAscii(pIn, cbIn, pOut, cbOut);
    const char *p = pIn + n;
    size_t cbInLeft = cbIn - n, cbOutLeft = cbOut - n;
    char *q = pOut + n;
    int nIrreversible = 0;
    pRes->nStop = Plat_IconvBounded(pConv->cdToUtf8, 3, false, &p, &cbInLeft, &q, &cbOutLeft,
                                    &nIrreversible);
    /* The code pages are stateless; a stop leaves nothing to carry, but the
       converter is put back to its start all the same. */
    if (pRes->nStop != PLAT_CONV_DONE)
        iconv(pConv->cdToUtf8, nullptr, nullptr, nullptr, nullptr);
    pRes->cbIn = cbIn - cbInLeft;
    pRes->cbOut = cbOut - cbOutLeft;
    pRes->bReplaced = 0;
}

void Plat_TextFromUtf8(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, char *pOut,
                       size_t cbOut, PLAT_CONVRESULT *pRes)
{
    const size_t n = Plat_CopyAscii(pIn, cbIn, pOut, cbOut);
    const char *p = pIn + n;
    size_t cbInLeft = cbIn - n, cbOutLeft = cbOut - n;
    char *q = pOut + n;
    int bReplaced = 0;
    int nStop = PLAT_CONV_DONE;
    while (cbInLeft > 0) {
        nStop = Plat_IconvBounded(pConv->cdFromUtf8, 1, true, &p, &cbInLeft, &q, &cbOutLeft,
                                  &bReplaced);
        if (nStop != PLAT_CONV_UNDEFINED)
            break;
        /* A character the code page cannot hold, or bytes that are not
           UTF-8: one "?" for the whole sequence, or for each stray byte. */
        int nLen = Utf8SequenceLength(reinterpret_cast<const unsigned char *>(p), cbInLeft);
        if (nLen < 0) {
            nStop = PLAT_CONV_PARTIAL;
            break;
        }
        if (cbOutLeft == 0) {
            nStop = PLAT_CONV_FULL;
            break;
        }
        *q++ = '?';
        cbOutLeft--;
        size_t cbSkip = nLen > 0 ? (size_t)nLen : 1;
        p += cbSkip;
        cbInLeft -= cbSkip;
        bReplaced = 1;
        nStop = PLAT_CONV_DONE;
    }
    if (nStop != PLAT_CONV_DONE || bReplaced)
        iconv(pConv->cdFromUtf8, nullptr, nullptr, nullptr, nullptr);
    pRes->nStop = nStop;
    pRes->cbIn = cbIn - cbInLeft;
    pRes->cbOut = cbOut - cbOutLeft;
    pRes->bReplaced = bReplaced;
}
