/*
** timeout_test.cpp: the time limits a data source may ask for in
** "KZODBINS.INI", against the scripted Driver Manager: the exact calls
** with and without them, a driver that refuses them, the lock
** statements, which keep their own, and the MariaDB driver, whose session
** gets the query time-out on the server at the connect.
*/
#include <string.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fake_context.h"
#include "common/memo_util.h"

namespace {

using kztest::ConnectParams;
using ::testing::ElementsAre;

using TimeoutTest = kztest::LoadedTest;

const char kConnectLine[] = "SQLConnect(dbc1, \"FAKE\", -3, \"\", -3, \"\", -3)";

/* The calls of one plain connect to "FAKE" and one statement on it. */
std::vector<std::string> ConnectAndRun(OD_CONTEXT *pCtx, SQLRETURN *prcExec,
                                       const char *pszDriver = "fakedrv.so")
{
    FakeDM_SetInfo(SQL_DRIVER_NAME, pszDriver);
    FakeDM_SetInfo(SQL_DBMS_NAME, "FakeBase");
    OD_CONNECT_PARAMS p = ConnectParams("FAKE", "", "", "", 1, 0);
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(pCtx, &p, &hdbc), SQL_SUCCESS);
    char szSql[] = "SELECT 1";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    *prcExec = OD_ExecDirect(pCtx, hdbc, &hstmt, szSql, nullptr);
    std::vector<std::string> calls = FakeCalls();
    EXPECT_EQ(OD_Disconnect(pCtx, hdbc), SQL_SUCCESS);
    return calls;
}

/* Without the keys the sequence is the one the library always made: no
   option call is added, whatever else the section holds, on the MariaDB
   driver too. */
TEST_F(TimeoutTest, AbsentKeysAddNoCall)
{
    const char *const inis[] = {nullptr, "[FAKE]\nOLDDATEFORMAT=N\n",
                                "[OTHER]\nQUERYTIMEOUT=5\nLOGINTIMEOUT=5\n",
                                "[FAKE]\nQUERYTIMEOUT=five\nLOGINTIMEOUT=\n"};
    for (const char *pszDriver : {"fakedrv.so", "libmaodbc.so"})
        for (const char *ini : inis) {
            SCOPED_TRACE(std::string(pszDriver) + ": " + (ini != nullptr ? ini : "no file"));
            Restart();
            if (ini != nullptr)
                kztest::WriteSettingsFile("KZODBINS.INI", ini);
            SQLRETURN rc = SQL_ERROR;
            EXPECT_THAT(ConnectAndRun(m_pCtx, &rc, pszDriver),
                        ElementsAre("SQLAllocEnv(&)", "SQLAllocConnect(env1, &)", kConnectLine,
                                    "SQLGetInfo(dbc1, 6, &, 201, &)",
                                    "SQLGetInfo(dbc1, 17, &, 201, &)", "SQLAllocStmt(dbc1, &)",
                                    "SQLExecDirect(stmt1, \"SELECT 1\", -3)"));
            EXPECT_EQ(rc, SQL_SUCCESS);
        }
}

TEST_F(TimeoutTest, LoginTimeoutBeforeTheConnectQueryTimeoutBeforeTheExecution)
{
    kztest::WriteSettingsFile("KZODBINS.INI", "[FAKE]\nQUERYTIMEOUT=7\nLOGINTIMEOUT=3\n");
    SQLRETURN rc = SQL_ERROR;
    EXPECT_THAT(ConnectAndRun(m_pCtx, &rc),
                ElementsAre("SQLAllocEnv(&)", "SQLAllocConnect(env1, &)",
                            "SQLSetConnectOption(dbc1, 103, 3)", kConnectLine,
                            "SQLGetInfo(dbc1, 6, &, 201, &)", "SQLGetInfo(dbc1, 17, &, 201, &)",
                            "SQLAllocStmt(dbc1, &)", "SQLSetStmtOption(stmt1, 0, 7)",
                            "SQLExecDirect(stmt1, \"SELECT 1\", -3)"));
    EXPECT_EQ(rc, SQL_SUCCESS);
}

/* A driver that refuses either option still connects and executes; the
   codes the host hears are those of the connect and the execution. */
