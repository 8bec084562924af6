/*
** alloc_sweep_test.cpp: the whole host session with its N-th allocation
** failing, for N = 1, 2, ... until the session runs without reaching N.
**
** One countdown covers every allocation the driver makes: the block
** service's allocations, growths and locks (the service hooks), the heap
** through malloc and calloc (the link wraps them). The settings reader's
** line buffer comes from the C library's getline, out of the link's
** reach. Only what happens inside an export counts (g_bInDriver).
**
** Each failed run must tell the host of its failure in the step that hit it
** (or degrade as documented), run the steps before it exactly as without a
** fault, crash nowhere, and leave no block and no heap allocation of the
** driver alive once the host has released what it was given. LeakSanitizer
** checks the rest at exit in the sanitizer build.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <new>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/open_descriptors.h"
#include "common/service_hooks.h"
#include "driver/memblock.h"
#include "faults/host_session.h"
#include "kzgmem.h"

namespace {

int g_nEvents = 0; /* allocations counted in this run */
int g_nFailAt = 0; /* from 1; 0: none fails */
struct {
    bool bFired;
    int iStep;
    const char *pszKind;
} g_fired;

std::set<void *> g_heapLive; /* driver's heap blocks not yet freed */

bool Fails(const char *pszKind)
{
    if (!kztest::g_bInDriver)
        return false;
    if (++g_nEvents != g_nFailAt)
        return false;
    g_fired.bFired = true;
    g_fired.iStep = kztest::g_iStep;
    g_fired.pszKind = pszKind;
    return true;
}

bool BlockFails(kztest::BlockOp op)
{
    static const char *const s_apszOp[] = {"block allocation", "block growth", "block lock"};
    return Fails(s_apszOp[op]);
}

void Arm(int nFailAt)
{
    g_nEvents = 0;
    g_nFailAt = nFailAt;
    g_fired.bFired = false;
    g_fired.iStep = -1;
    g_fired.pszKind = "";
}

} // namespace

/* The heap, as the driver's own objects call it (-Wl,--wrap=...). The
   sanitizer runtime's references are bound to the wrappers as well, so
   they must be visible to it. */
#define KZ_WRAP __attribute__((visibility("default")))
extern "C" void *__real_malloc(size_t cb);
extern "C" void *__real_calloc(size_t n, size_t cb);
extern "C" void *__real_realloc(void *p, size_t cb);
extern "C" void __real_free(void *p);

extern "C" KZ_WRAP void *__wrap_malloc(size_t cb)
{
    if (Fails("malloc"))
        return nullptr;
    void *p = __real_malloc(cb);
    if (p != nullptr && kztest::g_bInDriver)
        g_heapLive.insert(p);
    return p;
}

extern "C" KZ_WRAP void *__wrap_calloc(size_t n, size_t cb)
{
    if (Fails("calloc"))
        return nullptr;
    void *p = __real_calloc(n, cb);
    if (p != nullptr && kztest::g_bInDriver)
        g_heapLive.insert(p);
    return p;
}

/* A growth that fails leaves the block where it was, the caller's still. */
extern "C" KZ_WRAP void *__wrap_realloc(void *p, size_t cb)
{
    if (Fails("realloc"))
        return nullptr;
    void *q = __real_realloc(p, cb);
    if (q != nullptr && kztest::g_bInDriver) {
        g_heapLive.erase(p);
        g_heapLive.insert(q);
    }
    return q;
}

extern "C" KZ_WRAP void __wrap_free(void *p)
{
    if (kztest::g_bInDriver)
        g_heapLive.erase(p);
    __real_free(p);
}

