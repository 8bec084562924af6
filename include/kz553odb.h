/*
** kz553odb.h: the host's view of the ODBC access driver.
**
** The driver is "KZ553ODB.DLL" on Windows (a 32-bit and a 64-bit build,
** for hosts of each width) and libkz553odb.so on Linux. A host loads it, calls KZ4InitInstance, obtains a driver context
** with OD_bChargeODBC and passes that context to every other export until
** OD_bDechargeODBC releases it.
**
** Some conventions:
**
**  1. Every export uses the C calling convention. Exports that report an
**     ODBC outcome return the RETCODE of the deciding ODBC call unchanged
**     (ODBC 2.x values: 0, 1, 2, 99, 100, -1, -2). OD_b... exports return a
**     32-bit BOOL (1 or 0).
**  2. A null context, or one whose Driver Manager is not loaded, is refused
**     at the door: nothing is called or written, and the export returns
**     SQL_ERROR (-1), 0 for BOOL exports and OD_GetEnv, a null pointer for
**     OD_pszListeBase and OD_pszListeTable, and a constant empty text (not a
**     block; never release it) for OD_pszTypeBase.
**  3. Connection and statement handles are the Driver Manager's own and
**     live with the host: OD_Disconnect frees a connection handle,
**     OD_LibRequete a statement handle.
**  4. Text lists (OD_pszListeBase, OD_pszListeTable, OD_pszTypeBase, and
**     OD_GetColonnes through its parameter) are movable global blocks handed
**     out locked, by data pointer. The host owns them and releases them:
**     find the handle from the pointer, unlock it, free it (Windows:
**     GlobalHandle, GlobalUnlock, GlobalFree; POSIX: the same calls of
**     kzgmem.h).
**  5. Memo blocks (OD_GetLongData) are movable global blocks handed out
**     unlocked, by handle. The host locks them to read them and frees them
**     with GlobalFree (kzgmem.h on POSIX). A memo block starts with an
**     OD_MEMOHEADER whose lDataLen counts the bytes really read; the block
**     may be larger. OD_GetLongData gives SQL_SUCCESS only for a value read
**     to its end; when a read fails it gives that code with the block of
**     what was read, or a null handle when nothing was. With SQL_SUCCESS
**     or SQL_SUCCESS_WITH_INFO a null handle means a NULL value. Every
**     column is read as binary, so the block holds the bytes the driver
**     gives (a wide column its raw bytes, a BLOB in an SQLite TEXT column
**     its bytes), but the narrow text columns of the PostgreSQL driver,
**     read as characters, without terminators. Where a driver's own
**     fault changes what comes back (an SQLite TEXT ends at a zero byte,
**     MariaDB gives a DOUBLE as "0"), doc/drivers.md says so.
**  6. A placeholder list from OD_KZMS_Alloc is the host's until
**     OD_KZMS_Free; it lives on the ordinary heap, not in a global block.
**  7. Records the host fills (OD_CONNECT_PARAMS, OD_MEMOPARAMS,
**     OD_MEMOVALUE) are byte-packed and little-endian. Where a record holds
**     an address, it holds a native pointer (4 bytes on 32-bit Windows,
**     8 bytes on 64-bit Windows and 64-bit Linux), packed the same way.
**  8. Null pointer arguments. These must not be null; a null one is refused
**     at the door as an unusable context is (convention 2: nothing called
**     or written, the same failure result):
**       OD_bChargeODBC: ppCtx, plError;   OD_bDechargeODBC: ppCtx;
**       OD_ConnecteODBC: pParams;   OD_bInfoGene: szSqlState, szErrorMsg;
**       OD_ExecDirect: phstmt;   OD_ExecDirectLock: phstmt, szSql;
**       OD_GetData: szValue;   OD_ValLineComplete: szSeparator, szLine;
**       OD_GetLongData: phMemo;   OD_pszListeBase: szSeparator;
**       OD_GetColonnes: szTable, ppszList.
**     These may be null, and are then neither read nor written:
**       KZ4InitInstance: pHostInstance (kept, never read);
**       OD_ConnecteODBC: phdbc (the connection is made, its handle not
**       handed out);   OD_ExecDirect: pMemoParams (no memo);
**       OD_DescribeCol: pfSqlType;   OD_ColAttributes: pfDesc;
**       OD_Fetch, OD_ValLineComplete: pbError;
**       OD_KZMS_...: pList (0 or nothing done), szSql of OD_KZMS_Scan and
**       OD_KZMS_ReplaceMemo and its szReplace (0), pszBuf and pnKind of
**       OD_KZMS_GetMemoInfo.
**     These go to the Driver Manager as given, and its answer is the
**     result: szSql of OD_ExecDirect without memo parameters, pccol of
**     OD_NumResultCols, szColName of OD_DescribeCol.
**  9. The last code. These exports record the code of their deciding ODBC
**     call in the context, where OD_bInfoGene looks first (after a success,
**     with or without info, it gives "00000" and an empty message without
**     asking the Driver Manager): OD_ConnecteODBC, OD_Disconnect,
**     OD_Transaction, OD_ExecDirect, OD_ExecDirectLock, OD_NumResultCols,
**     OD_Fetch, OD_ValLineComplete, OD_LibRequete and the four catalog
**     lists (see Catalog lists below). These never do: OD_DescribeCol,
**     OD_ColAttributes, OD_GetData, OD_GetLongData, and the exports that
**     make no ODBC call on a connection or statement (KZ4InitInstance,
**     KZ4ExitInstance, OD_bChargeODBC, OD_bDechargeODBC, OD_GetEnv,
**     OD_bInfoGene, OD_KZMS_...). A call refused at the door records
**     nothing.
** 10. Flag parameters are 0 or not 0, one line each:
**       OD_pszListeTable bLongForm: each row "name TAB qualifier TAB owner
**       TAB type", trailing blanks trimmed; 0: the name alone.
**       OD_pszListeTable bTablesViews: only the types 'TABLE' and 'VIEW'
**       are asked for; 0: every type the driver lists.
**       OD_GetColonnes bFormatted: each row "name TAB type letter TAB type
**       number TAB length", name, number and length padded with blanks to
**       30, 15 and 15 characters; 0: the column name alone.
**       OD_GetColonnes bDetailed: with bFormatted, "TAB type name TAB radix
**       TAB precision TAB scale TAB nullable" follows (scale for numeric
**       types only; nullable 1 for NOT NULL, else 2); it adds nothing to an
**       unformatted row.
**       OD_ExecDirectLock bLockTable: szSql is a table name, and the table
**       is locked; 0: szSql is a SELECT, and its rows are locked.
**       OD_ValLineComplete nCols: the columns 1 to nCols; 0: as many as
**       SQLNumResultCols gives (none when it fails); below 0: none, an
**       empty line.
** 11. Failures kept silent on purpose. The host is not told of these; the
**     driver goes on with the result given:
**       OD_ConnecteODBC: SQLGetInfo after connecting: the connection stands;
**         the driver name keeps what the call left, the DBMS family counts as
**         other, and a driver that does not give its name gets no
**         workaround (convention 13).
**       OD_ConnecteODBC, OD_ExecDirectLock: a settings file that cannot be
**         read for want of memory: read as missing: the defaults apply (dates
**         compacted, the built-in lock mode or hint).
**       OD_ConnecteODBC: SQLSetConnectOption (the data source's
**         "LOGINTIMEOUT"): the connection is made without a login time-out.
**       OD_ConnecteODBC on the MariaDB driver: SQLAllocStmt or SQLExecDirect
**         of the statement that bounds the session's statements on the
**         server (the data source's "QUERYTIMEOUT", which that driver does
**         not take as an option): the connection stands, its statements
**         without a time-out; the connect's code is returned.
**       OD_ExecDirect: SQLSetStmtOption (the data source's "QUERYTIMEOUT"):
**         the statement runs without a time-out.
**       OD_ExecDirect: the binding calls of memo parameters
**         (SQLBindParameter, SQLSetParam): the execution goes ahead; its
**         answer decides.
**       OD_ExecDirect, OD_KZMS_Scan: a placeholder name that cannot be
**         copied: that placeholder is not listed (the scan counts one fewer)
**         and stays in the text the DBMS gets, whose answer is returned.
**       OD_ExecDirectLock: SQLSetStmtOption (the query time-out): the lock
**         statement runs without a time-out.
**       OD_GetData, OD_ValLineComplete: SQLColAttributes asking for the
**         column type (convention 14): the column's values are left as
**         read for the whole result: its dates are not compacted.
**       OD_GetLongData on a connection with a code page: SQLColAttributes
**         asking for the column type (convention 14): the column's values
**         are handed over as read, unconverted.
**       OD_GetLongData: without a total, the read that follows the last
**         part: the value is whole and handed over.
**       OD_bInfoGene: SQLError: "00000" and an empty message.
**       OD_pszTypeBase: SQLFreeStmt of its own statement: the list stands;
**         the drop's code is not kept.
**       OD_bDechargeODBC: SQLFreeEnv: unloading goes on.
**     Some failures reach the host with another code than the failing call's:
**     a failed SQLAllocEnv or SQLAllocConnect shows as the connecting call's
**     (or SQLDataSources') SQL_INVALID_HANDLE on the null handle, and a
**     failed SQLDisconnect as the SQL_ERROR of SQLFreeConnect on the
**     connection still connected.
** 12. A data source whose section of KZODBINS.INI sets "CODEPAGE"
**     (doc/configuration.md) has its connections' text converted between
**     that code page and UTF-8. Sizes the host gives or is given count the
**     host's bytes; a converted text is cut at a character, and a cut or
**     a character arriving as "?" gives SQL_SUCCESS_WITH_INFO. A byte the
**     code page does not define is refused with SQL_ERROR before anything
**     runs; OD_bInfoGene then gives the driver's own "22021". A value read
**     in pieces with repeated OD_GetData calls on one column joins to the
**     whole value, as without the key; any other call on the statement
**     gives up the rest of it. Without the key, text passes byte for
**     byte.
** 13. Driver workarounds. What the driver does differently for a driver
**     with a known fault is decided per connection, when it connects,
**     from that connection's own driver (SQL_DRIVER_NAME), and every
**     statement follows its own connection: connections to different
**     drivers on one context each keep theirs. The context's
**     szDriverName is the last connection's, for the host, and decides
**     nothing. The faults, the drivers, what is done and the proofs:
**     doc/drivers.md.
** 14. A column's type is asked once per result. OD_GetData and
**     OD_ValLineComplete compact a value of a date or timestamp column,
**     and OD_GetLongData reads text columns as characters on a connection
**     with that workaround (convention 13); each needs the column's type,
**     which SQLColAttributes (SQL_COLUMN_TYPE) gives. The driver asks it
**     the first time a value of the column is read, by whichever of the
**     three exports, and keeps the answer and its code with the statement
**     for every later row of the result: fewer SQLColAttributes calls
**     than one per value, with the same results, since a column's type
**     does not change within a result. An answer other than SQL_SUCCESS
**     leaves the column's values as read for the whole result; where the
**     type decides how OD_GetLongData reads, it gives a failing answer's
**     code for every row. A statement handle the Driver Manager hands out
**     again after a free is a new statement, asked about anew. A value
**     read in pieces with OD_GetData, or cut by the row text's window and
**     read on with OD_GetData, has its date compacted in its first piece
**     only (the 5th and 8th characters go, whatever they are); its later
**     pieces come as the driver gives them, so that the pieces join to
**     the compact form. The value ends with any answer but
**     SQL_SUCCESS_WITH_INFO, a read of another column, OD_Fetch or
**     OD_GetLongData.
*/
#ifndef KZ553ODB_H
#define KZ553ODB_H

