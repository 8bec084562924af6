/*
** dll_real_test.cpp: whole host sessions with KZ553ODB.DLL on a real
** Driver Manager. Under Wine the builtin odbc32.dll forwards every call to
** the unixODBC of the DLL's width (i386 or amd64), which loads the SQLite3
** ODBC driver of that width; nothing of the test stands between the DLL
** and that stack. tests/wine/wine_realstack.sh
** writes the ODBC configuration and names its data sources in KZODB_WINE_*
** variables; without them the test fails rather than skips. With the test
** command's PostgreSQL server it adds a data source over the PostgreSQL
** driver of the same width, and a role whose password holds ";" and "{", for the
** same session on a real server (required when KZODB_REQUIRE_PG=1).
**
** Both sessions also hold long values and text memos against the bytes the
** database keeps, read with its own client (sqlite3, psql) on the Unix
** side: the test starts it as a Unix program through wine_realstack.sh
** client.
**
** The session runs as the host runs it, from LoadLibraryA to FreeLibrary,
** with every export found by its undecorated name and every block released
** with the system's global memory calls. Each step prints its check as a
** "[ session ]" line, so the run's output shows what the stack answered.
*/
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/cjk_text.h"
#include "common/listblock.h"
#include "common/memo_util.h"
#include "kz553odb.h"

namespace {

using kztest::ExpectedHeader;
using kztest::MemoParams;
using kztest::Split;

#define KZ_PROC(name) decltype(&::name) name = nullptr

/* The exports a host session takes, bound by name from the loaded DLL. */
struct DllExports {
    KZ_PROC(KZ4InitInstance);
    KZ_PROC(KZ4ExitInstance);
    KZ_PROC(OD_bChargeODBC);
    KZ_PROC(OD_bDechargeODBC);
    KZ_PROC(OD_GetEnv);
    KZ_PROC(OD_ConnecteODBC);
    KZ_PROC(OD_Disconnect);
    KZ_PROC(OD_bInfoGene);
    KZ_PROC(OD_Transaction);
    KZ_PROC(OD_ExecDirect);
    KZ_PROC(OD_NumResultCols);
    KZ_PROC(OD_Fetch);
    KZ_PROC(OD_LibRequete);
    KZ_PROC(OD_ValLineComplete);
    KZ_PROC(OD_GetLongData);
    KZ_PROC(OD_pszListeBase);
    KZ_PROC(OD_pszListeTable);
    KZ_PROC(OD_GetColonnes);
    KZ_PROC(OD_pszTypeBase);
    KZ_PROC(OD_GetData);
};

#undef KZ_PROC

/* A text as the output shows it: control characters and zero bytes
   escaped, long texts cut. */
std::string Show(const std::string &str)
{
    std::string out = "\"";
    for (size_t i = 0; i < str.size() && i < 240; i++) {
        unsigned char c = (unsigned char)str[i];
        if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7F) {
            char sz[8];
            snprintf(sz, sizeof sz, "\\x%02X", c);
            out += sz;
        } else
            out += (char)c;
    }
    if (str.size() > 240)
        out += "...(" + std::to_string(str.size()) + " bytes)";
    return out + "\"";
}

/* Bytes as hex pairs, for binary texts such as a memo header. */
std::string Hex(const std::string &str)
{
    std::string out;
    for (unsigned char c : str) {
        char sz[4];
        snprintf(sz, sizeof sz, "%02X", c);
        out += std::string(out.empty() ? "" : " ") + sz;
    }
    return out;
}

/* Prints one check and records a failure when it does not hold. */
bool Check(bool bOk, const std::string &strWhat, const std::string &strSeen = "")
{
    printf("[ session ] %s %s%s%s\n", bOk ? "ok  " : "FAIL", strWhat.c_str(),
           strSeen.empty() ? "" : ": ", strSeen.c_str());
    fflush(stdout);
    if (!bOk)
        ADD_FAILURE() << strWhat << (strSeen.empty() ? "" : ": " + strSeen);
    return bOk;
}

bool CheckRc(int nRc, int nExpected, const std::string &strWhat)
{
    return Check(nRc == nExpected, strWhat,
                 "returned " + std::to_string(nRc) +
                     (nRc == nExpected ? "" : ", expected " + std::to_string(nExpected)));
}

bool CheckText(const std::string &strSeen, const std::string &strExpected,
               const std::string &strWhat)
{
    return Check(strSeen == strExpected, strWhat,
                 Show(strSeen) +
                     (strSeen == strExpected ? "" : ", expected " + Show(strExpected)));
}

bool Succeeded(int nRc)
{
    return nRc == SQL_SUCCESS || nRc == SQL_SUCCESS_WITH_INFO;
}

std::string Env(const char *pszName)
{
    const char *psz = getenv(pszName);
    return psz != nullptr ? psz : "";
}

std::string TrimBlanks(const std::string &str)
{
    size_t end = str.find_last_not_of(' ');
    return end == std::string::npos ? "" : str.substr(0, end + 1);
}

/* A formatted column list (OD_GetColonnes, bFormatted) as "name,class,type"
   per column, blanks cut, the columns joined by " ". */
std::string FormattedColumns(const std::string &list)
{
    std::string columns;
    for (const std::string &row : Split(list, "\r\n")) {
        std::vector<std::string> f = Split(row, "\t");
        columns += (columns.empty() ? "" : " ") + (f.empty() ? "" : TrimBlanks(f[0]));
        for (size_t i = 1; i < 3 && i < f.size(); i++)
            columns += "," + TrimBlanks(f[i]);
    }
    return columns;
}

/* The memo of the session: 10000 bytes with a zero byte every 251 bytes. */
std::string SessionMemo()
{
    std::string memo(10000, '\0');
    for (size_t i = 0; i < memo.size(); i++)
        memo[i] = (char)(i * 7 % 251);
    return memo;
}

/* Bytes as upper-case hex digits, as sqlite3's hex() and the psql query
   below print them. */
std::string HexDigits(const std::string &str)
{
    static const char s_szDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(str.size() * 2);
    for (unsigned char c : str) {
        out += s_szDigits[c >> 4];
        out += s_szDigits[c & 15];
    }
    return out;
}

/* Letters and digits in a cycle of 61: a lost or shifted byte shows. */
std::string CycleText(size_t cb)
{
    static const char s_szChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
    std::string s(cb, '\0');
    for (size_t i = 0; i < cb; i++)
        s[i] = s_szChars[i % 61];
    return s;
}

/* 40000 bytes of UTF-8 in a cycle of 6 (two- and three-byte characters
   and a letter), so that the read boundary at 16384 cuts a character. */
std::string Utf8Text40000()
{
    std::string s;
    while (s.size() < 39996)
        s += "\xc3\xa9\xe2\x82\xac" + std::string(1, (char)('a' + s.size() % 26));
    return s + "wxyz";
}

