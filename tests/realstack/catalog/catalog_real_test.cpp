/*
** catalog_real_test.cpp: the catalog lists through unixODBC and real
** drivers (SQLite always, PostgreSQL when a server is configured). The
** drivers' own texts differ from one release to the next, so these tests
** check the shape of each list and the values the test itself created.
*/
#include <ctype.h>
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/listblock.h"
#include "driver/od_context.h"
#include "realstack/realstack.h"

using kztest::HostBlock;
using kztest::Split;

namespace {

bool Contains(const std::vector<std::string> &v, const std::string &s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

/* One row of the long table form: name, qualifier, owner, type. */
struct TableRow {
    std::string name, qualifier, owner, type;
};

std::vector<TableRow> LongTableRows(const std::string &text)
{
    std::vector<TableRow> rows;
    for (const std::string &line : Split(text, "\r\n")) {
        std::vector<std::string> f = Split(line, "\t");
        EXPECT_EQ(f.size(), 4u) << "row: " << line;
        if (f.size() == 4)
            rows.push_back({f[0], f[1], f[2], f[3]});
    }
    return rows;
}

/* Checks a formatted column row field by field and returns its fields. */
std::vector<std::string> CheckFormattedRow(const std::string &row, bool bDetailed)
{
    std::vector<std::string> f = Split(row, "\t");
    EXPECT_EQ(f.size(), bDetailed ? 9u : 4u) << "row: " << row;
    if (f.size() < 4)
        return f;
    EXPECT_EQ(f[0].size(), 30u) << row;
    EXPECT_TRUE(f[1] == "N" || f[1] == "T") << row;
    EXPECT_EQ(f[2].size(), 15u) << row;
    EXPECT_EQ(f[3].size(), 15u) << row;
    if (bDetailed && f.size() == 9) {
        EXPECT_TRUE(f[8] == "1" || f[8] == "2") << row;
    }
    return f;
}

std::string Field(const std::string &padded)
{
    size_t end = padded.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : padded.substr(0, end + 1);
}

/* The rows of a type list: every row ends in "\r\n" and is a name, a tab
   and a number. Returns name -> number. */
std::vector<std::pair<std::string, int>> TypeRows(const std::string &text)
{
    std::vector<std::pair<std::string, int>> rows;
    EXPECT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() >= 2 ? text.size() - 2 : 0), "\r\n");
    std::vector<std::string> lines = Split(text, "\r\n");
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    for (const std::string &line : lines) {
        size_t tab = line.rfind('\t');
        EXPECT_NE(tab, std::string::npos) << line;
        if (tab == std::string::npos)
            continue;
        std::string number = line.substr(tab + 1);
        char *pEnd = nullptr;
        long n = strtol(number.c_str(), &pEnd, 10);
        EXPECT_TRUE(!number.empty() && *pEnd == '\0') << line;
        rows.emplace_back(line.substr(0, tab), (int)n);
    }
    return rows;
}

/* The driver's type list: every row named, an integer (12) and a varchar
   (20) type among them, and no number out of range. */
void ExpectTypeListOfTheDriver(OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    HostBlock list(OD_pszTypeBase(pCtx, hdbc));
    ASSERT_TRUE(list.IsHostBlock());
    std::set<int> numbers;
    for (const auto &row : TypeRows(list.text())) {
        EXPECT_FALSE(row.first.empty());
        numbers.insert(row.second);
    }
    EXPECT_EQ(numbers.count(12), 1u) << list.text(); /* an integer type */
    EXPECT_EQ(numbers.count(20), 1u) << list.text(); /* a varchar type */
    for (int n : numbers)
        EXPECT_TRUE(n >= -20 && n <= 120) << n;
}

class CatalogSqliteTest : public kztest::LoadedContextTest<kztest::RealStackTest> {
protected:
    void SetUpSession() override
    {
        ASSERT_TRUE(
            kztest::SqliteExec("CREATE TABLE kz_orders (id INTEGER NOT NULL, label VARCHAR(40),"
                               " price NUMERIC(10,2), photo BLOB);"
                               "CREATE VIEW kz_orders_v AS SELECT id, label FROM kz_orders;"));
        ASSERT_TRUE(Open(kztest::SqliteConnectParams()));
    }
};

