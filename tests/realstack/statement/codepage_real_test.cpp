/*
** codepage_real_test.cpp: a 1252 host on UTF-8 databases, through unixODBC
** and the real drivers (SQLite, PostgreSQL with a UTF8 database, MariaDB
** with utf8mb4): with "CODEPAGE=1252" the accented text round-trips
** through every path and is stored as correct UTF-8, which the server's
** own client checks byte for byte; without it, what the host sees today.
** The same for the double-byte hosts (932, 936, 949, 950) and a UTF-8 host
** (65001).
*/
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cjk_text.h"
#include "common/listblock.h"
#include "common/memo_util.h"
#include "driver/memblock.h"
#include "driver/od_context.h"
#include "realstack/realstack.h"
#include "statement/statement.h"

namespace {

using kztest::Server;

/* "Élève café ß € œ" in 1252 and in UTF-8. */
const std::string k1252 = "\xC9l\xE8ve caf\xE9 \xDF \x80 \x9C";
const std::string kUtf8 = "\xC3\x89l\xC3\xA8ve caf\xC3\xA9 \xC3\x9F \xE2\x82\xAC \xC5\x93";
/* The column "nom_élève", as the host and the server's client write it. */
const char *const kColumn1252 = "nom_\xE9l\xE8ve";
const char *const kColumnUtf8 = "nom_\xC3\xA9l\xC3\xA8ve";

struct Backend {
    const char *name;
    Server server;
    const char *szTextType;   /* a text memo column */
    const char *szBinaryType; /* a binary memo column */
    const char *szHexUtf8;    /* the client's hex of a text column's UTF-8 */
    const char *szHexBinary;  /* and of a binary column */
    bool bRawInsertFails;     /* the server refuses 1252 bytes sent as they are */
    const char *szRawState;   /* with this SQLSTATE */
};

const Backend kSqlite = {"SQLite",  Server::Sqlite, "text", "blob",
                         "hex(%s)", "hex(%s)",      false,  ""};
const Backend kPg = {"PostgreSQL",
                     Server::Postgres,
                     "text",
                     "bytea",
                     "upper(encode(convert_to(%s, 'UTF8'), 'hex'))",
                     "upper(encode(%s, 'hex'))",
                     true,
                     "22021"};
/* The same database through the Unicode driver, whose text columns are
   wide (SQL_WLONGVARCHAR for a long one). */
const Backend kPgUnicode = [] {
    Backend b = kPg;
    b.name = "PostgreSQLUnicode";
    b.server = Server::PostgresUnicode;
    return b;
}();
const Backend kMariaDb = {"MariaDB", Server::MariaDb, "longtext", "longblob",
                          "hex(%s)", "hex(%s)",       true,       "22008"};

std::string Hex(const std::string &bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

std::string Repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

class CodePageRealTest : public kztest::LoadedContextTest<kztest::RealStackParamTest<Backend>> {
protected:
    void SetUpSession() override
    {
        m_table = kztest::Unique("kzcp_");
        ASSERT_TRUE(Client("DROP TABLE IF EXISTS " + m_table));
        ASSERT_TRUE(Client("CREATE TABLE " + m_table + " (id integer, " + kColumnUtf8 +
                           " varchar(200), memo " + GetParam().szTextType + ", bin " +
                           GetParam().szBinaryType + ")"));
    }
    void TearDown() override
    {
        Client("DROP TABLE IF EXISTS " + m_table);
        if (!m_tableBefore.empty())
            Client("DROP TABLE IF EXISTS " + m_tableBefore);
        LoadedContextTest::TearDown();
    }

    /* A connection with the settings; it becomes dbc(). */
    void ConnectWith(const std::string &settings)
    {
        kztest::WriteSettingsFile("KZODBINS.INI",
                                  "[" + std::string(kztest::DsnOf(GetParam().server)) + "]\n" +
                                      settings);
        ASSERT_EQ(Connect(kztest::ConnectParamsOf(GetParam().server)), SQL_SUCCESS);
    }

    bool Client(const std::string &sql, std::string *pOut = nullptr)
    {
        return kztest::ClientExec(GetParam().server, sql, pOut);
    }

    /* The client's hex of one column of the row id. */
    std::string StoredHex(const char *szColumn, int id, bool bBinary = false)
    {
        char szExpr[160];
        snprintf(szExpr, sizeof szExpr, bBinary ? GetParam().szHexBinary : GetParam().szHexUtf8,
                 szColumn);
        std::string out;
        EXPECT_TRUE(Client("SELECT " + std::string(szExpr) + " FROM " + m_table +
                               " WHERE id = " + std::to_string(id),
                           &out));
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    SQLRETURN Exec(const std::string &sql, const OD_MEMOPARAMS *pMemo = nullptr)
    {
        std::string text = sql;
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        SQLRETURN rc = OD_ExecDirect(ctx(), dbc(), &hstmt, &text[0], pMemo);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            m_diag = InfoGene(dbc(), hstmt);
        if (hstmt != SQL_NULL_HSTMT)
            OD_LibRequete(ctx(), hstmt);
        return rc;
    }

    /* A statement on the first row of a query. */
    SQLHSTMT Row(const std::string &sql)
    {
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        std::string text = sql;
        EXPECT_EQ(OD_ExecDirect(ctx(), dbc(), &hstmt, &text[0], nullptr), SQL_SUCCESS) << sql;
        short bError = 0;
        EXPECT_EQ(OD_Fetch(ctx(), hstmt, &bError), SQL_SUCCESS) << sql;
        return hstmt;
    }

    std::string LongValue(const std::string &column, int id, SQLRETURN *pRc)
    {
        SQLHSTMT hstmt =
            Row("SELECT " + column + " FROM " + m_table + " WHERE id = " + std::to_string(id));
        OD_HMEMO hMemo = nullptr;
        *pRc = OD_GetLongData(ctx(), hstmt, 1, &hMemo);
        OD_LibRequete(ctx(), hstmt);
        return kztest::TakeMemo(hMemo).data;
    }

    std::string m_table;
    std::string m_tableBefore; /* the fixture's table, when a test made another */
    kztest::Diagnostic m_diag;
};

TEST_P(CodePageRealTest, A1252HostRoundTripsThroughEveryPath)
{
    ASSERT_NO_FATAL_FAILURE(ConnectWith("CODEPAGE=1252\n"));
    const std::string t = m_table;

    /* In: SQL text, a text memo (long, pieces inside characters) and a
       binary memo that stays as it is. */
    ASSERT_EQ(Exec("INSERT INTO " + t + " (id, " + kColumn1252 + ") VALUES (1, '" + k1252 +
                   "')"),
              SQL_SUCCESS)
        << m_diag.state << " " << m_diag.message;
    const std::string memo = Repeat(k1252, 3000); /* 48000 bytes, 69000 in UTF-8 */
    kztest::MemoParams params({&memo, &k1252});
    ASSERT_EQ(Exec("INSERT INTO " + t + " (id, " + kColumn1252 +
                       ", memo, bin) VALUES (2, 'x', {KZMemoBinaire('memo','ChampTexte')}, "
                       "{KZMemoBinaire('bin','Champ')})",
                   params.Get()),
              SQL_SUCCESS)
        << m_diag.state << " " << m_diag.message;

    /* Stored as UTF-8, as the server's own client reads it. */
    EXPECT_EQ(StoredHex(kColumnUtf8, 1), Hex(kUtf8));
    EXPECT_EQ(StoredHex("memo", 2), Hex(Repeat(kUtf8, 3000)));
    EXPECT_EQ(StoredHex("bin", 2, true), Hex(k1252));

    /* Out: a value, the row, the column name, the long values. */
    SQLHSTMT hstmt =
        Row("SELECT id, " + std::string(kColumn1252) + " FROM " + t + " WHERE id = 1");
    char buf[64];
    EXPECT_EQ(OD_GetData(ctx(), hstmt, 2, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_EQ(std::string(buf), k1252);
    char name[32];
    EXPECT_EQ(OD_DescribeCol(ctx(), hstmt, 2, name, sizeof name, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(name, kColumn1252);
    OD_LibRequete(ctx(), hstmt);
    hstmt = Row("SELECT id, " + std::string(kColumn1252) + " FROM " + t + " WHERE id = 1");
    std::vector<char> line(OD_LINE_MAX);
    short bError = 7;
    EXPECT_EQ(OD_ValLineComplete(ctx(), hstmt, "\t", line.data(), &bError, 0), SQL_SUCCESS);
    EXPECT_EQ(std::string(line.data()), "1\t" + k1252);
    OD_LibRequete(ctx(), hstmt);
    SQLRETURN rc;
    EXPECT_TRUE(LongValue("memo", 2, &rc) == memo);
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_EQ(LongValue("bin", 2, &rc), k1252);

    /* The catalog lists and a diagnostic of the server. */
    kztest::HostBlock tables(OD_pszListeTable(ctx(), dbc(), 0, 0));
    EXPECT_NE(("\r\n" + tables.text() + "\r\n").find("\r\n" + t + "\r\n"), std::string::npos);
    char szTable[64];
    snprintf(szTable, sizeof szTable, "%s", t.c_str());
    char *pszColumns = nullptr;
    EXPECT_EQ(OD_GetColonnes(ctx(), dbc(), szTable, 0, &pszColumns, 0), SQL_SUCCESS);
    kztest::HostBlock columns(pszColumns);
    EXPECT_EQ(columns.text(), "id\r\n" + std::string(kColumn1252) + "\r\nmemo\r\nbin");
    EXPECT_EQ(Exec("SELECT * FROM no_tabl\xE9_" + t), SQL_ERROR);
    EXPECT_NE(m_diag.message.find("tabl\xE9"), std::string::npos) << m_diag.message;
    EXPECT_EQ(m_diag.message.find('\xC3'), std::string::npos) << m_diag.message;
}

TEST_P(CodePageRealTest, WhatTheHostCannotHoldOrSendIsReported)
{
    ASSERT_TRUE(Client("INSERT INTO " + m_table + " (id, " + kColumnUtf8 +
                       ") VALUES (3, '\xE6\x97\xA5\xE6\x9C\xAC')"));
    ASSERT_TRUE(Client("INSERT INTO " + m_table + " (id, " + kColumnUtf8 + ") VALUES (4, '" +
                       Repeat("\xC3\xA9", 100) + "')"));
    ASSERT_NO_FATAL_FAILURE(ConnectWith("CODEPAGE=1252\n"));
    const std::string select = "SELECT " + std::string(kColumn1252) + " FROM " + m_table;

    /* "日本" arrives as "??", reported. */
    SQLHSTMT hstmt = Row(select + " WHERE id = 3");
    char buf[64];
    EXPECT_EQ(OD_GetData(ctx(), hstmt, 1, buf, sizeof buf), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "??");
    OD_LibRequete(ctx(), hstmt);

    /* A window of 11 bytes holds 10 characters, whole. */
    hstmt = Row(select + " WHERE id = 4");
    char small[11];
    EXPECT_EQ(OD_GetData(ctx(), hstmt, 1, small, sizeof small), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(small), std::string(10, '\xE9'));
    OD_LibRequete(ctx(), hstmt);

    /* A long text value whose 16384-byte pieces end inside a 2-byte and a
       3-byte character. */
    const std::string two = std::string(16383, 'a') + "\xE9z";
    const std::string three = std::string(16383, 'b') + "\x80" + std::string(16382, 'c') +
                              "\xE9";
    ASSERT_EQ(Exec("INSERT INTO " + m_table +
                       " (id, memo, bin) VALUES (5, "
                       "{KZMemoBinaire('memo','ChampTexte')}, NULL)",
                   kztest::MemoParams({&two}).Get()),
              SQL_SUCCESS);
    ASSERT_EQ(Exec("INSERT INTO " + m_table +
                       " (id, memo) VALUES (6, "
                       "{KZMemoBinaire('memo','ChampTexte')})",
                   kztest::MemoParams({&three}).Get()),
              SQL_SUCCESS);
    SQLRETURN rc;
    EXPECT_TRUE(LongValue("memo", 5, &rc) == two);
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_TRUE(LongValue("memo", 6, &rc) == three);
    EXPECT_EQ(rc, SQL_SUCCESS);

    /* A byte 1252 does not define: refused, nothing stored. */
    EXPECT_EQ(Exec("INSERT INTO " + m_table + " (id) VALUES (7) -- \x81"), SQL_ERROR);
    EXPECT_EQ(m_diag.state, "22021");
    std::string out;
    ASSERT_TRUE(Client("SELECT count(*) FROM " + m_table + " WHERE id = 7", &out));
    EXPECT_EQ(out, "0\n");
}

TEST_P(CodePageRealTest, DoubleByteHostsRoundTripThroughEveryPath)
{
    /* A table of its own, whose column names a double-byte host can
       write: one named in each text's first two characters ("c_日本"). */
    m_tableBefore = m_table;
    m_table += "_cjk";
    std::string columns;
    for (const kztest::CjkText *const *pp = kztest::AllCjkTexts(); *pp != nullptr; pp++)
        columns += ", c_" + (*pp)->utf8.substr(0, 6) + " varchar(10)";
    ASSERT_TRUE(Client("DROP TABLE IF EXISTS " + m_table));
    ASSERT_TRUE(Client("CREATE TABLE " + m_table + " (id integer, txt varchar(200), memo " +
                       GetParam().szTextType + columns + ")"));
    int id = 10;
    for (const kztest::CjkText *const *pp = kztest::AllCjkTexts(); *pp != nullptr; pp++, id++) {
        const kztest::CjkText &t = **pp;
        SCOPED_TRACE(t.szCodePage);
        ASSERT_NO_FATAL_FAILURE(ConnectWith("CODEPAGE=" + std::string(t.szCodePage) + "\n"));
        /* A memo whose 16384th byte of UTF-8, where the long value's first
           read ends, is inside a character; its pieces on the way in end
           inside characters of both sides too unless they are cut well. */
        std::string memo, memoUtf8;
        for (int nPad = 0; nPad < 3; nPad++) {
            memo = std::string(nPad, 'p') + Repeat(t.host, 1200);
            memoUtf8 = std::string(nPad, 'p') + Repeat(t.utf8, 1200);
            if (((unsigned char)memoUtf8[16384] & 0xC0) == 0x80)
                break;
        }
        ASSERT_EQ((unsigned char)memoUtf8[16384] & 0xC0, 0x80);
        kztest::MemoParams params({&memo});
        const std::string column = "c_" + t.host.substr(0, 4);
        ASSERT_EQ(Exec("INSERT INTO " + m_table + " (id, txt, memo, " + column + ") VALUES (" +
                           std::to_string(id) + ", '" + t.host +
                           "', {KZMemoBinaire('memo','ChampTexte')}, 'x')",
                       params.Get()),
                  SQL_SUCCESS)
            << m_diag.state << " " << m_diag.message;
        /* Stored as UTF-8, as the server's own client reads it. */
        EXPECT_EQ(StoredHex("txt", id), Hex(t.utf8));
        EXPECT_EQ(StoredHex("memo", id), Hex(memoUtf8));

        /* Out: the value, whole and in a window that ends inside its
           second character; the row; the long value. */
        const std::string select = "SELECT id, txt FROM " + m_table +
                                   " WHERE id = " + std::to_string(id);
        SQLHSTMT hstmt = Row(select);
        char buf[64], small[4];
        EXPECT_EQ(OD_GetData(ctx(), hstmt, 2, buf, sizeof buf), SQL_SUCCESS);
        EXPECT_EQ(std::string(buf), t.host);
        OD_LibRequete(ctx(), hstmt);
        hstmt = Row(select);
        EXPECT_EQ(OD_GetData(ctx(), hstmt, 2, small, sizeof small), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(std::string(small), t.host.substr(0, 2));
        OD_LibRequete(ctx(), hstmt);
        hstmt = Row(select);
        std::vector<char> line(OD_LINE_MAX);
        short bError = 7;
        EXPECT_EQ(OD_ValLineComplete(ctx(), hstmt, "\t", line.data(), &bError, 0), SQL_SUCCESS);
        EXPECT_EQ(std::string(line.data()), std::to_string(id) + "\t" + t.host);
        OD_LibRequete(ctx(), hstmt);
        SQLRETURN rc;
        EXPECT_TRUE(LongValue("memo", id, &rc) == memo);
        EXPECT_EQ(rc, SQL_SUCCESS);

        /* The column's name, from the result and from the column list
           (where the names of the other texts' columns are "?"). */
        hstmt =
            Row("SELECT " + column + " FROM " + m_table + " WHERE id = " + std::to_string(id));
        char szName[32];
        EXPECT_EQ(OD_DescribeCol(ctx(), hstmt, 1, szName, sizeof szName, nullptr), SQL_SUCCESS);
        EXPECT_EQ(std::string(szName), column);
        OD_LibRequete(ctx(), hstmt);
        char szTable[64];
        snprintf(szTable, sizeof szTable, "%s", m_table.c_str());
        char *pszColumns = nullptr;
        rc = OD_GetColonnes(ctx(), dbc(), szTable, 0, &pszColumns, 0);
        EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc;
        kztest::HostBlock list(pszColumns);
        EXPECT_NE(("\r\n" + list.text() + "\r\n").find("\r\n" + column + "\r\n"),
                  std::string::npos)
            << list.text();

        /* The server's message names the table in the host's code page. */
        const std::string name = "no_" + t.host.substr(0, 4);
        EXPECT_EQ(Exec("SELECT * FROM " + name), SQL_ERROR);
        EXPECT_NE(m_diag.message.find(name), std::string::npos) << m_diag.message;
    }
}

TEST_P(CodePageRealTest, AUtf8HostIsCutAfterWholeCharacters)
{
    const kztest::CjkText &t = kztest::Japanese932();
    ASSERT_TRUE(Client("INSERT INTO " + m_table + " (id, " + kColumnUtf8 + ") VALUES (20, '" +
                       t.utf8 + "')"));
    ASSERT_NO_FATAL_FAILURE(ConnectWith("CODEPAGE=65001\n"));
    const std::string select = "SELECT " + std::string(kColumnUtf8) + " FROM " + m_table +
                               " WHERE id = 20";
    /* Windows of 1 to 9 bytes over "日本語": never the half of one. */
    for (int cb = 2; cb <= 10; cb++) {
        SCOPED_TRACE(cb);
        SQLHSTMT hstmt = Row(select);
        char buf[10];
        EXPECT_EQ(OD_GetData(ctx(), hstmt, 1, buf, (SQLSMALLINT)cb), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(std::string(buf), t.utf8.substr(0, (size_t)(cb - 1) / 3 * 3));
        OD_LibRequete(ctx(), hstmt);
    }
    /* The host's text as it stands, stored as it was sent. */
    ASSERT_EQ(Exec("INSERT INTO " + m_table + " (id, " + kColumnUtf8 + ") VALUES (21, '" +
                   t.utf8 + "')"),
              SQL_SUCCESS);
    EXPECT_EQ(StoredHex(kColumnUtf8, 21), Hex(t.utf8));
}

TEST_P(CodePageRealTest, WithoutTheSettingBytesPassAsTheyAre)
{
    ASSERT_TRUE(Client("INSERT INTO " + m_table + " (id, " + kColumnUtf8 + ") VALUES (1, '" +
                       kUtf8 + "')"));
    ASSERT_NO_FATAL_FAILURE(ConnectWith("OLDDATEFORMAT=N\n"));
    /* What the database holds, the UTF-8 bytes, reaches the host. */
    SQLHSTMT hstmt = Row("SELECT " + std::string(kColumnUtf8) + " FROM " + m_table);
    char buf[64];
    EXPECT_EQ(OD_GetData(ctx(), hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_EQ(std::string(buf), kUtf8);
    OD_LibRequete(ctx(), hstmt);
    /* The column list gives the name as the server's client made it. */
    char szTable[64];
    snprintf(szTable, sizeof szTable, "%s", m_table.c_str());
    char *pszColumns = nullptr;
    EXPECT_EQ(OD_GetColonnes(ctx(), dbc(), szTable, 0, &pszColumns, 0), SQL_SUCCESS);
    kztest::HostBlock columns(pszColumns);
    EXPECT_EQ(columns.text(), "id\r\n" + std::string(kColumnUtf8) + "\r\nmemo\r\nbin");
    /* The 1252 bytes and the 932 ones: refused by the UTF-8 servers, kept
       as they are by SQLite. */
    int id = 2;
    for (const std::string &host : {k1252, kztest::Japanese932().host}) {
        SQLRETURN rc = Exec("INSERT INTO " + m_table + " (id, " + kColumnUtf8 + ") VALUES (" +
                            std::to_string(id) + ", '" + host + "')");
        if (GetParam().bRawInsertFails) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(m_diag.state, GetParam().szRawState) << m_diag.message;
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS);
            EXPECT_EQ(StoredHex(kColumnUtf8, id), Hex(host));
        }
        id++;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, CodePageRealTest,
                         ::testing::Values(kSqlite, kPg, kPgUnicode, kMariaDb),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
