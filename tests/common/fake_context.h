/*
** fake_context.h: a driver context over the scripted Driver Manager, the
** fixture of every test that drives the exports against it.
**
** Each fixture is named after what its test finds when it starts. A
** LoadedTest starts with a fresh fake, a loaded context and a Windows
** directory without settings files (test_platform.h); the call log starts
** empty. Connect makes one connection, through OD_ConnecteODBC, with the
** DBMS name that decides the server kind, and clears the log again, so a
** test sees only the calls of what it runs; a ConnectedTest has that
** connection ("FakeBase") before its test starts. At the end the
** connection is dropped, the context released, and the number of live
** blocks must be what it was before: a work buffer or list that is not
** released fails the test. The program links the service hooks, which
** keep that count on Windows.
**
**     class ListTest : public kztest::ConnectedTest {};
*/
#ifndef KZODB_TEST_FAKE_CONTEXT_H
#define KZODB_TEST_FAKE_CONTEXT_H

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/connect_params.h"
#include "common/service_hooks.h"
#include "common/test_platform.h"
#include "driver/od_context.h"
#include "fakedm/fakedm_util.h"

namespace kztest {

/* An export whose ODBC call answers SQL_STILL_EXECUTING, for
   ExpectRepetition. */
struct RepeatCase {
    const char *name;
    const char *fn; /* the ODBC call that answers SQL_STILL_EXECUTING */
    bool bRepeats;  /* issued again until another code comes */
    bool bStores;   /* its final code lands in nLastRet */
    std::function<SQLRETURN(OD_CONTEXT *, SQLHDBC, SQLHSTMT)> run;
};

/* The fixture whose test starts with the context loaded, not connected. */
class LoadedTest : public FakeDmTest {
protected:
    void SetUp() override
    {
        FakeDmTest::SetUp();
        kztest::UseWindowsDir();
        for (const char *f : {"KZORAINS.INI", "KZSQSINS.INI", "KZODBINS.INI"})
            RemoveSettingsFile(f);
        m_nBlocks = kztest::LiveBlockCount();
        int lError = 0;
        ASSERT_EQ(OD_bChargeODBC(&m_pCtx, &lError), 1) << lError;
        FakeDM_ClearCalls();
    }

    void TearDown() override
    {
        if (m_hdbc != SQL_NULL_HDBC && m_pCtx != nullptr)
            OD_Disconnect(m_pCtx, m_hdbc);
        if (m_pCtx != nullptr) {
            EXPECT_EQ(OD_bDechargeODBC(&m_pCtx), 1);
        }
        EXPECT_EQ(kztest::LiveBlockCount(), m_nBlocks) << "a block was not released";
    }

    /* Starts again from a fresh fake with a fresh context, for tables of
       cases that each need their own connection. */
    void Restart()
    {
        if (m_hdbc != SQL_NULL_HDBC)
            OD_Disconnect(m_pCtx, m_hdbc);
        m_hdbc = SQL_NULL_HDBC;
        if (m_pCtx != nullptr) {
            ASSERT_EQ(OD_bDechargeODBC(&m_pCtx), 1);
        }
        FakeDM_Reset();
        int lError = 0;
        ASSERT_EQ(OD_bChargeODBC(&m_pCtx, &lError), 1);
    }

