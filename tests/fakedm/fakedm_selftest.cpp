/*
** fakedm_selftest.cpp: the scripted Driver Manager checked on its own, by
** calling its entry points directly. Every driver test trusts its log
** format, its scripting rule and its natural answers, so these are pinned
** down here: the log lines, scripted codes and what they skip, the pieces
** SQLGetData hands out, bound-column fetches, data sources, diagnostics,
** info values, the parameter-data exchange and handle bookkeeping.
*/
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakedm_util.h"

using ::testing::ElementsAre;

namespace {

// The ODBC prototypes take SQLCHAR * even for text they only read, so const is cast away here.
// Writable arrays pass through as output buffers too; a string literal may go only where the call
// reads.
SQLCHAR *Txt(const char *s)
{
    return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s));
}

// The expected names env1, dbc1 and stmt1 hold only if no handle was given out before the test
// began. Tests that check the very first allocations use their own local handles and leave Open()
// out.
class FakeDm : public FakeDmTest {
protected:
    /* A connected statement, with the log of getting it forgotten. */
    void Open()
    {
        // A failed ASSERT leaves Open() only, not the test that called it, so the first failure
        // reported is the one to look at.
        ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
        ASSERT_EQ(SQLConnect(dbc, Txt("DS"), SQL_NTS, Txt("u"), SQL_NTS, Txt("p"), SQL_NTS),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
        // Only the log is emptied. The handles stay issued, so the next connection a test
        // allocates is dbc2.
        FakeDM_ClearCalls();
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

/* ---- Log format -------------------------------------------------------- */

TEST_F(FakeDm, LogLinesShowEveryArgumentByTheDocumentedRules)
{
    // After this the log is empty and env1, dbc1 and stmt1 exist, so the expected list starts with
    // the first call below. Return codes are left unchecked because refused calls are logged as
    // well.
    Open();
    SQLCHAR buf[300];
    SQLSMALLINT cb;
    // The value never shows in the log: a pointer argument is written as & or null, whatever it
    // points to.
    SQLLEN ind = SQL_DATA_AT_EXEC;
    SQLINTEGER native;
    SQLHDBC dbc2;
    SQLAllocConnect(env, &dbc2);
    SQLDriverConnect(dbc2, nullptr, Txt("DSN=Sales;UID=ann;PWD="), SQL_NTS, buf, 200, &cb,
                     SQL_DRIVER_COMPLETE);
    // The explicit length 5 cuts the logged text to "Sales". The other two arguments pin down that
    // a null pointer (null, 0) and an empty string ("", -3) look different.
    SQLConnect(dbc2, Txt("Salesxx"), 5, nullptr, 0, Txt(""), SQL_NTS);
    SQLGetData(stmt, 2, SQL_C_CHAR, buf, 16384, &ind);
    SQLError(env, dbc, SQL_NULL_HSTMT, buf, &native, buf, 512, &cb);
    SQLSetConnectOption(dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 2147483647, 0,
                     nullptr, 0, &ind);
    SQLPutData(stmt, buf, 4096);
    SQLPutData(stmt, nullptr, SQL_NULL_DATA);
    // Quote, backslash, CR, LF, tab and the byte 0x01 must come out escaped, which keeps each call
    // on a single log line.
    SQLExecDirect(stmt, Txt("SELECT \"a\\b\"\r\n\tFROM T\x01"), SQL_NTS);
    SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, Txt("'TABLE','VIEW'"), SQL_NTS);
    SQLColAttributes(stmt, 3, SQL_COLUMN_TYPE, nullptr, 0, nullptr, nullptr);
    // -7 is neither SQL_NTS nor a usable length, so the text can't be read and is logged as &,
    // with the length still shown.
    SQLExecDirect(stmt, Txt("X"), -7);
    SQLFreeStmt(stmt, SQL_DROP);
    SQLFetch(stmt);
    SQLFetch(reinterpret_cast<SQLHSTMT>(&ind));

    // Constants appear as their numbers: SQL_NTS is -3, SQL_C_BINARY -2, SQL_LONGVARBINARY -4,
    // SQL_AUTOCOMMIT 102 and SQL_DRIVER_COMPLETE 1.
    EXPECT_THAT(
        FakeCalls(),
        ElementsAre(
            "SQLAllocConnect(env1, &)",
            "SQLDriverConnect(dbc2, null, \"DSN=Sales;UID=ann;PWD=\", -3, &, 200, &, 1)",
            "SQLConnect(dbc2, \"Sales\", 5, null, 0, \"\", -3)",
            "SQLGetData(stmt1, 2, 1, &, 16384, &)",
            "SQLError(env1, dbc1, null, &, &, &, 512, &)", "SQLSetConnectOption(dbc1, 102, 0)",
            "SQLBindParameter(stmt1, 1, 1, -2, -4, 2147483647, 0, null, 0, &)",
            "SQLPutData(stmt1, &, 4096)", "SQLPutData(stmt1, null, -1)",
            "SQLExecDirect(stmt1, \"SELECT \\\"a\\\\b\\\"\\r\\n\\tFROM T\\x01\", -3)",
            "SQLTables(stmt1, null, 0, null, 0, null, 0, \"'TABLE','VIEW'\", -3)",
            "SQLColAttributes(stmt1, 3, 2, null, 0, null, null)", "SQLExecDirect(stmt1, &, -7)",
            "SQLFreeStmt(stmt1, 1)", "SQLFetch(stmt1)", /* a freed handle keeps its name */
            "SQLFetch(&)"));                            /* a value the fake never handed out */
}

TEST_F(FakeDm, HandlesAreNumberedPerKindFromOneAfterEachReset)
{
    Open();
    SQLHSTMT stmt2;
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt2), SQL_SUCCESS);
    EXPECT_NE(stmt2, stmt);
    EXPECT_EQ(FakeDM_Handle("env1"), env);
    EXPECT_EQ(FakeDM_Handle("dbc1"), dbc);
    EXPECT_EQ(FakeDM_Handle("stmt2"), stmt2);
    // A number not yet issued gives null, and so does one with a leading zero, so that a handle
    // has exactly one name.
    EXPECT_EQ(FakeDM_Handle("stmt3"), nullptr);
    EXPECT_EQ(FakeDM_Handle("dbc01"), nullptr);
    EXPECT_EQ(FakeDM_LiveCount("stmt"), 2);