/* A Unix path of the stack as the Windows side reaches it. */
std::string WinPath(const std::string &strUnix)
{
    std::string path = "Z:" + strUnix;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class DllRealStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strDsn = Env("KZODB_WINE_DSN");
        m_strDsn2 = Env("KZODB_WINE_DSN2");
        ASSERT_FALSE(m_strDsn.empty() || m_strDsn2.empty())
            << "KZODB_WINE_DSN and KZODB_WINE_DSN2 are not set: run this test through "
               "ctest --preset windows or tests/wine/wine_realstack.sh";
        m_hDll = LoadLibraryA("KZ553ODB.DLL");
        DWORD dwError = m_hDll == nullptr ? GetLastError() : 0;
        ASSERT_TRUE(Check(m_hDll != nullptr, "LoadLibraryA(\"KZ553ODB.DLL\")",
                          m_hDll == nullptr ? "error " + std::to_string(dwError) : ""));
        /* The DLL beside the program, as a host takes it (the package test
           runs this program from the unpacked package). */
        char szExe[MAX_PATH] = "", szDll[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, szExe, sizeof szExe);
        GetModuleFileNameA(m_hDll, szDll, sizeof szDll);
        std::string strExeDir = szExe, strDllPath = szDll;
        strExeDir.erase(strExeDir.find_last_of('\\') + 1);
        ASSERT_TRUE(
            Check(_stricmp(strDllPath.c_str(), (strExeDir + "KZ553ODB.DLL").c_str()) == 0,
                  "KZ553ODB.DLL is the one beside the program", strDllPath));
        bool bAll = true;
#define KZ_BIND(name) \
    m_x.name = reinterpret_cast<decltype(m_x.name)>( \
        reinterpret_cast<void *>(GetProcAddress(m_hDll, #name))); \
    if (m_x.name == nullptr) \
        bAll = Check(false, "GetProcAddress(\"" #name "\")");
        KZ_BIND(KZ4InitInstance);
        KZ_BIND(KZ4ExitInstance);
        KZ_BIND(OD_bChargeODBC);
        KZ_BIND(OD_bDechargeODBC);
        KZ_BIND(OD_GetEnv);
        KZ_BIND(OD_ConnecteODBC);
        KZ_BIND(OD_Disconnect);
        KZ_BIND(OD_bInfoGene);
        KZ_BIND(OD_Transaction);
        KZ_BIND(OD_ExecDirect);
        KZ_BIND(OD_NumResultCols);
        KZ_BIND(OD_Fetch);
        KZ_BIND(OD_LibRequete);
        KZ_BIND(OD_ValLineComplete);
        KZ_BIND(OD_GetLongData);
        KZ_BIND(OD_pszListeBase);
        KZ_BIND(OD_pszListeTable);
        KZ_BIND(OD_GetColonnes);
        KZ_BIND(OD_pszTypeBase);
        KZ_BIND(OD_GetData);
#undef KZ_BIND
        ASSERT_TRUE(Check(bAll, "every export of the session found by its undecorated name"));
    }

    /* Whatever a failed session left open is closed here, in the host's
       order, so that the next test and FreeLibrary find nothing of it. */
    void TearDown() override
    {
        if (m_pCtx != nullptr) {
            for (SQLHSTMT &hstmt : m_ahStmt)
                if (hstmt != SQL_NULL_HSTMT)
                    m_x.OD_LibRequete(m_pCtx, hstmt);
            for (SQLHDBC hdbc : m_ahDbc)
                if (hdbc != SQL_NULL_HDBC)
                    m_x.OD_Disconnect(m_pCtx, hdbc);
            m_x.OD_bDechargeODBC(&m_pCtx);
        }
        if (m_hDll != nullptr)
            FreeLibrary(m_hDll);
    }

    /* KZ4InitInstance and OD_bChargeODBC, as the host starts. */
    bool Start()
    {
        if (!CheckRc(m_x.KZ4InitInstance(0, GetModuleHandleA(nullptr)), 1, "KZ4InitInstance"))
            return false;
        Check(GetModuleHandleA("odbc32.dll") == nullptr,
              "odbc32.dll not loaded before OD_bChargeODBC");
        int lError = 0;
        OD_BOOL bLoaded = m_x.OD_bChargeODBC(&m_pCtx, &lError);
        return Check(bLoaded == 1 && m_pCtx != nullptr, "OD_bChargeODBC gives a context",
                     "returned " + std::to_string(bLoaded) + ", error " +
                         std::to_string(lError));
    }

    SQLHDBC Connect(unsigned short wPlainConnect, short nConnectKind, const std::string &strDsn,
                    SQLRETURN *pRc, const std::string &strUser = "",
                    const std::string &strPassword = "")
    {
        OD_CONNECT_PARAMS params;
        memset(&params, 0, sizeof params);
        strncpy(params.szDataSource, strDsn.c_str(), sizeof params.szDataSource - 1);
        strncpy(params.szUser, strUser.c_str(), sizeof params.szUser - 1);
        strncpy(params.szPassword, strPassword.c_str(), sizeof params.szPassword - 1);
        params.wPlainConnect = wPlainConnect;
        params.nConnectKind = nConnectKind;
        SQLHDBC hdbc = SQL_NULL_HDBC;
        *pRc = m_x.OD_ConnecteODBC(m_pCtx, &params, &hdbc);
        return hdbc;
    }

    /* OD_ExecDirect on a writable copy of the text; the statement is kept
       in the first free slot, so that TearDown drops it after a failure. */
    SQLHSTMT Exec(SQLHDBC hdbc, const std::string &strSql, SQLRETURN *pRc,
                  const MemoParams *pParams = nullptr, std::string *pRewritten = nullptr)
    {
        std::vector<char> sql(strSql.begin(), strSql.end());
        sql.push_back('\0');
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        *pRc = m_x.OD_ExecDirect(m_pCtx, hdbc, &hstmt, sql.data(),
                                 pParams != nullptr ? pParams->Get() : nullptr);
        if (pRewritten != nullptr)
            *pRewritten = sql.data();
        for (SQLHSTMT &slot : m_ahStmt)
            if (slot == SQL_NULL_HSTMT) {
                slot = hstmt;
                break;
            }
        return hstmt;
    }

    void Drop(SQLHSTMT hstmt)
    {
        CheckRc(m_x.OD_LibRequete(m_pCtx, hstmt), SQL_SUCCESS,
                "OD_LibRequete drops the statement");
        for (SQLHSTMT &slot : m_ahStmt)
            if (slot == hstmt)
                slot = SQL_NULL_HSTMT;
    }

    /* The memo column m of a table whose first row holds memo and whose
       second holds NULL, read back through OD_GetLongData: the block comes
       unlocked, holds the 74-byte header and the data, and is released as
       the host releases it; the NULL gives no block. */
    void CheckMemoColumn(SQLHDBC hdbc, const std::string &strTable, const std::string &memo)
    {
        const uint32_t cbMemo = (uint32_t)memo.size();
        SQLRETURN rc;
        SQLHSTMT hstmt = Exec(hdbc, "SELECT m FROM " + strTable + " ORDER BY id", &rc);
        short bError = -1;
        CheckRc(m_x.OD_Fetch(m_pCtx, hstmt, &bError), SQL_SUCCESS,
                "OD_Fetch row 1 of the memo query");
        OD_HMEMO hMemo = nullptr;
        CheckRc(m_x.OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS,
                "OD_GetLongData row 1");
        if (Check(hMemo != nullptr, "a memo block for row 1")) {
            Check((GlobalFlags(hMemo) & GMEM_LOCKCOUNT) == 0,
                  "the memo block is handed out unlocked");
            SIZE_T cbBlock = GlobalSize(hMemo);
            Check(cbBlock >= 74 + memo.size(), "GlobalSize holds header and data",
                  std::to_string(cbBlock) + " bytes");
            const char *p = static_cast<const char *>(GlobalLock(hMemo));
            if (Check(p != nullptr, "GlobalLock of the memo block") &&
                cbBlock >= 74 + memo.size()) {
                const std::string header(p, 74);
                const std::string expected = ExpectedHeader(cbMemo);
                Check(header == expected,
                      "header: \"BI5\", 74, flags 0 and 1, type 1, lDataLen " +
                          std::to_string(cbMemo),
                      Hex(header) + (header == expected ? "" : ", expected " + Hex(expected)));
                Check(memcmp(p + 74, memo.data(), memo.size()) == 0,
                      "the data bytes at offset 74, zero bytes included");
                GlobalUnlock(hMemo);
            }
            Check(GlobalFree(hMemo) == nullptr, "GlobalFree of the memo block returns null");
        }
        CheckRc(m_x.OD_Fetch(m_pCtx, hstmt, &bError), SQL_SUCCESS,
                "OD_Fetch row 2 of the memo query");
        hMemo = reinterpret_cast<OD_HMEMO>(1);
        rc = m_x.OD_GetLongData(m_pCtx, hstmt, 1, &hMemo);
        Check(Succeeded(rc) && hMemo == nullptr,
              "OD_GetLongData of the NULL memo gives no block",
              "returned " + std::to_string(rc));
        Drop(hstmt);
    }

    /* A statement that changes data, checked and dropped. */
    bool Run(SQLHDBC hdbc, const std::string &strSql, const std::string &strWhat)
    {
        SQLRETURN rc;
        SQLHSTMT hstmt = Exec(hdbc, strSql, &rc);
        bool bOk = CheckRc(rc, SQL_SUCCESS, strWhat);
        Drop(hstmt);
        return bOk;
    }

    /* Where a transaction's uncommitted row is looked for, and what shows. */
    struct InsideCheck {
        SQLHDBC hdbc;
        const char *pszSql;
        const char *pszExpected;
        const char *pszWhat;
    };

    /* Row 9 inserted and rolled back, row 10 inserted and committed: the
       rolled-back row is gone, the committed one is read on hdbcOther. */
    void CheckTransactions(SQLHDBC hdbc, SQLHDBC hdbcOther, const std::string &strTable,
                           const InsideCheck &inside)
    {
        CheckRc(m_x.OD_Transaction(m_pCtx, hdbc, OD_TRANS_BEGIN), SQL_SUCCESS,
                "OD_Transaction begin");
        Run(hdbc, "INSERT INTO " + strTable + " (id, name) VALUES (9, 'Rollback')",
            "INSERT row 9");
        CheckText(Rows(inside.hdbc, inside.pszSql), inside.pszExpected, inside.pszWhat);
        CheckRc(m_x.OD_Transaction(m_pCtx, hdbc, OD_TRANS_ROLLBACK), SQL_SUCCESS,
                "OD_Transaction rollback");
        CheckText(Rows(hdbc, "SELECT id FROM " + strTable + " WHERE id = 9"), "",
                  "row 9 is gone");
        CheckRc(m_x.OD_Transaction(m_pCtx, hdbc, OD_TRANS_BEGIN), SQL_SUCCESS,
                "OD_Transaction begin");
        Run(hdbc, "INSERT INTO " + strTable + " (id, name) VALUES (10, 'Commit')",
            "INSERT row 10");
        CheckRc(m_x.OD_Transaction(m_pCtx, hdbc, OD_TRANS_COMMIT), SQL_SUCCESS,
                "OD_Transaction commit");
        CheckText(Rows(hdbcOther, "SELECT id, name FROM " + strTable + " WHERE id >= 9"),
                  "10\tCommit", "the committed row, read on the plain connection");
    }

    /* The session's two connections, the plain one first. */
    void DisconnectBoth()
    {
        CheckRc(m_x.OD_Disconnect(m_pCtx, m_ahDbc[1]), SQL_SUCCESS,
                "OD_Disconnect plain connection");
        m_ahDbc[1] = SQL_NULL_HDBC;
        CheckRc(m_x.OD_Disconnect(m_pCtx, m_ahDbc[0]), SQL_SUCCESS, "OD_Disconnect");
        m_ahDbc[0] = SQL_NULL_HDBC;
    }

    /* Every row of a query as OD_ValLineComplete builds it, "\t" between
       the values; the rows joined by "|". */
    std::string Rows(SQLHDBC hdbc, const std::string &strSql)
    {
        SQLRETURN rc;
        SQLHSTMT hstmt = Exec(hdbc, strSql, &rc);
        if (!CheckRc(rc, SQL_SUCCESS, "OD_ExecDirect " + strSql))
            return "(query failed)";
        std::string rows;
        std::vector<char> line(32767);
        for (;;) {
            short bError = -1;
            rc = m_x.OD_Fetch(m_pCtx, hstmt, &bError);
            if (rc == SQL_NO_DATA_FOUND)
                break;
            if (!CheckRc(rc, SQL_SUCCESS, "OD_Fetch"))
                break;
            bError = -1;
            rc = m_x.OD_ValLineComplete(m_pCtx, hstmt, "\t", line.data(), &bError, 0);
            if (!Check(Succeeded(rc) && bError == 0, "OD_ValLineComplete",
                       "returned " + std::to_string(rc) + ", error flag " +
                           std::to_string(bError)))
                break;
            rows += std::string(rows.empty() ? "" : "|") + line.data();
        }
        Drop(hstmt);
        return rows;
    }

    /* Releases a text list as the host does (handle from the pointer,
       unlock, free) and returns its text. */
    std::string TakeList(char *pszList, const std::string &strWhat)
    {
        if (!Check(pszList != nullptr, strWhat + " gives a block"))
            return "";
        std::string text = pszList;
        HGLOBAL h = GlobalHandle(pszList);
        if (!Check(h != nullptr, strWhat + ": GlobalHandle finds the block"))
            return text;
        Check((GlobalFlags(h) & GMEM_LOCKCOUNT) == 1, strWhat + ": handed out locked once",
              "lock count " + std::to_string(GlobalFlags(h) & GMEM_LOCKCOUNT));
        SetLastError(ERROR_SUCCESS);
        BOOL bStillLocked = GlobalUnlock(h);
        Check(!bStillLocked && GetLastError() == NO_ERROR,
              strWhat + ": GlobalUnlock releases the lock");
        Check(GlobalFree(h) == nullptr, strWhat + ": GlobalFree returns null");
        return text;
    }

    /* Runs SQL with the database's own client on the Unix side
       ("sqlite" or "pg"), started from here as a Unix program through
       wine_realstack.sh client; its output goes to *pOut. Wine does not
       wait for a Unix program: its end is the .done file it writes. */
    bool ClientQuery(const char *pszKind, const std::string &sql, std::string *pOut)
    {
        static int s_nCall = 0;
        const std::string dir = Env("KZODB_WINE_STACK_DIR");
        const std::string script = Env("KZODB_WINE_CLIENT_SCRIPT");
        if (dir.empty() || script.empty())
            return Check(false,
                         "the stack names its folder and client script (KZODB_WINE_STACK_DIR)");
        const std::string base = dir + "/client" + std::to_string(++s_nCall);
        const std::string sqlPath = base + ".sql", outPath = base + ".out";
        FILE *f = fopen(WinPath(sqlPath).c_str(), "wb");
        if (f == nullptr)
            return Check(false, "write " + sqlPath);
        fwrite(sql.data(), 1, sql.size(), f);
        fclose(f);
        DeleteFileA(WinPath(outPath).c_str());
        DeleteFileA(WinPath(outPath + ".done").c_str());
        std::string cmd = "/bin/bash " + script + " client " + dir + " " + pszKind + " " +
                          sqlPath + " " + outPath;
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &pi))
            return Check(false, std::string("start the ") + pszKind + " client",
                         "error " + std::to_string(GetLastError()));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        std::string status;
        for (int i = 0; i < 1200 && status.empty(); i++) {
            Sleep(100);
            FILE *d = fopen(WinPath(outPath + ".done").c_str(), "rb");
            if (d == nullptr)
                continue;
            char sz[16] = "";
            if (fgets(sz, sizeof sz, d) != nullptr)
                status = sz;
            fclose(d);
        }
        std::string out;
        FILE *o = fopen(WinPath(outPath).c_str(), "rb");
        if (o != nullptr) {
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, o)) > 0)
                out.append(buf, n);
            fclose(o);
        }
        *pOut = out;
        if (status != "0\n")
            return Check(false, std::string("the ") + pszKind + " client ran",
                         "status " + Show(status) + ", output " + Show(out));
        return true;
    }

    /* What the server holds in column of table (kz_bytes), row 1, as its
       client reads it; bBinary for a bytea column. */
    std::string StoredHex(bool bPg, const std::string &column,
                          const std::string &table = "kz_bytes", bool bBinary = false)
    {
        const std::string value = bBinary ? column : "convert_to(" + column + ", 'UTF8')";
        const std::string sql = bPg ? "SELECT upper(encode(" + value + ", 'hex')) FROM " +
                                          table + ";"
                                    : "SELECT hex(" + column + ") FROM " + table + ";";
        std::string out;
        ClientQuery(bPg ? "pg" : "sqlite", sql, &out);
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    /* Text memos stored through placeholders, and long texts the server's
       client wrote, held against the bytes the server keeps (read by its
       own client) and read back through OD_GetLongData byte for byte. On
       SQLite, which keeps every memo as a BLOB, also a UTF-16LE text file
       and a text with a NUL (stored whole) and a BLOB in a TEXT column
       (read back as its bytes). */
    void CheckFaithfulBytes(SQLHDBC hdbc, bool bPg)
    {
        const std::string who = bPg ? "PostgreSQL: " : "SQLite: ";
        std::string text;
        while (text.size() < 6000)
            text += "Ligne " + std::to_string(text.size()) + " du m\xc3\xa9mo\r\n";
        const std::string utf16("h\0e\0l\0l\0o\0", 10), withNul("avant\0apr\xc3\xa8s", 12);
        const std::string mib = CycleText(1 << 20), utf8 = Utf8Text40000();
        const std::string blob("AB\0C\xff\r\n", 7);
        struct Column {
            const char *pszName;
            const std::string *pValue;
            const char *pszKindWord; /* null: written by the client */
            const char *pszTypeof;   /* SQLite's storage class */
        };
        std::vector<Column> cols = {{"tx", &text, "ChampTexte", "blob"},
                                    {"tf", &text, "FichierTexte", "blob"},
                                    {"lt", &mib, nullptr, "text"},
                                    {"u8", &utf8, nullptr, "text"}};
        if (!bPg) {
            cols.push_back({"uf", &utf16, "FichierTexte", "blob"});
            cols.push_back({"nt", &withNul, "TextField", "blob"});
            cols.push_back({"bt", &blob, nullptr, "blob"});
        }
        SQLRETURN rc;
        SQLHSTMT hstmt = Exec(hdbc, "DROP TABLE IF EXISTS kz_bytes", &rc);
        Drop(hstmt);
        std::string create = "CREATE TABLE kz_bytes (id integer", names, placeholders;
        std::vector<const std::string *> memos;
        for (const Column &c : cols) {
            create += std::string(", ") + c.pszName + " text";
            if (c.pszKindWord == nullptr)
                continue;
            names += std::string(", ") + c.pszName;
            placeholders += std::string(", {KZMemoBinaire('") + c.pszName + "','" +
                            c.pszKindWord + "')}";
            memos.push_back(c.pValue);
        }
        ASSERT_TRUE(Run(hdbc, create + ")", who + "CREATE TABLE kz_bytes, text columns"));
        MemoParams params(memos);
        hstmt = Exec(hdbc,
                     "INSERT INTO kz_bytes (id" + names + ") VALUES (1" + placeholders + ")",
                     &rc, &params);
        CheckRc(rc, SQL_SUCCESS, who + "INSERT the text memos through their placeholders");
        Drop(hstmt);

        /* The long texts, and the BLOB, as the client writes them. */
        std::string update;
        for (const Column &c : cols) {
            if (c.pszKindWord != nullptr)
                continue;
            const std::string hex = HexDigits(*c.pValue);
            std::string literal = bPg ? "convert_from(decode('" + hex + "', 'hex'), 'UTF8')"
                                      : "CAST(X'" + hex + "' AS TEXT)";
            if (c.pValue == &blob)
                literal = "X'" + hex + "'";
            update += std::string(update.empty() ? "" : ", ") + c.pszName + " = " + literal;
        }
        std::string out;
        ASSERT_TRUE(ClientQuery(bPg ? "pg" : "sqlite",
                                "UPDATE kz_bytes SET " + update + " WHERE id = 1;", &out));

        std::string typeofs, expectedTypeofs;
        for (const Column &c : cols) {
            const std::string hex = StoredHex(bPg, c.pszName);
            Check(hex == HexDigits(*c.pValue),
                  who + "the server holds the " + std::to_string(c.pValue->size()) +
                      " bytes of " + c.pszName,
                  std::to_string(hex.size() / 2) + " bytes, " + Show(hex.substr(0, 40)));
            typeofs += std::string(typeofs.empty() ? "" : "|") + "typeof(" + c.pszName + ")";
            expectedTypeofs += std::string(expectedTypeofs.empty() ? "" : "|") + c.pszTypeof;
        }
        if (!bPg) {
            std::string sql = typeofs;
            std::replace(sql.begin(), sql.end(), '|', ',');
            ClientQuery("sqlite", "SELECT " + sql + " FROM kz_bytes;", &out);
            CheckText(out, expectedTypeofs + "\n",
                      who + "every memo is a BLOB, the texts the client wrote TEXT");
        }

        std::string select;
        for (const Column &c : cols)
            select += std::string(select.empty() ? "" : ", ") + c.pszName;
        hstmt = Exec(hdbc, "SELECT " + select + " FROM kz_bytes", &rc);
        short bError = -1;
        CheckRc(m_x.OD_Fetch(m_pCtx, hstmt, &bError), SQL_SUCCESS, who + "OD_Fetch kz_bytes");
        for (size_t i = 0; i < cols.size(); i++) {
            const Column &c = cols[i];
            OD_HMEMO hMemo = nullptr;
            rc = m_x.OD_GetLongData(m_pCtx, hstmt, (SQLUSMALLINT)(i + 1), &hMemo);
            std::string data;
            uint32_t lDataLen = 0;
            if (hMemo != nullptr) {
                const char *p = static_cast<const char *>(GlobalLock(hMemo));
                if (p != nullptr) {
                    memcpy(&lDataLen, p + 52, 4);
                    if (GlobalSize(hMemo) >= 74 + (SIZE_T)lDataLen)
                        data.assign(p + 74, lDataLen);
                    GlobalUnlock(hMemo);
                }
                GlobalFree(hMemo);
            }
            Check(rc == SQL_SUCCESS && data == *c.pValue,
                  who + "OD_GetLongData gives the stored bytes of " + c.pszName,
                  "returned " + std::to_string(rc) + ", " + std::to_string(lDataLen) +
                      " bytes " + Show(data.substr(0, 40)));
        }
        Drop(hstmt);
        Run(hdbc, "DROP TABLE kz_bytes", who + "DROP TABLE kz_bytes");
    }

    /* Column icol of the current row through OD_GetLongData, the block
       released as the host releases it; *pRc its code. */
    std::string LongValue(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLRETURN *pRc)
    {
        OD_HMEMO hMemo = nullptr;
        *pRc = m_x.OD_GetLongData(m_pCtx, hstmt, icol, &hMemo);
        std::string data;
        if (hMemo == nullptr)
            return data;
        const char *p = static_cast<const char *>(GlobalLock(hMemo));
        if (p != nullptr) {
            uint32_t lDataLen = 0;
            memcpy(&lDataLen, p + 52, 4);
            if (GlobalSize(hMemo) >= 74 + (SIZE_T)lDataLen)
                data.assign(p + 74, lDataLen);
            GlobalUnlock(hMemo);
        }
        GlobalFree(hMemo);
        return data;
    }

    /* The PostgreSQL data source of the setup; a failure or a skip when
       there is none, as KZODB_REQUIRE_PG says. */
    void RequirePg()
    {
        m_strPgDsn = Env("KZODB_WINE_PG_DSN");
        m_strPgUser = Env("KZODB_WINE_PG_USER");
        m_strPgPassword = Env("KZODB_WINE_PG_PASSWORD");
        if (!m_strPgDsn.empty())
            return;
        if (Env("KZODB_REQUIRE_PG") == "1")
            GTEST_FAIL() << "KZODB_REQUIRE_PG=1 but tests/wine/wine_realstack.sh declared no "
                            "PostgreSQL data source (KZODB_PG_* not set?)";
        GTEST_SKIP() << "no PostgreSQL server configured (KZODB_PG_*)";
    }

    std::string m_strPgDsn, m_strPgUser, m_strPgPassword;
    std::string m_strDsn, m_strDsn2;
    HMODULE m_hDll = nullptr;
    DllExports m_x;
    OD_CONTEXT *m_pCtx = nullptr;
    SQLHDBC m_ahDbc[2] = {SQL_NULL_HDBC, SQL_NULL_HDBC};
    SQLHSTMT m_ahStmt[4] = {SQL_NULL_HSTMT, SQL_NULL_HSTMT, SQL_NULL_HSTMT, SQL_NULL_HSTMT};
};

