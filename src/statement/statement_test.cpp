/*
** statement_test.cpp: the statement and result exports against the
** scripted Driver Manager: the exact ODBC calls of each export, which calls
** are repeated while still executing and which codes are recorded, the
** failure flag of a fetch, the row text at its limits, the date rewrite,
** long data as memo blocks, and the unusable-context rule of every export.
*/
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/od_context.h"
#include "fakedm/fakedm_util.h"
#include "statement/statement.h"
#include "statement/statement_fake_fixture.h"
#include "statement/statement_test_util.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using stmttest::ExpectedHeader;
using stmttest::MemoBlock;
using stmttest::TakeMemo;

class StatementTest : public stmttest::FakeConnectionTest {
protected:

    /* Executes a query on a new statement; the queued result set becomes
       its result. The log is cleared afterwards. */
    SQLHSTMT Open()
    {
        char szSql[] = "SELECT * FROM T";
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
        FakeDM_ClearCalls();
        return hstmt;
    }

    /* The same, positioned on the first row. */
    SQLHSTMT OpenOnFirstRow()
    {
        SQLHSTMT hstmt = Open();
        EXPECT_EQ(m_pCtx->pfnSQLFetch(hstmt), SQL_SUCCESS);
        FakeDM_ClearCalls();
        return hstmt;
    }

    std::string Line(SQLHSTMT hstmt, const char *szSep, short nCols, SQLRETURN *pRc,
                     short *pbError)
    {
        std::vector<char> line(OD_LINE_MAX, 'x');
        *pRc = OD_ValLineComplete(m_pCtx, hstmt, szSep, line.data(), pbError, nCols);
        return std::string(line.data(), strnlen(line.data(), line.size()));
    }

    /* nLastRet read by value: the field is packed. */
    int LastRet() const { return m_pCtx->nLastRet; }
};

/* ---- Repetition and recorded codes -------------------------------------- */

struct RepeatCase {
    const char *name;
    const char *fn;   /* the ODBC call that answers SQL_STILL_EXECUTING */
    bool bRepeats;    /* issued again until another code comes */
    bool bStores;     /* its final code lands in nLastRet */
    std::function<SQLRETURN(OD_CONTEXT *, SQLHDBC, SQLHSTMT)> run;
};

/* Each case runs on a statement positioned on the first of two rows; the
   call answers SQL_STILL_EXECUTING twice, then naturally (SQL_SUCCESS). */
TEST_F(StatementTest, RepetitionAndRecordedCodePerExport)
{
    static char s_szName[32];
    const RepeatCase cases[] = {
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
        {"OD_GetData", "SQLGetData", true, false,
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h) {
             return OD_GetData(c, h, 1, s_szName, sizeof s_szName);
         }},
        {"OD_ValLineComplete", "SQLGetData", true, true,
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h) {
             std::vector<char> line(OD_LINE_MAX);
             short b = 7;
             SQLRETURN rc = OD_ValLineComplete(c, h, "\t", line.data(), &b, 1);
             EXPECT_STREQ(line.data(), "a");
             return rc;
         }},
        {"OD_LibRequete", "SQLFreeStmt", false, true,
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h) { return OD_LibRequete(c, h); }},
        {"OD_ExecDirect", "SQLExecDirect", false, true,
         [](OD_CONTEXT *c, SQLHDBC hdbc, SQLHSTMT) {
             char szSql[] = "UPDATE T SET A = 1";
             SQLHSTMT h = SQL_NULL_HSTMT;
             return OD_ExecDirect(c, hdbc, &h, szSql, nullptr);
         }},
        {"OD_GetLongData", "SQLGetData", false, false,
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h) {
             OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(1);
             SQLRETURN rc = OD_GetLongData(c, h, 1, &hMemo);
             EXPECT_EQ(hMemo, nullptr);
             return rc;
         }},
    };
    for (const RepeatCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeResult({{"A", SQL_VARCHAR, 10}}, {{"a"}, {"b"}});
        SQLHSTMT hstmt = OpenOnFirstRow();
        m_pCtx->nLastRet = 77;
        /* Twice for a call that repeats; a call that does not would leave
           the second one to the next case. */
        FakeDM_PushRet(c.fn, SQL_STILL_EXECUTING);
        if (c.bRepeats)
            FakeDM_PushRet(c.fn, SQL_STILL_EXECUTING);

        SQLRETURN rc = c.run(m_pCtx, m_hdbc, hstmt);
        const SQLRETURN expected = c.bRepeats ? SQL_SUCCESS : SQL_STILL_EXECUTING;
        EXPECT_EQ(rc, expected);
        EXPECT_EQ(FakeCallsOf(c.fn).size(), c.bRepeats ? 3u : 1u);
        EXPECT_EQ(LastRet(), c.bStores ? expected : 77);
        EXPECT_EQ(FakeDM_PendingRets(), 0);
        /* The calls are repeated with the same arguments. */
        std::vector<std::string> calls = FakeCallsOf(c.fn);
        for (const std::string &call : calls)
            EXPECT_EQ(call, calls[0]);
    }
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
        {8589934590LL, 2147483647},    {2147483648LL, 2147483647},
        {2147483647LL, 2147483647},    {-2147483648LL, -2147483647 - 1},
        {-2147483649LL, -2147483647 - 1}, {-8589934590LL, -2147483647 - 1},
        {4294967295LL, 2147483647},    {-1, -1},
    };
    int nRun = 0;
    for (const Case &c : cases) {
        if ((long long)(SQLLEN)c.nDriver != c.nDriver || (long long)(long)c.nDriver != c.nDriver)
            continue;
        SCOPED_TRACE(c.nDriver);
        nRun++;
        FakeResult({{"B", SQL_LONGVARBINARY, (long)c.nDriver}}, {});
        SQLHSTMT hstmt = Open();
        int nSize = 555;
        EXPECT_EQ(OD_ColAttributes(m_pCtx, hstmt, 1, &nSize), SQL_SUCCESS);
        EXPECT_EQ(nSize, c.nHost);
        OD_LibRequete(m_pCtx, hstmt);
    }
    EXPECT_EQ(nRun, sizeof(SQLLEN) > 4 ? 8 : 3);
}

