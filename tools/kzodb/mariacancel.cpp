/*
** mariacancel.cpp: MariaDB's KILL QUERY for the statement that runs, sent
** from a second connection.
**
** MariaDB cancels a statement only by KILL QUERY from another connection,
** which is what its driver's SQLCancel does when called from another
** thread. From kzodb's signal handler, on the thread that runs the
** statement, the driver takes its own lock again and closes the statement
** under the running call instead. So the handler starts a second kzodb
** (_Fork and execve, both safe in a signal handler) that connects with the
** same data source, user and password and runs KILL QUERY with the thread
** id of kzodb's connection; the statement then ends with "Query execution
** was interrupted". The thread id is read when the driver connects: kzodb
** exports mysql_real_connect, which the driver's call binds to (the
** executable comes first in the symbol search), and passes the call on.
** Everything the handler needs is made beforehand.
*/
#include "mariacancel.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

using ConnectFn = void *(*)(void *, const char *, const char *, const char *, const char *,
                            unsigned int, const char *, unsigned long);
using ThreadIdFn = unsigned long (*)(void *);

/* The thread id of the last connection the driver made; 0 for none. */
unsigned long g_threadId = 0;

/* What the second kzodb is started with. */
std::string g_exe;
std::vector<std::string> g_args, g_env;
std::vector<char *> g_argv, g_envp;
char g_killSql[64] = "";
bool volatile g_bPrepared = false;
pid_t volatile g_killer = -1;

void *Libmariadb()
{
    static void *h = dlopen("libmariadb.so.3", RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
    return h;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void *
mysql_real_connect(void *mysql, const char *host, const char *user, const char *passwd,
                   const char *db, unsigned int port, const char *unixSocket,
                   unsigned long flags)
{
    void *h = Libmariadb();
    static ConnectFn real =
        h == nullptr ? nullptr : reinterpret_cast<ConnectFn>(dlsym(h, "mysql_real_connect"));
    static ThreadIdFn threadId =
        h == nullptr ? nullptr : reinterpret_cast<ThreadIdFn>(dlsym(h, "mysql_thread_id"));
    if (real == nullptr)
        return nullptr;
    void *conn = real(mysql, host, user, passwd, db, port, unixSocket, flags);
    if (conn != nullptr && threadId != nullptr) {
        g_threadId = threadId(conn);
        snprintf(g_killSql, sizeof g_killSql, "KILL QUERY %lu", g_threadId);
    }
    return conn;
}

namespace kzodb {

bool PrepareMariaDbCancel(const Session &s)
{
    g_bPrepared = false;
    if (g_threadId == 0)
        return false;
    g_exe = ExecutablePath();
    if (g_exe.empty())
        return false;
    const ConnectOptions &o = s.options();
    g_args = {"kzodb", "--library", s.libraryPath(), "query", "-d", o.dsn};
    if (!o.user.empty())
        g_args.insert(g_args.end(), {"-u", o.user});
    if (!o.database.empty())
        g_args.insert(g_args.end(), {"--database", o.database});
    if (o.bPlain)
        g_args.push_back("--plain");
    g_argv.clear();
    for (std::string &a : g_args)
        g_argv.push_back(&a[0]);
    g_argv.push_back(g_killSql);
    g_argv.push_back(nullptr);
    /* The password for the second connection, which a trace leaves out. */
    g_env.clear();
    for (char **e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "KZODB_PASSWORD=", 15) != 0 && strncmp(*e, "KZODB_TRACE=", 12) != 0)
            g_env.push_back(*e);
    g_env.push_back("KZODB_PASSWORD=" + s.password());
    g_envp.clear();
    for (std::string &e : g_env)
        g_envp.push_back(&e[0]);
    g_envp.push_back(nullptr);
    g_bPrepared = true;
    return true;
}

bool MariaDbCancel()
{
    if (!g_bPrepared || g_killer > 0)
        return false;
    pid_t pid = _Fork();
    if (pid == 0) {
        int fd = open("/dev/null", O_RDWR);
        if (fd >= 0) {
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execve(g_exe.c_str(), g_argv.data(), g_envp.data());
        _exit(127);
    }
    if (pid > 0)
        g_killer = pid;
    return pid > 0;
}

void ReapMariaDbCancel()
{
    pid_t pid = g_killer;
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid)
        g_killer = -1;
}

} // namespace kzodb
