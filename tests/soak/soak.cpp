/*
** soak.cpp: many whole sessions in a row, to show that a long-running host
** loses nothing through the driver.
**
**   kz553odb_soak driver|direct DSN DATABASE TABLE SESSIONS BLOBTYPE
**
** "driver" runs each session through the exports, as a host does: connect
** with a connection string, create a table, a memo in through a
** placeholder and out again as a memo block, a row as text, the table and
** column lists, drop the table, disconnect. "direct" makes the same ODBC
** calls straight to the Driver Manager, so that what the ODBC drivers lose
** on their own (the SQLite3 driver keeps about 1.5 KB per connection) is
** measured in the same run and can be told apart from the driver's share.
**
** After a warm-up of a fiftieth of the sessions the resident size and the
** open descriptors are taken; at the end again, and the figures are printed
** on one line as key=value pairs for scripts/soak.sh. Every result is
** checked: the first wrong one ends the run with status 1.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "common/open_descriptors.h"
#include "kz553odb.h"
#include "kzgmem.h"

namespace {

// The condition is evaluated once, since #cond only turns it into text, so calls with side effects
// may stand inside it. A failure leaves through exit(1) with no clean-up: the table, the
// connection and any open statement of that session are left as they are.
#define SOAK_CHECK(cond) \
    do { \
        if (!(cond)) { \
            fprintf(stderr, "soak: session %ld: %s:%d: check failed: %s\n", g_nSession, \
                    __FILE__, __LINE__, #cond); \
            exit(1); \
        } \
    } while (0)

// Counts from 0 and is the loop variable of main itself, so a failed check names the running
// session. After the loop it equals SESSIONS, which is the number a failure while unloading
// prints.
long g_nSession = 0;

/* The memo of every session: 5000 bytes, every byte value, a few chunks. */
const size_t kMemoSize = 5000;

// Takes the second figure of statm, the resident pages, and turns it into KB: with 4096-byte
// pages, 2500 pages give 2500 * 4 = 10000. A file that can't be opened or parsed gives 0.
long ResidentKb()
{
    FILE *f = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f != nullptr) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

using kztest::OpenDescriptors;

// Filled once by main and then only read by the sessions. uid and pwd stay empty when their
// variables are not set; memo holds the bytes that every session must read back unchanged.
struct Config {
    std::string dsn, database, table, blobType;
    std::string uid, pwd; /* $KZODB_SOAK_UID, $KZODB_SOAK_PWD */
    std::vector<unsigned char> memo;
};

/* ---- Through the driver ------------------------------------------------ */

void FreeList(char *pszList)
{
    SOAK_CHECK(pszList != nullptr);
    // The list is handed over as the address of a locked block, so its handle has to be found from
    // that address before the block can be unlocked and freed. A null result from KzGlobalFree is
    // the success case.
    KZ_HGLOBAL h = KzGlobalHandle(pszList);
    SOAK_CHECK(h != nullptr);
    KzGlobalUnlock(h);
    SOAK_CHECK(KzGlobalFree(h) == nullptr);
}

// Runs a statement whose rows nobody needs and drops it at once. pMemo supplies the values for the
// memo placeholders in sql and stays null for a statement that has none.
void DriverExec(OD_CONTEXT *pCtx, SQLHDBC hdbc, std::string sql,
                const OD_MEMOPARAMS *pMemo = nullptr)
{
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    std::vector<char> buf(sql.begin(), sql.end());
    // The range copied from the string stops before its terminator, so the zero has to be added by
    // hand.
    buf.push_back('\0');
    SQLRETURN rc = OD_ExecDirect(pCtx, hdbc, &hstmt, buf.data(), pMemo);
    SOAK_CHECK(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO);
    SOAK_CHECK(OD_LibRequete(pCtx, hstmt) == SQL_SUCCESS);
}

