/*
** bank_test.cpp: a bank through the driver, many host processes at once.
**
** Each process (forked before any Driver Manager is loaded, so each loads
** its own) moves amounts between a few accounts: a transfer is one
** OD_Transaction that reads both accounts with a lock (the Oracle lock
** statement of OD_ExecDirectLock on PostgreSQL's lock manager, through the
** pass-through Driver Manager that names the DBMS "Oracle"; SELECT ... FOR
** UPDATE on MariaDB and Galera), takes the amount off one and puts it on
** the other, and records the transfer in a table of its own. A transaction
** the server refuses (40001, 40P01, a deadlock, a lock wait that ran out)
** is rolled back and tried again, as a host would; a lost connection is
** given up and made again (on the cluster, to the next node).
**
** Each process writes down what it saw of every transfer: committed (the
** commit succeeded), failed (refused before its commit, or its commit
** refused), in doubt (the connection went during the commit itself:
** nobody can know whether the server committed), or declined (not enough
** on the account, rolled back). Once every process is
** done, the server's own client must show: the sum of the balances as at
** the start, no negative balance, each balance equal to its start plus
** what the recorded transfers brought in and took out, every committed
** transfer present exactly once and no failed one present. Each process
** also checks that its blocks, handles and descriptors are back where
** they started when it has released the driver.
**
** The cases: PostgreSQL, MariaDB, the Galera cluster with node 3 killed
** and started again during the run, and PostgreSQL with the dead-network
** cut of tests/deadnet in the middle of the run (a ctest entry of its own
** in tests/servers/deadnet.sh run). PostgreSQL and MariaDB also run the same
** ODBC calls straight through the Driver Manager, for the figure of
** doc/performance.md ("BANK |" lines). KZODB_BANK_LONG=1 is the long form
** (more transfers, the comparison three times).
*/
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/open_descriptors.h"
#include "driver/od_context.h"
#include "kzgmem.h"
#include "passdm/passdm_steer.h"
#include "realstack/realstack.h"

#ifndef KZBANK_GALERA_SCRIPT
#define KZBANK_GALERA_SCRIPT "tests/servers/galera.sh"
#endif

