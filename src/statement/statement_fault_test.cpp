/*
** statement_fault_test.cpp: the statement exports when memory fails. The
** program's allocation-fault countdown (tests/common/blockfault.h) stands
** between the library and the block service, and its link wraps malloc, so
** that the n-th block operation or the placeholder list can be made to
** fail. Each failure is tried in turn, as long as the operation still gets
** that far.
*/
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/blockfault.h"
#include "common/fake_context.h"
#include "common/memo_util.h"
#include "util/od_exports.h"
#include "memo/kzms.h"
#include "connection/stmtrec.h"

namespace {

using kztest::OP_ALLOC;
using kztest::OP_COUNT;
using kztest::OP_LOCK;
using kztest::OP_REALLOC;

bool g_bFailListAlloc = false;
void *g_pListAllocCaller = nullptr; /* return address of the failed one */
size_t g_cbFailMalloc = 0;          /* the next allocation of this size fails */

} // namespace

/* The link wraps malloc (-Wl,--wrap=malloc); only the placeholder list's
   allocation is ever made to fail. The failed call's return address is
   kept: a seam that tells the library's allocations by their caller needs
   the library to be the caller. */
#ifdef _WIN32
#define FAULT_WRAP_API
#else
/* Seen by the link's shared libraries too (their malloc is not wrapped,
   but the linker asks that the name it would bind them to be exported). */
#define FAULT_WRAP_API __attribute__((visibility("default")))
#endif
extern "C" void *__real_malloc(size_t size);
extern "C" FAULT_WRAP_API void *__wrap_malloc(size_t size)
{
    if (g_cbFailMalloc != 0 && size == g_cbFailMalloc) {
        g_cbFailMalloc = 0;
        return nullptr;
    }
    if (g_bFailListAlloc && size == sizeof(KZMS)) {
        g_bFailListAlloc = false;
        g_pListAllocCaller = __builtin_return_address(0);
        return nullptr;
    }
    return __real_malloc(size);
}

namespace {

using ::testing::ElementsAre;

class StatementFaultTest : public kztest::ConnectedTest {
protected:
    void SetUp() override
    {
        kztest::Reset();
        ConnectedTest::SetUp();
    }

    void TearDown() override
    {
        kztest::Reset();
        ConnectedTest::TearDown();
    }

    /* A statement on a row whose one text column holds value. */
    SQLHSTMT OpenValue(const std::string &value, bool bNoTotal)
    {
        return ConnectedTest::OpenValue(SQL_VARCHAR, value, bNoTotal);
    }
};

/* Every allocation, growth and lock of the block fails once in turn: the
   export gives SQL_ERROR and no handle, and no block is left behind;
   except a growth or lock after the read of the last part, which finds
   the value read whole: that block is handed over with SQL_SUCCESS. The
   binary reads, and the character reads of the PostgreSQL driver, alike. */
TEST_F(StatementFaultTest, LongDataReleasesTheBlockWhenMemoryFails)
{
    const std::string value(10000, 'v');
    const char *const opNames[] = {"allocation", "growth", "lock"};
    for (int nRead = 0; nRead < 4; nRead++) {
        const int bNoTotal = nRead % 2;
        const char *const driver = nRead < 2 ? "fakedrv.so" : "psqlodbca.so";
        ReconnectToDriver(driver);
        for (int op = 0; op < OP_COUNT; op++) {
            int nTried = 0;
            for (int n = 1;; n++) {
                SCOPED_TRACE(std::string(driver) + (bNoTotal ? ", no total, " : ", total, ") +
                             opNames[op] + " " + std::to_string(n));
                SQLHSTMT hstmt = OpenValue(value, bNoTotal != 0);
                const long nBlocks = kztest::LiveBlockCount();
                kztest::Reset();
                kztest::FailAt(kztest::BlockOp(op), n);
                OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(1);
                SQLRETURN rc = OD_GetLongData(m_pCtx, hstmt, 1, &hMemo);
                const bool bFired = kztest::Fired();
                kztest::Reset();
                if (!bFired) {
                    /* The operation no longer gets this far: it succeeds. */
                    EXPECT_EQ(rc, SQL_SUCCESS);
                    kztest::MemoBlock m = kztest::TakeMemo(hMemo);
                    EXPECT_TRUE(m.data == value);
                    break;
                }
                nTried++;
                /* Without a total, 10000 bytes come in two full steps and a
                   last part: growths 1 and 2 are made before the end, and
                   lock 4 would serve the read that finds the end. */
                if ((op == OP_REALLOC && n > 2) || (bNoTotal && op == OP_LOCK && n == 4)) {
                    EXPECT_EQ(rc, SQL_SUCCESS);
                    kztest::MemoBlock m = kztest::TakeMemo(hMemo);
                    EXPECT_TRUE(m.data == value);
                    EXPECT_EQ(kztest::LiveBlockCount(), nBlocks);
                    continue;
                }
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(hMemo, nullptr);
                EXPECT_EQ(kztest::LiveBlockCount(), nBlocks);
                ASSERT_LT(n, 20) << "the failures do not end";
            }
            /* Growth happens only without a total. */
            EXPECT_EQ(nTried > 0, op != OP_REALLOC || bNoTotal) << opNames[op];
        }
    }
}

/* A long value without a total grows its block step by step; the room
   behind it grows by half at a time, so a 1 MiB value takes a few dozen
   reallocations, not one per 4096-byte step, and the block the host gets
   still ends one step past the last read. */
TEST_F(StatementFaultTest, LongValueWithoutTotalGrowsItsRoomByHalf)
{
    const std::string value(1 << 20, 'w');
    SQLHSTMT hstmt = OpenValue(value, true);
    kztest::Reset();
    OD_HMEMO hMemo = nullptr;
    EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS);
    const int nGrowths = kztest::Count(OP_REALLOC);
    kztest::MemoBlock m = kztest::TakeMemo(hMemo);
    EXPECT_TRUE(m.data == value);
    EXPECT_LT(nGrowths, 40);
    /* 256 full steps and the read that finds the end, each followed by a
       growth of one step, after the first step the block started with;
       the text is read as binary, so no byte for a terminator. */
    EXPECT_EQ(m.cbBlock, 74u + 258u * 4096u);
}