TEST_F(CatalogSqliteTest, DataSourceListNamesTheFixtureSources)
{
    HostBlock list(OD_pszListeBase(ctx(), "|"));
    ASSERT_TRUE(list.IsHostBlock());
    std::vector<std::string> names = Split(list.text(), "|");
    EXPECT_TRUE(Contains(names, kztest::kSqliteDsn)) << list.text();
    if (kztest::HavePostgres()) {
        EXPECT_TRUE(Contains(names, kztest::kPgDsn)) << list.text();
    }
    EXPECT_EQ(SQLRETURN(ctx()->nLastRet), SQL_NO_DATA_FOUND);
}

TEST_F(CatalogSqliteTest, TableListsShortLongAndFiltered)
{
    HostBlock shortForm(OD_pszListeTable(ctx(), dbc(), 0, 0));
    ASSERT_TRUE(shortForm.IsHostBlock());
    std::vector<std::string> names = Split(shortForm.text(), "\r\n");
    EXPECT_TRUE(Contains(names, "kz_orders")) << shortForm.text();
    EXPECT_TRUE(Contains(names, "kz_orders_v")) << shortForm.text();
    EXPECT_EQ(SQLRETURN(ctx()->nLastRet), SQL_SUCCESS); /* the drop */

    HostBlock longForm(OD_pszListeTable(ctx(), dbc(), 1, 1));
    ASSERT_TRUE(longForm.IsHostBlock());
    std::vector<TableRow> rows = LongTableRows(longForm.text());
    std::set<std::string> seen;
    for (const TableRow &row : rows) {
        EXPECT_TRUE(row.type == "TABLE" || row.type == "VIEW") << row.name;
        seen.insert(row.name + "/" + row.type);
    }
    EXPECT_EQ(seen.count("kz_orders/TABLE"), 1u) << longForm.text();
    EXPECT_EQ(seen.count("kz_orders_v/VIEW"), 1u) << longForm.text();
}

TEST_F(CatalogSqliteTest, ColumnListsPlainAndDetailed)
{
    char szTable[] = "kz_orders";
    char *pszList = nullptr;
    SQLRETURN rc = OD_GetColonnes(ctx(), dbc(), szTable, 0, &pszList, 0);
    HostBlock plain(pszList);
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_EQ(plain.text(), "id\r\nlabel\r\nprice\r\nphoto");

    pszList = nullptr;
    rc = OD_GetColonnes(ctx(), dbc(), szTable, 1, &pszList, 1);
    HostBlock detailed(pszList);
    EXPECT_EQ(rc, SQL_SUCCESS);
    std::vector<std::string> rows = Split(detailed.text(), "\r\n");
    ASSERT_EQ(rows.size(), 4u) << detailed.text();
    std::vector<std::string> id = CheckFormattedRow(rows[0], true);
    std::vector<std::string> label = CheckFormattedRow(rows[1], true);
    ASSERT_EQ(id.size(), 9u);
    ASSERT_EQ(label.size(), 9u);
    EXPECT_EQ(Field(id[0]), "id");
    EXPECT_EQ(id[1], "N");
    EXPECT_EQ(Field(id[2]), "12"); /* SQL_INTEGER + 8 */
    EXPECT_EQ(id[8], "1");         /* NOT NULL */
    EXPECT_EQ(Field(label[0]), "label");
    EXPECT_EQ(label[1], "T");
    EXPECT_EQ(label[7], ""); /* no scale for a text column */
    EXPECT_EQ(label[8], "2");
}

TEST_F(CatalogSqliteTest, ColumnListOfEveryTable)
{
    char szTable[] = "";
    char *pszList = nullptr;
    SQLRETURN rc = OD_GetColonnes(ctx(), dbc(), szTable, 0, &pszList, 0);
    HostBlock all(pszList);
    EXPECT_EQ(rc, SQL_SUCCESS);
    std::vector<std::string> names = Split(all.text(), "\r\n");
    /* The table's four columns and the view's two. */
    EXPECT_EQ(std::count(names.begin(), names.end(), "id"), 2) << all.text();
    EXPECT_TRUE(Contains(names, "photo")) << all.text();
}

