/*
** connsettings_test.cpp: the per-connection settings of "KZODBINS.INI":
** how a value is read, that a data source without any costs neither a
** block nor an entry, that entries are found by their connection and go
** with OD_Disconnect and OD_bDechargeODBC, and a connection whose settings
** cannot be kept.
*/
#include <stdint.h>
#include <string.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/blockfault.h"
#include "common/fake_context.h"
#include "connection/connsettings.h"

namespace {

using kztest::ConnectParams;

using ConnSettingsTest = kztest::LoadedTest;

SQLHDBC ConnectTo(OD_CONTEXT *pCtx, const char *pszDsn, SQLRETURN expected = SQL_SUCCESS)
{
    OD_CONNECT_PARAMS p = ConnectParams(pszDsn, "", "", "", 1, 0);
    SQLHDBC hdbc = SQL_NULL_HDBC;
    EXPECT_EQ(OD_ConnecteODBC(pCtx, &p, &hdbc), expected);
    return hdbc;
}

TEST_F(ConnSettingsTest, ValuesAreSecondsOrAbsent)
{
    const int32_t A = OD_SETTING_ABSENT;
    struct Case {
        const char *name;
        const char *ini;
        int32_t nQuery, nLogin, nDeadNet;
    } cases[] = {
        {"no file", nullptr, A, A, A},
        {"other section only", "[OTHER]\nQUERYTIMEOUT=5\n", A, A, A},
        {"both", "[DS]\nQUERYTIMEOUT=5\nLOGINTIMEOUT=12\n", 5, 12, A},
        {"zero is a value", "[DS]\nQUERYTIMEOUT=0\n", 0, A, A},
        {"largest", "[DS]\nLOGINTIMEOUT=2147483647\n", A, 2147483647, A},
        {"too large", "[DS]\nLOGINTIMEOUT=2147483648\n", A, A, A},
        {"empty", "[DS]\nQUERYTIMEOUT=\n", A, A, A},
        {"signed", "[DS]\nQUERYTIMEOUT=-3\nLOGINTIMEOUT=+3\n", A, A, A},
        {"unit after the number", "[DS]\nQUERYTIMEOUT=7s\n", A, A, A},
        {"not a number", "[DS]\nQUERYTIMEOUT=abc\n", A, A, A},
        {"dead network alone", "[DS]\nDEADNETTIMEOUT=5\n", A, A, 5},
        {"dead network not a number", "[DS]\nDEADNETTIMEOUT=5 s\n", A, A, A},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ini != nullptr)
            kztest::WriteSettingsFile("KZODBINS.INI", c.ini);
        else
            kztest::RemoveSettingsFile("KZODBINS.INI");
        OD_CONNSETTINGS set;
        memset(&set, 0x5A, sizeof set);
        int bAny = OD_ReadConnSettings("DS", &set);
        EXPECT_EQ(set.nQueryTimeout, c.nQuery);
        EXPECT_EQ(set.nLoginTimeout, c.nLogin);
        EXPECT_EQ(set.nDeadNetTimeout, c.nDeadNet);
        EXPECT_EQ(bAny, c.nQuery != A || c.nLogin != A || c.nDeadNet != A);
        EXPECT_TRUE(set.hdbc == SQL_NULL_HDBC);
    }
}

/* The common case costs nothing: a data source without settings leaves
   the context without a table and allocates no block. */
