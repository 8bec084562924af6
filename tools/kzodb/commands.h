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

/* How PrintResult writes rows. The NULL marker is empty by default in tsv
   and csv and "NULL" in the table. */
struct ResultOptions {
    Format format = Format::Tsv;
    bool bHeader = true;
    std::optional<std::string> null;
};
std::string NullMarker(const ResultOptions &opts);

/* Ctrl-C: the statement that executes is cancelled (SQLCancel), rows
   being fetched stop, and the job hears of it as a Cancelled failure. */
struct Cancelled : Failure {
    Cancelled() : Failure("cancelled") {}
};
class Interrupts {
public:
    /* Installs the SIGINT handler. */
    explicit Interrupts(Session &s);
    ~Interrupts();
    Interrupts(const Interrupts &) = delete;
    Interrupts &operator=(const Interrupts &) = delete;
    /* A descriptor that becomes readable at each Ctrl-C (for poll). */
    static int Fd();
    /* True once Ctrl-C was pressed since the last Clear. */
    static bool Pending();
    static void Clear();
};
/* Throws Cancelled when Ctrl-C was pressed. */
void CheckInterrupt();

/* Every write checked: a failing one (a full disk, a closed pipe) throws
   with the reason. */
void Put(FILE *out, const char *p, size_t n);
void Put(FILE *out, const std::string &text);
void Flush(FILE *out);

/* Splits SQL text into statements at ";" outside quotes and comments. The
   complete statements go to *pDone (without their ";", empty ones left
   out); what follows the last ";" is returned. */
std::string SplitStatements(const std::string &text, std::vector<std::string> *pDone);

/* A statement without the blanks and comments before it. */
std::string StripStatement(const std::string &sql);

/* True when the text has nothing but blanks, comments and ";". */
bool IsEmptySql(const std::string &sql);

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
long PrintResult(Session &s, SQLHSTMT hstmt, const ResultOptions &opts, FILE *out);

/* Fetches rows and writes the long columns of each row to files through
   OD_GetLongData; prints one line per file written. */
long WriteLongColumns(Session &s, SQLHSTMT hstmt, const std::vector<LongTarget> &targets,
                      FILE *out);

/* The catalog lists, printed one row a line. */
void PrintSources(Session &s, const std::string &separator, FILE *out);
/* bUser leaves out the system schemas (information_schema, pg_catalog...). */
void PrintTables(Session &s, bool bLong, bool bViews, FILE *out, bool bUser = false);
/* A table name is matched literally unless bPattern; an unknown one is a
   failure. Without a table, each row starts with its table's name. */
void PrintColumns(Session &s, const std::string &table, bool bFormatted, bool bDetailed,
                  FILE *out, bool bPattern = false);
/* The table names of the data source (for completion). */
std::vector<std::string> TableNames(Session &s);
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
/* Throws when the memos given are not as many as the placeholders. */
void CheckMemoCount(Session &s, const std::vector<std::string> &statements, size_t nMemos);
const char *KindName(int kind);
void PrintPlaceholders(Session &s, const std::string &sql, FILE *out);

/* The shell and the demo. */
/* With standard input not a terminal the shell runs in batch mode: no
   banner, no prompt, and the first failing statement ends it with exit 1
   unless bContinue. */
int RunShell(Session &s, const std::string &dsn, bool bContinue = false);

/* Runs statements in order, printing each result; the first failure ends
   the run unless bContinue. Returns the exit status (0, or 1 when one
   failed). */
int RunStatements(Session &s, const std::vector<std::string> &statements,
                  const std::vector<Memo> &memos, const ResultOptions &opts, bool bContinue,
                  bool bRowCounts, FILE *out);
int RunDemo(const std::string &library, const std::string &dir);

} // namespace kzodb

#endif /* KZODB_TOOL_COMMANDS_H */