/* ---- Values as text ------------------------------------------------------- */

TEST_F(StatementTest, GetDataCallsAndNullAfterAValue)
{
    FakeResult({{"A", SQL_VARCHAR, 10}}, {{"abc  "}, {nullptr}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    m_pCtx->nLastRet = 77;

    char buf[10];
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "abc  ");
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLGetData(stmt1, 1, 1, &, 10, &)",
                                         "SQLColAttributes(stmt1, 1, 2, null, 0, null, &)"));

    ASSERT_EQ(m_pCtx->pfnSQLFetch(hstmt), SQL_SUCCESS);
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(LastRet(), 77);
}

TEST_F(StatementTest, GetDataCutsToTheBufferAndRewritesWholeDatesOnly)
{
    struct Case {
        int sqlType;
        const char *value;
        SQLSMALLINT cb;
        SQLRETURN rc;
        const char *expected;
    };
    const Case cases[] = {
        {SQL_VARCHAR, "abcdef", 4, SQL_SUCCESS_WITH_INFO, "abc"},
        {SQL_DATE, "1999-12-31", 11, SQL_SUCCESS, "19991231"},
        {SQL_DATE, "1999-12-31", 10, SQL_SUCCESS_WITH_INFO, "1999-12-3"},
        {SQL_TIMESTAMP, "1999-12-31 23:59:59", 12, SQL_SUCCESS_WITH_INFO, "19991231 "},
        {SQL_TIME, "23:59:59.5", 32, SQL_SUCCESS, "23:59:59.5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        SCOPED_TRACE(c.cb);
        FakeResult({{"A", c.sqlType, 30}}, {{c.value}});
        SQLHSTMT hstmt = OpenOnFirstRow();
        char buf[32];
        EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, c.cb), c.rc);
        EXPECT_STREQ(buf, c.expected);
    }
}

/* Only a value the read delivered is rewritten: a second read of a value
   already read (SQL_NO_DATA_FOUND) or a failing read leaves the host's
   buffer as it was, and the type is not even asked for. */
TEST_F(StatementTest, GetDataRewritesOnlyAValueTheReadDelivered)
{
    struct Case {
        const char *name;
        int script;          /* the second read's answer */
        const char *before;  /* the buffer before the second read */
        SQLRETURN rc;
    };
    const Case cases[] = {
        {"read again", FAKEDM_NATURAL, nullptr, SQL_NO_DATA_FOUND},
        {"failure", SQL_ERROR, "2000-01-02 03:04:05", SQL_ERROR},
        {"no data", SQL_NO_DATA_FOUND, "2000-01-02", SQL_NO_DATA_FOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeResult({{"TS", SQL_TIMESTAMP, 19}}, {{"1999-12-31 23:59:59"}});
        SQLHSTMT hstmt = OpenOnFirstRow();
        char buf[32];
        ASSERT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
        ASSERT_STREQ(buf, "19991231 23:59:59");
        if (c.before != nullptr)
            strcpy(buf, c.before);
        const std::string before = buf;
        FakeDM_ClearCalls();
        if (c.script != FAKEDM_NATURAL)
            FakeDM_PushRet("SQLGetData", c.script);
        EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), c.rc);
        EXPECT_EQ(std::string(buf), before);
        EXPECT_EQ(FakeCallsOf("SQLGetData").size(), 1u);
        EXPECT_THAT(FakeCallsOf("SQLColAttributes"), IsEmpty());
        OD_LibRequete(m_pCtx, hstmt);
    }
}

/* A negative size goes to the Driver Manager sign-extended; it refuses it
   and writes nothing, and the host's unterminated buffer is not read past
   its end for the date rewrite. */
TEST_F(StatementTest, GetDataWithANegativeSizeLeavesTheBufferAlone)
{
    FakeResult({{"D", SQL_DATE, 10}}, {{"1999-12-31"}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    char buf[12];
    memset(buf, '7', sizeof buf);
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, -1), SQL_ERROR);
    EXPECT_EQ(FakeCallsOf("SQLGetData"),
              std::vector<std::string>{"SQLGetData(stmt1, 1, 1, &, -1, &)"});
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '7'));

    /* A size of 0 has no room for a terminator either. */
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '7'));
}

