/*
** od_exports.h: the 28 exports, one row each.
**
** A row gives an export's result type, its name, its parameters and the
** arguments that pass them on:
**
**   X(SQLRETURN, OD_Fetch, (OD_CONTEXT *pCtx, SQLHSTMT hstmt, short *pbError),
**     (pCtx, hstmt, pbError))
**
** These rows make the prototypes of the cores (below), the exported names
** and the declarations of their traced paths (src/exports/trace.cpp) and
** kzodb's table of function pointers (tools/kzodb/driverlib.h). What is
** written by hand is what holds judgement or is the contract: each core's
** definition, each export's trace line, and the public header kz553odb.h,
** against whose prototypes every row is checked when this file is
** compiled.
**
** Each export is defined twice. The subsystem files hold what it does,
** under the export's name plus "_Core" (OD_ExecDirect_Core), written out
** on the definition line; trace.cpp defines the exported name itself,
** which calls the core at once while the call trace is off and writes one
** trace line around it when it is on. Code of the library that needs an
** export's work calls the core, so that the trace shows what the host
** asked for and nothing else. The cores have C++ linkage: a definition
** that drifts from its prototype here fails the link instead of calling
** through a wrong prototype.
**
** Adding an export: its row here, its core, its trace line in trace.cpp,
** its prototype in kz553odb.h, its name in kz553odb.def, its door row in
** src/exports/careless_test.cpp, and the plain C host's line in
** tests/c_api/c_api_test.c, the header's independent check.
*/
#ifndef KZODB_OD_EXPORTS_H
#define KZODB_OD_EXPORTS_H

#include <type_traits>

#include "kz553odb.h"

/* clang-format off */

