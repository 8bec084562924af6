/*
** textconv_posix.cpp: conversion between the host's code page and UTF-8
** with iconv. The Windows code pages are iconv's CP1252, CP1250, CP1251,
** CP932, CP936, CP949 and CP950, which refuse the bytes Windows leaves
** undefined (1252's 0x81, 0x8D, 0x8F, 0x90, 0x9D; 932's 0x80, 0xA0, 0xFD
** to 0xFF; a lead byte without its trail byte); 28591 is ISO-8859-1.
** "ACP" is the code set of the calling process's LC_CTYPE locale
** (nl_langinfo), as the host set it up: there is no active code page on
** POSIX, and this is what stands for it. UTF-8 (65001, or an "ACP" that
** is UTF-8) passes through iconv never.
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
    bool bUtf8;         /* the host's code page is UTF-8: no iconv */
    bool bDouble;       /* a double-byte code page: abLead holds */
    /* A byte iconv takes for a C1 control that Windows leaves undefined
       (950's 0x80, never a trail byte there), 0 for none. */
    unsigned char bStray;
    unsigned char abLead[256];
};

/* The code pages the settings name: iconv's name, the ranges of lead bytes
   of a double-byte one (as Windows gives them), and its stray byte. */
/* clang-format off */
static const struct PLAT_CODEPAGE {
    const char *pszSetting;
    const char *pszIconv;
    unsigned char abLeadRange[4]; /* two ranges, first and last; 0 for none */
    unsigned char bStray;
} s_aCodePages[] = {
    {"1252",  "CP1252",     {0, 0, 0, 0},             0},
    {"1250",  "CP1250",     {0, 0, 0, 0},             0},
    {"1251",  "CP1251",     {0, 0, 0, 0},             0},
    {"28591", "ISO-8859-1", {0, 0, 0, 0},             0},
    {"932",   "CP932",      {0x81, 0x9F, 0xE0, 0xFC}, 0},
    {"936",   "CP936",      {0x81, 0xFE, 0, 0},       0},
    {"949",   "CP949",      {0x81, 0xFE, 0, 0},       0},
    {"950",   "CP950",      {0x81, 0xFE, 0, 0},       0x80},
    {"65001", "UTF-8",      {0, 0, 0, 0},             0},
};
/* clang-format on */

/* Other names of a locale's code set whose characters have the lead
   bytes of one of those (the shape alone: iconv still converts by the
   locale's own name). */
static const struct {
    const char *pszIconv;
    const char *pszSetting;
} s_aShapeAliases[] = {
    {"SHIFT_JIS", "932"}, {"SJIS", "932"}, {"WINDOWS-31J", "932"}, {"MS932", "932"},
    {"GBK", "936"},       {"UHC", "949"},  {"BIG5", "950"},        {"UTF8", "65001"},
};

