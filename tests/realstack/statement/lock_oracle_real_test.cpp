/*
** lock_oracle_real_test.cpp: the Oracle lock texts on a real lock manager.
** The Driver Manager is the pass-through one of tests/passdm, which hands
** every call to unixODBC but names the DBMS "Oracle"; the server is the
** PostgreSQL of KZODB_PG_*, which speaks the same LOCK TABLE and FOR UPDATE
** forms. Two connections of one context: the first takes a lock inside a
** transaction, the second's NOWAIT attempt is refused with the server's
** lock-not-available SQLSTATE until the first commits. The lock mode the
** server granted is read back from pg_locks by its own client.
*/
#include <dlfcn.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/od_context.h"
#include "realstack/realstack.h"

namespace {

class LockOraclePgTest : public kztest::LoadedContextTest<kztest::RealStackPgTest> {
protected:
    void SetUpSession() override
    {
        m_table = kztest::Unique("kzlock_");
        ASSERT_TRUE(kztest::PgExec("DROP TABLE IF EXISTS " + m_table + "; CREATE TABLE " +
                                   m_table + " (id integer, v text); INSERT INTO " + m_table +
                                   " VALUES (1, 'a'), (2, 'b');"));
        for (SQLHDBC *phdbc : {&m_hFirst, &m_hSecond})
            ASSERT_EQ(Connect(kztest::PgConnectParams(), phdbc), SQL_SUCCESS);
    }

    void TearDown() override
    {
        for (SQLHDBC hdbc : connections())
            OD_Transaction(ctx(), hdbc, OD_TRANS_ROLLBACK);
        LoadedContextTest::TearDown();
        if (!m_table.empty() && kztest::HavePostgres())
            kztest::PgExec("DROP TABLE IF EXISTS " + m_table + ";");
    }

    /* The outcome of one lock statement: its code, and the SQLSTATE of the
       diagnostic the host reads after a failure. */
    struct Outcome {
        SQLRETURN rc;
        std::string state;
    };

    Outcome Lock(SQLHDBC hdbc, const std::string &text, short bLockTable)
    {
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        Outcome o = {OD_ExecDirectLock(ctx(), hdbc, &hstmt, text.c_str(), bLockTable), ""};
        if (!OD_Succeeded(o.rc)) {
            kztest::Diagnostic d = InfoGene(hdbc, hstmt);
            o.state = d.state;
            printf("lock refused: [%s] %s\n", d.state.c_str(), d.message.c_str());
        }
        if (hstmt != SQL_NULL_HSTMT) {
            EXPECT_EQ(OD_LibRequete(ctx(), hstmt), SQL_SUCCESS);
        }
        return o;
    }

    void Begin(SQLHDBC hdbc)
    {
        ASSERT_EQ(OD_Transaction(ctx(), hdbc, OD_TRANS_BEGIN), SQL_SUCCESS);
    }
    void End(SQLHDBC hdbc, short nWhat)
    {
        EXPECT_EQ(OD_Transaction(ctx(), hdbc, nWhat), SQL_SUCCESS);
    }