TEST(StatementText, CompactDateDropsTheFifthAndEighthCharacter)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"1999-12-31", "19991231"},
        {"1999-12-31 23:59:59", "19991231 23:59:59"},
        {"2000-01-02 03:04:05.250", "20000102 03:04:05.250"},
        {"abcdefghijk", "abcdfgijk"}, /* the form is not tested */
        {"1999-12-3", "1999-12-3"},   /* shorter than a date */
        {"", ""},
    };
    OD_CONTEXT ctx;
    memset(&ctx, 0, sizeof ctx);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        char buf[32];
        strcpy(buf, c.in);
        ctx.bOldDateFormat = 0;
        OD_CompactDate(&ctx, buf);
        EXPECT_STREQ(buf, c.out);
        strcpy(buf, c.in);
        ctx.bOldDateFormat = 1;
        OD_CompactDate(&ctx, buf);
        EXPECT_STREQ(buf, c.in);
    }
}

TEST(StatementText, TrimRightCutsBlanksOnly)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"ABC   ", "ABC"}, {"   ", ""}, {"a b", "a b"}, {"a\t", "a\t"}, {"a\t ", "a\t"}, {"", ""},
    };
    for (const Case &c : cases) {
        char buf[16];
        strcpy(buf, c.in);
        EXPECT_EQ(OD_TrimRight(buf), buf);
        EXPECT_STREQ(buf, c.out) << "[" << c.in << "]";
    }
    EXPECT_EQ(OD_TrimRight(nullptr), nullptr);

    /* Longer than a 16-bit length can tell. */
    std::string text(40000, 'x');
    text += "  ";
    OD_TrimRight(&text[0]);
    EXPECT_EQ(strlen(text.c_str()), 40000u);
}

/* The type the driver reports decides; a type query that does not answer
   SQL_SUCCESS exactly leaves the value alone. */
TEST_F(StatementTest, RowTextRewritesDatesAndTimestampsOnly)
{
    struct Case {
        const char *name;
        int sqlType;
        const char *value;
        int typeQueryRc; /* FAKEDM_NATURAL: SQL_SUCCESS */
        int bOldDateFormat;
        const char *expected;
    };
    const char *const ts = "1999-12-31 23:59:59.5";
    const Case cases[] = {
        {"date", SQL_DATE, "1999-12-31", FAKEDM_NATURAL, 0, "19991231"},
        {"timestamp", SQL_TIMESTAMP, ts, FAKEDM_NATURAL, 0, "19991231 23:59:59.5"},
        {"old date format", SQL_TIMESTAMP, ts, FAKEDM_NATURAL, 1, ts},
        {"old date format, date", SQL_DATE, "1999-12-31", FAKEDM_NATURAL, 1, "1999-12-31"},
        {"time", SQL_TIME, "23:59:59", FAKEDM_NATURAL, 0, "23:59:59"},
        {"varchar", SQL_VARCHAR, ts, FAKEDM_NATURAL, 0, ts},
        {"ODBC 3 timestamp code", SQL_TYPE_TIMESTAMP, ts, FAKEDM_NATURAL, 0, ts},
        {"type query with info", SQL_TIMESTAMP, ts, SQL_SUCCESS_WITH_INFO, 0, ts},
        {"type query failing", SQL_TIMESTAMP, ts, SQL_ERROR, 0, ts},
    };
    int nStmt = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeResult({{"N", SQL_INTEGER, 5}, {"D", c.sqlType, 30}}, {{"1", c.value}});
        SQLHSTMT hstmt = OpenOnFirstRow();
        m_pCtx->bOldDateFormat = c.bOldDateFormat;
        FakeDM_PushRet("SQLColAttributes", FAKEDM_NATURAL);
        FakeDM_PushRet("SQLColAttributes", c.typeQueryRc);
        SQLRETURN rc;
        short bError = 7;
        EXPECT_EQ(Line(hstmt, ";", 0, &rc, &bError), std::string("1;") + c.expected);
        EXPECT_EQ(rc, SQL_SUCCESS);
        EXPECT_EQ(bError, 0);
        const std::string stmt = "SQLColAttributes(stmt" + std::to_string(++nStmt);
        EXPECT_THAT(FakeCallsOf("SQLColAttributes"),
                    ElementsAre(stmt + ", 1, 2, null, 0, null, &)",
                                stmt + ", 2, 2, null, 0, null, &)"));
    }
}

TEST_F(StatementTest, RowTextCallsJoinAndTrim)
{
    FakeResult({{"A", SQL_VARCHAR, 10}, {"B", SQL_VARCHAR, 10}, {"C", SQL_VARCHAR, 10}},
               {{"a", "b \t  ", nullptr}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    m_pCtx->nLastRet = 77;
    SQLRETURN rc;
    short bError = 7;
    EXPECT_EQ(Line(hstmt, "\t", 0, &rc, &bError), "a\tb \t\t");
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_EQ(bError, 0);
    EXPECT_EQ(LastRet(), SQL_SUCCESS);
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLNumResultCols(stmt1, &)",
                                         "SQLGetData(stmt1, 1, 1, &, 16384, &)",
                                         "SQLColAttributes(stmt1, 1, 2, null, 0, null, &)",
                                         "SQLGetData(stmt1, 2, 1, &, 16384, &)",
                                         "SQLColAttributes(stmt1, 2, 2, null, 0, null, &)",
                                         "SQLGetData(stmt1, 3, 1, &, 16384, &)",
                                         "SQLColAttributes(stmt1, 3, 2, null, 0, null, &)"));
}

