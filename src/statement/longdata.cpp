/*
** longdata.cpp: OD_GetLongData, one column value of the current row as a
** memo block: a movable block holding the "BI5" header and then the value's
** bytes, handed to the host unlocked, by handle.
**
** Every column is read as SQL_C_BINARY, so the block holds the bytes the
** database stores: a BLOB kept in an SQLite TEXT column stays a BLOB, and a
** wide column comes as the driver's raw bytes, in no code page of the
** client. A statement whose connection has the workaround
** OD_FIX_TEXT_LAST_BYTE (the PostgreSQL driver, doc/drivers.md) reads its
** narrow text columns as SQL_C_CHAR instead and drops each piece's
** terminator; only there (and on a connection with a code page) is the
** column's type needed, asked once per column of a result and kept in the
** statement's record. The header's lDataLen is always the number of
** bytes the reads delivered, and the result is SQL_SUCCESS only when the
** value was read to its end.
**
** On a connection with a code page, a text column's pieces are converted
** in the block as they come, a character split between two reads carried
** into the next; lDataLen then counts the host's bytes.
*/
#include <string.h>

#include <type_traits>

#include "connection/codepage.h"
#include "connection/hosttext.h"
#include "connection/workarounds.h"
#include "driver/memblock.h"
#include "util/od_exports.h"
#include "memo/memoheader.h"
#include "statement/statement.h"
#include "connection/stmtrec.h"

static_assert(std::is_same_v<OD_HMEMO, PLAT_HGLOBAL>,
              "a memo block goes to the host as the platform's handle");

#define OD_LONG_READ 16384 /* data bytes per read when the total is known */
#define OD_LONG_STEP 4096  /* per read and growth when it is not */

/* How one column is read: its C type, and the bytes each read needs beyond
   its data (the terminator of a character read). */
typedef struct OD_LONGCOLUMN {
    SQLHSTMT hstmt;
    SQLUSMALLINT icol;
    SQLSMALLINT fCType; /* SQL_C_CHAR or SQL_C_BINARY */
    uint32_t cbTerm;    /* 1 for SQL_C_CHAR, 0 for SQL_C_BINARY */
    /* A text column of a connection with a code page: each piece is
       converted in the block as soon as it is read. cbDone bytes of the
       host's text start the data; the bytes of a character that the last
       piece cut short follow them. Null and unused otherwise. */
    PLAT_TEXTCONV *pConv;
    uint32_t cbDone;
    bool bInfo; /* a character arrived as "?" */
} OD_LONGCOLUMN;

/* The narrow character columns, which the PostgreSQL driver's fault hits.
   Its wide columns, and every other type, are read as binary. */
static bool OD_IsNarrowTextType(SQLLEN nType)
{
    return nType == SQL_CHAR || nType == SQL_VARCHAR || nType == SQL_LONGVARCHAR;
}

/* The C type column icol is read with, in *pfCType: SQL_C_BINARY, but
   SQL_C_CHAR for a narrow text column where OD_FIX_TEXT_LAST_BYTE applies. There the
   type decides, and a type query that fails gives its code: read as binary
   instead, a text value could lose its last byte unseen. */
static SQLRETURN OD_LongDataCType(OD_CONTEXT *pCtx, OD_STMTREC *pRec, SQLHSTMT hstmt,
                                  SQLUSMALLINT icol, SQLSMALLINT *pfCType)
{
    *pfCType = SQL_C_BINARY;
    if ((OD_StmtWorkarounds(pCtx, hstmt) & OD_FIX_TEXT_LAST_BYTE) == 0)
        return SQL_SUCCESS;
    SQLLEN nType = 0;
    SQLRETURN rc = OD_StmtColType(pCtx, pRec, hstmt, icol, &nType);
    if (OD_Succeeded(rc) && OD_IsNarrowTextType(nType))
        *pfCType = SQL_C_CHAR;
    return rc;
}

/* Character columns, narrow and wide: those a connection with a code page
   converts. */
static bool OD_IsTextType(SQLLEN nType)
{
    return OD_IsNarrowTextType(nType) || nType == SQL_WCHAR || nType == SQL_WVARCHAR ||
           nType == SQL_WLONGVARCHAR;
}

/* The converter for a text column of a statement whose connection has a
   code page; null, with no call made, for every other statement. The
   column's type is asked only then. */
