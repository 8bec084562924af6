/*
** result_test.cpp: the result exports against the scripted Driver Manager:
** the exact ODBC calls of OD_NumResultCols, OD_DescribeCol,
** OD_ColAttributes, OD_Fetch and OD_LibRequete, which calls are repeated
** while still executing and which codes are recorded, and the failure
** flag of a fetch.
*/
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fake_context.h"

namespace {

using ::testing::ElementsAre;

using StatementTest = kztest::ConnectedTest;

/* ---- Repetition and recorded codes -------------------------------------- */

TEST_F(StatementTest, RepetitionAndRecordedCodePerExport)
{
    static char s_szName[32];
    const kztest::RepeatCase cases[] = {
        {"OD_NumResultCols", "SQLNumResultCols", true, true,
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h) {
             SQLSMALLINT n = 0;
             return OD_NumResultCols(c, h, &n);
         }},
        {"OD_DescribeCol", "SQLDescribeCol", true, false,
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h) {
             return OD_DescribeCol(c, h, 1, s_szName, sizeof s_szName, nullptr);
         }},
        {"OD_ColAttributes", "SQLColAttributes", true, false,
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h) {
             int n = 0;
             return OD_ColAttributes(c, h, 1, &n);
         }},
        {"OD_Fetch", "SQLFetch", true, true,
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h) {
             short b = 7;
             SQLRETURN rc = OD_Fetch(c, h, &b);
             EXPECT_EQ(b, 0);
             return rc;
         }},
        {"OD_LibRequete", "SQLFreeStmt", false, true,
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h) { return OD_LibRequete(c, h); }},
    };
    for (const kztest::RepeatCase &c : cases)
        ExpectRepetition(c);
}

/* ---- Fetch and its failure flag ------------------------------------------ */

TEST_F(StatementTest, FetchFlagFollowsTheFirstAnswer)
{
    struct Case {
        const char *name;
        std::vector<int> script;
        SQLRETURN rc;
        short bError;
        size_t nCalls;
    };
    const Case cases[] = {
        {"row", {}, SQL_SUCCESS, 0, 1},
        {"row with info", {SQL_SUCCESS_WITH_INFO}, SQL_SUCCESS_WITH_INFO, 0, 1},
        {"end", {SQL_NO_DATA_FOUND}, SQL_NO_DATA_FOUND, 0, 1},
        {"error", {SQL_ERROR}, SQL_ERROR, 1, 1},
        {"invalid handle", {SQL_INVALID_HANDLE}, SQL_INVALID_HANDLE, 1, 1},
        {"need data", {SQL_NEED_DATA}, SQL_NEED_DATA, 1, 1},
        {"still executing, then error", {2, 2, SQL_ERROR}, SQL_ERROR, 0, 3},
        {"still executing, then a row", {2}, SQL_SUCCESS, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeResult({{"A", SQL_VARCHAR, 10}}, {{"a"}});
        SQLHSTMT hstmt = Open();
        for (int code : c.script)
            FakeDM_PushRet("SQLFetch", code);
        short bError = 7;
        EXPECT_EQ(OD_Fetch(m_pCtx, hstmt, &bError), c.rc);
        EXPECT_EQ(bError, c.bError);
        EXPECT_EQ(LastRet(), c.rc);
        EXPECT_EQ(FakeCallsOf("SQLFetch").size(), c.nCalls);
    }

    /* Without a flag variable, the code is the same. */
    FakeResult({{"A", SQL_VARCHAR, 10}}, {});
    SQLHSTMT hstmt = Open();
    FakeDM_PushRet("SQLFetch", SQL_ERROR);
    EXPECT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_ERROR);
    EXPECT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_NO_DATA_FOUND);
}

TEST_F(StatementTest, LibRequeteDropsTheStatement)
{
    FakeResult({{"A", SQL_VARCHAR, 10}}, {{"a"}});
    SQLHSTMT hstmt = Open();
    ASSERT_EQ(FakeDM_LiveCount("stmt"), 1);
    m_pCtx->nLastRet = 77;
    EXPECT_EQ(OD_LibRequete(m_pCtx, hstmt), SQL_SUCCESS);
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLFreeStmt(stmt1, 1)"));
    EXPECT_EQ(FakeDM_LiveCount("stmt"), 0);
    EXPECT_EQ(LastRet(), SQL_SUCCESS);
}