#ifdef _WIN32
#include <windows.h>
#endif
#include <stddef.h>
#include <sql.h>
#include <sqlext.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef _WIN32
#define KZODB_CALL __cdecl
typedef HGLOBAL OD_HMEMO;
#else
#define KZODB_CALL
typedef void *OD_HMEMO;
#endif

#if defined(KZODB_BUILDING) && !defined(_WIN32)
#define KZODB_API __attribute__((visibility("default")))
#else
#define KZODB_API
#endif

#if defined(__cplusplus)
#define KZODB_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define KZODB_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

typedef int OD_BOOL; /* 32-bit BOOL, 1 or 0 */

/* The driver context; opaque to the host. */
typedef struct OD_CONTEXT OD_CONTEXT;

/* The memo placeholder list; opaque to the host. */
typedef struct KZMS KZMS;

/* DBMS family of the last successful connection. */
#define OD_SERVER_OTHER     0
#define OD_SERVER_ACCESS    1
#define OD_SERVER_ORACLE    2
#define OD_SERVER_SQLSERVER 3

/* Requests of OD_Transaction; any other value does nothing. */
#define OD_TRANS_BEGIN    1
#define OD_TRANS_COMMIT   2
#define OD_TRANS_ROLLBACK 3

/* Memo kinds of a placeholder. */
#define KZMS_BINARY_FILE  0
#define KZMS_BINARY_FIELD 1
#define KZMS_TEXT_FILE    2
#define KZMS_TEXT_FIELD   3

