/*
** careless_real_test.cpp: a host that goes on using handles it has
** already freed, through unixODBC and the SQLite driver. The Driver
** Manager knows its live handles and answers SQL_INVALID_HANDLE for any
** other; every export must pass that on (no crash, no success, nothing
** written through the host's pointers beyond what the export documents),
** and the lists it still hands out must be whole blocks. The careless
** rows of the other kinds run against the scripted Driver Manager
** (src/exports/careless_test.cpp).
*/
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/memblock.h"
#include "driver/od_context.h"
#include "kzgmem.h"
#include "realstack/realstack.h"

namespace {

class FreedHandlesTest : public kztest::LoadedContextTest<kztest::RealStackTest> {
protected:
    void SetUp() override
    {
        m_nBlocks = (long)KzGlobalBlockCount();
        LoadedContextTest::SetUp();
    }

    void SetUpSession() override
    {
        OD_CONNECT_PARAMS params = {};
        strcpy(params.szDataSource, kztest::kSqliteDsn);
        params.wPlainConnect = 1;
        ASSERT_TRUE(OD_Succeeded(Connect(params, &m_hdbc)));
    }

    void TearDown() override
    {
        EXPECT_TRUE(Release());
        EXPECT_EQ((long)KzGlobalBlockCount(), m_nBlocks) << "a block was left behind";
    }

    SQLHDBC m_hdbc = SQL_NULL_HDBC;
    long m_nBlocks = 0;
};

TEST_F(FreedHandlesTest, DriverManagerAnswersForFreedStatementAndConnection)
{
    char szSql[] = "SELECT 1, 'x'";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    ASSERT_EQ(OD_ExecDirect(ctx(), m_hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
    ASSERT_EQ(OD_Fetch(ctx(), hstmt, nullptr), SQL_SUCCESS);
    ASSERT_EQ(OD_LibRequete(ctx(), hstmt), SQL_SUCCESS);

    /* The statement is freed: every statement export hears so. */
    {
        SQLSMALLINT nCols = 77, fType = 77;
        char szName[32] = "kept", szValue[32] = "kept";
        int nDesc = 77;
        short bError = 77;
        std::vector<char> line(32767, 'k');
        OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(0x1234);
        EXPECT_EQ(OD_NumResultCols(ctx(), hstmt, &nCols), SQL_INVALID_HANDLE);
        EXPECT_EQ(OD_DescribeCol(ctx(), hstmt, 1, szName, sizeof szName, &fType),
                  SQL_INVALID_HANDLE);
        EXPECT_STREQ(szName, "kept");
        EXPECT_EQ(OD_ColAttributes(ctx(), hstmt, 1, &nDesc), SQL_INVALID_HANDLE);
        EXPECT_EQ(OD_Fetch(ctx(), hstmt, &bError), SQL_INVALID_HANDLE);
        EXPECT_EQ(bError, 1);
        EXPECT_EQ(OD_GetData(ctx(), hstmt, 1, szValue, sizeof szValue), SQL_INVALID_HANDLE);
        EXPECT_STREQ(szValue, "kept");
        EXPECT_EQ(OD_ValLineComplete(ctx(), hstmt, "\t", line.data(), &bError, 2),
                  SQL_INVALID_HANDLE);
        EXPECT_EQ(line[0], '\0');
        EXPECT_EQ(bError, 1);
        EXPECT_EQ(OD_GetLongData(ctx(), hstmt, 1, &hMemo), SQL_INVALID_HANDLE);
        EXPECT_EQ(OD_LibRequete(ctx(), hstmt), SQL_INVALID_HANDLE);
        char szState[6] = "", szMsg[512] = "";
        EXPECT_EQ(OD_bInfoGene(ctx(), m_hdbc, hstmt, szState, szMsg), 1);
    }

    /* The connection is freed: the connection exports and the lists hear so,
       and a list still comes as a block of its own, empty. */
    ASSERT_EQ(Disconnect(m_hdbc), SQL_SUCCESS);
    {
        EXPECT_EQ(OD_Disconnect(ctx(), m_hdbc), SQL_INVALID_HANDLE);
        EXPECT_EQ(OD_Transaction(ctx(), m_hdbc, OD_TRANS_BEGIN), SQL_INVALID_HANDLE);
        char szAgain[] = "SELECT 1";
        SQLHSTMT hNew = SQL_NULL_HSTMT;
        EXPECT_EQ(OD_ExecDirect(ctx(), m_hdbc, &hNew, szAgain, nullptr), SQL_INVALID_HANDLE);
        EXPECT_EQ(OD_ExecDirectLock(ctx(), m_hdbc, &hNew, "T", 1), SQL_INVALID_HANDLE);

        char *pszTables = OD_pszListeTable(ctx(), m_hdbc, 1, 1);
        EXPECT_EQ(int(ctx()->nLastRet), SQL_INVALID_HANDLE);
        ASSERT_NE(pszTables, nullptr);
        EXPECT_STREQ(pszTables, "");
        EXPECT_EQ(MemFree(pszTables), 1);

        char szTable[] = "T";
        char *pszColumns = nullptr;
        EXPECT_EQ(OD_GetColonnes(ctx(), m_hdbc, szTable, 1, &pszColumns, 1),
                  SQL_INVALID_HANDLE);
        ASSERT_NE(pszColumns, nullptr);
        EXPECT_STREQ(pszColumns, "");
        EXPECT_EQ(MemFree(pszColumns), 1);

        char *pszTypes = OD_pszTypeBase(ctx(), m_hdbc);
        EXPECT_EQ(int(ctx()->nLastRet), SQL_INVALID_HANDLE);
        ASSERT_NE(pszTypes, nullptr);
        EXPECT_STREQ(pszTypes, "");
        EXPECT_EQ(MemFree(pszTypes), 1);
    }
    m_hdbc = SQL_NULL_HDBC;
}

} // namespace
