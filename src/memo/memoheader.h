/*
** memoheader.h: filling the "BI5" header that starts every memo block.
**
** The header's layout is the host's (OD_MEMOHEADER in kz553odb.h). The
** library writes only the tag, the flags, the type, the data length and the
** header length; everything else stays zero.
*/
#ifndef KZODB_MEMOHEADER_H
#define KZODB_MEMOHEADER_H

#include <stdint.h>

#include "kz553odb.h"

/* Length of a header whose path is empty: 73 fixed bytes and the path's NUL. */
#define OD_MEMOHEADER_MIN_LEN 74

/* Zeroes bytes 0 to 73 and writes the tag; the rest of the record is left
   as it is, since no header the library builds reaches it. */
void OD_MemoHeaderInit(OD_MEMOHEADER *pHeader);

void OD_MemoHeaderSetType(OD_MEMOHEADER *pHeader, uint16_t wType);
/* Any non-zero bFlag stores 1. */
void OD_MemoHeaderSetFlag1(OD_MEMOHEADER *pHeader, int bFlag);
void OD_MemoHeaderSetFlag2(OD_MEMOHEADER *pHeader, int bFlag);
void OD_MemoHeaderSetDataLen(OD_MEMOHEADER *pHeader, uint32_t lDataLen);

/* wHeaderLen becomes 74 + bPathLen. */
void OD_MemoHeaderSetLen(OD_MEMOHEADER *pHeader);
uint16_t OD_MemoHeaderGetLen(const OD_MEMOHEADER *pHeader);

#endif /* KZODB_MEMOHEADER_H */
