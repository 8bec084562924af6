/*
** trace.cpp: the 28 exported names, and the call trace around them.
**
** Each export calls its core (the subsystems' NAME_Core functions, see
** od_exports.h). While the trace is off that is all it does: one test of a
** flag that never changes after the library is loaded, so the branch is
** always predicted, and a jump to the core; nothing is allocated or
** formatted, and no register is saved.
**
** The trace is on when KZODB_TRACE names a file when the library is
** loaded (a static initializer; on Windows it runs in the DLL's attach).
** It is read once: changing the variable later does nothing. Every export
** call then appends one line to that file. The line's form, what each
** field shows (escapes, cuts, masked passwords, the SQLSTATE read without
** taking the record from the host, the lines of calls refused at the
** door) and what the trace costs are described in doc/trace.md, the one
** place they are written down; the describers below follow it.
**
** Each export's traced path below (its describer) builds its line with
** the line machinery of traceline.cpp: one buffer on the stack, written
** with one append, so the lines of several threads never mix.
*/
#include <stddef.h>
#include <string.h>

#include "driver/od_context.h"
#include "exports/trace.h"
#include "exports/traceline.h"
#include "platform/plat_trace.h"
#include "util/od_exports.h"

/* Each export is a test of the flag and a jump. The traced path lives in
   a function of its own (NAME_Traced), kept out of line, so that its line
   buffer and saved registers cost nothing while the trace is off. */
#if defined(__GNUC__)
#define OD_TRACE_OFF() __builtin_expect(!s_bTrace, 1)
#define OD_TRACED      __attribute__((noinline, cold))
#else
#define OD_TRACE_OFF() (!s_bTrace)
#define OD_TRACED
#endif

/* The traced paths, written by hand below, with the row's signature. */
#define OD_TRACED_PROTOTYPE(type, name, params, args) \
    static OD_TRACED type name##_Traced params;
KZODB_EXPORTS(OD_TRACED_PROTOTYPE)
#undef OD_TRACED_PROTOTYPE

static bool s_bTrace; /* set at load, read by every export */

/* ---- Starting and stopping -------------------------------------------- */

int OD_TraceStart(const char *pszPath)
{
    OD_TraceStop();
    if (pszPath == nullptr || pszPath[0] == '\0')
        return 0;
    s_bTrace = TL_Open(pszPath);
    return s_bTrace ? 1 : 0;
}

void OD_TraceStop(void)
{
    s_bTrace = false;
    TL_Close();
}

static int OD_TraceFromEnvironment(void)
{
    return OD_TraceStart(Plat_TraceSetting("KZODB_TRACE"));
}

/* A file that cannot be opened leaves the trace off: the host's calls
   must work the same with or without it. */
[[maybe_unused]] static const int s_nTraceAtLoad = OD_TraceFromEnvironment();

/* ---- Module entry ----------------------------------------------------- */

static OD_TRACED short KZ4InitInstance_Traced(int nUnused, void *pHostInstance)
{
    OD_TLINE line;
    TL_Begin(&line, "KZ4InitInstance");
    TL_Int(&line, "nUnused", nUnused);
    TL_Ptr(&line, "pHostInstance", pHostInstance);
    short n = KZ4InitInstance_Core(nUnused, pHostInstance);
    TL_ResultInt(&line, n);
    TL_Write(&line);
    return n;
}

static OD_TRACED short KZ4ExitInstance_Traced(void)
{
    OD_TLINE line;
    TL_Begin(&line, "KZ4ExitInstance");
    short n = KZ4ExitInstance_Core();
    TL_ResultInt(&line, n);
    TL_Write(&line);
    return n;
}

/* ---- Driver Manager loading ------------------------------------------- */

