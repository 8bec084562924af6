/*
** realstack.h: a real ODBC stack for the tests that go through unixODBC.
**
** Every test program that links kz553odb_realstack gets, before main runs, a
** fresh temporary folder holding odbcinst.ini (the SQLite3 ODBC driver, and
** the PostgreSQL ANSI driver when KZODB_PG_* are set, the MariaDB driver
** when KZODB_MARIADB_* are set) and odbc.ini (the data sources "kzsqlite"
** and "kz=sqlite", each over a database file of its own in the same folder,
** "kzpg" (the PostgreSQL ANSI driver), "kzpgw" (its Unicode driver, on the
** same server) and "kzmaria", each also
** listed in an "[ODBC Data Sources]" section, the only place iODBC looks
** for the names of data sources).
** ODBCSYSINI, ODBCINI and SYSODBCINSTINI (the name iODBC reads) point at it
** before anything loads the Driver Manager, which reads those variables
** once per load; KZODB_WINDIR points at it too, so the library's settings
** files are looked for there. The folder is removed at exit unless
** KZODB_KEEP_STACK=1.
**
** RealStackTest starts each test with no SQLite database files and no
** settings file; RealStackPgTest also requires the PostgreSQL server (see
** RequirePostgres), RealStackMariaDbTest the MariaDB server, and
** RealStackParamTest the server its parameter names. LoadedContextTest
** adds to any of them a Session: a context of the system's Driver Manager
** and the connections made through it, released after each test.
*/
#ifndef KZODB_REALSTACK_H
#define KZODB_REALSTACK_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/connect_params.h"
#include "kz553odb.h"

namespace kztest {

/* The data source names written into odbc.ini. */
inline constexpr const char *kSqliteDsn = "kzsqlite";
/* An SQLite data source whose name holds "=", which a connection string
   must carry as it stands. */
inline constexpr const char *kSqliteEqDsn = "kz=sqlite";
/* Data sources whose names hold a brace, which a connection string must
   carry as it stands too: an SQLite one over a database file of its own,
   and a PostgreSQL one (when the server is there) beside kPgDsn. */
inline constexpr const char *kSqliteBraceDsn = "kz{sq";
inline constexpr const char *kPgBraceDsn = "kz}pg";
inline constexpr const char *kPgDsn = "kzpg";
/* The same PostgreSQL database through the Unicode driver (psqlodbcw). */
inline constexpr const char *kPgUnicodeDsn = "kzpgw";
inline constexpr const char *kMariaDbDsn = "kzmaria";

/* A database server of the KZODB_PG_* or KZODB_MARIADB_* variables. */
struct ServerCredentials {
    std::string host;
    std::string port;
    std::string user;
    std::string password;
    std::string database;
};
using PgCredentials = ServerCredentials;

/* Makes the folder and the ODBC files once per process; later calls only
   report. Returns false, with the reason in *pWhy, when it failed. */
bool EnsureStack(std::string *pWhy = nullptr);

/* The folder; also the Windows directory of the library. */
const std::string &Dir();

/* The database files behind kSqliteDsn, kSqliteEqDsn and
   kSqliteBraceDsn. */
std::string SqliteDatabasePath();
std::string SqliteEqDatabasePath();
std::string SqliteBraceDatabasePath();

/* True when every KZODB_PG_* variable was set (the password may be
   empty); the kPgDsn data source exists only then. */
bool HavePostgres();
const PgCredentials &Postgres();

/* Returns at once when PostgreSQL is configured. Otherwise it fails the
   current test when KZODB_REQUIRE_PG=1 and skips it with GTEST_SKIP()
   when not. Use it in SetUp or at the top of a test body, and return when
   the test was skipped or failed: see REALSTACK_REQUIRE. */
void RequirePostgres();

/* The same for the MariaDB server of KZODB_MARIADB_HOST, _PORT, _USER,
   _PASSWORD and _DB (the data source kMariaDbDsn), with
   KZODB_REQUIRE_MARIADB=1 making a missing server a failure. */
bool HaveMariaDb();
const ServerCredentials &MariaDb();
void RequireMariaDb();

/* The three kinds of database of the stack, for the suites that run once
   per kind; PostgresUnicode is the PostgreSQL server through the Unicode
   driver, which everything but the data source treats as Postgres. */
enum class Server { Sqlite, Postgres, MariaDb, PostgresUnicode };

/* RequirePostgres or RequireMariaDb for those servers; SQLite is always
   there. */
void RequireServer(Server server);

/* RequireServer, returning from the calling function when the test was
   skipped or failed. */
#define REALSTACK_REQUIRE(server) \
    do { \
        ::kztest::RequireServer(server); \
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) \
            return; \
    } while (0)

