/*
** deadnet_test.cpp: a session whose network goes dead in the middle of an
** export, on PostgreSQL (through a cursor that fetches two rows at a time,
** UseDeclareFetch) and MariaDB.
**
** The program runs inside a network namespace of its own with servers of
** its own (tests/servers/deadnet.sh run), and cuts the server's port there with
** an nftables rule, at a chosen moment: the pass-through Driver Manager
** (tests/passdm) calls a hook of this program just before the n-th call of
** an entry point. The cut comes in two kinds: every packet dropped without
** a word (a VPN gone, a firewall that forgot the connection), or answered
** with a reset. The moments: the connect, the execution, a fetch loop, a
** long value, a memo upload, a commit.
**
** With the data source's bound ("DEADNETTIMEOUT" of "KZODBINS.INI") each
** export must return within the bound and a second and a half, with a
** failure and a connection state, or with its whole answer when the
** driver had it in hand, and then the next export fails so; never a
** success with part of the data, and a failed memo or commit leaves no row
** (read with the server's own client once the network is back). A reset
** fails at once, bound or not. Without the bound the export is still
** waiting when the network comes back (KZODB_DEADNET_WAIT seconds later,
** 3 by default) and then finishes: TCP would have retried for a quarter of
** an hour. Every case ends with no handle, block or descriptor left. Each
** prints one line of what the host saw ("DEADNET |" ...), the figures of
** doc/drivers.md.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/memo_util.h"
#include "common/open_descriptors.h"
#include "driver/od_context.h"
#include "kzgmem.h"
#include "passdm/passdm_steer.h"
#include "realstack/realstack.h"

namespace {

using kztest::Server;
using Clock = std::chrono::steady_clock;

/* The bound of the cases, in seconds: short, so that the whole suite takes
   seconds; KZODB_DEADNET_BOUND another. */
int Bound()
{
    const char *psz = getenv("KZODB_DEADNET_BOUND");
    return psz != nullptr && atoi(psz) > 0 ? atoi(psz) : 1;
}

const char kPgCursorDsn[] = "kzpgcut";

[[maybe_unused]] const bool s_bCursorDsn = kztest::AddPostgresCursorSource(kPgCursorDsn);

struct Backend {
    const char *name;
    Server server;
    const char *dsn;
    const char *blobType;
    const char *sleepSql;
};

const Backend kBackends[] = {
    {"PostgreSQL", Server::Postgres, kPgCursorDsn, "bytea", "SELECT pg_sleep(1)"},
    {"MariaDB", Server::MariaDb, kztest::kMariaDbDsn, "LONGBLOB", "SELECT SLEEP(1)"},
};

enum class Kind { Drop, Reset, DropUnbound };

const char *KindName(Kind k)
{
    return k == Kind::Drop ? "drop, bound" : k == Kind::Reset ? "reset" : "drop, no bound";
}

/* Seconds the unbound case waits before the network comes back. */
int UnboundWait()
{
    const char *psz = getenv("KZODB_DEADNET_WAIT");
    return psz != nullptr && atoi(psz) > 0 ? atoi(psz) : 3;
}

bool DeadNetScript(const std::string &args)
{
    const char *psz = getenv("KZODB_DEADNET_SCRIPT");
    if (psz == nullptr)
        return false;
    return system((std::string(psz) + " " + args).c_str()) == 0;
}

/* The cut, and the network's return. */
struct Cut {
    Kind kind = Kind::Drop;
    std::string port;
    bool bDone = false;
};

void CutNow(void *pArg)
{
    Cut *c = static_cast<Cut *>(pArg);
    c->bDone = DeadNetScript(std::string("cut ") +
                             (c->kind == Kind::Reset ? "reset " : "drop ") + c->port);
}

/* Each process mends only its own server's port: another may be cutting
   its own meanwhile. */
void Mend(const std::string &port)
{
    EXPECT_TRUE(DeadNetScript("mend " + port));
}

/* Ends the process when an export outlives its bound by far: a driver that
   ignored it would otherwise hang the run. */
class Watchdog {
public:
    Watchdog(int nSeconds, std::string what)
        : m_thread([this, nSeconds, what] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, std::chrono::seconds(nSeconds),
                                 [this] { return m_bDone; })) {
                  fprintf(stderr, "watchdog: %s still waits after %d s\n", what.c_str(),
                          nSeconds);
                  fflush(stdout);
                  _exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDone = false;
    std::thread m_thread;
};

