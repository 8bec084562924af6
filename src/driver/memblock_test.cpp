/*
** memblock_test.cpp: the MemAlloc and Handle families over the global
** memory service: sizes and zero fill, growth and its failure, what
** MemFree does with blocks locked twice and with pointers that are no
** blocks, and the handle wrappers' results.
**
** Lock counts come from the system (tests/common/test_platform.h); on
** Windows the live block count and the message box come from the program's
** import hooks (tests/common/service_hooks.h), so no real box is shown.
*/
#include <string.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>

#include <gtest/gtest.h>

#include "common/blockfault.h"
#include "common/service_hooks.h"
#include "common/test_platform.h"
#include "driver/memblock.h"

namespace {

/* Fresh memory from the system is often zero already, which would hide a
   missing zero fill; glibc can fill every new allocation with a pattern. */
void DirtyNewAllocations()
{
#if defined(__GLIBC__)
    mallopt(M_PERTURB, 0x5A);
#elif defined(_WIN32)
    /* The system's heap hands a freed block's memory to the next block of
       its size: leave a dirty one of each size the tests ask for. */
    const SIZE_T kSizes[] = {16, 24, 65520};
    for (SIZE_T cb : kSizes) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, cb);
        if (h == nullptr)
            continue;
        memset(GlobalLock(h), 0x5A, cb);
        GlobalUnlock(h);
        GlobalFree(h);
    }
#endif
}

uint32_t SizeOf(const void *p)
{
    return Plat_GlobalSize(Plat_GlobalHandle(p));
}

bool AllZero(const void *p, size_t from, size_t to)
{
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = from; i < to; i++)
        if (b[i] != 0)
            return false;
    return true;
}

TEST(MemAlloc, ZeroBytesGiveSixteenZeroedLockedBytes)
{
    DirtyNewAllocations();
    long nBefore = kztest::LiveBlockCount();
    void *p = MemAlloc(0);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(16u, SizeOf(p));
    EXPECT_TRUE(AllZero(p, 0, 16));
    EXPECT_EQ(1u, kztest::BlockLockCount(Plat_GlobalHandle(p)));
    EXPECT_EQ(1, MemFree(p));
    EXPECT_EQ(nBefore, kztest::LiveBlockCount());
}

TEST(MemAlloc, SizeLimit)
{
    DirtyNewAllocations();
    struct Case {
        uint32_t cbAsked;
        bool bGranted;
    } cases[] = {
        {15, true}, {65520, true}, {65521, false}, {65535, false}, {UINT32_MAX, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cbAsked);
        long nBefore = kztest::LiveBlockCount();
        void *p = MemAlloc(c.cbAsked);
        if (!c.bGranted) {
            EXPECT_EQ(nullptr, p);
            EXPECT_EQ(nBefore, kztest::LiveBlockCount());
            continue;
        }
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.cbAsked < 16 ? 16u : c.cbAsked, SizeOf(p));
        EXPECT_TRUE(AllZero(p, 0, SizeOf(p)));
        EXPECT_EQ(1, MemFree(p));
    }
}

TEST(MemReAlloc, GrowsByFourMoreBytesZeroFilled)
{
    DirtyNewAllocations();
    auto *p = static_cast<unsigned char *>(MemAlloc(16));
    memset(p, 0x5A, 16);
    auto *q = static_cast<unsigned char *>(MemReAlloc(p, 20));
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(24u, SizeOf(q));
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(0x5A, q[i]) << "byte " << i;
    EXPECT_TRUE(AllZero(q, 16, 24));
    EXPECT_EQ(1u, kztest::BlockLockCount(Plat_GlobalHandle(q)));
    EXPECT_EQ(1, MemFree(q));
}

