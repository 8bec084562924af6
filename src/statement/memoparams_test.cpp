/*
** memoparams_test.cpp: the memo path of OD_ExecDirect against the scripted
** Driver Manager: the rewritten text, the bindings, the exact exchange of
** data at execution, and the answers that stop a memo or the exchange.
** The same tests run twice: with a Driver Manager that has
** SQLBindParameter, and with one that lacks it, where SQLSetParam binds
** with each memo's own length.
*/
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fake_context.h"
#include "common/memo_util.h"
#include "driver/od_context.h"
#include "fakedm/fakedm_util.h"

namespace {

using kztest::MemoParams;
using ::testing::ElementsAreArray;

class MemoParamsTest : public kztest::ConnectedTest {
protected:
    void SetUp() override
    {
        ConnectedTest::SetUp();
        if (HasFatalFailure())
            return;
        /* The build says which Driver Manager this run is meant for, so that
           the second run cannot quietly repeat the first. */
        ASSERT_EQ(HaveBindParameter(), KZST_HAVE_BINDPARAMETER != 0);
        m_pCtx->nLastRet = 77;
    }

    bool HaveBindParameter() const { return m_pCtx->pfnSQLBindParameter != nullptr; }

    /* The log line of binding parameter k with the given SQL type, for a
       memo of cbMemo bytes (4096 for a null entry). Text and binary alike
       go as SQL_C_BINARY (-2). */
    std::string Bind(int k, int sqlType, size_t cbMemo) const
    {
        const std::string head = "(stmt1, " + std::to_string(k) + ", ";
        const std::string cType = "-2";
        if (HaveBindParameter())
            return "SQLBindParameter" + head + "1, " + cType + ", " + std::to_string(sqlType) +
                   ", 2147483647, 0, null, 0, &)";
        return "SQLSetParam" + head + cType + ", " + std::to_string(sqlType) + ", " +
               std::to_string(cbMemo) + ", 0, null, &)";
    }

    static std::string Exec(const std::string &sql)
    {
        return "SQLExecDirect(stmt1, \"" + sql + "\", -3)";
    }

    static std::string Put(SQLLEN cb)
    {
        return cb == SQL_NULL_DATA ? "SQLPutData(stmt1, null, -1)"
                                   : "SQLPutData(stmt1, &, " + std::to_string(cb) + ")";
    }

    static std::string ParamBytes(int ipar)
    {
        SQLLEN cb = FakeDM_ParamLength(ipar);
        const char *p = static_cast<const char *>(FakeDM_ParamBytes(ipar));
        return cb > 0 && p != nullptr ? std::string(p, (size_t)cb) : std::string();
    }

    /* Runs the host's text with its memos; the text is rewritten in szSql. */
    SQLRETURN Run(const char *szText, const MemoParams &params)
    {
        strncpy(m_szSql, szText, sizeof m_szSql - 1);
        m_hstmt = SQL_NULL_HSTMT;
        return OD_ExecDirect(m_pCtx, m_hdbc, &m_hstmt, m_szSql, params.Get());
    }

    int LastRet() const { return m_pCtx->nLastRet; }

