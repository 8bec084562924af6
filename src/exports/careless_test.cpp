/*
** careless_test.cpp: careless input at all 28 exports, as one table,
** against the scripted Driver Manager.
**
** Three kinds of rows. Door rows give every export what it must refuse
** at the door: a null context, one whose Driver Manager was never loaded,
** a loaded context's copy without its Driver Manager, or a null pointer
** it must not take; the exports that need no context get their null
** lists and records. The export answers its failure result and nothing
** at all happens (no Driver Manager call, no out-parameter, no handle
** freed, the context's last code, environment, facts and kept record
** untouched). Each door row is a test case of its own, and every name in
** the export table has one. Each runs again with the call trace on, which
** must not ask the Driver Manager about a refused call either.
** Value rows give an export what a careless host may: empty and 1 MiB
** texts, unterminated fields, memo arrays that do not match the text, 300
** placeholders, an oversized lock hint, a long separator, a table name of
** dots, indices, column numbers and buffer lengths out of range. Each row
** checks the outcome the public header documents. After every row no
** block and no statement is left behind (and LeakSanitizer checks the heap
** in the sanitizer build).
*/
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fake_context.h"
#include "driver/memblock.h"
#include "exports/trace.h"
#include "memo/kzms.h"

namespace {

// Drives the exports through two tables of lambdas, each run between a cleared call log and a set
// of after-checks. DoorCases flattens the three door tables into one parameterized case per row.
// RunAtTheDoor then builds the context the case asks for, runs the row, and compares call log,
// block count, live handles and context fields. Door rows report through their bool result, while
// value rows assert for themselves. All value rows run in one test on one fixture, so a row that
// depends on the server kind calls Restart and Connect first. A last test matches the row names
// against KZODB_EXPORT_LIST.
constexpr size_t kMiB = 1u << 20;
// Nonzero, so it cannot pass for a terminator. Where plain char is signed, (char)kUntouched is
// negative, so rows that compare char buffers cast the constant the same way on both sides.
constexpr unsigned char kUntouched = 0xA5;

/* An out-buffer whose bytes must stay as they were. */
struct Sentinel {
    // The rows that offer a full buffer pass 64 as its length, so the two numbers must change
    // together.
    unsigned char ab[64];
    // The fill holds no zero byte, so Text() is no terminated string until an export has written
    // one. Test it with Untouched, not with a string comparison.
    Sentinel() { memset(ab, kUntouched, sizeof ab); }
    char *Text() { return reinterpret_cast<char *>(ab); }
    // Bytes before from are left out of the check, for calls that may write a known prefix. After
    // a call given a length of 1, Untouched(1) checks bytes 1 to 63 and the row looks at byte 0
    // itself.
    bool Untouched(size_t from = 0) const
    {
        for (size_t i = from; i < sizeof ab; i++)
            if (ab[i] != kUntouched)
                return false;
        return true;
    }
};

/* The host's memo parameter array: a count, then unaligned addresses. */
class MemoArray {
public:
    // The stored count and the number of addresses are separate arguments so that a row can make
    // them disagree: (-1, 1, p) stores a count of -1 before one address. The storage has room for
    // at least one address. With 8-byte pointers, 3 entries take 2 + 24 = 26 bytes. The addresses
    // are all the same pMemo.
    MemoArray(short nCount, int nEntries, const OD_MEMOVALUE *pMemo)
        : m_bytes(2 + sizeof(void *) * (size_t)(nEntries > 0 ? nEntries : 1))
    {
        // Copied bytewise, as are the addresses below: the first address starts at offset 2, where
        // a direct pointer store would be misaligned.
        memcpy(m_bytes.data(), &nCount, 2);
        for (int i = 0; i < nEntries; i++)
            memcpy(m_bytes.data() + 2 + sizeof(void *) * (size_t)i, &pMemo, sizeof pMemo);
    }
    // Points into the vector, so the MemoArray must outlive the export call that is given the
    // result.
    const OD_MEMOPARAMS *Get() const
    {
        return reinterpret_cast<const OD_MEMOPARAMS *>(m_bytes.data());
    }

private:
    std::vector<unsigned char> m_bytes;
};

/* One memo value of one byte. */
struct OneByteMemo {
    // The rows pass the address of this struct cast to OD_MEMOVALUE, so the order and width of the
    // fields matter: four bytes of length, then the data directly after them.
    unsigned int dwLength = 1;
    unsigned char abData[1] = {'z'};
};

// Builds an INSERT with n numbered placeholders. Placeholders(2) gives INSERT INTO T VALUES
// ({KZMemoBinaire('m0')}, {KZMemoBinaire('m1')}).
std::string Placeholders(int n)
{
    std::string sql = "INSERT INTO T VALUES (";
    for (int i = 0; i < n; i++)
        sql += (i ? ", " : "") + std::string("{KZMemoBinaire('m") + std::to_string(i) + "')}";
    return sql + ")";
}

// Counts the places where what occurs. The search resumes one character after each hit, so
// overlapping occurrences count separately: "aa" is found twice in "aaa".
size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// The using-declarations and accessors are public because the value rows are lambdas outside the
// class and reach the fixture through a reference.
class CarelessTest : public kztest::ConnectedTest {
public:
    using ConnectedTest::Connect;
    using ConnectedTest::Restart;

    // Rows ask for the context and the connection at each use instead of keeping them, since a
    // Restart followed by Connect sets the fixture up anew.
    OD_CONTEXT *Ctx() { return m_pCtx; }
    SQLHDBC Dbc() { return m_hdbc; }

    /* A statement standing on the one row ("x", "y") of columns A and B. */
    SQLHSTMT OpenRow()
    {
        // The result must be scripted before the statement runs. The log is cleared last, so a row
        // that counts calls sees its own alone. The caller owns the statement and must Drop it.
        FakeResult({{"A", SQL_VARCHAR, 10}, {"B", SQL_VARCHAR, 10}}, {{"x", "y"}});
        char szSql[] = "SELECT A, B FROM T";
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        EXPECT_EQ(OD_ExecDirect(m_pCtx, m_hdbc, &hstmt, szSql, nullptr), SQL_SUCCESS);
        EXPECT_EQ(OD_Fetch(m_pCtx, hstmt, nullptr), SQL_SUCCESS);
        FakeDM_ClearCalls();
        return hstmt;
    }

    // Frees the statement and checks that the Driver Manager accepted it. A value row that skips
    // this fails the runner's count of live statements.
    void Drop(SQLHSTMT hstmt) { EXPECT_EQ(OD_LibRequete(m_pCtx, hstmt), SQL_SUCCESS); }