#define KZMS_MAX_ITEMS 256

#pragma pack(push, 1)

/* The host's connection description. Nothing beyond offset 407 is read. */
typedef struct OD_CONNECT_PARAMS {
    char szDataSource[101];       /* 0:   data source, also the settings section */
    char szUser[101];             /* 101: user name */
    char szPassword[101];         /* 202: password */
    char szDatabase[101];         /* 303: database; empty means none */
    unsigned short wPlainConnect; /* 404: non-zero forces SQLConnect */
    short nConnectKind;           /* 406: only 4 lets the connection string run */
} OD_CONNECT_PARAMS;

/* One memo value: its length and its bytes, read in place. */
typedef struct OD_MEMOVALUE {
    unsigned int dwLength;   /* 0: number of data bytes */
    unsigned char abData[1]; /* 4: dwLength bytes, no terminator */
} OD_MEMOVALUE;

/* The memo parameter array: nCount addresses right after the count,
   unaligned; entry i belongs to placeholder i; a null entry sends NULL. */
typedef struct OD_MEMOPARAMS {
    short nCount;                  /* 0: number of memo parameters */
    const OD_MEMOVALUE *apMemo[1]; /* 2: nCount entries */
} OD_MEMOPARAMS;

/* The "BI5" header that starts every memo block. Little-endian,
   unaligned; the header is wHeaderLen bytes (74 with an empty path) and the
   data follows it. */