TEST_F(DllRealStack, WholeHostSessionOnSqlite)
{
    ASSERT_TRUE(Start());

    /* The Driver Manager is Wine's own odbc32.dll from the system folder:
       a builtin module carries Wine's mark after its DOS header. */
    HMODULE hDm = GetModuleHandleA("odbc32.dll");
    char szDmPath[MAX_PATH] = "";
    if (hDm != nullptr)
        GetModuleFileNameA(hDm, szDmPath, sizeof szDmPath);
    Check(hDm != nullptr && _stricmp(szDmPath, "C:\\windows\\system32\\odbc32.dll") == 0,
          "the Driver Manager is the system's odbc32.dll", szDmPath);
    Check(hDm != nullptr && memcmp((const char *)hDm + 0x40, "Wine builtin DLL", 16) == 0,
          "odbc32.dll is Wine's builtin module");
    Check(m_x.OD_GetEnv(m_pCtx) == nullptr, "no environment before the first use");

    /* The data sources of odbc.ini, in file order; listing them allocates
       the environment. */
    const std::string strPgDsn = Env("KZODB_WINE_PG_DSN");
    CheckText(TakeList(m_x.OD_pszListeBase(m_pCtx, ";"), "OD_pszListeBase"),
              m_strDsn + ";" + m_strDsn2 + (strPgDsn.empty() ? "" : ";" + strPgDsn),
              "OD_pszListeBase(\";\") lists the data sources");
    Check(m_x.OD_GetEnv(m_pCtx) != nullptr, "OD_GetEnv after the list gives the environment");

    SQLRETURN rc;
    SQLHDBC &hdbc = m_ahDbc[0];
    hdbc = Connect(0, 4, m_strDsn, &rc);
    ASSERT_TRUE(
        CheckRc(rc, SQL_SUCCESS, "OD_ConnecteODBC by connection string (nConnectKind 4)"));
    ASSERT_TRUE(Check(hdbc != SQL_NULL_HDBC, "the connection handle is handed back"));
    SQLHDBC &hdbcPlain = m_ahDbc[1];
    hdbcPlain = Connect(1, 4, m_strDsn, &rc);
    ASSERT_TRUE(CheckRc(rc, SQL_SUCCESS, "OD_ConnecteODBC plainly (wPlainConnect 1)"));
    Check(hdbcPlain != SQL_NULL_HDBC && hdbcPlain != hdbc, "a second connection handle");

    /* A statement the database refuses, and its diagnostic. */
    SQLHSTMT hstmt = Exec(hdbc, "SELECT * FROM kz_no_such_table", &rc);
    CheckRc(rc, SQL_ERROR, "OD_ExecDirect on a missing table");
    char szState[6] = "", szMessage[512] = "";
    OD_BOOL bInfo = m_x.OD_bInfoGene(m_pCtx, hdbc, hstmt, szState, szMessage);
    Check(bInfo == 1 && strcmp(szState, "00000") != 0 &&
              strstr(szMessage, "no such table") != nullptr,
          "OD_bInfoGene reads the driver's diagnostic", std::string(szState) + " " + szMessage);
    Drop(hstmt);

    ASSERT_TRUE(Run(hdbc, "DROP TABLE IF EXISTS kz_session", "DROP TABLE"));
    ASSERT_TRUE(Run(hdbc,
                    "CREATE TABLE kz_session (id integer, name varchar(40), d date,"
                    " ts timestamp, m blob)",
                    "CREATE TABLE with integer, text, date, timestamp and blob columns"));

    /* Row 1 through a memo placeholder with the 10000-byte memo, row 2
       through one whose entry is null (SQL NULL). Each text is rewritten in
       place, the placeholder becoming a parameter marker. */
    const std::string memo = SessionMemo();
    const struct {
        const char *pszValues;
        const std::string *pMemo;
        const char *pszWhat;
    } kInserts[] = {
        {"1, 'Dupont   ', '1999-12-31', '1999-12-31 23:59:59'", &memo,
         "INSERT row 1 with a 10000-byte memo through {KZMemoBinaire('m','Champ')}"},
        {"2, 'Durand', '2024-02-29', '2024-02-29 08:30:00'", nullptr,
         "INSERT row 2 with a null memo through {KZMemoBinaire('m','Champ')}"},
    };
    for (const auto &ins : kInserts) {
        const std::string head =
            std::string("INSERT INTO kz_session (id, name, d, ts, m) VALUES (") +
            ins.pszValues + ", ";
        MemoParams params({ins.pMemo});
        std::string rewritten;
        hstmt = Exec(hdbc, head + "{KZMemoBinaire('m','Champ')})", &rc, &params, &rewritten);
        CheckRc(rc, SQL_SUCCESS, ins.pszWhat);
        CheckText(rewritten, head + "?)", "the placeholder became a parameter marker");
        Drop(hstmt);
    }

    /* The rows as text, dates in the compact form, trailing blanks cut. */
    hstmt = Exec(hdbc, "SELECT id, name, d, ts FROM kz_session ORDER BY id", &rc);
    SQLSMALLINT nCols = -1;
    CheckRc(m_x.OD_NumResultCols(m_pCtx, hstmt, &nCols), SQL_SUCCESS, "OD_NumResultCols");
    Check(nCols == 4, "four result columns", std::to_string(nCols));
    Drop(hstmt);
    CheckText(Rows(hdbc, "SELECT id, name, d, ts FROM kz_session ORDER BY id"),
              "1\tDupont\t19991231\t19991231 23:59:59|2\tDurand\t20240229\t20240229 08:30:00",
              "OD_ValLineComplete rows, then SQL_NO_DATA_FOUND");

    /* The memo back as a block: unlocked, the 74-byte header, the data. */
    CheckMemoColumn(hdbc, "kz_session", memo);

    /* Long values and text memos keep their bytes. */
    ASSERT_NO_FATAL_FAILURE(CheckFaithfulBytes(hdbc, false));

    /* The catalog lists, each released as the host releases it. */
    CheckText(TakeList(m_x.OD_pszListeTable(m_pCtx, hdbc, 0, 1), "OD_pszListeTable"),
              "kz_session", "OD_pszListeTable, names of tables and views");
    std::vector<std::string> fields = Split(
        TakeList(m_x.OD_pszListeTable(m_pCtx, hdbc, 1, 0), "OD_pszListeTable long"), "\t");
    Check(fields.size() == 4 && fields[0] == "kz_session" && fields[3] == "TABLE",
          "OD_pszListeTable long form: name, qualifier, owner, type",
          std::to_string(fields.size()) + " fields");

    char szTable[] = "kz_session";
    char *pszColumns = nullptr;
    CheckRc(m_x.OD_GetColonnes(m_pCtx, hdbc, szTable, 1, &pszColumns, 0), SQL_SUCCESS,
            "OD_GetColonnes formatted");
    /* Name, class letter and host type number (the SQL type plus 8). The
       SQLite driver reports a blob column as SQL_BINARY (-2). */
    const std::string columns = FormattedColumns(TakeList(pszColumns, "OD_GetColonnes"));
    CheckText(columns, "id,N,12 name,T,20 d,T,17 ts,T,19 m,N,6",
              "OD_GetColonnes: integer, varchar, date, timestamp, binary");

    /* Every row of the type list is a name, a tab, a number and "\r\n". */
    std::string types = TakeList(m_x.OD_pszTypeBase(m_pCtx, hdbc), "OD_pszTypeBase");
    bool bShape = types.size() >= 2 && types.compare(types.size() - 2, 2, "\r\n") == 0;
    std::vector<std::string> typeRows = Split(types, "\r\n");
    if (!typeRows.empty())
        typeRows.pop_back();
    std::string numbers;
    for (const std::string &row : typeRows) {
        std::vector<std::string> f = Split(row, "\t");
        bShape = bShape && f.size() == 2 && !f[0].empty() &&
                 f[1].find_first_not_of("-0123456789") == std::string::npos;
        numbers += " " + (f.size() == 2 ? f[1] : std::string("?")) + " ";
    }
    Check(bShape && typeRows.size() >= 5, "OD_pszTypeBase rows end with \\r\\n",
          std::to_string(typeRows.size()) + " types: " + Show(types));
    Check(numbers.find(" 12 ") != std::string::npos &&
              numbers.find(" 20 ") != std::string::npos &&
              numbers.find(" 4 ") != std::string::npos,
          "OD_pszTypeBase has integer (12), varchar (20) and long binary (4)");

    /* A transaction rolled back leaves nothing; one committed is seen by
       the other connection. SQLite locks the file while row 9 is written,
       so the row is looked for on the same connection. */
    CheckTransactions(hdbc, hdbcPlain, "kz_session",
                      {hdbc, "SELECT id FROM kz_session WHERE id = 9", "9",
                       "row 9 inside the transaction"});

    DisconnectBoth();

    OD_BOOL bUnloaded = m_x.OD_bDechargeODBC(&m_pCtx);
    Check(bUnloaded == 1 && m_pCtx == nullptr, "OD_bDechargeODBC releases the context",
          "returned " + std::to_string(bUnloaded));
    Check(GetModuleHandleA("odbc32.dll") == nullptr, "odbc32.dll unloaded");
    CheckRc(m_x.KZ4ExitInstance(), 1, "KZ4ExitInstance");
    Check(FreeLibrary(m_hDll) != FALSE, "FreeLibrary(KZ553ODB.DLL)");
    m_hDll = nullptr;
    Check(GetModuleHandleA("KZ553ODB.DLL") == nullptr, "KZ553ODB.DLL unloaded");
}

