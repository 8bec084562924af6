/*
** lists_test.cpp: the data source and table lists against the scripted
** Driver Manager: texts byte for byte, the blocks they travel in, and the
** exact calls and codes behind them.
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
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

/* ---- Data sources ------------------------------------------------------ */

class DataSourceListTest : public kztest::LoadedTest {};

const char *const kFirst = "SQLDataSources(env1, 2, &, 32, &, &, 255, &)";
const char *const kNext = "SQLDataSources(env1, 1, &, 32, &, &, 255, &)";

TEST_F(DataSourceListTest, NoDataSourceGivesTheEmptyBlock)
{
    HostBlock list(OD_pszListeBase(m_pCtx, "\r\n"));
    ASSERT_TRUE(list.IsHostBlock());
    EXPECT_EQ(list.text(), "");
    /* The environment is allocated on first use and kept. */
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocEnv(&)", kFirst));
    EXPECT_EQ(SQLHENV(m_pCtx->hEnv), FakeDM_Handle("env1"));
    EXPECT_EQ(LastRet(), SQL_NO_DATA_FOUND);
}

TEST_F(DataSourceListTest, NamesInOrderJoinedByTheSeparator)
{
    FakeDM_AddDataSource("A", "first");
    FakeDM_AddDataSource("B", "second");
    FakeDM_AddDataSource("C", "third");
    HostBlock list(OD_pszListeBase(m_pCtx, "\r\n"));
    EXPECT_EQ(list.text(), "A\r\nB\r\nC");
    /* Each name reserves its length plus 3; MemReAlloc adds 4. */
    EXPECT_EQ(list.BlockSize(), 3u * (1 + 3) + 4);
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocEnv(&)", kFirst, kNext, kNext, kNext));
    EXPECT_EQ(LastRet(), SQL_NO_DATA_FOUND);
}

/* The name arrives cut to 31 characters (SQL_SUCCESS_WITH_INFO), and the
   block grows by the reported length plus 3 all the same. */
TEST_F(DataSourceListTest, LongNameIsListedCutTo31Characters)
{
    std::string name(40, 'n');
    name[30] = 'L'; /* the 31st character, the last to arrive */
    FakeDM_AddDataSource(name.c_str(), "");
    FakeDM_AddDataSource("Z", "");
    HostBlock list(OD_pszListeBase(m_pCtx, ";"));
    EXPECT_EQ(list.text(), name.substr(0, 31) + ";Z");
    EXPECT_EQ(list.BlockSize(), (40u + 3) + (1 + 3) + 4);
}

/* A separator longer than the 3 characters a name reserves for it. */
TEST_F(DataSourceListTest, LongSeparatorGetsTheRoomItNeeds)
{
    std::vector<std::string> names;
    for (int i = 0; i < 200; i++) {
        names.push_back("D" + std::to_string(i));
        FakeDM_AddDataSource(names.back().c_str(), "");
    }
    const std::string sep = " <-- and then --> ";
    HostBlock list(OD_pszListeBase(m_pCtx, sep.c_str()));
    std::string expected;
    for (const std::string &n : names)
        expected += (expected.empty() ? "" : sep) + n;
    EXPECT_EQ(list.text(), expected);
    EXPECT_GE(list.BlockSize(), expected.size() + 1);
}

TEST_F(DataSourceListTest, EmptySeparatorJoinsNamesDirectly)
{
    FakeDM_AddDataSource("A", "");
    FakeDM_AddDataSource("B", "");
    HostBlock list(OD_pszListeBase(m_pCtx, ""));
    EXPECT_EQ(list.text(), "AB");
}

TEST_F(DataSourceListTest, ErrorInTheMiddleEndsTheList)
{
    for (const char *psz : {"A", "B", "C"})
        FakeDM_AddDataSource(psz, "");
    FakeDM_FailAt("SQLDataSources", 3, SQL_ERROR);
    HostBlock list(OD_pszListeBase(m_pCtx, ","));
    EXPECT_EQ(list.text(), "A,B");
    EXPECT_EQ(LastRet(), SQL_ERROR);
    EXPECT_EQ(FakeCallsOf("SQLDataSources").size(), 3u);
}

