/*
** lock_test.cpp: OD_ExecDirectLock against the scripted Driver Manager.
** The statement the library built is read back from the SQLExecDirect line
** of the call log; lock options files are written into the test's Windows
** directory.
*/
#include <string.h>
#ifndef _WIN32
#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/blockfault.h"
#include "common/fake_context.h"
#include "statement/statement.h"

using kztest::WriteSettingsFile;
using ::testing::ElementsAre;

namespace {

const char *const kOracle = "Oracle";
const char *const kSqlServer = "Microsoft SQL Server";

class LockTest : public kztest::LoadedTest {
protected:
    /* Runs the export and returns the text it executed; the handle must
       have been handed back and the code stored. */
    std::string Lock(const char *pszSql, short bLockTable, SQLRETURN rcExpected = SQL_SUCCESS)
    {
        FakeDM_ClearCalls();
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        SQLRETURN rc = OD_ExecDirectLock(m_pCtx, m_hdbc, &hstmt, pszSql, bLockTable);
        EXPECT_EQ(rc, rcExpected);
        EXPECT_EQ(LastRet(), rc);
        EXPECT_NE(hstmt, nullptr);
        std::vector<std::string> calls = FakeCalls();
        EXPECT_EQ(calls.size(), 3u);
        if (calls.size() != 3)
            return "<no statement>";
        EXPECT_EQ(calls[0], "SQLAllocStmt(" + kztest::HandleName(m_hdbc, "dbc") + ", &)");
        /* The time-out is set on every statement, whatever the file says. */
        std::string stmt = kztest::HandleName(hstmt, "stmt");
        EXPECT_EQ(calls[1], "SQLSetStmtOption(" + stmt + ", 0, 60)");
        const std::string head = "SQLExecDirect(" + stmt + ", \"";
        const std::string tail = "\", -3)";
        const std::string &line = calls[2];
        EXPECT_EQ(line.compare(0, head.size(), head), 0) << line;
        if (line.size() < head.size() + tail.size())
            return "<no statement>";
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
        std::string quoted = line.substr(head.size() - 1,
                                         line.size() - head.size() - tail.size() + 2);
        /* Read back only texts without escapes, so the check stays plain. */
        std::string text = quoted.substr(1, quoted.size() - 2);
        EXPECT_EQ(FakeQuoted(text), quoted) << "escaped text in " << line;
        return text;
    }
};

struct LockCase {
    const char *pszWhat;
    const char *pszDbms;
    const char *pszIni; /* content of the family's file, null for none */
    short bLockTable;
    const char *pszSql;
    const char *pszExpected;
};

const LockCase kLockCases[] = {
    {"Oracle table, no file", kOracle, nullptr, 1, "EMP", "LOCK TABLE EMP IN EXCLUSIVE MODE"},
    {"Oracle table, MODELOCK", kOracle, "[OPTIONS]\nMODELOCK=ROW SHARE\n", 1, "EMP",
     "LOCK TABLE EMP IN ROW SHARE MODE"},
    {"Oracle table, file without the keys", kOracle, "[OTHER]\nMODELOCK=SHARE\n", 1, "EMP",
     "LOCK TABLE EMP IN EXCLUSIVE MODE"},
    {"Oracle row, no file", kOracle, nullptr, 0, "SELECT * FROM EMP WHERE ID = 1",
     "SELECT * FROM EMP WHERE ID = 1 FOR UPDATE"},
    {"Oracle row ignores MODELOCK", kOracle, "[OPTIONS]\nMODELOCK=SHARE\n", 0,
     "SELECT * FROM EMP", "SELECT * FROM EMP FOR UPDATE"},
    {"Oracle row, NOWAIT", kOracle, "[OPTIONS]\nMODELOCK=SHARE\nNOWAIT=Y\n", 0,
     "SELECT * FROM EMP", "SELECT * FROM EMP FOR UPDATE NOWAIT"},
    {"SQL Server table, default hint", kSqlServer, nullptr, 1, "ORDERS",
     "select * from ORDERS  (TABLOCKX)"},
    {"SQL Server table, own hint", kSqlServer, "[OPTIONS]\nMODELOCK=HOLDLOCK\n", 1, "ORDERS",
     "select * from ORDERS  (HOLDLOCK)"},
    {"SQL Server table, hint with (", kSqlServer, "[OPTIONS]\nMODELOCK=WITH (TABLOCK)\n", 1,
     "ORDERS", "select * from ORDERS  WITH (TABLOCK)"},
    {"SQL Server ignores NOWAIT", kSqlServer, "[OPTIONS]\nNOWAIT=Y\n", 1, "ORDERS",
     "select * from ORDERS  (TABLOCKX)"},
    {"SQL Server row, WHERE in capitals", kSqlServer, nullptr, 0,
     "SELECT * FROM ORDERS WHERE ID = 1", "SELECT * FROM ORDERS (UPDLOCK) where ID = 1"},
    {"SQL Server row, mixed case", kSqlServer, nullptr, 0, "SELECT * FROM T wHeRe A = 1",
     "SELECT * FROM T (UPDLOCK) where A = 1"},
    {"SQL Server row, first where only", kSqlServer, nullptr, 0,
     "SELECT * FROM T where A IN (SELECT B FROM U where C = 1)",
     "SELECT * FROM T (UPDLOCK) where A IN (SELECT B FROM U where C = 1)"},
    {"SQL Server row, no where", kSqlServer, nullptr, 0, "SELECT * FROM T",
     "SELECT * FROM T UPDLOCK"},
    {"SQL Server row, no where, hint with (", kSqlServer,
     "[OPTIONS]\nMODELOCK=WITH (UPDLOCK)\n", 0, "SELECT * FROM T",
     "SELECT * FROM T WITH (UPDLOCK)"},
    {"SQL Server row, own hint", kSqlServer, "[OPTIONS]\nMODELOCK=ROWLOCK\n", 0,
     "SELECT * FROM T WHERE A = 1", "SELECT * FROM T (ROWLOCK) where A = 1"},
    {"SQL Server row, hint with (", kSqlServer, "[OPTIONS]\nMODELOCK=WITH (UPDLOCK)\n", 0,
     "SELECT * FROM T WHERE A = 1", "SELECT * FROM T WITH (UPDLOCK) where A = 1"},
    {"SQL Server row, where at the start is not found", kSqlServer, nullptr, 0, "where A = 1",
     "where A = 1 UPDLOCK"},
    {"SQL Server row, where at the end is not found", kSqlServer, nullptr, 0,
     "SELECT * FROM T where", "SELECT * FROM T where UPDLOCK"},
    {"SQL Server row, WHERE joined to a word is not found", kSqlServer, nullptr, 0,
     "SELECT * FROM T NOWHERE X", "SELECT * FROM T NOWHERE X UPDLOCK"},
};

TEST_F(LockTest, BuildsTheStatementOfEachFamily)
{
    for (const LockCase &c : kLockCases) {
        SCOPED_TRACE(c.pszWhat);
        Restart();
        Connect(c.pszDbms);
        kztest::RemoveSettingsFile("KZORAINS.INI");
        kztest::RemoveSettingsFile("KZSQSINS.INI");
        if (c.pszIni != nullptr)
            WriteSettingsFile(c.pszDbms == kOracle ? "KZORAINS.INI" : "KZSQSINS.INI", c.pszIni);
        EXPECT_EQ(Lock(c.pszSql, c.bLockTable), c.pszExpected);
    }
}

/* Only the low 16 bits of the flag count; every non-zero value is a table
   lock. */
TEST_F(LockTest, AnyNonZeroFlagIsATableLock)
{
    Connect(kOracle);
    EXPECT_EQ(Lock("EMP", -1), "LOCK TABLE EMP IN EXCLUSIVE MODE");
    EXPECT_EQ(Lock("EMP", 0x100), "LOCK TABLE EMP IN EXCLUSIVE MODE");
}

TEST_F(LockTest, NowaitIsDecidedByTheFirstCharacterInBothModes)
{
    Connect(kOracle);
    struct {
        const char *pszLine;
        bool bAppends;
    } const kValues[] = {
        {"NOWAIT=y", true},  {"NOWAIT=Y", true},          {"NOWAIT=oui", true},
        {"NOWAIT=O", true},  {"NOWAIT=yes please", true}, {"NOWAIT=N", false},
        {"NOWAIT=0", false}, {"NOWAIT=\" Y\"", false},    {"NOWAIT=", false},
        {"NOWAIT=1", false}, {"NOWAIT=TRUE", false},
    };
    for (const auto &v : kValues) {
        SCOPED_TRACE(v.pszLine);
        WriteSettingsFile("KZORAINS.INI", std::string("[OPTIONS]\n") + v.pszLine + "\n");
        const char *pszNowait = v.bAppends ? " NOWAIT" : "";
        EXPECT_EQ(Lock("EMP", 1), std::string("LOCK TABLE EMP IN EXCLUSIVE MODE") + pszNowait);
        EXPECT_EQ(Lock("SELECT A FROM EMP", 0),
                  std::string("SELECT A FROM EMP FOR UPDATE") + pszNowait);
    }
}

/* The files are read again on every call. */
TEST_F(LockTest, AChangedFileTakesEffectAtTheNextCall)
{
    Connect(kSqlServer);
    EXPECT_EQ(Lock("T", 1), "select * from T  (TABLOCKX)");
    WriteSettingsFile("KZSQSINS.INI", "[OPTIONS]\nMODELOCK=PAGLOCK\n");
    EXPECT_EQ(Lock("T", 1), "select * from T  (PAGLOCK)");
    kztest::RemoveSettingsFile("KZSQSINS.INI");
    EXPECT_EQ(Lock("T", 1), "select * from T  (TABLOCKX)");
}

/* A value is read into 65 bytes: 64 characters of it count. */
TEST_F(LockTest, LockModeIsCutAt64Characters)
{
    Connect(kOracle);
    std::string mode(70, 'M');
    WriteSettingsFile("KZORAINS.INI", "[OPTIONS]\nMODELOCK=" + mode + "\n");
    EXPECT_EQ(Lock("EMP", 1), "LOCK TABLE EMP IN " + mode.substr(0, 64) + " MODE");
}

/* Every value the file can give (64 characters at most) is used whole, in
   both families and modes: nothing of the statement is cut, and the text
   after " where " follows the hint. */
TEST_F(LockTest, LongestHintOrModeIsUsedWhole)
{
    const std::string plain(64, 'H');
    const std::string paren = "WITH (" + std::string(57, 'H') + ")";
    ASSERT_EQ(paren.size(), 64u);
    const std::string wait = "\nNOWAIT=Y\n";
    struct {
        const char *pszWhat;
        const char *pszDbms;
        std::string strHint;
        short bLockTable;
        const char *pszSql;
        std::string strExpected;
    } const kCases[] = {
        {"row lock, hint without (", kSqlServer, plain, 0, "SELECT * FROM T WHERE A = 1",
         "SELECT * FROM T (" + plain + ") where A = 1"},
        {"row lock, hint with (", kSqlServer, paren, 0, "SELECT * FROM T WHERE A = 1",
         "SELECT * FROM T " + paren + " where A = 1"},
        {"row lock, shortest text", kSqlServer, plain, 0, "T where A",
         "T (" + plain + ") where A"},
        {"row lock, no where", kSqlServer, plain, 0, "T", "T " + plain},
        {"table lock, hint without (", kSqlServer, plain, 1, "T",
         "select * from T  (" + plain + ")"},
        {"table lock, hint with (", kSqlServer, paren, 1, "T", "select * from T  " + paren},
        {"Oracle table lock", kOracle, plain, 1, "T",
         "LOCK TABLE T IN " + plain + " MODE NOWAIT"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        Restart();
        Connect(c.pszDbms);
        WriteSettingsFile(c.pszDbms == kOracle ? "KZORAINS.INI" : "KZSQSINS.INI",
                          "[OPTIONS]\nMODELOCK=" + c.strHint + wait);
        EXPECT_EQ(Lock(c.pszSql, c.bLockTable), c.strExpected);
    }
}

/* The settings path is built in storage of each call: two contexts on two
   threads, each of its own family, must each read their own file. With one
   path for the module, one thread's file name lands under the other's
   reads and it builds the other family's hint into its statement. */
TEST_F(LockTest, ConcurrentCallsEachReadTheirOwnFile)
{
    WriteSettingsFile("KZORAINS.INI", "[OPTIONS]\nMODELOCK=ROW SHARE\nNOWAIT=Y\n");
    WriteSettingsFile("KZSQSINS.INI", "[OPTIONS]\nMODELOCK=PAGLOCK\n");
    struct Worker {
        short nServerKind;
        short bLockTable;
        const char *pszSql;
        const char *pszExpected;
        int nWrong;
        std::string strFirstWrong;
    } workers[] = {
        {OD_SERVER_ORACLE, 1, "EMP", "LOCK TABLE EMP IN ROW SHARE MODE NOWAIT", 0, ""},
        {OD_SERVER_SQLSERVER, 0, "SELECT * FROM T WHERE A = 1",
         "SELECT * FROM T (PAGLOCK) where A = 1", 0, ""},
    };
    const int kRounds = 3000;
    auto run = [](Worker *w) {
        std::vector<char> out(strlen(w->pszSql) + 129);
        for (int i = 0; i < kRounds; i++) {
            OD_BuildLockSql(out.data(), w->pszSql, w->bLockTable, w->nServerKind);
            if (strcmp(out.data(), w->pszExpected) != 0 && w->nWrong++ == 0)
                w->strFirstWrong = out.data();
        }
    };
    std::thread a(run, &workers[0]);
    std::thread b(run, &workers[1]);
    a.join();
    b.join();
    for (const Worker &w : workers) {
        EXPECT_EQ(w.nWrong, 0) << "server kind " << w.nServerKind << " built \""
                               << w.strFirstWrong << "\"";
    }
}

TEST_F(LockTest, OtherKindsExecuteTheEmptyText)
{
    for (const char *pszDbms : {"ACCESS", "PostgreSQL", "SQLite"}) {
        SCOPED_TRACE(pszDbms);
        Restart();
        Connect(pszDbms);
        /* Even with both files present. */
        WriteSettingsFile("KZORAINS.INI", "[OPTIONS]\nMODELOCK=SHARE\nNOWAIT=Y\n");
        WriteSettingsFile("KZSQSINS.INI", "[OPTIONS]\nMODELOCK=PAGLOCK\n");
        /* The fake refuses an empty text with SQL_ERROR, as drivers do. */
        EXPECT_EQ(Lock("EMP", 1, SQL_ERROR), "");
        EXPECT_EQ(Lock("SELECT * FROM EMP", 0, SQL_ERROR), "");
    }
}

TEST_F(LockTest, ExecutionCodesArePassedOnAndNotRepeated)
{
    Connect(kOracle);
    for (SQLRETURN rc : {SQL_SUCCESS_WITH_INFO, SQL_ERROR, SQL_STILL_EXECUTING,
                         SQL_NO_DATA_FOUND, SQL_NEED_DATA}) {
        SCOPED_TRACE(rc);
        FakeDM_PushRet("SQLExecDirect", rc);
        EXPECT_EQ(Lock("EMP", 1, rc), "LOCK TABLE EMP IN EXCLUSIVE MODE");
    }
}

TEST_F(LockTest, FailedTimeOutDoesNotStopTheStatement)
{
    Connect(kOracle);
    FakeDM_PushRet("SQLSetStmtOption", SQL_ERROR);
    FakeDM_PushRet("SQLExecDirect", SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Lock("EMP", 1, SQL_SUCCESS_WITH_INFO), "LOCK TABLE EMP IN EXCLUSIVE MODE");
}

/* SQL_SUCCESS_WITH_INFO made a statement: it goes to the host and the lock
   runs on it; the code of the execution is the result. */
TEST_F(LockTest, AllocationWithInfoHandsTheStatementBackAndLocks)
{
    Connect(kOracle);
    for (SQLRETURN rcExec : {SQL_SUCCESS, SQL_ERROR}) {
        SCOPED_TRACE(rcExec);
        FakeDM_PushRet("SQLAllocStmt", SQL_SUCCESS_WITH_INFO);
        FakeDM_PushRet("SQLExecDirect", rcExec);
        EXPECT_EQ(Lock("EMP", 1, rcExec), "LOCK TABLE EMP IN EXCLUSIVE MODE");
    }
}

TEST_F(LockTest, AllocationFailureStopsBeforeTheHandleIsHandedBack)
{
    Connect(kOracle);
    for (SQLRETURN rc : {SQL_ERROR, SQL_INVALID_HANDLE, SQL_STILL_EXECUTING}) {
        SCOPED_TRACE(rc);
        FakeDM_ClearCalls();
        FakeDM_PushRet("SQLAllocStmt", rc);
        SQLHSTMT hstmt = reinterpret_cast<SQLHSTMT>(0x1234);
        EXPECT_EQ(OD_ExecDirectLock(m_pCtx, m_hdbc, &hstmt, "EMP", 1), rc);
        EXPECT_EQ(LastRet(), rc);
        EXPECT_EQ(hstmt, reinterpret_cast<SQLHSTMT>(0x1234));
        EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocStmt(dbc1, &)"));
    }
}

/* The statement buffer is sized from the text: texts past what MemAlloc
   grants (65520 bytes with the 129 of the syntax) build and execute whole,
   in both families and modes. */
TEST_F(LockTest, TextOfAnyLengthBuildsAndExecutesWhole)
{
    for (size_t cch : {size_t(65520 - 129), size_t(65520 - 128), size_t(1) << 20}) {
        SCOPED_TRACE(cch);
        const std::string name(cch, 'T');
        const std::string select = "SELECT * FROM T WHERE A = '" + std::string(cch, 'v') + "'";
        struct {
            const char *pszDbms;
            short bLockTable;
            const std::string &strSql;
            std::string strExpected;
        } const kCases[] = {
            {kSqlServer, 1, name, "select * from " + name + "  (TABLOCKX)"},
            {kSqlServer, 0, select, "SELECT * FROM T (UPDLOCK) where " + select.substr(22)},
            {kOracle, 1, name, "LOCK TABLE " + name + " IN EXCLUSIVE MODE"},
            {kOracle, 0, select, select + " FOR UPDATE"},
        };
        for (const auto &c : kCases) {
            SCOPED_TRACE(std::string(c.pszDbms) + (c.bLockTable ? ", table" : ", row"));
            Restart();
            Connect(c.pszDbms);
            std::string executed = Lock(c.strSql.c_str(), c.bLockTable);
            /* Compared as a flag, so a failure does not print a megabyte. */
            EXPECT_EQ(executed.size(), c.strExpected.size());
            EXPECT_TRUE(executed == c.strExpected)
                << "starts \"" << executed.substr(0, 40) << "\", ends \""
                << executed.substr(executed.size() > 40 ? executed.size() - 40 : 0) << "\"";
        }
    }
}

/* No memory for the statement buffer, whatever the text's length: refused
   with SQL_ERROR before anything runs; the handle is already the host's. */
TEST_F(LockTest, NoMemoryForTheStatementIsRefusedBeforeExecution)
{
    for (const std::string &sql : {std::string("EMP"), std::string(size_t(1) << 20, 'T')}) {
        SCOPED_TRACE(sql.size());
        Restart();
        Connect(kOracle);
        FakeDM_PushRet("SQLExecDirect", SQL_SUCCESS_WITH_INFO); /* must stay unused */
        kztest::Reset();
        kztest::FailAllocAt(1);
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        EXPECT_EQ(OD_ExecDirectLock(m_pCtx, m_hdbc, &hstmt, sql.c_str(), 1), SQL_ERROR);
        EXPECT_EQ(kztest::AllocCount(), 1);
        kztest::Reset();
        EXPECT_EQ(LastRet(), SQL_ERROR);
        EXPECT_EQ(hstmt, FakeDM_Handle("stmt1"));
        EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocStmt(dbc1, &)"));
        EXPECT_EQ(FakeDM_PendingRets(), 1);
    }
}

#ifndef _WIN32
/* A text of 2 GiB of "T" that costs next to no memory: one MiB of a
   memory file mapped again and again end to end, then a page of zeros for
   the terminator. */
class HugeText {
public:
    explicit HugeText(size_t cch) : m_cb(cch + 4096)
    {
        const size_t kChunk = size_t(1) << 20;
        int fd = memfd_create("kzodb-lock-text", 0);
        if (fd < 0 || ftruncate(fd, (off_t)kChunk) != 0)
            return;
        void *pChunk = mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pChunk != MAP_FAILED) {
            memset(pChunk, 'T', kChunk);
            munmap(pChunk, kChunk);
            void *pBase = mmap(nullptr, m_cb, PROT_NONE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (pBase != MAP_FAILED) {
                m_p = static_cast<char *>(pBase);
                bool bMapped = true;
                for (size_t off = 0; off < cch && bMapped; off += kChunk)
                    bMapped = mmap(m_p + off, std::min(kChunk, cch - off), PROT_READ,
                                   MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
                bMapped = bMapped &&
                          mmap(m_p + cch, 4096, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
                if (!bMapped) {
                    munmap(m_p, m_cb);
                    m_p = nullptr;
                }
            }
        }
        close(fd);
    }
    ~HugeText()
    {
        if (m_p != nullptr)
            munmap(m_p, m_cb);
    }
    const char *get() const { return m_p; }

private:
    char *m_p = nullptr;
    size_t m_cb;
};

/* A text of 2 GiB and more cannot be built into a statement whose length
   ODBC and the formatter can count: it is refused with a record of the
   library's own, and nothing broken is ever sent (it was " UPDLOCK" or
   "LOCK TABLE " cut short). */
TEST_F(LockTest, TextOf2GiBIsRefusedWithAClearRecord)
{
    HugeText text(size_t(1) << 31);
    ASSERT_NE(text.get(), nullptr) << "cannot map the text";
    ASSERT_EQ(strlen(text.get()), size_t(1) << 31);
    for (const char *pszDbms : {kSqlServer, kOracle}) {
        for (short bLockTable : {short(0), short(1)}) {
            SCOPED_TRACE(std::string(pszDbms) + (bLockTable ? ", table" : ", row"));
            Restart();
            Connect(pszDbms);
            const long nBlocks = kztest::LiveBlockCount();
            SQLHSTMT hstmt = SQL_NULL_HSTMT;
            EXPECT_EQ(OD_ExecDirectLock(m_pCtx, m_hdbc, &hstmt, text.get(), bLockTable),
                      SQL_ERROR);
            EXPECT_EQ(LastRet(), SQL_ERROR);
            EXPECT_EQ(kztest::LiveBlockCount(), nBlocks);
            EXPECT_THAT(FakeCallsOf("SQLExecDirect"), ElementsAre());
            char szState[6] = "", szMsg[512] = "";
            EXPECT_EQ(OD_bInfoGene(m_pCtx, m_hdbc, hstmt, szState, szMsg), 1);
            EXPECT_STREQ(szState, "HY090");
            EXPECT_THAT(szMsg, ::testing::HasSubstr("longer than the 2147483518 bytes"));
            EXPECT_EQ(OD_LibRequete(m_pCtx, hstmt), SQL_SUCCESS);
        }
    }
}

/* The path buffer holds 260 characters: a Windows directory that leaves no
   room for "\KZORAINS.INI" gives no path, and the defaults apply. Only on
   POSIX can a test choose the Windows directory. */
TEST_F(LockTest, WindowsDirectoryTooLongForTheFileNameGivesTheDefaults)
{
    Connect(kOracle);
    const std::string base = kztest::WindowsDir();
    const size_t cchFile = strlen("\\KZORAINS.INI");
    for (size_t cchDir : {260 - cchFile, 261 - cchFile}) {
        SCOPED_TRACE(cchDir);
        /* base/ddd.../ddd of exactly cchDir characters. */
        ASSERT_LT(base.size() + 2, cchDir);
        std::string dir = base;
        while (dir.size() < cchDir) {
            size_t cchPart = std::min<size_t>(cchDir - dir.size() - 1, 100);
            dir += "/" + std::string(cchPart, 'd');
            ASSERT_TRUE(mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) << dir;
        }
        ASSERT_EQ(dir.size(), cchDir);
        std::string path = dir + "/KZORAINS.INI";
        FILE *pFile = fopen(path.c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        fputs("[OPTIONS]\nMODELOCK=SHARE\nNOWAIT=Y\n", pFile);
        fclose(pFile);
        setenv("KZODB_WINDIR", dir.c_str(), 1);

        const bool bFits = cchDir + cchFile <= 260;
        EXPECT_EQ(Lock("EMP", 1), bFits ? "LOCK TABLE EMP IN SHARE MODE NOWAIT"
                                        : "LOCK TABLE EMP IN EXCLUSIVE MODE");
        setenv("KZODB_WINDIR", base.c_str(), 1);
        remove(path.c_str());
        for (std::string d = dir; d.size() > base.size(); d.erase(d.rfind('/')))
            rmdir(d.c_str());
    }
}
#endif

/* ---- OD_ReplaceOccurrences ------------------------------------------ */

int AcceptAll(void *pCount, const char *, size_t)
{
    ++*static_cast<int *>(pCount);
    return 1;
}

/* The new length must stay below the capacity, room for the terminator. */
TEST(ReplaceOccurrences, ReplacesOnlyWhileTextAndTerminatorFit)
{
    struct {
        const char *pszText;
        const char *pszPattern;
        const char *pszReplace;
        size_t cbCapacity;
        int nExpected;
        const char *pszResult;
    } const kCases[] = {
        /* "a where b" (9) grows by 4 to 13: needs 14 bytes. */
        {"a where b", " where ", " (X) where ", 14, 1, "a (X) where b"},
        {"a where b", " where ", " (X) where ", 13, 0, "a where b"},
        /* Each growth is checked: the second no longer fits. */
        {"x.x.x", ".", "--", 7, 1, "x--x.x"},
        {"x.x.x", ".", "--", 8, 2, "x--x--x"},
        /* Shrinking always fits; the rest moves with its terminator. */
        {"aXXbXXc", "XX", "", 8, 2, "abc"},
        /* The inserted text is never scanned again. */
        {"aa", "a", "aa", 16, 2, "aaaa"},
        /* A text shorter than the pattern is not scanned. */
        {"ab", "abc", "z", 16, 0, "ab"},
        {"", "a", "z", 16, 0, ""},
        /* An empty pattern replaces nothing. */
        {"abc", "", "z", 16, 0, "abc"},
        /* Case-insensitive comparison of ASCII letters. */
        {"A WhErE b", " where ", " w ", 16, 1, "A w b"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.pszText) + " / " + c.pszPattern + " / " + c.pszReplace +
                     " / " + std::to_string(c.cbCapacity));
        char szBuf[64];
        memset(szBuf, '#', sizeof szBuf);
        strcpy(szBuf, c.pszText);
        int nAccepted = 0;
        EXPECT_EQ(OD_ReplaceOccurrences(szBuf, c.pszPattern, c.pszReplace, OD_CompareNoCase,
                                        AcceptAll, &nAccepted, c.cbCapacity),
                  c.nExpected);
        EXPECT_STREQ(szBuf, c.pszResult);
        /* Nothing is written at or past the capacity. */
        for (size_t i = std::max(c.cbCapacity, strlen(c.pszText) + 1); i < sizeof szBuf; i++)
            ASSERT_EQ(szBuf[i], '#') << "byte " << i;
    }
}

TEST(ReplaceOccurrences, FirstMatchPredicateAcceptsOnce)
{
    char szBuf[64] = "s where a where b WHERE c";
    int bDone = 0;
    EXPECT_EQ(OD_ReplaceOccurrences(szBuf, " where ", " (H) where ", OD_CompareNoCase,
                                    OD_AcceptFirstMatch, &bDone, sizeof szBuf),
              1);
    EXPECT_STREQ(szBuf, "s (H) where a where b WHERE c");
    EXPECT_EQ(bDone, 1);
    EXPECT_EQ(OD_AcceptFirstMatch(&bDone, szBuf, 0), 0);
}

} // namespace
