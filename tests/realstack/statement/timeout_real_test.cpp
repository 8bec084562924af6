/*
** timeout_real_test.cpp: the time limits of "KZODBINS.INI" on real
** drivers. A query time-out of 1 s ends a sleep on PostgreSQL and on
** MariaDB, and a statement that waits for another session's row lock on
** both; a login time-out ends a connection to a listener that accepts and
** never answers; the SQLite driver takes no query time-out, and waits as
** long as its own busy time-out (the data source's "Timeout", in
** milliseconds) says. Every wait is bounded by a watchdog. Each case prints
** the time it measured ("TIMEOUT |" ...). The MariaDB driver takes no
** query time-out (it answers 01S02 and keeps none): the session's
** max_statement_time, set at the connect, bounds its statements on the
** server. Nor does it take the login time-out: its data source's
** CONN_TIMEOUT bounds a login.
*/
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "driver/od_context.h"
#include "realstack/realstack.h"

namespace {

using kztest::Server;
using Clock = std::chrono::steady_clock;

/* Ends the process when a wait outlives its bound: a driver that ignores a
   time-out would otherwise hang the run. */
class Watchdog {
public:
    Watchdog(int nSeconds, const char *pszWhat)
        : m_thread([this, nSeconds, pszWhat] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, std::chrono::seconds(nSeconds),
                                 [this] { return m_bDone; })) {
                  fprintf(stderr, "watchdog: %s still waits after %d s\n", pszWhat, nSeconds);
                  fflush(stdout);
                  fflush(stderr);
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

double SecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

/* A listener on 127.0.0.1 that never answers: the kernel completes the
   TCP handshake of each connection in its backlog, so a client is
   connected and waits for the server's first word. Made before main, with
   a data source of each server kind pointing at it. */
struct MuteListener {
    int fd = -1;
    int port = 0;
};

MuteListener MakeMuteListener()
{
    MuteListener l;
    l.fd = socket(AF_INET, SOCK_STREAM, 0);
    if (l.fd < 0)
        return l;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t cb = sizeof a;
    if (bind(l.fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(l.fd, 16) != 0 ||
        getsockname(l.fd, reinterpret_cast<sockaddr *>(&a), &cb) != 0) {
        close(l.fd);
        l.fd = -1;
        return l;
    }
    l.port = ntohs(a.sin_port);
    return l;
}

const MuteListener s_mute = MakeMuteListener();
const char kPgMuteDsn[] = "kzpgmute";
const char kMariaDbMuteDsn[] = "kzmariamute";

[[maybe_unused]] const bool s_bMuteSources = [] {
    if (s_mute.fd < 0)
        return false;
    const std::string port = std::to_string(s_mute.port);
    bool ok = kztest::AddDataSource(kPgMuteDsn, "psqlodbca.so",
                                    "Servername = 127.0.0.1\nPort = " + port +
                                        "\nDatabase = kzmute\nSSLmode = disable\n");
    ok = kztest::AddDataSource(kMariaDbMuteDsn, "libmaodbc.so",
                               "Server = 127.0.0.1\nPort = " + port +
                                   "\nDatabase = kzmute\nCONN_TIMEOUT = 4\n") &&
         ok;
    return ok;
}();

class TimeoutRealTest : public kztest::LoadedContextTest<kztest::RealStackTest> {
protected:
    void TearDown() override
    {
        LoadedContextTest::TearDown();
        kztest::RemoveSettingsFile("KZODBINS.INI");
    }

    static OD_CONNECT_PARAMS ParamsOf(Server server) { return kztest::ConnectParamsOf(server); }

    /* One statement on its own handle, timed; the statement is dropped. */
    struct Timed {
        SQLRETURN rc;
        double seconds;
        kztest::Diagnostic diag;
    };

    Timed Run(SQLHDBC hdbc, const std::string &sql, int nBound)
    {
        std::string text = sql;
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        Timed t;
        Clock::time_point t0 = Clock::now();
        {
            Watchdog dog(nBound, sql.c_str());
            t.rc = OD_ExecDirect(ctx(), hdbc, &hstmt, &text[0], nullptr);
        }
        t.seconds = SecondsSince(t0);
        if (!OD_Succeeded(t.rc))
            t.diag = InfoGene(hdbc, hstmt);
        if (hstmt != SQL_NULL_HSTMT)
            OD_LibRequete(ctx(), hstmt);
        return t;
    }

    static void Print(const char *pszCase, const Timed &t)
    {
        printf("TIMEOUT | %-34s | %.2f s | rc %d | %s %s\n", pszCase, t.seconds, t.rc,
               t.diag.state.c_str(), t.diag.message.c_str());
        fflush(stdout);
    }
};

/* A long statement ends at the 1 s time-out: pg_sleep(5) on PostgreSQL
   through the option, SLEEP(5) on MariaDB through the session's
   max_statement_time that the connect set. */
TEST_F(TimeoutRealTest, ASleepEndsAtTheQueryTimeout)
{
    const struct {
        Server server;
        const char *name;
        const char *sql;
        const char *state;
    } cases[] = {
        {Server::Postgres, "PostgreSQL pg_sleep(5), 1 s", "SELECT pg_sleep(5)", "57014"},
        {Server::MariaDb, "MariaDB SLEEP(5), 1 s", "SELECT SLEEP(5)", "70100"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.server == Server::Postgres ? !kztest::HavePostgres() : !kztest::HaveMariaDb()) {
            kztest::RequireServer(c.server);
            continue;
        }
        kztest::WriteSettingsFile("KZODBINS.INI", std::string("[") + kztest::DsnOf(c.server) +
                                                      "]\nQUERYTIMEOUT=1\n");
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(Connect(ParamsOf(c.server), &hdbc), SQL_SUCCESS);
        Timed t = Run(hdbc, c.sql, 30);
        Print(c.name, t);
        EXPECT_EQ(t.rc, SQL_ERROR);
        EXPECT_EQ(t.diag.state, c.state) << t.diag.message;
        EXPECT_GE(t.seconds, 0.9);
        EXPECT_LT(t.seconds, 3.0);
        /* The connection is still usable afterwards. */
        EXPECT_EQ(FirstValue(hdbc, "SELECT 42"), "42");
        Disconnect(hdbc);
    }
}

/* Another session holds the row inside its transaction; the statement
   that wants it ends at the 1 s time-out. On PostgreSQL through the
   option. The MariaDB driver refuses the option (SQL_SUCCESS_WITH_INFO,
   01S02 "Option value changed to default (no timeout)"), so the session's
   max_statement_time ends the wait, well before the server's
   innodb_lock_wait_timeout, here lowered to 3 s for the waiter's session
   to tell the two apart. The holder's transaction stays intact. */
TEST_F(TimeoutRealTest, RowLockWaitEndsAtTheQueryTimeout)
{
    for (Server server : {Server::Postgres, Server::MariaDb}) {
        const bool bPg = server == Server::Postgres;
        SCOPED_TRACE(bPg ? "PostgreSQL" : "MariaDB");
        if (bPg ? !kztest::HavePostgres() : !kztest::HaveMariaDb()) {
            kztest::RequireServer(server);
            continue;
        }
        kztest::WriteSettingsFile("KZODBINS.INI", std::string("[") + kztest::DsnOf(server) +
                                                      "]\nQUERYTIMEOUT=1\n");
        const std::string table = kztest::Unique("kztmo_");
        ASSERT_TRUE(kztest::ClientExec(server, "DROP TABLE IF EXISTS " + table +
                                                   "; CREATE TABLE " + table +
                                                   " (id integer PRIMARY KEY, v varchar(10));"
                                                   " INSERT INTO " +
                                                   table + " VALUES (1, 'start');"));
        SQLHDBC hHolder = SQL_NULL_HDBC, hWaiter = SQL_NULL_HDBC;
        ASSERT_EQ(Connect(ParamsOf(server), &hHolder), SQL_SUCCESS);
        ASSERT_EQ(Connect(ParamsOf(server), &hWaiter), SQL_SUCCESS);
        if (!bPg) {
            ASSERT_EQ(Exec(hWaiter, "SET SESSION innodb_lock_wait_timeout = 3"), SQL_SUCCESS);
        }
        ASSERT_EQ(OD_Transaction(ctx(), hHolder, OD_TRANS_BEGIN), SQL_SUCCESS);
        ASSERT_EQ(Exec(hHolder, "UPDATE " + table + " SET v = 'holder' WHERE id = 1"),
                  SQL_SUCCESS);

        Timed t = Run(hWaiter, "UPDATE " + table + " SET v = 'waiter' WHERE id = 1", 30);
        Print(bPg ? "PostgreSQL row lock wait, 1 s" : "MariaDB row lock wait, 1 s (3 s lock)",
              t);
        EXPECT_EQ(t.rc, SQL_ERROR);
        EXPECT_EQ(t.diag.state, bPg ? "57014" : "70100") << t.diag.message;
        EXPECT_GE(t.seconds, 0.9);
        EXPECT_LT(t.seconds, 2.5) << "the wait ended at the lock's time-out, not the query's";

        EXPECT_EQ(OD_Transaction(ctx(), hHolder, OD_TRANS_COMMIT), SQL_SUCCESS);
        std::string out;
        EXPECT_TRUE(kztest::ClientExec(server, "SELECT v FROM " + table + ";", &out));
        EXPECT_EQ(out, "holder\n");
        Disconnect(hHolder);
        Disconnect(hWaiter);
        kztest::ClientExec(server, "DROP TABLE IF EXISTS " + table + ";");
    }
}

/* A server that accepts the connection and never answers. The PostgreSQL
   driver ends the connect at the login time-out of 2 s. The MariaDB driver
   does not take it (without a time-out of its own it would wait for ever):
   its data source's own CONN_TIMEOUT, 4 s here, ends the wait. Either way
   the connect fails and the handle is freed. */
TEST_F(TimeoutRealTest, LoginToAMuteListenerEndsAtTheLoginTimeout)
{
    ASSERT_TRUE(s_bMuteSources) << "no listener or no data sources for it";
    struct Case {
        const char *name;
        const char *dsn;
        double fromSeconds, toSeconds;
    } cases[] = {
        {"PostgreSQL, mute listener, 2 s", kPgMuteDsn, 1.5, 4.0},
        {"MariaDB, mute listener, 2 s (CONN_TIMEOUT 4 s)", kMariaDbMuteDsn, 3.5, 7.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kztest::WriteSettingsFile("KZODBINS.INI",
                                  std::string("[") + c.dsn + "]\nLOGINTIMEOUT=2\n");
        /* The plain connect: on the connection-string path the MariaDB
           driver answers a failed login with "IM008 Dialog failed" alone
           (it would prompt, and there is no dialog here), which hides the
           cause. */
        OD_CONNECT_PARAMS p = kztest::ConnectParams(c.dsn, "kztest", "secret", "", 1);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        Timed t;
        Clock::time_point t0 = Clock::now();
        {
            Watchdog dog(30, c.name);
            t.rc = Connect(p, &hdbc);
        }
        t.seconds = SecondsSince(t0);
        t.diag = InfoGene(hdbc);
        Print(c.name, t);
        EXPECT_EQ(t.rc, SQL_ERROR);
        EXPECT_EQ(t.diag.state.substr(0, 2), "08") << t.diag.state << " " << t.diag.message;
        EXPECT_GE(t.seconds, c.fromSeconds);
        EXPECT_LT(t.seconds, c.toSeconds);
        EXPECT_EQ(Disconnect(hdbc), SQL_SUCCESS);
    }
}

/* The SQLite driver has no query time-out: a statement waiting for the
   lock another process holds for about 2.5 s waits it out, bounded by the
   data source's busy time-out (Timeout = 5000 ms in the stack's
   odbc.ini), and succeeds. */
TEST_F(TimeoutRealTest, SqliteIgnoresTheQueryTimeoutAndWaitsItsBusyTimeout)
{
    kztest::WriteSettingsFile("KZODBINS.INI",
                              std::string("[") + kztest::kSqliteDsn + "]\nQUERYTIMEOUT=1\n");
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE t (v text);"));
    ASSERT_TRUE(Open(kztest::SqliteConnectParams()));

    /* The other process takes the write lock and keeps it 2.5 s. */
    std::string script = "BEGIN EXCLUSIVE;\nINSERT INTO t VALUES ('other');\n"
                         ".shell sleep 2.5\nCOMMIT;\n";
    std::thread other([&] { kztest::SqliteExec(script); });
    /* Until the lock is taken. */
    usleep(500 * 1000);
    Timed t = Run(dbc(), "INSERT INTO t VALUES ('mine')", 30);
    other.join();
    Print("SQLite under another's lock, 1 s", t);
    EXPECT_EQ(t.rc, SQL_SUCCESS) << t.diag.state << " " << t.diag.message;
    EXPECT_GE(t.seconds, 1.5) << "the statement did not wait for the lock";
    std::string out;
    EXPECT_TRUE(kztest::SqliteExec("SELECT v FROM t ORDER BY rowid;", &out));
    EXPECT_EQ(out, "other\nmine\n");
}

} // namespace