namespace {

using Clock = std::chrono::steady_clock;

const int kAccounts = 8;
const int kStartBalance = 1000;

bool LongForm()
{
    return getenv("KZODB_BANK_LONG") != nullptr;
}

int Processes()
{
    return 32;
}

/* ---- The cluster's data sources ---------------------------------------- */

struct Galera {
    bool bHave = false;
    std::string host, user, password, db, dir;
    std::string port[3];
};

const Galera &TheGalera()
{
    static Galera s_g = [] {
        Galera g;
        std::map<std::string, std::string> v;
        for (const char *k :
             {"HOST", "PORT1", "PORT2", "PORT3", "USER", "PASSWORD", "DB", "DIR"}) {
            bool bSet = false;
            v[k] = kztest::ServerVariable(std::string("KZODB_GALERA_") + k, &bSet);
            if (!bSet)
                return g;
        }
        g.host = v["HOST"];
        for (int i = 0; i < 3; i++)
            g.port[i] = v["PORT" + std::to_string(i + 1)];
        g.user = v["USER"];
        g.password = v["PASSWORD"];
        g.db = v["DB"];
        g.dir = v["DIR"];
        g.bHave = true;
        return g;
    }();
    return s_g;
}

std::string GaleraDsn(int n)
{
    return "kzbankgal" + std::to_string(n);
}

[[maybe_unused]] const bool s_bSources = [] {
    const Galera &g = TheGalera();
    if (!g.bHave)
        return false;
    bool ok = true;
    for (int n = 1; n <= 3; n++)
        ok = kztest::AddDataSource(GaleraDsn(n), "libmaodbc.so",
                                   "Server = " + g.host + "\nPort = " + g.port[n - 1] +
                                       "\nDatabase = " + g.db + "\n") &&
             ok;
    return ok;
}();

/* ---- One host process --------------------------------------------------- */

enum class Family { Postgres, MariaDb };

struct Plan {
    Family family;
    std::vector<std::string> dsns; /* tried in turn after a lost connection */
    std::string user, password;
    std::string acct, xfer; /* the tables */
    bool bDirect = false;   /* the same ODBC calls without the driver */
    std::string logDir;
    int nTransfers = 0; /* per process */
};

/* A refusal that a host answers by trying the transaction again. */
bool IsRetryable(const std::string &state, const std::string &msg)
{
    return state == "40001" || state == "40P01" || msg.find("1213") != std::string::npos ||
           msg.find("Deadlock") != std::string::npos ||
           msg.find("Lock wait timeout") != std::string::npos;
}

bool IsConnectionLost(const std::string &state, const std::string &msg)
{
    return state.rfind("08", 0) == 0 || state == "57P01" || state == "HYT00" ||
           state == "HYT01" || msg.find("Lost connection") != std::string::npos ||
           msg.find("gone away") != std::string::npos ||
           msg.find("WSREP") != std::string::npos ||
           msg.find("connection") != std::string::npos;
}

/* The few calls a transfer needs, through the driver or straight through
   the Driver Manager. Each returns false on a failure, its diagnostic in
   state and msg. */
class Db {
public:
    virtual ~Db() = default;
    virtual bool Connect(const Plan &p, const std::string &dsn) = 0;
    virtual void Disconnect() = 0;
    virtual bool Begin() = 0;
    virtual bool Exec(const std::string &sql) = 0;
    /* The locked read of both accounts: id and balance of each. */
    virtual bool LockRead(const std::string &select, int *pId, int *pBal, int *pRows) = 0;
    virtual bool Commit() = 0;
    virtual void Rollback() = 0;
    std::string state, msg;
};

class LibDb : public Db {
public:
    explicit LibDb(Family f) : m_family(f)
    {
        int lError = 0;
        if (OD_bChargeODBC(&m_pCtx, &lError) != 1)
            m_pCtx = nullptr;
    }
    ~LibDb() override
    {
        Disconnect();
        if (m_pCtx != nullptr)
            OD_bDechargeODBC(&m_pCtx);
    }
    bool Connect(const Plan &p, const std::string &dsn) override
    {
        if (m_pCtx == nullptr)
            return Fail("load");
        OD_CONNECT_PARAMS params = kztest::ConnectParams(dsn, p.user, p.password);
        SQLRETURN rc = OD_ConnecteODBC(m_pCtx, &params, &m_hdbc);
        if (!OD_Succeeded(rc)) {
            Diag(SQL_NULL_HSTMT);
            Disconnect();
            return false;
        }
        return true;
    }
    void Disconnect() override
    {
        if (m_hdbc != SQL_NULL_HDBC)
            OD_Disconnect(m_pCtx, m_hdbc);
        m_hdbc = SQL_NULL_HDBC;
    }
    bool Begin() override
    {
        return OD_Succeeded(OD_Transaction(m_pCtx, m_hdbc, OD_TRANS_BEGIN)) ||
               Diag(SQL_NULL_HSTMT);
    }
    bool Exec(const std::string &sql) override
    {
        std::vector<char> text(sql.begin(), sql.end());
        text.push_back('\0');
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        bool ok = OD_Succeeded(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, text.data(), nullptr)) ||
                  Diag(hstmt);
        if (hstmt != SQL_NULL_HSTMT)
            OD_LibRequete(m_pCtx, hstmt);
        return ok;
    }
    bool LockRead(const std::string &select, int *pId, int *pBal, int *pRows) override
    {
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        SQLRETURN rc;
        if (m_family == Family::Postgres) {
            rc = OD_ExecDirectLock(m_pCtx, m_hdbc, &hstmt, select.c_str(), 0);
        } else {
            std::string sql = select + " FOR UPDATE";
            std::vector<char> text(sql.begin(), sql.end());
            text.push_back('\0');
            rc = OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, text.data(), nullptr);
        }
        bool ok = OD_Succeeded(rc) || Diag(hstmt);
        *pRows = 0;
        short bError = 0;
        while (ok && *pRows < 2) {
            rc = OD_Fetch(m_pCtx, hstmt, &bError);
            if (rc == SQL_NO_DATA_FOUND)
                break;
            if (!OD_Succeeded(rc)) {
                ok = Diag(hstmt);
                break;
            }
            char szId[32] = "", szBal[32] = "";
            if (!OD_Succeeded(OD_GetData(m_pCtx, hstmt, 1, szId, sizeof szId)) ||
                !OD_Succeeded(OD_GetData(m_pCtx, hstmt, 2, szBal, sizeof szBal))) {
                ok = Diag(hstmt);
                break;
            }
            pId[*pRows] = atoi(szId);
            pBal[*pRows] = atoi(szBal);
            ++*pRows;
        }
        if (hstmt != SQL_NULL_HSTMT)
            OD_LibRequete(m_pCtx, hstmt);
        return ok;
    }
    bool Commit() override
    {
        return OD_Succeeded(OD_Transaction(m_pCtx, m_hdbc, OD_TRANS_COMMIT)) ||
               Diag(SQL_NULL_HSTMT);
    }
    void Rollback() override { OD_Transaction(m_pCtx, m_hdbc, OD_TRANS_ROLLBACK); }

