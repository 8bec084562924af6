/*
** fakedm_state.cpp: the state of the scripted Driver Manager, its call log
** and the FakeDM_ control interface through which tests script it.
*/
#include "fakedm_state.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fakedm.h"
#include "fakedm_quote.h"

namespace kztest {

/* Never destroyed: the driver may still call in while the process ends. */
State &S()
{
    // Created on the first call, so it exists however early in the process an entry point is used.
    static State *s_pState = new State;
    return *s_pState;
}

/* On a 64-bit build the upper half is set too, so a handle cut to 32 bits
   anywhere on its way (a long on Win64, an int) is no longer a handle. */
static const uintptr_t HANDLE_BASE = sizeof(uintptr_t) > 4 ? (uintptr_t)0x5A5A00005A000000ull
                                                           : (uintptr_t)0x5A000000u;
// A handle holds its serial number in the low 20 bits and its kind in the four bits above. Those
// 24 bits are zero in HANDLE_BASE, so the parts can simply be combined.
static const int KIND_SHIFT = 20;
static const uintptr_t SERIAL_MASK = (1u << KIND_SHIFT) - 1;

// The value depends on kind and serial alone, so the same number gives the same handle again after
// a reset.
uintptr_t MakeHandle(Kind kind, size_t serial)
{
    // A larger serial would run into the kind bits and turn into a handle of another kind.
    if (serial > SERIAL_MASK)
        Misuse("more than %lu handles of one kind", (unsigned long)SERIAL_MASK);
    return HANDLE_BASE | ((uintptr_t)kind << KIND_SHIFT) | (uintptr_t)serial;
}

/* The serial number of h if it is a handle of that kind ever handed out. */
static size_t SerialOf(const void *h, Kind kind, size_t nIssued)
{
    uintptr_t v = (uintptr_t)h;
    // Everything outside the kind and serial bits must equal the base, which turns away ordinary
    // pointers.
    if ((v & ~(((uintptr_t)0xF << KIND_SHIFT) | SERIAL_MASK)) != HANDLE_BASE)
        return 0;
    if (((v >> KIND_SHIFT) & 0xF) != (uintptr_t)kind)
        return 0;
    size_t serial = (size_t)(v & SERIAL_MASK);
    // 0 can stand for "no handle" because serials start at 1. Freed handles still count as issued
    // here.
    return serial >= 1 && serial <= nIssued ? serial : 0;
}

// Handle number n lives at index n - 1, so entries must keep their places and a freed one is
// marked by its live flag. The pointer returned holds only until the vector grows.
template <typename T>
static T *FindLive(std::vector<T> &v, const void *h, Kind kind)
{
    size_t serial = SerialOf(h, kind, v.size());
    if (serial == 0 || !v[serial - 1].live)
        return nullptr;
    return &v[serial - 1];
}

Env *FindEnv(const void *h)
{
    return FindLive(S().envs, h, KIND_ENV);
}
Dbc *FindDbc(const void *h)
{
    return FindLive(S().dbcs, h, KIND_DBC);
}
Stmt *FindStmt(const void *h)
{
    return FindLive(S().stmts, h, KIND_STMT);
}

// Does not return, and callers rely on that: they carry on after their checks as if the arguments
// were valid.
void Misuse(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("fakedm: misuse: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    // abort() need not flush streams, and the message is what a test gets to see.
    fflush(stderr);
    abort();
}

/* ---- The call log ------------------------------------------------------ */

CallLine::CallLine(const char *fn) : line_(fn)
{
    line_ += '(';
}

void CallLine::Sep()
{
    if (!first_)
        line_ += ", ";
    first_ = false;
}

// Looks for the kind whose issued numbers include h. At most one can match, as the kind is in the
// value. Freed handles keep their name, and anything else that isn't null is logged as &.
CallLine &CallLine::Handle(const void *h)
{
    Sep();
    if (h == nullptr) {
        line_ += "null";
        return *this;
    }
    static const struct {
        Kind kind;
        const char *prefix;
    } s_aKinds[] = {{KIND_ENV, "env"}, {KIND_DBC, "dbc"}, {KIND_STMT, "stmt"}};
    const size_t anIssued[] = {S().envs.size(), S().dbcs.size(), S().stmts.size()};
    for (int i = 0; i < 3; i++) {
        size_t serial = SerialOf(h, s_aKinds[i].kind, anIssued[i]);
        if (serial != 0) {
            line_ += s_aKinds[i].prefix + std::to_string(serial);
            return *this;
        }
    }
    line_ += '&';
    return *this;
}

CallLine &CallLine::Ptr(const void *p)
{
    Sep();
    line_ += p == nullptr ? "null" : "&";
    return *this;
}

// Writes two arguments, the text and its length: "Salesxx" with 5 becomes "Sales", 5.
CallLine &CallLine::Text(const SQLCHAR *s, long long len)
{
    Sep();
    if (s == nullptr)
        line_ += "null";
    else if (len != SQL_NTS && len < 0)
        line_ += '&';
    else {
        const char *p = (const char *)s;
        // An explicit length is taken as it is, so that text needs no terminator.
        size_t n = len == SQL_NTS ? strlen(p) : (size_t)len;
        line_ += FakeDM_QuoteText(p, n);
    }
    return Int(len);
}

CallLine &CallLine::Int(long long v)
{
    Sep();
    line_ += std::to_string(v);
    return *this;
}

CallLine &CallLine::UInt(unsigned long long v)
{
    Sep();
    line_ += std::to_string(v);
    return *this;
}

// The line reaches the log only here, so it must be called once, after the last argument.
void CallLine::Commit()
{
    line_ += ')';
    S().log.push_back(line_);
}

/* ---- Scripts ----------------------------------------------------------- */

static const char *const s_apszEntryPoints[] = {
    "SQLAllocConnect",  "SQLAllocEnv",      "SQLAllocStmt",     "SQLBindCol",
    "SQLBindParameter", "SQLColAttributes", "SQLColumns",       "SQLConnect",
    "SQLDataSources",   "SQLDescribeCol",   "SQLDisconnect",    "SQLDriverConnect",
    "SQLError",         "SQLExecDirect",    "SQLExecute",       "SQLFetch",
    "SQLFreeConnect",   "SQLFreeEnv",       "SQLFreeStmt",      "SQLGetData",
    "SQLGetInfo",       "SQLGetTypeInfo",   "SQLNumResultCols", "SQLParamData",
    "SQLPrepare",       "SQLProcedures",    "SQLPutData",       "SQLSetConnectOption",
    "SQLSetParam",      "SQLSetPos",        "SQLSetStmtOption", "SQLTables",
    "SQLTransact",      "SQLGetDiagRec",
};

// Stops a misspelt name at once; otherwise its script would sit in a queue that no call ever
// reads. A null name ends in Misuse too.
static void CheckEntryPoint(const char *fn)
{
    if (fn != nullptr)
        for (const char *pszName : s_apszEntryPoints)
            if (strcmp(fn, pszName) == 0)
                return;
    Misuse("\"%s\" is not an entry point of the Driver Manager", fn ? fn : "(null)");
}

// Takes one entry per call. A function with no script, or with a used-up one, answers naturally.
int PopScript(const char *fn)
{
    auto it = S().scripts.find(fn);
    if (it == S().scripts.end() || it->second.empty())
        return FAKEDM_NATURAL;
    int rc = it->second.front();
    it->second.pop_front();
    return rc;
}

// True for any code but the two successes and FAKEDM_NATURAL, so SQL_STILL_EXECUTING and odd codes
// such as 7 skip the natural work as well.
bool Skips(int scripted)
{
    return scripted != FAKEDM_NATURAL && scripted != SQL_SUCCESS &&
           scripted != SQL_SUCCESS_WITH_INFO;
}

// The scripted code wins even over a natural failure or SQL_NEED_DATA.
SQLRETURN Answer(int scripted, SQLRETURN natural)
{
    return scripted == FAKEDM_NATURAL ? natural : (SQLRETURN)scripted;
}

} // namespace kztest

using namespace kztest;

/* ---- Control interface ------------------------------------------------- */

extern "C" {

FAKEDM_API void FakeDM_Reset(void)
{
    // Handles, log, scripts, queued results and settings all go together, so pointers into the old
    // state must not be used afterwards.
    S() = State();
}

FAKEDM_API int FakeDM_CallCount(void)
{
    return (int)S().log.size();
}

// Counts from 0 and returns null outside the log. The text belongs to the log: copy it before
// another call is logged or the log is cleared.
FAKEDM_API const char *FakeDM_Call(int i)
{
    if (i < 0 || (size_t)i >= S().log.size())
        return nullptr;
    return S().log[(size_t)i].c_str();
}

FAKEDM_API void FakeDM_ClearCalls(void)
{
    S().log.clear();
}

FAKEDM_API void FakeDM_PushRet(const char *fn, int rc)
{
    CheckEntryPoint(fn);
    S().scripts[fn].push_back(rc);
}

FAKEDM_API void FakeDM_FailAt(const char *fn, int n, int rc)
{
    CheckEntryPoint(fn);
    if (n < 1)
        Misuse("FakeDM_FailAt(\"%s\", %d): calls are counted from 1", fn, n);
    std::deque<int> &q = S().scripts[fn];
    // Pads with natural answers up to call n. With one entry 2 queued, n = 3 gives 2, natural, rc.
    // An entry already at position n is replaced.
    if (q.size() < (size_t)n)
        q.resize((size_t)n, FAKEDM_NATURAL);
    q[(size_t)n - 1] = rc;
}

FAKEDM_API int FakeDM_PendingRets(void)
{
    int n = 0;
    for (const auto &entry : S().scripts)
        for (int rc : entry.second)
            if (rc != FAKEDM_NATURAL)
                n++;
    return n;
}

FAKEDM_API void FakeDM_PushDiag(const char *sqlstate, int native, const char *message)
{
    S().diags.push_back({sqlstate ? sqlstate : "", native, message ? message : ""});
}

FAKEDM_API void FakeDM_SetInfo(int infoType, const char *value)
{
    S().info[infoType] = value ? value : "";
}

// The builders work on the last queued result, so each one must be filled before the next is
// begun.
static Result &Building(const char *what)
{
    if (S().results.empty())
        Misuse("%s before FakeDM_ResultBegin", what);
    return S().results.back();
}

/* A step that never reached its catalog call or execution leaves its
   result set queued; the next one must not take it. */
FAKEDM_API void FakeDM_ClearResults(void)
{
    S().results.clear();
}

FAKEDM_API void FakeDM_ResultBegin(int ncols)
{
    if (ncols < 0)
        Misuse("FakeDM_ResultBegin(%d)", ncols);
    Result r;
    r.cols.resize((size_t)ncols);
    // Default names COL1, COL2 and so on, for tests that never describe their columns.
    for (int i = 0; i < ncols; i++)
        r.cols[(size_t)i].name = "COL" + std::to_string(i + 1);
    S().results.push_back(r);
}

FAKEDM_API void FakeDM_ResultColumn(int icol, const char *name, int sqlType, SQLLEN displaySize)
{
    Result &r = Building("FakeDM_ResultColumn");
    if (icol < 1 || (size_t)icol > r.cols.size())
        Misuse("FakeDM_ResultColumn(%d) in a result of %d columns", icol, (int)r.cols.size());
    Column &c = r.cols[(size_t)icol - 1];
    c.name = name ? name : "";
    c.sqlType = sqlType;
    c.displaySize = displaySize;
}

FAKEDM_API void FakeDM_ResultRow(void)
{
    Result &r = Building("FakeDM_ResultRow");
    // One value per column, each NULL until it is set.
    r.rows.emplace_back(r.cols.size());
}

static void SetValue(const char *what, int icol, const char *data, SQLLEN len, bool noTotal)
{
    Result &r = Building(what);
    if (r.rows.empty())
        Misuse("%s before FakeDM_ResultRow", what);
    if (icol < 1 || (size_t)icol > r.cols.size())
        Misuse("%s(%d) in a result of %d columns", what, icol, (int)r.cols.size());
    Value &v = r.rows.back()[(size_t)icol - 1];
    // Setting a column twice in a row replaces the first value completely, its NULL and no-total
    // marks included.
    v = Value();
    v.noTotal = noTotal;
    if (len == SQL_NULL_DATA)
        return;
    // A null pointer with SQL_NTS is an empty string; only SQL_NULL_DATA makes a NULL.
    if (len == SQL_NTS)
        len = data ? (SQLLEN)strlen(data) : 0;
    if (len < 0 || (data == nullptr && len > 0))
        Misuse("%s(%d, ..., %lld): no such length", what, icol, (long long)len);
    v.isNull = false;
    // The length is given explicitly, so zero bytes inside the data are kept.
    v.data.assign(data ? data : "", (size_t)len);
}

FAKEDM_API void FakeDM_ResultValue(int icol, const char *data, SQLLEN len)
{
    SetValue("FakeDM_ResultValue", icol, data, len, false);
}

FAKEDM_API void FakeDM_ResultValueNoTotal(int icol, const char *data, SQLLEN len)
{
    SetValue("FakeDM_ResultValueNoTotal", icol, data, len, true);
}

FAKEDM_API void FakeDM_AddDataSource(const char *name, const char *description)
{
    S().dataSources.push_back({name ? name : "", description ? description : ""});
}

// Searches without inserting, so asking about a parameter never makes it look as if it had
// received data.
static const ParamData *FindParamData(int ipar)
{
    auto it = S().paramData.find(ipar);
    return it == S().paramData.end() ? nullptr : &it->second;
}

// -2 means never asked for, -1 NULL, and 0 or more the number of bytes received.
FAKEDM_API SQLLEN FakeDM_ParamLength(int ipar)
{
    const ParamData *pd = FindParamData(ipar);
    return pd ? pd->length : -2;
}

// Null for NULL and for a parameter never asked for. The bytes belong to the state and last only
// until it changes.
FAKEDM_API const void *FakeDM_ParamBytes(int ipar)
{
    const ParamData *pd = FindParamData(ipar);
    return pd && pd->length >= 0 ? pd->bytes.data() : nullptr;
}

FAKEDM_API int FakeDM_ParamPutCount(int ipar)
{
    const ParamData *pd = FindParamData(ipar);
    return pd ? pd->puts : 0;
}

FAKEDM_API void *FakeDM_Handle(const char *name)
{
    static const struct {
        const char *prefix;
        Kind kind;
    } s_aKinds[] = {{"env", KIND_ENV}, {"dbc", KIND_DBC}, {"stmt", KIND_STMT}};
    if (name == nullptr)
        return nullptr;
    const size_t anIssued[] = {S().envs.size(), S().dbcs.size(), S().stmts.size()};
    for (int i = 0; i < 3; i++) {
        size_t cb = strlen(s_aKinds[i].prefix);
        if (strncmp(name, s_aKinds[i].prefix, cb) != 0)
            continue;
        const char *pszNum = name + cb;
        // The number must start with 1 to 9 and hold digits only, which refuses "env", "env0" and
        // "dbc01".
        if (*pszNum < '1' || *pszNum > '9' || strspn(pszNum, "0123456789") != strlen(pszNum))
            return nullptr;
        unsigned long serial = strtoul(pszNum, nullptr, 10);
        // Freed handles are returned too, so a test can use one after its release. A number too
        // big for strtoul comes back as its maximum and ends here as well.
        if (serial > anIssued[i])
            return nullptr;
        return (void *)MakeHandle(s_aKinds[i].kind, serial);
    }
    return nullptr;
}

FAKEDM_API void FakeDM_ReuseFreedStmts(int on)
{
    S().reuseFreedStmts = on != 0;
}

FAKEDM_API int FakeDM_LiveCount(const char *kind)
{
    int n = 0;
    if (kind != nullptr && strcmp(kind, "env") == 0) {
        for (const Env &e : S().envs)
            n += e.live;
    } else if (kind != nullptr && strcmp(kind, "dbc") == 0) {
        for (const Dbc &d : S().dbcs)
            n += d.live;
    } else if (kind != nullptr && strcmp(kind, "stmt") == 0) {
        for (const Stmt &s : S().stmts)
            n += s.live;
    } else {
        // An unknown kind aborts, because a count of 0 would let a check for leftover handles pass
        // by mistake.
        Misuse("FakeDM_LiveCount(\"%s\"): the kinds are env, dbc, stmt",
               kind ? kind : "(null)");
    }
    return n;
}

} /* extern "C" */
