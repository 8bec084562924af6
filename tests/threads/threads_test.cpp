/*
** threads_test.cpp: eight host sessions at once, one per thread, each with
** a context and a connection of its own, through the real Driver Manager.
**
** The driver has no lock of its own and the host serialises its calls on
** one context, so what may be shared between threads is only what lives
** outside a context: the block service, the placeholder scanner, the
** settings files read on every lock statement, the Driver Manager itself.
** Each thread runs statements, the host's placeholder scan, memos in and
** out, rows as text, lock statements in the three dialects
** (the context's DBMS family set per statement, as a connection to such a
** server would set it) and the four catalog lists, over and over, and
** checks every result. Built with KZODB_TSAN, ThreadSanitizer watches the
** driver and the block service; the races of unixODBC and of the ODBC
** drivers themselves are suppressed by library name in
** tests/suppressions/tsan.supp.
**
** Every lock text is checked twice: as OD_BuildLockSql builds it, and as
** the server takes it. The SQL Server forms are written so that the
** server runs them and answers with what the driver built (the hint is a
** column, the replaced " where " lies inside a literal that comes back as
** a value); the Oracle forms run as such on PostgreSQL and fail on SQLite
** with a message that names where the lock syntax begins.
*/
#include <dlfcn.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/od_context.h"
#include "kzgmem.h"
#include "realstack/realstack.h"
#include "statement/statement.h"

namespace {

const int kThreads = 8;
const int kRounds = 25;

/* One thread's failures, reported by the main thread after the join. */
struct Outcome {
    std::vector<std::string> failures;
    long nOperations = 0;
};

#define TH_CHECK(out, cond, what) \
    do { \
        (out).nOperations++; \
        if (!(cond)) { \
            (out).failures.push_back(std::string(__FILE__ ":") + std::to_string(__LINE__) + \
                                     ": " + (what)); \
            return false; \
        } \
    } while (0)

bool Ok(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

void FreeList(char *pszList)
{
    KZ_HGLOBAL h = KzGlobalHandle(pszList);
    KzGlobalUnlock(h);
    KzGlobalFree(h);
}

class Session {
public:
    Session(int nThread, bool bPg, Outcome &out)
        : m_nThread(nThread), m_bPg(bPg), m_out(out), m_table("kzthr" + std::to_string(nThread))
    {
    }

    bool Run()
    {
        int lError = 0;
        TH_CHECK(m_out, OD_bChargeODBC(&m_pCtx, &lError) == 1, "load");
        bool bOk = Connect() && Prepare();
        for (int j = 0; bOk && j < kRounds; j++)
            bOk = Round(j);
        if (m_hdbc != SQL_NULL_HDBC) {
            if (bOk)
                bOk = Exec("DROP TABLE " + m_table);
            SQLRETURN rc = OD_Disconnect(m_pCtx, m_hdbc);
            if (bOk)
                TH_CHECK(m_out, rc == SQL_SUCCESS, "disconnect");
        }
        TH_CHECK(m_out, OD_bDechargeODBC(&m_pCtx) == 1 && m_pCtx == nullptr, "unload");
        return bOk;
    }

private:
    bool Connect()
    {
        OD_CONNECT_PARAMS params =
            m_bPg ? kztest::PgConnectParams()
                  : kztest::ConnectParams(kztest::kSqliteDsn, "", "",
                                          kztest::Dir() + "/" + m_table + ".db");
        TH_CHECK(m_out, Ok(OD_ConnecteODBC(m_pCtx, &params, &m_hdbc)), "connect");
        TH_CHECK(m_out, m_pCtx->nServerKind == OD_SERVER_OTHER, "server kind");
        return true;
    }

    /* A statement that must succeed, dropped at once. */
    bool Exec(const std::string &sql, const OD_MEMOPARAMS *pMemo = nullptr)
    {
        std::vector<char> buf(sql.begin(), sql.end());
        buf.push_back('\0');
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        SQLRETURN rc = OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, buf.data(), pMemo);
        SQLRETURN rcDrop = OD_LibRequete(m_pCtx, hstmt);
        TH_CHECK(m_out, Ok(rc), "exec " + sql + ": " + Diagnostic(SQL_NULL_HSTMT));
        TH_CHECK(m_out, rcDrop == SQL_SUCCESS, "drop after " + sql);
        return true;
    }

    std::string Diagnostic(SQLHSTMT hstmt)
    {
        char szState[6] = "", szMsg[512] = "";
        if (!OD_bInfoGene(m_pCtx, m_hdbc, hstmt, szState, szMsg))
            return "(no diagnostic)";
        return std::string(szState) + " " + szMsg;
    }

    bool Prepare()
    {
        std::string memoType = m_bPg ? "bytea" : "blob";
        std::string jsonType = m_bPg ? "json" : "varchar(40)";
        if (!Exec("DROP TABLE IF EXISTS " + m_table))
            return false;
        return Exec("CREATE TABLE " + m_table + " (id INTEGER, kzhint " + jsonType + ", memo " +
                    memoType + ")");
    }

    /* The rows of a statement read with OD_ValLineComplete, "|" between
       fields, "\n" after each row; the statement is dropped. */
    bool Rows(SQLHSTMT hstmt, std::string *pRows)
    {
        pRows->clear();
        for (;;) {
            short bError = 1;
            SQLRETURN rc = OD_Fetch(m_pCtx, hstmt, &bError);
            if (rc == SQL_NO_DATA_FOUND)
                break;
            TH_CHECK(m_out, Ok(rc) && bError == 0, "fetch");
            bError = 1;
            rc = OD_ValLineComplete(m_pCtx, hstmt, "|", m_szLine, &bError, 0);
            TH_CHECK(m_out, Ok(rc) && bError == 0, "row as text");
            *pRows += std::string(m_szLine) + "\n";
        }
        TH_CHECK(m_out, OD_LibRequete(m_pCtx, hstmt) == SQL_SUCCESS, "drop");
        return true;
    }

    bool Query(const std::string &sql, std::string *pRows)
    {
        std::vector<char> buf(sql.begin(), sql.end());
        buf.push_back('\0');
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        SQLRETURN rc = OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, buf.data(), nullptr);
        TH_CHECK(m_out, rc == SQL_SUCCESS, "query " + sql + ": " + Diagnostic(hstmt));
        return Rows(hstmt, pRows);
    }