TEST_F(CatalogSqliteTest, TypeListOfTheDriver)
{
    ExpectTypeListOfTheDriver(ctx(), dbc());
}

/* Neither Oracle nor SQL Server: the locking export runs the empty text
   and hands back whatever the driver made of it. */
TEST_F(CatalogSqliteTest, LockOnOtherServerKindRunsTheEmptyText)
{
    ASSERT_EQ(short(ctx()->nServerKind), OD_SERVER_OTHER);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = OD_ExecDirectLock(ctx(), dbc(), &hstmt, "kz_orders", 1);
    ASSERT_NE(hstmt, nullptr);
    EXPECT_EQ(SQLRETURN(ctx()->nLastRet), rc);
    EXPECT_EQ(OD_LibRequete(ctx(), hstmt), SQL_SUCCESS);
}

class CatalogPgTest : public kztest::LoadedContextTest<kztest::RealStackPgTest> {
protected:
    void SetUpSession() override
    {
        ASSERT_TRUE(
            kztest::PgExec("DROP VIEW IF EXISTS kz_orders_v; DROP TABLE IF EXISTS kz_orders;"
                           "CREATE TABLE kz_orders (id INTEGER NOT NULL, label VARCHAR(40),"
                           " price NUMERIC(10,2), photo BYTEA);"
                           "CREATE VIEW kz_orders_v AS SELECT id, label FROM kz_orders;"));
        ASSERT_TRUE(Open(kztest::PgConnectParams()));
    }
    void TearDown() override
    {
        LoadedContextTest::TearDown();
        if (kztest::HavePostgres())
            kztest::PgExec("DROP VIEW IF EXISTS kz_orders_v; DROP TABLE IF EXISTS kz_orders;");
    }
};

TEST_F(CatalogPgTest, TableListsShortLongAndFiltered)
{
    HostBlock shortForm(OD_pszListeTable(ctx(), dbc(), 0, 0));
    ASSERT_TRUE(shortForm.IsHostBlock());
    std::vector<std::string> names = Split(shortForm.text(), "\r\n");
    EXPECT_TRUE(Contains(names, "kz_orders")) << shortForm.text();
    EXPECT_TRUE(Contains(names, "kz_orders_v")) << shortForm.text();

    HostBlock longForm(OD_pszListeTable(ctx(), dbc(), 1, 1));
    bool bTable = false, bView = false;
    for (const TableRow &row : LongTableRows(longForm.text())) {
        EXPECT_TRUE(row.type == "TABLE" || row.type == "VIEW") << row.name;
        if (row.name == "kz_orders") {
            bTable = row.type == "TABLE";
            EXPECT_EQ(row.owner, "public");
        }
        if (row.name == "kz_orders_v")
            bView = row.type == "VIEW";
    }
    EXPECT_TRUE(bTable && bView) << longForm.text();
}