/* A text list grows row by row past 64 KiB; every row must survive. */
TEST(MemReAlloc, GrowsPastSixtyFourKilobytesRowByRow)
{
    const std::string row = "TABLE_NAME\tTABLE\r\n"; /* 18 bytes */
    char *pList = static_cast<char *>(MemAlloc(1));
    size_t cchList = 0;
    for (int i = 0; i < 5000; i++) {
        char *pGrown =
            static_cast<char *>(MemReAlloc(pList, (uint32_t)(cchList + row.size() + 1)));
        ASSERT_NE(nullptr, pGrown) << "row " << i;
        pList = pGrown;
        memcpy(pList + cchList, row.c_str(), row.size() + 1);
        cchList += row.size();
    }
    ASSERT_GT(cchList, 65535u);
    EXPECT_EQ(cchList + 1 + 4, SizeOf(pList));
    EXPECT_EQ(cchList, strlen(pList));
    for (size_t off = 0; off < cchList; off += row.size())
        ASSERT_EQ(0, memcmp(pList + off, row.data(), row.size())) << "at " << off;
    EXPECT_EQ(1, MemFree(pList));
}

/* A block that stays locked after the unlock of MemReAlloc cannot move,
   so growing it fails: the caller's pointer must stay valid and locked
   as before, with its content. Windows may grow a locked block in place
   (Wine does at this size), so there the growth is made to fail. */
TEST(MemReAlloc, FailureLeavesTheBlockLockedAndIntact)
{
    char *p = static_cast<char *>(MemAlloc(16));
    strcpy(p, "kept");
    PLAT_HGLOBAL h = Plat_GlobalHandle(p);
    ASSERT_EQ(p, Plat_GlobalLock(h));

    {
#ifdef _WIN32
        kztest::Scoped fault(kztest::OP_REALLOC, -1);
#endif
        EXPECT_EQ(nullptr, MemReAlloc(p, 100));
    }
    EXPECT_EQ(h, Plat_GlobalHandle(p));
    EXPECT_EQ(2u, kztest::BlockLockCount(h));
    EXPECT_EQ(16u, Plat_GlobalSize(h));
    EXPECT_STREQ("kept", p);

    EXPECT_EQ(0, MemFree(p));
    EXPECT_EQ(1, MemFree(p));
}

/* Fails the block service's calls of one kind, a given number of times
   (or all of them, for -1), from the next one on. */
using ServiceFault = kztest::Scoped;

/* A block whose lock fails would be unreachable: it must not stay behind. */
TEST(MemAlloc, FailedLockReleasesTheBlock)
{
    long nBefore = kztest::LiveBlockCount();
    {
        ServiceFault fault(kztest::OP_LOCK, 1);
        EXPECT_EQ(nullptr, MemAlloc(64));
    }
    EXPECT_EQ(nBefore, kztest::LiveBlockCount());
}

/* A failed growth leaves the caller's block as it was: same pointer, same
   content, locked once. */
TEST(MemReAlloc, FailedGrowthKeepsTheBlockLocked)
{
    char *p = static_cast<char *>(MemAlloc(16));
    strcpy(p, "kept");
    long nBlocks = kztest::LiveBlockCount();
    {
        ServiceFault fault(kztest::OP_REALLOC, 1);
        void *pGrown = p;
        EXPECT_FALSE(MemGrow(&pGrown, 4000));
        EXPECT_EQ(p, pGrown);
    }
    EXPECT_EQ(nBlocks, kztest::LiveBlockCount());
    EXPECT_EQ(1u, kztest::BlockLockCount(Plat_GlobalHandle(p)));
    EXPECT_STREQ("kept", p);
    EXPECT_EQ(1, MemFree(p));
}

/* A shrink is made where the block lies, even when every reallocation
   would otherwise move it: same pointer, still locked once, its content
   kept, and no lock asked for, so none can fail. One the service refuses
   leaves the block as it was. */
