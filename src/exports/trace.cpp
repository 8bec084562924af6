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
** A line is built in a buffer on the stack and written with one append
** (Plat_TraceWrite), so the lines of several threads never mix. A line
** longer than the buffer is cut and ends with "...".
*/
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "connection/diag.h"
#include "driver/codename.h"
#include "driver/od_context.h"
#include "exports/od_exports.h"
#include "exports/trace.h"
#include "platform/plat_trace.h"
#include "util/strutil.h"

#define OD_TRACE_TEXT_MAX 200  /* bytes of a text shown before "..." */
#define OD_TRACE_LINE_MAX 4096 /* bytes of a line, newline included */
#define OD_TRACE_LIST_MAX 16   /* memo lengths shown before "..." */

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

static bool s_bTrace;               /* set at load, read by every export */
static PLAT_TRACEFILE s_hTraceFile; /* the open trace file while on */

/* ---- Starting and stopping -------------------------------------------- */

int OD_TraceStart(const char *pszPath)
{
    OD_TraceStop();
    if (pszPath == nullptr || pszPath[0] == '\0')
        return 0;
    s_hTraceFile = Plat_TraceOpen(pszPath);
    s_bTrace = s_hTraceFile != nullptr;
    return s_bTrace ? 1 : 0;
}

void OD_TraceStop(void)
{
    s_bTrace = false;
    if (s_hTraceFile != nullptr)
        Plat_TraceClose(s_hTraceFile);
    s_hTraceFile = nullptr;
}

static int OD_TraceFromEnvironment(void)
{
    return OD_TraceStart(Plat_TraceSetting("KZODB_TRACE"));
}

/* A file that cannot be opened leaves the trace off: the host's calls
   must work the same with or without it. */
[[maybe_unused]] static const int s_nTraceAtLoad = OD_TraceFromEnvironment();

/* ---- The line being built --------------------------------------------- */

typedef struct OD_TLINE {
    char ach[OD_TRACE_LINE_MAX];
    size_t cb; /* bytes used, at most OD_TRACE_LINE_MAX - 5 */
    int nArgs; /* arguments written in the current list */
    bool bOut; /* the current list is the OUT list */
    bool bCut; /* something did not fit */
} OD_TLINE;

/* Room kept at the end for "...\n". */
#define OD_TLINE_ROOM (OD_TRACE_LINE_MAX - 5)

static void TL_Raw(OD_TLINE *pL, const char *p, size_t cb)
{
    size_t cbFree = OD_TLINE_ROOM - pL->cb;
    if (cb > cbFree) {
        cb = cbFree;
        pL->bCut = true;
    }
    memcpy(pL->ach + pL->cb, p, cb);
    pL->cb += cb;
}

