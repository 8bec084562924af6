/*
** connstr_fuzz.cpp: libFuzzer target for the connection string that
** OD_ConnecteODBC builds from the host's record (OD_AppendAttribute).
**
** The input fills an OD_CONNECT_PARAMS byte for byte (fields need not be
** terminated), and OD_ConnecteODBC runs on a context whose Driver Manager
** is this file: SQLDriverConnect keeps the string it is given. The string
** is then read with the ODBC rules by a parser of this file (attributes
** split at ";", "KEY=value", a value in braces runs to the "}" that is not
** doubled, blanks around a value without braces do not count), and its
** attributes must be exactly DSN, UID, PWD and, for a database that is not
** empty, DATABASE, each with the host's field as its value: no value may
** add, drop or change an attribute. The data source name is the one value
** that goes as it stands, braces and blanks included, unless it holds ";":
** it must then be the text between "DSN=" and the first ";". The last input byte chooses how the
** connection string fails; after an "IM001" the plain SQLConnect must get
** the fields themselves.
**
** A second round appends one value to a buffer of a capacity taken from
** the input: OD_AppendAttribute either refuses and leaves the buffer as it
** was, or appends what parses back to that value, within the capacity.
*/
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "connection/connection.h"
#include "driver/od_context.h"
#include "exports/od_exports.h"

#include "fuzz_check.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Attributes;

/* The ODBC reading of a connection string. Returns false when the text is
   not well formed (an unclosed brace, text after a closing brace). */
bool ParseOdbc(const std::string &s, Attributes *pOut)
{
    pOut->clear();
    size_t i = 0;
    while (i < s.size()) {
        size_t eq = s.find('=', i);
        size_t semi = s.find(';', i);
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq))
            return false; /* an attribute without "=" */
        std::string key = s.substr(i, eq - i);
        std::string value;
        i = eq + 1;
        if (i < s.size() && s[i] == '{') {
            for (i++;; i++) {
                if (i >= s.size())
                    return false;
                if (s[i] == '}') {
                    if (i + 1 < s.size() && s[i + 1] == '}') {
                        value += '}';
                        i++;
                        continue;
                    }
                    i++;
                    break;
                }
                value += s[i];
            }
            if (i < s.size() && s[i] != ';')
                return false;
        } else {
            size_t end = s.find(';', i);
            if (end == std::string::npos)
                end = s.size();
            value = s.substr(i, end - i);
            /* Drivers drop the blanks around a value given without braces. */
            size_t b = value.find_first_not_of(' ');
            size_t e = value.find_last_not_of(' ');
            value = b == std::string::npos ? "" : value.substr(b, e - b + 1);
            i = end;
        }
        pOut->emplace_back(key, value);
        if (i < s.size())
            i++; /* the ";" */
    }
    return true;
}

/* What the stubs saw. */
struct Seen {
    std::string connStr;
    SQLSMALLINT cbOutMax = 0;
    int nDriverConnect = 0;
    int nConnect = 0;
    std::string dsn, uid, pwd;
    SQLRETURN rcDriverConnect = SQL_NO_DATA;
    const char *pszState = "";
} g_seen;

