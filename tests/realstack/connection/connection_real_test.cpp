/*
** connection_real_test.cpp: connections, diagnostics and transactions
** through the system's Driver Manager, with the SQLite3 driver and, when a
** server is configured, PostgreSQL. What only a real driver can show lives
** here: completion of the connection string, the server's own diagnostics,
** the quoting of values as the Driver Manager and driver read it, and
** transactions that another connection can observe.
*/
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connection/connection.h"
#include "realstack/transaction_real.h"
#include "driver/od_context.h"
#include "realstack/realstack.h"

namespace {

using kztest::ConnectParams;

/* A context of the system's Driver Manager; every connection made through
   Connect is ended before the context is released. */
using ConnectionRealTest = kztest::LoadedContextTest<kztest::RealStackTest>;

class ConnectionRealPgTest : public kztest::LoadedContextTest<kztest::RealStackPgTest> {
protected:
    static OD_CONNECT_PARAMS Pg(const std::string &user, const std::string &password,
                                const std::string &database = "", unsigned short wPlain = 0)
    {
        return ConnectParams(kztest::kPgDsn, user, password, database, wPlain, 4);
    }
};

/* True when the context's Driver Manager is iODBC (the iodbc_ runs of
   this suite): the library its SQLDriverConnect comes from. (Under the
   sanitizers libiodbc is mapped in every run.) */
bool IodbcInUse(const OD_CONTEXT *pCtx)
{
    Dl_info info = {};
    const void *pfn = reinterpret_cast<const void *>(pCtx->pfnSQLDriverConnect);
    return dladdr(pfn, &info) != 0 && info.dli_fname != nullptr &&
           strstr(info.dli_fname, "libiodbc") != nullptr;
}

struct PathCase {
    const char *name;
    unsigned short wPlainConnect;
    short nConnectKind;
};

const PathCase kPaths[] = {
    {"connection string", 0, 4},
    {"plain connect", 1, 4},
};

TEST_F(ConnectionRealTest, SqliteConnectsOnBothPathsWithOneEnvironment)
{
    SQLHENV hEnv = SQL_NULL_HENV;
    for (const PathCase &path : kPaths) {
        SCOPED_TRACE(path.name);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        OD_CONNECT_PARAMS params = ConnectParams(kztest::kSqliteDsn, "", "", "",
                                                 path.wPlainConnect, path.nConnectKind);
        ASSERT_EQ(Connect(params, &hdbc), SQL_SUCCESS);
        ASSERT_NE(hdbc, nullptr);
        EXPECT_EQ(FirstValue(hdbc, "SELECT 6*7"), "42");
        EXPECT_NE(strstr(ctx()->szDriverName, "sqlite3odbc"), nullptr) << ctx()->szDriverName;
        EXPECT_EQ(int(ctx()->nServerKind), OD_SERVER_OTHER);

        /* The first connection allocated the environment; the second one
           reuses it. */
        ASSERT_NE(OD_GetEnv(ctx()), nullptr);
        if (hEnv == SQL_NULL_HENV)
            hEnv = OD_GetEnv(ctx());
        EXPECT_EQ(OD_GetEnv(ctx()), hEnv);
    }
    /* Both connections are open at once on that one environment. */
    ASSERT_EQ(connections().size(), 2u);
    EXPECT_NE(connections()[0], connections()[1]);
    EXPECT_EQ(FirstValue(connections()[0], "SELECT 1"), "1");
}

TEST_F(ConnectionRealTest, DisconnectFreesHandleOfConnectedAndFailedConnections)
{
    SQLHDBC hdbc = SQL_NULL_HDBC;
    ASSERT_EQ(Connect(kztest::SqliteConnectParams(), &hdbc), SQL_SUCCESS);
    EXPECT_EQ(Disconnect(hdbc), SQL_SUCCESS);
    EXPECT_EQ(int(ctx()->nLastRet), SQL_SUCCESS);

    /* No such data source: the handle is still handed out, SQLDisconnect
       fails on it and SQLFreeConnect frees it. */
    OD_CONNECT_PARAMS params = ConnectParams("kznosuchdsn", "", "", "", 1, 4);
    SQLHDBC hFailed = SQL_NULL_HDBC;
    EXPECT_EQ(Connect(params, &hFailed), SQL_ERROR);
    ASSERT_NE(hFailed, nullptr);
    EXPECT_EQ(Disconnect(hFailed), SQL_SUCCESS);
    EXPECT_EQ(int(ctx()->nLastRet), SQL_SUCCESS);
}

/* A data source that odbc.ini does not hold: the Driver Manager's
   diagnostic reaches the host on both paths. On the connection-string path
   the "IM001" check has read it already; OD_bInfoGene gives it all the
   same, then the records after it. */
TEST_F(ConnectionRealTest, UnknownDataSourceReportsTheDriverManagerStateOnBothPaths)
{
    for (const PathCase &path : kPaths) {
        SCOPED_TRACE(path.name);
        OD_CONNECT_PARAMS params = ConnectParams("kznosuchdsn", "", "", "", path.wPlainConnect,
                                                 path.nConnectKind);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(Connect(params, &hdbc), SQL_ERROR);
        kztest::Diagnostic first = InfoGene(hdbc);
        EXPECT_EQ(first.state, "IM002");
        EXPECT_NE(first.message.find("not found"), std::string::npos) << first.message;
        std::vector<std::string> rest;
        for (kztest::Diagnostic d = InfoGene(hdbc); d.state != "00000" && rest.size() < 20;
             d = InfoGene(hdbc))
            rest.push_back(d.state);
        EXPECT_LT(rest.size(), 20u);
        /* The first record is not read twice. */
        for (const std::string &state : rest)
            EXPECT_NE(state, "IM002");
        Disconnect(hdbc);
    }
}

/* "kz=sqlite" and "kz{sq" go into the connection string as they stand:
   the driver finds that data source and its own database file, not an
   empty database in memory of a data source named "{kz{sq}", which it
   opened with SQL_SUCCESS. The row was put there by SQLite's own client,
   and what the host writes is read back with it. iODBC reads a "{"
   anywhere in a connection string's value as opening braces that run to
   the next "}", so "DSN=kz{sq;UID=;PWD=" names no data source there, in
   braces or not: its connection-string path answers IM002, its plain
   path reaches the data source. */
TEST_F(ConnectionRealTest, DataSourceNamedWithEqualsOrBraceReachesItsOwnDatabase)
{
    const struct {
        const char *dsn;
        std::string file;
    } sources[] = {{kztest::kSqliteEqDsn, kztest::SqliteEqDatabasePath()},
                   {kztest::kSqliteBraceDsn, kztest::SqliteBraceDatabasePath()}};
    for (const auto &source : sources) {
        SCOPED_TRACE(source.dsn);
        ASSERT_TRUE(
            kztest::SqliteExecIn(source.file, std::string("CREATE TABLE kz_seed (v TEXT);"
                                                          "INSERT INTO kz_seed VALUES ('") +
                                                  source.dsn + "');"));
        for (const PathCase &path : kPaths) {
            SCOPED_TRACE(path.name);
            OD_CONNECT_PARAMS params = ConnectParams(source.dsn, "", "", "", path.wPlainConnect,
                                                     path.nConnectKind);
            SQLHDBC hdbc = SQL_NULL_HDBC;
            if (IodbcInUse(ctx()) && strchr(source.dsn, '{') != nullptr &&
                path.wPlainConnect == 0) {
                EXPECT_EQ(Connect(params, &hdbc), SQL_ERROR);
                EXPECT_EQ(InfoGene(hdbc).state, "IM002");
                Disconnect(hdbc);
                continue;
            }
            ASSERT_EQ(Connect(params, &hdbc), SQL_SUCCESS);
            EXPECT_EQ(FirstValue(hdbc, "SELECT v FROM kz_seed"), source.dsn);

            /* What the host writes lands in that file. */
            const std::string table = std::string("kz_made_") +
                                      (path.wPlainConnect ? "plain" : "string");
            EXPECT_EQ(Exec(hdbc, "CREATE TABLE " + table + " (v TEXT)"), SQL_SUCCESS);
            EXPECT_EQ(Exec(hdbc, "INSERT INTO " + table + " VALUES ('" + path.name + "')"),
                      SQL_SUCCESS);
            EXPECT_EQ(Disconnect(hdbc), SQL_SUCCESS);
            std::string output;
            ASSERT_TRUE(
                kztest::SqliteExecIn(source.file, "SELECT v FROM " + table + ";", &output));
            EXPECT_EQ(output, std::string(path.name) + "\n");
        }
    }
    /* The other SQLite data source's file was never touched. */
    EXPECT_NE(access(kztest::SqliteDatabasePath().c_str(), F_OK), 0);
}

/* The old date format switch of "KZODBINS.INI", read on a real connection
   from the section of the data source. */
TEST_F(ConnectionRealTest, OldDateFormatFollowsTheSettingsFile)
{
    struct Case {
        const char *name;
        const char *content; /* null: no settings file */
        int bOldDateFormat;
    };
    const Case cases[] = {
        {"missing file", nullptr, 0},
        {"other section only", "[elsewhere]\nOLDDATEFORMAT=Y\n", 0},
        {"key missing", "[kzsqlite]\nOTHER=Y\n", 0},
        {"N", "[kzsqlite]\nOLDDATEFORMAT=N\n", 0},
        {"No", "[kzsqlite]\nOLDDATEFORMAT=No\n", 0},
        {"Non, longer than the buffer", "[kzsqlite]\nOLDDATEFORMAT=Non merci\n", 0},
        {"lower-case n", "[kzsqlite]\nOLDDATEFORMAT=n\n", 1},
        {"Y", "[kzsqlite]\nOLDDATEFORMAT=Y\n", 1},
        {"1", "[kzsqlite]\nOLDDATEFORMAT=1\n", 1},
        {"empty value", "[kzsqlite]\nOLDDATEFORMAT=\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.content != nullptr)
            kztest::WriteSettingsFile("KZODBINS.INI", c.content);
        else
            kztest::RemoveSettingsFile("KZODBINS.INI");

        /* Start from the opposite value, so that a connection that does not
           write the field fails the case. */
        ctx()->bOldDateFormat = !c.bOldDateFormat;
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(Connect(kztest::SqliteConnectParams(), &hdbc), SQL_SUCCESS);
        EXPECT_EQ(int(ctx()->bOldDateFormat), c.bOldDateFormat);
        EXPECT_EQ(OD_ReadOldDateFormat(kztest::kSqliteDsn), c.bOldDateFormat);
        Disconnect(hdbc);
    }
}

TEST_F(ConnectionRealPgTest, RightPasswordConnectsOnBothPaths)
{
    const kztest::PgCredentials &pg = kztest::Postgres();
    for (const PathCase &path : kPaths) {
        SCOPED_TRACE(path.name);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(Connect(Pg(pg.user, pg.password, "", path.wPlainConnect), &hdbc),
                  SQL_SUCCESS);
        EXPECT_EQ(FirstValue(hdbc, "SELECT current_user"), pg.user);
        EXPECT_EQ(int(ctx()->nServerKind), OD_SERVER_OTHER);
        EXPECT_NE(ctx()->szDriverName[0], '\0');
        EXPECT_EQ(InfoGene(hdbc).state, "00000");
    }
}

/* "kz}pg" goes into the connection string as it stands: in braces the
   driver failed where a plain connect with the same name worked. The row
   was put there with psql. */
TEST_F(ConnectionRealPgTest, DataSourceNamedWithBraceReachesItsServer)
{
    const kztest::PgCredentials &pg = kztest::Postgres();
    const std::string table = kztest::Unique("kz_brace_");
    ASSERT_TRUE(kztest::PgExec("CREATE TABLE " + table +
                               " (v TEXT);"
                               "INSERT INTO " +
                               table + " VALUES ('by psql');"));
    for (const PathCase &path : kPaths) {
        SCOPED_TRACE(path.name);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        OD_CONNECT_PARAMS params = ConnectParams(kztest::kPgBraceDsn, pg.user, pg.password, "",
                                                 path.wPlainConnect, 4);
        ASSERT_EQ(Connect(params, &hdbc), SQL_SUCCESS) << InfoGene(hdbc).message;
        EXPECT_EQ(FirstValue(hdbc, "SELECT v FROM " + table), "by psql");
        EXPECT_EQ(Disconnect(hdbc), SQL_SUCCESS);
    }
    EXPECT_TRUE(kztest::PgExec("DROP TABLE " + table + ";"));
}

/* The server's refusal reaches the host on both paths. On the
   connection-string path the "IM001" check read the first record, and
   "08001" is no "IM001": no plain connect follows, the code stays that of
   SQLDriverConnect, and OD_bInfoGene gives the record the check read. */
TEST_F(ConnectionRealPgTest, WrongPasswordReportsTheServersDiagnosticOnBothPaths)
{
    const kztest::PgCredentials &pg = kztest::Postgres();
    for (const PathCase &path : kPaths) {
        SCOPED_TRACE(path.name);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(Connect(Pg(pg.user, pg.password + "x", "", path.wPlainConnect), &hdbc),
                  SQL_ERROR);
        ASSERT_NE(hdbc, nullptr);
        EXPECT_EQ(int(ctx()->nLastRet), SQL_ERROR);

        kztest::Diagnostic first = InfoGene(hdbc);
        printf("wrong password, %s: [%s] %s\n", path.name, first.state.c_str(),
               first.message.c_str());
        EXPECT_EQ(first.state, "08001");
        EXPECT_NE(first.message.find("password authentication failed"), std::string::npos)
            << first.message;

        /* nLastRet is unchanged, so each call takes the next record until
           none is left; the first one does not come again. */
        kztest::Diagnostic d = first;
        int nRecords = 1;
        while (d.state != "00000" && nRecords < 20) {
            d = InfoGene(hdbc);
            EXPECT_NE(d.message, first.message);
            nRecords++;
        }
        EXPECT_EQ(d.state, "00000");
        EXPECT_EQ(d.message, "");
        EXPECT_EQ(InfoGene(hdbc).state, "00000");
        Disconnect(hdbc);
    }
}

/* A data source with "CODEPAGE=1252" and a user name with an "é" (0xE9
   in 1252, sent as UTF-8): the server's refusal quotes the name, and the
   host reads it in its own code page on both paths, as it reads a
   connected one's diagnostics, not in the UTF-8 the server answered in. */
TEST_F(ConnectionRealPgTest, AFailedLoginsDiagnosticComesInTheHostsCodePage)
{
    kztest::WriteSettingsFile("KZODBINS.INI",
                              std::string("[") + kztest::kPgDsn + "]\nCODEPAGE=1252\n");
    const kztest::PgCredentials &pg = kztest::Postgres();
    for (const PathCase &path : kPaths) {
        SCOPED_TRACE(path.name);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(Connect(Pg("jos\xE9", pg.password + "x", "", path.wPlainConnect), &hdbc),
                  SQL_ERROR);
        kztest::Diagnostic first = InfoGene(hdbc);
        EXPECT_EQ(first.state, "08001");
        EXPECT_NE(first.message.find("\"jos\xE9\""), std::string::npos) << first.message;
        EXPECT_EQ(first.message.find("\xC3"), std::string::npos) << first.message;
        Disconnect(hdbc);
    }
    kztest::RemoveSettingsFile("KZODBINS.INI");
}

/* The keep-alive timer of this process's TCP connection from local port
   nPort, as the kernel shows it (ss), in seconds; -1 when it has none. */
double KeepaliveSeconds(int nPort)
{
    const std::string cmd = "ss -tnoH state established '( sport = :" + std::to_string(nPort) +
                            " )' 2>/dev/null";
    std::string out;
    if (FILE *f = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, f) != nullptr)
            out += buf;
        pclose(f);
    }
    const std::string mark = "timer:(keepalive,";
    const size_t at = out.find(mark);
    if (at == std::string::npos)
        return -1;
    char *pEnd = nullptr;
    const double n = strtod(out.c_str() + at + mark.size(), &pEnd);
    if (strncmp(pEnd, "ms", 2) == 0)
        return n / 1000;
    if (strncmp(pEnd, "sec", 3) == 0)
        return n;
    if (strncmp(pEnd, "min", 3) == 0)
        return n * 60;
    return n * 3600;
}

