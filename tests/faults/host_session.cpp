/*
** host_session.cpp: the host session of the fault sweeps (host_session.h).
**
** Every step calls one export through In(), which marks the call as the
** driver's for the fault hooks, and then writes what the host got back into
** the step's record: codes, texts, lists, memo sizes. The harness's own
** allocations (the records, the copies of lists) happen outside In().
*/
#include "faults/host_session.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "driver/od_context.h"
#include "fakedm/fakedm.h"
#include "kzgmem.h"

namespace kztest {

// In() alone raises and lowers this here; it is a plain global, so the session has to stay on one
// thread for the flag to mean anything.
bool g_bInDriver = false;
int g_iStep = -1;

namespace {

// Stores what f returns so that the flag can be lowered before handing it back; f must therefore
// return a value, which is why the call without a result is wrapped in a lambda that returns 0.
// Calls must not nest, since the inner one would lower the flag for the rest of the outer one.
template <typename F>
auto In(F f) -> decltype(f())
{
    g_bInDriver = true;
    auto r = f();
    g_bInDriver = false;
    return r;
}

/* ODBC codes a host takes as "it worked" (SQL_NO_DATA_FOUND ends a fetch
   or a list normally). */
bool IsFine(long rc)
{
    // Codes outside these three, SQL_ERROR and SQL_INVALID_HANDLE among them, count as a failure
    // told to the host.
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA_FOUND;
}

// Fills the SessionRun it refers to, which must outlive it. A step is opened by Begin(), written
// to by the calls in between and closed by End(); steps follow one another and do not nest,
// because writes go to the newest record.
class Recorder {
public:
    explicit Recorder(SessionRun &run) : m_run(run) {}

    void Begin(const char *pszExport, const char *pszLabel)
    {
        StepRecord r;
        r.exportName = pszExport;
        // "OD_Fetch" with "row 1" gives "OD_Fetch row 1"; an empty label adds no trailing space.
        r.name = std::string(pszExport) + (pszLabel[0] ? " " : "") + pszLabel;
        // The range is half open: a step that logs 3 lines from index 5 gets [5, 8), and one that
        // makes no logged call gets an empty range.
        r.iFirstCall = FakeDM_CallCount();
        m_run.steps.push_back(r);
        // Taken after the push, so the first step has index 0 and the value matches what
        // StepOfCall() returns.
        g_iStep = (int)m_run.steps.size() - 1;
    }
    void End()
    {
        // Sets the open end of the range; until then iEndCall is still 0, which is why Executed()
        // reads up to the current count instead.
        Cur().iEndCall = FakeDM_CallCount();
        g_iStep = -1;
        /* What a step did not take (it failed before its catalog call or
           execution) must not be taken by the next one. */
        FakeDM_ClearResults();
    }
    // Needs at least one Begin() before it. The reference should not be kept across the next
    // Begin(), which may move the records.
    StepRecord &Cur() { return m_run.steps.back(); }

    // Writes the code and, if it is not a fine one, marks the step; a later good code in the same
    // step does not take the mark back.
    void Rc(const char *pszKey, long rc)
    {
        Put(pszKey, std::to_string(rc));
        if (!IsFine(rc))
            Cur().bFailure = true;
    }
    void Num(const char *pszKey, long n) { Put(pszKey, std::to_string(n)); }
    void Str(const char *pszKey, const std::string &s) { Put(pszKey, "\"" + s + "\""); }
    void Failure() { Cur().bFailure = true; }
    void Put(const char *pszKey, const std::string &v)
    {
        // Entries are appended as "key=value " in call order, for example "rc=0 stmt=yes ", so two
        // runs can be compared as plain text and reordering the calls changes the record.
        Cur().seen += std::string(pszKey) + "=" + v + " ";
    }

