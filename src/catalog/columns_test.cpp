/*
** columns_test.cpp: OD_GetColonnes against the scripted Driver Manager:
** plain, formatted and detailed rows byte for byte, the splitting of the
** host's owner.table text, the calls made and the codes returned.
*/
#include <string.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/blockfault.h"
#include "common/fake_context.h"
#include "common/listblock.h"

using kztest::HostBlock;
using kztest::Split;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

/* One row of the SQLColumns result (ODBC 2.x columns 4 to 11); nullptr
   is NULL. */
struct ColumnSpec {
    const char *pszName;
    const char *pszDataType;
    const char *pszTypeName;
    const char *pszPrecision;
    const char *pszLength;
    const char *pszScale;
    const char *pszRadix;
    const char *pszNullable;
};

void ColumnsResult(const std::vector<ColumnSpec> &rows)
{
    static const char *const kNames[12] = {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME",
                                           "COLUMN_NAME",     "DATA_TYPE",   "TYPE_NAME",
                                           "PRECISION",       "LENGTH",      "SCALE",
                                           "RADIX",           "NULLABLE",    "REMARKS"};
    FakeDM_ResultBegin(12);
    for (int i = 0; i < 12; i++)
        FakeDM_ResultColumn(i + 1, kNames[i], SQL_VARCHAR, 128);
    for (const ColumnSpec &r : rows) {
        FakeDM_ResultRow();
        const char *const apsz[12] = {"DB",           "SALES",       "T",
                                      r.pszName,      r.pszDataType, r.pszTypeName,
                                      r.pszPrecision, r.pszLength,   r.pszScale,
                                      r.pszRadix,     r.pszNullable, "remark"};
        for (int i = 0; i < 12; i++)
            FakeDM_ResultValue(i + 1, apsz[i], apsz[i] ? SQL_NTS : SQL_NULL_DATA);
    }
}

std::string Pad(std::string s, size_t n)
{
    if (s.size() < n)
        s.append(n - s.size(), ' ');
    return s;
}

const ColumnSpec kId = {"ID", "4", "INTEGER", "10", "4", "0", "10", "0"};
const ColumnSpec kName = {"NAME", "12", "  VARCHAR  ", "40", "40", nullptr, nullptr, "1"};
const ColumnSpec kPhoto = {"PHOTO", "-3", "VARBINARY", "255", "255", "3", nullptr, "2"};

/* The detailed row of the ID INTEGER example, written out. */
const std::string kIdDetailed =
    "ID                            \tN\t12             \t4              "
    "\tINTEGER\t10\t10\t0\t1";

class ColumnListTest : public kztest::ConnectedTest {
protected:
    /* Runs the export on a copy of szTable; the list goes to *pList. */
    SQLRETURN Columns(const char *pszTable, short bFormatted, short bDetailed, HostBlock *pList)
    {
        strcpy(m_szTable, pszTable);
        char *pszList = reinterpret_cast<char *>(0x1);
        SQLRETURN rc = OD_GetColonnes(m_pCtx, m_hdbc, m_szTable, bFormatted, &pszList,
                                      bDetailed);
        EXPECT_EQ(LastRet(), rc);
        EXPECT_NE(pszList, reinterpret_cast<char *>(0x1)) << "no list handed out";
        pList->Reset(pszList != reinterpret_cast<char *>(0x1) ? pszList : nullptr);
        return rc;
    }

    char m_szTable[64];
};

std::vector<std::string> BindCalls(bool bDetailed)
{
    std::vector<std::string> v = {"SQLBindCol(stmt1, 4, 1, &, 30, &)",
                                  "SQLBindCol(stmt1, 5, 5, &, 0, &)"};
    if (bDetailed) {
        v.push_back("SQLBindCol(stmt1, 6, 1, &, 128, &)");
        v.push_back("SQLBindCol(stmt1, 7, 4, &, 0, &)");
    }
    v.push_back("SQLBindCol(stmt1, 8, 4, &, 0, &)");
    if (bDetailed) {
        v.push_back("SQLBindCol(stmt1, 9, 5, &, 0, &)");
        v.push_back("SQLBindCol(stmt1, 10, 5, &, 0, &)");
        v.push_back("SQLBindCol(stmt1, 11, 5, &, 0, &)");
    }
    return v;
}