/* SQL_STILL_EXECUTING is not repeated: it ends the list like any code but
   the two successes. */
TEST_F(DataSourceListTest, StillExecutingIsNotRepeated)
{
    FakeDM_AddDataSource("A", "");
    FakeDM_PushRet("SQLDataSources", SQL_STILL_EXECUTING);
    HostBlock list(OD_pszListeBase(m_pCtx, ","));
    EXPECT_EQ(list.text(), "");
    EXPECT_EQ(LastRet(), SQL_STILL_EXECUTING);
    EXPECT_EQ(FakeCallsOf("SQLDataSources").size(), 1u);
}

/* The allocation's code is stored but not tested; the failure shows as an
   empty list, and the next call tries again. */
TEST_F(DataSourceListTest, FailedEnvironmentShowsAsAnEmptyList)
{
    FakeDM_AddDataSource("A", "");
    FakeDM_PushRet("SQLAllocEnv", SQL_ERROR);
    HostBlock list(OD_pszListeBase(m_pCtx, ","));
    EXPECT_EQ(list.text(), "");
    EXPECT_THAT(FakeCalls(),
                ElementsAre("SQLAllocEnv(&)", "SQLDataSources(null, 2, &, 32, &, &, 255, &)"));
    EXPECT_EQ(LastRet(), SQL_INVALID_HANDLE);
    list.Reset(OD_pszListeBase(m_pCtx, ","));
    EXPECT_EQ(list.text(), "A");
}

TEST_F(DataSourceListTest, ConnectionEnvironmentIsReused)
{
    Connect();
    FakeDM_AddDataSource("A", "");
    HostBlock list(OD_pszListeBase(m_pCtx, ","));
    EXPECT_EQ(list.text(), "A");
    EXPECT_THAT(FakeCalls(), ElementsAre(kFirst, kNext));
}

/* The name buffer, the description buffer and the result block are the
   three allocations: without any of them the result is null, and nothing
   is left allocated. */
TEST_F(DataSourceListTest, NoMemoryGivesNullAndLeaksNothing)
{
    FakeDM_AddDataSource("A", "");
    for (int n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        FakeDM_ClearCalls();
        kztest::Reset();
        kztest::FailAllocAt(n);
        EXPECT_EQ(OD_pszListeBase(m_pCtx, ","), nullptr);
        EXPECT_EQ(FakeCallsOf("SQLDataSources").size(), 0u);
    }
    kztest::Reset();
}

/* A list that cannot grow ends there: the names so far are returned. */
TEST_F(DataSourceListTest, ListThatCannotGrowKeepsWhatItHolds)
{
    for (const char *psz : {"A", "B", "C"})
        FakeDM_AddDataSource(psz, "");
    kztest::Reset();
    kztest::FailReAllocFrom(3);
    HostBlock list(OD_pszListeBase(m_pCtx, ","));
    kztest::Reset();
    ASSERT_TRUE(list.IsHostBlock());
    EXPECT_EQ(list.text(), "A,B");
    EXPECT_EQ(LastRet(), SQL_ERROR); /* not the last SQLDataSources' success */
}

/* ---- Tables ------------------------------------------------------------ */

/* The SQLTables result: qualifier, owner, name, type, remarks. */
void TablesResult(std::initializer_list<std::initializer_list<const char *>> rows)
{
    FakeResult({{"TABLE_QUALIFIER", SQL_VARCHAR, 128},
                {"TABLE_OWNER", SQL_VARCHAR, 128},
                {"TABLE_NAME", SQL_VARCHAR, 128},
                {"TABLE_TYPE", SQL_VARCHAR, 128},
                {"REMARKS", SQL_VARCHAR, 254}},
               rows);
}

class TableListTest : public kztest::ConnectedTest {};

const char *const kTablesAll = "SQLTables(stmt1, null, 0, null, 0, null, 0, null, 0)";
const char *const kTablesFiltered =
    "SQLTables(stmt1, null, 0, null, 0, null, 0, \"'TABLE','VIEW'\", -3)";

