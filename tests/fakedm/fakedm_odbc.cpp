/*
** fakedm_odbc.cpp: the 33 ODBC 2.x entry points of the scripted Driver
** Manager, and the ODBC 3 SQLGetDiagRec that the driver's call trace reads,
** each defined with the prototype of the platform's ODBC headers.
**
** Every entry point logs its call, takes its scripted code and, unless the
** script says otherwise, runs its natural behaviour (fakedm.h). The
** natural behaviour follows the ODBC 2.x rules the driver relies on, and
** refuses what a real Driver Manager refuses (bad handles, calls out of
** sequence), so that a fault of the driver shows as a wrong code here too.
** FAKEDM_NO_PROCEDURES, FAKEDM_NO_BINDPARAMETER and FAKEDM_NO_SETPOS leave
** entry points out, for the variants that lack them.
*/
#include "fakedm_state.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "fakedm.h"

using namespace kztest;

namespace {

/* Copies a text into an output buffer of cbMax bytes, cut to cbMax - 1 and
   terminated. Returns true when it was cut. A null buffer takes nothing
   and cuts nothing; a buffer of no size cuts any non-empty text. */
bool CopyOut(const std::string &src, void *dst, long long cbMax)
{
    // This test comes first because callers may pass a null buffer to ask for the length alone.
    // They set the length output themselves, so nothing is lost by returning here.
    if (dst == nullptr)
        return false;
    // Sizes of 0 and below must leave before the subtraction below: 0 - 1 turned into a size_t is
    // the largest size there is, so the whole text would be copied into a buffer with no room.
    if (cbMax <= 0)
        return !src.empty();
    // One byte is kept back for the terminator. With cbMax 4, "abcdef" gives n = 3, writes "abc"
    // and counts as cut; "abc" also gives n = 3 but fits exactly and is not cut.
    size_t n = src.size() < (size_t)(cbMax - 1) ? src.size() : (size_t)(cbMax - 1);
    memcpy(dst, src.data(), n);
    static_cast<char *>(dst)[n] = '\0';
    return n < src.size();
}

/* The length of an input text given with SQL_NTS or a byte count; -1 for
   any other negative length. */
long long InputLength(const SQLCHAR *s, long long len)
{
    // Null counts as empty, not as a bad length. SQLExecDirect refuses both through its <= 0 test,
    // while SQLDriverConnect has to test for null itself because it accepts an empty string.
    if (s == nullptr)
        return 0;
    if (len == SQL_NTS)
        return (long long)strlen((const char *)s);
    return len < 0 ? -1 : len;
}

// SQL_C_DEFAULT is taken as text whatever SQL type the column was described with, so a numeric
// column read with it arrives as its characters.
bool IsCharType(SQLSMALLINT cType)
{
    return cType == SQL_C_CHAR || cType == SQL_C_DEFAULT;
}

// The gate for SQLBindCol and SQLGetData. The integer types listed here must also have a case in
// ConvertInteger; a type added here alone would be accepted by the bind and then make the fetch
// answer SQL_ERROR.
bool IsSupportedCType(SQLSMALLINT cType)
{
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_DEFAULT:
    case SQL_C_BINARY:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG: return true;
    default: return false;
    }
}

/* Converts a value's text to a 16- or 32-bit integer of cType into dst.
   The text must start (after blanks) with an optional sign and a digit;
   a fraction after the digits is dropped. False when the text is not a
   number or the number does not fit. */
bool ConvertInteger(const std::string &text, SQLSMALLINT cType, void *dst, SQLLEN *pcb)
{
    std::string s = text; /* a terminated copy for strtoll */
    const char *p = s.c_str();
    while (*p == ' ')
        p++;
    // strtoll gives 0 for text without a number, which looks like a real 0, so a digit is demanded
    // first. "-5" and "  +7" pass; "", "abc" and ".5" are refused.
    const char *q = (*p == '-' || *p == '+') ? p + 1 : p;
    if (*q < '0' || *q > '9')
        return false;
    // Parsing stops at the first character that is no digit, so "12.7" gives 12. Text too long for
    // 64 bits comes back as the largest or smallest long long, which the range tests below refuse,
    // so overflow needs no check of errno.
    long long v = strtoll(p, nullptr, 10);
    switch (cType) {
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        // The range is tested before anything is written, in every case of this switch, so a
        // refused number leaves both the buffer and the indicator as they were. 32767 passes here,
        // 32768 does not.
        if (v < SHRT_MIN || v > SHRT_MAX)
            return false;
        if (dst)
            *static_cast<SQLSMALLINT *>(dst) = (SQLSMALLINT)v;
        // The indicator gets the size of the C type and not the length of the text: "7" and
        // "12345" both report 2 bytes here.
        if (pcb)
            *pcb = sizeof(SQLSMALLINT);
        return true;
    case SQL_C_USHORT:
        if (v < 0 || v > USHRT_MAX)
            return false;
        if (dst)
            *static_cast<SQLUSMALLINT *>(dst) = (SQLUSMALLINT)v;
        if (pcb)
            *pcb = sizeof(SQLUSMALLINT);
        return true;
    case SQL_C_LONG:
    case SQL_C_SLONG:
        if (v < INT32_MIN || v > INT32_MAX)
            return false;
        if (dst)
            *static_cast<SQLINTEGER *>(dst) = (SQLINTEGER)v;
        if (pcb)
            *pcb = sizeof(SQLINTEGER);
        return true;
    case SQL_C_ULONG:
        // v is wider than 32 bits so that the full unsigned range can be compared: 4294967295
        // passes, 4294967296 and -1 are refused.
        if (v < 0 || v > (long long)UINT32_MAX)
            return false;
        if (dst)
            *static_cast<SQLUINTEGER *>(dst) = (SQLUINTEGER)v;
        if (pcb)
            *pcb = sizeof(SQLUINTEGER);
        return true;
    default: return false;
    }
}

