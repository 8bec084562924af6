/*
** text.cpp: values of the current row as text. Everything is read as
** SQL_C_CHAR straight into the host's buffer; dates and timestamps are then
** rewritten in place into the compact form the host works with.
*/
#include <string.h>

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

void OD_CompactDate(const OD_CONTEXT *pCtx, char *szText)
{
    if (pCtx->bOldDateFormat != 0)
        return;
    size_t cch = strlen(szText);
    if (cch < 10)
        return;
    /* Drop characters 5 and 8 (the dashes of YYYY-MM-DD) whatever they are;
       the rest, terminator included, closes up. */
    szText[4] = szText[5];
    szText[5] = szText[6];
    szText[6] = szText[8];
    szText[7] = szText[9];
    memmove(szText + 8, szText + 10, cch - 10 + 1);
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

OD_EXPORT SQLRETURN KZODB_CALL OD_GetData(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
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
    bool bDelivered = OD_Succeeded(rc) && cbValue != SQL_NULL_DATA;
    bool bTerminated = cbValueMax > 0 && memchr(szValue, '\0', (size_t)cbValueMax) != nullptr;
    if (bDelivered && bTerminated && OD_IsDateColumn(pCtx, hstmt, icol))
        OD_CompactDate(pCtx, szValue);
    return rc;
}

OD_EXPORT SQLRETURN KZODB_CALL OD_ValLineComplete(OD_CONTEXT *pCtx,
                                                 SQLHSTMT hstmt,
                                                 const char *szSeparator,
                                                 char *szLine, short *pbError,
                                                 short nCols)
{
    if (szSeparator == nullptr || szLine == nullptr || !OD_IsUsable(pCtx))
        return SQL_ERROR;
    szLine[0] = '\0';
    if (nCols == 0 && !OD_Succeeded(OD_NumResultCols(pCtx, hstmt, &nCols)))
        nCols = 0; /* whatever a failing count query left there */

    const size_t cchSep = strlen(szSeparator);
    short bError = 0;
    /* The column number is wider than the count, so a count of 32767 ends
       the loop. */
    for (int icol = 1; icol <= nCols && bError == 0; icol++) {
        size_t nPos = strlen(szLine);
        SQLLEN cbWindow = (SQLLEN)(OD_LINE_MAX - nPos);
        if (cbWindow > OD_VALUE_MAX)
            cbWindow = OD_VALUE_MAX;

        SQLLEN cbValue = 0;
        do {
            pCtx->nLastRet = pCtx->pfnSQLGetData(hstmt, (SQLUSMALLINT)icol,
                                                 SQL_C_CHAR, szLine + nPos,
                                                 cbWindow, &cbValue);
        } while (pCtx->nLastRet == SQL_STILL_EXECUTING);
        /* A driver writes nothing for a NULL value, so the read lands on
           the terminator already at the position; the indicator makes sure
           of the empty field. */
        if (OD_Succeeded(pCtx->nLastRet) && cbValue == SQL_NULL_DATA)
            szLine[nPos] = '\0';
        OD_TrimRight(szLine + nPos);

        if (pCtx->nLastRet == SQL_ERROR || pCtx->nLastRet == SQL_INVALID_HANDLE) {
            bError = 1;
            szLine[0] = '\0';
            break;
        }
        if (OD_IsDateColumn(pCtx, hstmt, (SQLUSMALLINT)icol))
            OD_CompactDate(pCtx, szLine + nPos);
        nPos += strlen(szLine + nPos);

        /* The separator and the terminator must stay within the 32767
           bytes; when they do not, the separator is left out. */
        if (icol < nCols && cchSep + nPos < OD_LINE_MAX)
            memcpy(szLine + nPos, szSeparator, cchSep + 1);
    }
    if (pbError != nullptr)
        *pbError = bError;
    return pCtx->nLastRet;
}
