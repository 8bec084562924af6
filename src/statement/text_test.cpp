/*
** text_test.cpp: values as text against the scripted Driver Manager:
** OD_GetData and OD_ValLineComplete, their repetition and recorded codes,
** the row text at its limits and the date rewrite.
*/
#include <string.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fake_context.h"
#include "statement/statement.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class StatementTest : public kztest::ConnectedTest {
protected:
    std::string Line(SQLHSTMT hstmt, const char *szSep, short nCols, SQLRETURN *pRc,
                     short *pbError)
    {
        std::vector<char> line(OD_LINE_MAX, 'x');
        *pRc = OD_ValLineComplete(m_pCtx, hstmt, szSep, line.data(), pbError, nCols);
        return std::string(line.data(), strnlen(line.data(), line.size()));
    }
};

/* ---- Repetition and recorded codes -------------------------------------- */

TEST_F(StatementTest, RepetitionAndRecordedCodePerExport)
{
    static char s_szName[32];
    const kztest::RepeatCase cases[] = {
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
    };
    for (const kztest::RepeatCase &c : cases)
        ExpectRepetition(c);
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

/* The date is rewritten only after a type query that answers SQL_SUCCESS
   exactly; with info, the value stays as the driver gave it. */
TEST_F(StatementTest, GetDataCutsToTheBufferAndRewritesWholeDatesOnly)
{
    struct Case {
        int sqlType;
        const char *value;
        SQLSMALLINT cb;
        SQLRETURN rc;
        const char *expected;
        int typeRc = FAKEDM_NATURAL; /* the type query's answer */
    };
    const Case cases[] = {
        {SQL_VARCHAR, "abcdef", 4, SQL_SUCCESS_WITH_INFO, "abc"},
        {SQL_DATE, "1999-12-31", 11, SQL_SUCCESS, "19991231"},
        {SQL_DATE, "1999-12-31", 10, SQL_SUCCESS_WITH_INFO, "1999-12-3"},
        {SQL_TIMESTAMP, "1999-12-31 23:59:59", 12, SQL_SUCCESS_WITH_INFO, "19991231 "},
        {SQL_TIME, "23:59:59.5", 32, SQL_SUCCESS, "23:59:59.5"},
        {SQL_DATE, "1999-12-31", 11, SQL_SUCCESS, "1999-12-31", SQL_SUCCESS_WITH_INFO},
        {SQL_TIMESTAMP, "1999-12-31 23:59:59", 32, SQL_SUCCESS, "1999-12-31 23:59:59",
         SQL_SUCCESS_WITH_INFO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        SCOPED_TRACE(c.cb);
        SCOPED_TRACE(c.typeRc);
        FakeResult({{"A", c.sqlType, 30}}, {{c.value}});
        SQLHSTMT hstmt = OpenOnFirstRow();
        if (c.typeRc != FAKEDM_NATURAL)
            FakeDM_PushRet("SQLColAttributes", c.typeRc);
        char buf[32];
        EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, c.cb), c.rc);
        EXPECT_STREQ(buf, c.expected);
        EXPECT_EQ(FakeDM_PendingRets(), 0);
    }
}

/* A timestamp read in pieces: only the first piece holds the date's
   dashes and loses them; every later piece comes as the driver gave it,
   so the pieces join to the compact form. Buffers of 11 to 17 bytes give
   later pieces of 10 characters and more, which a rewrite would spoil. */
TEST_F(StatementTest, GetDataInPiecesRewritesOnlyTheFirstPiece)
{
    const std::string value = "1999-12-31 23:59:59.123456";
    for (SQLSMALLINT cb = 2; cb <= 28; cb++) {
        SCOPED_TRACE(cb);
        FakeResult({{"TS", SQL_TIMESTAMP, 26}}, {{value.c_str()}});
        SQLHSTMT hstmt = OpenOnFirstRow();
        std::string joined;
        std::vector<std::string> pieces;
        char buf[32];
        SQLRETURN rc;
        while ((rc = OD_GetData(m_pCtx, hstmt, 1, buf, cb)) != SQL_NO_DATA_FOUND) {
            ASSERT_TRUE(OD_Succeeded(rc)) << rc;
            ASSERT_LT(pieces.size(), value.size());
            pieces.push_back(buf);
            joined += buf;
        }
        /* A first piece shorter than a date keeps its dashes. */
        EXPECT_EQ(joined, cb < 11 ? value : "19991231 23:59:59.123456");
        if (cb == 11) {
            EXPECT_THAT(pieces, ElementsAre("19991231", " 23:59:59.", "123456"));
        }
        OD_LibRequete(m_pCtx, hstmt);
    }
}

/* The first piece is rewritten as a date whatever stands at its 5th and
   8th characters, and a later piece never, whatever it holds: the pieces
   join to what a whole read gives, and the row text agrees. A value given
   up after its first piece (a fetch) leaves the next row's value a first
   piece of its own. */