/* ---- Column description -------------------------------------------------- */

TEST_F(StatementTest, DescribeColHandsBackNameAndTypeOnly)
{
    FakeResult({{"ID", SQL_INTEGER, 10}, {"NAME_OF_COLUMN", SQL_VARCHAR, 30}}, {});
    SQLHSTMT hstmt = Open();
    m_pCtx->nLastRet = 77;

    char szName[32];
    SQLSMALLINT fType = 555;
    EXPECT_EQ(OD_DescribeCol(m_pCtx, hstmt, 2, szName, sizeof szName, &fType), SQL_SUCCESS);
    EXPECT_STREQ(szName, "NAME_OF_COLUMN");
    EXPECT_EQ(fType, SQL_VARCHAR);
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLDescribeCol(stmt1, 2, &, 32, &, &, &, &, &)"));

    /* No type variable: the name still comes; a small buffer cuts it. */
    char szShort[5];
    EXPECT_EQ(OD_DescribeCol(m_pCtx, hstmt, 2, szShort, sizeof szShort, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(szShort, "NAME");

    /* A failing call delivers no type: 0 is handed back. */
    FakeDM_PushRet("SQLDescribeCol", SQL_ERROR);
    fType = 555;
    EXPECT_EQ(OD_DescribeCol(m_pCtx, hstmt, 1, szName, sizeof szName, &fType), SQL_ERROR);
    EXPECT_EQ(fType, 0);
    EXPECT_EQ(LastRet(), 77);
}

TEST_F(StatementTest, ColAttributesHandsBackTheDisplaySize)
{
    FakeResult({{"ID", SQL_INTEGER, 11}, {"NAME", SQL_VARCHAR, 70000}}, {});
    SQLHSTMT hstmt = Open();
    m_pCtx->nLastRet = 77;

    int nSize = 555;
    EXPECT_EQ(OD_ColAttributes(m_pCtx, hstmt, 2, &nSize), SQL_SUCCESS);
    EXPECT_EQ(nSize, 70000);
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLColAttributes(stmt1, 2, 6, &, 2, &, &)"));

    /* The Driver Manager writes nothing on a failure: the host's value
       stays as it was. */
    FakeDM_PushRet("SQLColAttributes", SQL_ERROR);
    nSize = 555;
    EXPECT_EQ(OD_ColAttributes(m_pCtx, hstmt, 1, &nSize), SQL_ERROR);
    EXPECT_EQ(nSize, 555);
    EXPECT_EQ(LastRet(), 77);
}

/* The host's field is 32 bits: a wider size saturates instead of wrapping
   (8589934590, a LONGBLOB's size, used to arrive as -2). A 32-bit Driver
   Manager cannot give the wide cases, so only those it can are run there. */
TEST_F(StatementTest, ColAttributesSaturatesAWideDisplaySize)
{
    struct Case {
        long long nDriver;
        int nHost;
    };
    const Case cases[] = {
        {8589934590LL, 2147483647},       {2147483648LL, 2147483647},
        {2147483647LL, 2147483647},       {-2147483648LL, -2147483647 - 1},
        {-2147483649LL, -2147483647 - 1}, {-8589934590LL, -2147483647 - 1},
        {4294967295LL, 2147483647},       {-1, -1},
    };
    int nRun = 0;
    for (const Case &c : cases) {
        if ((long long)(SQLLEN)c.nDriver != c.nDriver)
            continue;
        SCOPED_TRACE(c.nDriver);
        nRun++;
        FakeResult({{"B", SQL_LONGVARBINARY, (SQLLEN)c.nDriver}}, {});
        SQLHSTMT hstmt = Open();
        int nSize = 555;
        EXPECT_EQ(OD_ColAttributes(m_pCtx, hstmt, 1, &nSize), SQL_SUCCESS);
        EXPECT_EQ(nSize, c.nHost);
        OD_LibRequete(m_pCtx, hstmt);
    }
    EXPECT_EQ(nRun, sizeof(SQLLEN) > 4 ? 8 : 3);
}

} // namespace
