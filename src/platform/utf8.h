/*
** utf8.h: the shape of UTF-8 sequences, which both platform converters
** need to find character boundaries and to step over bytes that are not
** UTF-8, and the pass of a UTF-8 host, which converts nothing but stops
** only after a whole character. It decodes nothing: the platform's
** services do that.
*/
#ifndef KZODB_UTF8_H
#define KZODB_UTF8_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "platform/platform.h"

/* The length of the UTF-8 sequence at p (1 to 4 bytes); 0 when the bytes
   there are no well-formed sequence (a stray continuation byte, an
   overlong form, a surrogate, past U+10FFFF); -1 when the cb bytes end
   inside a sequence that could still be well formed. cb is at least 1. */
static inline int Utf8SequenceLength(const unsigned char *p, size_t cb)
{
    const unsigned char b = p[0];
    int nLen;
    unsigned char bLow = 0x80, bHigh = 0xBF; /* range of the second byte */
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        nLen = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        nLen = 3;
        if (b == 0xE0)
            bLow = 0xA0; /* no overlong form */
        else if (b == 0xED)
            bHigh = 0x9F; /* no surrogate */
    } else if (b >= 0xF0 && b <= 0xF4) {
        nLen = 4;
        if (b == 0xF0)
            bLow = 0x90;
        else if (b == 0xF4)
            bHigh = 0x8F; /* nothing past U+10FFFF */
    } else {
        return 0;
    }
    for (int i = 1; i < nLen; i++) {
        if ((size_t)i >= cb)
            return -1;
        const unsigned char c = p[i];
        if (i == 1 ? (c < bLow || c > bHigh) : (c < 0x80 || c > 0xBF))
            return 0;
    }
    return nLen;
}

/* The number of bytes below 0x80 at the start of p, at most cb. Every code
   page served is a superset of ASCII, so such bytes are the same text in
   it and in UTF-8: the converters copy them and call the platform only
   from the first other byte on, since most values (numbers, dates, names)
   hold nothing else. */
static inline size_t Utf8AsciiPrefix(const unsigned char *p, size_t cb)
{
    /* Eight bytes at a time while none has its top bit set, then byte by
       byte up to the first one that has. */
    size_t i = 0;
    for (; i + 8 <= cb; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        if ((w & UINT64_C(0x8080808080808080)) != 0)
            break;
    }
    while (i < cb && p[i] < 0x80)
        i++;
    return i;
}

/* True when the cb bytes at p are all below 0x80: Utf8AsciiPrefix(p, cb)
   == cb, told without a stop at each byte, for the short texts most
   values are: words that may overlap, or the bytes one by one below 4. */
static inline bool Utf8IsAscii(const unsigned char *p, size_t cb)
{
    if (cb >= 8) {
        uint64_t acc = 0, w;
        for (size_t i = 0; i + 8 < cb; i += 8) {
            memcpy(&w, p + i, 8);
            acc |= w;
        }
        memcpy(&w, p + cb - 8, 8);
        return ((acc | w) & UINT64_C(0x8080808080808080)) == 0;
    }
    if (cb >= 4) {
        uint32_t a, b;
        memcpy(&a, p, 4);
        memcpy(&b, p + cb - 4, 4);
        return ((a | b) & 0x80808080u) == 0;
    }
    unsigned acc = 0;
    for (size_t i = 0; i < cb; i++)
        acc |= p[i];
    return (acc & 0x80) == 0;
}

/* The length a UTF-8 sequence that starts with byte b has, from the byte
   alone: 1 for ASCII, 2 to 4 for a lead byte, 0 for a continuation byte
   or a byte that never starts a sequence. */
static inline int Utf8LeadLength(unsigned char b)
{
    return b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
}

/* A UTF-8 host's text on its way to the database: passed as it stands,
   bytes that are not UTF-8 too. When the output cannot hold it all, the
   stop (PLAT_CONV_FULL) falls before a character that the room would
   split. */
static inline void Utf8PassFromHost(const char *pIn, size_t cbIn, char *pOut, size_t cbOut,
                                    PLAT_CONVRESULT *pRes)
{
    size_t n = cbIn <= cbOut ? cbIn : cbOut;
    pRes->nStop = PLAT_CONV_DONE;
    if (n < cbIn) {
        pRes->nStop = PLAT_CONV_FULL;
        /* The last lead byte within 3 bytes of the cut, when the bytes
           after it are its continuation and its sequence passes the cut. */
        const unsigned char *p = reinterpret_cast<const unsigned char *>(pIn);
        for (size_t k = 1; k <= 3 && k <= n; k++) {
            const unsigned char b = p[n - k];
            if ((b & 0xC0) == 0x80)
                continue;
            if (Utf8LeadLength(b) > (int)k)
                n -= k;
            break;
        }
    }
    memcpy(pOut, pIn, n);
    pRes->cbIn = n;
    pRes->cbOut = n;
    pRes->bReplaced = 0;
}

/* The database's UTF-8 on its way to a UTF-8 host: whole sequences,
   copied as they are; a byte that is no UTF-8 passes as it stands, one
   byte at a time. Stops before a sequence the output cannot hold
   (PLAT_CONV_FULL) and before one the input cuts short
   (PLAT_CONV_PARTIAL). */
static inline void Utf8PassToHost(const char *pIn, size_t cbIn, char *pOut, size_t cbOut,
                                  PLAT_CONVRESULT *pRes)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pIn);
    size_t i = Utf8AsciiPrefix(p, cbIn < cbOut ? cbIn : cbOut);
    int nStop = PLAT_CONV_DONE;
    while (i < cbIn) {
        int nLen = p[i] < 0x80 ? 1 : Utf8SequenceLength(p + i, cbIn - i);
        if (nLen < 0) {
            nStop = PLAT_CONV_PARTIAL;
            break;
        }
        if (nLen == 0)
            nLen = 1;
        if (i + (size_t)nLen > cbOut) {
            nStop = PLAT_CONV_FULL;
            break;
        }
        i += (size_t)nLen;
    }
    memcpy(pOut, pIn, i);
    pRes->nStop = nStop;
    pRes->cbIn = i;
    pRes->cbOut = i;
    pRes->bReplaced = 0;
}

#endif /* KZODB_UTF8_H */