TEST_F(StatementTest, DatePiecesAreToldByTheirPlaceInTheValue)
{
    struct Case {
        int sqlType;
        const char *value;
        SQLSMALLINT cb; /* OD_GetData's buffer */
        const char *compact;
    };
    const Case cases[] = {
        {SQL_DATE, "1999/12/31", 32, "19991231"},
        {SQL_TIMESTAMP, "1999/12/31 23:59:59", 12, "19991231 23:59:59"},
        /* A later piece with dashes where a date has them. */
        {SQL_TIMESTAMP, "1999-12-31 abcd-ef-ghij", 12, "19991231 abcd-ef-ghij"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        FakeResult({{"D", c.sqlType, 30}}, {{c.value}, {c.value}});
        SQLHSTMT hstmt = OpenOnFirstRow();
        std::string joined;
        char buf[32];
        SQLRETURN rc;
        while ((rc = OD_GetData(m_pCtx, hstmt, 1, buf, c.cb)) != SQL_NO_DATA_FOUND) {
            ASSERT_TRUE(OD_Succeeded(rc)) << rc;
            ASSERT_LT(joined.size(), 32u);
            joined += buf;
        }
        EXPECT_EQ(joined, c.compact);

        ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
        SQLRETURN rcLine;
        short bError = 7;
        EXPECT_EQ(Line(hstmt, "\t", 1, &rcLine, &bError), c.compact);
        OD_LibRequete(m_pCtx, hstmt);
    }

    /* Given up after its first piece: the next row's value is compacted. */
    FakeResult({{"TS", SQL_TIMESTAMP, 30}}, {{"1999-12-31 23:59:59"}, {"2000-01-02 03:04:05"}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    char buf[32];
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, 12), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "19991231 ");
    ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, 12), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "20000102 ");
}

/* ---- The column's type, asked once per result ----------------------------- */

/* The first read of a column asks its type, whichever export reads it, and
   every later row is answered from the statement's record: two columns,
   three rows, two type queries. A handle the Driver Manager hands out
   again is a new statement, whose result is asked about anew. */
TEST_F(StatementTest, EachColumnsTypeIsAskedOncePerResult)
{
    FakeResult({{"D", SQL_DATE, 10}, {"V", SQL_VARCHAR, 10}},
               {{"1999-12-31", "a"}, {"2000-01-02", "b"}, {"2000-03-04", "c"}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    SQLRETURN rc;
    short bError = 7;
    EXPECT_EQ(Line(hstmt, "\t", 0, &rc, &bError), "19991231\ta");
    ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
    char buf[16];
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 2, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "b");
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "20000102");
    ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Line(hstmt, "\t", 2, &rc, &bError), "20000304\tc");
    EXPECT_THAT(FakeCallsOf("SQLColAttributes"),
                ElementsAre("SQLColAttributes(stmt1, 1, 2, null, 0, null, &)",
                            "SQLColAttributes(stmt1, 2, 2, null, 0, null, &)"));
    ASSERT_EQ(OD_LibRequete(m_pCtx, hstmt), SQL_SUCCESS);

    /* The same handle again, on a result whose first column is text. */
    FakeDM_ReuseFreedStmts(1);
    FakeResult({{"D", SQL_VARCHAR, 10}}, {{"1999-12-31"}, {"2000-01-02"}});
    ASSERT_EQ(OpenOnFirstRow(), hstmt);
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "1999-12-31");
    ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Line(hstmt, "\t", 1, &rc, &bError), "2000-01-02");
    EXPECT_THAT(FakeCallsOf("SQLColAttributes"),
                ElementsAre("SQLColAttributes(stmt1, 1, 2, null, 0, null, &)"));
}

/* A type query that does not answer SQL_SUCCESS exactly is answered the
   same for every row: the column stays as the driver gives it, through
   either export, and is not asked about again. */
TEST_F(StatementTest, TypeQueryWithoutSuccessLeavesTheColumnUnrewrittenForEveryRow)
{
    const int codes[] = {SQL_SUCCESS_WITH_INFO, SQL_ERROR, SQL_STILL_EXECUTING};
    for (int code : codes) {
        SCOPED_TRACE(code);
        FakeResult({{"D", SQL_DATE, 10}}, {{"1999-12-31"}, {"2000-01-02"}, {"2000-03-04"}});
        SQLHSTMT hstmt = OpenOnFirstRow();
        FakeDM_PushRet("SQLColAttributes", code);
        char buf[16];
        EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
        EXPECT_STREQ(buf, "1999-12-31");
        ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
        SQLRETURN rc;
        short bError = 7;
        EXPECT_EQ(Line(hstmt, "\t", 1, &rc, &bError), "2000-01-02");
        ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
        EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
        EXPECT_STREQ(buf, "2000-03-04");
        EXPECT_EQ(FakeCallsOf("SQLColAttributes").size(), 1u);
        OD_LibRequete(m_pCtx, hstmt);
    }
}

