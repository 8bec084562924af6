/*
** lostconn_test.cpp: a session whose backend is ended from outside
** (pg_terminate_backend, KILL) in the middle of an export, on PostgreSQL
** and MariaDB.
**
** The Driver Manager is the pass-through one of tests/passdm, which calls
** a hook of this program just before the n-th call of an entry point: so
** the backend goes between two chunks of a memo, two pieces of a long
** value, two rows of a catalog list. Each case checks what the host
** sees: the export fails, or, when the driver had the whole answer in
** hand before the backend went, it gives that answer whole and the next
** export fails; never a success with part of the data. The diagnostic is
** a connection state; OD_Disconnect frees the handle; and once the context
** is released the process holds no more blocks, handles or file
** descriptors than before. Each case prints one line of what the host saw
** ("LOST |" ...).
**
** PostgreSQL runs twice: as the driver is set up by default (whole results
** read at once) and with a cursor that fetches two rows at a time
** (UseDeclareFetch), where a fetch loop really meets the lost connection.
*/
#include <stdio.h>
#include <string.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/listblock.h"
#include "common/memo_util.h"
#include "common/open_descriptors.h"
#include "driver/od_context.h"
#include "kzgmem.h"
#include "passdm/passdm_steer.h"
#include "realstack/realstack.h"

namespace {

using kztest::Server;

const char kPgCursorDsn[] = "kzpgcursor";

/* The PostgreSQL data source that reads its results through a cursor. */
[[maybe_unused]] const bool s_bCursorDsn = kztest::AddPostgresCursorSource(kPgCursorDsn);

struct Backend {
    const char *name;
    Server server;
    const char *dsn;
    const char *blobType;
};

const Backend kBackends[] = {
    {"PostgreSQL", Server::Postgres, kztest::kPgDsn, "bytea"},
    {"PostgreSQL cursor", Server::Postgres, kPgCursorDsn, "bytea"},
    {"MariaDB", Server::MariaDb, kztest::kMariaDbDsn, "LONGBLOB"},
};

using kztest::OpenDescriptors;
using kztest::PassDm;
using kztest::ThePassDm;

/* The backend of one connection, and whether it was ended. */
struct Victim {
    Server server;
    std::string id;
    bool bKilled = false;
};

/* Ends the backend with the server's own client and returns once it is
   gone (at most about 5 s). */
void KillBackend(void *pArg)
{
    Victim *v = static_cast<Victim *>(pArg);
    if (v->server == Server::Postgres) {
        std::string out;
        v->bKilled = kztest::PgExec("SELECT pg_terminate_backend(" + v->id + ", 5000);",
                                    &out) &&
                     out.find('t') != std::string::npos;
        return;
    }
    if (!kztest::MariaDbExec("KILL " + v->id + ";"))
        return;
    for (int i = 0; i < 50; i++) {
        std::string out;
        if (kztest::MariaDbExec(
                "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + v->id + ";",
                &out) &&
            out.rfind("0", 0) == 0) {
            v->bKilled = true;
            return;
        }
        usleep(100 * 1000);
    }
}

using kztest::IsConnectionState;
using kztest::OneLine;

/* What the host saw, for the line printed and the checks. */
struct Seen {
    SQLRETURN rc = SQL_SUCCESS;  /* the export's result, or nLastRet for a list */
    bool bWhole = false;         /* succeeded with the whole answer */
    kztest::Diagnostic diag;     /* OD_bInfoGene after the export */
    kztest::Diagnostic nextDiag; /* after the next export, when it was needed */
    std::string note;
};

class LostConnectionTest : public kztest::RealStackTest {
protected:
    void SetUp() override
    {
        RealStackTest::SetUp();
        if (HasFatalFailure())
            return;
        m_pDm = ThePassDm();
        ASSERT_NE(m_pDm, nullptr) << "the pass-through Driver Manager is not the first "
                                     "libodbc.so.2 on the library path";
        m_pDm->setDbmsName(nullptr);
        m_pDm->setHook(nullptr, 0, nullptr, nullptr);
    }

