/*
** connection_test.cpp: the connection subsystem against the scripted
** Driver Manager: the exact ODBC calls of each path, the "IM001" fallback,
** the facts recorded on the context, the quoting of connection string
** values, the disconnection, diagnostic and transaction exports, and the
** unusable-context rule of all four.
*/
#include <string.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connection/connection.h"
#include "driver/od_context.h"
#include "fakedm/fakedm_util.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Builds the parameter record for OD_ConnecteODBC. The defaults, wPlain 0 with nKind 4, choose the
// connection-string path; a test that wants a plain connect changes either one.
OD_CONNECT_PARAMS Params(const char *dsn, const char *uid, const char *pwd,
                         const char *database = "", unsigned short wPlain = 0,
                         short nKind = 4)
{
    OD_CONNECT_PARAMS p;
    // The record starts zeroed, so whatever the copies below do not write stays zero. strncpy adds
    // no terminator of its own when a value has 100 characters or more.
    memset(&p, 0, sizeof p);
    strncpy(p.szDataSource, dsn, 100);
    strncpy(p.szUser, uid, 100);
    strncpy(p.szPassword, pwd, 100);
    strncpy(p.szDatabase, database, 100);
    p.wPlainConnect = wPlain;
    p.nConnectKind = nKind;
    return p;
}

/* The log line of a connection-string call, as the fake prints it. */
std::string DriverConnectLine(const std::string &conn, const char *dbc = "dbc1")
{
    // The fake logs the string between double quotes with a backslash before each quote and
    // backslash, so the expected text has to be escaped in the same way before it can be compared.
    std::string quoted;
    for (char c : conn) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    // Apart from the handle and the string the arguments are fixed: no window handle, -3 (SQL_NTS)
    // as the string's length, and a 1024-byte buffer for the completed string. A change to one of
    // them in the connection code breaks the tests that compare this line.
    return std::string("SQLDriverConnect(") + dbc + ", null, \"" + quoted
           + "\", -3, &, 1024, &, 1)";
}

// The two questions asked after a successful connection, in call order: 6 is SQL_DRIVER_NAME, 17
// is SQL_DBMS_NAME. The lines name dbc1, so they fit only the first connection handle since the
// fake was set up or reset.
const char *const kGetInfoLines[] = {"SQLGetInfo(dbc1, 6, &, 201, &)",
                                     "SQLGetInfo(dbc1, 17, &, 201, &)"};

/* A context loaded from the scripted Driver Manager. The settings file
   "KZODBINS.INI" is absent here (the real-stack tests read it), so every
   successful connection sets bOldDateFormat to 0. */
class ConnectionTest : public FakeDmTest {
protected:
    // Loads a new context for each test. The log is emptied last, so that the calls a test
    // compares begin with its own first action and not with traces of the loading.
    void SetUp() override
    {
        FakeDmTest::SetUp();
        int lError = 0;
        // A fatal assertion: when loading fails, GoogleTest skips the test body, which would
        // otherwise use m_pCtx unchecked, but still runs TearDown.
        ASSERT_EQ(OD_bChargeODBC(&m_pCtx, &lError), 1) << lError;
        FakeDM_ClearCalls();
    }

    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, where m_pCtx may still be null and there is
        // nothing to unload.
        if (m_pCtx != nullptr)
            OD_bDechargeODBC(&m_pCtx);
    }

    /* Connects on the connection-string path, then forgets the calls. */
    SQLHDBC ConnectQuietly()
    {
        // Clearing the calls empties only the log. The connection stays open in the fake, so the
        // returned handle can be used by the test, unlike after FakeDM_Reset, which forgets the
        // handles.
        OD_CONNECT_PARAMS p = Params("Sales", "ann", "");
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        FakeDM_ClearCalls();
        return hdbc;
    }

    /* Packed fields, read by value. */
    int LastRet() const { return m_pCtx->nLastRet; }
    int ServerKind() const { return m_pCtx->nServerKind; }
    int OldDateFormat() const { return m_pCtx->bOldDateFormat; }

    // Starts as null so that TearDown can tell a context that was never loaded from one it has to
    // release.
    OD_CONTEXT *m_pCtx = nullptr;
};

/* ---- Call sequences ------------------------------------------------------ */

TEST_F(ConnectionTest, ConnectionStringPathCallsInOrder)
{
    // An empty password still yields its "PWD=" part, whereas an empty database yields no
    // "DATABASE=" part at all.
    OD_CONNECT_PARAMS p = Params("Sales", "ann", "");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    // ElementsAre compares the whole log in order, so an added, missing or swapped ODBC call fails
    // the test. The driver and server names are asked for only after the connect.
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocEnv(&)", "SQLAllocConnect(env1, &)",
                                         DriverConnectLine("DSN=Sales;UID=ann;PWD="),
                                         kGetInfoLines[0], kGetInfoLines[1]));
    EXPECT_EQ(hdbc, FakeDM_Handle("dbc1"));
    EXPECT_EQ(OD_GetEnv(m_pCtx), FakeDM_Handle("env1"));
    EXPECT_EQ(LastRet(), SQL_SUCCESS);
}

