/*
** statements.cpp: statements run through OD_ExecDirect, one by one or as a
** script, transactions and the lock tried and released.
*/
#include "commands.h"
#include "warnings.h"

#include <string.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace kzodb {

Statement::~Statement()
{
    if (m_h == SQL_NULL_HSTMT)
        return;
    SetRunning(SQL_NULL_HSTMT);
    m_s.x().OD_LibRequete(m_s.ctx(), m_h);
}

SQLHSTMT Execute(Session &s, const std::string &sql, const std::vector<Memo> &memos)
{
    if (memos.size() > 32767)
        throw Failure("too many memo parameters");
    /* The text is rewritten in place on the memo path: a writable copy. */
    std::vector<char> text(sql.begin(), sql.end());
    text.push_back('\0');

    /* The memo parameter array: a 16-bit count and then the addresses,
       unaligned, each pointing to a length and the bytes. */
    std::vector<std::vector<unsigned char>> values;
    std::vector<unsigned char> array(2 + memos.size() * sizeof(void *));
    short nCount = (short)memos.size();
    memcpy(array.data(), &nCount, 2);
    values.reserve(memos.size());
    for (size_t i = 0; i < memos.size(); ++i) {
        const OD_MEMOVALUE *p = nullptr;
        if (memos[i]) {
            if (memos[i]->size() > 0xFFFFFFFFu)
                throw Failure("memo " + std::to_string(i + 1) + " is larger than 4 GiB");
            std::vector<unsigned char> v(4 + memos[i]->size());
            unsigned int len = (unsigned int)memos[i]->size();
            memcpy(v.data(), &len, 4);
            memcpy(v.data() + 4, memos[i]->data(), memos[i]->size());
            values.push_back(std::move(v));
            p = reinterpret_cast<const OD_MEMOVALUE *>(values.back().data());
        }
        memcpy(array.data() + 2 + i * sizeof(void *), &p, sizeof p);
    }
    const OD_MEMOPARAMS *pParams =
        memos.empty() ? nullptr : reinterpret_cast<const OD_MEMOPARAMS *>(array.data());

    if (IsEmptySql(sql))
        throw Failure("the SQL text is empty; nothing was run");
    /* The library hands the new statement back before it runs it: Ctrl-C
       can cancel it meanwhile. */
    CheckInterrupt();
    SetRunning(SQL_NULL_HSTMT);
    SetExecuting(true);
    SQLRETURN rc = s.x().OD_ExecDirect(s.ctx(), s.dbc(), RunningSlot(), text.data(), pParams);
    SetExecuting(false);
    SQLHSTMT hstmt = *RunningSlot();
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA) {
        Statement drop(s, hstmt);
        CheckInterrupt();
        s.Fail("executing the statement", rc, hstmt);
    }
    NoteWarnings(s, rc, hstmt);
    /* A statement cancelled as it ended may still have answered. */
    if (Interrupts::Pending()) {
        Statement drop(s, hstmt);
        CheckInterrupt();
    }
    return hstmt;
}

void Transaction(Session &s, short nType)
{
    SQLRETURN rc = s.x().OD_Transaction(s.ctx(), s.dbc(), nType);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        s.Fail(nType == OD_TRANS_BEGIN    ? "beginning a transaction"
               : nType == OD_TRANS_COMMIT ? "committing"
                                          : "rolling back",
               rc);
}

void TryLock(Session &s, const std::string &text, bool bTable, Format format, FILE *out)
{
    /* The driver builds lock statements for two dialects only, found from
       the DBMS name as it finds them; elsewhere it would run an empty
       text, whose error says nothing of the reason. */
    std::string dbms = s.DbmsName();
    std::string upper = dbms;
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    if (upper.find("ORACLE") == std::string::npos &&
        upper.find("SQL SERVER") == std::string::npos)
        throw Failure("lock statements exist only in the Oracle and SQL Server dialects; " +
                      (dbms.empty() ? std::string("this data source") : dbms) +
                      " has none, so nothing was locked");
    Transaction(s, OD_TRANS_BEGIN);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = s.x().OD_ExecDirectLock(s.ctx(), s.dbc(), &hstmt, text.c_str(),
                                           bTable ? 1 : 0);
    {
        Statement stmt(s, hstmt);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            try {
                s.Fail(bTable ? "locking table " + text : "locking the rows", rc, hstmt);
            } catch (...) {
                s.x().OD_Transaction(s.ctx(), s.dbc(), OD_TRANS_ROLLBACK);
                throw;
            }
        }
        if (!bTable)
            PrintResult(s, hstmt, format, true, out);
    }
    Transaction(s, OD_TRANS_ROLLBACK);
    fprintf(stderr, "kzodb: the lock was granted, and released again by a rollback\n");
}

bool IsWriteFailure(const Failure &f)
{
    return strncmp(f.what(), "cannot write the output", 23) == 0;
}

Failure Located(const Failure &f, const std::string &where, const ScriptStatement &st)
{
    return Failure(where + ": " + f.what() + "\nLINE " + std::to_string(st.line) + ": " +
                       FirstLine(st.sql),
                   f.states);
}

size_t RunOne(Session &s, const std::string &sql, const std::vector<Memo> &memos,
              const ResultOptions &opts, FILE *out, FILE *counts)
{
    StatementWarnings warnings;
    Work work;
    {
        Statement stmt(s, Execute(s, sql, memos));
        SQLSMALLINT n = 0;
        s.x().OD_NumResultCols(s.ctx(), stmt.get(), &n);
        if (n > 0) {
            PrintResult(s, stmt.get(), opts, out);
        } else {
            long nChanged = s.RowCount(stmt.get());
            if (nChanged >= 0)
                Put(counts, std::to_string(nChanged) + (nChanged == 1 ? " row" : " rows") +
                                " affected\n");
            else if (counts == out)
                Put(out, "done\n");
        }
        Flush(out);
        if (counts != out)
            fflush(counts);
    }
    return warnings.Report();
}

int RunStatements(Session &s, const std::vector<ScriptStatement> &statements,
                  const std::vector<Memo> &memos, const RunSettings &rs, FILE *out)
{
    int rc = 0;
    size_t nextMemo = 0;
    for (size_t i = 0; i < statements.size(); ++i) {
        const ScriptStatement &st = statements[i];
        size_t nTake = memos.empty() ? 0 : CountPlaceholders(s, st.sql);
        std::vector<Memo> mine;
        for (size_t k = 0; k < nTake && nextMemo < memos.size(); ++k)
            mine.push_back(memos[nextMemo++]);
        std::string where = !rs.source.empty()      ? rs.source + ":" + std::to_string(st.line)
                            : statements.size() > 1 ? "statement " + std::to_string(i + 1) +
                                                          ", line " + std::to_string(st.line)
                                                    : "";
        try {
            size_t nWarnings = RunOne(s, st.sql, mine, rs.result, out, stderr);
            if (nWarnings > 0 && rs.bStrict)
                throw Failure("the statement gave " + std::to_string(nWarnings) + " warning" +
                              (nWarnings == 1 ? "" : "s") + ", which --strict makes a failure");
        } catch (const Cancelled &) {
            throw;
        } catch (const Failure &f) {
            fflush(out);
            if (IsWriteFailure(f))
                throw;
            Failure located = where.empty() ? f : Located(f, where, st);
            fprintf(stderr, "kzodb: %s\n", Redact(located.what()).c_str());
            if (ConnectionLost(f))
                fprintf(stderr, "kzodb: the connection to the data source was lost\n");
            rc = 1;
            if (!rs.bContinue || ConnectionLost(f))
                break;
        }
    }
    return rc;
}

} // namespace kzodb