typedef struct OD_MEMOHEADER {
    char achTag[3];             /* 0:  "BI5", no terminator */
    unsigned short wHeaderLen;  /* 3:  74 + bPathLen */
    unsigned char bFlag1;       /* 5:  0 or 1 */
    unsigned char bFlag2;       /* 6:  0 or 1 */
    unsigned short wType;       /* 7:  type code, 1 to 4 */
    char szText[33];            /* 9:  up to 32 characters */
    unsigned short awGroupA[3]; /* 42: kept together */
    unsigned short wGroupB;     /* 48 */
    unsigned char abGroupB[2];  /* 50 */
    unsigned int lDataLen;      /* 52: data bytes after the header */
    unsigned char bPathLen;     /* 56: length of szPath */
    unsigned char abGroupC[16]; /* 57: one 16-byte block */
    char szPath[261];           /* 73: path and its terminator */
} OD_MEMOHEADER;

#pragma pack(pop)

KZODB_STATIC_ASSERT(sizeof(OD_CONNECT_PARAMS) == 408, "OD_CONNECT_PARAMS size");
KZODB_STATIC_ASSERT(offsetof(OD_CONNECT_PARAMS, szUser) == 101, "szUser");
KZODB_STATIC_ASSERT(offsetof(OD_CONNECT_PARAMS, szPassword) == 202, "szPassword");
KZODB_STATIC_ASSERT(offsetof(OD_CONNECT_PARAMS, szDatabase) == 303, "szDatabase");
KZODB_STATIC_ASSERT(offsetof(OD_CONNECT_PARAMS, wPlainConnect) == 404, "wPlainConnect");
KZODB_STATIC_ASSERT(offsetof(OD_CONNECT_PARAMS, nConnectKind) == 406, "nConnectKind");
KZODB_STATIC_ASSERT(offsetof(OD_MEMOVALUE, abData) == 4, "abData");
KZODB_STATIC_ASSERT(offsetof(OD_MEMOPARAMS, apMemo) == 2, "apMemo");
KZODB_STATIC_ASSERT(sizeof(OD_MEMOPARAMS) == 2 + sizeof(void *), "OD_MEMOPARAMS");
KZODB_STATIC_ASSERT(sizeof(OD_MEMOHEADER) == 334, "OD_MEMOHEADER size");
KZODB_STATIC_ASSERT(offsetof(OD_MEMOHEADER, wHeaderLen) == 3, "wHeaderLen");
KZODB_STATIC_ASSERT(offsetof(OD_MEMOHEADER, wType) == 7, "wType");
KZODB_STATIC_ASSERT(offsetof(OD_MEMOHEADER, szText) == 9, "szText");
KZODB_STATIC_ASSERT(offsetof(OD_MEMOHEADER, awGroupA) == 42, "awGroupA");
KZODB_STATIC_ASSERT(offsetof(OD_MEMOHEADER, wGroupB) == 48, "wGroupB");
KZODB_STATIC_ASSERT(offsetof(OD_MEMOHEADER, lDataLen) == 52, "lDataLen");
KZODB_STATIC_ASSERT(offsetof(OD_MEMOHEADER, bPathLen) == 56, "bPathLen");
KZODB_STATIC_ASSERT(offsetof(OD_MEMOHEADER, abGroupC) == 57, "abGroupC");
KZODB_STATIC_ASSERT(offsetof(OD_MEMOHEADER, szPath) == 73, "szPath");