std::vector<std::string> BindCalls()
{
    std::vector<std::string> v;
    for (int i = 1; i <= 4; i++)
        v.push_back("SQLBindCol(stmt1, " + std::to_string(i) + ", 1, &, 128, &)");
    return v;
}

TEST_F(TableListTest, ShortAndLongFormWithTheirCalls)
{
    auto queue = [] {
        TablesResult({{"DB", "SALES", "ORDERS  ", "TABLE  ", "r"},
                      {"DB", "SALES", "V_ORD", "VIEW", nullptr}});
    };
    queue();
    HostBlock shortForm(OD_pszListeTable(m_pCtx, m_hdbc, 0, 0));
    /* Names only, trailing blanks kept. */
    EXPECT_EQ(shortForm.text(), "ORDERS  \r\nV_ORD");
    std::vector<std::string> expected = {"SQLAllocStmt(dbc1, &)", kTablesAll};
    for (const std::string &b : BindCalls())
        expected.push_back(b);
    for (int i = 0; i < 3; i++)
        expected.push_back("SQLFetch(stmt1)");
    expected.push_back("SQLFreeStmt(stmt1, 1)");
    EXPECT_THAT(FakeCalls(), ElementsAreArray(expected));
    EXPECT_EQ(LastRet(), SQL_SUCCESS);

    queue();
    HostBlock longForm(OD_pszListeTable(m_pCtx, m_hdbc, 1, 0));
    /* Name first, each field trimmed. */
    EXPECT_EQ(longForm.text(), "ORDERS\tDB\tSALES\tTABLE\r\nV_ORD\tDB\tSALES\tVIEW");
}

TEST_F(TableListTest, EmptyQualifierAndOwnerGiveThreeTabsInARow)
{
    TablesResult({{"", "", "T1", "TABLE", nullptr}, {"  ", " ", "T2 ", "VIEW", nullptr}});
    HostBlock list(OD_pszListeTable(m_pCtx, m_hdbc, 1, 0));
    EXPECT_EQ(list.text(), "T1\t\t\tTABLE\r\nT2\t\t\tVIEW");
}

/* Drivers leave a bound buffer alone for NULL: the field shows empty, not
   the previous row's value. */
TEST_F(TableListTest, NullFieldShowsEmptyNotThePreviousRow)
{
    TablesResult(
        {{"DB", "SALES", "T1", "TABLE", nullptr}, {nullptr, nullptr, "T2", nullptr, nullptr}});
    HostBlock list(OD_pszListeTable(m_pCtx, m_hdbc, 1, 0));
    EXPECT_EQ(list.text(), "T1\tDB\tSALES\tTABLE\r\nT2\t\t\t");
}

TEST_F(TableListTest, TypeFilterIsSentWhenAsked)
{
    for (short bTablesViews : {(short)0, (short)1, (short)-1, (short)0x100}) {
        SCOPED_TRACE(bTablesViews);
        Restart();
        Connect();
        TablesResult({{"", "", "T", "TABLE", nullptr}});
        HostBlock list(OD_pszListeTable(m_pCtx, m_hdbc, 0, bTablesViews));
        EXPECT_EQ(list.text(), "T");
        EXPECT_THAT(FakeCallsOf("SQLTables"),
                    ElementsAre(bTablesViews ? kTablesFiltered : kTablesAll));
    }
}

