/*
** trace_test.cpp: the call trace against the scripted Driver Manager.
**
** A whole host session with the trace on writes one well-formed line per
** export call, with the right results and SQLSTATEs, while the host still
** reads its diagnostic afterwards; no password reaches the file on either
** connection path; two threads append whole lines; and with the trace off
** (the variable set only after load) no file appears and the Driver
** Manager is asked nothing more. Built a second time as
** exports_trace_load_test, run with KZODB_TRACE set, for the trace started
** at load.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_platform.h"
#include "driver/od_context.h"
#include "exports/trace.h"
#include "fakedm/fakedm_util.h"

namespace {

/* One trace line: stamp, process.thread, export, arguments, result (an
   ODBC code with its name, a number, a pointer) and what follows it;
   OD_KZMS_Free returns nothing. */
const std::regex kLine(
    R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} \d+\.\d+ )"
    R"((?:(\w+)\((.*)\) = (0x[0-9a-f]+|-?\d+|null)( \((SQL_\w+)\))?(.*)|(OD_KZMS_Free)\(pList=\S+\)))"
    R"($)");

struct TraceLine {
    std::string text, name, args, result, code, rest;
};

std::string TempPath(const char *tag)
{
    return ::testing::TempDir() + "kzodb_trace_" + tag + ".trace";
}

/* The file's lines, each checked against kLine. */
std::vector<TraceLine> ReadTrace(const std::string &path)
{
    std::string content;
    EXPECT_TRUE(kztest::ReadWhole(path, &content)) << path;
    EXPECT_TRUE(content.empty() || content.back() == '\n');
    std::vector<TraceLine> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        TraceLine l;
        l.text = content.substr(pos, end - pos);
        std::smatch m;
        EXPECT_TRUE(std::regex_match(l.text, m, kLine)) << l.text;
        l.name = m[1].matched ? m[1].str() : m[7].str();
        l.args = m[2];
        l.result = m[3];
        l.code = m[5];
        l.rest = m[6];
        lines.push_back(l);
        pos = end + 1;
    }
    return lines;
}

#ifndef TRACE_TEST_AT_LOAD

int Count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

bool Exists(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f != nullptr)
        fclose(f);
    return f != nullptr;
}

OD_CONNECT_PARAMS Params(const char *pwd, unsigned short wPlain, short nKind)
{
    OD_CONNECT_PARAMS p;
    memset(&p, 0, sizeof p);
    strcpy(p.szDataSource, "kzfake");
    strcpy(p.szUser, "ann");
    strcpy(p.szPassword, pwd);
    p.wPlainConnect = wPlain;
    p.nConnectKind = nKind;
    return p;
}

void FreeList(char *psz)
{
    if (psz == nullptr)
        return;
    void *h = kztest::BlockHandle(psz);
    kztest::BlockUnlock(h);
    kztest::BlockFree(h);
}

/* A memo parameter array as the host lays it out: the count, then the
   addresses, unaligned. */
struct MemoArray {
    unsigned char ab[2 + 2 * sizeof(void *)];
    const OD_MEMOPARAMS *Get() const { return reinterpret_cast<const OD_MEMOPARAMS *>(ab); }
};

MemoArray TwoMemos(const OD_MEMOVALUE *p0, const OD_MEMOVALUE *p1)
{
    MemoArray a;
    short n = 2;
    memcpy(a.ab, &n, 2);
    memcpy(a.ab + 2, &p0, sizeof p0);
    memcpy(a.ab + 2 + sizeof p0, &p1, sizeof p1);
    return a;
}

#endif

class TraceTest : public FakeDmTest {
protected:
    void SetUp() override
    {
        FakeDmTest::SetUp();
        path_ = TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
        remove(path_.c_str());
        FakeDM_SetInfo(SQL_DRIVER_NAME, "kzdrv.so");
        FakeDM_SetInfo(SQL_DBMS_NAME, "FakeDB");
        FakeDM_AddDataSource("kzfake", "scripted");
    }
    void TearDown() override
    {
        OD_TraceStop();
        remove(path_.c_str());
    }
    std::string path_;
};

#ifndef TRACE_TEST_AT_LOAD