static void TL_Str(OD_TLINE *pL, const char *psz)
{
    TL_Raw(pL, psz, strlen(psz));
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
static void
TL_Fmt(OD_TLINE *pL, const char *pszFormat, ...)
{
    char sz[128];
    va_list ap;
    va_start(ap, pszFormat);
    int n = vsnprintf(sz, sizeof sz, pszFormat, ap);
    va_end(ap);
    if (n > 0)
        TL_Raw(pL, sz, (size_t)n < sizeof sz ? (size_t)n : sizeof sz - 1);
}

static void TL_Begin(OD_TLINE *pL, const char *pszExport)
{
    pL->cb = Plat_TraceStamp(pL->ach, sizeof pL->ach);
    pL->nArgs = 0;
    pL->bOut = false;
    pL->bCut = false;
    TL_Raw(pL, " ", 1);
    TL_Str(pL, pszExport);
    TL_Raw(pL, "(", 1);
}

/* Starts one argument (or one output): its separator and its name. */
static void TL_Arg(OD_TLINE *pL, const char *pszName)
{
    if (pL->nArgs++ > 0)
        TL_Raw(pL, ", ", 2);
    else if (pL->bOut)
        TL_Raw(pL, " -> ", 4);
    TL_Str(pL, pszName);
    TL_Raw(pL, "=", 1);
}

static void TL_PtrValue(OD_TLINE *pL, const void *p)
{
    if (p == nullptr)
        TL_Str(pL, "null");
    else
        TL_Fmt(pL, "0x%llx", (unsigned long long)(uintptr_t)p);
}

static void TL_Ptr(OD_TLINE *pL, const char *pszName, const void *p)
{
    TL_Arg(pL, pszName);
    TL_PtrValue(pL, p);
}

static void TL_Int(OD_TLINE *pL, const char *pszName, long n)
{
    TL_Arg(pL, pszName);
    TL_Fmt(pL, "%ld", n);
}

/* True where "PWD=" begins a connection-string attribute. */
static bool TL_IsPwdAt(const char *p, size_t i, size_t cb)
{
    if (cb - i < 4 || (i > 0 && p[i - 1] != ';' && p[i - 1] != '{' && p[i - 1] != ' '))
        return false;
    return (p[i] | 0x20) == 'p' && (p[i + 1] | 0x20) == 'w' && (p[i + 2] | 0x20) == 'd' &&
           p[i + 3] == '=';
}

/* The end of the attribute value that starts at i: a braced value runs to
   its closing brace ("}}" stands for one "}"), any other to ";". */
static size_t TL_ValueEnd(const char *p, size_t i, size_t cb)
{
    if (i < cb && p[i] == '{') {
        for (i++; i < cb; i++) {
            if (p[i] == '}') {
                if (i + 1 < cb && p[i + 1] == '}')
                    i++;
                else
                    return i + 1;
            }
        }
        return cb;
    }
    while (i < cb && p[i] != ';')
        i++;
    return i;
}

/* A text of cb bytes, quoted, escaped, masked and cut as the file header
   says, with its length. */
static void TL_TextValue(OD_TLINE *pL, const char *p, size_t cb)
{
    if (p == nullptr) {
        TL_Str(pL, "null");
        return;
    }
    TL_Raw(pL, "\"", 1);
    size_t cbShown = 0;
    size_t i = 0;
    while (i < cb && cbShown < OD_TRACE_TEXT_MAX) {
        if (TL_IsPwdAt(p, i, cb)) {
            TL_Raw(pL, p + i, 4);
            TL_Str(pL, "***");
            cbShown += 4;
            i = TL_ValueEnd(p, i + 4, cb);
            continue;
        }
        unsigned char ch = (unsigned char)p[i++];
        cbShown++;
        switch (ch) {
        case '\\': TL_Raw(pL, "\\\\", 2); break;
        case '"': TL_Raw(pL, "\\\"", 2); break;
        case '\t': TL_Raw(pL, "\\t", 2); break;
        case '\r': TL_Raw(pL, "\\r", 2); break;
        case '\n': TL_Raw(pL, "\\n", 2); break;
        default:
            if (ch < 0x20 || ch == 0x7F)
                TL_Fmt(pL, "\\x%02X", ch);
            else
                TL_Raw(pL, (const char *)&ch, 1);
        }
    }
    TL_Raw(pL, "\"", 1);
    if (i < cb)
        TL_Raw(pL, "...", 3);
    char szCount[OD_DECIMAL_ROOM];
    TL_Fmt(pL, "(%s)", OD_DecimalText(szCount, cb));
}

/* A terminated text read up to cbMax bytes (a field or buffer that may
   lack its terminator). */
static void TL_Text(OD_TLINE *pL, const char *pszName, const char *psz, size_t cbMax = SIZE_MAX)
{
    TL_Arg(pL, pszName);
    TL_TextValue(pL, psz, psz == nullptr ? 0 : strnlen(psz, cbMax));
}

static void TL_CodeValue(OD_TLINE *pL, long rc)
{
    const char *pszName = OD_CodeName(rc);
    if (pszName != nullptr)
        TL_Fmt(pL, "%ld (%s)", rc, pszName);
    else
        TL_Fmt(pL, "%ld", rc);
}

/* Closes the argument list; what follows is the result, then OUT. */
static void TL_Result(OD_TLINE *pL)
{
    TL_Raw(pL, ") = ", 4);
    pL->nArgs = 0;
    pL->bOut = true;
}

static void TL_ResultCode(OD_TLINE *pL, SQLRETURN rc)
{
    TL_Result(pL);
    TL_CodeValue(pL, rc);
}

static void TL_ResultInt(OD_TLINE *pL, long n)
{
    TL_Result(pL);
    TL_Fmt(pL, "%ld", n);
}

static void TL_ResultPtr(OD_TLINE *pL, const void *p)
{
    TL_Result(pL);
    TL_PtrValue(pL, p);
}

/* The SQLSTATE of the first diagnostic record, after a failure or a
   success with information, read without taking the record away. */
static void TL_State(OD_TLINE *pL, OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt, long rc)
{
    if ((rc != SQL_ERROR && rc != SQL_SUCCESS_WITH_INFO) || !OD_IsLoaded(pCtx))
        return;
    char szState[6];
    if (OD_KeptState(pCtx) != nullptr) {
        memcpy(szState, OD_KeptState(pCtx), sizeof szState);
    } else {
        SQLHENV hEnv = pCtx->hEnv;
        SQLSMALLINT nType = hstmt != SQL_NULL_HSTMT ? SQL_HANDLE_STMT
                            : hdbc != SQL_NULL_HDBC ? SQL_HANDLE_DBC
                                                    : SQL_HANDLE_ENV;
        SQLHANDLE h = hstmt != SQL_NULL_HSTMT ? (SQLHANDLE)hstmt
                      : hdbc != SQL_NULL_HDBC ? (SQLHANDLE)hdbc
                                              : (SQLHANDLE)hEnv;
        auto pfn = pCtx->pfnSQLGetDiagRec;
        if (pfn == nullptr || h == nullptr)
            return;
        SQLINTEGER nNative = 0;
        SQLSMALLINT cbMsg = 0;
        SQLCHAR achMsg[1];
        SQLRETURN rcDiag = pfn(nType, h, 1, (SQLCHAR *)szState, &nNative, achMsg, sizeof achMsg,
                               &cbMsg);
        if (!OD_Succeeded(rcDiag))
            return;
    }
    szState[5] = '\0';
    TL_Str(pL, " sqlstate=");
    TL_Str(pL, szState);
}

/* True when a call passes its export's door: the context is loaded and
   bArgs, the export's own test of the pointers it needs, holds. Taken
   before the call, as the export takes it. */
static bool TL_Passes(const OD_CONTEXT *pCtx, bool bArgs)
{
    return bArgs && OD_IsLoaded(pCtx);
}

/* A catalog list's text result, and for a call that passed its door the
   context's last code and its state. */
static void TL_ListResult(OD_TLINE *pL, bool bPassed, OD_CONTEXT *pCtx, SQLHDBC hdbc,
                          const char *pszList)
{
    TL_Result(pL);
    TL_PtrValue(pL, pszList);
    if (pszList != nullptr) {
        TL_Raw(pL, " ", 1);
        TL_TextValue(pL, pszList, strlen(pszList));
    }
    if (!bPassed)
        return;
    TL_Str(pL, " nLastRet=");
    TL_CodeValue(pL, pCtx->nLastRet);
    TL_State(pL, pCtx, hdbc, SQL_NULL_HSTMT, pCtx->nLastRet);
}

static void TL_Write(OD_TLINE *pL)
{
    if (pL->bCut)
        TL_Raw(pL, "...", 3);
    pL->ach[pL->cb++] = '\n';
    Plat_TraceWrite(s_hTraceFile, pL->ach, pL->cb);
}

/* The host's connection record, password masked. */
static void TL_ConnectParams(OD_TLINE *pL, const OD_CONNECT_PARAMS *pParams)
{
    TL_Arg(pL, "pParams");
    if (pParams == nullptr) {
        TL_Str(pL, "null");
        return;
    }
    const size_t cbField = sizeof pParams->szDataSource;
    TL_Raw(pL, "{", 1);
    pL->nArgs = 0;
    TL_Text(pL, "szDataSource", pParams->szDataSource, cbField);
    TL_Text(pL, "szUser", pParams->szUser, cbField);
    TL_Arg(pL, "szPassword");
    TL_Str(pL, "***");
    TL_Text(pL, "szDatabase", pParams->szDatabase, cbField);
    TL_Int(pL, "wPlainConnect", pParams->wPlainConnect);
    TL_Int(pL, "nConnectKind", pParams->nConnectKind);
    TL_Raw(pL, "}", 1);
}

/* The memo parameter array: its count and each memo's length. */
static void TL_MemoParams(OD_TLINE *pL, const OD_MEMOPARAMS *pMemo)
{
    TL_Arg(pL, "pMemoParams");
    if (pMemo == nullptr) {
        TL_Str(pL, "null");
        return;
    }
    short nCount = pMemo->nCount;
    TL_Fmt(pL, "{nCount=%d", nCount);
    const char *pEntries = reinterpret_cast<const char *>(pMemo) +
                           offsetof(OD_MEMOPARAMS, apMemo);
    for (int i = 0; i < nCount; i++) {
        if (i == OD_TRACE_LIST_MAX) {
            TL_Str(pL, ", ...");
            break;
        }
        /* The entries are unaligned in the packed record. */
        const OD_MEMOVALUE *pValue;
        memcpy(&pValue, pEntries + i * sizeof pValue, sizeof pValue);
        if (pValue == nullptr) {
            TL_Str(pL, i == 0 ? ": null" : ", null");
        } else {
            unsigned int cb;
            memcpy(&cb, pValue, sizeof cb);
            TL_Fmt(pL, i == 0 ? ": %u" : ", %u", cb);
        }
    }
    TL_Raw(pL, "}", 1);
}

static const char *TL_TransName(short nType)
{
    switch (nType) {
    case OD_TRANS_BEGIN: return "BEGIN";
    case OD_TRANS_COMMIT: return "COMMIT";
    case OD_TRANS_ROLLBACK: return "ROLLBACK";
    default: return "none";
    }
}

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
