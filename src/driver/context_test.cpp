/*
** context_test.cpp: loading the Driver Manager into a driver context and
** releasing it, against the scripted Driver Manager.
**
** tests.cmake builds this file once per Driver Manager the loader can
** meet: the full one (CONTEXT_TEST_FULL), one without the optional entry
** points (CONTEXT_TEST_NOBIND), one without SQLProcedures
** (CONTEXT_TEST_NOPROC), and none at all (CONTEXT_TEST_NODM), each test
** program seeing only its own on the library search path.
*/
#include <errno.h>
#ifndef _WIN32
#include <dlfcn.h>
#endif
#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/od_context.h"
#include "kz553odb.h"
#ifndef _WIN32
#include "kzgmem.h"
#endif
#ifndef CONTEXT_TEST_NODM
#include "fakedm/fakedm_util.h"
#endif

namespace {

/* Blocks alive in the process, where the block service can tell. */
[[maybe_unused]] long BlockCount()
{
#ifndef _WIN32
    return (long)KzGlobalBlockCount();
#else
    return -1;
#endif
}

/* The system's load error for a library found nowhere. */
[[maybe_unused]] constexpr int kNoLibraryError =
#ifndef _WIN32
    ENOENT;
#else
    ERROR_MOD_NOT_FOUND;
#endif

/* A value the loader must overwrite. */
char s_chNotWritten;
OD_CONTEXT *const NOT_WRITTEN = reinterpret_cast<OD_CONTEXT *>(&s_chNotWritten);

#if defined(CONTEXT_TEST_FULL) || defined(CONTEXT_TEST_NOBIND)

/* Calls an entry point with every argument zero or null: enough for the
   scripted Driver Manager to log the call under its own name. */
template <typename R, typename... A>
void CallWithZeros(R(SQL_API *pfn)(A...))
{
    pfn(A()...);
}

struct Slot {
    const char *pszName;
    void (*pfnCall)(OD_CONTEXT *);
    bool (*pfnBound)(const OD_CONTEXT *);
};

/* clang-format off */
#define SLOT(name)                                                \
    {                                                             \
        #name,                                                    \
        [](OD_CONTEXT *c) { CallWithZeros(c->pfn##name); },       \
        [](const OD_CONTEXT *c) { return c->pfn##name != nullptr; } \
    }
/* clang-format on */

#define SLOT_ROW(name, params, args) SLOT(name),
const Slot s_aMandatory[] = {KZODB_ODBC_MANDATORY(SLOT_ROW)};
const Slot s_aOptional[] = {KZODB_ODBC_OPTIONAL(SLOT_ROW)};
#undef SLOT_ROW

#undef SLOT

/* Each slot, called, reaches the entry point of its own name. */
void ExpectSlotsReachTheirEntryPoints(OD_CONTEXT *pCtx, const Slot *pSlots, size_t nSlots)
{
    for (size_t i = 0; i < nSlots; i++) {
        SCOPED_TRACE(pSlots[i].pszName);
        ASSERT_TRUE(pSlots[i].pfnBound(pCtx));
        FakeDM_ClearCalls();
        pSlots[i].pfnCall(pCtx);
        ASSERT_EQ(FakeDM_CallCount(), 1);
        EXPECT_EQ(FakeLastCall().rfind(std::string(pSlots[i].pszName) + "(", 0), 0u)
            << FakeLastCall();
    }
}

#endif

#ifdef CONTEXT_TEST_FULL

class ContextTest : public FakeDmTest {};

TEST_F(ContextTest, LoadingBindsEverySlotToTheEntryPointOfItsName)
{
    OD_CONTEXT *pCtx = NOT_WRITTEN;
    int lError = 0;
    ASSERT_EQ(OD_bChargeODBC(&pCtx, &lError), 1);
    ASSERT_NE(pCtx, nullptr);
    ASSERT_NE(pCtx, NOT_WRITTEN);
    ASSERT_EQ(sizeof s_aMandatory / sizeof s_aMandatory[0], (size_t)OD_MANDATORY_ENTRIES);
    ExpectSlotsReachTheirEntryPoints(pCtx, s_aMandatory, OD_MANDATORY_ENTRIES);
    ExpectSlotsReachTheirEntryPoints(pCtx, s_aOptional, 2);
    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 1);
}

TEST_F(ContextTest, AFreshContextHoldsOnlyItsBindings)
{
    OD_CONTEXT *pCtx = NOT_WRITTEN;
    int lError = 12345;
    ASSERT_EQ(OD_bChargeODBC(&pCtx, &lError), 1);
    EXPECT_EQ(lError, 12345);         /* written only on failure */
    EXPECT_EQ(FakeDM_CallCount(), 0); /* loading calls nothing */
    /* Copied out first: the record is packed, its fields unaligned. */
    const PLAT_MODULE hLibOdbc = pCtx->hLibOdbc;
    const SQLRETURN nLastRet = pCtx->nLastRet;
    const SQLHENV hEnv = pCtx->hEnv;
    const short nServerKind = pCtx->nServerKind;
    const int bOldDateFormat = pCtx->bOldDateFormat;
    EXPECT_NE(hLibOdbc, nullptr);
    EXPECT_EQ(nLastRet, 0);
    EXPECT_EQ(hEnv, nullptr);
    EXPECT_EQ(OD_GetEnv(pCtx), nullptr);
    EXPECT_STREQ(pCtx->szDriverName, "");
    EXPECT_EQ(nServerKind, 0);
    EXPECT_EQ(bOldDateFormat, 0);
    /* The optional bindings reused the first row of the binding table. */
    EXPECT_STREQ(pCtx->aEntry[0].pszName, "SQLDrivers");
    EXPECT_STREQ(pCtx->aEntry[1].pszName, "SQLDriverConnect");
    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 1);
    EXPECT_EQ(FakeDM_CallCount(), 0); /* no environment, nothing to free */
}

TEST_F(ContextTest, UnloadingFreesTheEnvironmentAndReleasesTheContextOnce)
{
    const long nBlocks = BlockCount();
    OD_CONTEXT *pCtx = nullptr;
    int lError = 0;
    ASSERT_EQ(OD_bChargeODBC(&pCtx, &lError), 1);
    SQLHENV hEnv = SQL_NULL_HENV;
    ASSERT_EQ(pCtx->pfnSQLAllocEnv(&hEnv), SQL_SUCCESS);
    pCtx->hEnv = hEnv;
    EXPECT_EQ(OD_GetEnv(pCtx), hEnv);
    FakeDM_ClearCalls();

    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 1);
    EXPECT_EQ(pCtx, nullptr);
    EXPECT_EQ(FakeCalls(), std::vector<std::string>{"SQLFreeEnv(env1)"});
    EXPECT_EQ(FakeDM_LiveCount("env"), 0);
    if (nBlocks >= 0) {
        EXPECT_EQ(BlockCount(), nBlocks);
    }

    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 0); /* the same variable again */
    EXPECT_EQ(pCtx, nullptr);
    EXPECT_EQ(FakeDM_CallCount(), 1);
}