    /* The text of the last SQLExecDirect, as the log quotes it. */
    static std::string Executed()
    {
        // Gives an empty string when nothing was executed, so a search in the result fails the
        // expectation instead of reading a missing line.
        std::vector<std::string> lines = FakeCallsOf("SQLExecDirect");
        return lines.empty() ? std::string() : lines.back();
    }
};

/* ---- Door rows ---------------------------------------------------------- */

/* What a door row is given, and what it returns: true when the export
   answered its documented failure and wrote none of its out-parameters. */
struct DoorArgs {
    // The two handles below are live ones of the connected fixture even when this context is bad.
    // A call that got past the door would therefore act on real handles and show in the call log
    // or the live counts.
    OD_CONTEXT *pCtx; /* null, unusable, or usable with a null pointer */
    SQLHDBC hdbc;
    SQLHSTMT hstmt;
};
using DoorFn = std::function<bool(const DoorArgs &)>;

// pszCall has two duties. It must start with the export's name followed by the end, a space or a
// parenthesis, or the table test will not find it. It also becomes part of the test name, so
// within one door it must stay distinct after punctuation has turned into underscores.
struct DoorRow {
    const char *pszCall;
    DoorFn fn;
};

/* Every export that takes a context, called with good arguments. */
std::vector<DoorRow> ContextRows()
{
    // DoorCases runs this table once for each of the three unusable contexts, so a lambda must not
    // assume which one it has and must not dereference a.pCtx.
    return {
        {"OD_bDechargeODBC",
         [](const DoorArgs &a) {
             // The export takes the address of the host's pointer. A local copy is handed over,
             // and comparing it with a.pCtx shows that a refusal did not null it.
             OD_CONTEXT *pCtx = a.pCtx;
             return OD_bDechargeODBC(&pCtx) == 0 && pCtx == a.pCtx;
         }},
        {"OD_GetEnv", [](const DoorArgs &a) { return OD_GetEnv(a.pCtx) == SQL_NULL_HENV; }},
        {"OD_ConnecteODBC",
         [](const DoorArgs &a) {
             /* The plain path and the connection-string path. */
             bool bRefused = true;
             // 1 takes the plain path and 0 the connection string. The result is gathered with &&,
             // so once one pass has failed the next makes no call.
             for (unsigned short wPlain : {1, 0}) {
                 OD_CONNECT_PARAMS params = kztest::ConnectParams("FAKE", "ann", "", "",
                                                                  wPlain);
                 // 0x1234 is a marker that no call may follow or overwrite. It differs from null,
                 // so an export that cleared the handle on refusal would be caught too.
                 SQLHDBC hdbc = reinterpret_cast<SQLHDBC>(0x1234);
                 bRefused = bRefused && OD_ConnecteODBC(a.pCtx, &params, &hdbc) == SQL_ERROR &&
                            hdbc == reinterpret_cast<SQLHDBC>(0x1234);
             }
             return bRefused;
         }},
        {"OD_Disconnect",
         [](const DoorArgs &a) { return OD_Disconnect(a.pCtx, a.hdbc) == SQL_ERROR; }},
        {"OD_bInfoGene",
         [](const DoorArgs &a) {
             /* About the statement, and about the connection alone. */
             bool bRefused = true;
             for (SQLHSTMT hstmt : {a.hstmt, SQLHSTMT(SQL_NULL_HSTMT)}) {
                 // Fresh buffers for each pass, so a write made in the first cannot be blamed on
                 // the second.
                 Sentinel state, msg;
                 bRefused = bRefused &&
                            OD_bInfoGene(a.pCtx, a.hdbc, hstmt, state.Text(), msg.Text()) ==
                                0 &&
                            state.Untouched() && msg.Untouched();
             }
             return bRefused;
         }},
        {"OD_Transaction",
         [](const DoorArgs &a) {
             return OD_Transaction(a.pCtx, a.hdbc, OD_TRANS_COMMIT) == SQL_ERROR;
         }},
        {"OD_ExecDirect",
         [](const DoorArgs &a) {
             char szSql[] = "SELECT 1";
             // Preset to the marker rather than to null, because a null left in the variable could
             // not be told from one the export wrote.
             SQLHSTMT h = reinterpret_cast<SQLHSTMT>(0x1234);
             return OD_ExecDirect(a.pCtx, a.hdbc, &h, szSql, nullptr) == SQL_ERROR &&
                    h == reinterpret_cast<SQLHSTMT>(0x1234);
         }},
        {"OD_ExecDirect with a memo",
         [](const DoorArgs &a) {
             /* Not even the placeholder is replaced. */
             OneByteMemo memo;
             // One entry that matches the one placeholder, so the arguments are good and the
             // context is the sole ground for refusal. With a usable context the same text would
             // be rewritten in place to INSERT INTO T VALUES (?).
             MemoArray params(1, 1, reinterpret_cast<const OD_MEMOVALUE *>(&memo));
             char szSql[] = "INSERT INTO T VALUES ({KZMemoBinaire('m')})";
             SQLHSTMT h = reinterpret_cast<SQLHSTMT>(0x1234);
             return OD_ExecDirect(a.pCtx, a.hdbc, &h, szSql, params.Get()) == SQL_ERROR &&
                    h == reinterpret_cast<SQLHSTMT>(0x1234) &&
                    strcmp(szSql, "INSERT INTO T VALUES ({KZMemoBinaire('m')})") == 0;
         }},
        {"OD_ExecDirectLock",
         [](const DoorArgs &a) {
             SQLHSTMT h = reinterpret_cast<SQLHSTMT>(0x1234);
             return OD_ExecDirectLock(a.pCtx, a.hdbc, &h, "T", 1) == SQL_ERROR &&
                    h == reinterpret_cast<SQLHSTMT>(0x1234);
         }},
        {"OD_NumResultCols",
         [](const DoorArgs &a) {
             SQLSMALLINT n = 77;
             return OD_NumResultCols(a.pCtx, a.hstmt, &n) == SQL_ERROR && n == 77;
         }},
        {"OD_DescribeCol",
         [](const DoorArgs &a) {
             Sentinel name;
             SQLSMALLINT fType = 77;
             return OD_DescribeCol(a.pCtx, a.hstmt, 1, name.Text(), 64, &fType) == SQL_ERROR &&
                    name.Untouched() && fType == 77;
         }},
        {"OD_ColAttributes",
         [](const DoorArgs &a) {
             int nDesc = 77;
             return OD_ColAttributes(a.pCtx, a.hstmt, 1, &nDesc) == SQL_ERROR && nDesc == 77;
         }},
        {"OD_Fetch",
         [](const DoorArgs &a) {
             short bError = 77;
             return OD_Fetch(a.pCtx, a.hstmt, &bError) == SQL_ERROR && bError == 77;
         }},
        {"OD_LibRequete",
         [](const DoorArgs &a) { return OD_LibRequete(a.pCtx, a.hstmt) == SQL_ERROR; }},
        {"OD_GetData",
         [](const DoorArgs &a) {
             Sentinel value;
             return OD_GetData(a.pCtx, a.hstmt, 1, value.Text(), 64) == SQL_ERROR &&
                    value.Untouched();
         }},
        {"OD_ValLineComplete",
         [](const DoorArgs &a) {
             // The export is given no buffer length, so the row supplies 32767 bytes and checks
             // them all, not just the first.
             std::vector<char> line(32767, (char)kUntouched);
             short bError = 77;
             bool bAll = true;
             SQLRETURN rc = OD_ValLineComplete(a.pCtx, a.hstmt, "\t", line.data(), &bError, 0);
             for (char c : line)
                 bAll = bAll && c == (char)kUntouched;
             return rc == SQL_ERROR && bError == 77 && bAll;
         }},
        {"OD_GetLongData",
         [](const DoorArgs &a) {
             OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(0x1234);
             return OD_GetLongData(a.pCtx, a.hstmt, 1, &hMemo) == SQL_ERROR &&
                    hMemo == reinterpret_cast<OD_HMEMO>(0x1234);
         }},
        {"OD_pszListeBase",
         [](const DoorArgs &a) { return OD_pszListeBase(a.pCtx, ";") == nullptr; }},
        {"OD_pszListeTable",
         [](const DoorArgs &a) { return OD_pszListeTable(a.pCtx, a.hdbc, 1, 1) == nullptr; }},
        {"OD_GetColonnes",
         [](const DoorArgs &a) {
             /* A table name alone, and one with its owner, which the
                export would split where it stands. */
             bool bRefused = true;
             // The name is copied to a writable array and compared afterwards. A split at the dot
             // would leave "SALES" where "SALES.T" stood, and strcmp would see it.
             for (const char *pszTable : {"T", "SALES.T"}) {
                 char szTable[16];
                 strcpy(szTable, pszTable);
                 char *pszList = reinterpret_cast<char *>(0x1234);
                 bRefused = bRefused &&
                            OD_GetColonnes(a.pCtx, a.hdbc, szTable, 1, &pszList, 1) ==
                                SQL_ERROR &&
                            pszList == reinterpret_cast<char *>(0x1234) &&
                            strcmp(szTable, pszTable) == 0;
             }
             return bRefused;
         }},
        {"OD_pszTypeBase",
         [](const DoorArgs &a) {
             /* The constant empty text, which is no block, the same at
                every door. */
             char *psz = OD_pszTypeBase(a.pCtx, a.hdbc);
             // The last test compares addresses, not texts: an empty string in a fresh buffer
             // would fail it. Plat_GlobalHandle returning null shows that the text is not one of
             // the heap blocks a host would release.
             return psz != nullptr && psz[0] == '\0' && Plat_GlobalHandle(psz) == nullptr &&
                    psz == OD_pszTypeBase(nullptr, SQL_NULL_HDBC);
         }},
    };
}

/* The pointer arguments that must not be null, each null in turn. */
std::vector<DoorRow> NullPointerRows()
{
    // These rows get the loaded context, so the null pointer is the sole reason to refuse.
    // RunAtTheDoor also expects the kept flag to survive. OD_IsUsable clears that flag, so an
    // export has to test its pointers before it calls OD_IsUsable.
    return {
        {"OD_bChargeODBC(null, &lError)",
         [](const DoorArgs &) {
             int lError = 77;
             return OD_bChargeODBC(nullptr, &lError) == 0 && lError == 77;
         }},
        {"OD_bChargeODBC(&pCtx, null)",
         [](const DoorArgs &) {
             OD_CONTEXT *pCtx = reinterpret_cast<OD_CONTEXT *>(0x1234);
             return OD_bChargeODBC(&pCtx, nullptr) == 0 &&
                    pCtx == reinterpret_cast<OD_CONTEXT *>(0x1234);
         }},
        {"OD_bDechargeODBC(null)",
         [](const DoorArgs &) { return OD_bDechargeODBC(nullptr) == 0; }},
        {"OD_ConnecteODBC pParams null",
         [](const DoorArgs &a) {
             SQLHDBC hdbc = reinterpret_cast<SQLHDBC>(0x1234);
             return OD_ConnecteODBC(a.pCtx, nullptr, &hdbc) == SQL_ERROR &&
                    hdbc == reinterpret_cast<SQLHDBC>(0x1234);
         }},
        {"OD_bInfoGene szSqlState null",
         [](const DoorArgs &a) {
             // The other buffer is good and must stay unwritten: the export has to check both
             // pointers before it fills either.
             Sentinel msg;
             return OD_bInfoGene(a.pCtx, a.hdbc, nullptr, nullptr, msg.Text()) == 0 &&
                    msg.Untouched();
         }},
        {"OD_bInfoGene szErrorMsg null",
         [](const DoorArgs &a) {
             Sentinel state;
             return OD_bInfoGene(a.pCtx, a.hdbc, nullptr, state.Text(), nullptr) == 0 &&
                    state.Untouched();
         }},
        {"OD_ExecDirect phstmt null",
         [](const DoorArgs &a) {
             char szSql[] = "SELECT 1";
             return OD_ExecDirect(a.pCtx, a.hdbc, nullptr, szSql, nullptr) == SQL_ERROR;
         }},
        {"OD_ExecDirectLock phstmt null",
         [](const DoorArgs &a) {
             return OD_ExecDirectLock(a.pCtx, a.hdbc, nullptr, "T", 1) == SQL_ERROR;
         }},
        {"OD_ExecDirectLock szSql null",
         [](const DoorArgs &a) {
             SQLHSTMT h = reinterpret_cast<SQLHSTMT>(0x1234);
             return OD_ExecDirectLock(a.pCtx, a.hdbc, &h, nullptr, 1) == SQL_ERROR &&
                    h == reinterpret_cast<SQLHSTMT>(0x1234);
         }},
        {"OD_GetData szValue null",
         [](const DoorArgs &a) {
             return OD_GetData(a.pCtx, a.hstmt, 1, nullptr, 64) == SQL_ERROR;
         }},
        {"OD_ValLineComplete szSeparator null",
         [](const DoorArgs &a) {
             // The line buffer and the error flag are valid here, so the row also shows that
             // neither is prepared, such as by an initial terminator or a zero, before the
             // separator is checked.
             std::vector<char> line(32767, (char)kUntouched);
             short bError = 77;
             return OD_ValLineComplete(a.pCtx, a.hstmt, nullptr, line.data(), &bError, 0) ==
                        SQL_ERROR &&
                    line[0] == (char)kUntouched && bError == 77;
         }},
        {"OD_ValLineComplete szLine null",
         [](const DoorArgs &a) {
             short bError = 77;
             return OD_ValLineComplete(a.pCtx, a.hstmt, "\t", nullptr, &bError, 0) ==
                        SQL_ERROR &&
                    bError == 77;
         }},
        {"OD_GetLongData phMemo null",
         [](const DoorArgs &a) {
             return OD_GetLongData(a.pCtx, a.hstmt, 1, nullptr) == SQL_ERROR;
         }},
        {"OD_pszListeBase szSeparator null",
         [](const DoorArgs &a) { return OD_pszListeBase(a.pCtx, nullptr) == nullptr; }},
        {"OD_GetColonnes szTable null",
         [](const DoorArgs &a) {
             char *pszList = reinterpret_cast<char *>(0x1234);
             return OD_GetColonnes(a.pCtx, a.hdbc, nullptr, 1, &pszList, 1) == SQL_ERROR &&
                    pszList == reinterpret_cast<char *>(0x1234);
         }},
        {"OD_GetColonnes ppszList null",
         [](const DoorArgs &a) {
             // The name contains a dot on purpose. If the export split owner from table before it
             // looked at ppszList, the text would come back changed.
             char szTable[] = "OWNER.T";
             return OD_GetColonnes(a.pCtx, a.hdbc, szTable, 1, nullptr, 1) == SQL_ERROR &&
                    strcmp(szTable, "OWNER.T") == 0;
         }},
    };
}

/* The exports that take no context, with the null list or record they
   accept: they answer as documented and reach no Driver Manager. */
std::vector<DoorRow> NoContextRows()
{
    // The arguments are ignored by these lambdas. The runner still counts Driver Manager calls and
    // blocks around them, which is where the promise of reaching nothing is tested.
    return {
        {"KZ4InitInstance(0, null)",
         [](const DoorArgs &) { return KZ4InitInstance(0, nullptr) == 1; }},
        {"KZ4ExitInstance", [](const DoorArgs &) { return KZ4ExitInstance() == 1; }},
        {"OD_KZMS_Alloc then OD_KZMS_Free",
         [](const DoorArgs &) {
             // Index 0 of a list that has scanned nothing is already out of range, so the answer
             // is 0. The list is freed within the row because the runner compares block counts. If
             // the allocation fails, && skips the query, and freeing null is itself a row below.
             KZMS *pList = OD_KZMS_Alloc();
             bool bEmpty = pList != nullptr &&
                           OD_KZMS_GetMemoInfo(pList, 0, nullptr, 0, nullptr) == 0;
             OD_KZMS_Free(pList);
             return bEmpty;
         }},
        {"OD_KZMS_Scan null list",
         [](const DoorArgs &) { return OD_KZMS_Scan(nullptr, "{KZMemoBinaire('m')}") == 0; }},
        {"OD_KZMS_GetMemoInfo null list",
         [](const DoorArgs &) {
             Sentinel name;
             int nKind = 77;
             return OD_KZMS_GetMemoInfo(nullptr, 0, name.Text(), 64, &nKind) == 0 &&
                    name.Untouched() && nKind == 77;
         }},
        {"OD_KZMS_ReplaceMemo null list",
         [](const DoorArgs &) {
             char szSql[] = "{KZMemoBinaire('m')}";
             return OD_KZMS_ReplaceMemo(nullptr, szSql, 0, "?", 100) == 0 &&
                    strcmp(szSql, "{KZMemoBinaire('m')}") == 0;
         }},
        {"OD_KZMS_Free null list",
         [](const DoorArgs &) {
             // There is no result to judge. The row passes if the call returns, and the runner's
             // counts do the rest.
             OD_KZMS_Free(nullptr);
             return true;
         }},
    };
}

/* One door row at one door: which context the export is given. */
enum DoorKind {
    kNullContext,   /* a null pointer */
    kNeverLoaded,   /* a zeroed record: no Driver Manager, no slots */
    kUnloadedCopy,  /* a loaded context's copy whose Driver Manager is gone */
    kUsableContext, /* the loaded one, for the null pointers */
};

// The row is held by value, its std::function included, so a case does not depend on the temporary
// table it was copied from.
struct DoorCase {
    DoorKind kind;
    const char *pszDoor;
    DoorRow row;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
// it a failure would show the struct as raw bytes.
void PrintTo(const DoorCase &c, std::ostream *os)
{
    *os << c.pszDoor << ": " << c.row.pszCall;
}

std::vector<DoorCase> DoorCases()
{
    // 21 context rows at three doors make 63 cases; the 16 null-pointer and 7 no-context rows
    // bring the total to 86.
    std::vector<DoorCase> cases;
    const struct {
        DoorKind kind;
        const char *pszDoor;
    } unusable[] = {{kNullContext, "null context"},
                    {kNeverLoaded, "never loaded"},
                    {kUnloadedCopy, "Driver Manager gone"}};
    for (const auto &door : unusable)
        for (const DoorRow &row : ContextRows())
            cases.push_back({door.kind, door.pszDoor, row});
    for (const DoorRow &row : NullPointerRows())
        cases.push_back({kUsableContext, "null pointer", row});
    for (const DoorRow &row : NoContextRows())
        cases.push_back({kUsableContext, "no context", row});
    return cases;
}

/* The case's name, in the letters GoogleTest takes. */
std::string DoorCaseName(const testing::TestParamInfo<DoorCase> &info)
{
    // "null pointer" and "OD_bDechargeODBC(null)" give null_pointer_OD_bDechargeODBC_null_. The
    // door comes first because a context row occurs at three doors, and GoogleTest rejects
    // duplicate names.
    std::string name = std::string(info.param.pszDoor) + "_" + info.param.row.pszCall;
    // isalnum is undefined for negative values, hence the cast to unsigned char.
    for (char &c : name)
        if (!isalnum((unsigned char)c))
            c = '_';
    return name;
}

/* ---- Value rows --------------------------------------------------------- */

struct ValueRow {
    // Both texts go into the trace the runner sets up around the row, so they are what identifies
    // a failing row. fn returns void so that ASSERT macros can be used inside it. Such an
    // assertion leaves that row alone; the runner goes on to its own checks.
    const char *pszInput;   /* what the careless host gives */
    const char *pszOutcome; /* what the header documents */
    std::function<void(CarelessTest &)> fn;
};

std::vector<ValueRow> ValueRows()
{
    // Order matters, because the rows share one fixture. A row that restarts with another server
    // leaves that connection to the rows after it, so those must either not care about the server
    // kind or restart for themselves.
    return {
        {"OD_ExecDirect with an empty text",
         "the Driver Manager's error, the statement handed back",
         [](CarelessTest &t) {
             // The text is a writable array because the export takes a non-const pointer. A failed
             // execution still hands over the statement, so that the host can ask about the error,
             // and the host has to free it.
             char szSql[] = "";
             SQLHSTMT h = SQL_NULL_HSTMT;
             EXPECT_EQ(OD_ExecDirect(t.Ctx(), t.Dbc(), &h, szSql, nullptr), SQL_ERROR);
             ASSERT_NE(h, nullptr);
             t.Drop(h);
         }},
        {"OD_ExecDirect with a 1 MiB text", "sent whole, as it stands",
         [](CarelessTest &t) {
             std::string sql = "SELECT '" + std::string(kMiB, 'q') + "'";
             SQLHSTMT h = SQL_NULL_HSTMT;
             EXPECT_EQ(OD_ExecDirect(t.Ctx(), t.Dbc(), &h, &sql[0], nullptr), SQL_SUCCESS);
             // The -3 in the log is SQL_NTS, ODBC's length for a terminated text. Finding the
             // whole quoted text directly before it shows that nothing was cut or added.
             EXPECT_NE(CarelessTest::Executed().find(FakeQuoted(sql) + ", -3)"),
                       std::string::npos);
             t.Drop(h);
         }},
        {"OD_ExecDirect, memo array of 3 for 1 placeholder", "3 parameters bound and sent",
         [](CarelessTest &t) {
             OneByteMemo memo;
             // The array's own count decides how many parameters are bound. The text has one
             // placeholder, yet three SQLBindParameter calls are expected.
             MemoArray params(3, 3, reinterpret_cast<const OD_MEMOVALUE *>(&memo));
             char szSql[] = "INSERT INTO T VALUES ({KZMemoBinaire('m')})";
             SQLHSTMT h = SQL_NULL_HSTMT;
             EXPECT_EQ(OD_ExecDirect(t.Ctx(), t.Dbc(), &h, szSql, params.Get()), SQL_SUCCESS);
             EXPECT_STREQ(szSql, "INSERT INTO T VALUES (?)");
             EXPECT_EQ(FakeCallsOf("SQLBindParameter").size(), 3u);
             t.Drop(h);
         }},
        {"OD_ExecDirect, memo array with a count of -1", "placeholders replaced, nothing bound",
         [](CarelessTest &t) {
             OneByteMemo memo;
             // The return code is left unchecked on purpose: the row pins the rewritten text and
             // the absence of bindings, which hold whatever the Driver Manager says to a parameter
             // it was not given.
             MemoArray params(-1, 1, reinterpret_cast<const OD_MEMOVALUE *>(&memo));
             char szSql[] = "INSERT INTO T VALUES ({KZMemoBinaire('m')})";
             SQLHSTMT h = SQL_NULL_HSTMT;
             OD_ExecDirect(t.Ctx(), t.Dbc(), &h, szSql, params.Get());
             EXPECT_STREQ(szSql, "INSERT INTO T VALUES (?)");
             EXPECT_TRUE(FakeCallsOf("SQLBindParameter").empty());
             ASSERT_NE(h, nullptr);
             t.Drop(h);
         }},
        {"OD_ExecDirect, memo array with a null text", "the Driver Manager's error",
         [](CarelessTest &t) {
             OneByteMemo memo;
             MemoArray params(1, 1, reinterpret_cast<const OD_MEMOVALUE *>(&memo));
             SQLHSTMT h = SQL_NULL_HSTMT;
             EXPECT_EQ(OD_ExecDirect(t.Ctx(), t.Dbc(), &h, nullptr, params.Get()), SQL_ERROR);
             ASSERT_NE(h, nullptr);
             t.Drop(h);
         }},
        {"OD_ExecDirect with 300 placeholders and 300 memos",
         "the first 256 become \"?\", the other 44 stay; 300 parameters sent",
         [](CarelessTest &t) {
             OneByteMemo memo;
             // Replacement stops at 256 placeholders while binding follows the array's count. 300
             // - 256 = 44 placeholders stay in the text, and 300 one-byte values are still sent,
             // one SQLPutData call each.
             MemoArray params(300, 300, reinterpret_cast<const OD_MEMOVALUE *>(&memo));
             std::string sql = Placeholders(300);
             SQLHSTMT h = SQL_NULL_HSTMT;
             EXPECT_EQ(OD_ExecDirect(t.Ctx(), t.Dbc(), &h, &sql[0], params.Get()), SQL_SUCCESS);
             // The text shrinks in place but sql keeps its old size, so old characters may remain
             // after the new terminator. Going through c_str() cuts the copy at that terminator
             // and keeps leftovers out of the counts.
             std::string sent = sql.c_str();
             EXPECT_EQ(Count(sent, "?"), 256u);
             EXPECT_EQ(Count(sent, "{KZMemoBinaire("), 44u);
             EXPECT_EQ(FakeCallsOf("SQLPutData").size(), 300u);
             t.Drop(h);
         }},
        {"OD_ExecDirectLock with a 1 MiB table name", "the lock statement built whole",
         [](CarelessTest &t) {
             // The lock statement depends on the connected server, so the row makes its own
             // connection instead of using what an earlier row left.
             t.Restart();
             t.Connect("Oracle");
             std::string table(kMiB, 'T');
             SQLHSTMT h = SQL_NULL_HSTMT;
             EXPECT_EQ(OD_ExecDirectLock(t.Ctx(), t.Dbc(), &h, table.c_str(), 1), SQL_SUCCESS);
             EXPECT_NE(CarelessTest::Executed().find("\"LOCK TABLE " + table +
                                                     " IN EXCLUSIVE MODE\", -3)"),
                       std::string::npos);
             t.Drop(h);
         }},
        {"OD_ExecDirectLock, a 200-character hint in KZSQSINS.INI",
         "its first 64 characters used",
         [](CarelessTest &t) {
             t.Restart();
             t.Connect("Microsoft SQL Server");
             std::string hint;
             // The repeating alphabet makes a cut at a wrong place visible. The 64th character is
             // at index 63, and 63 % 26 = 11, so the kept part ends in L. The closing parenthesis
             // searched for right after it proves that no 65th character was sent.
             for (int i = 0; i < 200; i++)
                 hint += (char)('A' + i % 26);
             kztest::WriteSettingsFile("KZSQSINS.INI", "[OPTIONS]\nMODELOCK=" + hint + "\n");
             SQLHSTMT h = SQL_NULL_HSTMT;
             EXPECT_EQ(OD_ExecDirectLock(t.Ctx(), t.Dbc(), &h, "T", 1), SQL_SUCCESS);
             std::string sent = CarelessTest::Executed();
             EXPECT_NE(sent.find("(" + hint.substr(0, 64) + ")"), std::string::npos) << sent;
             // Removed within the row, or later lock statements would still find the hint in the
             // settings file.
             kztest::RemoveSettingsFile("KZSQSINS.INI");
             t.Drop(h);
         }},
        {"OD_ExecDirectLock with a table name of dots", "used as it stands",
         [](CarelessTest &t) {
             t.Restart();
             t.Connect("Oracle");
             SQLHSTMT h = SQL_NULL_HSTMT;
             EXPECT_EQ(OD_ExecDirectLock(t.Ctx(), t.Dbc(), &h, "....", 1), SQL_SUCCESS);
             EXPECT_NE(CarelessTest::Executed().find("\"LOCK TABLE .... IN EXCLUSIVE MODE\""),
                       std::string::npos);
             t.Drop(h);
         }},
        {"OD_GetColonnes with a table name of dots",
         "owner before the first dot, table after it",
         [](CarelessTest &t) {
             // The split is at the first dot: nothing stands before it, so the owner is "", and
             // the three dots after it are the table. The lock export, in contrast, sends the same
             // name unsplit.
             char szTable[] = "....";
             char *pszList = nullptr;
             EXPECT_EQ(OD_GetColonnes(t.Ctx(), t.Dbc(), szTable, 1, &pszList, 1), SQL_SUCCESS);
             EXPECT_EQ(FakeCallsOf("SQLColumns").size(), 1u);
             EXPECT_NE(FakeCallsOf("SQLColumns")[0].find("\"\", -3, \"...\", -3"),
                       std::string::npos)
                 << FakeCallsOf("SQLColumns")[0];
             ASSERT_NE(pszList, nullptr);
             // No columns were scripted, so the list is empty, but it is still a block of its own
             // that the caller has to free.
             EXPECT_STREQ(pszList, "");
             EXPECT_EQ(MemFree(pszList), 1);
         }},
        {"OD_pszListeBase with a 1 KiB and an empty separator", "the names joined by it",
         [](CarelessTest &t) {
             // The result is compared whole with "a", separator, "b", so no other data source may
             // have been added to the scripted Driver Manager before this row runs.
             FakeDM_AddDataSource("a", "first");
             FakeDM_AddDataSource("b", "second");
             for (const std::string &sep : {std::string(1024, '|'), std::string()}) {
                 char *psz = OD_pszListeBase(t.Ctx(), sep.c_str());
                 ASSERT_NE(psz, nullptr);
                 // With the empty separator the expected text is simply "ab": an empty string is
                 // accepted, unlike a null pointer, which the door refuses.
                 EXPECT_EQ(std::string(psz), "a" + sep + "b");
                 EXPECT_EQ(MemFree(psz), 1);
             }
         }},
        {"OD_ValLineComplete with a 1 KiB separator", "the values joined by it",
         [](CarelessTest &t) {
             SQLHSTMT h = t.OpenRow();
             std::string sep(1024, ';');
             std::vector<char> line(32767, (char)kUntouched);
             short bError = 77;
             EXPECT_EQ(OD_ValLineComplete(t.Ctx(), h, sep.c_str(), line.data(), &bError, 2),
                       SQL_SUCCESS);
             // Two columns take one separator between them and none at the end: 1 + 1024 + 1 =
             // 1026 characters.
             EXPECT_EQ(std::string(line.data()), "x" + sep + "y");
             EXPECT_EQ(bError, 0);
             t.Drop(h);
         }},
        {"OD_ValLineComplete with a column count of -1", "no column read, an empty line",
         [](CarelessTest &t) {
             SQLHSTMT h = t.OpenRow();
             std::vector<char> line(32767, (char)kUntouched);
             short bError = 77;
             // The return code is not checked. What counts is that the line is terminated, the
             // error flag is reset from 77 to 0, and no SQLGetData reaches the log that OpenRow
             // cleared.
             OD_ValLineComplete(t.Ctx(), h, "\t", line.data(), &bError, -1);
             EXPECT_EQ(line[0], '\0');
             EXPECT_EQ(bError, 0);
             EXPECT_TRUE(FakeCallsOf("SQLGetData").empty());
             t.Drop(h);
         }},
        {"OD_ConnecteODBC with unterminated fields, plain connect",
         "each field read up to its 100th character",
         [](CarelessTest &t) {
             OD_CONNECT_PARAMS params;
             // Fills everything before wPlainConnect with x, so no text field has a terminator and
             // each runs straight into the next. The numeric fields are set afterwards. This
             // depends on wPlainConnect standing behind the text fields in the struct.
             memset(&params, 'x', offsetof(OD_CONNECT_PARAMS, wPlainConnect));
             params.wPlainConnect = 1;
             params.nConnectKind = 0;
             SQLHDBC hdbc = SQL_NULL_HDBC;
             EXPECT_EQ(OD_ConnecteODBC(t.Ctx(), &params, &hdbc), SQL_SUCCESS);
             const std::string x100 = FakeQuoted(std::string(100, 'x')) + ", -3";
             std::vector<std::string> lines = FakeCallsOf("SQLConnect");
             ASSERT_EQ(lines.size(), 1u);
             // SQLConnect takes a source, a user and a password, hence three. The quote that
             // closes each value right after the 100th x shows that no field was read into its
             // neighbour.
             EXPECT_EQ(Count(lines[0], x100), 3u) << lines[0];
             // This is a second connection beside the fixture's own, so the row has to close it
             // itself.
             EXPECT_EQ(OD_Disconnect(t.Ctx(), hdbc), SQL_SUCCESS);
         }},
        {"OD_ConnecteODBC with unterminated fields, connection string",
         "each value cut at its 100th character",
         [](CarelessTest &t) {
             OD_CONNECT_PARAMS params;
             memset(&params, 'x', offsetof(OD_CONNECT_PARAMS, wPlainConnect));
             params.wPlainConnect = 0;
             params.nConnectKind = 4;
             SQLHDBC hdbc = SQL_NULL_HDBC;
             EXPECT_TRUE(OD_Succeeded(OD_ConnecteODBC(t.Ctx(), &params, &hdbc)));
             std::vector<std::string> lines = FakeCallsOf("SQLDriverConnect");
             ASSERT_EQ(lines.size(), 1u);
             const std::string x100(100, 'x');
             EXPECT_NE(lines[0].find("DSN=" + x100 + ";"), std::string::npos) << lines[0];
             // Finding 101 x in a row anywhere in the string would mean that some value ran past
             // its field. The check above covers the source alone, this one covers all the values.
             EXPECT_EQ(lines[0].find(x100 + "x"), std::string::npos) << lines[0];
             EXPECT_EQ(OD_Disconnect(t.Ctx(), hdbc), SQL_SUCCESS);
         }},
        {"column numbers 0 and 65535", "the Driver Manager's failure; nothing written",
         [](CarelessTest &t) {
             SQLHSTMT h = t.OpenRow();
             // The two ends of the range of SQLUSMALLINT. ODBC numbers result columns from 1 and
             // the row has two, so neither value names one of them.
             for (SQLUSMALLINT icol : {(SQLUSMALLINT)0, (SQLUSMALLINT)65535}) {
                 SCOPED_TRACE(icol);
                 Sentinel value, name;
                 SQLSMALLINT fType = 77;
                 int nDesc = 77;
                 OD_HMEMO hMemo = reinterpret_cast<OD_HMEMO>(0x1234);
                 EXPECT_FALSE(OD_Succeeded(OD_GetData(t.Ctx(), h, icol, value.Text(), 64)));
                 EXPECT_TRUE(value.Untouched());
                 EXPECT_FALSE(
                     OD_Succeeded(OD_DescribeCol(t.Ctx(), h, icol, name.Text(), 64, &fType)));
                 EXPECT_TRUE(name.Untouched());
                 EXPECT_FALSE(OD_Succeeded(OD_ColAttributes(t.Ctx(), h, icol, &nDesc)));
                 EXPECT_FALSE(OD_Succeeded(OD_GetLongData(t.Ctx(), h, icol, &hMemo)));
             }
             t.Drop(h);
         }},
        {"OD_GetData with buffer lengths 0, 1 and -1",
         "0: nothing written; 1: the terminator alone; -1: the Driver Manager's error",
         [](CarelessTest &t) {
             SQLHSTMT h = t.OpenRow();
             Sentinel none, one, negative;
             // The value "x" needs two bytes with its terminator, so lengths 0 and 1 both truncate
             // and give SQL_SUCCESS_WITH_INFO rather than an error.
             EXPECT_EQ(OD_GetData(t.Ctx(), h, 1, none.Text(), 0), SQL_SUCCESS_WITH_INFO);
             EXPECT_TRUE(none.Untouched());
             EXPECT_EQ(OD_GetData(t.Ctx(), h, 1, one.Text(), 1), SQL_SUCCESS_WITH_INFO);
             EXPECT_EQ(one.ab[0], '\0');
             EXPECT_TRUE(one.Untouched(1));
             // Asked of column 2, which the two calls above have not read, so the failure comes
             // from the length and not from a column already used up.
             EXPECT_FALSE(OD_Succeeded(OD_GetData(t.Ctx(), h, 2, negative.Text(), -1)));
             EXPECT_TRUE(negative.Untouched());
             t.Drop(h);
         }},
        {"OD_DescribeCol with name lengths 0, 1 and -1",
         "the name cut to the length, nothing written for 0 or less",
         [](CarelessTest &t) {
             SQLHSTMT h = t.OpenRow();
             for (SQLSMALLINT cb : {(SQLSMALLINT)0, (SQLSMALLINT)1, (SQLSMALLINT)-1}) {
                 SCOPED_TRACE(cb);
                 Sentinel name;
                 SQLSMALLINT fType = 77;
                 /* A negative length is the Driver Manager's to refuse; the
                    scripted one takes it as no room. */
                 SQLRETURN rc = OD_DescribeCol(t.Ctx(), h, 1, name.Text(), cb, &fType);
                 if (cb >= 0) {
                     EXPECT_TRUE(OD_Succeeded(rc));
                     EXPECT_EQ(fType, SQL_VARCHAR);
                 }
                 // At most cb bytes may change. For a length of 1 that is byte 0, which must then
                 // be the terminator; for 0 and -1 the whole buffer must be as it was.
                 EXPECT_TRUE(name.Untouched(cb > 0 ? (size_t)cb : 0));
                 if (cb == 1) {
                     EXPECT_EQ(name.ab[0], '\0');
                 }
             }
             t.Drop(h);
         }},
        {"placeholder list: null list, empty and 1 MiB texts",
         "0 found; the one at the end found",
         [](CarelessTest &) {
             EXPECT_EQ(OD_KZMS_Scan(nullptr, "{KZMemoBinaire('m')}"), 0);
             EXPECT_EQ(OD_KZMS_GetMemoInfo(nullptr, 0, nullptr, 0, nullptr), 0);
             EXPECT_EQ(OD_KZMS_ReplaceMemo(nullptr, nullptr, 0, nullptr, 0), 0);
             OD_KZMS_Free(nullptr);
             KZMS *pList = OD_KZMS_Alloc();
             ASSERT_NE(pList, nullptr);
             EXPECT_EQ(OD_KZMS_Scan(pList, ""), 0);
             EXPECT_EQ(OD_KZMS_Scan(pList, nullptr), 0);
             // The placeholder stands after 1,048,576 spaces, so a scan that gave up early would
             // report 0 instead of 1.
             std::string big = std::string(kMiB, ' ') + "{KZMemoBinaire('m')}";
             EXPECT_EQ(OD_KZMS_Scan(pList, big.c_str()), 1);
             char szName[8] = "";
             EXPECT_EQ(OD_KZMS_GetMemoInfo(pList, 0, szName, sizeof szName, nullptr), 1);
             EXPECT_STREQ(szName, "m");
             // The limit counts the terminator, hence size + 1. The 20-character placeholder
             // becomes one character, and big keeps its old size, so the result is compared
             // through c_str().
             EXPECT_EQ(OD_KZMS_ReplaceMemo(pList, &big[0], 0, "?", (int)big.size() + 1), 1);
             EXPECT_EQ(std::string(big.c_str()), std::string(kMiB, ' ') + "?");
             OD_KZMS_Free(pList);
         }},
        {"placeholder list: indices -1, count, 256 and INT_MAX; lengths 0, 1 and -1",
         "0 and nothing written for an index out of range or a text that would not fit",
         [](CarelessTest &) {
             KZMS *pList = OD_KZMS_Alloc();
             ASSERT_NE(pList, nullptr);
             const char *kSql = "{KZMemoBinaire('name')} {KZMemoBinaire('b')}";
             ASSERT_EQ(OD_KZMS_Scan(pList, kSql), 2);
             // Two placeholders were found, so 0 and 1 are valid and 2 is the first index beyond
             // them. The large values would also catch an index used in arithmetic before it is
             // compared with the count.
             for (int nIndex : {-1, 2, 256, 0x7FFFFFFF}) {
                 SCOPED_TRACE(nIndex);
                 Sentinel buf;
                 int nKind = 77;
                 EXPECT_EQ(OD_KZMS_GetMemoInfo(pList, nIndex, buf.Text(), 64, &nKind), 0);
                 EXPECT_TRUE(buf.Untouched());
                 EXPECT_EQ(nKind, 77);
                 // A fresh copy each time, so a write made for one index cannot hide in the next
                 // comparison.
                 std::string sql = kSql;
                 EXPECT_EQ(OD_KZMS_ReplaceMemo(pList, &sql[0], nIndex, "?", 100), 0);
                 EXPECT_EQ(sql, kSql);
             }
             Sentinel none, one, negative;
             // A valid index answers 1 even when the name has no room: the result tells that the
             // entry exists, not that its name was copied whole.
             EXPECT_EQ(OD_KZMS_GetMemoInfo(pList, 0, none.Text(), 0, nullptr), 1);
             EXPECT_TRUE(none.Untouched());
             EXPECT_EQ(OD_KZMS_GetMemoInfo(pList, 0, one.Text(), 1, nullptr), 1);
             EXPECT_EQ(one.ab[0], '\0');
             EXPECT_TRUE(one.Untouched(1));
             EXPECT_EQ(OD_KZMS_GetMemoInfo(pList, 0, negative.Text(), -1, nullptr), 1);
             EXPECT_TRUE(negative.Untouched());
             // Replacing the first placeholder would leave "? {KZMemoBinaire('b')}", 22 characters
             // and a terminator, so 23 bytes are needed. With less the export must answer 0 and
             // leave the text whole, not half rewritten.
             for (int cbMax : {0, 1, -1}) {
                 SCOPED_TRACE(cbMax);
                 std::string sql = kSql;
                 EXPECT_EQ(OD_KZMS_ReplaceMemo(pList, &sql[0], 0, "?", cbMax), 0);
                 EXPECT_EQ(sql, kSql);
             }
             OD_KZMS_Free(pList);
         }},
        {"KZ4InitInstance with a null record, KZ4ExitInstance twice", "1 each time",
         [](CarelessTest &) {
             EXPECT_EQ(KZ4InitInstance(0, nullptr), 1);
             EXPECT_EQ(KZ4ExitInstance(), 1);
             // A second exit without another init still answers 1: the export keeps no count of
             // its calls.
             EXPECT_EQ(KZ4ExitInstance(), 1);
         }},
    };
}

class CarelessDoorTest : public CarelessTest, public testing::WithParamInterface<DoorCase> {
protected:
    /* The door row at its door, the context holding the given last code and
       kept record, which a refused call must leave as they are. */
    void RunAtTheDoor(SQLRETURN nLastRet, int bKeptDiag)
    {
        const DoorCase &c = GetParam();
        SQLHSTMT hstmt = OpenRow();
        // Set after OpenRow, whose exports pass the door and would clear the kept flag and record
        // codes of their own.
        m_pCtx->nLastRet = nLastRet;
        m_pCtx->kept.bKept = bKeptDiag;
        OD_CONTEXT neverLoaded;
        // All zero means a null module handle and null slots. The last code is then set to the
        // test's value, while the kept flag stays 0, which is why the checks below compare with a
        // snapshot and not with bKeptDiag.
        memset(&neverLoaded, 0, sizeof neverLoaded);
        neverLoaded.nLastRet = nLastRet;
        // Copied after the last code and the kept flag were set. The copy shares the environment,
        // the function slots and the block pointers with the real context, so an export that
        // missed the null module handle could still reach the Driver Manager and would show in the
        // call log.
        OD_CONTEXT unloadedCopy = *m_pCtx;
        unloadedCopy.hLibOdbc = nullptr;
        OD_CONTEXT *pCtx = nullptr;
        switch (c.kind) {
        case kNullContext: pCtx = nullptr; break;
        case kNeverLoaded: pCtx = &neverLoaded; break;
        case kUnloadedCopy: pCtx = &unloadedCopy; break;
        case kUsableContext: pCtx = m_pCtx; break;
        }
        // The snapshot is used only when pCtx is not null. The zeroed record merely gives the
        // constant a value in the other case.
        const OD_CONTEXT before = pCtx != nullptr ? *pCtx : neverLoaded;
        // Cleared after the set-up, so that a count of 0 below speaks of the row alone.
        FakeDM_ClearCalls();
        const long nBlocks = kztest::LiveBlockCount();

        EXPECT_TRUE(c.row.fn(DoorArgs{pCtx, m_hdbc, hstmt}));

        EXPECT_EQ(FakeDM_CallCount(), 0) << FakeLastCall();
        EXPECT_EQ(kztest::LiveBlockCount(), nBlocks);
        // The fixture's one connection and the statement from OpenRow must both still be live,
        // which shows that the refused call freed neither handle.
        EXPECT_EQ(FakeDM_LiveCount("dbc"), 1);
        EXPECT_EQ(FakeDM_LiveCount("stmt"), 1);
        /* Copies: packed fields. */
        EXPECT_EQ(int(m_pCtx->nLastRet), int(nLastRet));
        // The real context is checked at every door, even when the export was given another one,
        // since the copy shares its pointers.
        EXPECT_EQ(int(m_pCtx->kept.bKept), bKeptDiag);
        if (pCtx != nullptr) {
            EXPECT_EQ(int(pCtx->nLastRet), int(before.nLastRet));
            EXPECT_EQ(int(pCtx->kept.bKept), int(before.kept.bKept));
            EXPECT_EQ(SQLHENV(pCtx->hEnv), SQLHENV(before.hEnv));
            EXPECT_EQ(int(pCtx->nServerKind), int(before.nServerKind));
            EXPECT_EQ(int(pCtx->bOldDateFormat), int(before.bOldDateFormat));
            EXPECT_EQ(pCtx->hLibOdbc == nullptr, before.hLibOdbc == nullptr);
        }
        // The flag was raised with no record behind it, so it is lowered before the fixture is
        // used again.
        m_pCtx->kept.bKept = 0;
        Drop(hstmt);
    }
};

TEST_P(CarelessDoorTest, RefusedWithNothingCalledOrWritten)
{
    // 77 is not a code the set-up leaves behind, so any code recorded by a refused call would
    // stand out. The raised flag shows whether the call passed OD_IsUsable, which lowers it.
    RunAtTheDoor(77, 1);
}

/* The same with the call trace on, which asks the Driver Manager for the
   SQLSTATE of a failure when no record is kept. A refused call is no
   failure to ask about: the trace asks nothing, not about the host's
   handles, and not about the stale one left in an out-variable the call
   never wrote (0x1234 in the rows). The context is loaded with the trace
   on, so that it has its SQLGetDiagRec, and its last code is SQL_ERROR,
   which a list's line would otherwise ask about. */
TEST_P(CarelessDoorTest, RefusedWithTheTraceOnAsksTheDriverManagerNothing)
{
    const std::string path = testing::TempDir() + "kzodb_careless_door.trace";
    // Must come before Restart: the SQLGetDiagRec slot is bound when a context is loaded, and only
    // while the trace is on.
    ASSERT_EQ(OD_TraceStart(path.c_str()), 1);
    Restart();
    Connect();
    const bool bBound = m_pCtx->pfnSQLGetDiagRec != nullptr; /* packed: read by value */
    EXPECT_TRUE(bBound);
    RunAtTheDoor(SQL_ERROR, 0);
    // The trace is stopped before its file is read and removed.
    OD_TraceStop();
    /* The whole file: the refused call's line, its outputs at the end,
       must not show the stale value as if the call had written it. */
    std::string trace;
    ASSERT_TRUE(kztest::ReadWhole(path, &trace)) << path;
    remove(path.c_str());
    EXPECT_FALSE(trace.empty()) << "the trace wrote no line";
    // A match counts as the marker only if no further hex digit follows: 0x1234 before a space or
    // at the end of the file fails the test, while an address such as 0x12345678 passes.
    for (size_t at = trace.find("0x1234"); at != std::string::npos;
         at = trace.find("0x1234", at + 1))
        EXPECT_FALSE(at + 6 >= trace.size() || !isxdigit((unsigned char)trace[at + 6]))
            << "the stale out-variable in the trace: " << trace;
}

// Both parameterized tests take the whole table, so each case runs once without the trace and once
// with it.
INSTANTIATE_TEST_SUITE_P(AllExports, CarelessDoorTest, testing::ValuesIn(DoorCases()),
                         DoorCaseName);

/* Every name of the export table (kz553odb.def) stands at the start of a
   door row: a new export comes with its rows. */
TEST(CarelessDoorTable, HasARowForEveryExport)
{
    std::vector<std::string> calls;
    for (const DoorCase &c : DoorCases())
        calls.push_back(c.row.pszCall);
    std::string names = KZODB_EXPORT_LIST;
    size_t nNames = 0;
    // Walks a list of names separated by spaces. The last name has no space after it, so end
    // becomes the size and at moves past it, which ends the loop. Doubled spaces give empty names,
    // which are skipped and not counted.
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find(' ', at);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(at, end - at);
        at = end + 1;
        if (name.empty())
            continue;
        nNames++;
        bool bFound = false;
        for (const std::string &call : calls) {
            // The character after the name must end it. Without this test the row
            // "OD_ExecDirectLock" would count as one for OD_ExecDirect, where the next character
            // is L.
            char after = call.size() > name.size() ? call[name.size()] : '\0';
            bFound = bFound || (call.compare(0, name.size(), name) == 0 &&
                                (after == '\0' || after == ' ' || after == '('));
        }
        EXPECT_TRUE(bFound) << name << " has no door row";
    }
    // Guards against a list that is empty or wrongly split, for which the loop above would pass
    // without checking much. The number has to change with the export table.
    EXPECT_EQ(nNames, 28u) << names;
}

TEST_F(CarelessTest, CarelessValuesGiveTheDocumentedOutcome)
{
    for (const ValueRow &row : ValueRows()) {
        SCOPED_TRACE(std::string(row.pszInput) + " -> " + row.pszOutcome);
        FakeDM_ClearCalls();
        // Taken anew for each row. Rows that restart the fixture must also end with as many blocks
        // as they began with, the new context's own included.
        const long nBlocks = kztest::LiveBlockCount();
        row.fn(*this);
        EXPECT_EQ(kztest::LiveBlockCount(), nBlocks) << "a block was left behind";
        EXPECT_EQ(FakeDM_LiveCount("stmt"), 0) << "a statement was left behind";
        // An ASSERT, so the loop stops here: the rows that follow need a loaded context and would
        // fail for a reason that is not theirs.
        ASSERT_TRUE(OD_IsLoaded(m_pCtx));
    }
}

} // namespace
