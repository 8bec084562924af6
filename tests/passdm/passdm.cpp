/*
** passdm.cpp: a pass-through Driver Manager for the tests, built under the
** Driver Manager's file name (libodbc.so.2) in a folder of its own. Every
** one of the 33 entry points the driver binds is handed on to the real
** unixODBC, loaded by its path on first use, with one exception: asked
** for SQL_DBMS_NAME, it answers "Oracle". Through it a PostgreSQL data
** source is taken for the Oracle family, so that the Oracle lock texts
** meet a real lock manager (PostgreSQL speaks LOCK TABLE ... IN ... MODE
** [NOWAIT] and SELECT ... FOR UPDATE [NOWAIT]).
**
** The real library is $KZODB_PASSDM_REAL when set, else the path found
** when the tests were configured.
**
** A test that loads this library itself (dlopen of "libodbc.so.2" with it
** first on the library search path gives the driver's own copy) steers it
** through two C functions, found with dlsym:
**
**     PassDM_SetDbmsName(name)   the DBMS name to answer; null passes the
**                                real one on ("Oracle" until it is called)
**     PassDM_SetHook(fn, n, hook, arg)
**                                calls hook(arg) once, just before the n-th
**                                call of the entry point fn (counted from
**                                here, from 1) goes on to the real library;
**                                a null fn removes the hook
**     PassDM_LiveHandles(&nDbc, &nStmt)
**                                the connections and statements allocated
**                                through this library and not freed yet (a
**                                successful SQLDisconnect frees those of its
**                                connection, as ODBC says)
**
** The hook is how a test acts at an exact point inside one export: ending
** the session's backend between two SQLPutData calls of a memo, say.
*/
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>

#include <sql.h>
#include <sqlext.h>

#ifndef PASSDM_REAL_DM
#define PASSDM_REAL_DM "/usr/lib/x86_64-linux-gnu/libodbc.so.2"
#endif

