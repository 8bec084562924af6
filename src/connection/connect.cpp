/*
** connect.cpp: OD_ConnecteODBC, one ODBC connection for the host, through a
** connection string (completed by the driver when a window can own its
** dialog) or a plain SQLConnect, and the facts the rest of the library needs
** about the data source: the driver's name and the workarounds it needs
** (workarounds.h), the DBMS family and the date setting of "KZODBINS.INI".
*/
#include <string.h>

#include "connection/connection.h"
#include "connection/codepage.h"
#include "connection/hosttext.h"
#include "connection/connsettings.h"
#include "connection/deadnet.h"
#include "connection/diag.h"
#include "connection/workarounds.h"
#include "driver/od_context.h"
#include "util/od_exports.h"
#include "util/strutil.h"

/* One field of the host's record: up to 100 characters within 101 bytes. A
   field the host left without a terminator is cut at 100 characters. */
#define OD_FIELD_MAX 100

/* Room for the four attributes with every value in braces and every "}"
   doubled, so that no append can fail: "DSN=" ";UID=" ";PWD=" ";DATABASE="
   and 4 x (2 x 100 + 2), with the terminator. The completed string that
   SQLDriverConnect writes back into the same buffer is not used. */
#define OD_CONNSTR_SIZE 1024
static_assert(OD_CONNSTR_SIZE >= 4 + 5 + 5 + 10 + 4 * (2 * OD_FIELD_MAX + 2) + 1,
              "connection string buffer too small for four quoted values");
/* A connection with a code page sends its user and password in UTF-8, up
   to three times as long: it builds the string in a larger buffer. */
#define OD_CONNSTR_SIZE_UTF8 2048
static_assert(OD_CONNSTR_SIZE_UTF8 >= 4 + 5 + 5 + 10 + 2 * (2 * OD_FIELD_MAX + 2) +
                                          2 * (2 * (3 * OD_FIELD_MAX) + 2) + 1,
              "connection string buffer too small for the user and password in UTF-8");

/* ODBC ends an attribute value at ";", and reads "{...}" as a quoted value;
   a value carrying such characters (a password such as x;DRIVER=...) would
   otherwise add attributes of its own. An "=" inside a value is plain text
   and stays unquoted. The data source name has a rule of its own
   (OD_AppendDataSource). */
static bool OD_NeedsBraces(const char *pValue, size_t cch)
{
    if (cch == 0)
        return false;
    if (pValue[0] == ' ' || pValue[cch - 1] == ' ')
        return true;
    /* Only the cch characters count: the value need not end there. */
    for (const char *p = ";{}"; *p; p++)
        if (memchr(pValue, *p, cch) != nullptr)
            return true;
    return false;
}

/* Appends szPrefix and the value, in braces with each "}" doubled when
   bBraces; 0 when it does not fit, the buffer then unchanged. */
static int OD_AppendValue(char *szBuf, size_t cbBuf, const char *szPrefix, const char *szValue,
                          size_t cchValue, bool bBraces)
{
    size_t cch = strlen(szBuf);
    size_t cchPrefix = strlen(szPrefix);
    size_t cchNeed = cchPrefix + cchValue + (bBraces ? 2 : 0);
    if (bBraces)
        for (size_t i = 0; i < cchValue; i++)
            if (szValue[i] == '}')
                cchNeed++;
    if (cch + cchNeed + 1 > cbBuf)
        return 0;

    char *p = szBuf + cch;
    memcpy(p, szPrefix, cchPrefix);
    p += cchPrefix;
    if (bBraces)
        *p++ = '{';
    for (size_t i = 0; i < cchValue; i++) {
        *p++ = szValue[i];
        if (bBraces && szValue[i] == '}')
            *p++ = '}';
    }
    if (bBraces)
        *p++ = '}';
    *p = '\0';
    return 1;
}

int OD_AppendAttribute(char *szBuf, size_t cbBuf, const char *szPrefix, const char *szValue,
                       size_t cchValue)
{
    return OD_AppendValue(szBuf, cbBuf, szPrefix, szValue, cchValue,
                          OD_NeedsBraces(szValue, cchValue));
}

/* The Driver Managers and drivers look a data source name up as it
   stands, braces and all: DSN={kz{sq} names no data source, and SQLite's
   driver then opens an empty database in memory with SQL_SUCCESS. A name
   goes unquoted unless it holds ";", which no data source name can hold
   (so no real one is lost), and which must never end the attribute. */
