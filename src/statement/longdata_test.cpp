/*
** longdata_test.cpp: OD_GetLongData against the scripted Driver Manager:
** binary reads of every column, the character reads of the PostgreSQL
** driver's narrow text columns (told by the driver's name) with the
** terminator of each piece dropped at every piece boundary, and the code and
** block the host gets when the reads end early, fail, or deliver less than
** the driver reported. A driver that reports lengths the scripted one
** never would is made by rewriting its indicators in the context's
** SQLGetData slot.
*/
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/fake_context.h"
#include "common/memo_util.h"
#include "driver/od_context.h"
#include "fakedm/fakedm_util.h"
#include "statement/statement.h"

namespace {

using kztest::ExpectedHeader;
using kztest::MemoBlock;
using kztest::TakeMemo;
using ::testing::ElementsAreArray;

/* The Driver Manager's SQLGetData, and the indicators its n-th call (from
   1) reports instead of its own. */
decltype(&::SQLGetData) g_pfnRealGetData = nullptr;
int g_nGetData = 0;
std::map<int, SQLLEN> g_rewrite;

SQLRETURN SQL_API RewritingGetData(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                                   SQLPOINTER pValue, SQLLEN cbValueMax, SQLLEN *pcbValue)
{
    SQLRETURN rc = g_pfnRealGetData(hstmt, icol, fCType, pValue, cbValueMax, pcbValue);
    auto it = g_rewrite.find(++g_nGetData);
    if (it != g_rewrite.end() && pcbValue != nullptr)
        *pcbValue = it->second;
    return rc;
}

class LongDataReadTest : public kztest::ConnectedTest {
protected:
    void SetUp() override
    {
        ConnectedTest::SetUp();
        g_nGetData = 0;
        g_rewrite.clear();
    }

    /* The fixture's statement on a one-column row, counted. */
    SQLHSTMT OpenValue(int nType, const std::string &value, bool bNoTotal)
    {
        m_nStmt++;
        return ConnectedTest::OpenValue(nType, value, bNoTotal);
    }

    /* The driver of the fixture's connection, which decides its
       workarounds; the statements follow on that connection. */
    void SetDriver(const char *szName) { ReconnectToDriver(szName); }

    /* From now on the n-th SQLGetData of the export reports cb. */
    void RewriteIndicator(int n, SQLLEN cb)
    {
        /* Each test loads the Driver Manager anew: take its entry point
           from this context. */
        if (m_pCtx->pfnSQLGetData != RewritingGetData) {
            g_pfnRealGetData = m_pCtx->pfnSQLGetData;
            m_pCtx->pfnSQLGetData = RewritingGetData;
        }
        g_nGetData = 0;
        g_rewrite[n] = cb;
    }

    /* Letters only: a terminator left in the data would show. */
    static std::string Text(size_t cb)
    {
        std::string s(cb, '\0');
        for (size_t i = 0; i < cb; i++)
            s[i] = (char)('a' + i % 26);
        return s;
    }

    /* Reads of column 1 with C type fCType and the given buffer lengths, on
       the last statement opened; after the type look-up when bTypeQuery. */
    std::vector<std::string> Reads(int fCType, const std::vector<int> &buffers,
                                   bool bTypeQuery) const
    {
        const std::string stmt = "stmt" + std::to_string(m_nStmt);
        std::vector<std::string> v;
        if (bTypeQuery)
            v.push_back("SQLColAttributes(" + stmt + ", 1, 2, null, 0, null, &)");
        for (int cb : buffers)
            v.push_back("SQLGetData(" + stmt + ", 1, " + std::to_string(fCType) + ", &, " +
                        std::to_string(cb) + ", &)");
        return v;
    }

