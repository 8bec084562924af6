/*
** driverlib.h: the driver library as kzodb sees it, the way the host does.
**
** kzodb never links the driver. It loads libkz553odb.so by path at run time,
** looks each export up by name into one table of function pointers, and
** releases every block the driver hands out with the calls of libkzgmem,
** which it links itself (the driver links the same libkzgmem.so.1, so both
** see one block table).
**
** A Session is one loaded driver with one driver context and at most one
** connection; its destructor disconnects, unloads the Driver Manager,
** calls KZ4ExitInstance and closes the library, in that order.
*/
#ifndef KZODB_TOOL_DRIVERLIB_H
#define KZODB_TOOL_DRIVERLIB_H

#include <stdexcept>
#include <string>
#include <vector>

#include "exports/od_exports.h"
#include "kz553odb.h"
#include "kzgmem.h"

namespace kzodb {

/* Every export, with its type; one table entry each (od_exports.h). */
struct Exports {
#define KZODB_EXPORT_SLOT(type, name, params, args) type(KZODB_CALL *name) params = nullptr;
    KZODB_EXPORTS(KZODB_EXPORT_SLOT)
#undef KZODB_EXPORT_SLOT
};

/* What kzodb calls beside the exports: four calls of the Driver Manager
   the library has loaded (found by its name among the loaded modules, once
   the library hands out its environment): SQLCancel for Ctrl-C,
   SQLRowCount for the rows a statement changed, SQLGetInfo for the DBMS
   name, and SQLError for the records of a warning (OD_bInfoGene gives
   "00000" after any success, with info or not). A missing one stays
   null. */
struct Extras {
    SQLRETURN(SQL_API *SQLCancel)(SQLHSTMT) = nullptr;
    SQLRETURN(SQL_API *SQLRowCount)(SQLHSTMT, SQLLEN *) = nullptr;
    SQLRETURN(SQL_API *SQLGetInfo)
    (SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT *) = nullptr;
    SQLRETURN(SQL_API *SQLError)
    (SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR *, SQLINTEGER *, SQLCHAR *, SQLSMALLINT,
     SQLSMALLINT *) = nullptr;
};

/* A failure kzodb reports and ends on (exit status 1), with the SQLSTATEs
   of the driver's diagnostics when it had any. */
struct Failure : std::runtime_error {
    explicit Failure(const std::string &what, std::vector<std::string> states_ = {})
        : std::runtime_error(what), states(std::move(states_))
    {
    }
    std::vector<std::string> states;
};

/* True when one of the states says the connection is gone: 08S01 (link
   failure), 08003 (no connection), 08007, or PostgreSQL's 57P01 to 57P03
   (the server shut down or restarted the session). */
bool ConnectionLost(const Failure &f);

/* One diagnostic record of OD_bInfoGene. */
struct Diagnostic {
    std::string state;
    std::string message;
};

/* What CONN says: -d DSN [-u USER] [--database NAME] [--plain]. */
struct ConnectOptions {
    std::string dsn;
    std::string user;
    std::string database;
    bool bPlain = false;
};

/* The library kzodb loads when --library is not given: the one installed
   beside it (../lib/libkz553odb.so from the executable, with the install's
   own library folder), else the one beside the executable (the build
   tree), else the loader's search path. */
std::string DefaultLibraryPath();

/* The path of the running kzodb, empty when it cannot be told. */
std::string ExecutablePath();

/* The password: KZODB_PASSWORD when it is set, else a prompt without echo
   on the terminal when a user is named and standard input is a terminal,
   else empty. */
std::string ReadPassword(const std::string &user, const std::string &dsn);

/* Replaces every occurrence of the password in a text kzodb prints. */
std::string Redact(std::string text);
void SetSecret(const std::string &secret);

class Session {
public:
    /* Loads the library and registers; with bDriverManager, also loads the
       Driver Manager into a new context (the placeholder exports need
       none). */
    explicit Session(const std::string &libraryPath, bool bDriverManager = true);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const Exports &x() const { return m_x; }
    const Extras &more() const { return m_more; }
    OD_CONTEXT *ctx() const { return m_pCtx; }
    SQLHDBC dbc() const { return m_hdbc; }
    const std::string &libraryPath() const { return m_path; }
    /* The settings and password of the last Connect. */
    const ConnectOptions &options() const { return m_opts; }
    const std::string &password() const { return m_password; }

    /* OD_ConnecteODBC; throws Failure with the diagnostics on failure. The
       password is wiped from the record once the call is over. */
    void Connect(const ConnectOptions &opts, const std::string &password);

    /* OD_Disconnect (whatever it answers on a lost connection) and the
       connection again with the settings of Connect. */
    void Reconnect();

    /* The diagnostic records OD_bInfoGene hands out for the last recorded
       code, up to the first "00000" (at most 16). */
    std::vector<Diagnostic> Diagnostics(SQLHSTMT hstmt = SQL_NULL_HSTMT);

    /* The Driver Manager's records of a call that answered
       SQL_SUCCESS_WITH_INFO (SQLError, each record taken once). */
    std::vector<Diagnostic> InfoRecords(SQLHSTMT hstmt);

    /* Throws Failure naming what failed, its code and the diagnostics. */
    [[noreturn]] void Fail(const std::string &what, SQLRETURN rc,
                           SQLHSTMT hstmt = SQL_NULL_HSTMT);

    /* Releases a text list the way the host does: find the block from its
       data pointer, unlock it, free it. The constant empty text of
       OD_pszTypeBase is no block and is left alone. */
    void ReleaseList(char *pszList);

    /* Copies a memo block's data (after its header) into *pData and frees
       the block; false when the handle is null (a NULL value). */
    bool TakeMemo(OD_HMEMO hMemo, std::string *pData);

    /* SQLCancel on a statement; callable from another thread while the
       statement runs. False when the Driver Manager has no SQLCancel. */
    bool Cancel(SQLHSTMT hstmt) const;

    /* The rows an INSERT, UPDATE or DELETE changed; -1 when unknown. */
    long RowCount(SQLHSTMT hstmt) const;

    /* SQL_DBMS_NAME of the connection, empty when unknown (asked once). */
    std::string DbmsName() const;

    /* True where text values may exceed their declared size (SQLite). */
    bool SizesUnbound() const;

private:
    void FindDriverManager();

    void *m_hLib = nullptr;
    void *m_hDm = nullptr;
    Extras m_more;
    ConnectOptions m_opts;
    std::string m_password;
    mutable std::string m_dbms;
    mutable bool m_bDbmsAsked = false;
    std::string m_path;
    Exports m_x{};
    OD_CONTEXT *m_pCtx = nullptr;
    SQLHDBC m_hdbc = SQL_NULL_HDBC;
    bool m_bInit = false;
};

/* Text lists put "\r\n" between rows; kzodb prints "\n". */
std::string ListToLines(const char *pszList);

/* True when standard output (or error) is a terminal. */
bool StdoutIsTerminal();
bool StderrIsTerminal();

} // namespace kzodb

#endif /* KZODB_TOOL_DRIVERLIB_H */