static OD_TRACED OD_BOOL OD_bChargeODBC_Traced(OD_CONTEXT **ppCtx, int *plError)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_bChargeODBC");
    TL_Ptr(&line, "ppCtx", ppCtx);
    TL_Ptr(&line, "plError", plError);
    OD_BOOL b = OD_bChargeODBC_Core(ppCtx, plError);
    if (b) {
        /* The trace's own entry point, in a slot the core leaves null. */
        OD_CONTEXT *pCtx = *ppCtx;
        OD_ENTRY entry = {"SQLGetDiagRec", reinterpret_cast<char *>(pCtx) +
                                               offsetof(OD_CONTEXT, pfnSQLGetDiagRec)};
        if (!OD_BindEntries(pCtx->hLibOdbc, &entry, 1))
            memset(entry.ppfnSlot, 0, sizeof(void *));
    }
    TL_ResultInt(&line, b);
    if (b)
        TL_Ptr(&line, "*ppCtx", *ppCtx);
    else if (plError != nullptr)
        TL_Int(&line, "*plError", *plError);
    TL_Write(&line);
    return b;
}

static OD_TRACED OD_BOOL OD_bDechargeODBC_Traced(OD_CONTEXT **ppCtx)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_bDechargeODBC");
    TL_Ptr(&line, "ppCtx", ppCtx);
    if (ppCtx != nullptr)
        TL_Ptr(&line, "*ppCtx", *ppCtx);
    OD_BOOL b = OD_bDechargeODBC_Core(ppCtx);
    TL_ResultInt(&line, b);
    TL_Write(&line);
    return b;
}

static OD_TRACED SQLHENV OD_GetEnv_Traced(OD_CONTEXT *pCtx)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_GetEnv");
    TL_Ptr(&line, "pCtx", pCtx);
    SQLHENV hEnv = OD_GetEnv_Core(pCtx);
    TL_ResultPtr(&line, hEnv);
    TL_Write(&line);
    return hEnv;
}

/* ---- Connections ------------------------------------------------------ */

static OD_TRACED SQLRETURN OD_ConnecteODBC_Traced(OD_CONTEXT *pCtx,
                                                  const OD_CONNECT_PARAMS *pParams,
                                                  SQLHDBC *phdbc)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_ConnecteODBC");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_ConnectParams(&line, pParams);
    TL_Ptr(&line, "phdbc", phdbc);
    const bool bPassed = TL_Passes(pCtx, pParams != nullptr);
    SQLRETURN rc = OD_ConnecteODBC_Core(pCtx, pParams, phdbc);
    /* Past the door the handle is handed out whatever the outcome. */
    SQLHDBC hdbc = bPassed && phdbc != nullptr ? *phdbc : SQL_NULL_HDBC;
    TL_ResultCode(&line, rc);
    if (bPassed)
        TL_State(&line, pCtx, hdbc, SQL_NULL_HSTMT, rc);
    if (bPassed && phdbc != nullptr)
        TL_Ptr(&line, "*phdbc", hdbc);
    TL_Write(&line);
    return rc;
}

static OD_TRACED SQLRETURN OD_Disconnect_Traced(OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_Disconnect");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hdbc", hdbc);
    const bool bPassed = TL_Passes(pCtx, true);
    SQLRETURN rc = OD_Disconnect_Core(pCtx, hdbc);
    TL_ResultCode(&line, rc);
    /* The handle is gone once it was freed; only a failed free leaves it
       to be asked. */
    if (bPassed)
        TL_State(&line, pCtx, hdbc, SQL_NULL_HSTMT, rc == SQL_ERROR ? rc : SQL_SUCCESS);
    TL_Write(&line);
    return rc;
}

static OD_TRACED OD_BOOL OD_bInfoGene_Traced(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt,
                                             char *szSqlState, char *szErrorMsg)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_bInfoGene");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hdbc", hdbc);
    TL_Ptr(&line, "hstmt", hstmt);
    TL_Ptr(&line, "szSqlState", szSqlState);
    TL_Ptr(&line, "szErrorMsg", szErrorMsg);
    OD_BOOL b = OD_bInfoGene_Core(pCtx, hdbc, hstmt, szSqlState, szErrorMsg);
    TL_ResultInt(&line, b);
    if (b && szSqlState != nullptr)
        TL_Text(&line, "szSqlState", szSqlState, 6);
    if (b && szErrorMsg != nullptr)
        TL_Text(&line, "szErrorMsg", szErrorMsg, OD_ERRMSG_MAX);
    TL_Write(&line);
    return b;
}

