/*
** kzgmem_test.cpp: the block service against the rules of the Windows
** global memory calls it stands for: lock counts and what unlocking
** answers, zero fill, moves on reallocation, handles found from data
** pointers, refusal of anything that is not a live block, and an export
** table that holds the service's names and no others.
*/
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kzgmem.h"

/* The C library's realloc as the block service calls it: the program's
   own definition is found before the C library's, so the service's calls
   come here and are counted while g_bCountReallocs is set. A growth in
   place and one that moves both count, so the count is the service's own
   work, whatever the C library makes of it. */
namespace {
bool g_bCountReallocs = false;
int g_nReallocs = 0;
} // namespace

extern "C" void *realloc(void *p, size_t cb)
{
    using Fn = void *(*)(void *, size_t);
    static Fn s_pfnReal = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "realloc"));
    if (g_bCountReallocs)
        g_nReallocs++;
    return s_pfnReal(p, cb);
}

namespace {

/* Fresh memory from the system is often zero already, which would hide a
   missing zero fill; glibc can fill every new allocation with a pattern. */
void DirtyNewAllocations()
{
#if defined(__GLIBC__)
    mallopt(M_PERTURB, 0x5A);
#endif
}

/* Leaves a last error that a later call must overwrite or keep. */
void SetLastErrorTo(uint32_t nError)
{
    int local = 0;
    if (nError == KZ_ERROR_INVALID_HANDLE) {
        KzGlobalHandle(&local);
    } else {
        /* Unlocking the last lock leaves 0; unlocking none, NOT_LOCKED. */
        KZ_HGLOBAL h = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 1);
        if (nError == KZ_ERROR_SUCCESS)
            KzGlobalLock(h);
        KzGlobalUnlock(h);
        KzGlobalFree(h);
    }
    ASSERT_EQ(nError, KzGetLastError());
}

TEST(KzGlobal, LockCountAndUnlockResults)
{
    KZ_HGLOBAL h = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 8);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(0u, KzGlobalLockCount(h));

    SetLastErrorTo(KZ_ERROR_SUCCESS);
    EXPECT_EQ(0, KzGlobalUnlock(h));
    EXPECT_EQ((uint32_t)KZ_ERROR_NOT_LOCKED, KzGetLastError());

    void *p1 = KzGlobalLock(h);
    void *p2 = KzGlobalLock(h);
    ASSERT_NE(nullptr, p1);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(2u, KzGlobalLockCount(h));

    EXPECT_NE(0, KzGlobalUnlock(h)); /* one lock remains */
    EXPECT_EQ(1u, KzGlobalLockCount(h));

    SetLastErrorTo(KZ_ERROR_INVALID_HANDLE);
    EXPECT_EQ(0, KzGlobalUnlock(h)); /* the last lock */
    EXPECT_EQ((uint32_t)KZ_ERROR_SUCCESS, KzGetLastError());
    EXPECT_EQ(0u, KzGlobalLockCount(h));

    EXPECT_EQ(0, KzGlobalUnlock(h));
    EXPECT_EQ((uint32_t)KZ_ERROR_NOT_LOCKED, KzGetLastError());
    EXPECT_EQ(nullptr, KzGlobalFree(h));
}

TEST(KzGlobal, ZeroInitOnAllocAndOnGrowth)
{
    DirtyNewAllocations();
    KZ_HGLOBAL h = KzGlobalAlloc(KZ_GMEM_MOVEABLE | KZ_GMEM_ZEROINIT, 64);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(64u, KzGlobalSize(h));
    auto *p = static_cast<unsigned char *>(KzGlobalLock(h));
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(0, p[i]) << "byte " << i;

    /* Dirty the block, shrink it, grow it back: the regrown bytes must be
       zero again, not what the block held before. */
    memset(p, 0xAA, 64);
    KzGlobalUnlock(h);
    ASSERT_EQ(h, KzGlobalReAlloc(h, 4, 0));
    ASSERT_EQ(h, KzGlobalReAlloc(h, 200, KZ_GMEM_ZEROINIT));
    p = static_cast<unsigned char *>(KzGlobalLock(h));
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(0xAA, p[i]) << "kept byte " << i;
    for (int i = 4; i < 200; i++)
        ASSERT_EQ(0, p[i]) << "new byte " << i;
    KzGlobalFree(h);
}

