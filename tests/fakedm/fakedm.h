/*
** fakedm.h: the control interface of the scripted Driver Manager.
**
** The scripted Driver Manager is a shared library with the Driver
** Manager's file name (libodbc.so.2, odbc32.dll) that exports the 33 ODBC
** 2.x entry points the driver binds. It keeps no database: it records every
** call and answers from a script that the test sets up through the FakeDM_
** functions below. All state is process-global and single-threaded; call
** FakeDM_Reset() at the start of every test (FakeDmTest in fakedm_util.h
** does it).
**
** The call log. Every call of an entry point appends one line, before the
** call does anything, e.g.
**
**     SQLConnect(dbc1, "Sales", -3, "ann", -3, "", -3)
**     SQLGetData(stmt1, 2, 1, &, 16384, &)
**     SQLPutData(stmt1, &, 4096)
**
**  1. The function name, then every argument in declaration order, joined
**     by ", ", in parentheses.
**  2. A handle the fake handed out prints as env1, dbc1, stmt1..., numbered
**     per kind from 1 since the last reset; it keeps its name after it is
**     freed. A null handle prints null; any other handle value prints &.
**  3. An input text prints in double quotes when its length argument is
**     SQL_NTS (up to the terminator) or a length (exactly that many bytes),
**     followed by the length argument itself as a number. A null text
**     prints null; a text with any other negative length prints &.
**     Inside the quotes \ and " print as \\ and \", tab, CR and LF as \t,
**     \r and \n, other bytes below 0x20 and 0x7F as \xNN.
**  4. Every other pointer (output buffers, lengths, indicators, data and
**     value pointers, window handles) prints & when non-null, null when
**     null. Output buffers are never printed, only their sizes.
**  5. Numbers print in decimal, signed or unsigned as declared.
**
** Scripted answers. Each entry point has a queue of return codes. A call
** pops one code from its queue, or takes FAKEDM_NATURAL when the queue is
** empty, and then:
**  - FAKEDM_NATURAL: behaves naturally (below) and returns its own code;
**  - SQL_SUCCESS or SQL_SUCCESS_WITH_INFO: behaves naturally as far as it
**    can (an alloc hands out a handle, a fetch advances, data is copied)
**    and returns the scripted code, whatever its own code was;
**  - any other code: does nothing at all (an alloc writes a null handle, a
**    fetch does not advance, SQLGetData and SQLError write nothing, no
**    result set is consumed) and returns that code.
** So SQL_STILL_EXECUTING twice and then the natural answer is scripted as
** PushRet(fn, 2), PushRet(fn, 2), PushRet(fn, FAKEDM_NATURAL), or just the
** two 2s since an empty queue is natural.
**
** Natural behaviour, in short (the self-tests show each rule):
**  - Handles are checked: a null, unknown, freed or wrong-kind handle
**    answers SQL_INVALID_HANDLE. Handle values are not addresses and must
**    never be dereferenced.
**  - SQLAllocEnv, SQLAllocConnect, SQLAllocStmt hand out new handles; a
**    statement needs a connected connection (else SQL_ERROR).
**  - SQLConnect and SQLDriverConnect connect (SQL_ERROR when already
**    connected); SQLDriverConnect copies the input string into the output
**    buffer cut to its size minus 1, sets the full length, and answers
**    SQL_SUCCESS_WITH_INFO when it cut. SQLDisconnect answers SQL_ERROR on
**    a connection that is not connected and frees its statements.
**    SQLFreeConnect answers SQL_ERROR while connected, SQLFreeEnv while a
**    connection of it is allocated.
**  - SQLExecDirect, SQLTables, SQLColumns, SQLGetTypeInfo attach the next
**    queued result set to the statement (none queued: 0 columns, no rows).
**    SQLExecDirect with a null or empty text answers SQL_ERROR; it answers
**    SQL_NEED_DATA when a bound parameter's indicator holds
**    SQL_DATA_AT_EXEC or a value <= SQL_LEN_DATA_AT_EXEC_OFFSET.
**  - SQLParamData answers SQL_NEED_DATA once per such parameter in
**    ascending order, writing the parameter number (as a pointer) as the
**    token, then SQL_SUCCESS. SQLPutData appends to the parameter asked
**    for; SQL_NULL_DATA as the length makes it NULL.
**  - SQLFetch advances (SQL_NO_DATA_FOUND after the last row; SQL_ERROR
**    with no result attached) and fills bound columns: SQL_C_CHAR cut to
**    the buffer length minus 1 and terminated, SQL_C_BINARY cut to the
**    buffer length, SQL_C_SHORT/SQL_C_LONG parsed from the value's text;
**    the indicator gets the full length (or SQL_NO_TOTAL for a NoTotal
**    value); a NULL leaves the buffer alone and sets SQL_NULL_DATA; a cut
**    makes the fetch answer SQL_SUCCESS_WITH_INFO.
**  - SQLGetData continues each column of the current row where the last
**    call stopped: SQL_C_CHAR terminated, cut with SQL_SUCCESS_WITH_INFO,
**    the indicator the remaining length (SQL_NO_TOTAL for a NoTotal value
**    that does not fit); SQL_C_BINARY the same without terminator; buffer
**    length 0: nothing written, nothing consumed, SQL_SUCCESS_WITH_INFO
**    and the remaining length (SQL_SUCCESS for nothing remaining); NULL:
**    SQL_NULL_DATA, nothing written, SQL_SUCCESS; after the whole value has
**    been delivered: SQL_NO_DATA_FOUND. SQL_C_SHORT/SQL_C_LONG: the number.
**  - SQLError hands out the queued diagnostics front first (one queue for
**    all handles), SQL_SUCCESS_WITH_INFO when the message was cut, and
**    SQL_NO_DATA_FOUND with nothing written when none is left.
**    SQLGetDiagRec (ODBC 3, also exported, for the driver's call trace)
**    reads record n of the same queue and leaves it there.
**  - SQLGetInfo answers with the text set by FakeDM_SetInfo, and SQL_ERROR
**    (nothing written) for an info type never set.
**  - SQLDataSources walks the data sources added with FakeDM_AddDataSource.
**  - Everything else records and answers SQL_SUCCESS.
** A natural failure never queues a diagnostic: tests push the ones they
** want.
**
** Misuse of this interface (an unknown function name, a result value
** before any row, a column number outside the result) prints a message
** on stderr and aborts the test program.
*/
#ifndef FAKEDM_H
#define FAKEDM_H

