/*
** multiconn_real_test.cpp: several connections on one context, through the
** system's Driver Manager, each with a driver of its own: PostgreSQL and
** SQLite connected in both orders and MariaDB beside them. Long texts,
** text and binary memos go and come interleaved over the three, and every
** value is held against the bytes the server's own client reads back: a
** driver's workaround must follow the statement's own connection, never
** the context's last one (a PostgreSQL text read in binary pieces after an
** SQLite connection lost its last byte; an SQLite text memo read after a
** PostgreSQL connection came back as the 13 bytes X'68656C6C6F').
**
** Beside them, the memos that the drivers' own faults touch: texts that
** spell SQLite hex literals, and a text memo holding a zero byte on both
** PostgreSQL drivers.
*/
#include <ctype.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/listblock.h"
#include "common/memo_util.h"
#include "realstack/realstack.h"

namespace {

using kztest::MemoBlock;
using kztest::MemoParams;
using kztest::Server;
using kztest::TakeMemo;

/* Letters and digits in a cycle of 61 after a tag, so that a lost, doubled
   or shifted byte shows anywhere; the last byte is a letter. */
std::string Text(const std::string &tag, size_t cb)
{
    static const char s_szChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
    std::string s = tag;
    for (size_t i = s.size(); i < cb; i++)
        s += s_szChars[i % 61];
    s.resize(cb);
    return s;
}

std::string Binary(size_t cb, int seed)
{
    std::string s(cb, '\0');
    for (size_t i = 0; i < cb; i++)
        s[i] = (char)((i * 7 + seed) % 256);
    return s;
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

/* The bytes of a client's hex output, up to the first non-digit. */
std::string FromHex(const std::string &hex)
{
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size() && isxdigit((unsigned char)hex[i]); i += 2)
        bytes += (char)(digit(hex[i]) << 4 | digit(hex[i + 1]));
    return bytes;
}

const char *NameOf(Server server)
{
    switch (server) {
    case Server::Sqlite: return "SQLite";
    case Server::MariaDb: return "MariaDB";
    case Server::PostgresUnicode: return "PostgreSQL Unicode";
    default: return "PostgreSQL";
    }
}

bool IsPg(Server server)
{
    return server == Server::Postgres || server == Server::PostgresUnicode;
}

/* A client's SQL for the bytes of column of table, as hex. */
std::string HexQuery(Server server, const std::string &column, bool bText,
                     const std::string &table)
{
    std::string expr = "hex(" + column + ")";
    if (IsPg(server))
        expr = bText ? "encode(convert_to(" + column + ", 'UTF8'), 'hex')"
                     : "encode(" + column + ", 'hex')";
    return "SELECT " + expr + " FROM " + table + ";";
}

/* The bytes the server holds in column of table's one row, by its own
   client. */
std::string StoredBytes(Server server, const std::string &column, bool bText,
                        const std::string &table)
{
    std::string out;
    EXPECT_TRUE(kztest::ClientExec(server, HexQuery(server, column, bText, table), &out));
    return FromHex(out);
}

/* Where two byte strings first differ, for a failure message. */
std::string Difference(const std::string &got, const std::string &expected)
{
    if (got == expected)
        return "";
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i])
        i++;
    return std::to_string(got.size()) + " bytes for " + std::to_string(expected.size()) +
           ", first difference at byte " + std::to_string(i);
}

class MultiConnRealTest : public kztest::LoadedContextTest<kztest::RealStackTest> {
protected:
    struct Conn {
        Server server;
        SQLHDBC hdbc = SQL_NULL_HDBC;
        std::string table;
        std::string longText, textMemo, binaryMemo;
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
    };

    void TearDown() override
    {
        if (ctx() != nullptr)
            for (Conn &c : m_conns) {
                if (c.hstmt != SQL_NULL_HSTMT)
                    OD_LibRequete(ctx(), c.hstmt);
                kztest::ClientExec(c.server, "DROP TABLE IF EXISTS " + c.table);
            }
        m_conns.clear();
        LoadedContextTest::TearDown();
    }

