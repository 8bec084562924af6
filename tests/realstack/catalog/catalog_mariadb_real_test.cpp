/*
** catalog_mariadb_real_test.cpp: the catalog lists through unixODBC and the
** MariaDB driver. As for the other drivers, the shape of each list is
** checked with the values of the table the test made; where the MariaDB
** driver gives answers of its own (its wide character types, the length of
** a LONGBLOB), those are pinned here.
*/
#include <stdlib.h>
#include <string.h>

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

std::string Field(const std::string &padded)
{
    size_t end = padded.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : padded.substr(0, end + 1);
}

class CatalogMariaDbTest : public kztest::LoadedContextTest<kztest::RealStackMariaDbTest> {
protected:
    void SetUpSession() override
    {
        ASSERT_TRUE(kztest::MariaDbExec(
            "DROP VIEW IF EXISTS kz_orders_v; DROP TABLE IF EXISTS kz_orders;"
            "CREATE TABLE kz_orders (id INTEGER NOT NULL, label VARCHAR(40),"
            " price DECIMAL(10,2), photo LONGBLOB, note TEXT);"
            "CREATE VIEW kz_orders_v AS SELECT id, label FROM kz_orders;"));
        ASSERT_EQ(Connect(kztest::MariaDbConnectParams()), SQL_SUCCESS);
    }
    void TearDown() override
    {
        LoadedContextTest::TearDown();
        if (kztest::HaveMariaDb())
            kztest::MariaDbExec(
                "DROP VIEW IF EXISTS kz_orders_v; DROP TABLE IF EXISTS kz_orders;");
    }

    std::string Columns(const char *szTable, short bFormatted, short bDetailed, SQLRETURN *pRc)
    {
        std::vector<char> table(szTable, szTable + strlen(szTable) + 1);
        char *pszList = nullptr;
        *pRc = OD_GetColonnes(ctx(), dbc(), table.data(), bFormatted, &pszList, bDetailed);
        HostBlock list(pszList);
        EXPECT_TRUE(list.IsHostBlock());
        return list.text();
    }
};

TEST_F(CatalogMariaDbTest, DataSourceListNamesTheServer)
{
    HostBlock list(OD_pszListeBase(ctx(), "|"));
    ASSERT_TRUE(list.IsHostBlock());
    std::vector<std::string> names = Split(list.text(), "|");
    EXPECT_NE(std::find(names.begin(), names.end(), kztest::kMariaDbDsn), names.end())
        << list.text();
}

TEST_F(CatalogMariaDbTest, TableListsShortAndLong)
{
    HostBlock shortForm(OD_pszListeTable(ctx(), dbc(), 0, 0));
    ASSERT_TRUE(shortForm.IsHostBlock());
    std::vector<std::string> names = Split(shortForm.text(), "\r\n");
    EXPECT_NE(std::find(names.begin(), names.end(), "kz_orders"), names.end())
        << shortForm.text();
    EXPECT_NE(std::find(names.begin(), names.end(), "kz_orders_v"), names.end())
        << shortForm.text();

    /* The database is the qualifier; MariaDB has no owners. */
    HostBlock longForm(OD_pszListeTable(ctx(), dbc(), 1, 1));
    bool bTable = false, bView = false;
    for (const std::string &line : Split(longForm.text(), "\r\n")) {
        std::vector<std::string> f = Split(line, "\t");
        ASSERT_EQ(f.size(), 4u) << line;
        if (f[0] == "kz_orders") {
            bTable = f[3] == "TABLE";
            EXPECT_EQ(f[1], kztest::MariaDb().database) << line;
        }
        if (f[0] == "kz_orders_v")
            bView = f[3] == "VIEW";
    }
    EXPECT_TRUE(bTable && bView) << longForm.text();
}

/* The fields of every detailed row, trailing blanks of the padded ones
   removed. */
std::vector<std::vector<std::string>> DetailedRows(const std::string &text)
{
    std::vector<std::vector<std::string>> rows;
    for (const std::string &line : Split(text, "\r\n")) {
        std::vector<std::string> f = Split(line, "\t");
        EXPECT_EQ(f.size(), 9u) << line;
        if (f.size() != 9)
            continue;
        EXPECT_EQ(f[0].size(), 30u) << line;
        EXPECT_EQ(f[2].size(), 15u) << line;
        EXPECT_EQ(f[3].size(), 15u) << line;
        for (std::string &field : f)
            field = Field(field);
        rows.push_back(f);
    }
    return rows;
}

/* What the driver answers alike under every reading of its NULLs and wide
   types: lengths in bytes of utf8mb4 (four per character), the LONGBLOB's
   2^32 - 1 in a signed 32-bit LENGTH and PRECISION, DECIMAL(10,2) whole. */