TEST(MemShrink, ShrinksInPlaceOrLeavesTheBlockWhole)
{
    kztest::MovingBlocks moving;
    char *p = static_cast<char *>(MemAlloc(4096));
    ASSERT_NE(nullptr, p);
    strcpy(p, "kept");
    {
        ServiceFault fault(kztest::OP_REALLOC, 1);
        EXPECT_FALSE(MemShrink(p, 100));
    }
    EXPECT_EQ(4096u, SizeOf(p));
    {
        ServiceFault fault(kztest::OP_LOCK, -1);
        EXPECT_TRUE(MemShrink(p, 100));
    }
    EXPECT_EQ(104u, SizeOf(p));
    EXPECT_EQ(1u, kztest::BlockLockCount(Plat_GlobalHandle(p)));
    EXPECT_STREQ("kept", p);
    EXPECT_EQ(1, MemFree(p));
}

/* The grown block refuses its first lock: it is asked again, and the
   growth succeeds with everything the block held. */
TEST(MemReAlloc, GrownBlockRefusingOneLockIsKept)
{
    char *p = static_cast<char *>(MemAlloc(16));
    strcpy(p, "kept");
    long nBlocks = kztest::LiveBlockCount();
    void *pGrown = p;
    {
        ServiceFault fault(kztest::OP_LOCK, 1);
        ASSERT_TRUE(MemGrow(&pGrown, 4000));
    }
    ASSERT_NE(nullptr, pGrown);
    EXPECT_STREQ("kept", static_cast<char *>(pGrown));
    EXPECT_EQ(4004u, SizeOf(pGrown));
    EXPECT_EQ(1u, kztest::BlockLockCount(Plat_GlobalHandle(pGrown)));
    EXPECT_EQ(nBlocks, kztest::LiveBlockCount());
    EXPECT_EQ(1, MemFree(pGrown));
}

/* The grown block refuses every lock. Either it grew where it was, and the
   caller's pointer still holds the text (unlocked, which MemFree and the
   host's release accept), or it moved, and then it is released and the
   caller's pointer nulled: never a pointer to freed memory, never a block
   nobody can reach. */
TEST(MemReAlloc, GrownBlockRefusingEveryLockIsNeverLeftDangling)
{
    for (uint32_t cbGrown : {20u, 4000u, 200000u}) {
        SCOPED_TRACE(cbGrown);
        char *p = static_cast<char *>(MemAlloc(16));
        strcpy(p, "kept");
        long nBlocks = kztest::LiveBlockCount();
        void *pAfter = p;
        {
            ServiceFault fault(kztest::OP_LOCK, -1);
            EXPECT_FALSE(MemGrow(&pAfter, cbGrown));
        }
        if (pAfter == nullptr) {
            EXPECT_EQ(nBlocks - 1, kztest::LiveBlockCount());
            continue;
        }
        EXPECT_EQ(p, pAfter);
        ASSERT_NE(nullptr, Plat_GlobalHandle(p)) << "a pointer that names no block";
        EXPECT_STREQ("kept", p);
        EXPECT_EQ(1, MemFree(p));
        EXPECT_EQ(nBlocks - 1, kztest::LiveBlockCount());
    }
}

TEST(MemReAlloc, PointerThatIsNoBlockIsRefused)
{
    char onStack[16] = {};
    long nBefore = kztest::LiveBlockCount();
    EXPECT_EQ(nullptr, MemReAlloc(onStack, 20));
    EXPECT_EQ(nBefore, kztest::LiveBlockCount());
}

TEST(MemFree, NullReturnsZeroSilently)
{
    kztest::CaptureMessages();
    EXPECT_EQ(0, MemFree(nullptr));
    EXPECT_EQ("", kztest::TakeMessages());
}

TEST(MemFree, BlockLockedTwiceIsKeptLockedOnce)
{
    void *p = MemAlloc(32);
    PLAT_HGLOBAL h = Plat_GlobalHandle(p);
    Plat_GlobalLock(h);
    long nBlocks = kztest::LiveBlockCount();

    kztest::CaptureMessages();
    EXPECT_EQ(0, MemFree(p));
    EXPECT_EQ("", kztest::TakeMessages());
    EXPECT_EQ(nBlocks, kztest::LiveBlockCount());
    EXPECT_EQ(1u, kztest::BlockLockCount(h));

    EXPECT_EQ(1, MemFree(p));
    EXPECT_EQ(nBlocks - 1, kztest::LiveBlockCount());
}

