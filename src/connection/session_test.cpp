/*
** session_test.cpp: the session exports against the scripted Driver
** Manager: the disconnection, the diagnostics of OD_bInfoGene with the
** record kept from a failed connection, and the transactions.
*/
#include <string.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fake_context.h"

namespace {

using kztest::ConnectParams;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

/* A context loaded from the scripted Driver Manager, not yet connected. */
using ConnectionTest = kztest::LoadedTest;

/* ---- Disconnection -------------------------------------------------------- */

TEST_F(ConnectionTest, DisconnectFreesTheHandleWhateverSqlDisconnectSays)
{
    struct Case {
        const char *name;
        bool bConnected;
        int rcFree; /* scripted for SQLFreeConnect */
        int rcExpected;
        // Connection handles the scripted Driver Manager still counts as live: 1 when the free is
        // refused, 0 otherwise.
        int nLiveAfter;
    };
    const Case cases[] = {
        {"connected", true, FAKEDM_NATURAL, SQL_SUCCESS, 0},
        {"already disconnected", false, FAKEDM_NATURAL, SQL_SUCCESS, 0},
        {"free fails", true, SQL_ERROR, SQL_ERROR, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reset restarts the numbering of handles, so every case can expect dbc1. The
        // context's hEnv belongs to the state before the reset and is cleared with it, or the next
        // connection would use an environment that is gone.
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV;
        SQLHDBC hdbc = ConnectQuietly();
        if (!c.bConnected) {
            // Called through the context's pointer and not through an export, then wiped from the
            // log, so that the calls checked below are those of OD_Disconnect alone.
            m_pCtx->pfnSQLDisconnect(hdbc);
            FakeDM_ClearCalls();
        }
        FakeDM_PushRet("SQLFreeConnect", c.rcFree);
        // The code of SQLFreeConnect is the one returned, since it overwrites that of
        // SQLDisconnect in nLastRet. A connection already closed therefore still ends in
        // SQL_SUCCESS.
        EXPECT_EQ(OD_Disconnect(m_pCtx, hdbc), c.rcExpected);
        EXPECT_EQ(LastRet(), c.rcExpected);
        EXPECT_THAT(FakeCalls(), ElementsAre("SQLDisconnect(dbc1)", "SQLFreeConnect(dbc1)"));
        EXPECT_EQ(FakeDM_LiveCount("dbc"), c.nLiveAfter);
    }
}

TEST_F(ConnectionTest, DisconnectFreesTheHandleOfAFailedConnection)
{
    FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
    OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    // The failed connect still hands its handle back in hdbc, and the host has to give it up
    // through OD_Disconnect.
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_ERROR);
    FakeDM_ClearCalls();
    EXPECT_EQ(OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLDisconnect(dbc1)", "SQLFreeConnect(dbc1)"));
    EXPECT_EQ(FakeDM_LiveCount("dbc"), 0);
    /* No environment is freed here. */
    EXPECT_EQ(FakeDM_LiveCount("env"), 1);
}

/* ---- Diagnostics ---------------------------------------------------------- */

class InfoGeneTest : public ConnectionTest {
protected:
    // What one OD_bInfoGene gave the host, copied out of the host's buffers so that it outlives
    // them.
    struct Result {
        OD_BOOL b;
        std::string state;
        std::string message;
    };

    Result InfoGene(SQLHDBC hdbc)
    {
        char szState[6], szMsg[512];
        // The buffers start full of 'x' so that an answer never written, or written without a
        // terminator, shows up as a wrong text. The strnlen below then stops at the buffer's size
        // and does not read past it.
        memset(szState, 'x', sizeof szState);
        memset(szMsg, 'x', sizeof szMsg);
        OD_BOOL b = OD_bInfoGene(m_pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg);
        return {b, std::string(szState, strnlen(szState, sizeof szState)),
                std::string(szMsg, strnlen(szMsg, sizeof szMsg))};
    }

    /* A recorded failure on the connection. */
    void Fail(SQLHDBC hdbc)
    {
        // A begin makes a single SQLSetConnectOption call, which uses up the scripted code and
        // leaves SQL_ERROR in nLastRet. No diagnostic record is queued here: a test that wants one
        // pushes it after this call.
        FakeDM_PushRet("SQLSetConnectOption", SQL_ERROR);
        ASSERT_EQ(OD_Transaction(m_pCtx, hdbc, OD_TRANS_BEGIN), SQL_ERROR);
        FakeDM_ClearCalls();
    }
};

TEST_F(InfoGeneTest, AfterSuccessReportsNothingWithoutAsking)
{
    SQLHDBC hdbc = ConnectQuietly();
    // A record is waiting, so the empty answers below come from nLastRet being a success and not
    // from a lack of anything to read.
    FakeDM_PushDiag("01000", 0, "general warning");
    for (int rc : {SQL_SUCCESS, SQL_SUCCESS_WITH_INFO}) {
        m_pCtx->nLastRet = (SQLRETURN)rc;
        Result r = InfoGene(hdbc);
        EXPECT_EQ(r.b, 1);
        EXPECT_EQ(r.state, "00000");
        EXPECT_EQ(r.message, "");
        // Asking for the diagnostic leaves nLastRet as it was.
        EXPECT_EQ(LastRet(), rc);
    }
    EXPECT_THAT(FakeCalls(), IsEmpty());
}

TEST_F(InfoGeneTest, WalksTheRecordsThenReportsNothing)
{
    SQLHDBC hdbc = ConnectQuietly();
    Fail(hdbc);
    FakeDM_PushDiag("HY000", 1, "first");
    FakeDM_PushDiag("42S02", 2, "second");
    // Two records answer the first two calls. From the third on SQLError has none left, which the
    // host sees as "00000" and an empty message, however often it asks.
    const char *const expected[][2] = {
        {"HY000", "first"}, {"42S02", "second"}, {"00000", ""}, {"00000", ""}};
    for (const auto &e : expected) {
        Result r = InfoGene(hdbc);
        EXPECT_EQ(r.b, 1);
        EXPECT_EQ(r.state, e[0]);
        EXPECT_EQ(r.message, e[1]);
        // The code of SQLError does not go into nLastRet. If it did, the first record read would
        // count as a success and the next call would report nothing.
        EXPECT_EQ(LastRet(), SQL_ERROR);
    }
    EXPECT_THAT(FakeCalls(), ElementsAreArray(std::vector<std::string>(
                                 4, "SQLError(env1, dbc1, null, &, &, &, 512, &)")));
}

/* The record the "IM001" check took from a failed SQLDriverConnect is the
   host's first diagnostic, given without asking the Driver Manager; the
   next calls read the records after it. A message that SQLError had to cut
   comes as it was cut. */
TEST_F(InfoGeneTest, ConnectionStringFailureGivesTheCheckedRecordFirst)
{
    // 600 characters against a buffer of 512 bytes, terminator included: 511 arrive. The cases
    // hold a pointer into this string, so it must outlive them.
    const std::string longMessage(600, 'm');
    struct Case {
        const char *name;
        const char *message;
        std::string expected;
    };
    const Case cases[] = {
        {"short message", "Server unreachable", "Server unreachable"},
        {"message cut by SQLError", longMessage.c_str(), std::string(511, 'm')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV;
        FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
        FakeDM_PushDiag("08001", 0, c.message);
        // The connect takes only the first record; this one stays with the Driver Manager for the
        // second question.
        FakeDM_PushDiag("01S00", 0, "Invalid connection string attribute");
        OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "pw");
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_ERROR);
        // The connect has called SQLError itself to keep the first record. With the log wiped, an
        // empty one after the next question proves that the answer came from the context.
        FakeDM_ClearCalls();

        Result r = InfoGene(hdbc);
        EXPECT_EQ(r.b, 1);
        EXPECT_EQ(r.state, "08001");
        EXPECT_EQ(r.message, c.expected);
        EXPECT_THAT(FakeCalls(), IsEmpty());

        r = InfoGene(hdbc);
        EXPECT_EQ(r.state, "01S00");
        EXPECT_EQ(r.message, "Invalid connection string attribute");
        r = InfoGene(hdbc);
        EXPECT_EQ(r.state, "00000");
        EXPECT_EQ(r.message, "");
        // One call for the second record and one that found no more; the first question added
        // none.
        EXPECT_THAT(FakeCalls(), ElementsAreArray(std::vector<std::string>(
                                     2, "SQLError(env1, dbc1, null, &, &, &, 512, &)")));
        EXPECT_EQ(LastRet(), SQL_ERROR);
    }
}

/* The kept record lives until the next export on the context. Whatever
   comes between the failed connection and OD_bInfoGene, the host then hears
   of the Driver Manager's records only, never of the kept one. */
TEST_F(InfoGeneTest, KeptRecordNeverOutlivesTheNextExport)
{
    struct Case {
        const char *name;
        /* Runs between the failure on hFailed and OD_bInfoGene. */
        void (*pfnBetween)(OD_CONTEXT *pCtx, SQLHDBC hFailed);
    };
    // The lambdas capture nothing, as they must to convert to a plain function pointer; context
    // and failed handle come in as arguments. Each leaves a failure in nLastRet, either its own or
    // the one from the failed connect.
    const Case cases[] = {
        {"OD_bInfoGene about the environment",
         [](OD_CONTEXT *pCtx, SQLHDBC) {
             // A null connection does not match the kept record, yet OD_TakeDiagnostic drops it
             // all the same. The Driver Manager has nothing queued, hence "00000".
             char szState[6], szMsg[512];
             EXPECT_EQ(OD_bInfoGene(pCtx, SQL_NULL_HDBC, SQL_NULL_HSTMT, szState, szMsg), 1);
             EXPECT_STREQ(szState, "00000");
         }},
        {"OD_Transaction fails",
         [](OD_CONTEXT *pCtx, SQLHDBC hFailed) {
             // The drop happens on entry, in OD_IsUsable, before the scripted failure is reached.
             FakeDM_PushRet("SQLSetConnectOption", SQL_ERROR);
             EXPECT_EQ(OD_Transaction(pCtx, hFailed, OD_TRANS_BEGIN), SQL_ERROR);
         }},
        {"OD_ExecDirect fails on the unconnected handle",
         [](OD_CONTEXT *pCtx, SQLHDBC hFailed) {
             char szSql[] = "SELECT 1";
             SQLHSTMT hstmt = SQL_NULL_HSTMT;
             EXPECT_EQ(OD_ExecDirect(pCtx, hFailed, &hstmt, szSql, nullptr), SQL_ERROR);
         }},
        {"a plain connection fails",
         [](OD_CONTEXT *pCtx, SQLHDBC) {
             FakeDM_PushRet("SQLConnect", SQL_ERROR);
             OD_CONNECT_PARAMS p = ConnectParams("Stock", "bob", "", "", 1);
             EXPECT_EQ(OD_ConnecteODBC(pCtx, &p, nullptr), SQL_ERROR);
         }},
        {"a connection string fails without a record",
         [](OD_CONTEXT *pCtx, SQLHDBC) {
             // No record is pushed, so there is nothing to keep from this failure. The first
             // connection's record must not come back in its place.
             FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
             OD_CONNECT_PARAMS p = ConnectParams("Stock", "bob", "");
             EXPECT_EQ(OD_ConnecteODBC(pCtx, &p, nullptr), SQL_ERROR);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV;
        FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
        FakeDM_PushDiag("08001", 0, "the connection's first record");
        OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "pw");
        SQLHDBC hFailed = SQL_NULL_HDBC;
        ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hFailed), SQL_ERROR);

        c.pfnBetween(m_pCtx, hFailed);
        // After a success OD_bInfoGene would answer "00000" without asking anyone, and the checks
        // below would say nothing about the kept record.
        ASSERT_FALSE(OD_Succeeded(m_pCtx->nLastRet));
        // Queued only now, so that no SQLError call made in between can use it up. Its state
        // differs from the kept 08001, which tells the two sources apart.
        FakeDM_PushDiag("HY000", 0, "the later failure");
        FakeDM_ClearCalls();
        Result r = InfoGene(hFailed);
        EXPECT_EQ(r.state, "HY000");
        EXPECT_EQ(r.message, "the later failure");
        // dbc1 is hFailed, the first connection allocated since the reset.
        EXPECT_THAT(FakeCallsOf("SQLError"),
                    ElementsAre("SQLError(env1, dbc1, null, &, &, &, 512, &)"));
    }
}