/* Turns the move-on-every-reallocation switch on or off for one test. */
class MoveSwitch {
public:
    explicit MoveSwitch(int bOn) : m_bWas(KzGlobalSetMoveOnReAlloc(bOn)) {}
    ~MoveSwitch() { KzGlobalSetMoveOnReAlloc(m_bWas); }

private:
    int m_bWas;
};

TEST(KzGlobal, ReAllocMovesAndKeepsContentAndHandle)
{
    MoveSwitch moves(1);
    KZ_HGLOBAL h = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 10);
    ASSERT_NE(nullptr, h);
    char *pOld = static_cast<char *>(KzGlobalLock(h));
    memcpy(pOld, "0123456789", 10);
    KzGlobalUnlock(h);

    struct Step {
        size_t cbNew;
        const char *pszKept;
    } steps[] = {
        {100000, "0123456789"}, /* grow */
        {4, "0123"},            /* shrink */
        {5, "0123"},            /* grow a little, without zero fill */
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.cbNew);
        ASSERT_EQ(h, KzGlobalReAlloc(h, step.cbNew, 0));
        EXPECT_EQ(step.cbNew, KzGlobalSize(h));
        char *pNew = static_cast<char *>(KzGlobalLock(h));
        EXPECT_NE(pOld, pNew);
        EXPECT_EQ(0, memcmp(pNew, step.pszKept, strlen(step.pszKept)));
        /* The old address is no block any more; the new one is. */
        EXPECT_EQ(nullptr, KzGlobalHandle(pOld));
        EXPECT_EQ(h, KzGlobalHandle(pNew));
        EXPECT_EQ(1u, KzGlobalLockCount(h));
        KzGlobalUnlock(h);
        pOld = pNew;
    }
    KzGlobalFree(h);
}

/* Without the switch, growth row by row stays in place most of the time:
   the storage grows geometrically behind the size, so a block grown by 16
   bytes 20,000 times asks the C library to reallocate only a few dozen
   times (the moves are counted too, but the C library often grows a block
   in place, so they alone would not show a service that reallocated on
   every growth). The size, the kept content and the zero fill are exactly
   those of a moving block. */
TEST(KzGlobal, GrowthRowByRowMostlyStaysInPlace)
{
    MoveSwitch moves(0);
    DirtyNewAllocations();
    KZ_HGLOBAL h = KzGlobalAlloc(KZ_GMEM_MOVEABLE | KZ_GMEM_ZEROINIT, 16);
    ASSERT_NE(nullptr, h);
    int nMoves = 0;
    auto *pPrev = static_cast<unsigned char *>(KzGlobalLock(h));
    memset(pPrev, 1, 16);
    KzGlobalUnlock(h);
    const size_t cbRow = 16, nRows = 20000;
    g_nReallocs = 0;
    for (size_t i = 1; i < nRows; i++) {
        size_t cb = (i + 1) * cbRow;
        g_bCountReallocs = true;
        KZ_HGLOBAL hGrown = KzGlobalReAlloc(h, cb, KZ_GMEM_ZEROINIT);
        g_bCountReallocs = false;
        ASSERT_EQ(h, hGrown);
        ASSERT_EQ(cb, KzGlobalSize(h));
        auto *p = static_cast<unsigned char *>(KzGlobalLock(h));
        if (p != pPrev) {
            nMoves++;
            ASSERT_EQ(nullptr, KzGlobalHandle(pPrev));
        }
        ASSERT_EQ(h, KzGlobalHandle(p));
        for (size_t j = cb - cbRow; j < cb; j++)
            ASSERT_EQ(0, p[j]) << "row " << i << " byte " << j;
        ASSERT_EQ((unsigned char)i, p[cb - 2 * cbRow]) << "row " << i;
        memset(p + cb - cbRow, (unsigned char)(i + 1), cbRow);
        KzGlobalUnlock(h);
        pPrev = p;
    }
    /* Growth by half each time: about log1.5(20000 * 16 / 64) = 21. */
    EXPECT_GT(g_nReallocs, 0) << "the service's reallocations were not counted";
    EXPECT_LT(g_nReallocs, 40);
    EXPECT_LE(nMoves, g_nReallocs);

    /* Shrinking keeps the address; growing back within the storage zero
       fills the regrown bytes (they held the old rows) or leaves them as
       they are without the flag, as a moving block would hold anything. */
    ASSERT_EQ(h, KzGlobalReAlloc(h, 8, 0));
    EXPECT_EQ(8u, KzGlobalSize(h));
    ASSERT_EQ(h, KzGlobalReAlloc(h, 4096, KZ_GMEM_ZEROINIT));
    auto *p = static_cast<unsigned char *>(KzGlobalLock(h));
    EXPECT_EQ(pPrev, p);
    for (size_t j = 0; j < 8; j++)
        ASSERT_EQ(1, p[j]) << "kept byte " << j;
    for (size_t j = 8; j < 4096; j++)
        ASSERT_EQ(0, p[j]) << "regrown byte " << j;
    KzGlobalUnlock(h);
    KzGlobalFree(h);
}

