/*
** types_test.cpp: OD_pszTypeBase against the scripted Driver Manager: the
** rows, the type number read from the driver's text, the end of the list,
** and the code it leaves in nLastRet.
*/
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/blockfault.h"
#include "common/fake_context.h"
#include "common/listblock.h"
#include "common/test_platform.h"
#include "exports/trace.h"

using kztest::HostBlock;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

/* The SQLGetTypeInfo result: TYPE_NAME, DATA_TYPE and a third column the
   library does not read. */
void TypesResult(const std::vector<std::pair<const char *, const char *>> &rows)
{
    FakeDM_ResultBegin(3);
    FakeDM_ResultColumn(1, "TYPE_NAME", SQL_VARCHAR, 128);
    FakeDM_ResultColumn(2, "DATA_TYPE", SQL_SMALLINT, 6);
    FakeDM_ResultColumn(3, "PRECISION", SQL_INTEGER, 11);
    for (const auto &r : rows) {
        FakeDM_ResultRow();
        FakeDM_ResultValue(1, r.first, r.first ? SQL_NTS : SQL_NULL_DATA);
        FakeDM_ResultValue(2, r.second, r.second ? SQL_NTS : SQL_NULL_DATA);
        FakeDM_ResultValue(3, "10", SQL_NTS);
    }
}

class TypeListTest : public kztest::ConnectedTest {
protected:
    void SetUp() override
    {
        ConnectedTest::SetUp();
        if (HasFatalFailure())
            return;
        m_pCtx->nLastRet = 77; /* stale: every listing replaces it */
    }
};

std::vector<std::string> RowCalls(int nRows)
{
    std::vector<std::string> v = {"SQLAllocStmt(dbc1, &)", "SQLGetTypeInfo(stmt1, 0)"};
    for (int i = 0; i < nRows; i++) {
        v.push_back("SQLFetch(stmt1)");
        v.push_back("SQLGetData(stmt1, 1, 1, &, 128, &)");
        v.push_back("SQLGetData(stmt1, 2, 1, &, 128, &)");
    }
    v.push_back("SQLFetch(stmt1)");
    v.push_back("SQLFreeStmt(stmt1, 1)");
    return v;
}

TEST_F(TypeListTest, EveryRowEndsInCrLf)
{
    TypesResult({{"CHAR", "1"}, {"INTEGER", "4"}, {"VARCHAR", "12"}});
    HostBlock list(OD_pszTypeBase(m_pCtx, m_hdbc));
    ASSERT_TRUE(list.IsHostBlock());
    EXPECT_EQ(list.text(), "CHAR\t9\r\nINTEGER\t12\r\nVARCHAR\t20\r\n");
    EXPECT_THAT(FakeCalls(), ElementsAreArray(RowCalls(3)));
    EXPECT_EQ(LastRet(), SQL_SUCCESS); /* the last SQLGetData */
    /* The reservation starts at 1; each row adds number, name, "\r\n"
       and 2; MemReAlloc adds 4. */
    EXPECT_EQ(list.BlockSize(), 1u + (1 + 4 + 2 + 2) + (2 + 7 + 2 + 2) + (2 + 7 + 2 + 2) + 4);
}

/* The ODBC 2.x type plus 8: wide character types and ODBC 3 dates count as
   their ODBC 2.x twins. */
TEST_F(TypeListTest, TypeNumberIsTheOdbc2TypePlus8)
{
    struct {
        const char *pszType;
        const char *pszNumber;
    } const kCases[] = {
        {"-1", "7"},          {"-7", "1"},
        {"12", "20"},         {"0", "8"},
        {"-8", "9"},          {"-9", "20"},
        {"-10", "7"},         {"91", "17"},
        {"92", "18"},         {"93", "19"},
        {"-11", "-3"},        {" 4", "12"},
        {"\t+4", "12"},       {"4x", "12"},
        {"x4", "8"},          {"", "8"},
        {"-", "8"},           {"32767", "-32761"},
        {"-32768", "-32760"}, {"70000", "4472"}, /* only the low 16 bits of the number count */
    };
    std::vector<std::pair<const char *, const char *>> rows;
    std::string expected;
    for (const auto &c : kCases) {
        rows.push_back({"T", c.pszType});
        expected += std::string("T\t") + c.pszNumber + "\r\n";
    }
    TypesResult(rows);
    HostBlock list(OD_pszTypeBase(m_pCtx, m_hdbc));
    EXPECT_EQ(list.text(), expected);
}