    /* Connects to server on this context and makes its table with the
       server's client: a long text of 20000 bytes written as a literal,
       and room for a text and a binary memo. */
    void Open(Server server)
    {
        Conn c;
        c.server = server;
        c.table = kztest::Unique("kzmc_") + "_" + std::to_string(m_conns.size());
        ASSERT_EQ(Connect(kztest::ConnectParamsOf(server), &c.hdbc), SQL_SUCCESS)
            << NameOf(server);
        const bool bMaria = server == Server::MariaDb;
        const std::string text = bMaria ? "longtext" : "text";
        const std::string bin = bMaria ? "longblob" : IsPg(server) ? "bytea" : "blob";
        c.longText = Text(std::string(NameOf(server)) + " ", 20000);
        ASSERT_TRUE(kztest::ClientExec(
            server, "CREATE TABLE " + c.table + " (id integer, lt " + text + ", tm " + text +
                        ", bm " + bin + "); INSERT INTO " + c.table + " (id, lt) VALUES (1, '" +
                        c.longText + "');"))
            << NameOf(server);
        m_conns.push_back(c);
    }

    /* Column icol of c's open statement, read whole into a block. */
    std::string LongValue(Conn &c, SQLUSMALLINT icol)
    {
        OD_HMEMO hMemo = nullptr;
        EXPECT_EQ(OD_GetLongData(ctx(), c.hstmt, icol, &hMemo), SQL_SUCCESS)
            << NameOf(c.server) << " column " << icol;
        MemoBlock m = TakeMemo(hMemo);
        return m.data;
    }

    /* Rounds over every connection in turn: a text and a binary memo
       written through placeholders, then one statement open on each
       connection at once and their columns read in turn, one connection
       after the other; each value as the server's own client reads it,
       and as it was sent. */
    void Interleave()
    {
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE("round " + std::to_string(round));
            for (Conn &c : m_conns) {
                c.textMemo = Text(std::string(NameOf(c.server)) + " memo " +
                                      std::to_string(round) + " m\xc3\xa9mo ",
                                  6000 + round);
                c.binaryMemo = Binary(5000 + round, round + (int)c.server);
                MemoParams memos({&c.textMemo, &c.binaryMemo});
                EXPECT_EQ(Exec(c.hdbc,
                               "UPDATE " + c.table +
                                   " SET tm = {KZMemoBinaire('tm','ChampTexte')},"
                                   " bm = {KZMemoBinaire('bm','Champ')} WHERE id = 1",
                               memos.Get()),
                          SQL_SUCCESS)
                    << NameOf(c.server);
            }
            for (Conn &c : m_conns) {
                ASSERT_EQ(Query(c.hdbc, "SELECT lt, tm, bm FROM " + c.table, &c.hstmt),
                          SQL_SUCCESS);
                ASSERT_NO_FATAL_FAILURE(Fetch(c.hstmt));
            }
            for (SQLUSMALLINT icol = 1; icol <= 3; icol++) {
                for (Conn &c : m_conns) {
                    SCOPED_TRACE(std::string(NameOf(c.server)) + " column " +
                                 std::to_string(icol));
                    const std::string &sent = icol == 1   ? c.longText
                                              : icol == 2 ? c.textMemo
                                                          : c.binaryMemo;
                    const std::string column = icol == 1 ? "lt" : icol == 2 ? "tm" : "bm";
                    const std::string stored = StoredBytes(c.server, column, icol < 3, c.table);
                    EXPECT_TRUE(stored == sent)
                        << "the server holds " << Difference(stored, sent);
                    const std::string got = LongValue(c, icol);
                    EXPECT_TRUE(got == stored) << "the block holds " << Difference(got, stored);
                }
            }
            for (Conn &c : m_conns) {
                EXPECT_EQ(OD_LibRequete(ctx(), c.hstmt), SQL_SUCCESS);
                c.hstmt = SQL_NULL_HSTMT;
            }
        }
    }

    std::vector<Conn> m_conns;
};