TEST_F(ContextTest, AFailingSQLFreeEnvDoesNotStopTheUnloading)
{
    const long nBlocks = BlockCount();
    OD_CONTEXT *pCtx = nullptr;
    int lError = 0;
    ASSERT_EQ(OD_bChargeODBC(&pCtx, &lError), 1);
    SQLHENV hEnv = SQL_NULL_HENV;
    SQLHDBC hdbc = SQL_NULL_HDBC;
    pCtx->pfnSQLAllocEnv(&hEnv);
    pCtx->hEnv = hEnv;
    ASSERT_EQ(pCtx->pfnSQLAllocConnect(hEnv, &hdbc), SQL_SUCCESS); /* left allocated */

    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 1);
    EXPECT_EQ(pCtx, nullptr);
    EXPECT_EQ(FakeLastCall(), "SQLFreeEnv(env1)");
    EXPECT_EQ(FakeDM_LiveCount("env"), 1); /* refused: a connection remains */
    if (nBlocks >= 0) {
        EXPECT_EQ(BlockCount(), nBlocks);
    }
}

TEST_F(ContextTest, TwoLoadsGiveTwoIndependentContexts)
{
    OD_CONTEXT *pCtx1 = nullptr, *pCtx2 = nullptr;
    int lError = 0;
    ASSERT_EQ(OD_bChargeODBC(&pCtx1, &lError), 1);
    ASSERT_EQ(OD_bChargeODBC(&pCtx2, &lError), 1);
    ASSERT_NE(pCtx1, pCtx2);
    SQLHENV hEnv1 = SQL_NULL_HENV, hEnv2 = SQL_NULL_HENV;
    pCtx1->pfnSQLAllocEnv(&hEnv1);
    pCtx1->hEnv = hEnv1;
    pCtx2->pfnSQLAllocEnv(&hEnv2);
    pCtx2->hEnv = hEnv2;
    EXPECT_EQ(OD_GetEnv(pCtx1), FakeDM_Handle("env1"));
    EXPECT_EQ(OD_GetEnv(pCtx2), FakeDM_Handle("env2"));

    /* Releasing the first leaves the second loaded and working. */
    EXPECT_EQ(OD_bDechargeODBC(&pCtx1), 1);
    EXPECT_EQ(OD_GetEnv(pCtx2), hEnv2);
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(pCtx2->pfnSQLAllocConnect(hEnv2, &hdbc), SQL_SUCCESS);
    EXPECT_EQ(pCtx2->pfnSQLFreeConnect(hdbc), SQL_SUCCESS);
    EXPECT_EQ(OD_bDechargeODBC(&pCtx2), 1);
    EXPECT_EQ(FakeCallsOf("SQLFreeEnv"),
              (std::vector<std::string>{"SQLFreeEnv(env1)", "SQLFreeEnv(env2)"}));
}

