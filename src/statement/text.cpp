/*
** text.cpp: values of the current row as text. Everything is read as
** SQL_C_CHAR straight into the host's buffer; dates and timestamps are then
** rewritten in place into the compact form the host works with.
*/
#include <string.h>

#include "connection/codepage.h"
#include "connection/hosttext.h"
#include "platform/utf8.h"
#include "util/od_exports.h"
#include "statement/statement.h"
#include "connection/stmtrec.h"

/* OD_CompactDate for a text of known length cch: returns the length after
   the rewrite. */
static size_t OD_CompactDateAt(const OD_CONTEXT *pCtx, char *szText, size_t cch)
{
    if (pCtx->bOldDateFormat != 0 || cch < 10)
        return cch;
    /* Drop characters 5 and 8 (the dashes of YYYY-MM-DD) whatever they are;
       the rest, terminator included, closes up. */
    szText[4] = szText[5];
    szText[5] = szText[6];
    szText[6] = szText[8];
    szText[7] = szText[9];
    memmove(szText + 8, szText + 10, cch - 10 + 1);
    return cch - 2;
}

void OD_CompactDate(const OD_CONTEXT *pCtx, char *szText)
{
    OD_CompactDateAt(pCtx, szText, strlen(szText));
}

/* A read of column icol as characters, made again as long as it answers
   SQL_STILL_EXECUTING; the last code. Off the common paths, which make
   their first call themselves and come here only when it is still
   executing. */
__attribute__((noinline)) static SQLRETURN OD_GetDataUntilDone(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                               SQLUSMALLINT icol, char *p,
                                                               SQLLEN cb, SQLLEN *pcbInd)
{
    SQLRETURN rc;
    do {
        rc = pCtx->pfnSQLGetData(hstmt, icol, SQL_C_CHAR, p, cb, pcbInd);
    } while (rc == SQL_STILL_EXECUTING);
    return rc;
}

/* One character read into p of cbAsk bytes (at least 1), repeated while
   still executing. After a read that succeeded the text is terminated
   within the cbAsk bytes and *pcbPiece is its length (0 for NULL, which
   the driver writes nothing for); *pcbInd is the indicator. A read that
   did not succeed leaves p as the driver left it. */
static SQLRETURN OD_ReadCharPiece(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol, char *p,
                                  size_t cbAsk, SQLLEN *pcbInd, size_t *pcbPiece)
{
    const SQLRETURN rc = OD_GetDataUntilDone(pCtx, hstmt, icol, p, (SQLLEN)cbAsk, pcbInd);
    *pcbPiece = 0;
    if (!OD_Succeeded(rc))
        return rc;
    if (*pcbInd == SQL_NULL_DATA) {
        p[0] = '\0';
        return rc;
    }
    p[cbAsk - 1] = '\0';
    *pcbPiece = strlen(p);
    return rc;
}

/* A value read for conversion goes on from its first piece, *pcbGot bytes
   at pRead, which a read of cbAsk bytes gave with code rc and indicator
   cbInd: when that piece was cut and pRead's cbRoom bytes have room, the
   rest of it is read behind, up to the room, since UTF-8 may need more
   bytes than the host's text. Returns the code of the last read; *pcbGot
   becomes the length of the text in pRead, which is terminated. */
static SQLRETURN OD_ReadOnForConversion(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                                        char *pRead, size_t cbRoom, size_t cbAsk, SQLRETURN rc,
                                        SQLLEN cbInd, size_t *pcbGot)
{
    size_t cbGot = *pcbGot, cbPiece = cbGot;
    /* Only a piece that filled its buffer has more behind it. */
    while (rc == SQL_SUCCESS_WITH_INFO && cbPiece + 1 >= cbAsk && cbGot + 1 < cbRoom) {
        cbAsk = cbRoom - cbGot;
        if (cbInd > 0 && (size_t)cbInd - cbPiece + 1 < cbAsk)
            cbAsk = (size_t)cbInd - cbPiece + 1; /* the rest, when the driver said */
        rc = OD_ReadCharPiece(pCtx, hstmt, icol, pRead + cbGot, cbAsk, &cbInd, &cbPiece);
        cbGot += cbPiece;
        pRead[cbGot] = '\0'; /* a failed read wrote nothing to count */
    }
    *pcbGot = cbGot;
    return rc;
}