static PLAT_TEXTCONV *OD_LongTextConv(OD_CONTEXT *pCtx, OD_STMTREC *pRec, SQLHSTMT hstmt,
                                      SQLUSMALLINT icol)
{
    PLAT_TEXTCONV *pConv = pCtx->pCodePages != nullptr && pRec != nullptr
                               ? OD_ConnTextConv(pCtx, pRec->hdbc)
                               : nullptr;
    if (pConv == nullptr)
        return nullptr;
    SQLLEN nType = 0;
    SQLRETURN rc = OD_StmtColType(pCtx, pRec, hstmt, icol, &nType);
    return OD_Succeeded(rc) && OD_IsTextType(nType) ? pConv : nullptr;
}

/* The piece just read, behind cbDone, converted; returns the new count of
   data bytes in the block (the host's text and a carried partial
   character). */
static uint32_t OD_ConvertLongPiece(OD_LONGCOLUMN *pCol, unsigned char *pData, uint32_t cbData)
{
    size_t cbTail = 0;
    size_t cch = OD_Utf8ToHostCarry(pCol->pConv, reinterpret_cast<char *>(pData) + pCol->cbDone,
                                    cbData - pCol->cbDone, &cbTail, &pCol->bInfo);
    pCol->cbDone += (uint32_t)cch;
    return pCol->cbDone + (uint32_t)cbTail;
}

/* The value ended: a character still cut short is none, and arrives as
   "?". Returns the data bytes. */
static uint32_t OD_FinishLongConv(OD_LONGCOLUMN *pCol, unsigned char *pData, uint32_t cbData)
{
    if (cbData > pCol->cbDone) {
        pData[pCol->cbDone++] = '?';
        pCol->bInfo = true;
    }
    return pCol->cbDone;
}

/* The library's header for a long value of cbData bytes. */
static void OD_LongDataHeader(OD_MEMOHEADER *pHeader, uint32_t cbData)
{
    OD_MemoHeaderInit(pHeader);
    OD_MemoHeaderSetType(pHeader, 1);
    OD_MemoHeaderSetDataLen(pHeader, cbData);
    OD_MemoHeaderSetFlag2(pHeader, 1);
    OD_MemoHeaderSetLen(pHeader);
}

/* One read of at most cbWant data bytes into pDest, which has room for
   them and the terminator. *pcbGot receives the data bytes it delivered;
   *pbLast is set when the driver said that the rest of the value fitted.
   The indicator holds what was left before the read: SQL_NO_TOTAL or more
   than cbWant means a full piece with more to come. A read of 0 bytes uses
   a buffer of 0 bytes, so that a character read writes nothing either. */
static SQLRETURN OD_ReadPiece(OD_CONTEXT *pCtx, const OD_LONGCOLUMN *pCol, unsigned char *pDest,
                              uint32_t cbWant, uint32_t *pcbGot, bool *pbLast)
{
    const SQLLEN cbBuffer = cbWant == 0 ? 0 : (SQLLEN)cbWant + (SQLLEN)pCol->cbTerm;
    SQLLEN cbLeft = 0;
    SQLRETURN rc = pCtx->pfnSQLGetData(pCol->hstmt, pCol->icol, pCol->fCType, pDest, cbBuffer,
                                       &cbLeft);
    *pcbGot = 0;
    *pbLast = false;
    if (!OD_Succeeded(rc))
        return rc;
    if (cbLeft == SQL_NO_TOTAL || cbLeft > (SQLLEN)cbWant) {
        *pcbGot = cbWant;
    } else {
        *pcbGot = cbLeft > 0 ? (uint32_t)cbLeft : 0;
        *pbLast = true;
    }
    return rc;
}

/* The block grows by one step after every read, so that the next read
   always has a full step (and its terminator) behind the data: *pcbBlock
   is that size, the one the host receives. The room behind it grows by
   half at a time, so that a long value costs O(n) copying whatever the
   block service does on a growth; OD_FitLongBlock gives the spare room
   back at the end. Every growth goes through here. On failure the block
   is left as it was. */
static bool OD_GrowLongBlock(PLAT_HGLOBAL *phMemo, uint32_t *pcbBlock, uint32_t *pcbRoom)
{
    if (*pcbBlock > UINT32_MAX - OD_LONG_STEP)
        return false; /* no 32-bit block holds more */
    const uint32_t cbNeed = *pcbBlock + OD_LONG_STEP;
    if (cbNeed > *pcbRoom) {
        uint32_t cbRoom = *pcbRoom > UINT32_MAX - *pcbRoom / 2 ? UINT32_MAX
                                                               : *pcbRoom + *pcbRoom / 2;
        if (cbRoom < cbNeed)
            cbRoom = cbNeed;
        PLAT_HGLOBAL hGrown = HandleReAlloc(*phMemo, cbRoom);
        if (hGrown == nullptr)
            return false;
        *phMemo = hGrown;
        *pcbRoom = cbRoom;
    }
    *pcbBlock = cbNeed;
    return true;
}