TEST(ModuleEntry, RegistrationAnswersOneInAnyOrder)
{
    /* The first calls of this process: exit before any init. */
    EXPECT_EQ(KZ4ExitInstance(), 1);
    EXPECT_EQ(KZ4InitInstance(0, nullptr), 1);
    EXPECT_EQ(KZ4ExitInstance(), 1);
}

#endif /* CONTEXT_TEST_FULL */

#ifdef CONTEXT_TEST_NOBIND

TEST(ContextWithoutOptionalEntryPoints, LoadsWithEveryOptionalSlotNull)
{
    FakeDM_Reset();
    OD_CONTEXT *pCtx = NOT_WRITTEN;
    int lError = 12345;
    ASSERT_EQ(OD_bChargeODBC(&pCtx, &lError), 1);
    EXPECT_EQ(lError, 12345);
    EXPECT_EQ(pCtx->pfnSQLBindParameter, nullptr);
    EXPECT_EQ(pCtx->pfnSQLSetPos, nullptr);
    EXPECT_EQ(pCtx->pfnSQLDrivers, nullptr);
    ExpectSlotsReachTheirEntryPoints(pCtx, s_aMandatory, OD_MANDATORY_ENTRIES);
    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 1);
    EXPECT_EQ(pCtx, nullptr);
}

#endif /* CONTEXT_TEST_NOBIND */

#ifdef CONTEXT_TEST_NOPROC

#ifndef _WIN32
/* The order in which the refused load gives back the Driver Manager and
   the context: the library's calls of dlclose and of the block service's
   free come to these definitions of the program first. */
std::vector<std::string> g_releases;
bool g_bWatchReleases = false;
#endif

TEST(ContextWithoutSQLProcedures, IsRefusedAndLeavesNothingBehind)
{
#ifndef _WIN32
    g_releases.clear();
    g_bWatchReleases = true;
#endif
    FakeDM_Reset();
    const long nBlocks = BlockCount();
    OD_CONTEXT *pCtx = NOT_WRITTEN;
    int lError = 0;
    EXPECT_EQ(OD_bChargeODBC(&pCtx, &lError), 0);
    EXPECT_EQ(pCtx, nullptr);
    EXPECT_EQ(lError, -1);
    EXPECT_EQ(FakeDM_CallCount(), 0);
    if (nBlocks >= 0) {
        EXPECT_EQ(BlockCount(), nBlocks); /* the context was released */
    }
#ifndef _WIN32
    g_bWatchReleases = false;
    /* The Driver Manager goes first, then the context that held it. */
    EXPECT_EQ(g_releases, (std::vector<std::string>{"Driver Manager", "context"}));
#endif
}

#endif /* CONTEXT_TEST_NOPROC */

#ifdef CONTEXT_TEST_NODM

TEST(ContextWithoutDriverManager, IsRefusedWithTheLoadErrorAndAllocatesNothing)
{
    const long nBlocks = BlockCount();
    OD_CONTEXT *pCtx = NOT_WRITTEN;
    int lError = 0;
    EXPECT_EQ(OD_bChargeODBC(&pCtx, &lError), 0);
    EXPECT_EQ(pCtx, nullptr);
    EXPECT_EQ(lError, kNoLibraryError);
    EXPECT_EQ(BlockCount(), nBlocks);
    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 0);
}

#endif /* CONTEXT_TEST_NODM */

} // namespace

#if defined(CONTEXT_TEST_NOPROC) && !defined(_WIN32)
extern "C" int dlclose(void *hModule)
{
    using Fn = int (*)(void *);
    static Fn s_pfnReal = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "dlclose"));
    if (g_bWatchReleases)
        g_releases.push_back("Driver Manager");
    return s_pfnReal(hModule);
}

extern "C" KZ_HGLOBAL KzGlobalFree(KZ_HGLOBAL hMem)
{
    using Fn = KZ_HGLOBAL (*)(KZ_HGLOBAL);
    static Fn s_pfnReal = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "KzGlobalFree"));
    if (g_bWatchReleases)
        g_releases.push_back("context");
    return s_pfnReal(hMem);
}
#endif