/* A data source that odbc.ini does not hold: the Driver Manager's own
   diagnostic reaches the host on both paths, and the handle it got is
   freed as usual. On the connection-string path the "IM001" check has
   read the record already; the driver kept it for OD_bInfoGene. */
/* SQLite and PostgreSQL on one context, in both orders (SQLite is
   connected again after PostgreSQL): a long text the client wrote, a text
   and a binary memo written through placeholders, statements of both open
   at once and their columns read in turn, each value against the bytes
   the server's own client reads. The driver's workarounds follow each
   statement's connection: a PostgreSQL text read after an SQLite
   connection keeps its last byte, an SQLite text memo after a PostgreSQL
   connection comes back as its bytes. */
TEST_F(DllRealStack, SqliteAndPostgresOnOneContextEachKeepTheirOwnBytes)
{
    ASSERT_NO_FATAL_FAILURE(RequirePg());
    if (IsSkipped())
        return;
    ASSERT_TRUE(Start());
    SQLHDBC &hLite = m_ahDbc[0];
    SQLHDBC &hPg = m_ahDbc[1];
    SQLRETURN rc;
    const std::string longText = CycleText(20000);
    for (int bSqliteLast = 0; bSqliteLast < 2; bSqliteLast++) {
        const std::string order = bSqliteLast ? "PostgreSQL, then SQLite: "
                                              : "SQLite, then PostgreSQL: ";
        if (bSqliteLast) {
            CheckRc(m_x.OD_Disconnect(m_pCtx, hLite), SQL_SUCCESS,
                    order + "OD_Disconnect SQLite");
            hLite = SQL_NULL_HDBC;
        }
        if (hLite == SQL_NULL_HDBC) {
            hLite = Connect(1, 0, m_strDsn, &rc);
            ASSERT_TRUE(CheckRc(rc, SQL_SUCCESS, order + "OD_ConnecteODBC SQLite"));
        }
        if (hPg == SQL_NULL_HDBC) {
            hPg = Connect(1, 0, m_strPgDsn, &rc, m_strPgUser, m_strPgPassword);
            ASSERT_TRUE(CheckRc(rc, SQL_SUCCESS, order + "OD_ConnecteODBC PostgreSQL"));
        }
        struct Side {
            SQLHDBC hdbc;
            bool bPg;
            std::string textMemo, binaryMemo;
            SQLHSTMT hstmt;
        } sides[] = {{hLite, false, "", "", SQL_NULL_HSTMT},
                     {hPg, true, "", "", SQL_NULL_HSTMT}};
        for (Side &side : sides) {
            const std::string who = order + (side.bPg ? "PostgreSQL: " : "SQLite: ");
            Drop(Exec(side.hdbc, "DROP TABLE IF EXISTS kz_mc", &rc));
            ASSERT_TRUE(
                Run(side.hdbc,
                    std::string("CREATE TABLE kz_mc (id integer, lt text, tm text, bm ") +
                        (side.bPg ? "bytea" : "blob") + ")",
                    who + "CREATE TABLE kz_mc"));
            ASSERT_TRUE(
                Run(side.hdbc, "INSERT INTO kz_mc (id) VALUES (1)", who + "INSERT row 1"));
            const std::string hex = HexDigits(longText);
            std::string out;
            ASSERT_TRUE(
                ClientQuery(side.bPg ? "pg" : "sqlite",
                            "UPDATE kz_mc SET lt = " +
                                (side.bPg ? "convert_from(decode('" + hex + "', 'hex'), 'UTF8')"
                                          : "CAST(X'" + hex + "' AS TEXT)") +
                                " WHERE id = 1;",
                            &out));
            side.textMemo = CycleText(6000 + bSqliteLast) + (side.bPg ? " pg" : " lite");
            side.binaryMemo = SessionMemo();
            MemoParams memos({&side.textMemo, &side.binaryMemo});
            SQLHSTMT hstmt = Exec(side.hdbc,
                                  "UPDATE kz_mc SET tm = {KZMemoBinaire('tm','ChampTexte')}, "
                                  "bm = {KZMemoBinaire('bm','Champ')} WHERE id = 1",
                                  &rc, &memos);
            CheckRc(rc, SQL_SUCCESS, who + "UPDATE a text and a binary memo");
            Drop(hstmt);
        }
        for (Side &side : sides) {
            side.hstmt = Exec(side.hdbc, "SELECT lt, tm, bm FROM kz_mc", &rc);
            CheckRc(rc, SQL_SUCCESS, order + "SELECT lt, tm, bm");
            short bError = -1;
            CheckRc(m_x.OD_Fetch(m_pCtx, side.hstmt, &bError), SQL_SUCCESS, order + "OD_Fetch");
        }
        const char *const columns[] = {"lt", "tm", "bm"};
        for (SQLUSMALLINT icol = 1; icol <= 3; icol++) {
            for (Side &side : sides) {
                const std::string who = order + (side.bPg ? "PostgreSQL " : "SQLite ") +
                                        columns[icol - 1];
                const std::string &sent = icol == 1   ? longText
                                          : icol == 2 ? side.textMemo
                                                      : side.binaryMemo;
                const std::string stored = StoredHex(side.bPg, columns[icol - 1], "kz_mc",
                                                     icol == 3);
                Check(stored == HexDigits(sent), who + ": the server holds the bytes sent",
                      std::to_string(stored.size() / 2) + " bytes");
                const std::string got = LongValue(side.hstmt, icol, &rc);
                Check(rc == SQL_SUCCESS && HexDigits(got) == stored,
                      who + ": OD_GetLongData gives the bytes the server holds",
                      "returned " + std::to_string(rc) + ", " + std::to_string(got.size()) +
                          " bytes, the last " +
                          Show(got.substr(got.size() > 8 ? got.size() - 8 : 0)));
            }
        }
        for (Side &side : sides)
            Drop(side.hstmt);
    }
    for (SQLHDBC &hdbc : m_ahDbc) {
        Run(hdbc, "DROP TABLE kz_mc", "DROP TABLE kz_mc");
        CheckRc(m_x.OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS, "OD_Disconnect");
        hdbc = SQL_NULL_HDBC;
    }
    Check(m_x.OD_bDechargeODBC(&m_pCtx) == 1 && m_pCtx == nullptr, "OD_bDechargeODBC");
}

