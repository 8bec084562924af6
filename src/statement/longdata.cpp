/*
** longdata.cpp: OD_GetLongData, one column value of the current row as a
** memo block: a movable block holding the "BI5" header and then the value's
** bytes, read in binary form and handed to the host unlocked, by handle.
*/
#include <string.h>

#include "driver/memblock.h"
#include "memo/memoheader.h"
#include "statement/statement.h"

#define OD_LONG_READ   16384  /* per read when the total is known */
#define OD_LONG_STEP   4096   /* per read and growth when it is not */

/* The driver's header for a long value of cbData bytes. */
static void OD_LongDataHeader(OD_MEMOHEADER *pHeader, uint32_t cbData)
{
    OD_MemoHeaderInit(pHeader);
    OD_MemoHeaderSetType(pHeader, 1);
    OD_MemoHeaderSetDataLen(pHeader, cbData);
    OD_MemoHeaderSetFlag2(pHeader, 1);
    OD_MemoHeaderSetLen(pHeader);
}

/* No total reported: the block grows by one step after every read, and is
   locked only around each read, since growing may move it. */
static SQLRETURN OD_ReadUnknownLength(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                      SQLUSMALLINT icol, PLAT_HGLOBAL *phMemo)
{
    OD_MEMOHEADER header;
    OD_LongDataHeader(&header, OD_LONG_STEP);
    const uint32_t cbHeader = OD_MemoHeaderGetLen(&header);

    PLAT_HGLOBAL hMemo = HandleAlloc(cbHeader + OD_LONG_STEP);
    if (hMemo == nullptr)
        return SQL_ERROR;
    uint32_t cbOffset = 0, cbData = 0;
    SQLRETURN rc;
    do {
        unsigned char *p = static_cast<unsigned char *>(HandleLock(hMemo));
        if (p == nullptr) {
            Plat_GlobalFree(hMemo);
            return SQL_ERROR;
        }
        SQLLEN cbPart = 0;
        rc = pCtx->pfnSQLGetData(hstmt, icol, SQL_C_BINARY, p + cbHeader + cbOffset,
                                 OD_LONG_STEP, &cbPart);
        HandleUnlock(hMemo);
        /* Only the last part can be short, so the data has no gaps. */
        if (rc == SQL_SUCCESS_WITH_INFO)
            cbData += OD_LONG_STEP;
        else if (rc == SQL_SUCCESS && cbPart > 0)
            cbData += cbPart < OD_LONG_STEP ? (uint32_t)cbPart : OD_LONG_STEP;
        cbOffset += OD_LONG_STEP;
        if (cbOffset > UINT32_MAX - cbHeader - OD_LONG_STEP) {
            Plat_GlobalFree(hMemo);
            return SQL_ERROR;
        }
        PLAT_HGLOBAL hGrown = HandleReAlloc(hMemo, cbHeader + cbOffset + OD_LONG_STEP);
        if (hGrown == nullptr) {
            /* Out of memory: the value cannot be read whole. */
            Plat_GlobalFree(hMemo);
            return SQL_ERROR;
        }
        hMemo = hGrown;
    } while (OD_Succeeded(rc));

    unsigned char *p = static_cast<unsigned char *>(HandleLock(hMemo));
    if (p == nullptr) {
        Plat_GlobalFree(hMemo);
        return SQL_ERROR;
    }
    OD_MemoHeaderSetDataLen(&header, cbData);
    memcpy(p, &header, cbHeader);
    HandleUnlock(hMemo);
    *phMemo = hMemo;
    return SQL_SUCCESS;
}

/* The total is reported: one block at its final size, filled in reads of
   up to 16384 bytes straight into it. */
static SQLRETURN OD_ReadKnownLength(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                    SQLUSMALLINT icol, uint32_t cbTotal,
                                    PLAT_HGLOBAL *phMemo)
{
    OD_MEMOHEADER header;
    OD_LongDataHeader(&header, cbTotal);
    const uint32_t cbHeader = OD_MemoHeaderGetLen(&header);

    PLAT_HGLOBAL hMemo = HandleAlloc(cbHeader + cbTotal);
    if (hMemo == nullptr)
        return SQL_ERROR;
    unsigned char *p = static_cast<unsigned char *>(HandleLock(hMemo));
    if (p == nullptr) {
        Plat_GlobalFree(hMemo);
        return SQL_ERROR;
    }
    memcpy(p, &header, cbHeader);
    uint32_t cbRead = 0;
    SQLRETURN rc;
    do {
        uint32_t cbWant = cbTotal - cbRead < OD_LONG_READ ? cbTotal - cbRead : OD_LONG_READ;
        SQLLEN cbPart = 0;
        rc = pCtx->pfnSQLGetData(hstmt, icol, SQL_C_BINARY, p + cbHeader + cbRead,
                                 (SQLLEN)cbWant, &cbPart);
        cbRead += cbWant;
    } while (cbRead < cbTotal && OD_Succeeded(rc));
    HandleUnlock(hMemo);
    *phMemo = hMemo;
    return rc;
}

OD_EXPORT SQLRETURN KZODB_CALL OD_GetLongData(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                             SQLUSMALLINT icol, OD_HMEMO *phMemo)
{
    if (phMemo == nullptr || !OD_IsUsable(pCtx))
        return SQL_ERROR;

    unsigned char abProbe[1];
    SQLLEN cbTotal = 0;
    SQLRETURN rc = pCtx->pfnSQLGetData(hstmt, icol, SQL_C_BINARY, abProbe, 0, &cbTotal);
    *phMemo = nullptr;
    if (!OD_Succeeded(rc) || cbTotal == SQL_NULL_DATA)
        return rc;

    PLAT_HGLOBAL hMemo = nullptr;
    if (cbTotal == SQL_NO_TOTAL)
        rc = OD_ReadUnknownLength(pCtx, hstmt, icol, &hMemo);
    else if (cbTotal < 0 || (uint64_t)cbTotal > UINT32_MAX - OD_MEMOHEADER_MIN_LEN)
        rc = SQL_ERROR; /* no 32-bit block holds it with its header */
    else
        rc = OD_ReadKnownLength(pCtx, hstmt, icol, (uint32_t)cbTotal, &hMemo);
    *phMemo = (OD_HMEMO)hMemo;
    return rc;
}