/* The record belongs to the failed connection: asked about a statement or
   another connection, OD_bInfoGene reads the Driver Manager, and the kept
   record is gone afterwards too. */
TEST_F(InfoGeneTest, KeptRecordGoesOnlyToItsConnection)
{
    SQLHDBC hGood = ConnectQuietly();
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    // Allocated through the context's pointer, since an export would set nLastRet and have a say
    // in the kept record.
    ASSERT_EQ(m_pCtx->pfnSQLAllocStmt(hGood, &hstmt), SQL_SUCCESS);
    for (bool bStatement : {true, false}) {
        SCOPED_TRACE(bStatement ? "asked about a statement" : "asked about another connection");
        FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
        FakeDM_PushDiag("08001", 0, "kept");
        OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "pw");
        SQLHDBC hFailed = SQL_NULL_HDBC;
        ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hFailed), SQL_ERROR);
        // Pushed after the connect, which would otherwise have taken it as well if it read further
        // than the first record.
        FakeDM_PushDiag("42000", 0, "asked for");
        FakeDM_ClearCalls();

        char szState[6], szMsg[512];
        // The first round names the right connection but adds a statement, the second names the
        // wrong connection with no statement. Each breaks one half of the match for a connection's
        // record.
        EXPECT_EQ(OD_bInfoGene(m_pCtx, bStatement ? hFailed : hGood,
                               bStatement ? hstmt : SQL_NULL_HSTMT, szState, szMsg),
                  1);
        EXPECT_STREQ(szState, "42000");
        EXPECT_STREQ(szMsg, "asked for");
        EXPECT_EQ(FakeCallsOf("SQLError").size(), 1u);

        // Now the question fits the record, but the mismatch before has dropped it. The Driver
        // Manager is asked a second time, counted from the last wipe of the log, and has nothing
        // left.
        Result r = InfoGene(hFailed);
        EXPECT_EQ(r.state, "00000");
        EXPECT_EQ(FakeCallsOf("SQLError").size(), 2u);
        OD_Disconnect(m_pCtx, hFailed);
    }
}

