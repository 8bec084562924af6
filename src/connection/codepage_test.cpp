/*
** codepage_test.cpp: a connection whose data source sets "CODEPAGE",
** against the scripted Driver Manager: the exact bytes each path hands the
** Driver Manager and the host, the read windows and pieces that must not
** split a character, the bytes refused on the way in, and the same calls
** as always when the setting is absent or empty; the double-byte code
** pages (932, 936, 949, 950) and a UTF-8 host (65001) on the same paths.
*/
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/cjk_text.h"
#include "common/fake_context.h"
#include "common/memo_util.h"
#include "connection/codepage.h"
#include "connection/connsettings.h"
#include "statement/statement.h"

namespace {

using kztest::ConnectParams;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

/* "Élève café ß € œ" in 1252 and in UTF-8. */
const std::string k1252 = "\xC9l\xE8ve caf\xE9 \xDF \x80 \x9C";
const std::string kUtf8 = "\xC3\x89l\xC3\xA8ve caf\xC3\xA9 \xC3\x9F \xE2\x82\xAC \xC5\x93";
const std::string kJapanese = "\xE6\x97\xA5\xE6\x9C\xAC"; /* two characters */

class CodePageTest : public kztest::LoadedTest {
protected:
    /* The connection of the fixture, over data source FAKE with these
       settings (none when ini is null). */
    void ConnectWith(const char *ini, const char *pszDbms = "FakeBase")
    {
        if (ini != nullptr)
            kztest::WriteSettingsFile("KZODBINS.INI", ini);
        Connect(pszDbms);
    }

    std::string Exec(const std::string &sql, SQLRETURN expected = SQL_SUCCESS)
    {
        std::vector<char> text(sql.begin(), sql.end());
        text.push_back('\0');
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, text.data(), nullptr), expected);
        m_hstmt = hstmt;
        return LastCall();
    }

    static std::string LastCall()
    {
        int n = FakeDM_CallCount();
        return n > 0 ? FakeDM_Call(n - 1) : "";
    }

    /* What OD_bInfoGene reports about the fixture's connection and
       statement. */
    std::string Diag(std::string *pState, SQLHSTMT hstmt)
    {
        char szState[6] = "", szMsg[512] = "";
        EXPECT_EQ(OD_bInfoGene(m_pCtx, m_hdbc, hstmt, szState, szMsg), 1);
        *pState = szState;
        return szMsg;
    }

    SQLHSTMT m_hstmt = SQL_NULL_HSTMT;
};

/* ---- The setting absent --------------------------------------------------- */

/* One session over every converting path, with the host's 1252 bytes. */
static std::vector<std::string> Session(OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    FakeResult({{"A", SQL_VARCHAR, 10}}, {{kUtf8.c_str()}});
    std::string sql = "SELECT '" + k1252 + "'";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    EXPECT_EQ(OD_ExecDirect(pCtx, hdbc, &hstmt, &sql[0], nullptr), SQL_SUCCESS);
    EXPECT_EQ(pCtx->pfnSQLFetch(hstmt), SQL_SUCCESS);
    char buf[64], name[32];
    std::vector<char> line(OD_LINE_MAX);
    OD_GetData(pCtx, hstmt, 1, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), kUtf8); /* byte for byte */
    OD_DescribeCol(pCtx, hstmt, 1, name, sizeof name, nullptr);
    OD_HMEMO hMemo = nullptr;
    OD_GetLongData(pCtx, hstmt, 1, &hMemo);
    kztest::TakeMemo(hMemo);
    OD_LibRequete(pCtx, hstmt);
    char *pszList = nullptr;
    char szTable[] = "caf\xE9";
    OD_GetColonnes(pCtx, hdbc, szTable, 1, &pszList, 1);
    MemFree(pszList);
    return FakeCalls();
}

TEST_F(CodePageTest, AbsentOrEmptySettingChangesNoCall)
{
    Connect();
    const std::vector<std::string> plain = Session(m_pCtx, m_hdbc);
    ASSERT_FALSE(plain.empty());
    for (const char *ini :
         {"[FAKE]\nCODEPAGE=\n", "[FAKE]\nOLDDATEFORMAT=N\n", "[OTHER]\nCODEPAGE=1252\n"}) {
        SCOPED_TRACE(ini);
        Restart();
        ConnectWith(ini);
        EXPECT_EQ(Session(m_pCtx, m_hdbc), plain);
        const OD_CODEPAGES *pPages = m_pCtx->pCodePages; /* packed: copied */
        EXPECT_EQ(pPages, nullptr);
    }
}

/* ---- Host to database ----------------------------------------------------- */

