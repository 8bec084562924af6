/*
** text.cpp: values of the current row as text. Everything is read as
** SQL_C_CHAR straight into the host's buffer; dates and timestamps are then
** rewritten in place into the compact form the host works with.
*/
#include <string.h>

#include "connection/codepage.h"
#include "connection/hosttext.h"
#include "exports/od_exports.h"
#include "statement/statement.h"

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

/* True when the column is a date or a timestamp, as far as the driver says
   so with SQL_SUCCESS. */
static bool OD_IsDateColumn(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol)
{
    SQLLEN nType = 0;
    SQLRETURN rc = pCtx->pfnSQLColAttributes(hstmt, icol, SQL_COLUMN_TYPE, nullptr, 0, nullptr,
                                             &nType);
    return rc == SQL_SUCCESS && (nType == SQL_DATE || nType == SQL_TIMESTAMP);
}

/* A value read as characters for conversion, into pRead of cbRoom bytes:
   first as much as the host's window would take (cbFirst), then, when
   that was cut and there is room, the rest of it up to the room, since
   UTF-8 may need more bytes than the host's text. A first read into the
   whole room would cost that much: the SQLite driver fills a character
   buffer to its end. Returns the code of the last read; *pcbValue is the
   first read's indicator (SQL_NULL_DATA for NULL), *pcbGot the length of
   the text in pRead, which is terminated. */
static SQLRETURN OD_ReadForConversion(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                                      char *pRead, size_t cbFirst, size_t cbRoom,
                                      SQLLEN *pcbValue, size_t *pcbGot)
{
    auto *const pfnGetData = pCtx->pfnSQLGetData;
    size_t cbGot = 0, cbAsk = cbFirst;
    pRead[0] = '\0';
    SQLRETURN rc;
    for (bool bFirst = true;; bFirst = false) {
        SQLLEN cbInd = 0;
        do {
            rc = pfnGetData(hstmt, icol, SQL_C_CHAR, pRead + cbGot, (SQLLEN)cbAsk, &cbInd);
        } while (rc == SQL_STILL_EXECUTING);
        if (bFirst)
            *pcbValue = cbInd;
        pRead[cbGot + cbAsk - 1] = '\0';
        const size_t cbPiece = strlen(pRead + cbGot);
        cbGot += cbPiece;
        /* Only a piece that filled its buffer has more behind it. */
        *pcbGot = cbGot;
        if (rc != SQL_SUCCESS_WITH_INFO || cbPiece + 1 < cbAsk || cbGot + 1 >= cbRoom)
            return rc;
        cbAsk = cbRoom - cbGot;
        if (cbInd > 0 && (size_t)cbInd - cbPiece + 1 < cbAsk)
            cbAsk = (size_t)cbInd - cbPiece + 1; /* the rest, when the driver said */
    }
}

/* OD_GetData for a statement whose connection converts: the value is read
   into the context's buffer with room for cbValueMax - 1 bytes of the
   host's text, and comes out in the host's code page, cut at a character.
   A "?" or a cut the conversion made is reported as SQL_SUCCESS_WITH_INFO.
   What was read but did not fit, and a character the read cut short, is
   kept in the statement's entry: the next call on the same column hands
   it first, so that a host reading the value in pieces gets all of it.
   The carried bytes never pass the read room: more is read behind them
   only while they leave room for the host's window. */