static OD_TRACED SQLRETURN OD_Transaction_Traced(OD_CONTEXT *pCtx, SQLHDBC hdbc, short nType)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_Transaction");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hdbc", hdbc);
    TL_Int(&line, "nType", nType);
    TL_Fmt(&line, " (%s)", TL_TransName(nType));
    const bool bPassed = TL_Passes(pCtx, true);
    SQLRETURN rc = OD_Transaction_Core(pCtx, hdbc, nType);
    TL_ResultCode(&line, rc);
    if (bPassed)
        TL_State(&line, pCtx, hdbc, SQL_NULL_HSTMT, rc);
    TL_Write(&line);
    return rc;
}

/* ---- Statements ------------------------------------------------------- */

/* The end of an executing export's line. The export wrote its statement
   into the trace's own variable, which stays null unless a statement was
   made (the host's is written only then, so a failed allocation leaves a
   stale handle there). The host's variable gets the statement, the state
   is asked of the statement, or of the connection when none was made. */
static void TL_NewStatement(OD_TLINE *pL, bool bPassed, OD_CONTEXT *pCtx, SQLHDBC hdbc,
                            SQLHSTMT hstmt, SQLHSTMT *phstmt, SQLRETURN rc)
{
    if (hstmt != SQL_NULL_HSTMT)
        *phstmt = hstmt;
    TL_ResultCode(pL, rc);
    if (bPassed)
        TL_State(pL, pCtx, hdbc, hstmt, rc);
    if (hstmt != SQL_NULL_HSTMT)
        TL_Ptr(pL, "*phstmt", hstmt);
}

static OD_TRACED SQLRETURN OD_ExecDirect_Traced(OD_CONTEXT *pCtx, SQLHDBC hdbc,
                                                SQLHSTMT *phstmt, char *szSql,
                                                const OD_MEMOPARAMS *pMemoParams)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_ExecDirect");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hdbc", hdbc);
    TL_Ptr(&line, "phstmt", phstmt);
    /* Taken before the call: memo placeholders are rewritten in place. */
    TL_Text(&line, "szSql", szSql);
    TL_MemoParams(&line, pMemoParams);
    const bool bPassed = TL_Passes(pCtx, phstmt != nullptr);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = OD_ExecDirect_Core(pCtx, hdbc, phstmt != nullptr ? &hstmt : nullptr, szSql,
                                      pMemoParams);
    TL_NewStatement(&line, bPassed, pCtx, hdbc, hstmt, phstmt, rc);
    TL_Write(&line);
    return rc;
}

static OD_TRACED SQLRETURN OD_ExecDirectLock_Traced(OD_CONTEXT *pCtx, SQLHDBC hdbc,
                                                    SQLHSTMT *phstmt, const char *szSql,
                                                    short bLockTable)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_ExecDirectLock");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hdbc", hdbc);
    TL_Ptr(&line, "phstmt", phstmt);
    TL_Text(&line, "szSql", szSql);
    TL_Int(&line, "bLockTable", bLockTable);
    const bool bPassed = TL_Passes(pCtx, phstmt != nullptr && szSql != nullptr);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = OD_ExecDirectLock_Core(pCtx, hdbc, phstmt != nullptr ? &hstmt : nullptr,
                                          szSql, bLockTable);
    TL_NewStatement(&line, bPassed, pCtx, hdbc, hstmt, phstmt, rc);
    TL_Write(&line);
    return rc;
}

/* ---- Results ---------------------------------------------------------- */

static OD_TRACED SQLRETURN OD_NumResultCols_Traced(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                   SQLSMALLINT *pccol)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_NumResultCols");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hstmt", hstmt);
    TL_Ptr(&line, "pccol", pccol);
    const bool bPassed = TL_Passes(pCtx, true);
    SQLRETURN rc = OD_NumResultCols_Core(pCtx, hstmt, pccol);
    TL_ResultCode(&line, rc);
    if (bPassed)
        TL_State(&line, pCtx, SQL_NULL_HDBC, hstmt, rc);
    if (OD_Succeeded(rc) && pccol != nullptr)
        TL_Int(&line, "*pccol", *pccol);
    TL_Write(&line);
    return rc;
}