    int m_nStmt = 0;
};

/* ---- How the column is read ---------------------------------------------- */

/* Every column is read as binary, without a look at its type; only the
   PostgreSQL driver's narrow text columns are read as characters, after
   the look-up that tells them. */
TEST_F(LongDataReadTest, ColumnsAreReadAsBinaryButNarrowTextOnPostgres)
{
    const int types[] = {SQL_CHAR,          SQL_VARCHAR,      SQL_LONGVARCHAR, SQL_WCHAR,
                         SQL_WVARCHAR,      SQL_WLONGVARCHAR, SQL_BINARY,      SQL_VARBINARY,
                         SQL_LONGVARBINARY, SQL_INTEGER};
    const char *const drivers[] = {"fakedrv.so", "sqlite3odbc.so", "libmaodbc.so",
                                   "psqlodbca.so", "PSQLODBC35W.DLL"};
    const std::string value = Text(20000);
    for (const char *driver : drivers) {
        const bool bPostgres = strncmp(driver, "psql", 4) == 0 ||
                               strncmp(driver, "PSQL", 4) == 0;
        for (int nType : types) {
            SCOPED_TRACE(std::string(driver) + " type " + std::to_string(nType));
            SetDriver(driver);
            SQLHSTMT hstmt = OpenValue(nType, value, false);
            OD_HMEMO hMemo = nullptr;
            EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS);
            MemoBlock m = TakeMemo(hMemo);
            EXPECT_EQ(m.header, ExpectedHeader(20000));
            EXPECT_TRUE(m.data == value);
            const bool bChar = bPostgres && (nType == SQL_CHAR || nType == SQL_VARCHAR ||
                                             nType == SQL_LONGVARCHAR);
            const int cbTerm = bChar ? 1 : 0;
            EXPECT_THAT(FakeCalls(),
                        ElementsAreArray(Reads(bChar ? SQL_C_CHAR : SQL_C_BINARY,
                                               {0, 16384 + cbTerm, 3616 + cbTerm}, bPostgres)));
        }
    }
}

/* On the PostgreSQL driver the type decides the reads: a look-up that
   fails reads nothing. */
TEST_F(LongDataReadTest, FailingTypeLookUpOnPostgresGivesItsCodeAndNoBlock)
{
    const int codes[] = {SQL_ERROR, SQL_STILL_EXECUTING, SQL_INVALID_HANDLE};
    SetDriver("psqlodbcw.so");
    for (int code : codes) {
        SCOPED_TRACE(code);
        SQLHSTMT hstmt = OpenValue(SQL_VARCHAR, "abc", false);
        FakeDM_PushRet("SQLColAttributes", code);
        OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(1);
        EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), code);
        EXPECT_EQ(hMemo, nullptr);
        EXPECT_THAT(FakeCalls(), ElementsAreArray(Reads(SQL_C_CHAR, {}, true)));
    }
}

/* The type the PostgreSQL driver's reads need is the one the values as
   text need: a column read first as a long value and then with OD_GetData
   is asked about once for the whole result, and a look-up that failed
   gives its code for every row without being made again. */
TEST_F(LongDataReadTest, TypeLookUpOnPostgresIsMadeOncePerColumnOfAResult)
{
    SetDriver("psqlodbca.so");
    for (int code : {FAKEDM_NATURAL, SQL_ERROR}) {
        SCOPED_TRACE(code);
        FakeDM_ResultBegin(1);
        FakeDM_ResultColumn(1, "M", SQL_VARCHAR, 255);
        for (const char *value : {"abc", "de", "f"}) {
            FakeDM_ResultRow();
            FakeDM_ResultValue(1, value, SQL_NTS);
        }
        SQLHSTMT hstmt = OpenOnFirstRow();
        m_nStmt++;
        FakeDM_PushRet("SQLColAttributes", code);
        OD_HMEMO hMemo = nullptr;
        EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo),
                  code == SQL_ERROR ? SQL_ERROR : SQL_SUCCESS);
        if (code != SQL_ERROR) {
            EXPECT_TRUE(TakeMemo(hMemo).data == "abc");
        }
        ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
        char buf[8];
        EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
        EXPECT_STREQ(buf, "de");
        ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
        hMemo = nullptr;
        EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo),
                  code == SQL_ERROR ? SQL_ERROR : SQL_SUCCESS);
        if (code != SQL_ERROR) {
            EXPECT_TRUE(TakeMemo(hMemo).data == "f");
        }
        EXPECT_EQ(FakeCallsOf("SQLColAttributes").size(), 1u);
        EXPECT_EQ(FakeCallsOf(("SQLGetData(stmt" + std::to_string(m_nStmt) + ", 1, 1,").c_str())
                      .size(),
                  code == SQL_ERROR ? 1u : 5u); /* OD_GetData, and a probe and read each */
        OD_LibRequete(m_pCtx, hstmt);
    }
}

/* Each character read has room for its piece and the terminator, which the
   next piece overwrites; the last one lies beyond the data. */
