/*
** memoheader.cpp: the "BI5" memo block header.
**
** The record is byte-packed and its numbers are little-endian whatever the
** machine, so multi-byte fields are written and read byte by byte at their
** offsets instead of through the packed members.
*/
#include <stddef.h>
#include <string.h>

#include "memo/memoheader.h"

static unsigned char *OD_HeaderBytes(OD_MEMOHEADER *pHeader)
{
    return reinterpret_cast<unsigned char *>(pHeader);
}

static void OD_PutLE16(unsigned char *p, uint16_t w)
{
    p[0] = (unsigned char)(w & 0xFF);
    p[1] = (unsigned char)(w >> 8);
}

static void OD_PutLE32(unsigned char *p, uint32_t l)
{
    p[0] = (unsigned char)(l & 0xFF);
    p[1] = (unsigned char)((l >> 8) & 0xFF);
    p[2] = (unsigned char)((l >> 16) & 0xFF);
    p[3] = (unsigned char)(l >> 24);
}

void OD_MemoHeaderInit(OD_MEMOHEADER *pHeader)
{
    /* Bytes 0 to 73: everything up to and including the first byte of
       szPath, so an empty path is terminated. */
    memset(pHeader, 0, offsetof(OD_MEMOHEADER, szPath) + 1);
    memcpy(pHeader->achTag, "BI5", 3);
}

void OD_MemoHeaderSetType(OD_MEMOHEADER *pHeader, uint16_t wType)
{
    OD_PutLE16(OD_HeaderBytes(pHeader) + offsetof(OD_MEMOHEADER, wType), wType);
}

void OD_MemoHeaderSetFlag1(OD_MEMOHEADER *pHeader, int bFlag)
{
    pHeader->bFlag1 = bFlag != 0 ? 1 : 0;
}

void OD_MemoHeaderSetFlag2(OD_MEMOHEADER *pHeader, int bFlag)
{
    pHeader->bFlag2 = bFlag != 0 ? 1 : 0;
}

void OD_MemoHeaderSetDataLen(OD_MEMOHEADER *pHeader, uint32_t lDataLen)
{
    OD_PutLE32(OD_HeaderBytes(pHeader) + offsetof(OD_MEMOHEADER, lDataLen), lDataLen);
}

void OD_MemoHeaderSetLen(OD_MEMOHEADER *pHeader)
{
    /* bPathLen is 8 bits wide, so the result never exceeds 74 + 255. */
    uint16_t wLen = (uint16_t)(OD_MEMOHEADER_MIN_LEN + pHeader->bPathLen);
    OD_PutLE16(OD_HeaderBytes(pHeader) + offsetof(OD_MEMOHEADER, wHeaderLen), wLen);
}

uint16_t OD_MemoHeaderGetLen(const OD_MEMOHEADER *pHeader)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pHeader) +
                             offsetof(OD_MEMOHEADER, wHeaderLen);
    return (uint16_t)(p[0] | (p[1] << 8));
}
