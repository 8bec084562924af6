/*
** statements.h: statements run through OD_ExecDirect, one by one or as a
** script, transactions and locks.
*/
#ifndef KZODB_TOOL_STATEMENTS_H
#define KZODB_TOOL_STATEMENTS_H

#include <stdio.h>

#include <optional>
#include <string>
#include <vector>

#include "driverlib.h"
#include "results.h"
#include "script.h"

namespace kzodb {

/* A memo parameter: the bytes of a file, or none for SQL NULL. */
using Memo = std::optional<std::string>;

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

/* Runs one statement and prints its result to out, or for a statement
   without one the rows it changed to counts ("done" when unknown and
   counts is out). Its warnings are printed when it ends; returns their
   number. */
size_t RunOne(Session &s, const std::string &sql, const std::vector<Memo> &memos,
              const ResultOptions &opts, FILE *out, FILE *counts);

/* How RunStatements runs a script. */
struct RunSettings {
    ResultOptions result;
    /* Go on after a failing statement (not after a lost connection, nor
       after output that cannot be written). */
    bool bContinue = false;
    /* A statement with warnings is a failure. */
    bool bStrict = false;
    /* The file the statements come from ("<stdin>" for standard input),
       named with the line in messages; empty for the command line. */
    std::string source;
};

/* Runs statements in order, printing each result; the first failure ends
   the run unless bContinue. Returns the exit status (0, or 1 when one
   failed). */
int RunStatements(Session &s, const std::vector<ScriptStatement> &statements,
                  const std::vector<Memo> &memos, const RunSettings &rs, FILE *out);

/* A failure of a script's statement, named by where (FILE:LINE) and
   followed by the statement's first line. */
Failure Located(const Failure &f, const std::string &where, const ScriptStatement &st);

/* True for a failure to write the output, which ends any run. */
bool IsWriteFailure(const Failure &f);

/* OD_ExecDirectLock inside a transaction that is rolled back afterwards,
   so the lock is tried and released again. */
void TryLock(Session &s, const std::string &text, bool bTable, Format format, FILE *out);

/* OD_Transaction with OD_TRANS_BEGIN, _COMMIT or _ROLLBACK. */
void Transaction(Session &s, short nType);

} // namespace kzodb

#endif /* KZODB_TOOL_STATEMENTS_H */