// The database is the one optional part of the string. It brings its own separator in front, which
// is why the string never ends in ";".
TEST_F(ConnectionTest, DatabaseFollowsThePasswordWithoutTrailingSemicolon)
{
    OD_CONNECT_PARAMS p = Params("Sales", "ann", "pw", "stock");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLDriverConnect"),
                ElementsAre(DriverConnectLine("DSN=Sales;UID=ann;PWD=pw;DATABASE=stock")));
}

// A plain connect is SQLConnect, which has no argument for a database. "stock" is set in each case
// to show that it is dropped without an error.
TEST_F(ConnectionTest, PlainPathCallsInOrderAndIgnoresDatabase)
{
    struct Case {
        unsigned short wPlain;
        short nKind;
    };
    // The connection-string path needs wPlainConnect 0 and nConnectKind 4 together. Each row
    // breaks at least one condition: {1, 4} the first, {0, 3} and {0, -4} the second, {1, 0} both.
    // The -4 shows that the sign counts.
    const Case cases[] = {{1, 4}, {0, 3}, {1, 0}, {0, -4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "wPlainConnect " << c.wPlain
                                          << ", nConnectKind " << c.nKind);
        // A reset starts the handle names again at env1 and dbc1, which the expected lines rely
        // on. The context's environment must be nulled along with it, or the connection would
        // reuse the old handle and SQLAllocEnv would be missing from the log.
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV; /* the fake has forgotten it */
        OD_CONNECT_PARAMS p = Params("Sales", "ann", "pw", "stock", c.wPlain, c.nKind);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocEnv(&)", "SQLAllocConnect(env1, &)",
                                             "SQLConnect(dbc1, \"Sales\", -3, \"ann\", -3, "
                                             "\"pw\", -3)",
                                             kGetInfoLines[0], kGetInfoLines[1]));
        EXPECT_EQ(hdbc, FakeDM_Handle("dbc1"));
    }
}

// The address for the handle is optional. The connection is made all the same and its handle stays
// allocated, as the live count of 1 shows, but the caller then has no handle to pass to
// OD_Disconnect.
TEST_F(ConnectionTest, NullHandleAddressIsAccepted)
{
    OD_CONNECT_PARAMS p = Params("Sales", "ann", "");
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, nullptr), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLDriverConnect"), ElementsAre(DriverConnectLine("DSN=Sales;UID=ann;PWD=")));
    EXPECT_EQ(FakeDM_LiveCount("dbc"), 1);
}

/* ---- The "IM001" fallback ------------------------------------------------ */

TEST_F(ConnectionTest, Im001FallsBackToPlainConnect)
{
    // Scripts one failing SQLDriverConnect and the record that explains it. SQLConnect has no
    // scripted code and so succeeds in the fake's normal way.
    FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
    FakeDM_PushDiag("IM001", 0, "Driver does not support this function");
    OD_CONNECT_PARAMS p = Params("Sales", "ann", "pw", "stock");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    // The fallback reads one diagnostic record to find the state and then connects on the same
    // dbc1, without allocating a second handle. The database is lost here, since SQLConnect cannot
    // carry it.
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
    // The codes are queued per function, so each connect call takes its own failure. The two
    // records are read in the order they were pushed: the check takes "IM001" and leaves "28000".
    FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
    FakeDM_PushRet("SQLConnect", SQL_ERROR);
    FakeDM_PushDiag("IM001", 0, "Driver does not support this function");
    FakeDM_PushDiag("28000", 18456, "Login failed");
    OD_CONNECT_PARAMS p = Params("Sales", "ann", "pw");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_ERROR);
    EXPECT_EQ(hdbc, FakeDM_Handle("dbc1"));
    // The driver and server are asked about only after a successful connection.
    EXPECT_THAT(FakeCallsOf("SQLGetInfo"), IsEmpty());

    char szState[6], szMsg[512];
    // One call is enough to reach "28000". Had the fallback kept the "IM001" record for the host,
    // that record would come first and hide the real reason for the failure.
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
        bool bKept;        /* the record read is OD_bInfoGene's first */
    };
    // Only SQL_ERROR makes the connection code read a record; the last three rows queue "IM001"
    // and still see no SQLError call. The lower-case row shows that the state is compared exactly.
    // When SQLError itself fails, the queued "IM001" is never seen, so there is no fallback and
    // nothing to keep.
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
        // Pushed for each row. FAKEDM_NATURAL leaves SQLError to its normal behaviour, which is to
        // give the queued record or to report that there is none.
        FakeDM_PushRet("SQLError", c.rcError);
        OD_CONNECT_PARAMS p = Params("Sales", "ann", "pw");
        SQLHDBC hdbc = SQL_NULL_HDBC;
        // The result is the code of SQLDriverConnect itself. Reading the diagnostic must not
        // replace it, neither in the return value nor in nLastRet.
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), c.rcDriverConnect);
        EXPECT_EQ(LastRet(), c.rcDriverConnect);
        // The handle is given out on failure too, because the host needs it to read the diagnostic
        // and to free the connection.
        EXPECT_EQ(hdbc, FakeDM_Handle("dbc1"));
        EXPECT_THAT(FakeCallsOf("SQLConnect"), IsEmpty());
        EXPECT_THAT(FakeCallsOf("SQLGetInfo"), IsEmpty());
        EXPECT_EQ(FakeCallsOf("SQLError").size(), c.bCallsError ? 1u : 0u);

        /* A kept record comes without asking the Driver Manager; otherwise
           OD_bInfoGene asks, as after any failure. */
        FakeDM_ClearCalls();
        char szState[6], szMsg[512];
        // The answer is 1 in each row, even where no record exists. With a usable context the
        // return value says that the buffers were filled, not that a diagnostic was found.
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
    // A failed SQLAllocEnv does not end the attempt: the two following calls still run with null
    // handles, and the last of them supplies the code that is returned. No diagnostic is read,
    // since that code is SQL_INVALID_HANDLE and not SQL_ERROR.
    FakeDM_PushRet("SQLAllocEnv", SQL_ERROR);
    OD_CONNECT_PARAMS p = Params("Sales", "ann", "");
    SQLHDBC hdbc = (SQLHDBC)&p; /* any non-null value */
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_INVALID_HANDLE);
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocEnv(&)", "SQLAllocConnect(null, &)",
                                         DriverConnectLine("DSN=Sales;UID=ann;PWD=", "null")));
    // The variable held a non-null value before the call, so a null here proves that the failed
    // connection wrote to it.
    EXPECT_EQ(hdbc, nullptr);
    EXPECT_EQ(OD_GetEnv(m_pCtx), nullptr);
    EXPECT_EQ(LastRet(), SQL_INVALID_HANDLE);

    // The context still has a null environment after the failure, and that is what makes this
    // second attempt allocate one. Only the first SQLAllocEnv was scripted to fail.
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