int OD_AppendDataSource(char *szBuf, size_t cbBuf, const char *szDsn, size_t cchDsn)
{
    return OD_AppendValue(szBuf, cbBuf, "DSN=", szDsn, cchDsn,
                          memchr(szDsn, ';', cchDsn) != nullptr);
}

int OD_ReadOldDateFormat(const char *szDataSource)
{
    char szValue[4];
    Plat_GetPrivateProfileString(szDataSource, "OLDDATEFORMAT", "N", szValue, sizeof szValue,
                                 "KZODBINS.INI");
    return szValue[0] == 'N' ? 0 : 1;
}

short OD_ServerKindOf(char *szDbmsName)
{
    for (char *p = szDbmsName; *p; p++)
        *p = OD_AsciiUpper(*p);
    /* Three independent tests: the last one that matches decides. */
    short nKind = OD_SERVER_OTHER;
    if (strstr(szDbmsName, "ORACLE"))
        nKind = OD_SERVER_ORACLE;
    if (strstr(szDbmsName, "ACCESS"))
        nKind = OD_SERVER_ACCESS;
    if (strstr(szDbmsName, "SQL SERVER"))
        nKind = OD_SERVER_SQLSERVER;
    return nKind;
}

/* The driver's file name of a connection that just succeeded, into
   szDriverName (the size of the context's field), and the workarounds it
   needs. A driver that does not answer needs none; the name then keeps
   what the call left of the context's, as the host sees it. */
static uint32_t OD_AskDriverName(OD_CONTEXT *pCtx, SQLHDBC hdbc, char *szDriverName)
{
    const size_t cbName = sizeof pCtx->szDriverName;
    memcpy(szDriverName, pCtx->szDriverName, cbName);
    SQLSMALLINT cb = 0;
    SQLRETURN rc = pCtx->pfnSQLGetInfo(hdbc, SQL_DRIVER_NAME, szDriverName, (SQLSMALLINT)cbName,
                                       &cb);
    return OD_Succeeded(rc) ? OD_WorkaroundsOf(szDriverName, cbName) : 0;
}

/* Driver name, DBMS family and date setting of a connection that just
   succeeded, for the host and the lock statements. The codes of
   SQLGetInfo are not reported. */
static void OD_RecordConnectionFacts(OD_CONTEXT *pCtx, SQLHDBC hdbc, const char *szDataSource,
                                     const char *szDriverName)
{
    memcpy(pCtx->szDriverName, szDriverName, sizeof pCtx->szDriverName);
    SQLSMALLINT cb = 0;
    char szDbmsName[201] = "";
    SQLRETURN rc = pCtx->pfnSQLGetInfo(hdbc, SQL_DBMS_NAME, szDbmsName, sizeof szDbmsName, &cb);
    if (!OD_Succeeded(rc))
        szDbmsName[0] = '\0';
    szDbmsName[sizeof szDbmsName - 1] = '\0';
    pCtx->nServerKind = OD_ServerKindOf(szDbmsName);
    pCtx->bOldDateFormat = OD_ReadOldDateFormat(szDataSource);
}

/* OD_FIX_SESSION_TIMEOUT. The MariaDB driver keeps no query time-out: it
   answers SQL_QUERY_TIMEOUT with 01S02 "Option value changed to default
   (no timeout)", and a statement waits for a row lock as long as the server's
   innodb_lock_wait_timeout says, a long one for ever. The server bounds
   every statement of the session instead, through its max_statement_time,
   which ends a lock wait and a running statement alike (error 1969). Set
   once, on a statement of the library's own, dropped again; a time-out of
   0 asks for none, which is the session's default already, so nothing is
   sent. A failure is not reported, as the refused option is not: the
   connection stands, without the time-out, and the connect's code is the
   host's. */
static void OD_BoundMariaDbStatements(OD_CONTEXT *pCtx, SQLHDBC hdbc,
                                      const OD_CONNSETTINGS *pSet)
{
    if (pSet->nQueryTimeout <= 0 || (pSet->fWorkarounds & OD_FIX_SESSION_TIMEOUT) == 0)
        return;
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    if (!OD_Succeeded(pCtx->pfnSQLAllocStmt(hdbc, &hstmt)))
        return;
    char szSql[64];
    Plat_Format(szSql, sizeof szSql, "SET SESSION max_statement_time = %ld",
                (long)pSet->nQueryTimeout);
    pCtx->pfnSQLExecDirect(hstmt, (SQLCHAR *)szSql, SQL_NTS);
    pCtx->pfnSQLFreeStmt(hstmt, SQL_DROP);
}

