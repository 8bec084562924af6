/*
** strutil.cpp: bounded copies, ASCII case-insensitive compares, and
** trimming and padding with blanks.
*/
#include <string.h>

#include "util/strutil.h"

size_t OD_CopyCut(char *pszDst, size_t cbDst, const char *pSrc, size_t cchSrc)
{
    if (cbDst == 0)
        return 0;
    size_t cch = cchSrc < cbDst - 1 ? cchSrc : cbDst - 1;
    memcpy(pszDst, pSrc, cch);
    pszDst[cch] = '\0';
    return cch;
}

size_t OD_CopyText(char *pszDst, size_t cbDst, const char *pszSrc)
{
    if (cbDst == 0)
        return 0;
    return OD_CopyCut(pszDst, cbDst, pszSrc, strnlen(pszSrc, cbDst - 1));
}

int OD_CompareNoCase(const char *pA, const char *pB, size_t cch)
{
    for (size_t i = 0; i < cch; i++) {
        int a = (unsigned char)OD_AsciiLower(pA[i]);
        int b = (unsigned char)OD_AsciiLower(pB[i]);
        if (a != b)
            return a - b;
    }
    return 0;
}

int OD_EqualNoCase(const char *pszA, const char *pszB)
{
    for (;; pszA++, pszB++) {
        char a = OD_AsciiLower(*pszA);
        if (a != OD_AsciiLower(*pszB))
            return 0;
        if (a == '\0')
            return 1;
    }
}

const char *OD_DecimalText(char *szBuf, uint64_t n)
{
    char achDigits[OD_DECIMAL_ROOM];
    size_t cch = 0;
    do {
        achDigits[cch++] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (size_t i = 0; i < cch; i++)
        szBuf[i] = achDigits[cch - 1 - i];
    szBuf[cch] = '\0';
    return szBuf;
}

/* The length is measured in full, not in 16 bits, so a text longer than
   32767 characters is trimmed like any other instead of being cut at a
   negative offset. */
char *OD_TrimRight(char *szText)
{
    if (szText == nullptr)
        return nullptr;
    size_t cchAll = strlen(szText);
    size_t cch = cchAll;
    while (cch > 0 && szText[cch - 1] == ' ')
        cch--;
    if (cch != cchAll)
        szText[cch] = '\0';
    return szText;
}

void OD_PadRight(char *szText, short nWidth)
{
    short cch = (short)strlen(szText);
    if (cch >= nWidth)
        return;
    memset(szText + cch, ' ', (size_t)(nWidth - cch));
    szText[nWidth] = '\0';
}

char *OD_TrimBoth(char *szText)
{
    OD_TrimRight(szText);
    size_t nLead = strspn(szText, " ");
    if (nLead > 0)
        memmove(szText, szText + nLead, strlen(szText + nLead) + 1);
    return szText;
}