/* Not a block: nothing freed, and the one message of the library. */
TEST(MemFree, PointerThatIsNoBlockShowsTheMessage)
{
    char onStack[16] = {};
    char *pBlock = static_cast<char *>(MemAlloc(16));
#ifndef _WIN32
    void *pFreed = MemAlloc(16);
    ASSERT_EQ(1, MemFree(pFreed));

    void *apNot[] = {onStack, pBlock + 1, pFreed};
#else
    /* No freed block: to Windows its pointer is no longer memory of the
       program, and Wine's GlobalHandle can take it for a fixed block,
       which MemFree would then free a second time. */
    void *apNot[] = {onStack, pBlock + 1};
#endif
    for (void *pNot : apNot) {
        SCOPED_TRACE(pNot);
        long nBlocks = kztest::LiveBlockCount();
#ifdef _WIN32
        /* The code is the system's last error after the failed
           GlobalHandle (ERROR_INVALID_HANDLE under Wine); one left behind
           beforehand would show if the message made its own. */
        SetLastError(1234);
        ASSERT_EQ(nullptr, GlobalHandle(pNot)) << "the system takes it for a block";
        const std::string expected = "Erreur: Erreur GlobalHandle " +
                                     std::to_string(GetLastError()) + "\n";
        SetLastError(1234);
#endif
        kztest::CaptureMessages();
        EXPECT_EQ(0, MemFree(pNot));
        std::string err = kztest::TakeMessages();
#ifndef _WIN32
        EXPECT_EQ("Erreur: Erreur GlobalHandle 6\n", err);
#else
        EXPECT_EQ(expected, err);
#endif
        EXPECT_EQ(nBlocks, kztest::LiveBlockCount());
    }
    EXPECT_EQ(1u, kztest::BlockLockCount(Plat_GlobalHandle(pBlock)));
    EXPECT_EQ(1, MemFree(pBlock));
}

TEST(HandleAlloc, BlockOfTheExactSizeNotLocked)
{
    PLAT_HGLOBAL h = HandleAlloc(70000);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(70000u, Plat_GlobalSize(h));
    EXPECT_EQ(0u, kztest::BlockLockCount(h));
    EXPECT_EQ(nullptr, Plat_GlobalFree(h));
}

TEST(HandleUnlock, OneWhenNoLockRemains)
{
    PLAT_HGLOBAL h = HandleAlloc(8);
    ASSERT_NE(nullptr, HandleLock(h));
    EXPECT_EQ(1, HandleUnlock(h));

    HandleLock(h);
    HandleLock(h);
    EXPECT_EQ(0, HandleUnlock(h));
    EXPECT_EQ(1, HandleUnlock(h));
    EXPECT_EQ(1, HandleUnlock(h)); /* not locked: GlobalUnlock gives zero */
    Plat_GlobalFree(h);
}

/* Memo blocks grow by one chunk at a time, locked or not. */
TEST(HandleReAlloc, KeepsContentWhetherLockedOrNot)
{
    PLAT_HGLOBAL h = HandleAlloc(4);
    memcpy(HandleLock(h), "BI5", 4);
    HandleUnlock(h);

    PLAT_HGLOBAL h2 = HandleReAlloc(h, 4 + 4096);
    ASSERT_NE(nullptr, h2);
    EXPECT_EQ(4u + 4096, Plat_GlobalSize(h2));
    char *p = static_cast<char *>(HandleLock(h2));
    EXPECT_STREQ("BI5", p);

    PLAT_HGLOBAL h3 = HandleReAlloc(h2, 4 + 2 * 4096);
    ASSERT_NE(nullptr, h3);
    p = static_cast<char *>(HandleLock(h3));
    EXPECT_STREQ("BI5", p);
    EXPECT_EQ(2u, kztest::BlockLockCount(h3));
    Plat_GlobalFree(h3);
}

} // namespace
