/*
** deadnet_test.cpp: the bound on a dead network ("DEADNETTIMEOUT") against
** the scripted Driver Manager: the attributes each driver is given, the
** data source's driver found before the connection exists, the plain path
** turned into a connection string without a prompt, and no call or text of
** its own for a data source without the setting or a driver without a row.
** The namespace tests (tests/deadnet) show that the attributes bound the
** wait on the real drivers.
*/
#include <string.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fake_context.h"
#include "connection/deadnet.h"

namespace {

using kztest::ConnectParams;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(DeadNetText, EachDriverWithARowAndNoneElse)
{
    struct Case {
        uint32_t fFix;
        int32_t nSeconds;
        const char *expected; /* null: no text */
    } cases[] = {
        {OD_FIX_DEADNET_KEEPALIVE, 5,
         ";KeepaliveTime=2;KeepaliveInterval=1;pqopt={keepalives_count=3 tcp_user_timeout=5000}"},
        {OD_FIX_DEADNET_KEEPALIVE, 2,
         ";KeepaliveTime=1;KeepaliveInterval=1;pqopt={keepalives_count=1 tcp_user_timeout=2000}"},
        {OD_FIX_DEADNET_KEEPALIVE, 1,
         ";KeepaliveTime=1;KeepaliveInterval=1;pqopt={keepalives_count=1 tcp_user_timeout=1000}"},
        /* Milliseconds in an int: the longest bound is kept to them. */
        {OD_FIX_DEADNET_KEEPALIVE, 2147483647,
         ";KeepaliveTime=2147480;KeepaliveInterval=1;pqopt={keepalives_count=3 "
         "tcp_user_timeout=2147483000}"},
        {OD_FIX_DEADNET_TIMEOUTS, 5, ";CONN_TIMEOUT=5;READ_TIMEOUT=5;WRITE_TIMEOUT=5"},
        {OD_FIX_DEADNET_TIMEOUTS, 0, nullptr},
        {OD_FIX_DEADNET_KEEPALIVE, -1, nullptr},
        {OD_FIX_TEXT_LAST_BYTE | OD_FIX_TEXT_MEMO_ZERO, 5, nullptr},
        {0, 5, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "workarounds " << c.fFix << ", " << c.nSeconds << " s");
        char sz[OD_DEADNET_TEXT_MAX];
        memset(sz, 'x', sizeof sz);
        EXPECT_EQ(OD_DeadNetText(c.fFix, c.nSeconds, sz, sizeof sz), c.expected != nullptr);
        EXPECT_STREQ(sz, c.expected != nullptr ? c.expected : "");
    }
}

using DeadNetConnectTest = kztest::LoadedTest;

std::string DriverConnectLine(const std::string &conn, int cb, const char *dbc = "dbc1")
{
    return "SQLDriverConnect(" + std::string(dbc) + ", null, " + FakeQuoted(conn) +
           ", -3, &, " + std::to_string(cb) + ", &, 0)";
}

/* The data sources of the fake name their driver by its file (the fake has
   no list of drivers): the stem decides, whatever the folder. */
TEST_F(DeadNetConnectTest, EachPathCarriesTheBoundOfTheDataSourcesDriver)
{
    const std::string pg =
        ";KeepaliveTime=2;KeepaliveInterval=1;pqopt={keepalives_count=3 tcp_user_timeout=5000}";
    struct Case {
        const char *name;
        const char *dsn;
        unsigned short wPlain;
        std::string expected; /* the SQLDriverConnect line, or "" for SQLConnect */
    } cases[] = {
        {"PostgreSQL, connection string", "Pg", 0,
         DriverConnectLine("DSN=Pg;UID=ann;PWD=pw;DATABASE=stock" + pg, 1184)},
        /* A plain connect has no room for the bound: a connection string
           without the database, as a plain connect ignores it, and no
           prompt. */
        {"PostgreSQL, plain", "Pg", 1, DriverConnectLine("DSN=Pg;UID=ann;PWD=pw" + pg, 1184)},
        {"MariaDB, plain, name in another case", "MARIA", 1,
         DriverConnectLine("DSN=MARIA;UID=ann;PWD=pw;CONN_TIMEOUT=5;READ_TIMEOUT=5;"
                           "WRITE_TIMEOUT=5",
                           1184)},
        {"SQLite: no row", "Lite", 1, ""},
        {"not a listed data source", "Gone", 0,
         DriverConnectLine("DSN=Gone;UID=ann;PWD=pw;DATABASE=stock", 1024)},
    };
    kztest::WriteSettingsFile("KZODBINS.INI",
                              "[Pg]\nDEADNETTIMEOUT=5\n[MARIA]\nDEADNETTIMEOUT=5\n"
                              "[Lite]\nDEADNETTIMEOUT=5\n[Gone]\nDEADNETTIMEOUT=5\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV;
        FakeDM_AddDataSource("Other", "/usr/lib/psqlodbcw.so");
        FakeDM_AddDataSource("Pg", "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so");
        FakeDM_AddDataSource("Maria", "C:\\Windows\\System32\\MAODBC.DLL");
        FakeDM_AddDataSource("Lite", "libsqlite3odbc.so");
        OD_CONNECT_PARAMS p = ConnectParams(c.dsn, "ann", "pw", "stock", c.wPlain, 4);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        if (c.expected.empty()) {
            EXPECT_THAT(FakeCallsOf("SQLDriverConnect"), IsEmpty());
            EXPECT_EQ(FakeCallsOf("SQLConnect").size(), 1u);
        } else {
            EXPECT_THAT(FakeCallsOf("SQLDriverConnect"), ElementsAre(c.expected));
        }
        EXPECT_FALSE(FakeCallsOf("SQLDataSources").empty());
        EXPECT_EQ(OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
    }
    kztest::RemoveSettingsFile("KZODBINS.INI");
}

/* A Driver Manager that names the data source's driver only by its name
   in the list of drivers, without its file (iODBC's list gives none), can
   tell nothing before the connection exists. The connection names its
   driver: one that takes a bound is connected again, with it, on a fresh
   handle (iODBC keeps a string of a handle connected twice for good); one
   that takes none keeps the first connection. A second connection that
   fails is the host's failure, on the handle the host is given. */
TEST_F(DeadNetConnectTest, ADriverKnownOnlyByItsConnectionIsConnectedAgainWithTheBound)
{
    const std::string pg =
        ";KeepaliveTime=2;KeepaliveInterval=1;pqopt={keepalives_count=3 tcp_user_timeout=5000}";
    struct Case {
        const char *name;
        unsigned short wPlain;
        const char *szDriverFile; /* what the connection names */
        int againRc;              /* the second connection's answer */
        std::vector<std::string> calls;
        SQLRETURN rc;
    };
    const std::string first = DriverConnectLine("DSN=Pg;UID=ann;PWD=pw;DATABASE=stock", 1024);
    const std::vector<std::string> again = {"SQLDisconnect", "SQLFreeConnect",
                                            "SQLAllocConnect", "SQLSetConnectOption"};
    auto Then = [](std::vector<std::string> a, const std::vector<std::string> &b,
                   const std::string &last) {
        a.insert(a.end(), b.begin(), b.end());
        a.push_back(last);
        return a;
    };
    const std::string plainBound = DriverConnectLine("DSN=Pg;UID=ann;PWD=pw" + pg, 1184,
                                                     "dbc2");
    const Case cases[] = {
        {"plain", 1, "psqlodbca.so", FAKEDM_NATURAL,
         Then({"SQLSetConnectOption", "SQLConnect"}, again, plainBound), SQL_SUCCESS},
        {"connection string", 0, "psqlodbcw.so", FAKEDM_NATURAL,
         Then({"SQLSetConnectOption", first}, again,
              DriverConnectLine("DSN=Pg;UID=ann;PWD=pw;DATABASE=stock" + pg, 1184, "dbc2")),
         SQL_SUCCESS},
        {"a driver without a bound",
         0,
         "libsqlite3odbc.so",
         FAKEDM_NATURAL,
         {"SQLSetConnectOption", first},
         SQL_SUCCESS},
        {"the second connection fails", 1, "psqlodbca.so", SQL_ERROR,
         Then({"SQLSetConnectOption", "SQLConnect"}, again, plainBound), SQL_ERROR},
    };
    kztest::WriteSettingsFile("KZODBINS.INI", "[Pg]\nDEADNETTIMEOUT=5\nLOGINTIMEOUT=7\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV;
        FakeDM_AddDataSource("Pg", "kz PostgreSQL");
        FakeDM_SetInfo(SQL_DRIVER_NAME, c.szDriverFile);
        if (c.againRc != FAKEDM_NATURAL)
            FakeDM_PushRet("SQLDriverConnect", c.againRc);
        OD_CONNECT_PARAMS p = ConnectParams("Pg", "ann", "pw", "stock", c.wPlain, 4);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), c.rc);
        std::vector<std::string> calls;
        bool bAllocated = false; /* the first allocation is the first handle's */
        for (const std::string &call : FakeCalls()) {
            const std::string name = call.substr(0, call.find('('));
            if (name == "SQLDriverConnect") {
                calls.push_back(call);
            } else if (name == "SQLAllocConnect") {
                if (bAllocated)
                    calls.push_back(name);
                bAllocated = true;
            } else if (name == "SQLConnect" || name == "SQLDisconnect" ||
                       name == "SQLFreeConnect" || name == "SQLSetConnectOption") {
                calls.push_back(name);
            }
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(LastRet(), c.rc);
        /* The host holds the handle of the last connection, to free. */
        EXPECT_EQ(hdbc,
                  FakeDM_Handle(c.calls.back().find("dbc2") != std::string::npos ? "dbc2"
                                                                                 : "dbc1"));
        const SQLRETURN rcFree = OD_Disconnect(m_pCtx, hdbc);
        if (c.rc == SQL_SUCCESS)
            EXPECT_EQ(rcFree, SQL_SUCCESS);
    }
    kztest::RemoveSettingsFile("KZODBINS.INI");
}

/* Without the setting, or with a bound of 0, nothing changes: no look-up
   of the data source and the string as without a settings file. */
TEST_F(DeadNetConnectTest, NoBoundNoCallNoText)
{
    for (const char *ini : {"", "[Pg]\nDEADNETTIMEOUT=0\n", "[Pg]\nQUERYTIMEOUT=9\n"}) {
        SCOPED_TRACE(ini);
        kztest::WriteSettingsFile("KZODBINS.INI", ini);
        FakeDM_Reset();
        m_pCtx->hEnv = SQL_NULL_HENV;
        FakeDM_AddDataSource("Pg", "psqlodbca.so");
        OD_CONNECT_PARAMS p = ConnectParams("Pg", "ann", "pw", "", 0, 4);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        EXPECT_THAT(FakeCallsOf("SQLDataSources"), IsEmpty());
        EXPECT_THAT(FakeCallsOf("SQLDriverConnect"),
                    ElementsAre(DriverConnectLine("DSN=Pg;UID=ann;PWD=pw", 1024)));
        EXPECT_EQ(OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
    }
    kztest::RemoveSettingsFile("KZODBINS.INI");
}

} // namespace
