/*
** odbc_entries.h: the 33 ODBC entry points the library binds, one row
** each, in the order of the driver context's slots.
**
** A row gives the entry point's name, its parameters as the platform's
** ODBC headers declare them, and the arguments that pass them on:
**
**   X(SQLFetch, (SQLHSTMT a), (a))
**
** These rows make the context's slots (src/driver/od_context.h), the
** lists the binding tests walk (src/driver/context_test.cpp,
** tests/realstack/dm_test.cpp) and the entry points of the pass-through
** Driver Manager (tests/passdm/passdm.cpp), which is compiled against the
** ODBC headers and so checks every row's parameters. The order in which
** the mandatory ones are resolved is the binding table of
** src/driver/context.cpp, written by hand and checked against the count
** of these rows.
**
** Adding an entry point: its row here, its place in the binding table
** when it is mandatory, and the scripted Driver Manager's definition
** (tests/fakedm).
*/
#ifndef KZODB_ODBC_ENTRIES_H
#define KZODB_ODBC_ENTRIES_H

/* clang-format off */

/* The 31 mandatory entry points: a Driver Manager that lacks one is not
   loaded. */
#define KZODB_ODBC_MANDATORY(X)                                                \
    X(SQLDisconnect, (SQLHDBC a), (a))                                         \
    X(SQLFreeConnect, (SQLHDBC a), (a))                                        \
    X(SQLFreeEnv, (SQLHENV a), (a))                                            \
    X(SQLFreeStmt, (SQLHSTMT a, SQLUSMALLINT b), (a, b))                       \
    X(SQLNumResultCols, (SQLHSTMT a, SQLSMALLINT *b), (a, b))                  \
    X(SQLConnect,                                                              \
      (SQLHDBC a, SQLCHAR *b, SQLSMALLINT c, SQLCHAR *d, SQLSMALLINT e,        \
       SQLCHAR *f, SQLSMALLINT g),                                             \
      (a, b, c, d, e, f, g))                                                   \
    X(SQLAllocConnect, (SQLHENV a, SQLHDBC *b), (a, b))                        \
    X(SQLAllocEnv, (SQLHENV *a), (a))                                          \
    X(SQLAllocStmt, (SQLHDBC a, SQLHSTMT *b), (a, b))                          \
    X(SQLExecDirect, (SQLHSTMT a, SQLCHAR *b, SQLINTEGER c), (a, b, c))        \
    X(SQLExecute, (SQLHSTMT a), (a))                                           \
    X(SQLPrepare, (SQLHSTMT a, SQLCHAR *b, SQLINTEGER c), (a, b, c))           \
    X(SQLFetch, (SQLHSTMT a), (a))                                             \
    X(SQLGetData,                                                              \
      (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLPOINTER d, SQLLEN e,      \
       SQLLEN *f),                                                             \
      (a, b, c, d, e, f))                                                      \
    X(SQLError,                                                                \
      (SQLHENV a, SQLHDBC b, SQLHSTMT c, SQLCHAR *d, SQLINTEGER *e,            \
       SQLCHAR *f, SQLSMALLINT g, SQLSMALLINT *h),                             \
      (a, b, c, d, e, f, g, h))                                                \
    X(SQLDataSources,                                                          \
      (SQLHENV a, SQLUSMALLINT b, SQLCHAR *c, SQLSMALLINT d, SQLSMALLINT *e,   \
       SQLCHAR *f, SQLSMALLINT g, SQLSMALLINT *h),                             \
      (a, b, c, d, e, f, g, h))                                                \
    X(SQLTables,                                                               \
      (SQLHSTMT a, SQLCHAR *b, SQLSMALLINT c, SQLCHAR *d, SQLSMALLINT e,       \
       SQLCHAR *f, SQLSMALLINT g, SQLCHAR *h, SQLSMALLINT i),                  \
      (a, b, c, d, e, f, g, h, i))                                             \
    X(SQLBindCol,                                                              \
      (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLPOINTER d, SQLLEN e,      \
       SQLLEN *f),                                                             \
      (a, b, c, d, e, f))                                                      \
    X(SQLColumns,                                                              \
      (SQLHSTMT a, SQLCHAR *b, SQLSMALLINT c, SQLCHAR *d, SQLSMALLINT e,       \
       SQLCHAR *f, SQLSMALLINT g, SQLCHAR *h, SQLSMALLINT i),                  \
      (a, b, c, d, e, f, g, h, i))                                             \
    X(SQLDescribeCol,                                                          \
      (SQLHSTMT a, SQLUSMALLINT b, SQLCHAR *c, SQLSMALLINT d, SQLSMALLINT *e,  \
       SQLSMALLINT *f, SQLULEN *g, SQLSMALLINT *h, SQLSMALLINT *i),            \
      (a, b, c, d, e, f, g, h, i))                                             \
    X(SQLColAttributes,                                                        \
      (SQLHSTMT a, SQLUSMALLINT b, SQLUSMALLINT c, SQLPOINTER d,               \
       SQLSMALLINT e, SQLSMALLINT *f, SQLLEN *g),                              \
      (a, b, c, d, e, f, g))                                                   \
    X(SQLDriverConnect,                                                        \
      (SQLHDBC a, SQLHWND b, SQLCHAR *c, SQLSMALLINT d, SQLCHAR *e,            \
       SQLSMALLINT f, SQLSMALLINT *g, SQLUSMALLINT h),                         \
      (a, b, c, d, e, f, g, h))                                                \
    X(SQLProcedures,                                                           \
      (SQLHSTMT a, SQLCHAR *b, SQLSMALLINT c, SQLCHAR *d, SQLSMALLINT e,       \
       SQLCHAR *f, SQLSMALLINT g),                                             \
      (a, b, c, d, e, f, g))                                                   \
    X(SQLTransact, (SQLHENV a, SQLHDBC b, SQLUSMALLINT c), (a, b, c))          \
    X(SQLSetConnectOption, (SQLHDBC a, SQLUSMALLINT b, SQLULEN c), (a, b, c))  \
    X(SQLGetTypeInfo, (SQLHSTMT a, SQLSMALLINT b), (a, b))                     \
    X(SQLSetParam,                                                             \
      (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLSMALLINT d, SQLULEN e,    \
       SQLSMALLINT f, SQLPOINTER g, SQLLEN *h),                                \
      (a, b, c, d, e, f, g, h))                                                \
    X(SQLParamData, (SQLHSTMT a, SQLPOINTER *b), (a, b))                       \
    X(SQLPutData, (SQLHSTMT a, SQLPOINTER b, SQLLEN c), (a, b, c))             \
    X(SQLGetInfo,                                                              \
      (SQLHDBC a, SQLUSMALLINT b, SQLPOINTER c, SQLSMALLINT d,                 \
       SQLSMALLINT *e),                                                        \
      (a, b, c, d, e))                                                         \
    X(SQLSetStmtOption, (SQLHSTMT a, SQLUSMALLINT b, SQLULEN c), (a, b, c))