static SQLRETURN OD_GetDataConverted(OD_CONTEXT *pCtx, PLAT_TEXTCONV *pConv, SQLHSTMT hstmt,
                                     SQLUSMALLINT icol, char *szValue, SQLSMALLINT cbValueMax)
{
    const size_t cbRead = OD_READ_ROOM(cbValueMax - 1);
    size_t cbCarry = 0;
    bool bMore = false;
    const char *pCarry = OD_StmtCarry(pCtx, hstmt, icol, &cbCarry, &bMore);
    char *pRead = OD_ConvBuffer(pCtx, cbCarry < cbRead ? cbRead : cbCarry + 1);
    if (pRead == nullptr)
        return SQL_ERROR;
    SQLLEN cbValue = 0;
    size_t cbGot = 0;
    SQLRETURN rc;
    if (pCarry == nullptr) {
        rc = OD_ReadForConversion(pCtx, hstmt, icol, pRead, (size_t)cbValueMax, cbRead,
                                  &cbValue, &cbGot);
        /* As below: a NULL value is the empty text, and only a value this
           read delivered reaches the host's buffer. */
        if (!OD_Succeeded(rc))
            return rc;
        if (cbValue == SQL_NULL_DATA) {
            szValue[0] = '\0';
            return rc;
        }
    } else {
        memcpy(pRead, pCarry, cbCarry);
        cbGot = cbCarry;
        rc = bMore ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
        if (bMore && cbCarry + (size_t)cbValueMax <= cbRead) {
            size_t cbPiece = 0;
            rc = OD_ReadForConversion(pCtx, hstmt, icol, pRead + cbCarry, (size_t)cbValueMax,
                                      cbRead - cbCarry, &cbValue, &cbPiece);
            if (rc == SQL_NO_DATA_FOUND) {
                rc = SQL_SUCCESS; /* the carried bytes were the end of it */
            } else if (!OD_Succeeded(rc)) {
                OD_DropStmtCarry(pCtx, hstmt);
                return rc;
            } else {
                cbGot += cbPiece;
            }
        }
    }
    bool bInfo = false;
    size_t cbUsed = 0;
    size_t cch = OD_Utf8ToHostUsed(pConv, pRead, cbGot, rc == SQL_SUCCESS_WITH_INFO, szValue,
                                   (size_t)cbValueMax, &bInfo, &cbUsed);
    if (!OD_KeepStmtCarry(pCtx, hstmt, icol, pRead + cbUsed, cbGot - cbUsed,
                          rc == SQL_SUCCESS_WITH_INFO))
        return SQL_ERROR; /* no memory for the rest: the host would lose it */
    if (pCarry == nullptr && OD_IsDateColumn(pCtx, hstmt, icol))
        OD_CompactDateAt(pCtx, szValue, cch);
    if (cbGot > cbUsed)
        return SQL_SUCCESS_WITH_INFO;
    return bInfo && rc == SQL_SUCCESS ? SQL_SUCCESS_WITH_INFO : rc;
}

SQLRETURN KZODB_CALL OD_GetData_Core(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                                     char *szValue, SQLSMALLINT cbValueMax)
{
    if (szValue == nullptr || !OD_IsUsable(pCtx))
        return SQL_ERROR;
    if (pCtx->pCodePages != nullptr && cbValueMax > 0) {
        PLAT_TEXTCONV *pConv = OD_StmtTextConv(pCtx, hstmt);
        if (pConv != nullptr)
            return OD_GetDataConverted(pCtx, pConv, hstmt, icol, szValue, cbValueMax);
    }
    SQLLEN cbValue = 0;
    SQLRETURN rc;
    do {
        rc = pCtx->pfnSQLGetData(hstmt, icol, SQL_C_CHAR, szValue, (SQLLEN)cbValueMax,
                                 &cbValue);
    } while (rc == SQL_STILL_EXECUTING);
    /* A NULL value leaves the buffer as it was: the previous row's value
       would show. It reads as the empty text instead. */
    if (OD_Succeeded(rc) && cbValue == SQL_NULL_DATA && cbValueMax > 0)
        szValue[0] = '\0';
    /* Only a value this read delivered is rewritten. After any other
       answer (SQL_NO_DATA_FOUND for a value already read, a failure) the
       buffer holds what the host left there, perhaps a date compacted
       before, which a second rewrite would spoil. The value stays within
       the host's buffer: with no room at all it holds no terminator. */
    if (!OD_Succeeded(rc) || cbValue == SQL_NULL_DATA || cbValueMax <= 0 ||
        !OD_IsDateColumn(pCtx, hstmt, icol))
        return rc;
    /* Measured once, within the buffer: a cut value ends at its terminator
       in the last byte. A value read in pieces has its date's dashes in its
       first piece only; a later piece (" 23:59:59.", "123456") is handed
       over as it came, so that the pieces join to the compact form. The
       piece is told by what it holds: the first piece of a date has its
       dashes at the 5th and 8th character, which no later piece of a date
       or timestamp has. */
    const char *pEnd = static_cast<const char *>(memchr(szValue, '\0', (size_t)cbValueMax));
    if (pEnd != nullptr && pEnd - szValue >= 10 && szValue[4] == '-' && szValue[7] == '-')
        OD_CompactDateAt(pCtx, szValue, (size_t)(pEnd - szValue));
    return rc;
}

/* The row text of columns 1 to nCols into szLine; returns the code of the
   last read (rcStart when none was made) and the error flag through
   pbError. Made twice: without a code page, the loop reads each value
   straight into its place and nothing of the conversion is there; with
   one (bConvert), each value is read into pRead, with room for its window
   in the host's text (OD_ReadForConversion), and converted into its
   place. */
