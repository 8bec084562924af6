/*
** results.h: result rows printed as a table, tsv or csv, and long columns
** written to files.
*/
#ifndef KZODB_TOOL_RESULTS_H
#define KZODB_TOOL_RESULTS_H

#include <stdio.h>

#include <optional>
#include <string>
#include <vector>

#include "driverlib.h"

namespace kzodb {

enum class Format { Table, Tsv, Csv };

/* "table", "tsv" or "csv"; the default is a table on a terminal and tsv
   otherwise. */
Format ParseFormat(const std::string &name);
Format DefaultFormat();

/* How PrintResult writes rows. The NULL marker is empty by default in tsv
   and csv and "NULL" in the table. */
struct ResultOptions {
    Format format = Format::Tsv;
    bool bHeader = true;
    std::optional<std::string> null;
};
std::string NullMarker(const ResultOptions &opts);

/* Prints the result rows of a statement in the format, rows streamed as
   they are fetched; returns the number of rows. A statement without a
   result set prints nothing. */
long PrintResult(Session &s, SQLHSTMT hstmt, Format format, bool bHeader, FILE *out);
long PrintResult(Session &s, SQLHSTMT hstmt, const ResultOptions &opts, FILE *out);

/* One --long COL=FILE. COL is a column name or a column number. */
struct LongTarget {
    std::string column;
    std::string file;
};

/* Fetches rows and writes the long columns of each row to files through
   OD_GetLongData; prints one line per file written. */
long WriteLongColumns(Session &s, SQLHSTMT hstmt, const std::vector<LongTarget> &targets,
                      FILE *out);

} // namespace kzodb

#endif /* KZODB_TOOL_RESULTS_H */