/* The 3 optional ones: their slots stay null when the Driver Manager
   lacks them. */
#define KZODB_ODBC_OPTIONAL(X)                                                 \
    X(SQLBindParameter,                                                        \
      (SQLHSTMT a, SQLUSMALLINT b, SQLSMALLINT c, SQLSMALLINT d,               \
       SQLSMALLINT e, SQLULEN f, SQLSMALLINT g, SQLPOINTER h, SQLLEN i,        \
       SQLLEN *j),                                                             \
      (a, b, c, d, e, f, g, h, i, j))                                          \
    X(SQLSetPos,                                                               \
      (SQLHSTMT a, SQLSETPOSIROW b, SQLUSMALLINT c, SQLUSMALLINT d),           \
      (a, b, c, d))                                                            \
    X(SQLDrivers,                                                              \
      (SQLHENV a, SQLUSMALLINT b, SQLCHAR *c, SQLSMALLINT d, SQLSMALLINT *e,   \
       SQLCHAR *f, SQLSMALLINT g, SQLSMALLINT *h),                             \
      (a, b, c, d, e, f, g, h))

/* clang-format on */

/* The number of rows of a table above. */
#define KZODB_ODBC_COUNT_ROW(name, params, args) +1
#define KZODB_ODBC_COUNT(TABLE)                  (0 TABLE(KZODB_ODBC_COUNT_ROW))

#endif /* KZODB_ODBC_ENTRIES_H */
