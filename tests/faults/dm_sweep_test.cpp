/*
** dm_sweep_test.cpp: the whole host session with one Driver Manager call
** failing: every call the session makes, in turn, answers SQL_ERROR once,
** SQL_INVALID_HANDLE once, and SQL_STILL_EXECUTING three times (then its
** natural answer, when the driver asks again).
**
** Each run must end (a watchdog bounds it), leave no block alive once the
** host has released what it was given, run the steps before the failing
** call exactly as without it, and tell the host of the failure in the step
** that made the call: a failing code in what the export returns or leaves
** for OD_bInfoGene. The calls whose failure the driver passes over on
** purpose are listed below, and the list must be exact: a new silent
** failure fails the test, and so does an entry that is no longer silent.
** It runs twice: with SQLBindParameter, and on a Driver Manager without it
** (KZ_SWEEP_NOBIND), where memos are bound with SQLSetParam.
*/
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "faults/host_session.h"
#include "fakedm/fakedm.h"
#include "kz553odb.h"
#include "kzgmem.h"

namespace {

/* Export and ODBC call whose failure the host does not hear of, and why.
   An open entry is a failure reported as success that is being mended
   elsewhere: tolerated while it lasts, never required. */
const struct {
    const char *pszKey;
    bool bOpen;
    const char *pszWhy;
} s_aSilent[] = {
    {"OD_ConnecteODBC:SQLGetInfo", false,
     "the connection stands; the driver name stays as it was and the DBMS counts as other"},
#if KZ_SWEEP_NOBIND
    {"OD_ExecDirect:SQLSetParam", false,
     "a memo binding failing is passed over; the execution's answer decides"},
#else
    {"OD_ExecDirect:SQLBindParameter", false,
     "a memo binding failing is passed over; the execution's answer decides"},
#endif
    {"OD_ExecDirect:SQLSetStmtOption", false,
     "the data source's query time-out is a wish, as the lock statement's is"},
    {"OD_GetLongData:SQLColAttributes", false,
     "on a connection with a code page the column type query only decides whether the"
     " value is converted"},
    {"OD_ExecDirectLock:SQLSetStmtOption", false,
     "the query time-out is a wish; drivers without one refuse it"},
    {"OD_GetData:SQLColAttributes", false,
     "the column type query only decides whether a date is compacted"},
    {"OD_ValLineComplete:SQLColAttributes", false,
     "the column type query only decides whether a date is compacted"},
    {"OD_bInfoGene:SQLError", false, "no record to give: \"00000\" and an empty message"},
    {"OD_bDechargeODBC:SQLFreeEnv", false,
     "unloading goes on; the environment goes with the Driver Manager"},
    {"OD_pszTypeBase:SQLFreeStmt", false, "the list is whole; the drop's code is not kept"},
    /* Open while a read without a total that fails before the value is
       whole still ends it with SQL_SUCCESS (being mended in
       longdata.cpp); what stays is a read failing after the last part,
       when the value is whole. */
    {"OD_GetLongData:SQLGetData", true,
     "without a total, a read failing after the last part leaves the value whole"},
};

/* Failures that reach the host with another code, as documented: an
   allocation that fails leaves a null handle, on which the next call
   answers SQL_INVALID_HANDLE; a disconnection that fails leaves the
   connection connected, and freeing it answers SQL_ERROR. */
const std::set<std::string> s_recodedKeys = {
    "OD_ConnecteODBC:SQLAllocEnv",
    "OD_ConnecteODBC:SQLAllocConnect",
    "OD_pszListeBase:SQLAllocEnv",
    "OD_Disconnect:SQLDisconnect",
};

std::string FunctionOf(const std::string &line)
{
    return line.substr(0, line.find('('));
}

std::string g_armFn;
int g_nArmAt = 0;
int g_nArmCode = 0;

void ArmCall()
{
    FakeDM_FailAt(g_armFn.c_str(), g_nArmAt, g_nArmCode);
    if (g_nArmCode == SQL_STILL_EXECUTING) {
        FakeDM_PushRet(g_armFn.c_str(), SQL_STILL_EXECUTING);
        FakeDM_PushRet(g_armFn.c_str(), SQL_STILL_EXECUTING);
    }
}

int CountOf(const std::vector<std::string> &calls, const std::string &fn)
{
    int n = 0;
    for (const std::string &c : calls)
        n += FunctionOf(c) == fn;
    return n;
}

const kztest::StepRecord *Find(const kztest::SessionRun &run, const char *pszName)
{
    for (const kztest::StepRecord &s : run.steps)
        if (s.name == pszName)
            return &s;
    return nullptr;
}

TEST(DriverManagerSweep, TheSessionRunsWholeWithoutFaults)
{
    const kztest::SessionRun run = kztest::RunSession(nullptr);
    const struct {
        const char *pszStep;
        const char *pszSeen; /* a part of what the host saw */
    } aExpect[] = {
        {"OD_bChargeODBC", "result=1 ctx=yes"},
        {"OD_GetEnv before", "env=no"},
        {"OD_pszListeBase", "last=100 list=\"kzsqs|kzora\" locks=1"},
        {"OD_GetEnv after", "env=yes"},
        {"OD_ConnecteODBC connection string", "rc=0 dbc=yes kind=3 olddate=1"},
        {"OD_ExecDirectLock table, SQL Server", "select * from T  (HOLDLOCK)"},
        {"OD_ExecDirectLock row, SQL Server", "SELECT A FROM T (HOLDLOCK) where B = 1"},
        {"OD_ConnecteODBC plain", "rc=0 dbc=yes kind=2 olddate=0"},
        {"OD_ExecDirectLock table, Oracle", "LOCK TABLE T IN SHARE MODE NOWAIT"},
        {"OD_ExecDirectLock row, Oracle", "SELECT A FROM T FOR UPDATE NOWAIT"},
        {"OD_ExecDirect memos",
         "rc=0 stmt=yes text=\"INSERT INTO T (A, B, C) VALUES (?, ?, ?)\" "
         "executed=yes param=5000 param=5 param=-1"},
        {"OD_Transaction commit", "rc=0"},
        {"OD_Transaction rollback", "rc=0"},
        {"OD_NumResultCols", "rc=0 cols=3"},
        {"OD_DescribeCol", "rc=0 name=\"D\" type=9"},
        {"OD_ColAttributes", "rc=0 display=30"},
        {"OD_GetData number", "rc=0 value=\"1\""},
        {"OD_GetData date", "rc=0 value=\"20240131\""},
        {"OD_ValLineComplete", "rc=0 line=\"2||20240229\" error=0"},
        {"OD_Fetch end", "rc=100 error=0"},
        {"OD_GetLongData with total", "rc=0 memo=10000 intact=yes"},
        {"OD_GetLongData without total", "rc=0 memo=9000 intact=yes"},
        {"OD_pszListeTable long form, tables and views",
         "last=0 list=\"T\tdb\tscott\tTABLE\r\nV\t\t\tVIEW\" locks=1"},
        {"OD_pszListeTable names", "last=0 list=\"T\r\nV\" locks=1"},
        {"OD_GetColonnes detailed", "rc=0 last=0 list=\"ID"},
        {"OD_GetColonnes names", "rc=0 last=0 list=\"ID\r\nNAME\" locks=1"},
        {"OD_pszTypeBase", "last=0 list=\"INTEGER\t12\r\nVARCHAR\t20\r\n\" locks=1"},
        {"OD_ExecDirect refused", "rc=-1 stmt=yes"},
        {"OD_bInfoGene", "result=1 state=\"42000\" message=\"syntax error\""},
        {"OD_KZMS_Scan", "found=1"},
        {"OD_KZMS_GetMemoInfo", "result=1 name=\"P\" kind=2"},
        {"OD_KZMS_ReplaceMemo", "result=1 text=\"UPDATE T SET P = ? WHERE ID = 1\""},
        {"OD_Disconnect connection string", "rc=0"},
        {"OD_Disconnect plain", "rc=0"},
        {"OD_bDechargeODBC", "result=1 ctx=no"},
        {"KZ4ExitInstance", "result=1"},
    };
    for (const auto &e : aExpect) {
        const kztest::StepRecord *pStep = Find(run, e.pszStep);
        ASSERT_NE(pStep, nullptr) << e.pszStep;
        EXPECT_NE(pStep->seen.find(e.pszSeen), std::string::npos)
            << e.pszStep << ": " << pStep->seen;
    }
    const kztest::StepRecord *pColumns = Find(run, "OD_GetColonnes detailed");
    EXPECT_NE(pColumns->seen.find("\tINTEGER\t10\t10\t0\t1\r\nNAME"), std::string::npos)
        << pColumns->seen;
    std::set<std::string> exportsUsed;
    for (const kztest::StepRecord &s : run.steps)
        exportsUsed.insert(s.exportName);
    EXPECT_EQ(exportsUsed.size(), 28u);
    EXPECT_EQ(FakeDM_LiveCount("dbc"), 0);
    EXPECT_EQ(FakeDM_LiveCount("stmt"), 0);
    EXPECT_EQ(KzGlobalBlockCount(), 0u);
}

TEST(DriverManagerSweep, EveryCallFailsInTurn)
{
    const kztest::SessionRun natural = kztest::RunSession(nullptr);
    std::set<std::string> allowed;
    for (const auto &s : s_aSilent)
        allowed.insert(s.pszKey);

    const int aCodes[] = {SQL_ERROR, SQL_INVALID_HANDLE, SQL_STILL_EXECUTING};
    std::map<std::string, int> silent, recoded, repeated, passedOn;
    std::set<std::string> sites;
    int nRuns = 0;
    std::map<std::string, int> seenSoFar; /* occurrences of each function */
    for (size_t iCall = 0; iCall < natural.calls.size(); iCall++) {
        const std::string fn = FunctionOf(natural.calls[iCall]);
        const int nAt = ++seenSoFar[fn];
        const int iStep = kztest::StepOfCall(natural, (int)iCall);
        ASSERT_GE(iStep, 0) << natural.calls[iCall];
        const kztest::StepRecord &nat = natural.steps[(size_t)iStep];
        const std::string key = nat.exportName + ":" + fn;
        sites.insert(nat.name + ":" + fn);

        for (int code : aCodes) {
            const std::string where = natural.calls[iCall] + " (call " + std::to_string(nAt) +
                                      " of its function) answering " + std::to_string(code) +
                                      " in " + nat.name;
            g_armFn = fn;
            g_nArmAt = nAt;
            g_nArmCode = code;
            alarm(30); /* a run that hangs ends the program */
            const kztest::SessionRun run = kztest::RunSession(ArmCall);
            alarm(0);
            nRuns++;
            ASSERT_EQ(run.steps.size(), natural.steps.size()) << where;
            EXPECT_EQ(KzGlobalBlockCount(), 0u) << where;
            for (int i = 0; i < iStep; i++)
                ASSERT_EQ(run.steps[(size_t)i].seen, natural.steps[(size_t)i].seen) << where;
            const kztest::StepRecord &step = run.steps[(size_t)iStep];
            EXPECT_FALSE(step.bUnreleasable) << where;

            const bool bSame = step.seen == nat.seen;
            /* A step that fails anyway tells the host of a failure either way. */
            const bool bTold = step.bFailure && (!bSame || nat.bFailure);
            if (code == SQL_STILL_EXECUTING) {
                if (bSame && CountOf(run.calls, fn) == CountOf(natural.calls, fn) + 3) {
                    repeated[key]++;
                    continue;
                }
                if (bTold) {
                    passedOn[key]++;
                    continue;
                }
            } else if (bTold) {
                const std::string token = "=" + std::to_string(code) + " ";
                /* A step that fails anyway, showing what it shows without
                   the fault and not this code, passed this call over: the
                   failure it tells is its own. */
                const bool bOwnFailure = bSame && step.seen.find(token) == std::string::npos;
                if (!bOwnFailure) {
                    if (step.seen.find(token) == std::string::npos) {
                        recoded[key + " -> " + step.seen]++;
                        EXPECT_TRUE(s_recodedKeys.count(key) != 0)
                            << "told with another code: " << where << "\n  now: " << step.seen;
                    }
                    continue;
                }
            }
            silent[key]++;
            EXPECT_TRUE(allowed.count(key) != 0)
                << "not told: " << where << "\n  now:     " << step.seen
                << "\n  natural: " << nat.seen;
        }
    }
    for (const auto &s : s_aSilent) {
        if (s.bOpen && silent.count(s.pszKey) == 0) {
            printf("mended: %s\n", s.pszKey);
        } else if (!s.bOpen) {
            EXPECT_TRUE(silent.count(s.pszKey) != 0) << s.pszKey << " is no longer silent";
        }
    }

    printf("driver manager sweep: %zu calls in the session (%zu sites), %d runs\n",
           natural.calls.size(), sites.size(), nRuns);
    printf("  told with another code (documented):\n");
    for (const auto &r : recoded)
        printf("    %s (%d)\n", r.first.c_str(), r.second);
    printf("  not told (kept silent on purpose, or open):\n");
    for (const auto &r : silent)
        printf("    %s (%d)\n", r.first.c_str(), r.second);
    int nRepeated = 0, nPassed = 0;
    for (const auto &r : repeated)
        nRepeated += r.second;
    for (const auto &r : passedOn)
        nPassed += r.second;
    printf("  SQL_STILL_EXECUTING: repeated by the driver %d, told to the host %d\n", nRepeated,
           nPassed);
}

} // namespace