/* A value read as characters for conversion, into pRead of cbRoom bytes:
   first as much as the host's window would take (cbFirst), then the rest
   as OD_ReadOnForConversion reads it. A first read into the whole room
   would cost that much: the SQLite driver fills a character buffer to its
   end. Returns the code of the last read; *pcbValue is the first read's
   indicator (SQL_NULL_DATA for NULL), *pcbGot the length of the text in
   pRead, which is terminated. */
static SQLRETURN OD_ReadForConversion(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                                      char *pRead, size_t cbFirst, size_t cbRoom,
                                      SQLLEN *pcbValue, size_t *pcbGot)
{
    pRead[0] = '\0';
    SQLRETURN rc = OD_ReadCharPiece(pCtx, hstmt, icol, pRead, cbFirst, pcbValue, pcbGot);
    return OD_ReadOnForConversion(pCtx, hstmt, icol, pRead, cbRoom, cbFirst, rc, *pcbValue,
                                  pcbGot);
}

/* True when the cch bytes at p are ASCII: the same text in UTF-8 and in
   every code page served, which needs no conversion. */
static inline bool OD_IsAscii(const char *p, size_t cch)
{
    return Utf8IsAscii(reinterpret_cast<const unsigned char *>(p), cch);
}

/* The UTF-8 of a value for OD_GetData on a connection that converts,
   cbGot bytes at pRead (the context's buffer, cbRead bytes) whose last read
   answered rc, into the host's buffer in its code page, cut at a
   character. A "?" or a cut the conversion made is reported as
   SQL_SUCCESS_WITH_INFO. What did not fit, and a character the read cut
   short, is kept in the statement's record: the next call on the same
   column hands it first, so that a host reading the value in pieces gets
   all of it. */
static SQLRETURN OD_HandConverted(OD_CONTEXT *pCtx, OD_STMTREC *pRec, PLAT_TEXTCONV *pConv,
                                  SQLHSTMT hstmt, SQLUSMALLINT icol, char *szValue,
                                  SQLSMALLINT cbValueMax, bool bFirst, const char *pRead,
                                  size_t cbGot, SQLRETURN rc)
{
    bool bInfo = false;
    size_t cbUsed = 0;
    size_t cch = OD_Utf8ToHostUsed(pConv, pRead, cbGot, rc == SQL_SUCCESS_WITH_INFO, szValue,
                                   (size_t)cbValueMax, &bInfo, &cbUsed);
    if (!OD_KeepStmtCarry(pRec, icol, pRead + cbUsed, cbGot - cbUsed,
                          rc == SQL_SUCCESS_WITH_INFO))
        return SQL_ERROR; /* no memory for the rest: the host would lose it */
    if (bFirst && OD_StmtColIsDate(pCtx, pRec, hstmt, icol))
        OD_CompactDateAt(pCtx, szValue, cch);
    if (cbGot > cbUsed)
        return SQL_SUCCESS_WITH_INFO;
    return bInfo && rc == SQL_SUCCESS ? SQL_SUCCESS_WITH_INFO : rc;
}

/* A first piece that is not ASCII, cbGot bytes in the host's buffer from a
   read that answered rc with indicator cbValue: taken into the context's
   buffer, read on there with room for cbValueMax - 1 bytes of the host's
   text, and handed over converted. */