    /* A plain connect; the DBMS name sets nServerKind ("Oracle", "Microsoft
       SQL Server", anything else), the driver's file name its workarounds
       (src/connection/workarounds.cpp). */
    void Connect(const char *pszDbmsName = "FakeBase", const char *pszDriver = "fakedrv.so")
    {
        FakeDM_SetInfo(SQL_DRIVER_NAME, pszDriver);
        FakeDM_SetInfo(SQL_DBMS_NAME, pszDbmsName);
        OD_CONNECT_PARAMS params = ConnectParams("FAKE", "", "", "", 1, 0);
        ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &params, &m_hdbc), SQL_SUCCESS);
        FakeDM_ClearCalls();
    }

    /* The fixture's connection ended and made again to the driver of that
       file name, for tables of cases over several drivers. */
    void ReconnectToDriver(const char *pszDriver)
    {
        if (m_hdbc != SQL_NULL_HDBC)
            OD_Disconnect(m_pCtx, m_hdbc);
        m_hdbc = SQL_NULL_HDBC;
        Connect("FakeBase", pszDriver);
    }

    /* Connects on the connection-string path, then forgets the calls;
       the connection is the test's to drop. */
    SQLHDBC ConnectQuietly()
    {
        OD_CONNECT_PARAMS p = ConnectParams("Sales", "ann", "");
        SQLHDBC hdbc = SQL_NULL_HDBC;
        EXPECT_EQ(OD_ConnecteODBC(m_pCtx, &p, &hdbc), SQL_SUCCESS);
        FakeDM_ClearCalls();
        return hdbc;
    }

    /* Executes a query on a new statement; the queued result set becomes
       its result. The log is cleared afterwards. */
    SQLHSTMT Open()
    {
        char szSql[] = "SELECT * FROM T";
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
        FakeDM_ClearCalls();
        return hstmt;
    }

    /* The same, positioned on the first row. */
    SQLHSTMT OpenOnFirstRow()
    {
        SQLHSTMT hstmt = Open();
        EXPECT_EQ(m_pCtx->pfnSQLFetch(hstmt), SQL_SUCCESS);
        FakeDM_ClearCalls();
        return hstmt;
    }

    /* A statement on the row of a one-column result ("M", of SQL type
       nType) that holds value, reported without its total when bNoTotal.
       The log is cleared afterwards. */
    SQLHSTMT OpenValue(int nType, const std::string &value, bool bNoTotal)
    {
        FakeDM_ResultBegin(1);
        FakeDM_ResultColumn(1, "M", nType, 2147483647);
        FakeDM_ResultRow();
        if (bNoTotal)
            FakeDM_ResultValueNoTotal(1, value.data(), (SQLLEN)value.size());
        else
            FakeDM_ResultValue(1, value.data(), (SQLLEN)value.size());
        return OpenOnFirstRow();
    }

    /* Runs c on a statement positioned on the first of two rows, whose
       call answers SQL_STILL_EXECUTING twice, then naturally (SQL_SUCCESS):
       an export that repeats the call ends with SQL_SUCCESS after three
       identical calls, one that does not with SQL_STILL_EXECUTING after
       one; nLastRet holds the final code when the export records it. */
    void ExpectRepetition(const RepeatCase &c)
    {
        SCOPED_TRACE(c.name);
        FakeResult({{"A", SQL_VARCHAR, 10}}, {{"a"}, {"b"}});
        SQLHSTMT hstmt = OpenOnFirstRow();
        m_pCtx->nLastRet = 77;
        /* Twice for a call that repeats; a call that does not would leave
           the second one to the next case. */
        FakeDM_PushRet(c.fn, SQL_STILL_EXECUTING);
        if (c.bRepeats)
            FakeDM_PushRet(c.fn, SQL_STILL_EXECUTING);

        SQLRETURN rc = c.run(m_pCtx, m_hdbc, hstmt);
        const SQLRETURN expected = c.bRepeats ? SQL_SUCCESS : SQL_STILL_EXECUTING;
        EXPECT_EQ(rc, expected);
        EXPECT_EQ(FakeCallsOf(c.fn).size(), c.bRepeats ? 3u : 1u);
        EXPECT_EQ(LastRet(), c.bStores ? expected : 77);
        EXPECT_EQ(FakeDM_PendingRets(), 0);
        /* The calls are repeated with the same arguments. */
        std::vector<std::string> calls = FakeCallsOf(c.fn);
        for (const std::string &call : calls)
            EXPECT_EQ(call, calls[0]);
    }

    /* Copies: the packed fields cannot be bound to a reference. */
    SQLRETURN LastRet() const { return m_pCtx->nLastRet; }
    int ServerKind() const { return m_pCtx->nServerKind; }
    int OldDateFormat() const { return m_pCtx->bOldDateFormat; }

    OD_CONTEXT *m_pCtx = nullptr;
    SQLHDBC m_hdbc = SQL_NULL_HDBC;
    long m_nBlocks = 0;
};

/* The fixture whose test starts with the context loaded and connected
   (Connect's "FakeBase"). */
class ConnectedTest : public LoadedTest {
protected:
    void SetUp() override
    {
        LoadedTest::SetUp();
        if (!HasFatalFailure())
            Connect();
    }
};

/* The name the fake prints for a handle it handed out ("stmt2"), or "?"
   for any other value. */
inline std::string HandleName(const void *h, const char *pszKind)
{
    for (int i = 1; i <= 10000; i++) {
        std::string name = pszKind + std::to_string(i);
        void *hNamed = FakeDM_Handle(name.c_str());
        if (hNamed == nullptr)
            break;
        if (hNamed == h)
            return name;
    }
    return "?";
}

} // namespace kztest

#endif /* KZODB_TEST_FAKE_CONTEXT_H */