/* The block back at the size the steps make, as the host receives it; one
   that cannot shrink is handed over with its spare room. */
static void OD_FitLongBlock(PLAT_HGLOBAL *phMemo, uint32_t cbBlock, uint32_t cbRoom)
{
    if (cbRoom <= cbBlock)
        return;
    PLAT_HGLOBAL hFitted = HandleReAlloc(*phMemo, cbBlock);
    if (hFitted != nullptr)
        *phMemo = hFitted;
}

/* No total reported: the block starts with one step and grows after every
   read, and is locked only around each read, since growing may move it.
   The reads go on while they succeed; the read after the last part
   normally answers SQL_NO_DATA_FOUND. */
static SQLRETURN OD_ReadUnknownLength(OD_CONTEXT *pCtx, OD_LONGCOLUMN *pCol,
                                      PLAT_HGLOBAL *phMemo)
{
    OD_MEMOHEADER header;
    OD_LongDataHeader(&header, OD_LONG_STEP);
    const uint32_t cbHeader = OD_MemoHeaderGetLen(&header);

    uint32_t cbBlock = cbHeader + OD_LONG_STEP + pCol->cbTerm;
    uint32_t cbRoom = cbBlock;
    OD_BLOCKHOLD memo(HandleAlloc(cbBlock));
    if (memo.hMem == nullptr)
        return SQL_ERROR;
    uint32_t cbData = 0;
    int nReads = 0;
    bool bEnded = false; /* a read said the rest of the value fitted */
    SQLRETURN rc;
    do {
        unsigned char *p = static_cast<unsigned char *>(HandleLock(memo.hMem));
        if (p == nullptr) {
            if (bEnded)
                break; /* only the read that finds the end is lost */
            return SQL_ERROR;
        }
        uint32_t cbGot = 0;
        bool bLast = false;
        /* The data stays contiguous: each part goes right behind the last,
           and a character read's terminator lands where the next part
           starts, or in the room beyond the data. */
        rc = OD_ReadPiece(pCtx, pCol, p + cbHeader + cbData, OD_LONG_STEP, &cbGot, &bLast);
        cbData += cbGot;
        if (pCol->pConv != nullptr)
            cbData = OD_ConvertLongPiece(pCol, p + cbHeader, cbData);
        HandleUnlock(memo.hMem);
        nReads++;
        bEnded = bEnded || bLast;
        if (!OD_GrowLongBlock(&memo.hMem, &cbBlock, &cbRoom)) {
            /* Out of memory. A value already read to its end is kept; one
               still being read cannot be read whole. */
            if (bEnded || !OD_Succeeded(rc))
                break;
            return SQL_ERROR;
        }
    } while (OD_Succeeded(rc));

    /* Once a read said the rest fitted, the value is whole, whatever the
       read after it answered. SQL_NO_DATA_FOUND after a read that succeeded
       is the end of a value whose last part filled its step; on the first
       read it means the column had been read already. */
    if (bEnded || (rc == SQL_NO_DATA_FOUND && nReads > 1))
        rc = SQL_SUCCESS;
    if (!OD_Succeeded(rc) && cbData == 0)
        return rc;
    OD_FitLongBlock(&memo.hMem, cbBlock, cbRoom);
    unsigned char *p = static_cast<unsigned char *>(HandleLock(memo.hMem));
    if (p == nullptr)
        return SQL_ERROR;
    if (pCol->pConv != nullptr) {
        cbData = OD_FinishLongConv(pCol, p + cbHeader, cbData);
        if (pCol->bInfo && rc == SQL_SUCCESS)
            rc = SQL_SUCCESS_WITH_INFO;
    }
    OD_MemoHeaderSetDataLen(&header, cbData);
    memcpy(p, &header, cbHeader);
    HandleUnlock(memo.hMem);
    *phMemo = OD_BlockHandOut(&memo);
    return rc;
}

/* The total is reported: one block at its final size (and the last read's
   terminator), filled in reads of up to 16384 bytes straight into it. The
   reads stop at the total, at a read that delivered the rest of the value
   (a value shorter than reported), or at a failing read. */