__attribute__((noinline)) static SQLRETURN
OD_GetDataConvertFirst(OD_CONTEXT *pCtx, OD_STMTREC *pRec, PLAT_TEXTCONV *pConv, SQLHSTMT hstmt,
                       SQLUSMALLINT icol, char *szValue, SQLSMALLINT cbValueMax, bool bFirst,
                       size_t cbGot, SQLRETURN rc, SQLLEN cbValue)
{
    const size_t cbRead = OD_READ_ROOM(cbValueMax - 1);
    char *pRead = OD_ConvBuffer(pCtx, cbRead);
    if (pRead == nullptr)
        return SQL_ERROR;
    memcpy(pRead, szValue, cbGot + 1);
    rc = OD_ReadOnForConversion(pCtx, hstmt, icol, pRead, cbRead, (size_t)cbValueMax, rc,
                                cbValue, &cbGot);
    if (!OD_Succeeded(rc))
        return rc;
    return OD_HandConverted(pCtx, pRec, pConv, hstmt, icol, szValue, cbValueMax, bFirst, pRead,
                            cbGot, rc);
}

/* The next piece of a value whose rest the statement's record carries:
   the carried bytes first, and more read behind them only while they
   leave room for the host's window, so that they never pass the read
   room. */
__attribute__((noinline)) static SQLRETURN
OD_GetDataCarried(OD_CONTEXT *pCtx, OD_STMTREC *pRec, PLAT_TEXTCONV *pConv, SQLHSTMT hstmt,
                  SQLUSMALLINT icol, char *szValue, SQLSMALLINT cbValueMax, bool bFirst)
{
    const size_t cbRead = OD_READ_ROOM(cbValueMax - 1);
    size_t cbCarry = 0;
    bool bMore = false;
    const char *pCarry = OD_StmtCarry(pRec, icol, &cbCarry, &bMore);
    char *pRead = OD_ConvBuffer(pCtx, cbCarry < cbRead ? cbRead : cbCarry + 1);
    if (pRead == nullptr)
        return SQL_ERROR;
    memcpy(pRead, pCarry, cbCarry);
    size_t cbGot = cbCarry;
    SQLRETURN rc = bMore ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    if (bMore && cbCarry + (size_t)cbValueMax <= cbRead) {
        size_t cbPiece = 0;
        SQLLEN cbValue = 0;
        rc = OD_ReadForConversion(pCtx, hstmt, icol, pRead + cbCarry, (size_t)cbValueMax,
                                  cbRead - cbCarry, &cbValue, &cbPiece);
        if (rc == SQL_NO_DATA_FOUND) {
            rc = SQL_SUCCESS; /* the carried bytes were the end of it */
        } else if (!OD_Succeeded(rc)) {
            pRec->cbCarry = 0;
            return rc;
        } else {
            cbGot += cbPiece;
        }
    }
    return OD_HandConverted(pCtx, pRec, pConv, hstmt, icol, szValue, cbValueMax, bFirst, pRead,
                            cbGot, rc);
}

/* OD_GetData for a statement whose connection converts. A value starts
   with a read into the host's buffer, as without conversion: a piece made
   only of ASCII is the host's text as it stands, and anything else goes
   through OD_GetDataConvertFirst. */
static inline SQLRETURN OD_GetDataConverted(OD_CONTEXT *pCtx, OD_STMTREC *pRec,
                                            PLAT_TEXTCONV *pConv, SQLHSTMT hstmt,
                                            SQLUSMALLINT icol, char *szValue,
                                            SQLSMALLINT cbValueMax)
{
    /* Whether this read hands out a value's first piece is asked where it
       matters: nothing before it changes the record's piece. */
    if (pRec->cbCarry != 0) {
        if (pRec->icolCarry == icol)
            return OD_GetDataCarried(pCtx, pRec, pConv, hstmt, icol, szValue, cbValueMax,
                                     OD_StmtFirstPiece(pRec, icol));
        pRec->cbCarry = 0; /* another column: the value is given up */
    }
    SQLLEN cbValue = 0;
    size_t cbGot = 0;
    const SQLRETURN rc = OD_ReadCharPiece(pCtx, hstmt, icol, szValue, (size_t)cbValueMax,
                                          &cbValue, &cbGot);
    /* As without conversion: a NULL value is the empty text, and only a
       value this read delivered is rewritten. */
    if (!OD_Succeeded(rc) || cbValue == SQL_NULL_DATA)
        return rc;
    if (!OD_IsAscii(szValue, cbGot))
        return OD_GetDataConvertFirst(pCtx, pRec, pConv, hstmt, icol, szValue, cbValueMax,
                                      OD_StmtFirstPiece(pRec, icol), cbGot, rc, cbValue);
    if (OD_StmtFirstPiece(pRec, icol) && OD_StmtColIsDate(pCtx, pRec, hstmt, icol))
        OD_CompactDateAt(pCtx, szValue, cbGot);
    return rc;
}