/* Brings the network back after a while, from a thread of the test, while
   the export of the unbound case waits. */
class MendLater {
public:
    MendLater(int nSeconds, std::string port)
        : m_thread([this, nSeconds, port] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, std::chrono::seconds(nSeconds),
                                 [this] { return m_bStop; }))
                  DeadNetScript("mend " + port);
          })
    {
    }
    ~MendLater()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bStop = false;
    std::thread m_thread;
};

using kztest::IsConnectionState;

/* A diagnostic on one line, cut to fit the printed table. */
std::string TableLine(const kztest::Diagnostic &d)
{
    return kztest::OneLine(d).substr(0, 90);
}

double SecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

/* What the host saw. */
struct Seen {
    SQLRETURN rc = SQL_SUCCESS;
    bool bWhole = false; /* succeeded with the whole answer */
    double seconds = 0;  /* the export's time from the cut */
    kztest::Diagnostic diag;
    double nextSeconds = -1; /* the next export's, when it was needed */
    kztest::Diagnostic nextDiag;
    std::string note;
};

class DeadNetworkTest : public kztest::RealStackTest {
protected:
    void SetUp() override
    {
        RealStackTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(getenv("KZODB_DEADNET_SCRIPT"), nullptr)
            << "run inside tests/servers/deadnet.sh run, which makes the network of the test";
        m_pDm = kztest::ThePassDm();
        ASSERT_NE(m_pDm, nullptr) << "the pass-through Driver Manager is not the first "
                                     "libodbc.so.2 on the library path";
        m_pDm->setDbmsName(nullptr);
        m_pDm->setHook(nullptr, 0, nullptr, nullptr);
    }

    void TearDown() override
    {
        if (m_pDm != nullptr)
            m_pDm->setHook(nullptr, 0, nullptr, nullptr);
        if (!m_cut.port.empty())
            DeadNetScript("mend " + m_cut.port);
        kztest::RemoveSettingsFile("KZODBINS.INI");
    }