    SQLHSTMT m_hstmt = SQL_NULL_HSTMT;
    char m_szSql[1024] = "";
};

std::string Bytes(size_t cb, char seed)
{
    std::string s(cb, '\0');
    for (size_t i = 0; i < cb; i++)
        s[i] = (char)(seed + i % 7 * (i % 3)); /* zero bytes among them */
    return s;
}

TEST_F(MemoParamsTest, TwoPlaceholdersAreBoundAndStreamedInChunksOf4096)
{
    const std::string first = Bytes(4096, 'a'), second = Bytes(4097, 'A');
    MemoParams params({&first, &second});
    EXPECT_EQ(Run("INSERT INTO T (A, B) VALUES ({KZMemoBinaire('a','Champ')}, "
                  "{ KZMemoBinaire ( \"b\" , 'ChampTexte' ) })",
                  params),
              SQL_SUCCESS);
    const std::string rewritten = "INSERT INTO T (A, B) VALUES (?, ?)";
    EXPECT_STREQ(m_szSql, rewritten.c_str());
    EXPECT_EQ(m_hstmt, FakeDM_Handle("stmt1"));
    EXPECT_EQ(LastRet(), SQL_SUCCESS);
    EXPECT_THAT(FakeCalls(), ElementsAreArray({
                                 std::string("SQLAllocStmt(dbc1, &)"),
                                 Bind(1, SQL_LONGVARBINARY, 4096),
                                 Bind(2, SQL_LONGVARCHAR, 4097),
                                 Exec(rewritten),
                                 std::string("SQLParamData(stmt1, &)"),
                                 Put(4096),
                                 std::string("SQLParamData(stmt1, &)"),
                                 Put(4096),
                                 Put(1),
                                 std::string("SQLParamData(stmt1, &)"),
                             }));
    EXPECT_TRUE(ParamBytes(1) == first);
    EXPECT_TRUE(ParamBytes(2) == second);
}

/* More placeholders than a table of ten would hold, every kind in turn. */
TEST_F(MemoParamsTest, KindOfEachPlaceholderDecidesItsSqlType)
{
    const char *const forms[] = {"{KZMemoBinaire('m')}", "{KZMemoBinaire('m','Field')}",
                                 "{KZMemoBinaire('m','FichierTexte')}",
                                 "{kzmemobinaire('m','textfield')}"};
    const int types[] = {SQL_LONGVARBINARY, SQL_LONGVARBINARY, SQL_LONGVARCHAR,
                         SQL_LONGVARCHAR};
    std::string text = "INSERT INTO T VALUES (", rewritten = text;
    std::vector<std::string> memos;
    for (int i = 0; i < 12; i++) {
        text += std::string(i ? ", " : "") + forms[i % 4];
        rewritten += std::string(i ? ", " : "") + "?";
        memos.push_back("memo " + std::to_string(i));
    }
    text += ")";
    rewritten += ")";
    std::vector<const std::string *> pointers;
    for (const std::string &m : memos)
        pointers.push_back(&m);
    MemoParams params(pointers);

    EXPECT_EQ(Run(text.c_str(), params), SQL_SUCCESS);
    EXPECT_STREQ(m_szSql, rewritten.c_str());
    std::vector<std::string> binds;
    for (int k = 1; k <= 12; k++)
        binds.push_back(Bind(k, types[(k - 1) % 4], memos[k - 1].size()));
    EXPECT_THAT(FakeCallsOf(HaveBindParameter() ? "SQLBindParameter" : "SQLSetParam"),
                ElementsAreArray(binds));
    for (int k = 1; k <= 12; k++)
        EXPECT_EQ(ParamBytes(k), memos[k - 1]) << k;
}

TEST_F(MemoParamsTest, EmptyMemoIsOnePutOfNothingAndANullEntryIsNull)
{
    const std::string empty;
    MemoParams params({&empty, nullptr});
    EXPECT_EQ(Run("UPDATE T SET A = {KZMemoBinaire('a')}, B = {KZMemoBinaire('b','Champ')}",
                  params),
              SQL_SUCCESS);
    EXPECT_THAT(FakeCalls(), ElementsAreArray({
                                 std::string("SQLAllocStmt(dbc1, &)"),
                                 Bind(1, SQL_LONGVARBINARY, 0),
                                 Bind(2, SQL_LONGVARBINARY, 4096),
                                 Exec("UPDATE T SET A = ?, B = ?"),
                                 std::string("SQLParamData(stmt1, &)"),
                                 Put(0),
                                 std::string("SQLParamData(stmt1, &)"),
                                 Put(SQL_NULL_DATA),
                                 std::string("SQLParamData(stmt1, &)"),
                             }));
    EXPECT_EQ(FakeDM_ParamLength(1), 0);
    EXPECT_EQ(FakeDM_ParamPutCount(1), 1);
    EXPECT_EQ(FakeDM_ParamLength(2), -1);
}

/* SQL_SUCCESS_WITH_INFO on a chunk is a success: the rest of that memo
   and the next memo follow. */
TEST_F(MemoParamsTest, PutDataWithInfoSendsTheRestOfTheMemo)
{
    const std::string first = Bytes(10000, 'a'), second = Bytes(5000, 'b');
    MemoParams params({&first, &second});
    FakeDM_PushRet("SQLPutData", SQL_SUCCESS_WITH_INFO);
    FakeDM_FailAt("SQLPutData", 4, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Run("INSERT INTO T VALUES ({KZMemoBinaire('a')}, {KZMemoBinaire('b')})", params),
              SQL_SUCCESS);
    EXPECT_EQ(LastRet(), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLPutData"),
                ElementsAreArray({Put(4096), Put(4096), Put(1808), Put(4096), Put(904)}));
    EXPECT_TRUE(ParamBytes(1) == first);
    EXPECT_TRUE(ParamBytes(2) == second);
    EXPECT_EQ(FakeDM_PendingRets(), 0);
}

/* Any other answer to a chunk ends the exchange: that code is the result,
   nothing follows it (no SQLParamData that could execute a cut value, no
   SQLCancel that would clear the chunk's diagnostic), and the statement is
   the host's to drop. The null memo's single put counts as a chunk. */
TEST_F(MemoParamsTest, FailingChunkEndsTheExchangeWithItsCode)
{
    struct Case {
        int nPut; /* the failing SQLPutData, from 1 */
        int rc;
        int nPutsOk; /* the puts before it */
        int nParamData;
    };
    /* Memo 1: 5000 bytes (two chunks); memo 2: null; memo 3: 3 bytes. */
    const Case cases[] = {
        {1, SQL_ERROR, 0, 1},           {2, SQL_ERROR, 1, 1},     {2, SQL_INVALID_HANDLE, 1, 1},
        {2, SQL_STILL_EXECUTING, 1, 1}, {2, SQL_NEED_DATA, 1, 1}, {3, SQL_ERROR, 2, 2},
        {4, SQL_ERROR, 3, 3},
    };
    const std::string first = Bytes(5000, 'a'), third = "xyz";
    MemoParams params({&first, nullptr, &third});
    for (const Case &c : cases) {
        SCOPED_TRACE("put " + std::to_string(c.nPut) + " answers " + std::to_string(c.rc));
        FakeDM_ClearCalls();
        m_pCtx->nLastRet = 77;
        FakeDM_FailAt("SQLPutData", c.nPut, c.rc);
        EXPECT_EQ(Run("INSERT INTO T VALUES ({KZMemoBinaire('a')}, {KZMemoBinaire('b')}, "
                      "{KZMemoBinaire('c')})",
                      params),
                  c.rc);
        EXPECT_EQ(LastRet(), c.rc);
        std::vector<std::string> calls = FakeCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().rfind("SQLPutData(", 0), 0u) << calls.back();
        EXPECT_EQ(FakeCallsOf("SQLPutData").size(), (size_t)c.nPutsOk + 1);
        EXPECT_EQ(FakeCallsOf("SQLParamData").size(), (size_t)c.nParamData);
        EXPECT_TRUE(FakeCallsOf("SQLCancel").empty());
        EXPECT_EQ(FakeDM_LiveCount("stmt"), 1);
        EXPECT_EQ(OD_LibRequete(m_pCtx, m_hstmt), SQL_SUCCESS);
        EXPECT_EQ(FakeDM_LiveCount("stmt"), 0);
    }
}