TEST_F(LongDataReadTest, CharacterPiecesLoseTheirTerminators)
{
    struct Case {
        size_t cb;
        bool bNoTotal;
        std::vector<int> buffers; /* after the probe */
        uint32_t cbBlock;
    };
    const Case cases[] = {
        {0, false, {0}, 74},
        {1, false, {2}, 74 + 1 + 1},
        {16383, false, {16384}, 74 + 16383 + 1},
        {16384, false, {16385}, 74 + 16384 + 1},
        {16385, false, {16385, 2}, 74 + 16385 + 1},
        {16384 * 5 / 2, false, {16385, 16385, 8193}, 74 + 40960 + 1},
        /* Without a total: steps of 4096, the block one step ahead. */
        {1, true, {4097, 4097}, 74 + 3 * 4096 + 1},
        {4096, true, {4097, 4097}, 74 + 3 * 4096 + 1},
        {4097, true, {4097, 4097, 4097}, 74 + 4 * 4096 + 1},
        {3 * 4096 + 904, true, {4097, 4097, 4097, 4097, 4097}, 74 + 6 * 4096 + 1},
    };
    SetDriver("psqlodbca.so");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cb) + (c.bNoTotal ? " without a total" : ""));
        const std::string value = Text(c.cb);
        SQLHSTMT hstmt = OpenValue(SQL_LONGVARCHAR, value, c.bNoTotal);
        OD_HMEMO hMemo = nullptr;
        EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS);
        MemoBlock m = TakeMemo(hMemo);
        ASSERT_FALSE(m.bNull);
        EXPECT_TRUE(m.bUnlocked);
        EXPECT_EQ(m.header, ExpectedHeader((uint32_t)c.cb));
        EXPECT_TRUE(m.data == value) << m.data.size() << " bytes";
        EXPECT_EQ(m.cbBlock, c.cbBlock);
        std::vector<int> buffers = {0};
        buffers.insert(buffers.end(), c.buffers.begin(), c.buffers.end());
        EXPECT_THAT(FakeCalls(), ElementsAreArray(Reads(SQL_C_CHAR, buffers, true)));
    }
}

/* ---- Reads that end early ------------------------------------------------ */

/* SQL_SUCCESS only for a value read to its end; otherwise the code that
   stopped the reads, with the bytes read so far, and no block when there
   are none. Values of 40960 bytes (with a total: 16384, 16384, 8192) and
   10000 bytes (without: 4096, 4096, 1808, then the end). */
TEST_F(LongDataReadTest, ReadsEndingEarlyGiveTheirCodeAndWhatWasRead)
{
    struct Case {
        const char *name;
        bool bNoTotal;
        int nFailAt; /* SQLGetData call, the probe being the first */
        int code;
        SQLRETURN rc;
        long cbData; /* -1: no block */
    };
    const Case cases[] = {
        {"total, first read fails", false, 2, SQL_ERROR, SQL_ERROR, -1},
        {"total, first read finds no data", false, 2, SQL_NO_DATA_FOUND, SQL_NO_DATA_FOUND, -1},
        {"total, last read fails", false, 4, SQL_INVALID_HANDLE, SQL_INVALID_HANDLE, 32768},
        {"total, still executing", false, 3, SQL_STILL_EXECUTING, SQL_STILL_EXECUTING, 16384},
        {"total, no data before the total", false, 3, SQL_NO_DATA_FOUND, SQL_NO_DATA_FOUND,
         16384},
        {"no total, first read fails", true, 2, SQL_ERROR, SQL_ERROR, -1},
        {"no total, first read finds no data", true, 2, SQL_NO_DATA_FOUND, SQL_NO_DATA_FOUND,
         -1},
        {"no total, second read fails", true, 3, SQL_ERROR, SQL_ERROR, 4096},
        {"no total, last part fails", true, 4, SQL_ERROR, SQL_ERROR, 8192},
        /* The value was whole before the read that looks for more. */
        {"no total, read after the end fails", true, 5, SQL_ERROR, SQL_SUCCESS, 10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string value = Text(c.bNoTotal ? 10000 : 40960);
        SQLHSTMT hstmt = OpenValue(SQL_LONGVARBINARY, value, c.bNoTotal);
        FakeDM_FailAt("SQLGetData", c.nFailAt, c.code);
        OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(1);
        EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), c.rc);
        EXPECT_EQ(FakeDM_PendingRets(), 0);
        MemoBlock m = TakeMemo(hMemo);
        if (c.cbData < 0) {
            EXPECT_TRUE(m.bNull);
            continue;
        }
        ASSERT_FALSE(m.bNull);
        EXPECT_TRUE(m.bUnlocked);
        EXPECT_EQ(m.header, ExpectedHeader((uint32_t)c.cbData));
        EXPECT_TRUE(m.data == value.substr(0, (size_t)c.cbData));
    }
}

