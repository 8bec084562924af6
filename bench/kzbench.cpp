/*
** kzbench.cpp: the driver against the same ODBC calls made directly
** through the same Driver Manager and driver, on the real stack (unixODBC
** with SQLite3 or PostgreSQL, configured by scripts/bench.sh).
**
**   kzbench rows DSN            P1: rows as text and values, interleaved, against
**                               the Parts' calls and a loop that asks the
**                               column types once
**   kzbench rows-once DSN SIDE  P1 once, for callgrind (SIDE: line, line-direct,
**                               line-types-once, value, value-direct,
**                               value-types-once)
**   kzbench codepage-rows DSN   P8: the same on a data source with a code page
**   kzbench memo-in DSN MIB     P2: a memo parameter of MIB MiB
**   kzbench long-out DSN MIB    P3: a long value of MIB MiB, total reported
**   kzbench trace DSN           P7: the call trace off (the export against its
**                               core called directly) and on (against off)
**   kzbench tables DSN SIDE     P5: one table list (SIDE: driver, direct)
**   kzbench columns DSN SIDE    P5: one column list of every table
**   kzbench summary FILE        the P5 ratios from lines "figure size side s"
**
** The user and password come from KZBENCH_USER and KZBENCH_PASSWORD;
** KZBENCH_ROUNDS sets the rounds of the interleaved figures. The direct
** sides do what a careful program would do with the same calls: one
** length scan per value, geometric growth of its own buffers.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "bench_util.h"
#include <unistd.h>

#include "driver/od_context.h"
#include "exports/od_exports.h"
#include "exports/trace.h"
#include "kz553odb.h"
#include "kzgmem.h"
#include "statement/statement.h"

using kzbench::Now;

namespace {

const char *const kSeparator = "\t";
const int kCols = 8;

struct Session {
    OD_CONTEXT *pCtx = nullptr;
    SQLHDBC hdbc = SQL_NULL_HDBC;
    /* Queries go through OD_ExecDirect, so that the driver knows the
       statement's connection (P8); otherwise straight to the Driver
       Manager. */
    bool bThroughDriver = false;
};

bool Open(Session *pS, const char *pszDsn)
{
    int lError = 0;
    if (!OD_bChargeODBC(&pS->pCtx, &lError)) {
        fprintf(stderr, "kzbench: no Driver Manager (%d)\n", lError);
        return false;
    }
    OD_CONNECT_PARAMS params;
    memset(&params, 0, sizeof params);
    const char *pszUser = getenv("KZBENCH_USER");
    const char *pszPassword = getenv("KZBENCH_PASSWORD");
    strncpy(params.szDataSource, pszDsn, sizeof params.szDataSource - 1);
    strncpy(params.szUser, pszUser ? pszUser : "", sizeof params.szUser - 1);
    strncpy(params.szPassword, pszPassword ? pszPassword : "", sizeof params.szPassword - 1);
    params.nConnectKind = 4;
    SQLRETURN rc = OD_ConnecteODBC(pS->pCtx, &params, &pS->hdbc);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        fprintf(stderr, "kzbench: cannot connect to %s (%d)\n", pszDsn, rc);
        return false;
    }
    return true;
}

void Close(Session *pS)
{
    OD_Disconnect(pS->pCtx, pS->hdbc);
    OD_bDechargeODBC(&pS->pCtx);
}

SQLHSTMT Exec(Session *pS, const char *pszSql)
{
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc;
    if (pS->bThroughDriver) {
        std::string sql = pszSql;
        rc = OD_ExecDirect(pS->pCtx, pS->hdbc, &hstmt, &sql[0], nullptr);
    } else {
        pS->pCtx->pfnSQLAllocStmt(pS->hdbc, &hstmt);
        rc = pS->pCtx->pfnSQLExecDirect(hstmt, (SQLCHAR *)pszSql, SQL_NTS);
    }
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA_FOUND) {
        fprintf(stderr, "kzbench: %s failed (%d)\n", pszSql, rc);
        exit(1);
    }
    return hstmt;
}

void Drop(Session *pS, SQLHSTMT hstmt)
{
    if (pS->bThroughDriver)
        OD_LibRequete(pS->pCtx, hstmt);
    else
        pS->pCtx->pfnSQLFreeStmt(hstmt, SQL_DROP);
}

/* ---- P1: rows as text and values ----------------------------------------- */

/* Checksums keep the compiler from dropping work and let the sides be
   compared: every side must see the same text. Every side measures the
   text it digests the same way, with strlen, as a host would. */
unsigned long g_ulSum;

void Digest(const char *p, size_t cch)
{
    unsigned long h = g_ulSum;
    for (size_t i = 0; i < cch; i += 7)
        h = h * 31 + (unsigned char)p[i];
    g_ulSum = h + cch;
}

bool IsDate(SQLLEN nType)
{
    return nType == SQL_DATE || nType == SQL_TIMESTAMP;
}

size_t CompactDate(char *p, size_t cch)
{
    if (cch < 10)
        return cch;
    p[4] = p[5];
    p[5] = p[6];
    p[6] = p[8];
    p[7] = p[9];
    memmove(p + 8, p + 10, cch - 10 + 1);
    return cch - 2;
}

/* Each loop runs over every row of the statement and returns the rows
   read. They are C functions of their own so that callgrind can count
   each one alone (--toggle-collect). */