    // The reset drops the handle tables along with the log. The old variables keep their bits, but
    // no number has been issued any more, so none of them is recognised.
    FakeDM_Reset();
    EXPECT_EQ(FakeDM_CallCount(), 0);
    EXPECT_EQ(FakeDM_Handle("env1"), nullptr);
    EXPECT_EQ(SQLFetch(stmt), SQL_INVALID_HANDLE); /* forgotten */
    SQLHENV env2;
    ASSERT_EQ(SQLAllocEnv(&env2), SQL_SUCCESS);
    // The stale statement is logged as & rather than stmt1, because the name comes from the
    // handles issued since the reset.
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLFetch(&)", "SQLAllocEnv(&)"));
    // Numbering restarts, so the first environment after a reset is env1 again.
    EXPECT_EQ(FakeDM_Handle("env1"), env2);
    EXPECT_THAT(FakeCallsOf("SQLAlloc"), ElementsAre()); /* whole names only */
    EXPECT_THAT(FakeCallsOf("SQLAllocEnv"), ElementsAre("SQLAllocEnv(&)"));
}

/* With reuse on, a freed statement's handle comes back as a new statement:
   no result, no rows; a new handle only when none is free. */
TEST_F(FakeDm, AFreedStatementHandleIsHandedOutAgainWhenAsked)
{
    Open();
    // The result gets a row on purpose: if it stayed attached to the reused handle, the fetch
    // below would succeed instead of failing.
    FakeDM_ResultBegin(1);
    FakeDM_ResultRow();
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR *)"SELECT 1", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_DROP), SQL_SUCCESS);
    // Reuse is switched on after the drop, which shows that a statement freed earlier qualifies
    // too.
    FakeDM_ReuseFreedStmts(1);
    SQLHSTMT again = SQL_NULL_HSTMT, fresh = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocStmt(dbc, &again), SQL_SUCCESS);
    EXPECT_EQ(again, stmt);
    EXPECT_EQ(SQLFetch(again), SQL_ERROR); /* no result attached */
    // The only freed statement is in use again by now, so this call has to issue number 2.
    ASSERT_EQ(SQLAllocStmt(dbc, &fresh), SQL_SUCCESS);
    EXPECT_EQ(fresh, FakeDM_Handle("stmt2"));
    EXPECT_EQ(FakeDM_LiveCount("stmt"), 2);
}

/* ---- Scripted answers -------------------------------------------------- */

TEST_F(FakeDm, AScriptedFailureSkipsTheNaturalBehaviourAndSuccessKeepsIt)
{
    Open();
    // h starts as a non-null value that is no handle, so finding null afterwards proves that the
    // failed call wrote to it.
    SQLHSTMT h = reinterpret_cast<SQLHSTMT>(&h);
    FakeDM_PushRet("SQLAllocStmt", SQL_ERROR);
    EXPECT_EQ(SQLAllocStmt(dbc, &h), SQL_ERROR);
    EXPECT_EQ(h, nullptr);
    // Just the statement from Open(); the scripted failure created nothing.
    EXPECT_EQ(FakeDM_LiveCount("stmt"), 1);

    // A success code replaces the answer only: the statement is really allocated and becomes
    // stmt2, the failed attempt having used up no number.
    FakeDM_PushRet("SQLAllocStmt", SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLAllocStmt(dbc, &h), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(h, FakeDM_Handle("stmt2"));

    /* An odd code is passed on as it is. */
    FakeDM_PushRet("SQLTransact", 7);
    EXPECT_EQ(SQLTransact(env, dbc, SQL_COMMIT), 7);
}

TEST_F(FakeDm, StillExecutingRunsDoNotAdvanceTheFetch)
{
    Open();
    FakeResult({{"A", SQL_CHAR, 1}}, {{"x"}, {"y"}});
    ASSERT_EQ(SQLExecDirect(stmt, Txt("Q"), SQL_NTS), SQL_SUCCESS);
    // The script reads 2, 2, natural, 2 and then runs out. Six fetches therefore give 2, 2, row x,
    // 2, row y and the end of the data.
    FakeDM_PushRet("SQLFetch", SQL_STILL_EXECUTING);
    FakeDM_PushRet("SQLFetch", SQL_STILL_EXECUTING);
    FakeDM_PushRet("SQLFetch", FAKEDM_NATURAL);
    FakeDM_PushRet("SQLFetch", SQL_STILL_EXECUTING);
    // Four entries are queued but three are counted, since FAKEDM_NATURAL entries only fill a
    // place.
    EXPECT_EQ(FakeDM_PendingRets(), 3);

    std::vector<int> codes;
    for (int i = 0; i < 6; i++)
        codes.push_back(SQLFetch(stmt));
    EXPECT_THAT(codes, ElementsAre(2, 2, 0, 2, 0, SQL_NO_DATA_FOUND));
    EXPECT_EQ(FakeDM_PendingRets(), 0);
    char buf[4];
    SQLLEN ind;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind),
              SQL_ERROR); /* past the end */
}

