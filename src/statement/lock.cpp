/*
** lock.cpp: OD_ExecDirectLock, a statement that locks what it reads, in the
** locking syntax of the DBMS family found when connecting: LOCK TABLE and
** FOR UPDATE for Oracle, table hints for SQL Server. Lock modes and hints
** come from "KZORAINS.INI" and "KZSQSINS.INI" in the Windows directory.
*/
#include <string.h>

#include "connection/codepage.h"
#include "driver/memblock.h"
#include "util/od_exports.h"
#include "statement/statement.h"

/* Room the locking syntax may add to the host's text. The most it adds is
   91 bytes (Oracle: "LOCK TABLE ", " IN ", a 64-character mode, " MODE",
   " NOWAIT"), so a statement is never cut. */
#define OD_LOCK_EXTRA 129
/* A value read from a lock options file: at most 64 characters. */
#define OD_LOCK_VALUE 65
/* The row-lock replacement: the longest value with its parentheses and
   " where " around it, so a hint from the file is always used whole. */
#define OD_LOCK_REPLACE (OD_LOCK_VALUE - 1 + sizeof " () where ")

/* The longest text a lock statement is built from: the statement, syntax
   and terminator included, stays within the 2^31 - 1 bytes that an ODBC
   text length (SQLINTEGER) and the formatter can count. A longer text
   is refused before anything is built or sent. */
#define OD_LOCK_TEXT_MAX ((size_t)INT32_MAX - OD_LOCK_EXTRA)

static_assert(sizeof "LOCK TABLE  IN  MODE NOWAIT" - 1 + OD_LOCK_VALUE - 1 < OD_LOCK_EXTRA,
              "the longest Oracle table lock must fit in the statement buffer");
static_assert(OD_LOCK_REPLACE - 1 - (sizeof " where " - 1) < OD_LOCK_EXTRA,
              "the row-lock replacement must fit in the statement buffer");

/* The path is built in the caller's buffer, never in one of the module's,
   so contexts used on different threads cannot overwrite each other's. */
const char *OD_GetLockIniPath(short nServerKind, char *szPath)
{
    const char *pszFile = nServerKind == OD_SERVER_ORACLE      ? "\\KZORAINS.INI"
                          : nServerKind == OD_SERVER_SQLSERVER ? "\\KZSQSINS.INI"
                                                               : nullptr;
    szPath[0] = '\0';
    if (pszFile == nullptr)
        return szPath;
    uint32_t cch = Plat_GetWindowsDirectory(szPath, OD_LOCK_PATH - 1);
    szPath[OD_LOCK_PATH - 1] = '\0';
    /* A directory too long for the file name to follow it gives no path:
       the built-in defaults apply. */
    if (cch == 0 || cch + strlen(pszFile) >= OD_LOCK_PATH) {
        szPath[0] = '\0';
        return szPath;
    }
    memcpy(szPath + cch, pszFile, strlen(pszFile) + 1);
    return szPath;
}

int OD_AcceptFirstMatch(void *pFlag, const char *pText, size_t iPos)
{
    (void)pText;
    (void)iPos;
    int *pbDone = static_cast<int *>(pFlag);
    if (*pbDone)
        return 0;
    *pbDone = 1;
    return 1;
}

int OD_ReplaceOccurrences(char *szText, const char *szPattern, const char *szReplace,
                          OD_PFN_COMPARE pfnCompare, OD_PFN_ACCEPT pfnAccept, void *pArg,
                          size_t cbCapacity)
{
    /* Sizes as size_t: a long has 32 bits on 64-bit Windows. */
    const size_t cchPattern = strlen(szPattern);
    if (cchPattern == 0)
        return 0;
    const size_t cchReplace = strlen(szReplace);
    size_t cchText = strlen(szText);
    int nDone = 0;
    size_t i = 0;
    while (i + cchPattern <= cchText) {
        if (pfnCompare(szText + i, szPattern, cchPattern) == 0 && pfnAccept(pArg, szText, i)) {
            const size_t cchNew = cchText - cchPattern + cchReplace;
            if (cchNew >= cbCapacity)
                break; /* no room for the text and its terminator */
            if (cchReplace != cchPattern)
                memmove(szText + i + cchReplace, szText + i + cchPattern,
                        cchText - i - cchPattern + 1);
            memcpy(szText + i, szReplace, cchReplace);
            cchText = cchNew;
            nDone++;
            i += cchReplace; /* the inserted text is never scanned again */
            continue;
        }
        i++;
    }
    return nDone;
}

/* No path (a Windows directory too long for the file name) gives the
   default without asking the platform what an empty file name means. */
static void OD_ReadLockOption(const char *pszKey, const char *pszDefault, char *szValue,
                              const char *pszPath)
{
    if (pszPath[0] == '\0') {
        Plat_Format(szValue, OD_LOCK_VALUE, "%s", pszDefault);
        return;
    }
    Plat_GetPrivateProfileString("OPTIONS", pszKey, pszDefault, szValue, OD_LOCK_VALUE,
                                 pszPath);
}

static void OD_Append(char *szOut, size_t cbOut, const char *pszText)
{
    size_t cch = strlen(szOut);
    Plat_Format(szOut + cch, cbOut - cch, "%s", pszText);
}