TEST_F(CodePageTest, TextGoesInUtf8OnEveryPathIn)
{
    kztest::WriteSettingsFile("KZODBINS.INI", "[FAKE]\nCODEPAGE=1252\n[SRV]\nCODEPAGE=1252\n");
    Connect();
    /* The statement text, from the library's buffer: the host's is as it was. */
    std::string sql = "SELECT '" + k1252 + "'";
    std::string sqlCopy = sql;
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    ASSERT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, &sqlCopy[0], nullptr), SQL_SUCCESS);
    EXPECT_EQ(LastCall(), "SQLExecDirect(stmt1, \"SELECT '" + kUtf8 + "'\", -3)");
    EXPECT_EQ(sqlCopy, sql);

    /* A text memo in UTF-8, announced with its UTF-8 length; a binary memo
       as it is; the host's text rewritten in place, then sent in UTF-8. */
    std::string memoSql = "INSERT INTO T VALUES ('\xE9', {KZMemoBinaire('M','ChampTexte')}, "
                          "{KZMemoBinaire('B','Champ')})";
    const std::string text = k1252 + std::string(10000, '\xE9'), binary = k1252;
    kztest::MemoParams params({&text, &binary});
    FakeDM_ClearCalls();
    ASSERT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, &memoSql[0], params.Get()), SQL_SUCCESS);
    EXPECT_EQ(std::string(memoSql.c_str()), "INSERT INTO T VALUES ('\xE9', ?, ?)");
    EXPECT_THAT(FakeCallsOf("SQLExecDirect"),
                ElementsAre(
                    "SQLExecDirect(stmt2, \"INSERT INTO T VALUES ('\xC3\xA9', ?, ?)\", -3)"));
    const std::string textUtf8 = kUtf8 + [] {
        std::string s;
        for (int i = 0; i < 10000; i++)
            s += "\xC3\xA9";
        return s;
    }();
    ASSERT_EQ(FakeDM_ParamLength(1), (long)textUtf8.size());
    EXPECT_EQ(std::string((const char *)FakeDM_ParamBytes(1), textUtf8.size()), textUtf8);
    /* Pieces of at most 12288 bytes, none ending inside a character (the
       bytes would not match otherwise). */
    EXPECT_EQ(FakeDM_ParamPutCount(1), 2);
    for (const std::string &put : FakeCallsOf("SQLPutData")) {
        long cb = atol(put.substr(put.rfind(", ") + 2).c_str());
        EXPECT_LE(cb, 12288) << put;
    }
    ASSERT_EQ(FakeDM_ParamLength(2), (long)binary.size());
    EXPECT_EQ(std::string((const char *)FakeDM_ParamBytes(2), binary.size()), binary);

    /* The table name of the column list, owner and table each in UTF-8;
       the host's text loses its dot as always. */
    char szTable[] = "\xC9T.caf\xE9";
    char *pszList = nullptr;
    FakeDM_ClearCalls();
    OD_GetColonnes(m_pCtx, m_hdbc, szTable, 0, &pszList, 0);
    MemFree(pszList);
    EXPECT_THAT(FakeCallsOf("SQLColumns"),
                ElementsAre(
                    "SQLColumns(stmt3, null, 0, \"\xC3\x89T\", -3, \"caf\xC3\xA9\", -3, "
                    "null, 0)"));
    EXPECT_STREQ(szTable, "\xC9T");

    /* The locking statement as a whole. */
    FakeDM_ClearCalls();
    SQLHDBC hSrv = SQL_NULL_HDBC;
    FakeDM_SetInfo(SQL_DBMS_NAME, "Microsoft SQL Server");
    OD_CONNECT_PARAMS p = ConnectParams("SRV", "\xE9l\xE8ve", "\x80uro", "", 1, 0);
    ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hSrv), SQL_SUCCESS);
    EXPECT_THAT(FakeCallsOf("SQLConnect"),
                ElementsAre("SQLConnect(dbc2, \"SRV\", -3, \"\xC3\xA9l\xC3\xA8ve\", -3, "
                            "\"\xE2\x82\xACuro\", -3)"));
    ASSERT_EQ(OD_ExecDirectLock(m_pCtx, hSrv, &hstmt, "caf\xE9", 1), SQL_SUCCESS);
    EXPECT_EQ(LastCall(),
              "SQLExecDirect(stmt4, \"select * from caf\xC3\xA9  (TABLOCKX)\", -3)");
    OD_Disconnect(m_pCtx, hSrv);
}

TEST_F(CodePageTest, UndefinedBytesAreRefusedBeforeAnythingRuns)
{
    ConnectWith("[FAKE]\nCODEPAGE=1252\n", "Microsoft SQL Server");
    const struct Case {
        const char *name;
        const char *callNever; /* the call that must not be made */
        std::function<SQLRETURN(OD_CONTEXT *, SQLHDBC, SQLHSTMT *)> run;
    } cases[] = {
        {"statement", "SQLExecDirect",
         [](OD_CONTEXT *c, SQLHDBC h, SQLHSTMT *ph) {
             char sql[] = "SELECT 'a\x81'";
             return OD_ExecDirect(c, h, ph, sql, nullptr);
         }},
        {"locking statement", "SQLExecDirect",
         [](OD_CONTEXT *c, SQLHDBC h, SQLHSTMT *ph) {
             return OD_ExecDirectLock(c, h, ph, "T\x9D", 1);
         }},
        {"text memo", "SQLExecDirect",
         [](OD_CONTEXT *c, SQLHDBC h, SQLHSTMT *ph) {
             static const std::string memo = "ab\x8F";
             kztest::MemoParams params({&memo});
             char sql[] = "INSERT INTO T VALUES ({KZMemoBinaire('M','ChampTexte')})";
             return OD_ExecDirect(c, h, ph, sql, params.Get());
         }},
        {"column list table name", "SQLAllocStmt",
         [](OD_CONTEXT *c, SQLHDBC h, SQLHSTMT *) {
             char szTable[] = "T\x90";
             char *pszList = nullptr;
             SQLRETURN rc = OD_GetColonnes(c, h, szTable, 0, &pszList, 0);
             MemFree(pszList);
             return rc;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDM_ClearCalls();
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        EXPECT_EQ(c.run(m_pCtx, m_hdbc, &hstmt), SQL_ERROR);
        EXPECT_EQ(LastRet(), SQL_ERROR);
        EXPECT_TRUE(FakeCallsOf(c.callNever).empty());
        std::string state;
        std::string msg = Diag(&state, hstmt);
        EXPECT_EQ(state, "22021");
        EXPECT_THAT(msg, HasSubstr("code page"));
        EXPECT_THAT(msg, HasSubstr("0x"));
        if (hstmt != SQL_NULL_HSTMT)
            OD_LibRequete(m_pCtx, hstmt);
    }

    /* A password with such a byte: no connection is tried. */
    FakeDM_ClearCalls();
    OD_CONNECT_PARAMS p = ConnectParams("FAKE", "ann", "pw\x81", "", 1, 0);
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_ERROR);
    EXPECT_TRUE(FakeCallsOf("SQLConnect").empty());
    char szState[6], szMsg[512];
    OD_bInfoGene(m_pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg);
    EXPECT_STREQ(szState, "22021");
    EXPECT_THAT(szMsg, HasSubstr("password"));
    OD_Disconnect(m_pCtx, hdbc);
}

TEST_F(CodePageTest, AnUnsupportedCodePageRefusesTheConnection)
{
    kztest::WriteSettingsFile("KZODBINS.INI", "[FAKE]\nCODEPAGE=437\n");
    OD_CONNECT_PARAMS p = ConnectParams("FAKE", "", "", "", 1, 0);
    ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &p, &m_hdbc), SQL_ERROR);
    EXPECT_TRUE(FakeCallsOf("SQLConnect").empty());
    std::string state;
    EXPECT_THAT(Diag(&state, SQL_NULL_HSTMT), HasSubstr("\"437\""));
    EXPECT_EQ(state, "HY024");
}

/* ---- Database to host ----------------------------------------------------- */