TEST_F(TypeListTest, NameKeepsItsTrailingBlanksAndIsCutAt127)
{
    std::string longName(140, 'L');
    TypesResult({{"CHAR   ", "1"}, {longName.c_str(), "12"}});
    HostBlock list(OD_pszTypeBase(m_pCtx, m_hdbc));
    EXPECT_EQ(list.text(), "CHAR   \t9\r\n" + longName.substr(0, 127) + "\t20\r\n");
}

/* Only SQL_SUCCESS takes a row: SQL_SUCCESS_WITH_INFO (or anything else)
   ends the list before that row, no fetch is repeated, and the code that
   ended it is kept. */
TEST_F(TypeListTest, FetchOtherThanSuccessEndsTheList)
{
    for (SQLRETURN rc : {SQL_SUCCESS_WITH_INFO, SQL_STILL_EXECUTING, SQL_ERROR}) {
        SCOPED_TRACE(rc);
        Restart();
        Connect();
        m_pCtx->nLastRet = 77;
        TypesResult({{"CHAR", "1"}, {"INTEGER", "4"}, {"VARCHAR", "12"}});
        FakeDM_FailAt("SQLFetch", 3, rc);
        HostBlock list(OD_pszTypeBase(m_pCtx, m_hdbc));
        EXPECT_EQ(list.text(), "CHAR\t9\r\nINTEGER\t12\r\n");
        EXPECT_EQ(FakeCallsOf("SQLFetch").size(), 3u);
        EXPECT_EQ(FakeLastCall(), "SQLFreeStmt(stmt1, 1)");
        EXPECT_EQ(LastRet(), rc);
    }
}

TEST_F(TypeListTest, NoTypesGivesTheEmptyBlock)
{
    TypesResult({});
    HostBlock list(OD_pszTypeBase(m_pCtx, m_hdbc));
    ASSERT_TRUE(list.IsHostBlock());
    EXPECT_EQ(list.text(), "");
    EXPECT_THAT(FakeCalls(), ElementsAreArray(RowCalls(0)));
    EXPECT_EQ(LastRet(), SQL_SUCCESS); /* an empty list, not a failure */
}

/* The work buffers are cleared before every row: a value that cannot be
   read shows as empty (type number 8), not as the previous row's. The
   list goes on, and the first read that failed is the list's code; its
   record, which the next call on the statement would clear, is read at
   once and kept for OD_bInfoGene, as a list's failure record is. */
TEST_F(TypeListTest, ValueThatCannotBeReadShowsEmpty)
{
    TypesResult({{"INTEGER", "4"}, {"BROKEN", "12"}, {nullptr, nullptr}});
    FakeDM_FailAt("SQLGetData", 4, SQL_ERROR); /* row 2, column 2 */
    FakeDM_PushDiag("22003", 7, "Numeric value out of range");
    HostBlock list(OD_pszTypeBase(m_pCtx, m_hdbc));
    EXPECT_EQ(list.text(), "INTEGER\t12\r\nBROKEN\t8\r\n\t8\r\n");
    EXPECT_EQ(LastRet(), SQL_ERROR); /* not the later rows' SQL_SUCCESS */
    std::vector<std::string> calls = FakeCalls();
    const auto at = std::find(calls.begin(), calls.end(),
                              "SQLError(env1, dbc1, stmt1, &, &, &, 512, &)");
    ASSERT_NE(at, calls.end());
    EXPECT_EQ(at - calls.begin(), 8); /* straight after the failing read */
    EXPECT_EQ(calls[7], "SQLGetData(stmt1, 2, 1, &, 128, &)");
    FakeDM_ClearCalls();
    char szState[6] = "", szMsg[512] = "";
    EXPECT_EQ(OD_bInfoGene(m_pCtx, m_hdbc, SQL_NULL_HSTMT, szState, szMsg), 1);
    EXPECT_STREQ(szState, "22003");
    EXPECT_STREQ(szMsg, "Numeric value out of range");
    EXPECT_TRUE(FakeCallsOf("SQLError").empty()); /* the kept record */

    TypesResult({{"INTEGER", "4"}});
    FakeDM_FailAt("SQLGetData", 2, SQL_ERROR);
    list.Reset(OD_pszTypeBase(m_pCtx, m_hdbc));
    EXPECT_EQ(list.text(), "INTEGER\t8\r\n");
    EXPECT_EQ(LastRet(), SQL_ERROR);
}

/* A second read that fails later, with another code and a record of its
   own, replaces neither the first one's code nor its kept record: in what
   the host is told, and in the trace's line of the call. */