extern "C" __attribute__((noinline)) long kzbench_line(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                       char *szLine)
{
    long nRows = 0;
    while (pCtx->pfnSQLFetch(hstmt) == SQL_SUCCESS) {
        short bError = 0;
        OD_ValLineComplete(pCtx, hstmt, kSeparator, szLine, &bError, kCols);
        Digest(szLine, strlen(szLine));
        nRows++;
    }
    return nRows;
}

/* kzbench_line with the export's core called directly, as if there were
   no trace to test for (P7). */
extern "C" __attribute__((noinline)) long kzbench_line_core(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                            char *szLine)
{
    long nRows = 0;
    while (pCtx->pfnSQLFetch(hstmt) == SQL_SUCCESS) {
        short bError = 0;
        OD_ValLineComplete_Core(pCtx, hstmt, kSeparator, szLine, &bError, kCols);
        Digest(szLine, strlen(szLine));
        nRows++;
    }
    return nRows;
}

/* The same calls as the export, made directly: per value SQLGetData, one
   length scan, the trim, SQLColAttributes for the type, the date rewrite,
   the separator. */
extern "C" __attribute__((noinline)) long kzbench_line_direct(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                              char *szLine)
{
    long nRows = 0;
    const size_t cchSep = strlen(kSeparator);
    while (pCtx->pfnSQLFetch(hstmt) == SQL_SUCCESS) {
        size_t nPos = 0;
        szLine[0] = '\0';
        for (int icol = 1; icol <= kCols; icol++) {
            SQLLEN cbWindow = OD_LINE_MAX - (SQLLEN)nPos;
            if (cbWindow > OD_VALUE_MAX)
                cbWindow = OD_VALUE_MAX;
            SQLLEN cb = 0;
            SQLRETURN rc = pCtx->pfnSQLGetData(hstmt, (SQLUSMALLINT)icol, SQL_C_CHAR,
                                               szLine + nPos, cbWindow, &cb);
            size_t cch = cb == SQL_NULL_DATA || rc < 0 ? 0 : strlen(szLine + nPos);
            while (cch > 0 && szLine[nPos + cch - 1] == ' ')
                cch--;
            szLine[nPos + cch] = '\0';
            SQLLEN nType = 0;
            if (pCtx->pfnSQLColAttributes(hstmt, (SQLUSMALLINT)icol, SQL_COLUMN_TYPE, nullptr,
                                          0, nullptr, &nType) == SQL_SUCCESS &&
                IsDate(nType))
                cch = CompactDate(szLine + nPos, cch);
            nPos += cch;
            if (icol < kCols && nPos + cchSep < OD_LINE_MAX) {
                memcpy(szLine + nPos, kSeparator, cchSep + 1);
                nPos += cchSep;
            }
        }
        Digest(szLine, strlen(szLine));
        nRows++;
    }
    return nRows;
}

/* The same, with the column types asked once before the first row: what
   the per-value type query costs. */
extern "C" __attribute__((noinline)) long kzbench_line_types_once(OD_CONTEXT *pCtx,
                                                                  SQLHSTMT hstmt, char *szLine)
{
    bool abDate[kCols + 1];
    for (int icol = 1; icol <= kCols; icol++) {
        SQLLEN nType = 0;
        abDate[icol] = pCtx->pfnSQLColAttributes(hstmt, (SQLUSMALLINT)icol, SQL_COLUMN_TYPE,
                                                 nullptr, 0, nullptr, &nType) == SQL_SUCCESS &&
                       IsDate(nType);
    }
    long nRows = 0;
    const size_t cchSep = strlen(kSeparator);
    while (pCtx->pfnSQLFetch(hstmt) == SQL_SUCCESS) {
        size_t nPos = 0;
        szLine[0] = '\0';
        for (int icol = 1; icol <= kCols; icol++) {
            SQLLEN cbWindow = OD_LINE_MAX - (SQLLEN)nPos;
            if (cbWindow > OD_VALUE_MAX)
                cbWindow = OD_VALUE_MAX;
            SQLLEN cb = 0;
            SQLRETURN rc = pCtx->pfnSQLGetData(hstmt, (SQLUSMALLINT)icol, SQL_C_CHAR,
                                               szLine + nPos, cbWindow, &cb);
            size_t cch = cb == SQL_NULL_DATA || rc < 0 ? 0 : strlen(szLine + nPos);
            while (cch > 0 && szLine[nPos + cch - 1] == ' ')
                cch--;
            szLine[nPos + cch] = '\0';
            if (abDate[icol])
                cch = CompactDate(szLine + nPos, cch);
            nPos += cch;
            if (icol < kCols && nPos + cchSep < OD_LINE_MAX) {
                memcpy(szLine + nPos, kSeparator, cchSep + 1);
                nPos += cchSep;
            }
        }
        Digest(szLine, strlen(szLine));
        nRows++;
    }
    return nRows;
}

/* Values one by one into a buffer of the caller's, as OD_GetData gives
   them (no trim). */
extern "C" __attribute__((noinline)) long kzbench_value(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                        char *szValue)
{
    long nRows = 0;
    while (pCtx->pfnSQLFetch(hstmt) == SQL_SUCCESS) {
        for (int icol = 1; icol <= kCols; icol++) {
            szValue[0] = '\0';
            OD_GetData(pCtx, hstmt, (SQLUSMALLINT)icol, szValue, OD_VALUE_MAX);
            Digest(szValue, strlen(szValue));
        }
        nRows++;
    }
    return nRows;
}