/* No table: the empty block, and nLastRet holds the drop's code. */
TEST_F(TableListTest, NoTableGivesTheEmptyBlockAndTheDropCode)
{
    FakeDM_PushRet("SQLFreeStmt", SQL_SUCCESS_WITH_INFO);
    TablesResult({});
    HostBlock list(OD_pszListeTable(m_pCtx, m_hdbc, 1, 1));
    ASSERT_TRUE(list.IsHostBlock());
    EXPECT_EQ(list.text(), "");
    EXPECT_EQ(LastRet(), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(FakeLastCall(), "SQLFreeStmt(stmt1, 1)");
}

TEST_F(TableListTest, StillExecutingIsRepeated)
{
    FakeDM_PushRet("SQLTables", SQL_STILL_EXECUTING);
    FakeDM_PushRet("SQLTables", SQL_STILL_EXECUTING);
    FakeDM_PushRet("SQLFetch", SQL_STILL_EXECUTING);
    TablesResult({{"", "", "T", "TABLE", nullptr}});
    HostBlock list(OD_pszListeTable(m_pCtx, m_hdbc, 0, 0));
    EXPECT_EQ(list.text(), "T");
    EXPECT_EQ(FakeCallsOf("SQLTables").size(), 3u);
    EXPECT_EQ(FakeCallsOf("SQLFetch").size(), 3u);
}

/* The failing code stays in nLastRet, whatever the drop answers. */
TEST_F(TableListTest, FailedCatalogCallBindsNothingDropsAndKeepsItsCode)
{
    FakeDM_PushRet("SQLTables", SQL_ERROR);
    FakeDM_PushRet("SQLFreeStmt", SQL_SUCCESS_WITH_INFO);
    HostBlock list(OD_pszListeTable(m_pCtx, m_hdbc, 0, 0));
    EXPECT_EQ(list.text(), "");
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocStmt(dbc1, &)", kTablesAll,
                                         "SQLError(env1, dbc1, stmt1, &, &, &, 512, &)",
                                         "SQLFreeStmt(stmt1, 1)"));
    EXPECT_EQ(LastRet(), SQL_ERROR);
}

/* A column that cannot be bound would list every row with that field
   empty: the binding's code ends the list before any fetch instead. */
TEST_F(TableListTest, FailedColumnBindingEndsTheListWithItsCode)
{
    for (int nBind = 1; nBind <= 4; nBind++) {
        SCOPED_TRACE(nBind);
        FakeDM_ClearCalls();
        FakeDM_FailAt("SQLBindCol", nBind, SQL_ERROR);
        TablesResult({{"DB", "SALES", "T1", "TABLE", nullptr}});
        HostBlock list(OD_pszListeTable(m_pCtx, m_hdbc, 1, 0));
        ASSERT_TRUE(list.IsHostBlock());
        EXPECT_EQ(list.text(), "");
        EXPECT_EQ(LastRet(), SQL_ERROR);
        EXPECT_EQ(FakeCallsOf("SQLBindCol").size(), (size_t)nBind);
        EXPECT_TRUE(FakeCallsOf("SQLFetch").empty());
        EXPECT_EQ(FakeLastCall().rfind("SQLFreeStmt(stmt", 0), 0u) << "not dropped";
    }
}

/* A failed allocation: the empty block, that code, and no drop. */
TEST_F(TableListTest, FailedAllocationGivesTheEmptyBlock)
{
    for (SQLRETURN rc : {SQL_ERROR, SQL_INVALID_HANDLE}) {
        SCOPED_TRACE(rc);
        FakeDM_ClearCalls();
        FakeDM_PushRet("SQLAllocStmt", rc);
        HostBlock list(OD_pszListeTable(m_pCtx, m_hdbc, 1, 0));
        ASSERT_TRUE(list.IsHostBlock());
        EXPECT_EQ(list.text(), "");
        EXPECT_EQ(LastRet(), rc);
        EXPECT_EQ(FakeDM_CallCount(), 1);
    }
}

TEST_F(TableListTest, FetchErrorInTheMiddleKeepsTheRowsSoFar)
{
    TablesResult({{"", "", "T1", "TABLE", nullptr},
                  {"", "", "T2", "TABLE", nullptr},
                  {"", "", "T3", "TABLE", nullptr}});
    FakeDM_FailAt("SQLFetch", 3, SQL_ERROR);
    HostBlock list(OD_pszListeTable(m_pCtx, m_hdbc, 0, 0));
    EXPECT_EQ(list.text(), "T1\r\nT2");
    EXPECT_EQ(FakeLastCall(), "SQLFreeStmt(stmt1, 1)");
    EXPECT_EQ(LastRet(), SQL_ERROR); /* the fetch's, not the drop's */
}