/* OD_GetData on a connection that converts, whose statement's record pRec
   is known. */
static inline SQLRETURN OD_GetDataWithPages(OD_CONTEXT *pCtx, OD_STMTREC *pRec,
                                            PLAT_TEXTCONV *pConv, SQLHSTMT hstmt,
                                            SQLUSMALLINT icol, char *szValue,
                                            SQLSMALLINT cbValueMax)
{
    const SQLRETURN rc = OD_GetDataConverted(pCtx, pRec, pConv, hstmt, icol, szValue,
                                             cbValueMax);
    OD_StmtPieceRead(pRec, icol, rc);
    return rc;
}

/* OD_GetData for any column on any context. Without a code page the
   value is read straight into the host's buffer, and only then is the
   statement's record looked at: whether the read handed out the first
   piece of its value, the only one a date rewrite touches, and whether the
   column is a date. */
__attribute__((noinline)) static SQLRETURN OD_GetDataAnyColumn(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                               SQLUSMALLINT icol, char *szValue,
                                                               SQLSMALLINT cbValueMax)
{
    if (pCtx->pCodePages != nullptr && cbValueMax > 0) {
        OD_STMTREC *pRec = OD_FindStmtRec(pCtx, hstmt);
        PLAT_TEXTCONV *pConv = OD_RecTextConv(pCtx, pRec);
        if (pConv != nullptr)
            return OD_GetDataWithPages(pCtx, pRec, pConv, hstmt, icol, szValue, cbValueMax);
    }
    SQLLEN cbValue = 0;
    const SQLRETURN rc = OD_GetDataUntilDone(pCtx, hstmt, icol, szValue, (SQLLEN)cbValueMax,
                                             &cbValue);
    OD_STMTREC *pRec = OD_FindStmtRec(pCtx, hstmt);
    const bool bFirst = OD_StmtFirstPiece(pRec, icol);
    OD_StmtPieceRead(pRec, icol, rc);
    if (!OD_Succeeded(rc))
        return rc;
    /* A NULL value leaves the buffer as it was: the previous row's value
       would show. It reads as the empty text instead. */
    if (cbValue == SQL_NULL_DATA) {
        if (cbValueMax > 0)
            szValue[0] = '\0';
        return rc;
    }
    /* Only a value this read delivered is rewritten. After any other
       answer (SQL_NO_DATA_FOUND for a value already read, a failure) the
       buffer holds what the host left there, perhaps a date compacted
       before, which a second rewrite would spoil. The value stays within
       the host's buffer: with no room at all it holds no terminator. A
       value read in pieces has its date in its first piece: a later piece
       (" 23:59:59.", "123456") is handed over as it came, so that the
       pieces join to the compact form. */
    if (cbValueMax <= 0 || !bFirst)
        return rc;
    /* A column the record knows is plain returns here: the common case.
       (Column 0 wraps to the largest number, beyond every table.) */
    const OD_STMTCOL *pCol = pRec != nullptr && (unsigned)(icol - 1) < pRec->nCols
                                 ? &pRec->pCols[icol - 1]
                                 : nullptr;
    if (pCol != nullptr && pCol->nKind == OD_COL_PLAIN)
        return rc;
    if ((pCol == nullptr || pCol->nKind == OD_COL_UNASKED) &&
        !OD_StmtColIsDate(pCtx, pRec, hstmt, icol))
        return rc;
    /* Measured once, within the buffer: a cut value ends at its terminator
       in the last byte. */
    const char *pEnd = static_cast<const char *>(memchr(szValue, '\0', (size_t)cbValueMax));
    if (pEnd != nullptr)
        OD_CompactDateAt(pCtx, szValue, (size_t)(pEnd - szValue));
    return rc;
}