/* From the second row on, a column's type comes from the statement's
   record and its value takes a shorter way, which must read as the first
   row's did: repeated while still executing, NULL as the empty text but
   nothing written without room, the buffer left as it was by a failing
   read, a date compacted (and left as read with the old date format);
   and the type is never asked again. */
TEST_F(StatementTest, AColumnKnownFromAnEarlierRowReadsAsOnItsFirst)
{
    struct Case {
        const char *name;
        int sqlType;
        const char *value; /* the second row's */
        int script;        /* the second read's first answers */
        int nScripted;
        SQLSMALLINT cb;
        SQLRETURN rc;
        const char *expected;   /* null: the buffer as it was */
        int bOldDateFormat = 0; /* from the second row on */
    };
    const Case cases[] = {
        {"text, still executing", SQL_VARCHAR, "b", SQL_STILL_EXECUTING, 2, 10, SQL_SUCCESS,
         "b"},
        {"date, still executing", SQL_DATE, "2000-01-02", SQL_STILL_EXECUTING, 2, 16,
         SQL_SUCCESS, "20000102"},
        {"text, NULL", SQL_VARCHAR, nullptr, FAKEDM_NATURAL, 0, 10, SQL_SUCCESS, ""},
        {"date, NULL", SQL_DATE, nullptr, FAKEDM_NATURAL, 0, 16, SQL_SUCCESS, ""},
        {"text, NULL without room", SQL_VARCHAR, nullptr, FAKEDM_NATURAL, 0, 0, SQL_SUCCESS,
         nullptr},
        {"date, NULL without room", SQL_DATE, nullptr, FAKEDM_NATURAL, 0, 0, SQL_SUCCESS,
         nullptr},
        {"text, failure", SQL_VARCHAR, "b", SQL_ERROR, 1, 10, SQL_ERROR, nullptr},
        {"date, failure", SQL_DATE, "2000-01-02", SQL_ERROR, 1, 16, SQL_ERROR, nullptr},
        {"date, cut", SQL_DATE, "2000-01-02", FAKEDM_NATURAL, 0, 10, SQL_SUCCESS_WITH_INFO,
         "2000-01-0"},
        {"date, old date format", SQL_DATE, "2000-01-02", FAKEDM_NATURAL, 0, 16, SQL_SUCCESS,
         "2000-01-02", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeResult({{"A", c.sqlType, 10}}, {{"1999-12-31"}, {c.value}});
        SQLHSTMT hstmt = OpenOnFirstRow();
        char buf[16];
        ASSERT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
        ASSERT_STREQ(buf, c.sqlType == SQL_DATE ? "19991231" : "1999-12-31");
        ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
        m_pCtx->bOldDateFormat = c.bOldDateFormat;
        memset(buf, 'z', sizeof buf);
        buf[sizeof buf - 1] = '\0';
        const std::string before(buf, sizeof buf);
        FakeDM_ClearCalls();
        for (int i = 0; i < c.nScripted; i++)
            FakeDM_PushRet("SQLGetData", c.script);
        EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, c.cb), c.rc);
        if (c.expected != nullptr) {
            EXPECT_STREQ(buf, c.expected);
        } else {
            EXPECT_EQ(std::string(buf, sizeof buf), before);
        }
        EXPECT_EQ(FakeCallsOf("SQLGetData").size(),
                  c.script == SQL_STILL_EXECUTING ? size_t(c.nScripted) + 1 : 1u);
        EXPECT_THAT(FakeCallsOf("SQLColAttributes"), IsEmpty());
        EXPECT_EQ(FakeDM_PendingRets(), 0);
        OD_LibRequete(m_pCtx, hstmt);
        m_pCtx->bOldDateFormat = 0;
    }
}

/* Only a value the read delivered is rewritten: a second read of a value
   already read (SQL_NO_DATA_FOUND) or a failing read leaves the host's
   buffer as it was, and the type is not even asked for. */
TEST_F(StatementTest, GetDataRewritesOnlyAValueTheReadDelivered)
{
    struct Case {
        const char *name;
        int script;         /* the second read's answer */
        const char *before; /* the buffer before the second read */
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
        {"ABC   ", "ABC"}, {"   ", ""},     {"a b", "a b"},
        {"a\t", "a\t"},    {"a\t ", "a\t"}, {"", ""},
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
                                stmt + ", 3, 1, &, " + std::to_string(c.cbThirdWindow) +
                                    ", &)"));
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
        {"no total, blanks", std::string("abc  \0", 6), SQL_NO_TOTAL, SQL_SUCCESS_WITH_INFO,
         "abc|q"},
        {"embedded zero", std::string("ab\0cd\0", 6), 5, SQL_SUCCESS, "ab|q"},
        {"blanks before a zero", std::string("ab  \0cd\0", 8), 7, SQL_SUCCESS, "ab|q"},
        {"NULL over written bytes", std::string("junk\0", 5), SQL_NULL_DATA, SQL_SUCCESS, "|q"},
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

} // namespace