/* A growth that no storage can hold fails in either mode and leaves the
   block as it was: its size, its content, its address. */
TEST(KzGlobal, GrowthBeyondMemoryLeavesTheBlock)
{
    for (int bMove : {0, 1}) {
        SCOPED_TRACE(bMove);
        MoveSwitch moves(bMove);
        KZ_HGLOBAL h = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 8);
        char *p = static_cast<char *>(KzGlobalLock(h));
        memcpy(p, "kept", 5);
        KzGlobalUnlock(h);
        EXPECT_EQ(nullptr, KzGlobalReAlloc(h, SIZE_MAX / 2, KZ_GMEM_ZEROINIT));
        EXPECT_EQ((uint32_t)KZ_ERROR_NOT_ENOUGH_MEMORY, KzGetLastError());
        EXPECT_EQ(8u, KzGlobalSize(h));
        EXPECT_EQ(h, KzGlobalHandle(p));
        EXPECT_STREQ("kept", static_cast<char *>(KzGlobalLock(h)));
        KzGlobalFree(h);
    }
}

/* With the switch on, the same growth by one byte moves every time, and
   the address it left is no block any more. */
TEST(KzGlobal, SwitchMovesEveryGrowth)
{
    MoveSwitch moves(1);
    KZ_HGLOBAL h = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 16);
    void *pPrev = KzGlobalLock(h);
    KzGlobalUnlock(h);
    for (size_t cb = 17; cb < 17 + 200; cb++) {
        ASSERT_EQ(h, KzGlobalReAlloc(h, cb, 0));
        void *p = KzGlobalLock(h);
        EXPECT_NE(pPrev, p) << "no move at " << cb;
        EXPECT_EQ(nullptr, KzGlobalHandle(pPrev));
        KzGlobalUnlock(h);
        pPrev = p;
    }
    KzGlobalFree(h);
    EXPECT_EQ(1, KzGlobalSetMoveOnReAlloc(1));
}

TEST(KzGlobal, LockedBlockMovesOnlyWhenMoveableIsAsked)
{
    MoveSwitch moves(1);
    KZ_HGLOBAL h = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 32);
    char *p = static_cast<char *>(KzGlobalLock(h));
    memcpy(p, "locked", 7);

    EXPECT_EQ(nullptr, KzGlobalReAlloc(h, 64, KZ_GMEM_ZEROINIT));
    EXPECT_EQ((uint32_t)KZ_ERROR_NOT_ENOUGH_MEMORY, KzGetLastError());
    EXPECT_EQ(32u, KzGlobalSize(h));
    EXPECT_EQ(h, KzGlobalHandle(p));

    /* Shrinking needs no move, so it is done in place. */
    EXPECT_EQ(h, KzGlobalReAlloc(h, 16, 0));
    EXPECT_EQ(16u, KzGlobalSize(h));
    EXPECT_EQ(p, KzGlobalLock(h));
    KzGlobalUnlock(h);

    EXPECT_EQ(h, KzGlobalReAlloc(h, 64, KZ_GMEM_MOVEABLE));
    EXPECT_EQ(64u, KzGlobalSize(h));
    EXPECT_EQ(1u, KzGlobalLockCount(h));
    char *pMoved = static_cast<char *>(KzGlobalLock(h));
    EXPECT_NE(p, pMoved);
    EXPECT_STREQ("locked", pMoved);
    KzGlobalFree(h);
}