// One full session on a context that main keeps across sessions. TABLE must not exist when it
// starts, as CREATE TABLE would fail; the DROP near the end frees the name for the next session.
void DriverSession(OD_CONTEXT *pCtx, const Config &cfg, const OD_MEMOPARAMS *pMemo)
{
    OD_CONNECT_PARAMS params;
    // Clears the fields that are not set below. The names then go in through snprintf with "%s",
    // which cuts them to the field size, always terminates them and takes a percent sign as plain
    // text.
    memset(&params, 0, sizeof params);
    snprintf(params.szDataSource, sizeof params.szDataSource, "%s", cfg.dsn.c_str());
    snprintf(params.szDatabase, sizeof params.szDatabase, "%s", cfg.database.c_str());
    snprintf(params.szUser, sizeof params.szUser, "%s", cfg.uid.c_str());
    snprintf(params.szPassword, sizeof params.szPassword, "%s", cfg.pwd.c_str());
    params.nConnectKind = 4;
    SQLHDBC hdbc = SQL_NULL_HDBC;
    SQLRETURN rc = OD_ConnecteODBC(pCtx, &params, &hdbc);
    SOAK_CHECK(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO);

    DriverExec(pCtx, hdbc,
               "CREATE TABLE " + cfg.table + " (id INTEGER, txt VARCHAR(40), memo " +
                   cfg.blobType + ")");
    DriverExec(pCtx, hdbc,
               "INSERT INTO " + cfg.table +
                   " (id, txt, memo) VALUES (7, 'row seven', "
                   "{KZMemoBinaire('MEMO','Champ')})",
               pMemo);

    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    std::string sql = "SELECT id, txt FROM " + cfg.table;
    std::vector<char> buf(sql.begin(), sql.end());
    buf.push_back('\0');
    SOAK_CHECK(OD_ExecDirect(pCtx, hdbc, &hstmt, buf.data(), nullptr) == SQL_SUCCESS);
    // Starts at 1 so that a call which never writes the flag fails the check instead of passing on
    // an old 0. It is set again before the row is read as text.
    short bError = 1;
    SOAK_CHECK(OD_Fetch(pCtx, hstmt, &bError) == SQL_SUCCESS && bError == 0);
    static char szLine[32768];
    bError = 1;
    rc = OD_ValLineComplete(pCtx, hstmt, "|", szLine, &bError, 0);
    // The statement is dropped before the row is judged; szLine is our own buffer, so the text
    // outlives it.
    SOAK_CHECK(OD_LibRequete(pCtx, hstmt) == SQL_SUCCESS);
    SOAK_CHECK(bError == 0 && strcmp(szLine, "7|row seven") == 0);

    sql = "SELECT memo FROM " + cfg.table;
    buf.assign(sql.begin(), sql.end());
    buf.push_back('\0');
    SOAK_CHECK(OD_ExecDirect(pCtx, hdbc, &hstmt, buf.data(), nullptr) == SQL_SUCCESS);
    SOAK_CHECK(OD_Fetch(pCtx, hstmt, &bError) == SQL_SUCCESS);
    OD_HMEMO hMemo = nullptr;
    rc = OD_GetLongData(pCtx, hstmt, 1, &hMemo);
    SOAK_CHECK(OD_LibRequete(pCtx, hstmt) == SQL_SUCCESS);
    SOAK_CHECK(rc == SQL_SUCCESS && hMemo != nullptr);
    // The memo block is read after its statement is gone, and it is ours to unlock and free. It
    // starts with a header tagged "BI5"; the data lies wHeaderLen bytes from the start and is
    // lDataLen bytes long, 5000 here.
    const unsigned char *p = static_cast<const unsigned char *>(KzGlobalLock(hMemo));
    SOAK_CHECK(p != nullptr && memcmp(p, "BI5", 3) == 0);
    OD_MEMOHEADER hdr;
    memcpy(&hdr, p, sizeof hdr);
    SOAK_CHECK(hdr.lDataLen == kMemoSize &&
               memcmp(p + hdr.wHeaderLen, cfg.memo.data(), kMemoSize) == 0);
    KzGlobalUnlock(hMemo);
    SOAK_CHECK(KzGlobalFree(hMemo) == nullptr);

    char *pszTables = OD_pszListeTable(pCtx, hdbc, 0, 0);
    // The search has to come before FreeList, because the text lives inside the block that
    // FreeList gives back.
    SOAK_CHECK(pszTables != nullptr && strstr(pszTables, cfg.table.c_str()) != nullptr);
    FreeList(pszTables);
    std::vector<char> table(cfg.table.begin(), cfg.table.end());
    table.push_back('\0');
    char *pszColumns = nullptr;
    rc = OD_GetColonnes(pCtx, hdbc, table.data(), 0, &pszColumns, 0);
    SOAK_CHECK(rc == SQL_SUCCESS);
    SOAK_CHECK(pszColumns != nullptr && strstr(pszColumns, "memo") != nullptr);
    FreeList(pszColumns);

    DriverExec(pCtx, hdbc, "DROP TABLE " + cfg.table);
    SOAK_CHECK(OD_Disconnect(pCtx, hdbc) == SQL_SUCCESS);
}

