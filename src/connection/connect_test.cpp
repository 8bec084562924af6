/*
** connect_test.cpp: OD_ConnecteODBC against the scripted Driver Manager:
** the exact ODBC calls of each path, the "IM001" fallback, the facts
** recorded on the context and the quoting of connection string values.
*/
#include <string.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fake_context.h"
#include "connection/connection.h"

namespace {

using kztest::ConnectParams;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

/* A context loaded from the scripted Driver Manager. The settings file
   "KZODBINS.INI" is absent here (the real-stack tests read it), so every
   successful connection sets bOldDateFormat to 0. */
using ConnectionTest = kztest::LoadedTest;

/* The log line of a connection-string call, as the fake prints it. There
   is no window on POSIX, so nothing may prompt: SQL_DRIVER_NOPROMPT (0). */
std::string DriverConnectLine(const std::string &conn, const char *dbc = "dbc1")
{
    return std::string("SQLDriverConnect(") + dbc + ", null, " + FakeQuoted(conn) +
           ", -3, &, 1024, &, 0)";
}

const char *const kGetInfoLines[] = {"SQLGetInfo(dbc1, 6, &, 201, &)",
                                     "SQLGetInfo(dbc1, 17, &, 201, &)"};

/* ---- Call sequences ------------------------------------------------------ */

TEST_F(ConnectionTest, ConnectionStringPathCallsInOrder)
{
    OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocEnv(&)", "SQLAllocConnect(env1, &)",
                                         DriverConnectLine("DSN=Sales;UID=ann;PWD="),
                                         kGetInfoLines[0], kGetInfoLines[1]));
    EXPECT_EQ(hdbc, FakeDM_Handle("dbc1"));
    EXPECT_EQ(OD_GetEnv(m_pCtx), FakeDM_Handle("env1"));
    EXPECT_EQ(LastRet(), SQL_SUCCESS);
}

TEST_F(ConnectionTest, DatabaseFollowsThePasswordWithoutTrailingSemicolon)
{
    OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "pw", "stock");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLDriverConnect"),
                ElementsAre(DriverConnectLine("DSN=Sales;UID=ann;PWD=pw;DATABASE=stock")));
}

TEST_F(ConnectionTest, PlainPathCallsInOrderAndIgnoresDatabase)
{
    struct Case {
        unsigned short wPlain;
        short nKind;
    };
    const Case cases[] = {{1, 4}, {0, 3}, {1, 0}, {0, -4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "wPlainConnect " << c.wPlain << ", nConnectKind " << c.nKind);
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV; /* the fake has forgotten it */
        OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "pw", "stock", c.wPlain, c.nKind);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocEnv(&)", "SQLAllocConnect(env1, &)",
                                             "SQLConnect(dbc1, \"Sales\", -3, \"ann\", -3, "
                                             "\"pw\", -3)",
                                             kGetInfoLines[0], kGetInfoLines[1]));
        EXPECT_EQ(hdbc, FakeDM_Handle("dbc1"));
    }
}

TEST_F(ConnectionTest, NullHandleAddressIsAccepted)
{
    OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "");
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, nullptr), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLDriverConnect"),
                ElementsAre(DriverConnectLine("DSN=Sales;UID=ann;PWD=")));
    EXPECT_EQ(FakeDM_LiveCount("dbc"), 1);
}

/* ---- The "IM001" fallback ------------------------------------------------ */

TEST_F(ConnectionTest, Im001FallsBackToPlainConnect)
{
    FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
    FakeDM_PushDiag("IM001", 0, "Driver does not support this function");
    OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "pw", "stock");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    EXPECT_THAT(FakeCalls(),
                ElementsAre("SQLAllocEnv(&)", "SQLAllocConnect(env1, &)",
                            DriverConnectLine("DSN=Sales;UID=ann;PWD=pw;DATABASE=stock"),
                            "SQLError(env1, dbc1, null, &, &, &, 512, &)",
                            "SQLConnect(dbc1, \"Sales\", -3, \"ann\", -3, \"pw\", -3)",
                            kGetInfoLines[0], kGetInfoLines[1]));
    EXPECT_EQ(hdbc, FakeDM_Handle("dbc1"));
}

