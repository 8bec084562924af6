/*
** statement_real_test.cpp: statements and results through the system's
** Driver Manager, once with the SQLite3 driver and once with PostgreSQL.
** What only a real driver shows lives here: the text forms it gives each
** SQL type, NULLs and long values as it delivers them, its diagnostics, and
** memos streamed in as data-at-execution parameters and read back as memo
** blocks.
*/
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/memo_util.h"
#include "driver/memblock.h"
#include "driver/od_context.h"
#include "realstack/realstack.h"
#include "statement/statement.h"

namespace {

using kztest::ExpectedHeader;
using kztest::MemoBlock;
using kztest::MemoParams;
using kztest::Server;
using kztest::TakeMemo;

/* One back end of the suite, and the text forms its driver gives the
   values of the sample table where the two differ. */
struct Backend {
    const char *name;
    Server server;
    const char *szBinaryType;       /* column type of a binary memo */
    const char *szNumeric;          /* -1.5 as numeric(10,2) */
    const char *szState;            /* SQLSTATE of a missing table */
    SQLRETURN rcShortName;          /* column name cut by a small buffer */
    const char *szFraction = ".25"; /* of '03:04:05.25' in a timestamp column */
};

/* MariaDB's timestamp keeps no fraction unless declared with one, and its
   driver answers a missing table with the ODBC 2 SQLSTATE. */
const Backend kMariaDb = {"MariaDB", Server::MariaDb,       "longblob", "-1.50",
                          "S0002",   SQL_SUCCESS_WITH_INFO, ""};

/* The SQLite driver answers in ODBC 2 SQLSTATEs and cuts a column name
   without saying so. */
const Backend kSqlite = {"SQLite", Server::Sqlite, "blob", "-1.5", "S1000", SQL_SUCCESS};
const Backend kPg = {"PostgreSQL", Server::Postgres, "bytea",
                     "-1.50",      "42P01",          SQL_SUCCESS_WITH_INFO};

/* The driver's name in a failure, not the record's bytes. */
void PrintTo(const Backend &backend, std::ostream *pOut)
{
    *pOut << backend.name;
}

std::string Join(const std::vector<std::string> &fields, const std::string &sep)
{
    std::string text;
    for (size_t i = 0; i < fields.size(); i++)
        text += (i ? sep : "") + fields[i];
    return text;
}

class StatementRealTest
    : public kztest::LoadedContextTest<kztest::RealStackParamTest<Backend>> {
protected:
    void SetUpSession() override
    {
        ASSERT_NO_FATAL_FAILURE(Connect());
        m_sample = kztest::Unique("kzst_sample_");
        Exec("DROP TABLE IF EXISTS " + m_sample);
        ASSERT_EQ(Exec("CREATE TABLE " + m_sample +
                       " (id integer, vc varchar(20), ch char(4), d date,"
                       " ts timestamp, t time, n numeric(10,2))"),
                  SQL_SUCCESS);
        m_tables.push_back(m_sample);
        const char *const rows[] = {
            "1, 'ABC   ', 'ab', '1999-12-31', '1999-12-31 23:59:59', '12:34:56', 123.45",
            "2, NULL, NULL, NULL, NULL, NULL, NULL",
            "3, 'b', 'c', '2000-01-02', '2000-01-02 03:04:05.25', '01:02:03', -1.5",
            "4, NULL, 'z', NULL, '2024-02-29 00:00:00', NULL, NULL",
        };
        for (const char *row : rows)
            ASSERT_EQ(Exec("INSERT INTO " + m_sample + " VALUES (" + row + ")"), SQL_SUCCESS)
                << row;
    }

    void TearDown() override
    {
        if (ctx() != nullptr)
            for (const std::string &table : m_tables)
                Exec("DROP TABLE IF EXISTS " + table);
        LoadedContextTest::TearDown();
    }

    bool Is(Server server) const { return GetParam().server == server; }

    /* A new connection, which becomes the one the helpers use; it reads the
       settings file again. */
    void Connect()
    {
        ASSERT_EQ(Session::Connect(kztest::ConnectParamsOf(GetParam().server)), SQL_SUCCESS);
    }

    /* Runs a statement on the current connection and drops it. */
    SQLRETURN Exec(const std::string &sql, const OD_MEMOPARAMS *pMemo = nullptr,
                   std::string *pRewritten = nullptr)
    {
        return Session::Exec(dbc(), sql, pMemo, pRewritten);
    }

    /* A query whose statement the caller releases with OD_LibRequete. */
    SQLHSTMT Query(const std::string &sql)
    {
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        Session::Query(dbc(), sql, &hstmt);
        EXPECT_NE(hstmt, nullptr);
        return hstmt;
    }

    SQLHSTMT QuerySample(const char *szColumns = "id, vc, ch, d, ts, t, n")
    {
        return Query(std::string("SELECT ") + szColumns + " FROM " + m_sample + " ORDER BY id");
    }

    std::string Line(SQLHSTMT hstmt, const char *szSep, short nCols = 0,
                     SQLRETURN *pRc = nullptr, short *pbError = nullptr)
    {
        std::vector<char> line(OD_LINE_MAX, 'x');
        short bError = 7;
        SQLRETURN rc = OD_ValLineComplete(ctx(), hstmt, szSep, line.data(), &bError, nCols);
        if (pRc != nullptr)
            *pRc = rc;
        if (pbError != nullptr)
            *pbError = bError;
        else
            EXPECT_EQ(bError, 0);
        return std::string(line.data(), strnlen(line.data(), line.size()));
    }

    /* The sample's rows as the driver's text forms, compacted or not. */
    std::vector<std::vector<std::string>> SampleRows(bool bCompact) const
    {
        const Backend &b = GetParam();
        auto date = [bCompact](std::string s) {
            return bCompact ? s.erase(7, 1).erase(4, 1) : s;
        };
        return {
            {"1", "ABC", "ab", date("1999-12-31"), date("1999-12-31 23:59:59"), "12:34:56",
             "123.45"},
            {"2", "", "", "", "", "", ""},
            {"3", "b", "c", date("2000-01-02"),
             date(std::string("2000-01-02 03:04:05") + b.szFraction), "01:02:03", b.szNumeric},
            {"4", "", "z", "", date("2024-02-29 00:00:00"), "", ""},
        };
    }

    std::string m_sample;
    std::vector<std::string> m_tables;
};

/* The rewrite of dates rests on the types the driver reports through
   SQLColAttributes under an ODBC 2 environment. */
TEST_P(StatementRealTest, DriverReportsOdbc2DateTypes)
{
    printf("%s: driver %s\n", GetParam().name, ctx()->szDriverName);
    SQLHSTMT hstmt = QuerySample("d, ts, t");
    const SQLLEN expected[] = {SQL_DATE, SQL_TIMESTAMP, SQL_TIME};
    for (SQLUSMALLINT icol = 1; icol <= 3; icol++) {
        SQLLEN nType = 0;
        EXPECT_EQ(ctx()->pfnSQLColAttributes(hstmt, icol, SQL_COLUMN_TYPE, nullptr, 0, nullptr,
                                             &nType),
                  SQL_SUCCESS);
        EXPECT_EQ(nType, expected[icol - 1]) << "column " << icol;
    }
    OD_LibRequete(ctx(), hstmt);
}

TEST_P(StatementRealTest, RowTextJoinsValuesWithCompactDates)
{
    const char *const separators[] = {"\t", "", " | "};
    for (const char *sep : separators) {
        SCOPED_TRACE(std::string("separator [") + sep + "]");
        SQLHSTMT hstmt = QuerySample();
        for (const std::vector<std::string> &row : SampleRows(true)) {
            ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
            SQLRETURN rc = SQL_ERROR;
            EXPECT_EQ(Line(hstmt, sep, 0, &rc), Join(row, sep));
            EXPECT_EQ(rc, SQL_SUCCESS);
        }
        Fetch(hstmt, SQL_NO_DATA_FOUND);
        EXPECT_EQ(int(ctx()->nLastRet), SQL_NO_DATA_FOUND);
        EXPECT_EQ(OD_LibRequete(ctx(), hstmt), SQL_SUCCESS);
    }
}

TEST_P(StatementRealTest, ColumnCountChoosesTheColumnsRead)
{
    SQLHSTMT hstmt = QuerySample();
    ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));

    /* A negative count reads nothing and returns nLastRet as it was; the
       row is still whole afterwards. */
    ctx()->nLastRet = 77;
    SQLRETURN rc = SQL_ERROR;
    EXPECT_EQ(Line(hstmt, "\t", -1, &rc), "");
    EXPECT_EQ(rc, 77);

    std::vector<std::string> row = SampleRows(true)[0];
    EXPECT_EQ(Line(hstmt, ",", 3), Join({row[0], row[1], row[2]}, ","));

    ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
    EXPECT_EQ(Line(hstmt, ",", 0), Join(SampleRows(true)[1], ","));
    OD_LibRequete(ctx(), hstmt);
}