TEST_F(CodePageTest, ValuesRowsNamesAndDiagnosticsComeInTheHostsCodePage)
{
    ConnectWith("[FAKE]\nCODEPAGE=1252\n");
    FakeDM_ResultBegin(3);
    FakeDM_ResultColumn(1, "caf\xC3\xA9", SQL_VARCHAR, 40);
    FakeDM_ResultColumn(2, "J", SQL_VARCHAR, 40);
    FakeDM_ResultColumn(3, "D", SQL_DATE, 10);
    FakeDM_ResultRow();
    FakeDM_ResultValue(1, kUtf8.c_str(), SQL_NTS);
    FakeDM_ResultValue(2, kJapanese.c_str(), SQL_NTS);
    FakeDM_ResultValue(3, "1999-12-31", SQL_NTS);
    SQLHSTMT hstmt = OpenOnFirstRow();

    char name[8];
    EXPECT_EQ(OD_DescribeCol(m_pCtx, hstmt, 1, name, sizeof name, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(name, "caf\xE9");
    /* A window that holds three characters of the host's. */
    char small[4];
    EXPECT_EQ(OD_DescribeCol(m_pCtx, hstmt, 1, small, sizeof small, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "caf");
    /* "café" fits a window of 5 bytes; its UTF-8 would not. */
    char fits[5];
    EXPECT_EQ(OD_DescribeCol(m_pCtx, hstmt, 1, fits, sizeof fits, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(fits, "caf\xE9");

    char buf[64];
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_EQ(std::string(buf), k1252);
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 2, buf, sizeof buf), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "??");
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 3, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_STREQ(buf, "19991231");

    /* The row: each value converted in its place; a "?" is reported. */
    FakeResult({{"A", SQL_VARCHAR, 40}, {"B", SQL_VARCHAR, 40}},
               {{kUtf8.c_str(), kJapanese.c_str()}, {kUtf8.c_str(), "x"}});
    hstmt = OpenOnFirstRow();
    std::vector<char> line(OD_LINE_MAX);
    short bError = 7;
    EXPECT_EQ(OD_ValLineComplete(m_pCtx, hstmt, "\t", line.data(), &bError, 2),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(line.data()), k1252 + "\t??");
    EXPECT_EQ(bError, 0);
    ASSERT_EQ(m_pCtx->pfnSQLFetch(hstmt), SQL_SUCCESS);
    EXPECT_EQ(OD_ValLineComplete(m_pCtx, hstmt, "|", line.data(), &bError, 2), SQL_SUCCESS);
    EXPECT_EQ(std::string(line.data()), k1252 + "|x");

    /* A diagnostic message of the database. */
    FakeDM_PushDiag("42S02", 7,
                    "relation \xC2\xAB"
                    "caf\xC3\xA9\xC2\xBB does not exist");
    m_pCtx->nLastRet = SQL_ERROR;
    std::string state;
    EXPECT_EQ(Diag(&state, hstmt), "relation \xAB"
                                   "caf\xE9\xBB does not exist");
    EXPECT_EQ(state, "42S02");
    /* Asked with the statement alone: the statement's connection converts. */
    FakeDM_PushDiag("42S02", 7, "caf\xC3\xA9");
    char szState[6] = "", szMsg[512] = "";
    EXPECT_EQ(OD_bInfoGene(m_pCtx, SQL_NULL_HDBC, hstmt, szState, szMsg), 1);
    EXPECT_STREQ(szMsg, "caf\xE9");
}

/* From the second row on, the record knows each column's type and the
   statement's converter, and a value takes a shorter way: it must read as
   the first row's did. NULL is the empty text, a date is compacted, and a
   value read in pieces joins to the whole. */
TEST_F(CodePageTest, EveryRowReadsAsTheFirst)
{
    ConnectWith("[FAKE]\nCODEPAGE=1252\n");
    FakeResult({{"A", SQL_VARCHAR, 40}, {"D", SQL_DATE, 10}}, {{kUtf8.c_str(), "2000-01-02"},
                                                               {nullptr, nullptr},
                                                               {kUtf8.c_str(), "2000-03-04"}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    char buf[64];
    const char *const expected[][2] = {{k1252.c_str(), "20000102"},
                                       {"", ""},
                                       {k1252.c_str(), "20000304"}};
    for (int row = 0; row < 3; row++) {
        SCOPED_TRACE(row);
        if (row > 0)
            ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
        if (row < 2) {
            EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
            EXPECT_EQ(std::string(buf), expected[row][0]);
        } else {
            /* Pieces of 5 characters of the host's. */
            std::string joined;
            SQLRETURN rc;
            while ((rc = OD_GetData(m_pCtx, hstmt, 1, buf, 6)) != SQL_NO_DATA_FOUND) {
                ASSERT_TRUE(OD_Succeeded(rc)) << rc;
                ASSERT_LE(strlen(buf), 5u);
                joined += buf;
                ASSERT_LE(joined.size(), k1252.size());
            }
            EXPECT_EQ(joined, k1252);
        }
        EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 2, buf, sizeof buf), SQL_SUCCESS);
        EXPECT_STREQ(buf, expected[row][1]);
    }
    EXPECT_EQ(FakeCallsOf("SQLColAttributes").size(), 2u);
}

TEST_F(CodePageTest, ReadWindowsCutAtACharacter)
{
    ConnectWith("[FAKE]\nCODEPAGE=1252\n");
    std::string eacute, euro;
    for (int i = 0; i < 20000; i++) {
        eacute += "\xC3\xA9";
        euro += "\xE2\x82\xAC";
    }
    FakeResult({{"A", SQL_VARCHAR, 40000}, {"B", SQL_VARCHAR, 60000}},
               {{eacute.c_str(), euro.c_str()}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    /* 9 bytes for the host: 8 characters, whatever their UTF-8 length. */
    char buf[9];
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 2, buf, sizeof buf), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(buf), std::string(8, '\x80'));
    /* Read as the host's window first, then the rest of the room UTF-8
       needs for 8 characters. */
    EXPECT_THAT(FakeCallsOf("SQLGetData"), ElementsAre("SQLGetData(stmt1, 2, 1, &, 9, &)",
                                                       "SQLGetData(stmt1, 2, 1, &, 25, &)"));

    /* The row's first value fills its window of 16383 characters; the
       second gets the rest of the 32767 bytes. */
    hstmt = Open();
    FakeResult({{"A", SQL_VARCHAR, 40000}, {"B", SQL_VARCHAR, 60000}},
               {{eacute.c_str(), euro.c_str()}});
    hstmt = OpenOnFirstRow();
    std::vector<char> line(OD_LINE_MAX);
    short bError = 0;
    EXPECT_EQ(OD_ValLineComplete(m_pCtx, hstmt, "\t", line.data(), &bError, 2),
              SQL_SUCCESS_WITH_INFO);
    std::string row(line.data());
    ASSERT_EQ(row.size(), (size_t)OD_LINE_MAX - 1);
    EXPECT_EQ(row.substr(0, 16383), std::string(16383, '\xE9'));
    EXPECT_EQ(row[16383], '\t');
    EXPECT_EQ(row.substr(16384), std::string(OD_LINE_MAX - 1 - 16384, '\x80'));
}

TEST_F(CodePageTest, LongValuesAreNeverSplitAtAPieceBoundary)
{
    ConnectWith("[FAKE]\nCODEPAGE=1252\n");
    /* A 2-byte and a 3-byte character across the 16384-byte reads of a
       reported total, and across the 4096-byte steps of an unreported one;
       "日" arrives as "?" and is reported. */
    const struct Case {
        const char *name;
        std::string utf8, host;
        bool bNoTotal;
        SQLRETURN rc;
    } cases[] = {
        {"é across 16384", std::string(16383, 'a') + "\xC3\xA9" + "z",
         std::string(16383, 'a') + "\xE9z", false, SQL_SUCCESS},
        {"€ across 16384", std::string(16383, 'a') + "\xE2\x82\xAC" + "z",
         std::string(16383, 'a') + "\x80z", false, SQL_SUCCESS},
        {"€ across 32768", std::string(32767, 'b') + "\xE2\x82\xAC",
         std::string(32767, 'b') + "\x80", false, SQL_SUCCESS},
        {"é across 4096", std::string(4095, 'a') + "\xC3\xA9" + "z",
         std::string(4095, 'a') + "\xE9z", true, SQL_SUCCESS},
        {"€ across 4096", std::string(4094, 'a') + "\xE2\x82\xAC" + kUtf8,
         std::string(4094, 'a') + "\x80" + k1252, true, SQL_SUCCESS},
        {"日 across 16384", std::string(16383, 'a') + kJapanese, std::string(16383, 'a') + "??",
         false, SQL_SUCCESS_WITH_INFO},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SQLHSTMT hstmt = OpenValue(SQL_LONGVARCHAR, c.utf8, c.bNoTotal);
        OD_HMEMO hMemo = nullptr;
        EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), c.rc);
        kztest::MemoBlock m = kztest::TakeMemo(hMemo);
        EXPECT_EQ(m.header, kztest::ExpectedHeader((uint32_t)c.host.size()));
        EXPECT_TRUE(m.data == c.host) << "lengths " << m.data.size() << " " << c.host.size();
        EXPECT_TRUE(m.bUnlocked);
        OD_LibRequete(m_pCtx, hstmt);
    }
    /* A wide text column is text too. */
    SQLHSTMT hstmt = OpenValue(SQL_WLONGVARCHAR, kUtf8, false);
    OD_HMEMO hWide = nullptr;
    EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hWide), SQL_SUCCESS);
    EXPECT_EQ(kztest::TakeMemo(hWide).data, k1252);
    OD_LibRequete(m_pCtx, hstmt);
    /* A binary column is never converted. */
    hstmt = OpenValue(SQL_LONGVARBINARY, kUtf8, false);
    OD_HMEMO hMemo = nullptr;
    EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS);
    EXPECT_EQ(kztest::TakeMemo(hMemo).data, kUtf8);
}