TEST_F(StatementTest, RowTextColumnCounts)
{
    FakeResult({{"A", SQL_VARCHAR, 10}, {"B", SQL_VARCHAR, 10}, {"C", SQL_VARCHAR, 10}},
               {{"a", "b", "c"}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    SQLRETURN rc;
    short bError = 7;

    /* Negative: nothing is read and nLastRet comes back as it was. */
    m_pCtx->nLastRet = 77;
    EXPECT_EQ(Line(hstmt, "\t", -1, &rc, &bError), "");
    EXPECT_EQ(rc, 77);
    EXPECT_EQ(bError, 0);
    EXPECT_THAT(FakeCalls(), IsEmpty());

    /* A given count is used as it stands, without a count query. */
    EXPECT_EQ(Line(hstmt, "", 2, &rc, &bError), "ab");
    EXPECT_THAT(FakeCallsOf("SQLNumResultCols"), IsEmpty());
    EXPECT_EQ(FakeCallsOf("SQLGetData").size(), 2u);

    /* A failing count query: no column, an empty text, flag 0, its code. */
    FakeDM_ClearCalls();
    FakeDM_PushRet("SQLNumResultCols", SQL_ERROR);
    bError = 7;
    EXPECT_EQ(Line(hstmt, "\t", 0, &rc, &bError), "");
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(bError, 0);
    EXPECT_EQ(LastRet(), SQL_ERROR);
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLNumResultCols(stmt1, &)"));

    /* A flag variable is optional. */
    std::vector<char> line(OD_LINE_MAX);
    EXPECT_EQ(OD_ValLineComplete(m_pCtx, hstmt, ",", line.data(), nullptr, 3), SQL_SUCCESS);
}

TEST_F(StatementTest, ErrorOnTheThirdOfFiveColumnsEmptiesTheRow)
{
    const int errors[] = {SQL_ERROR, SQL_INVALID_HANDLE};
    for (int code : errors) {
        SCOPED_TRACE(code);
        FakeResult({{"A", SQL_VARCHAR, 10},
                    {"B", SQL_VARCHAR, 10},
                    {"C", SQL_VARCHAR, 10},
                    {"D", SQL_VARCHAR, 10},
                    {"E", SQL_VARCHAR, 10}},
                   {{"a", "b", "c", "d", "e"}});
        SQLHSTMT hstmt = OpenOnFirstRow();
        FakeDM_FailAt("SQLGetData", 3, code);
        SQLRETURN rc;
        short bError = 7;
        EXPECT_EQ(Line(hstmt, "\t", 5, &rc, &bError), "");
        EXPECT_EQ(rc, code);
        EXPECT_EQ(bError, 1);
        EXPECT_EQ(LastRet(), code);
        std::string stmt = "stmt" + std::to_string(code == SQL_ERROR ? 1 : 2);
        EXPECT_THAT(FakeCallsOf("SQLGetData"),
                    ElementsAre("SQLGetData(" + stmt + ", 1, 1, &, 16384, &)",
                                "SQLGetData(" + stmt + ", 2, 1, &, 16384, &)",
                                "SQLGetData(" + stmt + ", 3, 1, &, 16384, &)"));
    }

    /* Other codes keep the row going; the last one is returned. */
    FakeResult({{"A", SQL_VARCHAR, 10}, {"B", SQL_VARCHAR, 10}}, {{"a", "b"}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    FakeDM_PushRet("SQLGetData", SQL_NO_DATA_FOUND);
    FakeDM_PushRet("SQLGetData", SQL_NEED_DATA);
    SQLRETURN rc;
    short bError = 7;
    EXPECT_EQ(Line(hstmt, "|", 2, &rc, &bError), "|");
    EXPECT_EQ(rc, SQL_NEED_DATA);
    EXPECT_EQ(bError, 0);
}

/* Three values after one another near the end of the 32767 bytes: the
   first is cut to 16383 characters, the second fills what the window
   gives, and the separator is left out once it no longer fits below 32767
   bytes with the terminator, while the next value is still read into the
   room that remains. */
TEST_F(StatementTest, LongRowLeavesOutTheSeparatorThatNoLongerFits)
{
    struct Case {
        const char *name;
        size_t cchSecond;
        std::string expected;
        int cbThirdWindow;
    };
    const std::string first(20000, 'x'), third = "abc";
    const Case cases[] = {
        /* 16383 + 2 + 16380 = 32765: the separator would end at 32767. */
        {"separator left out", 16380,
         std::string(16383, 'x') + "--" + std::string(16380, 'y') + "a", 2},
        /* 16383 + 2 + 16379 + 2 = 32766: the separator just fits. */
        {"separator fits", 16379,
         std::string(16383, 'x') + "--" + std::string(16379, 'y') + "--", 1},
    };
    int nStmt = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string second(c.cchSecond, 'y');
        FakeResult({{"A", SQL_LONGVARCHAR, 20000},
                    {"B", SQL_LONGVARCHAR, 20000},
                    {"C", SQL_VARCHAR, 3}},
                   {{first.c_str(), second.c_str(), third.c_str()}});
        SQLHSTMT hstmt = OpenOnFirstRow();

        /* The host's buffer holds exactly 32767 bytes; what follows it must
           stay as it was. */
        std::vector<char> line(OD_LINE_MAX + 64, '#');
        short bError = 7;
        EXPECT_EQ(OD_ValLineComplete(m_pCtx, hstmt, "--", line.data(), &bError, 3),
                  SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(bError, 0);
        EXPECT_EQ(std::string(line.data()), c.expected);
        EXPECT_EQ(std::string(line.data() + OD_LINE_MAX, 64), std::string(64, '#'));
        const std::string stmt = "SQLGetData(stmt" + std::to_string(++nStmt);
        EXPECT_THAT(FakeCallsOf("SQLGetData"),
                    ElementsAre(stmt + ", 1, 1, &, 16384, &)", stmt + ", 2, 1, &, 16382, &)",
                                stmt + ", 3, 1, &, " + std::to_string(c.cbThirdWindow) + ", &)"));
    }
}

/* A driver whose length indicator does not describe the text it wrote:
   the row text follows the text itself, up to its first zero byte and
   within the read window, never the indicator. Column 1 is answered by
   the case through the context's slot; column 2 by an honest "q". */
struct LyingRead {
    const char *name;
    std::string written; /* bytes written, terminator included if any */
    SQLLEN cbIndicator;
    SQLRETURN rc;
    std::string expected;
};
const LyingRead *g_pLyingRead = nullptr;

SQLRETURN SQL_API LyingGetData(SQLHSTMT, SQLUSMALLINT icol, SQLSMALLINT, SQLPOINTER pv,
                               SQLLEN cbMax, SQLLEN *pcb)
{
    if (icol == 2) {
        memcpy(pv, "q", 2);
        *pcb = 1;
        return SQL_SUCCESS;
    }
    size_t cb = g_pLyingRead->written.size();
    memcpy(pv, g_pLyingRead->written.data(), cb < (size_t)cbMax ? cb : (size_t)cbMax);
    *pcb = g_pLyingRead->cbIndicator;
    return g_pLyingRead->rc;
}

TEST_F(StatementTest, RowTextFollowsTheTextNotTheLengthIndicator)
{
    const std::string full(OD_VALUE_MAX, 'z');
    const LyingRead cases[] = {
        {"indicator short", std::string("abcdef\0", 7), 2, SQL_SUCCESS, "abcdef|q"},
        {"indicator long", std::string("ab\0", 3), 100, SQL_SUCCESS, "ab|q"},
        {"no total, blanks", std::string("abc  \0", 6), SQL_NO_TOTAL,
         SQL_SUCCESS_WITH_INFO, "abc|q"},
        {"embedded zero", std::string("ab\0cd\0", 6), 5, SQL_SUCCESS, "ab|q"},
        {"blanks before a zero", std::string("ab  \0cd\0", 8), 7, SQL_SUCCESS, "ab|q"},
        {"NULL over written bytes", std::string("junk\0", 5), SQL_NULL_DATA, SQL_SUCCESS,
         "|q"},
        /* No terminator anywhere in the window: the value ends where a cut
           value would, one byte before the window's end. */
        {"no terminator", full, (SQLLEN)full.size(), SQL_SUCCESS_WITH_INFO,
         std::string(OD_VALUE_MAX - 1, 'z') + "|q"},
    };
    FakeResult({{"A", SQL_VARCHAR, 10}, {"B", SQL_VARCHAR, 10}}, {{"a", "b"}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    auto pfnHonest = m_pCtx->pfnSQLGetData;
    m_pCtx->pfnSQLGetData = LyingGetData;
    for (const LyingRead &c : cases) {
        SCOPED_TRACE(c.name);
        g_pLyingRead = &c;
        SQLRETURN rc;
        short bError = 7;
        EXPECT_EQ(Line(hstmt, "|", 2, &rc, &bError), c.expected);
        EXPECT_EQ(rc, SQL_SUCCESS);
        EXPECT_EQ(bError, 0);
    }
    m_pCtx->pfnSQLGetData = pfnHonest;
}

/* The largest count a host can give: the column number must not wrap
   around after the last column. */
TEST_F(StatementTest, RowTextOfTheLargestColumnCountEndsAfterItsLastColumn)
{
    FakeDM_ResultBegin(32767);
    FakeDM_ResultRow(); /* every value NULL */
    SQLHSTMT hstmt = OpenOnFirstRow();
    SQLRETURN rc;
    short bError = 7;
    EXPECT_EQ(Line(hstmt, ",", 32767, &rc, &bError), std::string(OD_LINE_MAX - 1, ','));
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_EQ(bError, 0);
    std::vector<std::string> reads = FakeCallsOf("SQLGetData");
    ASSERT_EQ(reads.size(), 32767u);
    EXPECT_EQ(reads.back(), "SQLGetData(stmt1, 32767, 1, &, 1, &)");
}

/* ---- Direct execution ----------------------------------------------------- */

TEST_F(StatementTest, ExecDirectHandsBackTheStatementAndRunsTheTextAsItStands)
{
    const char *const original = "SELECT {KZMemoBinaire('m')} FROM T";
    char szSql[64];
    strcpy(szSql, original);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
    EXPECT_EQ(hstmt, FakeDM_Handle("stmt1"));
    EXPECT_THAT(FakeCalls(),
                ElementsAre("SQLAllocStmt(dbc1, &)",
                            "SQLExecDirect(stmt1, \"SELECT {KZMemoBinaire('m')} FROM T\", -3)"));

    /* A memo array with a count of 0 is no memo array. */
    FakeDM_ClearCalls();
    const std::string memo = "data";
    stmttest::MemoParams none({&memo}, 0);
    EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, none.Get()), SQL_SUCCESS);
    EXPECT_STREQ(szSql, original);
    EXPECT_THAT(FakeCalls(),
                ElementsAre("SQLAllocStmt(dbc1, &)",
                            "SQLExecDirect(stmt2, \"SELECT {KZMemoBinaire('m')} FROM T\", -3)"));
}

TEST_F(StatementTest, ExecDirectWithoutAStatementHandsNothingBack)
{
    const int codes[] = {SQL_ERROR, SQL_INVALID_HANDLE, SQL_STILL_EXECUTING};
    for (int code : codes) {
        SCOPED_TRACE(code);
        FakeDM_ClearCalls();
        FakeDM_PushRet("SQLAllocStmt", code);
        char szSql[] = "SELECT 1";
        SQLHSTMT hstmt = reinterpret_cast<SQLHSTMT>(0x5a5a);
        EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, nullptr), code);
        EXPECT_EQ(hstmt, reinterpret_cast<SQLHSTMT>(0x5a5a));
        EXPECT_EQ(LastRet(), code);
        EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocStmt(dbc1, &)"));
    }
}

/* A statement allocated with SQL_SUCCESS_WITH_INFO is a statement: it is
   handed back and executed, on the plain path and on the memo path, and the
   host can drop it. */
TEST_F(StatementTest, AllocationWithInfoHandsBackTheStatementAndGoesOn)
{
    const std::string memo = "data";
    stmttest::MemoParams one({&memo});
    const OD_MEMOPARAMS *const paths[] = {nullptr, one.Get()};
    for (const OD_MEMOPARAMS *pMemo : paths) {
        SCOPED_TRACE(pMemo == nullptr ? "plain" : "memo");
        FakeDM_ClearCalls();
        m_pCtx->nLastRet = 77;
        FakeDM_PushRet("SQLAllocStmt", SQL_SUCCESS_WITH_INFO);
        char szSql[] = "INSERT INTO T VALUES ({KZMemoBinaire('m')})";
        SQLHSTMT hstmt = reinterpret_cast<SQLHSTMT>(0x5a5a);
        EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, pMemo), SQL_SUCCESS);
        EXPECT_EQ(LastRet(), SQL_SUCCESS);
        ASSERT_NE(hstmt, reinterpret_cast<SQLHSTMT>(0x5a5a));
        EXPECT_EQ(FakeDM_LiveCount("stmt"), 1);
        EXPECT_EQ(FakeCallsOf("SQLExecDirect").size(), 1u);
        if (pMemo != nullptr) {
            const char *p = static_cast<const char *>(FakeDM_ParamBytes(1));
            EXPECT_EQ(p != nullptr ? std::string(p, (size_t)FakeDM_ParamLength(1)) : "", memo);
        }
        EXPECT_EQ(OD_LibRequete(m_pCtx, hstmt), SQL_SUCCESS);
        EXPECT_EQ(FakeDM_LiveCount("stmt"), 0);
    }
}