/* Every export, in the order of the public header. */
#define KZODB_EXPORTS(X)                                                       \
    X(short, KZ4InitInstance, (int nUnused, void *pHostInstance),              \
      (nUnused, pHostInstance))                                                \
    X(short, KZ4ExitInstance, (void), ())                                      \
    X(OD_BOOL, OD_bChargeODBC, (OD_CONTEXT **ppCtx, int *plError),             \
      (ppCtx, plError))                                                        \
    X(OD_BOOL, OD_bDechargeODBC, (OD_CONTEXT **ppCtx), (ppCtx))                \
    X(SQLHENV, OD_GetEnv, (OD_CONTEXT *pCtx), (pCtx))                          \
    X(SQLRETURN, OD_ConnecteODBC,                                              \
      (OD_CONTEXT *pCtx, const OD_CONNECT_PARAMS *pParams, SQLHDBC *phdbc),    \
      (pCtx, pParams, phdbc))                                                  \
    X(SQLRETURN, OD_Disconnect, (OD_CONTEXT *pCtx, SQLHDBC hdbc),              \
      (pCtx, hdbc))                                                            \
    X(OD_BOOL, OD_bInfoGene,                                                   \
      (OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt, char *szSqlState,       \
       char *szErrorMsg),                                                      \
      (pCtx, hdbc, hstmt, szSqlState, szErrorMsg))                             \
    X(SQLRETURN, OD_Transaction,                                               \
      (OD_CONTEXT *pCtx, SQLHDBC hdbc, short nType), (pCtx, hdbc, nType))      \
    X(SQLRETURN, OD_ExecDirect,                                                \
      (OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT *phstmt, char *szSql,          \
       const OD_MEMOPARAMS *pMemoParams),                                      \
      (pCtx, hdbc, phstmt, szSql, pMemoParams))                                \
    X(SQLRETURN, OD_ExecDirectLock,                                            \
      (OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT *phstmt, const char *szSql,    \
       short bLockTable),                                                      \
      (pCtx, hdbc, phstmt, szSql, bLockTable))                                 \
    X(SQLRETURN, OD_NumResultCols,                                             \
      (OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLSMALLINT *pccol),                  \
      (pCtx, hstmt, pccol))                                                    \
    X(SQLRETURN, OD_DescribeCol,                                               \
      (OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol, char *szColName,   \
       SQLSMALLINT cbColNameMax, SQLSMALLINT *pfSqlType),                      \
      (pCtx, hstmt, icol, szColName, cbColNameMax, pfSqlType))                 \
    X(SQLRETURN, OD_ColAttributes,                                             \
      (OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol, int *pfDesc),      \
      (pCtx, hstmt, icol, pfDesc))                                             \
    X(SQLRETURN, OD_Fetch, (OD_CONTEXT *pCtx, SQLHSTMT hstmt, short *pbError), \
      (pCtx, hstmt, pbError))                                                  \
    X(SQLRETURN, OD_LibRequete, (OD_CONTEXT *pCtx, SQLHSTMT hstmt),            \
      (pCtx, hstmt))                                                           \
    X(SQLRETURN, OD_GetData,                                                   \
      (OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol, char *szValue,     \
       SQLSMALLINT cbValueMax),                                                \
      (pCtx, hstmt, icol, szValue, cbValueMax))                                \
    X(SQLRETURN, OD_ValLineComplete,                                           \
      (OD_CONTEXT *pCtx, SQLHSTMT hstmt, const char *szSeparator,              \
       char *szLine, short *pbError, short nCols),                             \
      (pCtx, hstmt, szSeparator, szLine, pbError, nCols))                      \
    X(SQLRETURN, OD_GetLongData,                                               \
      (OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol, OD_HMEMO *phMemo), \
      (pCtx, hstmt, icol, phMemo))                                             \
    X(KZMS *, OD_KZMS_Alloc, (void), ())                                       \
    X(void, OD_KZMS_Free, (KZMS *pList), (pList))                              \
    X(int, OD_KZMS_Scan, (KZMS *pList, const char *szSql), (pList, szSql))     \
    X(int, OD_KZMS_GetMemoInfo,                                                \
      (KZMS *pList, int nIndex, char *pszBuf, int cbBuf, int *pnKind),         \
      (pList, nIndex, pszBuf, cbBuf, pnKind))                                  \
    X(int, OD_KZMS_ReplaceMemo,                                                \
      (KZMS *pList, char *szSql, int nIndex, const char *szReplace,            \
       int cbSqlMax),                                                          \
      (pList, szSql, nIndex, szReplace, cbSqlMax))                             \
    X(char *, OD_pszListeBase, (OD_CONTEXT *pCtx, const char *szSeparator),    \
      (pCtx, szSeparator))                                                     \
    X(char *, OD_pszListeTable,                                                \
      (OD_CONTEXT *pCtx, SQLHDBC hdbc, short bLongForm, short bTablesViews),   \
      (pCtx, hdbc, bLongForm, bTablesViews))                                   \
    X(SQLRETURN, OD_GetColonnes,                                               \
      (OD_CONTEXT *pCtx, SQLHDBC hdbc, char *szTable, short bFormatted,        \
       char **ppszList, short bDetailed),                                      \
      (pCtx, hdbc, szTable, bFormatted, ppszList, bDetailed))                  \
    X(char *, OD_pszTypeBase, (OD_CONTEXT *pCtx, SQLHDBC hdbc), (pCtx, hdbc))

/* clang-format on */

/* A row against the public header: same result, same parameters, same
   calling convention. */
#define OD_EXPORT_CHECK(type, name, params, args) \
    static_assert(std::is_same<decltype(&::name), type(KZODB_CALL *) params>::value, \
                  #name " differs from its prototype in kz553odb.h");
KZODB_EXPORTS(OD_EXPORT_CHECK)
#undef OD_EXPORT_CHECK

/* The cores, defined by the subsystems. */
#define OD_CORE_PROTOTYPE(type, name, params, args) type KZODB_CALL name##_Core params;
KZODB_EXPORTS(OD_CORE_PROTOTYPE)
#undef OD_CORE_PROTOTYPE

#endif /* KZODB_OD_EXPORTS_H */