TEST_F(FakeDm, FailAtCountsCallsFromTheNextOne)
{
    Open();
    // This first entry is part of the count below: position 3 is the third call from now, not the
    // third after it. The queue becomes 2, natural, -2.
    FakeDM_PushRet("SQLSetStmtOption", SQL_STILL_EXECUTING);
    FakeDM_FailAt("SQLSetStmtOption", 3, SQL_INVALID_HANDLE);
    // The queue of SQLExecute is separate: natural, -1. Its natural answer is success even though
    // nothing was prepared.
    FakeDM_FailAt("SQLExecute", 2, SQL_ERROR);
    std::vector<int> codes;
    for (int i = 0; i < 4; i++)
        codes.push_back(SQLSetStmtOption(stmt, SQL_QUERY_TIMEOUT, 60));
    for (int i = 0; i < 3; i++)
        codes.push_back(SQLExecute(stmt));
    // The first four codes belong to SQLSetStmtOption and the last three to SQLExecute. Once a
    // queue is used up, calls answer naturally again.
    EXPECT_THAT(codes, ElementsAre(2, 0, -2, 0, 0, -1, 0));
}

TEST_F(FakeDm, ScriptingAnUnknownFunctionAbortsTheTest)
{
    // A death test runs its statement in a child process and matches the pattern against stderr.
    // The abort therefore ends the child only, and the next check still runs.
    EXPECT_DEATH(FakeDM_PushRet("SQLFetchh", SQL_ERROR), "not an entry point");
    EXPECT_DEATH(FakeDM_ResultValue(1, "x", SQL_NTS), "before FakeDM_ResultBegin");
}

/* ---- Handles and connections ------------------------------------------- */