void OD_BuildLockSql(char *szOut, const char *szSql, short bLockTable, short nServerKind)
{
    const size_t cbOut = strlen(szSql) + OD_LOCK_EXTRA;
    char szPath[OD_LOCK_PATH];
    const char *pszPath = OD_GetLockIniPath(nServerKind, szPath);
    char szValue[OD_LOCK_VALUE];
    szOut[0] = '\0';

    if (nServerKind == OD_SERVER_ORACLE) {
        if (bLockTable) {
            OD_ReadLockOption("MODELOCK", "EXCLUSIVE", szValue, pszPath);
            Plat_Format(szOut, cbOut, "LOCK TABLE %s IN %s MODE", szSql, szValue);
        } else {
            Plat_Format(szOut, cbOut, "%s FOR UPDATE", szSql);
        }
        OD_ReadLockOption("NOWAIT", "", szValue, pszPath);
        char ch = OD_AsciiUpper(szValue[0]);
        if (ch == 'Y' || ch == 'O')
            OD_Append(szOut, cbOut, " NOWAIT");
    } else if (nServerKind == OD_SERVER_SQLSERVER) {
        if (bLockTable) {
            OD_ReadLockOption("MODELOCK", "TABLOCKX", szValue, pszPath);
            Plat_Format(szOut, cbOut, "select * from %s ", szSql);
            if (strchr(szValue, '(')) {
                OD_Append(szOut, cbOut, " ");
                OD_Append(szOut, cbOut, szValue);
            } else {
                OD_Append(szOut, cbOut, " (");
                OD_Append(szOut, cbOut, szValue);
                OD_Append(szOut, cbOut, ")");
            }
        } else {
            OD_ReadLockOption("MODELOCK", "UPDLOCK", szValue, pszPath);
            Plat_Format(szOut, cbOut, "%s", szSql);
            char szReplace[OD_LOCK_REPLACE];
            Plat_Format(szReplace, sizeof szReplace,
                        strchr(szValue, '(') ? " %s where " : " (%s) where ", szValue);
            int bDone = 0;
            if (OD_ReplaceOccurrences(szOut, " where ", szReplace, OD_CompareNoCase,
                                      OD_AcceptFirstMatch, &bDone, cbOut) == 0) {
                OD_Append(szOut, cbOut, " ");
                OD_Append(szOut, cbOut, szValue);
            }
        }
    }
}

/* The statement buffer is sized from the host's text, which may be far
   longer than MemAlloc grants (65520 bytes): a movable block of the
   platform's service, allocated by its 32-bit size and locked once for its
   life, as MemAlloc's are, so MemFree releases it. It is not zero-filled:
   OD_BuildLockSql writes a terminated text from its first byte. */
static char *OD_AllocLockBuffer(size_t cch)
{
    if (cch > UINT32_MAX - OD_LOCK_EXTRA)
        return nullptr;
    PLAT_HGLOBAL hMem = HandleAlloc((uint32_t)(cch + OD_LOCK_EXTRA));
    if (hMem == nullptr)
        return nullptr;
    char *pBuf = static_cast<char *>(HandleLock(hMem));
    if (pBuf == nullptr)
        HandleFree(hMem);
    return pBuf;
}

SQLRETURN KZODB_CALL OD_ExecDirectLock_Core(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT *phstmt,
                                            const char *szSql, short bLockTable)
{
    if (phstmt == nullptr || szSql == nullptr || !OD_IsUsable(pCtx))
        return SQL_ERROR;

    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = OD_NewStatement(pCtx, hdbc, phstmt, &hstmt);
    if (rc != SQL_SUCCESS)
        return rc;

    /* A text too long to build from, or no memory for the statement:
       refused before anything runs, with a record of the library's own for
       the statement; the handle is already the host's. */
    const size_t cchSql = strlen(szSql);
    if (cchSql > OD_LOCK_TEXT_MAX) {
        char szMsg[128];
        Plat_Format(szMsg, sizeof szMsg,
                    "[kz553odb] The text to lock is longer than the %u bytes a lock statement"
                    " is built from",
                    (unsigned)OD_LOCK_TEXT_MAX);
        OD_KeepOwnDiagnostic(pCtx, hdbc, hstmt, "HY090", szMsg);
        pCtx->nLastRet = SQL_ERROR;
        return SQL_ERROR;
    }
    char *szLock = OD_AllocLockBuffer(cchSql);
    if (szLock == nullptr) {
        OD_KeepNoMemory(pCtx, hdbc, hstmt, "the lock statement");
        pCtx->nLastRet = SQL_ERROR;
        return SQL_ERROR;
    }
    OD_BuildLockSql(szLock, szSql, bLockTable, pCtx->nServerKind);
    /* The whole statement in UTF-8 for a connection with a code page. */
    const char *pszExec = szLock;
    PLAT_TEXTCONV *pConv = OD_ConnTextConv(pCtx, hdbc);
    if (pConv != nullptr) {
        pszExec = OD_StatementToUtf8(pCtx, pConv, hdbc, hstmt, szLock);
        if (pszExec == nullptr) {
            MemFree(szLock);
            pCtx->nLastRet = SQL_ERROR;
            return SQL_ERROR;
        }
    }

    /* Ignored by drivers without query time-outs. */
    pCtx->pfnSQLSetStmtOption(hstmt, SQL_QUERY_TIMEOUT, 60);
    rc = pCtx->pfnSQLExecDirect(hstmt, (SQLCHAR *)pszExec, SQL_NTS);
    MemFree(szLock);
    pCtx->nLastRet = rc;
    return rc;
}