namespace {

const char kDbmsName[] = "Oracle";

void *s_hReal = nullptr;

/* Unloaded with this library, as the driver's unload of the Driver
   Manager would unload the real one: the next load starts afresh. */
__attribute__((destructor)) void ReleaseRealLibrary()
{
    if (s_hReal != nullptr)
        dlclose(s_hReal);
    s_hReal = nullptr;
}

void *RealLibrary()
{
    if (s_hReal == nullptr) {
        const char *pszPath = getenv("KZODB_PASSDM_REAL");
        if (pszPath == nullptr || pszPath[0] == '\0')
            pszPath = PASSDM_REAL_DM;
        s_hReal = dlopen(pszPath, RTLD_NOW | RTLD_LOCAL);
        if (s_hReal == nullptr) {
            fprintf(stderr, "passdm: cannot load %s: %s\n", pszPath, dlerror());
            abort();
        }
    }
    return s_hReal;
}

/* A missing function of the real library is a broken test set-up, not an
   answer to pass on. */
void *Real(const char *pszName)
{
    void *pfn = dlsym(RealLibrary(), pszName);
    if (pfn == nullptr) {
        fprintf(stderr, "passdm: the real Driver Manager has no %s\n", pszName);
        abort();
    }
    return pfn;
}

const char *s_pszDbmsName = kDbmsName;

/* The one hook: before the n-th call of an entry point. */
struct Hook {
    char szFunction[64];
    int nCall; /* calls of szFunction still to come before it */
    void (*pfn)(void *);
    void *pArg;
} s_hook;

void Before(const char *pszName)
{
    if (s_hook.pfn == nullptr || strcmp(s_hook.szFunction, pszName) != 0)
        return;
    if (--s_hook.nCall > 0)
        return;
    void (*pfn)(void *) = s_hook.pfn;
    s_hook.pfn = nullptr;
    pfn(s_hook.pArg);
}

/* Live handles: each statement with its connection, and the connections. */
std::map<SQLHSTMT, SQLHDBC> s_stmts;
std::map<SQLHDBC, int> s_dbcs;

bool Ok(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void PassDM_LiveHandles(int *pnDbc,
                                                                          int *pnStmt)
{
    *pnDbc = (int)s_dbcs.size();
    *pnStmt = (int)s_stmts.size();
}

extern "C" __attribute__((visibility("default"))) void PassDM_SetDbmsName(const char *pszName)
{
    static char s_szName[128];
    if (pszName == nullptr) {
        s_pszDbmsName = nullptr;
        return;
    }
    snprintf(s_szName, sizeof s_szName, "%s", pszName);
    s_pszDbmsName = s_szName;
}

extern "C" __attribute__((visibility("default"))) void
PassDM_SetHook(const char *pszFunction, int nCall, void (*pfnHook)(void *), void *pArg)
{
    memset(&s_hook, 0, sizeof s_hook);
    if (pszFunction == nullptr || pfnHook == nullptr)
        return;
    snprintf(s_hook.szFunction, sizeof s_hook.szFunction, "%s", pszFunction);
    s_hook.nCall = nCall;
    s_hook.pfn = pfnHook;
    s_hook.pArg = pArg;
}

/* An entry point handed on; "then" runs after a call that succeeded. */
#define PASS_THEN(name, params, args, then) \
    extern "C" SQLRETURN SQL_API name params \
    { \
        Before(#name); \
        static decltype(&name) s_pfn = nullptr; \
        if (s_pfn == nullptr) \
            s_pfn = reinterpret_cast<decltype(&name)>(Real(#name)); \
        SQLRETURN rc = s_pfn args; \
        if (Ok(rc)) { \
            then; \
        } \
        return rc; \
    }
#define PASS(name, params, args) PASS_THEN(name, params, args, (void)0)

PASS_THEN(SQLAllocConnect, (SQLHENV a, SQLHDBC *b), (a, b), s_dbcs[*b] = 1)
PASS(SQLAllocEnv, (SQLHENV * a), (a))
PASS_THEN(SQLAllocStmt, (SQLHDBC a, SQLHSTMT *b), (a, b), s_stmts[*b] = a)
PASS(SQLBindCol, (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLPOINTER d, SQLLEN e, SQLLEN *f),
     (a, b, c, d, e, f))
PASS(SQLBindParameter,
     (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLSMALLINT d, SQLSMALLINT e, SQLULEN f,
      SQLSMALLINT g, SQLPOINTER h, SQLLEN i, SQLLEN *j),
     (a, b, c, d, e, f, g, h, i, j))
PASS(SQLColAttributes,
     (SQLHSTMT a, SQLUSMALLINT b, SQLUSMALLINT c, SQLPOINTER d, SQLSMALLINT e, SQLSMALLINT *f,
      SQLLEN *g),
     (a, b, c, d, e, f, g))
PASS(SQLColumns,
     (SQLHSTMT a, SQLCHAR *b, SQLSMALLINT c, SQLCHAR *d, SQLSMALLINT e, SQLCHAR *f,
      SQLSMALLINT g, SQLCHAR *h, SQLSMALLINT i),
     (a, b, c, d, e, f, g, h, i))
PASS(SQLConnect,
     (SQLHDBC a, SQLCHAR *b, SQLSMALLINT c, SQLCHAR *d, SQLSMALLINT e, SQLCHAR *f,
      SQLSMALLINT g),
     (a, b, c, d, e, f, g))
PASS(SQLDataSources,
     (SQLHENV a, SQLUSMALLINT b, SQLCHAR *c, SQLSMALLINT d, SQLSMALLINT *e, SQLCHAR *f,
      SQLSMALLINT g, SQLSMALLINT *h),
     (a, b, c, d, e, f, g, h))
PASS(SQLDrivers,
     (SQLHENV a, SQLUSMALLINT b, SQLCHAR *c, SQLSMALLINT d, SQLSMALLINT *e, SQLCHAR *f,
      SQLSMALLINT g, SQLSMALLINT *h),
     (a, b, c, d, e, f, g, h))
PASS(SQLDescribeCol,
     (SQLHSTMT a, SQLUSMALLINT b, SQLCHAR *c, SQLSMALLINT d, SQLSMALLINT *e, SQLSMALLINT *f,
      SQLULEN *g, SQLSMALLINT *h, SQLSMALLINT *i),
     (a, b, c, d, e, f, g, h, i))
PASS_THEN(SQLDisconnect, (SQLHDBC a), (a), {
    for (auto it = s_stmts.begin(); it != s_stmts.end();)
        it = it->second == a ? s_stmts.erase(it) : std::next(it);
})
PASS(SQLDriverConnect,
     (SQLHDBC a, SQLHWND b, SQLCHAR *c, SQLSMALLINT d, SQLCHAR *e, SQLSMALLINT f,
      SQLSMALLINT *g, SQLUSMALLINT h),
     (a, b, c, d, e, f, g, h))
PASS(SQLError,
     (SQLHENV a, SQLHDBC b, SQLHSTMT c, SQLCHAR *d, SQLINTEGER *e, SQLCHAR *f, SQLSMALLINT g,
      SQLSMALLINT *h),
     (a, b, c, d, e, f, g, h))
PASS(SQLExecDirect, (SQLHSTMT a, SQLCHAR *b, SQLINTEGER c), (a, b, c))
PASS(SQLExecute, (SQLHSTMT a), (a))
PASS(SQLFetch, (SQLHSTMT a), (a))
PASS_THEN(SQLFreeConnect, (SQLHDBC a), (a), s_dbcs.erase(a))
PASS(SQLFreeEnv, (SQLHENV a), (a))
PASS_THEN(SQLFreeStmt, (SQLHSTMT a, SQLUSMALLINT b), (a, b),
          if (b == SQL_DROP) s_stmts.erase(a))
PASS(SQLGetData, (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLPOINTER d, SQLLEN e, SQLLEN *f),
     (a, b, c, d, e, f))
PASS(SQLGetTypeInfo, (SQLHSTMT a, SQLSMALLINT b), (a, b))
PASS(SQLNumResultCols, (SQLHSTMT a, SQLSMALLINT *b), (a, b))
PASS(SQLParamData, (SQLHSTMT a, SQLPOINTER *b), (a, b))
PASS(SQLPrepare, (SQLHSTMT a, SQLCHAR *b, SQLINTEGER c), (a, b, c))
PASS(SQLProcedures,
     (SQLHSTMT a, SQLCHAR *b, SQLSMALLINT c, SQLCHAR *d, SQLSMALLINT e, SQLCHAR *f,
      SQLSMALLINT g),
     (a, b, c, d, e, f, g))
PASS(SQLPutData, (SQLHSTMT a, SQLPOINTER b, SQLLEN c), (a, b, c))
PASS(SQLSetConnectOption, (SQLHDBC a, SQLUSMALLINT b, SQLULEN c), (a, b, c))
PASS(SQLSetParam,
     (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLSMALLINT d, SQLULEN e, SQLSMALLINT f,
      SQLPOINTER g, SQLLEN *h),
     (a, b, c, d, e, f, g, h))
PASS(SQLSetPos, (SQLHSTMT a, SQLSETPOSIROW b, SQLUSMALLINT c, SQLUSMALLINT d), (a, b, c, d))
PASS(SQLSetStmtOption, (SQLHSTMT a, SQLUSMALLINT b, SQLULEN c), (a, b, c))
PASS(SQLTables,
     (SQLHSTMT a, SQLCHAR *b, SQLSMALLINT c, SQLCHAR *d, SQLSMALLINT e, SQLCHAR *f,
      SQLSMALLINT g, SQLCHAR *h, SQLSMALLINT i),
     (a, b, c, d, e, f, g, h, i))
PASS(SQLTransact, (SQLHENV a, SQLHDBC b, SQLUSMALLINT c), (a, b, c))

/* The real answer for everything but the DBMS name (unless the real one
   is asked for), which is cut to the buffer as a Driver Manager cuts it. */
extern "C" SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType,
                                        SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax,
                                        SQLSMALLINT *pcbInfoValue)
{
    Before("SQLGetInfo");
    static decltype(&SQLGetInfo) s_pfn = nullptr;
    if (s_pfn == nullptr)
        s_pfn = reinterpret_cast<decltype(&SQLGetInfo)>(Real("SQLGetInfo"));
    if (fInfoType != SQL_DBMS_NAME || s_pszDbmsName == nullptr)
        return s_pfn(hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
    /* The connection must be real: the real Driver Manager's answer decides
       the code, and only the text is replaced. */
    char szReal[256];
    SQLSMALLINT cbReal = 0;
    SQLRETURN rc = s_pfn(hdbc, fInfoType, szReal, sizeof szReal, &cbReal);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        return rc;
    const SQLSMALLINT cch = (SQLSMALLINT)strlen(s_pszDbmsName);
    if (pcbInfoValue != nullptr)
        *pcbInfoValue = cch;
    if (rgbInfoValue == nullptr || cbInfoValueMax <= 0)
        return SQL_SUCCESS;
    SQLSMALLINT cchCopy = cch < cbInfoValueMax ? cch : (SQLSMALLINT)(cbInfoValueMax - 1);
    memcpy(rgbInfoValue, s_pszDbmsName, (size_t)cchCopy);
    static_cast<char *>(rgbInfoValue)[cchCopy] = '\0';
    return cchCopy < cch ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}