/* Module entry and host registration. */
KZODB_API short KZODB_CALL KZ4InitInstance(int nUnused, void *pHostInstance);
KZODB_API short KZODB_CALL KZ4ExitInstance(void);

/* Driver Manager loading. plError is written only on failure: the
   system's load error, or -1 when a mandatory entry point is missing. */
KZODB_API OD_BOOL KZODB_CALL OD_bChargeODBC(OD_CONTEXT **ppCtx, int *plError);
KZODB_API OD_BOOL KZODB_CALL OD_bDechargeODBC(OD_CONTEXT **ppCtx);
KZODB_API SQLHENV KZODB_CALL OD_GetEnv(OD_CONTEXT *pCtx);

/* Connections. szSqlState holds 6 bytes, szErrorMsg 512.
   On the connection-string path the data source name is sent as it
   stands, "{", "}", "=" and blanks included, and goes into braces (each
   "}" doubled) only when it holds ";", which no data source name can. Any
   other value goes into braces only when it holds ";", "{" or "}", or
   begins or ends with a blank; "=" needs none. SQLDriverConnect completes
   the string (SQL_DRIVER_COMPLETE, the driver's dialog owned by the active
   window) only when the calling thread has an active window; without one
   (always on POSIX) it is told not to prompt (SQL_DRIVER_NOPROMPT), so a
   connection that lacks something fails with the driver's own reason.
   When SQLDriverConnect fails, the library reads the first diagnostic
   record itself (to see whether the driver lacks the function, "IM001",
   and a plain SQLConnect should follow); otherwise it keeps that record,
   and an OD_bInfoGene that comes next, about that connection and no
   statement, gives it before the Driver Manager's remaining records. Any
   other export on a context in between drops it; the exports that take no
   context (KZ4InitInstance, KZ4ExitInstance, OD_KZMS_...) cannot reach it
   and leave it in place.
   OD_Transaction: commit and rollback switch autocommit back on only after
   SQL_SUCCESS, and the result is then that switch's code; anything else
   leaves the connection in manual commit. */