/* Attaches the next queued result set, or an empty one, to a statement. */
void AttachNext(Stmt *st)
{
    // An empty queue is no error. The statement still gets a result, with 0 columns and no rows,
    // so SQLNumResultCols then answers 0 where it would answer SQL_ERROR with no result attached.
    if (S().results.empty()) {
        st->result = Result();
    } else {
        // The set is copied into the statement before it leaves the queue, so each queued set
        // serves one execution and later changes to the queue do not reach this statement.
        st->result = S().results.front();
        S().results.pop_front();
    }
    st->hasResult = true;
    // -1 stands before the first row; SQLFetch moves it to 0. Until then CurrentValue finds no row
    // and SQLGetData answers SQL_ERROR.
    st->row = -1;
    // delivered and done hold one entry per column and are indexed without a check by SQLGetData,
    // so they must be resized together with the result.
    st->delivered.assign(st->result.cols.size(), 0);
    st->done.assign(st->result.cols.size(), false);
}

// Ends the result and a data-at-execution dialogue still under way, but keeps the bound columns
// and parameters, which SQL_UNBIND and SQL_RESET_PARAMS clear on their own. Clearing needData lets
// SQLFreeStmt with SQL_CLOSE abandon a statement that waits for SQLPutData, after which it can be
// executed again.
void CloseCursor(Stmt *st)
{
    st->hasResult = false;
    st->result = Result();
    st->row = -1;
    st->delivered.clear();
    st->done.clear();
    st->needData = false;
    st->daeParams.clear();
    st->curParam = 0;
}

/* The statement of a call that reads a result, or null with the code to
   answer in *prc. */
Stmt *ResultStmt(SQLHSTMT hstmt, SQLRETURN *prc)
{
    Stmt *st = FindStmt(hstmt);
    if (st == nullptr) {
        *prc = SQL_INVALID_HANDLE;
        return nullptr;
    }
    // While parameter data is awaited the result is already attached, since SQLExecDirect attaches
    // it first, but it must not be readable until SQLParamData has finished.
    if (!st->hasResult || st->needData) {
        *prc = SQL_ERROR; /* function sequence error */
        return nullptr;
    }
    // *prc is written only on the null paths. A caller that goes on after a non-null answer must
    // set its own return code, as SQLFetch does.
    return st;
}

// Gives null for column 0 and for numbers past the last column; with an empty result that is every
// number. The range test must stay ahead of the subtraction, which would wrap for 0.
const Column *ColumnOf(const Stmt *st, SQLUSMALLINT icol)
{
    if (icol < 1 || icol > st->result.cols.size())
        return nullptr;
    return &st->result.cols[icol - 1u];
}

// Checks the row but not the column, so ColumnOf must have accepted icol first. After the last
// row, row equals the number of rows, and the answer is null just as it is before the first fetch.
const Value *CurrentValue(const Stmt *st, SQLUSMALLINT icol)
{
    if (st->row < 0 || (size_t)st->row >= st->result.rows.size())
        return nullptr;
    return &st->result.rows[(size_t)st->row][icol - 1u];
}

// Shared by the catalog calls. It replaces a result that is still open without asking for
// SQL_CLOSE first, but refuses while parameter data is awaited, because a new result would pull
// the state from under that dialogue.
SQLRETURN NewStatementResult(SQLHSTMT hstmt)
{
    Stmt *st = FindStmt(hstmt);
    if (st == nullptr)
        return SQL_INVALID_HANDLE;
    if (st->needData)
        return SQL_ERROR;
    AttachNext(st);
    return SQL_SUCCESS;
}

// Shared by SQLBindParameter and SQLSetParam. Binding a number again replaces the earlier binding.
// The caller's pointers are stored and not read here, so they must still be valid when the
// statement executes.
SQLRETURN RecordBinding(SQLHSTMT hstmt, SQLUSMALLINT ipar, const Param &p)
{
    Stmt *st = FindStmt(hstmt);
    if (st == nullptr)
        return SQL_INVALID_HANDLE;
    // 0 is refused also because curParam uses 0 for "no parameter asked for".
    if (ipar < 1)
        return SQL_ERROR;
    st->params[ipar] = p;
    return SQL_SUCCESS;
}

// Reads the indicator through the caller's pointer at execution time, so a value changed after
// binding counts. SQL_LEN_DATA_AT_EXEC(4096) is -4196, which lies below the offset of -100 and
// matches; SQL_NULL_DATA (-1) and SQL_NTS (-3) lie above it and do not.
bool IsDataAtExec(const Param &p)
{
    if (p.ind == nullptr)
        return false;
    SQLLEN ind = *p.ind;
    return ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// Parents are stored as the integer value of their handle, so a child is found by comparing
// numbers. Freed entries stay in the tables with live cleared and must be passed over, or a parent
// could not be freed once it had had a child.
bool HasLiveChild(uintptr_t parent, bool dbcLevel)
{
    if (dbcLevel) {
        for (const Stmt &s : S().stmts)
            if (s.live && s.dbc == parent)
                return true;
    } else {
        for (const Dbc &d : S().dbcs)
            if (d.live && d.env == parent)
                return true;
    }
    return false;
}

} // namespace

