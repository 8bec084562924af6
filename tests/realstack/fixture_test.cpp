/*
** fixture_test.cpp: the real-stack fixture itself. Its data sources are
** known to the system's Driver Manager, lead to the databases that the
** command-line clients prepare, and PostgreSQL checks the password.
*/
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/od_context.h"
#include "realstack/realstack.h"

namespace {

/* One environment and connection of the Driver Manager, used through the
   context's slots so that nothing but the fixture is under test here. */
class RawConnection {
public:
    explicit RawConnection(OD_CONTEXT *pCtx) : m_pCtx(pCtx)
    {
        m_pCtx->pfnSQLAllocEnv(&m_hEnv);
        m_pCtx->pfnSQLAllocConnect(m_hEnv, &m_hDbc);
    }
    ~RawConnection()
    {
        if (m_bConnected)
            m_pCtx->pfnSQLDisconnect(m_hDbc);
        m_pCtx->pfnSQLFreeConnect(m_hDbc);
        m_pCtx->pfnSQLFreeEnv(m_hEnv);
    }
    SQLRETURN Connect(const OD_CONNECT_PARAMS &params)
    {
        SQLRETURN rc = m_pCtx->pfnSQLConnect(m_hDbc, (SQLCHAR *)params.szDataSource, SQL_NTS,
                                             (SQLCHAR *)params.szUser, SQL_NTS,
                                             (SQLCHAR *)params.szPassword, SQL_NTS);
        m_bConnected = OD_Succeeded(rc);
        return rc;
    }
    std::vector<std::string> DataSources()
    {
        std::vector<std::string> names;
        SQLCHAR szName[64], szDesc[256];
        SQLSMALLINT cbName, cbDesc;
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        while (
            OD_Succeeded(m_pCtx->pfnSQLDataSources(m_hEnv, direction, szName, sizeof szName,
                                                   &cbName, szDesc, sizeof szDesc, &cbDesc))) {
            names.emplace_back(reinterpret_cast<char *>(szName));
            direction = SQL_FETCH_NEXT;
        }
        return names;
    }
    /* The first column of the first row, as text. */
    std::string FirstValue(const char *szSql)
    {
        SQLHSTMT hStmt = SQL_NULL_HSTMT;
        std::string value = "<no row>";
        if (!OD_Succeeded(m_pCtx->pfnSQLAllocStmt(m_hDbc, &hStmt)))
            return "<no statement>";
        if (OD_Succeeded(m_pCtx->pfnSQLExecDirect(hStmt, (SQLCHAR *)szSql, SQL_NTS)) &&
            OD_Succeeded(m_pCtx->pfnSQLFetch(hStmt))) {
            char buf[256] = "";
            SQLLEN cb = 0;
            if (OD_Succeeded(m_pCtx->pfnSQLGetData(hStmt, 1, SQL_C_CHAR, buf, sizeof buf, &cb)))
                value = buf;
        }
        m_pCtx->pfnSQLFreeStmt(hStmt, SQL_DROP);
        return value;
    }

private:
    OD_CONTEXT *m_pCtx;
    SQLHENV m_hEnv = SQL_NULL_HENV;
    SQLHDBC m_hDbc = SQL_NULL_HDBC;
    bool m_bConnected = false;
};

/* A loaded Driver Manager whose slots RawConnection uses. */
using FixtureTest = kztest::LoadedContextTest<kztest::RealStackTest>;
using FixturePgTest = kztest::LoadedContextTest<kztest::RealStackPgTest>;

TEST_F(FixtureTest, EnvironmentPointsAtTheStackFolder)
{
    const std::string &dir = kztest::Dir();
    EXPECT_EQ(std::string(getenv("ODBCSYSINI")), dir);
    EXPECT_EQ(std::string(getenv("ODBCINI")), dir + "/odbc.ini");
    EXPECT_EQ(std::string(getenv("KZODB_WINDIR")), dir);
}

/* True when the context's Driver Manager is iODBC: the library its
   SQLDataSources comes from. */
static bool BoundToIodbc(const OD_CONTEXT *pCtx)
{
    Dl_info info = {};
    SQLRETURN(SQL_API * pfn)
    (SQLHENV, SQLUSMALLINT, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *, SQLCHAR *, SQLSMALLINT,
     SQLSMALLINT *) = pCtx->pfnSQLDataSources;
    return dladdr(reinterpret_cast<void *>(pfn), &info) != 0 && info.dli_fname != nullptr &&
           strstr(info.dli_fname, "libiodbc") != nullptr;
}

TEST_F(FixtureTest, DataSourcesAreTheFixturesOwn)
{
    RawConnection conn(ctx());
    std::vector<std::string> expected = {kztest::kSqliteDsn, kztest::kSqliteBraceDsn};
    /* iODBC lists only the keys of "[ODBC Data Sources]", and no key there
       can hold "=": it connects to kz=sqlite by name but never lists it. */
    if (!BoundToIodbc(ctx()))
        expected.push_back(kztest::kSqliteEqDsn);
    if (kztest::HavePostgres()) {
        expected.push_back(kztest::kPgDsn);
        expected.push_back(kztest::kPgUnicodeDsn);
        expected.push_back(kztest::kPgBraceDsn);
    }
    if (kztest::HaveMariaDb())
        expected.push_back(kztest::kMariaDbDsn);
    /* unixODBC gives them in the order of odbc.ini, iODBC in its own. */
    std::vector<std::string> names = conn.DataSources();
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

TEST_F(FixtureTest, SqliteClientAndDataSourceShareTheDatabase)
{
    ASSERT_TRUE(
        kztest::SqliteExec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('fixture');"));
    RawConnection conn(ctx());
    ASSERT_EQ(conn.Connect(kztest::SqliteConnectParams()), SQL_SUCCESS);
    EXPECT_EQ(conn.FirstValue("SELECT v FROM t"), "fixture");
}

TEST_F(FixtureTest, EachTestStartsWithoutDatabaseOrSettings)
{
    std::string output;
    ASSERT_TRUE(kztest::SqliteExec("SELECT count(*) FROM sqlite_master;", &output));
    EXPECT_EQ(output, "0\n");
    kztest::WriteSettingsFile("KZODBINS.INI", "[kzsqlite]\nOLDDATEFORMAT=O\n");
    EXPECT_EQ(access((kztest::Dir() + "/KZODBINS.INI").c_str(), R_OK), 0);
}

TEST_F(FixturePgTest, ServerTakesTheTestRoleAndRefusesAWrongPassword)
{
    ASSERT_TRUE(kztest::PgExec("DROP TABLE IF EXISTS kzrs_fixture; "
                               "CREATE TABLE kzrs_fixture (v text); "
                               "INSERT INTO kzrs_fixture VALUES ('pg fixture');"));
    {
        RawConnection conn(ctx());
        ASSERT_EQ(conn.Connect(kztest::PgConnectParams()), SQL_SUCCESS);
        EXPECT_EQ(conn.FirstValue("SELECT v FROM kzrs_fixture"), "pg fixture");
    }
    OD_CONNECT_PARAMS wrong = kztest::PgConnectParams();
    wrong.szPassword[0] ^= 1;
    RawConnection conn(ctx());
    EXPECT_EQ(conn.Connect(wrong), SQL_ERROR);
    EXPECT_TRUE(kztest::PgExec("DROP TABLE kzrs_fixture;"));
}

} // namespace
