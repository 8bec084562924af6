/*
** dll_host64_test.cpp: KZ553ODB.DLL as a 64-bit host sees it. Win64 has a
** single calling convention, so there is no stack to measure (the 32-bit
** host test does that); what can break here is a width: a handle, a
** pointer or a block cut to 32 bits on its way through an export. The test
** loads the DLL by file name from its own folder, binds all 28 exports to
** pointers of the types the public header declares, and calls each of them
** through those pointers, with values whose upper 32 bits are set wherever
** an argument or a result is an address or a handle.
*/
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <functional>

#include <gtest/gtest.h>

#include "dll_export_names.h"
#include "kz553odb.h"

namespace {

static_assert(sizeof(void *) == 8, "the 64-bit host test");

#define KZ_PROC(name) decltype(&::name) name = nullptr

/* Every export, typed as the header declares it. */
struct DllExports {
    KZ_PROC(KZ4InitInstance);
    KZ_PROC(KZ4ExitInstance);
    KZ_PROC(OD_bChargeODBC);
    KZ_PROC(OD_bDechargeODBC);
    KZ_PROC(OD_GetEnv);
    KZ_PROC(OD_ConnecteODBC);
    KZ_PROC(OD_Disconnect);
    KZ_PROC(OD_bInfoGene);
    KZ_PROC(OD_Transaction);
    KZ_PROC(OD_ExecDirect);
    KZ_PROC(OD_ExecDirectLock);
    KZ_PROC(OD_NumResultCols);
    KZ_PROC(OD_DescribeCol);
    KZ_PROC(OD_ColAttributes);
    KZ_PROC(OD_Fetch);
    KZ_PROC(OD_LibRequete);
    KZ_PROC(OD_GetData);
    KZ_PROC(OD_ValLineComplete);
    KZ_PROC(OD_GetLongData);
    KZ_PROC(OD_KZMS_Alloc);
    KZ_PROC(OD_KZMS_Free);
    KZ_PROC(OD_KZMS_Scan);
    KZ_PROC(OD_KZMS_GetMemoInfo);
    KZ_PROC(OD_KZMS_ReplaceMemo);
    KZ_PROC(OD_pszListeBase);
    KZ_PROC(OD_pszListeTable);
    KZ_PROC(OD_GetColonnes);
    KZ_PROC(OD_pszTypeBase);
};

#undef KZ_PROC

/* A handle no 32-bit value can stand for: a width lost on the way turns
   it into another number. Never dereferenced (the context is null). */
const uintptr_t kWideHandle = (uintptr_t)0x5A5A0001DEADBEE0ull;

class DllHost64 : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hDll = LoadLibraryA("KZ553ODB.DLL");
        ASSERT_NE(m_hDll, nullptr) << "LoadLibraryA error " << GetLastError();
        int nBound = 0;
#define KZ_BIND(name) \
    m_x.name = reinterpret_cast<decltype(m_x.name)>( \
        reinterpret_cast<void *>(GetProcAddress(m_hDll, #name))); \
    ASSERT_NE(m_x.name, nullptr) << #name << " is not exported"; \
    nBound++
        KZ_BIND(KZ4InitInstance);
        KZ_BIND(KZ4ExitInstance);
        KZ_BIND(OD_bChargeODBC);
        KZ_BIND(OD_bDechargeODBC);
        KZ_BIND(OD_GetEnv);
        KZ_BIND(OD_ConnecteODBC);
        KZ_BIND(OD_Disconnect);
        KZ_BIND(OD_bInfoGene);
        KZ_BIND(OD_Transaction);
        KZ_BIND(OD_ExecDirect);
        KZ_BIND(OD_ExecDirectLock);
        KZ_BIND(OD_NumResultCols);
        KZ_BIND(OD_DescribeCol);
        KZ_BIND(OD_ColAttributes);
        KZ_BIND(OD_Fetch);
        KZ_BIND(OD_LibRequete);
        KZ_BIND(OD_GetData);
        KZ_BIND(OD_ValLineComplete);
        KZ_BIND(OD_GetLongData);
        KZ_BIND(OD_KZMS_Alloc);
        KZ_BIND(OD_KZMS_Free);
        KZ_BIND(OD_KZMS_Scan);
        KZ_BIND(OD_KZMS_GetMemoInfo);
        KZ_BIND(OD_KZMS_ReplaceMemo);
        KZ_BIND(OD_pszListeBase);
        KZ_BIND(OD_pszListeTable);
        KZ_BIND(OD_GetColonnes);
        KZ_BIND(OD_pszTypeBase);
#undef KZ_BIND
        /* The struct above and the .def name the same exports. */
        ASSERT_EQ(nBound, (int)(sizeof kDllExportNames / sizeof kDllExportNames[0]));
    }
    void TearDown() override
    {
        if (m_hDll != nullptr) {
            EXPECT_TRUE(FreeLibrary(m_hDll));
        }
    }

    HMODULE m_hDll = nullptr;
    DllExports m_x;
};

TEST_F(DllHost64, EveryExportResolvesByItsOwnName)
{
    for (const char *pszName : kDllExportNames)
        EXPECT_NE(GetProcAddress(m_hDll, pszName), nullptr) << pszName;
    EXPECT_EQ(GetProcAddress(m_hDll, "DllMain"), nullptr);
    EXPECT_EQ(GetProcAddress(m_hDll, "_KZ4InitInstance"), nullptr);
    EXPECT_EQ(GetProcAddress(m_hDll, "KZ4InitInstance@16"), nullptr);
}

TEST_F(DllHost64, RegistrationExportsReturnOneInAnyOrder)
{
    EXPECT_EQ(m_x.KZ4ExitInstance(), 1);
    /* The host instance is kept and never read: a wide value is fine. */
    EXPECT_EQ(m_x.KZ4InitInstance(7, reinterpret_cast<void *>(kWideHandle)), 1);
    EXPECT_EQ(m_x.KZ4InitInstance(7, nullptr), 1);
    EXPECT_EQ(m_x.KZ4ExitInstance(), 1);
}

/* Every export that takes a context refuses a null one at the door, with
   wide handles in every handle argument: nothing is dereferenced, and the
   result comes back whole. */
TEST_F(DllHost64, NullContextIsRefusedWithWideHandles)
{
    const SQLHDBC hdbc = reinterpret_cast<SQLHDBC>(kWideHandle);
    const SQLHSTMT hstmt = reinterpret_cast<SQLHSTMT>(kWideHandle + 0x10);
    SQLHSTMT hOut = reinterpret_cast<SQLHSTMT>(kWideHandle + 0x20);
    char sz[600] = "SELECT 1";
    short nFlag = 5;
    SQLSMALLINT n16 = 5;
    int n32 = 5;
    OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(kWideHandle + 0x30);
    char *pszList = reinterpret_cast<char *>(kWideHandle + 0x40);
    OD_CONNECT_PARAMS params = {};

    struct Case {
        const char *pszName;
        std::function<intptr_t()> call;
        intptr_t nExpected;
    };
    const Case aCases[] = {
        {"OD_GetEnv", [&] { return (intptr_t)m_x.OD_GetEnv(nullptr); }, 0},
        {"OD_ConnecteODBC",
         [&] { return (intptr_t)m_x.OD_ConnecteODBC(nullptr, &params, &hOut); }, SQL_ERROR},
        {"OD_Disconnect", [&] { return (intptr_t)m_x.OD_Disconnect(nullptr, hdbc); },
         SQL_ERROR},
        {"OD_bInfoGene",
         [&] { return (intptr_t)m_x.OD_bInfoGene(nullptr, hdbc, hstmt, sz, sz + 8); }, 0},
        {"OD_Transaction",
         [&] { return (intptr_t)m_x.OD_Transaction(nullptr, hdbc, OD_TRANS_COMMIT); },
         SQL_ERROR},
        {"OD_ExecDirect",
         [&] { return (intptr_t)m_x.OD_ExecDirect(nullptr, hdbc, &hOut, sz, nullptr); },
         SQL_ERROR},
        {"OD_ExecDirectLock",
         [&] { return (intptr_t)m_x.OD_ExecDirectLock(nullptr, hdbc, &hOut, "T", 1); },
         SQL_ERROR},
        {"OD_NumResultCols",
         [&] { return (intptr_t)m_x.OD_NumResultCols(nullptr, hstmt, &n16); }, SQL_ERROR},
        {"OD_DescribeCol",
         [&] { return (intptr_t)m_x.OD_DescribeCol(nullptr, hstmt, 1, sz, 100, &n16); },
         SQL_ERROR},
        {"OD_ColAttributes",
         [&] { return (intptr_t)m_x.OD_ColAttributes(nullptr, hstmt, 1, &n32); }, SQL_ERROR},
        {"OD_Fetch", [&] { return (intptr_t)m_x.OD_Fetch(nullptr, hstmt, &nFlag); }, SQL_ERROR},
        {"OD_LibRequete", [&] { return (intptr_t)m_x.OD_LibRequete(nullptr, hstmt); },
         SQL_ERROR},
        {"OD_GetData", [&] { return (intptr_t)m_x.OD_GetData(nullptr, hstmt, 1, sz, 100); },
         SQL_ERROR},
        {"OD_ValLineComplete",
         [&] { return (intptr_t)m_x.OD_ValLineComplete(nullptr, hstmt, ";", sz, &nFlag, 0); },
         SQL_ERROR},
        {"OD_GetLongData",
         [&] { return (intptr_t)m_x.OD_GetLongData(nullptr, hstmt, 1, &hMemo); }, SQL_ERROR},
        {"OD_pszListeBase", [&] { return (intptr_t)m_x.OD_pszListeBase(nullptr, ";"); }, 0},
        {"OD_pszListeTable",
         [&] { return (intptr_t)m_x.OD_pszListeTable(nullptr, hdbc, 1, 1); }, 0},
        {"OD_GetColonnes",
         [&] { return (intptr_t)m_x.OD_GetColonnes(nullptr, hdbc, sz, 1, &pszList, 1); },
         SQL_ERROR},
    };
    for (const Case &c : aCases)
        EXPECT_EQ(c.call(), c.nExpected) << c.pszName;
    /* Nothing was written through the pointers. */
    EXPECT_EQ((uintptr_t)hOut, kWideHandle + 0x20);
    EXPECT_EQ((uintptr_t)hMemo, kWideHandle + 0x30);
    EXPECT_EQ((uintptr_t)pszList, kWideHandle + 0x40);
    EXPECT_EQ(nFlag, 5);
    EXPECT_EQ(n16, 5);
    EXPECT_EQ(n32, 5);
    EXPECT_STREQ(sz, "SELECT 1");

    /* The type list of a null context is a constant empty text. */
    const char *pszTypes = m_x.OD_pszTypeBase(nullptr, hdbc);
    ASSERT_NE(pszTypes, nullptr);
    EXPECT_STREQ(pszTypes, "");
}

TEST_F(DllHost64, DechargeOfNullContextChangesNothing)
{
    OD_CONTEXT *pCtx = nullptr;
    EXPECT_EQ(m_x.OD_bDechargeODBC(&pCtx), 0);
    EXPECT_EQ(pCtx, nullptr);
    EXPECT_EQ(m_x.OD_bDechargeODBC(nullptr), 0);
}

/* No odbc32.dll is beside the test and WINEDLLOVERRIDES=odbc32=n keeps
   Wine's own out, so the load fails with the system's error. */
TEST_F(DllHost64, ChargeReportsTheSystemLoadError)
{
    UINT uPrev = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE hDm = LoadLibraryA("odbc32.dll");
    DWORD dwLoadError = hDm == nullptr ? GetLastError() : 0;
    SetErrorMode(uPrev);
    if (hDm != nullptr)
        FreeLibrary(hDm);
    ASSERT_EQ(hDm, nullptr) << "an odbc32.dll was found; the test runs with odbc32=n";

    OD_CONTEXT *pCtx = reinterpret_cast<OD_CONTEXT *>(kWideHandle);
    int lError = 4242;
    EXPECT_EQ(m_x.OD_bChargeODBC(&pCtx, &lError), 0);
    EXPECT_EQ(pCtx, nullptr);
    EXPECT_EQ(lError, (int)dwLoadError);
    EXPECT_EQ(dwLoadError, (DWORD)ERROR_MOD_NOT_FOUND);
}

/* The placeholder list is an address on the heap, which on Win64 may lie
   anywhere: it goes out and comes back whole, and its road (scan, read,
   replace) gives what the 32-bit DLL gives. */
TEST_F(DllHost64, PlaceholderListRoundTrip)
{
    char szSql[160] = "INSERT INTO T (ID, NOTE, PHOTO) VALUES (1, "
                      "{KZMemoBinaire('NOTE','ChampTexte')}, {KZMemoBinaire('PHOTO','Champ')})";
    KZMS *pList = m_x.OD_KZMS_Alloc();
    ASSERT_NE(pList, nullptr);
    ASSERT_EQ(m_x.OD_KZMS_Scan(pList, szSql), 2);

    char szName[64];
    int nKind = -1;
    ASSERT_EQ(m_x.OD_KZMS_GetMemoInfo(pList, 0, szName, (int)sizeof szName, &nKind), 1);
    EXPECT_STREQ(szName, "NOTE");
    EXPECT_EQ(nKind, KZMS_TEXT_FIELD);
    ASSERT_EQ(m_x.OD_KZMS_GetMemoInfo(pList, 1, szName, (int)sizeof szName, &nKind), 1);
    EXPECT_STREQ(szName, "PHOTO");
    EXPECT_EQ(nKind, KZMS_BINARY_FIELD);
    EXPECT_EQ(m_x.OD_KZMS_GetMemoInfo(pList, 2, szName, (int)sizeof szName, &nKind), 0);

    ASSERT_EQ(m_x.OD_KZMS_ReplaceMemo(pList, szSql, 1, "?", (int)sizeof szSql), 1);
    ASSERT_EQ(m_x.OD_KZMS_ReplaceMemo(pList, szSql, 0, "?", (int)sizeof szSql), 1);
    EXPECT_STREQ(szSql, "INSERT INTO T (ID, NOTE, PHOTO) VALUES (1, ?, ?)");
    m_x.OD_KZMS_Free(pList);

    EXPECT_EQ(m_x.OD_KZMS_Scan(nullptr, szSql), 0);
    m_x.OD_KZMS_Free(nullptr);
}

} // namespace