TEST_F(FakeDm, HandlesAreCheckedAndFreedInTheStandardOrder)
{
    // Local handles are used because the checks begin before anything is allocated.
    SQLHENV e;
    SQLHDBC d;
    SQLHSTMT h;
    EXPECT_EQ(SQLAllocConnect(SQL_NULL_HENV, &d), SQL_INVALID_HANDLE);
    // The refused allocation must still set the output to null, so a caller can't go on with an
    // uninitialised handle.
    EXPECT_EQ(d, nullptr);
    ASSERT_EQ(SQLAllocEnv(&e), SQL_SUCCESS);
    EXPECT_EQ(SQLConnect(SQL_NULL_HDBC, Txt("DS"), SQL_NTS, nullptr, 0, nullptr, 0),
              SQL_INVALID_HANDLE);
    // The kind is part of the handle value, so a live environment passed as a connection is told
    // apart.
    EXPECT_EQ(SQLFreeConnect(reinterpret_cast<SQLHDBC>(e)),
              SQL_INVALID_HANDLE); /* wrong kind */
    ASSERT_EQ(SQLAllocConnect(e, &d), SQL_SUCCESS);
    // Allocating the connection handle isn't enough: statements need SQLConnect first, and
    // disconnecting before that is an error too.
    EXPECT_EQ(SQLAllocStmt(d, &h), SQL_ERROR); /* not connected */
    EXPECT_EQ(SQLDisconnect(d), SQL_ERROR);
    ASSERT_EQ(SQLConnect(d, Txt("DS"), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLConnect(d, Txt("DS"), SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    ASSERT_EQ(SQLAllocStmt(d, &h), SQL_SUCCESS);

    // Handles go from the inside out: disconnect, free the connection, free the environment. Each
    // step out of turn is SQL_ERROR and changes nothing, so the right order still works
    // afterwards.
    EXPECT_EQ(SQLFreeEnv(e), SQL_ERROR);     /* a connection remains */
    EXPECT_EQ(SQLFreeConnect(d), SQL_ERROR); /* still connected */
    EXPECT_EQ(SQLDisconnect(d), SQL_SUCCESS);
    EXPECT_EQ(FakeDM_LiveCount("stmt"), 0); /* went with the connection */
    // The disconnect freed the statement, so its handle is now invalid rather than merely in
    // error.
    EXPECT_EQ(SQLFetch(h), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeConnect(d), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeConnect(d), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeEnv(e), SQL_SUCCESS);
    // Neither count can be negative, so a sum of 0 shows that both are 0.
    EXPECT_EQ(FakeDM_LiveCount("env") + FakeDM_LiveCount("dbc"), 0);
}

TEST_F(FakeDm, DriverConnectCopiesTheStringCutToTheBuffer)
{
    SQLHENV e;
    SQLHDBC d1, d2;
    SQLAllocEnv(&e);
    SQLAllocConnect(e, &d1);
    SQLAllocConnect(e, &d2);
    // Room for seven characters and the terminator: "DSN=A" fits, while "DSN=Sales;UID=ann" is cut
    // to "DSN=Sal".
    char out[8];
    SQLSMALLINT cb = 0;
    EXPECT_EQ(SQLDriverConnect(d1, nullptr, Txt("DSN=A"), SQL_NTS, Txt(out), sizeof out, &cb,
                               1),
              SQL_SUCCESS);
    EXPECT_STREQ(out, "DSN=A");
    EXPECT_EQ(cb, 5);
    EXPECT_EQ(SQLDriverConnect(d2, nullptr, Txt("DSN=Sales;UID=ann"), SQL_NTS, Txt(out),
                               sizeof out, &cb, 1),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(out, "DSN=Sal");
    // The length is that of the whole string, 17, not the seven characters copied, so the caller
    // can tell how much was lost.
    EXPECT_EQ(cb, 17);
    SQLHSTMT h;
    // Cutting the string is only a warning; the connection was made and takes statements.
    EXPECT_EQ(SQLAllocStmt(d2, &h), SQL_SUCCESS); /* connected */
}

/* ---- Diagnostics and info ---------------------------------------------- */

TEST_F(FakeDm, SqlErrorHandsOutTheQueuedRecordsFrontFirst)
{
    Open();
    FakeDM_PushDiag("IM001", 0, "Driver does not support this function");
    FakeDM_PushDiag("42S02", 208, "Invalid object");
    // The message buffer holds 15 characters and the terminator. The first message has 37, so it
    // comes back as "Driver does not" with the full length reported.
    char state[6], msg[16];
    SQLINTEGER native = -1;
    SQLSMALLINT cb = -1;

    EXPECT_EQ(SQLError(env, dbc, SQL_NULL_HSTMT, Txt(state), &native, Txt(msg), sizeof msg,
                       &cb),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(state, "IM001");
    EXPECT_STREQ(msg, "Driver does not");
    EXPECT_EQ(cb, 37);
    // The cut message isn't repeated: its record was consumed by the first call. Both records were
    // queued without a handle, and they come out whether or not a statement is passed.
    EXPECT_EQ(SQLError(env, dbc, stmt, Txt(state), &native, Txt(msg), sizeof msg, &cb),
              SQL_SUCCESS);
    EXPECT_STREQ(state, "42S02");
    EXPECT_EQ(native, 208);
    EXPECT_STREQ(msg, "Invalid object");
    EXPECT_EQ(cb, 14);

    // The marker shows that an empty queue leaves the caller's buffer alone.
    strcpy(state, "keep");
    EXPECT_EQ(SQLError(env, dbc, stmt, Txt(state), &native, Txt(msg), sizeof msg, &cb),
              SQL_NO_DATA_FOUND);
    EXPECT_STREQ(state, "keep");
    // With all three handles null there is nothing to ask about, so the answer is an invalid
    // handle and not "no data".
    EXPECT_EQ(SQLError(SQL_NULL_HENV, SQL_NULL_HDBC, SQL_NULL_HSTMT, Txt(state), &native,
                       Txt(msg), sizeof msg, &cb),
              SQL_INVALID_HANDLE);

    FakeDM_PushDiag("S1000", 1, "x");
    // The scripted error skips the natural behaviour, so the record queued above is still there
    // for the following call.
    FakeDM_PushRet("SQLError", SQL_ERROR);
    EXPECT_EQ(SQLError(env, dbc, stmt, Txt(state), &native, Txt(msg), sizeof msg, &cb),
              SQL_ERROR);
    EXPECT_EQ(SQLError(env, dbc, stmt, Txt(state), &native, Txt(msg), sizeof msg, &cb),
              SQL_SUCCESS);
    EXPECT_STREQ(state, "S1000"); /* the failed call consumed nothing */
}

TEST_F(FakeDm, GetInfoAnswersTheScriptedTextsOnly)
{
    Open();
    FakeDM_SetInfo(SQL_DBMS_NAME, "Microsoft SQL Server");
    // The word fills all ten bytes with its terminator, so a stray write anywhere in the buffer
    // would show.
    char buf[10] = "unchanged";
    SQLSMALLINT cb = -1;
    // An info type that no test has set is an error and leaves both the buffer and the length
    // untouched.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, buf, sizeof buf, &cb), SQL_ERROR);
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_EQ(cb, -1);
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, buf, sizeof buf, &cb), SQL_SUCCESS_WITH_INFO);
    // Nine of the 20 characters fit beside the terminator, and cb still reports 20.
    EXPECT_STREQ(buf, "Microsoft");
    EXPECT_EQ(cb, 20);
    FakeDM_SetInfo(SQL_DRIVER_NAME, "drv.so");
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, buf, sizeof buf, &cb), SQL_SUCCESS);
    EXPECT_STREQ(buf, "drv.so");
}

/* ---- Result description ------------------------------------------------ */

TEST_F(FakeDm, ResultDescriptionComesFromTheQueuedResult)
{
    Open();
    // Starting at -1 separates a column count of 0 that was really written from an output left
    // alone.
    SQLSMALLINT n = -1;
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_ERROR); /* nothing executed */
    // Executing with no result queued succeeds and attaches an empty one. That is why the fetch
    // below finds no data instead of failing for lack of a cursor.
    ASSERT_EQ(SQLExecDirect(stmt, Txt("UPDATE T SET A = 1"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 0); /* none queued: no columns */
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);

    FakeResult({{"ID", SQL_INTEGER, 10}, {"CUSTOMER_NAME", SQL_VARCHAR, 40}}, {});
    ASSERT_EQ(SQLExecDirect(stmt, Txt("SELECT"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_SUCCESS);
    EXPECT_EQ(n, 2);

    // Eight characters and the terminator, so "CUSTOMER_NAME" is cut to "CUSTOMER" while cbName
    // gives its full length of 13.
    char name[9];
    SQLSMALLINT cbName = 0, type = 0, scale = -1, nullable = -1;
    SQLULEN size = 0;
    EXPECT_EQ(SQLDescribeCol(stmt, 2, Txt(name), sizeof name, &cbName, &type, &size, &scale,
                             &nullable),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "CUSTOMER");
    EXPECT_EQ(cbName, 13);
    EXPECT_EQ(type, SQL_VARCHAR);
    EXPECT_EQ(size, 40u);
    // FakeResult is given no scale or nullability, so these are the fixed answers for a described
    // column.
    EXPECT_EQ(scale, 0);
    EXPECT_EQ(nullable, SQL_NULLABLE);
    // Outputs the caller doesn't want may be null.
    EXPECT_EQ(SQLDescribeCol(stmt, 1, Txt(name), sizeof name, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "ID");
    // Columns are counted from 1, so 3 is just past the end of this two-column result.
    EXPECT_EQ(SQLDescribeCol(stmt, 3, Txt(name), sizeof name, &cbName, &type, &size, &scale,
                             &nullable),
              SQL_ERROR);

    SQLLEN desc = 0;
    char scratch[2];
    SQLSMALLINT cbDesc;
    // Numeric attributes come back through desc and text attributes through the buffer. The 10 is
    // the display size given for ID above.
    EXPECT_EQ(SQLColAttributes(stmt, 1, SQL_COLUMN_DISPLAY_SIZE, scratch, 2, &cbDesc, &desc),
              SQL_SUCCESS);
    EXPECT_EQ(desc, 10);
    EXPECT_EQ(SQLColAttributes(stmt, 2, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &desc),
              SQL_SUCCESS);
    EXPECT_EQ(desc, SQL_VARCHAR);
    // A text attribute is cut and reported like the name in SQLDescribeCol, and the numeric output
    // may be null.
    EXPECT_EQ(SQLColAttributes(stmt, 2, SQL_COLUMN_NAME, name, sizeof name, &cbDesc, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "CUSTOMER");
    EXPECT_EQ(cbDesc, 13);
    EXPECT_EQ(SQLColAttributes(stmt, 0, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &desc),
              SQL_ERROR);
}

TEST_F(FakeDm, EachOpeningCallTakesTheNextQueuedResult)
{
    Open();
    FakeResult({{"A", SQL_CHAR, 1}}, {});
    FakeResult({{"A", SQL_CHAR, 1}, {"B", SQL_CHAR, 1}}, {});
    FakeResult({{"A", SQL_CHAR, 1}, {"B", SQL_CHAR, 1}, {"C", SQL_CHAR, 1}}, {});
    SQLSMALLINT n;
    std::vector<int> counts;
    // Were this failure to take a result, the counts below would start at 2 instead of 1.
    FakeDM_PushRet("SQLColumns", SQL_ERROR); /* takes nothing */
    EXPECT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, Txt("T"), SQL_NTS, nullptr, 0),
              SQL_ERROR);
    // Four different opening calls share one queue of three results. They see 1, 2 and 3 columns
    // in turn, and the last finds the queue empty and gets none.
    for (const std::function<SQLRETURN()> &open : std::vector<std::function<SQLRETURN()>>{
             [&] { return SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
             [&] { return SQLColumns(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
             [&] { return SQLGetTypeInfo(stmt, SQL_ALL_TYPES); },
             [&] { return SQLExecDirect(stmt, Txt("S"), SQL_NTS); }}) {
        EXPECT_EQ(open(), SQL_SUCCESS);
        SQLNumResultCols(stmt, &n);
        counts.push_back(n);
    }
    EXPECT_THAT(counts, ElementsAre(1, 2, 3, 0));
    // Empty statement text is refused, unlike the arbitrary text "S" above, which isn't parsed.
    EXPECT_EQ(SQLExecDirect(stmt, Txt(""), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    // After SQL_CLOSE a fetch is an error, not SQL_NO_DATA_FOUND, which is kept for an attached
    // result that has run out of rows.
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR); /* no cursor */
}

TEST_F(FakeDm, ClearResultsDropsTheQueuedSetsOnly)
{
    Open();
    FakeDM_ResultBegin(2);
    // A row with no values set is still a row, so the fetch below succeeds.
    FakeDM_ResultRow();
    ASSERT_EQ(SQLExecDirect(stmt, Txt("Q"), SQL_NTS), SQL_SUCCESS);
    // Three columns tell this set from the attached one: had it survived the clearing, the second
    // execution would report 3 instead of 0.
    FakeDM_ResultBegin(3);
    FakeDM_ClearResults();
    SQLSMALLINT ncols = -1;
    EXPECT_EQ(SQLNumResultCols(stmt, &ncols), SQL_SUCCESS);
    EXPECT_EQ(ncols, 2); /* the attached set stays */
    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, Txt("Q"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLNumResultCols(stmt, &ncols), SQL_SUCCESS);
    EXPECT_EQ(ncols, 0); /* the dropped one is never attached */
}

/* ---- SQLGetData -------------------------------------------------------- */

TEST_F(FakeDm, GetDataHandsOutACharValueInTerminatedPieces)
{
    Open();
    // The columns cover the three cases that differ: ten characters read in pieces, a NULL, and an
    // empty string.
    FakeDM_ResultBegin(3);
    FakeDM_ResultRow();
    FakeDM_ResultValue(1, "ABCDEFGHIJ", SQL_NTS);
    FakeDM_ResultValue(2, nullptr, SQL_NULL_DATA);
    FakeDM_ResultValue(3, "", SQL_NTS);
    ASSERT_EQ(SQLExecDirect(stmt, Txt("Q"), SQL_NTS), SQL_SUCCESS);
    // Each full piece carries four characters, as the fifth byte goes to the terminator.
    char buf[5];
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind),
              SQL_ERROR); /* no row yet */
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);

    // One call and what it must give. The rows run in order and depend on each other, because the
    // read position within a column carries over from call to call.
    struct Piece {
        SQLUSMALLINT icol;
        SQLLEN cbMax;
        SQLRETURN rc;
        SQLLEN ind;
        const char *text; /* null: buffer not written */
    };
    // The indicator tells what was left before the call: 10, then 6 after "ABCD", then 2 after
    // "EFGH". A size of 1 has room for the terminator only, so 2 remain. NULL and the empty string
    // are each handed out once before SQL_NO_DATA_FOUND; the size 0 probe of the empty one doesn't
    // count.
    const Piece aPieces[] = {
        {1, 0, SQL_SUCCESS_WITH_INFO, 10, nullptr}, /* a probe consumes nothing */
        {1, 5, SQL_SUCCESS_WITH_INFO, 10, "ABCD"},
        {1, 5, SQL_SUCCESS_WITH_INFO, 6, "EFGH"},
        {1, 1, SQL_SUCCESS_WITH_INFO, 2, ""},
        {1, 5, SQL_SUCCESS, 2, "IJ"},
        {1, 5, SQL_NO_DATA_FOUND, 99, nullptr},
        {2, 5, SQL_SUCCESS, SQL_NULL_DATA, nullptr},
        {2, 5, SQL_NO_DATA_FOUND, 99, nullptr},
        {3, 0, SQL_SUCCESS, 0, nullptr},
        {3, 5, SQL_SUCCESS, 0, ""},
        {3, 5, SQL_NO_DATA_FOUND, 99, nullptr},
    };
    for (const Piece &p : aPieces) {
        // The pointer difference is the row number in the table, shown with a failure.
        SCOPED_TRACE(std::to_string(&p - aPieces));
        // Buffer and indicator are refilled before each step. "####" and 99 afterwards mean that
        // the call wrote neither, as on SQL_NO_DATA_FOUND.
        memcpy(buf, "####", 5);
        ind = 99;
        EXPECT_EQ(SQLGetData(stmt, p.icol, SQL_C_CHAR, buf, p.cbMax, &ind), p.rc);
        EXPECT_EQ(ind, p.ind);
        EXPECT_STREQ(buf, p.text ? p.text : "####");
    }
}

TEST_F(FakeDm, GetDataWithoutATotalReportsNoTotalUntilTheLastPiece)
{
    /* The long-data reading pattern: a probe, then binary pieces of 4096. */
    Open();
    // 5000 bytes make one full piece of 4096 and a rest of 904. The y is the first byte of the
    // second piece, so a byte lost or repeated at the seam would show.
    std::string value(4096 + 904, 'x');
    value[4096] = 'y';
    FakeDM_ResultBegin(1);
    FakeDM_ResultRow();
    FakeDM_ResultValueNoTotal(1, value.data(), (SQLLEN)value.size());
    ASSERT_EQ(SQLExecDirect(stmt, Txt("Q"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);

    // The third block stays zero and serves to show that nothing is written after the value has
    // ended.
    std::vector<char> buf(3 * 4096, '\0');
    unsigned char probe[1];
    SQLLEN ind = 0;
    // A size of 0 consumes nothing: the next call still starts at the first byte.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, probe, 0, &ind), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ind, SQL_NO_TOTAL);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, &buf[0], 4096, &ind), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ind, SQL_NO_TOTAL);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, &buf[4096], 4096, &ind), SQL_SUCCESS);
    // On the last piece the number of bytes is known, so the indicator changes from SQL_NO_TOTAL
    // to 904.
    EXPECT_EQ(ind, 904);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, &buf[8192], 4096, &ind), SQL_NO_DATA_FOUND);
    EXPECT_EQ(std::string(buf.data(), value.size()), value);
    EXPECT_EQ(buf[value.size()], '\0'); /* binary: no terminator, nothing more */
}

TEST_F(FakeDm, GetDataOfABinaryValueWithATotalAndOfNumbers)
{
    Open();
    // Values are given as text whatever the column type. The conversion happens in SQLGetData, so
    // a number column can hold text that doesn't convert.
    FakeResult({{"B", SQL_LONGVARBINARY, 100},
                {"N", SQL_INTEGER, 10},
                {"S", SQL_SMALLINT, 5},
                {"T", SQL_CHAR, 3}},
               {{"0123456789", " -42", "70000", "abc"}});
    ASSERT_EQ(SQLExecDirect(stmt, Txt("Q"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char buf[8] = {};
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, buf, 4, &ind), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ind, 10);
    // All four bytes are data, as binary pieces have no terminator; the zero at the fifth comes
    // from the initialiser of buf.
    EXPECT_EQ(std::string(buf, 5), std::string("0123\0", 5));
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_BINARY, buf, 8, &ind), SQL_SUCCESS);
    EXPECT_EQ(ind, 6);
    EXPECT_EQ(std::string(buf, 6), "456789");

    SQLINTEGER n = 0;
    // The size 0 isn't a probe here: for a fixed-size C type it is ignored. The leading blank in "
    // -42" is accepted.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &n, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(n, -42);
    EXPECT_EQ(ind, (SQLLEN)sizeof(SQLINTEGER));
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &n, 0, &ind), SQL_NO_DATA_FOUND);
    SQLSMALLINT sh = 0;
    // 70000 is above 32767, the largest value a SQLSMALLINT holds, and must fail rather than be
    // cut.
    EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_SHORT, &sh, 0, &ind), SQL_ERROR); /* out of range */
    EXPECT_EQ(SQLGetData(stmt, 4, SQL_C_SHORT, &sh, 0, &ind), SQL_ERROR); /* not a number */
    EXPECT_EQ(SQLGetData(stmt, 5, SQL_C_CHAR, buf, 8, &ind), SQL_ERROR);  /* no such column */
}