TEST_F(MultiConnRealTest, PostgresThenSqliteThenMariaDbEachKeepTheirOwnBytes)
{
    REALSTACK_REQUIRE(Server::Postgres);
    REALSTACK_REQUIRE(Server::MariaDb);
    for (Server s : {Server::Postgres, Server::Sqlite, Server::MariaDb})
        ASSERT_NO_FATAL_FAILURE(Open(s));
    Interleave();
}

TEST_F(MultiConnRealTest, SqliteThenPostgresThenMariaDbEachKeepTheirOwnBytes)
{
    REALSTACK_REQUIRE(Server::Postgres);
    REALSTACK_REQUIRE(Server::MariaDb);
    for (Server s : {Server::Sqlite, Server::Postgres, Server::MariaDb})
        ASSERT_NO_FATAL_FAILURE(Open(s));
    Interleave();
}

/* The catalog lists on each connection in turn, with the three open at
   once: each lists its own table's columns, in the order its server's
   client made them, and its table list holds its own table and none of
   the others'. */
TEST_F(MultiConnRealTest, EachConnectionListsItsOwnTablesAndColumns)
{
    REALSTACK_REQUIRE(Server::Postgres);
    REALSTACK_REQUIRE(Server::MariaDb);
    for (Server s : {Server::Postgres, Server::Sqlite, Server::MariaDb})
        ASSERT_NO_FATAL_FAILURE(Open(s));
    for (int round = 0; round < 2; round++) {
        for (const Conn &c : m_conns) {
            SCOPED_TRACE(std::string(NameOf(c.server)) + " round " + std::to_string(round));
            std::vector<char> szTable(c.table.begin(), c.table.end());
            szTable.push_back('\0');
            char *pszList = nullptr;
            EXPECT_EQ(OD_GetColonnes(ctx(), c.hdbc, szTable.data(), 0, &pszList, 0),
                      SQL_SUCCESS);
            kztest::HostBlock columns(pszList);
            EXPECT_EQ(columns.text(), "id\r\nlt\r\ntm\r\nbm");

            kztest::HostBlock tables(OD_pszListeTable(ctx(), c.hdbc, 0, 0));
            const std::string rows = "\r\n" + tables.text() + "\r\n";
            for (const Conn &other : m_conns)
                EXPECT_EQ(rows.find("\r\n" + other.table + "\r\n") != std::string::npos,
                          &other == &c)
                    << other.table << " in " << tables.text();
        }
    }
}

/* MariaDB between the two, and the PostgreSQL Unicode driver for the
   PostgreSQL side. */
TEST_F(MultiConnRealTest, SqliteThenMariaDbThenPostgresUnicodeEachKeepTheirOwnBytes)
{
    REALSTACK_REQUIRE(Server::Postgres);
    REALSTACK_REQUIRE(Server::MariaDb);
    for (Server s : {Server::Sqlite, Server::MariaDb, Server::PostgresUnicode})
        ASSERT_NO_FATAL_FAILURE(Open(s));
    Interleave();
}

/* The SQLite driver reads a TEXT value of the form x'...' back, as binary,
   as the bytes it spells. Every memo goes as binary and is kept as a BLOB,
   so texts that spell such literals are stored and read back whole, as
   sqlite3 shows them: text and binary memos alike, and a text memo on a
   connection after a PostgreSQL one. */