extern "C" {

/* ---- Environment and connections -------------------------------------- */

SQLRETURN SQL_API SQLAllocEnv(SQLHENV *EnvironmentHandle)
{
    CallLine(__func__).Ptr(EnvironmentHandle).Commit();
    // __func__ is the key of the script queue and must equal the name a test gives to
    // FakeDM_PushRet. Moving this step into a shared helper would yield the helper's name instead.
    // One code is taken per call, even when the arguments turn out bad, so scripted places count
    // calls and not successes.
    int s = PopScript(__func__);
    // A null output pointer has to be caught before the skip path, because that path writes a null
    // handle through it.
    if (EnvironmentHandle == nullptr)
        return Answer(s, SQL_ERROR);
    if (Skips(s)) {
        *EnvironmentHandle = SQL_NULL_HENV;
        return (SQLRETURN)s;
    }
    // The entry is added first, so the size of the table is the number of the new handle, counted
    // from 1. Freed entries are kept in place, which is why a number is not given to a second
    // environment.
    S().envs.emplace_back();
    *EnvironmentHandle = (SQLHENV)MakeHandle(KIND_ENV, S().envs.size());
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC *ConnectionHandle)
{
    CallLine(__func__).Handle(EnvironmentHandle).Ptr(ConnectionHandle).Commit();
    int s = PopScript(__func__);
    if (ConnectionHandle == nullptr)
        return Answer(s, SQL_ERROR);
    *ConnectionHandle = SQL_NULL_HDBC;
    // The output was set to null just above, so the scripted failure and the natural ones below
    // all leave the caller with a null handle and not with an old value.
    if (Skips(s))
        return (SQLRETURN)s;
    if (FindEnv(EnvironmentHandle) == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    Dbc d;
    // The parent is kept for SQLFreeEnv, which looks for live connections by this value. Nothing
    // here sets live, so a newly constructed record must already count as live; the same goes for
    // Stmt in SQLAllocStmt.
    d.env = (uintptr_t)EnvironmentHandle;
    S().dbcs.push_back(d);
    *ConnectionHandle = (SQLHDBC)MakeHandle(KIND_DBC, S().dbcs.size());
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR *ServerName,
                             SQLSMALLINT NameLength1, SQLCHAR *UserName,
                             SQLSMALLINT NameLength2, SQLCHAR *Authentication,
                             SQLSMALLINT NameLength3)
{
    CallLine(__func__)
        .Handle(ConnectionHandle)
        .Text(ServerName, NameLength1)
        .Text(UserName, NameLength2)
        .Text(Authentication, NameLength3)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    // The server, user and password texts serve the log only: any name connects, and a refused
    // login has to be scripted.
    Dbc *d = FindDbc(ConnectionHandle);
    if (d == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    if (d->connected)
        return Answer(s, SQL_ERROR); /* 08002: connection in use */
    d->connected = true;
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR *szConnStrIn,
                                   SQLSMALLINT cbConnStrIn, SQLCHAR *szConnStrOut,
                                   SQLSMALLINT cbConnStrOutMax, SQLSMALLINT *pcbConnStrOut,
                                   SQLUSMALLINT fDriverCompletion)
{
    CallLine(__func__)
        .Handle(hdbc)
        .Ptr((const void *)hwnd)
        .Text(szConnStrIn, cbConnStrIn)
        .Ptr(szConnStrOut)
        .Int(cbConnStrOutMax)
        .Ptr(pcbConnStrOut)
        .UInt(fDriverCompletion)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    Dbc *d = FindDbc(hdbc);
    if (d == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    // The byte count decides where the text ends, so an input without a terminator is read no
    // further than its length.
    long long cbIn = InputLength(szConnStrIn, cbConnStrIn);
    // An empty string passes and connects; a null one does not. The test stands before any output
    // is written, so a refused call leaves the buffer and the length untouched.
    if (szConnStrIn == nullptr || cbIn < 0 || d->connected)
        return Answer(s, SQL_ERROR);
    std::string conn((const char *)szConnStrIn, (size_t)cbIn);
    // For "DSN=Sales" (9 bytes) and a buffer of 5, the caller gets "DSN=" with its terminator, a
    // length of 9 and SQL_SUCCESS_WITH_INFO. The connection is made all the same, since a cut is
    // only a warning.
    bool cut = CopyOut(conn, szConnStrOut, cbConnStrOutMax);
    if (pcbConnStrOut)
        *pcbConnStrOut = (SQLSMALLINT)conn.size();
    d->connected = true;
    return Answer(s, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType,
                             SQLPOINTER InfoValue, SQLSMALLINT BufferLength,
                             SQLSMALLINT *StringLength)
{
    CallLine(__func__)
        .Handle(ConnectionHandle)
        .UInt(InfoType)
        .Ptr(InfoValue)
        .Int(BufferLength)
        .Ptr(StringLength)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    if (FindDbc(ConnectionHandle) == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    // Values are held by info type for the whole process, not per connection, and each is handed
    // out as text. The connection need not be connected.
    auto it = S().info.find(InfoType);
    if (it == S().info.end())
        return Answer(s, SQL_ERROR); /* HY096: not scripted */
    bool cut = CopyOut(it->second, InfoValue, BufferLength);
    if (StringLength)
        *StringLength = (SQLSMALLINT)it->second.size();
    return Answer(s, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
}

SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option,
                                      SQLULEN Value)
{
    CallLine(__func__).Handle(ConnectionHandle).UInt(Option).UInt(Value).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    // The option and its value are logged and not stored, so a test checks them in the call log.
    // The handle may be unconnected, since some options are set before connecting.
    return Answer(s, FindDbc(ConnectionHandle) ? SQL_SUCCESS : SQL_INVALID_HANDLE);
}

SQLRETURN SQL_API SQLTransact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                              SQLUSMALLINT CompletionType)
{
    CallLine(__func__)
        .Handle(EnvironmentHandle)
        .Handle(ConnectionHandle)
        .UInt(CompletionType)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    /* A null connection ends the transactions of the whole environment. */
    bool valid = ConnectionHandle != SQL_NULL_HDBC ? FindDbc(ConnectionHandle) != nullptr
                                                   : FindEnv(EnvironmentHandle) != nullptr;
    if (!valid)
        return Answer(s, SQL_INVALID_HANDLE);
    // When a connection is given it alone was checked and the environment handle was ignored; the
    // completion type is looked at only after a valid handle, so a bad handle wins over a bad
    // type.
    if (CompletionType != SQL_COMMIT && CompletionType != SQL_ROLLBACK)
        return Answer(s, SQL_ERROR);
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle)
{
    CallLine(__func__).Handle(ConnectionHandle).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    Dbc *d = FindDbc(ConnectionHandle);
    if (d == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    if (!d->connected)
        return Answer(s, SQL_ERROR); /* 08003: not connected */
    d->connected = false;
    // The driver's statement handles die with the connection. A later SQLFreeStmt on one of them
    // answers SQL_INVALID_HANDLE, which exposes a driver that frees in the wrong order.
    for (Stmt &st : S().stmts)
        if (st.live && st.dbc == (uintptr_t)ConnectionHandle)
            st.live = false;
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle)
{
    CallLine(__func__).Handle(ConnectionHandle).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    Dbc *d = FindDbc(ConnectionHandle);
    if (d == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    // SQLDisconnect must come first. As it also drops the statements, and a statement can only be
    // allocated while connected, no live statement is left to check for here.
    if (d->connected)
        return Answer(s, SQL_ERROR); /* HY010: still connected */
    d->live = false;
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle)
{
    CallLine(__func__).Handle(EnvironmentHandle).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    Env *e = FindEnv(EnvironmentHandle);
    if (e == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    // The last step of the teardown order: disconnect, free the connection, free the environment.
    // Connections of other environments do not count.
    if (HasLiveChild((uintptr_t)EnvironmentHandle, false))
        return Answer(s, SQL_ERROR); /* HY010: connections remain */
    e->live = false;
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLError(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle,
                           SQLHSTMT StatementHandle, SQLCHAR *Sqlstate, SQLINTEGER *NativeError,
                           SQLCHAR *MessageText, SQLSMALLINT BufferLength,
                           SQLSMALLINT *TextLength)
{
    CallLine(__func__)
        .Handle(EnvironmentHandle)
        .Handle(ConnectionHandle)
        .Handle(StatementHandle)
        .Ptr(Sqlstate)
        .Ptr(NativeError)
        .Ptr(MessageText)
        .Int(BufferLength)
        .Ptr(TextLength)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    /* The most specific handle given must be valid, as the standard reads
       that handle's records. */
    bool valid = StatementHandle != SQL_NULL_HSTMT   ? FindStmt(StatementHandle) != nullptr
                 : ConnectionHandle != SQL_NULL_HDBC ? FindDbc(ConnectionHandle) != nullptr
                                                     : FindEnv(EnvironmentHandle) != nullptr;
    if (!valid)
        return Answer(s, SQL_INVALID_HANDLE);
    // The handle has only been validated; it does not choose the records. A diagnostic pushed with
    // one statement in mind is handed to whichever valid handle asks first.
    if (S().diags.empty())
        return Answer(s, SQL_NO_DATA_FOUND);
    // A copy and not a reference, because the record is destroyed by the pop on the next line
    // while its fields are still needed. It leaves the queue even when the message is cut, so the
    // rest of a cut message cannot be asked for again.
    Diag diag = S().diags.front();
    S().diags.pop_front();
    if (Sqlstate) {
        // At most five characters and the terminator are written, so a longer state pushed by a
        // test cannot run past the usual 6-byte buffer.
        std::string state = diag.sqlstate.substr(0, 5);
        memcpy(Sqlstate, state.c_str(), state.size() + 1);
    }
    if (NativeError)
        *NativeError = diag.native;
    bool cut = CopyOut(diag.message, MessageText, BufferLength);
    if (TextLength)
        *TextLength = (SQLSMALLINT)diag.message.size();
    return Answer(s, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
}

/* The ODBC 3 reading of the same queue, which the driver's call trace
   uses: record RecNumber (from 1), left in place for SQLError. */
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                SQLCHAR *Sqlstate, SQLINTEGER *NativeError,
                                SQLCHAR *MessageText, SQLSMALLINT BufferLength,
                                SQLSMALLINT *TextLength)
{
    CallLine(__func__)
        .Int(HandleType)
        .Handle(Handle)
        .Int(RecNumber)
        .Ptr(Sqlstate)
        .Ptr(NativeError)
        .Ptr(MessageText)
        .Int(BufferLength)
        .Ptr(TextLength)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    // Only the handle kind named by HandleType is looked up, so a valid statement handle passed as
    // SQL_HANDLE_DBC is refused, and so is a type outside these three.
    bool valid = HandleType == SQL_HANDLE_STMT ? FindStmt(Handle) != nullptr
                 : HandleType == SQL_HANDLE_DBC
                     ? FindDbc(Handle) != nullptr
                     : HandleType == SQL_HANDLE_ENV && FindEnv(Handle) != nullptr;
    if (!valid)
        return Answer(s, SQL_INVALID_HANDLE);
    if (RecNumber < 1 || (size_t)RecNumber > S().diags.size())
        return Answer(s, SQL_NO_DATA_FOUND);
    // A reference will do here, since the queue is not changed. Records count from 1: with two
    // queued, 1 and 2 are found and 3 answers SQL_NO_DATA_FOUND, however often they are read.
    const Diag &diag = S().diags[(size_t)RecNumber - 1];
    if (Sqlstate) {
        std::string state = diag.sqlstate.substr(0, 5);
        memcpy(Sqlstate, state.c_str(), state.size() + 1);
    }
    if (NativeError)
        *NativeError = diag.native;
    bool cut = CopyOut(diag.message, MessageText, BufferLength);
    if (TextLength)
        *TextLength = (SQLSMALLINT)diag.message.size();
    return Answer(s, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
}

SQLRETURN SQL_API SQLDataSources(SQLHENV EnvironmentHandle, SQLUSMALLINT Direction,
                                 SQLCHAR *ServerName, SQLSMALLINT BufferLength1,
                                 SQLSMALLINT *NameLength1, SQLCHAR *Description,
                                 SQLSMALLINT BufferLength2, SQLSMALLINT *NameLength2)
{
    CallLine(__func__)
        .Handle(EnvironmentHandle)
        .UInt(Direction)
        .Ptr(ServerName)
        .Int(BufferLength1)
        .Ptr(NameLength1)
        .Ptr(Description)
        .Int(BufferLength2)
        .Ptr(NameLength2)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    if (FindEnv(EnvironmentHandle) == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    // The position is one for the whole process and not one per environment, so two environments
    // walking the list at once would share it.
    State &st = S();
    if (Direction == SQL_FETCH_FIRST)
        st.dataSourcePos = 0;
    else if (Direction != SQL_FETCH_NEXT)
        return Answer(s, SQL_ERROR); /* HY103 */
    if (st.dataSourcePos >= st.dataSources.size()) {
        /* The next SQL_FETCH_NEXT starts over, as the standard says. */
        st.dataSourcePos = 0;
        return Answer(s, SQL_NO_DATA_FOUND);
    }
    // The position moves on before the texts are copied, so a name that was cut is not repeated by
    // the next SQL_FETCH_NEXT.
    const DataSource &ds = st.dataSources[st.dataSourcePos++];
    bool cut = CopyOut(ds.name, ServerName, BufferLength1);
    // CopyOut stands on the left of the || on purpose: with cut first, a cut name would skip the
    // call and leave the description unwritten.
    cut = CopyOut(ds.description, Description, BufferLength2) || cut;
    if (NameLength1)
        *NameLength1 = (SQLSMALLINT)ds.name.size();
    if (NameLength2)
        *NameLength2 = (SQLSMALLINT)ds.description.size();
    return Answer(s, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
}

/* ---- Statements -------------------------------------------------------- */

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT *StatementHandle)
{
    CallLine(__func__).Handle(ConnectionHandle).Ptr(StatementHandle).Commit();
    int s = PopScript(__func__);
    if (StatementHandle == nullptr)
        return Answer(s, SQL_ERROR);
    *StatementHandle = SQL_NULL_HSTMT;
    if (Skips(s))
        return (SQLRETURN)s;
    Dbc *d = FindDbc(ConnectionHandle);
    if (d == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    if (!d->connected)
        return Answer(s, SQL_ERROR); /* 08003: not connected */
    // A fresh record, used for both ways below. Assigning it over a freed entry wipes the old
    // bindings, parameters and result, so the reused handle behaves as a new statement although
    // its value is the same.
    Stmt st;
    st.dbc = (uintptr_t)ConnectionHandle;
    if (S().reuseFreedStmts) {
        // The search takes the lowest freed place over all connections. With stmt1 and stmt2 freed
        // and stmt3 live, the next allocation gives stmt1 again. The handle number is the index
        // plus 1, as with a newly added entry.
        for (size_t i = 0; i < S().stmts.size(); i++) {
            if (!S().stmts[i].live) {
                S().stmts[i] = st;
                *StatementHandle = (SQLHSTMT)MakeHandle(KIND_STMT, i + 1);
                return Answer(s, SQL_SUCCESS);
            }
        }
    }
    S().stmts.push_back(st);
    *StatementHandle = (SQLHSTMT)MakeHandle(KIND_STMT, S().stmts.size());
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option)
{
    CallLine(__func__).Handle(StatementHandle).UInt(Option).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    Stmt *st = FindStmt(StatementHandle);
    if (st == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    switch (Option) {
    case SQL_DROP:
        // Bindings and parameters are left in the dead record; they go when the place is reused or
        // the state is reset.
        CloseCursor(st);
        st->live = false;
        break;
    // Bound columns survive, so a driver can close, execute again and fetch into the same buffers
    // without binding anew.
    case SQL_CLOSE: CloseCursor(st); break;
    case SQL_UNBIND: st->bound.clear(); break;
    case SQL_RESET_PARAMS: st->params.clear(); break;
    default: return Answer(s, SQL_ERROR); /* HY092 */
    }
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLULEN Value)
{
    CallLine(__func__).Handle(StatementHandle).UInt(Option).UInt(Value).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    return Answer(s, FindStmt(StatementHandle) ? SQL_SUCCESS : SQL_INVALID_HANDLE);
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR *StatementText,
                             SQLINTEGER TextLength)
{
    CallLine(__func__).Handle(StatementHandle).Text(StatementText, TextLength).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    // The text is logged but not kept, and an empty one is not refused, unlike in SQLExecDirect.
    return Answer(s, FindStmt(StatementHandle) ? SQL_SUCCESS : SQL_INVALID_HANDLE);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle)
{
    CallLine(__func__).Handle(StatementHandle).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    // No result set is attached and no parameter is examined. A queued result set stays for the
    // next SQLExecDirect or catalog call.
    return Answer(s, FindStmt(StatementHandle) ? SQL_SUCCESS : SQL_INVALID_HANDLE);
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR *StatementText,
                                SQLINTEGER TextLength)
{
    CallLine(__func__).Handle(StatementHandle).Text(StatementText, TextLength).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    Stmt *st = FindStmt(StatementHandle);
    if (st == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    // A second execution while parameter data is awaited is refused before anything changes, so
    // the dialogue under way can still be finished.
    if (InputLength(StatementText, TextLength) <= 0 || st->needData)
        return Answer(s, SQL_ERROR); /* 42000 empty text, HY010 sequence */
    // The result is attached now even when parameter data is still to come; needData hides it
    // until SQLParamData ends the dialogue. A result set is thus used up by the execution, not by
    // its completion.
    AttachNext(st);
    // The received parameter data is shared by all statements. An execution that gets this far
    // forgets what an earlier one received, on any statement, so a test must read it before the
    // next execution. A refused execution leaves it alone.
    S().paramData.clear();
    st->daeParams.clear();
    // The indicators are read once, here. SQLParamData follows this list, so changing an indicator
    // afterwards neither adds nor removes a parameter.
    for (const auto &entry : st->params)
        if (IsDataAtExec(entry.second))
            st->daeParams.push_back(entry.first);
    if (st->daeParams.empty())
        return Answer(s, SQL_SUCCESS);
    st->needData = true;
    st->daeNext = 0;
    st->curParam = 0;
    return Answer(s, SQL_NEED_DATA);
}

#ifndef FAKEDM_NO_BINDPARAMETER
SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                                   SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                   SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                   SQLLEN *pcbValue)
{
    CallLine(__func__)
        .Handle(hstmt)
        .UInt(ipar)
        .Int(fParamType)
        .Int(fCType)
        .Int(fSqlType)
        .UInt(cbColDef)
        .Int(ibScale)
        .Ptr(rgbValue)
        .Int(cbValueMax)
        .Ptr(pcbValue)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    // The values are matched to the fields of Param by position. The neighbouring 16-bit types
    // could be swapped without an error from the compiler, so a change to Param's field order must
    // be carried over here and in SQLSetParam.
    Param p = {fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue, cbValueMax, pcbValue};
    return Answer(s, RecordBinding(hstmt, ipar, p));
}
#endif

SQLRETURN SQL_API SQLSetParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                              SQLSMALLINT ValueType, SQLSMALLINT ParameterType,
                              SQLULEN LengthPrecision, SQLSMALLINT ParameterScale,
                              SQLPOINTER ParameterValue, SQLLEN *StrLen_or_Ind)
{
    CallLine(__func__)
        .Handle(StatementHandle)
        .UInt(ParameterNumber)
        .Int(ValueType)
        .Int(ParameterType)
        .UInt(LengthPrecision)
        .Int(ParameterScale)
        .Ptr(ParameterValue)
        .Ptr(StrLen_or_Ind)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    // This older call has no direction and no buffer length, so they are filled in as input and 0.
    // The rest is recorded as by SQLBindParameter, so an indicator asking for data at execution
    // works through either call.
    Param p = {SQL_PARAM_INPUT, ValueType, ParameterType, LengthPrecision, ParameterScale,
               ParameterValue,  0,         StrLen_or_Ind};
    return Answer(s, RecordBinding(StatementHandle, ParameterNumber, p));
}

SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER *Value)
{
    CallLine(__func__).Handle(StatementHandle).Ptr(Value).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    Stmt *st = FindStmt(StatementHandle);
    if (st == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    if (!st->needData)
        return Answer(s, SQL_ERROR); /* HY010 */
    // With parameters 2 and 5 listed, three calls are needed: the first asks for 2, the second for
    // 5, the third answers SQL_SUCCESS. Moving on does not require that SQLPutData was called;
    // such a parameter keeps its new, unfilled record.
    if (st->daeNext < st->daeParams.size()) {
        st->curParam = st->daeParams[st->daeNext++];
        S().paramData[st->curParam]; /* asked for: a record from now on */
        if (Value)
            *Value = (SQLPOINTER)(intptr_t)st->curParam;
        return Answer(s, SQL_NEED_DATA);
    }
    // From here on ResultStmt lets the statement's result be read, and the statement may be
    // executed again.
    st->needData = false;
    st->curParam = 0;
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind)
{
    CallLine(__func__).Handle(StatementHandle).Ptr(Data).Int(StrLen_or_Ind).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    Stmt *st = FindStmt(StatementHandle);
    if (st == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    // After SQLExecDirect has answered SQL_NEED_DATA, curParam is still 0 until the first
    // SQLParamData, so data sent too early is refused and does not land on some parameter.
    if (!st->needData || st->curParam == 0)
        return Answer(s, SQL_ERROR); /* HY010: no parameter asked for */
    ParamData &pd = S().paramData[st->curParam];
    if (StrLen_or_Ind == SQL_NULL_DATA) {
        // NULL is refused only after real bytes; an empty piece before it does not count as data.
        // A NULL may also be repeated, and each one adds to puts.
        if (pd.length > 0)
            return Answer(s, SQL_ERROR); /* HY020: NULL after data */
        pd.length = -1;
        pd.puts++;
        return Answer(s, SQL_SUCCESS);
    }
    SQLLEN cb = StrLen_or_Ind;
    // A null Data with SQL_NTS keeps the negative length, so the next test refuses it before
    // strlen could read through it.
    if (cb == SQL_NTS && Data != nullptr)
        cb = (SQLLEN)strlen((const char *)Data);
    // -1 in pd.length marks a parameter already sent as NULL, to which no bytes may be added. A
    // null Data is accepted only with a length of 0.
    if (cb < 0 || (Data == nullptr && cb > 0) || pd.length == -1)
        return Answer(s, SQL_ERROR); /* HY090, HY009, HY020 */
    // The bytes are added to those of earlier calls, zero bytes included: pieces of 4096 and 100
    // give a length of 4196 and 2 puts. For an empty piece with null Data, "" stands in, so that
    // append does not get a null pointer.
    pd.bytes.append(static_cast<const char *>(Data ? Data : ""), (size_t)cb);
    pd.length = (SQLLEN)pd.bytes.size();
    pd.puts++;
    return Answer(s, SQL_SUCCESS);
}

#ifndef FAKEDM_NO_SETPOS
SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption,
                            SQLUSMALLINT fLock)
{
    CallLine(__func__).Handle(hstmt).UInt(irow).UInt(fOption).UInt(fLock).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    // The position, operation and lock are only logged. No result needs to be open and the current
    // row does not move.
    return Answer(s, FindStmt(hstmt) ? SQL_SUCCESS : SQL_INVALID_HANDLE);
}
#endif

/* ---- Catalog ----------------------------------------------------------- */

SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR *CatalogName,
                            SQLSMALLINT NameLength1, SQLCHAR *SchemaName,
                            SQLSMALLINT NameLength2, SQLCHAR *TableName,
                            SQLSMALLINT NameLength3, SQLCHAR *TableType,
                            SQLSMALLINT NameLength4)
{
    CallLine(__func__)
        .Handle(StatementHandle)
        .Text(CatalogName, NameLength1)
        .Text(SchemaName, NameLength2)
        .Text(TableName, NameLength3)
        .Text(TableType, NameLength4)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    // The name patterns filter nothing: the test queues the rows it wants the catalog to show, in
    // the same queue that SQLExecDirect draws from. SQLColumns and SQLGetTypeInfo do the same.
    return Answer(s, NewStatementResult(StatementHandle));
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR *CatalogName,
                             SQLSMALLINT NameLength1, SQLCHAR *SchemaName,
                             SQLSMALLINT NameLength2, SQLCHAR *TableName,
                             SQLSMALLINT NameLength3, SQLCHAR *ColumnName,
                             SQLSMALLINT NameLength4)
{
    CallLine(__func__)
        .Handle(StatementHandle)
        .Text(CatalogName, NameLength1)
        .Text(SchemaName, NameLength2)
        .Text(TableName, NameLength3)
        .Text(ColumnName, NameLength4)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    return Answer(s, NewStatementResult(StatementHandle));
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    CallLine(__func__).Handle(StatementHandle).Int(DataType).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    return Answer(s, NewStatementResult(StatementHandle));
}

#ifndef FAKEDM_NO_PROCEDURES
SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR *szCatalogName,
                                SQLSMALLINT cbCatalogName, SQLCHAR *szSchemaName,
                                SQLSMALLINT cbSchemaName, SQLCHAR *szProcName,
                                SQLSMALLINT cbProcName)
{
    CallLine(__func__)
        .Handle(hstmt)
        .Text(szCatalogName, cbCatalogName)
        .Text(szSchemaName, cbSchemaName)
        .Text(szProcName, cbProcName)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    // Unlike SQLTables and SQLColumns, this call attaches no result set and takes none from the
    // queue, so the statement's earlier result, if there is one, stays open.
    return Answer(s, FindStmt(hstmt) ? SQL_SUCCESS : SQL_INVALID_HANDLE);
}
#endif

/* ---- Results ----------------------------------------------------------- */

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT *ColumnCount)
{
    CallLine(__func__).Handle(StatementHandle).Ptr(ColumnCount).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    SQLRETURN rc;
    // Needs an attached result but no current row, so columns can be counted and described before
    // the first fetch, as a driver does to lay out its buffers.
    Stmt *st = ResultStmt(StatementHandle, &rc);
    if (st == nullptr)
        return Answer(s, rc);
    if (ColumnCount)
        *ColumnCount = (SQLSMALLINT)st->result.cols.size();
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                 SQLCHAR *ColumnName, SQLSMALLINT BufferLength,
                                 SQLSMALLINT *NameLength, SQLSMALLINT *DataType,
                                 SQLULEN *ColumnSize, SQLSMALLINT *DecimalDigits,
                                 SQLSMALLINT *Nullable)
{
    CallLine(__func__)
        .Handle(StatementHandle)
        .UInt(ColumnNumber)
        .Ptr(ColumnName)
        .Int(BufferLength)
        .Ptr(NameLength)
        .Ptr(DataType)
        .Ptr(ColumnSize)
        .Ptr(DecimalDigits)
        .Ptr(Nullable)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    SQLRETURN rc;
    Stmt *st = ResultStmt(StatementHandle, &rc);
    if (st == nullptr)
        return Answer(s, rc);
    const Column *c = ColumnOf(st, ColumnNumber);
    if (c == nullptr)
        return Answer(s, SQL_ERROR); /* 07009 */
    // A name that is cut still lets the other outputs be filled, and each output may be null. The
    // name's length is reported in full, so the caller can ask again with a larger buffer.
    bool cut = CopyOut(c->name, ColumnName, BufferLength);
    if (NameLength)
        *NameLength = (SQLSMALLINT)c->name.size();
    if (DataType)
        *DataType = (SQLSMALLINT)c->sqlType;
    // The size reported is the display size set by the test, whatever the SQL type. The scale is
    // fixed at 0 and each column is reported as nullable.
    if (ColumnSize)
        *ColumnSize = (SQLULEN)c->displaySize;
    if (DecimalDigits)
        *DecimalDigits = 0;
    if (Nullable)
        *Nullable = SQL_NULLABLE;
    return Answer(s, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
}

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                   SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax,
                                   SQLSMALLINT *pcbDesc, SQLLEN *pfDesc)
{
    CallLine(__func__)
        .Handle(hstmt)
        .UInt(icol)
        .UInt(fDescType)
        .Ptr(rgbDesc)
        .Int(cbDescMax)
        .Ptr(pcbDesc)
        .Ptr(pfDesc)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    SQLRETURN rc;
    Stmt *st = ResultStmt(hstmt, &rc);
    if (st == nullptr)
        return Answer(s, rc);
    // The count concerns the whole result, so it is answered before the column number is checked.
    // A driver may pass 0 here, and an empty result gives 0 and not an error.
    if (fDescType == SQL_COLUMN_COUNT) {
        if (pfDesc)
            *pfDesc = (SQLLEN)st->result.cols.size();
        return Answer(s, SQL_SUCCESS);
    }
    const Column *c = ColumnOf(st, icol);
    if (c == nullptr)
        return Answer(s, SQL_ERROR); /* 07009 */
    SQLLEN value;
    switch (fDescType) {
    case SQL_COLUMN_NAME:
    // Text attributes go to rgbDesc with their length in pcbDesc and leave at once; the numeric
    // ones below go to pfDesc alone. Each kind leaves the other's outputs untouched.
    case SQL_COLUMN_LABEL: {
        bool cut = CopyOut(c->name, rgbDesc, cbDescMax);
        if (pcbDesc)
            *pcbDesc = (SQLSMALLINT)c->name.size();
        return Answer(s, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    }
    case SQL_COLUMN_TYPE: value = c->sqlType; break;
    // Length, precision and display size share one number, as a scripted column has only one size.
    case SQL_COLUMN_LENGTH:
    case SQL_COLUMN_PRECISION:
    case SQL_COLUMN_DISPLAY_SIZE: value = c->displaySize; break;
    case SQL_COLUMN_SCALE: value = 0; break;
    case SQL_COLUMN_NULLABLE: value = SQL_NULLABLE; break;
    default: return Answer(s, SQL_ERROR); /* HY091: not scripted */
    }
    if (pfDesc)
        *pfDesc = value;
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                             SQLSMALLINT TargetType, SQLPOINTER TargetValue,
                             SQLLEN BufferLength, SQLLEN *StrLen_or_Ind)
{
    CallLine(__func__)
        .Handle(StatementHandle)
        .UInt(ColumnNumber)
        .Int(TargetType)
        .Ptr(TargetValue)
        .Int(BufferLength)
        .Ptr(StrLen_or_Ind)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    Stmt *st = FindStmt(StatementHandle);
    if (st == nullptr)
        return Answer(s, SQL_INVALID_HANDLE);
    /* Columns beyond the result are accepted and ignored by the fetch. */
    if (ColumnNumber < 1 || BufferLength < 0)
        return Answer(s, SQL_ERROR); /* 07009 (no bookmarks), HY090 */
    // A null target removes the binding and is handled before the type check, so unbinding works
    // whatever type is passed. Unbinding a column that was not bound succeeds too.
    if (TargetValue == nullptr) {
        st->bound.erase(ColumnNumber);
        return Answer(s, SQL_SUCCESS);
    }
    if (!IsSupportedCType(TargetType))
        return Answer(s, SQL_ERROR); /* HY003 */
    // Only the pointers are stored; SQLFetch writes through them on every row. The buffers must
    // stay valid until the column is unbound or the statement dropped, even across new result
    // sets.
    st->bound[ColumnNumber] = {TargetType, TargetValue, BufferLength, StrLen_or_Ind};
    return Answer(s, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle)
{
    CallLine(__func__).Handle(StatementHandle).Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    SQLRETURN rc;
    Stmt *st = ResultStmt(StatementHandle, &rc);
    if (st == nullptr)
        return Answer(s, rc);
    const size_t nRows = st->result.rows.size();
    // The row stops at nRows, one past the last. With 2 rows it runs -1, 0, 1, 2 and stays at 2,
    // so further fetches keep answering SQL_NO_DATA_FOUND.
    if (st->row < (long)nRows)
        st->row++;
    // Each row starts with nothing delivered. Filling bound columns below does not touch these
    // marks, so SQLGetData can still read a bound column from its beginning.
    st->delivered.assign(st->result.cols.size(), 0);
    st->done.assign(st->result.cols.size(), false);
    if ((size_t)st->row >= nRows)
        return Answer(s, SQL_NO_DATA_FOUND);

    // ResultStmt leaves rc unset when it succeeds, so it gets its first value here. The loop can
    // only make it worse: success, then a cut, then an error.
    rc = SQL_SUCCESS;
    for (const auto &entry : st->bound) {
        if ((size_t)entry.first > st->result.cols.size())
            continue;
        const BoundCol &b = entry.second;
        const Value &v = st->result.rows[(size_t)st->row][(size_t)entry.first - 1];
        if (v.isNull) {
            if (b.ind)
                *b.ind = SQL_NULL_DATA;
            continue;
        }
        if (IsCharType(b.cType) || b.cType == SQL_C_BINARY) {
            // Text loses one byte to the terminator, binary does not. "Hello" into 5 bytes gives
            // "Hell", an indicator of 5 and SQL_SUCCESS_WITH_INFO as text, but fits whole as
            // binary. A length of 0 must not reach the subtraction, and then no terminator is
            // written either.
            size_t room = IsCharType(b.cType) ? (b.bufLen > 0 ? (size_t)b.bufLen - 1 : 0)
                                              : (size_t)b.bufLen;
            size_t n = v.data.size() < room ? v.data.size() : room;
            memcpy(b.target, v.data.data(), n);
            if (IsCharType(b.cType) && b.bufLen > 0)
                static_cast<char *>(b.target)[n] = '\0';
            bool cut = n < v.data.size();
            // SQL_NO_TOTAL appears only when the value was really cut; a NoTotal value that fits
            // reports its length like the others.
            if (b.ind)
                *b.ind = cut && v.noTotal ? SQL_NO_TOTAL : (SQLLEN)v.data.size();
            // The test on rc keeps a later cut from hiding the SQL_ERROR of an earlier column.
            if (cut && rc == SQL_SUCCESS)
                rc = SQL_SUCCESS_WITH_INFO;
        } else if (!ConvertInteger(v.data, b.cType, b.target, b.ind)) {
            // The loop goes on after a failed conversion, so the other bound columns are still
            // filled, and the row stays current: the next fetch moves to the one after it.
            rc = SQL_ERROR; /* 22018 or 22003 for this row */
        }
    }
    return Answer(s, rc);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                             SQLSMALLINT TargetType, SQLPOINTER TargetValue,
                             SQLLEN BufferLength, SQLLEN *StrLen_or_Ind)
{
    CallLine(__func__)
        .Handle(StatementHandle)
        .UInt(ColumnNumber)
        .Int(TargetType)
        .Ptr(TargetValue)
        .Int(BufferLength)
        .Ptr(StrLen_or_Ind)
        .Commit();
    int s = PopScript(__func__);
    if (Skips(s))
        return (SQLRETURN)s;
    SQLRETURN rc;
    Stmt *st = ResultStmt(StatementHandle, &rc);
    if (st == nullptr)
        return Answer(s, rc);
    // This check has to come before CurrentValue, which indexes the row by column without testing
    // the number.
    if (ColumnOf(st, ColumnNumber) == nullptr)
        return Answer(s, SQL_ERROR); /* 07009 */
    const Value *v = CurrentValue(st, ColumnNumber);
    if (v == nullptr)
        return Answer(s, SQL_ERROR); /* 24000: no current row */
    if (!IsSupportedCType(TargetType) || BufferLength < 0)
        return Answer(s, SQL_ERROR); /* HY003, HY090 */
    const size_t i = ColumnNumber - 1u;
    // done is kept apart from delivered because an empty value has nothing remaining from the
    // start. It must still be handed out once with SQL_SUCCESS and length 0 before
    // SQL_NO_DATA_FOUND is answered.
    if (st->done[i])
        return Answer(s, SQL_NO_DATA_FOUND);
    if (v->isNull) {
        if (StrLen_or_Ind)
            *StrLen_or_Ind = SQL_NULL_DATA;
        st->done[i] = true;
        return Answer(s, SQL_SUCCESS);
    }
    // Numbers are delivered whole in one call, without regard to BufferLength or to text already
    // read. A failed conversion does not mark the column as done, so it can be read again as text.
    if (!IsCharType(TargetType) && TargetType != SQL_C_BINARY) {
        if (!ConvertInteger(v->data, TargetType, TargetValue, StrLen_or_Ind))
            return Answer(s, SQL_ERROR); /* 22018, 22003 */
        st->done[i] = true;
        return Answer(s, SQL_SUCCESS);
    }

    const size_t remaining = v->data.size() - st->delivered[i];
    if (TargetValue == nullptr || BufferLength == 0) {
        /* A probe: tells the length and consumes nothing. */
        if (StrLen_or_Ind)
            *StrLen_or_Ind = remaining > 0 && v->noTotal ? SQL_NO_TOTAL : (SQLLEN)remaining;
        return Answer(s, remaining > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
    }
    const bool isChar = IsCharType(TargetType);
    // BufferLength is at least 1 here, so the subtraction cannot wrap. Ten bytes read as text into
    // 4 arrive as 3, 3, 3 and 1, with indicators 10, 7, 4 and 1; a fifth call answers
    // SQL_NO_DATA_FOUND. As binary they arrive as 4, 4 and 2, with indicators 10, 6 and 2.
    const size_t room = isChar ? (size_t)BufferLength - 1 : (size_t)BufferLength;
    const size_t n = remaining < room ? remaining : room;
    memcpy(TargetValue, v->data.data() + st->delivered[i], n);
    if (isChar)
        static_cast<char *>(TargetValue)[n] = '\0';
    const bool cut = n < remaining;
    // The indicator tells what was left before this call, including the bytes just copied. A
    // NoTotal value reports SQL_NO_TOTAL for each cut piece and the true length for the last one.
    if (StrLen_or_Ind)
        *StrLen_or_Ind = cut && v->noTotal ? SQL_NO_TOTAL : (SQLLEN)remaining;
    // Only the copied data bytes count, not the terminator; counting it would lose one byte of the
    // value at every piece. The position is in bytes, so a text read can be continued as binary.
    st->delivered[i] += n;
    if (!cut)
        st->done[i] = true;
    return Answer(s, cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
}

} /* extern "C" */
