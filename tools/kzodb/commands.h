/*
** commands.h: the jobs of kzodb, each a short sequence of export calls on
** a Session, shared by the subcommands, the shell and the demo.
*/
#ifndef KZODB_TOOL_COMMANDS_H
#define KZODB_TOOL_COMMANDS_H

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

/* A memo parameter: the bytes of a file, or none for SQL NULL. */
using Memo = std::optional<std::string>;
std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);

/* One --long COL=FILE. COL is a column name or a column number. */
struct LongTarget {
    std::string column;
    std::string file;
};

/* A statement handle that OD_LibRequete drops when it goes. */
class Statement {
public:
    Statement(Session &s, SQLHSTMT h) : m_s(s), m_h(h) {}
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    SQLHSTMT get() const { return m_h; }

private:
    Session &m_s;
    SQLHSTMT m_h;
};

/* Runs SQL through OD_ExecDirect, the memos taking the placeholders in
   order. Throws Failure with the diagnostics when it fails. */
SQLHSTMT Execute(Session &s, const std::string &sql, const std::vector<Memo> &memos);

/* Prints the result rows of a statement in the format, rows streamed as
   they are fetched; returns the number of rows. A statement without a
   result set prints nothing. */
long PrintResult(Session &s, SQLHSTMT hstmt, Format format, bool bHeader, FILE *out);

/* Fetches rows and writes the long columns of each row to files through
   OD_GetLongData; prints one line per file written. */
long WriteLongColumns(Session &s, SQLHSTMT hstmt, const std::vector<LongTarget> &targets,
                      FILE *out);

/* The catalog lists, printed one row a line. */
void PrintSources(Session &s, const std::string &separator, FILE *out);
void PrintTables(Session &s, bool bLong, bool bViews, FILE *out);
void PrintColumns(Session &s, const std::string &table, bool bFormatted, bool bDetailed,
                  FILE *out);
void PrintTypes(Session &s, FILE *out);

/* OD_ExecDirectLock inside a transaction that is rolled back afterwards,
   so the lock is tried and released again. */
void TryLock(Session &s, const std::string &text, bool bTable, Format format, FILE *out);

/* OD_Transaction with OD_TRANS_BEGIN, _COMMIT or _ROLLBACK. */
void Transaction(Session &s, short nType);

/* The memo placeholders of a text: index, kind, position, length, name. */
struct Placeholder {
    int index;
    int kind;
    int position;
    int length;
    std::string name;
};
std::vector<Placeholder> ListPlaceholders(Session &s, const std::string &sql);
const char *KindName(int kind);
void PrintPlaceholders(Session &s, const std::string &sql, FILE *out);

/* The shell and the demo. */
int RunShell(Session &s, const std::string &dsn);
int RunDemo(const std::string &library, const std::string &dir);

} // namespace kzodb

#endif /* KZODB_TOOL_COMMANDS_H */