/* ---- A value read in pieces --------------------------------------------- */

/* The host's pieces of column icol, each read into a buffer of the next
   size of sizes (in turn), joined, until OD_GetData says no more; *prcLast
   is its last answer. */
static std::string ReadInPieces(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                                const std::vector<int> &sizes, SQLRETURN *prcLast)
{
    std::string joined;
    char buf[64];
    SQLRETURN rc = SQL_ERROR;
    for (size_t i = 0; i < 1000; i++) {
        rc = OD_GetData(pCtx, hstmt, icol, buf, (SQLSMALLINT)sizes[i % sizes.size()]);
        if (!OD_Succeeded(rc))
            break;
        joined += buf;
        if (rc != SQL_SUCCESS_WITH_INFO)
            break;
    }
    *prcLast = rc;
    return joined;
}

TEST_F(CodePageTest, PiecesOfAValueJoinToTheWholeValue)
{
    ConnectWith("[FAKE]\nCODEPAGE=1252\n");
    /* About 500 bytes of 1-, 2- and 3-byte characters, shifted by one byte
       in each repetition so that the reads cut every kind of character. */
    std::string utf8, host;
    for (int i = 0; i < 20; i++) {
        utf8 += std::string(i % 4, 'x') + kUtf8;
        host += std::string(i % 4, 'x') + k1252;
    }
    ASSERT_GT(utf8.size(), 400u);
    std::vector<std::vector<int>> runs;
    for (int n = 11; n <= 40; n++)
        runs.push_back({n});
    runs.push_back({11, 40, 17, 23, 12, 39, 31});
    for (bool bNoTotal : {false, true}) {
        for (const std::vector<int> &sizes : runs) {
            SCOPED_TRACE(testing::Message() << "first size " << sizes[0] << ", of "
                                            << sizes.size() << (bNoTotal ? ", no total" : ""));
            SQLHSTMT hstmt = OpenValue(SQL_LONGVARCHAR, utf8, bNoTotal);
            SQLRETURN rc = SQL_ERROR;
            const std::string joined = ReadInPieces(m_pCtx, hstmt, 1, sizes, &rc);
            EXPECT_EQ(rc, SQL_SUCCESS);
            EXPECT_TRUE(joined == host) << "lengths " << joined.size() << " " << host.size();
            OD_LibRequete(m_pCtx, hstmt);
        }
    }

    /* 4-byte characters, each a "?" of one byte, in pieces that shrink: what
       a piece of 14 carried must still be handed out whole in pieces of 11. */
    std::string emoji = std::string(13, 'a');
    for (int i = 0; i < 10; i++)
        emoji += "\xF0\x9F\x98\x80";
    SQLHSTMT hstmt = OpenValue(SQL_LONGVARCHAR, emoji, false);
    SQLRETURN rc = SQL_ERROR;
    EXPECT_EQ(ReadInPieces(m_pCtx, hstmt, 1, {14, 11}, &rc),
              std::string(13, 'a') + std::string(10, '?'));
    /* The last piece holds "?": SQL_SUCCESS_WITH_INFO, so the host asks
       once more and hears the value has ended. */
    EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
    OD_LibRequete(m_pCtx, hstmt);

    /* A timestamp in pieces: its first piece is compacted, the later ones,
       handed out of the carry, are never rewritten. */
    FakeResult({{"TS", SQL_TIMESTAMP, 26}}, {{"2024-01-31 12:34:56.123456"}});
    hstmt = OpenOnFirstRow();
    EXPECT_EQ(ReadInPieces(m_pCtx, hstmt, 1, {12}, &rc), "20240131 12:34:56.123456");
    EXPECT_EQ(rc, SQL_SUCCESS);
    OD_LibRequete(m_pCtx, hstmt);

    /* A driver that answers SQL_NO_DATA_FOUND behind a carried rest: the
       rest was the end of the value, handed out with SQL_SUCCESS. */
    std::string eacutes, eacutesHost;
    for (int i = 0; i < 30; i++) {
        eacutes += "\xC3\xA9";
        eacutesHost += "\xE9";
    }
    hstmt = OpenValue(SQL_LONGVARCHAR, eacutes, false);
    char buf[12];
    ASSERT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS_WITH_INFO);
    std::string joined = buf;
    FakeDM_PushRet("SQLGetData", SQL_NO_DATA_FOUND);
    joined += ReadInPieces(m_pCtx, hstmt, 1, {12}, &rc);
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_EQ(FakeDM_PendingRets(), 0);
    EXPECT_GT(joined.size(), 11u);
    EXPECT_EQ(joined, eacutesHost.substr(0, joined.size()));
    OD_LibRequete(m_pCtx, hstmt);
}

