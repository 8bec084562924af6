/*
** exec_test.cpp: OD_ExecDirect against the scripted Driver Manager: the
** statement handed back whatever the execution answers, the text run as
** it stands, and the codes recorded.
*/
#include <string.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fake_context.h"
#include "common/memo_util.h"
#include "connection/stmtrec.h"

namespace {

using ::testing::ElementsAre;

using StatementTest = kztest::ConnectedTest;

/* ---- Repetition and recorded codes -------------------------------------- */

TEST_F(StatementTest, RepetitionAndRecordedCodePerExport)
{
    const kztest::RepeatCase cases[] = {
        {"OD_ExecDirect", "SQLExecDirect", false, true,
         [](OD_CONTEXT *c, SQLHDBC hdbc, SQLHSTMT) {
             // A writable array, because the export takes the text as char * and a string literal
             // would not convert to it.
             char szSql[] = "UPDATE T SET A = 1";
             SQLHSTMT h = SQL_NULL_HSTMT;
             return OD_ExecDirect(c, hdbc, &h, szSql, nullptr);
         }},
    };
    for (const kztest::RepeatCase &c : cases)
        ExpectRepetition(c);
}

/* ---- Direct execution ----------------------------------------------------- */

TEST_F(StatementTest, ExecDirectHandsBackTheStatementAndRunsTheTextAsItStands)
{
    // The placeholder must survive untouched: without a memo array OD_ExecDirect_Core never
    // reaches OD_ExecMemo, and without a code page it executes the host's own buffer.
    const char *const original = "SELECT {KZMemoBinaire('m')} FROM T";
    char szSql[64];
    strcpy(szSql, original);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
    EXPECT_EQ(hstmt, FakeDM_Handle("stmt1"));
    // The -3 is SQL_NTS. No SQLSetStmtOption line appears between the two calls, since a time-out
    // is set only when the connection has one.
    EXPECT_THAT(
        FakeCalls(),
        ElementsAre("SQLAllocStmt(dbc1, &)",
                    "SQLExecDirect(stmt1, \"SELECT {KZMemoBinaire('m')} FROM T\", -3)"));

    /* A memo array with a count of 0 is no memo array. */
    FakeDM_ClearCalls();
    const std::string memo = "data";
    kztest::MemoParams none({&memo}, 0);
    EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, none.Get()), SQL_SUCCESS);
    EXPECT_STREQ(szSql, original);
    // The handle is stmt2 because clearing the call log does not drop stmt1, which is still
    // allocated.
    EXPECT_THAT(
        FakeCalls(),
        ElementsAre("SQLAllocStmt(dbc1, &)",
                    "SQLExecDirect(stmt2, \"SELECT {KZMemoBinaire('m')} FROM T\", -3)"));
}

// OD_NewStatement returns the allocation's code as it is and leaves *phstmt alone, so the caller's
// variable keeps whatever it held.
TEST_F(StatementTest, ExecDirectWithoutAStatementHandsNothingBack)
{
    const int codes[] = {SQL_ERROR, SQL_INVALID_HANDLE, SQL_STILL_EXECUTING};
    for (int code : codes) {
        SCOPED_TRACE(code);
        FakeDM_ClearCalls();
        FakeDM_PushRet("SQLAllocStmt", code);
        char szSql[] = "SELECT 1";
        // A non-null marker shows up any write to the handle, even one of SQL_NULL_HSTMT.
        SQLHSTMT hstmt = reinterpret_cast<SQLHSTMT>(0x5a5a);
        EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, nullptr), code);
        EXPECT_EQ(hstmt, reinterpret_cast<SQLHSTMT>(0x5a5a));
        EXPECT_EQ(LastRet(), code);
        EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocStmt(dbc1, &)"));
    }
}

/* A statement allocated with SQL_SUCCESS_WITH_INFO is a statement: it is
   handed back and executed, on the plain path and on the memo path, and the
   host can drop it. */