/* A connection whose settings could not be kept would run without them
   (a statement without its time-out): it is ended again and reported as
   failed, with a diagnostic of the library's own. The handle is still the
   host's, to free with OD_Disconnect. */
static void OD_RefuseConnection(OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    pCtx->pfnSQLDisconnect(hdbc);
    pCtx->nLastRet = SQL_ERROR;
    OD_KeepNoMemory(pCtx, hdbc, SQL_NULL_HSTMT, "the settings of the connection");
}

/* The code page of the data source's settings, opened for the connection:
   1 when there is none, or it is open in pSet->pTextConv (UTF-8 itself
   included, which passes the text as it stands), and the user and
   password are in UTF-8 in
   szUid and szPwd (each OD_UTF8_ROOM(OD_FIELD_MAX) bytes). 0 when the
   connection must not be tried: a code page the library does not serve,
   or a user or password with a byte the code page does not define; the
   reason is kept for OD_bInfoGene about hdbc. */
static int OD_OpenCodePage(OD_CONTEXT *pCtx, SQLHDBC hdbc, OD_CONNSETTINGS *pSet, char *szUid,
                           char *szPwd)
{
    if (pSet->szCodePage[0] == '\0')
        return 1;
    int bNoMemory = 0;
    pSet->pTextConv = Plat_TextConvOpen(pSet->szCodePage, &bNoMemory);
    if (pSet->pTextConv == nullptr) {
        if (bNoMemory) {
            OD_KeepNoMemory(pCtx, hdbc, SQL_NULL_HSTMT, "the converter of the code page");
            return 0;
        }
        char szMsg[96];
        Plat_Format(szMsg, sizeof szMsg,
                    "[kz553odb] Code page \"%s\" of the data source is not supported",
                    pSet->szCodePage);
        OD_KeepOwnDiagnostic(pCtx, hdbc, SQL_NULL_HSTMT, "HY024", szMsg);
        return 0;
    }
    /* Both in the host's code page, converted in place before they are
       sent. The connection has no settings entry yet, so the message that
       names the code page is made here. */
    char szIn[OD_FIELD_MAX + 1];
    const size_t cbOut = OD_UTF8_ROOM(OD_FIELD_MAX);
    char *const apsz[] = {szUid, szPwd};
    for (char *psz : apsz) {
        OD_CopyText(szIn, sizeof szIn, psz);
        PLAT_CONVRESULT res;
        Plat_TextToUtf8(pSet->pTextConv, szIn, strlen(szIn), psz, cbOut - 1, &res);
        psz[res.cbOut] = '\0';
        if (res.nStop != PLAT_CONV_DONE) {
            char szMsg[128];
            Plat_Format(szMsg, sizeof szMsg,
                        "[kz553odb] The %s holds a byte that is not a character of code"
                        " page %s",
                        psz == szUid ? "user name" : "password", pSet->szCodePage);
            OD_KeepOwnDiagnostic(pCtx, hdbc, SQL_NULL_HSTMT, OD_STATE_UNDEFINED_BYTE, szMsg);
            Plat_TextConvClose(pSet->pTextConv);
            pSet->pTextConv = nullptr;
            return 0;
        }
    }
    return 1;
}

/* The connection-string path. Returns true when the driver answered that it
   does not support SQLDriverConnect ("IM001"), so a plain connect follows.
   Any other record that the check read is the failure's first diagnostic,
   which SQLError has taken from the Driver Manager for good: it is kept in
   the context for OD_bInfoGene. The string is built within cbConn bytes,
   the capacity the driver is told, and ends with szBound, the bound on a
   dead network ("" for none). bNoPrompt: never the driver's dialog. */