TEST_F(CodePageTest, AnotherColumnOrARowDropsTheRestOfAValue)
{
    ConnectWith("[FAKE]\nCODEPAGE=1252\n");
    std::string long1, long2;
    for (int i = 0; i < 10; i++) {
        long1 += kUtf8;
        long2 += "\xE2\x82\xAC";
    }
    FakeResult({{"A", SQL_VARCHAR, 400}, {"B", SQL_VARCHAR, 400}},
               {{long1.c_str(), kUtf8.c_str()}, {long2.c_str(), "x"}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    char buf[12];
    /* A piece of column 1, then column 2 whole: none of column 1 in it. */
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(buf), k1252.substr(0, 11));
    SQLRETURN rc = SQL_ERROR;
    EXPECT_EQ(ReadInPieces(m_pCtx, hstmt, 2, {12}, &rc), k1252);
    EXPECT_EQ(rc, SQL_SUCCESS);

    /* A piece of column 1, then the next row: its column 1 from its start. */
    FakeResult({{"A", SQL_VARCHAR, 400}, {"B", SQL_VARCHAR, 400}},
               {{long1.c_str(), kUtf8.c_str()}, {long2.c_str(), "x"}});
    hstmt = OpenOnFirstRow();
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS_WITH_INFO);
    short bError = 7;
    ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, &bError), SQL_SUCCESS);
    EXPECT_EQ(ReadInPieces(m_pCtx, hstmt, 1, {12}, &rc), std::string(10, '\x80'));
    EXPECT_EQ(rc, SQL_SUCCESS);
}

/* A timestamp read in pieces of 12 bytes on a converting connection: its
   first piece is compacted, whatever stands at the 5th and 8th
   characters, and no later piece, whether it came through the conversion
   or, being ASCII, as it stands; the row text agrees. */
TEST_F(CodePageTest, OnlyTheFirstPieceOfADateIsCompacted)
{
    ConnectWith("[FAKE]\nCODEPAGE=1252\n");
    const struct Case {
        const char *utf8, *host;
    } cases[] = {
        {"1999/12/31 abcd-ef-ghij", "19991231 abcd-ef-ghij"},
        {"1999-12-31 \xC3\xA9"
         "bcd-ef-ghij",
         "19991231 \xE9"
         "bcd-ef-ghij"},
        {"1999-12-\xC3\xA9\xC3\xA9 abcd-ef-ghij", "199912\xE9\xE9 abcd-ef-ghij"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        FakeResult({{"TS", SQL_TIMESTAMP, 30}}, {{c.utf8}, {c.utf8}});
        SQLHSTMT hstmt = OpenOnFirstRow();
        SQLRETURN rc = SQL_ERROR;
        EXPECT_EQ(ReadInPieces(m_pCtx, hstmt, 1, {12}, &rc), c.host);
        EXPECT_EQ(rc, SQL_SUCCESS);
        ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
        std::vector<char> line(OD_LINE_MAX);
        short bError = 7;
        EXPECT_EQ(OD_ValLineComplete(m_pCtx, hstmt, "\t", line.data(), &bError, 1),
                  SQL_SUCCESS);
        EXPECT_EQ(std::string(line.data()), c.host);
        OD_LibRequete(m_pCtx, hstmt);
    }
}

TEST_F(CodePageTest, CatalogListsComeInTheHostsCodePage)
{
    ConnectWith("[FAKE]\nCODEPAGE=1252\n");
    FakeResult({{"Q", SQL_VARCHAR, 128},
                {"O", SQL_VARCHAR, 128},
                {"N", SQL_VARCHAR, 128},
                {"T", SQL_VARCHAR, 128}},
               {{"", "\xC3\xA9t\xC3\xA9", "caf\xC3\xA9", "TABLE"}});
    char *pszList = OD_pszListeTable(m_pCtx, m_hdbc, 1, 0);
    ASSERT_NE(pszList, nullptr);
    EXPECT_STREQ(pszList, "caf\xE9\t\t\xE9t\xE9\tTABLE");
    MemFree(pszList);
    EXPECT_EQ(LastRet(), SQL_SUCCESS);

    /* Column names keep their 29 characters of the host's. */
    std::string longName;
    for (int i = 0; i < 40; i++)
        longName += "\xC3\xA9";
    FakeResult({{"1", SQL_VARCHAR, 10},
                {"2", SQL_VARCHAR, 10},
                {"3", SQL_VARCHAR, 10},
                {"COLUMN_NAME", SQL_VARCHAR, 128},
                {"DATA_TYPE", SQL_SMALLINT, 5}},
               {{"", "", "T", longName.c_str(), "12"}, {"", "", "T", kJapanese.c_str(), "4"}});
    char szTable[] = "T";
    ASSERT_EQ(OD_GetColonnes(m_pCtx, m_hdbc, szTable, 0, &pszList, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(pszList), std::string(29, '\xE9') + "\r\n??");
    MemFree(pszList);

    FakeResult({{"TYPE_NAME", SQL_VARCHAR, 128}, {"DATA_TYPE", SQL_SMALLINT, 5}},
               {{"cha\xC3\xAEne", "12"}, {kJapanese.c_str(), "4"}});
    pszList = OD_pszTypeBase(m_pCtx, m_hdbc);
    EXPECT_STREQ(pszList, "cha\xEEne\t20\r\n??\t12\r\n");
    EXPECT_EQ(LastRet(), SQL_SUCCESS_WITH_INFO);
    MemFree(pszList);
}

TEST_F(CodePageTest, EachConnectionAndStatementKeepsItsOwnSetting)
{
    kztest::WriteSettingsFile("KZODBINS.INI", "[FAKE]\nCODEPAGE=1252\n");
    Connect();
    SQLHDBC hPlain = SQL_NULL_HDBC;
    OD_CONNECT_PARAMS p = ConnectParams("PLAIN", "", "", "", 1, 0);
    ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hPlain), SQL_SUCCESS);

    std::string sql = "SELECT '\xE9'";
    SQLHSTMT hConv = SQL_NULL_HSTMT, hRaw = SQL_NULL_HSTMT;
    ASSERT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hConv, &sql[0], nullptr), SQL_SUCCESS);
    EXPECT_EQ(LastCall(), "SQLExecDirect(stmt1, \"SELECT '\xC3\xA9'\", -3)");
    ASSERT_EQ(OD_ExecDirect(m_pCtx, hPlain, &hRaw, &sql[0], nullptr), SQL_SUCCESS);
    EXPECT_EQ(LastCall(), "SQLExecDirect(stmt2, \"SELECT '\xE9'\", -3)");
    EXPECT_NE(OD_StmtTextConv(m_pCtx, hConv), nullptr);
    EXPECT_EQ(OD_StmtTextConv(m_pCtx, hRaw), nullptr);

    /* A dropped statement, a disconnected connection: forgotten. */
    SQLHSTMT hSecond = SQL_NULL_HSTMT;
    ASSERT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hSecond, &sql[0], nullptr), SQL_SUCCESS);
    ASSERT_EQ(OD_LibRequete(m_pCtx, hConv), SQL_SUCCESS);
    EXPECT_EQ(OD_StmtTextConv(m_pCtx, hConv), nullptr);
    EXPECT_NE(OD_StmtTextConv(m_pCtx, hSecond), nullptr);
    OD_Disconnect(m_pCtx, m_hdbc);
    EXPECT_EQ(OD_StmtTextConv(m_pCtx, hSecond), nullptr);
    EXPECT_EQ(OD_ConnTextConv(m_pCtx, m_hdbc), nullptr);
    m_hdbc = hPlain;
}