SQLRETURN SQL_API StubAllocConnect(SQLHENV, SQLHDBC *phdbc)
{
    *phdbc = (SQLHDBC)(uintptr_t)0x2000;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API StubDriverConnect(SQLHDBC, SQLHWND, SQLCHAR *szIn, SQLSMALLINT cbIn,
                                    SQLCHAR *, SQLSMALLINT cbOutMax, SQLSMALLINT *,
                                    SQLUSMALLINT)
{
    FUZZ_CHECK(cbIn == SQL_NTS);
    g_seen.connStr = reinterpret_cast<const char *>(szIn);
    g_seen.cbOutMax = cbOutMax;
    g_seen.nDriverConnect++;
    return g_seen.rcDriverConnect;
}

SQLRETURN SQL_API StubError(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR *szState, SQLINTEGER *pNative,
                            SQLCHAR *szMsg, SQLSMALLINT cbMsgMax, SQLSMALLINT *pcbMsg)
{
    memcpy(szState, g_seen.pszState, 6);
    *pNative = 0;
    snprintf(reinterpret_cast<char *>(szMsg), (size_t)cbMsgMax, "stub");
    *pcbMsg = 4;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API StubConnect(SQLHDBC, SQLCHAR *szDsn, SQLSMALLINT, SQLCHAR *szUid, SQLSMALLINT,
                              SQLCHAR *szPwd, SQLSMALLINT)
{
    g_seen.nConnect++;
    g_seen.dsn = reinterpret_cast<const char *>(szDsn);
    g_seen.uid = reinterpret_cast<const char *>(szUid);
    g_seen.pwd = reinterpret_cast<const char *>(szPwd);
    return SQL_ERROR;
}

std::string Field(const char *p)
{
    return std::string(p, strnlen(p, 100));
}

void AppendRound(const uint8_t *data, size_t size)
{
    /* Capacity 1 to 64, a prefix of a few bytes, a value of the rest. */
    const size_t cbBuf = 1 + data[0] % 64;
    const std::string value(reinterpret_cast<const char *>(data) + 1, size - 1);
    std::vector<char> buf(cbBuf + 16, '#');
    const std::string start = cbBuf > 4 ? "A=b" : "";
    memcpy(buf.data(), start.c_str(), start.size() + 1);
    int ok = OD_AppendAttribute(buf.data(), cbBuf, ";K=", value.data(), value.size());
    for (size_t i = cbBuf; i < buf.size(); i++)
        FUZZ_CHECK(buf[i] == '#');
    if (!ok) {
        FUZZ_CHECK(start == buf.data());
        return;
    }
    FUZZ_CHECK(strlen(buf.data()) < cbBuf);
    std::string built = buf.data();
    if (start.empty())
        built = "X=" + built; /* the ";K=" needs an attribute before it */
    Attributes attrs;
    FUZZ_CHECK(ParseOdbc(built, &attrs));
    FUZZ_CHECK(attrs.size() == 2 && attrs[1].first == "K" && attrs[1].second == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    /* A value without NUL for the append round: the driver's values are
       C texts. */
    if (memchr(data, '\0', size) == nullptr && size > 1)
        AppendRound(data, size);

    OD_CONNECT_PARAMS params;
    memset(&params, 0, sizeof params);
    memcpy(&params, data, size < sizeof params ? size : sizeof params);
    params.wPlainConnect = 0;
    params.nConnectKind = 4;

    static OD_CONTEXT ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.hLibOdbc = (PLAT_MODULE)(uintptr_t)0x1000; /* loaded, never used */
    ctx.hEnv = (SQLHENV)(uintptr_t)0x3000;
    ctx.pfnSQLAllocConnect = StubAllocConnect;
    ctx.pfnSQLDriverConnect = StubDriverConnect;
    ctx.pfnSQLError = StubError;
    ctx.pfnSQLConnect = StubConnect;

    g_seen = Seen();
    switch (data[size - 1] % 3) {
    case 0:
        g_seen.rcDriverConnect = SQL_NO_DATA; /* the prompt was cancelled */
        break;
    case 1:
        g_seen.rcDriverConnect = SQL_ERROR;
        g_seen.pszState = "IM001";
        break;
    default:
        g_seen.rcDriverConnect = SQL_ERROR;
        g_seen.pszState = "08001";
        break;
    }
    SQLHDBC hdbc = SQL_NULL_HDBC;
    SQLRETURN rc = OD_ConnecteODBC_Core(&ctx, &params, &hdbc);
    FUZZ_CHECK(hdbc == (SQLHDBC)(uintptr_t)0x2000);
    FUZZ_CHECK(g_seen.nDriverConnect == 1);
    FUZZ_CHECK((size_t)g_seen.cbOutMax > g_seen.connStr.size());

    const std::string dsn = Field(params.szDataSource), uid = Field(params.szUser);
    const std::string pwd = Field(params.szPassword), db = Field(params.szDatabase);
    Attributes expected = {{"DSN", dsn}, {"UID", uid}, {"PWD", pwd}};
    if (!db.empty())
        expected.emplace_back("DATABASE", db);
    Attributes got;
    if (dsn.find(';') == std::string::npos) {
        /* The data source name goes as it stands, up to the first ";",
           and only the attributes after it are read with the ODBC rules. */
        const std::string head = "DSN=" + dsn + ";";
        FUZZ_CHECK(g_seen.connStr.compare(0, head.size(), head) == 0);
        FUZZ_CHECK(ParseOdbc(g_seen.connStr.substr(head.size()), &got));
        got.insert(got.begin(), {"DSN", dsn});
    } else {
        FUZZ_CHECK(ParseOdbc(g_seen.connStr, &got));
    }
    FUZZ_CHECK(got == expected);

    if (strcmp(g_seen.pszState, "IM001") == 0) {
        FUZZ_CHECK(g_seen.nConnect == 1 && rc == SQL_ERROR);
        FUZZ_CHECK(g_seen.dsn == dsn && g_seen.uid == uid && g_seen.pwd == pwd);
        FUZZ_CHECK(ctx.kept.bKept == 0);
    } else {
        FUZZ_CHECK(g_seen.nConnect == 0 && rc == g_seen.rcDriverConnect);
        FUZZ_CHECK(ctx.kept.bKept == (rc == SQL_ERROR ? 1 : 0));
    }
    return 0;
}
