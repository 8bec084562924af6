/*
** fakeconn_test_util.h: a driver context over the scripted Driver Manager
** with one connection, for the catalog and locking tests.
**
** Each test starts with a fresh fake, a loaded context and a Windows
** directory without settings files (tests/common/test_platform.h); Connect
** makes the connection with the DBMS name that decides the server kind and
** clears the call log, so a test sees only the calls of what it runs. At
** the end the context is released and the number of live blocks must be
** what it was before: a work buffer or list that is not released fails
** the test. The program links the service hooks, which keep that count on
** Windows.
*/
#ifndef KZODB_FAKECONN_TEST_UTIL_H
#define KZODB_FAKECONN_TEST_UTIL_H

#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "common/service_hooks.h"
#include "common/test_platform.h"
#include "driver/od_context.h"
#include "fakedm/fakedm_util.h"

namespace fakeconn {

inline const std::string &WindowsDir()
{
    return testplat::WindowsDir();
}

inline void WriteIni(const char *pszName, const std::string &content)
{
    testplat::WriteSettingsFile(pszName, content);
}

inline void RemoveIni(const char *pszName)
{
    testplat::RemoveSettingsFile(pszName);
}

class ConnectedFakeTest : public FakeDmTest {
protected:
    void SetUp() override
    {
        FakeDmTest::SetUp();
        testplat::UseWindowsDir();
        for (const char *f : {"KZORAINS.INI", "KZSQSINS.INI", "KZODBINS.INI"})
            RemoveIni(f);
        m_nBlocks = servicehooks::LiveBlockCount();
        int lError = 0;
        ASSERT_EQ(OD_bChargeODBC(&m_pCtx, &lError), 1);
    }

    void TearDown() override
    {
        if (m_hdbc != SQL_NULL_HDBC)
            OD_Disconnect(m_pCtx, m_hdbc);
        if (m_pCtx != nullptr) {
            EXPECT_EQ(OD_bDechargeODBC(&m_pCtx), 1);
        }
        EXPECT_EQ(servicehooks::LiveBlockCount(), m_nBlocks) << "a block was not released";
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
       SQL Server", anything else). */
    void Connect(const char *pszDbmsName = "FakeBase")
    {
        FakeDM_SetInfo(SQL_DRIVER_NAME, "fakedrv.so");
        FakeDM_SetInfo(SQL_DBMS_NAME, pszDbmsName);
        OD_CONNECT_PARAMS params;
        memset(&params, 0, sizeof params);
        strcpy(params.szDataSource, "FAKE");
        params.wPlainConnect = 1;
        ASSERT_EQ(OD_ConnecteODBC(m_pCtx, &params, &m_hdbc), SQL_SUCCESS);
        FakeDM_ClearCalls();
    }

    /* A copy: the packed field cannot be bound to a reference. */
    SQLRETURN LastRet() const { return m_pCtx->nLastRet; }

    OD_CONTEXT *m_pCtx = nullptr;
    SQLHDBC m_hdbc = SQL_NULL_HDBC;
    long m_nBlocks = 0;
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

/* The log line of a text argument given with SQL_NTS, escaped as the fake
   prints it. */
inline std::string Quoted(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char sz[8];
                snprintf(sz, sizeof sz, "\\x%02X", c);
                out += sz;
            } else {
                out += (char)c;
            }
        }
    }
    return out + "\"";
}

} // namespace fakeconn

#endif /* KZODB_FAKECONN_TEST_UTIL_H */
