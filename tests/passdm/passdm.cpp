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
*/
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

} // namespace

#define PASS(name, params, args)                                         \
    extern "C" SQLRETURN SQL_API name params                              \
    {                                                                     \
        static decltype(&name) s_pfn = nullptr;                           \
        if (s_pfn == nullptr)                                             \
            s_pfn = reinterpret_cast<decltype(&name)>(Real(#name));       \
        return s_pfn args;                                                \
    }

PASS(SQLAllocConnect, (SQLHENV a, SQLHDBC *b), (a, b))
PASS(SQLAllocEnv, (SQLHENV *a), (a))
PASS(SQLAllocStmt, (SQLHDBC a, SQLHSTMT *b), (a, b))
PASS(SQLBindCol, (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLPOINTER d, SQLLEN e,
                  SQLLEN *f), (a, b, c, d, e, f))
PASS(SQLBindParameter, (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLSMALLINT d,
                        SQLSMALLINT e, SQLULEN f, SQLSMALLINT g, SQLPOINTER h, SQLLEN i,
                        SQLLEN *j), (a, b, c, d, e, f, g, h, i, j))
PASS(SQLColAttributes, (SQLHSTMT a, SQLUSMALLINT b, SQLUSMALLINT c, SQLPOINTER d,
                        SQLSMALLINT e, SQLSMALLINT *f, SQLLEN *g), (a, b, c, d, e, f, g))
PASS(SQLColumns, (SQLHSTMT a, SQLCHAR *b, SQLSMALLINT c, SQLCHAR *d, SQLSMALLINT e,
                  SQLCHAR *f, SQLSMALLINT g, SQLCHAR *h, SQLSMALLINT i),
     (a, b, c, d, e, f, g, h, i))
PASS(SQLConnect, (SQLHDBC a, SQLCHAR *b, SQLSMALLINT c, SQLCHAR *d, SQLSMALLINT e,
                  SQLCHAR *f, SQLSMALLINT g), (a, b, c, d, e, f, g))
PASS(SQLDataSources, (SQLHENV a, SQLUSMALLINT b, SQLCHAR *c, SQLSMALLINT d, SQLSMALLINT *e,
                      SQLCHAR *f, SQLSMALLINT g, SQLSMALLINT *h), (a, b, c, d, e, f, g, h))
PASS(SQLDescribeCol, (SQLHSTMT a, SQLUSMALLINT b, SQLCHAR *c, SQLSMALLINT d, SQLSMALLINT *e,
                      SQLSMALLINT *f, SQLULEN *g, SQLSMALLINT *h, SQLSMALLINT *i),
     (a, b, c, d, e, f, g, h, i))
PASS(SQLDisconnect, (SQLHDBC a), (a))
PASS(SQLDriverConnect, (SQLHDBC a, SQLHWND b, SQLCHAR *c, SQLSMALLINT d, SQLCHAR *e,
                        SQLSMALLINT f, SQLSMALLINT *g, SQLUSMALLINT h),
     (a, b, c, d, e, f, g, h))
PASS(SQLError, (SQLHENV a, SQLHDBC b, SQLHSTMT c, SQLCHAR *d, SQLINTEGER *e, SQLCHAR *f,
                SQLSMALLINT g, SQLSMALLINT *h), (a, b, c, d, e, f, g, h))
PASS(SQLExecDirect, (SQLHSTMT a, SQLCHAR *b, SQLINTEGER c), (a, b, c))
PASS(SQLExecute, (SQLHSTMT a), (a))
PASS(SQLFetch, (SQLHSTMT a), (a))
PASS(SQLFreeConnect, (SQLHDBC a), (a))
PASS(SQLFreeEnv, (SQLHENV a), (a))
PASS(SQLFreeStmt, (SQLHSTMT a, SQLUSMALLINT b), (a, b))
PASS(SQLGetData, (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLPOINTER d, SQLLEN e,
                  SQLLEN *f), (a, b, c, d, e, f))
PASS(SQLGetTypeInfo, (SQLHSTMT a, SQLSMALLINT b), (a, b))
PASS(SQLNumResultCols, (SQLHSTMT a, SQLSMALLINT *b), (a, b))
PASS(SQLParamData, (SQLHSTMT a, SQLPOINTER *b), (a, b))
PASS(SQLPrepare, (SQLHSTMT a, SQLCHAR *b, SQLINTEGER c), (a, b, c))
PASS(SQLProcedures, (SQLHSTMT a, SQLCHAR *b, SQLSMALLINT c, SQLCHAR *d, SQLSMALLINT e,
                     SQLCHAR *f, SQLSMALLINT g), (a, b, c, d, e, f, g))
PASS(SQLPutData, (SQLHSTMT a, SQLPOINTER b, SQLLEN c), (a, b, c))
PASS(SQLSetConnectOption, (SQLHDBC a, SQLUSMALLINT b, SQLULEN c), (a, b, c))
PASS(SQLSetParam, (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLSMALLINT d, SQLULEN e,
                   SQLSMALLINT f, SQLPOINTER g, SQLLEN *h), (a, b, c, d, e, f, g, h))
PASS(SQLSetPos, (SQLHSTMT a, SQLSETPOSIROW b, SQLUSMALLINT c, SQLUSMALLINT d), (a, b, c, d))
PASS(SQLSetStmtOption, (SQLHSTMT a, SQLUSMALLINT b, SQLULEN c), (a, b, c))
PASS(SQLTables, (SQLHSTMT a, SQLCHAR *b, SQLSMALLINT c, SQLCHAR *d, SQLSMALLINT e,
                 SQLCHAR *f, SQLSMALLINT g, SQLCHAR *h, SQLSMALLINT i),
     (a, b, c, d, e, f, g, h, i))
PASS(SQLTransact, (SQLHENV a, SQLHDBC b, SQLUSMALLINT c), (a, b, c))

/* The real answer for everything but the DBMS name, which is cut to the
   buffer as a Driver Manager cuts it. */
extern "C" SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType,
                                        SQLPOINTER rgbInfoValue, SQLSMALLINT cbInfoValueMax,
                                        SQLSMALLINT *pcbInfoValue)
{
    static decltype(&SQLGetInfo) s_pfn = nullptr;
    if (s_pfn == nullptr)
        s_pfn = reinterpret_cast<decltype(&SQLGetInfo)>(Real("SQLGetInfo"));
    if (fInfoType != SQL_DBMS_NAME)
        return s_pfn(hdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
    /* The connection must be real: the real Driver Manager's answer decides
       the code, and only the text is replaced. */
    char szReal[256];
    SQLSMALLINT cbReal = 0;
    SQLRETURN rc = s_pfn(hdbc, fInfoType, szReal, sizeof szReal, &cbReal);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        return rc;
    const SQLSMALLINT cch = (SQLSMALLINT)(sizeof kDbmsName - 1);
    if (pcbInfoValue != nullptr)
        *pcbInfoValue = cch;
    if (rgbInfoValue == nullptr || cbInfoValueMax <= 0)
        return SQL_SUCCESS;
    SQLSMALLINT cchCopy = cch < cbInfoValueMax ? cch : (SQLSMALLINT)(cbInfoValueMax - 1);
    memcpy(rgbInfoValue, kDbmsName, (size_t)cchCopy);
    static_cast<char *>(rgbInfoValue)[cchCopy] = '\0';
    return cchCopy < cch ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}