/* A catalog value longer than 127 characters arrives cut, with
   SQL_SUCCESS_WITH_INFO, and the list goes on. */
TEST_F(TableListTest, LongValueIsListedCutTo127Characters)
{
    std::string name(150, 'x');
    FakeDM_ResultBegin(5);
    FakeDM_ResultRow();
    FakeDM_ResultValue(3, name.c_str(), SQL_NTS);
    FakeDM_ResultValue(4, "TABLE", SQL_NTS);
    FakeDM_ResultRow();
    FakeDM_ResultValue(3, "T2", SQL_NTS);
    HostBlock list(OD_pszListeTable(m_pCtx, m_hdbc, 0, 0));
    EXPECT_EQ(list.text(), name.substr(0, 127) + "\r\nT2");
}

/* Thousands of rows: the list passes 64 KiB. It reaches the host at the
   size the rows reserved, and its room grows by half at a time, so the
   block is reallocated a few dozen times rather than once per row. */
TEST_F(TableListTest, ListsGrowPast64KiB)
{
    const int nRows = 6000;
    for (short bLongForm : {(short)0, (short)1}) {
        SCOPED_TRACE(bLongForm);
        FakeDM_ClearCalls();
        std::vector<std::string> names;
        FakeDM_ResultBegin(5);
        std::string expected;
        for (int i = 0; i < nRows; i++) {
            names.push_back("TABLE_" + std::to_string(100000 + i));
            FakeDM_ResultRow();
            FakeDM_ResultValue(1, "CATALOG", SQL_NTS);
            FakeDM_ResultValue(2, "OWNER", SQL_NTS);
            FakeDM_ResultValue(3, names.back().c_str(), SQL_NTS);
            FakeDM_ResultValue(4, "TABLE", SQL_NTS);
            if (!expected.empty())
                expected += "\r\n";
            expected += bLongForm ? names.back() + "\tCATALOG\tOWNER\tTABLE" : names.back();
        }
        kztest::Reset();
        HostBlock list(OD_pszListeTable(m_pCtx, m_hdbc, bLongForm, 0));
        EXPECT_LT(kztest::ReAllocCount(), 40);
        kztest::Reset();
        ASSERT_GT(expected.size(), 65536u);
        EXPECT_EQ(list.text(), expected);
        /* The reservation starts at 1 and every row adds its length plus
           1; MemReAlloc adds its 4 bytes. */
        EXPECT_EQ(list.BlockSize(), 1 + expected.size() + nRows + 4);
        EXPECT_EQ(FakeCallsOf("SQLFetch").size(), (size_t)nRows + 1);
    }
}

TEST_F(TableListTest, ListThatCannotGrowKeepsWhatItHolds)
{
    TablesResult({{"", "", "T1", "TABLE", nullptr},
                  {"", "", "T2", "TABLE", nullptr},
                  {"", "", "T3", "TABLE", nullptr}});
    kztest::Reset();
    kztest::FailReAllocFrom(3);
    HostBlock list(OD_pszListeTable(m_pCtx, m_hdbc, 0, 0));
    kztest::Reset();
    EXPECT_EQ(list.text(), "T1\r\nT2");
    EXPECT_EQ(FakeLastCall(), "SQLFreeStmt(stmt1, 1)");
    EXPECT_EQ(LastRet(), SQL_ERROR); /* a cut list is a failure */
}

/* Four field buffers, then the result block: without any of them the
   result is null, no ODBC call is made and nothing stays allocated. */
TEST_F(TableListTest, NoMemoryGivesNullAndLeaksNothing)
{
    for (int n = 1; n <= 5; n++) {
        SCOPED_TRACE(n);
        kztest::Reset();
        kztest::FailAllocAt(n);
        EXPECT_EQ(OD_pszListeTable(m_pCtx, m_hdbc, 1, 0), nullptr);
        EXPECT_EQ(FakeDM_CallCount(), 0);
    }
    kztest::Reset();
}

/* ---- What the three statement lists share ----------------------------- */

/* One of the lists made on a statement of its own, run the way a host
   runs it; the text is copied out and the block released. */