/* ---- The double-byte code pages and a UTF-8 host -------------------------- */

/* The host's characters of a text: one or two bytes each by the code
   page's lead bytes ("932" etc.), or whole UTF-8 sequences ("65001"). */
static std::vector<std::string> HostChars(const std::string &host, const char *szCodePage)
{
    int bNoMemory = 0;
    PLAT_TEXTCONV *pConv = Plat_TextConvOpen(szCodePage, &bNoMemory);
    const unsigned char *pabLead = pConv != nullptr ? Plat_TextLeadBytes(pConv) : nullptr;
    std::vector<std::string> chars;
    for (size_t i = 0; i < host.size();) {
        size_t n = 1;
        const unsigned char b = (unsigned char)host[i];
        if (pabLead != nullptr && pabLead[b])
            n = 2;
        else if (pabLead == nullptr && b >= 0xC0)
            n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        chars.push_back(host.substr(i, n));
        i += n;
    }
    Plat_TextConvClose(pConv);
    return chars;
}

/* The longest run of whole characters from the start that fits cb bytes. */
static std::string WholePrefix(const std::vector<std::string> &chars, size_t cb)
{
    std::string out;
    for (const std::string &c : chars) {
        if (out.size() + c.size() > cb)
            break;
        out += c;
    }
    return out;
}

TEST_F(CodePageTest, DoubleByteTextGoesInUtf8OnEveryPathIn)
{
    for (const kztest::CjkText *const *pp = kztest::AllCjkTexts(); *pp != nullptr; pp++) {
        const kztest::CjkText &t = **pp;
        SCOPED_TRACE(t.szCodePage);
        Restart();
        ConnectWith(("[FAKE]\nCODEPAGE=" + std::string(t.szCodePage) + "\n").c_str(),
                    "Microsoft SQL Server");
        EXPECT_EQ(Exec("SELECT '" + t.host + "'"),
                  "SQLExecDirect(stmt1, \"SELECT '" + t.utf8 + "'\", -3)");
        ASSERT_EQ(OD_ExecDirectLock(m_pCtx, m_hdbc, &m_hstmt, t.host.c_str(), 1), SQL_SUCCESS);
        EXPECT_EQ(LastCall(),
                  "SQLExecDirect(stmt2, \"select * from " + t.utf8 + "  (TABLOCKX)\", -3)");
        std::string table = t.host + "." + t.host;
        char *pszList = nullptr;
        FakeDM_ClearCalls();
        OD_GetColonnes(m_pCtx, m_hdbc, &table[0], 0, &pszList, 0);
        MemFree(pszList);
        EXPECT_THAT(FakeCallsOf("SQLColumns"),
                    ElementsAre("SQLColumns(stmt3, null, 0, \"" + t.utf8 + "\", -3, \"" +
                                t.utf8 + "\", -3, null, 0)"));
        SQLHDBC hdbc = SQL_NULL_HDBC;
        OD_CONNECT_PARAMS p = ConnectParams("FAKE", t.host.c_str(), t.host.c_str(), "", 1, 0);
        FakeDM_ClearCalls();
        ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        EXPECT_THAT(FakeCallsOf("SQLConnect"),
                    ElementsAre("SQLConnect(dbc2, \"FAKE\", -3, \"" + t.utf8 + "\", -3, \"" +
                                t.utf8 + "\", -3)"));
        OD_Disconnect(m_pCtx, hdbc);
    }
}

/* A text memo of 932 characters whose 12288-byte pieces of UTF-8 would
   fall inside a character at every offset: each piece ends after a whole
   one, and the value is the exact UTF-8. */
TEST_F(CodePageTest, DoubleByteMemosGoInPiecesOfWholeCharacters)
{
    const kztest::CjkText &t = kztest::Japanese932();
    for (int nShift = 0; nShift < 3; nShift++) {
        SCOPED_TRACE(nShift);
        Restart();
        ConnectWith("[FAKE]\nCODEPAGE=932\n");
        std::string memo(nShift, 'a'), utf8(nShift, 'a');
        while (utf8.size() < 30000) {
            memo += t.host;
            utf8 += t.utf8;
        }
        kztest::MemoParams params({&memo});
        char sql[] = "INSERT INTO T VALUES ({KZMemoBinaire('M','ChampTexte')})";
        ASSERT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &m_hstmt, sql, params.Get()), SQL_SUCCESS);
        ASSERT_EQ(FakeDM_ParamLength(1), (long)utf8.size());
        EXPECT_TRUE(std::string((const char *)FakeDM_ParamBytes(1), utf8.size()) == utf8);
        size_t off = 0;
        for (const std::string &put : FakeCallsOf("SQLPutData")) {
            off += (size_t)atol(put.substr(put.rfind(", ") + 2).c_str());
            ASSERT_LE(off, utf8.size());
            if (off < utf8.size()) {
                EXPECT_NE((unsigned char)utf8[off] & 0xC0, 0x80) << "a piece ends at " << off;
            }
        }
        EXPECT_EQ(off, utf8.size());
        EXPECT_GT(FakeDM_ParamPutCount(1), 2);
    }
}