extern "C" __attribute__((noinline)) long kzbench_value_direct(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                               char *szValue)
{
    long nRows = 0;
    while (pCtx->pfnSQLFetch(hstmt) == SQL_SUCCESS) {
        for (int icol = 1; icol <= kCols; icol++) {
            szValue[0] = '\0';
            SQLLEN cb = 0;
            SQLRETURN rc = pCtx->pfnSQLGetData(hstmt, (SQLUSMALLINT)icol, SQL_C_CHAR, szValue,
                                               OD_VALUE_MAX, &cb);
            size_t cch = cb == SQL_NULL_DATA || rc < 0 ? 0 : strlen(szValue);
            if (cb == SQL_NULL_DATA)
                szValue[0] = '\0';
            SQLLEN nType = 0;
            if (pCtx->pfnSQLColAttributes(hstmt, (SQLUSMALLINT)icol, SQL_COLUMN_TYPE, nullptr,
                                          0, nullptr, &nType) == SQL_SUCCESS &&
                IsDate(nType))
                cch = CompactDate(szValue, cch);
            (void)cch;
            Digest(szValue, strlen(szValue));
        }
        nRows++;
    }
    return nRows;
}

/* The same, with the column types asked once before the first row, as a
   program that knows a column's type does not change within a result. */
extern "C" __attribute__((noinline)) long
kzbench_value_types_once(OD_CONTEXT *pCtx, SQLHSTMT hstmt, char *szValue)
{
    bool abDate[kCols + 1];
    for (int icol = 1; icol <= kCols; icol++) {
        SQLLEN nType = 0;
        abDate[icol] = pCtx->pfnSQLColAttributes(hstmt, (SQLUSMALLINT)icol, SQL_COLUMN_TYPE,
                                                 nullptr, 0, nullptr, &nType) == SQL_SUCCESS &&
                       IsDate(nType);
    }
    long nRows = 0;
    while (pCtx->pfnSQLFetch(hstmt) == SQL_SUCCESS) {
        for (int icol = 1; icol <= kCols; icol++) {
            szValue[0] = '\0';
            SQLLEN cb = 0;
            SQLRETURN rc = pCtx->pfnSQLGetData(hstmt, (SQLUSMALLINT)icol, SQL_C_CHAR, szValue,
                                               OD_VALUE_MAX, &cb);
            size_t cch = cb == SQL_NULL_DATA || rc < 0 ? 0 : strlen(szValue);
            if (cb == SQL_NULL_DATA)
                szValue[0] = '\0';
            if (abDate[icol])
                cch = CompactDate(szValue, cch);
            (void)cch;
            Digest(szValue, strlen(szValue));
        }
        nRows++;
    }
    return nRows;
}

typedef long (*RowLoop)(OD_CONTEXT *, SQLHSTMT, char *);

struct Side {
    const char *name;
    RowLoop loop;
};
const Side kSides[] = {
    {"line", kzbench_line},
    {"line-direct", kzbench_line_direct},
    {"line-core", kzbench_line_core},
    {"line-types-once", kzbench_line_types_once},
    {"value", kzbench_value},
    {"value-direct", kzbench_value_direct},
    {"value-types-once", kzbench_value_types_once},
};

const char *const kRowsQuery = "SELECT i, v, c, d, ts, n, t, z FROM kzb_rows ORDER BY i";

/* One pass of a side over the whole table; the query is made outside the
   timed part, the rows are read inside it. */
double TimeRows(Session *pS, RowLoop loop, unsigned long *pulSum)
{
    static char szBuf[OD_LINE_MAX];
    SQLHSTMT hstmt = Exec(pS, kRowsQuery);
    g_ulSum = 0;
    double t0 = Now();
    long nRows = loop(pS->pCtx, hstmt, szBuf);
    double t = Now() - t0;
    Drop(pS, hstmt);
    if (nRows == 0) {
        fprintf(stderr, "kzbench: no rows in kzb_rows\n");
        exit(1);
    }
    *pulSum = g_ulSum;
    return t;
}

/* The row-text sides against line-direct (the Parts' calls) and
   line-types-once, the value sides likewise; pszWhat names the figures. */
int RunRows(Session *pS, const char *pszWhat)
{
    int nRounds = kzbench::EnvInt("KZBENCH_ROUNDS", 7);
    /* Indices into kSides (line-core is P7's). */
    const int kLine = 0, kLineDirect = 1, kLineOnce = 3, kValue = 4, kValueDirect = 5,
              kValueOnce = 6;
    unsigned long aulSum[sizeof kSides / sizeof kSides[0]] = {0};
    struct Pair {
        int a, b;
        const char *figure;
    } pairs[] = {
        {kLine, kLineDirect, "rows as text"},
        {kLine, kLineOnce, "rows as text"},
        {kValue, kValueDirect, "values"},
        {kValue, kValueOnce, "values"},
    };
    for (const Pair &pair : pairs) {
        std::vector<double> a, b;
        kzbench::Interleave(
            nRounds, [&] { return TimeRows(pS, kSides[pair.a].loop, &aulSum[pair.a]); },
            [&] { return TimeRows(pS, kSides[pair.b].loop, &aulSum[pair.b]); }, &a, &b);
        std::string figure = std::string(pszWhat) + " " + pair.figure;
        kzbench::PrintRatio(figure.c_str(), kSides[pair.a].name, kSides[pair.b].name, a, b, 1e3,
                            "ms");
    }
    /* Every side saw the same text, or the comparison means nothing. */
    if (aulSum[kLine] != aulSum[kLineDirect] || aulSum[kLine] != aulSum[kLineOnce] ||
        aulSum[kValue] != aulSum[kValueDirect] || aulSum[kValue] != aulSum[kValueOnce]) {
        fprintf(stderr, "kzbench: the sides read different text (%lx %lx %lx, %lx %lx %lx)\n",
                aulSum[kLine], aulSum[kLineDirect], aulSum[kLineOnce], aulSum[kValue],
                aulSum[kValueDirect], aulSum[kValueOnce]);
        return 1;
    }
    return 0;
}

