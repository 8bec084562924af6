/*
** dllmain.cpp: the system's module entry of KZ553ODB.DLL. It does nothing
** for any reason code: the driver keeps no module or per-thread state that
** would need setting up, and the C runtime's own start-up runs around it.
**
** The file also pins the one ABI fact the DLL cannot test at run time
** without a Driver Manager: on Win32 the ODBC entry points are __stdcall,
** and the context's slots take their types from the ODBC headers. A header
** set that lost the convention would have every call through a slot
** unbalance the stack.
*/
#include <windows.h>

#include <type_traits>

#include "driver/od_context.h"

static_assert(
    std::is_same_v<decltype(OD_CONTEXT::pfnSQLDisconnect), SQLRETURN(__stdcall *)(SQLHDBC)>,
    "ODBC slots must be __stdcall (sql.h)");
static_assert(std::is_same_v<decltype(OD_CONTEXT::pfnSQLExecDirect),
                             SQLRETURN(__stdcall *)(SQLHSTMT, SQLCHAR *, SQLINTEGER)>,
              "ODBC slots must be __stdcall (sql.h)");
static_assert(
    std::is_same_v<decltype(OD_CONTEXT::pfnSQLDriverConnect),
                   SQLRETURN(__stdcall *)(SQLHDBC, SQLHWND, SQLCHAR *, SQLSMALLINT, SQLCHAR *,
                                          SQLSMALLINT, SQLSMALLINT *, SQLUSMALLINT)>,
    "ODBC slots must be __stdcall (sqlext.h)");

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    (void)hInstance;
    (void)dwReason;
    (void)pReserved;
    return TRUE;
}