TEST_F(CodePageTest, TheMemoScanLeavesDoubleByteTextAsWritten)
{
    ConnectWith("[FAKE]\nCODEPAGE=932\n");
    /* 本 is 0x96 0x7B and マ 0x83 0x7D: a brace to a byte-wise scan, which
       would take "本KZMemoBinaire('M')}" for a placeholder and cut 本 in
       two. Inside quotes, outside them, and next to a real placeholder. */
    const std::string hon = "\x96\x7B", ma = "\x83\x7D", so = "\x83\x5C";
    const std::string fake = hon + "KZMemoBinaire('M')} " + ma + "}";
    const std::string sql = "INSERT INTO T" + hon + " VALUES ('" + so + hon + ma + "', " +
                            fake + ", {KZMemoBinaire('N','ChampTexte')})";
    const std::string expected = "INSERT INTO T" + hon + " VALUES ('" + so + hon + ma + "', " +
                                 fake + ", ?)";
    const std::string memo = kztest::Japanese932().host;
    kztest::MemoParams params({&memo});
    std::vector<char> text(sql.begin(), sql.end());
    text.push_back('\0');
    ASSERT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &m_hstmt, text.data(), params.Get()), SQL_SUCCESS);
    EXPECT_EQ(std::string(text.data()), expected);
    int bNoMemory = 0;
    PLAT_TEXTCONV *pConv = Plat_TextConvOpen("932", &bNoMemory);
    std::string utf8(3 * expected.size() + 1, '\0');
    PLAT_CONVRESULT res;
    Plat_TextToUtf8(pConv, expected.data(), expected.size(), &utf8[0], utf8.size(), &res);
    Plat_TextConvClose(pConv);
    ASSERT_EQ(res.nStop, PLAT_CONV_DONE);
    utf8.resize(res.cbOut);
    EXPECT_THAT(FakeCallsOf("SQLExecDirect"),
                ElementsAre("SQLExecDirect(stmt1, \"" + utf8 + "\", -3)"));
    EXPECT_EQ(std::string((const char *)FakeDM_ParamBytes(1), FakeDM_ParamLength(1)),
              kztest::Japanese932().utf8);
}

TEST_F(CodePageTest, DoubleByteBytesTheCodePageLeavesUndefinedAreRefused)
{
    ConnectWith("[FAKE]\nCODEPAGE=932\n");
    const struct Case {
        std::string sql;
        const char *szByte, *szOffset;
    } cases[] = {
        {"SELECT '\x93\xFA\x80'", "0x80", "offset 10"},
        {"SELECT '\x93\xFA\xFD'", "0xFD", "offset 10"},
        {"SELECT '\x81\x20'", "0x81", "offset 8"}, /* a lead byte, then a space */
        {"SELECT 1 -- \x93", "0x93", "offset 12"}, /* a lead byte ends the text */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.szByte);
        FakeDM_ClearCalls();
        Exec(c.sql, SQL_ERROR);
        EXPECT_TRUE(FakeCallsOf("SQLExecDirect").empty());
        std::string state;
        std::string msg = Diag(&state, m_hstmt);
        EXPECT_EQ(state, "22021");
        EXPECT_THAT(msg, HasSubstr(c.szByte));
        EXPECT_THAT(msg, HasSubstr(c.szOffset));
        EXPECT_THAT(msg, HasSubstr("932"));
        OD_LibRequete(m_pCtx, m_hstmt);
    }
    /* A memo that ends in a lead byte. */
    const std::string memo = "ab\x93";
    kztest::MemoParams params({&memo});
    char sql[] = "INSERT INTO T VALUES ({KZMemoBinaire('M','ChampTexte')})";
    FakeDM_ClearCalls();
    EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &m_hstmt, sql, params.Get()), SQL_ERROR);
    EXPECT_TRUE(FakeCallsOf("SQLExecDirect").empty());
    std::string state;
    EXPECT_THAT(Diag(&state, m_hstmt), HasSubstr("0x93 at offset 2 of memo 1"));
    EXPECT_EQ(state, "22021");
}

/* Every window cut one byte before, at and one byte after a character of
   two bytes (932) or three (UTF-8 host): the host gets the whole
   characters that fit, and SQL_SUCCESS_WITH_INFO. */