TEST_F(TypeListTest, ALaterFailingReadKeepsTheFirstReadsCodeAndRecord)
{
    const std::string path = testing::TempDir() + "kzodb_types.trace";
    remove(path.c_str());
    ASSERT_EQ(OD_TraceStart(path.c_str()), 1);
    TypesResult({{"INTEGER", "4"}, {"BROKEN", "12"}, {"LATER", "1"}});
    FakeDM_FailAt("SQLGetData", 2, SQL_ERROR);          /* row 1, column 2 */
    FakeDM_FailAt("SQLGetData", 5, SQL_INVALID_HANDLE); /* row 3, column 1 */
    FakeDM_PushDiag("22003", 7, "Numeric value out of range");
    FakeDM_PushDiag("HY000", 8, "the later one");
    HostBlock list(OD_pszTypeBase(m_pCtx, m_hdbc));
    OD_TraceStop();
    EXPECT_EQ(list.text(), "INTEGER\t8\r\nBROKEN\t20\r\n\t9\r\n");
    EXPECT_EQ(LastRet(), SQL_ERROR);
    EXPECT_EQ(FakeCallsOf("SQLError").size(), 1u);
    char szState[6] = "", szMsg[512] = "";
    EXPECT_EQ(OD_bInfoGene(m_pCtx, m_hdbc, SQL_NULL_HSTMT, szState, szMsg), 1);
    EXPECT_STREQ(szState, "22003");
    EXPECT_STREQ(szMsg, "Numeric value out of range");

    std::string trace;
    ASSERT_TRUE(kztest::ReadWhole(path, &trace)) << path;
    remove(path.c_str());
    const size_t at = trace.find("OD_pszTypeBase(");
    ASSERT_NE(at, std::string::npos) << trace;
    const std::string line = trace.substr(at, trace.find('\n', at) - at);
    EXPECT_NE(line.find("nLastRet=-1"), std::string::npos) << line;
    EXPECT_NE(line.find("sqlstate=22003"), std::string::npos) << line;
}

TEST_F(TypeListTest, FailedAllocationGivesTheEmptyBlockAndItsCode)
{
    for (SQLRETURN rc : {SQL_ERROR, SQL_INVALID_HANDLE}) {
        SCOPED_TRACE(rc);
        FakeDM_ClearCalls();
        FakeDM_PushRet("SQLAllocStmt", rc);
        HostBlock list(OD_pszTypeBase(m_pCtx, m_hdbc));
        ASSERT_TRUE(list.IsHostBlock());
        EXPECT_EQ(list.text(), "");
        EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocStmt(dbc1, &)"));
        EXPECT_EQ(LastRet(), rc);
    }
}

/* SQL_STILL_EXECUTING included: the type query is made once, and its
   code is kept; SQL_NO_DATA_FOUND is an empty list. */
TEST_F(TypeListTest, FailedTypeQueryDropsAndGivesTheEmptyBlock)
{
    for (SQLRETURN rc : {SQL_ERROR, SQL_STILL_EXECUTING, SQL_NO_DATA_FOUND}) {
        SCOPED_TRACE(rc);
        Restart();
        Connect();
        m_pCtx->nLastRet = 77;
        FakeDM_PushRet("SQLGetTypeInfo", rc);
        HostBlock list(OD_pszTypeBase(m_pCtx, m_hdbc));
        EXPECT_EQ(list.text(), "");
        /* A failure's record is read off the statement before the drop. */
        std::vector<std::string> expected = {"SQLAllocStmt(dbc1, &)",
                                             "SQLGetTypeInfo(stmt1, 0)"};
        if (rc != SQL_NO_DATA_FOUND)
            expected.push_back("SQLError(env1, dbc1, stmt1, &, &, &, 512, &)");
        expected.push_back("SQLFreeStmt(stmt1, 1)");
        EXPECT_EQ(FakeCalls(), expected);
        EXPECT_EQ(LastRet(), rc == SQL_NO_DATA_FOUND ? SQL_SUCCESS : rc);
    }
}

TEST_F(TypeListTest, TypeQueryWithInfoIsListed)
{
    FakeDM_PushRet("SQLGetTypeInfo", SQL_SUCCESS_WITH_INFO);
    FakeDM_PushRet("SQLFreeStmt", SQL_ERROR);
    TypesResult({{"CHAR", "1"}});
    HostBlock list(OD_pszTypeBase(m_pCtx, m_hdbc));
    EXPECT_EQ(list.text(), "CHAR\t9\r\n");
    EXPECT_EQ(LastRet(), SQL_SUCCESS); /* not the drop's code */
}