TEST_F(CatalogPgTest, ColumnListWithOwnerAndTable)
{
    char szTable[] = "public.kz_orders";
    char *pszList = nullptr;
    SQLRETURN rc = OD_GetColonnes(ctx(), dbc(), szTable, 0, &pszList, 0);
    HostBlock plain(pszList);
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_STREQ(szTable, "public"); /* split at the dot, in place */
    EXPECT_EQ(plain.text(), "id\r\nlabel\r\nprice\r\nphoto");

    char szTable2[] = "kz_orders";
    pszList = nullptr;
    rc = OD_GetColonnes(ctx(), dbc(), szTable2, 1, &pszList, 1);
    HostBlock detailed(pszList);
    EXPECT_EQ(rc, SQL_SUCCESS);
    std::vector<std::string> rows = Split(detailed.text(), "\r\n");
    ASSERT_EQ(rows.size(), 4u) << detailed.text();
    std::vector<std::string> id = CheckFormattedRow(rows[0], true);
    std::vector<std::string> price = CheckFormattedRow(rows[2], true);
    std::vector<std::string> photo = CheckFormattedRow(rows[3], true);
    ASSERT_EQ(id.size(), 9u);
    ASSERT_EQ(price.size(), 9u);
    ASSERT_EQ(photo.size(), 9u);
    EXPECT_EQ(id[1], "N");
    EXPECT_EQ(Field(id[2]), "12");
    EXPECT_EQ(id[8], "1");
    EXPECT_EQ(price[1], "N");
    EXPECT_EQ(price[7], "2");  /* NUMERIC(10,2): the scale shows */
    EXPECT_EQ(price[6], "10"); /* and the precision */
    EXPECT_EQ(photo[1], "N");  /* binary counts as "N" */
    /* The driver gives no radix for varchar and bytea and no scale for
       bytea (NULL): empty fields, not 0 and not the row before's values. */
    std::vector<std::string> label = CheckFormattedRow(rows[1], true);
    ASSERT_EQ(label.size(), 9u);
    EXPECT_EQ(label[5], "") << rows[1];
    EXPECT_EQ(photo[5], "") << rows[3];
    EXPECT_EQ(photo[7], "") << rows[3];
    EXPECT_EQ(id[5], "10");
    EXPECT_EQ(id[7], "0");
}

/* A connection whose server end has gone: every list fails, and the host
   is told so rather than handed an empty list with SQL_SUCCESS. (The
   driver keeps the failure's record on the catalog statement, which goes
   with the drop: OD_bInfoGene on the connection finds none here.) */
/* The driver puts the failure on the list's own statement, which the list
   drops: the host still reads it, through the connection. */
static void ExpectLostConnectionDiagnostic(OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    char szState[6] = "", szMsg[512] = "";
    EXPECT_EQ(OD_bInfoGene(pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg), 1);
    EXPECT_STRNE(szState, "00000");
    EXPECT_STRNE(szMsg, "");
    printf("lost connection: [%s] %s\n", szState, szMsg);
}

TEST_F(CatalogPgTest, ListsOnALostConnectionReportTheFailure)
{
    OD_CONTEXT *pCtx = ctx();
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    char szSql[] = "SELECT pg_backend_pid()";
    ASSERT_EQ(OD_ExecDirect(pCtx, dbc(), &hstmt, szSql, nullptr), SQL_SUCCESS);
    short bError = 0;
    char szPid[32] = "";
    ASSERT_EQ(OD_Fetch(pCtx, hstmt, &bError), SQL_SUCCESS);
    ASSERT_TRUE(OD_Succeeded(OD_GetData(pCtx, hstmt, 1, szPid, sizeof szPid)));
    OD_LibRequete(pCtx, hstmt);
    ASSERT_TRUE(kztest::PgExec(std::string("SELECT pg_terminate_backend(") + szPid + ")"));

    char szTable[] = "kz_orders";
    char *pszList = nullptr;
    SQLRETURN rc = OD_GetColonnes(pCtx, dbc(), szTable, 1, &pszList, 1);
    HostBlock columns(pszList);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(SQLRETURN(pCtx->nLastRet), SQL_ERROR);
    ASSERT_TRUE(columns.IsHostBlock());
    EXPECT_EQ(columns.text(), "");
    ExpectLostConnectionDiagnostic(pCtx, dbc());

    HostBlock tables(OD_pszListeTable(pCtx, dbc(), 1, 0));
    ASSERT_TRUE(tables.IsHostBlock());
    EXPECT_EQ(tables.text(), "");
    EXPECT_EQ(SQLRETURN(pCtx->nLastRet), SQL_ERROR);
    ExpectLostConnectionDiagnostic(pCtx, dbc());

    HostBlock types(OD_pszTypeBase(pCtx, dbc()));
    ASSERT_TRUE(types.IsHostBlock());
    EXPECT_EQ(types.text(), "");
    EXPECT_EQ(SQLRETURN(pCtx->nLastRet), SQL_ERROR);
    ExpectLostConnectionDiagnostic(pCtx, dbc());
}

TEST_F(CatalogPgTest, TypeListOfTheDriver)
{
    ExpectTypeListOfTheDriver(ctx(), dbc());
}

} // namespace
