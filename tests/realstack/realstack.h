/*
** realstack.h: a real ODBC stack for the tests that go through unixODBC.
**
** Every test program that links kzodb_realstack gets, before main runs, a
** fresh temporary folder holding odbcinst.ini (the SQLite3 ODBC driver, and
** the PostgreSQL ANSI driver when KZODB_PG_* are set, the MariaDB driver
** when KZODB_MARIADB_* are set) and odbc.ini (the data sources "kzsqlite"
** and "kz=sqlite", each over a database file of its own in the same folder,
** "kzpg" and "kzmaria", each also
** listed in an "[ODBC Data Sources]" section, the only place iODBC looks
** for the names of data sources).
** ODBCSYSINI, ODBCINI and SYSODBCINSTINI (the name iODBC reads) point at it
** before anything loads the Driver Manager, which reads those variables
** once per load; KZODB_WINDIR points at it too, so the driver's settings
** files are looked for there. The folder is removed at exit unless
** KZODB_KEEP_STACK=1.
**
** RealStackTest starts each test with no SQLite database files and no
** settings file; RealStackPgTest also requires the PostgreSQL server (see
** RequirePostgres), RealStackMariaDbTest the MariaDB server.
*/
#ifndef KZODB_REALSTACK_H
#define KZODB_REALSTACK_H

#include <string>

#include <gtest/gtest.h>

#include "kz553odb.h"

namespace realstack {

/* The data source names written into odbc.ini. */
inline constexpr const char *kSqliteDsn = "kzsqlite";
/* An SQLite data source whose name holds "=", which a connection string
   must carry as it stands. */
inline constexpr const char *kSqliteEqDsn = "kz=sqlite";
inline constexpr const char *kPgDsn = "kzpg";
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

/* The folder; also the Windows directory of the driver. */
const std::string &Dir();

/* The database file behind kSqliteDsn, and the one behind kSqliteEqDsn. */
std::string SqliteDatabasePath();
std::string SqliteEqDatabasePath();

/* True when every KZODB_PG_* variable was set (the password may be
   empty); the kPgDsn data source exists only then. */
bool HavePostgres();
const PgCredentials &Postgres();

/* Returns at once when PostgreSQL is configured. Otherwise it fails the
   current test when KZODB_REQUIRE_PG=1 and skips it with GTEST_SKIP()
   when not. Use it in SetUp or at the top of a test body, and return when
   the test was skipped or failed: see REALSTACK_REQUIRE_PG. */
void RequirePostgres();

#define REALSTACK_REQUIRE_PG()                                              \
    do {                                                                    \
        ::realstack::RequirePostgres();                                     \
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) \
            return;                                                         \
    } while (0)

/* The same for the MariaDB server of KZODB_MARIADB_HOST, _PORT, _USER,
   _PASSWORD and _DB (the data source kMariaDbDsn), with
   KZODB_REQUIRE_MARIADB=1 making a missing server a failure. */
bool HaveMariaDb();
const ServerCredentials &MariaDb();
void RequireMariaDb();

#define REALSTACK_REQUIRE_MARIADB()                                         \
    do {                                                                    \
        ::realstack::RequireMariaDb();                                      \
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) \
            return;                                                         \
    } while (0)

/* Writes a settings file (for example "KZODBINS.INI") into the Windows
   directory, replacing any earlier one; RemoveSettingsFile deletes it. */
void WriteSettingsFile(const std::string &name, const std::string &content);
void RemoveSettingsFile(const std::string &name);

/* Runs SQL with the database's own command-line client, beside the driver,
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

/* A connection description as the host fills it. */
OD_CONNECT_PARAMS ConnectParams(const std::string &dataSource,
                                const std::string &user,
                                const std::string &password,
                                const std::string &database = "",
                                unsigned short wPlainConnect = 0,
                                short nConnectKind = 4);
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

} // namespace realstack

#endif /* KZODB_REALSTACK_H */