TEST_P(StatementRealTest, OldDateFormatLeavesDatesAsTheDriverGaveThem)
{
    kztest::WriteSettingsFile("KZODBINS.INI", std::string("[") +
                                                  kztest::DsnOf(GetParam().server) +
                                                  "]\nOLDDATEFORMAT=Y\n");
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_EQ(int(ctx()->bOldDateFormat), 1);

    SQLHSTMT hstmt = QuerySample();
    for (const std::vector<std::string> &row : SampleRows(false)) {
        ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
        EXPECT_EQ(Line(hstmt, "\t"), Join(row, "\t"));
    }
    OD_LibRequete(ctx(), hstmt);

    hstmt = QuerySample("d, ts");
    ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
    char buf[64];
    EXPECT_EQ(OD_GetData(ctx(), hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "1999-12-31");
    EXPECT_EQ(OD_GetData(ctx(), hstmt, 2, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "1999-12-31 23:59:59");
    OD_LibRequete(ctx(), hstmt);
}

TEST_P(StatementRealTest, GetDataKeepsBlanksCutsToTheBufferAndEmptiesNulls)
{
    SQLHSTMT hstmt = QuerySample("vc, d, ts, t");
    ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
    ctx()->nLastRet = 55;

    char buf[64];
    EXPECT_EQ(OD_GetData(ctx(), hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "ABC   ");
    EXPECT_EQ(OD_GetData(ctx(), hstmt, 2, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "19991231");
    /* A buffer too small for the timestamp: the cut text is left alone, as
       it is shorter than a date. */
    char small[6];
    EXPECT_EQ(OD_GetData(ctx(), hstmt, 3, small, sizeof small), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "1999-");
    EXPECT_EQ(OD_GetData(ctx(), hstmt, 4, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "12:34:56");
    EXPECT_EQ(int(ctx()->nLastRet), 55);

    /* Row 2 is all NULL: the same buffers, still holding row 1's values,
       come back empty. */
    ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
    strcpy(small, "full");
    for (SQLUSMALLINT icol = 1; icol <= 4; icol++) {
        SCOPED_TRACE(icol);
        strcpy(buf, "previous");
        EXPECT_EQ(OD_GetData(ctx(), hstmt, icol, icol == 3 ? small : buf,
                             icol == 3 ? sizeof small : sizeof buf),
                  SQL_SUCCESS);
        EXPECT_STREQ(icol == 3 ? small : buf, "");
    }
    OD_LibRequete(ctx(), hstmt);
}

/* A second read of a value already read delivers nothing: the host's
   buffer keeps the compact form the first read gave it (the timestamp used
   to be compacted again, "19991231 23:59:59" becoming "199923 23:59:59").
   The PostgreSQL and MariaDB drivers leave the buffer alone; the SQLite
   driver writes an empty text with its SQL_NO_DATA_FOUND. */
TEST_P(StatementRealTest, SecondReadOfADateLeavesTheCompactFormAlone)
{
    SQLHSTMT hstmt = QuerySample("d, ts");
    ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
    const char *const expected[] = {"19991231", "19991231 23:59:59"};
    for (SQLUSMALLINT icol = 1; icol <= 2; icol++) {
        SCOPED_TRACE(icol);
        char buf[64];
        EXPECT_EQ(OD_GetData(ctx(), hstmt, icol, buf, sizeof buf), SQL_SUCCESS);
        EXPECT_STREQ(buf, expected[icol - 1]);
        EXPECT_EQ(OD_GetData(ctx(), hstmt, icol, buf, sizeof buf), SQL_NO_DATA_FOUND);
        EXPECT_STREQ(buf, !Is(Server::Sqlite) ? expected[icol - 1] : "");
    }
    OD_LibRequete(ctx(), hstmt);
}

/* A fractional timestamp read in pieces through buffers of 11 to 17
   bytes: only the first piece loses the date's dashes, and the pieces join
   to the compact form a single read gives. */
TEST_P(StatementRealTest, TimestampReadInPiecesJoinsToTheCompactForm)
{
    const std::string whole = std::string("20000102 03:04:05") + GetParam().szFraction;
    for (SQLSMALLINT cb = 11; cb <= 17; cb++) {
        SCOPED_TRACE(cb);
        SQLHSTMT hstmt = Query("SELECT ts FROM " + m_sample + " WHERE id = 3");
        ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
        std::string joined;
        char buf[32];
        SQLRETURN rc;
        int nPieces = 0;
        while ((rc = OD_GetData(ctx(), hstmt, 1, buf, cb)) != SQL_NO_DATA_FOUND &&
               nPieces < 8) {
            ASSERT_TRUE(OD_Succeeded(rc)) << rc;
            joined += buf;
            nPieces++;
        }
        EXPECT_EQ(joined, whole);
        EXPECT_EQ(nPieces, (int)(whole.size() + 2 + cb - 2) / (cb - 1));
        OD_LibRequete(ctx(), hstmt);
    }
}

/* Dates written with slashes: SQLite keeps the text as it was written,
   the servers store a date. Either way the date loses its 5th and 8th
   characters in the value's first piece, whole or read in pieces of 12
   bytes, and OD_GetData and the row text agree. */
TEST_P(StatementRealTest, DateWrittenWithSlashesIsCompactedByEveryRead)
{
    const std::string table = kztest::Unique("kzst_slash_");
    m_tables.push_back(table);
    ASSERT_EQ(Exec("CREATE TABLE " + table + " (d date, ts timestamp)"), SQL_SUCCESS);
    ASSERT_EQ(Exec("INSERT INTO " + table + " VALUES ('1999/12/31', '1999/12/31 23:59:59')"),
              SQL_SUCCESS);
    const std::string sql = "SELECT d, ts FROM " + table;
    const char *const compact[] = {"19991231", "19991231 23:59:59"};

    SQLHSTMT hstmt = Query(sql);
    ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
    EXPECT_EQ(Line(hstmt, "|"), std::string(compact[0]) + "|" + compact[1]);
    OD_LibRequete(ctx(), hstmt);

    for (SQLSMALLINT cb : {64, 12}) {
        SCOPED_TRACE(cb);
        hstmt = Query(sql);
        ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
        for (SQLUSMALLINT icol = 1; icol <= 2; icol++) {
            std::string joined;
            char buf[64];
            SQLRETURN rc;
            int nPieces = 0;
            do {
                rc = OD_GetData(ctx(), hstmt, icol, buf, cb);
                ASSERT_TRUE(OD_Succeeded(rc)) << rc;
                joined += buf;
            } while (rc == SQL_SUCCESS_WITH_INFO && ++nPieces < 4);
            EXPECT_EQ(joined, compact[icol - 1]) << "column " << icol;
        }
        OD_LibRequete(ctx(), hstmt);
    }
}

TEST_P(StatementRealTest, DescriptionOfColumns)
{
    SQLHSTMT hstmt = QuerySample("id, vc, d");
    SQLSMALLINT nCols = -1;
    EXPECT_EQ(OD_NumResultCols(ctx(), hstmt, &nCols), SQL_SUCCESS);
    EXPECT_EQ(nCols, 3);

    char szName[32];
    SQLSMALLINT fType = 0;
    EXPECT_EQ(OD_DescribeCol(ctx(), hstmt, 2, szName, sizeof szName, &fType), SQL_SUCCESS);
    EXPECT_STREQ(szName, "vc");
    EXPECT_EQ(fType, SQL_VARCHAR);
    EXPECT_EQ(OD_DescribeCol(ctx(), hstmt, 3, szName, sizeof szName, &fType), SQL_SUCCESS);
    EXPECT_EQ(fType, SQL_DATE);
    char szShort[2];
    EXPECT_EQ(OD_DescribeCol(ctx(), hstmt, 1, szShort, sizeof szShort, nullptr),
              GetParam().rcShortName);
    EXPECT_STREQ(szShort, "i");

    int nSize = -1;
    EXPECT_EQ(OD_ColAttributes(ctx(), hstmt, 2, &nSize), SQL_SUCCESS);
    EXPECT_EQ(nSize, 20);
    OD_LibRequete(ctx(), hstmt);
}

TEST_P(StatementRealTest, LongValueIsCutInRowTextAndTheRowGoesOn)
{
    std::string table = kztest::Unique("kzst_long_");
    m_tables.push_back(table);
    Exec("DROP TABLE IF EXISTS " + table);
    ASSERT_EQ(Exec("CREATE TABLE " + table + " (a text, b varchar(10))"), SQL_SUCCESS);
    std::string value(20000, 'v');
    value[16382] = 'w';
    ASSERT_EQ(Exec("INSERT INTO " + table + " VALUES ('" + value + "', 'next')"), SQL_SUCCESS);

    SQLHSTMT hstmt = Query("SELECT a, b, a FROM " + table);
    ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
    SQLRETURN rc = SQL_ERROR;
    std::string line = Line(hstmt, "\t", 0, &rc);
    /* 16383 + 1 + 4 + 1 characters are taken; the third value gets what is
       left of the 32767 bytes, its terminator included. */
    std::string third = value.substr(0, OD_LINE_MAX - 1 - 16383 - 1 - 4 - 1);
    EXPECT_EQ(line.size(), (size_t)OD_LINE_MAX - 1);
    EXPECT_EQ(line, value.substr(0, 16383) + "\tnext\t" + third);
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
    OD_LibRequete(ctx(), hstmt);
}

TEST_P(StatementRealTest, FailingStatementHandsBackItsHandleAndDiagnostic)
{
    char szSql[] = "SELECT * FROM kzst_no_such_table";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    EXPECT_EQ(OD_ExecDirect(ctx(), dbc(), &hstmt, szSql, nullptr), SQL_ERROR);
    ASSERT_NE(hstmt, nullptr);
    EXPECT_EQ(int(ctx()->nLastRet), SQL_ERROR);

    char szState[6] = "xxxxx";
    char szMsg[512] = "";
    EXPECT_EQ(OD_bInfoGene(ctx(), dbc(), hstmt, szState, szMsg), 1);
    printf("%s: [%s] %s\n", GetParam().name, szState, szMsg);
    EXPECT_STREQ(szState, GetParam().szState);
    EXPECT_NE(strstr(szMsg, "kzst_no_such_table"), nullptr) << szMsg;

    EXPECT_EQ(OD_LibRequete(ctx(), hstmt), SQL_SUCCESS);
    EXPECT_EQ(int(ctx()->nLastRet), SQL_SUCCESS);
    /* The Driver Manager no longer knows the handle. */
    short bError = 0;
    EXPECT_EQ(OD_Fetch(ctx(), hstmt, &bError), SQL_INVALID_HANDLE);
    EXPECT_EQ(bError, 1);
}

TEST_P(StatementRealTest, UpdateHasNoColumnsAndFetchEndsWithNoData)
{
    std::string sql = "UPDATE " + m_sample + " SET n = 1 WHERE id = 4";
    std::vector<char> text(sql.begin(), sql.end());
    text.push_back('\0');
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    ASSERT_EQ(OD_ExecDirect(ctx(), dbc(), &hstmt, text.data(), nullptr), SQL_SUCCESS);
    SQLSMALLINT nCols = -1;
    EXPECT_EQ(OD_NumResultCols(ctx(), hstmt, &nCols), SQL_SUCCESS);
    EXPECT_EQ(nCols, 0);
    OD_LibRequete(ctx(), hstmt);

    hstmt = Query("SELECT n FROM " + m_sample + " WHERE id >= 4");
    ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
    EXPECT_EQ(Line(hstmt, ""), !Is(Server::Sqlite) ? "1.00" : "1");
    ASSERT_NO_FATAL_FAILURE(Fetch(hstmt, SQL_NO_DATA_FOUND));
    OD_LibRequete(ctx(), hstmt);
}

/* One column of a memo round trip: its type, the kind word of its
   placeholder and the memo sent (null: a NULL entry). */
struct MemoColumn {
    const char *name;
    std::string type;
    const char *kindWord;
    const std::string *pData;
};

class StatementRealMemoTest : public StatementRealTest {
protected:
    /* Inserts one row whose columns receive their memos through one
       placeholder each, in column order, and reads every column back as a
       memo block. Leaves the statement on the row in m_hstmt. */
    void RoundTrip(const std::vector<MemoColumn> &cols)
    {
        std::string table = kztest::Unique("kzst_memo_");
        m_tables.push_back(table);
        Exec("DROP TABLE IF EXISTS " + table);
        std::string create = "CREATE TABLE " + table + " (id integer";
        std::string names, placeholders, markers;
        std::vector<const std::string *> memos;
        for (const MemoColumn &c : cols) {
            create += std::string(", ") + c.name + " " + c.type;
            names += std::string(names.empty() ? "" : ", ") + c.name;
            placeholders += std::string(", {KZMemoBinaire('") + c.name + "', '" + c.kindWord +
                            "')}";
            markers += ", ?";
            memos.push_back(c.pData);
        }
        ASSERT_EQ(Exec(create + ")"), SQL_SUCCESS);

        MemoParams params(memos);
        std::string rewritten;
        const std::string head = "INSERT INTO " + table + " (id, " + names + ") VALUES (1";
        ASSERT_EQ(Exec(head + placeholders + ")", params.Get(), &rewritten), SQL_SUCCESS);
        EXPECT_EQ(rewritten, head + markers + ")");

        m_hstmt = Query("SELECT " + names + " FROM " + table);
        ASSERT_NO_FATAL_FAILURE(Fetch(m_hstmt));
        ctx()->nLastRet = 55;
        for (size_t i = 0; i < cols.size(); i++) {
            const MemoColumn &c = cols[i];
            SCOPED_TRACE(c.name);
            OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(1);
            SQLRETURN rc = OD_GetLongData(ctx(), m_hstmt, (SQLUSMALLINT)(i + 1), &hMemo);
            MemoBlock m = TakeMemo(hMemo);
            if (c.pData == nullptr) {
                EXPECT_TRUE(OD_Succeeded(rc)) << rc;
                EXPECT_TRUE(m.bNull);
                continue;
            }
            ASSERT_FALSE(m.bNull);
            EXPECT_TRUE(m.bUnlocked);
            EXPECT_EQ(m.header, ExpectedHeader((uint32_t)c.pData->size()));
            EXPECT_TRUE(m.data == *c.pData) << "data of " << m.data.size() << " bytes";
            EXPECT_GE(m.cbBlock, 74 + c.pData->size());
            /* An empty value is read with one read of 0 bytes, whose code
               the driver chooses. */
            if (c.pData->empty()) {
                EXPECT_EQ(m.cbBlock, 74u);
                EXPECT_TRUE(OD_Succeeded(rc)) << rc;
            } else {
                EXPECT_EQ(rc, SQL_SUCCESS);
            }
        }
        EXPECT_EQ(int(ctx()->nLastRet), 55);
    }

    void TearDown() override
    {
        if (m_hstmt != SQL_NULL_HSTMT)
            OD_LibRequete(ctx(), m_hstmt);
        StatementRealTest::TearDown();
    }

    SQLHSTMT m_hstmt = SQL_NULL_HSTMT;
};

/* Binary memos with zero bytes and text memos of several chunks, with a
   NULL and an empty memo between them in the same statement. */
TEST_P(StatementRealMemoTest, LongMemosComeBackByteForByte)
{
    std::string binary(10000, '\0');
    for (size_t i = 0; i < binary.size(); i++)
        binary[i] = (char)(i * 7 % 251); /* every 251st byte is zero */
    std::string text;
    while (text.size() < 10000)
        text += "Ligne de texte " + std::to_string(text.size()) + "\r\n";
    text.resize(10000);
    const std::string one(4096, 'x'), empty;
    const std::string bin = GetParam().szBinaryType;
    ASSERT_NO_FATAL_FAILURE(RoundTrip({{"b", bin, "Champ", &binary},
                                       {"nb", bin, "Champ", nullptr},
                                       {"tx", "text", "ChampTexte", &text},
                                       {"eb", bin, "Field", &empty},
                                       {"ox", "text", "TextField", &one}}));

    /* Read again at once, the last column, already read to its end, gives
       no block. (The SQLite driver serves a column again from its start.) */
    if (Is(Server::Postgres)) {
        OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(1);
        EXPECT_EQ(OD_GetLongData(ctx(), m_hstmt, 5, &hMemo), SQL_NO_DATA_FOUND);
        EXPECT_EQ(hMemo, nullptr);
    }
}

TEST_P(StatementRealMemoTest, NullAndEmptyMemos)
{
    const std::string empty;
    const std::string bin = GetParam().szBinaryType;
    RoundTrip({{"nb", bin, "Champ", nullptr},
               {"eb", bin, "Champ", &empty},
               {"nt", "text", "ChampTexte", nullptr},
               {"et", "text", "ChampTexte", &empty}});
}

std::string Hex(const std::string &bytes)
{
    static const char s_szDigits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char b : bytes) {
        h += s_szDigits[b >> 4];
        h += s_szDigits[b & 15];
    }
    return h;
}

/* Text memos reach the server as their bytes, zero bytes and all: seen by
   the server's own client, each column holds exactly the memo sent. Every
   memo is bound as binary, and the SQLite driver keeps binary data as a
   BLOB whatever the column, so there every memo is a BLOB, whole (bound
   as characters, the driver would stop at the first zero byte).
   PostgreSQL's text holds no zero byte, so there the texts without one go
   alone. */
TEST_P(StatementRealMemoTest, TextMemosAreStoredAsTheirBytes)
{
    std::string text;
    while (text.size() < 6000)
        text += "Ligne " + std::to_string(text.size()) + " du m\xc3\xa9mo\r\n";
    const std::string utf16("h\0e\0l\0l\0o\0", 10), withNul("avant\0apr\xc3\xa8s", 12);
    const std::string binary = "\x01\x00\x02 binaire";
    const std::string bin = GetParam().szBinaryType;
    const std::string textType = Is(Server::MariaDb) ? "longtext" : "text";
    std::vector<MemoColumn> cols = {{"tx", textType, "ChampTexte", &text},
                                    {"tf", textType, "FichierTexte", &text},
                                    {"b", bin, "Champ", &binary}};
    if (!Is(Server::Postgres)) {
        cols.push_back({"uf", textType, "FichierTexte", &utf16});
        cols.push_back({"nt", textType, "TextField", &withNul});
    }
    ASSERT_NO_FATAL_FAILURE(RoundTrip(cols));

    const std::string table = kztest::Unique("kzst_memo_");
    for (const MemoColumn &c : cols) {
        SCOPED_TRACE(c.name);
        std::string sql = "SELECT hex(" + std::string(c.name) + ") FROM " + table + ";";
        if (Is(Server::Postgres))
            sql = c.type == "text" ? "SELECT upper(encode(convert_to(" + std::string(c.name) +
                                         ", 'UTF8'), 'hex')) FROM " + table + ";"
                                   : "SELECT upper(encode(" + std::string(c.name) +
                                         ", 'hex')) FROM " + table + ";";
        std::string out;
        ASSERT_TRUE(kztest::ClientExec(GetParam().server, sql, &out));
        EXPECT_TRUE(out == Hex(*c.pData) + "\n") << out.substr(0, 80);
    }
    if (Is(Server::Sqlite)) {
        std::string out;
        ASSERT_TRUE(kztest::SqliteExec("SELECT typeof(tx), typeof(tf), typeof(b), typeof(uf),"
                                       " typeof(nt) FROM " +
                                           table + ";",
                                       &out));
        EXPECT_EQ(out, "blob|blob|blob|blob|blob\n");
    }

    /* The stored text equals the same text given as an SQL literal (on
       SQLite, the literal's bytes as a BLOB). */
    const std::string literal = Is(Server::Sqlite) ? "CAST('" + text + "' AS BLOB)"
                                                   : "'" + text + "'";
    SQLHSTMT hstmt =
        Query("SELECT COUNT(*) FROM " + table + " WHERE tx = " + literal + " AND tf = tx");
    ASSERT_NO_FATAL_FAILURE(Fetch(hstmt));
    EXPECT_EQ(Line(hstmt, ""), "1");
    OD_LibRequete(ctx(), hstmt);
}

std::string BackendName(const ::testing::TestParamInfo<Backend> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Drivers, StatementRealTest, ::testing::Values(kSqlite, kPg, kMariaDb),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Drivers, StatementRealMemoTest,
                         ::testing::Values(kSqlite, kPg, kMariaDb), BackendName);

} // namespace