TEST_F(StatementFaultTest, NoPlaceholderListMeansNothingRuns)
{
    const std::string memo = "data";
    kztest::MemoParams params({&memo});
    char szSql[] = "INSERT INTO T VALUES ({KZMemoBinaire('m')})";
    m_pCtx->nLastRet = 77;
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    g_bFailListAlloc = true;
    EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, params.Get()), SQL_ERROR);
    EXPECT_FALSE(g_bFailListAlloc) << "the list was not asked for";
    g_bFailListAlloc = false;
    /* The statement was handed back before; it is neither run nor freed. */
    EXPECT_EQ(hstmt, FakeDM_Handle("stmt1"));
    EXPECT_EQ(FakeDM_LiveCount("stmt"), 1);
    EXPECT_STREQ(szSql, "INSERT INTO T VALUES ({KZMemoBinaire('m')})");
    EXPECT_EQ(int(m_pCtx->nLastRet), 77);
    EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocStmt(dbc1, &)"));
}

/* The host asks for a list itself and the allocation fails: null, and the
   allocator was called from inside the export, not jumped to from it (the
   return address lies a few bytes into the export's body, the core behind
   the traced name, not in this test). */
TEST(KzmsAllocFault, HostsListAllocationIsMadeByTheExport)
{
    g_pListAllocCaller = nullptr;
    g_bFailListAlloc = true;
    EXPECT_EQ(OD_KZMS_Alloc(), nullptr);
    EXPECT_FALSE(g_bFailListAlloc) << "the list was not asked for";
    g_bFailListAlloc = false;
    uintptr_t uExport = reinterpret_cast<uintptr_t>(&OD_KZMS_Alloc_Core);
    uintptr_t uCaller = reinterpret_cast<uintptr_t>(g_pListAllocCaller);
    EXPECT_GT(uCaller, uExport);
    EXPECT_LT(uCaller, uExport + 256) << "the allocator returns past the export";

    /* The seam let go: the next list is whole, empty and freeable. */
    KZMS *pList = OD_KZMS_Alloc();
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(OD_KZMS_GetMemoInfo(pList, 0, nullptr, 0, nullptr), 0);
    OD_KZMS_Free(pList);
}

/* A statement whose record cannot be made is refused before anything runs
   on it, on both exports: the handle is the host's to drop, and the reason
   is a record of the library's own. The table grows in steps of 8. */
TEST_F(StatementFaultTest, StatementWithoutItsRecordIsRefusedBeforeItRuns)
{
    for (int bLock = 0; bLock < 2; bLock++) {
        SCOPED_TRACE(bLock ? "OD_ExecDirectLock" : "OD_ExecDirect");
        std::vector<SQLHSTMT> kept;
        for (int i = 0; i < 8; i++) {
            char szSql[] = "SELECT 1";
            SQLHSTMT h = SQL_NULL_HSTMT;
            ASSERT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &h, szSql, nullptr), SQL_SUCCESS);
            kept.push_back(h);
        }
        FakeDM_ClearCalls();
        g_cbFailMalloc = 16 * sizeof(OD_STMTREC);
        char szSql[] = "SELECT A FROM T";
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        SQLRETURN rc = bLock ? OD_ExecDirectLock(m_pCtx, m_hdbc, &hstmt, szSql, 0)
                             : OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, nullptr);
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(g_cbFailMalloc, 0u);
        EXPECT_EQ(LastRet(), SQL_ERROR);
        ASSERT_NE(hstmt, nullptr);
        EXPECT_THAT(FakeCalls(), ElementsAre("SQLAllocStmt(dbc1, &)"));
        char szState[6], szMsg[512];
        EXPECT_EQ(OD_bInfoGene(m_pCtx, m_hdbc, hstmt, szState, szMsg), 1);
        EXPECT_STREQ(szState, "HY001");
        EXPECT_STREQ(szMsg, "[kz553odb] No memory for the record of the statement");
        /* The records kept before are still there. */
        for (SQLHSTMT h : kept)
            EXPECT_EQ(OD_StmtConnection(m_pCtx, h), m_hdbc);
        EXPECT_EQ(OD_LibRequete(m_pCtx, hstmt), SQL_SUCCESS);
        for (SQLHSTMT h : kept)
            EXPECT_EQ(OD_LibRequete(m_pCtx, h), SQL_SUCCESS);
        EXPECT_EQ(FakeDM_LiveCount("stmt"), 0);
    }
}

} // namespace