/* The fallback's plain connect decides the result; OD_bInfoGene then reads
   the records after the "IM001" that the fallback took. */
TEST_F(ConnectionTest, FallbackFailureReportsTheRecordsAfterIm001)
{
    FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
    FakeDM_PushRet("SQLConnect", SQL_ERROR);
    FakeDM_PushDiag("IM001", 0, "Driver does not support this function");
    FakeDM_PushDiag("28000", 18456, "Login failed");
    OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "pw");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_ERROR);
    EXPECT_EQ(hdbc, FakeDM_Handle("dbc1"));
    EXPECT_THAT(FakeCallsOf("SQLGetInfo"), IsEmpty());

    char szState[6], szMsg[512];
    EXPECT_EQ(OD_bInfoGene(m_pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg), 1);
    EXPECT_STREQ(szState, "28000");
    EXPECT_STREQ(szMsg, "Login failed");
}

/* Every outcome of SQLDriverConnect but SQL_ERROR with "IM001" ends the
   choice: no SQLConnect, and its own code is returned. */
TEST_F(ConnectionTest, NoFallbackOnOtherStatesOrCodes)
{
    struct Case {
        const char *name;
        int rcDriverConnect;
        const char *state; /* queued diagnostic, null for none */
        int rcError;       /* scripted for SQLError, FAKEDM_NATURAL for none */
        bool bCallsError;
        bool bKept; /* the record read is OD_bInfoGene's first */
    };
    const Case cases[] = {
        {"SQL_ERROR, 08001", SQL_ERROR, "08001", FAKEDM_NATURAL, true, true},
        {"SQL_ERROR, IM002", SQL_ERROR, "IM002", FAKEDM_NATURAL, true, true},
        {"SQL_ERROR, im001 in lower case", SQL_ERROR, "im001", FAKEDM_NATURAL, true, true},
        {"SQL_ERROR, no record", SQL_ERROR, nullptr, FAKEDM_NATURAL, true, false},
        {"SQL_ERROR, SQLError fails", SQL_ERROR, "IM001", SQL_ERROR, true, false},
        {"SQL_INVALID_HANDLE", SQL_INVALID_HANDLE, "IM001", FAKEDM_NATURAL, false, false},
        {"SQL_NO_DATA_FOUND", SQL_NO_DATA_FOUND, "IM001", FAKEDM_NATURAL, false, false},
        {"SQL_STILL_EXECUTING", SQL_STILL_EXECUTING, "IM001", FAKEDM_NATURAL, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV;
        FakeDM_PushRet("SQLDriverConnect", c.rcDriverConnect);
        if (c.state != nullptr)
            FakeDM_PushDiag(c.state, 0, "message");
        FakeDM_PushRet("SQLError", c.rcError);
        OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "pw");
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), c.rcDriverConnect);
        EXPECT_EQ(LastRet(), c.rcDriverConnect);
        EXPECT_EQ(hdbc, FakeDM_Handle("dbc1"));
        EXPECT_THAT(FakeCallsOf("SQLConnect"), IsEmpty());
        EXPECT_THAT(FakeCallsOf("SQLGetInfo"), IsEmpty());
        EXPECT_EQ(FakeCallsOf("SQLError").size(), c.bCallsError ? 1u : 0u);

        /* A kept record comes without asking the Driver Manager; otherwise
           OD_bInfoGene asks, as after any failure. */
        FakeDM_ClearCalls();
        char szState[6], szMsg[512];
        EXPECT_EQ(OD_bInfoGene(m_pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg), 1);
        EXPECT_EQ(FakeCallsOf("SQLError").size(), c.bKept ? 0u : 1u);
        if (c.bKept) {
            EXPECT_STREQ(szState, c.state);
            EXPECT_STREQ(szMsg, "message");
        }
    }
}

/* ---- Allocation failures ------------------------------------------------- */