TEST_F(TraceTest, SessionWritesOneLinePerCallWithResultsAndStates)
{
    ASSERT_EQ(OD_TraceStart(path_.c_str()), 1);
    int nHost = 0;
    EXPECT_EQ(KZ4InitInstance(0, &nHost), 1);
    OD_CONTEXT *pCtx = nullptr;
    int lError = 0;
    ASSERT_EQ(OD_bChargeODBC(&pCtx, &lError), 1);
    EXPECT_EQ(OD_GetEnv(pCtx), nullptr);
    FreeList(OD_pszListeBase(pCtx, "\n"));
    OD_CONNECT_PARAMS params = Params("s3cret", 0, 4);
    SQLHDBC hdbc = SQL_NULL_HDBC;
    ASSERT_EQ(OD_ConnecteODBC(pCtx, &params, &hdbc), SQL_SUCCESS);

    /* The placeholder exports on a text with a memo placeholder. */
    char szSql[256] = "INSERT INTO T (ID, PHOTO) VALUES (1, {KZMemoBinaire('PHOTO','Champ')})";
    KZMS *pList = OD_KZMS_Alloc();
    EXPECT_EQ(OD_KZMS_Scan(pList, szSql), 1);
    char szName[64];
    int nKind = -1;
    EXPECT_EQ(OD_KZMS_GetMemoInfo(pList, 0, szName, sizeof szName, &nKind), 1);
    char szCopy[256];
    strcpy(szCopy, szSql);
    EXPECT_EQ(OD_KZMS_ReplaceMemo(pList, szCopy, 0, "?", sizeof szCopy), 1);
    OD_KZMS_Free(pList);

    /* A memo statement: the text as given is traced, not the rewrite. */
    unsigned char abMemo[4 + 5] = {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    MemoArray memos = TwoMemos(reinterpret_cast<OD_MEMOVALUE *>(abMemo), nullptr);
    strcpy(szSql, "INSERT INTO T (A, B) VALUES ({KZMemoBinaire('a','Champ')}, "
                  "{KZMemoBinaire('b','Champ')})");
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    EXPECT_EQ(OD_ExecDirect(pCtx, hdbc, &hstmt, szSql, memos.Get()), SQL_SUCCESS);
    EXPECT_EQ(OD_LibRequete(pCtx, hstmt), SQL_SUCCESS);

    /* A failure: the trace reads its SQLSTATE, and the host still gets
       the record from OD_bInfoGene. */
    FakeDM_PushRet("SQLExecDirect", SQL_ERROR);
    FakeDM_PushDiag("42S02", 208, "no such table: nowhere");
    char szBad[] = "SELECT * FROM nowhere";
    EXPECT_EQ(OD_ExecDirect(pCtx, hdbc, &hstmt, szBad, nullptr), SQL_ERROR);
    char szState[6] = "", szMsg[512] = "";
    EXPECT_EQ(OD_bInfoGene(pCtx, hdbc, hstmt, szState, szMsg), 1);
    EXPECT_STREQ(szState, "42S02");
    EXPECT_STREQ(szMsg, "no such table: nowhere");
    EXPECT_EQ(FakeCallsOf("SQLGetDiagRec").size(), 1u);
    EXPECT_EQ(FakeCallsOf("SQLError").size(), 1u); /* OD_bInfoGene's own */
    EXPECT_EQ(OD_LibRequete(pCtx, hstmt), SQL_SUCCESS);

    /* A query, read with every result export. A text longer than the cut
       shows its head and its whole length. */
    std::string longName(300, 'x');
    FakeResult({{"ID", SQL_INTEGER, 10}, {"NAME", SQL_VARCHAR, 30}},
               {{"1", "ann\t\"q\""}, {"2", nullptr}, {"3", longName.c_str()}});
    char szQuery[] = "SELECT ID, NAME FROM T";
    EXPECT_EQ(OD_ExecDirect(pCtx, hdbc, &hstmt, szQuery, nullptr), SQL_SUCCESS);
    SQLSMALLINT nCols = 0;
    EXPECT_EQ(OD_NumResultCols(pCtx, hstmt, &nCols), SQL_SUCCESS);
    SQLSMALLINT nType = 0;
    EXPECT_EQ(OD_DescribeCol(pCtx, hstmt, 2, szName, sizeof szName, &nType), SQL_SUCCESS);
    int nDisplay = 0;
    EXPECT_EQ(OD_ColAttributes(pCtx, hstmt, 2, &nDisplay), SQL_SUCCESS);
    short bError = 0;
    static char szLine[32767];
    EXPECT_EQ(OD_Fetch(pCtx, hstmt, &bError), SQL_SUCCESS);
    EXPECT_EQ(OD_ValLineComplete(pCtx, hstmt, "|", szLine, &bError, nCols), SQL_SUCCESS);
    EXPECT_EQ(OD_Fetch(pCtx, hstmt, &bError), SQL_SUCCESS);
    char szValue[32];
    EXPECT_EQ(OD_GetData(pCtx, hstmt, 1, szValue, sizeof szValue), SQL_SUCCESS);
    OD_HMEMO hMemo = nullptr;
    EXPECT_EQ(OD_GetLongData(pCtx, hstmt, 2, &hMemo), SQL_SUCCESS);
    EXPECT_EQ(hMemo, nullptr);
    EXPECT_EQ(OD_Fetch(pCtx, hstmt, &bError), SQL_SUCCESS);
    EXPECT_EQ(OD_ValLineComplete(pCtx, hstmt, "|", szLine, &bError, nCols), SQL_SUCCESS);
    EXPECT_EQ(OD_Fetch(pCtx, hstmt, &bError), SQL_NO_DATA_FOUND);
    EXPECT_EQ(OD_LibRequete(pCtx, hstmt), SQL_SUCCESS);

    /* A failure without a diagnostic record: no SQLSTATE to show. */
    EXPECT_EQ(OD_ExecDirectLock(pCtx, hdbc, &hstmt, "T", 1), SQL_ERROR);
    EXPECT_EQ(OD_LibRequete(pCtx, hstmt), SQL_SUCCESS);

    FreeList(OD_pszListeTable(pCtx, hdbc, 0, 0));
    char szTable[] = "T";
    char *pszColumns = nullptr;
    EXPECT_EQ(OD_GetColonnes(pCtx, hdbc, szTable, 0, &pszColumns, 0), SQL_SUCCESS);
    FreeList(pszColumns);
    FreeList(OD_pszTypeBase(pCtx, hdbc));
    EXPECT_EQ(OD_Transaction(pCtx, hdbc, OD_TRANS_BEGIN), SQL_SUCCESS);
    EXPECT_EQ(OD_Disconnect(pCtx, hdbc), SQL_SUCCESS);
    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 1);
    EXPECT_EQ(KZ4ExitInstance(), 1);
    OD_TraceStop();

    std::vector<TraceLine> lines = ReadTrace(path_);
    std::vector<std::string> names;
    for (const TraceLine &l : lines)
        names.push_back(l.name);
    const std::vector<std::string> expected = {"KZ4InitInstance",
                                               "OD_bChargeODBC",
                                               "OD_GetEnv",
                                               "OD_pszListeBase",
                                               "OD_ConnecteODBC",
                                               "OD_KZMS_Alloc",
                                               "OD_KZMS_Scan",
                                               "OD_KZMS_GetMemoInfo",
                                               "OD_KZMS_ReplaceMemo",
                                               "OD_KZMS_Free",
                                               "OD_ExecDirect",
                                               "OD_LibRequete",
                                               "OD_ExecDirect",
                                               "OD_bInfoGene",
                                               "OD_LibRequete",
                                               "OD_ExecDirect",
                                               "OD_NumResultCols",
                                               "OD_DescribeCol",
                                               "OD_ColAttributes",
                                               "OD_Fetch",
                                               "OD_ValLineComplete",
                                               "OD_Fetch",
                                               "OD_GetData",
                                               "OD_GetLongData",
                                               "OD_Fetch",
                                               "OD_ValLineComplete",
                                               "OD_Fetch",
                                               "OD_LibRequete",
                                               "OD_ExecDirectLock",
                                               "OD_LibRequete",
                                               "OD_pszListeTable",
                                               "OD_GetColonnes",
                                               "OD_pszTypeBase",
                                               "OD_Transaction",
                                               "OD_Disconnect",
                                               "OD_bDechargeODBC",
                                               "KZ4ExitInstance"};
    ASSERT_EQ(names, expected);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 28u);

    /* Lines by their place in the session, as the host made the calls. */
    const std::string cut = " -> szLine=\"3|" + std::string(198, 'x') + "\"...(302)";
    struct Case {
        size_t i;
        const char *result, *code, *argsHave, *restHave;
    };
    const Case cases[] = {
        {0, "1", "", "nUnused=0, pHostInstance=0x", ""},
        {1, "1", "", "ppCtx=0x", " -> *ppCtx=0x"},
        {2, "null", "", "pCtx=0x", ""},
        {3, "0x", "", "szSeparator=\"\\n\"(1)",
         "\"kzfake\"(6) nLastRet=100 (SQL_NO_DATA_FOUND)"},
        {4, "0", "SQL_SUCCESS",
         "pParams={szDataSource=\"kzfake\"(6), szUser=\"ann\"(3), szPassword=***, "
         "szDatabase=\"\"(0), wPlainConnect=0, nConnectKind=4}",
         " -> *phdbc=0x"},
        {6, "1", "",
         "szSql=\"INSERT INTO T (ID, PHOTO) VALUES (1, {KZMemoBinaire('PHOTO','Champ')})\"(70)",
         ""},
        {7, "1", "", "nIndex=0", " -> pszBuf=\"PHOTO\"(5), *pnKind=1"},
        {10, "0", "SQL_SUCCESS",
         "szSql=\"INSERT INTO T (A, B) VALUES ({KZMemoBinaire('a','Champ')}, "
         "{KZMemoBinaire('b','Champ')})\"(88), pMemoParams={nCount=2: 5, null}",
         " -> *phstmt=0x"},
        {12, "-1", "SQL_ERROR", "szSql=\"SELECT * FROM nowhere\"(21), pMemoParams=null",
         " sqlstate=42S02 -> *phstmt=0x"},
        {13, "1", "", "hstmt=0x",
         " -> szSqlState=\"42S02\"(5), szErrorMsg=\"no such table: nowhere\"(22)"},
        {16, "0", "SQL_SUCCESS", "pccol=0x", " -> *pccol=2"},
        {17, "0", "SQL_SUCCESS", "icol=2", " -> szColName=\"NAME\"(4), *pfSqlType=12"},
        {18, "0", "SQL_SUCCESS", "icol=2", " -> *pfDesc=30"},
        {20, "0", "SQL_SUCCESS", "szSeparator=\"|\"(1)",
         " -> szLine=\"1|ann\\t\\\"q\\\"\"(9), *pbError=0"},
        {22, "0", "SQL_SUCCESS", "icol=1", " -> szValue=\"2\"(1)"},
        {23, "0", "SQL_SUCCESS", "icol=2", " -> *phMemo=null"},
        {25, "0", "SQL_SUCCESS", "", cut.c_str()},
        {26, "100", "SQL_NO_DATA_FOUND", "", ""},
        {28, "-1", "SQL_ERROR", "szSql=\"T\"(1), bLockTable=1", " -> *phstmt=0x"},
        {31, "0", "SQL_SUCCESS", "szTable=\"T\"(1), bFormatted=0", " -> *ppszList=0x"},
        {33, "0", "SQL_SUCCESS", "nType=1 (BEGIN)", ""},
        {34, "0", "SQL_SUCCESS", "hdbc=0x", ""},
        {35, "1", "", "*ppCtx=0x", ""},
    };
    for (const Case &c : cases) {
        ASSERT_LT(c.i, lines.size());
        SCOPED_TRACE(lines[c.i].text);
        EXPECT_EQ(lines[c.i].result.compare(0, strlen(c.result), c.result), 0);
        EXPECT_EQ(lines[c.i].code, c.code);
        EXPECT_NE(lines[c.i].args.find(c.argsHave), std::string::npos);
        EXPECT_NE(lines[c.i].rest.find(c.restHave), std::string::npos);
    }
    /* Only the failure with a record shows an SQLSTATE. */
    for (size_t i = 0; i < lines.size(); i++)
        EXPECT_EQ(lines[i].rest.find("sqlstate=") != std::string::npos, i == 12)
            << lines[i].text;
}

