/*
** dllmain.cpp: the system's module entry of KZ553ODB.DLL. It does nothing
** for any reason code: the library keeps no module or per-thread state that
** would need setting up, and the C runtime's own start-up runs around it.
**
** The file also pins the one ABI fact the DLL cannot test at run time
** without a Driver Manager: on Win32 the ODBC entry points are __stdcall.
** The driver context's slots take their types from these declarations
** (OD_SLOT, src/driver/od_context.h), so a header set that lost the
** convention would have every call through a slot unbalance the stack.
*/
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <type_traits>

static_assert(std::is_same_v<decltype(&::SQLDisconnect), SQLRETURN(__stdcall *)(SQLHDBC)>,
              "ODBC entry points must be __stdcall (sql.h)");
static_assert(std::is_same_v<decltype(&::SQLExecDirect),
                             SQLRETURN(__stdcall *)(SQLHSTMT, SQLCHAR *, SQLINTEGER)>,
              "ODBC entry points must be __stdcall (sql.h)");
static_assert(
    std::is_same_v<decltype(&::SQLDriverConnect),
                   SQLRETURN(__stdcall *)(SQLHDBC, SQLHWND, SQLCHAR *, SQLSMALLINT, SQLCHAR *,
                                          SQLSMALLINT, SQLSMALLINT *, SQLUSMALLINT)>,
    "ODBC entry points must be __stdcall (sqlext.h)");

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    (void)hInstance;
    (void)dwReason;
    (void)pReserved;
    return TRUE;
}