/* kSqliteDsn, kPgDsn, kPgUnicodeDsn or kMariaDbDsn, and the connection
   description of SqliteConnectParams, PgConnectParams (with the Unicode
   data source for PostgresUnicode) or MariaDbConnectParams. */
const char *DsnOf(Server server);
OD_CONNECT_PARAMS ConnectParamsOf(Server server);

/* A server's variable (KZODB_GALERA_PORT1, say): from the environment,
   else from the env files the server fixtures write (cmake/KzodbTesting.cmake).
   *pSet tells whether it was found. */
std::string ServerVariable(const std::string &name, bool *pSet);

/* Appends the data source [name] to odbc.ini, its driver the library
   driverFile (looked for as the stack's drivers are), followed by the
   lines of body ("Key = value\n" each). For a program's data sources of
   its own: call it before the Driver Manager is first loaded (from a
   static initializer of the test file). False, with the reason in *pWhy,
   when the driver is missing or the file cannot be written. */
bool AddDataSource(const std::string &name, const char *driverFile, const std::string &body,
                   std::string *pWhy = nullptr);

/* A name of this process (prefix and pid), so that parallel runs on one
   server do not meet. */
std::string Unique(const char *prefix);

/* Writes a settings file (for example "KZODBINS.INI") into the Windows
   directory, replacing any earlier one; RemoveSettingsFile deletes it. */
void WriteSettingsFile(const std::string &name, const std::string &content);
void RemoveSettingsFile(const std::string &name);

/* Runs SQL with the database's own command-line client, beside the library,
   to prepare or inspect data. Returns true when the client succeeded; its
   output (rows as text, "|" between fields for SQLite, tab for psql) goes
   to *pOutput when given. */
bool SqliteExec(const std::string &sql, std::string *pOutput = nullptr);
/* The same on another database file. */
bool SqliteExecIn(const std::string &path, const std::string &sql,
                  std::string *pOutput = nullptr);
bool PgExec(const std::string &sql, std::string *pOutput = nullptr);
/* Through the mariadb client: tab between fields, no heading. */
bool MariaDbExec(const std::string &sql, std::string *pOutput = nullptr);
/* SqliteExec, PgExec or MariaDbExec, by kind. */
bool ClientExec(Server server, const std::string &sql, std::string *pOutput = nullptr);

/* kSqliteDsn with no user; kPgDsn with the server's credentials. */
OD_CONNECT_PARAMS SqliteConnectParams();
OD_CONNECT_PARAMS PgConnectParams();
OD_CONNECT_PARAMS MariaDbConnectParams();

class RealStackTest : public ::testing::Test {
protected:
    void SetUp() override;
};

class RealStackPgTest : public RealStackTest {
protected:
    void SetUp() override;
};

class RealStackMariaDbTest : public RealStackTest {
protected:
    void SetUp() override;
};

/* Requires the server of the parameter's field "server" before each
   test. */
template <class Param>
class RealStackParamTest : public RealStackTest, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override
    {
        RealStackTest::SetUp();
        if (HasFatalFailure())
            return;
        RequireServer(this->GetParam().server);
    }
};

/* A diagnostic record as OD_bInfoGene hands it out. */
struct Diagnostic {
    std::string state;
    std::string message;
};

