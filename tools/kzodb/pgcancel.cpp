/*
** pgcancel.cpp: PostgreSQL's cancel request for a query that runs while
** rows are fetched.
**
** The PostgreSQL driver sends a cancel request on SQLCancel only while the
** statement executes. With UseDeclareFetch the work of a large query is
** done by the FETCH each SQLFetch sends, and SQLCancel during it closes
** the statement under the fetch instead (an ODBC 2 application's
** SQLCancel is a SQLFreeStmt), which from a signal handler is no cancel at
** all. psql cancels with libpq's PQcancel, which is made for signal
** handlers, on the cancel key of its connection; kzodb does the same with
** the key of the driver's connection. It exports PQconnectdbParams, the
** one call by which the driver connects, so that the driver's call binds
** to it (the executable comes first in the symbol search): the call goes
** on to libpq, and the new connection's cancel key is kept. Nothing else
** of libpq or the driver is touched, and a session on any other driver
** never comes here.
*/
#include "pgcancel.h"

#include <dlfcn.h>
#include <signal.h>

namespace {

using ConnectFn = void *(*)(const char *const *, const char *const *, int);
using StatusFn = int (*)(const void *);
using GetCancelFn = void *(*)(void *);
using FreeCancelFn = void (*)(void *);
using CancelFn = int (*)(void *, char *, int);

CancelFn g_cancel = nullptr;
void *volatile g_pCancel = nullptr;

void *Libpq()
{
    static void *h = dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD | RTLD_LOCAL);
    return h;
}

template <typename T>
T Find(const char *name)
{
    void *h = Libpq();
    return h == nullptr ? nullptr : reinterpret_cast<T>(dlsym(h, name));
}

} // namespace

extern "C" __attribute__((visibility("default"))) void *
PQconnectdbParams(const char *const *keywords, const char *const *values, int expandDbname)
{
    static ConnectFn real = Find<ConnectFn>("PQconnectdbParams");
    if (real == nullptr)
        return nullptr;
    void *conn = real(keywords, values, expandDbname);
    static StatusFn status = Find<StatusFn>("PQstatus");
    static GetCancelFn getCancel = Find<GetCancelFn>("PQgetCancel");
    static FreeCancelFn freeCancel = Find<FreeCancelFn>("PQfreeCancel");
    g_cancel = Find<CancelFn>("PQcancel");
    /* CONNECTION_OK is 0. */
    if (conn == nullptr || status == nullptr || getCancel == nullptr || status(conn) != 0)
        return conn;
    void *fresh = getCancel(conn);
    void *old = g_pCancel;
    g_pCancel = fresh;
    if (old != nullptr && freeCancel != nullptr)
        freeCancel(old);
    return conn;
}

namespace kzodb {

bool PgCancel()
{
    void *p = g_pCancel;
    if (p == nullptr || g_cancel == nullptr)
        return false;
    char why[256];
    return g_cancel(p, why, (int)sizeof why) != 0;
}

} // namespace kzodb
