/*
** resultset.cpp: the columns of a result and its rows fetched one by one.
*/
#include "resultset.h"

#include "commands.h"
#include "warnings.h"

namespace kzodb {

bool IsCharType(short t)
{
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR ||
           t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

bool IsBinaryType(short t)
{
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

bool IsNumberType(short t)
{
    switch (t) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_BIGINT:
    case SQL_TINYINT: return true;
    default: return false;
    }
}

std::vector<Column> DescribeColumns(Session &s, SQLHSTMT hstmt, SQLSMALLINT nCols)
{
    std::vector<Column> cols;
    for (SQLSMALLINT i = 1; i <= nCols; ++i) {
        char name[129] = "";
        SQLSMALLINT type = 0;
        SQLRETURN rc = s.x().OD_DescribeCol(s.ctx(), hstmt, (SQLUSMALLINT)i, name, sizeof name,
                                            &type);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            name[0] = '\0';
        int size = 0;
        rc = s.x().OD_ColAttributes(s.ctx(), hstmt, (SQLUSMALLINT)i, &size);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            size = 0;
        cols.push_back({name[0] != '\0' ? name : "col" + std::to_string(i), type, size});
    }
    return cols;
}

SQLSMALLINT ResultColumns(Session &s, SQLHSTMT hstmt)
{
    SQLSMALLINT n = 0;
    SQLRETURN rc = s.x().OD_NumResultCols(s.ctx(), hstmt, &n);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        s.Fail("counting the result columns", rc, hstmt);
    return n;
}

/* OD_Fetch: true for a row, false at the end; a failure throws. */
bool FetchRow(Session &s, SQLHSTMT hstmt, long nRow)
{
    short bError = 0;
    /* Where the driver steps through the result, the work is here:
       Ctrl-C cancels it as it does the execution. */
    SetFetching(true);
    SQLRETURN rc = s.x().OD_Fetch(s.ctx(), hstmt, &bError);
    SetFetching(false);
    CheckInterrupt();
    if (rc == SQL_NO_DATA)
        return false;
    if (bError || (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO))
        s.Fail("fetching row " + std::to_string(nRow), rc, hstmt);
    NoteWarnings(s, rc, hstmt);
    return true;
}

void TrimBlanks(std::string &v)
{
    size_t n = v.size();
    while (n > 0 && v[n - 1] == ' ')
        --n;
    v.resize(n);
}

} // namespace kzodb
