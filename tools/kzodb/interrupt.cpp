/*
** interrupt.cpp: Ctrl-C, which cancels the statement that runs.
*/
#include "commands.h"
#include "mariacancel.h"
#include "pgcancel.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace kzodb {

/* Ctrl-C while a statement executes, or while a row is fetched, cancels
   it from the signal handler itself, the way psql cancels from its own:
   SQLCancel is the one ODBC call made to come from elsewhere while the
   statement runs, and the drivers answer it with what a signal handler
   may do (PostgreSQL's driver sends libpq's cancel request, SQLite's sets
   its interrupt flag). The handler calls it only between the start and
   the end of OD_ExecDirect or of one OD_Fetch (where the work is when the
   driver steps through the result: SQLite's StepAPI, PostgreSQL's
   UseDeclareFetch), and never twice at once; marking those two calls
   costs two stores a row. Between the calls the fetch loop looks at the
   flag after every row. A second Ctrl-C while the first is being handled,
   or while the work it stops is still on its way out, ends kzodb at once.

   The handler is installed without SA_RESTART: a write blocked on a slow
   reader (| less) returns EINTR, and Put turns it into the cancel.

   There is no watcher thread: once a second thread exists, even one that
   has ended, the C library takes every mutex with atomic instructions.
   Rows pay for it in the Driver Manager's and SQLite's own mutexes (some
   48 lock/unlock pairs per row, each about 10 ns dearer), not in stdio,
   which Put writes unlocked, nor in malloc: the million-row dump took 6
   to 9% longer with a watcher started at the first statement, though it
   ran only 0.5% more instructions. */

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_bPending = 0;
volatile sig_atomic_t g_bInHandler = 0;
volatile sig_atomic_t g_bExecuting = 0;
volatile sig_atomic_t g_bFetching = 0;
/* How a fetch is cancelled: SQLCancel where the driver's is an interrupt
   flag (SQLite), libpq's cancel request on PostgreSQL. */
volatile sig_atomic_t g_bSqlCancelsFetch = 0;
/* MariaDB: KILL QUERY from a second kzodb instead of SQLCancel, which the
   driver answers from this thread by closing the statement under the
   running call. */
volatile sig_atomic_t g_bKillQuery = 0;
volatile sig_atomic_t g_nWork = 0;
SQLHSTMT volatile g_hRunning = SQL_NULL_HSTMT;
Session *volatile g_pSession = nullptr;

extern "C" void OnInterrupt(int)
{
    if (g_bInHandler || (g_bPending && g_nWork > 0))
        _exit(130);
    g_bInHandler = 1;
    int saved = errno;
    g_bPending = 1;
    if (g_pipe[1] >= 0 && write(g_pipe[1], "x", 1) < 0) {
        /* A full pipe has a wake-up waiting already. */
    }
    Session *s = g_pSession;
    SQLHSTMT h = g_hRunning;
    if (s != nullptr && h != SQL_NULL_HSTMT) {
        if (g_bExecuting && g_bKillQuery)
            MariaDbCancel();
        else if (g_bExecuting)
            s->Cancel(h);
        else if (g_bFetching && !PgCancel() && g_bSqlCancelsFetch)
            s->Cancel(h);
    }
    errno = saved;
    g_bInHandler = 0;
}

} // namespace

Interrupts::Interrupts(Session &s)
{
    if (pipe(g_pipe) == 0) {
        for (int fd : g_pipe) {
            fcntl(fd, F_SETFL, O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    g_pSession = &s;
    g_bSqlCancelsFetch = s.SizesUnbound() ? 1 : 0;
    g_bKillQuery = PrepareMariaDbCancel(s) ? 1 : 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnInterrupt;
    sa.sa_flags = SA_NODEFER; /* a second Ctrl-C reaches the handler */
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

Interrupts::~Interrupts()
{
    signal(SIGINT, SIG_DFL);
    g_pSession = nullptr;
    g_hRunning = SQL_NULL_HSTMT;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

int Interrupts::Fd()
{
    return g_pipe[0];
}

bool Interrupts::Pending()
{
    return g_bPending != 0;
}

void Interrupts::Clear()
{
    ReapMariaDbCancel();
    g_bPending = 0;
    char buf[64];
    while (g_pipe[0] >= 0 && read(g_pipe[0], buf, sizeof buf) > 0) {
    }
}

/* Where OD_ExecDirect hands the new statement back, before it runs it. */
SQLHSTMT *RunningSlot()
{
    return const_cast<SQLHSTMT *>(&g_hRunning);
}

void SetRunning(SQLHSTMT hstmt)
{
    g_hRunning = hstmt;
}

void SetExecuting(bool bExecuting)
{
    g_bExecuting = bExecuting ? 1 : 0;
}

void SetFetching(bool bFetching)
{
    g_bFetching = bFetching ? 1 : 0;
}

Work::Work()
{
    ++g_nWork;
}

Work::~Work()
{
    --g_nWork;
}

void CheckInterrupt()
{
    if (g_bPending)
        throw Cancelled();
}

} // namespace kzodb