/* "DEADNETTIMEOUT" reaches the PostgreSQL driver on both paths, under
   either Driver Manager: the kernel shows the connection's keep-alive
   timer at the bound's idle seconds, where libpq's default waits two
   hours. (iODBC's list of drivers names no driver file: the library
   learns the driver from the connection and connects again.) */
TEST_F(ConnectionRealPgTest, TheBoundOnADeadNetworkReachesTheDriver)
{
    const kztest::PgCredentials &pg = kztest::Postgres();
    for (const char *ini : {"DEADNETTIMEOUT=5\n", ""}) {
        kztest::WriteSettingsFile("KZODBINS.INI",
                                  std::string("[") + kztest::kPgDsn + "]\n" + ini);
        for (const PathCase &path : kPaths) {
            SCOPED_TRACE(std::string(path.name) + (ini[0] != '\0' ? ", bound" : ", none"));
            SQLHDBC hdbc = SQL_NULL_HDBC;
            ASSERT_EQ(Connect(Pg(pg.user, pg.password, "", path.wPlainConnect), &hdbc),
                      SQL_SUCCESS);
            const int nPort = atoi(FirstValue(hdbc, "SELECT inet_client_port()").c_str());
            ASSERT_GT(nPort, 0);
            const double seconds = KeepaliveSeconds(nPort);
            if (ini[0] != '\0') {
                EXPECT_GT(seconds, 0) << "no keep-alive on port " << nPort;
                EXPECT_LE(seconds, 5) << "port " << nPort;
            } else {
                EXPECT_GT(seconds, 60) << "port " << nPort;
            }
            Disconnect(hdbc);
        }
    }
    kztest::RemoveSettingsFile("KZODBINS.INI");
}