TEST_F(ConnectionTest, FailedEnvironmentIsRetriedOnTheNextConnection)
{
    FakeDM_PushRet("SQLAllocEnv", SQL_ERROR);
    OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "");
    SQLHDBC hdbc = (SQLHDBC)&p; /* any non-null value */
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_INVALID_HANDLE);
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocEnv(&)", "SQLAllocConnect(null, &)",
                                         DriverConnectLine("DSN=Sales;UID=ann;PWD=", "null")));
    EXPECT_EQ(hdbc, nullptr);
    EXPECT_EQ(OD_GetEnv(m_pCtx), nullptr);
    EXPECT_EQ(LastRet(), SQL_INVALID_HANDLE);

    FakeDM_ClearCalls();
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLAllocEnv"), ElementsAre("SQLAllocEnv(&)"));
    SQLHENV hEnv = OD_GetEnv(m_pCtx);
    EXPECT_EQ(hEnv, FakeDM_Handle("env1"));
    ASSERT_NE(hEnv, nullptr);

    /* Once allocated, the environment is reused. */
    FakeDM_ClearCalls();
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLAllocEnv"), IsEmpty());
    EXPECT_THAT(FakeCallsOf("SQLAllocConnect"), ElementsAre("SQLAllocConnect(env1, &)"));
    EXPECT_EQ(OD_GetEnv(m_pCtx), hEnv);
}

TEST_F(ConnectionTest, FailedConnectionHandleDoesNotStopTheSequence)
{
    FakeDM_PushRet("SQLAllocConnect", SQL_ERROR);
    OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "", "", 1);
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_INVALID_HANDLE);
    EXPECT_THAT(FakeCalls(),
                ElementsAre("SQLAllocEnv(&)", "SQLAllocConnect(env1, &)",
                            "SQLConnect(null, \"Sales\", -3, \"ann\", -3, \"\", -3)"));
    EXPECT_EQ(LastRet(), SQL_INVALID_HANDLE);
}

/* ---- Connection facts ---------------------------------------------------- */

TEST_F(ConnectionTest, DbmsNameGivesTheServerKind)
{
    struct Case {
        const char *dbms; /* null: SQLGetInfo fails */
        int nKind;
    };
    const Case cases[] = {
        {"Oracle", OD_SERVER_ORACLE},
        {"ACCESS", OD_SERVER_ACCESS},
        {"Microsoft SQL Server", OD_SERVER_SQLSERVER},
        {"microsoft access", OD_SERVER_ACCESS},
        {"Oracle behind SQL Server", OD_SERVER_SQLSERVER},
        {"SQL Server gateway to Oracle", OD_SERVER_SQLSERVER},
        {"Oracle Access Manager", OD_SERVER_ACCESS},
        {"Access through SQL Server", OD_SERVER_SQLSERVER},
        {"PostgreSQL", OD_SERVER_OTHER},
        {"SQLite", OD_SERVER_OTHER},
        {"MySQLServer", OD_SERVER_OTHER},
        {"", OD_SERVER_OTHER},
        {nullptr, OD_SERVER_OTHER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dbms != nullptr ? c.dbms : "(SQLGetInfo fails)");
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV;
        FakeDM_SetInfo(SQL_DRIVER_NAME, "kzdrv.so");
        if (c.dbms != nullptr)
            FakeDM_SetInfo(SQL_DBMS_NAME, c.dbms);
        m_pCtx->nServerKind = 7; /* any value the connection must replace */
        OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "");
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        EXPECT_EQ(ServerKind(), c.nKind);
        EXPECT_STREQ(m_pCtx->szDriverName, "kzdrv.so");
    }
}