TEST_F(DllRealStack, UnknownDataSourceReportsTheDriverManagerState)
{
    ASSERT_TRUE(Start());
    for (unsigned short wPlain : {1, 0}) {
        const std::string path = wPlain ? "plain connect: " : "connection string: ";
        SQLRETURN rc;
        SQLHDBC &hdbc = m_ahDbc[0];
        hdbc = Connect(wPlain, 4, "kz_no_such_dsn", &rc);
        CheckRc(rc, SQL_ERROR, path + "OD_ConnecteODBC to a data source that does not exist");
        Check(hdbc != SQL_NULL_HDBC,
              path + "the connection handle is handed back all the same");
        char szState[6] = "", szMessage[512] = "";
        OD_BOOL bInfo = m_x.OD_bInfoGene(m_pCtx, hdbc, SQL_NULL_HSTMT, szState, szMessage);
        Check(bInfo == 1 && strcmp(szState, "IM002") == 0, path + "OD_bInfoGene gives IM002",
              std::string(szState) + " " + szMessage);
        CheckRc(m_x.OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS,
                path + "OD_Disconnect frees the handle");
        hdbc = SQL_NULL_HDBC;
    }
    Check(m_x.OD_bDechargeODBC(&m_pCtx) == 1 && m_pCtx == nullptr, "OD_bDechargeODBC");
}