/* A driver that reports more than it then delivers: the block holds what
   came, its length counts it, and the value is whole. The read that said
   the rest had come is the last, also when the value ends exactly on a
   full read of 16384 bytes: no read after it looks for more. */
TEST_F(LongDataReadTest, ValueShorterThanReportedCountsWhatCame)
{
    const struct {
        const char *driver;
        int nType;
        size_t cb;
        SQLLEN cbReported;
    } cases[] = {
        {"fakedrv.so", SQL_LONGVARBINARY, 5000, 20000},
        {"fakedrv.so", SQL_LONGVARBINARY, 16384, 40000},
        {"fakedrv.so", SQL_LONGVARCHAR, 16384, 40000},
        {"psqlodbca.so", SQL_LONGVARCHAR, 5000, 20000},
        {"psqlodbca.so", SQL_LONGVARCHAR, 16384, 40000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.driver) + " " + std::to_string(c.nType) + ": " +
                     std::to_string(c.cb) + " of " + std::to_string(c.cbReported));
        SetDriver(c.driver);
        const std::string value = Text(c.cb);
        SQLHSTMT hstmt = OpenValue(c.nType, value, false);
        RewriteIndicator(1, c.cbReported); /* the probe */
        OD_HMEMO hMemo = nullptr;
        EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS);
        MemoBlock m = TakeMemo(hMemo);
        ASSERT_FALSE(m.bNull);
        EXPECT_EQ(m.header, ExpectedHeader((uint32_t)c.cb));
        EXPECT_TRUE(m.data == value);
        const bool bPostgres = c.driver[0] == 'p';
        const bool bChar = bPostgres && c.nType == SQL_LONGVARCHAR;
        EXPECT_THAT(FakeCalls(),
                    ElementsAreArray(Reads(bChar ? SQL_C_CHAR : SQL_C_BINARY,
                                           {0, 16384 + (bChar ? 1 : 0)}, bPostgres)));
    }
}

/* Without a total, a driver may say SQL_NO_TOTAL for a piece that held the
   rest, and only the next read finds the end: the value is whole. */
TEST_F(LongDataReadTest, EndFoundAfterAFullPieceIsTheEndOfTheValue)
{
    const std::string value = Text(8192);
    SQLHSTMT hstmt = OpenValue(SQL_LONGVARBINARY, value, true);
    RewriteIndicator(3, SQL_NO_TOTAL); /* the second part, which held the rest */
    OD_HMEMO hMemo = nullptr;
    EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS);
    MemoBlock m = TakeMemo(hMemo);
    EXPECT_EQ(m.header, ExpectedHeader(8192));
    EXPECT_TRUE(m.data == value);
    EXPECT_THAT(FakeCalls(),
                ElementsAreArray(Reads(SQL_C_BINARY, {0, 4096, 4096, 4096}, false)));
}

/* ---- Reads, repetition and recorded codes --------------------------------- */

class LongDataTest : public kztest::ConnectedTest {
protected:
    /* A one-column binary row holding value as its bytes. */
    SQLHSTMT OpenValue(const std::string &value, bool bNoTotal)
    {
        SQLHSTMT hstmt = ConnectedTest::OpenValue(SQL_LONGVARBINARY, value, bNoTotal);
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

    /* The log lines of binary reads of column 1 on statement n: nothing
       else is asked of the driver. */
    static std::vector<std::string> Reads(const std::vector<int> &sizes, int n = 1)
    {
        std::vector<std::string> v;
        for (int cb : sizes)
            v.push_back("SQLGetData(stmt" + std::to_string(n) + ", 1, -2, &, " +
                        std::to_string(cb) + ", &)");
        return v;
    }
};

TEST_F(LongDataTest, RepetitionAndRecordedCodePerExport)
{
    const kztest::RepeatCase cases[] = {
        {"OD_GetLongData", "SQLGetData", false, false,
         [](OD_CONTEXT *c, SQLHDBC, SQLHSTMT h) {
             OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(1);
             SQLRETURN rc = OD_GetLongData(c, h, 1, &hMemo);
             EXPECT_EQ(hMemo, nullptr);
             return rc;
         }},
    };
    for (const kztest::RepeatCase &c : cases)
        ExpectRepetition(c);
}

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
        EXPECT_EQ(FakeCalls().size(), 1u); /* the probe */
    }
}

} // namespace
