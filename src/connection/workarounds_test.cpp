/*
** workarounds_test.cpp: the table of the drivers' faults and the decision
** per connection: a driver told by the stem of its file name, each
** connection of a context keeping its own driver's workarounds whatever
** connected last, statements following their own connection, and no entry
** for a connection that needs neither a setting nor a workaround.
*/
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fake_context.h"
#include "common/memo_util.h"
#include "connection/connsettings.h"
#include "connection/workarounds.h"

namespace {

using kztest::ConnectParams;

const uint32_t kPostgres = OD_FIX_TEXT_LAST_BYTE | OD_FIX_TEXT_MEMO_ZERO |
                           OD_FIX_DEADNET_KEEPALIVE;
const uint32_t kMaria = OD_FIX_SESSION_TIMEOUT | OD_FIX_DEADNET_TIMEOUTS;

/* Every row names its fault, at least one driver and its proof, with a bit
   of its own. */
TEST(Workarounds, EveryRowNamesItsFaultDriversAndProof)
{
    ASSERT_GT(g_nWorkarounds, 0u);
    std::set<uint32_t> bits;
    for (size_t i = 0; i < g_nWorkarounds; i++) {
        const OD_WORKAROUND &w = g_aWorkarounds[i];
        SCOPED_TRACE(w.pszFault != nullptr ? w.pszFault : "(no fault)");
        EXPECT_NE(w.pszFault, nullptr);
        EXPECT_NE(w.pszProof, nullptr);
        EXPECT_NE(w.apszDrivers[0], nullptr);
        EXPECT_EQ(w.fFix & (w.fFix - 1), 0u) << "one bit per row";
        EXPECT_TRUE(bits.insert(w.fFix).second) << "a bit of its own";
    }
}

/* The driver as it names itself, on Linux and on Windows, folder and case
   as they come. */
TEST(Workarounds, DriverIsToldByTheStemOfItsFileName)
{
    const struct {
        const char *name;
        uint32_t fFix;
    } cases[] = {
        {"psqlodbca.so", kPostgres},
        {"psqlodbcw.so", kPostgres},
        {"PSQLODBC30A.DLL", kPostgres},
        {"PSQLODBC35W.DLL", kPostgres},
        {"C:\\Program Files\\psqlODBC\\bin\\psqlodbc35w.dll", kPostgres},
        {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", kPostgres},
        {"libmaodbc.so", kMaria},
        {"MAODBC.DLL", kMaria},
        {"C:\\Program Files\\MariaDB\\MariaDB ODBC Driver 64-bit\\maodbc.dll", kMaria},
        /* The SQLite driver needs none. */
        {"libsqlite3odbc.so", 0},
        {"SQLITE3ODBC.DLL", 0},
        {"libmaodbcx.so", 0}, /* the MariaDB stem exactly */
        {"fakedrv.so", 0},
        {"", 0},
        {"mypsqlodbc.so", 0},     /* the stem must begin with it */
        {"psqlodbc/other.so", 0}, /* a folder's name does not count */
        {"lib", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OD_WorkaroundsOf(c.name, strlen(c.name) + 1), c.fFix);
    }
    /* A name that fills its field without a terminator is read within it. */
    char szFull[8];
    memcpy(szFull, "psqlodb", 7);
    szFull[7] = 'c';
    EXPECT_EQ(OD_WorkaroundsOf(szFull, sizeof szFull), kPostgres);
}

class PerConnectionTest : public kztest::LoadedTest {
protected:
    SQLHDBC ConnectDriver(const char *pszDsn, const char *pszDriver)
    {
        FakeDM_SetInfo(SQL_DRIVER_NAME, pszDriver);
        FakeDM_SetInfo(SQL_DBMS_NAME, "FakeBase");
        OD_CONNECT_PARAMS p = ConnectParams(pszDsn, "", "", "", 1, 0);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        m_connections.push_back(hdbc);
        return hdbc;
    }

    void TearDown() override
    {
        for (SQLHDBC hdbc : m_connections)
            OD_Disconnect(m_pCtx, hdbc);
        LoadedTest::TearDown();
    }

    /* A 20000-byte text on a new statement of hdbc, read with
       OD_GetLongData: the C type of its reads (SQL_C_CHAR for the
       PostgreSQL driver's narrow text), -99 when the value was not whole. */
    int LongReadCType(SQLHDBC hdbc)
    {
        const std::string value(20000, 'v');
        FakeDM_ResultBegin(1);
        FakeDM_ResultColumn(1, "M", SQL_LONGVARCHAR, 2147483647);
        FakeDM_ResultRow();
        FakeDM_ResultValue(1, value.data(), (SQLLEN)value.size());
        char szSql[] = "SELECT M FROM T";
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        EXPECT_EQ(OD_ExecDirect(m_pCtx, hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
        EXPECT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
        FakeDM_ClearCalls();
        OD_HMEMO hMemo = nullptr;
        SQLRETURN rc = OD_GetLongData(m_pCtx, hstmt, 1, &hMemo);
        int fCType = -99;
        for (const std::string &call : FakeCallsOf("SQLGetData")) {
            const size_t at = call.find(", 1, ");
            fCType = atoi(call.c_str() + at + 5);
        }
        const bool bWhole = rc == SQL_SUCCESS && hMemo != nullptr &&
                            kztest::TakeMemo(hMemo).data == value;
        OD_LibRequete(m_pCtx, hstmt);
        return bWhole ? fCType : -99;
    }

    std::vector<SQLHDBC> m_connections;
};

/* PostgreSQL and SQLite connected on one context, in both orders, with
   MariaDB beside them: each statement reads as its own connection's
   driver needs, whatever connected last, and whatever the context's
   driver name says. */
TEST_F(PerConnectionTest, EachConnectionKeepsItsOwnDriversWorkarounds)
{
    for (int bSqliteFirst = 0; bSqliteFirst < 2; bSqliteFirst++) {
        SCOPED_TRACE(bSqliteFirst ? "SQLite first" : "PostgreSQL first");
        Restart();
        m_connections.clear();
        SQLHDBC hPg = SQL_NULL_HDBC, hLite = SQL_NULL_HDBC;
        if (bSqliteFirst) {
            hLite = ConnectDriver("LITE", "libsqlite3odbc.so");
            hPg = ConnectDriver("PG", "psqlodbcw.so");
        } else {
            hPg = ConnectDriver("PG", "psqlodbcw.so");
            hLite = ConnectDriver("LITE", "libsqlite3odbc.so");
        }
        SQLHDBC hMaria = ConnectDriver("MARIA", "libmaodbc.so");
        EXPECT_EQ(OD_ConnWorkarounds(m_pCtx, hPg), kPostgres);
        EXPECT_EQ(OD_ConnWorkarounds(m_pCtx, hLite), 0u);
        EXPECT_EQ(OD_ConnWorkarounds(m_pCtx, hMaria), kMaria);
        /* The host's field is the last connection's, and decides nothing. */
        EXPECT_STREQ(m_pCtx->szDriverName, "libmaodbc.so");
        strcpy(m_pCtx->szDriverName, "psqlodbca.so");
        for (int round = 0; round < 2; round++) {
            EXPECT_EQ(LongReadCType(hPg), SQL_C_CHAR);
            EXPECT_EQ(LongReadCType(hLite), SQL_C_BINARY);
            EXPECT_EQ(LongReadCType(hMaria), SQL_C_BINARY);
        }
        /* A connection gone takes its workarounds along. */
        EXPECT_EQ(OD_Disconnect(m_pCtx, hPg), SQL_SUCCESS);
        EXPECT_EQ(OD_ConnWorkarounds(m_pCtx, hPg), 0u);
        EXPECT_EQ(LongReadCType(hLite), SQL_C_BINARY);
    }
}

/* A driver that needs no workaround, on a data source without settings,
   costs no entry and no block; one that needs a workaround gets an entry
   without any setting. A driver that does not say its name needs none,
   whatever the context's field still holds. */
TEST_F(PerConnectionTest, EntryOnlyForAWorkaroundOrASetting)
{
    SQLHDBC hLite = ConnectDriver("LITE", "sqlite3odbc.so");
    SQLHDBC hOther = ConnectDriver("OTHER", "fakedrv.so");
    const OD_CONNSETTINGS *pTable = m_pCtx->pConnSettings; /* packed: copied */
    EXPECT_EQ(pTable, nullptr);
    EXPECT_EQ(OD_FindConnSettings(m_pCtx, hLite), nullptr);
    EXPECT_EQ(OD_FindConnSettings(m_pCtx, hOther), nullptr);

    SQLHDBC hPg = ConnectDriver("PG", "PSQLODBC35W.DLL");
    const OD_CONNSETTINGS *pSet = OD_FindConnSettings(m_pCtx, hPg);
    ASSERT_NE(pSet, nullptr);
    EXPECT_EQ(pSet->nQueryTimeout, OD_SETTING_ABSENT);
    EXPECT_EQ(pSet->szCodePage[0], '\0');
    EXPECT_EQ(pSet->fWorkarounds, kPostgres);

    FakeDM_PushRet("SQLGetInfo", SQL_ERROR); /* SQL_DRIVER_NAME, asked first */
    SQLHDBC hMute = ConnectDriver("MUTE", "psqlodbca.so");
    EXPECT_STREQ(m_pCtx->szDriverName, "PSQLODBC35W.DLL");
    EXPECT_EQ(OD_ConnWorkarounds(m_pCtx, hMute), 0u);
    EXPECT_EQ(LongReadCType(hMute), SQL_C_BINARY);
    EXPECT_EQ(LongReadCType(hPg), SQL_C_CHAR);
}

/* The MariaDB session bound follows the MariaDB connection alone: a
   PostgreSQL connection made after it, on a data source with the same
   time-out, sends nothing of the kind. */
TEST_F(PerConnectionTest, SessionTimeOutOnlyOnTheMariaDbConnection)
{
    kztest::WriteSettingsFile("KZODBINS.INI",
                              "[MARIA]\nQUERYTIMEOUT=7\n[PG]\nQUERYTIMEOUT=7\n");
    for (const char *order : {"MP", "PM"}) {
        SCOPED_TRACE(order);
        Restart();
        m_connections.clear();
        for (const char *p = order; *p; p++) {
            FakeDM_ClearCalls();
            const bool bMaria = *p == 'M';
            ConnectDriver(bMaria ? "MARIA" : "PG", bMaria ? "libmaodbc.so" : "psqlodbcw.so");
            const std::vector<std::string> execs = FakeCallsOf("SQLExecDirect");
            EXPECT_EQ(execs.size(), bMaria ? 1u : 0u);
            if (bMaria && execs.size() == 1) {
                EXPECT_NE(execs[0].find("SET SESSION max_statement_time = 7"),
                          std::string::npos);
            }
        }
    }
}

} // namespace