    /* Builds the lock text for the given family, compares it with what it
       must be, and executes it through OD_ExecDirectLock with the context
       set to that family. */
    bool Lock(short nKind, const std::string &sql, short bTable, const std::string &expected,
              SQLRETURN *pRc, SQLHSTMT *phstmt)
    {
        std::vector<char> built(sql.size() + 129, '#');
        OD_BuildLockSql(built.data(), sql.c_str(), bTable, nKind);
        TH_CHECK(m_out, expected == built.data(),
                 "built \"" + std::string(built.data()) + "\", not \"" + expected + "\"");
        m_pCtx->nServerKind = nKind;
        *phstmt = SQL_NULL_HSTMT;
        *pRc = OD_ExecDirectLock(m_pCtx, m_hdbc, phstmt, sql.c_str(), bTable);
        m_pCtx->nServerKind = OD_SERVER_OTHER;
        TH_CHECK(m_out, *phstmt != SQL_NULL_HSTMT, "lock statement handle");
        return true;
    }

    bool LockFails(short nKind, const std::string &sql, short bTable,
                   const std::string &expected, const char *pszMessage)
    {
        SQLRETURN rc;
        SQLHSTMT hstmt;
        if (!Lock(nKind, sql, bTable, expected, &rc, &hstmt))
            return false;
        std::string diag = Diagnostic(hstmt);
        OD_LibRequete(m_pCtx, hstmt);
        TH_CHECK(m_out, rc == SQL_ERROR, "lock " + expected + " did not fail");
        TH_CHECK(m_out, diag.find(pszMessage) != std::string::npos,
                 "lock " + expected + ": " + diag);
        return true;
    }

    bool LockRows(short nKind, const std::string &sql, short bTable,
                  const std::string &expected, const std::string &rows)
    {
        SQLRETURN rc;
        SQLHSTMT hstmt;
        if (!Lock(nKind, sql, bTable, expected, &rc, &hstmt))
            return false;
        TH_CHECK(m_out, rc == SQL_SUCCESS, "lock " + expected + ": " + Diagnostic(hstmt));
        std::string got;
        if (!Rows(hstmt, &got))
            return false;
        TH_CHECK(m_out, got == rows, "lock " + expected + " gave \"" + got + "\"");
        return true;
    }

