/*
** careless_realstack_test.cpp: a host that goes on using handles it has
** already freed, through unixODBC and the SQLite driver. The Driver
** Manager knows its live handles and answers SQL_INVALID_HANDLE for any
** other; every export must pass that on (no crash, no success, nothing
** written through the host's pointers beyond what the export documents),
** and the lists it still hands out must be whole blocks. The careless
** rows of the other kinds run against the scripted Driver Manager
** (careless_test.cpp).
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

class FreedHandlesTest : public realstack::RealStackTest {
protected:
    void SetUp() override
    {
        realstack::RealStackTest::SetUp();
        m_nBlocks = (long)KzGlobalBlockCount();
        int lError = 0;
        ASSERT_EQ(OD_bChargeODBC(&m_pCtx, &lError), 1) << lError;
        OD_CONNECT_PARAMS params = {};
        strcpy(params.szDataSource, realstack::kSqliteDsn);
        params.wPlainConnect = 1;
        ASSERT_TRUE(OD_Succeeded(OD_ConnecteODBC(m_pCtx, &params, &m_hdbc)));
    }

    void TearDown() override
    {
        if (m_pCtx != nullptr) {
            EXPECT_EQ(OD_bDechargeODBC(&m_pCtx), 1);
        }
        EXPECT_EQ((long)KzGlobalBlockCount(), m_nBlocks) << "a block was left behind";
    }

    OD_CONTEXT *m_pCtx = nullptr;
    SQLHDBC m_hdbc = SQL_NULL_HDBC;
    long m_nBlocks = 0;
};

TEST_F(FreedHandlesTest, DriverManagerAnswersForFreedStatementAndConnection)
{
    char szSql[] = "SELECT 1, 'x'";
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    ASSERT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
    ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
    ASSERT_EQ(OD_LibRequete(m_pCtx, hstmt), SQL_SUCCESS);

    /* The statement is freed: every statement export hears so. */
    {
        SQLSMALLINT nCols = 77, fType = 77;
        char szName[32] = "kept", szValue[32] = "kept";
        int nDesc = 77;
        short bError = 77;
        std::vector<char> line(32767, 'k');
        OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(0x1234);
        EXPECT_EQ(OD_NumResultCols(m_pCtx, hstmt, &nCols), SQL_INVALID_HANDLE);
        EXPECT_EQ(OD_DescribeCol(m_pCtx, hstmt, 1, szName, sizeof szName, &fType),
                  SQL_INVALID_HANDLE);
        EXPECT_STREQ(szName, "kept");
        EXPECT_EQ(OD_ColAttributes(m_pCtx, hstmt, 1, &nDesc), SQL_INVALID_HANDLE);
        EXPECT_EQ(OD_Fetch(m_pCtx, hstmt, &bError), SQL_INVALID_HANDLE);
        EXPECT_EQ(bError, 1);
        EXPECT_EQ(OD_GetData(m_pCtx, hstmt, 1, szValue, sizeof szValue), SQL_INVALID_HANDLE);
        EXPECT_STREQ(szValue, "kept");
        EXPECT_EQ(OD_ValLineComplete(m_pCtx, hstmt, "\t", line.data(), &bError, 2),
                  SQL_INVALID_HANDLE);
        EXPECT_EQ(line[0], '\0');
        EXPECT_EQ(bError, 1);
        EXPECT_EQ(OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_INVALID_HANDLE);
        EXPECT_EQ(OD_LibRequete(m_pCtx, hstmt), SQL_INVALID_HANDLE);
        char szState[6] = "", szMsg[512] = "";
        EXPECT_EQ(OD_bInfoGene(m_pCtx, m_hdbc, hstmt, szState, szMsg), 1);
    }

    /* The connection is freed: the connection exports and the lists hear so,
       and a list still comes as a block of its own, empty. */
    ASSERT_EQ(OD_Disconnect(m_pCtx, m_hdbc), SQL_SUCCESS);
    {
        EXPECT_EQ(OD_Disconnect(m_pCtx, m_hdbc), SQL_INVALID_HANDLE);
        EXPECT_EQ(OD_Transaction(m_pCtx, m_hdbc, OD_TRANS_BEGIN), SQL_INVALID_HANDLE);
        char szAgain[] = "SELECT 1";
        SQLHSTMT hNew = SQL_NULL_HSTMT;
        EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hNew, szAgain, nullptr), SQL_INVALID_HANDLE);
        EXPECT_EQ(OD_ExecDirectLock(m_pCtx, m_hdbc, &hNew, "T", 1), SQL_INVALID_HANDLE);

        char *pszTables = OD_pszListeTable(m_pCtx, m_hdbc, 1, 1);
        EXPECT_EQ(int(m_pCtx->nLastRet), SQL_INVALID_HANDLE);
        ASSERT_NE(pszTables, nullptr);
        EXPECT_STREQ(pszTables, "");
        EXPECT_EQ(MemFree(pszTables), 1);

        char szTable[] = "T";
        char *pszColumns = nullptr;
        EXPECT_EQ(OD_GetColonnes(m_pCtx, m_hdbc, szTable, 1, &pszColumns, 1),
                  SQL_INVALID_HANDLE);
        ASSERT_NE(pszColumns, nullptr);
        EXPECT_STREQ(pszColumns, "");
        EXPECT_EQ(MemFree(pszColumns), 1);

        char *pszTypes = OD_pszTypeBase(m_pCtx, m_hdbc);
        EXPECT_EQ(int(m_pCtx->nLastRet), SQL_INVALID_HANDLE);
        ASSERT_NE(pszTypes, nullptr);
        EXPECT_STREQ(pszTypes, "");
        EXPECT_EQ(MemFree(pszTypes), 1);
    }
    m_hdbc = SQL_NULL_HDBC;
}

} // namespace
