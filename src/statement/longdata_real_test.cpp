/*
** longdata_real_test.cpp: long values read back as memo blocks through the
** system's Driver Manager, once with the SQLite3 driver and once with
** PostgreSQL. The values are written with the database's own client, so
** that only the reading is under test: texts of a mebibyte and of several
** pieces must come back byte for byte (the PostgreSQL driver, read in
** binary pieces, turns the last byte of a text into 0x00), and binary
** values too.
*/
#include <string>

#include <gtest/gtest.h>

#include "common/memo_util.h"
#include "driver/od_context.h"
#include "realstack/realstack.h"

namespace {

using kztest::ExpectedHeader;
using kztest::MemoBlock;
using kztest::TakeMemo;
using kztest::Server;

struct Backend {
    const char *name;
    Server server;
    const char *szBinaryType;
};

const Backend kSqlite = {"SQLite", Server::Sqlite, "blob"};
const Backend kPg = {"PostgreSQL", Server::Postgres, "bytea"};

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

/* Two-byte UTF-8 characters among single bytes: piece boundaries fall
   inside characters too. */
std::string Utf8Text(size_t cbAtLeast)
{
    std::string s;
    for (size_t i = 0; s.size() < cbAtLeast; i++)
        s += i % 3 == 0 ? "\xc3\xa9" : std::string(1, (char)('a' + i % 26));
    return s;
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

class LongDataRealTest
    : public kztest::LoadedContextTest<kztest::RealStackParamTest<Backend>> {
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

    bool ClientExec(const std::string &sql) { return kztest::ClientExec(GetParam().server, sql); }

    std::string BinaryLiteral(const std::string &bytes) const
    {
        return GetParam().server == Server::Postgres ? "decode('" + Hex(bytes) + "', 'hex')"
                                                     : "X'" + Hex(bytes) + "'";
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
   UTF-8 text, and a binary value of 1 MiB beside them. */
TEST_P(LongDataRealTest, LongValuesComeBackByteForByte)
{
    const std::string mib = Text(1 << 20), vc = Text(20000), ch = Text(16385);
    const std::string utf8 = Utf8Text(40000), bin = Binary(1 << 20);
    ASSERT_TRUE(ClientExec("DROP TABLE IF EXISTS " + m_table));
    ASSERT_TRUE(ClientExec("CREATE TABLE " + m_table
                           + " (t text, vc varchar(30000), ch char(16385), u text, b "
                           + GetParam().szBinaryType + ")"));
    ASSERT_TRUE(ClientExec("INSERT INTO " + m_table + " VALUES ('" + mib + "', '" + vc + "', '"
                           + ch + "', '" + utf8 + "', " + BinaryLiteral(bin) + ")"));
    ASSERT_NO_FATAL_FAILURE(Select("t, vc, ch, u, b"));
    const std::string *const values[] = {&mib, &vc, &ch, &utf8, &bin};
    for (SQLUSMALLINT icol = 1; icol <= 5; icol++) {
        SCOPED_TRACE(icol);
        /* The driver names the first four text columns, which are then
           read as characters; the last one binary. */
        SQLLEN nType = 0;
        EXPECT_EQ(ctx()->pfnSQLColAttributes(m_hstmt, icol, SQL_COLUMN_TYPE, nullptr, 0,
                                              nullptr, &nType),
                  SQL_SUCCESS);
        const bool bText = nType == SQL_CHAR || nType == SQL_VARCHAR || nType == SQL_LONGVARCHAR
                           || nType == SQL_WCHAR || nType == SQL_WVARCHAR
                           || nType == SQL_WLONGVARCHAR;
        EXPECT_EQ(bText, icol <= 4) << "type " << nType;
        ExpectLongValue(icol, *values[icol - 1]);
    }
}

std::string BackendName(const ::testing::TestParamInfo<Backend> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Drivers, LongDataRealTest, ::testing::Values(kSqlite, kPg),
                         BackendName);

} // namespace