/* The session on PostgreSQL through the i386 PostgreSQL driver: a password
   with ";" and "{" on both connection paths, a bytea memo in and back,
   rows as text with compact dates, a rollback and a commit, the catalog
   lists. */
TEST_F(DllRealStack, WholeHostSessionOnPostgres)
{
    ASSERT_NO_FATAL_FAILURE(RequirePg());
    if (IsSkipped())
        return;
    ASSERT_TRUE(Start());
    Check(m_strPgPassword.find(';') != std::string::npos &&
              m_strPgPassword.find('{') != std::string::npos,
          "the role's password holds \";\" and \"{\"");

    SQLRETURN rc;
    SQLHDBC &hdbc = m_ahDbc[0];
    hdbc = Connect(0, 4, m_strPgDsn, &rc, m_strPgUser, m_strPgPassword);
    ASSERT_TRUE(CheckRc(rc, SQL_SUCCESS, "OD_ConnecteODBC to PostgreSQL by connection string"));
    SQLHDBC &hdbcPlain = m_ahDbc[1];
    hdbcPlain = Connect(1, 4, m_strPgDsn, &rc, m_strPgUser, m_strPgPassword);
    ASSERT_TRUE(CheckRc(rc, SQL_SUCCESS, "OD_ConnecteODBC to PostgreSQL plainly"));
    CheckText(Rows(hdbcPlain, "SELECT current_user"), m_strPgUser,
              "the plain connection is the session's role");

    /* The server's notice of a table that was not there comes as
       SQL_SUCCESS_WITH_INFO. */
    SQLHSTMT hstmt = Exec(hdbc, "DROP TABLE IF EXISTS kz_pgsession", &rc);
    ASSERT_TRUE(Check(Succeeded(rc), "DROP TABLE IF EXISTS", "returned " + std::to_string(rc)));
    Drop(hstmt);
    ASSERT_TRUE(Run(hdbc,
                    "CREATE TABLE kz_pgsession (id integer, name varchar(40), d date,"
                    " ts timestamp, m bytea)",
                    "CREATE TABLE with integer, varchar, date, timestamp and bytea columns"));

    const std::string memo = SessionMemo();
    const std::string head = "INSERT INTO kz_pgsession (id, name, d, ts, m) VALUES "
                             "(1, 'Dupont   ', '1999-12-31', '1999-12-31 23:59:59', ";
    MemoParams params({&memo});
    std::string rewritten;
    hstmt = Exec(hdbc, head + "{KZMemoBinaire('m','Champ')})", &rc, &params, &rewritten);
    CheckRc(rc, SQL_SUCCESS, "INSERT row 1 with a 10000-byte bytea memo");
    CheckText(rewritten, head + "?)", "the placeholder became a parameter marker");
    Drop(hstmt);
    Run(hdbc,
        "INSERT INTO kz_pgsession (id, name, d, ts) VALUES (2, 'Durand', '2024-02-29',"
        " '2024-02-29 08:30:00')",
        "INSERT row 2");
    CheckText(Rows(hdbc, "SELECT length(m) FROM kz_pgsession WHERE id = 1"), "10000",
              "the server holds 10000 bytes");

    /* varchar keeps its blanks on the server; the row text cuts them. */
    CheckText(Rows(hdbc, "SELECT id, name, d, ts FROM kz_pgsession ORDER BY id"),
              "1\tDupont\t19991231\t19991231 23:59:59|2\tDurand\t20240229\t20240229 08:30:00",
              "OD_ValLineComplete rows with compact dates");

    CheckMemoColumn(hdbc, "kz_pgsession", memo);
    ASSERT_NO_FATAL_FAILURE(CheckFaithfulBytes(hdbc, true));

    /* Rollback and commit, the commit seen on the other connection. */
    CheckTransactions(hdbc, hdbcPlain, "kz_pgsession",
                      {hdbcPlain, "SELECT count(*) FROM kz_pgsession WHERE id = 9", "0",
                       "row 9 unseen by the other connection"});

    /* The catalog lists. */
    std::vector<std::string> tables =
        Split(TakeList(m_x.OD_pszListeTable(m_pCtx, hdbc, 0, 1), "OD_pszListeTable"), "\r\n");
    Check(std::find(tables.begin(), tables.end(), "kz_pgsession") != tables.end(),
          "OD_pszListeTable names kz_pgsession");
    bool bLong = false;
    for (const std::string &row :
         Split(TakeList(m_x.OD_pszListeTable(m_pCtx, hdbc, 1, 0), "OD_pszListeTable long"),
               "\r\n")) {
        std::vector<std::string> f = Split(row, "\t");
        if (f.size() == 4 && f[0] == "kz_pgsession")
            bLong = f[2] == "public" && f[3] == "TABLE";
    }
    Check(bLong, "OD_pszListeTable long form: kz_pgsession, owner public, TABLE");
    char szTable[] = "public.kz_pgsession";
    char *pszColumns = nullptr;
    CheckRc(m_x.OD_GetColonnes(m_pCtx, hdbc, szTable, 1, &pszColumns, 0), SQL_SUCCESS,
            "OD_GetColonnes formatted, with the owner");
    const std::string columns = FormattedColumns(TakeList(pszColumns, "OD_GetColonnes"));
    /* The PostgreSQL driver reports bytea as SQL_LONGVARBINARY (-4). */
    CheckText(columns, "id,N,12 name,T,20 d,T,17 ts,T,19 m,N,4",
              "OD_GetColonnes: integer, varchar, date, timestamp, bytea");
    std::string types = TakeList(m_x.OD_pszTypeBase(m_pCtx, hdbc), "OD_pszTypeBase");
    Check(types.find("\t12\r\n") != std::string::npos &&
              types.find("\t20\r\n") != std::string::npos,
          "OD_pszTypeBase has integer (12) and varchar (20)");

    Run(hdbc, "DROP TABLE kz_pgsession", "DROP TABLE");
    DisconnectBoth();
    Check(m_x.OD_bDechargeODBC(&m_pCtx) == 1 && m_pCtx == nullptr, "OD_bDechargeODBC");
}