static const PLAT_CODEPAGE *Plat_FindCodePage(const char *pszName, bool bIconvName)
{
    for (const PLAT_CODEPAGE &cp : s_aCodePages)
        if (bIconvName ? strcasecmp(pszName, cp.pszIconv) == 0
                       : strcmp(pszName, cp.pszSetting) == 0)
            return &cp;
    if (bIconvName)
        for (const auto &alias : s_aShapeAliases)
            if (strcasecmp(pszName, alias.pszIconv) == 0)
                return Plat_FindCodePage(alias.pszSetting, false);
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

PLAT_TEXTCONV *Plat_TextConvOpen(const char *pszCodePage, int *pbNoMemory)
{
    *pbNoMemory = 0;
    const PLAT_CODEPAGE *pCp = Plat_FindCodePage(pszCodePage, false);
    const char *pszIconv = pCp != nullptr ? pCp->pszIconv : nullptr;
    if (pCp == nullptr && strcasecmp(pszCodePage, "ACP") == 0) {
        /* The locale's code set, by iconv's name; a double-byte one or
           UTF-8 is known by it. Any other iconv name is taken as a
           single-byte code set. */
        pszIconv = nl_langinfo(CODESET);
        if (pszIconv == nullptr || pszIconv[0] == '\0' || Plat_IsAsciiCodeSet(pszIconv))
            return nullptr;
        pCp = Plat_FindCodePage(pszIconv, true);
    }
    if (pszIconv == nullptr)
        return nullptr;
    PLAT_TEXTCONV *pConv = static_cast<PLAT_TEXTCONV *>(calloc(1, sizeof *pConv));
    if (pConv == nullptr) {
        *pbNoMemory = 1;
        return nullptr;
    }
    pConv->cdToUtf8 = (iconv_t)-1;
    pConv->cdFromUtf8 = (iconv_t)-1;
    if (pCp != nullptr && strcmp(pCp->pszSetting, "65001") == 0) {
        pConv->bUtf8 = true;
        return pConv;
    }
    if (pCp != nullptr && pszIconv == pCp->pszIconv)
        pConv->bStray = pCp->bStray;
    if (pCp != nullptr) {
        for (int r = 0; r < 4 && pCp->abLeadRange[r] != 0; r += 2)
            for (int b = pCp->abLeadRange[r]; b <= pCp->abLeadRange[r + 1]; b++)
                pConv->abLead[b] = 1;
        pConv->bDouble = pCp->abLeadRange[0] != 0;
    }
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

int Plat_TextConvIsUtf8(const PLAT_TEXTCONV *pConv)
{
    return pConv->bUtf8;
}

const unsigned char *Plat_TextLeadBytes(const PLAT_TEXTCONV *pConv)
{
    return pConv->bDouble ? pConv->abLead : nullptr;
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
    if (pConv->bUtf8) {
        Utf8PassFromHost(pIn, cbIn, pOut, cbOut, pRes);
        return;
    }
    /* The stray byte is refused where it stands: the conversion stops
       before it. */
    size_t cbConv = cbIn;
    const char *pStray = pConv->bStray != 0
                             ? static_cast<const char *>(memchr(pIn, pConv->bStray, cbIn))
                             : nullptr;
    if (pStray != nullptr)
        cbConv = (size_t)(pStray - pIn);
    const size_t n = Plat_CopyAscii(pIn, cbConv, pOut, cbOut);
    const char *p = pIn + n;
    size_t cbInLeft = cbConv - n, cbOutLeft = cbOut - n;
    char *q = pOut + n;
    int nIrreversible = 0;
    pRes->nStop = Plat_IconvBounded(pConv->cdToUtf8, 3, false, &p, &cbInLeft, &q, &cbOutLeft,
                                    &nIrreversible);
    if (pRes->nStop == PLAT_CONV_DONE && pStray != nullptr)
        pRes->nStop = PLAT_CONV_UNDEFINED;
    /* The code pages are stateless; a stop leaves nothing to carry, but the
       converter is put back to its start all the same. */
    if (pRes->nStop != PLAT_CONV_DONE)
        iconv(pConv->cdToUtf8, nullptr, nullptr, nullptr, nullptr);
    pRes->cbIn = cbConv - cbInLeft;
    pRes->cbOut = cbOut - cbOutLeft;
    pRes->bReplaced = 0;
}

void Plat_TextFromUtf8(PLAT_TEXTCONV *pConv, const char *pIn, size_t cbIn, char *pOut,
                       size_t cbOut, PLAT_CONVRESULT *pRes)
{
    if (pConv->bUtf8) {
        Utf8PassToHost(pIn, cbIn, pOut, cbOut, pRes);
        return;
    }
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
    /* The C1 control that became the stray byte is no character of the
       host's: "?", as on Windows. */
    if (pConv->bStray != 0) {
        for (char *pc = pOut + n; pc < q; pc++) {
            if ((unsigned char)*pc == pConv->bStray) {
                *pc = '?';
                bReplaced = 1;
            }
        }
    }
    pRes->nStop = nStop;
    pRes->cbIn = cbIn - cbInLeft;
    pRes->cbOut = cbOut - cbOutLeft;
    pRes->bReplaced = bReplaced;
}