    void TearDown() override
    {
        if (m_pDm != nullptr)
            m_pDm->setHook(nullptr, 0, nullptr, nullptr);
    }

    /* The table every case works on, made afresh with the server's client. */
    void MakeTable(const Backend &b)
    {
        m_table = kztest::Unique("kzlost_");
        ASSERT_TRUE(kztest::ClientExec(
            b.server, "DROP TABLE IF EXISTS " + m_table + "; CREATE TABLE " + m_table +
                          " (id integer, m " + b.blobType + ", v varchar(20));"));
    }

    std::string ClientValue(const Backend &b, const std::string &sql)
    {
        std::string out;
        EXPECT_TRUE(kztest::ClientExec(b.server, sql, &out));
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    void Arm(const char *pszFunction, int nCall)
    {
        m_pDm->setHook(pszFunction, nCall, KillBackend, &m_victim);
    }
    void KillNow() { KillBackend(&m_victim); }

    /* The next export on the connection must fail, with a connection
       state. */
    void NextExportFails(kztest::Session &s, SQLHDBC hdbc, Seen *pSeen)
    {
        char szSql[] = "SELECT 1";
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        SQLRETURN rc = OD_ExecDirect(s.ctx(), hdbc, &hstmt, szSql, nullptr);
        EXPECT_FALSE(OD_Succeeded(rc)) << "a statement succeeded on a lost connection";
        pSeen->nextDiag = s.InfoGene(hdbc, hstmt);
        EXPECT_TRUE(IsConnectionState(pSeen->nextDiag))
            << pSeen->nextDiag.state << " " << pSeen->nextDiag.message;
        if (hstmt != SQL_NULL_HSTMT)
            OD_LibRequete(s.ctx(), hstmt);
    }

    /* One case on every backend: a fresh context and connection, the
       case's table, the case itself, then the end of the session and the
       count of what is left. */
    void
    RunCase(const char *pszExport,
            const std::function<void(const Backend &, kztest::Session &, SQLHDBC, Seen *)> &run)
    {
        for (const Backend &b : kBackends) {
            SCOPED_TRACE(std::string(pszExport) + " on " + b.name);
            if (b.server == Server::Postgres && !kztest::HavePostgres()) {
                kztest::RequirePostgres();
                continue;
            }
            if (b.server == Server::MariaDb && !kztest::HaveMariaDb()) {
                kztest::RequireMariaDb();
                continue;
            }
            ASSERT_NO_FATAL_FAILURE(MakeTable(b));
            const kztest::ServerCredentials &cred =
                b.server == Server::Postgres ? kztest::Postgres() : kztest::MariaDb();
            OD_CONNECT_PARAMS params = kztest::ConnectParams(b.dsn, cred.user, cred.password);
            /* A first session loads what stays loaded (the drivers), so that
               the counts compare like with like. */
            if (!m_bWarm) {
                kztest::Session warm;
                ASSERT_TRUE(warm.Open(params));
                warm.Release();
            }
            const size_t nBlocks = KzGlobalBlockCount();
            const int nFds = OpenDescriptors();
            {
                kztest::Session s;
                SQLHDBC hdbc = SQL_NULL_HDBC;
                ASSERT_TRUE(s.Load());
                ASSERT_EQ(s.Connect(params, &hdbc), SQL_SUCCESS);
                m_victim = Victim{b.server, s.FirstValue(hdbc, b.server == Server::Postgres
                                                                   ? "SELECT pg_backend_pid()"
                                                                   : "SELECT CONNECTION_ID()")};
                Seen seen;
                run(b, s, hdbc, &seen);
                m_pDm->setHook(nullptr, 0, nullptr, nullptr);
                EXPECT_TRUE(m_victim.bKilled) << "the backend was not ended";
                printf("LOST | %-18s | %-17s | rc %3d | %s | %s%s%s\n", pszExport, b.name,
                       seen.rc, OneLine(seen.diag).c_str(), seen.note.c_str(),
                       seen.nextDiag.state.empty() ? "" : "; next export: ",
                       seen.nextDiag.state.empty() ? "" : OneLine(seen.nextDiag).c_str());
                EXPECT_EQ(s.Disconnect(hdbc), SQL_SUCCESS);
                int nDbc = -1, nStmt = -1;
                m_pDm->liveHandles(&nDbc, &nStmt);
                EXPECT_EQ(nDbc, 0) << "a connection handle is left";
                EXPECT_EQ(nStmt, 0) << "a statement handle is left";
                EXPECT_TRUE(s.Release());
            }
            EXPECT_EQ(KzGlobalBlockCount(), nBlocks) << "a block is left";
            EXPECT_EQ(OpenDescriptors(), nFds) << "a file descriptor is left";
            kztest::ClientExec(b.server, "DROP TABLE IF EXISTS " + m_table + ";");
        }
        m_bWarm = true;
    }

    /* A failed export's diagnostic is a connection state; a whole answer
       is followed by a next export that fails. */
    void ExpectFailureOrWhole(kztest::Session &s, SQLHDBC hdbc, Seen *pSeen)
    {
        if (pSeen->bWhole) {
            NextExportFails(s, hdbc, pSeen);
            return;
        }
        EXPECT_TRUE(IsConnectionState(pSeen->diag))
            << pSeen->diag.state << " " << pSeen->diag.message;
    }

    const PassDm *m_pDm = nullptr;
    Victim m_victim;
    std::string m_table;
    bool m_bWarm = false;
};

/* A memo of four chunks, the backend gone after the first: the execution
   fails and the server holds no row. */
TEST_F(LostConnectionTest, MemoStreamedIn)
{
    RunCase("OD_ExecDirect memo",
            [&](const Backend &b, kztest::Session &s, SQLHDBC hdbc, Seen *pSeen) {
                std::string memo(3 * 4096 + 100, '\0');
                for (size_t i = 0; i < memo.size(); i++)
                    memo[i] = (char)(i * 7 + 3);
                kztest::MemoParams params({&memo});
                std::string sql = "INSERT INTO " + m_table +
                                  " (id, m) VALUES (1, {KZMemoBinaire('m', 'Champ')})";
                std::vector<char> text(sql.begin(), sql.end());
                text.push_back('\0');
                Arm("SQLPutData", 2);
                SQLHSTMT hstmt = SQL_NULL_HSTMT;
                pSeen->rc = OD_ExecDirect(s.ctx(), hdbc, &hstmt, text.data(), params.Get());
                EXPECT_FALSE(OD_Succeeded(pSeen->rc)) << "the memo was reported stored";
                pSeen->diag = s.InfoGene(hdbc, hstmt);
                EXPECT_TRUE(IsConnectionState(pSeen->diag))
                    << pSeen->diag.state << " " << pSeen->diag.message;
                if (hstmt != SQL_NULL_HSTMT)
                    OD_LibRequete(s.ctx(), hstmt);
                EXPECT_EQ(ClientValue(b, "SELECT COUNT(*) FROM " + m_table + ";"), "0");
            });
}

/* A long value of several pieces, the backend gone after the first
   piece: a failure with no block, or the whole value when the driver had
   read the row before; then the next export fails. */
TEST_F(LostConnectionTest, LongValueReadOut)
{
    RunCase("OD_GetLongData", [&](const Backend &b, kztest::Session &s, SQLHDBC hdbc,
                                  Seen *pSeen) {
        std::string expected;
        for (int i = 0; i < 3125; i++)
            expected += std::string(
                "\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67\x89\xab\xcd\xef", 16);
        std::string hex =
            b.server == Server::Postgres
                ? "decode(repeat('0123456789abcdef0123456789abcdef', 3125), 'hex')"
                : "UNHEX(REPEAT('0123456789abcdef0123456789abcdef', 3125))";
        ASSERT_TRUE(kztest::ClientExec(b.server, "INSERT INTO " + m_table +
                                                     " (id, m) VALUES (1, " + hex + ");"));
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        ASSERT_EQ(s.Query(hdbc, "SELECT m FROM " + m_table, &hstmt), SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(s.Fetch(hstmt));
        Arm("SQLGetData", 2);
        OD_HMEMO hMemo = nullptr;
        pSeen->rc = OD_GetLongData(s.ctx(), hstmt, 1, &hMemo);
        kztest::MemoBlock m = kztest::TakeMemo(hMemo);
        if (OD_Succeeded(pSeen->rc)) {
            ASSERT_FALSE(m.bNull);
            EXPECT_TRUE(m.data == expected)
                << "success with " << m.data.size() << " of " << expected.size() << " bytes";
            pSeen->bWhole = m.data == expected;
            pSeen->note = "whole value (" + std::to_string(m.data.size()) + " bytes)";
        } else {
            EXPECT_TRUE(m.bNull) << "a block handed out with a failure";
            pSeen->note = "no block";
        }
        /* OD_GetLongData leaves nLastRet alone: the host hears of the
           failure from the result, and of its cause from the next export. */
        pSeen->diag = s.InfoGene(hdbc, hstmt);
        OD_LibRequete(s.ctx(), hstmt);
        NextExportFails(s, hdbc, pSeen);
    });
}

/* A fetch loop of 50 rows, the backend gone after the fifth: either the
   loop ends in a failure, or it delivers every row (read before) and the
   next export fails. Never the end of the rows after part of them. */
TEST_F(LostConnectionTest, FetchLoop)
{
    RunCase("OD_Fetch", [&](const Backend &b, kztest::Session &s, SQLHDBC hdbc, Seen *pSeen) {
        std::string values;
        for (int i = 1; i <= 50; i++)
            values += (i > 1 ? ", (" : "(") + std::to_string(i) + ")";
        ASSERT_TRUE(kztest::ClientExec(b.server, "INSERT INTO " + m_table + " (id) VALUES " +
                                                     values + ";"));
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        ASSERT_EQ(s.Query(hdbc, "SELECT id FROM " + m_table + " ORDER BY id", &hstmt),
                  SQL_SUCCESS);
        int nRows = 0;
        short bError = 0;
        SQLRETURN rc = SQL_SUCCESS;
        for (int i = 0; i < 5; i++)
            ASSERT_EQ(OD_Fetch(s.ctx(), hstmt, &bError), SQL_SUCCESS);
        nRows = 5;
        KillNow();
        while ((rc = OD_Fetch(s.ctx(), hstmt, &bError)) == SQL_SUCCESS && nRows < 1000)
            nRows++;
        pSeen->rc = rc;
        if (rc == SQL_NO_DATA_FOUND) {
            EXPECT_EQ(nRows, 50) << "the rows ended early without a failure";
            pSeen->bWhole = nRows == 50;
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
        }
        pSeen->note = std::to_string(nRows) + " rows";
        pSeen->diag = s.InfoGene(hdbc, hstmt);
        ExpectFailureOrWhole(s, hdbc, pSeen);
        OD_LibRequete(s.ctx(), hstmt);
    });
}

/* Each catalog list, the backend gone before its second row, and before
   the catalog call itself: the list is the one a healthy connection gives
   and the next export fails, or the context's code is a failure whose
   kept diagnostic is a connection state. */
TEST_F(LostConnectionTest, CatalogLists)
{
    struct List {
        const char *name;
        const char *call; /* the catalog function of the list */
        std::function<std::string(OD_CONTEXT *, SQLHDBC, const std::string &)> take;
    };
    const List lists[] = {
        {"OD_pszListeTable", "SQLTables",
         [](OD_CONTEXT *c, SQLHDBC h, const std::string &) {
             /* The rows of this test's own tables: the suites beside it make
                and drop tables of their own in the same database while it
                runs, so the whole list can change between two readings. */
             kztest::HostBlock list(OD_pszListeTable(c, h, 1, 1));
             std::string own;
             std::istringstream rows(list.text());
             for (std::string row; std::getline(rows, row);)
                 if (row.rfind("kzlost_", 0) == 0)
                     own += row + "\n";
             return own;
         }},
        {"OD_GetColonnes", "SQLColumns",
         [](OD_CONTEXT *c, SQLHDBC h, const std::string &table) {
             std::vector<char> name(table.begin(), table.end());
             name.push_back('\0');
             char *psz = nullptr;
             OD_GetColonnes(c, h, name.data(), 1, &psz, 1);
             kztest::HostBlock list(psz);
             return list.text();
         }},
        {"OD_pszTypeBase", "SQLGetTypeInfo",
         [](OD_CONTEXT *c, SQLHDBC h, const std::string &) {
             /* A constant empty text when no list was made: not a block. */
             char *psz = OD_pszTypeBase(c, h);
             std::string text = psz != nullptr ? psz : "";
             if (psz != nullptr && kztest::BlockHandle(psz) != nullptr)
                 kztest::HostBlock release(psz);
             return text;
         }},
    };
    for (const List &l : lists) {
        for (bool bBeforeCall : {false, true}) {
            std::string label = std::string(l.name) + (bBeforeCall ? " (call)" : " (rows)");
            RunCase(label.c_str(),
                    [&](const Backend &, kztest::Session &s, SQLHDBC hdbc, Seen *pSeen) {
                        const std::string healthy = l.take(s.ctx(), hdbc, m_table);
                        ASSERT_TRUE(OD_Succeeded(s.ctx()->nLastRet))
                            << "the list failed before the kill";
                        if (bBeforeCall)
                            Arm(l.call, 1);
                        else
                            Arm("SQLFetch", 2);
                        const std::string text = l.take(s.ctx(), hdbc, m_table);
                        pSeen->rc = s.ctx()->nLastRet;
                        pSeen->diag = s.InfoGene(hdbc);
                        if (OD_Succeeded(pSeen->rc)) {
                            EXPECT_EQ(text, healthy) << "a list reported whole is not";
                            pSeen->bWhole = text == healthy;
                            pSeen->note = "whole list";
                        } else {
                            pSeen->note = "list cut (" + std::to_string(text.size()) + " of " +
                                          std::to_string(healthy.size()) + " characters)";
                        }
                        ExpectFailureOrWhole(s, hdbc, pSeen);
                    });
        }
    }
}

/* A transaction whose backend goes before the commit: the commit fails,
   and the server holds none of its rows. */
TEST_F(LostConnectionTest, TransactionCommit)
{
    RunCase("OD_Transaction", [&](const Backend &b, kztest::Session &s, SQLHDBC hdbc,
                                  Seen *pSeen) {
        ASSERT_EQ(OD_Transaction(s.ctx(), hdbc, OD_TRANS_BEGIN), SQL_SUCCESS);
        ASSERT_EQ(s.Exec(hdbc, "INSERT INTO " + m_table + " (id, v) VALUES (1, 'lost')"),
                  SQL_SUCCESS);
        KillNow();
        pSeen->rc = OD_Transaction(s.ctx(), hdbc, OD_TRANS_COMMIT);
        EXPECT_FALSE(OD_Succeeded(pSeen->rc)) << "a commit reported on a lost connection";
        pSeen->diag = s.InfoGene(hdbc);
        EXPECT_TRUE(IsConnectionState(pSeen->diag))
            << pSeen->diag.state << " " << pSeen->diag.message;
        EXPECT_EQ(ClientValue(b, "SELECT COUNT(*) FROM " + m_table + ";"), "0");
    });
}

} // namespace