    /* The executed texts of the step, as the Driver Manager got them. */
    std::string Executed()
    {
        // Joins, with no separator, the log lines whose first 14 characters are "SQLExecDirect(".
        // It has to run before the next Begin(), because it starts from the current step's first
        // line.
        std::string s;
        for (int i = Cur().iFirstCall; i < FakeDM_CallCount(); i++) {
            const char *psz = FakeDM_Call(i);
            if (strncmp(psz, "SQLExecDirect(", 14) == 0)
                s += psz;
        }
        return s;
    }

private:
    SessionRun &m_run;
};

/* The constant empty text OD_pszTypeBase hands out instead of a block. */
char *g_pszStaticEmpty = nullptr;

/* A text list, copied and released as the host does; "null" for none. */
void TakeList(Recorder &rec, const char *pszKey, char *psz)
{
    // The tests run from the least to the most that is known of the pointer: null, the constant
    // text, then a block lookup. Only a pointer that passes all three is read, unlocked and freed.
    if (psz == nullptr) {
        rec.Put(pszKey, "null");
        rec.Failure();
        return;
    }
    // Compared by address, not by content, so an empty list in a real block is still recorded and
    // released as a block.
    if (psz == g_pszStaticEmpty) {
        rec.Put(pszKey, "static-empty");
        rec.Failure();
        return;
    }
    KZ_HGLOBAL h = KzGlobalHandle(psz);
    if (h == nullptr) {
        /* Not a block (any more): it cannot be read safely nor released. */
        rec.Put(pszKey, "no-block");
        rec.Cur().bUnreleasable = true;
        rec.Failure();
        return;
    }
    // The text is copied into the record while the block is still locked; after the unlock and the
    // free below, psz must not be used.
    rec.Str(pszKey, psz);
    // Recorded before the unlock, so it shows the lock count with which the list was handed over.
    rec.Num("locks", (long)KzGlobalLockCount(h));
    KzGlobalUnlock(h);
    KzGlobalFree(h);
}

/* A memo block: its data length and whether header and data are right. */
void TakeMemo(Recorder &rec, OD_HMEMO hMemo, const std::string &expected)
{
    // Null is written down but does not mark the step as failed; the return code recorded by the
    // caller does that.
    if (hMemo == nullptr) {
        rec.Put("memo", "null");
        return;
    }
    const unsigned char *p = static_cast<const unsigned char *>(KzGlobalLock(hMemo));
    size_t cb = KzGlobalSize(hMemo);
    // The data starts at offset 74 and its 4-byte length sits at offset 52, so the size test must
    // come first for both reads to stay inside the block.
    bool bGood = p != nullptr && cb >= 74 && memcmp(p, "BI5", 3) == 0;
    uint32_t cbData = 0;
    if (bGood) {
        memcpy(&cbData, p + 52, 4);
        // A value of 10000 bytes needs a block of at least 10074. The sum is made in size_t so
        // that a huge length cannot wrap, and the bounds are tested before memcmp reads the data.
        bGood = 74 + (size_t)cbData <= cb && cbData == expected.size() &&
                memcmp(p + 74, expected.data(), cbData) == 0;
    }
    // Stays 0 when the header was not accepted, so "memo=0 intact=no" also stands for a bad
    // header.
    rec.Num("memo", (long)cbData);
    rec.Put("intact", bGood ? "yes" : "no");
    KzGlobalUnlock(hMemo);
    KzGlobalFree(hMemo);
}

void WriteFile(const std::string &path, const char *pszText)
{
    // Stops the whole process when the file cannot be created, since a session without its
    // settings would record something else.
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr) {
        perror(path.c_str());
        abort();
    }
    fputs(pszText, f);
    fclose(f);
}

/* The host's memo parameter array: the count, then the addresses right
   after it, unaligned; each value its 4-byte length and its bytes. */
struct MemoArray {
    // Owns the bytes that the addresses in array point to. The object must live until the call
    // that uses Get() has returned, and a copy of it would still point into the original's
    // buffers.
    std::vector<std::vector<unsigned char>> values;
    std::vector<unsigned char> array;
    explicit MemoArray(const std::vector<const std::string *> &memos)
    {
        values.resize(memos.size());
        // With three memos and 8-byte pointers this is 2 + 3 * 8 = 26 bytes.
        array.resize(2 + memos.size() * sizeof(void *));
        short n = (short)memos.size();
        memcpy(array.data(), &n, 2);
        for (size_t i = 0; i < memos.size(); i++) {
            // A null entry keeps its slot with a null address, so the later memos keep their
            // positions.
            const void *p = nullptr;
            if (memos[i] != nullptr) {
                uint32_t cb = (uint32_t)memos[i]->size();
                // "texte" takes 4 + 5 = 9 bytes. The buffer gets its final size before its address
                // is taken, because a later resize could move it.
                values[i].resize(4 + cb);
                memcpy(values[i].data(), &cb, 4);
                memcpy(values[i].data() + 4, memos[i]->data(), cb);
                p = values[i].data();
            }
            // With 8-byte pointers the slots start at 2, 10 and 18, which is not aligned for a
            // pointer, hence memcpy and not an assignment.
            memcpy(array.data() + 2 + i * sizeof p, &p, sizeof p);
        }
    }
    const OD_MEMOPARAMS *Get() const
    {
        return reinterpret_cast<const OD_MEMOPARAMS *>(array.data());
    }
};

void Field(char *pDst, const char *pszValue)
{
    // Clears 101 bytes, so pDst must be a field of at least that size. The terminator comes from
    // the clearing, not from the copy, so a value may have at most 100 characters.
    memset(pDst, 0, 101);
    memcpy(pDst, pszValue, strlen(pszValue));
}

/* The statement steps share: drop a statement the host was given. */
void Drop(Recorder &rec, OD_CONTEXT *pCtx, SQLHSTMT &hstmt, const char *pszLabel)
{
    rec.Begin("OD_LibRequete", pszLabel);
    SQLRETURN rc = In([&] { return OD_LibRequete(pCtx, hstmt); });
    rec.Rc("rc", rc);
    rec.End();
    // Cleared whatever the code was, so the caller cannot use or drop the same handle twice.
    hstmt = SQL_NULL_HSTMT;
}

void Lock(Recorder &rec, OD_CONTEXT *pCtx, SQLHDBC hdbc, const char *pszSql, short bTable,
          const char *pszLabel)
{
    rec.Begin("OD_ExecDirectLock", pszLabel);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = In([&] { return OD_ExecDirectLock(pCtx, hdbc, &hstmt, pszSql, bTable); });
    rec.Rc("rc", rc);
    // The context's own last code is recorded beside the returned one, so a disagreement between
    // them shows. Without a context 0 is written, which counts as success.
    rec.Rc("last", pCtx != nullptr ? pCtx->nLastRet : 0);
    rec.Put("stmt", hstmt != SQL_NULL_HSTMT ? "yes" : "no");
    rec.Str("sent", rec.Executed());
    rec.End();
    // A step of its own, opened after End(), and made even when the lock gave no statement.
    Drop(rec, pCtx, hstmt, pszLabel);
}

void Connect(Recorder &rec, OD_CONTEXT *pCtx, const OD_CONNECT_PARAMS &params, SQLHDBC &hdbc,
             const char *pszLabel)
{
    rec.Begin("OD_ConnecteODBC", pszLabel);
    // Reset first, so "dbc" tells whether this very call gave a handle.
    hdbc = SQL_NULL_HDBC;
    SQLRETURN rc = In([&] { return OD_ConnecteODBC(pCtx, &params, &hdbc); });
    rec.Rc("rc", rc);
    rec.Put("dbc", hdbc != SQL_NULL_HDBC ? "yes" : "no");
    if (pCtx != nullptr) {
        rec.Num("kind", pCtx->nServerKind);
        rec.Num("olddate", pCtx->bOldDateFormat);
    }
    /* A refused connection says why, in the same step. */
    if (rc == SQL_ERROR && pCtx != nullptr && hdbc != SQL_NULL_HDBC) {
        char szState[6] = "#", szMsg[512] = "#";
        In([&] { return OD_bInfoGene(pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg); });
        rec.Str("diag", szState);
    }
    rec.End();
}

void Transaction(Recorder &rec, OD_CONTEXT *pCtx, SQLHDBC hdbc, short nType,
                 const char *pszLabel)
{
    rec.Begin("OD_Transaction", pszLabel);
    SQLRETURN rc = In([&] { return OD_Transaction(pCtx, hdbc, nType); });
    rec.Rc("rc", rc);
    rec.End();
}

SQLHSTMT Exec(Recorder &rec, OD_CONTEXT *pCtx, SQLHDBC hdbc, char *szSql,
              const OD_MEMOPARAMS *pMemos, const char *pszLabel)
{
    rec.Begin("OD_ExecDirect", pszLabel);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = In([&] { return OD_ExecDirect(pCtx, hdbc, &hstmt, szSql, pMemos); });
    rec.Rc("rc", rc);
    rec.Put("stmt", hstmt != SQL_NULL_HSTMT ? "yes" : "no");
    // Recorded after the call, so it shows the text as the export left it in the host's writable
    // buffer.
    rec.Str("text", szSql);
    rec.Put("executed", rec.Executed().empty() ? "no" : "yes");
    // Parameters are numbered from 1, and the count is read from the array the host passed.
    if (pMemos != nullptr)
        for (int i = 1; i <= pMemos->nCount; i++)
            rec.Num("param", FakeDM_ParamLength(i));
    rec.End();
    // Handed back even after a failure: the caller may still ask for its diagnostic and then
    // passes it to Drop().
    return hstmt;
}

void Fetch(Recorder &rec, OD_CONTEXT *pCtx, SQLHSTMT hstmt, const char *pszLabel)
{
    rec.Begin("OD_Fetch", pszLabel);
    // -1 is a start value that shows in the record if the export leaves the flag alone.
    short bError = -1;
    SQLRETURN rc = In([&] { return OD_Fetch(pCtx, hstmt, &bError); });
    rec.Rc("rc", rc);
    rec.Num("error", bError);
    rec.End();
}

void GetData(Recorder &rec, OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
             const char *pszLabel)
{
    rec.Begin("OD_GetData", pszLabel);
    char szValue[64];
    // If the export writes nothing, "#" stays and is told apart from an empty value.
    strcpy(szValue, "#");
    SQLRETURN rc = In([&] { return OD_GetData(pCtx, hstmt, icol, szValue, sizeof szValue); });
    rec.Rc("rc", rc);
    rec.Str("value", szValue);
    rec.End();
}

void LongData(Recorder &rec, OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
              const std::string &expected, const char *pszLabel)
{
    rec.Begin("OD_GetLongData", pszLabel);
    // Address 1 serves as a mark and is never followed: it separates "the export left the pointer
    // alone" from "the export set it to null".
    OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(1);
    SQLRETURN rc = In([&] { return OD_GetLongData(pCtx, hstmt, icol, &hMemo); });
    rec.Rc("rc", rc);
    if (hMemo == reinterpret_cast<OD_HMEMO>(1))
        rec.Put("memo", "untouched");
    else
        TakeMemo(rec, hMemo, expected);
    rec.End();
}

void InfoGene(Recorder &rec, OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt,
              const char *pszLabel)
{
    rec.Begin("OD_bInfoGene", pszLabel);
    char szState[6] = "#", szMsg[512] = "#";
    // Written with Num(), not Rc(): the result is kept for comparison but does not mark the step
    // as failed.
    rec.Num("result", In([&] { return OD_bInfoGene(pCtx, hdbc, hstmt, szState, szMsg); }));
    rec.Str("state", szState);
    rec.Str("message", szMsg);
    rec.End();
}

/* After a list whose code is SQL_ERROR, what OD_bInfoGene about its
   connection gives, in the same step: a failure always has its record. */
void ListDiag(Recorder &rec, OD_CONTEXT *pCtx, SQLHDBC hdbc)
{
    // Must run right after the list call and before End(): it relies on nLastRet still being that
    // call's code, and the diagnostic belongs in the same step.
    if (pCtx == nullptr || pCtx->nLastRet != SQL_ERROR)
        return;
    char szState[6] = "#", szMsg[512] = "#";
    In([&] { return OD_bInfoGene(pCtx, hdbc, SQL_NULL_HSTMT, szState, szMsg); });
    rec.Str("diag", szState);
}

void Columns(Recorder &rec, OD_CONTEXT *pCtx, SQLHDBC hdbc, const char *pszTable,
             short bFormatted, short bDetailed, const char *pszLabel)
{
    rec.Begin("OD_GetColonnes", pszLabel);
    char szTable[64];
    // The export gets a writable copy, so the table name may have at most 63 characters.
    strcpy(szTable, pszTable);
    char *pszList = reinterpret_cast<char *>(1);
    SQLRETURN rc = In(
        [&] { return OD_GetColonnes(pCtx, hdbc, szTable, bFormatted, &pszList, bDetailed); });
    rec.Rc("rc", rc);
    rec.Rc("last", pCtx != nullptr ? pCtx->nLastRet : 0);
    if (pszList == reinterpret_cast<char *>(1))
        rec.Put("list", "untouched");
    else
        TakeList(rec, "list", pszList);
    ListDiag(rec, pCtx, hdbc);
    rec.End();
}

/* The result sets the session reads, queued right before the step that
   takes them. */
void QueueRows()
{
    // Two rows of three columns. Row 1 has trailing blanks in NAME, and row 2 is given no value
    // for NAME at all.
    FakeDM_ResultBegin(3);
    FakeDM_ResultColumn(1, "ID", SQL_INTEGER, 10);
    FakeDM_ResultColumn(2, "NAME", SQL_VARCHAR, 30);
    FakeDM_ResultColumn(3, "D", SQL_DATE, 10);
    FakeDM_ResultRow();
    FakeDM_ResultValue(1, "1", SQL_NTS);
    FakeDM_ResultValue(2, "ann  ", SQL_NTS);
    FakeDM_ResultValue(3, "2024-01-31", SQL_NTS);
    FakeDM_ResultRow();
    FakeDM_ResultValue(1, "2", SQL_NTS);
    FakeDM_ResultValue(3, "2024-02-29", SQL_NTS);
}

const std::string &LongValue(int i)
{
    // Built once and shared: the queue sends these bytes and LongData() compares the memo with the
    // same strings. Any index other than 1 gives the second one.
    static const std::string s_a(10000, 'a'), s_b(9000, 'b');
    return i == 1 ? s_a : s_b;
}

void QueueLong()
{
    FakeDM_ResultBegin(2);
    FakeDM_ResultColumn(1, "M", SQL_LONGVARBINARY, 2147483647);
    FakeDM_ResultColumn(2, "N", SQL_LONGVARBINARY, 2147483647);
    FakeDM_ResultRow();
    FakeDM_ResultValue(1, LongValue(1).data(), (SQLLEN)LongValue(1).size());
    // Queued by a different call than column 1, to feed the step labelled "without total".
    FakeDM_ResultValueNoTotal(2, LongValue(2).data(), (SQLLEN)LongValue(2).size());
}

void QueueTables()
{
    FakeDM_ResultBegin(4);
    FakeDM_ResultRow();
    FakeDM_ResultValue(1, "db", SQL_NTS);
    FakeDM_ResultValue(2, "scott", SQL_NTS);
    FakeDM_ResultValue(3, "T", SQL_NTS);
    FakeDM_ResultValue(4, "TABLE", SQL_NTS);
    FakeDM_ResultRow();
    // Columns 1 and 2 are left without a value in this row, unlike the first.
    FakeDM_ResultValue(3, "V", SQL_NTS);
    FakeDM_ResultValue(4, "VIEW", SQL_NTS);
}

void QueueColumns()
{
    FakeDM_ResultBegin(11);
    const char *const aRows[][8] = {
        /* name, type, type name, precision, length, scale, radix, nullable */
        {"ID", "4", "INTEGER", "10", "4", "0", "10", "0"},
        {"NAME", "12", "VARCHAR", "30", "30", nullptr, nullptr, "1"},
    };
    // Maps the position in a row to its result column: "NAME" goes to column 4 and its precision
    // "30" to column 7. A null entry is sent as SQL_NULL_DATA, as for the scale and radix of NAME.
    const int aiCol[] = {4, 5, 6, 7, 8, 9, 10, 11};
    for (const auto &row : aRows) {
        FakeDM_ResultRow();
        for (int i = 0; i < 8; i++)
            FakeDM_ResultValue(aiCol[i], row[i], row[i] ? SQL_NTS : SQL_NULL_DATA);
    }
}

void QueueTypes()
{
    // The type codes are the ODBC ones used in QueueColumns() too: 4 is SQL_INTEGER and 12 is
    // SQL_VARCHAR.
    FakeDM_ResultBegin(2);
    FakeDM_ResultRow();
    FakeDM_ResultValue(1, "INTEGER", SQL_NTS);
    FakeDM_ResultValue(2, "4", SQL_NTS);
    FakeDM_ResultRow();
    FakeDM_ResultValue(1, "VARCHAR", SQL_NTS);
    FakeDM_ResultValue(2, "12", SQL_NTS);
}

} // namespace