TEST_F(TypeListTest, NoResultBlockGivesTheConstantEmptyText)
{
    char *pszConstant = OD_pszTypeBase(nullptr, m_hdbc);
    kztest::Reset();
    kztest::FailAllocAt(1);
    EXPECT_EQ(OD_pszTypeBase(m_pCtx, m_hdbc), pszConstant);
    kztest::Reset();
    EXPECT_EQ(FakeDM_CallCount(), 0);
    EXPECT_EQ(LastRet(), SQL_ERROR); /* not the earlier call's 77 */
}

TEST_F(TypeListTest, ListThatCannotGrowKeepsWhatItHolds)
{
    TypesResult({{"CHAR", "1"}, {"INTEGER", "4"}, {"VARCHAR", "12"}});
    kztest::Reset();
    kztest::FailReAllocFrom(3);
    HostBlock list(OD_pszTypeBase(m_pCtx, m_hdbc));
    kztest::Reset();
    EXPECT_EQ(list.text(), "CHAR\t9\r\nINTEGER\t12\r\n");
    EXPECT_EQ(FakeLastCall(), "SQLFreeStmt(stmt1, 1)");
    EXPECT_EQ(LastRet(), SQL_ERROR); /* a cut list is a failure */
}

/* The list grows, then its block refuses every lock (the list's own lock
   is the first, each growth locks once more). A block that moved cannot be
   reached: it is released and the constant empty text comes instead; one
   that grew in place is handed out with the first row. Never freed memory,
   never a block left behind (the fixture counts them). */
TEST_F(TypeListTest, ListWhoseGrownBlockCannotBeLockedIsNeverHandedOutFreed)
{
    char *pszConstant = OD_pszTypeBase(nullptr, m_hdbc);
    TypesResult({{"CHAR", "1"}, {"INTEGER", "4"}});
    kztest::Reset();
    kztest::FailLockFrom(3);
    char *psz = OD_pszTypeBase(m_pCtx, m_hdbc);
    kztest::Reset();
    EXPECT_EQ(LastRet(), SQL_ERROR);
    if (psz != pszConstant) {
        HostBlock list(psz);
        EXPECT_EQ(list.text(), "CHAR\t9\r\n");
    }
}

/* A list that grew past its reservation is shrunk at its end. With every
   reallocation moving the block and every lock failing from the n-th on,
   for each n in turn, the host is told of the failure or gets every row:
   a shrink is never worth the list (a moved block that could not be
   locked again was released, and the empty text came with nLastRet 0). */
TEST_F(TypeListTest, FailingLocksNeverPassForAWholeList)
{
    const std::vector<std::pair<const char *, const char *>> rows = {
        {"CHAR", "1"}, {"INTEGER", "4"}, {"VARCHAR", "12"},
        {"DATE", "9"}, {"BLOB", "-4"},   {"TEXT", "-1"}};
    const std::string whole =
        "CHAR\t9\r\nINTEGER\t12\r\nVARCHAR\t20\r\nDATE\t17\r\nBLOB\t4\r\nTEXT\t7\r\n";
    char *pszConstant = OD_pszTypeBase(nullptr, m_hdbc);
    kztest::MovingBlocks moving;
    for (int n = 1;; n++) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 100);
        TypesResult(rows);
        m_pCtx->nLastRet = 77;
        kztest::Reset();
        kztest::FailLockFrom(n);
        char *psz = OD_pszTypeBase(m_pCtx, m_hdbc);
        const bool bFired = kztest::Fired();
        kztest::Reset();
        HostBlock list(psz != pszConstant ? psz : nullptr);
        const std::string text = psz;
        if (LastRet() == SQL_SUCCESS)
            EXPECT_EQ(text, whole) << "success without the rows";
        else
            EXPECT_EQ(LastRet(), SQL_ERROR);
        if (!bFired)
            break;
    }
}

TEST_F(TypeListTest, ListsGrowPast64KiB)
{
    const int nRows = 5000;
    std::vector<std::string> names;
    for (int i = 0; i < nRows; i++)
        names.push_back("TYPE_NAME_" + std::to_string(i));
    std::vector<std::pair<const char *, const char *>> rows;
    std::string expected;
    for (const std::string &n : names) {
        rows.push_back({n.c_str(), "-4"});
        expected += n + "\t4\r\n";
    }
    TypesResult(rows);
    HostBlock list(OD_pszTypeBase(m_pCtx, m_hdbc));
    ASSERT_GT(expected.size(), 65536u);
    EXPECT_EQ(list.text(), expected);
    EXPECT_EQ(list.BlockSize(), 1 + expected.size() + nRows + 4);
}

} // namespace
