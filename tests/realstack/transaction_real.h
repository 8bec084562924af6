/*
** transaction_real.h: the two-connection fixture of the real-stack
** transaction suites. A writer runs the transactions under test; a reader,
** another connection of the same context, shows what the server lets
** other sessions see. The table is made and dropped with the server's own
** client, so that only the exports under test touch it through the library.
*/
#ifndef KZODB_TRANSACTION_REAL_H
#define KZODB_TRANSACTION_REAL_H

#include <string>

#include <gtest/gtest.h>

#include "realstack/realstack.h"

/* Base is a kztest::LoadedContextTest of the server's fixture. */
template <class Base>
class WriterReaderTest : public Base {
protected:
    /* Makes the table "(id integer)" followed by szTableOptions, then
       connects the writer and the reader with params. Call it from SetUp
       under ASSERT_NO_FATAL_FAILURE. */
    void OpenWriterReader(kztest::Server server, const char *szTableOptions,
                          const OD_CONNECT_PARAMS &params)
    {
        m_server = server;
        m_table = kztest::Unique("kzconn_trans_");
        ASSERT_TRUE(kztest::ClientExec(server, "DROP TABLE IF EXISTS " + m_table +
                                                   "; CREATE TABLE " + m_table +
                                                   " (id integer)" + szTableOptions + ";"));
        m_bTable = true;
        ASSERT_EQ(this->Connect(params, &m_hWriter), SQL_SUCCESS);
        ASSERT_EQ(this->Connect(params, &m_hReader), SQL_SUCCESS);
    }

    void TearDown() override
    {
        Base::TearDown();
        if (m_bTable)
            kztest::ClientExec(m_server, "DROP TABLE IF EXISTS " + m_table + ";");
    }

    SQLRETURN Insert(int id)
    {
        return this->Exec(m_hWriter,
                          "INSERT INTO " + m_table + " VALUES (" + std::to_string(id) + ")");
    }

    /* What the other connection sees. */
    std::string Seen(int id)
    {
        return this->FirstValue(m_hReader, "SELECT count(*) FROM " + m_table +
                                               " WHERE id = " + std::to_string(id));
    }

    kztest::Server m_server = kztest::Server::Sqlite;
    std::string m_table;
    bool m_bTable = false;
    SQLHDBC m_hWriter = SQL_NULL_HDBC;
    SQLHDBC m_hReader = SQL_NULL_HDBC;
};

#endif /* KZODB_TRANSACTION_REAL_H */