TEST_F(ColumnListTest, DetailedRowsByteForByte)
{
    ColumnsResult({kId, kName, kPhoto});
    HostBlock list;
    EXPECT_EQ(Columns("T", 1, 1, &list), SQL_SUCCESS);
    /* VARCHAR: "T", 20, the type name without its blanks, no scale, and
       a NULL radix as an empty field. VARBINARY: "N", 5, its scale shown,
       its NULL radix empty. */
    EXPECT_EQ(list.text(),
              kIdDetailed + "\r\n" +
                  "NAME                          \tT\t20             \t40             "
                  "\tVARCHAR\t\t40\t\t2\r\n"
                  "PHOTO                         \tN\t5              \t255            "
                  "\tVARBINARY\t\t255\t3\t2");

    std::vector<std::string> expected = {
        "SQLAllocStmt(dbc1, &)", "SQLColumns(stmt1, null, 0, null, 0, \"T\", -3, null, 0)"};
    for (const std::string &b : BindCalls(true))
        expected.push_back(b);
    for (int i = 0; i < 4; i++)
        expected.push_back("SQLFetch(stmt1)");
    expected.push_back("SQLFreeStmt(stmt1, 1)");
    EXPECT_THAT(FakeCalls(), ElementsAreArray(expected));
}

/* A column that cannot be bound would list every row with that field
   empty or 0: the binding's code ends the list before any fetch. */
TEST_F(ColumnListTest, FailedColumnBindingEndsTheListWithItsCode)
{
    for (int nBind = 1; nBind <= 8; nBind++) {
        SCOPED_TRACE(nBind);
        FakeDM_ClearCalls();
        FakeDM_FailAt("SQLBindCol", nBind, SQL_INVALID_HANDLE);
        ColumnsResult({kId});
        HostBlock list;
        EXPECT_EQ(Columns("T", 1, 1, &list), SQL_INVALID_HANDLE);
        EXPECT_EQ(list.text(), "");
        EXPECT_EQ(FakeCallsOf("SQLBindCol").size(), (size_t)nBind);
        EXPECT_TRUE(FakeCallsOf("SQLFetch").empty());
        EXPECT_EQ(FakeLastCall().rfind("SQLFreeStmt(stmt", 0), 0u) << "not dropped";
    }
}

TEST_F(ColumnListTest, FormattedRowsWithoutDetail)
{
    ColumnsResult({kId, kName});
    HostBlock list;
    EXPECT_EQ(Columns("T", 1, 0, &list), SQL_SUCCESS);
    EXPECT_EQ(list.text(),
              kIdDetailed.substr(0, 64) + "\r\n" +
                  "NAME                          \tT\t20             \t40             ");
    std::vector<std::string> binds = BindCalls(false);
    EXPECT_THAT(FakeCallsOf("SQLBindCol"), ElementsAreArray(binds));
}

/* Names as returned, neither trimmed nor padded; bDetailed changes the
   bound columns but not the text. */
TEST_F(ColumnListTest, PlainFormIsTheNamesAsReturned)
{
    for (short bDetailed : {(short)0, (short)1}) {
        SCOPED_TRACE(bDetailed);
        Restart();
        Connect();
        ColumnSpec padded = kName;
        padded.pszName = " NAME  ";
        ColumnsResult({kId, padded, kPhoto});
        HostBlock list;
        EXPECT_EQ(Columns("T", 0, bDetailed, &list), SQL_SUCCESS);
        EXPECT_EQ(list.text(), "ID\r\n NAME  \r\nPHOTO");
        std::vector<std::string> binds = BindCalls(bDetailed != 0);
        EXPECT_THAT(FakeCallsOf("SQLBindCol"), ElementsAreArray(binds));
    }
}

/* The name buffer takes 29 characters: such a name gets one blank; a
   longer one arrives cut (SQL_SUCCESS_WITH_INFO) and the list goes on. */