/* Text and binary memos announce their length alike with the data at
   execution; only the C type can tell them apart. */
std::vector<std::pair<int, long long>> g_binds; /* C type, indicator */
decltype(&::SQLBindParameter) g_pfnBindParameter = nullptr;
decltype(&::SQLSetParam) g_pfnSetParam = nullptr;

SQLRETURN SQL_API ShimBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                                    SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                    SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                    SQLLEN *pcbValue)
{
    g_binds.emplace_back(fCType, pcbValue != nullptr ? (long long)*pcbValue : 0);
    return g_pfnBindParameter(hstmt, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale,
                              rgbValue, cbValueMax, pcbValue);
}

SQLRETURN SQL_API ShimSetParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fCType,
                               SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale,
                               SQLPOINTER rgbValue, SQLLEN *pcbValue)
{
    g_binds.emplace_back(fCType, pcbValue != nullptr ? (long long)*pcbValue : 0);
    return g_pfnSetParam(hstmt, ipar, fCType, fSqlType, cbColDef, ibScale, rgbValue, pcbValue);
}

/* Every memo goes as binary on every driver, SQLite's too, a text memo as
   a binary one, and its length is announced. Only on the PostgreSQL
   driver, which would store a text cut at a zero byte, is a text memo
   holding one refused, before anything is bound or sent: there the UTF-16
   text file (its second byte a zero) stops the statement, with a record of
   the library's own that says which memo and where. */