int RunRowsOnce(Session *pS, const char *pszSide)
{
    for (const Side &side : kSides) {
        if (strcmp(side.name, pszSide) == 0) {
            unsigned long ulSum = 0;
            TimeRows(pS, side.loop, &ulSum);
            printf("%s %lx\n", pszSide, ulSum);
            return 0;
        }
    }
    fprintf(stderr, "kzbench: no side %s\n", pszSide);
    return 2;
}

/* ---- P7: the call trace ------------------------------------------------------ */

/* An export refused at the door does almost nothing, so the test of the
   trace flag is most of what separates it from its core. */
extern "C" __attribute__((noinline)) double kzbench_door_export(long nCalls)
{
    double t0 = Now();
    for (long i = 0; i < nCalls; i++)
        if (OD_GetEnv(nullptr) != SQL_NULL_HENV)
            abort();
    return Now() - t0;
}

extern "C" __attribute__((noinline)) double kzbench_door_core(long nCalls)
{
    double t0 = Now();
    for (long i = 0; i < nCalls; i++)
        if (OD_GetEnv_Core(nullptr) != SQL_NULL_HENV)
            abort();
    return Now() - t0;
}

int RunTrace(Session *pS, const char *pszDsn)
{
    int nRounds = kzbench::EnvInt("KZBENCH_ROUNDS", 7);
    std::string traceFile = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") +
                            "/kzbench-trace." + std::to_string(getpid());
    unsigned long ulLine = 0, ulCore = 0, ulTraced = 0;
    std::string figure;

    /* Off: the exported name (one test of the flag, then the core) against
       the core called directly. */
    std::vector<double> a, b;
    kzbench::Interleave(
        nRounds, [&] { return TimeRows(pS, kzbench_line, &ulLine); },
        [&] { return TimeRows(pS, kzbench_line_core, &ulCore); }, &a, &b);
    figure = std::string("P7 trace off, rows as text ") + pszDsn;
    kzbench::PrintRatio(figure.c_str(), "export", "core", a, b, 1e3, "ms");

    /* On: one line per row appended to a fresh file each round. */
    a.clear();
    b.clear();
    off_t cbTrace = 0;
    kzbench::Interleave(
        nRounds,
        [&] {
            remove(traceFile.c_str());
            if (!OD_TraceStart(traceFile.c_str())) {
                fprintf(stderr, "kzbench: cannot open %s\n", traceFile.c_str());
                exit(1);
            }
            double t = TimeRows(pS, kzbench_line, &ulTraced);
            OD_TraceStop();
            FILE *f = fopen(traceFile.c_str(), "rb");
            if (f != nullptr) {
                fseeko(f, 0, SEEK_END);
                cbTrace = ftello(f);
                fclose(f);
            }
            return t;
        },
        [&] { return TimeRows(pS, kzbench_line, &ulLine); }, &a, &b);
    remove(traceFile.c_str());
    figure = std::string("P7 trace on, rows as text ") + pszDsn;
    kzbench::PrintRatio(figure.c_str(), "trace on", "trace off", a, b, 1e3, "ms");
    printf("  trace file of one round: %.1f MiB\n", (double)cbTrace / 1048576.0);

    /* Off, the export alone: refused at the door, against its core. */
    const long nCalls = kzbench::EnvInt("KZBENCH_DOOR_CALLS", 20000000);
    a.clear();
    b.clear();
    kzbench::Interleave(
        nRounds, [&] { return kzbench_door_export(nCalls); },
        [&] { return kzbench_door_core(nCalls); }, &a, &b);
    kzbench::PrintRatio("P7 trace off, OD_GetEnv refused at the door", "export", "core", a, b,
                        1e9 / (double)nCalls, "ns/call");

    if (ulLine != ulCore || ulLine != ulTraced) {
        fprintf(stderr, "kzbench: the sides read different text (%lx %lx %lx)\n", ulLine,
                ulCore, ulTraced);
        return 1;
    }
    return 0;
}

/* ---- P2: memo in ------------------------------------------------------------ */

double MemoInDriver(Session *pS, const std::vector<unsigned char> &memo)
{
    Drop(pS, Exec(pS, "DELETE FROM kzb_memo"));
    char szSql[] = "INSERT INTO kzb_memo (id, data) VALUES (1, {KZMemoBinaire('m')})";
    const OD_MEMOVALUE *pMemo = reinterpret_cast<const OD_MEMOVALUE *>(memo.data());
    unsigned char abParams[2 + sizeof(void *)];
    short nCount = 1;
    memcpy(abParams, &nCount, 2);
    memcpy(abParams + 2, &pMemo, sizeof pMemo);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    double t0 = Now();
    SQLRETURN rc = OD_ExecDirect(pS->pCtx, pS->hdbc, &hstmt, szSql,
                                 reinterpret_cast<const OD_MEMOPARAMS *>(abParams));
    OD_LibRequete(pS->pCtx, hstmt);
    double t = Now() - t0;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        fprintf(stderr, "kzbench: memo insert failed (%d)\n", rc);
        exit(1);
    }
    return t;
}