static OD_TRACED SQLRETURN OD_DescribeCol_Traced(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                 SQLUSMALLINT icol, char *szColName,
                                                 SQLSMALLINT cbColNameMax,
                                                 SQLSMALLINT *pfSqlType)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_DescribeCol");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hstmt", hstmt);
    TL_Int(&line, "icol", icol);
    TL_Ptr(&line, "szColName", szColName);
    TL_Int(&line, "cbColNameMax", cbColNameMax);
    TL_Ptr(&line, "pfSqlType", pfSqlType);
    const bool bPassed = TL_Passes(pCtx, true);
    SQLRETURN rc = OD_DescribeCol_Core(pCtx, hstmt, icol, szColName, cbColNameMax, pfSqlType);
    TL_ResultCode(&line, rc);
    if (bPassed)
        TL_State(&line, pCtx, SQL_NULL_HDBC, hstmt, rc);
    if (OD_Succeeded(rc) && szColName != nullptr && cbColNameMax > 0)
        TL_Text(&line, "szColName", szColName, (size_t)cbColNameMax);
    if (OD_Succeeded(rc) && pfSqlType != nullptr)
        TL_Int(&line, "*pfSqlType", *pfSqlType);
    TL_Write(&line);
    return rc;
}

static OD_TRACED SQLRETURN OD_ColAttributes_Traced(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                   SQLUSMALLINT icol, int *pfDesc)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_ColAttributes");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hstmt", hstmt);
    TL_Int(&line, "icol", icol);
    TL_Ptr(&line, "pfDesc", pfDesc);
    const bool bPassed = TL_Passes(pCtx, true);
    SQLRETURN rc = OD_ColAttributes_Core(pCtx, hstmt, icol, pfDesc);
    TL_ResultCode(&line, rc);
    if (bPassed)
        TL_State(&line, pCtx, SQL_NULL_HDBC, hstmt, rc);
    if (OD_Succeeded(rc) && pfDesc != nullptr)
        TL_Int(&line, "*pfDesc", *pfDesc);
    TL_Write(&line);
    return rc;
}

static OD_TRACED SQLRETURN OD_Fetch_Traced(OD_CONTEXT *pCtx, SQLHSTMT hstmt, short *pbError)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_Fetch");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hstmt", hstmt);
    TL_Ptr(&line, "pbError", pbError);
    const bool bPassed = TL_Passes(pCtx, true);
    SQLRETURN rc = OD_Fetch_Core(pCtx, hstmt, pbError);
    TL_ResultCode(&line, rc);
    if (bPassed)
        TL_State(&line, pCtx, SQL_NULL_HDBC, hstmt, rc);
    if (bPassed && pbError != nullptr)
        TL_Int(&line, "*pbError", *pbError);
    TL_Write(&line);
    return rc;
}

static OD_TRACED SQLRETURN OD_LibRequete_Traced(OD_CONTEXT *pCtx, SQLHSTMT hstmt)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_LibRequete");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hstmt", hstmt);
    const bool bPassed = TL_Passes(pCtx, true);
    SQLRETURN rc = OD_LibRequete_Core(pCtx, hstmt);
    TL_ResultCode(&line, rc);
    /* A dropped statement cannot be asked; one that failed to drop can. */
    if (bPassed)
        TL_State(&line, pCtx, SQL_NULL_HDBC, hstmt, rc == SQL_ERROR ? rc : SQL_SUCCESS);
    TL_Write(&line);
    return rc;
}

static OD_TRACED SQLRETURN OD_GetData_Traced(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                             SQLUSMALLINT icol, char *szValue,
                                             SQLSMALLINT cbValueMax)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_GetData");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hstmt", hstmt);
    TL_Int(&line, "icol", icol);
    TL_Ptr(&line, "szValue", szValue);
    TL_Int(&line, "cbValueMax", cbValueMax);
    const bool bPassed = TL_Passes(pCtx, szValue != nullptr);
    SQLRETURN rc = OD_GetData_Core(pCtx, hstmt, icol, szValue, cbValueMax);
    TL_ResultCode(&line, rc);
    if (bPassed)
        TL_State(&line, pCtx, SQL_NULL_HDBC, hstmt, rc);
    if (OD_Succeeded(rc) && szValue != nullptr && cbValueMax > 0)
        TL_Text(&line, "szValue", szValue, (size_t)cbValueMax);
    TL_Write(&line);
    return rc;
}