/* One read of a known column by OD_GetData: its arguments kept beside the
   indicator, whose address the Driver Manager is given. After the call
   they are taken from here, so that nothing of the read has to outlive
   the call in a register. */
typedef struct OD_TEXTREAD {
    SQLLEN cbInd;
    OD_CONTEXT *pCtx;
    SQLHSTMT hstmt;
    char *szValue;
    SQLLEN cbValueMax;
    OD_STMTREC *pRec;
    SQLUSMALLINT icol;
} OD_TEXTREAD;

__attribute__((noinline)) static SQLRETURN OD_TextReadAgain(OD_TEXTREAD *pRead)
{
    return OD_GetDataUntilDone(pRead->pCtx, pRead->hstmt, pRead->icol, pRead->szValue,
                               pRead->cbValueMax, &pRead->cbInd);
}

static inline SQLRETURN OD_TextRead(OD_TEXTREAD *pRead)
{
    const SQLRETURN rc = pRead->pCtx->pfnSQLGetData(pRead->hstmt, pRead->icol, SQL_C_CHAR,
                                                    pRead->szValue, pRead->cbValueMax,
                                                    &pRead->cbInd);
    return rc == SQL_STILL_EXECUTING ? OD_TextReadAgain(pRead) : rc;
}

/* A value of a column whose record knows it to be a date: its first piece
   is compacted, as in OD_GetDataAnyColumn. */
__attribute__((noinline)) static SQLRETURN OD_GetDataDate(OD_TEXTREAD *pRead)
{
    const SQLRETURN rc = OD_TextRead(pRead);
    OD_STMTREC *pRec = pRead->pRec; /* no record moves while the driver reads */
    const bool bFirst = pRec->icolPiece != pRead->icol;
    OD_StmtPieceRead(pRec, pRead->icol, rc);
    if (!OD_Succeeded(rc) || pRead->cbValueMax <= 0)
        return rc;
    char *szValue = pRead->szValue;
    if (pRead->cbInd == SQL_NULL_DATA) {
        szValue[0] = '\0';
        return rc;
    }
    if (!bFirst)
        return rc;
    const char *pEnd =
        static_cast<const char *>(memchr(szValue, '\0', (size_t)pRead->cbValueMax));
    if (pEnd != nullptr)
        OD_CompactDateAt(pRead->pCtx, szValue, (size_t)(pEnd - szValue));
    return rc;
}

/* A value of a known column on a connection that converts, with nothing
   carried: as OD_GetDataConverted reads it, without looking anything up. */
__attribute__((noinline)) static SQLRETURN
OD_GetDataConvertedKnown(OD_TEXTREAD *pRead, PLAT_TEXTCONV *pConv, unsigned nKind)
{
    OD_STMTREC *pRec = pRead->pRec;
    const SQLUSMALLINT icol = pRead->icol;
    const bool bFirst = OD_StmtFirstPiece(pRec, icol);
    SQLRETURN rc = OD_TextRead(pRead);
    if (OD_Succeeded(rc)) {
        char *szValue = pRead->szValue;
        if (pRead->cbInd == SQL_NULL_DATA) {
            szValue[0] = '\0';
        } else {
            szValue[pRead->cbValueMax - 1] = '\0';
            const size_t cbGot = strlen(szValue);
            if (!OD_IsAscii(szValue, cbGot))
                rc = OD_GetDataConvertFirst(pRead->pCtx, pRec, pConv, pRead->hstmt, icol,
                                            szValue, (SQLSMALLINT)pRead->cbValueMax, bFirst,
                                            cbGot, rc, pRead->cbInd);
            else if (nKind == OD_COL_DATE && bFirst)
                OD_CompactDateAt(pRead->pCtx, szValue, cbGot);
        }
    }
    OD_StmtPieceRead(pRec, icol, rc);
    return rc;
}

