/*
** statement_fake_fixture.h: a context of the scripted Driver Manager with
** one connection, made through the context's own slots so that only the
** statement exports are under test. The call log starts empty.
*/
#ifndef KZODB_STATEMENT_FAKE_FIXTURE_H
#define KZODB_STATEMENT_FAKE_FIXTURE_H

#include <gtest/gtest.h>

#include "driver/od_context.h"
#include "fakedm/fakedm_util.h"

namespace stmttest {

class FakeConnectionTest : public FakeDmTest {
protected:
    void SetUp() override
    {
        FakeDmTest::SetUp();
        int lError = 0;
        ASSERT_EQ(OD_bChargeODBC(&m_pCtx, &lError), 1) << lError;
        ASSERT_EQ(m_pCtx->pfnSQLAllocEnv(&m_hEnv), SQL_SUCCESS);
        ASSERT_EQ(m_pCtx->pfnSQLAllocConnect(m_hEnv, &m_hdbc), SQL_SUCCESS);
        ASSERT_EQ(m_pCtx->pfnSQLConnect(m_hdbc, (SQLCHAR *)"dsn", SQL_NTS, (SQLCHAR *)"",
                                        SQL_NTS, (SQLCHAR *)"", SQL_NTS),
                  SQL_SUCCESS);
        FakeDM_ClearCalls();
    }

    void TearDown() override
    {
        if (m_pCtx != nullptr)
            OD_bDechargeODBC(&m_pCtx);
    }

    OD_CONTEXT *m_pCtx = nullptr;
    SQLHENV m_hEnv = SQL_NULL_HENV;
    SQLHDBC m_hdbc = SQL_NULL_HDBC;
};

} // namespace stmttest

#endif /* KZODB_STATEMENT_FAKE_FIXTURE_H */