/* A 1252 host on UTF-8 databases: "CODEPAGE=1252" in KZODBINS.INI, read
   from the Windows directory of the prefix. With it the host's accented
   text round-trips and the database holds it in UTF-8 (the server's own
   hex of the stored bytes, read on a second connection without the
   setting, which sees today's bytes); "日本" comes back as "??", reported;
   a byte 1252 does not define is refused. On SQLite and, when the test
   command has a server, on PostgreSQL. */
TEST_F(DllRealStack, CodePage1252OnUtf8Databases)
{
    const std::string k1252 = "\xC9l\xE8ve caf\xE9 \xDF \x80 \x9C";
    const std::string kUtf8 = "\xC3\x89l\xC3\xA8ve caf\xC3\xA9 \xC3\x9F \xE2\x82\xAC \xC5\x93";
    struct Stack {
        std::string dsn, user, password, hex, textType;
    };
    std::vector<Stack> stacks = {{m_strDsn, "", "", "hex(nom)", "text"}};
    /* PostgreSQL when the setup declared it; KZODB_REQUIRE_PG=1 makes its
       absence a failure, as in the other sessions. */
    if (!Env("KZODB_WINE_PG_DSN").empty())
        stacks.push_back({Env("KZODB_WINE_PG_DSN"), Env("KZODB_WINE_PG_USER"),
                          Env("KZODB_WINE_PG_PASSWORD"),
                          "upper(encode(convert_to(nom, 'UTF8'), 'hex'))", "text"});
    else
        ASSERT_NE(Env("KZODB_REQUIRE_PG"), "1") << "no PostgreSQL data source was declared";
    ASSERT_TRUE(Start());
    char szWinDir[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(szWinDir, MAX_PATH), 0u);
    const std::string ini = std::string(szWinDir) + "\\KZODBINS.INI";
    std::string hexUtf8;
    for (unsigned char c : kUtf8) {
        char sz[3];
        snprintf(sz, sizeof sz, "%02X", c);
        hexUtf8 += sz;
    }

    for (const Stack &st : stacks) {
        SCOPED_TRACE(st.dsn);
        SQLRETURN rc;
        /* The raw connection first, then the one with the setting: each
           reads the file when it connects. */
        ASSERT_TRUE(
            Check(WritePrivateProfileStringA(st.dsn.c_str(), "CODEPAGE", "", ini.c_str()) != 0,
                  "KZODBINS.INI with CODEPAGE empty"));
        SQLHDBC &hRaw = m_ahDbc[0];
        hRaw = Connect(1, 0, st.dsn, &rc, st.user, st.password);
        ASSERT_TRUE(CheckRc(rc, SQL_SUCCESS, "OD_ConnecteODBC without the setting"));
        ASSERT_TRUE(Check(WritePrivateProfileStringA(st.dsn.c_str(), "CODEPAGE", "1252",
                                                     ini.c_str()) != 0,
                          "KZODBINS.INI with CODEPAGE=1252"));
        SQLHDBC &hConv = m_ahDbc[1];
        hConv = Connect(1, 0, st.dsn, &rc, st.user, st.password);
        ASSERT_TRUE(CheckRc(rc, SQL_SUCCESS, "OD_ConnecteODBC with CODEPAGE=1252"));

        SQLHSTMT hstmt = Exec(hRaw, "DROP TABLE IF EXISTS kz_codepage", &rc);
        Drop(hstmt);
        ASSERT_TRUE(Run(hRaw,
                        "CREATE TABLE kz_codepage (id integer, nom varchar(100), m " +
                            st.textType + ")",
                        "CREATE TABLE kz_codepage"));
        Run(hConv, "INSERT INTO kz_codepage (id, nom) VALUES (1, '" + k1252 + "')",
            "INSERT of the 1252 text");
        std::string memo;
        for (int i = 0; i < 2000; i++)
            memo += k1252;
        const uint32_t cbMemo = (uint32_t)memo.size();
        MemoParams params({&memo});
        hstmt = Exec(hConv,
                     "INSERT INTO kz_codepage (id, nom, m) VALUES (2, 'x', "
                     "{KZMemoBinaire('m','ChampTexte')})",
                     &rc, &params);
        CheckRc(rc, SQL_SUCCESS, "INSERT of a 32000-byte 1252 text memo");
        Drop(hstmt);
        Run(hRaw, "INSERT INTO kz_codepage (id, nom) VALUES (3, '\xE6\x97\xA5\xE6\x9C\xAC')",
            "INSERT of UTF-8 text by a UTF-8 client");

        /* Stored as UTF-8; read raw, the UTF-8 bytes a 1252 host sees
           without the setting. */
        CheckText(Rows(hRaw, "SELECT " + st.hex + " FROM kz_codepage WHERE id = 1"), hexUtf8,
                  "the database holds the text in UTF-8");
        CheckText(Rows(hRaw, "SELECT nom FROM kz_codepage WHERE id = 1"), kUtf8,
                  "without the setting the host gets the UTF-8 bytes");
        CheckText(Rows(hConv, "SELECT id, nom FROM kz_codepage WHERE id = 1"), "1\t" + k1252,
                  "with it, the 1252 bytes");

        /* The long text value, in 16384-byte pieces that end inside
           characters. */
        hstmt = Exec(hConv, "SELECT m FROM kz_codepage WHERE id = 2", &rc);
        short bError = -1;
        CheckRc(m_x.OD_Fetch(m_pCtx, hstmt, &bError), SQL_SUCCESS, "OD_Fetch of the memo row");
        OD_HMEMO hMemo = nullptr;
        CheckRc(m_x.OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS,
                "OD_GetLongData of the text memo");
        if (Check(hMemo != nullptr, "a memo block")) {
            const char *p = static_cast<const char *>(GlobalLock(hMemo));
            const uint32_t cbData = p != nullptr ? (uint32_t)(unsigned char)p[52] |
                                                       (uint32_t)(unsigned char)p[53] << 8 |
                                                       (uint32_t)(unsigned char)p[54] << 16
                                                 : 0;
            Check(cbData == cbMemo && memcmp(p + 74, memo.data(), memo.size()) == 0,
                  "the memo comes back in 1252, whole", std::to_string(cbData) + " bytes");
            GlobalUnlock(hMemo);
            GlobalFree(hMemo);
        }
        Drop(hstmt);

        /* What 1252 cannot hold: "??", reported. */
        hstmt = Exec(hConv, "SELECT nom FROM kz_codepage WHERE id = 3", &rc);
        CheckRc(m_x.OD_Fetch(m_pCtx, hstmt, &bError), SQL_SUCCESS, "OD_Fetch of row 3");
        std::vector<char> line(32767);
        CheckRc(m_x.OD_ValLineComplete(m_pCtx, hstmt, "\t", line.data(), &bError, 0),
                SQL_SUCCESS_WITH_INFO, "OD_ValLineComplete reports the characters lost");
        CheckText(line.data(), "??", "\"\xE6\x97\xA5\xE6\x9C\xAC\" arrives as \"??\"");
        Drop(hstmt);

        /* A byte 1252 does not define, and a diagnostic in 1252. */
        hstmt = Exec(hConv, "INSERT INTO kz_codepage (id, nom) VALUES (4, 'a\x81')", &rc);
        CheckRc(rc, SQL_ERROR, "the byte 0x81 is refused");
        char szState[6] = "", szMsg[512] = "";
        m_x.OD_bInfoGene(m_pCtx, hConv, hstmt, szState, szMsg);
        CheckText(szState, "22021", "OD_bInfoGene names it");
        Drop(hstmt);
        CheckText(Rows(hRaw, "SELECT count(*) FROM kz_codepage WHERE id = 4"), "0",
                  "nothing was stored");
        hstmt = Exec(hConv, "SELECT * FROM no_tabl\xE9", &rc);
        CheckRc(rc, SQL_ERROR, "a query of a missing table");
        m_x.OD_bInfoGene(m_pCtx, hConv, hstmt, szState, szMsg);
        Check(strstr(szMsg, "tabl\xE9") != nullptr && strchr(szMsg, '\xC3') == nullptr,
              "the server's message in 1252", Show(szMsg));
        Drop(hstmt);

        Run(hRaw, "DROP TABLE kz_codepage", "DROP TABLE");
        CheckRc(m_x.OD_Disconnect(m_pCtx, hConv), SQL_SUCCESS, "OD_Disconnect");
        hConv = SQL_NULL_HDBC;
        CheckRc(m_x.OD_Disconnect(m_pCtx, hRaw), SQL_SUCCESS, "OD_Disconnect");
        hRaw = SQL_NULL_HDBC;
    }
    DeleteFileA(ini.c_str());
}

