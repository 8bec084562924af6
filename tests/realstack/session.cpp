/*
** session.cpp: the Session of realstack.h, a context of the system's
** Driver Manager used through the driver's own exports.
*/
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/od_context.h"
#include "realstack/realstack.h"

namespace kztest {

namespace {

/* OD_ExecDirect writes into the text it is given: a copy, terminated. */
std::vector<char> SqlText(const std::string &sql)
{
    std::vector<char> text(sql.begin(), sql.end());
    text.push_back('\0');
    return text;
}

} // namespace

// Open calls this itself while m_pCtx is null. The context pointer is passed by address because
// the export fills it in, and the load error goes into the failure message.
bool Session::Load()
{
    int lError = 0;
    if (!OD_bChargeODBC(&m_pCtx, &lError)) {
        ADD_FAILURE() << "Driver Manager not loaded: load error " << lError;
        return false;
    }
    return true;
}

bool Session::Open(const OD_CONNECT_PARAMS &params)
{
    if (m_pCtx == nullptr && !Load())
        return false;
    SQLHDBC hdbc = SQL_NULL_HDBC;
    SQLRETURN rc = Connect(params, &hdbc);
    if (!OD_Succeeded(rc)) {
        // A failed connect can still hand out a handle, and the diagnostic is read through it.
        // Connect has already stored that handle, so Release ends it and nothing is dropped here.
        Diagnostic d = InfoGene(hdbc);
        ADD_FAILURE() << "connect failed: " << rc << " " << d.state << " " << d.message;
        return false;
    }
    return true;
}

SQLRETURN Session::Connect(const OD_CONNECT_PARAMS &params, SQLHDBC *phdbc)
{
    SQLHDBC hdbc = SQL_NULL_HDBC;
    SQLRETURN rc = OD_ConnecteODBC(m_pCtx, &params, &hdbc);
    // The handle is kept whatever rc says, since Release must end failed connections too. dbc()
    // follows the latest attempt: it becomes null when no handle came back, even if earlier
    // connections are still open.
    if (hdbc != SQL_NULL_HDBC)
        m_aHdbc.push_back(hdbc);
    m_hdbc = hdbc;
    if (phdbc != nullptr)
        *phdbc = hdbc;
    return rc;
}

SQLRETURN Session::Disconnect(SQLHDBC hdbc)
{
    // Forgetting the handle first keeps Release from ending it a second time. The others keep
    // their order, oldest first.
    m_aHdbc.erase(std::remove(m_aHdbc.begin(), m_aHdbc.end(), hdbc), m_aHdbc.end());
    return OD_Disconnect(m_pCtx, hdbc);
}

bool Session::Release()
{
    // Connections end before the context they belong to is unloaded. LoadedContextTest calls
    // Release in TearDown and the destructor calls it again, so the emptied list matters: the
    // second call must find no handle to end.
    for (SQLHDBC hdbc : m_aHdbc)
        OD_Disconnect(m_pCtx, hdbc);
    m_aHdbc.clear();
    m_hdbc = SQL_NULL_HDBC;
    if (m_pCtx == nullptr)
        return true;
    return OD_bDechargeODBC(&m_pCtx) == 1;
}

SQLRETURN Session::Exec(SQLHDBC hdbc, const std::string &sql, const OD_MEMOPARAMS *pMemo,
                        std::string *pRewritten)
{
    std::vector<char> text = SqlText(sql);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = OD_ExecDirect(m_pCtx, hdbc, &hstmt, text.data(), pMemo);
    if (pRewritten != nullptr)
        *pRewritten = text.data();
    if (hstmt != SQL_NULL_HSTMT) {
        // The drop is tried even when the execution failed, because a handle may exist then too.
        // EXPECT is used since ASSERT cannot return from a function with a result.
        EXPECT_EQ(OD_LibRequete(m_pCtx, hstmt), SQL_SUCCESS) << sql.substr(0, 200);
    }
    return rc;
}

SQLRETURN Session::Query(SQLHDBC hdbc, const std::string &sql, SQLHSTMT *phstmt)
{
    std::vector<char> text = SqlText(sql);
    *phstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = OD_ExecDirect(m_pCtx, hdbc, phstmt, text.data(), nullptr);
    if (!OD_Succeeded(rc)) {
        // The diagnostic is read while the failed statement still exists; the caller drops it in
        // this case as well.
        Diagnostic d = InfoGene(hdbc, *phstmt);
        ADD_FAILURE() << sql.substr(0, 200) << ": " << rc << " [" << d.state << "] "
                      << d.message;
    }
    return rc;
}

void Session::Fetch(SQLHSTMT hstmt, SQLRETURN expected)
{
    // Starts at a value other than 0, so an export that leaves the flag unwritten fails the second
    // assertion.
    short bError = 7;
    ASSERT_EQ(OD_Fetch(m_pCtx, hstmt, &bError), expected);
    ASSERT_EQ(bError, 0);
}

std::string Session::FirstValue(SQLHDBC hdbc, const std::string &sql)
{
    std::vector<char> text = SqlText(sql);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    // Stays in place when the fetch or the read of the column fails; a failed execution gives its
    // code instead, "<exec -1>" for SQL_ERROR.
    std::string value = "<no row>";
    SQLRETURN rc = OD_ExecDirect(m_pCtx, hdbc, &hstmt, text.data(), nullptr);
    if (!OD_Succeeded(rc)) {
        value = "<exec " + std::to_string(rc) + ">";
    } else {
        short bError = 0;
        if (OD_Succeeded(OD_Fetch(m_pCtx, hstmt, &bError))) {
            char buf[256] = "";
            if (OD_Succeeded(OD_GetData(m_pCtx, hstmt, 1, buf, sizeof buf)))
                value = buf;
        }
    }
    if (hstmt != SQL_NULL_HSTMT)
        OD_LibRequete(m_pCtx, hstmt);
    return value;
}

Diagnostic Session::InfoGene(SQLHDBC hdbc, SQLHSTMT hstmt)
{
    /* Filled beforehand, so that a field the export leaves unwritten or
       unterminated shows. */
    char szState[6];
    char szMsg[512];
    memset(szState, 'x', sizeof szState);
    memset(szMsg, 'x', sizeof szMsg);
    EXPECT_EQ(OD_bInfoGene(m_pCtx, hdbc, hstmt, szState, szMsg), 1);
    // strnlen stops at the end of the array, so an unwritten state comes back as "xxxxxx" and
    // nothing past the buffer is read.
    return {std::string(szState, strnlen(szState, sizeof szState)),
            std::string(szMsg, strnlen(szMsg, sizeof szMsg))};
}

} // namespace kztest