namespace {

/* A file the settings reader opened and never closed shows in the count
   of open descriptors, though no leak checker sees it (the C library keeps
   every open stream on a list of its own). */
using kztest::OpenDescriptors;

/* Whether MemAlloc and MemReAlloc still lose their block when the lock
   after a successful allocation or growth fails (a hole being mended in
   memblock.cpp). While one is open, the sweep reports the runs that fall
   into it instead of failing on them; once mended, it accepts none. */
struct Holes {
    bool bAllocLock;
    bool bReAllocLock;
};

Holes ProbeHoles()
{
    Holes holes = {false, false};
    kztest::SetFailFn(BlockFails);
    long nBefore = kztest::LiveBlockCount();
    Arm(2); /* the allocation passes, its lock fails */
    kztest::g_bInDriver = true;
    void *p = MemAlloc(32);
    kztest::g_bInDriver = false;
    holes.bAllocLock = p == nullptr && kztest::LiveBlockCount() > nBefore;
    if (p != nullptr)
        MemFree(p);

    nBefore = kztest::LiveBlockCount();
    p = MemAlloc(32);
    KZ_HGLOBAL h = KzGlobalHandle(p);
    Arm(2); /* the growth passes (the service always moves), its lock fails */
    kztest::g_bInDriver = true;
    void *q = MemReAlloc(p, 4096);
    kztest::g_bInDriver = false;
    /* Sound: the block is still the caller's, or it was released. Lost:
       it lives on, but the caller's pointer no longer names it. */
    bool bKept = KzGlobalHandle(q != nullptr ? q : p) != nullptr;
    holes.bReAllocLock = !bKept && kztest::LiveBlockCount() > nBefore;
    if (bKept)
        MemFree(q != nullptr ? q : p);
    else if (holes.bReAllocLock)
        KzGlobalFree(h);
    Arm(0);
    kztest::SetFailFn(nullptr);
    return holes;
}

/* Steps that may go on without telling the host when memory fails, as
   documented: a placeholder whose name cannot be copied is not listed (the
   scan counts one fewer), so it stays in the text the DBMS gets. */
bool MayStaySilent(const kztest::StepRecord &step, const char *pszKind)
{
    if (strcmp(pszKind, "malloc") == 0)
        return step.exportName == "OD_KZMS_Scan" ||
               (step.exportName == "OD_ExecDirect" &&
                step.seen.find("{KZMemo") != std::string::npos);
    return false;
}

TEST(AllocationSweep, EveryAllocationOfTheSessionFailsInTurn)
{
    const Holes holes = ProbeHoles();
    if (holes.bAllocLock)
        printf("open hole: MemAlloc keeps no hold of its block when the lock fails\n");
    if (holes.bReAllocLock)
        printf("open hole: MemReAlloc loses a grown block whose lock fails\n");

    kztest::SetFailFn(BlockFails);
    Arm(0);
    const kztest::SessionRun natural = kztest::RunSession(nullptr);
    const int nAllocations = g_nEvents;
    ASSERT_GT(nAllocations, 0);
    for (const kztest::StepRecord &step : natural.steps)
        ASSERT_EQ(step.bFailure, step.name.rfind("OD_ExecDirect refused", 0) == 0)
            << step.name << ": " << step.seen;
    ASSERT_TRUE(g_heapLive.empty());

    std::map<std::string, int> sites; /* step and kind -> runs that failed it */
    int nRuns = 0, nHoleRuns = 0;
    for (int n = 1;; n++) {
        ASSERT_LE(n, nAllocations + 1) << "the session allocates more than without faults";
        const long nBlocks = kztest::LiveBlockCount();
        const int nDescriptors = OpenDescriptors();
        g_heapLive.clear();
        Arm(n);
        alarm(30); /* a run that hangs ends the program */
        const kztest::SessionRun run = kztest::RunSession(nullptr);
        alarm(0);
        const bool bFired = g_fired.bFired;
        const int iStep = g_fired.iStep;
        const std::string kind = g_fired.pszKind;
        Arm(0);
        if (!bFired) {
            EXPECT_EQ(n, nAllocations + 1);
            break;
        }
        nRuns++;
        ASSERT_GE(iStep, 0);
        ASSERT_EQ(run.steps.size(), natural.steps.size());
        const kztest::StepRecord &step = run.steps[(size_t)iStep];
        const std::string where = "allocation " + std::to_string(n) + " (" + kind + ") in " +
                                  step.name + ": " + step.seen;
        sites[step.name + ", " + kind]++;

        for (int i = 0; i < iStep; i++)
            EXPECT_EQ(run.steps[(size_t)i].seen, natural.steps[(size_t)i].seen)
                << where << "\nstep before it: " << run.steps[(size_t)i].name;

        const long nLeftBlocks = kztest::LiveBlockCount() - nBlocks;
        bool bUnreleasable = false;
        for (const kztest::StepRecord &s : run.steps)
            bUnreleasable = bUnreleasable || s.bUnreleasable;
        const bool bHole = kind == "block lock" && (holes.bAllocLock || holes.bReAllocLock) &&
                           nLeftBlocks == 1;
        if (bHole) {
            nHoleRuns++;
        } else {
            EXPECT_EQ(nLeftBlocks, 0) << where;
            EXPECT_FALSE(bUnreleasable) << where;
        }
        EXPECT_TRUE(g_heapLive.empty()) << where;
        EXPECT_EQ(OpenDescriptors(), nDescriptors) << "a file left open: " << where;

        /* A fault the export got over (a value already read whole, say)
           leaves the host's view as it was. */
        if (step.seen == natural.steps[(size_t)iStep].seen)
            continue;
        /* A diagnostic that cannot be converted is told of by one of the
           driver's own. */
        const bool bNoMemoryRecord = step.exportName == "OD_bInfoGene" &&
                                     step.seen.find("state=\"HY001\"") != std::string::npos;
        if (!step.bFailure && !bNoMemoryRecord) {
            EXPECT_TRUE(MayStaySilent(step, kind.c_str()))
                << "a failure reported as success: " << where;
        }
        /* What the documented failures leave behind. */
        if (step.exportName == "OD_bChargeODBC") {
            EXPECT_NE(step.seen.find("error=8"), std::string::npos) << where;
        }
        if ((step.exportName == "OD_ExecDirectLock" || step.exportName == "OD_ExecDirect") &&
            kind != "string" && kind != "malloc") {
            EXPECT_NE(step.seen.find("rc=-1"), std::string::npos) << where;
            EXPECT_EQ(step.seen.find("sent=\"SQLExecDirect"), std::string::npos) << where;
            EXPECT_EQ(step.seen.find("executed=yes"), std::string::npos) << where;
        }
        /* A list that failed tells OD_bInfoGene why (host_session.cpp
           asks it right after a list whose code is SQL_ERROR). */
        EXPECT_EQ(step.seen.find("diag=\"00000\""), std::string::npos) << where;
        /* A connection refused for want of memory (its settings, the
           converter of its code page) says so: HY001, not HY024. */
        if (step.exportName == "OD_ConnecteODBC" &&
            step.seen.find("rc=-1") != std::string::npos) {
            EXPECT_NE(step.seen.find("diag=\"HY001\""), std::string::npos) << where;
        }
        if (step.exportName == "OD_GetLongData") {
            EXPECT_NE(step.seen.find("rc=-1 memo=null"), std::string::npos) << where;
        }
    }
    kztest::SetFailFn(nullptr);

    printf("allocation sweep: %d allocations in the session, %d failing runs, %zu sites"
           " (step and kind), %d runs in an open hole\n",
           nAllocations, nRuns, sites.size(), nHoleRuns);
    for (const auto &site : sites)
        printf("  %-48s %d\n", site.first.c_str(), site.second);
    EXPECT_EQ(nRuns, nAllocations);
}

} // namespace