// The same rule one step later and on the plain path: SQLConnect is called with the null handle,
// and its SQL_INVALID_HANDLE is the result rather than the SQL_ERROR of SQLAllocConnect.
TEST_F(ConnectionTest, FailedConnectionHandleDoesNotStopTheSequence)
{
    FakeDM_PushRet("SQLAllocConnect", SQL_ERROR);
    OD_CONNECT_PARAMS p = Params("Sales", "ann", "", "", 1);
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_INVALID_HANDLE);
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocEnv(&)", "SQLAllocConnect(env1, &)",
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
    // The match ignores case and looks anywhere in the name. Where two names occur, SQL Server
    // wins over Access and Access over Oracle, whatever their order in the text: "Oracle Access
    // Manager" is Access. "MySQLServer" lacks the blank of "SQL Server" and so counts as another
    // server.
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
        // When no name is set, the fake's SQLGetInfo fails for it. The kind must then become
        // OD_SERVER_OTHER and not keep the 7 set below.
        if (c.dbms != nullptr)
            FakeDM_SetInfo(SQL_DBMS_NAME, c.dbms);
        m_pCtx->nServerKind = 7; /* any value the connection must replace */
        OD_CONNECT_PARAMS p = Params("Sales", "ann", "");
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        EXPECT_EQ(ServerKind(), c.nKind);
        EXPECT_STREQ(m_pCtx->szDriverName, "kzdrv.so");
    }
}

// Follows the facts on one context through a success, three failures and another success. Order
// matters here, because each step starts from what the one before left on the context.
TEST_F(ConnectionTest, FailedConnectionLeavesTheFactsAndSecondSuccessOverwrites)
{
    FakeDM_SetInfo(SQL_DRIVER_NAME, "oradrv.so");
    FakeDM_SetInfo(SQL_DBMS_NAME, "Oracle");
    OD_CONNECT_PARAMS sales = Params("Sales", "ann", "");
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
    OD_CONNECT_PARAMS stock = Params("Stock", "bob", "");
    OD_CONNECT_PARAMS stockPlain = Params("Stock", "bob", "", "", 1);
    // Codes wait in a queue per function. The first and third attempts use SQLDriverConnect and
    // take SQL_ERROR, then SQL_NO_DATA_FOUND; the plain one in between takes SQL_INVALID_HANDLE
    // from SQLConnect. The SQL_ERROR has no record queued, so it triggers no fallback.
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
        // The fake would now answer "Microsoft SQL Server", so a kind that is still Oracle shows
        // that a failed connection does not refresh the facts.
        EXPECT_EQ(ServerKind(), OD_SERVER_ORACLE);
        EXPECT_EQ(OldDateFormat(), 1);
        EXPECT_STREQ(m_pCtx->szDriverName, "oradrv.so");
    }

    /* A success with information counts as a success. */
    FakeDM_PushRet("SQLDriverConnect", SQL_SUCCESS_WITH_INFO);
    SQLHDBC hStock = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &stock, &hStock), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ServerKind(), OD_SERVER_SQLSERVER);
    // The 1 set by hand above is overwritten: each successful connection reads the switch again,
    // and without a settings file it is 0.
    EXPECT_EQ(OldDateFormat(), 0);
    EXPECT_STREQ(m_pCtx->szDriverName, "sqlsrv.so");
}