/* The driver's calls: a data-at-exec binary parameter announced with its
   length, then the data in chunks of 4096 bytes. */
double MemoInDirect(Session *pS, const std::vector<unsigned char> &memo)
{
    Drop(pS, Exec(pS, "DELETE FROM kzb_memo"));
    OD_CONTEXT *pCtx = pS->pCtx;
    uint32_t cbMemo = 0;
    memcpy(&cbMemo, memo.data(), 4);
    const unsigned char *pData = memo.data() + 4;
    double t0 = Now();
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    pCtx->pfnSQLAllocStmt(pS->hdbc, &hstmt);
    SQLLEN cbInd = SQL_LEN_DATA_AT_EXEC((SQLLEN)cbMemo);
    pCtx->pfnSQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                              0x7FFFFFFF, 0, nullptr, 0, &cbInd);
    SQLRETURN rc = pCtx->pfnSQLExecDirect(
        hstmt, (SQLCHAR *)"INSERT INTO kzb_memo (id, data) VALUES (1, ?)", SQL_NTS);
    SQLPOINTER pToken = nullptr;
    if (rc == SQL_NEED_DATA) {
        rc = pCtx->pfnSQLParamData(hstmt, &pToken);
        while (rc == SQL_NEED_DATA) {
            for (uint32_t off = 0; off < cbMemo; off += 4096) {
                uint32_t cb = cbMemo - off < 4096 ? cbMemo - off : 4096;
                pCtx->pfnSQLPutData(hstmt, (SQLPOINTER)(pData + off), cb);
            }
            rc = pCtx->pfnSQLParamData(hstmt, &pToken);
        }
    }
    pCtx->pfnSQLFreeStmt(hstmt, SQL_DROP);
    double t = Now() - t0;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        fprintf(stderr, "kzbench: direct memo insert failed (%d)\n", rc);
        exit(1);
    }
    return t;
}

int RunMemoIn(Session *pS, const char *pszDsn, int nMiB)
{
    uint32_t cb = (uint32_t)nMiB << 20;
    std::vector<unsigned char> memo(4 + (size_t)cb);
    memcpy(memo.data(), &cb, 4);
    for (uint32_t i = 0; i < cb; i++)
        memo[4 + i] = (unsigned char)(i * 2654435761u >> 24);
    std::vector<double> a, b;
    kzbench::Interleave(
        kzbench::EnvInt("KZBENCH_ROUNDS", 5), [&] { return MemoInDriver(pS, memo); },
        [&] { return MemoInDirect(pS, memo); }, &a, &b);
    std::string figure = "P2 memo in " + std::to_string(nMiB) + " MiB " + pszDsn;
    kzbench::PrintRatio(figure.c_str(), "OD_ExecDirect", "same calls", a, b, 1e3, "ms");
    return 0;
}

/* ---- P3: long value out, total reported ------------------------------------ */

/* The time of OD_GetLongData on the first column of the query's first row;
   a failed read, or one shorter than cbAtLeast, ends the run. */
double TimedLongOut(Session *pS, const char *pszSql, uint32_t cbAtLeast, const char *pszWhat)
{
    SQLHSTMT hstmt = Exec(pS, pszSql);
    pS->pCtx->pfnSQLFetch(hstmt);
    OD_HMEMO hMemo = nullptr;
    double t0 = Now();
    SQLRETURN rc = OD_GetLongData(pS->pCtx, hstmt, 1, &hMemo);
    double t = Now() - t0;
    Drop(pS, hstmt);
    size_t cb = KzGlobalSize((KZ_HGLOBAL)hMemo);
    KzGlobalFree((KZ_HGLOBAL)hMemo);
    if (rc < 0 || cb < cbAtLeast) {
        fprintf(stderr, "kzbench: %s read failed (%d, %zu bytes)\n", pszWhat, rc, cb);
        exit(1);
    }
    return t;
}

double LongOutDriver(Session *pS, uint32_t cbExpected)
{
    return TimedLongOut(pS, "SELECT data FROM kzb_long", cbExpected, "long value");
}

/* The driver's calls: the probe for the total, then reads of 16384 bytes
   into one block of the final size. */
double LongOutDirect(Session *pS, uint32_t cbExpected)
{
    OD_CONTEXT *pCtx = pS->pCtx;
    SQLHSTMT hstmt = Exec(pS, "SELECT data FROM kzb_long");
    pCtx->pfnSQLFetch(hstmt);
    double t0 = Now();
    unsigned char abProbe[1];
    SQLLEN cbTotal = 0;
    pCtx->pfnSQLGetData(hstmt, 1, SQL_C_BINARY, abProbe, 0, &cbTotal);
    unsigned char *p = static_cast<unsigned char *>(malloc((size_t)cbTotal + 74));
    SQLLEN cbRead = 0;
    SQLRETURN rc;
    do {
        SQLLEN cbWant = cbTotal - cbRead < 16384 ? cbTotal - cbRead : 16384;
        SQLLEN cbPart = 0;
        rc = pCtx->pfnSQLGetData(hstmt, 1, SQL_C_BINARY, p + 74 + cbRead, cbWant, &cbPart);
        cbRead += cbWant;
    } while (cbRead < cbTotal && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO));
    double t = Now() - t0;
    free(p);
    Drop(pS, hstmt);
    if (cbTotal < (SQLLEN)cbExpected) {
        fprintf(stderr, "kzbench: no total or a short value (%ld)\n", (long)cbTotal);
        exit(1);
    }
    return t;
}