TEST_F(CatalogMariaDbTest, ColumnListPlainAndDetailed)
{
    SQLRETURN rc = SQL_ERROR;
    EXPECT_EQ(Columns("kz_orders", 0, 0, &rc), "id\r\nlabel\r\nprice\r\nphoto\r\nnote");
    EXPECT_EQ(rc, SQL_SUCCESS);

    std::string text = Columns("kz_orders", 1, 1, &rc);
    EXPECT_EQ(rc, SQL_SUCCESS);
    std::vector<std::vector<std::string>> rows = DetailedRows(text);
    ASSERT_EQ(rows.size(), 5u) << text;
    const std::vector<std::string> id = {"id", "N", "12", "4", "INT", "10", "10", "0", "1"};
    EXPECT_EQ(rows[0], id);
    const std::vector<std::string> price = {"price", "N",  "11", "12", "DECIMAL",
                                            "10",    "10", "2",  "2"};
    EXPECT_EQ(rows[2], price);
    /* label, photo, note: name, letter, length, type name, precision,
       nullable. */
    struct Expected {
        size_t row;
        const char *name, *letter, *length, *typeName, *precision;
    };
    const Expected others[] = {
        {1, "label", "T", "160", "VARCHAR", "40"},
        {3, "photo", "N", "-1", "LONGBLOB", "-1"},
        {4, "note", "T", "262140", "TEXT", "65535"},
    };
    for (const Expected &e : others) {
        const std::vector<std::string> &f = rows[e.row];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(f[0], e.name);
        EXPECT_EQ(f[1], e.letter);
        EXPECT_EQ(f[3], e.length);
        EXPECT_EQ(f[4], e.typeName);
        EXPECT_EQ(f[6], e.precision);
        EXPECT_EQ(f[8], "2");
    }
    EXPECT_EQ(rows[1][7], ""); /* a "T" column shows no scale */
    EXPECT_EQ(rows[4][7], "");
    EXPECT_EQ(rows[3][2], "4"); /* LONGBLOB is SQL_LONGVARBINARY */
}

/* The driver describes VARCHAR and TEXT columns as SQL_WVARCHAR (-9) and
   SQL_WLONGVARCHAR (-10), and gives NULL for the radix of every non-number
   and the scale of a LONGBLOB. The host knows the ODBC 2 types only: the
   wide ones count as their narrow twins, and a NULL is an empty field. */
TEST_F(CatalogMariaDbTest, WideTypesCountAsNarrowAndNullsStayEmpty)
{
    SQLRETURN rc = SQL_ERROR;
    std::string text = Columns("kz_orders", 1, 1, &rc);
    std::vector<std::vector<std::string>> rows = DetailedRows(text);
    ASSERT_EQ(rows.size(), 5u) << text;
    EXPECT_EQ(rows[1][2], "20") << "VARCHAR";
    EXPECT_EQ(rows[4][2], "7") << "TEXT";
    EXPECT_EQ(rows[1][5], "") << "radix of VARCHAR";
    EXPECT_EQ(rows[3][5], "") << "radix of LONGBLOB";
    EXPECT_EQ(rows[3][7], "") << "scale of LONGBLOB";
    EXPECT_EQ(rows[4][5], "") << "radix of TEXT";
}

TEST_F(CatalogMariaDbTest, TypeListOfTheDriver)
{
    HostBlock list(OD_pszTypeBase(ctx(), dbc()));
    ASSERT_TRUE(list.IsHostBlock());
    std::string text = list.text();
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    std::vector<std::string> lines = Split(text, "\r\n");
    lines.pop_back();
    std::set<std::string> rows(lines.begin(), lines.end());
    const char *const narrow[] = {"LONGBLOB\t4", "INTEGER\t12",  "DECIMAL\t11",
                                  "VARCHAR\t20", "DATETIME\t19", "TEXT\t7"};
    for (const char *row : narrow)
        EXPECT_EQ(rows.count(row), 1u) << row << " in\n" << text;
}

TEST_F(CatalogMariaDbTest, TypeListGivesWideTypesTheirNarrowNumbers)
{
    HostBlock list(OD_pszTypeBase(ctx(), dbc()));
    ASSERT_TRUE(list.IsHostBlock());
    std::string text = list.text();
    std::vector<std::string> lines = Split(text, "\r\n");
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    ASSERT_FALSE(lines.empty());
    /* The wide twins of CHAR, VARCHAR and LONG VARCHAR, listed last by the
       driver, come out as the narrow numbers too: nothing below 1. */
    for (const std::string &line : lines) {
        int n = atoi(line.substr(line.rfind('\t') + 1).c_str());
        EXPECT_TRUE(n >= 1 && n <= 20) << line;
    }
}

} // namespace