void PrepareSettings()
{
    // Doubles as the "already done" mark: once it holds the folder's path, later calls return at
    // once and the runs share the same files.
    static std::string s_dir;
    if (!s_dir.empty())
        return;
    // mkdtemp replaces the six X in place, so this must be a writable array, and its text is only
    // copied afterwards.
    char szTemplate[] = "/tmp/kzodb-faults-XXXXXX";
    if (mkdtemp(szTemplate) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    s_dir = szTemplate;
    /* Lines longer than a short string holds, so that reading them
       allocates. */
    WriteFile(s_dir + "/KZODBINS.INI",
              "; the date setting of the SQL Server family's data source\n"
              "[kzsqs]\nOLDDATEFORMAT=Y\n"
              "; the Oracle family's converts its text and bounds its statements\n"
              "[kzora]\nCODEPAGE=1252\nQUERYTIMEOUT=30\n");
    WriteFile(s_dir + "/KZORAINS.INI",
              "; lock options of the Oracle family\n[OPTIONS]\nMODELOCK=SHARE\nNOWAIT=Y\n");
    WriteFile(s_dir + "/KZSQSINS.INI",
              "; lock options of the SQL Server family\n[OPTIONS]\nMODELOCK=HOLDLOCK\n");
    // The last argument makes it replace a value inherited from the environment.
    setenv("KZODB_WINDIR", s_dir.c_str(), 1);
}

int StepOfCall(const SessionRun &run, int iCall)
{
    for (size_t i = 0; i < run.steps.size(); i++)
        if (iCall >= run.steps[i].iFirstCall && iCall < run.steps[i].iEndCall)
            return (int)i;
    return -1;
}

// Goes through the steps in a fixed order and does not stop at a failure: later steps run with
// whatever context, connection or statement they have, null included. That keeps the step list the
// same from run to run, so steps can be compared by index.
SessionRun RunSession(void (*pfnArm)(void))
{
    PrepareSettings();
    FakeDM_Reset();
    FakeDM_AddDataSource("kzsqs", "SQL Server family");
    FakeDM_AddDataSource("kzora", "Oracle family");
    FakeDM_SetInfo(SQL_DRIVER_NAME, "libfake.so");
    // Fetched before pfnArm runs and outside In(), so an injected fault does not touch it. The
    // address is kept for all later runs, and TakeList() needs it to recognise the constant text.
    if (g_pszStaticEmpty == nullptr)
        g_pszStaticEmpty = OD_pszTypeBase(nullptr, SQL_NULL_HDBC);
    if (pfnArm != nullptr)
        pfnArm();

    SessionRun run;
    Recorder rec(run);
    OD_CONTEXT *pCtx = nullptr;
    SQLRETURN rc;

    rec.Begin("KZ4InitInstance", "");
    static int s_nInstance;
    rec.Num("result", In([&] { return KZ4InitInstance(0, &s_nInstance); }));
    rec.End();

    rec.Begin("OD_bChargeODBC", "");
    int lError = 0;
    OD_BOOL bLoaded = In([&] { return OD_bChargeODBC(&pCtx, &lError); });
    rec.Num("result", bLoaded);
    rec.Put("ctx", pCtx != nullptr ? "yes" : "no");
    // The error number is recorded only on failure; the session then goes on with pCtx as the call
    // left it.
    if (!bLoaded) {
        rec.Num("error", lError);
        rec.Failure();
    }
    rec.End();

    rec.Begin("OD_GetEnv", "before");
    // Only the presence of the handle is recorded, since its value could differ between two
    // otherwise equal runs.
    rec.Put("env", In([&] { return OD_GetEnv(pCtx); }) != SQL_NULL_HENV ? "yes" : "no");
    rec.End();

    rec.Begin("OD_pszListeBase", "");
    char *pszList = In([&] { return OD_pszListeBase(pCtx, "|"); });
    rec.Rc("last", pCtx != nullptr ? pCtx->nLastRet : 0);
    TakeList(rec, "list", pszList);
    // No connection is open yet, so the diagnostic is asked for with a null connection handle.
    ListDiag(rec, pCtx, SQL_NULL_HDBC);
    rec.End();

    rec.Begin("OD_GetEnv", "after");
    rec.Put("env", In([&] { return OD_GetEnv(pCtx); }) != SQL_NULL_HENV ? "yes" : "no");
    rec.End();

    /* The SQL Server family through a connection string; its data source
       keeps the old date format. */
    OD_CONNECT_PARAMS params1;
    // Zeroed as a whole, so the members not set below, such as wPlainConnect, are 0.
    memset(&params1, 0, sizeof params1);
    Field(params1.szDataSource, "kzsqs");
    Field(params1.szUser, "ann");
    // The semicolon is the separator of ODBC connection strings, so this value puts that character
    // on the connection-string path.
    Field(params1.szPassword, "p;w");
    Field(params1.szDatabase, "sales");
    params1.nConnectKind = 4;
    // Has to be set before Connect(), whose step records the server kind found in the context. It
    // is changed again before the second connection.
    FakeDM_SetInfo(SQL_DBMS_NAME, "Microsoft SQL Server");
    SQLHDBC hdbc1 = SQL_NULL_HDBC;
    Connect(rec, pCtx, params1, hdbc1, "connection string");
    Lock(rec, pCtx, hdbc1, "T", 1, "table, SQL Server");
    Lock(rec, pCtx, hdbc1, "SELECT A FROM T where B = 1", 0, "row, SQL Server");

    /* The Oracle family by a plain connect; the statements after it run
       there, with compact dates. */
    OD_CONNECT_PARAMS params2;
    memset(&params2, 0, sizeof params2);
    Field(params2.szDataSource, "kzora");
    Field(params2.szUser, "bob");
    Field(params2.szPassword, "x");
    params2.wPlainConnect = 1;
    FakeDM_SetInfo(SQL_DBMS_NAME, "Oracle");
    SQLHDBC hdbc2 = SQL_NULL_HDBC;
    Connect(rec, pCtx, params2, hdbc2, "plain");
    /* Its first diagnostic: the conversion buffer grows for it. */
    FakeDM_PushDiag("42000", 102, "syntax error");
    char szNothing[] = "";
    // The handle is kept after the refusal because InfoGene() needs it; dropping it must come
    // last.
    SQLHSTMT hstmtEarly = Exec(rec, pCtx, hdbc2, szNothing, nullptr, "refused early");
    InfoGene(rec, pCtx, hdbc2, hstmtEarly, "early");
    Drop(rec, pCtx, hstmtEarly, "refused early");
    Lock(rec, pCtx, hdbc2, "T", 1, "table, Oracle");
    Lock(rec, pCtx, hdbc2, "SELECT A FROM T", 0, "row, Oracle");

    Transaction(rec, pCtx, hdbc2, OD_TRANS_BEGIN, "begin");
    const std::string memoA(5000, 'm'), memoB = "texte";
    // Three entries for the three placeholders in szInsert: a long memo, a short one and a null
    // one. It stays alive past the Exec() that reads it.
    MemoArray memos({&memoA, &memoB, nullptr});
    char szInsert[] = "INSERT INTO T (A, B, C) VALUES ({KZMemoBinaire('A','Champ')}, "
                      "{KZMemoBinaire('B','ChampTexte')}, {KZMemoBinaire('C')})";
    SQLHSTMT hstmt = Exec(rec, pCtx, hdbc2, szInsert, memos.Get(), "memos");
    Drop(rec, pCtx, hstmt, "memos");
    Transaction(rec, pCtx, hdbc2, OD_TRANS_COMMIT, "commit");
    // Opens a second transaction, so that the rollback has one of its own after the commit.
    Transaction(rec, pCtx, hdbc2, OD_TRANS_BEGIN, "begin again");
    Transaction(rec, pCtx, hdbc2, OD_TRANS_ROLLBACK, "rollback");

    // Must come directly before the step that takes it: End() clears queued results, so a step put
    // in between would lose them.
    QueueRows();
    char szSelect[] = "SELECT ID, NAME, D FROM T";
    hstmt = Exec(rec, pCtx, hdbc2, szSelect, nullptr, "rows");

    rec.Begin("OD_NumResultCols", "");
    SQLSMALLINT nCols = -1;
    rc = In([&] { return OD_NumResultCols(pCtx, hstmt, &nCols); });
    rec.Rc("rc", rc);
    rec.Num("cols", nCols);
    rec.End();

    rec.Begin("OD_DescribeCol", "");
    char szName[32] = "#";
    SQLSMALLINT fType = -1;
    // Column 3 is D, the date column of the queued set.
    rc = In([&] { return OD_DescribeCol(pCtx, hstmt, 3, szName, sizeof szName, &fType); });
    rec.Rc("rc", rc);
    rec.Str("name", szName);
    rec.Num("type", fType);
    rec.End();

    rec.Begin("OD_ColAttributes", "");
    int nDisplay = -1;
    rc = In([&] { return OD_ColAttributes(pCtx, hstmt, 2, &nDisplay); });
    rec.Rc("rc", rc);
    rec.Num("display", nDisplay);
    rec.End();

    Fetch(rec, pCtx, hstmt, "row 1");
    GetData(rec, pCtx, hstmt, 1, "number");
    GetData(rec, pCtx, hstmt, 3, "date");
    Fetch(rec, pCtx, hstmt, "row 2");

    rec.Begin("OD_ValLineComplete", "");
    // 0x7FFF is 32767 bytes, kept off the stack. The export is given no buffer size, so this array
    // alone has to be large enough.
    static char s_szLine[0x7FFF];
    // Needed on every run: the array is static and would otherwise still hold the line of the run
    // before.
    strcpy(s_szLine, "#");
    short bLineError = -1;
    rc = In([&] { return OD_ValLineComplete(pCtx, hstmt, "|", s_szLine, &bLineError, 0); });
    rec.Rc("rc", rc);
    rec.Str("line", s_szLine);
    rec.Num("error", bLineError);
    rec.End();

    // The set has only two rows, so without a fault this meets its end, a code that IsFine()
    // accepts.
    Fetch(rec, pCtx, hstmt, "end");
    Drop(rec, pCtx, hstmt, "rows");

    QueueLong();
    char szLong[] = "SELECT M, N FROM L";
    hstmt = Exec(rec, pCtx, hdbc2, szLong, nullptr, "long values");
    Fetch(rec, pCtx, hstmt, "long values");
    // The expected value must carry the same number as the column, as QueueLong() put LongValue(1)
    // in column 1 and LongValue(2) in column 2.
    LongData(rec, pCtx, hstmt, 1, LongValue(1), "with total");
    LongData(rec, pCtx, hstmt, 2, LongValue(2), "without total");
    Drop(rec, pCtx, hstmt, "long values");

    QueueTables();
    rec.Begin("OD_pszListeTable", "long form, tables and views");
    pszList = In([&] { return OD_pszListeTable(pCtx, hdbc2, 1, 1); });
    rec.Rc("last", pCtx != nullptr ? pCtx->nLastRet : 0);
    TakeList(rec, "list", pszList);
    ListDiag(rec, pCtx, hdbc2);
    rec.End();

    // Queued afresh, because the End() of the step before cleared what was left.
    QueueTables();
    rec.Begin("OD_pszListeTable", "names");
    pszList = In([&] { return OD_pszListeTable(pCtx, hdbc2, 0, 0); });
    rec.Rc("last", pCtx != nullptr ? pCtx->nLastRet : 0);
    TakeList(rec, "list", pszList);
    ListDiag(rec, pCtx, hdbc2);
    rec.End();

    QueueColumns();
    Columns(rec, pCtx, hdbc2, "SCOTT.T", 1, 1, "detailed");
    QueueColumns();
    // Same rows as the detailed call, but with an empty table name and both flags off.
    Columns(rec, pCtx, hdbc2, "", 0, 0, "names");

    QueueTypes();
    rec.Begin("OD_pszTypeBase", "");
    pszList = In([&] { return OD_pszTypeBase(pCtx, hdbc2); });
    rec.Rc("last", pCtx != nullptr ? pCtx->nLastRet : 0);
    TakeList(rec, "list", pszList);
    ListDiag(rec, pCtx, hdbc2);
    rec.End();

    /* A statement the Driver Manager refuses (an empty text), and its
       diagnostic. */
    FakeDM_PushDiag("42000", 102, "syntax error");
    char szEmpty[] = "";
    hstmt = Exec(rec, pCtx, hdbc2, szEmpty, nullptr, "refused");
    InfoGene(rec, pCtx, hdbc2, hstmt, "");
    Drop(rec, pCtx, hstmt, "refused");

    /* The placeholder list offered to the host. */
    rec.Begin("OD_KZMS_Alloc", "");
    KZMS *pMemoList = In([&] { return OD_KZMS_Alloc(); });
    rec.Put("list", pMemoList != nullptr ? "yes" : "no");
    if (pMemoList == nullptr)
        rec.Failure();
    rec.End();
    // Must stay an array and not become a pointer: sizeof szMemoSql, here 128, is passed below as
    // the room for the replaced text.
    char szMemoSql[128] = "UPDATE T SET P = {KZMemoBinaire('P','TextFile')} WHERE ID = 1";
    rec.Begin("OD_KZMS_Scan", "");
    // Scan comes first: the two steps after it ask for index 0, the only placeholder in this text.
    rec.Num("found", In([&] { return OD_KZMS_Scan(pMemoList, szMemoSql); }));
    rec.End();
    rec.Begin("OD_KZMS_GetMemoInfo", "");
    char szMemoName[32] = "#";
    int nKind = -1;
    rec.Num("result", In([&] {
                return OD_KZMS_GetMemoInfo(pMemoList, 0, szMemoName, sizeof szMemoName, &nKind);
            }));
    rec.Str("name", szMemoName);
    rec.Num("kind", nKind);
    rec.End();
    rec.Begin("OD_KZMS_ReplaceMemo", "");
    rec.Num("result", In([&] {
                return OD_KZMS_ReplaceMemo(pMemoList, szMemoSql, 0, "?", sizeof szMemoSql);
            }));
    rec.Str("text", szMemoSql);
    rec.End();
    rec.Begin("OD_KZMS_Free", "");
    In([&] {
        OD_KZMS_Free(pMemoList);
        return 0;
    });
    rec.End();

    rec.Begin("OD_Disconnect", "connection string");
    // Both connections are closed before the context is unloaded, since OD_Disconnect still needs
    // pCtx.
    rec.Rc("rc", In([&] { return OD_Disconnect(pCtx, hdbc1); }));
    rec.End();
    rec.Begin("OD_Disconnect", "plain");
    rec.Rc("rc", In([&] { return OD_Disconnect(pCtx, hdbc2); }));
    rec.End();

    rec.Begin("OD_bDechargeODBC", "");
    // Takes the address of pCtx, so "ctx" below shows what the call left in it.
    OD_BOOL bUnloaded = In([&] { return OD_bDechargeODBC(&pCtx); });
    rec.Num("result", bUnloaded);
    rec.Put("ctx", pCtx != nullptr ? "yes" : "no");
    if (!bUnloaded)
        rec.Failure(); /* no context loaded, or it could not be released */
    rec.End();

    rec.Begin("KZ4ExitInstance", "");
    rec.Num("result", In([&] { return KZ4ExitInstance(); }));
    rec.End();

    // Copied once the last step has ended, because the next run resets the fake. The order is
    // kept, so the step ranges index run.calls directly.
    for (int i = 0; i < FakeDM_CallCount(); i++)
        run.calls.emplace_back(FakeDM_Call(i));
    return run;
}

} // namespace kztest
