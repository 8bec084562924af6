/*
** fakeconn_test_util.h: a driver context over the scripted Driver Manager
** with one connection, for the catalog and locking tests.
**
** Each test starts with a fresh fake, a loaded context and a Windows
** directory of its own (KZODB_WINDIR) without settings files; Connect
** makes the connection with the DBMS name that decides the server kind and
** clears the call log, so a test sees only the calls of what it runs. At
** the end the context is released and the number of live blocks must be
** what it was before: a work buffer or list that is not released fails
** the test.
*/
#ifndef KZODB_FAKECONN_TEST_UTIL_H
#define KZODB_FAKECONN_TEST_UTIL_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "driver/od_context.h"
#include "fakedm/fakedm_util.h"
#include "kzgmem.h"

namespace fakeconn {

/* One folder per test program, removed at exit. */
inline const std::string &WindowsDir()
{
    static std::string s_dir = [] {
        const char *pszTmp = getenv("TMPDIR");
        std::string templ = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") +
                            "/kzodb-cat-XXXXXX";
        if (mkdtemp(&templ[0]) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        setenv("KZODB_WINDIR", templ.c_str(), 1);
        static std::string s_toRemove = templ;
        atexit([] {
            for (const char *f : {"KZORAINS.INI", "KZSQSINS.INI", "KZODBINS.INI"})
                remove((s_toRemove + "/" + f).c_str());
            rmdir(s_toRemove.c_str());
        });
        return templ;
    }();
    return s_dir;
}

inline void WriteIni(const char *pszName, const std::string &content)
{
    std::string path = WindowsDir() + "/" + pszName;
    FILE *pFile = fopen(path.c_str(), "wb");
    ASSERT_NE(pFile, nullptr) << path;
    fwrite(content.data(), 1, content.size(), pFile);
    fclose(pFile);
}

inline void RemoveIni(const char *pszName)
{
    remove((WindowsDir() + "/" + pszName).c_str());
}

class ConnectedFakeTest : public FakeDmTest {
protected:
    void SetUp() override
    {
        FakeDmTest::SetUp();
        setenv("KZODB_WINDIR", WindowsDir().c_str(), 1);
        for (const char *f : {"KZORAINS.INI", "KZSQSINS.INI", "KZODBINS.INI"})
            RemoveIni(f);
        m_nBlocks = KzGlobalBlockCount();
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
        EXPECT_EQ(KzGlobalBlockCount(), m_nBlocks) << "a block was not released";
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
    size_t m_nBlocks = 0;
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