// The two facts differ when SQLGetInfo gives no answer: the driver name keeps its old text, while
// the server kind is set to OD_SERVER_OTHER.
TEST_F(ConnectionTest, UnansweredDriverNameKeepsThePreviousOne)
{
    strcpy(m_pCtx->szDriverName, "previous.so");
    FakeDM_SetInfo(SQL_DBMS_NAME, "Oracle");
    OD_CONNECT_PARAMS p = Params("Sales", "ann", "");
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
    // The rows in braces contain ";", start with "{", end with "}" or have a blank at either end;
    // "=" and an inner blank stay bare. Inside the braces each "}" is doubled and "{" is not:
    // "a}b}" becomes "{", "a}}", "b}}", "}", that is "{a}}b}}}".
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
        OD_CONNECT_PARAMS p = Params("Sales", "ann", c.password);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        // With the ";" inside braces, a driver reads "DRIVER={evil}" as part of the password and
        // not as an attribute of its own.
        EXPECT_THAT(FakeCallsOf("SQLDriverConnect"),
                    ElementsAre(DriverConnectLine(std::string("DSN=Sales;UID=ann;PWD=")
                                                  + c.inString)));
    }

    /* Every field is treated alike; the plain path passes the values as
       they stand. */
    FakeDM_Reset();
    m_pCtx->hEnv = SQL_NULL_HENV;
    // The scripted "IM001" makes one connection go through both paths, so the quoted and the plain
    // form of the same four values can be compared.
    FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
    FakeDM_PushDiag("IM001", 0, "not supported");
    OD_CONNECT_PARAMS p = Params("S;1", "a=n", "{p}", " db");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    // For the password "{p}" the braces go around the value and its own closing brace is doubled:
    // "{", "{p", "}}", "}" give "{{p}}}".
    EXPECT_THAT(FakeCallsOf("SQLDriverConnect"),
                ElementsAre(DriverConnectLine("DSN={S;1};UID=a=n;PWD={{p}}};DATABASE={ db}")));
    EXPECT_THAT(FakeCallsOf("SQLConnect"),
                ElementsAre("SQLConnect(dbc1, \"S;1\", -3, \"a=n\", -3, \"{p}\", -3)"));

    /* A data source whose name holds "=" is named as it stands: in braces a
       driver would look for a data source called "{kz=sqlite}". */
    FakeDM_Reset();
    m_pCtx->hEnv = SQL_NULL_HENV;
    OD_CONNECT_PARAMS eq = Params("kz=sqlite", "", "", "db=main");
    // The database shows the same rule for a later part: its "=" stays bare, which gives
    // "DATABASE=db=main".
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &eq, &hdbc), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLDriverConnect"),
                ElementsAre(DriverConnectLine("DSN=kz=sqlite;UID=;PWD=;DATABASE=db=main")));
}

/* A host that fills a field to its last byte gets 100 characters of it:
   nothing of the next field joins the value. */
TEST_F(ConnectionTest, UnterminatedFieldsAreCutAtOneHundred)
{
    // This record is not built by Params, which zeroes it first. Here each text field is filled
    // over its whole size, so no terminator stops a read that runs past the field.
    OD_CONNECT_PARAMS p;
    memset(p.szDataSource, 's', sizeof p.szDataSource);
    memset(p.szUser, 'u', sizeof p.szUser);
    memset(p.szPassword, 'p', sizeof p.szPassword);
    memset(p.szDatabase, 'd', sizeof p.szDatabase);
    p.wPlainConnect = 0;
    p.nConnectKind = 4;
    // Each field has its own letter, so a character taken from a neighbouring field would show in
    // the expected text.
    const std::string s(100, 's'), u(100, 'u'), pw(100, 'p'), d(100, 'd');

    // Sends the same record through both calls, since the limit has to hold for the quoted string
    // and for the values given to SQLConnect.
    FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
    FakeDM_PushDiag("IM001", 0, "not supported");
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLDriverConnect"),
                ElementsAre(DriverConnectLine("DSN=" + s + ";UID=" + u + ";PWD=" + pw
                                              + ";DATABASE=" + d)));
    EXPECT_THAT(FakeCallsOf("SQLConnect"),
                ElementsAre("SQLConnect(dbc1, \"" + s + "\", -3, \"" + u + "\", -3, \"" + pw
                            + "\", -3)"));
}