TEST_F(InfoGeneTest, FailedSqlErrorReportsNothingAndCutMessageStands)
{
    SQLHDBC hdbc = ConnectQuietly();
    Fail(hdbc);
    // The three codes after which OD_bInfoGene takes SQLError to have given no record. One Fail
    // serves all the rounds, as nLastRet is not touched by them.
    for (int rc : {SQL_ERROR, SQL_INVALID_HANDLE, SQL_NO_DATA_FOUND}) {
        SCOPED_TRACE(rc);
        FakeDM_PushRet("SQLError", rc);
        Result r = InfoGene(hdbc);
        EXPECT_EQ(r.b, 1);
        EXPECT_EQ(r.state, "00000");
        EXPECT_EQ(r.message, "");
    }
    /* A message longer than the 512-byte buffer comes cut, with
       SQL_SUCCESS_WITH_INFO; what SQLError wrote is kept. */
    FakeDM_PushDiag("22001", 0, std::string(600, 'm').c_str());
    Result r = InfoGene(hdbc);
    EXPECT_EQ(r.state, "22001");
    EXPECT_EQ(r.message, std::string(511, 'm'));
}

/* The statement handle reaches SQLError as given, beside the context's
   environment. */
TEST_F(InfoGeneTest, PassesEnvironmentConnectionAndStatement)
{
    SQLHDBC hdbc = ConnectQuietly();
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    ASSERT_EQ(m_pCtx->pfnSQLAllocStmt(hdbc, &hstmt), SQL_SUCCESS);
    // Comes after the allocation because it also wipes the log, which leaves SQLError as the only
    // call to be checked.
    Fail(hdbc);
    FakeDM_PushDiag("42000", 0, "syntax error");
    char szState[6], szMsg[512];
    // The null connection is passed on as null; it is not filled in from the statement's own
    // connection.
    EXPECT_EQ(OD_bInfoGene(m_pCtx, SQL_NULL_HDBC, hstmt, szState, szMsg), 1);
    EXPECT_STREQ(szState, "42000");
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLError(env1, null, stmt1, &, &, &, 512, &)"));
}