/* ---- Bound columns ----------------------------------------------------- */

TEST_F(FakeDm, FetchFillsBoundColumns)
{
    Open();
    FakeResult({{"NAME", SQL_VARCHAR, 30},
                {"TYPE", SQL_SMALLINT, 5},
                {"LEN", SQL_INTEGER, 10},
                {"REMARKS", SQL_VARCHAR, 10}},
               {{"ORDERS", "12", "2147483647", "r"}, {"A_VERY_LONG_NAME", "-7", "4", nullptr}});
    // A catalog call attaches the queued result just as an execution does, and the columns are
    // bound afterwards.
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    char name[8], remarks[4];
    SQLSMALLINT type = 0;
    SQLINTEGER len = 0;
    SQLLEN ai[4];
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, name, sizeof name, &ai[0]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_SHORT, &type, 0, &ai[1]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_LONG, &len, 0, &ai[2]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 4, SQL_C_CHAR, remarks, sizeof remarks, &ai[3]), SQL_SUCCESS);
    // Binding column 9 of a four-column result is accepted, and the fetches below pass over it.
    EXPECT_EQ(SQLBindCol(stmt, 9, SQL_C_CHAR, remarks, sizeof remarks, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLBindCol(stmt, 0, SQL_C_CHAR, remarks, sizeof remarks, nullptr), SQL_ERROR);
    // A refused binding leaves the earlier one for column 4 in force, which is why remarks is
    // still filled below.
    EXPECT_EQ(SQLBindCol(stmt, 4, SQL_C_DOUBLE, remarks, 8, nullptr), SQL_ERROR);

    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_STREQ(name, "ORDERS");
    EXPECT_EQ(type, 12);
    EXPECT_EQ(len, 2147483647);
    EXPECT_STREQ(remarks, "r");
    // Text reports its length, 6 and 1, while numbers report the size of their C type, 2 and 4.
    EXPECT_THAT(std::vector<SQLLEN>(ai, ai + 4), ElementsAre(6, 2, 4, 1));

    EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO); /* the name was cut */
    // Seven of 16 characters fit in name, and the indicator gives 16. One cut column makes the
    // whole fetch SQL_SUCCESS_WITH_INFO, yet the other columns are filled.
    EXPECT_STREQ(name, "A_VERY_");
    EXPECT_EQ(type, -7);
    EXPECT_EQ(len, 4);
    EXPECT_STREQ(remarks, "r"); /* NULL leaves the buffer alone */
    EXPECT_THAT(std::vector<SQLLEN>(ai, ai + 4), ElementsAre(16, 2, 4, SQL_NULL_DATA));

    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
    // The end is lasting: further fetches neither start over nor touch the bound buffers.
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
    EXPECT_STREQ(name, "A_VERY_");
}