TEST_F(ColumnListTest, NameOf29CharactersAndLonger)
{
    const std::string name29(29, 'c');
    const std::string name35 = std::string(29, 'd') + "EXTRA!";
    ColumnSpec a = kId, b = kId;
    a.pszName = name29.c_str();
    b.pszName = name35.c_str();
    auto queue = [&] { ColumnsResult({a, b}); };

    queue();
    HostBlock formatted;
    Columns("T", 1, 0, &formatted);
    std::vector<std::string> rows = Split(formatted.text(), "\r\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].substr(0, 31), name29 + " \t");
    EXPECT_EQ(rows[1].substr(0, 31), name35.substr(0, 29) + " \t");

    queue();
    HostBlock plain;
    Columns("T", 0, 0, &plain);
    EXPECT_EQ(plain.text(), name29 + "\r\n" + name35.substr(0, 29));
}

/* The type letter and the host's number (the SQL type plus 8) for every
   ODBC 2.x type; the wide character types and the ODBC 3 dates count as
   their ODBC 2.x twins; other types are passed on plus 8. */
TEST_F(ColumnListTest, TypeLetterAndNumberOfEveryType)
{
    struct {
        int nSqlType;
        const char *pszLetter;
        int nNumber;
    } const kTypes[] = {
        {-7, "N", 1},  {-6, "N", 2},   {-5, "N", 3},  {-4, "N", 4},         {-3, "N", 5},
        {-2, "N", 6},  {-1, "T", 7},   {0, "T", 8},   {1, "T", 9},          {2, "N", 10},
        {3, "N", 11},  {4, "N", 12},   {5, "N", 13},  {6, "N", 14},         {7, "N", 15},
        {8, "N", 16},  {9, "T", 17},   {10, "T", 18}, {11, "T", 19},        {12, "T", 20},
        {-8, "T", 9},  {-9, "T", 20},  {-10, "T", 7}, {91, "T", 17},        {92, "T", 18},
        {93, "T", 19}, {-11, "T", -3}, {13, "T", 21}, {32767, "T", -32761},
    };
    std::vector<std::string> numbers;
    std::vector<ColumnSpec> rows;
    for (const auto &t : kTypes)
        numbers.push_back(std::to_string(t.nSqlType));
    for (const std::string &n : numbers)
        rows.push_back({"C", n.c_str(), "X", "1", "1", "7", "10", "1"});
    ColumnsResult(rows);
    HostBlock list;
    Columns("T", 1, 1, &list);
    std::vector<std::string> lines = Split(list.text(), "\r\n");
    ASSERT_EQ(lines.size(), sizeof kTypes / sizeof kTypes[0]);
    for (size_t i = 0; i < lines.size(); i++) {
        SCOPED_TRACE(kTypes[i].nSqlType);
        std::vector<std::string> f = Split(lines[i], "\t");
        ASSERT_EQ(f.size(), 9u);
        EXPECT_EQ(f[1], kTypes[i].pszLetter);
        EXPECT_EQ(f[2], Pad(std::to_string(kTypes[i].nNumber), 15));
        /* The scale shows for "N" types only. */
        EXPECT_EQ(f[7], f[1] == "N" ? "7" : "");
    }
}

TEST_F(ColumnListTest, LengthsInDecimalWithTheirSign)
{
    ColumnSpec negative = kId, large = kId, nullable = kId;
    negative.pszLength = "-4";
    large.pszLength = "2147483647";
    nullable.pszNullable = "2"; /* SQL_NULLABLE_UNKNOWN is "2" as well */
    ColumnsResult({negative, large, nullable});
    HostBlock list;
    Columns("T", 1, 1, &list);
    std::vector<std::string> lines = Split(list.text(), "\r\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Split(lines[0], "\t")[3], Pad("-4", 15));
    EXPECT_EQ(Split(lines[1], "\t")[3], Pad("2147483647", 15));
    EXPECT_EQ(Split(lines[2], "\t")[8], "2");
}

/* Drivers leave a bound variable alone for NULL: a NULL type name shows
   empty, a NULL length 0 and a NULL nullable code "may be null" (2), and a
   NULL radix, precision or scale is an empty field; never the previous
   row's values. */
TEST_F(ColumnListTest, NullValueDoesNotShowThePreviousRow)
{
    ColumnSpec nulls = {"N2", "2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    ColumnsResult({{"N1", "2", "NUMERIC", "12", "14", "5", "10", "0"}, nulls});
    HostBlock list;
    Columns("T", 1, 1, &list);
    EXPECT_EQ(Split(list.text(), "\r\n").at(1),
              Pad("N2", 30) + "\tN\t" + Pad("10", 15) + "\t" + Pad("0", 15) + "\t\t\t\t\t2");
}

/* The host's text is split at its first dot, in place. */
TEST_F(ColumnListTest, OwnerAndTableAreSplitAtTheFirstDot)
{
    struct {
        const char *pszTable;
        const char *pszCall;
        const char *pszAfter;
    } const kCases[] = {
        {"SALES.ORDERS", "SQLColumns(stmt1, null, 0, \"SALES\", -3, \"ORDERS\", -3, null, 0)",
         "SALES"},
        {"A.B.C", "SQLColumns(stmt1, null, 0, \"A\", -3, \"B.C\", -3, null, 0)", "A"},
        {".T", "SQLColumns(stmt1, null, 0, \"\", -3, \"T\", -3, null, 0)", ""},
        {"T.", "SQLColumns(stmt1, null, 0, \"T\", -3, \"\", -3, null, 0)", "T"},
        {"ORDERS", "SQLColumns(stmt1, null, 0, null, 0, \"ORDERS\", -3, null, 0)", "ORDERS"},
        {"", "SQLColumns(stmt1, null, 0, null, 0, null, 0, null, 0)", ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.pszTable);
        Restart();
        Connect();
        ColumnsResult({kId});
        HostBlock list;
        EXPECT_EQ(Columns(c.pszTable, 0, 0, &list), SQL_SUCCESS);
        EXPECT_EQ(list.text(), "ID");
        EXPECT_THAT(FakeCallsOf("SQLColumns"), ElementsAre(c.pszCall));
        EXPECT_STREQ(m_szTable, c.pszAfter);
    }
}

TEST_F(ColumnListTest, FailedAllocationGivesTheEmptyBlockAndItsCode)
{
    for (SQLRETURN rc : {SQL_ERROR, SQL_INVALID_HANDLE}) {
        SCOPED_TRACE(rc);
        FakeDM_ClearCalls();
        FakeDM_PushRet("SQLAllocStmt", rc);
        HostBlock list;
        EXPECT_EQ(Columns("SALES.T", 1, 1, &list), rc);
        ASSERT_TRUE(list.IsHostBlock());
        EXPECT_EQ(list.text(), "");
        EXPECT_EQ(FakeDM_CallCount(), 1);
        EXPECT_STREQ(m_szTable, "SALES.T"); /* not split: nothing was asked */
    }
}

/* A failed SQLColumns gives the empty block and its own code, not the
   drop's, so that it cannot pass for a table without columns. */
TEST_F(ColumnListTest, FailedCatalogCallGivesTheEmptyBlockAndItsCode)
{
    FakeDM_PushRet("SQLColumns", SQL_ERROR);
    FakeDM_PushRet("SQLFreeStmt", SQL_SUCCESS_WITH_INFO);
    HostBlock list;
    EXPECT_EQ(Columns("T", 1, 1, &list), SQL_ERROR);
    EXPECT_EQ(list.text(), "");
    EXPECT_THAT(FakeCalls(),
                ElementsAre("SQLAllocStmt(dbc1, &)",
                            "SQLColumns(stmt1, null, 0, null, 0, \"T\", -3, null, 0)",
                            "SQLError(env1, dbc1, stmt1, &, &, &, 512, &)",
                            "SQLFreeStmt(stmt1, 1)"));
}

TEST_F(ColumnListTest, FetchErrorInTheMiddleKeepsTheRowsSoFar)
{
    ColumnsResult({kId, kName, kPhoto});
    FakeDM_FailAt("SQLFetch", 2, SQL_ERROR);
    HostBlock list;
    EXPECT_EQ(Columns("T", 0, 0, &list), SQL_ERROR); /* the fetch's, not the drop's */
    EXPECT_EQ(list.text(), "ID");
    EXPECT_EQ(FakeLastCall(), "SQLFreeStmt(stmt1, 1)");
}

TEST_F(ColumnListTest, StillExecutingIsRepeated)
{
    FakeDM_PushRet("SQLColumns", SQL_STILL_EXECUTING);
    FakeDM_PushRet("SQLFetch", SQL_STILL_EXECUTING);
    FakeDM_PushRet("SQLFetch", SQL_STILL_EXECUTING);
    ColumnsResult({kId});
    HostBlock list;
    EXPECT_EQ(Columns("", 0, 0, &list), SQL_SUCCESS);
    EXPECT_EQ(list.text(), "ID");
    EXPECT_EQ(FakeCallsOf("SQLColumns").size(), 2u);
    EXPECT_EQ(FakeCallsOf("SQLFetch").size(), 4u);
}

/* The result block comes first, then the name and the two number buffers.
   No result block: null and SQL_ERROR. No work buffer: the empty block and
   SQL_ERROR. Either way nothing is asked of the Driver Manager and nothing
   stays allocated. */
TEST_F(ColumnListTest, NoMemoryGivesSqlErrorAndLeaksNothing)
{
    for (int n = 1; n <= 4; n++) {
        SCOPED_TRACE(n);
        kztest::Reset();
        kztest::FailAllocAt(n);
        HostBlock list;
        EXPECT_EQ(Columns("SALES.T", 1, 1, &list), SQL_ERROR);
        kztest::Reset();
        if (n == 1) {
            EXPECT_EQ(list.get(), nullptr);
        } else {
            ASSERT_TRUE(list.IsHostBlock());
            EXPECT_EQ(list.text(), "");
        }
        EXPECT_EQ(FakeDM_CallCount(), 0);
    }
}

TEST_F(ColumnListTest, ListThatCannotGrowKeepsWhatItHolds)
{
    ColumnsResult({kId, kName, kPhoto});
    kztest::Reset();
    kztest::FailReAllocFrom(2);
    HostBlock list;
    EXPECT_EQ(Columns("T", 1, 1, &list), SQL_ERROR); /* a cut list is a failure */
    kztest::Reset();
    EXPECT_EQ(list.text(), kIdDetailed);
    EXPECT_EQ(FakeLastCall(), "SQLFreeStmt(stmt1, 1)");
}

/* A list that grew past its reservation is shrunk at its end. With every
   reallocation moving the block and every lock failing from the n-th on,
   for each n in turn, the host is told of the failure or gets every row:
   a shrink is never worth the list (a moved block that could not be
   locked again was released, and a null list came with SQL_SUCCESS). */
TEST_F(ColumnListTest, FailingLocksNeverPassForAWholeList)
{
    ColumnsResult({kId, kId, kId, kId, kId, kId});
    HostBlock whole;
    ASSERT_EQ(Columns("T", 1, 1, &whole), SQL_SUCCESS);
    ASSERT_EQ(kztest::Split(whole.text(), "\r\n").size(), 6u);
    kztest::MovingBlocks moving;
    for (int n = 1;; n++) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 100);
        ColumnsResult({kId, kId, kId, kId, kId, kId});
        kztest::Reset();
        kztest::FailLockFrom(n);
        HostBlock list;
        SQLRETURN rc = Columns("T", 1, 1, &list);
        const bool bFired = kztest::Fired();
        kztest::Reset();
        if (rc == SQL_SUCCESS)
            EXPECT_EQ(list.text(), whole.text()) << "success without the rows";
        else
            EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(LastRet(), rc);
        if (!bFired)
            break;
    }
}

/* Every table's columns in one list, thousands of rows, past 64 KiB. */
TEST_F(ColumnListTest, ListsGrowPast64KiB)
{
    const int nRows = 3000;
    std::vector<std::string> names;
    std::vector<ColumnSpec> rows;
    for (int i = 0; i < nRows; i++)
        names.push_back("COLUMN_" + std::to_string(i));
    for (const std::string &n : names)
        rows.push_back({n.c_str(), "4", "INTEGER", "10", "4", "0", "10", "0"});
    ColumnsResult(rows);
    HostBlock list;
    EXPECT_EQ(Columns("", 1, 1, &list), SQL_SUCCESS);
    std::string expected;
    for (const std::string &n : names)
        expected += (expected.empty() ? "" : "\r\n") + Pad(n, 30) + kIdDetailed.substr(30);
    ASSERT_GT(expected.size(), 65536u);
    EXPECT_EQ(list.text(), expected);
    /* The reservation starts at 1 and every row adds its length plus 1;
       MemReAlloc adds its 4 bytes. */
    EXPECT_EQ(list.BlockSize(), 1 + expected.size() + nRows + 4);
}

} // namespace