/* The double-byte hosts (932, 936, 949, 950) and a UTF-8 host (65001) on
   UTF-8 databases, through the system's own conversions: each text
   round-trips through the SQL text, a text memo whose pieces end inside
   characters and the long value read back, and the database holds it in
   UTF-8 (the server's hex, read on a connection without the setting). A
   window that ends inside a character gets the whole ones before it. */
TEST_F(DllRealStack, DoubleByteAndUtf8HostsOnUtf8Databases)
{
    struct Stack {
        std::string dsn, user, password, hex;
    };
    std::vector<Stack> stacks = {{m_strDsn, "", "", "hex(nom)"}};
    if (!Env("KZODB_WINE_PG_DSN").empty())
        stacks.push_back({Env("KZODB_WINE_PG_DSN"), Env("KZODB_WINE_PG_USER"),
                          Env("KZODB_WINE_PG_PASSWORD"),
                          "upper(encode(convert_to(nom, 'UTF8'), 'hex'))"});
    else
        ASSERT_NE(Env("KZODB_REQUIRE_PG"), "1") << "no PostgreSQL data source was declared";
    ASSERT_TRUE(Start());
    char szWinDir[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(szWinDir, MAX_PATH), 0u);
    const std::string ini = std::string(szWinDir) + "\\KZODBINS.INI";
    const kztest::CjkText utf8Host = {"65001", kztest::Japanese932().utf8,
                                      kztest::Japanese932().utf8};
    std::vector<const kztest::CjkText *> texts;
    for (const kztest::CjkText *const *pp = kztest::AllCjkTexts(); *pp != nullptr; pp++)
        texts.push_back(*pp);
    texts.push_back(&utf8Host);

    for (const Stack &st : stacks) {
        for (const kztest::CjkText *pText : texts) {
            const kztest::CjkText &t = *pText;
            SCOPED_TRACE(st.dsn + " " + t.szCodePage);
            SQLRETURN rc;
            ASSERT_TRUE(Check(WritePrivateProfileStringA(st.dsn.c_str(), "CODEPAGE", "",
                                                         ini.c_str()) != 0,
                              "KZODBINS.INI with CODEPAGE empty"));
            SQLHDBC &hRaw = m_ahDbc[0];
            hRaw = Connect(1, 0, st.dsn, &rc, st.user, st.password);
            ASSERT_TRUE(CheckRc(rc, SQL_SUCCESS, "OD_ConnecteODBC without the setting"));
            ASSERT_TRUE(Check(WritePrivateProfileStringA(st.dsn.c_str(), "CODEPAGE",
                                                         t.szCodePage, ini.c_str()) != 0,
                              std::string("KZODBINS.INI with CODEPAGE=") + t.szCodePage));
            SQLHDBC &hConv = m_ahDbc[1];
            hConv = Connect(1, 0, st.dsn, &rc, st.user, st.password);
            ASSERT_TRUE(CheckRc(rc, SQL_SUCCESS, "OD_ConnecteODBC with the setting"));

            SQLHSTMT hstmt = Exec(hRaw, "DROP TABLE IF EXISTS kz_cjk", &rc);
            Drop(hstmt);
            ASSERT_TRUE(Run(hRaw, "CREATE TABLE kz_cjk (id integer, nom varchar(100), m text)",
                            "CREATE TABLE kz_cjk"));
            Run(hConv, "INSERT INTO kz_cjk (id, nom) VALUES (1, '" + t.host + "')",
                "INSERT of the host's text");
            std::string memo = "p";
            while (memo.size() < 40000)
                memo += t.host;
            MemoParams params({&memo});
            hstmt = Exec(hConv,
                         "INSERT INTO kz_cjk (id, nom, m) VALUES (2, 'x', "
                         "{KZMemoBinaire('m','ChampTexte')})",
                         &rc, &params);
            CheckRc(rc, SQL_SUCCESS, "INSERT of a 40000-byte text memo");
            Drop(hstmt);

            CheckText(Rows(hRaw, "SELECT " + st.hex + " FROM kz_cjk WHERE id = 1"),
                      HexDigits(t.utf8), "the database holds the text in UTF-8");
            CheckText(Rows(hConv, "SELECT id, nom FROM kz_cjk WHERE id = 1"), "1\t" + t.host,
                      "the row in the host's code page");

            /* A window of 4 bytes: the first character of two or three
               bytes, never part of the second. */
            hstmt = Exec(hConv, "SELECT nom FROM kz_cjk WHERE id = 1", &rc);
            short bError = -1;
            CheckRc(m_x.OD_Fetch(m_pCtx, hstmt, &bError), SQL_SUCCESS, "OD_Fetch of row 1");
            char small[4] = "";
            CheckRc(m_x.OD_GetData(m_pCtx, hstmt, 1, small, sizeof small),
                    SQL_SUCCESS_WITH_INFO, "OD_GetData into 4 bytes");
            const size_t cbFirst = strcmp(t.szCodePage, "65001") == 0 ? 3 : 2;
            CheckText(small, t.host.substr(0, cbFirst), "the window holds whole characters");
            Drop(hstmt);

            hstmt = Exec(hConv, "SELECT m FROM kz_cjk WHERE id = 2", &rc);
            CheckRc(m_x.OD_Fetch(m_pCtx, hstmt, &bError), SQL_SUCCESS, "OD_Fetch of the memo");
            OD_HMEMO hMemo = nullptr;
            CheckRc(m_x.OD_GetLongData(m_pCtx, hstmt, 1, &hMemo), SQL_SUCCESS,
                    "OD_GetLongData of the text memo");
            if (Check(hMemo != nullptr, "a memo block")) {
                const char *p = static_cast<const char *>(GlobalLock(hMemo));
                const uint32_t cbData = p != nullptr ? (uint32_t)(unsigned char)p[52] |
                                                           (uint32_t)(unsigned char)p[53] << 8 |
                                                           (uint32_t)(unsigned char)p[54] << 16
                                                     : 0;
                Check(cbData == memo.size() && memcmp(p + 74, memo.data(), memo.size()) == 0,
                      "the memo comes back whole", std::to_string(cbData) + " bytes");
                GlobalUnlock(hMemo);
                GlobalFree(hMemo);
            }
            Drop(hstmt);

            Run(hRaw, "DROP TABLE kz_cjk", "DROP TABLE");
            CheckRc(m_x.OD_Disconnect(m_pCtx, hConv), SQL_SUCCESS, "OD_Disconnect");
            hConv = SQL_NULL_HDBC;
            CheckRc(m_x.OD_Disconnect(m_pCtx, hRaw), SQL_SUCCESS, "OD_Disconnect");
            hRaw = SQL_NULL_HDBC;
        }
    }
    DeleteFileA(ini.c_str());
}

/* A wrong password: the server's refusal reaches the host through
   OD_bInfoGene on both connection paths. */
TEST_F(DllRealStack, WrongPasswordOnPostgresReportsTheServersDiagnostic)
{
    ASSERT_NO_FATAL_FAILURE(RequirePg());
    if (IsSkipped())
        return;
    ASSERT_TRUE(Start());
    const struct {
        unsigned short wPlain;
        const char *pszPath;
    } kPaths[] = {{1, "plain connect"}, {0, "connection string"}};
    for (const auto &path : kPaths) {
        SQLRETURN rc;
        SQLHDBC &hdbc = m_ahDbc[0];
        hdbc = Connect(path.wPlain, 4, m_strPgDsn, &rc, m_strPgUser, m_strPgPassword + "x");
        CheckRc(rc, SQL_ERROR,
                std::string("OD_ConnecteODBC with a wrong password, ") + path.pszPath);
        char szState[6] = "", szMessage[512] = "";
        OD_BOOL bInfo = m_x.OD_bInfoGene(m_pCtx, hdbc, SQL_NULL_HSTMT, szState, szMessage);
        Check(bInfo == 1 && strcmp(szState, "08001") == 0 &&
                  strstr(szMessage, "password authentication failed") != nullptr,
              std::string("OD_bInfoGene gives the server's refusal, ") + path.pszPath,
              std::string(szState) + " " + szMessage);
        CheckRc(m_x.OD_Disconnect(m_pCtx, hdbc), SQL_SUCCESS, "OD_Disconnect frees the handle");
        hdbc = SQL_NULL_HDBC;
    }
    Check(m_x.OD_bDechargeODBC(&m_pCtx) == 1 && m_pCtx == nullptr, "OD_bDechargeODBC");
}

} // namespace