// Calls OD_AppendAttribute directly, because the exact edge of the buffer cannot be set through a
// connection. An append is all or nothing: it returns 1 with the whole attribute written, or 0
// with the old text unchanged.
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
        {"abc", 7, 1, "AX=abc"},
        {"abc", 6, 0, "A"},
        {"a=c", 7, 1, "AX=a=c"},
        {"a;c", 9, 1, "AX={a;c}"},
        {"a;c", 8, 0, "A"},
        {"a}", 9, 1, "AX={a}}}"},
        {"a}", 8, 0, "A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " in " << c.cbBuf);
        // The "#" filling marks bytes that were never written. The real array has 16 bytes while
        // the call is told of 6 to 9, so a write past the stated capacity lands in the array and
        // is seen.
        char buf[16];
        memset(buf, '#', sizeof buf);
        strcpy(buf, "A");
        // The capacity includes the terminator. "AX=abc" is 6 characters and needs 7 bytes, so 6
        // are refused. The braces and the doubled "}" count as well: "AX={a}}}" is 8 characters
        // and needs 9 bytes.
        EXPECT_EQ(OD_AppendAttribute(buf, c.cbBuf, "X=", c.value, strlen(c.value)), c.bFits);
        EXPECT_STREQ(buf, c.result);
        /* Nothing is written at or past the capacity. */
        for (size_t i = c.cbBuf; i < sizeof buf; i++)
            EXPECT_EQ(buf[i], '#') << i;
    }

    /* Only cchValue characters are read: "b;" beyond them does not count. */
    char buf[16] = "";
    // The ";" is the third character and the length is 2. Reading to the terminator would find it
    // and put the value in braces.
    EXPECT_EQ(OD_AppendAttribute(buf, sizeof buf, "X=", "ab;", 2), 1);
    EXPECT_STREQ(buf, "X=ab");
}

/* ---- Disconnection -------------------------------------------------------- */

