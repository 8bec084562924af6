/*
** dll_fakedm_test.cpp: KZ553ODB.DLL, loaded as a host loads it, driving
** the scripted Driver Manager (odbc32.dll beside the test). On Win32 the
** DLL calls the Driver Manager with __stdcall through its slots while the
** host calls the DLL with the C convention; a mismatch on either side
** shows here as a crash or as arguments that arrive shifted, which the
** scripted Driver Manager's call log would print.
**
** The test program itself links the scripted Driver Manager for its
** control calls, so the DLL's LoadLibraryA("odbc32.dll") finds the module
** that is already loaded and both see one call log.
**
** The Wine prefix has the null graphics driver (tests/wine/wine_prefix.sh),
** so a test can give its thread an active window without a display.
*/
#include <windows.h>

#include <string.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakedm/fakedm.h"
#include "kz553odb.h"

namespace {

template <typename T>
T Bind(HMODULE hDll, const char *pszName)
{
    return reinterpret_cast<T>(reinterpret_cast<void *>(GetProcAddress(hDll, pszName)));
}

#define KZ_PROC(name) decltype(&::name) name = nullptr

/* The exports the roads below take, found by name as a host finds them. */
struct DllExports {
    KZ_PROC(OD_bChargeODBC);
    KZ_PROC(OD_bDechargeODBC);
    KZ_PROC(OD_GetEnv);
    KZ_PROC(OD_ConnecteODBC);
    KZ_PROC(OD_Disconnect);
    KZ_PROC(OD_ExecDirect);
    KZ_PROC(OD_Fetch);
    KZ_PROC(OD_GetData);
    KZ_PROC(OD_LibRequete);
};

#undef KZ_PROC

class DllFakeDm : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeDM_Reset();
        m_hDll = LoadLibraryA("KZ553ODB.DLL");
        ASSERT_NE(m_hDll, nullptr) << "LoadLibraryA error " << GetLastError();
#define KZ_BIND(name) \
    m_x.name = Bind<decltype(m_x.name)>(m_hDll, #name); \
    ASSERT_NE(m_x.name, nullptr) << #name
        KZ_BIND(OD_bChargeODBC);
        KZ_BIND(OD_bDechargeODBC);
        KZ_BIND(OD_GetEnv);
        KZ_BIND(OD_ConnecteODBC);
        KZ_BIND(OD_Disconnect);
        KZ_BIND(OD_ExecDirect);
        KZ_BIND(OD_Fetch);
        KZ_BIND(OD_GetData);
        KZ_BIND(OD_LibRequete);
#undef KZ_BIND
        int lError = 0;
        ASSERT_EQ(m_x.OD_bChargeODBC(&m_pCtx, &lError), 1) << "error " << lError;
        ASSERT_NE(m_pCtx, nullptr);
    }

    void TearDown() override
    {
        if (m_pCtx != nullptr) {
            EXPECT_EQ(m_x.OD_bDechargeODBC(&m_pCtx), 1);
            EXPECT_EQ(m_pCtx, nullptr);
            EXPECT_EQ(FakeDM_LiveCount("env"), 0);
        }
        if (m_hDll != nullptr) {
            EXPECT_TRUE(FreeLibrary(m_hDll));
        }
    }

    /* A connection through the connection string to a SQL Server. */
    SQLHDBC Connect()
    {
        OD_CONNECT_PARAMS params;
        memset(&params, 0, sizeof params);
        strcpy(params.szDataSource, "Sales");
        strcpy(params.szUser, "ann");
        params.nConnectKind = 4;
        FakeDM_SetInfo(SQL_DRIVER_NAME, "FAKEDRV.DLL");
        FakeDM_SetInfo(SQL_DBMS_NAME, "Microsoft SQL Server");
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(m_x.OD_ConnecteODBC(m_pCtx, &params, &hdbc), SQL_SUCCESS);
        return hdbc;
    }

    std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        for (int i = 0; i < FakeDM_CallCount(); i++)
            calls.push_back(FakeDM_Call(i));
        return calls;
    }

    HMODULE m_hDll = nullptr;
    DllExports m_x;
    OD_CONTEXT *m_pCtx = nullptr;
};

/* The calls of the log, the completed string's capacity (the connection
   code's own choice) written as N. */
std::vector<std::string> CallsWithCapacityAsN()
{
    std::vector<std::string> calls;
    for (int i = 0; i < FakeDM_CallCount(); i++) {
        std::string strCall = FakeDM_Call(i);
        if (strCall.rfind("SQLDriverConnect(", 0) == 0)
            strCall = std::regex_replace(strCall, std::regex(", &, [0-9]+, &, "),
                                         ", &, N, &, ");
        calls.push_back(strCall);
    }
    return calls;
}

/* A window of the calling thread, made active for as long as it lives. */
class ActiveWindow {
public:
    ActiveWindow()
        : m_hwnd(CreateWindowExA(0, "STATIC", "kz553odb", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                 0, 200, 100, nullptr, nullptr, GetModuleHandleA(nullptr),
                                 nullptr))
    {
        if (m_hwnd != nullptr) {
            SetForegroundWindow(m_hwnd);
            SetActiveWindow(m_hwnd);
        }
    }
    ~ActiveWindow()
    {
        if (m_hwnd != nullptr)
            DestroyWindow(m_hwnd);
    }
    HWND get() const { return m_hwnd; }

private:
    HWND m_hwnd;
};