int RunLongOut(Session *pS, const char *pszDsn, int nMiB)
{
    uint32_t cb = (uint32_t)nMiB << 20;
    std::vector<double> a, b;
    kzbench::Interleave(
        kzbench::EnvInt("KZBENCH_ROUNDS", 5), [&] { return LongOutDriver(pS, cb); },
        [&] { return LongOutDirect(pS, cb); }, &a, &b);
    std::string figure = "P3 long out " + std::to_string(nMiB) + " MiB, total " + pszDsn;
    kzbench::PrintRatio(figure.c_str(), "OD_GetLongData", "same calls", a, b, 1e3, "ms");
    return 0;
}

/* ---- P5: catalog lists, one call per process ------------------------------- */

/* Appends to a buffer that grows geometrically, as a direct program
   would. */
struct Text {
    char *p = nullptr;
    size_t cch = 0, cb = 0;
    void Append(const char *s, size_t n)
    {
        if (cch + n + 1 > cb) {
            cb = (cch + n + 1) * 2;
            p = static_cast<char *>(realloc(p, cb));
        }
        memcpy(p + cch, s, n);
        cch += n;
        p[cch] = '\0';
    }
};

size_t TrimmedLen(const char *s)
{
    size_t n = strlen(s);
    while (n > 0 && s[n - 1] == ' ')
        n--;
    return n;
}

/* The table list's calls, long form: SQLTables, four bound columns, one
   fetch per row. Returns the rows. */