    std::string ClientValue(const Backend &b, const std::string &sql)
    {
        std::string out;
        EXPECT_TRUE(kztest::ClientExec(b.server, sql, &out));
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    /* The server does not know that the client of a cut connection has
       gone: its session stays, with its open transaction and its locks,
       until the server's own keep-alive gives up (hours). The test ends
       every other session of its server, which is its own, before it
       touches the table again. */
    void EndOrphans(const Backend &b)
    {
        if (b.server == Server::Postgres) {
            EXPECT_TRUE(kztest::PgExec(
                "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE datname = "
                "current_database() AND pid <> pg_backend_pid() AND backend_type = 'client "
                "backend';"));
            return;
        }
        std::string ids;
        EXPECT_TRUE(kztest::MariaDbExec(
            "SELECT ID FROM information_schema.PROCESSLIST WHERE ID "
            "<> CONNECTION_ID() AND USER = SUBSTRING_INDEX(CURRENT_USER(), '@', 1);",
            &ids));
        std::string kill;
        for (size_t i = 0; i < ids.size();) {
            size_t j = ids.find('\n', i);
            std::string id = ids.substr(i, j == std::string::npos ? std::string::npos : j - i);
            if (!id.empty())
                kill += "KILL " + id + "; ";
            i = j == std::string::npos ? ids.size() : j + 1;
        }
        if (!kill.empty())
            kztest::MariaDbExec(kill);
    }

    /* The cut comes just before the n-th call of the entry point. */
    void Arm(const char *pszFunction, int nCall)
    {
        m_pDm->setHook(pszFunction, nCall, CutNow, &m_cut);
    }
    void CutHere() { CutNow(&m_cut); }

    /* Times one export from the cut: t0 is taken by the hook's caller, so
       the time counts from the moment the export began. */
    template <class F>
    double Timed(F &&f)
    {
        Clock::time_point t0 = Clock::now();
        f();
        return SecondsSince(t0);
    }

    /* The bound this case must meet, or none. */
    void ExpectWithinBound(Kind kind, double seconds, const char *what)
    {
        if (kind == Kind::Drop) {
            EXPECT_LE(seconds, Bound() + 1.5) << what << " outlived the bound";
        } else if (kind == Kind::Reset) {
            EXPECT_LE(seconds, 1.5) << what << " did not fail at once on a reset";
        } else {
            EXPECT_GE(seconds, UnboundWait() - 0.5)
                << what << " returned before the network came back, without a bound";
        }
    }

    void NextExportFails(kztest::Session &s, SQLHDBC hdbc, Kind kind, Seen *pSeen)
    {
        char szSql[] = "SELECT 1";
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        SQLRETURN rc = SQL_SUCCESS;
        pSeen->nextSeconds =
            Timed([&] { rc = OD_ExecDirect(s.ctx(), hdbc, &hstmt, szSql, nullptr); });
        EXPECT_FALSE(OD_Succeeded(rc)) << "a statement succeeded on a dead network";
        ExpectWithinBound(kind == Kind::DropUnbound ? Kind::Drop : kind, pSeen->nextSeconds,
                          "the next export");
        pSeen->nextDiag = s.InfoGene(hdbc, hstmt);
        EXPECT_TRUE(IsConnectionState(pSeen->nextDiag))
            << pSeen->nextDiag.state << " " << pSeen->nextDiag.message;
        if (hstmt != SQL_NULL_HSTMT)
            OD_LibRequete(s.ctx(), hstmt);
    }

    /* A failure with a connection state, or the whole answer and then the
       next export fails; without a bound the export just finishes once the
       network is back. */
    void ExpectFailureOrWhole(kztest::Session &s, SQLHDBC hdbc, Kind kind, Seen *pSeen,
                              const char *what)
    {
        if (kind == Kind::DropUnbound) {
            /* A whole answer was in hand: the next export meets the dead
               network, and waits for its return. */
            if (pSeen->bWhole) {
                char szSql[] = "SELECT 1";
                SQLHSTMT hstmt = SQL_NULL_HSTMT;
                SQLRETURN rc = SQL_SUCCESS;
                pSeen->nextSeconds =
                    Timed([&] { rc = OD_ExecDirect(s.ctx(), hdbc, &hstmt, szSql, nullptr); });
                EXPECT_TRUE(OD_Succeeded(rc))
                    << "the next export failed once the network was back";
                pSeen->nextDiag = {"00000", "succeeded once the network was back"};
                if (hstmt != SQL_NULL_HSTMT)
                    OD_LibRequete(s.ctx(), hstmt);
            }
            EXPECT_GE(SecondsSince(m_tMendLater), UnboundWait() - 0.5)
                << what << " returned before the network came back, without a bound";
            return;
        }
        ExpectWithinBound(kind, pSeen->seconds, what);
        if (pSeen->bWhole) {
            NextExportFails(s, hdbc, kind, pSeen);
            return;
        }
        EXPECT_FALSE(OD_Succeeded(pSeen->rc)) << what << " succeeded on a dead network";
        EXPECT_TRUE(IsConnectionState(pSeen->diag))
            << pSeen->diag.state << " " << pSeen->diag.message;
    }

    using Body = std::function<void(const Backend &, kztest::Session &, SQLHDBC, Kind, Seen *)>;

    /* One moment on every backend and kind: a fresh context and connection
       (the connect itself, when bConnect, is the moment), the case's table,
       the case, the end of the session and the count of what is left. */
    void RunCase(const char *pszMoment, Server server, const std::vector<Kind> &kinds,
                 const Body &run, bool bConnect = false)
    {
        for (const Backend &b : kBackends) {
            if (b.server != server)
                continue;
            if (b.server == Server::Postgres && !kztest::HavePostgres()) {
                kztest::RequirePostgres();
                continue;
            }
            if (b.server == Server::MariaDb && !kztest::HaveMariaDb()) {
                kztest::RequireMariaDb();
                continue;
            }
            const kztest::ServerCredentials &cred =
                b.server == Server::Postgres ? kztest::Postgres() : kztest::MariaDb();
            OD_CONNECT_PARAMS params = kztest::ConnectParams(b.dsn, cred.user, cred.password);
            for (Kind kind : kinds) {
                SCOPED_TRACE(std::string(pszMoment) + " on " + b.name + ", " + KindName(kind));
                m_table = kztest::Unique("kzdead_");
                ASSERT_TRUE(kztest::ClientExec(
                    b.server, "DROP TABLE IF EXISTS " + m_table + "; CREATE TABLE " + m_table +
                                  " (id integer, m " + b.blobType + ", v varchar(20));"));
                if (kind == Kind::Drop)
                    kztest::WriteSettingsFile("KZODBINS.INI",
                                              std::string("[") + b.dsn + "]\nDEADNETTIMEOUT=" +
                                                  std::to_string(Bound()) + "\n");
                else
                    kztest::RemoveSettingsFile("KZODBINS.INI");
                if (!m_bWarm) {
                    kztest::Session warm;
                    ASSERT_TRUE(warm.Open(params));
                    warm.Release();
                    m_bWarm = true;
                }
                m_cut = Cut{kind, cred.port};
                const size_t nBlocks = KzGlobalBlockCount();
                const int nFds = kztest::OpenDescriptors();
                Seen seen;
                double disconnectSeconds = 0;
                {
                    kztest::Session s;
                    ASSERT_TRUE(s.Load());
                    Watchdog dog(kind == Kind::DropUnbound ? UnboundWait() + 60 : 30,
                                 pszMoment);
                    std::unique_ptr<MendLater> mend;
                    if (kind == Kind::DropUnbound) {
                        m_tMendLater = Clock::now();
                        mend.reset(new MendLater(UnboundWait(), cred.port));
                    }
                    SQLHDBC hdbc = SQL_NULL_HDBC;
                    if (bConnect) {
                        Arm("SQLDriverConnect", 1);
                        SQLRETURN rc = SQL_SUCCESS;
                        seen.seconds = Timed([&] { rc = s.Connect(params, &hdbc); });
                        seen.rc = rc;
                        seen.diag = s.InfoGene(hdbc);
                        run(b, s, hdbc, kind, &seen);
                    } else {
                        ASSERT_EQ(s.Connect(params, &hdbc), SQL_SUCCESS);
                        run(b, s, hdbc, kind, &seen);
                    }
                    m_pDm->setHook(nullptr, 0, nullptr, nullptr);
                    EXPECT_TRUE(m_cut.bDone) << "the port was not cut";
                    /* A host ends the connection while the network is still
                       dead: that must not wait either. */
                    if (hdbc != SQL_NULL_HDBC) {
                        disconnectSeconds = Timed([&] { s.Disconnect(hdbc); });
                        if (kind != Kind::DropUnbound) {
                            EXPECT_LE(disconnectSeconds, Bound() + 1.5)
                                << "OD_Disconnect waited on the dead network";
                        }
                    }
                    printf("DEADNET | %-10s | %-10s | %-14s | %5.2f s | rc %3d | %s | %s%s%s | "
                           "disconnect %.2f s\n",
                           pszMoment, b.name, KindName(kind), seen.seconds, seen.rc,
                           TableLine(seen.diag).c_str(), seen.note.c_str(),
                           seen.nextDiag.state.empty() ? "" : "; next export: ",
                           seen.nextDiag.state.empty()
                               ? ""
                               : (TableLine(seen.nextDiag) + " after " +
                                  std::to_string(seen.nextSeconds).substr(0, 4) + " s")
                                     .c_str(),
                           disconnectSeconds);
                    fflush(stdout);
                    mend.reset();
                    Mend(cred.port);
                    int nDbc = -1, nStmt = -1;
                    m_pDm->liveHandles(&nDbc, &nStmt);
                    EXPECT_EQ(nDbc, 0) << "a connection handle is left";
                    EXPECT_EQ(nStmt, 0) << "a statement handle is left";
                    EXPECT_TRUE(s.Release());
                }
                EXPECT_EQ(KzGlobalBlockCount(), nBlocks) << "a block is left";
                EXPECT_EQ(kztest::OpenDescriptors(), nFds) << "a file descriptor is left";
                EndOrphans(b);
                if (m_check)
                    m_check(b, kind);
                m_check = nullptr;
                kztest::ClientExec(b.server, "DROP TABLE IF EXISTS " + m_table + ";");
            }
        }
    }

    /* Every moment, on one server. */
    void RunAll(Server server);

    const kztest::PassDm *m_pDm = nullptr;
    Cut m_cut;
    Clock::time_point m_tMendLater; /* the unbound case's wait began */
    std::string m_table;
    bool m_bWarm = false;
    /* A check once the network is back, with the server's client. */
    std::function<void(const Backend &, Kind)> m_check;
};

const std::vector<Kind> kAllKinds = {Kind::Drop, Kind::Reset};

void DeadNetworkTest::RunAll(Server server)
{
    const bool bLong = getenv("KZODB_DEADNET_LONG") != nullptr;
    /* The unbound wait for every moment in the long form; the short one
       shows it on the execution. */
    std::vector<Kind> kinds = kAllKinds;
    if (bLong)
        kinds.push_back(Kind::DropUnbound);
    std::vector<Kind> execKinds = kAllKinds;
    execKinds.push_back(Kind::DropUnbound);

    RunCase(
        "connect", server, kinds,
        [&](const Backend &, kztest::Session &, SQLHDBC, Kind kind, Seen *pSeen) {
            ExpectWithinBound(kind, pSeen->seconds, "OD_ConnecteODBC");
            if (kind == Kind::DropUnbound) {
                /* The login waits as long as TCP's connect does. */
                EXPECT_TRUE(OD_Succeeded(pSeen->rc)) << pSeen->diag.message;
                pSeen->note = "connected once the network was back";
                return;
            }
            EXPECT_FALSE(OD_Succeeded(pSeen->rc)) << "connected on a dead network";
            EXPECT_TRUE(IsConnectionState(pSeen->diag))
                << pSeen->diag.state << " " << pSeen->diag.message;
        },
        true);

    RunCase("execution", server, execKinds,
            [&](const Backend &b, kztest::Session &s, SQLHDBC hdbc, Kind kind, Seen *pSeen) {
                Arm("SQLExecDirect", 1);
                std::vector<char> text(b.sleepSql, b.sleepSql + strlen(b.sleepSql) + 1);
                SQLHSTMT hstmt = SQL_NULL_HSTMT;
                pSeen->seconds = Timed([&] {
                    pSeen->rc = OD_ExecDirect(s.ctx(), hdbc, &hstmt, text.data(), nullptr);
                });
                pSeen->diag = s.InfoGene(hdbc, hstmt);
                if (kind == Kind::DropUnbound) {
                    EXPECT_TRUE(OD_Succeeded(pSeen->rc)) << pSeen->diag.message;
                }
                ExpectFailureOrWhole(s, hdbc, kind, pSeen, "OD_ExecDirect");
                if (hstmt != SQL_NULL_HSTMT)
                    OD_LibRequete(s.ctx(), hstmt);
            });

    RunCase("fetch loop", server, kinds,
            [&](const Backend &b, kztest::Session &s, SQLHDBC hdbc, Kind kind, Seen *pSeen) {
                std::string values;
                for (int i = 1; i <= 50; i++)
                    values += (i > 1 ? ", (" : "(") + std::to_string(i) + ")";
                ASSERT_TRUE(kztest::ClientExec(b.server, "INSERT INTO " + m_table +
                                                             " (id) VALUES " + values + ";"));
                SQLHSTMT hstmt = SQL_NULL_HSTMT;
                ASSERT_EQ(s.Query(hdbc, "SELECT id FROM " + m_table + " ORDER BY id", &hstmt),
                          SQL_SUCCESS);
                short bError = 0;
                for (int i = 0; i < 5; i++)
                    ASSERT_EQ(OD_Fetch(s.ctx(), hstmt, &bError), SQL_SUCCESS);
                int nRows = 5;
                CutHere();
                SQLRETURN rc = SQL_SUCCESS;
                pSeen->seconds = Timed([&] {
                    while ((rc = OD_Fetch(s.ctx(), hstmt, &bError)) == SQL_SUCCESS &&
                           nRows < 1000)
                        nRows++;
                });
                pSeen->rc = rc;
                if (rc == SQL_NO_DATA_FOUND) {
                    EXPECT_EQ(nRows, 50) << "the rows ended early without a failure";
                    pSeen->bWhole = nRows == 50;
                } else {
                    EXPECT_EQ(rc, SQL_ERROR);
                }
                pSeen->note = std::to_string(nRows) + " rows";
                pSeen->diag = s.InfoGene(hdbc, hstmt);
                ExpectFailureOrWhole(s, hdbc, kind, pSeen, "OD_Fetch");
                OD_LibRequete(s.ctx(), hstmt);
            });

    RunCase("long value", server, kinds,
            [&](const Backend &b, kztest::Session &s, SQLHDBC hdbc, Kind kind, Seen *pSeen) {
                std::string expected;
                for (int i = 0; i < 6250; i++)
                    expected += std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
                std::string hex =
                    b.server == Server::Postgres
                        ? "decode(repeat('0123456789abcdef0123456789abcdef', 3125), 'hex')"
                        : "UNHEX(REPEAT('0123456789abcdef0123456789abcdef', 3125))";
                ASSERT_TRUE(kztest::ClientExec(
                    b.server, "INSERT INTO " + m_table + " (id, m) VALUES (1, " + hex + ");"));
                SQLHSTMT hstmt = SQL_NULL_HSTMT;
                ASSERT_EQ(s.Query(hdbc, "SELECT m FROM " + m_table, &hstmt), SQL_SUCCESS);
                ASSERT_NO_FATAL_FAILURE(s.Fetch(hstmt));
                Arm("SQLGetData", 2);
                OD_HMEMO hMemo = nullptr;
                pSeen->seconds =
                    Timed([&] { pSeen->rc = OD_GetLongData(s.ctx(), hstmt, 1, &hMemo); });
                kztest::MemoBlock m = kztest::TakeMemo(hMemo);
                if (OD_Succeeded(pSeen->rc)) {
                    ASSERT_FALSE(m.bNull);
                    EXPECT_TRUE(m.data == expected) << "success with " << m.data.size()
                                                    << " of " << expected.size() << " bytes";
                    pSeen->bWhole = m.data == expected;
                    pSeen->note = "whole value (" + std::to_string(m.data.size()) + " bytes)";
                } else {
                    EXPECT_TRUE(m.bNull) << "a block handed out with a failure";
                    pSeen->note = "no block";
                }
                pSeen->diag = s.InfoGene(hdbc, hstmt);
                OD_LibRequete(s.ctx(), hstmt);
                ExpectFailureOrWhole(s, hdbc, kind, pSeen, "OD_GetLongData");
            });

    RunCase("memo", server, kinds,
            [&](const Backend &, kztest::Session &s, SQLHDBC hdbc, Kind kind, Seen *pSeen) {
                std::string memo(3 * 4096 + 100, '\0');
                for (size_t i = 0; i < memo.size(); i++)
                    memo[i] = (char)(i * 7 + 3);
                kztest::MemoParams params({&memo});
                std::string sql = "INSERT INTO " + m_table +
                                  " (id, m) VALUES (1, {KZMemoBinaire('m', 'Champ')})";
                std::vector<char> text(sql.begin(), sql.end());
                text.push_back('\0');
                Arm("SQLPutData", 2);
                SQLHSTMT hstmt = SQL_NULL_HSTMT;
                pSeen->seconds = Timed([&] {
                    pSeen->rc = OD_ExecDirect(s.ctx(), hdbc, &hstmt, text.data(), params.Get());
                });
                pSeen->diag = s.InfoGene(hdbc, hstmt);
                if (hstmt != SQL_NULL_HSTMT)
                    OD_LibRequete(s.ctx(), hstmt);
                ExpectFailureOrWhole(s, hdbc, kind, pSeen, "OD_ExecDirect with a memo");
                m_check = [this](const Backend &b, Kind k) {
                    if (k != Kind::DropUnbound) {
                        EXPECT_EQ(ClientValue(b, "SELECT COUNT(*) FROM " + m_table + ";"), "0")
                            << "a memo reported failed is stored";
                    }
                };
            });

    RunCase("commit", server, kinds,
            [&](const Backend &, kztest::Session &s, SQLHDBC hdbc, Kind kind, Seen *pSeen) {
                ASSERT_EQ(OD_Transaction(s.ctx(), hdbc, OD_TRANS_BEGIN), SQL_SUCCESS);
                ASSERT_EQ(s.Exec(hdbc, "INSERT INTO " + m_table + " (id, v) VALUES (1, 'cut')"),
                          SQL_SUCCESS);
                CutHere();
                pSeen->seconds =
                    Timed([&] { pSeen->rc = OD_Transaction(s.ctx(), hdbc, OD_TRANS_COMMIT); });
                pSeen->diag = s.InfoGene(hdbc);
                ExpectFailureOrWhole(s, hdbc, kind, pSeen, "OD_Transaction");
                const bool bCommitted = OD_Succeeded(pSeen->rc);
                m_check = [this, bCommitted](const Backend &b, Kind) {
                    EXPECT_EQ(ClientValue(b, "SELECT COUNT(*) FROM " + m_table + ";"),
                              bCommitted ? "1" : "0")
                        << "the rows do not match what the commit reported";
                };
            });
}

TEST_F(DeadNetworkTest, Postgres)
{
    RunAll(Server::Postgres);
}

TEST_F(DeadNetworkTest, MariaDb)
{
    RunAll(Server::MariaDb);
}

} // namespace