KZODB_API SQLRETURN KZODB_CALL OD_ConnecteODBC(OD_CONTEXT *pCtx,
                                               const OD_CONNECT_PARAMS *pParams,
                                               SQLHDBC *phdbc);
KZODB_API SQLRETURN KZODB_CALL OD_Disconnect(OD_CONTEXT *pCtx, SQLHDBC hdbc);
KZODB_API OD_BOOL KZODB_CALL OD_bInfoGene(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT hstmt,
                                          char *szSqlState, char *szErrorMsg);
KZODB_API SQLRETURN KZODB_CALL OD_Transaction(OD_CONTEXT *pCtx, SQLHDBC hdbc, short nType);

/* Statements. szSql of OD_ExecDirect is rewritten in place when memo
   parameters are given. The new statement is handed back through phstmt
   once it is allocated (with or without info), whatever the execution then
   gives, and is the host's to drop. Memos go to the driver as binary
   (SQL_C_BINARY), text memos too, byte for byte, on every driver; the
   SQLite driver keeps each as a BLOB, whatever the column. Each memo's
   length is announced with its data at execution, SQL_LEN_DATA_AT_EXEC(n)
   rather than SQL_DATA_AT_EXEC, which the SQLite driver needs (announced
   without a length, a memo of 6 bytes was stored empty); a missing memo,
   a length above 0x7FFFFF00 and a memo past the 256th go with
   SQL_DATA_AT_EXEC. On the
   PostgreSQL driver, which would store it cut at the zero, a text memo
   holding a zero byte is refused with SQL_ERROR before anything is sent,
   and OD_bInfoGene gives the driver's own 22021 (doc/drivers.md). A memo
   chunk the driver does not accept ends the call with the driver's code,
   and nothing more is called on the statement, so its diagnostic is the
   chunk's. A statement whose record the driver cannot make (no memory) is
   refused with SQL_ERROR before it runs, its handle handed back, and
   OD_bInfoGene gives the driver's own HY001. */
KZODB_API SQLRETURN KZODB_CALL OD_ExecDirect(OD_CONTEXT *pCtx, SQLHDBC hdbc, SQLHSTMT *phstmt,
                                             char *szSql, const OD_MEMOPARAMS *pMemoParams);
/* szSql of OD_ExecDirectLock (a table name, or a SELECT statement) may be
   of any length up to 2147483518 bytes; the statement built from it is
   never cut. A longer text is refused before anything is built or sent:
   SQL_ERROR, and OD_bInfoGene about the statement gives "HY090" and a
   message that names the limit (no memory for the statement: "HY001"). */
KZODB_API SQLRETURN KZODB_CALL OD_ExecDirectLock(OD_CONTEXT *pCtx, SQLHDBC hdbc,
                                                 SQLHSTMT *phstmt, const char *szSql,
                                                 short bLockTable);

/* Results. */
KZODB_API SQLRETURN KZODB_CALL OD_NumResultCols(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                SQLSMALLINT *pccol);
KZODB_API SQLRETURN KZODB_CALL OD_DescribeCol(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                              SQLUSMALLINT icol, char *szColName,
                                              SQLSMALLINT cbColNameMax, SQLSMALLINT *pfSqlType);
/* The display size; one beyond 32 bits saturates at 2147483647 (and at
   -2147483648 below). */
KZODB_API SQLRETURN KZODB_CALL OD_ColAttributes(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                SQLUSMALLINT icol, int *pfDesc);
KZODB_API SQLRETURN KZODB_CALL OD_Fetch(OD_CONTEXT *pCtx, SQLHSTMT hstmt, short *pbError);
KZODB_API SQLRETURN KZODB_CALL OD_LibRequete(OD_CONTEXT *pCtx, SQLHSTMT hstmt);
/* A date or timestamp the read delivers is compacted (unless the data
   source keeps the old date format); after any other answer (a value
   already read, a failure) the buffer is not rewritten. */