static bool OD_DriverConnect(OD_CONTEXT *pCtx, SQLHDBC hdbc, const char *szDsn,
                             const char *szUid, const char *szPwd, const char *szDatabase,
                             size_t cbConn, const char *szBound, bool bNoPrompt)
{
    /* The bound on a dead network, when there is one, follows in room of its
       own. */
    char szConn[OD_CONNSTR_SIZE_UTF8 + OD_DEADNET_TEXT_MAX] = "";
    OD_AppendDataSource(szConn, cbConn, szDsn, strlen(szDsn));
    OD_AppendAttribute(szConn, cbConn, ";UID=", szUid, strlen(szUid));
    OD_AppendAttribute(szConn, cbConn, ";PWD=", szPwd, strlen(szPwd));
    if (szDatabase[0] != '\0')
        OD_AppendAttribute(szConn, cbConn, ";DATABASE=", szDatabase, strlen(szDatabase));
    /* Made by the library itself: attributes as they stand. */
    if (szBound[0] != '\0' && strlen(szConn) + strlen(szBound) < cbConn)
        strcat(szConn, szBound);

    /* Completion may show the driver's dialog, owned by the active window.
       Without one there is nobody to ask: a driver told to complete would
       still try its dialog, and a failing connection would then report
       the dialog's failure ("IM008") instead of its own reason. A host
       that asked for a plain connect is never asked either. */
    PLAT_HWND hwnd = bNoPrompt ? nullptr : Plat_GetActiveWindow();
    SQLUSMALLINT fCompletion = hwnd != nullptr ? SQL_DRIVER_COMPLETE : SQL_DRIVER_NOPROMPT;
    SQLSMALLINT cbOut = 0;
    SQLRETURN rc = pCtx->pfnSQLDriverConnect(hdbc, (SQLHWND)hwnd, (SQLCHAR *)szConn, SQL_NTS,
                                             (SQLCHAR *)szConn, (SQLSMALLINT)cbConn, &cbOut,
                                             fCompletion);
    pCtx->nLastRet = rc;
    if (rc != SQL_ERROR)
        return false;

    /* The record this check reads is gone from the Driver Manager: it is
       kept for the host, unless it only says that a plain connect must
       follow. */
    if (!OD_Succeeded(OD_KeepDiagnostic(pCtx, hdbc, SQL_NULL_HSTMT)))
        return false;
    if (memcmp(OD_KeptState(pCtx), "IM001", 5) != 0)
        return false;
    OD_DropDiagnostic(pCtx);
    return true;
}

/* A new connection handle, with the data source's login time-out when it
   has one. The code of the allocation does not stop the sequence: a
   failed one shows as the connecting call failing on its null handle. A
   driver that refuses the time-out connects without: its code is not
   examined, as with the lock statements' query time-out. */
static SQLHDBC OD_NewConnection(OD_CONTEXT *pCtx, const OD_CONNSETTINGS *pSet)
{
    SQLHDBC hdbc = SQL_NULL_HDBC;
    pCtx->nLastRet = pCtx->pfnSQLAllocConnect(pCtx->hEnv, &hdbc);
    if (pSet->nLoginTimeout != OD_SETTING_ABSENT)
        pCtx->pfnSQLSetConnectOption(hdbc, SQL_LOGIN_TIMEOUT, (SQLULEN)pSet->nLoginTimeout);
    return hdbc;
}

/* The connecting call itself, with szBound, the bound on a dead network
   ("" for none), into nLastRet: a connection string when the host asked
   for one or a bound must go, and SQLConnect for a plain connect or a
   driver that has no SQLDriverConnect. */
static void OD_ConnectWithBound(OD_CONTEXT *pCtx, SQLHDBC hdbc,
                                const OD_CONNECT_PARAMS *pParams, const OD_CONNSETTINGS *pSet,
                                const char *szDsn, const char *szUid, const char *szPwd,
                                const char *szDatabase, const char *szBound)
{
    bool bPlain = pParams->wPlainConnect != 0 || pParams->nConnectKind != 4;
    if (!bPlain || szBound[0] != '\0')
        bPlain = OD_DriverConnect(pCtx, hdbc, szDsn, szUid, szPwd, bPlain ? "" : szDatabase,
                                  (pSet->pTextConv != nullptr ? OD_CONNSTR_SIZE_UTF8
                                                              : OD_CONNSTR_SIZE) +
                                      (szBound[0] != '\0' ? OD_DEADNET_TEXT_MAX : 0),
                                  szBound, bPlain);
    if (bPlain)
        pCtx->nLastRet = pCtx->pfnSQLConnect(hdbc, (SQLCHAR *)szDsn, SQL_NTS, (SQLCHAR *)szUid,
                                             SQL_NTS, (SQLCHAR *)szPwd, SQL_NTS);
}