TEST(KzGlobal, HandleOnlyFromTheStartOfALiveBlock)
{
    KZ_HGLOBAL h = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 16);
    char *p = static_cast<char *>(KzGlobalLock(h));
    EXPECT_EQ(h, KzGlobalHandle(p));

    KZ_HGLOBAL hGone = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 16);
    void *pGone = KzGlobalLock(hGone);
    KzGlobalFree(hGone);

    int onStack = 0;
    const void *apNotBlocks[] = {&onStack, p + 1, pGone, nullptr, h};
    for (const void *pNot : apNotBlocks) {
        SCOPED_TRACE(pNot);
        SetLastErrorTo(KZ_ERROR_SUCCESS);
        EXPECT_EQ(nullptr, KzGlobalHandle(pNot));
        EXPECT_EQ((uint32_t)KZ_ERROR_INVALID_HANDLE, KzGetLastError());
    }
    KzGlobalFree(h);
}

TEST(KzGlobal, FreeOfALockedBlockFreesIt)
{
    size_t nBefore = KzGlobalBlockCount();
    KZ_HGLOBAL h = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 16);
    void *p = KzGlobalLock(h);
    KzGlobalLock(h);
    EXPECT_EQ(nBefore + 1, KzGlobalBlockCount());

    EXPECT_EQ(nullptr, KzGlobalFree(h));
    EXPECT_EQ(nBefore, KzGlobalBlockCount());
    EXPECT_EQ(nullptr, KzGlobalHandle(p));
}

/* Every call that takes a handle refuses one that names no live block:
   a freed one (so a double free is caught), a data pointer, a pointer
   into the stack, null. */
TEST(KzGlobal, CallsRefuseHandlesOfNoLiveBlock)
{
    KZ_HGLOBAL hFreed = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 8);
    ASSERT_EQ(nullptr, KzGlobalFree(hFreed));
    KZ_HGLOBAL hLive = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 8);
    void *pData = KzGlobalLock(hLive);
    int onStack = 0;
    size_t nBlocks = KzGlobalBlockCount();

    KZ_HGLOBAL aBad[] = {hFreed, pData, &onStack, nullptr};
    for (KZ_HGLOBAL hBad : aBad) {
        SCOPED_TRACE(hBad);
        SetLastErrorTo(KZ_ERROR_SUCCESS);
        EXPECT_EQ(hBad, KzGlobalFree(hBad));
        EXPECT_EQ((uint32_t)KZ_ERROR_INVALID_HANDLE, KzGetLastError());
        SetLastErrorTo(KZ_ERROR_SUCCESS);
        EXPECT_EQ(nullptr, KzGlobalLock(hBad));
        EXPECT_EQ((uint32_t)KZ_ERROR_INVALID_HANDLE, KzGetLastError());
        SetLastErrorTo(KZ_ERROR_SUCCESS);
        EXPECT_EQ(0, KzGlobalUnlock(hBad));
        EXPECT_EQ((uint32_t)KZ_ERROR_INVALID_HANDLE, KzGetLastError());
        SetLastErrorTo(KZ_ERROR_SUCCESS);
        EXPECT_EQ(nullptr, KzGlobalReAlloc(hBad, 4, KZ_GMEM_MOVEABLE));
        EXPECT_EQ((uint32_t)KZ_ERROR_INVALID_HANDLE, KzGetLastError());
        SetLastErrorTo(KZ_ERROR_SUCCESS);
        EXPECT_EQ(0u, KzGlobalSize(hBad));
        EXPECT_EQ((uint32_t)KZ_ERROR_INVALID_HANDLE, KzGetLastError());
        EXPECT_EQ(0u, KzGlobalLockCount(hBad));
    }
    EXPECT_EQ(nBlocks, KzGlobalBlockCount());
    EXPECT_EQ(1u, KzGlobalLockCount(hLive));
    KzGlobalFree(hLive);
}

/* A new block never takes the handle of a freed one, even when it gets
   the same storage, so a stale handle cannot free someone else's block. */
TEST(KzGlobal, HandlesAreNotReused)
{
    KZ_HGLOBAL hOld = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 24);
    KzGlobalFree(hOld);
    KZ_HGLOBAL hNew = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 24);
    EXPECT_NE(hOld, hNew);
    EXPECT_EQ(hOld, KzGlobalFree(hOld));
    EXPECT_EQ(24u, KzGlobalSize(hNew));
    KzGlobalFree(hNew);
}