TEST_F(ConnectionTest, FailedConnectionLeavesTheFactsAndSecondSuccessOverwrites)
{
    FakeDM_SetInfo(SQL_DRIVER_NAME, "oradrv.so");
    FakeDM_SetInfo(SQL_DBMS_NAME, "Oracle");
    OD_CONNECT_PARAMS sales = ConnectParams("Sales", "ann", "");
    SQLHDBC hSales = SQL_NULL_HDBC;
    ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &sales, &hSales), SQL_SUCCESS);
    EXPECT_EQ(ServerKind(), OD_SERVER_ORACLE);
    EXPECT_EQ(OldDateFormat(), 0);
    EXPECT_STREQ(m_pCtx->szDriverName, "oradrv.so");

    /* Failures on either path leave every fact in place; the date switch
       stands for one that a settings file had turned on. */
    m_pCtx->bOldDateFormat = 1;
    FakeDM_SetInfo(SQL_DRIVER_NAME, "sqlsrv.so");
    FakeDM_SetInfo(SQL_DBMS_NAME, "Microsoft SQL Server");
    OD_CONNECT_PARAMS stock = ConnectParams("Stock", "bob", "");
    OD_CONNECT_PARAMS stockPlain = ConnectParams("Stock", "bob", "", "", 1);
    FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
    FakeDM_PushRet("SQLConnect", SQL_INVALID_HANDLE);
    FakeDM_PushRet("SQLDriverConnect", SQL_NO_DATA_FOUND);
    const OD_CONNECT_PARAMS *failing[] = {&stock, &stockPlain, &stock};
    for (const OD_CONNECT_PARAMS *pFail : failing) {
        FakeDM_ClearCalls();
        SQLHDBC hFailed = SQL_NULL_HDBC;
        EXPECT_FALSE(OD_Succeeded(OD_ConnecteODBC(m_pCtx, pFail, &hFailed)));
        EXPECT_NE(hFailed, nullptr);
        EXPECT_THAT(FakeCallsOf("SQLGetInfo"), IsEmpty());
        EXPECT_EQ(ServerKind(), OD_SERVER_ORACLE);
        EXPECT_EQ(OldDateFormat(), 1);
        EXPECT_STREQ(m_pCtx->szDriverName, "oradrv.so");
    }

    /* A success with information counts as a success. */
    FakeDM_PushRet("SQLDriverConnect", SQL_SUCCESS_WITH_INFO);
    SQLHDBC hStock = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &stock, &hStock), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ServerKind(), OD_SERVER_SQLSERVER);
    EXPECT_EQ(OldDateFormat(), 0);
    EXPECT_STREQ(m_pCtx->szDriverName, "sqlsrv.so");
}

TEST_F(ConnectionTest, UnansweredDriverNameKeepsThePreviousOne)
{
    strcpy(m_pCtx->szDriverName, "previous.so");
    FakeDM_SetInfo(SQL_DBMS_NAME, "Oracle");
    OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    EXPECT_STREQ(m_pCtx->szDriverName, "previous.so");
    EXPECT_EQ(ServerKind(), OD_SERVER_ORACLE);
}

/* ---- The safe form of the connection string ------------------------------ */

TEST_F(ConnectionTest, ValuesThatCouldAddAttributesGoInBraces)
{
    struct Case {
        const char *password;
        const char *inString;
    };
    const Case cases[] = {
        {"secret", "secret"},
        {"", ""},
        {"two words", "two words"},
        {"x;DRIVER={evil}", "{x;DRIVER={evil}}}"},
        {"a=b", "a=b"},
        {"=", "="},
        {"{x", "{{x}"},
        {"a}b}", "{a}}b}}}"},
        {" lead", "{ lead}"},
        {"trail ", "{trail }"},
        {" ", "{ }"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV;
        OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", c.password);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        EXPECT_THAT(FakeCallsOf("SQLDriverConnect"),
                    ElementsAre(
                        DriverConnectLine(std::string("DSN=Sales;UID=ann;PWD=") + c.inString)));
    }

    /* Every field is treated alike; the plain path passes the values as
       they stand. */
    FakeDM_Reset();
    m_pCtx->hEnv = SQL_NULL_HENV;
    FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
    FakeDM_PushDiag("IM001", 0, "not supported");
    OD_CONNECT_PARAMS p = ConnectParams("S;1", "a=n", "{p}", " db");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLDriverConnect"),
                ElementsAre(DriverConnectLine("DSN={S;1};UID=a=n;PWD={{p}}};DATABASE={ db}")));
    EXPECT_THAT(FakeCallsOf("SQLConnect"),
                ElementsAre("SQLConnect(dbc1, \"S;1\", -3, \"a=n\", -3, \"{p}\", -3)"));
}