TEST_F(ConnSettingsTest, DataSourceWithoutSettingsKeepsNothing)
{
    kztest::WriteSettingsFile("KZODBINS.INI", "[DS]\nOLDDATEFORMAT=Y\n");
    long nBefore = kztest::LiveBlockCount();
    SQLHDBC hdbc = ConnectTo(m_pCtx, "DS");
    EXPECT_EQ(kztest::LiveBlockCount(), nBefore);
    EXPECT_TRUE(m_pCtx->pConnSettings == nullptr);
    EXPECT_EQ(OD_FindConnSettings(m_pCtx, hdbc), nullptr);
    EXPECT_EQ(OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
}

TEST_F(ConnSettingsTest, EntryFollowsItsConnectionUntilDisconnect)
{
    kztest::WriteSettingsFile(
        "KZODBINS.INI", "[SLOW]\nQUERYTIMEOUT=30\n[FAST]\nQUERYTIMEOUT=2\nLOGINTIMEOUT=4\n");
    SQLHDBC hSlow = ConnectTo(m_pCtx, "SLOW");
    SQLHDBC hPlain = ConnectTo(m_pCtx, "PLAIN");
    SQLHDBC hFast = ConnectTo(m_pCtx, "FAST");

    const OD_CONNSETTINGS *pSlow = OD_FindConnSettings(m_pCtx, hSlow);
    ASSERT_NE(pSlow, nullptr);
    EXPECT_EQ(pSlow->nQueryTimeout, 30);
    EXPECT_EQ(pSlow->nLoginTimeout, OD_SETTING_ABSENT);
    EXPECT_EQ(OD_FindConnSettings(m_pCtx, hPlain), nullptr);

    EXPECT_EQ(OD_Disconnect(m_pCtx, hSlow), SQL_SUCCESS);
    EXPECT_EQ(OD_FindConnSettings(m_pCtx, hSlow), nullptr);
    const OD_CONNSETTINGS *pFast = OD_FindConnSettings(m_pCtx, hFast);
    ASSERT_NE(pFast, nullptr);
    EXPECT_EQ(pFast->nQueryTimeout, 2);
    EXPECT_EQ(pFast->nLoginTimeout, 4);

    /* The last entry gone, the table goes too. */
    EXPECT_EQ(OD_Disconnect(m_pCtx, hFast), SQL_SUCCESS);
    EXPECT_TRUE(m_pCtx->pConnSettings == nullptr);
    EXPECT_EQ(OD_Disconnect(m_pCtx, hPlain), SQL_SUCCESS);
}

/* A disconnect that SQLFreeConnect refuses leaves a valid handle, which
   keeps its settings. */
TEST_F(ConnSettingsTest, RefusedFreeKeepsTheEntry)
{
    kztest::WriteSettingsFile("KZODBINS.INI", "[DS]\nQUERYTIMEOUT=9\n");
    SQLHDBC hdbc = ConnectTo(m_pCtx, "DS");
    FakeDM_PushRet("SQLDisconnect", SQL_ERROR);
    FakeDM_PushRet("SQLFreeConnect", SQL_ERROR);
    EXPECT_EQ(OD_Disconnect(m_pCtx, hdbc), SQL_ERROR);
    ASSERT_NE(OD_FindConnSettings(m_pCtx, hdbc), nullptr);
    EXPECT_EQ(OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
    EXPECT_EQ(OD_FindConnSettings(m_pCtx, hdbc), nullptr);
}

/* Many entries, dropped out of order: the table grows past its first
   block and every remaining connection still finds its own values. */
TEST_F(ConnSettingsTest, GrowthAndDropsKeepEveryOtherEntry)
{
    const int N = 40;
    uintptr_t base = 0x1000;
    for (int i = 0; i < N; i++) {
        OD_CONNSETTINGS set = {SQL_NULL_HDBC, i, 100 + i, OD_SETTING_ABSENT, "", nullptr, 0};
        ASSERT_EQ(OD_KeepConnSettings(m_pCtx, (SQLHDBC)(base + i), &set), 1);
    }
    for (int i = 0; i < N; i += 3)
        OD_DropConnSettings(m_pCtx, (SQLHDBC)(base + i));
    /* Keeping again replaces, never duplicates. */
    OD_CONNSETTINGS again = {SQL_NULL_HDBC, 77, OD_SETTING_ABSENT, OD_SETTING_ABSENT, "",
                             nullptr,       0};
    ASSERT_EQ(OD_KeepConnSettings(m_pCtx, (SQLHDBC)(base + 1), &again), 1);
    for (int i = 0; i < N; i++) {
        SCOPED_TRACE(i);
        const OD_CONNSETTINGS *p = OD_FindConnSettings(m_pCtx, (SQLHDBC)(base + i));
        if (i % 3 == 0) {
            EXPECT_EQ(p, nullptr);
        } else {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->nQueryTimeout, i == 1 ? 77 : i);
            EXPECT_EQ(p->nLoginTimeout, i == 1 ? OD_SETTING_ABSENT : 100 + i);
        }
    }
    EXPECT_EQ(int32_t(m_pCtx->nConnSettings), N - (N + 2) / 3);
    /* A record without any setting only drops. */
    OD_CONNSETTINGS none = {
        SQL_NULL_HDBC, OD_SETTING_ABSENT, OD_SETTING_ABSENT, OD_SETTING_ABSENT, "", nullptr, 0};
    ASSERT_EQ(OD_KeepConnSettings(m_pCtx, (SQLHDBC)(base + 2), &none), 1);
    EXPECT_EQ(OD_FindConnSettings(m_pCtx, (SQLHDBC)(base + 2)), nullptr);
    /* The fixture's end checks that unloading released the table. */
}

/* More connections with a setting than 65,520 bytes of entries hold: the
   table is not bounded by MemAlloc's largest block, and each connection
   still finds its own. */
TEST_F(ConnSettingsTest, TheTableGrowsPastTheLargestMemAllocBlock)
{
    const int N = 3000;
    ASSERT_GT(N * sizeof(OD_CONNSETTINGS), 65520u);
    uintptr_t base = 0x100000;
    for (int i = 0; i < N; i++) {
        OD_CONNSETTINGS set = {SQL_NULL_HDBC, i, OD_SETTING_ABSENT, OD_SETTING_ABSENT, "",
                               nullptr,       0};
        ASSERT_EQ(OD_KeepConnSettings(m_pCtx, (SQLHDBC)(base + i), &set), 1) << i;
    }
    for (int i : {0, 1024, 1025, N - 1}) {
        const OD_CONNSETTINGS *p = OD_FindConnSettings(m_pCtx, (SQLHDBC)(base + i));
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(p->nQueryTimeout, i);
    }
    for (int i = 0; i < N; i++)
        OD_DropConnSettings(m_pCtx, (SQLHDBC)(base + i));
    EXPECT_TRUE(m_pCtx->pConnSettings == nullptr);
}

/* A context unloaded with connections still holding settings releases
   the table: the fixture's end counts the live blocks. */
TEST_F(ConnSettingsTest, UnloadReleasesTheTable)
{
    kztest::WriteSettingsFile("KZODBINS.INI", "[DS]\nLOGINTIMEOUT=3\n");
    ConnectTo(m_pCtx, "DS");
    ConnectTo(m_pCtx, "DS");
    ASSERT_TRUE(m_pCtx->pConnSettings != nullptr);
    EXPECT_EQ(OD_bDechargeODBC(&m_pCtx), 1);
}

/* Settings, or a driver's workarounds, that cannot be kept would leave
   the connection without its time-outs or its driver's workarounds: it is
   ended and reported as failed, with a diagnostic, and the handle is
   still freed by OD_Disconnect. */
TEST_F(ConnSettingsTest, SettingsThatCannotBeKeptFailTheConnection)
{
    const struct {
        const char *ini;
        const char *driver;
    } cases[] = {{"[DS]\nQUERYTIMEOUT=5\n", "fakedrv.so"}, {nullptr, "psqlodbcw.so"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.driver);
        if (c.ini != nullptr)
            kztest::WriteSettingsFile("KZODBINS.INI", c.ini);
        else
            kztest::RemoveSettingsFile("KZODBINS.INI");
        FakeDM_SetInfo(SQL_DRIVER_NAME, c.driver);
        m_pCtx->nServerKind = 42;
        strcpy(m_pCtx->szDriverName, "before.so");
        kztest::Reset();
        kztest::FailAllocAt(1);
        SQLHDBC hdbc = ConnectTo(m_pCtx, "DS", SQL_ERROR);
        ASSERT_TRUE(kztest::Fired());
        kztest::Reset();
        EXPECT_EQ(LastRet(), SQL_ERROR);
        EXPECT_EQ(ServerKind(), 42) << "a refused connection records no facts";
        EXPECT_STREQ(m_pCtx->szDriverName, "before.so");
        EXPECT_EQ(FakeCallsOf("SQLDisconnect").size(), 1u);
        char szState[6] = "", szMsg[512] = "";
        EXPECT_EQ(OD_bInfoGene(m_pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg), 1);
        EXPECT_STREQ(szState, "HY001");
        EXPECT_EQ(OD_FindConnSettings(m_pCtx, hdbc), nullptr);
        EXPECT_EQ(OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS);
        FakeDM_ClearCalls();
    }
}

} // namespace