/* ---- Straight to the Driver Manager ------------------------------------ */

inline bool ODBC_OK(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The counterpart of DriverExec: a statement handle is allocated, used once and released with
// SQL_DROP, which frees the handle and not just its cursor.
void DirectExec(SQLHDBC hdbc, const std::string &sql)
{
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SOAK_CHECK(SQLAllocStmt(hdbc, &hstmt) == SQL_SUCCESS);
    SOAK_CHECK(ODBC_OK(SQLExecDirect(hstmt, (SQLCHAR *)sql.c_str(), SQL_NTS)));
    SOAK_CHECK(SQLFreeStmt(hstmt, SQL_DROP) == SQL_SUCCESS);
}

/* Reads every row of a catalog result as text, as the lists do. */
int DrainRows(SQLHSTMT hstmt, int nCols)
{
    // Longer values are cut to 255 characters, which does no harm here because only the number of
    // rows is returned.
    char szValue[256];
    SQLLEN cb = 0;
    int nRows = 0;
    // Any fetch that doesn't succeed ends the loop, an error as well as the end of the rows, so
    // callers compare the count with what they expect.
    while (ODBC_OK(SQLFetch(hstmt))) {
        for (int i = 1; i <= nCols; i++)
            SQLGetData(hstmt, (SQLUSMALLINT)i, SQL_C_CHAR, szValue, sizeof szValue, &cb);
        nRows++;
    }
    return nRows;
}

// Follows the steps of DriverSession in the same order. A step added to or removed from one
// belongs in the other too, or the two modes no longer measure the same work.
void DirectSession(SQLHENV hEnv, const Config &cfg)
{
    SQLHDBC hdbc = SQL_NULL_HDBC;
    SOAK_CHECK(SQLAllocConnect(hEnv, &hdbc) == SQL_SUCCESS);
    std::string conn = "DSN=" + cfg.dsn + ";UID=" + cfg.uid + ";PWD=" + cfg.pwd;
    // An empty DATABASE is left out altogether, so that the setting of the data source itself
    // applies.
    if (!cfg.database.empty())
        conn += ";DATABASE=" + cfg.database;
    char szOut[1024];
    SQLSMALLINT cbOut = 0;
    SOAK_CHECK(
        ODBC_OK(SQLDriverConnect(hdbc, nullptr, (SQLCHAR *)conn.c_str(), SQL_NTS,
                                 (SQLCHAR *)szOut, sizeof szOut, &cbOut, SQL_DRIVER_COMPLETE)));
    char szInfo[201];
    // Neither answer is looked at; the two calls are here only to be made as part of the session.
    SQLGetInfo(hdbc, SQL_DRIVER_NAME, szInfo, sizeof szInfo, &cbOut);
    SQLGetInfo(hdbc, SQL_DBMS_NAME, szInfo, sizeof szInfo, &cbOut);

    DirectExec(hdbc, "CREATE TABLE " + cfg.table + " (id INTEGER, txt VARCHAR(40), memo " +
                         cfg.blobType + ")");

    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SOAK_CHECK(SQLAllocStmt(hdbc, &hstmt) == SQL_SUCCESS);
    // Announces 5000 bytes to be sent after execution starts; the macro encodes this as -5000 -
    // 100 = -5100. The binding keeps the address of cbInd, so the variable must live until the
    // statement has run.
    SQLLEN cbInd = SQL_LEN_DATA_AT_EXEC((SQLLEN)kMemoSize);
    // The value pointer 1 is only a token that SQLParamData hands back, never an address that is
    // read.
    SOAK_CHECK(
        ODBC_OK(SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                 kMemoSize, 0, (SQLPOINTER)1, 0, &cbInd)));
    std::string sql = "INSERT INTO " + cfg.table +
                      " (id, txt, memo) VALUES (7, 'row seven', ?)";
    SOAK_CHECK(SQLExecDirect(hstmt, (SQLCHAR *)sql.c_str(), SQL_NTS) == SQL_NEED_DATA);
    SQLPOINTER pToken = nullptr;
    // The first SQLParamData asks for the parameter's data and must answer SQL_NEED_DATA. The one
    // after the loop says that all pieces are sent, and only then does the insert complete.
    SQLRETURN rc = SQLParamData(hstmt, &pToken);
    SOAK_CHECK(rc == SQL_NEED_DATA);
    // 5000 bytes go out in two pieces, 4096 at offset 0 and 904 at offset 4096, so that a value
    // sent in parts is covered.
    for (size_t off = 0; off < kMemoSize; off += 4096) {
        size_t n = kMemoSize - off < 4096 ? kMemoSize - off : 4096;
        SOAK_CHECK(ODBC_OK(SQLPutData(hstmt, (SQLPOINTER)(cfg.memo.data() + off), (SQLLEN)n)));
    }
    SOAK_CHECK(ODBC_OK(SQLParamData(hstmt, &pToken)));
    SOAK_CHECK(SQLFreeStmt(hstmt, SQL_DROP) == SQL_SUCCESS);

    SOAK_CHECK(SQLAllocStmt(hdbc, &hstmt) == SQL_SUCCESS);
    sql = "SELECT id, txt FROM " + cfg.table;
    SOAK_CHECK(SQLExecDirect(hstmt, (SQLCHAR *)sql.c_str(), SQL_NTS) == SQL_SUCCESS);
    SOAK_CHECK(SQLFetch(hstmt) == SQL_SUCCESS);
    char szId[32], szTxt[64];
    SQLLEN cb = 0;
    SOAK_CHECK(ODBC_OK(SQLGetData(hstmt, 1, SQL_C_CHAR, szId, sizeof szId, &cb)));
    SOAK_CHECK(ODBC_OK(SQLGetData(hstmt, 2, SQL_C_CHAR, szTxt, sizeof szTxt, &cb)));
    SOAK_CHECK(strcmp(szId, "7") == 0 && strcmp(szTxt, "row seven") == 0);
    SOAK_CHECK(SQLFreeStmt(hstmt, SQL_DROP) == SQL_SUCCESS);

    SOAK_CHECK(SQLAllocStmt(hdbc, &hstmt) == SQL_SUCCESS);
    sql = "SELECT memo FROM " + cfg.table;
    SOAK_CHECK(SQLExecDirect(hstmt, (SQLCHAR *)sql.c_str(), SQL_NTS) == SQL_SUCCESS);
    SOAK_CHECK(SQLFetch(hstmt) == SQL_SUCCESS);
    std::vector<unsigned char> got;
    unsigned char chunk[4096];
    while (ODBC_OK(rc = SQLGetData(hstmt, 1, SQL_C_BINARY, chunk, sizeof chunk, &cb))) {
        // cb tells what was left before this call, not what was copied. The first call may report
        // 5000 or SQL_NO_TOTAL, and both mean a full chunk of 4096; the second reports 904, which
        // is taken as it is.
        size_t n = cb == SQL_NO_TOTAL || cb > (SQLLEN)sizeof chunk ? sizeof chunk : (size_t)cb;
        got.insert(got.end(), chunk, chunk + n);
    }
    // The loop also stops on an error, so the end must be SQL_NO_DATA_FOUND before the bytes are
    // compared.
    SOAK_CHECK(rc == SQL_NO_DATA_FOUND && got == cfg.memo);
    SOAK_CHECK(SQLFreeStmt(hstmt, SQL_DROP) == SQL_SUCCESS);

    SOAK_CHECK(SQLAllocStmt(hdbc, &hstmt) == SQL_SUCCESS);
    SOAK_CHECK(ODBC_OK(SQLTables(hstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0)));
    // The catalog is asked without any filter, so at least the session's own table must come back.
    SOAK_CHECK(DrainRows(hstmt, 5) >= 1);
    SOAK_CHECK(SQLFreeStmt(hstmt, SQL_DROP) == SQL_SUCCESS);
    SOAK_CHECK(SQLAllocStmt(hdbc, &hstmt) == SQL_SUCCESS);
    SOAK_CHECK(ODBC_OK(SQLColumns(hstmt, nullptr, 0, nullptr, 0, (SQLCHAR *)cfg.table.c_str(),
                                  SQL_NTS, nullptr, 0)));
    // Exactly three rows: id, txt and memo.
    SOAK_CHECK(DrainRows(hstmt, 12) == 3);
    SOAK_CHECK(SQLFreeStmt(hstmt, SQL_DROP) == SQL_SUCCESS);

    DirectExec(hdbc, "DROP TABLE " + cfg.table);
    // The order matters: ODBC refuses to free a connection handle that is still connected.
    SOAK_CHECK(SQLDisconnect(hdbc) == SQL_SUCCESS);
    SOAK_CHECK(SQLFreeConnect(hdbc) == SQL_SUCCESS);
}

} // namespace

