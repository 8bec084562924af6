/*
** lock.cpp: OD_ExecDirectLock, a statement that locks what it reads, in the
** locking syntax of the DBMS family found when connecting: LOCK TABLE and
** FOR UPDATE for Oracle, table hints for SQL Server. Lock modes and hints
** come from "KZORAINS.INI" and "KZSQSINS.INI" in the Windows directory.
*/
#include <ctype.h>
#include <string.h>

#include "driver/memblock.h"
#include "statement/statement.h"

/* Room the locking syntax may add to the host's text. */
#define OD_LOCK_EXTRA 129
/* A value read from a lock options file: at most 64 characters. */
#define OD_LOCK_VALUE 65
#define OD_LOCK_PATH  261

/* The settings file path, filled afresh on every call. The host serialises
   its calls, so one buffer for the module serves. */
static char s_szLockIniPath[OD_LOCK_PATH];

const char *OD_GetLockIniPath(short nServerKind)
{
    const char *pszFile = nServerKind == OD_SERVER_ORACLE      ? "\\KZORAINS.INI"
                          : nServerKind == OD_SERVER_SQLSERVER ? "\\KZSQSINS.INI"
                                                               : nullptr;
    s_szLockIniPath[0] = '\0';
    if (pszFile == nullptr)
        return s_szLockIniPath;
    uint32_t cch = Plat_GetWindowsDirectory(s_szLockIniPath, OD_LOCK_PATH - 1);
    s_szLockIniPath[OD_LOCK_PATH - 1] = '\0';
    /* A directory too long for the file name to follow it gives no path:
       the built-in defaults apply. */
    if (cch == 0 || cch + strlen(pszFile) >= OD_LOCK_PATH) {
        s_szLockIniPath[0] = '\0';
        return s_szLockIniPath;
    }
    memcpy(s_szLockIniPath + cch, pszFile, strlen(pszFile) + 1);
    return s_szLockIniPath;
}

int OD_CompareNoCase(const char *pText, const char *pPattern, size_t cch)
{
    for (size_t i = 0; i < cch; i++) {
        int a = (unsigned char)pText[i], b = (unsigned char)pPattern[i];
        if (a >= 'A' && a <= 'Z')
            a += 'a' - 'A';
        if (b >= 'A' && b <= 'Z')
            b += 'a' - 'A';
        if (a != b)
            return a - b;
    }
    return 0;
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

int OD_ReplaceOccurrences(char *szText, const char *szPattern,
                          const char *szReplace, OD_PFN_COMPARE pfnCompare,
                          OD_PFN_ACCEPT pfnAccept, void *pArg,
                          size_t cbCapacity)
{
    long cchPattern = (long)strlen(szPattern);
    if (cchPattern == 0)
        return 0;
    long cchReplace = (long)strlen(szReplace);
    long cchText = (long)strlen(szText);
    int nDone = 0;
    long i = 0;
    while (i <= cchText - cchPattern) {
        if (pfnCompare(szText + i, szPattern, (size_t)cchPattern) == 0 &&
            pfnAccept(pArg, szText, (size_t)i)) {
            long cchNew = cchText + cchReplace - cchPattern;
            if (cchNew >= (long)cbCapacity)
                break; /* no room for the text and its terminator */
            if (cchReplace != cchPattern)
                memmove(szText + i + cchReplace, szText + i + cchPattern,
                        (size_t)(cchText - i - cchPattern + 1));
            memcpy(szText + i, szReplace, (size_t)cchReplace);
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
static void OD_ReadLockOption(const char *pszKey, const char *pszDefault,
                              char *szValue, const char *pszPath)
{
    if (pszPath[0] == '\0') {
        Plat_Format(szValue, OD_LOCK_VALUE, "%s", pszDefault);
        return;
    }
    Plat_GetPrivateProfileString("OPTIONS", pszKey, pszDefault, szValue,
                                 OD_LOCK_VALUE, pszPath);
}

static void OD_Append(char *szOut, size_t cbOut, const char *pszText)
{
    size_t cch = strlen(szOut);
    Plat_Format(szOut + cch, cbOut - cch, "%s", pszText);
}

void OD_BuildLockSql(char *szOut, const char *szSql, short bLockTable,
                     short nServerKind)
{
    const size_t cbOut = strlen(szSql) + OD_LOCK_EXTRA;
    const char *pszPath = OD_GetLockIniPath(nServerKind);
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
        int ch = toupper((unsigned char)szValue[0]);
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
            /* A hint too long for the 65-byte replacement is cut there. */
            char szReplace[OD_LOCK_VALUE];
            Plat_Format(szReplace, sizeof szReplace,
                        strchr(szValue, '(') ? " %s where " : " (%s) where ",
                        szValue);
            int bDone = 0;
            if (OD_ReplaceOccurrences(szOut, " where ", szReplace,
                                      OD_CompareNoCase, OD_AcceptFirstMatch,
                                      &bDone, cbOut) == 0) {
                OD_Append(szOut, cbOut, " ");
                OD_Append(szOut, cbOut, szValue);
            }
        }
    }
}

OD_EXPORT SQLRETURN KZODB_CALL OD_ExecDirectLock(OD_CONTEXT *pCtx,
                                                SQLHDBC hdbc, SQLHSTMT *phstmt,
                                                const char *szSql,
                                                short bLockTable)
{
    if (!OD_IsUsable(pCtx))
        return SQL_ERROR;

    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = OD_NewStatement(pCtx, hdbc, phstmt, &hstmt);
    if (rc != SQL_SUCCESS)
        return rc;

    /* A text too long for a work block (or no memory) is refused before
       anything runs. */
    size_t cbLock = strlen(szSql) + OD_LOCK_EXTRA;
    char *szLock = cbLock <= MEM_ALLOC_MAX
                       ? static_cast<char *>(MemAlloc((uint32_t)cbLock))
                       : nullptr;
    if (szLock == nullptr) {
        pCtx->nLastRet = SQL_ERROR;
        return SQL_ERROR;
    }
    OD_BuildLockSql(szLock, szSql, bLockTable, pCtx->nServerKind);

    /* Ignored by drivers without query time-outs. */
    pCtx->pfnSQLSetStmtOption(hstmt, SQL_QUERY_TIMEOUT, 60);
    rc = pCtx->pfnSQLExecDirect(hstmt, (SQLCHAR *)szLock, SQL_NTS);
    MemFree(szLock);
    pCtx->nLastRet = rc;
    return rc;
}