long TablesDirect(OD_CONTEXT *pCtx, SQLHDBC hdbc, Text *pText)
{
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    pCtx->pfnSQLAllocStmt(hdbc, &hstmt);
    pCtx->pfnSQLTables(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    char aField[4][129];
    SQLLEN acb[4];
    for (int i = 0; i < 4; i++) {
        aField[i][0] = '\0';
        pCtx->pfnSQLBindCol(hstmt, (SQLUSMALLINT)(i + 1), SQL_C_CHAR, aField[i], 128, &acb[i]);
    }
    long nRows = 0;
    while (pCtx->pfnSQLFetch(hstmt) == SQL_SUCCESS) {
        if (pText->cch > 0)
            pText->Append("\r\n", 2);
        const int order[4] = {2, 0, 1, 3};
        for (int k = 0; k < 4; k++) {
            if (k > 0)
                pText->Append("\t", 1);
            pText->Append(aField[order[k]], TrimmedLen(aField[order[k]]));
        }
        nRows++;
    }
    pCtx->pfnSQLFreeStmt(hstmt, SQL_DROP);
    return nRows;
}

/* The column list's calls, plain form: SQLColumns of every table, the
   column name bound, one fetch per row. */
long ColumnsDirect(OD_CONTEXT *pCtx, SQLHDBC hdbc, Text *pText)
{
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    pCtx->pfnSQLAllocStmt(hdbc, &hstmt);
    pCtx->pfnSQLColumns(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    char szName[129];
    SQLLEN cb = 0;
    szName[0] = '\0';
    pCtx->pfnSQLBindCol(hstmt, 4, SQL_C_CHAR, szName, 128, &cb);
    long nRows = 0;
    while (pCtx->pfnSQLFetch(hstmt) == SQL_SUCCESS) {
        if (pText->cch > 0)
            pText->Append("\r\n", 2);
        pText->Append(szName, strlen(szName));
        nRows++;
    }
    pCtx->pfnSQLFreeStmt(hstmt, SQL_DROP);
    return nRows;
}

long CountLines(const char *p)
{
    if (p == nullptr || *p == '\0')
        return 0;
    long n = 1;
    for (; *p; p++)
        n += *p == '\n';
    return n;
}

void FreeList(char *p)
{
    KZ_HGLOBAL h = KzGlobalHandle(p);
    KzGlobalUnlock(h);
    KzGlobalFree(h);
}

int RunList(Session *pS, bool bTables, const char *pszSide)
{
    bool bDriver = strcmp(pszSide, "driver") == 0;
    long nRows = 0;
    double t0 = Now();
    if (bDriver) {
        char *pszList = nullptr;
        if (bTables) {
            pszList = OD_pszListeTable(pS->pCtx, pS->hdbc, 1, 0);
        } else {
            char szTable[1] = "";
            OD_GetColonnes(pS->pCtx, pS->hdbc, szTable, 0, &pszList, 0);
        }
        double t = Now() - t0;
        nRows = CountLines(pszList);
        FreeList(pszList);
        printf("%ld %.6f\n", nRows, t);
    } else {
        Text text;
        nRows = bTables ? TablesDirect(pS->pCtx, pS->hdbc, &text)
                        : ColumnsDirect(pS->pCtx, pS->hdbc, &text);
        double t = Now() - t0;
        free(text.p);
        printf("%ld %.6f\n", nRows, t);
    }
    return 0;
}

/* ---- Summary of the per-process figures ------------------------------------- */

/* Lines "figure size side seconds [rows]": for every figure and size, each
   side's median, the ratio of each other side to the first side named
   for it, and the cost per unit (seconds over size) at each size with its
   growth from the smallest size to the largest. */
int RunSummary(const char *pszFile)
{
    FILE *f = fopen(pszFile, "r");
    if (f == nullptr) {
        perror(pszFile);
        return 1;
    }
    /* figure -> size -> side -> seconds per process, in order */
    std::map<std::string, std::map<double, std::map<std::string, std::vector<double>>>> data;
    std::map<std::string, std::vector<std::string>> sideOrder;
    std::map<std::string, std::string> unitOf;
    char szFigure[128], szSide[64], szUnit[32];
    double size, secs;
    while (fscanf(f, "%127s %lf %31s %63s %lf", szFigure, &size, szUnit, szSide, &secs) == 5) {
        std::vector<std::string> &order = sideOrder[szFigure];
        if (std::find(order.begin(), order.end(), szSide) == order.end())
            order.push_back(szSide);
        data[szFigure][size][szSide].push_back(secs);
        unitOf[szFigure] = szUnit;
    }
    fclose(f);
    for (auto &fig : data) {
        const std::vector<std::string> &order = sideOrder[fig.first];
        const std::string &unit = unitOf[fig.first];
        printf("%s (per %s; first call in a process)\n", fig.first.c_str(), unit.c_str());
        for (size_t k = 0; k < order.size(); k++) {
            double costFirst = 0, costLast = 0;
            for (auto &sz : fig.second) {
                std::vector<double> &v = sz.second[order[k]];
                double per = kzbench::Median(v) / sz.first;
                if (costFirst == 0)
                    costFirst = per;
                costLast = per;
                printf("  %-16s %8.0f %-6s median %9.4f s  %9.3f us/%s", order[k].c_str(),
                       sz.first, unit.c_str(), kzbench::Median(v), per * 1e6, unit.c_str());
                for (size_t j = 0; j < k; j++) {
                    std::vector<double> &base = sz.second[order[j]];
                    std::vector<double> ratios;
                    for (size_t i = 0; i < v.size() && i < base.size(); i++)
                        ratios.push_back(v[i] / base[i]);
                    if (ratios.empty())
                        continue;
                    printf("  /%s %.3f [%.3f..%.3f]", order[j].c_str(),
                           kzbench::Median(v) / kzbench::Median(base),
                           *std::min_element(ratios.begin(), ratios.end()),
                           *std::max_element(ratios.begin(), ratios.end()));
                }
                printf("  (%zu runs)\n", v.size());
            }
            printf("  %-16s cost per %s, largest size over smallest: %.3f\n", order[k].c_str(),
                   unit.c_str(), costFirst > 0 ? costLast / costFirst : 0.0);
        }
    }
    return 0;
}

/* ---- P8: the host's code page ---------------------------------------------- */

/* One 1252 text memo through OD_ExecDirect: the table emptied, then the
   timed insert. */
double MemoInText(Session *pS, const std::vector<unsigned char> &params)
{
    OD_CONTEXT *pCtx = pS->pCtx;
    Drop(pS, Exec(pS, "DELETE FROM kzb_cptext"));
    char szSql[] = "INSERT INTO kzb_cptext (id, data) VALUES (1, "
                   "{KZMemoBinaire('data','ChampTexte')})";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    double t0 = Now();
    SQLRETURN rc = OD_ExecDirect(pCtx, pS->hdbc, &hstmt, szSql,
                                 reinterpret_cast<const OD_MEMOPARAMS *>(params.data()));
    double t = Now() - t0;
    OD_LibRequete(pCtx, hstmt);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        fprintf(stderr, "kzbench: text memo insert failed (%d)\n", rc);
        exit(1);
    }
    return t;
}

double LongOutText(Session *pS, uint32_t cbAtLeast)
{
    return TimedLongOut(pS, "SELECT data FROM kzb_cptext", cbAtLeast, "text long value");
}

/* The text memo of each code page measured: a run of the host's bytes
   repeated, and its length in UTF-8 for the figure's name. */
struct CodePageText {
    const char *pszCodePage;
    const char *pszHost;
    const char *pszUtf8Size; /* the memo's size in UTF-8, for the figure */
};

const CodePageText *FindCodePageText(const char *pszCodePage)
{
    /* "Élève café ß € œ " (16 bytes, 23 in UTF-8); "日本語のテキスト、ｶﾀｶﾅ "
       in 932 (23 bytes, 40 in UTF-8), and in UTF-8 for a UTF-8 host. */
    static const CodePageText s_aTexts[] = {
        {"1252", "\xC9l\xE8ve caf\xE9 \xDF \x80 \x9C ", "23 MiB"},
        {"932",
         "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x81\x41\xB6\xC0\xB6"
         "\xC5 ",
         "27.8 MiB"},
        {"65001",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9"
         "\xE3\x83\x88\xE3\x80\x81\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85 ",
         "16 MiB"},
    };
    for (const CodePageText &t : s_aTexts)
        if (strcmp(t.pszCodePage, pszCodePage) == 0)
            return &t;
    return nullptr;
}

/* The same work on two data sources over one database file, one with
   "CODEPAGE" set to pszCodePage and one without: rows as text (the rows'
   text holds characters of that code page in UTF-8), a text memo of the
   host's in, and the long text value out. The side without the setting
   sends the same host bytes as they are. */
int RunCodePage(Session *pOn, const char *pszOff, int nMiB, const char *pszCodePage)
{
    const CodePageText *pText = FindCodePageText(pszCodePage);
    if (pText == nullptr) {
        fprintf(stderr, "kzbench: no text for code page %s\n", pszCodePage);
        return 2;
    }
    Session off;
    if (!Open(&off, pszOff))
        return 1;
    const std::string setting = std::string("CODEPAGE=") + pszCodePage;
    pOn->bThroughDriver = off.bThroughDriver = true;
    const int nRounds = kzbench::EnvInt("KZBENCH_ROUNDS", 5);
    unsigned long ulOn = 0, ulOff = 0;
    std::vector<double> a, b;
    kzbench::Interleave(
        nRounds, [&] { return TimeRows(pOn, kzbench_line, &ulOn); },
        [&] { return TimeRows(&off, kzbench_line, &ulOff); }, &a, &b);
    kzbench::PrintRatio("P8 rows as text, code page", setting.c_str(), "none", a, b, 1e3, "ms");

    const size_t cchText = strlen(pText->pszHost);
    const uint32_t cb = (uint32_t)(((size_t)nMiB << 20) / cchText * cchText);
    std::vector<unsigned char> value(4 + (size_t)cb);
    memcpy(value.data(), &cb, 4);
    for (uint32_t i = 0; i < cb; i++)
        value[4 + i] = (unsigned char)pText->pszHost[i % cchText];
    std::vector<unsigned char> params(2 + sizeof(void *));
    const short nCount = 1;
    const void *pValue = value.data();
    memcpy(params.data(), &nCount, 2);
    memcpy(params.data() + 2, &pValue, sizeof pValue);
    a.clear();
    b.clear();
    kzbench::Interleave(
        nRounds, [&] { return MemoInText(pOn, params); },
        [&] { return MemoInText(&off, params); }, &a, &b);
    std::string figure = "P8 text memo in " + std::to_string(nMiB) + " MiB (" +
                         pText->pszUtf8Size + " of UTF-8), code page";
    kzbench::PrintRatio(figure.c_str(), setting.c_str(), "none", a, b, 1e3, "ms");

    /* The value as the converting side stored it: UTF-8, read by both. */
    MemoInText(pOn, params);
    a.clear();
    b.clear();
    kzbench::Interleave(
        nRounds, [&] { return LongOutText(pOn, cb); }, [&] { return LongOutText(&off, cb); },
        &a, &b);
    figure = "P8 text long out " + std::to_string(nMiB) + " MiB, code page";
    kzbench::PrintRatio(figure.c_str(), setting.c_str(), "none", a, b, 1e3, "ms");
    Close(&off);
    return 0;
}

int Usage()
{
    fprintf(
        stderr,
        "usage: kzbench rows|rows-once|codepage-rows|trace|memo-in|long-out|tables|columns DSN"
        " [ARG]\n"
        "       kzbench codepage DSN_WITH_CODEPAGE DSN_WITHOUT MIB [1252|932|65001]\n"
        "       kzbench codepage-once DSN\n"
        "       kzbench summary FILE\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return Usage();
    const char *pszCmd = argv[1];
    if (strcmp(pszCmd, "summary") == 0)
        return RunSummary(argv[2]);
    Session s;
    if (!Open(&s, argv[2]))
        return 1;
    int rc = 2;
    const char *pszArg = argc > 3 ? argv[3] : "";
    /* The statements of P1 and P8 are the driver's, made by OD_ExecDirect
       outside the timed part, as a host's are: the driver knows them. */
    if (strcmp(pszCmd, "rows") == 0) {
        s.bThroughDriver = true;
        rc = RunRows(&s, (std::string("P1 ") + argv[2]).c_str());
    } else if (strcmp(pszCmd, "codepage-rows") == 0) {
        s.bThroughDriver = true;
        rc = RunRows(&s, (std::string("P8 CODEPAGE=1252 ") + argv[2]).c_str());
    } else if (strcmp(pszCmd, "rows-once") == 0) {
        s.bThroughDriver = true;
        rc = RunRowsOnce(&s, pszArg);
    } else if (strcmp(pszCmd, "memo-in") == 0)
        rc = RunMemoIn(&s, argv[2], atoi(pszArg));
    else if (strcmp(pszCmd, "long-out") == 0)
        rc = RunLongOut(&s, argv[2], atoi(pszArg));
    else if (strcmp(pszCmd, "codepage-once") == 0) {
        s.bThroughDriver = true;
        rc = RunRowsOnce(&s, "line");
    } else if (strcmp(pszCmd, "codepage") == 0 && argc > 4)
        rc = RunCodePage(&s, argv[3], atoi(argv[4]), argc > 5 ? argv[5] : "1252");
    else if (strcmp(pszCmd, "trace") == 0)
        rc = RunTrace(&s, argv[2]);
    else if (strcmp(pszCmd, "tables") == 0)
        rc = RunList(&s, true, pszArg);
    else if (strcmp(pszCmd, "columns") == 0)
        rc = RunList(&s, false, pszArg);
    else
        Usage();
    Close(&s);
    return rc;
}
