/*
** kzbench_fake.cpp: long values whose total the Driver Manager withholds,
** through the scripted Driver Manager (tests/fakedm), which reports
** SQL_NO_TOTAL until the rest fits: the library then grows its memo block
** one read at a time.
**
**   kzbench_fake long MIB SIDE   P5: one read of MIB MiB in this process
**                                (SIDE: driver, direct); prints the seconds
**   kzbench_fake rounds MIB      P3: the library against the same calls,
**                                interleaved in one process
**
** With KZGMEM_MOVE_ON_REALLOC=1 every block reallocation moves, as the
** block service did before it grew blocks in place: scripts/bench.sh
** measures that side too.
**
** The direct side makes the library's calls (the probe, then reads of 4096
** bytes) into a buffer that doubles when full.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_util.h"
#include "driver/od_context.h"
#include "fakedm/fakedm.h"
#include "kz553odb.h"
#include "kzgmem.h"

using kzbench::Now;

namespace {

struct Session {
    OD_CONTEXT *pCtx = nullptr;
    SQLHENV hEnv = SQL_NULL_HENV;
    SQLHDBC hdbc = SQL_NULL_HDBC;
};

bool Open(Session *pS)
{
    int lError = 0;
    if (!OD_bChargeODBC(&pS->pCtx, &lError)) {
        fprintf(stderr, "kzbench_fake: the scripted Driver Manager is not found (%d)\n",
                lError);
        return false;
    }
    pS->pCtx->pfnSQLAllocEnv(&pS->hEnv);
    pS->pCtx->pfnSQLAllocConnect(pS->hEnv, &pS->hdbc);
    return pS->pCtx->pfnSQLConnect(pS->hdbc, (SQLCHAR *)"dsn", SQL_NTS, (SQLCHAR *)"", SQL_NTS,
                                   (SQLCHAR *)"", SQL_NTS) == SQL_SUCCESS;
}

/* A statement positioned on a row whose one value is the long value. */
SQLHSTMT OnLongRow(Session *pS, const std::string &value)
{
    FakeDM_ResultBegin(1);
    FakeDM_ResultColumn(1, "DATA", SQL_LONGVARBINARY, 0x7FFFFFFF);
    FakeDM_ResultRow();
    FakeDM_ResultValueNoTotal(1, value.data(), (long)value.size());
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    pS->pCtx->pfnSQLAllocStmt(pS->hdbc, &hstmt);
    pS->pCtx->pfnSQLExecDirect(hstmt, (SQLCHAR *)"SELECT DATA FROM T", SQL_NTS);
    pS->pCtx->pfnSQLFetch(hstmt);
    return hstmt;
}

void Done(Session *pS, SQLHSTMT hstmt)
{
    pS->pCtx->pfnSQLFreeStmt(hstmt, SQL_DROP);
    FakeDM_ClearCalls();
}

double Driver(Session *pS, const std::string &value)
{
    SQLHSTMT hstmt = OnLongRow(pS, value);
    OD_HMEMO hMemo = nullptr;
    double t0 = Now();
    SQLRETURN rc = OD_GetLongData(pS->pCtx, hstmt, 1, &hMemo);
    double t = Now() - t0;
    /* The block holds the header and the whole value, and its data is
       the value. */
    const unsigned char *p = static_cast<const unsigned char *>(KzGlobalLock(hMemo));
    uint16_t cbHeader = 0;
    if (p != nullptr)
        memcpy(&cbHeader, p + 3, 2);
    bool bOk = rc == SQL_SUCCESS && p != nullptr &&
               memcmp(p + cbHeader, value.data(), value.size()) == 0;
    KzGlobalUnlock(hMemo);
    KzGlobalFree(hMemo);
    Done(pS, hstmt);
    if (!bOk) {
        fprintf(stderr, "kzbench_fake: the memo block does not hold the value (%d)\n", rc);
        exit(1);
    }
    return t;
}

double Direct(Session *pS, const std::string &value)
{
    OD_CONTEXT *pCtx = pS->pCtx;
    SQLHSTMT hstmt = OnLongRow(pS, value);
    double t0 = Now();
    unsigned char abProbe[1];
    SQLLEN cbTotal = 0;
    pCtx->pfnSQLGetData(hstmt, 1, SQL_C_BINARY, abProbe, 0, &cbTotal);
    size_t cb = 74 + 4096, cbData = 0;
    unsigned char *p = static_cast<unsigned char *>(malloc(cb));
    SQLRETURN rc;
    do {
        if (74 + cbData + 4096 > cb) {
            cb *= 2;
            p = static_cast<unsigned char *>(realloc(p, cb));
        }
        SQLLEN cbPart = 0;
        rc = pCtx->pfnSQLGetData(hstmt, 1, SQL_C_BINARY, p + 74 + cbData, 4096, &cbPart);
        if (rc == SQL_SUCCESS_WITH_INFO)
            cbData += 4096;
        else if (rc == SQL_SUCCESS && cbPart > 0)
            cbData += cbPart < 4096 ? (size_t)cbPart : 4096;
    } while (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO);
    double t = Now() - t0;
    bool bOk = cbData == value.size() && memcmp(p + 74, value.data(), cbData) == 0;
    free(p);
    Done(pS, hstmt);
    if (!bOk) {
        fprintf(stderr, "kzbench_fake: the direct read lost data\n");
        exit(1);
    }
    return t;
}

std::string MakeValue(int nMiB)
{
    std::string s((size_t)nMiB << 20, '\0');
    for (size_t i = 0; i < s.size(); i++)
        s[i] = (char)(i * 2654435761u >> 24);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: kzbench_fake long MIB driver|direct | rounds MIB\n");
        return 2;
    }
    Session s;
    if (!Open(&s))
        return 1;
    int nMiB = atoi(argv[2]);
    std::string value = MakeValue(nMiB);
    if (strcmp(argv[1], "long") == 0 && argc > 3) {
        bool bDriver = strcmp(argv[3], "driver") == 0;
        printf("%.6f\n", bDriver ? Driver(&s, value) : Direct(&s, value));
    } else if (strcmp(argv[1], "rounds") == 0) {
        int nRounds = kzbench::EnvInt("KZBENCH_ROUNDS", 5);
        std::string figure = "P3 long out " + std::to_string(nMiB) + " MiB, no total";
        std::vector<double> a, b;
        kzbench::Interleave(
            nRounds, [&] { return Driver(&s, value); }, [&] { return Direct(&s, value); }, &a,
            &b);
        kzbench::PrintRatio(figure.c_str(), "OD_GetLongData", "same calls", a, b, 1e3, "ms");
    } else {
        fprintf(stderr, "kzbench_fake: unknown command %s\n", argv[1]);
        return 2;
    }
    OD_bDechargeODBC(&s.pCtx);
    return 0;
}