    bool Locks(int j)
    {
        const std::string id = std::to_string(j);
        const std::string select = "SELECT id FROM " + m_table + " WHERE id = " + id;

        /* Oracle, with MODELOCK and NOWAIT from KZORAINS.INI. */
        const std::string tableLock = "LOCK TABLE " + m_table + " IN ROW EXCLUSIVE MODE NOWAIT";
        const std::string rowLock = select + " FOR UPDATE NOWAIT";
        if (m_bPg) {
            TH_CHECK(m_out, OD_Transaction(m_pCtx, m_hdbc, OD_TRANS_BEGIN) == SQL_SUCCESS,
                     "begin");
            SQLRETURN rc;
            SQLHSTMT hstmt;
            if (!Lock(OD_SERVER_ORACLE, m_table, 1, tableLock, &rc, &hstmt))
                return false;
            TH_CHECK(m_out, rc == SQL_SUCCESS, "table lock: " + Diagnostic(hstmt));
            TH_CHECK(m_out, OD_LibRequete(m_pCtx, hstmt) == SQL_SUCCESS, "drop");
            if (!LockRows(OD_SERVER_ORACLE, select, 0, rowLock, id + "\n"))
                return false;
            TH_CHECK(m_out, OD_Transaction(m_pCtx, m_hdbc, OD_TRANS_COMMIT) == SQL_SUCCESS,
                     "commit");
        } else {
            if (!LockFails(OD_SERVER_ORACLE, m_table, 1, tableLock, "near \"LOCK\"") ||
                !LockFails(OD_SERVER_ORACLE, select, 0, rowLock, "near \"FOR\""))
                return false;
        }

        /* SQL Server, with the hint "kzhint" from KZSQSINS.INI: the table
           lock becomes a join with the JSON array in the column of that
           name (two elements a row), the row lock's replacement comes back
           as the literal it was made in. */
        const std::string fn = m_bPg ? "json_array_elements" : "json_each";
        SQLRETURN rc;
        SQLHSTMT hstmt;
        if (!Lock(OD_SERVER_SQLSERVER, m_table + ", " + fn, 1,
                  "select * from " + m_table + ", " + fn + "  (kzhint)", &rc, &hstmt))
            return false;
        TH_CHECK(m_out, rc == SQL_SUCCESS, "hint table lock: " + Diagnostic(hstmt));
        std::string got;
        if (!Rows(hstmt, &got))
            return false;
        const long nRows = (long)std::count(got.begin(), got.end(), '\n');
        TH_CHECK(m_out, nRows == 2 * (j + 1),
                 "hint table lock gave " + std::to_string(nRows) + " rows");
        const std::string literal = "SELECT 'a where b' AS w, id FROM " + m_table +
                                    " WHERE id = " + id;
        if (!LockRows(OD_SERVER_SQLSERVER, literal, 0,
                      "SELECT 'a (kzhint) where b' AS w, id FROM " + m_table +
                          " WHERE id = " + id,
                      "a (kzhint) where b|" + id + "\n"))
            return false;
        /* No " where ": the hint follows as it stands, an alias here. */
        if (!LockRows(OD_SERVER_SQLSERVER, "SELECT kzhint.id FROM " + m_table, 0,
                      "SELECT kzhint.id FROM " + m_table + " kzhint", IdRows(j)))
            return false;

        /* Any other family: the empty text, answered as the server answers
           an empty statement of OD_ExecDirect. */
        if (!Lock(OD_SERVER_OTHER, m_table, 1, "", &rc, &hstmt))
            return false;
        OD_LibRequete(m_pCtx, hstmt);
        char szEmpty[1] = "";
        SQLHSTMT hEmpty = SQL_NULL_HSTMT;
        SQLRETURN rcEmpty = OD_ExecDirect(m_pCtx, m_hdbc, &hEmpty, szEmpty, nullptr);
        OD_LibRequete(m_pCtx, hEmpty);
        TH_CHECK(m_out, rc == rcEmpty,
                 "empty lock " + std::to_string(rc) + ", empty statement " +
                     std::to_string(rcEmpty));
        return true;
    }

    static std::string IdRows(int j)
    {
        std::string rows;
        for (int k = 0; k <= j; k++)
            rows += std::to_string(k) + "\n";
        return rows;
    }