/* The database part of the connection string reaches the server; on the
   plain path the data source's own database stands. */
TEST_F(ConnectionRealPgTest, DatabaseReachesTheServerOnConnectionStringPathOnly)
{
    const kztest::PgCredentials &pg = kztest::Postgres();
    ASSERT_NE(pg.database, "postgres");
    struct Case {
        const char *name;
        const char *database;
        unsigned short wPlain;
        std::string expected;
    };
    const Case cases[] = {
        {"string, no database", "", 0, pg.database},
        {"string, postgres", "postgres", 0, "postgres"},
        {"plain, postgres", "postgres", 1, pg.database},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(Connect(Pg(pg.user, pg.password, c.database, c.wPlain), &hdbc), SQL_SUCCESS);
        EXPECT_EQ(FirstValue(hdbc, "SELECT current_database()"), c.expected);
        Disconnect(hdbc);
    }
}

/* A role whose password holds every character that needs quoting. */
class ConnectionRealPgRoleTest : public ConnectionRealPgTest {
protected:
    void SetUpSession() override
    {
        m_role = kztest::Unique("kzconn_quoted_");
        kztest::PgExec("DROP ROLE IF EXISTS " + m_role + ";");
        ASSERT_TRUE(
            kztest::PgExec("CREATE ROLE " + m_role + " LOGIN PASSWORD '" + kPassword + "';"))
            << "the test role may not create roles (tests/servers/pg.sh gives it CREATEROLE)";
        m_bRole = true;
    }

