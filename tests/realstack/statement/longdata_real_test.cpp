/*
** longdata_real_test.cpp: long values read back as memo blocks through the
** system's Driver Manager, with the SQLite3 driver, PostgreSQL's ANSI and
** Unicode drivers, and MariaDB's. The values are written with the
** database's own client, and the block is held against the bytes that
** client reads back from the server, so that only the reading is under
** test: texts of a mebibyte and of several pieces, UTF-8 characters cut by
** the piece boundaries, a BLOB kept in an SQLite TEXT column, and binary
** values must all come back byte for byte (the PostgreSQL drivers, read in
** binary pieces, would turn the last byte of a text into 0x00).
*/
#include <ctype.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "common/memo_util.h"
#include "driver/od_context.h"
#include "realstack/realstack.h"

namespace {

using kztest::ExpectedHeader;
using kztest::MemoBlock;
using kztest::Server;
using kztest::TakeMemo;

struct Backend {
    const char *name;
    Server server;
    const char *szBinaryType;
    const char *szVarcharType; /* a text of 20000 bytes */
    const char *szCharType;    /* a text of 16385 bytes, exactly */
    const char *szLongTextType;
};

const Backend kSqlite = {"SQLite",         Server::Sqlite, "blob",
                         "varchar(30000)", "char(16385)",  "text"};
const Backend kPg = {"PostgreSQL",     Server::Postgres, "bytea",
                     "varchar(30000)", "char(16385)",    "text"};
const Backend kPgUnicode = {"PostgreSQLUnicode", Server::PostgresUnicode, "bytea",
                            "varchar(30000)",    "char(16385)",           "text"};
/* MariaDB's rows hold no more than 65535 bytes outside its text types. */
const Backend kMariaDb = {"MariaDB", Server::MariaDb, "longblob",
                          "text",    "mediumtext",    "longtext"};

/* The driver's name in a failure, not the record's bytes. */
void PrintTo(const Backend &backend, std::ostream *pOut)
{
    *pOut << backend.name;
}

/* Letters and digits in a cycle of 61, so that a lost, doubled or shifted
   byte shows anywhere. */
std::string Text(size_t cb)
{
    static const char s_szChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
    std::string s(cb, '\0');
    for (size_t i = 0; i < cb; i++)
        s[i] = s_szChars[i % 61];
    return s;
}

/* 40000 bytes of UTF-8: two- and three-byte characters and a letter in a
   cycle of 6 bytes, so that the read boundary at 16384 falls inside a
   character; four letters end it. */
std::string Utf8Text()
{
    std::string s;
    while (s.size() < 39996)
        s += "\xc3\xa9\xe2\x82\xac" + std::string(1, (char)('a' + s.size() % 26));
    return s + "wxyz";
}

std::string Binary(size_t cb)
{
    std::string s(cb, '\0');
    for (size_t i = 0; i < cb; i++)
        s[i] = (char)(i * 7 % 256);
    return s;
}

std::string Hex(const std::string &bytes)
{
    static const char s_szDigits[] = "0123456789abcdef";
    std::string h;
    h.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        h += s_szDigits[b >> 4];
        h += s_szDigits[b & 15];
    }
    return h;
}

/* The bytes of a client's hex output; the line end and anything that is
   not a digit pair is left out. */
std::string FromHex(const std::string &hex)
{
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size() && isxdigit((unsigned char)hex[i]); i += 2)
        bytes += (char)(digit(hex[i]) << 4 | digit(hex[i + 1]));
    return bytes;
}

class LongDataRealTest : public kztest::LoadedContextTest<kztest::RealStackParamTest<Backend>> {
protected:
    void SetUpSession() override
    {
        m_table = kztest::Unique("kzld_long_");
        ASSERT_EQ(Connect(kztest::ConnectParamsOf(GetParam().server)), SQL_SUCCESS);
    }

    void TearDown() override
    {
        if (ctx() != nullptr) {
            if (m_hstmt != SQL_NULL_HSTMT)
                OD_LibRequete(ctx(), m_hstmt);
            ClientExec("DROP TABLE IF EXISTS " + m_table);
        }
        LoadedContextTest::TearDown();
    }

    bool ClientExec(const std::string &sql)
    {
        return kztest::ClientExec(GetParam().server, sql);
    }

    bool IsPostgres() const
    {
        return GetParam().server == Server::Postgres ||
               GetParam().server == Server::PostgresUnicode;
    }

    /* A literal of the given bytes, binary or UTF-8 text, in the client's
       SQL: no client character set stands between the bytes and the
       server. */
    std::string Literal(const std::string &bytes, bool bText) const
    {
        const std::string hex = Hex(bytes);
        switch (GetParam().server) {
        case Server::Sqlite: return bText ? "CAST(X'" + hex + "' AS TEXT)" : "X'" + hex + "'";
        case Server::MariaDb:
            return bText ? "CONVERT(X'" + hex + "' USING utf8mb4)" : "X'" + hex + "'";
        default:
            return bText ? "convert_from(decode('" + hex + "', 'hex'), 'UTF8')"
                         : "decode('" + hex + "', 'hex')";
        }
    }