TEST_F(MultiConnRealTest, SqliteTextMemosThatSpellHexLiteralsComeBackWhole)
{
    REALSTACK_REQUIRE(Server::Postgres);
    ASSERT_NO_FATAL_FAILURE(Open(Server::Postgres));
    ASSERT_NO_FATAL_FAILURE(Open(Server::Sqlite));
    Conn &c = m_conns[1];
    const std::string memos[] = {"X'4142'", "x'00'", "X' marks the spot'"};
    for (const char *kind : {"ChampTexte", "Champ"}) {
        for (const std::string &memo : memos) {
            SCOPED_TRACE(std::string(kind) + " " + memo);
            MemoParams params({&memo});
            ASSERT_EQ(Exec(c.hdbc,
                           "UPDATE " + c.table + " SET tm = {KZMemoBinaire('tm','" + kind +
                               "')} WHERE id = 1",
                           params.Get()),
                      SQL_SUCCESS);
            std::string out;
            ASSERT_TRUE(
                kztest::SqliteExec("SELECT typeof(tm), hex(tm) FROM " + c.table + ";", &out));
            EXPECT_EQ(out, "blob|" + Hex(memo) + "\n");
            ASSERT_EQ(Query(c.hdbc, "SELECT tm FROM " + c.table, &c.hstmt), SQL_SUCCESS);
            ASSERT_NO_FATAL_FAILURE(Fetch(c.hstmt));
            EXPECT_EQ(LongValue(c, 1), memo);
            EXPECT_EQ(OD_LibRequete(ctx(), c.hstmt), SQL_SUCCESS);
            c.hstmt = SQL_NULL_HSTMT;
        }
    }
}

/* The PostgreSQL drivers store a text parameter cut at its first zero
   byte, with SQL_SUCCESS, and a text of the database cannot hold the byte:
   such a text memo is refused before anything is sent, with the driver's
   own reason, and the row stays as it was (psql). The same memo as a
   binary one into bytea is stored whole, and a text memo without a zero
   byte on the same connection goes on as before; SQLite, connected
   beside, keeps such a text whole. */
TEST_F(MultiConnRealTest, TextMemoWithAZeroByteIsStoredWholeOrRefused)
{
    REALSTACK_REQUIRE(Server::Postgres);
    ASSERT_NO_FATAL_FAILURE(Open(Server::Postgres));
    ASSERT_NO_FATAL_FAILURE(Open(Server::PostgresUnicode));
    ASSERT_NO_FATAL_FAILURE(Open(Server::Sqlite));
    const std::string withNul("avant\0apr\xc3\xa8s", 12), plain = "sans z\xc3\xa9ro";
    for (Conn &c : m_conns) {
        SCOPED_TRACE(NameOf(c.server));
        MemoParams nul({&withNul});
        const std::string update = "UPDATE " + c.table +
                                   " SET tm = {KZMemoBinaire('tm','TextField')} WHERE id = 1";
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        std::string sql = update;
        SQLRETURN rc = OD_ExecDirect(ctx(), c.hdbc, &hstmt, &sql[0], nul.Get());
        if (IsPg(c.server)) {
            EXPECT_EQ(rc, SQL_ERROR);
            kztest::Diagnostic d = InfoGene(c.hdbc, hstmt);
            EXPECT_EQ(d.state, "22021");
            EXPECT_EQ(d.message, "[kz553odb] Text memo 1 holds a zero byte at offset 5: the"
                                 " database's driver would store the text cut there; send it"
                                 " as a binary memo");
            std::string out;
            ASSERT_TRUE(
                kztest::PgExec("SELECT count(*) FROM " + c.table + " WHERE tm IS NULL;", &out));
            EXPECT_EQ(out, "1\n") << "the row was changed: the server holds \""
                                  << StoredBytes(c.server, "tm", true, c.table) << "\"";
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS);
            EXPECT_TRUE(StoredBytes(c.server, "tm", true, c.table) == withNul);
        }
        EXPECT_EQ(OD_LibRequete(ctx(), hstmt), SQL_SUCCESS);

        MemoParams binary({&withNul}), fine({&plain});
        EXPECT_EQ(Exec(c.hdbc,
                       "UPDATE " + c.table + " SET bm = {KZMemoBinaire('bm','Champ')}" +
                           " WHERE id = 1",
                       binary.Get()),
                  SQL_SUCCESS);
        EXPECT_TRUE(StoredBytes(c.server, "bm", false, c.table) == withNul);
        EXPECT_EQ(Exec(c.hdbc, update, fine.Get()), SQL_SUCCESS);
        EXPECT_EQ(StoredBytes(c.server, "tm", true, c.table), plain);
    }
}

} // namespace