private:
    bool Fail(const char *psz)
    {
        state = "HY000";
        msg = psz;
        return false;
    }
    /* Always false, for the callers' || chains. */
    bool Diag(SQLHSTMT hstmt)
    {
        char szState[6] = "", szMsg[512] = "";
        if (OD_bInfoGene(m_pCtx, m_hdbc, hstmt, szState, szMsg) != 1) {
            state = "";
            msg = "";
        } else {
            state = szState;
            msg = szMsg;
        }
        return false;
    }
    Family m_family;
    OD_CONTEXT *m_pCtx = nullptr;
    SQLHDBC m_hdbc = SQL_NULL_HDBC;
};

/* The same ODBC 2.x calls the driver makes, without it. */
class DirectDb : public Db {
public:
    explicit DirectDb(Family f) : m_family(f) { SQLAllocEnv(&m_henv); }
    ~DirectDb() override
    {
        Disconnect();
        SQLFreeEnv(m_henv);
    }
    bool Connect(const Plan &p, const std::string &dsn) override
    {
        SQLAllocConnect(m_henv, &m_hdbc);
        std::string pwd;
        for (char c : p.password)
            pwd += c == '}' ? std::string("}}") : std::string(1, c);
        std::string conn = "DSN=" + dsn + ";UID=" + p.user + ";PWD={" + pwd + "}";
        SQLCHAR out[1024];
        SQLSMALLINT cb = 0;
        SQLRETURN rc = SQLDriverConnect(m_hdbc, nullptr, (SQLCHAR *)conn.c_str(), SQL_NTS, out,
                                        sizeof out, &cb, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) {
            Diag(SQL_NULL_HSTMT);
            SQLFreeConnect(m_hdbc);
            m_hdbc = SQL_NULL_HDBC;
            return false;
        }
        SQLCHAR name[64];
        SQLGetInfo(m_hdbc, SQL_DRIVER_NAME, name, sizeof name, &cb);
        SQLGetInfo(m_hdbc, SQL_DBMS_NAME, name, sizeof name, &cb);
        return true;
    }
    void Disconnect() override
    {
        if (m_hdbc == SQL_NULL_HDBC)
            return;
        SQLDisconnect(m_hdbc);
        SQLFreeConnect(m_hdbc);
        m_hdbc = SQL_NULL_HDBC;
    }
    bool Begin() override
    {
        return SQL_SUCCEEDED(SQLSetConnectOption(m_hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)) ||
               Diag(SQL_NULL_HSTMT);
    }
    bool Exec(const std::string &sql) override
    {
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        SQLAllocStmt(m_hdbc, &hstmt);
        bool ok = SQL_SUCCEEDED(SQLExecDirect(hstmt, (SQLCHAR *)sql.c_str(), SQL_NTS)) ||
                  Diag(hstmt);
        SQLFreeStmt(hstmt, SQL_DROP);
        return ok;
    }
    bool LockRead(const std::string &select, int *pId, int *pBal, int *pRows) override
    {
        std::string sql = select + " FOR UPDATE";
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        SQLAllocStmt(m_hdbc, &hstmt);
        /* What OD_ExecDirectLock sets on its lock statement. */
        if (m_family == Family::Postgres)
            SQLSetStmtOption(hstmt, SQL_QUERY_TIMEOUT, 60);
        bool ok = SQL_SUCCEEDED(SQLExecDirect(hstmt, (SQLCHAR *)sql.c_str(), SQL_NTS)) ||
                  Diag(hstmt);
        *pRows = 0;
        while (ok && *pRows < 2) {
            SQLRETURN rc = SQLFetch(hstmt);
            if (rc == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(rc)) {
                ok = Diag(hstmt);
                break;
            }
            char szId[32] = "", szBal[32] = "";
            SQLLEN cb = 0;
            if (!SQL_SUCCEEDED(SQLGetData(hstmt, 1, SQL_C_CHAR, szId, sizeof szId, &cb)) ||
                !SQL_SUCCEEDED(SQLGetData(hstmt, 2, SQL_C_CHAR, szBal, sizeof szBal, &cb))) {
                ok = Diag(hstmt);
                break;
            }
            pId[*pRows] = atoi(szId);
            pBal[*pRows] = atoi(szBal);
            ++*pRows;
        }
        SQLFreeStmt(hstmt, SQL_DROP);
        return ok;
    }
    bool Commit() override
    {
        if (!SQL_SUCCEEDED(SQLTransact(m_henv, m_hdbc, SQL_COMMIT)))
            return Diag(SQL_NULL_HSTMT);
        SQLSetConnectOption(m_hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
        return true;
    }
    void Rollback() override
    {
        SQLTransact(m_henv, m_hdbc, SQL_ROLLBACK);
        SQLSetConnectOption(m_hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
    }

private:
    bool Diag(SQLHSTMT hstmt)
    {
        SQLCHAR szState[6] = "", szMsg[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT cb = 0;
        if (SQL_SUCCEEDED(
                SQLError(m_henv, m_hdbc, hstmt, szState, &native, szMsg, sizeof szMsg, &cb))) {
            state = (char *)szState;
            msg = (char *)szMsg;
        } else {
            state = "";
            msg = "";
        }
        return false;
    }
    Family m_family;
    SQLHENV m_henv = SQL_NULL_HENV;
    SQLHDBC m_hdbc = SQL_NULL_HDBC;
};

/* A host tries a refused transaction again after a pause that grows with
   the attempts, at random, so that the same transactions do not meet
   again at once (on the cluster, a certification conflict comes back
   otherwise for ever). */
void Backoff(int attempt, unsigned *pSeed)
{
    const int nMax = 2000 * (attempt < 8 ? attempt + 1 : 8);
    usleep((useconds_t)(rand_r(pSeed) % nMax));
}

/* The process: its transfers, and what it saw of each, one line each in
   its log ("C id", "F id" or "U id"). Exit 0, or 2 when something was left
   behind, 3 when it could not begin. */
int RunProcess(const Plan &plan, int iProc)
{
    const kztest::PassDm *pDm = kztest::ThePassDm();
    if (pDm != nullptr && plan.family == Family::Postgres)
        pDm->setDbmsName("Oracle");
    const std::string logPath = plan.logDir + "/bank." + std::to_string(iProc);
    FILE *log = fopen(logPath.c_str(), "w");
    if (log == nullptr)
        return 3;
    /* A first session loads what stays loaded (the drivers). */
    {
        std::unique_ptr<Db> warm(plan.bDirect ? (Db *)new DirectDb(plan.family)
                                              : (Db *)new LibDb(plan.family));
        if (warm->Connect(plan, plan.dsns[iProc % plan.dsns.size()]))
            warm->Disconnect();
    }
    const size_t nBlocks = KzGlobalBlockCount();
    const int nFds = kztest::OpenDescriptors() - 1; /* the log's own */
    unsigned seed = 7919u * (unsigned)(iProc + 1);
    size_t iDsn = iProc % plan.dsns.size();
    {
        std::unique_ptr<Db> db(plan.bDirect ? (Db *)new DirectDb(plan.family)
                                            : (Db *)new LibDb(plan.family));
        bool bConnected = false;
        for (int seq = 0; seq < plan.nTransfers; seq++) {
            const long long tid = (long long)iProc * 100000 + seq;
            int from = (int)(rand_r(&seed) % kAccounts) + 1;
            int to = (int)(rand_r(&seed) % (kAccounts - 1)) + 1;
            if (to >= from)
                to++;
            const int amount = (int)(rand_r(&seed) % 50) + 1;
            const char *outcome = "F";
            int attempt = 0;
            for (; attempt < 200; attempt++) {
                if (!bConnected) {
                    bConnected = db->Connect(plan, plan.dsns[iDsn]);
                    if (!bConnected) {
                        iDsn = (iDsn + 1) % plan.dsns.size();
                        usleep(200 * 1000);
                        continue;
                    }
                }
                int ids[2], bal[2], rows = 0;
                bool ok = db->Begin() &&
                          db->LockRead("SELECT id, balance FROM " + plan.acct +
                                           " WHERE id IN (" + std::to_string(from) + ", " +
                                           std::to_string(to) + ") ORDER BY id",
                                       ids, bal, &rows);
                if (ok && rows != 2) {
                    db->state = "XX000";
                    db->msg = "not two accounts";
                    ok = false;
                }
                if (ok) {
                    const int fromBal = ids[0] == from ? bal[0] : bal[1];
                    if (fromBal < amount) {
                        /* Not enough: nothing to move, nothing recorded. */
                        db->Rollback();
                        outcome = "N";
                        break;
                    }
                    ok = db->Exec("UPDATE " + plan.acct + " SET balance = balance - " +
                                  std::to_string(amount) +
                                  " WHERE id = " + std::to_string(from)) &&
                         db->Exec("UPDATE " + plan.acct + " SET balance = balance + " +
                                  std::to_string(amount) +
                                  " WHERE id = " + std::to_string(to)) &&
                         db->Exec("INSERT INTO " + plan.xfer +
                                  " (tid, src, dst, amt) VALUES (" + std::to_string(tid) +
                                  ", " + std::to_string(from) + ", " + std::to_string(to) +
                                  ", " + std::to_string(amount) + ")");
                    if (ok) {
                        if (db->Commit()) {
                            outcome = "C";
                            break;
                        }
                        if (IsRetryable(db->state, db->msg)) {
                            fprintf(log, "R %lld\n", tid);
                            db->Rollback();
                            Backoff(attempt, &seed);
                            continue;
                        }
                        /* The connection went during the commit: in doubt. Any
                           other refusal of the commit is a failure. */
                        outcome = IsConnectionLost(db->state, db->msg) ? "U" : "F";
                        if (outcome[0] == 'U') {
                            db->Disconnect();
                            bConnected = false;
                            iDsn = (iDsn + 1) % plan.dsns.size();
                        } else {
                            fprintf(log, "E %lld commit: %s %s\n", tid, db->state.c_str(),
                                    db->msg.c_str());
                            db->Rollback();
                        }
                        break;
                    }
                }
                /* Refused before the commit: nothing of it can be stored. */
                if (IsRetryable(db->state, db->msg)) {
                    fprintf(log, "R %lld\n", tid);
                    db->Rollback();
                    Backoff(attempt, &seed);
                    continue;
                }
                db->Disconnect();
                bConnected = false;
                iDsn = (iDsn + 1) % plan.dsns.size();
                if (IsConnectionLost(db->state, db->msg))
                    fprintf(log, "L %lld\n", tid);
                else
                    fprintf(log, "E %lld %s %s\n", tid, db->state.c_str(), db->msg.c_str());
            }
            if (attempt == 200)
                fprintf(log, "E %lld given up after 200 attempts: %s %s\n", tid,
                        db->state.c_str(), db->msg.c_str());
            fprintf(log, "%s %lld\n", outcome, tid);
            fflush(log);
        }
    }
    int rc = 0;
    if (KzGlobalBlockCount() != nBlocks) {
        fprintf(log, "LEAK blocks %zu -> %zu\n", nBlocks, (size_t)KzGlobalBlockCount());
        rc = 2;
    }
    if (kztest::OpenDescriptors() - 1 != nFds) {
        fprintf(log, "LEAK descriptors %d -> %d\n", nFds, kztest::OpenDescriptors() - 1);
        rc = 2;
    }
    if (pDm != nullptr) {
        int nDbc = -1, nStmt = -1;
        pDm->liveHandles(&nDbc, &nStmt);
        if (nDbc != 0 || nStmt != 0) {
            fprintf(log, "LEAK handles %d connections, %d statements\n", nDbc, nStmt);
            rc = 2;
        }
    }
    fclose(log);
    return rc;
}

/* ---- The run and its checks ------------------------------------------------ */

struct Outcome {
    std::set<long long> committed, failed, doubt, declined;
    std::vector<std::string> errors, leaks;
    int nBadExit = 0;
    int nRetries = 0; /* transactions refused and tried again */
    int nLost = 0;    /* connections lost before a commit, made again */
    double seconds = 0;
};

using ClientFn = std::function<bool(const std::string &, std::string *)>;

class BankTest : public kztest::RealStackTest {
protected:
    /* The tables, made afresh with the server's client. */
    void MakeTables(const ClientFn &client, Plan *pPlan)
    {
        pPlan->acct = kztest::Unique("kzacct_");
        pPlan->xfer = kztest::Unique("kzxfer_");
        std::string sql = "DROP TABLE IF EXISTS " + pPlan->acct + "; DROP TABLE IF EXISTS " +
                          pPlan->xfer + "; CREATE TABLE " + pPlan->acct +
                          " (id integer PRIMARY KEY, balance integer NOT NULL); CREATE TABLE " +
                          pPlan->xfer +
                          " (tid bigint PRIMARY KEY, src integer, dst integer, amt integer); "
                          "INSERT INTO " +
                          pPlan->acct + " VALUES ";
        for (int i = 1; i <= kAccounts; i++)
            sql += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " +
                   std::to_string(kStartBalance) + ")";
        ASSERT_TRUE(client(sql + ";", nullptr));
        pPlan->logDir = kztest::Dir();
        if (pPlan->nTransfers == 0)
            pPlan->nTransfers = LongForm() ? 200 : 12;
    }

    /* Every process at once; during() runs in the parent meanwhile. */
    Outcome Run(const Plan &plan, const std::function<void()> &during = nullptr)
    {
        Outcome o;
        fflush(stdout);
        fflush(stderr);
        std::vector<pid_t> pids;
        Clock::time_point t0 = Clock::now();
        for (int i = 0; i < Processes(); i++) {
            pid_t pid = fork();
            if (pid == 0) {
                alarm(LongForm() ? 1200 : 240);
                _exit(RunProcess(plan, i));
            }
            if (pid > 0)
                pids.push_back(pid);
        }
        EXPECT_EQ((int)pids.size(), Processes()) << "not every process started";
        std::thread fault;
        if (during)
            fault = std::thread(during);
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                o.nBadExit++;
        }
        o.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        /* The fault's end (a node started again) may come after the last
           process. */
        if (fault.joinable())
            fault.join();
        for (int i = 0; i < Processes(); i++) {
            std::ifstream in(plan.logDir + "/bank." + std::to_string(i));
            std::string kind;
            for (std::string line; std::getline(in, line);) {
                std::istringstream f(line);
                long long tid = 0;
                f >> kind >> tid;
                if (kind == "C")
                    o.committed.insert(tid);
                else if (kind == "F")
                    o.failed.insert(tid);
                else if (kind == "U")
                    o.doubt.insert(tid);
                else if (kind == "N")
                    o.declined.insert(tid);
                else if (kind == "E")
                    o.errors.push_back(line);
                else if (kind == "R")
                    o.nRetries++;
                else if (kind == "L")
                    o.nLost++;
                else if (kind == "LEAK")
                    o.leaks.push_back("process " + std::to_string(i) + ": " + line);
            }
        }
        return o;
    }

    /* The invariants, read with the server's own client. */
    void Check(const ClientFn &client, const Plan &plan, const Outcome &o, const char *pszWhat)
    {
        EXPECT_EQ(o.nBadExit, 0) << "a process failed or left something behind";
        for (const std::string &l : o.leaks)
            ADD_FAILURE() << l;
        for (size_t i = 0; i < o.errors.size() && i < 5; i++)
            printf("BANK | %s | unexpected refusal: %s\n", pszWhat, o.errors[i].c_str());
        EXPECT_EQ(o.committed.size() + o.failed.size() + o.doubt.size() + o.declined.size(),
                  (size_t)Processes() * plan.nTransfers)
            << "a transfer has no outcome";
        std::string out;
        ASSERT_TRUE(client("SELECT id, balance FROM " + plan.acct + " ORDER BY id;", &out));
        std::map<int, long long> balance;
        long long sum = 0;
        {
            std::istringstream rows(out);
            int id;
            long long b;
            while (rows >> id >> b) {
                balance[id] = b;
                sum += b;
                EXPECT_GE(b, 0) << "account " << id << " is negative";
            }
        }
        EXPECT_EQ((int)balance.size(), kAccounts);
        EXPECT_EQ(sum, (long long)kAccounts * kStartBalance) << "money was made or lost";
        ASSERT_TRUE(client("SELECT tid, src, dst, amt FROM " + plan.xfer + ";", &out));
        std::map<int, long long> expected;
        for (int i = 1; i <= kAccounts; i++)
            expected[i] = kStartBalance;
        std::map<long long, int> seen;
        int nDoubtPresent = 0;
        {
            std::istringstream rows(out);
            long long tid;
            int src, dst, amt;
            while (rows >> tid >> src >> dst >> amt) {
                seen[tid]++;
                expected[src] -= amt;
                expected[dst] += amt;
                if (o.doubt.count(tid))
                    nDoubtPresent++;
                else
                    EXPECT_EQ(o.committed.count(tid), 1u)
                        << "transfer " << tid << " is stored, but its host saw it fail";
            }
        }
        for (long long tid : o.committed)
            EXPECT_EQ(seen[tid], 1) << "acknowledged transfer " << tid << " is not stored once";
        EXPECT_EQ(expected, balance) << "the balances do not follow from the stored transfers";
        printf(
            "BANK | %-24s | %d processes | %zu committed, %zu failed, %zu in doubt (%d "
            "stored), %zu declined (funds) | %d retries, %d connections lost | %.2f s | %.0f "
            "transfers/s\n",
            pszWhat, Processes(), o.committed.size(), o.failed.size(), o.doubt.size(),
            nDoubtPresent, o.declined.size(), o.nRetries, o.nLost, o.seconds,
            o.committed.size() / o.seconds);
        fflush(stdout);
    }

    void DropTables(const ClientFn &client, const Plan &plan)
    {
        client("DROP TABLE IF EXISTS " + plan.acct + "; DROP TABLE IF EXISTS " + plan.xfer +
                   ";",
               nullptr);
    }

    /* The library's run and, for the figure, the direct one. */
    void RunBoth(Family family, const ClientFn &client, Plan plan, const char *pszName)
    {
        const int nRounds = LongForm() ? 3 : 1;
        double tLib = 0, tDirect = 0;
        size_t nLib = 0, nDirect = 0;
        for (int r = 0; r < nRounds; r++) {
            for (bool bDirect : {false, true}) {
                ASSERT_NO_FATAL_FAILURE(MakeTables(client, &plan));
                plan.bDirect = bDirect;
                Outcome o = Run(plan);
                std::string what = std::string(pszName) + (bDirect ? ", direct" : ", library");
                Check(client, plan, o, what.c_str());
                (bDirect ? tDirect : tLib) += o.seconds;
                (bDirect ? nDirect : nLib) += o.committed.size();
                DropTables(client, plan);
            }
        }
        (void)family;
        printf(
            "BANK | %-24s | library %.0f transfers/s, direct %.0f transfers/s, library/direct "
            "%.3f\n",
            pszName, nLib / tLib, nDirect / tDirect, (nLib / tLib) / (nDirect / tDirect));
        fflush(stdout);
    }
};

ClientFn PgClient()
{
    return [](const std::string &s, std::string *o) { return kztest::PgExec(s, o); };
}
ClientFn MariaClient()
{
    return [](const std::string &s, std::string *o) { return kztest::MariaDbExec(s, o); };
}

Plan PgPlan()
{
    const kztest::ServerCredentials &c = kztest::Postgres();
    return Plan{Family::Postgres, {kztest::kPgDsn}, c.user, c.password, "", "", false, "", 0};
}

TEST_F(BankTest, Postgres)
{
    REALSTACK_REQUIRE(kztest::Server::Postgres);
    RunBoth(Family::Postgres, PgClient(), PgPlan(), "PostgreSQL");
}

TEST_F(BankTest, MariaDb)
{
    REALSTACK_REQUIRE(kztest::Server::MariaDb);
    const kztest::ServerCredentials &c = kztest::MariaDb();
    RunBoth(
        Family::MariaDb, MariaClient(),
        Plan{Family::MariaDb, {kztest::kMariaDbDsn}, c.user, c.password, "", "", false, "", 0},
        "MariaDB");
}

/* Node 3 killed a second into the run and started again while the
   processes go on; its hosts move to the next node. */
TEST_F(BankTest, GaleraNodeKilled)
{
    const Galera &g = TheGalera();
    if (!g.bHave) {
        if (getenv("KZODB_REQUIRE_GALERA") != nullptr &&
            strcmp(getenv("KZODB_REQUIRE_GALERA"), "1") == 0)
            FAIL() << "no Galera cluster, and KZODB_REQUIRE_GALERA=1";
        GTEST_SKIP() << "no Galera cluster";
    }
    auto client = [&g](const std::string &sql, std::string *pOut) {
        std::string path = kztest::Dir() + "/bank_galera.sql";
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f << sql;
        }
        std::string cmd = "MYSQL_PWD='" + g.password +
                          "' mariadb --no-defaults --batch --skip-column-names --protocol=tcp "
                          "-h " +
                          g.host + " -P " + g.port[0] + " -u " + g.user + " " + g.db + " <" +
                          path + " 2>&1";
        FILE *pipe = popen(cmd.c_str(), "r");
        if (pipe == nullptr)
            return false;
        std::string out;
        char buf[4096];
        size_t cb;
        while ((cb = fread(buf, 1, sizeof buf, pipe)) > 0)
            out.append(buf, cb);
        if (pOut != nullptr)
            *pOut = out;
        return pclose(pipe) == 0;
    };
    Plan plan{Family::MariaDb,
              {GaleraDsn(1), GaleraDsn(2), GaleraDsn(3)},
              g.user,
              g.password,
              "",
              "",
              false,
              "",
              LongForm() ? 400 : 40};
    ASSERT_NO_FATAL_FAILURE(MakeTables(client, &plan));
    bool bKilled = false, bStarted = false;
    Outcome o = Run(plan, [&] {
        usleep(300 * 1000);
        bKilled =
            system(
                (std::string(KZBANK_GALERA_SCRIPT) + " kill-node " + g.dir + " 3").c_str()) ==
            0;
        bStarted =
            system(
                (std::string(KZBANK_GALERA_SCRIPT) + " start-node " + g.dir + " 3").c_str()) ==
            0;
    });
    EXPECT_TRUE(bKilled) << "node 3 was not killed";
    EXPECT_TRUE(bStarted) << "node 3 did not come back";
    Check(client, plan, o, "Galera, node 3 killed");
    DropTables(client, plan);
    /* The long form compares the library with the direct calls on the
       whole cluster too, without a fault. */
    if (LongForm()) {
        plan.nTransfers = 200;
        RunBoth(Family::MariaDb, client, plan, "Galera");
    }
}

/* The port of the server cut for 2 s in the middle of the run, inside the
   namespace of tests/servers/deadnet.sh, with a bound of 1 s. */
TEST_F(BankTest, PostgresDeadNetwork)
{
    const char *pszScript = getenv("KZODB_DEADNET_SCRIPT");
    ASSERT_NE(pszScript, nullptr) << "run inside tests/servers/deadnet.sh run --pg";
    REALSTACK_REQUIRE(kztest::Server::Postgres);
    kztest::WriteSettingsFile("KZODBINS.INI",
                              std::string("[") + kztest::kPgDsn + "]\nDEADNETTIMEOUT=1\n");
    Plan plan = PgPlan();
    plan.nTransfers = LongForm() ? 600 : 100;
    ASSERT_NO_FATAL_FAILURE(MakeTables(PgClient(), &plan));
    bool bCut = false, bMended = false;
    Outcome o = Run(plan, [&] {
        usleep(300 * 1000);
        bCut =
            system((std::string(pszScript) + " cut drop " + kztest::Postgres().port).c_str()) ==
            0;
        usleep(2000 * 1000);
        bMended = system((std::string(pszScript) + " mend").c_str()) == 0;
    });
    EXPECT_TRUE(bCut && bMended);
    /* The server's sessions of hosts that gave up still hold their locks
       until the server notices: ended here, as an administrator would. */
    PgClient()("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE datname = "
               "current_database() AND pid <> pg_backend_pid() AND backend_type = 'client "
               "backend';",
               nullptr);
    Check(PgClient(), plan, o, "PostgreSQL, network cut");
    EXPECT_GT(o.nLost + (int)o.doubt.size(), 0) << "the cut touched no transfer";
    DropTables(PgClient(), plan);
    kztest::RemoveSettingsFile("KZODBINS.INI");
}

} // namespace