/* No password reaches the file: the record's field is masked on both
   connection paths, and a password in a message the host reads back (a
   driver echoing its connection string) is masked too, after "PWD=",
   "; PWD=" and "pwd=" alike, on both paths. */
TEST_F(TraceTest, PasswordNeverReachesTheFile)
{
    struct Case {
        const char *what;
        unsigned short wPlain;
        short nKind;
    };
    const Case cases[] = {{"connection string", 0, 4},
                          {"plain", 1, 4},
                          {"plain by kind", 0, 1}};
    ASSERT_EQ(OD_TraceStart(path_.c_str()), 1);
    OD_CONTEXT *pCtx = nullptr;
    int lError = 0;
    ASSERT_EQ(OD_bChargeODBC(&pCtx, &lError), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDM_ClearCalls();
        OD_CONNECT_PARAMS params = Params("Pa55;{word}", c.wPlain, c.nKind);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(pCtx, &params, &hdbc), SQL_SUCCESS);
        /* The fake saw the password: it was there to be leaked. */
        std::string calls;
        for (const std::string &s : FakeCalls())
            calls += s;
        EXPECT_NE(calls.find("Pa55"), std::string::npos);
        EXPECT_EQ(OD_Disconnect(pCtx, hdbc), SQL_SUCCESS);
    }
    /* A failing connection string whose message repeats it, with the
       password also after "; PWD=" (a blank before it) and after a
       lower-case "pwd=", as drivers print them. */
    const char *const kEcho =
        "bad: DSN=kzfake;UID=ann;PWD={Pa55;{word}}};X=1; PWD=Pa55;Y=2;pwd=Pa55";
    OD_CONNECT_PARAMS params = Params("Pa55;{word}", 0, 4);
    FakeDM_PushRet("SQLDriverConnect", SQL_ERROR);
    FakeDM_PushDiag("08001", 1, kEcho);
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(pCtx, &params, &hdbc), SQL_ERROR);
    char szState[6], szMsg[512];
    EXPECT_EQ(OD_bInfoGene(pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg), 1);
    EXPECT_STREQ(szMsg, kEcho); /* the host gets it whole */
    EXPECT_EQ(OD_Disconnect(pCtx, hdbc), SQL_SUCCESS);

    /* Each form alone, in the message of a failure on each path: the
       connection string's record is the one the driver kept, the plain
       connect's is read from the Driver Manager. */
    const char *const kForms[] = {"DSN=kzfake;UID=ann; PWD=Pa55",
                                  "dsn=kzfake;uid=ann;pwd=Pa55"};
    for (unsigned short wPlain : {0, 1}) {
        for (const char *pszForm : kForms) {
            SCOPED_TRACE(std::string(pszForm) + (wPlain ? ", plain" : ", connection string"));
            OD_CONNECT_PARAMS p = Params("Pa55", wPlain, 4);
            FakeDM_PushRet(wPlain ? "SQLConnect" : "SQLDriverConnect", SQL_ERROR);
            FakeDM_PushDiag("28000", 1, pszForm);
            EXPECT_EQ(OD_ConnecteODBC(pCtx, &p, &hdbc), SQL_ERROR);
            EXPECT_EQ(OD_bInfoGene(pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg), 1);
            EXPECT_STREQ(szMsg, pszForm);
            EXPECT_EQ(OD_Disconnect(pCtx, hdbc), SQL_SUCCESS);
        }
    }
    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 1);
    OD_TraceStop();

    std::string content;
    ASSERT_TRUE(kztest::ReadWhole(path_, &content));
    EXPECT_EQ(content.find("Pa55"), std::string::npos) << content;
    EXPECT_EQ(content.find("{word}"), std::string::npos) << content;
    std::vector<TraceLine> lines = ReadTrace(path_);
    int nMasked = 0;
    for (const TraceLine &l : lines)
        nMasked += l.args.find("szPassword=***") != std::string::npos;
    EXPECT_EQ(nMasked, 8);
    /* The failed connect's state comes from the record the driver kept. */
    EXPECT_NE(content.find("= -1 (SQL_ERROR) sqlstate=08001 -> *phdbc=0x"), std::string::npos);
    EXPECT_NE(content.find(
                  "szErrorMsg=\"bad: DSN=kzfake;UID=ann;PWD=***;X=1; PWD=***;Y=2;pwd=***\"(" +
                  std::to_string(strlen(kEcho)) + ")"),
              std::string::npos)
        << content;
    EXPECT_EQ(Count(content, "szErrorMsg=\"DSN=kzfake;UID=ann; PWD=***\"(28)"), 2) << content;
    EXPECT_EQ(Count(content, "szErrorMsg=\"dsn=kzfake;uid=ann;pwd=***\"(27)"), 2) << content;
}