    /* The table-level lock modes granted on the table, as the server's own
       client sees them. */
    std::string TableLockModes()
    {
        std::string out;
        EXPECT_TRUE(kztest::PgExec("SELECT string_agg(mode, ',' ORDER BY mode) FROM pg_locks"
                                   " WHERE granted AND relation = '" +
                                       m_table + "'::regclass;",
                                   &out));
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    std::string Row(int id) const
    {
        return "SELECT id, v FROM " + m_table + " WHERE id = " + std::to_string(id);
    }

    SQLHDBC m_hFirst = SQL_NULL_HDBC;
    SQLHDBC m_hSecond = SQL_NULL_HDBC;
    std::string m_table;
};

/* The lock statements go where they should only when the pass-through
   Driver Manager is the one loaded. */
TEST_F(LockOraclePgTest, ConnectionsAreOfTheOracleFamilyThroughThePassThrough)
{
    EXPECT_EQ(int(ctx()->nServerKind), OD_SERVER_ORACLE);
    void *pfn;
    memcpy(&pfn, &ctx()->pfnSQLGetInfo, sizeof pfn);
    Dl_info info;
    ASSERT_NE(dladdr(pfn, &info), 0);
    std::string file = info.dli_fname;
    EXPECT_NE(file.find("/passdm/libodbc.so.2"), std::string::npos) << file;
}

TEST_F(LockOraclePgTest, TableLockBlocksANowaitAttemptUntilCommit)
{
    ASSERT_NO_FATAL_FAILURE(Begin(m_hFirst));
    Outcome first = Lock(m_hFirst, m_table, 1); /* LOCK TABLE t IN EXCLUSIVE MODE */
    ASSERT_EQ(first.rc, SQL_SUCCESS);
    EXPECT_EQ(TableLockModes(), "ExclusiveLock");

    kztest::WriteSettingsFile("KZORAINS.INI", "[OPTIONS]\nNOWAIT=Y\n");
    ASSERT_NO_FATAL_FAILURE(Begin(m_hSecond));
    Outcome refused = Lock(m_hSecond, m_table, 1); /* ... IN EXCLUSIVE MODE NOWAIT */
    EXPECT_EQ(refused.rc, SQL_ERROR);
    EXPECT_EQ(refused.state, "55P03");
    End(m_hSecond, OD_TRANS_ROLLBACK);

    End(m_hFirst, OD_TRANS_COMMIT);
    EXPECT_EQ(TableLockModes(), "");
    ASSERT_NO_FATAL_FAILURE(Begin(m_hSecond));
    EXPECT_EQ(Lock(m_hSecond, m_table, 1).rc, SQL_SUCCESS);
    EXPECT_EQ(TableLockModes(), "ExclusiveLock");
    End(m_hSecond, OD_TRANS_COMMIT);
}

TEST_F(LockOraclePgTest, RowLockBlocksANowaitAttemptOnThatRowOnly)
{
    ASSERT_NO_FATAL_FAILURE(Begin(m_hFirst));
    ASSERT_EQ(Lock(m_hFirst, Row(1), 0).rc, SQL_SUCCESS); /* ... FOR UPDATE */
    EXPECT_EQ(TableLockModes(), "RowShareLock");

    kztest::WriteSettingsFile("KZORAINS.INI", "[OPTIONS]\nNOWAIT=o\n");
    ASSERT_NO_FATAL_FAILURE(Begin(m_hSecond));
    Outcome refused = Lock(m_hSecond, Row(1), 0); /* ... FOR UPDATE NOWAIT */
    EXPECT_EQ(refused.rc, SQL_ERROR);
    EXPECT_EQ(refused.state, "55P03");
    End(m_hSecond, OD_TRANS_ROLLBACK);

    /* Another row of the same table is free. */
    ASSERT_NO_FATAL_FAILURE(Begin(m_hSecond));
    EXPECT_EQ(Lock(m_hSecond, Row(2), 0).rc, SQL_SUCCESS);
    End(m_hSecond, OD_TRANS_ROLLBACK);

    End(m_hFirst, OD_TRANS_COMMIT);
    ASSERT_NO_FATAL_FAILURE(Begin(m_hSecond));
    EXPECT_EQ(Lock(m_hSecond, Row(1), 0).rc, SQL_SUCCESS);
    End(m_hSecond, OD_TRANS_COMMIT);
}

/* MODELOCK changes the mode the server grants: two ROW SHARE locks live
   together, and an EXCLUSIVE NOWAIT attempt meets them. A NOWAIT value
   other than Y or O adds nothing, so that attempt waits: it is not made. */
TEST_F(LockOraclePgTest, ModeFromTheSettingsFileReachesTheServer)
{
    kztest::WriteSettingsFile("KZORAINS.INI", "[options]\nmodelock=ROW SHARE\nnowait=Y\n");
    ASSERT_NO_FATAL_FAILURE(Begin(m_hFirst));
    ASSERT_EQ(Lock(m_hFirst, m_table, 1).rc, SQL_SUCCESS); /* IN ROW SHARE MODE NOWAIT */
    ASSERT_NO_FATAL_FAILURE(Begin(m_hSecond));
    ASSERT_EQ(Lock(m_hSecond, m_table, 1).rc, SQL_SUCCESS);
    EXPECT_EQ(TableLockModes(), "RowShareLock,RowShareLock");
    End(m_hSecond, OD_TRANS_COMMIT);

    kztest::WriteSettingsFile("KZORAINS.INI", "[OPTIONS]\nMODELOCK=EXCLUSIVE\nNOWAIT=Y\n");
    ASSERT_NO_FATAL_FAILURE(Begin(m_hSecond));
    Outcome refused = Lock(m_hSecond, m_table, 1);
    EXPECT_EQ(refused.rc, SQL_ERROR);
    EXPECT_EQ(refused.state, "55P03");
    End(m_hSecond, OD_TRANS_ROLLBACK);
    End(m_hFirst, OD_TRANS_COMMIT);

    /* The row lock takes no mode: FOR UPDATE NOWAIT still runs. */
    ASSERT_NO_FATAL_FAILURE(Begin(m_hFirst));
    EXPECT_EQ(Lock(m_hFirst, Row(2), 0).rc, SQL_SUCCESS);
    EXPECT_EQ(TableLockModes(), "RowShareLock");
    End(m_hFirst, OD_TRANS_COMMIT);
}

} // namespace