/* A column whose type the statement's record knows is read here, by the
   shortest way its connection allows; anything else (a first value, a
   carried rest, a statement the library did not make) goes to
   OD_GetDataAnyColumn. A plain column's value is only read, and NULL
   made the empty text. No piece of such a value is ever rewritten, so
   whatever piece this read hands out, the value in pieces on the
   statement (of this column or another) ends here for the date rewrite. */
SQLRETURN KZODB_CALL OD_GetData_Core(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                                     char *szValue, SQLSMALLINT cbValueMax)
{
    if (szValue == nullptr || !OD_IsUsable(pCtx))
        return SQL_ERROR;
    /* The record found last is the statement's: the host reads on the
       statement it read last. (Column 0 wraps to the largest number.) */
    OD_STMTRECS *pRecs = pCtx->pStmtRecs;
    if (pRecs == nullptr || pRecs->hLast != hstmt)
        return OD_GetDataAnyColumn(pCtx, hstmt, icol, szValue, cbValueMax);
    OD_STMTREC *pRec = pRecs->pLast;
    if (pRec == nullptr || (unsigned)(icol - 1) >= pRec->nCols)
        return OD_GetDataAnyColumn(pCtx, hstmt, icol, szValue, cbValueMax);
    const unsigned nKind = pRec->pCols[icol - 1].nKind;
    OD_TEXTREAD read;
    read.cbInd = 0;
    read.pCtx = pCtx;
    read.hstmt = hstmt;
    read.szValue = szValue;
    read.cbValueMax = cbValueMax;
    read.icol = icol;
    /* With a code page somewhere on the context: the statement's converter
       is known from its first read, and a value in pieces carried. */
    if (pCtx->pCodePages != nullptr && pRec->pConv != nullptr) {
        if (cbValueMax <= 0 || pRec->cbCarry != 0 || nKind == OD_COL_UNASKED)
            return OD_GetDataAnyColumn(pCtx, hstmt, icol, szValue, cbValueMax);
        read.pRec = pRec;
        return OD_GetDataConvertedKnown(&read, pRec->pConv, nKind);
    }
    if (pCtx->pCodePages != nullptr && !pRec->bConvKnown)
        return OD_GetDataAnyColumn(pCtx, hstmt, icol, szValue, cbValueMax);
    if (nKind == OD_COL_PLAIN) {
        pRec->icolPiece = 0;
        const SQLRETURN rc = OD_TextRead(&read);
        if (OD_Succeeded(rc) && read.cbInd == SQL_NULL_DATA && read.cbValueMax > 0)
            read.szValue[0] = '\0';
        return rc;
    }
    if (nKind != OD_COL_DATE)
        return OD_GetDataAnyColumn(pCtx, hstmt, icol, szValue, cbValueMax);
    read.pRec = pRec;
    return OD_GetDataDate(&read);
}

/* The length of a separator: most are one character, the usual tab. */
static inline size_t OD_SeparatorLength(const char *szSeparator)
{
    if (szSeparator[0] == '\0')
        return 0;
    return szSeparator[1] == '\0' ? 1 : strlen(szSeparator);
}

/* The type of a column the record has not asked about yet (the first
   row), or that it cannot keep: true when its values are compacted. */
__attribute__((noinline)) static bool OD_RowColumnIsDate(OD_CONTEXT *pCtx, OD_STMTREC *pRec,
                                                         SQLHSTMT hstmt, int icol)
{
    return OD_StmtColIsDate(pCtx, pRec, hstmt, (SQLUSMALLINT)icol);
}