/* A statement that could not be allocated was never made: the host's
   variable keeps what it held (here a statement already dropped), and the
   trace asks the connection for the failure's SQLSTATE, never that stale
   handle. */
TEST_F(TraceTest, FailedAllocationAsksTheConnectionNotTheStaleHandle)
{
    ASSERT_EQ(OD_TraceStart(path_.c_str()), 1);
    OD_CONTEXT *pCtx = nullptr;
    int lError = 0;
    ASSERT_EQ(OD_bChargeODBC(&pCtx, &lError), 1);
    OD_CONNECT_PARAMS params = Params("pw", 1, 4);
    SQLHDBC hdbc = SQL_NULL_HDBC;
    ASSERT_EQ(OD_ConnecteODBC(pCtx, &params, &hdbc), SQL_SUCCESS);
    char szSql[] = "SELECT 1";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    ASSERT_EQ(OD_ExecDirect(pCtx, hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
    ASSERT_EQ(OD_LibRequete(pCtx, hstmt), SQL_SUCCESS);
    const SQLHSTMT hDropped = hstmt;

    struct Case {
        const char *what;
        std::function<SQLRETURN(SQLHSTMT *)> run;
    };
    const Case cases[] = {
        {"OD_ExecDirect",
         [&](SQLHSTMT *ph) { return OD_ExecDirect(pCtx, hdbc, ph, szSql, nullptr); }},
        {"OD_ExecDirectLock",
         [&](SQLHSTMT *ph) { return OD_ExecDirectLock(pCtx, hdbc, ph, "T", 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeDM_ClearCalls();
        FakeDM_PushRet("SQLAllocStmt", SQL_ERROR);
        FakeDM_PushDiag("HY001", 0, "no memory for a statement");
        EXPECT_EQ(c.run(&hstmt), SQL_ERROR);
        EXPECT_EQ(hstmt, hDropped);
        std::vector<std::string> asked = FakeCallsOf("SQLGetDiagRec");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].rfind("SQLGetDiagRec(2, dbc1, 1, ", 0), 0u) << asked[0];
    }
    EXPECT_EQ(OD_Disconnect(pCtx, hdbc), SQL_SUCCESS);
    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 1);
    OD_TraceStop();
    std::vector<TraceLine> lines = ReadTrace(path_);
    int nFailed = 0;
    for (const TraceLine &l : lines) {
        if (l.name != "OD_ExecDirect" && l.name != "OD_ExecDirectLock")
            continue;
        if (l.code != "SQL_ERROR")
            continue;
        nFailed++;
        EXPECT_NE(l.rest.find(" sqlstate=HY001"), std::string::npos) << l.text;
        EXPECT_EQ(l.rest.find("*phstmt"), std::string::npos) << l.text; /* nothing handed out */
    }
    EXPECT_EQ(nFailed, 2);
}

/* Two threads calling at once: every line is whole and belongs to one of
   them. The placeholder exports need no Driver Manager, so the
   single-threaded fake stays out of it. */
TEST_F(TraceTest, TwoThreadsAppendWholeLines)
{
    ASSERT_EQ(OD_TraceStart(path_.c_str()), 1);
    const int kCalls = 2000;
    auto run = [](char ch) {
        std::string sql(150, ch);
        KZMS *pList = OD_KZMS_Alloc();
        for (int i = 0; i < kCalls; i++)
            OD_KZMS_Scan(pList, sql.c_str());
        OD_KZMS_Free(pList);
    };
    std::thread a(run, 'a'), b(run, 'b');
    a.join();
    b.join();
    OD_TraceStop();

    std::vector<TraceLine> lines = ReadTrace(path_);
    ASSERT_EQ(lines.size(), 2u * (kCalls + 2));
    const std::string as(150, 'a'), bs(150, 'b');
    int nA = 0, nB = 0;
    for (const TraceLine &l : lines) {
        if (l.name != "OD_KZMS_Scan")
            continue;
        bool bA = l.args.find("szSql=\"" + as + "\"(150)") != std::string::npos;
        bool bB = l.args.find("szSql=\"" + bs + "\"(150)") != std::string::npos;
        EXPECT_TRUE(bA != bB) << l.text;
        nA += bA;
        nB += bB;
    }
    EXPECT_EQ(nA, kCalls);
    EXPECT_EQ(nB, kCalls);
}

/* Off: the variable is read at load only, so setting it later opens
   nothing, and a failure costs no extra Driver Manager call. */
TEST_F(TraceTest, OffCreatesNoFileAndAsksNothingMore)
{
    ASSERT_EQ(getenv("KZODB_TRACE"), nullptr) << "run this program without KZODB_TRACE";
#ifdef _WIN32
    _putenv_s("KZODB_TRACE", path_.c_str());
#else
    setenv("KZODB_TRACE", path_.c_str(), 1);
#endif
    OD_CONTEXT *pCtx = nullptr;
    int lError = 0;
    ASSERT_EQ(OD_bChargeODBC(&pCtx, &lError), 1);
    OD_CONNECT_PARAMS params = Params("pw", 0, 4);
    SQLHDBC hdbc = SQL_NULL_HDBC;
    ASSERT_EQ(OD_ConnecteODBC(pCtx, &params, &hdbc), SQL_SUCCESS);
    FakeDM_PushRet("SQLExecDirect", SQL_ERROR);
    FakeDM_PushDiag("42S02", 208, "no such table");
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    char szBad[] = "SELECT * FROM nowhere";
    EXPECT_EQ(OD_ExecDirect(pCtx, hdbc, &hstmt, szBad, nullptr), SQL_ERROR);
    EXPECT_EQ(OD_LibRequete(pCtx, hstmt), SQL_SUCCESS);
    EXPECT_EQ(OD_Disconnect(pCtx, hdbc), SQL_SUCCESS);
    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 1);
#ifdef _WIN32
    _putenv_s("KZODB_TRACE", "");
#else
    unsetenv("KZODB_TRACE");
#endif
    EXPECT_FALSE(Exists(path_));
    EXPECT_TRUE(FakeCallsOf("SQLGetDiagRec").empty());
    /* A path that cannot be opened leaves the trace off. */
    EXPECT_EQ(OD_TraceStart((path_ + ".d/none/x").c_str()), 0);
    EXPECT_EQ(OD_TraceStart(""), 0);
}

#else /* TRACE_TEST_AT_LOAD */

/* The program runs with KZODB_TRACE naming a file: the trace is on from
   the first call, with no start of the test's own. */
TEST_F(TraceTest, VariableAtLoadTurnsTheTraceOn)
{
    const char *pszPath = getenv("KZODB_TRACE");
    ASSERT_NE(pszPath, nullptr);
    size_t nBefore = ReadTrace(pszPath).size();
    EXPECT_EQ(KZ4InitInstance(7, nullptr), 1);
    OD_CONTEXT *pCtx = nullptr;
    int lError = 0;
    ASSERT_EQ(OD_bChargeODBC(&pCtx, &lError), 1);
    const bool bBound = pCtx->pfnSQLGetDiagRec != nullptr; /* packed: read by value */
    EXPECT_TRUE(bBound);
    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 1);
    std::vector<TraceLine> lines = ReadTrace(pszPath);
    ASSERT_EQ(lines.size(), nBefore + 3);
    EXPECT_EQ(lines[nBefore].name, "KZ4InitInstance");
    EXPECT_NE(lines[nBefore].args.find("nUnused=7, pHostInstance=null"), std::string::npos);
    EXPECT_EQ(lines[nBefore + 2].name, "OD_bDechargeODBC");
}

#endif

} // namespace