TEST_F(StatementTest, AllocationWithInfoHandsBackTheStatementAndGoesOn)
{
    const std::string memo = "data";
    kztest::MemoParams one({&memo});
    const OD_MEMOPARAMS *const paths[] = {nullptr, one.Get()};
    for (const OD_MEMOPARAMS *pMemo : paths) {
        SCOPED_TRACE(pMemo == nullptr ? "plain" : "memo");
        FakeDM_ClearCalls();
        // 77 is a marker: OD_NewStatement records only failures, so SQL_SUCCESS found here later
        // must have been stored by the execution.
        m_pCtx->nLastRet = 77;
        FakeDM_PushRet("SQLAllocStmt", SQL_SUCCESS_WITH_INFO);
        // Declared inside the loop so that each path starts from fresh text.
        char szSql[] = "INSERT INTO T VALUES ({KZMemoBinaire('m')})";
        SQLHSTMT hstmt = reinterpret_cast<SQLHSTMT>(0x5a5a);
        EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, pMemo), SQL_SUCCESS);
        EXPECT_EQ(LastRet(), SQL_SUCCESS);
        // Fatal, because the steps below would otherwise use and drop the marker as if it were a
        // statement.
        ASSERT_NE(hstmt, reinterpret_cast<SQLHSTMT>(0x5a5a));
        EXPECT_EQ(FakeDM_LiveCount("stmt"), 1);
        EXPECT_EQ(FakeCallsOf("SQLExecDirect").size(), 1u);
        if (pMemo != nullptr) {
            // A parameter that was never bound compares as an empty string and fails the check
            // instead of crashing it.
            const char *p = static_cast<const char *>(FakeDM_ParamBytes(1));
            EXPECT_EQ(p != nullptr ? std::string(p, (size_t)FakeDM_ParamLength(1)) : "", memo);
        }
        // Dropping the statement in each pass also keeps the live count of 1 true for the next
        // one.
        EXPECT_EQ(OD_LibRequete(m_pCtx, hstmt), SQL_SUCCESS);
        EXPECT_EQ(FakeDM_LiveCount("stmt"), 0);
    }
}

// The handle is stored before SQLExecDirect runs, so after a failure the host still owns a
// statement that it can drop.
TEST_F(StatementTest, FailingExecutionStillHandsBackTheStatement)
{
    FakeDM_PushRet("SQLExecDirect", SQL_ERROR);
    char szSql[] = "SELECT * FROM NOWHERE";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, nullptr), SQL_ERROR);
    EXPECT_EQ(hstmt, FakeDM_Handle("stmt1"));
    EXPECT_EQ(LastRet(), SQL_ERROR);
    // The failed call must not free the statement itself, or the host would hold a dead handle.
    EXPECT_EQ(FakeDM_LiveCount("stmt"), 1);
}

/* ---- The statement's record --------------------------------------------- */

/* Every statement either export hands back is found with its connection,
   past the table's first size and on two connections at once, until the
   Driver Manager has freed it: a refused drop keeps the record, a
   disconnection drops its connection's. */
TEST_F(StatementTest, EveryStatementIsFoundWithItsConnectionUntilItGoes)
{
    SQLHDBC hOther = ConnectQuietly();
    std::vector<SQLHSTMT> stmts;
    for (int i = 0; i < 20; i++) {
        SQLHDBC hdbc = i % 2 ? hOther : m_hdbc;
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        char szSql[] = "SELECT A FROM T";
        /* Whatever the execution answers: the lock statement of this DBMS
           family is empty, which the scripted Driver Manager refuses. */
        if (i % 3 == 0)
            OD_ExecDirectLock(m_pCtx, hdbc, &hstmt, "SELECT A FROM T", 0);
        else
            OD_ExecDirect(m_pCtx, hdbc, &hstmt, szSql, nullptr);
        ASSERT_NE(hstmt, nullptr);
        stmts.push_back(hstmt);
    }
    for (size_t i = 0; i < stmts.size(); i++)
        EXPECT_EQ(OD_StmtConnection(m_pCtx, stmts[i]), i % 2 ? hOther : m_hdbc) << i;

    FakeDM_PushRet("SQLFreeStmt", SQL_ERROR);
    EXPECT_EQ(OD_LibRequete(m_pCtx, stmts[0]), SQL_ERROR);
    EXPECT_EQ(OD_StmtConnection(m_pCtx, stmts[0]), m_hdbc);
    EXPECT_EQ(OD_LibRequete(m_pCtx, stmts[0]), SQL_SUCCESS);
    EXPECT_EQ(OD_StmtConnection(m_pCtx, stmts[0]), nullptr);

    EXPECT_EQ(OD_Disconnect(m_pCtx, hOther), SQL_SUCCESS);
    for (size_t i = 1; i < stmts.size(); i++)
        EXPECT_EQ(OD_StmtConnection(m_pCtx, stmts[i]), i % 2 ? nullptr : m_hdbc) << i;
    /* A handle the library did not make has no record. */
    EXPECT_EQ(OD_StmtConnection(m_pCtx, reinterpret_cast<SQLHSTMT>(0x5a5a)), nullptr);
}

} // namespace
