/*
** dm_choice_test.cpp: which Driver Manager the driver loads. Unless told
** otherwise it is unixODBC's libodbc.so.2, or iODBC's libiodbc.so.2 when
** the first cannot be loaded; tests/realstack/iodbc_run.sh runs this program, and
** the real-stack suites, with libodbc.so.2 hidden from them and
** KZODB_EXPECT_DM=libiodbc.so.2. KZODB_DRIVER_MANAGER names the one to
** load, with no fallback.
*/
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "driver/od_context.h"
#include "realstack/realstack.h"

namespace {

std::string Basename(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/* The file that holds the context's SQLConnect. */
std::string SlotLibrary(const OD_CONTEXT *pCtx)
{
    void *pfn;
    memcpy(&pfn, &pCtx->pfnSQLConnect, sizeof pfn);
    Dl_info info;
    if (dladdr(pfn, &info) == 0 || info.dli_fname == nullptr)
        return "<unknown>";
    return info.dli_fname;
}

/* True when a file whose name starts with the prefix is mapped into this
   process. */
bool Mapped(const std::string &prefix)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}

std::string Expected()
{
    const char *psz = getenv("KZODB_EXPECT_DM");
    return psz != nullptr && psz[0] != '\0' ? psz : "libodbc.so.2";
}

class DriverManagerChoiceTest : public kztest::RealStackTest {
protected:
    void TearDown() override
    {
        if (m_pCtx != nullptr)
            OD_bDechargeODBC(&m_pCtx);
        unsetenv("KZODB_DRIVER_MANAGER");
    }

    /* Loads, connects to the SQLite data source and reads one value: the
       Driver Manager chosen does the whole round. */
    void LoadAndQuery()
    {
        int lError = 0;
        ASSERT_EQ(OD_bChargeODBC(&m_pCtx, &lError), 1) << "load error " << lError;
        OD_CONNECT_PARAMS params = kztest::SqliteConnectParams();
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &params, &hdbc), SQL_SUCCESS);
        char szSql[] = "SELECT 40 + 2";
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        ASSERT_EQ(OD_ExecDirect(m_pCtx, hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
        short bError = 0;
        EXPECT_EQ(OD_Fetch(m_pCtx, hstmt, &bError), SQL_SUCCESS);
        char buf[16] = "";
        EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf), SQL_SUCCESS);
        EXPECT_STREQ(buf, "42");
        OD_LibRequete(m_pCtx, hstmt);
        EXPECT_EQ(OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
    }

    OD_CONTEXT *m_pCtx = nullptr;
};

TEST_F(DriverManagerChoiceTest, TheExpectedDriverManagerIsLoadedAndWorks)
{
    unsetenv("KZODB_DRIVER_MANAGER");
    ASSERT_NO_FATAL_FAILURE(LoadAndQuery());
    EXPECT_EQ(Basename(SlotLibrary(m_pCtx)).rfind(Expected(), 0), 0u) << SlotLibrary(m_pCtx);
    EXPECT_TRUE(Mapped(Expected())) << Expected() << " is not in /proc/self/maps";
    if (Expected() != "libodbc.so.2") {
        /* Hidden, unixODBC's Driver Manager cannot be in the process. */
        EXPECT_FALSE(Mapped("libodbc.so.2")) << "unixODBC is mapped too";
    }
}

struct Choice {
    const char *pszSetting;
    const char *pszLibrary; /* the file the slots must come from */
};

TEST_F(DriverManagerChoiceTest, SettingNamesTheDriverManager)
{
    const Choice choices[] = {
        {"libiodbc.so.2", "libiodbc.so.2"},
        {"/usr/lib/x86_64-linux-gnu/libiodbc.so.2", "libiodbc.so.2"},
    };
    for (const Choice &c : choices) {
        SCOPED_TRACE(c.pszSetting);
        setenv("KZODB_DRIVER_MANAGER", c.pszSetting, 1);
        ASSERT_NO_FATAL_FAILURE(LoadAndQuery());
        EXPECT_EQ(Basename(SlotLibrary(m_pCtx)).rfind(c.pszLibrary, 0), 0u)
            << SlotLibrary(m_pCtx);
        ASSERT_EQ(OD_bDechargeODBC(&m_pCtx), 1);
    }
}

/* A setting naming no library fails the load with the loader's error; it
   does not fall back to the usual list. */
TEST_F(DriverManagerChoiceTest, SettingWithoutLibraryFailsTheLoad)
{
    setenv("KZODB_DRIVER_MANAGER", "libkzodb-no-such-dm.so.2", 1);
    int lError = 0;
    EXPECT_EQ(OD_bChargeODBC(&m_pCtx, &lError), 0);
    EXPECT_EQ(m_pCtx, nullptr);
    EXPECT_EQ(lError, ENOENT);
    /* Unset again, the next load takes the usual list. */
    unsetenv("KZODB_DRIVER_MANAGER");
    ASSERT_NO_FATAL_FAILURE(LoadAndQuery());
    EXPECT_EQ(Basename(SlotLibrary(m_pCtx)).rfind(Expected(), 0), 0u) << SlotLibrary(m_pCtx);
}

} // namespace