static SQLRETURN OD_ReadKnownLength(OD_CONTEXT *pCtx, OD_LONGCOLUMN *pCol, uint32_t cbTotal,
                                    PLAT_HGLOBAL *phMemo)
{
    OD_MEMOHEADER header;
    OD_LongDataHeader(&header, cbTotal);
    const uint32_t cbHeader = OD_MemoHeaderGetLen(&header);

    /* An empty value is read with a buffer of 0 bytes: no terminator. */
    OD_BLOCKHOLD memo(HandleAlloc(cbHeader + cbTotal + (cbTotal > 0 ? pCol->cbTerm : 0)));
    if (memo.hMem == nullptr)
        return SQL_ERROR;
    unsigned char *p = static_cast<unsigned char *>(HandleLock(memo.hMem));
    if (p == nullptr)
        return SQL_ERROR;
    uint32_t cbRead = 0;
    /* The data bytes in the block: those read, or with a code page the
       host's text they became and a carried partial character, never
       more than were read. */
    uint32_t cbData = 0;
    bool bLast = false;
    SQLRETURN rc;
    do {
        uint32_t cbWant = cbTotal - cbRead < OD_LONG_READ ? cbTotal - cbRead : OD_LONG_READ;
        uint32_t cbGot = 0;
        rc = OD_ReadPiece(pCtx, pCol, p + cbHeader + cbData, cbWant, &cbGot, &bLast);
        cbRead += cbGot;
        cbData += cbGot;
        if (pCol->pConv != nullptr)
            cbData = OD_ConvertLongPiece(pCol, p + cbHeader, cbData);
    } while (cbRead < cbTotal && !bLast && OD_Succeeded(rc));

    /* Any code that stopped the reads before the end stands, also
       SQL_NO_DATA_FOUND: the driver delivered less than it reported. */
    if (!OD_Succeeded(rc) && cbRead == 0) {
        HandleUnlock(memo.hMem);
        return rc;
    }
    if (pCol->pConv != nullptr) {
        cbData = OD_FinishLongConv(pCol, p + cbHeader, cbData);
        if (pCol->bInfo && rc == SQL_SUCCESS)
            rc = SQL_SUCCESS_WITH_INFO;
    }
    OD_MemoHeaderSetDataLen(&header, cbData);
    memcpy(p, &header, cbHeader);
    HandleUnlock(memo.hMem);
    /* The host's text is shorter than the total the driver gave in UTF-8:
       the block comes back to its size. */
    if (pCol->pConv != nullptr && cbData < cbTotal) {
        PLAT_HGLOBAL hFitted = HandleReAlloc(memo.hMem, cbHeader + cbData);
        if (hFitted != nullptr)
            memo.hMem = hFitted;
    }
    *phMemo = OD_BlockHandOut(&memo);
    return rc;
}

SQLRETURN KZODB_CALL OD_GetLongData_Core(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                                         OD_HMEMO *phMemo)
{
    if (phMemo == nullptr || !OD_IsUsable(pCtx))
        return SQL_ERROR;
    *phMemo = nullptr;
    /* A value OD_GetData was handing in pieces is given up. */
    OD_STMTREC *pRec = OD_FindStmtRec(pCtx, hstmt);
    OD_StmtEndValue(pRec);

    OD_LONGCOLUMN col;
    col.hstmt = hstmt;
    col.icol = icol;
    SQLRETURN rc = OD_LongDataCType(pCtx, pRec, hstmt, icol, &col.fCType);
    if (!OD_Succeeded(rc))
        return rc;
    col.cbTerm = col.fCType == SQL_C_CHAR ? 1 : 0;
    col.cbDone = 0;
    col.bInfo = false;
    col.pConv = OD_LongTextConv(pCtx, pRec, hstmt, icol);

    unsigned char abProbe[1];
    SQLLEN cbTotal = 0;
    rc = pCtx->pfnSQLGetData(hstmt, icol, col.fCType, abProbe, 0, &cbTotal);
    if (!OD_Succeeded(rc) || cbTotal == SQL_NULL_DATA)
        return rc;

    PLAT_HGLOBAL hMemo = nullptr;
    if (cbTotal == SQL_NO_TOTAL)
        rc = OD_ReadUnknownLength(pCtx, &col, &hMemo);
    else if (cbTotal < 0 || (uint64_t)cbTotal > UINT32_MAX - OD_MEMOHEADER_MIN_LEN - 1)
        rc = SQL_ERROR; /* no 32-bit block holds it with its header */
    else
        rc = OD_ReadKnownLength(pCtx, &col, (uint32_t)cbTotal, &hMemo);
    *phMemo = hMemo;
    return rc;
}