TEST_F(ConnectionTest, DisconnectFreesTheHandleWhateverSqlDisconnectSays)
{
    struct Case {
        const char *name;
        bool bConnected;
        int rcFree; /* scripted for SQLFreeConnect */
        int rcExpected;
        int nLiveAfter;
    };
    // The result comes from SQLFreeConnect alone. In the second row SQLDisconnect has nothing left
    // to end and the outcome is still SQL_SUCCESS; in the third the free fails, its code is
    // returned and the handle stays alive.
    const Case cases[] = {
        {"connected", true, FAKEDM_NATURAL, SQL_SUCCESS, 0},
        {"already disconnected", false, FAKEDM_NATURAL, SQL_SUCCESS, 0},
        {"free fails", true, SQL_ERROR, SQL_ERROR, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV;
        SQLHDBC hdbc = ConnectQuietly();
        if (!c.bConnected) {
            // Ends the connection through the context's function slot, behind the back of
            // OD_Disconnect, which then meets a handle that is allocated but no longer connected.
            m_pCtx->pfnSQLDisconnect(hdbc);
            FakeDM_ClearCalls();
        }
        FakeDM_PushRet("SQLFreeConnect", c.rcFree);
        EXPECT_EQ(OD_Disconnect(m_pCtx, hdbc), c.rcExpected);
        EXPECT_EQ(LastRet(), c.rcExpected);
        // Both calls are expected in each row: the free must not depend on the disconnect, or
        // handles of broken connections would pile up.
        EXPECT_THAT(FakeCalls(), ElementsAre("SQLDisconnect(dbc1)", "SQLFreeConnect(dbc1)"));
        EXPECT_EQ(FakeDM_LiveCount("dbc"), c.nLiveAfter);
    }
}

TEST_F(ConnectionTest, DisconnectFreesTheHandleOfAFailedConnection)
{
    // No diagnostic is queued, so there is no fallback and hdbc stays an allocated handle that was
    // never connected.
    FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
    OD_CONNECT_PARAMS p = Params("Sales", "ann", "");
    SQLHDBC hdbc = SQL_NULL_HDBC;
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
    // Holds copies of what one OD_bInfoGene call returned, so that two calls can be compared after
    // the buffers are gone.
    struct Result {
        OD_BOOL b;
        std::string state;
        std::string message;
    };

    Result InfoGene(SQLHDBC hdbc)
    {
        char szState[6], szMsg[512];
        // The buffers start full of "x", without a terminator. A call that does not write, or does
        // not terminate, then shows up as "x" characters, and strnlen keeps the reading below
        // inside the buffer.
        memset(szState, 'x', sizeof szState);
        memset(szMsg, 'x', sizeof szMsg);
        OD_BOOL b = OD_bInfoGene(m_pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg);
        return {b, std::string(szState, strnlen(szState, sizeof szState)),
                std::string(szMsg, strnlen(szMsg, sizeof szMsg))};
    }

    /* A recorded failure on the connection. */
    void Fail(SQLHDBC hdbc)
    {
        // Beginning a transaction is the shortest way to record a failure: it makes one ODBC call.
        // It queues no diagnostic; a test pushes the records it wants, which makes their number
        // and order its own choice.
        FakeDM_PushRet("SQLSetConnectOption", SQL_ERROR);
        ASSERT_EQ(OD_Transaction(m_pCtx, hdbc, OD_TRANS_BEGIN), SQL_ERROR);
        FakeDM_ClearCalls();
    }
};

// OD_bInfoGene looks at nLastRet first. After either success code it gives "00000" and an empty
// text without calling SQLError, so the queued warning is not reported even for
// SQL_SUCCESS_WITH_INFO.
TEST_F(InfoGeneTest, AfterSuccessReportsNothingWithoutAsking)
{
    SQLHDBC hdbc = ConnectQuietly();
    FakeDM_PushDiag("01000", 0, "general warning");
    for (int rc : {SQL_SUCCESS, SQL_SUCCESS_WITH_INFO}) {
        m_pCtx->nLastRet = (SQLRETURN)rc;
        Result r = InfoGene(hdbc);
        EXPECT_EQ(r.b, 1);
        EXPECT_EQ(r.state, "00000");
        EXPECT_EQ(r.message, "");
        EXPECT_EQ(LastRet(), rc);
    }
    EXPECT_THAT(FakeCalls(), IsEmpty());
}

// Each call takes one record, and the host can loop until it sees "00000".
TEST_F(InfoGeneTest, WalksTheRecordsThenReportsNothing)
{
    SQLHDBC hdbc = ConnectQuietly();
    Fail(hdbc);
    FakeDM_PushDiag("HY000", 1, "first");
    FakeDM_PushDiag("42S02", 2, "second");
    const char *const expected[][2] = {
        {"HY000", "first"}, {"42S02", "second"}, {"00000", ""}, {"00000", ""}};
    for (const auto &e : expected) {
        Result r = InfoGene(hdbc);
        EXPECT_EQ(r.b, 1);
        EXPECT_EQ(r.state, e[0]);
        EXPECT_EQ(r.message, e[1]);
        // nLastRet must keep the original failure. If the success of SQLError were stored there,
        // the second call would take the last operation for a success and never reach "second".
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
    // The 600 characters do not fit the 512-byte buffer: 511 of them and the terminator remain.
    // The string is declared here because the case below keeps only a pointer to its text.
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
        FakeDM_PushDiag("01S00", 0, "Invalid connection string attribute");
        OD_CONNECT_PARAMS p = Params("Sales", "ann", "pw");
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_ERROR);
        // Clears the SQLError call made by the check during the connection, so that the empty log
        // below speaks only of OD_bInfoGene.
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
        // Three results but only two calls: the first came from the kept record, the second read
        // "01S00" and the third found no more records.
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
    // Each case is a lambda without captures, since it has to convert to the plain function
    // pointer in Case. Whatever it needs arrives as a parameter or is built inside.
    const Case cases[] = {
        {"OD_bInfoGene about the environment",
         [](OD_CONTEXT *pCtx, SQLHDBC) {
             char szState[6], szMsg[512];
             // A question about the environment names no connection, so the kept record is not
             // given. Asking is enough to drop it, though.
             EXPECT_EQ(OD_bInfoGene(pCtx, SQL_NULL_HDBC, SQL_NULL_HSTMT, szState, szMsg), 1);
             EXPECT_STREQ(szState, "00000");
         }},
        {"OD_Transaction fails",
         [](OD_CONTEXT *pCtx, SQLHDBC hFailed) {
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
             OD_CONNECT_PARAMS p = Params("Stock", "bob", "", "", 1);
             // No handle is asked for, so this connection's handle is never freed here; the reset
             // at the next case clears it from the fake.
             EXPECT_EQ(OD_ConnecteODBC(pCtx, &p, nullptr), SQL_ERROR);
         }},
        {"a connection string fails without a record",
         [](OD_CONTEXT *pCtx, SQLHDBC) {
             // Without a record the check has nothing new to keep. The record of the earlier
             // connection must go all the same and not be taken for this one's.
             FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
             OD_CONNECT_PARAMS p = Params("Stock", "bob", "");
             EXPECT_EQ(OD_ConnecteODBC(pCtx, &p, nullptr), SQL_ERROR);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV;
        FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
        FakeDM_PushDiag("08001", 0, "the connection's first record");
        OD_CONNECT_PARAMS p = Params("Sales", "ann", "pw");
        SQLHDBC hFailed = SQL_NULL_HDBC;
        ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hFailed), SQL_ERROR);

        c.pfnBetween(m_pCtx, hFailed);
        // A precondition of the check below: after a success OD_bInfoGene would answer "00000"
        // without looking at any record, and the case would prove nothing about the kept one.
        ASSERT_FALSE(OD_Succeeded(m_pCtx->nLastRet));
        // Pushed only now, because the step in between may itself read a record and would have
        // used it up.
        FakeDM_PushDiag("HY000", 0, "the later failure");
        FakeDM_ClearCalls();
        Result r = InfoGene(hFailed);
        EXPECT_EQ(r.state, "HY000");
        EXPECT_EQ(r.message, "the later failure");
        EXPECT_THAT(FakeCallsOf("SQLError"), ElementsAre("SQLError(env1, dbc1, null, &, &, &, 512, &)"));
    }
}

/* The record belongs to the failed connection: asked about a statement or
   another connection, OD_bInfoGene reads the Driver Manager, and the kept
   record is gone afterwards too. */
TEST_F(InfoGeneTest, KeptRecordGoesOnlyToItsConnection)
{
    SQLHDBC hGood = ConnectQuietly();
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    ASSERT_EQ(m_pCtx->pfnSQLAllocStmt(hGood, &hstmt), SQL_SUCCESS);
    // The first pass names the failed connection together with a statement, the second names hGood
    // without one. Neither the right connection beside a statement nor a missing statement beside
    // the wrong connection may bring out the kept record.
    for (bool bStatement : {true, false}) {
        SCOPED_TRACE(bStatement ? "asked about a statement" : "asked about another connection");
        FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
        FakeDM_PushDiag("08001", 0, "kept");
        OD_CONNECT_PARAMS p = Params("Sales", "ann", "pw");
        SQLHDBC hFailed = SQL_NULL_HDBC;
        ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hFailed), SQL_ERROR);
        // Queued after the failed connection, whose check would otherwise have had two records
        // before it; it takes "kept" and this one is left for the call below.
        FakeDM_PushDiag("42000", 0, "asked for");
        FakeDM_ClearCalls();

        char szState[6], szMsg[512];
        EXPECT_EQ(OD_bInfoGene(m_pCtx, bStatement ? hFailed : hGood,
                               bStatement ? hstmt : SQL_NULL_HSTMT, szState, szMsg),
                  1);
        EXPECT_STREQ(szState, "42000");
        EXPECT_STREQ(szMsg, "asked for");
        EXPECT_EQ(FakeCallsOf("SQLError").size(), 1u);

        // Now the right connection is asked about, but the call before has already dropped the
        // kept record. The count of 2 includes that call, as the log was not cleared in between.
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
    // Whatever the reason why SQLError gives no record, the host gets a defined answer, 1 with
    // "00000" and an empty text, and not the contents its buffers had before.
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
    Fail(hdbc);
    FakeDM_PushDiag("42000", 0, "syntax error");
    char szState[6], szMsg[512];
    // The connection is passed as null and must reach SQLError as null: it is not filled in from
    // the statement or the context. Only the environment comes from the context.
    EXPECT_EQ(OD_bInfoGene(m_pCtx, SQL_NULL_HDBC, hstmt, szState, szMsg), 1);
    EXPECT_STREQ(szState, "42000");
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLError(env1, null, stmt1, &, &, &, 512, &)"));
}