static OD_TRACED SQLRETURN OD_ValLineComplete_Traced(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                     const char *szSeparator, char *szLine,
                                                     short *pbError, short nCols)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_ValLineComplete");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hstmt", hstmt);
    TL_Text(&line, "szSeparator", szSeparator);
    TL_Ptr(&line, "szLine", szLine);
    TL_Ptr(&line, "pbError", pbError);
    TL_Int(&line, "nCols", nCols);
    const bool bPassed = TL_Passes(pCtx, szSeparator != nullptr && szLine != nullptr);
    SQLRETURN rc = OD_ValLineComplete_Core(pCtx, hstmt, szSeparator, szLine, pbError, nCols);
    TL_ResultCode(&line, rc);
    if (bPassed)
        TL_State(&line, pCtx, SQL_NULL_HDBC, hstmt, rc);
    if (OD_Succeeded(rc) && szLine != nullptr)
        TL_Text(&line, "szLine", szLine, 32767);
    if (bPassed && pbError != nullptr)
        TL_Int(&line, "*pbError", *pbError);
    TL_Write(&line);
    return rc;
}

static OD_TRACED SQLRETURN OD_GetLongData_Traced(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                 SQLUSMALLINT icol, OD_HMEMO *phMemo)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_GetLongData");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hstmt", hstmt);
    TL_Int(&line, "icol", icol);
    TL_Ptr(&line, "phMemo", phMemo);
    const bool bPassed = TL_Passes(pCtx, phMemo != nullptr);
    SQLRETURN rc = OD_GetLongData_Core(pCtx, hstmt, icol, phMemo);
    TL_ResultCode(&line, rc);
    if (bPassed)
        TL_State(&line, pCtx, SQL_NULL_HDBC, hstmt, rc);
    if (bPassed)
        TL_Ptr(&line, "*phMemo", *phMemo);
    TL_Write(&line);
    return rc;
}

/* ---- Memo placeholders ------------------------------------------------ */

static OD_TRACED KZMS *OD_KZMS_Alloc_Traced(void)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_KZMS_Alloc");
    KZMS *pList = OD_KZMS_Alloc_Core();
    TL_ResultPtr(&line, pList);
    TL_Write(&line);
    return pList;
}

static OD_TRACED void OD_KZMS_Free_Traced(KZMS *pList)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_KZMS_Free");
    TL_Ptr(&line, "pList", pList);
    OD_KZMS_Free_Core(pList);
    TL_Raw(&line, ")", 1);
    TL_Write(&line);
}

static OD_TRACED int OD_KZMS_Scan_Traced(KZMS *pList, const char *szSql)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_KZMS_Scan");
    TL_Ptr(&line, "pList", pList);
    TL_Text(&line, "szSql", szSql);
    int n = OD_KZMS_Scan_Core(pList, szSql);
    TL_ResultInt(&line, n);
    TL_Write(&line);
    return n;
}

static OD_TRACED int OD_KZMS_GetMemoInfo_Traced(KZMS *pList, int nIndex, char *pszBuf,
                                                int cbBuf, int *pnKind)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_KZMS_GetMemoInfo");
    TL_Ptr(&line, "pList", pList);
    TL_Int(&line, "nIndex", nIndex);
    TL_Ptr(&line, "pszBuf", pszBuf);
    TL_Int(&line, "cbBuf", cbBuf);
    TL_Ptr(&line, "pnKind", pnKind);
    int n = OD_KZMS_GetMemoInfo_Core(pList, nIndex, pszBuf, cbBuf, pnKind);
    TL_ResultInt(&line, n);
    if (n == 1 && pszBuf != nullptr && cbBuf > 0)
        TL_Text(&line, "pszBuf", pszBuf, (size_t)cbBuf);
    if (n == 1 && pnKind != nullptr)
        TL_Int(&line, "*pnKind", *pnKind);
    TL_Write(&line);
    return n;
}