struct StatementList {
    const char *pszName;
    const char *pszQuery; /* the catalog call */
    std::string (*pfnRun)(OD_CONTEXT *pCtx, SQLHDBC hdbc);
    const char *pszWhole; /* the text of the result below */
    const char *pszFirst; /* its first row alone */
};

const StatementList kStatementLists[] = {
    {"OD_pszListeTable", "SQLTables",
     [](OD_CONTEXT *pCtx, SQLHDBC hdbc) {
         return HostBlock(OD_pszListeTable(pCtx, hdbc, 0, 0)).text();
     },
     "T1\r\nT2", "T1"},
    {"OD_GetColonnes", "SQLColumns",
     [](OD_CONTEXT *pCtx, SQLHDBC hdbc) {
         char szTable[] = "T";
         char *psz = nullptr;
         SQLRETURN rc = OD_GetColonnes(pCtx, hdbc, szTable, 0, &psz, 0);
         EXPECT_EQ(rc, SQLRETURN(pCtx->nLastRet));
         return HostBlock(psz).text();
     },
     "C1\r\nC2", "C1"},
    {"OD_pszTypeBase", "SQLGetTypeInfo",
     [](OD_CONTEXT *pCtx, SQLHDBC hdbc) {
         return HostBlock(OD_pszTypeBase(pCtx, hdbc)).text();
     },
     "TY1\t12\r\nTY2\t12\r\n", "TY1\t12\r\n"},
};

/* Two rows that each list reads its own way: the type list columns 1 and
   2, the table list column 3, the column list columns 4, 5 and 8. */
void QueueTwoRows()
{
    FakeDM_ResultBegin(12);
    for (const char *pszRow : {"1", "2"}) {
        std::string r = pszRow;
        FakeDM_ResultRow();
        FakeDM_ResultValue(1, ("TY" + r).c_str(), SQL_NTS);
        FakeDM_ResultValue(2, "4", SQL_NTS);
        FakeDM_ResultValue(3, ("T" + r).c_str(), SQL_NTS);
        FakeDM_ResultValue(4, ("C" + r).c_str(), SQL_NTS);
        FakeDM_ResultValue(5, "4", SQL_NTS);
        FakeDM_ResultValue(8, "4", SQL_NTS);
    }
}

class StatementListTest : public kztest::LoadedTest {};

/* SQLAllocStmt answering SQL_SUCCESS_WITH_INFO made a statement: it is
   listed and dropped like any other, and none is left behind. */
TEST_F(StatementListTest, StatementMadeWithInfoIsListedAndDropped)
{
    for (const StatementList &l : kStatementLists) {
        SCOPED_TRACE(l.pszName);
        Restart();
        Connect();
        FakeDM_PushRet("SQLAllocStmt", SQL_SUCCESS_WITH_INFO);
        QueueTwoRows();
        EXPECT_EQ(l.pfnRun(m_pCtx, m_hdbc), l.pszWhole);
        EXPECT_EQ(FakeCallsOf(l.pszQuery).size(), 1u);
        EXPECT_EQ(FakeLastCall(), "SQLFreeStmt(stmt1, 1)");
        EXPECT_EQ(FakeDM_LiveCount("stmt"), 0);
        EXPECT_EQ(LastRet(), SQL_SUCCESS);
    }
}

/* A catalog call or a fetch that fails: the rows so far, the statement
   dropped, and the failing code in nLastRet, so that OD_bInfoGene asks the
   Driver Manager for the diagnostic instead of reporting "00000". */