TEST_F(StatementTest, FailingExecutionStillHandsBackTheStatement)
{
    FakeDM_PushRet("SQLExecDirect", SQL_ERROR);
    char szSql[] = "SELECT * FROM NOWHERE";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, nullptr), SQL_ERROR);
    EXPECT_EQ(hstmt, FakeDM_Handle("stmt1"));
    EXPECT_EQ(LastRet(), SQL_ERROR);
    EXPECT_EQ(FakeDM_LiveCount("stmt"), 1);
}

/* ---- Long data ------------------------------------------------------------ */

class LongDataTest : public StatementTest {
protected:
    /* A one-column row holding value as its bytes. */
    SQLHSTMT OpenValue(const std::string &value, bool bNoTotal)
    {
        FakeDM_ResultBegin(1);
        FakeDM_ResultColumn(1, "M", SQL_LONGVARBINARY, 2147483647);
        FakeDM_ResultRow();
        if (bNoTotal)
            FakeDM_ResultValueNoTotal(1, value.data(), (long)value.size());
        else
            FakeDM_ResultValue(1, value.data(), (long)value.size());
        SQLHSTMT hstmt = OpenOnFirstRow();
        m_pCtx->nLastRet = 77;
        return hstmt;
    }

    static std::string Pattern(size_t cb)
    {
        std::string s(cb, '\0');
        for (size_t i = 0; i < cb; i++)
            s[i] = (char)(i * 13 % 256);
        return s;
    }