    void TearDown() override
    {
        ConnectionRealPgTest::TearDown();
        if (m_bRole)
            kztest::PgExec("DROP ROLE IF EXISTS " + m_role + ";");
    }

    /* Unquoted, this would end the password at "p" and switch the
       database; a leading and a trailing blank, "=" and "}" ride along. */
    static constexpr const char *kPassword = " p;DATABASE=postgres;x={y}} ";

    std::string m_role;
    bool m_bRole = false;
};

TEST_F(ConnectionRealPgRoleTest, PasswordWithSeparatorsConnectsAsItStands)
{
    const kztest::PgCredentials &pg = kztest::Postgres();
    /* kPassword first, as the role was made; then one character each: "="
       goes unquoted, ";" and "{" in braces. */
    const char *const passwords[] = {kPassword, "p=q=", "p;q", "{p", "p}"};
    for (const char *password : passwords) {
        SCOPED_TRACE(password);
        ASSERT_TRUE(kztest::PgExec("ALTER ROLE " + m_role + " PASSWORD '" + password + "';"));
        for (const PathCase &path : kPaths) {
            SCOPED_TRACE(path.name);
            SQLHDBC hdbc = SQL_NULL_HDBC;
            ASSERT_EQ(Connect(Pg(m_role, password, "", path.wPlainConnect), &hdbc),
                      SQL_SUCCESS);
            EXPECT_EQ(FirstValue(hdbc, "SELECT current_user"), m_role);
            EXPECT_EQ(FirstValue(hdbc, "SELECT current_database()"), pg.database);
            Disconnect(hdbc);
        }
    }
}

