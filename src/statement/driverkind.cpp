/*
** driverkind.cpp: which of the drivers with a known fault the context's
** last connection went to. Two drivers need their own handling of long
** values and memos, and one its own query time-out; every other driver
** gets the plain binary exchange and the ODBC option.
** The driver is told by the file name it gives itself (SQL_DRIVER_NAME),
** which the context keeps from the last successful connection, or, before
** a connection exists, by the file the Driver Manager names for its data
** source (connection/deadnet.cpp).
*/
#include <string.h>

#include "statement/statement.h"

/* Case-insensitive: does the stem begin with pszPrefix? */
static bool OD_StemStartsWith(const char *pStem, size_t cchStem, const char *pszPrefix)
{
    const size_t cch = strlen(pszPrefix);
    return cchStem >= cch && OD_CompareNoCase(pStem, pszPrefix, cch) == 0;
}

static bool OD_StemIs(const char *pStem, size_t cchStem, const char *pszName)
{
    return cchStem == strlen(pszName) && OD_CompareNoCase(pStem, pszName, cchStem) == 0;
}

/* The stem is the file name without its folder, its extension and a "lib"
   in front: psqlodbcw for psqlodbcw.so, PSQLODBC35W for
   C:\Windows\System32\PSQLODBC35W.DLL, sqlite3odbc for libsqlite3odbc.so.
   The PostgreSQL driver comes as psqlodbca and psqlodbcw on Linux and as
   PSQLODBC30A, PSQLODBC35W and the like on Windows; the SQLite driver as
   sqlite3odbc, or sqliteodbc for its older build, on both; the MariaDB
   driver as libmaodbc.so and MAODBC.DLL. */
OD_DRIVERKIND OD_DriverKindOf(const char *psz, size_t cchMax)
{
    const size_t cchName = strnlen(psz, cchMax);
    const char *pStem = psz;
    for (size_t i = 0; i < cchName; i++)
        if (psz[i] == '/' || psz[i] == '\\' || psz[i] == ':')
            pStem = psz + i + 1;
    size_t cchStem = (size_t)(psz + cchName - pStem);
    const char *pDot = static_cast<const char *>(memchr(pStem, '.', cchStem));
    if (pDot != nullptr)
        cchStem = (size_t)(pDot - pStem);
    if (OD_StemStartsWith(pStem, cchStem, "lib")) {
        pStem += 3;
        cchStem -= 3;
    }
    if (OD_StemStartsWith(pStem, cchStem, "psqlodbc"))
        return OD_DRIVER_POSTGRES;
    if (OD_StemIs(pStem, cchStem, "sqlite3odbc") || OD_StemIs(pStem, cchStem, "sqliteodbc"))
        return OD_DRIVER_SQLITE;
    if (OD_StemIs(pStem, cchStem, "maodbc"))
        return OD_DRIVER_MARIADB;
    return OD_DRIVER_OTHER;
}

OD_DRIVERKIND OD_GetDriverKind(const OD_CONTEXT *pCtx)
{
    return OD_DriverKindOf(pCtx->szDriverName, sizeof pCtx->szDriverName);
}