/* The data source name is sent as it stands, braces, blanks and "=" alike:
   in braces a driver would look for a data source called "{kz{sq}" (and
   SQLite's opens an empty database in memory instead). Only a ";", which
   no data source name holds, would end the attribute: that name keeps its
   braces. The other fields keep their quoting. */
TEST_F(ConnectionTest, DataSourceNameIsSentAsItStands)
{
    struct Case {
        const char *dsn;
        const char *inString;
    };
    const Case cases[] = {
        {"kz=sqlite", "kz=sqlite"}, {"kz{sq", "kz{sq"}, {"kz}pg", "kz}pg"},  {"{kz}", "{kz}"},
        {" lead", " lead"},         {"S;1", "{S;1}"},   {"a;}b", "{a;}}b}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dsn);
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV;
        OD_CONNECT_PARAMS p = ConnectParams(c.dsn, "{u}", "", "db=main");
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        EXPECT_THAT(FakeCallsOf("SQLDriverConnect"),
                    ElementsAre(DriverConnectLine(std::string("DSN=") + c.inString +
                                                  ";UID={{u}}};PWD=;DATABASE=db=main")));
    }

    /* A name that does not fit is refused, the buffer left as it was. */
    char buf[8] = "A";
    EXPECT_EQ(OD_AppendDataSource(buf, sizeof buf, "kz{sq", 5), 0);
    EXPECT_STREQ(buf, "A");
}

/* A host that fills a field to its last byte gets 100 characters of it:
   nothing of the next field joins the value. */
TEST_F(ConnectionTest, UnterminatedFieldsAreCutAtOneHundred)
{
    OD_CONNECT_PARAMS p;
    memset(p.szDataSource, 's', sizeof p.szDataSource);
    memset(p.szUser, 'u', sizeof p.szUser);
    memset(p.szPassword, 'p', sizeof p.szPassword);
    memset(p.szDatabase, 'd', sizeof p.szDatabase);
    p.wPlainConnect = 0;
    p.nConnectKind = 4;
    const std::string s(100, 's'), u(100, 'u'), pw(100, 'p'), d(100, 'd');

    FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
    FakeDM_PushDiag("IM001", 0, "not supported");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLDriverConnect"),
                ElementsAre(DriverConnectLine("DSN=" + s + ";UID=" + u + ";PWD=" + pw +
                                              ";DATABASE=" + d)));
    EXPECT_THAT(FakeCallsOf("SQLConnect"),
                ElementsAre("SQLConnect(dbc1, \"" + s + "\", -3, \"" + u + "\", -3, \"" + pw +
                            "\", -3)"));
}

TEST(ConnectionAttributeTest, AppendRefusesWhatDoesNotFitAndLeavesTheBuffer)
{
    struct Case {
        const char *value;
        size_t cbBuf;
        int bFits;
        const char *result;
    };
    /* "X=" before the value; the buffer holds "A" already. */
    const Case cases[] = {
        {"abc", 7, 1, "AX=abc"},   {"abc", 6, 0, "A"}, {"a=c", 7, 1, "AX=a=c"},
        {"a;c", 9, 1, "AX={a;c}"}, {"a;c", 8, 0, "A"}, {"a}", 9, 1, "AX={a}}}"},
        {"a}", 8, 0, "A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " in " << c.cbBuf);
        char buf[16];
        memset(buf, '#', sizeof buf);
        strcpy(buf, "A");
        EXPECT_EQ(OD_AppendAttribute(buf, c.cbBuf, "X=", c.value, strlen(c.value)), c.bFits);
        EXPECT_STREQ(buf, c.result);
        /* Nothing is written at or past the capacity. */
        for (size_t i = c.cbBuf; i < sizeof buf; i++)
            EXPECT_EQ(buf[i], '#') << i;
    }

    /* Only cchValue characters are read: "b;" beyond them does not count. */
    char buf[16] = "";
    EXPECT_EQ(OD_AppendAttribute(buf, sizeof buf, "X=", "ab;", 2), 1);
    EXPECT_STREQ(buf, "X=ab");
}

} // namespace
