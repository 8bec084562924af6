/*
** memblock_test.cpp: the MemAlloc and Handle families over the global
** memory service: sizes and zero fill, growth and its failure, what
** MemFree does with blocks locked twice and with pointers that are no
** blocks, and the handle wrappers' results.
*/
#include <string.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>

#include <gtest/gtest.h>

#include "driver/memblock.h"
#include "kzgmem.h"

namespace {

/* Fresh memory from the system is often zero already, which would hide a
   missing zero fill; glibc can fill every new allocation with a pattern. */
void DirtyNewAllocations()
{
#if defined(__GLIBC__)
    mallopt(M_PERTURB, 0x5A);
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
    size_t nBefore = KzGlobalBlockCount();
    void *p = MemAlloc(0);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(16u, SizeOf(p));
    EXPECT_TRUE(AllZero(p, 0, 16));
    EXPECT_EQ(1u, KzGlobalLockCount(Plat_GlobalHandle(p)));
    EXPECT_EQ(1, MemFree(p));
    EXPECT_EQ(nBefore, KzGlobalBlockCount());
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
        size_t nBefore = KzGlobalBlockCount();
        void *p = MemAlloc(c.cbAsked);
        if (!c.bGranted) {
            EXPECT_EQ(nullptr, p);
            EXPECT_EQ(nBefore, KzGlobalBlockCount());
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
    EXPECT_EQ(1u, KzGlobalLockCount(Plat_GlobalHandle(q)));
    EXPECT_EQ(1, MemFree(q));
}

/* A text list grows row by row past 64 KiB; every row must survive. */
TEST(MemReAlloc, GrowsPastSixtyFourKilobytesRowByRow)
{
    const std::string row = "TABLE_NAME\tTABLE\r\n"; /* 18 bytes */
    char *pList = static_cast<char *>(MemAlloc(1));
    size_t cchList = 0;
    for (int i = 0; i < 5000; i++) {
        char *pGrown = static_cast<char *>(
            MemReAlloc(pList, (uint32_t)(cchList + row.size() + 1)));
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
   as before, with its content. */
TEST(MemReAlloc, FailureLeavesTheBlockLockedAndIntact)
{
    char *p = static_cast<char *>(MemAlloc(16));
    strcpy(p, "kept");
    PLAT_HGLOBAL h = Plat_GlobalHandle(p);
    ASSERT_EQ(p, Plat_GlobalLock(h));

    EXPECT_EQ(nullptr, MemReAlloc(p, 100));
    EXPECT_EQ(h, Plat_GlobalHandle(p));
    EXPECT_EQ(2u, KzGlobalLockCount(h));
    EXPECT_EQ(16u, Plat_GlobalSize(h));
    EXPECT_STREQ("kept", p);

    EXPECT_EQ(0, MemFree(p));
    EXPECT_EQ(1, MemFree(p));
}

TEST(MemReAlloc, PointerThatIsNoBlockIsRefused)
{
    char onStack[16] = {};
    size_t nBefore = KzGlobalBlockCount();
    EXPECT_EQ(nullptr, MemReAlloc(onStack, 20));
    EXPECT_EQ(nBefore, KzGlobalBlockCount());
}

TEST(MemFree, NullReturnsZeroSilently)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, MemFree(nullptr));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST(MemFree, BlockLockedTwiceIsKeptLockedOnce)
{
    void *p = MemAlloc(32);
    PLAT_HGLOBAL h = Plat_GlobalHandle(p);
    Plat_GlobalLock(h);
    size_t nBlocks = KzGlobalBlockCount();

    testing::internal::CaptureStderr();
    EXPECT_EQ(0, MemFree(p));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(nBlocks, KzGlobalBlockCount());
    EXPECT_EQ(1u, KzGlobalLockCount(h));

    EXPECT_EQ(1, MemFree(p));
    EXPECT_EQ(nBlocks - 1, KzGlobalBlockCount());
}

/* Not a block: nothing freed, and the one message of the library. */
TEST(MemFree, PointerThatIsNoBlockShowsTheMessage)
{
    char onStack[16] = {};
    char *pBlock = static_cast<char *>(MemAlloc(16));
    void *pFreed = MemAlloc(16);
    ASSERT_EQ(1, MemFree(pFreed));

    void *apNot[] = {onStack, pBlock + 1, pFreed};
    for (void *pNot : apNot) {
        SCOPED_TRACE(pNot);
        size_t nBlocks = KzGlobalBlockCount();
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, MemFree(pNot));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ("Erreur: Erreur GlobalHandle 6\n", err);
        EXPECT_EQ(nBlocks, KzGlobalBlockCount());
    }
    EXPECT_EQ(1u, KzGlobalLockCount(Plat_GlobalHandle(pBlock)));
    EXPECT_EQ(1, MemFree(pBlock));
}

TEST(HandleAlloc, BlockOfTheExactSizeNotLocked)
{
    PLAT_HGLOBAL h = HandleAlloc(70000);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(70000u, Plat_GlobalSize(h));
    EXPECT_EQ(0u, KzGlobalLockCount(h));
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
    EXPECT_EQ(2u, KzGlobalLockCount(h3));
    Plat_GlobalFree(h3);
}

} // namespace
