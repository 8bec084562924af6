/*
** resultset.h: the columns of a result and its rows fetched one by one,
** shared by the printers and the long-column writer.
*/
#ifndef KZODB_TOOL_RESULTSET_H
#define KZODB_TOOL_RESULTSET_H

#include <string>
#include <vector>

#include "driverlib.h"

namespace kzodb {

struct Column {
    std::string name;
    short sqlType;
    long displaySize;
};

bool IsCharType(short t);
bool IsBinaryType(short t);
bool IsNumberType(short t);

std::vector<Column> DescribeColumns(Session &s, SQLHSTMT hstmt, SQLSMALLINT nCols);
SQLSMALLINT ResultColumns(Session &s, SQLHSTMT hstmt);

/* OD_Fetch: true for a row, false at the end; a failure throws. */
bool FetchRow(Session &s, SQLHSTMT hstmt, long nRow);

void TrimBlanks(std::string &v);

} // namespace kzodb

#endif /* KZODB_TOOL_RESULTSET_H */