/* nLastRet is the context's: a success recorded on another connection
   between a failure and OD_bInfoGene hides the failure's diagnostic. */
TEST_F(InfoGeneTest, LastReturnCodeBelongsToTheContext)
{
    // Both connections share one context and therefore one nLastRet, so the order of the
    // operations on them decides what OD_bInfoGene reports.
    SQLHDBC hFirst = ConnectQuietly();
    SQLHDBC hSecond = ConnectQuietly();
    Fail(hFirst);
    FakeDM_PushDiag("HY000", 0, "failure on the first connection");
    // This success replaces the SQL_ERROR that Fail recorded, although it concerns another
    // connection.
    EXPECT_EQ(OD_Transaction(m_pCtx, hSecond, OD_TRANS_BEGIN), SQL_SUCCESS);
    FakeDM_ClearCalls();
    Result r = InfoGene(hFirst);
    EXPECT_EQ(r.state, "00000");
    EXPECT_EQ(r.message, "");
    EXPECT_THAT(FakeCalls(), IsEmpty());

    /* And a failure on the second connection lets the first one's record be
       read. */
    Fail(hSecond);
    // The hidden call did not consume the record, so it is still waiting. The failure on hSecond
    // only reopens the way to it.
    r = InfoGene(hFirst);
    EXPECT_EQ(r.state, "HY000");
}

/* ---- Transactions --------------------------------------------------------- */

