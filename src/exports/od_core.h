/*
** od_core.h: the bodies of the 28 exports, under their core names.
**
** Each export is defined twice. The subsystem files hold what it does,
** under the export's name plus "_Core" (OD_CORE on the definition line);
** src/exports/trace.cpp defines the exported name itself, which calls the
** core at once while the call trace is off and writes one trace line
** around it when it is on. Code of the driver that needs an export's work
** calls the core, so that the trace shows what the host asked for and
** nothing else. The core functions have C++ linkage: a declaration here
** that drifts from a definition fails the link instead of calling through
** a wrong prototype.
*/
#ifndef KZODB_OD_CORE_H
#define KZODB_OD_CORE_H

#include "kz553odb.h"

/* The definition line of an export's core: OD_CORE(SQLRETURN, OD_Fetch)(...) */
#define OD_CORE(type, name) type KZODB_CALL name##_Core

OD_CORE(short, KZ4InitInstance)(int nUnused, void *pHostInstance);
OD_CORE(short, KZ4ExitInstance)(void);
OD_CORE(OD_BOOL, OD_bChargeODBC)(OD_CONTEXT **ppCtx, int *plError);
OD_CORE(OD_BOOL, OD_bDechargeODBC)(OD_CONTEXT **ppCtx);
OD_CORE(SQLHENV, OD_GetEnv)(OD_CONTEXT *pCtx);
OD_CORE(SQLRETURN, OD_ConnecteODBC)(OD_CONTEXT *pCtx,
    const OD_CONNECT_PARAMS *pParams, SQLHDBC *phdbc);
OD_CORE(SQLRETURN, OD_Disconnect)(OD_CONTEXT *pCtx, SQLHDBC hdbc);
OD_CORE(OD_BOOL, OD_bInfoGene)(OD_CONTEXT *pCtx, SQLHDBC hdbc,
    SQLHSTMT hstmt, char *szSqlState, char *szErrorMsg);
OD_CORE(SQLRETURN, OD_Transaction)(OD_CONTEXT *pCtx, SQLHDBC hdbc,
    short nType);
OD_CORE(SQLRETURN, OD_ExecDirect)(OD_CONTEXT *pCtx, SQLHDBC hdbc,
    SQLHSTMT *phstmt, char *szSql, const OD_MEMOPARAMS *pMemoParams);
OD_CORE(SQLRETURN, OD_ExecDirectLock)(OD_CONTEXT *pCtx, SQLHDBC hdbc,
    SQLHSTMT *phstmt, const char *szSql, short bLockTable);
OD_CORE(SQLRETURN, OD_NumResultCols)(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
    SQLSMALLINT *pccol);
OD_CORE(SQLRETURN, OD_DescribeCol)(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
    SQLUSMALLINT icol, char *szColName, SQLSMALLINT cbColNameMax,
    SQLSMALLINT *pfSqlType);
OD_CORE(SQLRETURN, OD_ColAttributes)(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
    SQLUSMALLINT icol, int *pfDesc);
OD_CORE(SQLRETURN, OD_Fetch)(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
    short *pbError);
OD_CORE(SQLRETURN, OD_LibRequete)(OD_CONTEXT *pCtx, SQLHSTMT hstmt);
OD_CORE(SQLRETURN, OD_GetData)(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
    SQLUSMALLINT icol, char *szValue, SQLSMALLINT cbValueMax);
OD_CORE(SQLRETURN, OD_ValLineComplete)(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
    const char *szSeparator, char *szLine, short *pbError, short nCols);
OD_CORE(SQLRETURN, OD_GetLongData)(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
    SQLUSMALLINT icol, OD_HMEMO *phMemo);
OD_CORE(KZMS *, OD_KZMS_Alloc)(void);
OD_CORE(void, OD_KZMS_Free)(KZMS *pList);
OD_CORE(int, OD_KZMS_Scan)(KZMS *pList, const char *szSql);
OD_CORE(int, OD_KZMS_GetMemoInfo)(KZMS *pList, int nIndex, char *pszBuf,
    int cbBuf, int *pnKind);
OD_CORE(int, OD_KZMS_ReplaceMemo)(KZMS *pList, char *szSql, int nIndex,
    const char *szReplace, int cbSqlMax);
OD_CORE(char *, OD_pszListeBase)(OD_CONTEXT *pCtx, const char *szSeparator);
OD_CORE(char *, OD_pszListeTable)(OD_CONTEXT *pCtx, SQLHDBC hdbc,
    short bLongForm, short bTablesViews);
OD_CORE(SQLRETURN, OD_GetColonnes)(OD_CONTEXT *pCtx, SQLHDBC hdbc,
    char *szTable, short bFormatted, char **ppszList, short bDetailed);
OD_CORE(char *, OD_pszTypeBase)(OD_CONTEXT *pCtx, SQLHDBC hdbc);

#endif /* KZODB_OD_CORE_H */