template <bool bConvert>
static SQLRETURN OD_ReadRow(OD_CONTEXT *pCtx, SQLHSTMT hstmt, const char *szSeparator,
                            char *szLine, short nCols, SQLRETURN rcStart, PLAT_TEXTCONV *pConv,
                            char *pRead, short *pbError)
{
    const size_t cchSep = strlen(szSeparator);
    /* The slots in locals: every byte written into the row text could
       alias the context for the compiler, which would read them again
       after each one. */
    auto *const pfnGetData = pCtx->pfnSQLGetData;
    auto *const pfnColAttributes = pCtx->pfnSQLColAttributes;
    SQLRETURN rc = rcStart;
    short bError = 0;
    bool bConvInfo = false; /* a value arrived with "?" or was cut */
    /* The end of the row text, kept from value to value: each value is
       measured once, where it was read, and never again from the start. */
    size_t nPos = 0;
    /* The column number is wider than the count, so a count of 32767 ends
       the loop. */
    for (int icol = 1; icol <= nCols; icol++) {
        SQLLEN cbWindow = (SQLLEN)(OD_LINE_MAX - nPos);
        if (cbWindow > OD_VALUE_MAX)
            cbWindow = OD_VALUE_MAX;

        char *pszValue = szLine + nPos;
        SQLLEN cbValue = 0;
        size_t cbGot = 0;
        if constexpr (bConvert) {
            rc = OD_ReadForConversion(pCtx, hstmt, (SQLUSMALLINT)icol, pRead, (size_t)cbWindow,
                                      OD_READ_ROOM(cbWindow - 1), &cbValue, &cbGot);
        } else {
            do {
                rc = pfnGetData(hstmt, (SQLUSMALLINT)icol, SQL_C_CHAR, pszValue, cbWindow,
                                &cbValue);
            } while (rc == SQL_STILL_EXECUTING);
        }

        if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) {
            bError = 1;
            szLine[0] = '\0';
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
        size_t cch;
        if constexpr (bConvert) {
            cch = OD_Succeeded(rc) && cbValue == SQL_NULL_DATA
                      ? 0
                      : OD_Utf8ToHost(pConv, pRead, cbGot, rc == SQL_SUCCESS_WITH_INFO,
                                      pszValue, (size_t)cbWindow, &bConvInfo);
        } else {
            pszValue[cbWindow - 1] = '\0';
            cch = OD_Succeeded(rc) && cbValue == SQL_NULL_DATA ? 0 : strlen(pszValue);
        }
        while (cch > 0 && pszValue[cch - 1] == ' ')
            cch--;
        pszValue[cch] = '\0';

        /* The type query of OD_IsDateColumn, through the local slot. */
        SQLLEN nType = 0;
        if (pfnColAttributes(hstmt, (SQLUSMALLINT)icol, SQL_COLUMN_TYPE, nullptr, 0, nullptr,
                             &nType) == SQL_SUCCESS &&
            (nType == SQL_DATE || nType == SQL_TIMESTAMP))
            cch = OD_CompactDateAt(pCtx, pszValue, cch);
        nPos += cch;

        /* The separator and the terminator must stay within the 32767
           bytes; when they do not, the separator is left out. A separator
           of one character, the usual tab, is two stores, not a call. */
        if (icol < nCols && cchSep + nPos < OD_LINE_MAX) {
            if (cchSep == 1) {
                szLine[nPos] = szSeparator[0];
                szLine[nPos + 1] = '\0';
            } else {
                memcpy(szLine + nPos, szSeparator, cchSep + 1);
            }
            nPos += cchSep;
        }
    }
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
    if (pCtx->pCodePages != nullptr)
        OD_DropStmtCarry(pCtx, hstmt); /* a value OD_GetData was handing in pieces */
    if (nCols == 0 && !OD_Succeeded(OD_NumResultCols_Core(pCtx, hstmt, &nCols)))
        nCols = 0; /* whatever a failing count query left there */

    short bError = 0;
    SQLRETURN rc;
    PLAT_TEXTCONV *pConv = pCtx->pCodePages != nullptr ? OD_StmtTextConv(pCtx, hstmt) : nullptr;
    if (pConv == nullptr) {
        rc = OD_ReadRow<false>(pCtx, hstmt, szSeparator, szLine, nCols, pCtx->nLastRet, nullptr,
                               nullptr, &bError);
    } else {
        char *pRead = OD_ConvBuffer(pCtx, OD_READ_ROOM(OD_VALUE_MAX - 1));
        if (pRead != nullptr) {
            rc = OD_ReadRow<true>(pCtx, hstmt, szSeparator, szLine, nCols, pCtx->nLastRet,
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
