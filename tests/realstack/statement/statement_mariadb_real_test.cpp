/*
** statement_mariadb_real_test.cpp: what only the MariaDB driver shows of
** results and long values, beyond the suites it shares with the other
** drivers: the display size of a LONGBLOB, wider than the host's 32-bit
** field, and a long value of a mebibyte in and back as a memo block.
*/
#include <string>

#include <gtest/gtest.h>

#include "common/memo_util.h"
#include "driver/od_context.h"
#include "realstack/realstack.h"

namespace {

using kztest::ExpectedHeader;
using kztest::MemoBlock;
using kztest::MemoParams;
using kztest::TakeMemo;

class StatementMariaDbTest : public kztest::LoadedContextTest<kztest::RealStackMariaDbTest> {
protected:
    void SetUpSession() override
    {
        m_table = kztest::Unique("kzst_maria_");
        ASSERT_TRUE(kztest::MariaDbExec("DROP TABLE IF EXISTS " + m_table + "; CREATE TABLE " +
                                        m_table + " (id integer, b longblob, t longtext);"));
        ASSERT_EQ(Connect(kztest::MariaDbConnectParams()), SQL_SUCCESS);
    }

    void TearDown() override
    {
        if (m_hstmt != SQL_NULL_HSTMT)
            OD_LibRequete(ctx(), m_hstmt);
        LoadedContextTest::TearDown();
        if (!m_table.empty())
            kztest::MariaDbExec("DROP TABLE IF EXISTS " + m_table + ";");
    }

    /* Leaves the statement of the query in m_hstmt, on its first row. */
    void QueryRow(const std::string &sql)
    {
        ASSERT_TRUE(OD_Succeeded(Query(dbc(), sql, &m_hstmt)));
        ASSERT_NO_FATAL_FAILURE(Fetch(m_hstmt));
    }

    SQLHSTMT m_hstmt = SQL_NULL_HSTMT;
    std::string m_table;
};

/* The driver answers 2 * (2^32 - 1) for a LONGBLOB, its hex form. */
TEST_F(StatementMariaDbTest, LongBlobDisplaySizeAsTheDriverGivesIt)
{
    ASSERT_NO_FATAL_FAILURE(
        QueryRow("SELECT b, id FROM " + m_table + " UNION ALL SELECT NULL, 1"));
    SQLLEN nSize = 0;
    EXPECT_EQ(ctx()->pfnSQLColAttributes(m_hstmt, 1, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0,
                                         nullptr, &nSize),
              SQL_SUCCESS);
    EXPECT_EQ(nSize, (SQLLEN)8589934590LL);
}

/* The host's field is 32 bits wide: a wider size reaches it as the largest
   it can hold, not as a wrapped negative. */
TEST_F(StatementMariaDbTest, LongBlobDisplaySizeSaturatesInTheHostsField)
{
    ASSERT_NO_FATAL_FAILURE(
        QueryRow("SELECT b, id FROM " + m_table + " UNION ALL SELECT NULL, 1"));
    int nSize = 0;
    EXPECT_EQ(OD_ColAttributes(ctx(), m_hstmt, 1, &nSize), SQL_SUCCESS);
    EXPECT_EQ(nSize, 2147483647);
    EXPECT_EQ(OD_ColAttributes(ctx(), m_hstmt, 2, &nSize), SQL_SUCCESS);
    EXPECT_EQ(nSize, 11); /* an INTEGER: sign and ten digits */
}

/* A mebibyte each of binary (every byte value) and text, streamed in
   through memo placeholders and read back whole. */
TEST_F(StatementMariaDbTest, MebibyteValuesComeBackByteForByte)
{
    std::string binary(1 << 20, '\0');
    for (size_t i = 0; i < binary.size(); i++)
        binary[i] = (char)(i * 131 % 256);
    std::string text;
    while (text.size() < binary.size())
        text += "ligne " + std::to_string(text.size()) + "\r\n";
    text.resize(binary.size());
    MemoParams params({&binary, &text});
    ASSERT_EQ(Exec(dbc(),
                   "INSERT INTO " + m_table +
                       " VALUES (1, {KZMemoBinaire('b', 'Champ')},"
                       " {KZMemoBinaire('t', 'ChampTexte')})",
                   params.Get()),
              SQL_SUCCESS);

    std::string out;
    /* What the server holds, seen by its own client. */
    ASSERT_TRUE(kztest::MariaDbExec("SELECT length(b), hex(substr(b, 1, 4)), length(t),"
                                    " substr(t, 1, 7) FROM " +
                                        m_table + ";",
                                    &out));
    EXPECT_EQ(out, "1048576\t00830689\t1048576\tligne 0\n");

    ASSERT_NO_FATAL_FAILURE(QueryRow("SELECT b, t FROM " + m_table));
    const std::string *const expected[] = {&binary, &text};
    for (SQLUSMALLINT icol = 1; icol <= 2; icol++) {
        SCOPED_TRACE(icol);
        OD_HMEMO hMemo = nullptr;
        EXPECT_EQ(OD_GetLongData(ctx(), m_hstmt, icol, &hMemo), SQL_SUCCESS);
        MemoBlock m = TakeMemo(hMemo);
        ASSERT_FALSE(m.bNull);
        EXPECT_EQ(m.header, ExpectedHeader((uint32_t)expected[icol - 1]->size()));
        EXPECT_TRUE(m.data == *expected[icol - 1]) << m.data.size() << " bytes";
    }
}

} // namespace