TEST_F(TimeoutTest, RefusedOptionsFailNothing)
{
    kztest::WriteSettingsFile("KZODBINS.INI", "[FAKE]\nQUERYTIMEOUT=7\nLOGINTIMEOUT=3\n");
    FakeDM_PushRet("SQLSetConnectOption", SQL_ERROR);
    FakeDM_PushRet("SQLSetStmtOption", SQL_ERROR);
    FakeDM_PushRet("SQLExecDirect", SQL_SUCCESS_WITH_INFO);
    SQLRETURN rc = SQL_ERROR;
    std::vector<std::string> calls = ConnectAndRun(m_pCtx, &rc);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(LastRet(), SQL_SUCCESS); /* the disconnect's, after the run */
    EXPECT_EQ(calls.back(), "SQLExecDirect(stmt1, \"SELECT 1\", -3)");

    /* The execution's code, not the refusal's, is what nLastRet holds. */
    SQLHDBC hdbc = SQL_NULL_HDBC;
    OD_CONNECT_PARAMS p = ConnectParams("FAKE", "", "", "", 1, 0);
    ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    FakeDM_PushRet("SQLSetStmtOption", SQL_ERROR);
    char szSql[] = "SELECT 2";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    EXPECT_EQ(OD_ExecDirect(m_pCtx, hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
    EXPECT_EQ(LastRet(), SQL_SUCCESS);
    EXPECT_EQ(OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
}

/* Every statement of OD_ExecDirect gets it, on the memo path too, and
   only on the connection whose data source asks for it; the lock
   statements keep their 60 seconds. */
TEST_F(TimeoutTest, EveryDirectStatementOfThatConnectionOnlyLocksKeepSixty)
{
    kztest::WriteSettingsFile("KZODBINS.INI", "[FAKE]\nQUERYTIMEOUT=2\n");
    FakeDM_SetInfo(SQL_DRIVER_NAME, "fakedrv.so");
    FakeDM_SetInfo(SQL_DBMS_NAME, "Oracle");
    OD_CONNECT_PARAMS pSlow = ConnectParams("FAKE", "", "", "", 1, 0);
    OD_CONNECT_PARAMS pOther = ConnectParams("OTHER", "", "", "", 1, 0);
    SQLHDBC hSlow = SQL_NULL_HDBC, hOther = SQL_NULL_HDBC;
    ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &pSlow, &hSlow), SQL_SUCCESS);
    ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &pOther, &hOther), SQL_SUCCESS);
    FakeDM_ClearCalls();

    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    char szPlain[] = "UPDATE T SET A = 1";
    EXPECT_EQ(OD_ExecDirect(m_pCtx, hSlow, &hstmt, szPlain, nullptr), SQL_SUCCESS);
    const std::string memo = "abc";
    kztest::MemoParams params({&memo});
    char szMemo[] = "INSERT INTO T VALUES ({KZMemoBinaire('m')})";
    EXPECT_EQ(OD_ExecDirect(m_pCtx, hSlow, &hstmt, szMemo, params.Get()), SQL_SUCCESS);
    char szElse[] = "UPDATE T SET A = 2";
    EXPECT_EQ(OD_ExecDirect(m_pCtx, hOther, &hstmt, szElse, nullptr), SQL_SUCCESS);
    EXPECT_EQ(OD_ExecDirectLock(m_pCtx, hSlow, &hstmt, "T", 1), SQL_SUCCESS);

    EXPECT_THAT(FakeCallsOf("SQLSetStmtOption"),
                ElementsAre("SQLSetStmtOption(stmt1, 0, 2)", "SQLSetStmtOption(stmt2, 0, 2)",
                            "SQLSetStmtOption(stmt4, 0, 60)"));
    /* On the memo path the option comes before the binding. */
    std::vector<std::string> calls = FakeCalls();
    auto at = [&](const std::string &prefix) {
        for (size_t i = 0; i < calls.size(); i++)
            if (calls[i].rfind(prefix, 0) == 0)
                return (int)i;
        return -1;
    };
    EXPECT_LT(at("SQLSetStmtOption(stmt2"), at("SQLBindParameter(stmt2"));
    EXPECT_EQ(OD_Disconnect(m_pCtx, hSlow), SQL_SUCCESS);
    EXPECT_EQ(OD_Disconnect(m_pCtx, hOther), SQL_SUCCESS);
}

/* The MariaDB driver keeps no query time-out, so its session is bounded on
   the server, once, right after the connect, on a statement of the
   library's own that is dropped again; every statement still gets the
   option. A time-out of 0 (none), a login time-out alone and every other
   driver send nothing. */