TEST_F(ConnectionRealPgTest, PasswordCannotInjectAnAttribute)
{
    const kztest::PgCredentials &pg = kztest::Postgres();
    /* The real password followed by an attribute: read as one value it is a
       wrong password; read as two attributes it would log in to postgres. */
    const std::string injected[] = {
        pg.password + ";DATABASE=postgres",
        pg.password + "};DATABASE=postgres;PWD={" + pg.password,
    };
    for (const std::string &password : injected) {
        SCOPED_TRACE(password);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        SQLRETURN rc = Connect(Pg(pg.user, password), &hdbc);
        EXPECT_EQ(rc, SQL_ERROR);
        if (OD_Succeeded(rc))
            ADD_FAILURE() << "connected to " << FirstValue(hdbc, "SELECT current_database()");
    }
}

class ConnectionRealPgTransactionTest : public WriterReaderTest<ConnectionRealPgTest> {
protected:
    void SetUpSession() override
    {
        const kztest::PgCredentials &pg = kztest::Postgres();
        ASSERT_NO_FATAL_FAILURE(
            OpenWriterReader(kztest::Server::Postgres, "", Pg(pg.user, pg.password)));
    }
};

TEST_F(ConnectionRealPgTransactionTest, RollbackDropsTheRowAndRestoresAutocommit)
{
    ASSERT_EQ(OD_Transaction(ctx(), m_hWriter, OD_TRANS_BEGIN), SQL_SUCCESS);
    ASSERT_EQ(Insert(1), SQL_SUCCESS);
    EXPECT_EQ(Seen(1), "0");
    EXPECT_EQ(OD_Transaction(ctx(), m_hWriter, OD_TRANS_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(int(ctx()->nLastRet), SQL_SUCCESS);
    EXPECT_EQ(FirstValue(m_hWriter, "SELECT count(*) FROM " + m_table), "0");

    /* Autocommit is on again: a plain insert is seen at once. */
    ASSERT_EQ(Insert(2), SQL_SUCCESS);
    EXPECT_EQ(Seen(2), "1");
}

TEST_F(ConnectionRealPgTransactionTest, CommitShowsTheRowAndRestoresAutocommit)
{
    ASSERT_EQ(OD_Transaction(ctx(), m_hWriter, OD_TRANS_BEGIN), SQL_SUCCESS);
    ASSERT_EQ(Insert(1), SQL_SUCCESS);
    EXPECT_EQ(Seen(1), "0");
    EXPECT_EQ(OD_Transaction(ctx(), m_hWriter, OD_TRANS_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Seen(1), "1");

    ASSERT_EQ(Insert(2), SQL_SUCCESS);
    EXPECT_EQ(Seen(2), "1");
    /* An end without an open transaction still succeeds and changes
       nothing. */
    EXPECT_EQ(OD_Transaction(ctx(), m_hWriter, OD_TRANS_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(Seen(2), "1");
}

} // namespace
