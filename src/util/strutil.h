/*
** strutil.h: the bounded copy, the ASCII blank test and the ASCII
** case-insensitive compare that every layer of the driver uses, the
** platform layer and the memo scanner included. They need nothing but the
** C library, allocate nothing and never depend on a locale: setting and
** key names, lock keywords, memo kind words and numbers in a driver's
** answer read the same whatever locale the host has chosen.
*/
#ifndef KZODB_STRUTIL_H
#define KZODB_STRUTIL_H

#include <stddef.h>
#include <stdint.h>

/* The upper- and lower-case forms of an ASCII letter; any other byte is
   returned as it is. */
static inline char OD_AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

static inline char OD_AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

/* True for the blanks of the C locale (space, tab, line feed, vertical
   tab, form feed, carriage return), whatever locale the host has set; a
   byte above 0x7F is never one. */
static inline bool OD_IsAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/* Copies the cchSrc bytes at pSrc, cut to cbDst - 1, and a terminator into
   pszDst. Nothing is written when cbDst is 0. Returns the number of bytes
   copied, the terminator not counted. The bytes need not be a text: a NUL
   among them is copied like any other. */
size_t OD_CopyCut(char *pszDst, size_t cbDst, const char *pSrc, size_t cchSrc);

/* Copies the text pszSrc, cut to cbDst - 1 characters, and a terminator;
   as OD_CopyCut. pszSrc is read no further than what is copied, so it need
   not be terminated within cbDst bytes. */
size_t OD_CopyText(char *pszDst, size_t cbDst, const char *pszSrc);

/* Compares exactly cch bytes, ASCII letters without regard to case; a NUL
   does not end the comparison. Returns 0 when they are alike, else the
   difference of the first pair that is not, both folded to lower case. */
int OD_CompareNoCase(const char *pA, const char *pB, size_t cch);

/* 1 when two texts are equal, ASCII letters without regard to case; else
   0. */
int OD_EqualNoCase(const char *pszA, const char *pszB);

/* The decimal digits of n in szBuf, which has room for the 20 of the
   largest and a terminator; returns szBuf. For sizes in messages: a
   size_t passed to "%lu" as unsigned long is cut to 32 bits on 64-bit
   Windows, and not every C library the driver meets knows "%zu". */
#define OD_DECIMAL_ROOM 21
const char *OD_DecimalText(char *szBuf, uint64_t n);

#endif /* KZODB_STRUTIL_H */