/* ---- Data sources ------------------------------------------------------ */

TEST_F(FakeDm, DataSourcesAreWalkedFirstNextAndCutToTheBuffers)
{
    // Listing data sources needs an environment only, no connection.
    SQLHENV e;
    SQLAllocEnv(&e);
    char name[33], desc[4];
    SQLSMALLINT cbName = 0, cbDesc = 0;
    // The name is set to "-" before each step, so finding "-" afterwards means the call wrote no
    // name. The buffer is passed as 32 bytes, which leaves 31 characters.
    auto next = [&](SQLUSMALLINT dir) {
        strcpy(name, "-");
        return SQLDataSources(e, dir, Txt(name), 32, &cbName, Txt(desc), sizeof desc, &cbDesc);
    };
    EXPECT_EQ(next(SQL_FETCH_FIRST), SQL_NO_DATA_FOUND);

    FakeDM_AddDataSource("Sales", "DB");
    FakeDM_AddDataSource(std::string(40, 'L').c_str(), "Long description");
    FakeDM_AddDataSource("Zeta", "");
    EXPECT_EQ(next(SQL_FETCH_NEXT), SQL_SUCCESS); /* never started: from the first */
    EXPECT_STREQ(name, "Sales");
    // The name is cut from 40 to 31 characters and the description from 16 to 3. Both lengths are
    // reported in full, and the walk moves on all the same.
    EXPECT_EQ(next(SQL_FETCH_NEXT), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(name), std::string(31, 'L'));
    EXPECT_EQ(cbName, 40);
    EXPECT_STREQ(desc, "Lon");
    EXPECT_EQ(cbDesc, 16);
    EXPECT_EQ(next(SQL_FETCH_NEXT), SQL_SUCCESS);
    EXPECT_STREQ(name, "Zeta");
    EXPECT_EQ(next(SQL_FETCH_NEXT), SQL_NO_DATA_FOUND);
    EXPECT_STREQ(name, "-");
    EXPECT_EQ(next(SQL_FETCH_NEXT), SQL_SUCCESS); /* starts over after the end */
    EXPECT_STREQ(name, "Sales");
    EXPECT_EQ(next(SQL_FETCH_NEXT), SQL_SUCCESS_WITH_INFO);
    // The walk stands after the second entry here, so SQL_FETCH_FIRST has to go back to the start.
    EXPECT_EQ(next(SQL_FETCH_FIRST), SQL_SUCCESS);
    EXPECT_STREQ(name, "Sales");
    EXPECT_EQ(SQLDataSources(SQL_NULL_HENV, SQL_FETCH_FIRST, Txt(name), 32, &cbName, Txt(desc),
                             sizeof desc, &cbDesc),
              SQL_INVALID_HANDLE);
}