    std::vector<unsigned char> MemoBytes(int j) const
    {
        std::vector<unsigned char> bytes(3000 + (size_t)j * 997);
        for (size_t k = 0; k < bytes.size(); k++)
            bytes[k] = (unsigned char)(k * 31 + (size_t)m_nThread * 7 + (size_t)j);
        return bytes;
    }

    bool Memo(int j)
    {
        std::vector<unsigned char> bytes = MemoBytes(j);
        std::vector<unsigned char> value(4 + bytes.size());
        unsigned int dwLength = (unsigned int)bytes.size();
        memcpy(value.data(), &dwLength, 4);
        memcpy(value.data() + 4, bytes.data(), bytes.size());
        OD_MEMOPARAMS params;
        params.nCount = 1;
        params.apMemo[0] = reinterpret_cast<const OD_MEMOVALUE *>(value.data());
        const std::string insert = "INSERT INTO " + m_table + " (id, kzhint, memo) VALUES (" +
                                   std::to_string(j) +
                                   ", '[1,2]', {KZMemoBinaire('MEMO','Champ')})";
        /* The host's own look at the placeholder first, as a host does
           before it fills the memo array. */
        KZMS *pList = OD_KZMS_Alloc();
        TH_CHECK(m_out, pList != nullptr, "placeholder list");
        char szName[64] = "";
        int nKind = -1;
        int nFound = OD_KZMS_Scan(pList, insert.c_str());
        int bInfo = OD_KZMS_GetMemoInfo(pList, 0, szName, sizeof szName, &nKind);
        OD_KZMS_Free(pList);
        TH_CHECK(m_out,
                 nFound == 1 && bInfo == 1 && strcmp(szName, "MEMO") == 0 &&
                     nKind == KZMS_BINARY_FIELD,
                 "placeholder scan");
        if (!Exec(insert, &params))
            return false;

        std::string sql = "SELECT memo FROM " + m_table + " WHERE id = " + std::to_string(j);
        std::vector<char> buf(sql.begin(), sql.end());
        buf.push_back('\0');
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        TH_CHECK(m_out,
                 OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, buf.data(), nullptr) == SQL_SUCCESS,
                 "memo query");
        short bError = 1;
        SQLRETURN rcFetch = OD_Fetch(m_pCtx, hstmt, &bError);
        OD_HMEMO hMemo = nullptr;
        SQLRETURN rc = OD_GetLongData(m_pCtx, hstmt, 1, &hMemo);
        OD_LibRequete(m_pCtx, hstmt);
        TH_CHECK(m_out, rcFetch == SQL_SUCCESS && rc == SQL_SUCCESS && hMemo != nullptr,
                 "long value");
        const unsigned char *p = static_cast<const unsigned char *>(KzGlobalLock(hMemo));
        OD_MEMOHEADER hdr;
        memcpy(&hdr, p, sizeof hdr);
        bool bSame = memcmp(hdr.achTag, "BI5", 3) == 0 && hdr.lDataLen == bytes.size() &&
                     memcmp(p + hdr.wHeaderLen, bytes.data(), bytes.size()) == 0;
        KzGlobalUnlock(hMemo);
        TH_CHECK(m_out, KzGlobalFree(hMemo) == nullptr, "memo block free");
        TH_CHECK(m_out, bSame, "memo block content");
        return true;
    }

    bool Lists()
    {
        char *pszTables = OD_pszListeTable(m_pCtx, m_hdbc, 0, 0);
        TH_CHECK(m_out, pszTables != nullptr, "table list");
        bool bFound = strstr(pszTables, m_table.c_str()) != nullptr;
        FreeList(pszTables);
        TH_CHECK(m_out, bFound && m_pCtx->nLastRet == SQL_SUCCESS, "own table listed");

        std::vector<char> table(m_table.begin(), m_table.end());
        table.push_back('\0');
        char *pszColumns = nullptr;
        SQLRETURN rc = OD_GetColonnes(m_pCtx, m_hdbc, table.data(), 0, &pszColumns, 0);
        TH_CHECK(m_out, rc == SQL_SUCCESS && pszColumns != nullptr, "column list");
        std::string columns = pszColumns;
        FreeList(pszColumns);
        TH_CHECK(m_out, columns == "id\r\nkzhint\r\nmemo", "columns \"" + columns + "\"");

        char *pszTypes = OD_pszTypeBase(m_pCtx, m_hdbc);
        TH_CHECK(m_out, pszTypes != nullptr && KzGlobalHandle(pszTypes) != nullptr,
                 "type list");
        bFound = strstr(pszTypes, "\r\n") != nullptr;
        FreeList(pszTypes);
        TH_CHECK(m_out, bFound, "type rows");

        char *pszSources = OD_pszListeBase(m_pCtx, "\n");
        TH_CHECK(m_out, pszSources != nullptr, "data source list");
        bFound = strstr(pszSources, kztest::kSqliteDsn) != nullptr;
        FreeList(pszSources);
        TH_CHECK(m_out, bFound, "data sources");
        return true;
    }

    bool Round(int j)
    {
        std::string rows;
        if (!Memo(j) ||
            !Query("SELECT id, kzhint FROM " + m_table + " WHERE id = " + std::to_string(j),
                   &rows))
            return false;
        TH_CHECK(m_out, rows == std::to_string(j) + "|[1,2]\n", "row \"" + rows + "\"");
        return Locks(j) && Lists();
    }

    int m_nThread;
    bool m_bPg;
    Outcome &m_out;
    std::string m_table;
    OD_CONTEXT *m_pCtx = nullptr;
    SQLHDBC m_hdbc = SQL_NULL_HDBC;
    char m_szLine[32768];
};