    /* The log lines of binary reads of column 1 on statement n, after the
       look at the column's type that decides how it is read. */
    static std::vector<std::string> Reads(const std::vector<int> &sizes, int n = 1)
    {
        std::vector<std::string> v;
        v.push_back("SQLColAttributes(stmt" + std::to_string(n) + ", 1, 2, null, 0, null, &)");
        for (int cb : sizes)
            v.push_back("SQLGetData(stmt" + std::to_string(n) + ", 1, -2, &, "
                        + std::to_string(cb) + ", &)");
        return v;
    }
};

TEST_F(LongDataTest, NullValueGivesNoBlockAndTheProbesCode)
{
    const int codes[] = {FAKEDM_NATURAL, SQL_SUCCESS_WITH_INFO};
    int nStmt = 0;
    for (int code : codes) {
        SCOPED_TRACE(code);
        FakeDM_ResultBegin(1);
        FakeDM_ResultColumn(1, "M", SQL_LONGVARBINARY, 2147483647);
        FakeDM_ResultRow();
        SQLHSTMT hstmt = OpenOnFirstRow();
        FakeDM_PushRet("SQLGetData", code);
        OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(1);
        EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo),
                  code == FAKEDM_NATURAL ? SQL_SUCCESS : code);
        EXPECT_EQ(hMemo, nullptr);
        EXPECT_THAT(FakeCalls(), ElementsAreArray(Reads({0}, ++nStmt)));
    }
}