/* The row text of columns 1 to nCols into szLine; returns the code of the
   last read (rcStart when none was made) and the error flag through
   pbError. Each value is read straight into its place. Made twice:
   without a code page nothing of the conversion is there; with one
   (bConvert), a value that is not ASCII is read on into pRead and
   converted into its place. */
template <bool bConvert>
static SQLRETURN OD_ReadRow(OD_CONTEXT *pCtx, OD_STMTREC *pRec, SQLHSTMT hstmt,
                            const char *szSeparator, char *szLine, short nCols,
                            SQLRETURN rcStart, PLAT_TEXTCONV *pConv, char *pRead,
                            short *pbError)
{
    const size_t cchSep = OD_SeparatorLength(szSeparator);
    const char chSep = szSeparator[0];
    /* The slots in locals: every byte written into the row text could
       alias the context for the compiler, which would read them again
       after each one. */
    auto *const pfnGetData = pCtx->pfnSQLGetData;
    /* The columns' types as the record keeps them, room made for all of
       them first, so that the table stays where it is while the row is
       read; null without a record or room, and every type is asked. */
    const OD_STMTCOL *pCols = pRec != nullptr && nCols > 0 &&
                                      ((SQLUSMALLINT)nCols <= pRec->nCols ||
                                       OD_StmtColRoom(pRec, (SQLUSMALLINT)nCols))
                                  ? pRec->pCols
                                  : nullptr;
    /* Column 1 when OD_GetData was handing its value in pieces: this read
       is a later piece of it. (Any other column's value ends when column 1
       is read.) */
    const int icolLater = pRec != nullptr && pRec->icolPiece == 1 ? 1 : 0;
    SQLRETURN rc = rcStart;
    short bError = 0;
    bool bConvInfo = false; /* a value arrived with "?" or was cut */
    /* The end of the row text, kept from value to value: each value is
       measured once, where it was read, and never again from the start. */
    char *pszValue = szLine;
    char *const pszEnd = szLine + OD_LINE_MAX;
    /* The column number is wider than the count, so a count of 32767 ends
       the loop. */
    for (int icol = 1; icol <= nCols; icol++) {
        SQLLEN cbWindow = pszEnd - pszValue;
        if (cbWindow > OD_VALUE_MAX)
            cbWindow = OD_VALUE_MAX;

        SQLLEN cbValue = 0;
        rc = pfnGetData(hstmt, (SQLUSMALLINT)icol, SQL_C_CHAR, pszValue, cbWindow, &cbValue);
        if (rc == SQL_STILL_EXECUTING)
            rc = OD_GetDataUntilDone(pCtx, hstmt, (SQLUSMALLINT)icol, pszValue, cbWindow,
                                     &cbValue);
        if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) {
            bError = 1;
            break;
        }
        /* The indicator is no measure of the text: it is SQL_NULL_DATA,
           SQL_NO_TOTAL or the length before the cut, and a driver may count
           bytes past an embedded zero. One scan gives the length the text
           really has. A zero in the window's last byte bounds it: a value
           that fills the window has its terminator there anyway, a shorter
           one ends before it, and a driver that left no terminator at all
           gets its value cut there. A driver writes nothing for a NULL
           value, so the read lands on the terminator already at the
           position; the indicator makes sure of the empty field. */
        pszValue[cbWindow - 1] = '\0';
        if (cbValue == SQL_NULL_DATA && OD_Succeeded(rc))
            pszValue[0] = '\0';
        size_t cch = strlen(pszValue);
        /* With a code page, a value made only of ASCII is the host's text
           as it stands; any other is read on into pRead, with room for its
           window in the host's text, and converted into its place. */
        if constexpr (bConvert) {
            if (!OD_IsAscii(pszValue, cch)) {
                memcpy(pRead, pszValue, cch + 1);
                size_t cbGot = cch;
                rc = OD_ReadOnForConversion(pCtx, hstmt, (SQLUSMALLINT)icol, pRead,
                                            OD_READ_ROOM(cbWindow - 1), (size_t)cbWindow, rc,
                                            cbValue, &cbGot);
                if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) {
                    bError = 1;
                    break;
                }
                cch = OD_Utf8ToHost(pConv, pRead, cbGot, rc == SQL_SUCCESS_WITH_INFO, pszValue,
                                    (size_t)cbWindow, &bConvInfo);
            }
        }
        while (cch > 0 && pszValue[cch - 1] == ' ')
            cch--;
        pszValue[cch] = '\0';

        /* The column's type, from the record after its first row: a plain
           column is done. */
        const unsigned nKind = pCols != nullptr ? pCols[icol - 1].nKind : OD_COL_UNASKED;
        if (nKind != OD_COL_PLAIN &&
            (nKind == OD_COL_DATE || OD_RowColumnIsDate(pCtx, pRec, hstmt, icol)) &&
            icol != icolLater)
            cch = OD_CompactDateAt(pCtx, pszValue, cch);
        pszValue += cch;

        /* The separator and the terminator must stay within the 32767
           bytes; when they do not, the separator is left out. A separator
           of one character, the usual tab, is two stores, not a call. */
        if (icol < nCols && cchSep < (size_t)(pszEnd - pszValue)) {
            if (cchSep == 1) {
                pszValue[0] = chSep;
                pszValue[1] = '\0';
            } else {
                memcpy(pszValue, szSeparator, cchSep + 1);
            }
            pszValue += cchSep;
        }
    }
    if (bError)
        szLine[0] = '\0';
    /* The last value read may have been cut by the driver: a host that
       reads on with OD_GetData gets a later piece of it. After a failure
       nothing is in pieces. */
    if (pRec != nullptr && nCols > 0)
        pRec->icolPiece = !bError && rc == SQL_SUCCESS_WITH_INFO ? (SQLUSMALLINT)nCols : 0;
    /* A value that lost characters to the conversion is reported, unless
       the row already ends in another answer. */
    if (bConvInfo && rc == SQL_SUCCESS)
        rc = SQL_SUCCESS_WITH_INFO;
    *pbError = bError;
    return rc;
}