TEST_F(MemoParamsTest, MemosGoAsBinaryOnEveryDriverAndZeroInTextIsRefusedOnPostgres)
{
    g_pfnBindParameter = m_pCtx->pfnSQLBindParameter;
    g_pfnSetParam = m_pCtx->pfnSQLSetParam;
    if (HaveBindParameter())
        m_pCtx->pfnSQLBindParameter = ShimBindParameter;
    else
        m_pCtx->pfnSQLSetParam = ShimSetParam;

    const std::string text = Bytes(5000, 't'), binary = Bytes(5000, 'b'), empty;
    const std::string utf16("h\0e\0l\0l\0o\0", 10); /* a UTF-16LE text file */
    MemoParams params({&text, &binary, &empty, nullptr, &utf16});
    const struct {
        const char *driver;
        bool bRefused;
    } drivers[] = {
        {"fakedrv.so", false},     {"sqlite3odbc.so", false}, {"SQLITE3ODBC.DLL", false},
        {"sqliteodbc.dll", false}, {"libmaodbc.so", false},   {"psqlodbcw.so", true},
        {"psqlodbca.so", true},    {"PSQLODBC35W.DLL", true},
    };
    for (const auto &d : drivers) {
        SCOPED_TRACE(d.driver);
        ReconnectToDriver(d.driver);
        g_binds.clear();
        const char *const szInsert =
            "INSERT INTO T VALUES ({KZMemoBinaire('t','ChampTexte')}, "
            "{KZMemoBinaire('b','Champ')}, {KZMemoBinaire('e','TextFile')}, "
            "{KZMemoBinaire('n','TextField')}, {KZMemoBinaire('u','FichierTexte')})";
        if (d.bRefused) {
            SQLHSTMT hstmt = SQL_NULL_HSTMT;
            strcpy(m_szSql, szInsert);
            EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, m_szSql, params.Get()), SQL_ERROR);
            EXPECT_EQ(LastRet(), SQL_ERROR);
            EXPECT_THAT(FakeCalls(),
                        ElementsAreArray(
                            {"SQLAllocStmt(" + kztest::HandleName(m_hdbc, "dbc") + ", &)"}));
            char szState[6], szMsg[512];
            EXPECT_EQ(OD_bInfoGene(m_pCtx, m_hdbc, hstmt, szState, szMsg), 1);
            EXPECT_STREQ(szState, "22021");
            EXPECT_STREQ(szMsg, "[kz553odb] Text memo 5 holds a zero byte at offset 1: the"
                                " database's driver would store the text cut there; send it"
                                " as a binary memo");
            OD_LibRequete(m_pCtx, hstmt);
            /* The same memos but that one go through. */
            FakeDM_ClearCalls();
            MemoParams fine({&text, &binary, &empty, nullptr, &text});
            EXPECT_EQ(Run(szInsert, fine), SQL_SUCCESS);
            EXPECT_TRUE(ParamBytes(5) == text);
            continue;
        }
        EXPECT_EQ(Run(szInsert, params), SQL_SUCCESS);
        const std::vector<std::pair<int, long long>> expected = {
            {SQL_C_BINARY, SQL_LEN_DATA_AT_EXEC(5000)},
            {SQL_C_BINARY, SQL_LEN_DATA_AT_EXEC(5000)},
            {SQL_C_BINARY, SQL_LEN_DATA_AT_EXEC(0)},
            {SQL_C_BINARY, SQL_DATA_AT_EXEC},
            {SQL_C_BINARY, SQL_LEN_DATA_AT_EXEC(10)},
        };
        EXPECT_EQ(g_binds, expected);
        EXPECT_TRUE(ParamBytes(1) == text);
        EXPECT_TRUE(ParamBytes(2) == binary);
        EXPECT_EQ(FakeDM_ParamLength(3), 0);
        EXPECT_EQ(FakeDM_ParamLength(4), -1);
        EXPECT_TRUE(ParamBytes(5) == utf16);
    }
}