TEST_F(TimeoutTest, MariaDbSessionGetsTheQueryTimeoutOnTheServerAtTheConnect)
{
    const std::vector<std::string> setAndDrop = {
        "SQLAllocStmt(dbc1, &)",
        "SQLExecDirect(stmt1, \"SET SESSION max_statement_time = 7\", -3)",
        "SQLFreeStmt(stmt1, 1)"};
    const struct {
        const char *driver;
        const char *ini;
        bool bSet;
    } cases[] = {
        {"libmaodbc.so", "[FAKE]\nQUERYTIMEOUT=7\n", true},
        {"MAODBC.DLL", "[FAKE]\nQUERYTIMEOUT=7\nLOGINTIMEOUT=3\n", true},
        {"libmaodbc.so", "[FAKE]\nQUERYTIMEOUT=0\n", false},
        {"libmaodbc.so", "[FAKE]\nLOGINTIMEOUT=3\n", false},
        {"psqlodbcw.so", "[FAKE]\nQUERYTIMEOUT=7\n", false},
        {"fakedrv.so", "[FAKE]\nQUERYTIMEOUT=7\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.driver) + ": " + c.ini);
        Restart();
        kztest::WriteSettingsFile("KZODBINS.INI", c.ini);
        SQLRETURN rc = SQL_ERROR;
        std::vector<std::string> calls = ConnectAndRun(m_pCtx, &rc, c.driver);
        EXPECT_EQ(rc, SQL_SUCCESS);
        std::vector<std::string> expected = {"SQLAllocEnv(&)", "SQLAllocConnect(env1, &)"};
        if (strstr(c.ini, "LOGINTIMEOUT") != nullptr)
            expected.push_back("SQLSetConnectOption(dbc1, 103, 3)");
        expected.insert(expected.end(), {kConnectLine, "SQLGetInfo(dbc1, 6, &, 201, &)",
                                         "SQLGetInfo(dbc1, 17, &, 201, &)"});
        if (c.bSet)
            expected.insert(expected.end(), setAndDrop.begin(), setAndDrop.end());
        const std::string stmt = c.bSet ? "stmt2" : "stmt1";
        expected.push_back("SQLAllocStmt(dbc1, &)");
        if (const char *q = strstr(c.ini, "QUERYTIMEOUT="))
            expected.push_back("SQLSetStmtOption(" + stmt + ", 0, " + q[13] + ")");
        expected.push_back("SQLExecDirect(" + stmt + ", \"SELECT 1\", -3)");
        EXPECT_EQ(calls, expected);
    }
}

/* The server refusing the bound (an older server without
   max_statement_time, say), or no statement to send it on, fails nothing:
   the connection stands with the connect's own code, no statement of the
   library's is left, and the host's statements run (without a server-side
   time-out, as with a refused option). */
TEST_F(TimeoutTest, MariaDbBoundThatFailsKeepsTheConnection)
{
    const struct {
        const char *what;
        const char *fn;
        SQLRETURN rcConnect;
    } cases[] = {
        {"the SET fails", "SQLExecDirect", SQL_SUCCESS},
        {"the SET fails after a connect with info", "SQLExecDirect", SQL_SUCCESS_WITH_INFO},
        {"no statement for the SET", "SQLAllocStmt", SQL_SUCCESS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        kztest::WriteSettingsFile("KZODBINS.INI", "[FAKE]\nQUERYTIMEOUT=7\n");
        FakeDM_SetInfo(SQL_DRIVER_NAME, "libmaodbc.so");
        FakeDM_PushRet("SQLConnect", c.rcConnect);
        FakeDM_PushRet(c.fn, SQL_ERROR);
        OD_CONNECT_PARAMS p = ConnectParams("FAKE", "", "", "", 1, 0);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), c.rcConnect);
        EXPECT_EQ(LastRet(), c.rcConnect);
        EXPECT_EQ(FakeDM_LiveCount("stmt"), 0);
        std::vector<std::string> sets = FakeCallsOf("SQLExecDirect");
        EXPECT_EQ(sets.size(), strcmp(c.fn, "SQLExecDirect") == 0 ? 1u : 0u);
        EXPECT_EQ(FakeCallsOf("SQLFreeStmt").size(), sets.size());

        FakeDM_ClearCalls();
        char szSql[] = "SELECT 1";
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        EXPECT_EQ(OD_ExecDirect(m_pCtx, hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
        std::vector<std::string> calls = FakeCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_THAT(calls.back(), ::testing::EndsWith("\"SELECT 1\", -3)"));
        EXPECT_EQ(OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
    }
}

} // namespace