/* ---- Parameters -------------------------------------------------------- */

TEST_F(FakeDm, DataAtExecutionParametersAreAskedForInAscendingOrder)
{
    Open();
    // Both this value and SQL_LEN_DATA_AT_EXEC(10), which is -110, mark a parameter whose data
    // comes later. A plain length such as 3 doesn't.
    SQLLEN lenAtExec = SQL_DATA_AT_EXEC;
    SQLLEN lenOffset = SQL_LEN_DATA_AT_EXEC(10);
    SQLLEN lenPlain = 3;
    char plain[] = "abc";
    /* Bound out of order: 3, then 1, then a plain 2. */
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARCHAR, 2147483647, 0,
                     nullptr, 0, &lenOffset);
    // The older call has no direction and no buffer size; the parameter must take part in the
    // exchange just the same.
    SQLSetParam(stmt, 1, SQL_C_BINARY, SQL_LONGVARBINARY, 4096, 0, nullptr, &lenAtExec);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 3, 0, plain, 3, &lenPlain);
    EXPECT_EQ(SQLPutData(stmt, plain, 3), SQL_ERROR); /* not executing */
    EXPECT_EQ(SQLParamData(stmt, nullptr), SQL_ERROR);

    // One parameter marked for later data is enough to hold the execution back until the exchange
    // is finished.
    ASSERT_EQ(SQLExecDirect(stmt, Txt("INSERT INTO T VALUES (?, ?, ?)"), SQL_NTS),
              SQL_NEED_DATA);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR); /* still needs data */
    SQLPOINTER token = nullptr;
    std::string chunk(4096, 'a');
    EXPECT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    // The token is the parameter number, not the null value pointer it was bound with. The next is
    // 3, since 2 has its data already.
    EXPECT_EQ(token, (SQLPOINTER)1);
    EXPECT_EQ(SQLPutData(stmt, &chunk[0], 4096), SQL_SUCCESS);
    // Pieces are appended: 4096 bytes and 1 byte make the 4097 checked below, in two puts.
    EXPECT_EQ(SQLPutData(stmt, plain, 1), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, (SQLPOINTER)3);
    EXPECT_EQ(SQLPutData(stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(stmt, plain, 1), SQL_ERROR); /* data after NULL */
    // No parameter is left, so this call completes the execution; one more is an error because the
    // exchange is over.
    EXPECT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(stmt, &token), SQL_ERROR);

    EXPECT_EQ(FakeDM_ParamLength(1), 4097);
    EXPECT_EQ(std::string((const char *)FakeDM_ParamBytes(1), 4097), chunk + "a");
    EXPECT_EQ(FakeDM_ParamPutCount(1), 2);
    EXPECT_EQ(FakeDM_ParamLength(2), -2); /* not at execution: never asked for */
    // -1 means that NULL was received, and there are no bytes to show, but the put itself is
    // counted. -2 means that nothing was asked for.
    EXPECT_EQ(FakeDM_ParamLength(3), -1);
    EXPECT_EQ(FakeDM_ParamBytes(3), nullptr);
    EXPECT_EQ(FakeDM_ParamPutCount(3), 1);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND); /* the result is there now */
}