SQLRETURN KZODB_CALL OD_ConnecteODBC_Core(OD_CONTEXT *pCtx, const OD_CONNECT_PARAMS *pParams,
                                          SQLHDBC *phdbc)
{
    if (pParams == nullptr || !OD_IsUsable(pCtx))
        return SQL_ERROR;

    /* The user and password have room for their UTF-8 form. */
    char szDsn[OD_FIELD_MAX + 1], szUid[OD_UTF8_ROOM(OD_FIELD_MAX)];
    char szPwd[OD_UTF8_ROOM(OD_FIELD_MAX)], szDatabase[OD_FIELD_MAX + 1];
    OD_CopyText(szDsn, sizeof szDsn, pParams->szDataSource);
    OD_CopyText(szUid, OD_FIELD_MAX + 1, pParams->szUser);
    OD_CopyText(szPwd, OD_FIELD_MAX + 1, pParams->szPassword);
    OD_CopyText(szDatabase, sizeof szDatabase, pParams->szDatabase);

    OD_CONNSETTINGS set;
    OD_ReadConnSettings(szDsn, &set);

    /* hEnv may sit unaligned in the packed context, so the Driver Manager
       writes the new handle into a local first. */
    if (pCtx->hEnv == SQL_NULL_HENV) {
        SQLHENV hEnv = SQL_NULL_HENV;
        pCtx->nLastRet = pCtx->pfnSQLAllocEnv(&hEnv);
        pCtx->hEnv = hEnv;
    }

    SQLHDBC hdbc = OD_NewConnection(pCtx, &set);

    /* The bound on a dead network, for a driver that offers one: a
       connection string even where the host asked for a plain connect,
       which has no room for it. */
    char szBound[OD_DEADNET_TEXT_MAX] = "";
    if (set.nDeadNetTimeout > 0)
        OD_DeadNetText(OD_DataSourceWorkarounds(pCtx, szDsn), set.nDeadNetTimeout, szBound,
                       sizeof szBound);

    if (OD_OpenCodePage(pCtx, hdbc, &set, szUid, szPwd)) {
        OD_ConnectWithBound(pCtx, hdbc, pParams, &set, szDsn, szUid, szPwd, szDatabase,
                            szBound);
    } else {
        /* Not tried: the kept record says why. */
        pCtx->nLastRet = SQL_ERROR;
    }

    if (phdbc != nullptr)
        *phdbc = hdbc;

    /* The entry owns the converter once it is kept. */
    bool bKept = false;
    char szDriverName[sizeof pCtx->szDriverName];
    if (OD_Succeeded(pCtx->nLastRet)) {
        set.fWorkarounds = OD_AskDriverName(pCtx, hdbc, szDriverName);
        /* A Driver Manager that did not name the data source's driver by
           its file (iODBC lists its drivers without one) left the bound
           out. The connection names its driver: when that driver takes a
           bound, the connection is made again, with it, so that the
           setting is never quietly without effect. */
        if (set.nDeadNetTimeout > 0 && szBound[0] == '\0' &&
            OD_DeadNetText(set.fWorkarounds, set.nDeadNetTimeout, szBound, sizeof szBound)) {
            pCtx->pfnSQLDisconnect(hdbc);
            pCtx->pfnSQLFreeConnect(hdbc);
            hdbc = OD_NewConnection(pCtx, &set);
            if (phdbc != nullptr)
                *phdbc = hdbc;
            OD_ConnectWithBound(pCtx, hdbc, pParams, &set, szDsn, szUid, szPwd, szDatabase,
                                szBound);
        }
    }
    if (OD_Succeeded(pCtx->nLastRet)) {
        bKept = OD_KeepConnSettings(pCtx, hdbc, &set) != 0;
        if (bKept) {
            OD_RecordConnectionFacts(pCtx, hdbc, szDsn, szDriverName);
            OD_BoundMariaDbStatements(pCtx, hdbc, &set);
        } else {
            OD_RefuseConnection(pCtx, hdbc);
        }
    } else if (set.pTextConv != nullptr && hdbc != SQL_NULL_HDBC) {
        /* A failed connection's diagnostics come in the host's code page,
           as a connected one's do (a server's refusal quotes the user name
           it was sent, in UTF-8): the entry lives until OD_Disconnect frees
           the handle. Without memory for it they come as the driver gave
           them. */
        bKept = OD_KeepConnSettings(pCtx, hdbc, &set) != 0;
    }
    if (!bKept)
        Plat_TextConvClose(set.pTextConv);
    return pCtx->nLastRet;
}