/* nLastRet is the context's: a success recorded on another connection
   between a failure and OD_bInfoGene hides the failure's diagnostic. */
TEST_F(InfoGeneTest, LastReturnCodeBelongsToTheContext)
{
    SQLHDBC hFirst = ConnectQuietly();
    SQLHDBC hSecond = ConnectQuietly();
    Fail(hFirst);
    // Stays queued through the first question, which makes no call at all, and is the very record
    // read at the end of the test.
    FakeDM_PushDiag("HY000", 0, "failure on the first connection");
    EXPECT_EQ(OD_Transaction(m_pCtx, hSecond, OD_TRANS_BEGIN), SQL_SUCCESS);
    FakeDM_ClearCalls();
    Result r = InfoGene(hFirst);
    EXPECT_EQ(r.state, "00000");
    EXPECT_EQ(r.message, "");
    EXPECT_THAT(FakeCalls(), IsEmpty());

    /* And a failure on the second connection lets the first one's record be
       read. */
    Fail(hSecond);
    r = InfoGene(hFirst);
    EXPECT_EQ(r.state, "HY000");
}

/* ---- Transactions --------------------------------------------------------- */

TEST_F(ConnectionTest, TransactionRequests)
{
    // A return code to queue for the next call of one Driver Manager function.
    struct Script {
        const char *fn;
        int rc;
    };
    // The calls are the whole log expected, in order. rc is both what the export returns and what
    // it leaves in nLastRet.
    struct Case {
        const char *name;
        short nType;
        std::vector<Script> scripts;
        std::vector<std::string> calls;
        int rc;
    };
    // The second argument is SQL_AUTOCOMMIT, the third its value: 0 off, 1 on. For SQLTransact the
    // last argument is 0 for SQL_COMMIT and 1 for SQL_ROLLBACK.
    const std::string off = "SQLSetConnectOption(dbc1, 102, 0)";
    const std::string on = "SQLSetConnectOption(dbc1, 102, 1)";
    const std::string commit = "SQLTransact(env1, dbc1, 0)";
    const std::string rollback = "SQLTransact(env1, dbc1, 1)";
    // Autocommit is asked for again only after a plain SQL_SUCCESS from SQLTransact; with any
    // other code the log ends there and that code is the result. When the second call is made, its
    // code replaces the first: a commit that worked followed by a failed switch gives SQL_ERROR.
    const Case cases[] = {
        {"begin", OD_TRANS_BEGIN, {}, {off}, SQL_SUCCESS},
        {"begin fails", OD_TRANS_BEGIN, {{"SQLSetConnectOption", SQL_ERROR}}, {off}, SQL_ERROR},
        {"commit", OD_TRANS_COMMIT, {}, {commit, on}, SQL_SUCCESS},
        {"commit with info",
         OD_TRANS_COMMIT,
         {{"SQLTransact", SQL_SUCCESS_WITH_INFO}},
         {commit},
         SQL_SUCCESS_WITH_INFO},
        {"commit fails", OD_TRANS_COMMIT, {{"SQLTransact", SQL_ERROR}}, {commit}, SQL_ERROR},
        {"commit, autocommit fails",
         OD_TRANS_COMMIT,
         {{"SQLSetConnectOption", SQL_ERROR}},
         {commit, on},
         SQL_ERROR},
        {"commit still executing",
         OD_TRANS_COMMIT,
         {{"SQLTransact", SQL_STILL_EXECUTING}},
         {commit},
         SQL_STILL_EXECUTING},
        {"rollback", OD_TRANS_ROLLBACK, {}, {rollback, on}, SQL_SUCCESS},
        {"rollback with info",
         OD_TRANS_ROLLBACK,
         {{"SQLTransact", SQL_SUCCESS_WITH_INFO}},
         {rollback},
         SQL_SUCCESS_WITH_INFO},
        {"rollback fails",
         OD_TRANS_ROLLBACK,
         {{"SQLTransact", SQL_ERROR}},
         {rollback},
         SQL_ERROR},
        {"rollback, autocommit fails",
         OD_TRANS_ROLLBACK,
         {{"SQLSetConnectOption", SQL_ERROR}},
         {rollback, on},
         SQL_ERROR},
        {"rollback, autocommit with info",
         OD_TRANS_ROLLBACK,
         {{"SQLSetConnectOption", SQL_SUCCESS_WITH_INFO}},
         {rollback, on},
         SQL_SUCCESS_WITH_INFO},
        {"rollback, autocommit on a dead handle",
         OD_TRANS_ROLLBACK,
         {{"SQLSetConnectOption", SQL_INVALID_HANDLE}},
         {rollback, on},
         SQL_INVALID_HANDLE},
    };
    SQLHDBC hdbc = ConnectQuietly();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDM_ClearCalls();
        for (const Script &s : c.scripts)
            FakeDM_PushRet(s.fn, s.rc);
        m_pCtx->nLastRet = SQL_NO_DATA_FOUND; /* stands for an earlier code */
        EXPECT_EQ(OD_Transaction(m_pCtx, hdbc, c.nType), c.rc);
        EXPECT_EQ(LastRet(), c.rc);
        EXPECT_THAT(FakeCalls(), ElementsAreArray(c.calls));
        // A scripted code left over would mean that the call it was meant for never happened, and
        // would leak into the next case.
        EXPECT_EQ(FakeDM_PendingRets(), 0);
    }
}

TEST_F(ConnectionTest, OtherTransactionRequestsDoNothing)
{
    SQLHDBC hdbc = ConnectQuietly();
    // Values that are none of the three requests, so the switch falls to its default and the code
    // already in nLastRet is returned.
    for (short nType : {0, 4, -1}) {
        SCOPED_TRACE(nType);
        // Two different earlier codes, so that a fixed return value could not pass for the one
        // left alone.
        for (int rcBefore : {SQL_ERROR, SQL_NO_DATA_FOUND}) {
            m_pCtx->nLastRet = (SQLRETURN)rcBefore;
            EXPECT_EQ(OD_Transaction(m_pCtx, hdbc, nType), rcBefore);
            EXPECT_EQ(LastRet(), rcBefore);
        }
    }
    EXPECT_THAT(FakeCalls(), IsEmpty());
}

} // namespace