static OD_TRACED int OD_KZMS_ReplaceMemo_Traced(KZMS *pList, char *szSql, int nIndex,
                                                const char *szReplace, int cbSqlMax)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_KZMS_ReplaceMemo");
    TL_Ptr(&line, "pList", pList);
    TL_Text(&line, "szSql", szSql);
    TL_Int(&line, "nIndex", nIndex);
    TL_Text(&line, "szReplace", szReplace);
    TL_Int(&line, "cbSqlMax", cbSqlMax);
    int n = OD_KZMS_ReplaceMemo_Core(pList, szSql, nIndex, szReplace, cbSqlMax);
    TL_ResultInt(&line, n);
    TL_Write(&line);
    return n;
}

/* ---- Catalog lists ---------------------------------------------------- */

static OD_TRACED char *OD_pszListeBase_Traced(OD_CONTEXT *pCtx, const char *szSeparator)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_pszListeBase");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Text(&line, "szSeparator", szSeparator);
    const bool bPassed = TL_Passes(pCtx, szSeparator != nullptr);
    char *psz = OD_pszListeBase_Core(pCtx, szSeparator);
    TL_ListResult(&line, bPassed, pCtx, SQL_NULL_HDBC, psz);
    TL_Write(&line);
    return psz;
}

static OD_TRACED char *OD_pszListeTable_Traced(OD_CONTEXT *pCtx, SQLHDBC hdbc, short bLongForm,
                                               short bTablesViews)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_pszListeTable");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hdbc", hdbc);
    TL_Int(&line, "bLongForm", bLongForm);
    TL_Int(&line, "bTablesViews", bTablesViews);
    const bool bPassed = TL_Passes(pCtx, true);
    char *psz = OD_pszListeTable_Core(pCtx, hdbc, bLongForm, bTablesViews);
    TL_ListResult(&line, bPassed, pCtx, hdbc, psz);
    TL_Write(&line);
    return psz;
}

static OD_TRACED SQLRETURN OD_GetColonnes_Traced(OD_CONTEXT *pCtx, SQLHDBC hdbc, char *szTable,
                                                 short bFormatted, char **ppszList,
                                                 short bDetailed)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_GetColonnes");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hdbc", hdbc);
    TL_Text(&line, "szTable", szTable);
    TL_Int(&line, "bFormatted", bFormatted);
    TL_Ptr(&line, "ppszList", ppszList);
    TL_Int(&line, "bDetailed", bDetailed);
    /* The list's text is read only when the call wrote a new pointer: an
       untouched one may be whatever the host's variable held. */
    const bool bPassed = TL_Passes(pCtx, szTable != nullptr && ppszList != nullptr);
    char *pszBefore = bPassed ? *ppszList : nullptr;
    SQLRETURN rc = OD_GetColonnes_Core(pCtx, hdbc, szTable, bFormatted, ppszList, bDetailed);
    TL_ResultCode(&line, rc);
    if (bPassed)
        TL_State(&line, pCtx, hdbc, SQL_NULL_HSTMT, rc);
    if (bPassed) {
        TL_Ptr(&line, "*ppszList", *ppszList);
        if (*ppszList != nullptr && *ppszList != pszBefore) {
            TL_Raw(&line, " ", 1);
            TL_TextValue(&line, *ppszList, strlen(*ppszList));
        }
    }
    TL_Write(&line);
    return rc;
}

static OD_TRACED char *OD_pszTypeBase_Traced(OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    OD_TLINE line;
    TL_Begin(&line, "OD_pszTypeBase");
    TL_Ptr(&line, "pCtx", pCtx);
    TL_Ptr(&line, "hdbc", hdbc);
    const bool bPassed = TL_Passes(pCtx, true);
    char *psz = OD_pszTypeBase_Core(pCtx, hdbc);
    TL_ListResult(&line, bPassed, pCtx, hdbc, psz);
    TL_Write(&line);
    return psz;
}

/* ---- The exported names ----------------------------------------------- */

/* One per row of od_exports.h: the flag test and a jump to the core, or
   the traced path. A void export returns its core's void. */
#define OD_TRACE_THUNK(type, name, params, args) \
    OD_EXPORT type KZODB_CALL name params \
    { \
        if (OD_TRACE_OFF()) \
            return name##_Core args; \
        return name##_Traced args; \
    }
KZODB_EXPORTS(OD_TRACE_THUNK)
#undef OD_TRACE_THUNK
