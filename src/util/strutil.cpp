/*
** strutil.cpp: bounded copies and ASCII case-insensitive compares.
*/
#include <string.h>

#include "util/strutil.h"

// Bounded copies, caseless compares and decimal output into the caller's buffers; the text copy
// only measures its source, then relies on the byte copy.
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
    // Without this test, cbDst - 1 would wrap and strnlen would lose its bound.
    if (cbDst == 0)
        return 0;
    return OD_CopyCut(pszDst, cbDst, pszSrc, strnlen(pszSrc, cbDst - 1));
}

int OD_CompareNoCase(const char *pA, const char *pB, size_t cch)
{
    for (size_t i = 0; i < cch; i++) {
        // As unsigned char, 0xE9 is 233 and sorts after 'z' (122) even where char is signed.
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
        // Both bytes are equal here, so one NUL means both texts end.
        if (a == '\0')
            return 1;
    }
}

const char *OD_DecimalText(char *szBuf, uint64_t n)
{
    char achDigits[OD_DECIMAL_ROOM];
    size_t cch = 0;
    // Runs once even for 0; 120 is stored as 0, 2, 1, then reversed below.
    do {
        achDigits[cch++] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0);
    for (size_t i = 0; i < cch; i++)
        szBuf[i] = achDigits[cch - 1 - i];
    szBuf[cch] = '\0';
    return szBuf;
}