#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h> /* SQLLEN: lengths have the Driver Manager's width */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(FAKEDM_BUILDING) && !defined(_WIN32)
#define FAKEDM_API __attribute__((visibility("default")))
#else
#define FAKEDM_API
#endif

/* A queued code that means "behave naturally"; outside the 16-bit range
   of ODBC return codes, so it cannot be mistaken for one. */
#define FAKEDM_NATURAL 65536

/* Forgets everything: log, scripts, handle numbering, result sets,
   diagnostics, info values, data sources, parameter data. */
FAKEDM_API void FakeDM_Reset(void);

/* The call log. Lines are numbered from 0; FakeDM_Call gives null outside
   the log. A line stays valid until the next call into the fake. */
FAKEDM_API int FakeDM_CallCount(void);
FAKEDM_API const char *FakeDM_Call(int i);
/* Forgets the log only (after a test's setup, say). */
FAKEDM_API void FakeDM_ClearCalls(void);

/* Queues rc for the next call of fn ("SQLFetch"), after the codes already
   queued for it. */
FAKEDM_API void FakeDM_PushRet(const char *fn, int rc);
/* Makes the n-th next call of fn (n from 1) answer rc: the queue is filled
   with FAKEDM_NATURAL up to place n - 1 and rc replaces place n. */
FAKEDM_API void FakeDM_FailAt(const char *fn, int n, int rc);
/* Scripted codes not yet consumed, over all functions; FAKEDM_NATURAL
   entries do not count. */
FAKEDM_API int FakeDM_PendingRets(void);

/* Queues one diagnostic record for SQLError. */
FAKEDM_API void FakeDM_PushDiag(const char *sqlstate, int native, const char *message);

/* The text SQLGetInfo gives for infoType (SQL_DRIVER_NAME...). */
FAKEDM_API void FakeDM_SetInfo(int infoType, const char *value);

/* Result sets, queued in the order they are begun. ResultBegin starts a
   new one with ncols columns (undescribed columns are "COLn", SQL_VARCHAR,
   display size 255); ResultRow starts a row whose values all read as NULL
   until set; ResultValue sets column icol (from 1) of the current row:
   len is a byte count, SQL_NTS (strlen) or SQL_NULL_DATA (NULL).
   ResultValueNoTotal does the same, but SQLGetData and SQLFetch report
   SQL_NO_TOTAL instead of the length while the rest does not fit. */
FAKEDM_API void FakeDM_ResultBegin(int ncols);
/* Forgets the result sets queued and not yet attached to a statement. */
FAKEDM_API void FakeDM_ClearResults(void);
FAKEDM_API void FakeDM_ResultColumn(int icol, const char *name, int sqlType,
                                    SQLLEN displaySize);
FAKEDM_API void FakeDM_ResultRow(void);
FAKEDM_API void FakeDM_ResultValue(int icol, const char *data, SQLLEN len);
FAKEDM_API void FakeDM_ResultValueNoTotal(int icol, const char *data, SQLLEN len);

/* Data sources for SQLDataSources, in the order added. */
FAKEDM_API void FakeDM_AddDataSource(const char *name, const char *description);

/* What SQLPutData delivered for parameter ipar (from 1) during the most
   recent natural SQLExecDirect: the byte count, -1 for NULL, -2 when
   nothing was sent; the bytes (null when none; valid until the next call
   into the fake); the number of SQLPutData calls that reached it. */
FAKEDM_API SQLLEN FakeDM_ParamLength(int ipar);
FAKEDM_API const void *FakeDM_ParamBytes(int ipar);
FAKEDM_API int FakeDM_ParamPutCount(int ipar);

/* The handle printed as name ("env1", "dbc2", "stmt3"), or null when no
   such handle was handed out since the reset. */
FAKEDM_API void *FakeDM_Handle(const char *name);
/* Handles of a kind ("env", "dbc", "stmt") allocated and not yet freed. */
FAKEDM_API int FakeDM_LiveCount(const char *kind);
/* While on is nonzero, SQLAllocStmt hands out the handle of the first
   freed statement again, as a new statement, the way a Driver Manager
   reuses a freed handle's memory; a new handle only when none is free. */
FAKEDM_API void FakeDM_ReuseFreedStmts(int on);

#ifdef __cplusplus
}
#endif

#endif /* FAKEDM_H */
