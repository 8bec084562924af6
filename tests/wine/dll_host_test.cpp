/*
** dll_host_test.cpp: KZ553ODB.DLL as a 32-bit host sees it. The test loads
** the DLL by file name from its own folder, finds every export by its
** undecorated name, and calls some of them through plain pointers with the
** C calling convention, measuring the stack around each call: a callee that
** pops its own arguments (__stdcall) would pass the name checks, since the
** DLL is linked with --kill-at, and still break every C caller.
*/
#include <windows.h>
#include <sql.h>

#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include "dll_export_names.h"

namespace {

/* Calls pfn with nArgs 32-bit arguments pushed the C way and reports how
   far the stack pointer moved over the call itself: -4 * nArgs when the
   arguments are left for the caller (C), 0 when the callee popped them. */
uint32_t CallMeasured(void *pfn, const uint32_t *aArgs, int nArgs, int32_t *pDelta)
{
    uint32_t uResult;
    int32_t lDelta;
    int n = nArgs;
    __asm__ volatile("movl %%esp, %%esi\n\t"
                     "1:\n\t"
                     "testl %%ecx, %%ecx\n\t"
                     "jz 2f\n\t"
                     "pushl -4(%%edi,%%ecx,4)\n\t"
                     "decl %%ecx\n\t"
                     "jmp 1b\n\t"
                     "2:\n\t"
                     "call *%%ebx\n\t"
                     "movl %%esp, %%edx\n\t"
                     "subl %%esi, %%edx\n\t"
                     "movl %%esi, %%esp\n\t"
                     : "=a"(uResult), "=d"(lDelta), "+c"(n)
                     : "b"(pfn), "D"(aArgs)
                     : "esi", "memory", "cc");
    *pDelta = lDelta;
    return uResult;
}

class DllHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hDll = LoadLibraryA("KZ553ODB.DLL");
        ASSERT_NE(m_hDll, nullptr) << "LoadLibraryA error " << GetLastError();
    }
    void TearDown() override
    {
        if (m_hDll != nullptr) {
            EXPECT_TRUE(FreeLibrary(m_hDll));
        }
    }
    void *Proc(const char *pszName)
    {
        return reinterpret_cast<void *>(GetProcAddress(m_hDll, pszName));
    }

    HMODULE m_hDll = nullptr;
};

TEST_F(DllHost, EveryExportResolvesByUndecoratedName)
{
    for (const char *pszName : kDllExportNames)
        EXPECT_NE(Proc(pszName), nullptr) << pszName;
    EXPECT_EQ(Proc("DllMain"), nullptr);
    EXPECT_EQ(Proc("_KZ4InitInstance"), nullptr);
    EXPECT_EQ(Proc("KZ4InitInstance@8"), nullptr);
}

TEST_F(DllHost, RegistrationExportsReturnOneInAnyOrder)
{
    void *pfnExit = Proc("KZ4ExitInstance");
    void *pfnInit = Proc("KZ4InitInstance");
    ASSERT_NE(pfnExit, nullptr);
    ASSERT_NE(pfnInit, nullptr);
    int32_t lDelta;
    EXPECT_EQ((short)CallMeasured(pfnExit, nullptr, 0, &lDelta), 1);
    uint32_t aArgs[2] = {7, 0}; /* a null host record is accepted */
    EXPECT_EQ((short)CallMeasured(pfnInit, aArgs, 2, &lDelta), 1);
    EXPECT_EQ(lDelta, -8) << "KZ4InitInstance popped its own arguments";
    EXPECT_EQ((short)CallMeasured(pfnExit, nullptr, 0, &lDelta), 1);
}

/* Exports that refuse a null context at the door, with their argument
   count and result: nothing is dereferenced, so the call is safe to make
   with every other argument zero. */
struct DoorCase {
    const char *pszName;
    int nArgs;
    int32_t lExpected; /* the low 16 bits for RETCODE and short results */
    bool b16;
};