TEST_F(StatementListTest, FailureReachesTheHostThroughInfoGene)
{
    for (const StatementList &l : kStatementLists) {
        for (const char *pszFailing : {l.pszQuery, "SQLFetch"}) {
            SCOPED_TRACE(std::string(l.pszName) + " " + pszFailing);
            Restart();
            Connect();
            QueueTwoRows();
            FakeDM_FailAt(pszFailing, pszFailing == l.pszQuery ? 1 : 2, SQL_ERROR);
            FakeDM_PushDiag("HY000", 7, "catalog failed");
            bool bQuery = pszFailing == l.pszQuery;
            EXPECT_EQ(l.pfnRun(m_pCtx, m_hdbc), bQuery ? "" : l.pszFirst);
            /* The record lives on the statement: it is read before the
               drop takes it away, and handed out without asking again. */
            std::vector<std::string> calls = FakeCalls();
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[calls.size() - 2], "SQLError(env1, dbc1, stmt1, &, &, &, 512, &)");
            EXPECT_EQ(calls.back(), "SQLFreeStmt(stmt1, 1)");
            EXPECT_EQ(FakeDM_LiveCount("stmt"), 0);
            EXPECT_EQ(LastRet(), SQL_ERROR);

            FakeDM_ClearCalls();
            char szState[6] = "", szMsg[512] = "";
            EXPECT_EQ(OD_bInfoGene(m_pCtx, m_hdbc, SQL_NULL_HSTMT, szState, szMsg), 1);
            EXPECT_STREQ(szState, "HY000");
            EXPECT_STREQ(szMsg, "catalog failed");
            EXPECT_EQ(FakeDM_CallCount(), 0);
        }
    }
}

/* Every list the host asks for, with each allocation, growth and lock of
   the block service failing in turn: a list emptied or cut short for want
   of memory tells the host so in nLastRet, and then OD_bInfoGene about the
   list's connection (none for the data source list) hands out the
   library's own HY001, never "00000". */
TEST_F(StatementListTest, EveryListWithoutMemoryKeepsAnHY001Record)
{
    struct Row {
        const char *pszName;
        std::string (*pfnRun)(OD_CONTEXT *pCtx, SQLHDBC hdbc);
        bool bOfConnection; /* its record is the connection's */
    };
    const Row rows[] = {
        {"OD_pszListeBase",
         [](OD_CONTEXT *pCtx, SQLHDBC) { return HostBlock(OD_pszListeBase(pCtx, ",")).text(); },
         false},
        {kStatementLists[0].pszName, kStatementLists[0].pfnRun, true},
        {kStatementLists[1].pszName, kStatementLists[1].pfnRun, true},
        /* Without a block the type list is the constant empty text. */
        {"OD_pszTypeBase",
         [](OD_CONTEXT *pCtx, SQLHDBC hdbc) {
             char *psz = OD_pszTypeBase(pCtx, hdbc);
             return psz == OD_pszTypeBase(nullptr, hdbc) ? std::string(psz)
                                                         : HostBlock(psz).text();
         },
         true},
    };
    int nFailures = 0;
    for (const Row &row : rows) {
        for (kztest::BlockOp op : {kztest::OP_ALLOC, kztest::OP_REALLOC, kztest::OP_LOCK}) {
            for (int n = 1;; n++) {
                SCOPED_TRACE(std::string(row.pszName) + ", block call " + std::to_string(op) +
                             " number " + std::to_string(n));
                ASSERT_LT(n, 50);
                Restart();
                Connect();
                for (const char *psz : {"A", "B"})
                    FakeDM_AddDataSource(psz, "");
                QueueTwoRows();
                m_pCtx->nLastRet = SQL_SUCCESS; /* what an earlier export left */
                kztest::Reset();
                kztest::FailAt(op, n);
                row.pfnRun(m_pCtx, m_hdbc);
                const bool bFired = kztest::Fired();
                kztest::Reset();
                if (!bFired)
                    break;
                if (LastRet() != SQL_ERROR)
                    continue; /* got over it: a list handed out unshrunk */
                nFailures++;
                char szState[6] = "", szMsg[512] = "";
                SQLHDBC hdbc = row.bOfConnection ? m_hdbc : SQL_NULL_HDBC;
                EXPECT_EQ(OD_bInfoGene(m_pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg), 1);
                EXPECT_STREQ(szState, "HY001");
                EXPECT_EQ(std::string(szMsg).rfind("[kz553odb] No memory for the ", 0), 0u)
                    << szMsg;
            }
        }
    }
    EXPECT_GT(nFailures, 0);
}

} // namespace