// Returns 2 for wrong arguments, 1 for a failed check or for blocks or descriptors left over, and
// 0 otherwise.
int main(int argc, char **argv)
{
    if (argc != 7 || (strcmp(argv[1], "driver") != 0 && strcmp(argv[1], "direct") != 0)) {
        fprintf(stderr, "usage: %s driver|direct DSN DATABASE TABLE SESSIONS BLOBTYPE\n",
                argv[0]);
        return 2;
    }
    const bool bDriver = strcmp(argv[1], "driver") == 0;
    Config cfg;
    cfg.dsn = argv[2];
    cfg.database = argv[3];
    cfg.table = argv[4];
    const long nSessions = atol(argv[5]);
    cfg.blobType = argv[6];
    if (const char *p = getenv("KZODB_SOAK_UID"))
        cfg.uid = p;
    if (const char *p = getenv("KZODB_SOAK_PWD"))
        cfg.pwd = p;
    // With fewer than 50 the warm-up would be 49 / 50 = 0 sessions, and the start figures would
    // include no session at all. Text that is no number gives 0 from atol and ends here too.
    if (nSessions < 50) {
        fprintf(stderr, "soak: at least 50 sessions\n");
        return 2;
    }
    // As 7 is odd, each full run of 256 bytes holds every value once. i / 256 shifts each run by
    // one, so byte 0 is 0 but byte 256 is 1, and a chunk that is repeated or out of place shows
    // up.
    for (size_t i = 0; i < kMemoSize; i++)
        cfg.memo.push_back((unsigned char)(i * 7 + i / 256));

    // A memo value is a 4-byte length in machine order followed by the bytes. memoParams only
    // points into this vector, so it must neither be resized nor go away while sessions run.
    std::vector<unsigned char> memoValue(4 + kMemoSize);
    unsigned int dwLength = (unsigned int)kMemoSize;
    memcpy(memoValue.data(), &dwLength, 4);
    memcpy(memoValue.data() + 4, cfg.memo.data(), kMemoSize);
    OD_MEMOPARAMS memoParams;
    memoParams.nCount = 1;
    memoParams.apMemo[0] = reinterpret_cast<const OD_MEMOVALUE *>(memoValue.data());

    OD_CONTEXT *pCtx = nullptr;
    SQLHENV hEnv = SQL_NULL_HENV;
    // The context or the environment is made once, outside the loop, so that the sessions account
    // only for what a connection and its statements cost.
    if (bDriver) {
        KZ4InitInstance(0, nullptr);
        int lError = 0;
        SOAK_CHECK(OD_bChargeODBC(&pCtx, &lError) == 1);
    } else {
        SOAK_CHECK(SQLAllocEnv(&hEnv) == SQL_SUCCESS);
    }

    const long nWarmUp = nSessions / 50;
    long rssStart = 0, rssEnd = 0;
    int fdStart = 0, fdEnd = 0;
    time_t tStart = time(nullptr);
    for (g_nSession = 0; g_nSession < nSessions; g_nSession++) {
        // Reached before session nWarmUp runs: with 1000 sessions, numbers 0 to 19 are done and
        // the remaining 980 are measured.
        if (g_nSession == nWarmUp) {
            rssStart = ResidentKb();
            fdStart = OpenDescriptors();
        }
        if (bDriver)
            DriverSession(pCtx, cfg, &memoParams);
        else
            DirectSession(hEnv, cfg);
    }
    // Taken before unloading, so that both readings include the loaded context or environment and
    // differ only by what the sessions added.
    rssEnd = ResidentKb();
    fdEnd = OpenDescriptors();

    size_t nBlocksBefore = KzGlobalBlockCount();
    if (bDriver) {
        SOAK_CHECK(OD_bDechargeODBC(&pCtx) == 1 && pCtx == nullptr);
        KZ4ExitInstance();
    } else {
        SQLFreeEnv(hEnv);
    }
    // The seconds run from before the warm-up to after the unloading, while measured counts only
    // the sessions after the warm-up.
    printf("mode=%s dsn=%s sessions=%ld measured=%ld seconds=%ld rss_start_kb=%ld "
           "rss_end_kb=%ld fd_start=%d fd_end=%d blocks_before_unload=%zu "
           "blocks_end=%zu\n",
           argv[1], argv[2], nSessions, nSessions - nWarmUp, (long)(time(nullptr) - tStart),
           rssStart, rssEnd, fdStart, fdEnd, nBlocksBefore, KzGlobalBlockCount());
    // Only leftover blocks and a changed descriptor count decide the status; growth of the
    // resident size is printed but not judged here.
    return KzGlobalBlockCount() == 0 && fdEnd == fdStart ? 0 : 1;
}