/* Every argument in place. With no active window there is nobody to own
   the driver's dialog, and SQLDriverConnect is told not to prompt
   (SQL_DRIVER_NOPROMPT, 0); with one, it gets that window and completes
   the string (SQL_DRIVER_COMPLETE, 1). */
TEST_F(DllFakeDm, ConnectAndDisconnectPassEveryArgumentInPlace)
{
    ASSERT_EQ(GetActiveWindow(), nullptr) << "a console test starts without a window";
    EXPECT_EQ(m_x.OD_GetEnv(m_pCtx), nullptr);
    SQLHDBC hdbc = Connect();
    EXPECT_EQ(hdbc, FakeDM_Handle("dbc1"));
    EXPECT_EQ(m_x.OD_GetEnv(m_pCtx), FakeDM_Handle("env1"));
    EXPECT_EQ(m_x.OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
    const std::vector<std::string> expected = {
        "SQLAllocEnv(&)",
        "SQLAllocConnect(env1, &)",
        "SQLDriverConnect(dbc1, null, \"DSN=Sales;UID=ann;PWD=\", -3, &, N, &, 0)",
        "SQLGetInfo(dbc1, 6, &, 201, &)",
        "SQLGetInfo(dbc1, 17, &, 201, &)",
        "SQLDisconnect(dbc1)",
        "SQLFreeConnect(dbc1)",
    };
    EXPECT_EQ(CallsWithCapacityAsN(), expected);

    ActiveWindow window;
    ASSERT_NE(window.get(), nullptr) << "CreateWindowExA error " << GetLastError();
    ASSERT_EQ(GetActiveWindow(), window.get());
    FakeDM_ClearCalls();
    hdbc = Connect();
    EXPECT_EQ(m_x.OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
    const std::vector<std::string> calls = CallsWithCapacityAsN();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1],
              "SQLDriverConnect(dbc2, &, \"DSN=Sales;UID=ann;PWD=\", -3, &, N, &, 1)");
}

TEST_F(DllFakeDm, QueryResultReadsBackAsText)
{
    SQLHDBC hdbc = Connect();
    FakeDM_ResultBegin(2);
    FakeDM_ResultRow();
    FakeDM_ResultValue(1, "42", SQL_NTS);
    FakeDM_ResultValue(2, "Dupont", SQL_NTS);
    FakeDM_ClearCalls();

    char szSql[] = "SELECT ID, NAME FROM CLIENT";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    ASSERT_EQ(m_x.OD_ExecDirect(m_pCtx, hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
    EXPECT_EQ(hstmt, FakeDM_Handle("stmt1"));
    short bError = -1;
    EXPECT_EQ(m_x.OD_Fetch(m_pCtx, hstmt, &bError), SQL_SUCCESS);
    char szValue[64] = "";
    EXPECT_EQ(m_x.OD_GetData(m_pCtx, hstmt, 2, szValue, sizeof szValue), SQL_SUCCESS);
    EXPECT_STREQ(szValue, "Dupont");
    EXPECT_EQ(m_x.OD_LibRequete(m_pCtx, hstmt), SQL_SUCCESS);
    EXPECT_EQ(FakeDM_LiveCount("stmt"), 0);
    EXPECT_EQ(m_x.OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
}

/* The road of a statement with a memo: ten-argument SQLBindParameter,
   data at execution, and the bytes streamed in two chunks. */
TEST_F(DllFakeDm, MemoIsBoundAndStreamedInChunks)
{
    SQLHDBC hdbc = Connect();
    FakeDM_ClearCalls();

    const uint32_t cbMemo = 5000;
    std::vector<unsigned char> memo(4 + cbMemo);
    memcpy(memo.data(), &cbMemo, 4);
    for (uint32_t i = 0; i < cbMemo; i++)
        memo[4 + i] = (unsigned char)(i * 7);
    /* The count, then the address right after it, unaligned. */
    unsigned char abParams[2 + sizeof(void *)];
    const short nCount = 1;
    const void *pMemo = memo.data();
    memcpy(abParams, &nCount, 2);
    memcpy(abParams + 2, &pMemo, sizeof pMemo);

    char szSql[] = "INSERT INTO T (ID, PHOTO) VALUES (1, {KZMemoBinaire('PHOTO','Champ')})";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    EXPECT_EQ(m_x.OD_ExecDirect(m_pCtx, hdbc, &hstmt, szSql,
                                reinterpret_cast<const OD_MEMOPARAMS *>(abParams)),
              SQL_SUCCESS);
    EXPECT_STREQ(szSql, "INSERT INTO T (ID, PHOTO) VALUES (1, ?)");
    EXPECT_EQ(FakeDM_ParamLength(1), (SQLLEN)cbMemo);
    EXPECT_EQ(FakeDM_ParamPutCount(1), 2);
    ASSERT_NE(FakeDM_ParamBytes(1), nullptr);
    EXPECT_EQ(memcmp(FakeDM_ParamBytes(1), memo.data() + 4, cbMemo), 0);

    std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1], "SQLBindParameter(stmt1, 1, 1, -2, -4, 2147483647, 0, null, 0, &)");
    EXPECT_EQ(m_x.OD_LibRequete(m_pCtx, hstmt), SQL_SUCCESS);
    EXPECT_EQ(m_x.OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
}

} // namespace