/* A state that says the connection is gone: 08..., PostgreSQL's 57P01
   "terminating connection due to administrator command", or a driver's
   general error with its text (HY000, which the Driver Manager gives an
   ODBC 2.x application as S1000; the MariaDB driver's "Write error: Broken
   pipe" comes so). */
bool IsConnectionState(const Diagnostic &d);

/* A diagnostic on one line, for a printed table. */
std::string OneLine(const Diagnostic &d);

/* Declares the data source pszDsn over the test PostgreSQL server, whose
   results come through a cursor two rows at a time (UseDeclareFetch = 1,
   Fetch = 2). False without a PostgreSQL server. */
bool AddPostgresCursorSource(const char *pszDsn);

/* A context of the system's Driver Manager and the connections made
   through it. Release (and the destructor) ends every connection still
   open, then unloads the Driver Manager. The helpers go through the
   library's exports only, and drop every statement they make unless the
   caller is handed it. */
class Session {
public:
    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { Release(); }

    /* OD_bChargeODBC; a failure is reported to the current test. */
    bool Load();
    /* Loads when needed, then connects; a failure is reported with the
       connection's diagnostic. */
    bool Open(const OD_CONNECT_PARAMS &params);
    /* OD_ConnecteODBC. Any handle handed out is kept, for Release, and
       becomes dbc(); *phdbc receives it too when given. */
    SQLRETURN Connect(const OD_CONNECT_PARAMS &params, SQLHDBC *phdbc = nullptr);
    /* Ends a connection ahead of Release. */
    SQLRETURN Disconnect(SQLHDBC hdbc);
    /* True when nothing was loaded or OD_bDechargeODBC succeeded. */
    bool Release();

    OD_CONTEXT *ctx() const { return m_pCtx; }
    SQLHDBC dbc() const { return m_hdbc; }
    /* The connections still kept, oldest first. */
    const std::vector<SQLHDBC> &connections() const { return m_aHdbc; }

    /* Runs SQL and drops its statement (which must succeed); returns the
       execution code. *pRewritten receives the text as OD_ExecDirect left
       it, memo placeholders replaced. */
    SQLRETURN Exec(SQLHDBC hdbc, const std::string &sql, const OD_MEMOPARAMS *pMemo = nullptr,
                   std::string *pRewritten = nullptr);
    /* Runs a query whose statement the caller drops with OD_LibRequete; an
       execution that does not succeed is reported with its diagnostic. */
    SQLRETURN Query(SQLHDBC hdbc, const std::string &sql, SQLHSTMT *phstmt);
    /* OD_Fetch must give expected, with no error flag. Use it under
       ASSERT_NO_FATAL_FAILURE. */
    void Fetch(SQLHSTMT hstmt, SQLRETURN expected = SQL_SUCCESS);
    /* The first column of the first row as text; a marker text when there
       is no row or the statement failed. */
    std::string FirstValue(SQLHDBC hdbc, const std::string &sql);
    /* The next record OD_bInfoGene gives, which must answer 1. */
    Diagnostic InfoGene(SQLHDBC hdbc, SQLHSTMT hstmt = SQL_NULL_HSTMT);

private:
    OD_CONTEXT *m_pCtx = nullptr;
    SQLHDBC m_hdbc = SQL_NULL_HDBC;
    std::vector<SQLHDBC> m_aHdbc;
};

/* Base (RealStackTest, RealStackPgTest, RealStackMariaDbTest or a
   RealStackParamTest) with the Driver Manager loaded before each test and
   released after it. A suite makes its tables and connections in
   SetUpSession, which runs only once the Driver Manager is loaded and the
   server is there. */
template <class Base>
class LoadedContextTest : public Base, public Session {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (this->HasFatalFailure() || this->IsSkipped())
            return;
        ASSERT_TRUE(Load());
        SetUpSession();
    }
    virtual void SetUpSession() {}
    void TearDown() override { Release(); }
};

} // namespace kztest

#endif /* KZODB_REALSTACK_H */