TEST_F(ConnectionTest, TransactionRequests)
{
    struct Script {
        const char *fn;
        int rc;
    };
    struct Case {
        const char *name;
        short nType;
        std::vector<Script> scripts;
        std::vector<std::string> calls;
        int rc;
    };
    // Option 102 is SQL_AUTOCOMMIT, with 0 for off and 1 for on. In SQLTransact the last argument
    // is 0 for a commit and 1 for a rollback.
    const std::string off = "SQLSetConnectOption(dbc1, 102, 0)";
    const std::string on = "SQLSetConnectOption(dbc1, 102, 1)";
    const std::string commit = "SQLTransact(env1, dbc1, 0)";
    const std::string rollback = "SQLTransact(env1, dbc1, 1)";
    // A begin only switches autocommit off. An end calls SQLTransact first and switches autocommit
    // on only when that returned exactly SQL_SUCCESS; any other code, SQL_SUCCESS_WITH_INFO
    // included, is returned at once. When both calls run, the code of the second is the result.
    const Case cases[] = {
        {"begin", OD_TRANS_BEGIN, {}, {off}, SQL_SUCCESS},
        {"begin fails", OD_TRANS_BEGIN, {{"SQLSetConnectOption", SQL_ERROR}}, {off}, SQL_ERROR},
        {"commit", OD_TRANS_COMMIT, {}, {commit, on}, SQL_SUCCESS},
        {"commit with info", OD_TRANS_COMMIT, {{"SQLTransact", SQL_SUCCESS_WITH_INFO}},
         {commit}, SQL_SUCCESS_WITH_INFO},
        {"commit fails", OD_TRANS_COMMIT, {{"SQLTransact", SQL_ERROR}}, {commit}, SQL_ERROR},
        {"commit, autocommit fails", OD_TRANS_COMMIT, {{"SQLSetConnectOption", SQL_ERROR}},
         {commit, on}, SQL_ERROR},
        {"commit still executing", OD_TRANS_COMMIT, {{"SQLTransact", SQL_STILL_EXECUTING}},
         {commit}, SQL_STILL_EXECUTING},
        {"rollback", OD_TRANS_ROLLBACK, {}, {rollback, on}, SQL_SUCCESS},
        {"rollback with info", OD_TRANS_ROLLBACK, {{"SQLTransact", SQL_SUCCESS_WITH_INFO}},
         {rollback}, SQL_SUCCESS_WITH_INFO},
        {"rollback fails", OD_TRANS_ROLLBACK, {{"SQLTransact", SQL_ERROR}}, {rollback},
         SQL_ERROR},
        {"rollback, autocommit fails", OD_TRANS_ROLLBACK,
         {{"SQLSetConnectOption", SQL_ERROR}}, {rollback, on}, SQL_ERROR},
        {"rollback, autocommit with info", OD_TRANS_ROLLBACK,
         {{"SQLSetConnectOption", SQL_SUCCESS_WITH_INFO}}, {rollback, on},
         SQL_SUCCESS_WITH_INFO},
        {"rollback, autocommit on a dead handle", OD_TRANS_ROLLBACK,
         {{"SQLSetConnectOption", SQL_INVALID_HANDLE}}, {rollback, on}, SQL_INVALID_HANDLE},
    };
    // One connection serves all the rows, so the log is cleared for each row but the fake is not
    // reset, which would make the handle unknown.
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
        // No scripted code may be left over. It would mean that an expected call was not made, and
        // the code would also spill into the next row.
        EXPECT_EQ(FakeDM_PendingRets(), 0);
    }
}

TEST_F(ConnectionTest, OtherTransactionRequestsDoNothing)
{
    SQLHDBC hdbc = ConnectQuietly();
    // None of these values is a begin, a commit or a rollback. Such a request makes no ODBC call
    // and returns the code that is already in nLastRet.
    for (short nType : {0, 4, -1}) {
        SCOPED_TRACE(nType);
        // Two different earlier codes show that the stored one is returned and not a fixed error.
        for (int rcBefore : {SQL_ERROR, SQL_NO_DATA_FOUND}) {
            m_pCtx->nLastRet = (SQLRETURN)rcBefore;
            EXPECT_EQ(OD_Transaction(m_pCtx, hdbc, nType), rcBefore);
            EXPECT_EQ(LastRet(), rcBefore);
        }
    }
    EXPECT_THAT(FakeCalls(), IsEmpty());
}

/* ---- The unusable context ------------------------------------------------- */

TEST_F(ConnectionTest, UnusableContextIsRefusedAtTheDoor)
{
    /* A zeroed context has a null Driver Manager handle and null slots:
       any ODBC call through it would crash. */
    OD_CONTEXT dead;
    memset(&dead, 0, sizeof dead);
    // A recognisable code: the refusals below return SQL_ERROR, yet they must not record it on a
    // context they do not accept.
    dead.nLastRet = SQL_NO_DATA_FOUND;
    OD_CONTEXT *contexts[] = {nullptr, &dead};
    // A real open connection from the good context, so that a call that slipped through would
    // leave a trace in the log or in the count of live handles.
    SQLHDBC hdbc = ConnectQuietly();
    OD_CONNECT_PARAMS p = Params("Sales", "ann", "");

    for (OD_CONTEXT *pCtx : contexts) {
        SCOPED_TRACE(pCtx == nullptr ? "null context" : "no Driver Manager");
        SQLHDBC hOut = (SQLHDBC)&p;
        EXPECT_EQ(OD_ConnecteODBC(pCtx, &p, &hOut), SQL_ERROR);
        // The refusal comes before the output is touched, so the caller's variable keeps its
        // value. A connection that is attempted and fails does write it, even if only with null.
        EXPECT_EQ(hOut, (SQLHDBC)&p);
        EXPECT_EQ(OD_Disconnect(pCtx, hdbc), SQL_ERROR);
        EXPECT_EQ(OD_Transaction(pCtx, hdbc, OD_TRANS_COMMIT), SQL_ERROR);

        char szState[6] = "abcd", szMsg[512] = "untouched";
        // The one place in these tests where OD_bInfoGene returns 0, and the sign for the host
        // that the two buffers were not filled.
        EXPECT_EQ(OD_bInfoGene(pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg), 0);
        EXPECT_STREQ(szState, "abcd");
        EXPECT_STREQ(szMsg, "untouched");
    }
    EXPECT_EQ(int(dead.nLastRet), SQL_NO_DATA_FOUND);
    SQLHENV hDeadEnv = dead.hEnv;
    EXPECT_EQ(hDeadEnv, nullptr);
    EXPECT_EQ(int(dead.nServerKind), 0);
    EXPECT_THAT(FakeCalls(), IsEmpty());
    EXPECT_EQ(FakeDM_LiveCount("dbc"), 1);
}

} // namespace