TEST(KzGlobal, EmptyBlockHasItsOwnAddress)
{
    KZ_HGLOBAL h1 = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 0);
    KZ_HGLOBAL h2 = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 0);
    ASSERT_NE(nullptr, h1);
    ASSERT_NE(nullptr, h2);
    EXPECT_EQ(0u, KzGlobalSize(h1));
    void *p1 = KzGlobalLock(h1);
    void *p2 = KzGlobalLock(h2);
    ASSERT_NE(nullptr, p1);
    EXPECT_NE(p1, p2);
    EXPECT_EQ(h1, KzGlobalHandle(p1));
    EXPECT_EQ(h2, KzGlobalHandle(p2));
    KzGlobalFree(h1);
    KzGlobalFree(h2);
}

TEST(KzGlobal, AllocOfMoreThanMemoryFails)
{
    size_t nBefore = KzGlobalBlockCount();
    EXPECT_EQ(nullptr, KzGlobalAlloc(KZ_GMEM_MOVEABLE, SIZE_MAX / 2));
    EXPECT_EQ((uint32_t)KZ_ERROR_NOT_ENOUGH_MEMORY, KzGetLastError());
    EXPECT_EQ(nBefore, KzGlobalBlockCount());
}

TEST(KzGlobal, LastErrorBelongsToTheThread)
{
    SetLastErrorTo(KZ_ERROR_INVALID_HANDLE);
    uint32_t nSeenAtStart = 99, nSeenAfter = 99;
    std::thread other([&] {
        nSeenAtStart = KzGetLastError();
        KZ_HGLOBAL h = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 1);
        KzGlobalUnlock(h);
        nSeenAfter = KzGetLastError();
        KzGlobalFree(h);
    });
    other.join();
    EXPECT_EQ((uint32_t)KZ_ERROR_SUCCESS, nSeenAtStart);
    EXPECT_EQ((uint32_t)KZ_ERROR_NOT_LOCKED, nSeenAfter);
    EXPECT_EQ((uint32_t)KZ_ERROR_INVALID_HANDLE, KzGetLastError());
}

/* Several threads allocating, moving and freeing at once: every handle
   found from a pointer must be the thread's own, and no block may stay. */
TEST(KzGlobal, ConcurrentUseKeepsTheRegistryConsistent)
{
    size_t nBefore = KzGlobalBlockCount();
    const int nThreads = 4, nRounds = 2000;
    std::vector<int> aWrong(nThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; t++) {
        threads.emplace_back([t, &aWrong] {
            for (int i = 0; i < nRounds; i++) {
                KZ_HGLOBAL h = KzGlobalAlloc(KZ_GMEM_MOVEABLE, 8 + i % 32);
                auto *p = static_cast<unsigned char *>(KzGlobalLock(h));
                p[0] = (unsigned char)t;
                if (KzGlobalHandle(p) != h)
                    aWrong[t]++;
                KzGlobalUnlock(h);
                if (KzGlobalReAlloc(h, 100 + i % 50, 0) != h)
                    aWrong[t]++;
                p = static_cast<unsigned char *>(KzGlobalLock(h));
                if (p[0] != (unsigned char)t || KzGlobalHandle(p) != h)
                    aWrong[t]++;
                if (KzGlobalFree(h) != nullptr)
                    aWrong[t]++;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < nThreads; t++)
        EXPECT_EQ(0, aWrong[t]) << "thread " << t;
    EXPECT_EQ(nBefore, KzGlobalBlockCount());
}

/* Hosts link against these names; anything else in the table (such as
   the standard library's template code) would clash with theirs. */
TEST(KzGlobal, ExportsOnlyItsOwnNames)
{
    std::string command = std::string("'") + KZGMEM_NM + "' -D --defined-only '" +
                          KZGMEM_LIBRARY + "'";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe) << command;
    std::set<std::string> names;
    char line[1024];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        char name[1024];
        /* "address type name"; a line with fewer fields names nothing */
        if (sscanf(line, "%*s %*s %1023s", name) == 1)
            names.insert(name);
    }
    ASSERT_EQ(0, pclose(pipe)) << command;
    const std::set<std::string> expected = {
        "KzGlobalAlloc",
        "KzGlobalLock",
        "KzGlobalUnlock",
        "KzGlobalReAlloc",
        "KzGlobalFree",
        "KzGlobalHandle",
        "KzGlobalSize",
        "KzGlobalLockCount",
        "KzGlobalBlockCount",
        "KzGetLastError",
        "KzGlobalSetMoveOnReAlloc",
    };
    EXPECT_EQ(expected, names);
}

} // namespace
