/*
** workarounds.cpp: the table of the drivers' faults that the library works
** around, and the decision for a connection's driver.
**
** A row names the fault after what a host would see without the
** workaround, the drivers that have it, and the test that proves both the
** fault and the remedy against the bytes the server keeps, read with the
** server's own client. The explanation of each row, and what the remedy
** costs, is in doc/drivers.md. A new workaround is one bit in
** workarounds.h, one row here, and one test of the bit where the library
** acts on it.
**
** The drivers' file names: the PostgreSQL driver is psqlodbca.so and
** psqlodbcw.so on Linux, PSQLODBC30A.DLL, PSQLODBC35W.DLL and the like on
** Windows; the SQLite driver sqlite3odbc (sqliteodbc for its older build);
** the MariaDB driver libmaodbc.so and MAODBC.DLL.
*/
#include <string.h>

#include "connection/connsettings.h"
#include "connection/workarounds.h"
#include "connection/stmtrec.h"
#include "util/strutil.h"

const OD_WORKAROUND g_aWorkarounds[] = {
    {OD_FIX_TEXT_LAST_BYTE,
     "the last byte of a text read as binary in several pieces is lost (it comes back 0x00)",
     {"psqlodbc*"},
     "LongDataRealTest.LongValuesComeBackAsTheServerStoresThem"},
    {OD_FIX_TEXT_MEMO_ZERO,
     "a text memo holding a zero byte is stored cut at the zero, with SQL_SUCCESS",
     {"psqlodbc*"},
     "MultiConnRealTest.TextMemoWithAZeroByteIsStoredWholeOrRefused"},
    {OD_FIX_SESSION_TIMEOUT,
     "the query time-out option is refused (01S02 \"no timeout\"): a statement waits for ever",
     {"maodbc"},
     "TimeoutRealTest.RowLockWaitEndsAtTheQueryTimeout"},
    {OD_FIX_DEADNET_KEEPALIVE,
     "on a silent network an export waits until TCP gives up (a quarter of an hour and "
     "more): no keep-alive, no TCP user time-out",
     {"psqlodbc*"},
     "DeadNetworkTest.Postgres"},
    {OD_FIX_DEADNET_TIMEOUTS,
     "on a silent network an export waits until TCP gives up (a quarter of an hour and "
     "more): no connect, read or write time-out",
     {"maodbc"},
     "DeadNetworkTest.MariaDb"},
};
const size_t g_nWorkarounds = sizeof g_aWorkarounds / sizeof g_aWorkarounds[0];

/* Does the stem match the table's pattern? */
static bool OD_StemMatches(const char *pStem, size_t cchStem, const char *pszPattern)
{
    size_t cch = strlen(pszPattern);
    const bool bPrefix = cch > 0 && pszPattern[cch - 1] == '*';
    if (bPrefix)
        cch--;
    if (bPrefix ? cchStem < cch : cchStem != cch)
        return false;
    return OD_CompareNoCase(pStem, pszPattern, cch) == 0;
}

uint32_t OD_WorkaroundsOf(const char *szDriverName, size_t cbName)
{
    const char *psz = szDriverName;
    const size_t cchName = strnlen(psz, cbName);
    const char *pStem = psz;
    for (size_t i = 0; i < cchName; i++)
        if (psz[i] == '/' || psz[i] == '\\' || psz[i] == ':')
            pStem = psz + i + 1;
    size_t cchStem = (size_t)(psz + cchName - pStem);
    const char *pDot = static_cast<const char *>(memchr(pStem, '.', cchStem));
    if (pDot != nullptr)
        cchStem = (size_t)(pDot - pStem);
    if (cchStem >= 3 && OD_CompareNoCase(pStem, "lib", 3) == 0) {
        pStem += 3;
        cchStem -= 3;
    }
    uint32_t fFix = 0;
    for (size_t i = 0; i < g_nWorkarounds; i++)
        for (const char *pszPattern : g_aWorkarounds[i].apszDrivers)
            if (pszPattern != nullptr && OD_StemMatches(pStem, cchStem, pszPattern))
                fFix |= g_aWorkarounds[i].fFix;
    return fFix;
}

uint32_t OD_ConnWorkarounds(const OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    const OD_CONNSETTINGS *pSet = OD_FindConnSettings(pCtx, hdbc);
    return pSet != nullptr ? pSet->fWorkarounds : 0;
}

uint32_t OD_StmtWorkarounds(const OD_CONTEXT *pCtx, SQLHSTMT hstmt)
{
    if (pCtx->pConnSettings == nullptr)
        return 0;
    const OD_STMTREC *pRec = OD_FindStmtRec(pCtx, hstmt);
    return pRec != nullptr ? OD_ConnWorkarounds(pCtx, pRec->hdbc) : 0;
}