TEST_F(MemoParamsTest, NegativeCountRewritesTheTextButBindsNothing)
{
    const std::string memo = "data";
    MemoParams params({&memo}, -1);
    EXPECT_EQ(Run("INSERT INTO T VALUES ({KZMemoBinaire('a')})", params), SQL_SUCCESS);
    EXPECT_STREQ(m_szSql, "INSERT INTO T VALUES (?)");
    EXPECT_THAT(FakeCalls(), ElementsAreArray({std::string("SQLAllocStmt(dbc1, &)"),
                                               Exec("INSERT INTO T VALUES (?)")}));
    EXPECT_EQ(LastRet(), SQL_SUCCESS);
}

/* A parameter without a placeholder is bound as binary; the driver's
   answer to the statement decides. */
TEST_F(MemoParamsTest, ParameterBeyondThePlaceholdersIsBinary)
{
    const std::string first = "text", second = "more";
    MemoParams params({&first, &second});
    EXPECT_EQ(Run("INSERT INTO T VALUES ({KZMemoBinaire('a','TextFile')}, ?)", params),
              SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf(HaveBindParameter() ? "SQLBindParameter" : "SQLSetParam"),
                ElementsAreArray({Bind(1, SQL_LONGVARCHAR, 4), Bind(2, SQL_LONGVARBINARY, 4)}));
    EXPECT_EQ(ParamBytes(2), second);
}

/* A driver asking for more data than the host's array holds gets NULL,
   and nothing is read past the array. (The scripted request has no
   parameter behind it, so the put it gets is scripted to succeed too.) */
TEST_F(MemoParamsTest, RequestPastTheArrayIsAnsweredWithNull)
{
    const std::string memo = "abc";
    MemoParams params({&memo});
    FakeDM_PushRet("SQLParamData", FAKEDM_NATURAL);
    FakeDM_PushRet("SQLParamData", SQL_NEED_DATA);
    FakeDM_FailAt("SQLPutData", 2, SQL_SUCCESS);
    EXPECT_EQ(Run("INSERT INTO T VALUES ({KZMemoBinaire('a')})", params), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLPutData"), ElementsAreArray({Put(3), Put(SQL_NULL_DATA)}));
    EXPECT_EQ(FakeCallsOf("SQLParamData").size(), 3u);
}

TEST_F(MemoParamsTest, FinalCodeIsTheExecutionsOrTheLastParamDatas)
{
    const std::string a = "a", b = "b";
    MemoParams params({&a, &b});
    const char *const text =
        "INSERT INTO T VALUES ({KZMemoBinaire('a')}, {KZMemoBinaire('b')})";

    /* The execution fails, or is still running: no exchange, not repeated. */
    const int codes[] = {SQL_ERROR, SQL_STILL_EXECUTING, SQL_SUCCESS_WITH_INFO};
    for (int code : codes) {
        SCOPED_TRACE(code);
        FakeDM_ClearCalls();
        FakeDM_PushRet("SQLExecDirect", code);
        EXPECT_EQ(Run(text, params), code);
        EXPECT_EQ(LastRet(), code);
        EXPECT_STREQ(m_szSql, "INSERT INTO T VALUES (?, ?)");
        EXPECT_EQ(FakeCallsOf("SQLExecDirect").size(), 1u);
        EXPECT_TRUE(FakeCallsOf("SQLParamData").empty());
    }

    /* The exchange fails after the first memo: its code ends the call. */
    FakeDM_ClearCalls();
    FakeDM_FailAt("SQLParamData", 2, SQL_ERROR);
    EXPECT_EQ(Run(text, params), SQL_ERROR);
    EXPECT_EQ(LastRet(), SQL_ERROR);
    EXPECT_EQ(FakeCallsOf("SQLPutData").size(), 1u);
    EXPECT_EQ(ParamBytes(1), "a");
    EXPECT_EQ(FakeDM_ParamLength(2), -2);
}

/* Binding failures are not examined: the statement runs all the same. */
TEST_F(MemoParamsTest, FailingBindingDoesNotStopTheExecution)
{
    const std::string a = "a";
    MemoParams params({&a});
    FakeDM_PushRet(HaveBindParameter() ? "SQLBindParameter" : "SQLSetParam", SQL_ERROR);
    EXPECT_EQ(Run("INSERT INTO T VALUES ({KZMemoBinaire('a')})", params), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLExecDirect"),
                ElementsAreArray({Exec("INSERT INTO T VALUES (?)")}));
}

} // namespace