TEST_F(LongDataTest, EmptyValueIsABlockOfTheHeaderAlone)
{
    SQLHSTMT hstmt = OpenValue("", false);
    OD_HMEMO hMemo = nullptr;
    EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS);
    MemoBlock m = TakeMemo(hMemo);
    ASSERT_FALSE(m.bNull);
    EXPECT_EQ(m.cbBlock, 74u);
    EXPECT_EQ(m.header, ExpectedHeader(0));
    EXPECT_TRUE(m.bUnlocked);
    EXPECT_THAT(FakeCalls(), ElementsAreArray(Reads({0, 0})));
    EXPECT_EQ(LastRet(), 77);
}

TEST_F(LongDataTest, ReportedLengthIsReadInPiecesOf16384)
{
    const std::string value = Pattern(16384 * 5 / 2);
    SQLHSTMT hstmt = OpenValue(value, false);
    OD_HMEMO hMemo = nullptr;
    EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS);
    MemoBlock m = TakeMemo(hMemo);
    EXPECT_EQ(m.cbBlock, 74 + value.size());
    EXPECT_EQ(m.header, ExpectedHeader((uint32_t)value.size()));
    EXPECT_TRUE(m.data == value);
    EXPECT_TRUE(m.bUnlocked);
    EXPECT_THAT(FakeCalls(), ElementsAreArray(Reads({0, 16384, 16384, 8192})));
    EXPECT_EQ(LastRet(), 77);
}

TEST_F(LongDataTest, NoTotalGrowsTheBlockByOneStepAfterEveryRead)
{
    const std::string value = Pattern(4096 + 904);
    SQLHSTMT hstmt = OpenValue(value, true);
    OD_HMEMO hMemo = nullptr;
    EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS);
    MemoBlock m = TakeMemo(hMemo);
    EXPECT_EQ(m.cbBlock, 74u + 4 * 4096);
    EXPECT_EQ(m.header, ExpectedHeader(5000));
    EXPECT_TRUE(m.data == value);
    EXPECT_TRUE(m.bUnlocked);
    /* The probe, a full part, the last part, and the read that finds the
       value exhausted. */
    EXPECT_THAT(FakeCalls(), ElementsAreArray(Reads({0, 4096, 4096, 4096})));
    EXPECT_EQ(LastRet(), 77);
}

TEST_F(LongDataTest, FailingReadStopsTheReads)
{
    const std::string value = Pattern(16384 * 5 / 2);

    /* With a total: the block so far, its length what was read, and the
       failing code. */
    SQLHSTMT hstmt = OpenValue(value, false);
    FakeDM_FailAt("SQLGetData", 3, SQL_ERROR);
    OD_HMEMO hMemo = nullptr;
    EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_ERROR);
    MemoBlock m = TakeMemo(hMemo);
    ASSERT_FALSE(m.bNull);
    EXPECT_EQ(m.cbBlock, 74 + value.size());
    EXPECT_EQ(m.header, ExpectedHeader(16384));
    EXPECT_TRUE(m.data == value.substr(0, 16384));
    EXPECT_TRUE(m.bUnlocked);
    EXPECT_THAT(FakeCalls(), ElementsAreArray(Reads({0, 16384, 16384})));

    /* Without one: the data delivered until then, and the failing code. */
    hstmt = OpenValue(value, true);
    FakeDM_FailAt("SQLGetData", 3, SQL_ERROR);
    hMemo = nullptr;
    EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_ERROR);
    m = TakeMemo(hMemo);
    ASSERT_FALSE(m.bNull);
    EXPECT_EQ(m.header, ExpectedHeader(4096));
    EXPECT_TRUE(m.data == value.substr(0, 4096));
    EXPECT_EQ(m.cbBlock, 74u + 3 * 4096);
    EXPECT_TRUE(m.bUnlocked);
    EXPECT_EQ(LastRet(), 77);
}