/* ThreadSanitizer's suppressions by library (tsan.supp) hold only while
   the library stays mapped: the Driver Manager and the drivers named in
   the fixture's odbcinst.ini are kept loaded for the whole program. */
void PinOdbcLibraries()
{
#if defined(__SANITIZE_THREAD__)
    std::vector<std::string> libs = {"libodbc.so.2", "libodbcinst.so.2"};
    std::ifstream inst(kztest::Dir() + "/odbcinst.ini");
    std::string line;
    while (std::getline(inst, line))
        if (line.rfind("Driver = ", 0) == 0)
            libs.push_back(line.substr(9));
    for (const std::string &lib : libs)
        dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
#endif
}

class ThreadsTest : public kztest::RealStackTest {
protected:
    void SetUp() override
    {
        RealStackTest::SetUp();
        PinOdbcLibraries();
        kztest::WriteSettingsFile("KZORAINS.INI",
                                  "[OPTIONS]\nMODELOCK=ROW EXCLUSIVE\nNOWAIT=Y\n");
        kztest::WriteSettingsFile("KZSQSINS.INI", "[OPTIONS]\nMODELOCK=kzhint\n");
    }

    void TearDown() override
    {
        kztest::RemoveSettingsFile("KZORAINS.INI");
        kztest::RemoveSettingsFile("KZSQSINS.INI");
    }

    /* Thread i runs on PostgreSQL when bPg(i) says so. */
    void RunThreads(bool (*pfnPg)(int))
    {
        size_t nBlocks = KzGlobalBlockCount();
        std::vector<Outcome> outcomes(kThreads);
        std::vector<std::thread> threads;
        std::atomic<int> nReady{0};
        for (int i = 0; i < kThreads; i++) {
            threads.emplace_back([i, pfnPg, &outcomes, &nReady] {
                /* All start together, so that the sessions overlap. */
                nReady++;
                while (nReady.load() < kThreads)
                    std::this_thread::yield();
                Session(i, pfnPg(i), outcomes[i]).Run();
            });
        }
        long nOperations = 0;
        for (int i = 0; i < kThreads; i++) {
            threads[i].join();
            nOperations += outcomes[i].nOperations;
            for (const std::string &f : outcomes[i].failures)
                ADD_FAILURE() << "thread " << i << ": " << f;
        }
        EXPECT_EQ(KzGlobalBlockCount(), nBlocks) << "blocks left alive";
        printf("%d threads, %d rounds each, %ld checked operations\n", kThreads, kRounds,
               nOperations);
    }
};

TEST_F(ThreadsTest, EightSqliteSessionsAtOnce)
{
    RunThreads([](int) { return false; });
}

TEST_F(ThreadsTest, FourSqliteAndFourPostgresSessionsAtOnce)
{
    REALSTACK_REQUIRE(::kztest::Server::Postgres);
    RunThreads([](int i) { return i % 2 == 1; });
}

} // namespace