TEST_F(CodePageTest, EveryWindowCutsAfterTheLastWholeCharacter)
{
    struct Path {
        const char *name;
        size_t cbHeld; /* the host's bytes the window holds */
        /* Runs the path on a value in UTF-8; the host's text, and whether
           the export reported the cut. */
        std::function<std::string(const std::string &, bool *)> run;
    };
    const Path paths[] = {
        {"OD_GetData", 19,
         [this](const std::string &v, bool *pbInfo) {
             FakeResult({{"A", SQL_VARCHAR, 400}}, {{v.c_str()}});
             SQLHSTMT hstmt = OpenOnFirstRow();
             char buf[20];
             *pbInfo = OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf) == SQL_SUCCESS_WITH_INFO;
             OD_LibRequete(m_pCtx, hstmt);
             return std::string(buf);
         }},
        {"OD_DescribeCol", 11,
         [this](const std::string &v, bool *pbInfo) {
             FakeResult({{v.c_str(), SQL_VARCHAR, 10}}, {{"x"}});
             SQLHSTMT hstmt = Open();
             char name[12];
             *pbInfo = OD_DescribeCol(m_pCtx, hstmt, 1, name, sizeof name, nullptr) ==
                       SQL_SUCCESS_WITH_INFO;
             OD_LibRequete(m_pCtx, hstmt);
             return std::string(name);
         }},
        {"row text", OD_VALUE_MAX - 1,
         [this](const std::string &v, bool *pbInfo) {
             FakeResult({{"A", SQL_VARCHAR, 40000}}, {{v.c_str()}});
             SQLHSTMT hstmt = OpenOnFirstRow();
             std::vector<char> line(OD_LINE_MAX);
             short bError = 0;
             *pbInfo = OD_ValLineComplete(m_pCtx, hstmt, "\t", line.data(), &bError, 1) ==
                       SQL_SUCCESS_WITH_INFO;
             OD_LibRequete(m_pCtx, hstmt);
             return std::string(line.data());
         }},
        {"column list name", 29,
         [this](const std::string &v, bool *pbInfo) {
             FakeResult({{"1", SQL_VARCHAR, 10},
                         {"2", SQL_VARCHAR, 10},
                         {"3", SQL_VARCHAR, 10},
                         {"COLUMN_NAME", SQL_VARCHAR, 128},
                         {"DATA_TYPE", SQL_SMALLINT, 5}},
                        {{"", "", "T", v.c_str(), "12"}});
             char szTable[] = "T";
             char *pszList = nullptr;
             *pbInfo = OD_GetColonnes(m_pCtx, m_hdbc, szTable, 0, &pszList, 0) ==
                       SQL_SUCCESS_WITH_INFO;
             std::string out = pszList != nullptr ? pszList : "";
             MemFree(pszList);
             return out;
         }},
        {"table list field", 127,
         [this](const std::string &v, bool *pbInfo) {
             FakeResult({{"Q", SQL_VARCHAR, 128},
                         {"O", SQL_VARCHAR, 128},
                         {"N", SQL_VARCHAR, 128},
                         {"T", SQL_VARCHAR, 128}},
                        {{"", "", v.c_str(), "TABLE"}});
             char *pszList = OD_pszListeTable(m_pCtx, m_hdbc, 0, 0);
             *pbInfo = LastRet() == SQL_SUCCESS_WITH_INFO;
             std::string out = pszList != nullptr ? pszList : "";
             MemFree(pszList);
             return out;
         }},
        {"message", 511,
         [this](const std::string &v, bool *pbInfo) {
             SQLHSTMT hstmt = Open();
             FakeDM_PushDiag("42000", 1, v.c_str());
             m_pCtx->nLastRet = SQL_ERROR;
             std::string state;
             std::string msg = Diag(&state, hstmt);
             *pbInfo = true; /* a message has no code of its own */
             OD_LibRequete(m_pCtx, hstmt);
             return msg;
         }},
    };
    const struct Page {
        const char *szCodePage;
        std::string host, utf8; /* the character around the cut */
    } pages[] = {
        {"932", "\x93\xFA", "\xE6\x97\xA5"},
        {"65001", "\xE6\x97\xA5", "\xE6\x97\xA5"},
    };
    for (const Page &page : pages) {
        Restart();
        ConnectWith(("[FAKE]\nCODEPAGE=" + std::string(page.szCodePage) + "\n").c_str());
        for (const Path &path : paths) {
            /* The character starts one byte before the window's end, at
               the last place it fits, and one byte before that. */
            for (size_t nBefore = page.host.size() + 1; nBefore-- > 0;) {
                SCOPED_TRACE(testing::Message() << page.szCodePage << " " << path.name << ", "
                                                << nBefore << " bytes of room before the end");
                const size_t cbPrefix = path.cbHeld - nBefore;
                const std::string host = std::string(cbPrefix, 'a') + page.host + "zzzz";
                const std::string utf8 = std::string(cbPrefix, 'a') + page.utf8 + "zzzz";
                bool bInfo = false;
                const std::string got = path.run(utf8, &bInfo);
                EXPECT_TRUE(got == WholePrefix(HostChars(host, page.szCodePage), path.cbHeld))
                    << "got " << got.size() << " bytes ending in "
                    << (got.empty() ? 0 : (int)(unsigned char)got.back());
                EXPECT_TRUE(bInfo);
            }
        }
    }
}

TEST_F(CodePageTest, DoubleByteAndUtf8PiecesJoinToTheWholeValue)
{
    const kztest::CjkText &t = kztest::Japanese932();
    const struct Page {
        const char *szCodePage;
        std::string host, utf8;
    } pages[] = {{"932", t.host, t.utf8}, {"65001", t.utf8, t.utf8}};
    for (const Page &page : pages) {
        Restart();
        ConnectWith(("[FAKE]\nCODEPAGE=" + std::string(page.szCodePage) + "\n").c_str());
        std::string utf8, host;
        for (int i = 0; i < 8; i++) {
            utf8 += std::string(i % 3, 'x') + page.utf8;
            host += std::string(i % 3, 'x') + page.host;
        }
        for (bool bNoTotal : {false, true}) {
            for (int n = 5; n <= 24; n++) {
                SCOPED_TRACE(testing::Message() << page.szCodePage << " size " << n
                                                << (bNoTotal ? ", no total" : ""));
                SQLHSTMT hstmt = OpenValue(SQL_LONGVARCHAR, utf8, bNoTotal);
                SQLRETURN rc = SQL_ERROR;
                const std::string joined = ReadInPieces(m_pCtx, hstmt, 1, {n}, &rc);
                EXPECT_EQ(rc, SQL_SUCCESS);
                EXPECT_TRUE(joined == host)
                    << "lengths " << joined.size() << " " << host.size();
                OD_LibRequete(m_pCtx, hstmt);
            }
        }
        /* Long values: a character across the 16384-byte reads and across
           the 4096-byte steps of a value without a total. */
        for (size_t cbLead : {16383u, 16382u, 4095u, 4094u}) {
            SCOPED_TRACE(testing::Message() << page.szCodePage << " long, " << cbLead);
            const std::string value = std::string(cbLead, 'a') + utf8;
            SQLHSTMT hstmt = OpenValue(SQL_LONGVARCHAR, value, cbLead < 5000);
            OD_HMEMO hMemo = nullptr;
            EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS);
            kztest::MemoBlock m = kztest::TakeMemo(hMemo);
            EXPECT_TRUE(m.data == std::string(cbLead, 'a') + host);
            OD_LibRequete(m_pCtx, hstmt);
        }
    }
}

TEST_F(CodePageTest, AUtf8HostsTextPassesAsItStands)
{
    ConnectWith("[FAKE]\nCODEPAGE=65001\n");
    const std::string text = kUtf8 + kJapanese + "\xFF"; /* and a byte that is no UTF-8 */
    EXPECT_EQ(Exec("SELECT '" + text + "'"),
              "SQLExecDirect(stmt1, \"SELECT '" + text + "'\", -3)");
    FakeResult({{"A", SQL_VARCHAR, 40}}, {{text.c_str()}});
    SQLHSTMT hstmt = OpenOnFirstRow();
    char buf[64];
    EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
    EXPECT_EQ(std::string(buf), text);
}

} // namespace