SQLRETURN KZODB_CALL OD_ValLineComplete_Core(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                             const char *szSeparator, char *szLine,
                                             short *pbError, short nCols)
{
    if (szSeparator == nullptr || szLine == nullptr || !OD_IsUsable(pCtx))
        return SQL_ERROR;
    szLine[0] = '\0';
    OD_STMTREC *pRec = OD_FindStmtRec(pCtx, hstmt);
    if (pRec != nullptr)
        pRec->cbCarry = 0; /* a value OD_GetData was handing in pieces */
    if (nCols == 0 && !OD_Succeeded(OD_NumResultCols_Core(pCtx, hstmt, &nCols)))
        nCols = 0; /* whatever a failing count query left there */

    short bError = 0;
    SQLRETURN rc;
    PLAT_TEXTCONV *pConv = pCtx->pCodePages != nullptr && pRec != nullptr
                               ? OD_ConnTextConv(pCtx, pRec->hdbc)
                               : nullptr;
    if (pConv == nullptr) {
        rc = OD_ReadRow<false>(pCtx, pRec, hstmt, szSeparator, szLine, nCols, pCtx->nLastRet,
                               nullptr, nullptr, &bError);
    } else {
        char *pRead = OD_ConvBuffer(pCtx, OD_READ_ROOM(OD_VALUE_MAX - 1));
        if (pRead != nullptr) {
            rc = OD_ReadRow<true>(pCtx, pRec, hstmt, szSeparator, szLine, nCols, pCtx->nLastRet,
                                  pConv, pRead, &bError);
        } else {
            rc = SQL_ERROR; /* no memory to read into */
            bError = 1;
        }
    }
    pCtx->nLastRet = rc;
    if (pbError != nullptr)
        *pbError = bError;
    return pCtx->nLastRet;
}
