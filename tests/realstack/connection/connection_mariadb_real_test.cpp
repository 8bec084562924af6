/*
** connection_mariadb_real_test.cpp: connections, diagnostics and transactions
** through unixODBC and the MariaDB driver, against the server of
** KZODB_MARIADB_*. The test user's password holds ";" and "{", so both
** connection paths must hand it over as it stands; the server's own
** diagnostics and a second connection show what the exports did.
*/
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "connection/connection.h"
#include "realstack/transaction_real.h"
#include "driver/od_context.h"
#include "realstack/realstack.h"

namespace {

using kztest::ConnectParams;

class ConnectionMariaDbTest : public kztest::LoadedContextTest<kztest::RealStackMariaDbTest> {
protected:
    static OD_CONNECT_PARAMS Params(const std::string &password, unsigned short wPlain,
                                    const std::string &database = "")
    {
        return ConnectParams(kztest::kMariaDbDsn, kztest::MariaDb().user, password, database,
                             wPlain, 4);
    }
};

struct PathCase {
    const char *name;
    unsigned short wPlainConnect;
};

const PathCase kPaths[] = {{"connection string", 0}, {"plain connect", 1}};

TEST_F(ConnectionMariaDbTest, PasswordWithSeparatorsConnectsOnBothPaths)
{
    const kztest::ServerCredentials &m = kztest::MariaDb();
    ASSERT_NE(m.password.find(';'), std::string::npos);
    ASSERT_NE(m.password.find('{'), std::string::npos);
    for (const PathCase &path : kPaths) {
        SCOPED_TRACE(path.name);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(Connect(Params(m.password, path.wPlainConnect), &hdbc), SQL_SUCCESS);
        EXPECT_EQ(FirstValue(hdbc, "SELECT current_user()"), m.user + "@127.0.0.1");
        EXPECT_EQ(FirstValue(hdbc, "SELECT database()"), m.database);
        EXPECT_EQ(int(ctx()->nServerKind), OD_SERVER_OTHER);
        EXPECT_STREQ(ctx()->szDriverName, "libmaodbc.so");
        EXPECT_EQ(InfoGene(hdbc).state, "00000");
    }
}

/* The server's refusal (MySQL error 1045) as the driver words it, on both
   paths. There is no window to own a dialog, so the connection string is
   not completed by prompting (SQL_DRIVER_NOPROMPT): asked to complete it,
   the driver tried its dialog, and the host heard only "IM008 Dialog
   failed". On the connection-string path the record is the one the IM001
   check read, and it comes once. */
TEST_F(ConnectionMariaDbTest, WrongPasswordReportsTheServersDiagnosticOnBothPaths)
{
    for (const PathCase &path : kPaths) {
        SCOPED_TRACE(path.name);
        SQLHDBC hdbc = SQL_NULL_HDBC;
        ASSERT_EQ(Connect(Params(kztest::MariaDb().password + "x", path.wPlainConnect), &hdbc),
                  SQL_ERROR);
        ASSERT_NE(hdbc, nullptr);
        EXPECT_EQ(int(ctx()->nLastRet), SQL_ERROR);
        kztest::Diagnostic d = InfoGene(hdbc);
        printf("wrong password, %s: [%s] %s\n", path.name, d.state.c_str(), d.message.c_str());
        EXPECT_EQ(d.state, "28000");
        EXPECT_NE(d.message.find("Access denied"), std::string::npos) << d.message;
        EXPECT_NE(InfoGene(hdbc).message, d.message);
        Disconnect(hdbc);
    }
}

/* A database named by the host reaches the server through the connection
   string; the plain path keeps the data source's own. */
TEST_F(ConnectionMariaDbTest, DatabaseReachesTheServerOnConnectionStringPathOnly)
{
    const kztest::ServerCredentials &m = kztest::MariaDb();
    SQLHDBC hdbc = SQL_NULL_HDBC;
    ASSERT_EQ(Connect(Params(m.password, 0, "information_schema"), &hdbc), SQL_SUCCESS);
    EXPECT_EQ(FirstValue(hdbc, "SELECT database()"), "information_schema");
    ASSERT_EQ(Connect(Params(m.password, 1, "information_schema"), &hdbc), SQL_SUCCESS);
    EXPECT_EQ(FirstValue(hdbc, "SELECT database()"), m.database);
}

class ConnectionMariaDbTransactionTest : public WriterReaderTest<ConnectionMariaDbTest> {
protected:
    void SetUpSession() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenWriterReader(kztest::Server::MariaDb, " ENGINE=InnoDB",
                                                 Params(kztest::MariaDb().password, 0)));
    }
};

TEST_F(ConnectionMariaDbTransactionTest, RollbackDropsTheRowAndCommitShowsIt)
{
    ASSERT_EQ(OD_Transaction(ctx(), m_hWriter, OD_TRANS_BEGIN), SQL_SUCCESS);
    ASSERT_EQ(Insert(1), SQL_SUCCESS);
    EXPECT_EQ(Seen(1), "0");
    EXPECT_EQ(OD_Transaction(ctx(), m_hWriter, OD_TRANS_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(FirstValue(m_hWriter, "SELECT count(*) FROM " + m_table), "0");

    ASSERT_EQ(OD_Transaction(ctx(), m_hWriter, OD_TRANS_BEGIN), SQL_SUCCESS);
    ASSERT_EQ(Insert(2), SQL_SUCCESS);
    EXPECT_EQ(Seen(2), "0");
    EXPECT_EQ(OD_Transaction(ctx(), m_hWriter, OD_TRANS_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(Seen(2), "1");

    /* Autocommit is on again after both ends. */
    ASSERT_EQ(Insert(3), SQL_SUCCESS);
    EXPECT_EQ(Seen(3), "1");
}

} // namespace
