/*
** text.cpp: values of the current row as text. Everything is read as
** SQL_C_CHAR straight into the host's buffer; dates and timestamps are then
** rewritten in place into the compact form the host works with.
*/
#include <string.h>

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
    SQLRETURN rc = pCtx->pfnSQLColAttributes(hstmt, icol, SQL_COLUMN_TYPE,
                                             nullptr, 0, nullptr, &nType);
    return rc == SQL_SUCCESS && (nType == SQL_DATE || nType == SQL_TIMESTAMP);
}

SQLRETURN KZODB_CALL OD_GetData_Core(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                         SQLUSMALLINT icol, char *szValue,
                                         SQLSMALLINT cbValueMax)
{
    if (szValue == nullptr || !OD_IsUsable(pCtx))
        return SQL_ERROR;
    SQLLEN cbValue = 0;
    SQLRETURN rc;
    do {
        rc = pCtx->pfnSQLGetData(hstmt, icol, SQL_C_CHAR, szValue,
                                 (SQLLEN)cbValueMax, &cbValue);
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
    if (!OD_Succeeded(rc) || cbValue == SQL_NULL_DATA || cbValueMax <= 0
        || !OD_IsDateColumn(pCtx, hstmt, icol))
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

SQLRETURN KZODB_CALL OD_ValLineComplete_Core(OD_CONTEXT *pCtx,
                                                 SQLHSTMT hstmt,
                                                 const char *szSeparator,
                                                 char *szLine, short *pbError,
                                                 short nCols)
{
    if (szSeparator == nullptr || szLine == nullptr || !OD_IsUsable(pCtx))
        return SQL_ERROR;
    szLine[0] = '\0';
    if (nCols == 0 && !OD_Succeeded(OD_NumResultCols_Core(pCtx, hstmt, &nCols)))
        nCols = 0; /* whatever a failing count query left there */

    const size_t cchSep = strlen(szSeparator);
    /* The slots and the code in locals: every byte written into the row
       text could alias the context for the compiler, which would read
       them again after each one. */
    auto *const pfnGetData = pCtx->pfnSQLGetData;
    auto *const pfnColAttributes = pCtx->pfnSQLColAttributes;
    SQLRETURN rc = pCtx->nLastRet;
    short bError = 0;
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
        do {
            rc = pfnGetData(hstmt, (SQLUSMALLINT)icol, SQL_C_CHAR, pszValue, cbWindow,
                            &cbValue);
        } while (rc == SQL_STILL_EXECUTING);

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
        pszValue[cbWindow - 1] = '\0';
        size_t cch = OD_Succeeded(rc) && cbValue == SQL_NULL_DATA ? 0 : strlen(pszValue);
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
    pCtx->nLastRet = rc;
    if (pbError != nullptr)
        *pbError = bError;
    return pCtx->nLastRet;
}