    /* The bytes the server holds in column of the table's one row, read
       with the server's own client. */
    std::string StoredBytes(const std::string &column, bool bText)
    {
        std::string expr = "hex(" + column + ")";
        if (IsPostgres())
            expr = bText ? "encode(convert_to(" + column + ", 'UTF8'), 'hex')"
                         : "encode(" + column + ", 'hex')";
        std::string out;
        EXPECT_TRUE(kztest::ClientExec(GetParam().server,
                                       "SELECT " + expr + " FROM " + m_table + ";", &out));
        return FromHex(out);
    }

    /* Puts m_hstmt on the one row of SELECT columns FROM the table. */
    void Select(const std::string &columns)
    {
        std::string sql = "SELECT " + columns + " FROM " + m_table;
        ASSERT_EQ(Query(dbc(), sql, &m_hstmt), SQL_SUCCESS) << sql;
        short bError = 7;
        ASSERT_EQ(OD_Fetch(ctx(), m_hstmt, &bError), SQL_SUCCESS);
    }

    /* Column icol of the current row, read whole into a block. */
    void ExpectLongValue(SQLUSMALLINT icol, const std::string &expected)
    {
        OD_HMEMO hMemo = nullptr;
        EXPECT_EQ(OD_GetLongData(ctx(), m_hstmt, icol, &hMemo), SQL_SUCCESS);
        MemoBlock m = TakeMemo(hMemo);
        ASSERT_FALSE(m.bNull);
        EXPECT_TRUE(m.bUnlocked);
        EXPECT_EQ(m.header, ExpectedHeader((uint32_t)expected.size()));
        ASSERT_EQ(m.data.size(), expected.size());
        if (m.data != expected) {
            size_t i = 0;
            while (m.data[i] == expected[i])
                i++;
            ADD_FAILURE() << "first difference at byte " << i << " of " << expected.size()
                          << ": 0x" << std::hex << (unsigned)(unsigned char)m.data[i]
                          << " for 0x" << (unsigned)(unsigned char)expected[i];
        }
    }

    SQLHSTMT m_hstmt = SQL_NULL_HSTMT;
    std::string m_table;
};

/* A text of 1 MiB, texts of a few pieces in varchar and char columns, a
   UTF-8 text whose characters the read boundaries cut, and a binary value
   of 1 MiB beside them: each block holds what the server's own client
   reads from the server. */
TEST_P(LongDataRealTest, LongValuesComeBackAsTheServerStoresThem)
{
    const Backend &be = GetParam();
    struct Column {
        const char *name;
        std::string type;
        std::string value;
        bool bText;
    };
    const Column cols[] = {
        {"t", be.szLongTextType, Text(1 << 20), true},
        {"vc", be.szVarcharType, Text(20000), true},
        {"ch", be.szCharType, Text(16385), true},
        {"u", be.szLongTextType, Utf8Text(), true},
        {"b", be.szBinaryType, Binary(1 << 20), false},
    };
    std::string create = "CREATE TABLE " + m_table + " (", names, values;
    for (const Column &c : cols) {
        const bool bFirst = names.empty();
        create += std::string(bFirst ? "" : ", ") + c.name + " " + c.type;
        names += std::string(bFirst ? "" : ", ") + c.name;
        values += std::string(bFirst ? "" : ", ") + Literal(c.value, c.bText);
    }
    ASSERT_TRUE(ClientExec("DROP TABLE IF EXISTS " + m_table));
    ASSERT_TRUE(ClientExec(create + ")"));
    ASSERT_TRUE(ClientExec("INSERT INTO " + m_table + " VALUES (" + values + ")"));
    ASSERT_EQ(cols[3].value.size(), 40000u);
    ASSERT_NO_FATAL_FAILURE(Select(names));
    for (SQLUSMALLINT icol = 1; icol <= 5; icol++) {
        const Column &c = cols[icol - 1];
        SCOPED_TRACE(c.name);
        const std::string stored = StoredBytes(c.name, c.bText);
        EXPECT_TRUE(stored == c.value) << "the server holds " << stored.size() << " bytes";
        ExpectLongValue(icol, stored);
    }
}

/* A BLOB in an SQLite TEXT column, as a text memo bound as binary leaves
   it there, comes back as its bytes: the character read of the text
   exports would hand over its hex literal instead. */
class LongDataSqliteTest : public LongDataRealTest {};

TEST_P(LongDataSqliteTest, BlobInATextColumnComesBackAsItsBytes)
{
    ASSERT_TRUE(ClientExec("CREATE TABLE " + m_table + " (tx text); INSERT INTO " + m_table +
                           " VALUES (X'41420043FF0D0A')"));
    std::string out;
    ASSERT_TRUE(kztest::SqliteExec("SELECT typeof(tx) FROM " + m_table, &out));
    EXPECT_EQ(out, "blob\n");
    const std::string stored = StoredBytes("tx", false);
    EXPECT_EQ(stored, std::string("AB\0C\xff\r\n", 7));
    ASSERT_NO_FATAL_FAILURE(Select("tx"));
    ExpectLongValue(1, stored);
}

std::string BackendName(const ::testing::TestParamInfo<Backend> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Drivers, LongDataRealTest,
                         ::testing::Values(kSqlite, kPg, kPgUnicode, kMariaDb), BackendName);
INSTANTIATE_TEST_SUITE_P(Drivers, LongDataSqliteTest, ::testing::Values(kSqlite), BackendName);

} // namespace