KZODB_API SQLRETURN KZODB_CALL OD_GetData(OD_CONTEXT *pCtx, SQLHSTMT hstmt, SQLUSMALLINT icol,
                                          char *szValue, SQLSMALLINT cbValueMax);
/* szLine holds at least 32767 bytes. */
KZODB_API SQLRETURN KZODB_CALL OD_ValLineComplete(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                                  const char *szSeparator, char *szLine,
                                                  short *pbError, short nCols);
KZODB_API SQLRETURN KZODB_CALL OD_GetLongData(OD_CONTEXT *pCtx, SQLHSTMT hstmt,
                                              SQLUSMALLINT icol, OD_HMEMO *phMemo);

/* Memo placeholders. */
KZODB_API KZMS *KZODB_CALL OD_KZMS_Alloc(void);
KZODB_API void KZODB_CALL OD_KZMS_Free(KZMS *pList);
KZODB_API int KZODB_CALL OD_KZMS_Scan(KZMS *pList, const char *szSql);
KZODB_API int KZODB_CALL OD_KZMS_GetMemoInfo(KZMS *pList, int nIndex, char *pszBuf, int cbBuf,
                                             int *pnKind);
KZODB_API int KZODB_CALL OD_KZMS_ReplaceMemo(KZMS *pList, char *szSql, int nIndex,
                                             const char *szReplace, int cbSqlMax);

/* Catalog lists. Each list is handed out with the rows read so far, and the
   context's last code tells how it ended, so that OD_bInfoGene can tell a
   failure from an empty list: OD_pszListeBase leaves SQL_NO_DATA_FOUND
   after the last data source; OD_pszListeTable and OD_GetColonnes (which
   also returns it) the code of dropping their statement; OD_pszTypeBase
   SQL_SUCCESS, or the first SQLGetData that failed. A call or fetch that
   ends a list early leaves its own code instead, and a list that could
   not grow SQL_ERROR (OD_pszTypeBase also when it has no block at all and
   gives the constant empty text). The first diagnostic record of a failure
   on a list's own statement (for OD_pszTypeBase, of the first SQLGetData
   that failed, when that is the list's code) is read before the statement
   is dropped and kept, as that of a failed connection string: the
   OD_bInfoGene that comes next, about that connection and no statement,
   gives it; an export on a context in between drops it, and the
   context-free exports leave it in place. A list emptied, cut short or not
   made for want of memory (a null list included, whose last code is then
   SQL_ERROR as well) keeps a record of the driver's own in the same way:
   "HY001" and "[kz553odb] No memory for the table list" (data source,
   column, type list); the data source list's is about no connection.
   Type numbers in the column and type lists
   are the ODBC 2.x SQL type plus 8; wide character types and ODBC 3 dates
   count as their ODBC 2.x twins (SQL_WVARCHAR as SQL_VARCHAR, 20;
   SQL_TYPE_TIMESTAMP as SQL_TIMESTAMP, 19). In the detailed column rows a
   NULL radix, precision or scale is an empty field. */
KZODB_API char *KZODB_CALL OD_pszListeBase(OD_CONTEXT *pCtx, const char *szSeparator);
KZODB_API char *KZODB_CALL OD_pszListeTable(OD_CONTEXT *pCtx, SQLHDBC hdbc, short bLongForm,
                                            short bTablesViews);
KZODB_API SQLRETURN KZODB_CALL OD_GetColonnes(OD_CONTEXT *pCtx, SQLHDBC hdbc, char *szTable,
                                              short bFormatted, char **ppszList,
                                              short bDetailed);
KZODB_API char *KZODB_CALL OD_pszTypeBase(OD_CONTEXT *pCtx, SQLHDBC hdbc);

#ifdef __cplusplus
}
#endif

#endif /* KZ553ODB_H */
