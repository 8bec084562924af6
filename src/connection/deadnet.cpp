/*
** deadnet.cpp: the bound on a dead network, "DEADNETTIMEOUT" of a data
** source's section of "KZODBINS.INI": the seconds a connection may wait on
** a network that has gone silent (no packet, no reset) before it counts as
** lost. Without it such a wait lasts as long as TCP keeps retrying, a
** quarter of an hour and more, and a query time-out does not help, as the
** server never hears of it.
**
** The library has no timer of its own: each driver that offers a bound is
** told at connect, through attributes of its connection string, one row of
** the table of workarounds (workarounds.cpp, OD_FIX_DEADNET_...) per
** driver, its text made here; a driver without a row gets nothing, and
** doc/drivers.md says what an administrator can do instead. The attributes
** go in before the connection exists, so the driver is the one the Driver
** Manager names for the data source (its file, from SQLDataSources and
** SQLDrivers), matched by the same file stem as SQL_DRIVER_NAME.
*/
#include <string.h>

#include "connection/deadnet.h"
#include "util/strutil.h"

/* The longest bound any row takes: TCP's user time-out is a count of
   milliseconds in an int. */
#define OD_DEADNET_MAX_SECONDS 2147483

/* PostgreSQL: libpq's keep-alives find a silent peer while the client only
   waits (a statement running, a result awaited), and its TCP user time-out
   ends a wait for the acknowledgement of data sent (a statement, a memo,
   a commit, the connect's first packet). The keep-alives are the driver's
   own attributes, which take the place of the data source's; the rest goes
   through pqopt, which libpq reads and the driver passes on (and which
   takes the place of a pqopt of the data source). The probes come once a
   second; idle time and probes together make the bound. */
static void OD_PostgresDeadNetText(char *szOut, size_t cbOut, int32_t nSeconds)
{
    long nProbes = nSeconds > 3 ? 3 : (nSeconds > 1 ? nSeconds - 1 : 1);
    long nIdle = nSeconds - nProbes > 0 ? nSeconds - nProbes : 1;
    Plat_Format(szOut, cbOut,
                ";KeepaliveTime=%ld;KeepaliveInterval=1"
                ";pqopt={keepalives_count=%ld tcp_user_timeout=%ld}",
                nIdle, nProbes, (long)nSeconds * 1000L);
}

/* MariaDB: its connector's connect, read and write time-outs, each the
   whole bound. A read time-out also ends a statement that runs longer on
   the server without sending anything: the bound must be longer than the
   longest statement (doc/configuration.md). */
static void OD_MariaDbDeadNetText(char *szOut, size_t cbOut, int32_t nSeconds)
{
    Plat_Format(szOut, cbOut, ";CONN_TIMEOUT=%ld;READ_TIMEOUT=%ld;WRITE_TIMEOUT=%ld",
                (long)nSeconds, (long)nSeconds, (long)nSeconds);
}

static const struct {
    uint32_t fFix;
    void (*pfnText)(char *szOut, size_t cbOut, int32_t nSeconds);
} s_aDeadNetText[] = {
    {OD_FIX_DEADNET_KEEPALIVE, OD_PostgresDeadNetText},
    {OD_FIX_DEADNET_TIMEOUTS, OD_MariaDbDeadNetText},
};

int OD_DeadNetText(uint32_t fFix, int32_t nSeconds, char *szOut, size_t cbOut)
{
    szOut[0] = '\0';
    if (nSeconds <= 0)
        return 0;
    if (nSeconds > OD_DEADNET_MAX_SECONDS)
        nSeconds = OD_DEADNET_MAX_SECONDS;
    for (const auto &row : s_aDeadNetText)
        if ((fFix & row.fFix) != 0) {
            row.pfnText(szOut, cbOut, nSeconds);
            return 1;
        }
    return 0;
}

/* The file of the driver named szDriver in the Driver Manager's list of
   drivers: the value of its attribute "Driver", into szFile. The
   attributes come as "key=value" pairs, each ended by a null byte. */
static int OD_DriverFileOf(OD_CONTEXT *pCtx, const char *szDriver, char *szFile, size_t cbFile)
{
    if (pCtx->pfnSQLDrivers == nullptr)
        return 0;
    char szName[256], szAttr[1024];
    SQLSMALLINT cbName = 0, cbAttr = 0;
    SQLUSMALLINT fDirection = SQL_FETCH_FIRST;
    for (;;) {
        memset(szAttr, 0, sizeof szAttr);
        SQLRETURN rc = pCtx->pfnSQLDrivers(pCtx->hEnv, fDirection, (SQLCHAR *)szName,
                                           sizeof szName, &cbName, (SQLCHAR *)szAttr,
                                           sizeof szAttr - 1, &cbAttr);
        fDirection = SQL_FETCH_NEXT;
        if (!OD_Succeeded(rc))
            return 0;
        if (!OD_EqualNoCase(szName, szDriver))
            continue;
        for (const char *p = szAttr; p < szAttr + sizeof szAttr && *p; p += strlen(p) + 1)
            if (OD_CompareNoCase(p, "Driver=", 7) == 0) {
                OD_CopyText(szFile, cbFile, p + 7);
                return 1;
            }
        return 0;
    }
}

uint32_t OD_DataSourceWorkarounds(OD_CONTEXT *pCtx, const char *szDsn)
{
    char szName[256], szDriver[256];
    SQLSMALLINT cbName = 0, cbDriver = 0;
    SQLUSMALLINT fDirection = SQL_FETCH_FIRST;
    for (;;) {
        SQLRETURN rc = pCtx->pfnSQLDataSources(pCtx->hEnv, fDirection, (SQLCHAR *)szName,
                                               sizeof szName, &cbName, (SQLCHAR *)szDriver,
                                               sizeof szDriver, &cbDriver);
        fDirection = SQL_FETCH_NEXT;
        if (!OD_Succeeded(rc))
            return 0;
        if (OD_EqualNoCase(szName, szDsn))
            break;
    }
    /* The data source names its driver by the driver's name in the list of
       drivers, or by its file. */
    char szFile[256];
    if (OD_DriverFileOf(pCtx, szDriver, szFile, sizeof szFile))
        return OD_WorkaroundsOf(szFile, sizeof szFile);
    return OD_WorkaroundsOf(szDriver, sizeof szDriver);
}