const DoorCase kDoorCases[] = {
    {"OD_GetEnv", 1, 0, false},
    {"OD_Disconnect", 2, SQL_ERROR, true},
    {"OD_Transaction", 3, SQL_ERROR, true},
    {"OD_bInfoGene", 5, 0, false},
    {"OD_ConnecteODBC", 3, SQL_ERROR, true},
    {"OD_ExecDirect", 5, SQL_ERROR, true},
    {"OD_ExecDirectLock", 5, SQL_ERROR, true},
    {"OD_NumResultCols", 3, SQL_ERROR, true},
    {"OD_DescribeCol", 6, SQL_ERROR, true},
    {"OD_ColAttributes", 4, SQL_ERROR, true},
    {"OD_Fetch", 3, SQL_ERROR, true},
    {"OD_LibRequete", 2, SQL_ERROR, true},
    {"OD_GetData", 5, SQL_ERROR, true},
    {"OD_ValLineComplete", 6, SQL_ERROR, true},
    {"OD_GetLongData", 4, SQL_ERROR, true},
    {"OD_pszListeBase", 2, 0, false},
    {"OD_pszListeTable", 4, 0, false},
    {"OD_GetColonnes", 6, SQL_ERROR, true},
};

TEST_F(DllHost, NullContextIsRefusedWithCallerCleanedStack)
{
    const uint32_t aZero[8] = {};
    for (const DoorCase &c : kDoorCases) {
        void *pfn = Proc(c.pszName);
        if (pfn == nullptr) {
            ADD_FAILURE() << c.pszName << " is not exported";
            continue;
        }
        int32_t lDelta;
        uint32_t u = CallMeasured(pfn, aZero, c.nArgs, &lDelta);
        int32_t lResult = c.b16 ? (int32_t)(int16_t)(u & 0xFFFF) : (int32_t)u;
        EXPECT_EQ(lResult, c.lExpected) << c.pszName;
        EXPECT_EQ(lDelta, -4 * c.nArgs) << c.pszName << " popped its own arguments";
    }
}

TEST_F(DllHost, DechargeOfNullContextChangesNothing)
{
    void *pfn = Proc("OD_bDechargeODBC");
    ASSERT_NE(pfn, nullptr);
    void *pCtx = nullptr;
    uint32_t aArgs[1] = {(uint32_t)(uintptr_t)&pCtx};
    int32_t lDelta;
    EXPECT_EQ(CallMeasured(pfn, aArgs, 1, &lDelta), 0u);
    EXPECT_EQ(lDelta, -4);
    EXPECT_EQ(pCtx, nullptr);
}

/* odbc32.dll is not beside the test and the Windows build's ctest runs with
   WINEDLLOVERRIDES=odbc32=n, so the load fails; the DLL must report the
   system's own error for it. Outside that setting the system may find a
   Driver Manager, and then the context is made and released instead. */
TEST_F(DllHost, ChargeReportsTheSystemLoadError)
{
    void *pfnCharge = Proc("OD_bChargeODBC");
    void *pfnDecharge = Proc("OD_bDechargeODBC");
    ASSERT_NE(pfnCharge, nullptr);
    ASSERT_NE(pfnDecharge, nullptr);

    UINT uPrev = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE hDm = LoadLibraryA("odbc32.dll");
    DWORD dwLoadError = hDm == nullptr ? GetLastError() : 0;
    SetErrorMode(uPrev);

    void *pCtx = reinterpret_cast<void *>(1);
    int32_t lError = 4242;
    uint32_t aArgs[2] = {(uint32_t)(uintptr_t)&pCtx, (uint32_t)(uintptr_t)&lError};
    int32_t lDelta;
    uint32_t uResult = CallMeasured(pfnCharge, aArgs, 2, &lDelta);
    EXPECT_EQ(lDelta, -8);
    if (hDm == nullptr) {
        EXPECT_EQ(uResult, 0u);
        EXPECT_EQ(pCtx, nullptr);
        EXPECT_EQ(lError, (int32_t)dwLoadError);
        EXPECT_EQ(dwLoadError, (DWORD)ERROR_MOD_NOT_FOUND);
    } else {
        FreeLibrary(hDm);
        ASSERT_EQ(uResult, 1u);
        EXPECT_NE(pCtx, nullptr);
        EXPECT_EQ(lError, 4242);
        uint32_t aCtx[1] = {(uint32_t)(uintptr_t)&pCtx};
        EXPECT_EQ(CallMeasured(pfnDecharge, aCtx, 1, &lDelta), 1u);
        EXPECT_EQ(pCtx, nullptr);
    }
}

} // namespace