TEST_F(LongDataTest, FailingProbeGivesNoBlock)
{
    const int codes[] = {SQL_ERROR, SQL_NO_DATA_FOUND, SQL_INVALID_HANDLE};
    for (int code : codes) {
        SCOPED_TRACE(code);
        SQLHSTMT hstmt = OpenValue("abc", false);
        FakeDM_PushRet("SQLGetData", code);
        OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(1);
        EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), code);
        EXPECT_EQ(hMemo, nullptr);
        EXPECT_EQ(FakeCalls().size(), 2u); /* the type, the probe */
    }
}

/* ---- Unusable context ----------------------------------------------------- */

/* Everything an export could write, with values no export would write. */
struct Outputs {
    SQLHSTMT hstmt = reinterpret_cast<SQLHSTMT>(0x5a5a);
    SQLSMALLINT nCount = 555;
    char szText[32] = "untouched";
    SQLSMALLINT fType = 555;
    int nDesc = 555;
    short bError = 555;
    OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(0x5a5a);
    std::vector<char> line = std::vector<char>(OD_LINE_MAX, 'u');
    char szSql[64] = "INSERT INTO T VALUES ({KZMemoBinaire('m')})";
};

void ExpectUntouched(const Outputs &o)
{
    const Outputs fresh;
    EXPECT_EQ(o.hstmt, fresh.hstmt);
    EXPECT_EQ(o.nCount, fresh.nCount);
    EXPECT_STREQ(o.szText, fresh.szText);
    EXPECT_EQ(o.fType, fresh.fType);
    EXPECT_EQ(o.nDesc, fresh.nDesc);
    EXPECT_EQ(o.bError, fresh.bError);
    EXPECT_EQ(o.hMemo, fresh.hMemo);
    EXPECT_TRUE(o.line == fresh.line);
    EXPECT_STREQ(o.szSql, fresh.szSql);
}

TEST_F(StatementTest, UnusableContextIsRefusedByEveryExport)
{
    using Run = std::function<SQLRETURN(OD_CONTEXT *, SQLHDBC, SQLHSTMT, Outputs &)>;
    const std::string memo = "data";
    stmttest::MemoParams memos({&memo});
    const struct {
        const char *name;
        Run run;
    } exports[] = {
        {"OD_ExecDirect",
         [&memos](OD_CONTEXT *c, SQLHDBC hdbc, SQLHSTMT, Outputs &o) {
             return OD_ExecDirect(c, hdbc, &o.hstmt, o.szSql, memos.Get());
         }},
        {"OD_NumResultCols",
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h, Outputs &o) {
             return OD_NumResultCols(c, h, &o.nCount);
         }},
        {"OD_DescribeCol",
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h, Outputs &o) {
             return OD_DescribeCol(c, h, 1, o.szText, sizeof o.szText, &o.fType);
         }},
        {"OD_ColAttributes",
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h, Outputs &o) {
             return OD_ColAttributes(c, h, 1, &o.nDesc);
         }},
        {"OD_Fetch",
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h, Outputs &o) { return OD_Fetch(c, h, &o.bError); }},
        {"OD_LibRequete",
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h, Outputs &) { return OD_LibRequete(c, h); }},
        {"OD_GetData",
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h, Outputs &o) {
             return OD_GetData(c, h, 1, o.szText, sizeof o.szText);
         }},
        {"OD_ValLineComplete",
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h, Outputs &o) {
             return OD_ValLineComplete(c, h, "\t", o.line.data(), &o.bError, 0);
         }},
        {"OD_GetLongData",
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h, Outputs &o) {
             return OD_GetLongData(c, h, 1, &o.hMemo);
         }},
    };

    FakeResult({{"A", SQL_VARCHAR, 10}}, {{"a"}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    /* A copy of the loaded context whose Driver Manager is gone. */
    OD_CONTEXT unloaded = *m_pCtx;
    unloaded.hLibOdbc = nullptr;
    unloaded.nLastRet = 77;
    OD_CONTEXT *const contexts[] = {nullptr, &unloaded};
    for (OD_CONTEXT *pCtx : contexts) {
        for (const auto &e : exports) {
            SCOPED_TRACE(e.name);
            SCOPED_TRACE(pCtx == nullptr ? "null context" : "no Driver Manager");
            Outputs o;
            EXPECT_EQ(e.run(pCtx, m_hdbc, hstmt, o), SQL_ERROR);
            ExpectUntouched(o);
            EXPECT_THAT(FakeCalls(), IsEmpty());
            EXPECT_EQ(int(unloaded.nLastRet), 77);
        }
    }
}

} // namespace
