/*
** dm_test.cpp: the driver against the system's own Driver Manager. Loading
** binds each of the 34 slots to the function of that name in the library
** that was loaded, and releasing gives the load and the context back.
*/
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "driver/od_context.h"
#include "kzgmem.h"

namespace {

struct SlotRow {
    const char *pszName;
    size_t offSlot;
};

/* Every slot, one per row of util/odbc_entries.h. */
/* clang-format off */
#define SLOT_ROW(name, params, args) { #name, offsetof(OD_CONTEXT, pfn##name) },
/* clang-format on */
const SlotRow kSlots[] = {KZODB_ODBC_MANDATORY(SLOT_ROW) KZODB_ODBC_OPTIONAL(SLOT_ROW)};

#undef SLOT_ROW

void *SlotValue(const OD_CONTEXT *pCtx, size_t offSlot)
{
    void *pfn;
    // Copied bytewise because the context is packed and the slot may be misaligned for a direct
    // read.
    memcpy(&pfn, reinterpret_cast<const char *>(pCtx) + offSlot, sizeof pfn);
    return pfn;
}

TEST(SystemDriverManager, LoadBindsEverySlotAndReleaseUnloads)
{
    ASSERT_EQ(sizeof kSlots / sizeof kSlots[0], 34u);
    const size_t nBlocksBefore = KzGlobalBlockCount();

    OD_CONTEXT *pCtx = nullptr;
    int lError = 4242;
    ASSERT_EQ(OD_bChargeODBC(&pCtx, &lError), 1)
        << "the system Driver Manager did not load, error " << lError;
    ASSERT_NE(pCtx, nullptr);
    EXPECT_EQ(lError, 4242) << "plError is written only on failure";
    EXPECT_EQ(KzGlobalBlockCount(), nBlocksBefore + 1) << "the context is one block";

    /* The library that was loaded, found again from one of its functions. */
    Dl_info info;
    ASSERT_NE(dladdr(SlotValue(pCtx, offsetof(OD_CONTEXT, pfnSQLConnect)), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    const std::string dmPath = info.dli_fname;
    EXPECT_NE(dmPath.find("libodbc"), std::string::npos) << dmPath;

    void *hDm = dlopen(dmPath.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(hDm, nullptr) << dmPath;
    for (const SlotRow &row : kSlots) {
        void *pfn = SlotValue(pCtx, row.offSlot);
        EXPECT_NE(pfn, nullptr) << row.pszName;
        EXPECT_EQ(pfn, dlsym(hDm, row.pszName)) << row.pszName;
    }
    dlclose(hDm);

    /* Copies: the packed fields may be misaligned for a reference. */
    const SQLRETURN nLastRet = pCtx->nLastRet;
    const SQLHENV hEnv = pCtx->hEnv;
    EXPECT_EQ(nLastRet, 0);
    EXPECT_EQ(hEnv, nullptr);
    EXPECT_EQ(OD_GetEnv(pCtx), nullptr);

    ASSERT_EQ(OD_bDechargeODBC(&pCtx), 1);
    EXPECT_EQ(pCtx, nullptr);
    EXPECT_EQ(KzGlobalBlockCount(), nBlocksBefore);
    EXPECT_EQ(dlopen(dmPath.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr)
        << "the Driver Manager is still loaded after its only context was released";
    EXPECT_EQ(OD_bDechargeODBC(&pCtx), 0);
}

} // namespace