TEST_F(FakeDm, TheIndicatorIsReadAtExecutionTimeAndAnEmptyMemoIsZeroBytes)
{
    Open();
    // The same variable stays bound throughout. The first execution sees 0 and completes at once;
    // the second sees SQL_DATA_AT_EXEC without a new binding.
    SQLLEN ind = 0;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 2147483647, 0,
                     nullptr, 0, &ind);
    EXPECT_EQ(SQLExecDirect(stmt, Txt("INSERT"), SQL_NTS), SQL_SUCCESS);
    ind = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLExecDirect(stmt, Txt("INSERT"), SQL_NTS), SQL_NEED_DATA);
    EXPECT_EQ(SQLParamData(stmt, nullptr), SQL_NEED_DATA);
    // A scripted success code keeps the natural behaviour, so this empty piece is still received
    // and counted.
    FakeDM_PushRet("SQLPutData", SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLPutData(stmt, &ind, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLParamData(stmt, nullptr), SQL_SUCCESS);
    EXPECT_EQ(FakeDM_ParamLength(1), 0);
    // A zero-length value has a non-null pointer, which tells it from NULL.
    EXPECT_NE(FakeDM_ParamBytes(1), nullptr);
    EXPECT_EQ(FakeDM_ParamPutCount(1), 1);

    /* A new execution forgets what the last one received. */
    FakeDM_PushRet("SQLExecDirect", SQL_SUCCESS);
    // The script changes the answer only. The indicator still asks for data, so underneath the
    // statement is waiting for it although the caller was told SQL_SUCCESS.
    EXPECT_EQ(SQLExecDirect(stmt, Txt("INSERT"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(FakeDM_ParamLength(1), -2);
    // Dropping the bindings doesn't end the waiting exchange; SQL_CLOSE does. After both, the
    // statement has no parameters and executes at once.
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt, Txt("INSERT"), SQL_NTS), SQL_ERROR); /* still needs data */
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(stmt, Txt("INSERT"), SQL_NTS), SQL_SUCCESS);
}

} // namespace
