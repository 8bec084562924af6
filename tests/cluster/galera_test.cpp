/*
** galera_test.cpp: the driver on a MariaDB Galera cluster of three nodes
** (tests/servers/galera.sh), each node a data source of its own ("kzgalera1" to
** "kzgalera3"): a row written on one node and read on another, two hosts
** whose transactions on two nodes update the same row, and a node that
** goes down in the middle of a session.
**
** The cluster comes from the ctest fixture "galera", which writes its
** settings into servers/galera.env of the build folder; KZODB_GALERA_HOST,
** _PORT1 to _PORT3, _USER, _PASSWORD, _DB and _DIR in the environment come
** first (kztest::ServerVariable). Without a cluster the tests skip, and fail when
** KZODB_REQUIRE_GALERA=1. The Driver Manager is the pass-through one of
** tests/passdm, for its count of live handles.
*/
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/memo_util.h"
#include "driver/od_context.h"
#include "kzgmem.h"
#include "passdm/passdm_steer.h"
#include "realstack/realstack.h"

#ifndef KZCL_REAL_DM
#define KZCL_REAL_DM "libodbc.so.2"
#endif
#ifndef KZCL_GALERA_SCRIPT
#define KZCL_GALERA_SCRIPT "tests/servers/galera.sh"
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Galera {
    bool bHave = false;
    std::string why;
    std::string host, user, password, db, dir;
    std::string port[3];
};

Galera ReadGalera()
{
    Galera g;
    std::map<std::string, std::string> vars;
    for (const char *k : {"HOST", "PORT1", "PORT2", "PORT3", "USER", "PASSWORD", "DB", "DIR"}) {
        const std::string name = std::string("KZODB_GALERA_") + k;
        bool bSet = false;
        vars[name] = kztest::ServerVariable(name, &bSet);
        if (!bSet) {
            g.why = name + " is not set (environment, or the fixture's servers/galera.env)";
            return g;
        }
    }
    g.host = vars["KZODB_GALERA_HOST"];
    for (int i = 0; i < 3; i++)
        g.port[i] = vars["KZODB_GALERA_PORT" + std::to_string(i + 1)];
    g.user = vars["KZODB_GALERA_USER"];
    g.password = vars["KZODB_GALERA_PASSWORD"];
    g.db = vars["KZODB_GALERA_DB"];
    g.dir = vars["KZODB_GALERA_DIR"];
    g.bHave = true;
    return g;
}

const Galera &TheGalera()
{
    static Galera s_g = ReadGalera();
    return s_g;
}

std::string DsnOfNode(int n)
{
    return "kzgalera" + std::to_string(n);
}

/* The three data sources, made before the Driver Manager first loads. */
[[maybe_unused]] const bool s_bSources = [] {
    const Galera &g = TheGalera();
    if (!g.bHave)
        return false;
    bool ok = true;
    for (int n = 1; n <= 3; n++)
        ok = kztest::AddDataSource(DsnOfNode(n), "libmaodbc.so",
                                   "Server = " + g.host + "\nPort = " + g.port[n - 1] +
                                       "\nDatabase = " + g.db + "\n") &&
             ok;
    return ok;
}();

using kztest::PassDm;
using kztest::ThePassDm;

/* Runs SQL with the server's own client on node n; output as with
   kztest::MariaDbExec (tab between fields, no heading). */
bool NodeExec(int n, const std::string &sql, std::string *pOutput = nullptr)
{
    const Galera &g = TheGalera();
    std::string path = kztest::Dir() + "/galera.sql";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << sql;
    }
    std::string cmd = "MYSQL_PWD='" + g.password +
                      "' mariadb --no-defaults --batch "
                      "--skip-column-names --protocol=tcp -h " +
                      g.host + " -P " + g.port[n - 1] + " -u " + g.user + " " + g.db + " <" +
                      path + " 2>&1";
    FILE *pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::string output;
    char buf[4096];
    size_t cb;
    while ((cb = fread(buf, 1, sizeof buf, pipe)) > 0)
        output.append(buf, cb);
    int status = pclose(pipe);
    if (pOutput != nullptr)
        *pOutput = output;
    if (status != 0)
        fprintf(stderr, "galera: client on node %d failed: %s\n", n, output.c_str());
    return status == 0;
}

bool Script(const std::string &args)
{
    std::string cmd = std::string(KZCL_GALERA_SCRIPT) + " " + args;
    return system(cmd.c_str()) == 0;
}

class GaleraTest : public kztest::RealStackTest {
protected:
    void SetUp() override
    {
        RealStackTest::SetUp();
        if (HasFatalFailure())
            return;
        const Galera &g = TheGalera();
        if (!g.bHave) {
            const char *req = getenv("KZODB_REQUIRE_GALERA");
            if (req != nullptr && std::string(req) == "1")
                GTEST_FAIL() << "KZODB_REQUIRE_GALERA=1 but no cluster: " << g.why;
            GTEST_SKIP() << "no Galera cluster (" << g.why
                         << "); ctest starts one with the fixture galera";
        }
        ASSERT_TRUE(s_bSources) << "the data sources of the nodes could not be made";
        m_pDm = ThePassDm();
        ASSERT_NE(m_pDm, nullptr) << "the pass-through Driver Manager is not the first "
                                     "libodbc.so.2 on the library path";
        m_pDm->setDbmsName(nullptr);
        m_table = kztest::Unique("kzgal_");
        ASSERT_TRUE(NodeExec(1, "DROP TABLE IF EXISTS " + m_table + "; CREATE TABLE " +
                                    m_table +
                                    " (id integer PRIMARY KEY, v varchar(20), m LONGBLOB);"));
    }

    void TearDown() override
    {
        if (!m_table.empty() && TheGalera().bHave)
            NodeExec(1, "DROP TABLE IF EXISTS " + m_table + ";");
    }

    static OD_CONNECT_PARAMS NodeParams(int n)
    {
        const Galera &g = TheGalera();
        return kztest::ConnectParams(DsnOfNode(n), g.user, g.password);
    }

    const PassDm *m_pDm = nullptr;
    std::string m_table;
};

/* A row with a memo written through the driver on node 1 is read through
   the driver on node 3, byte for byte. The reading session waits for the
   cluster's causality (wsrep_sync_wait), as a host reading its own writes
   on another node must. */
TEST_F(GaleraTest, RowWrittenOnNodeOneIsReadOnNodeThree)
{
    std::string memo(10000, '\0');
    for (size_t i = 0; i < memo.size(); i++)
        memo[i] = (char)(i * 13 + 1);
    kztest::Session s;
    SQLHDBC h1 = SQL_NULL_HDBC, h3 = SQL_NULL_HDBC;
    ASSERT_TRUE(s.Load());
    ASSERT_EQ(s.Connect(NodeParams(1), &h1), SQL_SUCCESS);
    ASSERT_EQ(s.Connect(NodeParams(3), &h3), SQL_SUCCESS);

    kztest::MemoParams params({&memo});
    ASSERT_EQ(s.Exec(h1,
                     "INSERT INTO " + m_table +
                         " (id, v, m) VALUES (1, 'node one', {KZMemoBinaire('m', 'Champ')})",
                     params.Get()),
              SQL_SUCCESS);

    ASSERT_EQ(s.Exec(h3, "SET SESSION wsrep_sync_wait = 1"), SQL_SUCCESS);
    EXPECT_EQ(s.FirstValue(h3, "SELECT v FROM " + m_table + " WHERE id = 1"), "node one");
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    ASSERT_EQ(s.Query(h3, "SELECT m FROM " + m_table + " WHERE id = 1", &hstmt), SQL_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(s.Fetch(hstmt));
    OD_HMEMO hMemo = nullptr;
    EXPECT_EQ(OD_GetLongData(s.ctx(), hstmt, 1, &hMemo), SQL_SUCCESS);
    kztest::MemoBlock m = kztest::TakeMemo(hMemo);
    EXPECT_TRUE(m.data == memo) << m.data.size() << " bytes read on node 3";
    OD_LibRequete(s.ctx(), hstmt);

    /* What node 3 stores, read with the server's own client. */
    std::string out;
    ASSERT_TRUE(NodeExec(
        3,
        "SELECT LENGTH(m), MD5(m) = MD5(UNHEX('" +
            [&] {
                static const char hex[] = "0123456789ABCDEF";
                std::string h;
                for (unsigned char c : memo) {
                    h += hex[c >> 4];
                    h += hex[c & 15];
                }
                return h;
            }() +
            "')) FROM " + m_table + " WHERE id = 1;",
        &out));
    EXPECT_EQ(out, "10000\t1\n");
}

/* Two hosts, each its own context, update the same row inside a
   transaction on two nodes. The first commit wins; the other host hears
   of the certification conflict from the export that ends its
   transaction (or its next statement), with the server's deadlock state,
   and the winner's value stands on every node. */
TEST_F(GaleraTest, CertificationConflictReachesTheLoser)
{
    ASSERT_TRUE(NodeExec(1, "INSERT INTO " + m_table + " (id, v) VALUES (1, 'start');"));
    kztest::Session winner, loser;
    SQLHDBC hWin = SQL_NULL_HDBC, hLose = SQL_NULL_HDBC;
    ASSERT_TRUE(winner.Load());
    ASSERT_TRUE(loser.Load());
    ASSERT_EQ(winner.Connect(NodeParams(1), &hWin), SQL_SUCCESS);
    ASSERT_EQ(loser.Connect(NodeParams(2), &hLose), SQL_SUCCESS);
    /* Node 2 has the row before the transactions start. */
    ASSERT_EQ(loser.Exec(hLose, "SET SESSION wsrep_sync_wait = 1"), SQL_SUCCESS);
    ASSERT_EQ(loser.FirstValue(hLose, "SELECT v FROM " + m_table + " WHERE id = 1"), "start");

    ASSERT_EQ(OD_Transaction(winner.ctx(), hWin, OD_TRANS_BEGIN), SQL_SUCCESS);
    ASSERT_EQ(OD_Transaction(loser.ctx(), hLose, OD_TRANS_BEGIN), SQL_SUCCESS);
    ASSERT_EQ(winner.Exec(hWin, "UPDATE " + m_table + " SET v = 'winner' WHERE id = 1"),
              SQL_SUCCESS);
    ASSERT_EQ(loser.Exec(hLose, "UPDATE " + m_table + " SET v = 'loser' WHERE id = 1"),
              SQL_SUCCESS);
    EXPECT_EQ(OD_Transaction(winner.ctx(), hWin, OD_TRANS_COMMIT), SQL_SUCCESS);

    /* The loser's commit, or failing that its next statement. Before
       OD_bInfoGene takes the record, the real Driver Manager's
       SQLGetDiagRec (the pass-through one has none) reads its native code
       without taking it. */
    auto native = [](SQLSMALLINT fType, SQLHANDLE h) {
        void *hDm = dlopen(KZCL_REAL_DM, RTLD_NOW | RTLD_NOLOAD);
        auto pfn = hDm != nullptr
                       ? reinterpret_cast<decltype(&SQLGetDiagRec)>(dlsym(hDm, "SQLGetDiagRec"))
                       : nullptr;
        SQLCHAR szState[6] = "";
        SQLINTEGER nNative = 0;
        SQLCHAR szMsg[512];
        SQLSMALLINT cb = 0;
        if (pfn == nullptr ||
            !OD_Succeeded(pfn(fType, h, 1, szState, &nNative, szMsg, sizeof szMsg, &cb)))
            nNative = -1;
        if (hDm != nullptr)
            dlclose(hDm);
        return (int)nNative;
    };
    SQLRETURN rc = OD_Transaction(loser.ctx(), hLose, OD_TRANS_COMMIT);
    const char *pszWhere = "OD_Transaction (commit)";
    kztest::Diagnostic d;
    int nNative = 0;
    if (OD_Succeeded(rc)) {
        char szSql[] = "SELECT 1";
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        rc = OD_ExecDirect(loser.ctx(), hLose, &hstmt, szSql, nullptr);
        pszWhere = "OD_ExecDirect (next statement)";
        nNative = native(SQL_HANDLE_STMT, hstmt);
        d = loser.InfoGene(hLose, hstmt);
        OD_LibRequete(loser.ctx(), hstmt);
    } else {
        nNative = native(SQL_HANDLE_DBC, hLose);
        d = loser.InfoGene(hLose);
    }
    printf("GALERA | conflict | loser hears it from %s: rc %d, %s (native %d) %s\n", pszWhere,
           rc, d.state.c_str(), nNative, d.message.c_str());
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(d.state, "40001") << d.message;
    EXPECT_EQ(nNative, 1213);
    /* The loser rolls back and goes on. */
    EXPECT_EQ(OD_Transaction(loser.ctx(), hLose, OD_TRANS_ROLLBACK), SQL_SUCCESS);
    for (int n = 1; n <= 3; n++) {
        std::string out;
        EXPECT_TRUE(NodeExec(
            n, "SET SESSION wsrep_sync_wait = 1; SELECT v FROM " + m_table + " WHERE id = 1;",
            &out));
        EXPECT_EQ(out, "winner\n") << "node " << n;
    }
}

/* Node 3 goes down (SIGKILL) in the middle of a session. The next export
   on that connection fails within seconds with a connection state; the
   handle is still freed; nothing is left; a new connection to node 1 sees
   every committed row. Node 3 is started again afterwards. */
TEST_F(GaleraTest, NodeLostMidSession)
{
    const Galera &g = TheGalera();
    const size_t nBlocks = KzGlobalBlockCount();
    {
        kztest::Session s;
        SQLHDBC h3 = SQL_NULL_HDBC;
        ASSERT_TRUE(s.Load());
        ASSERT_EQ(s.Connect(NodeParams(3), &h3), SQL_SUCCESS);
        for (int i = 1; i <= 3; i++)
            ASSERT_EQ(s.Exec(h3, "INSERT INTO " + m_table + " (id, v) VALUES (" +
                                     std::to_string(i) + ", 'on node 3')"),
                      SQL_SUCCESS);
        SQLHSTMT hOpen = SQL_NULL_HSTMT;
        ASSERT_EQ(s.Query(h3, "SELECT id FROM " + m_table + " ORDER BY id", &hOpen),
                  SQL_SUCCESS);

        ASSERT_TRUE(Script("kill-node " + g.dir + " 3")) << "node 3 could not be stopped";

        Clock::time_point t0 = Clock::now();
        char szSql[64];
        snprintf(szSql, sizeof szSql, "INSERT INTO %s (id, v) VALUES (4, 'x')",
                 m_table.c_str());
        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        SQLRETURN rc = OD_ExecDirect(s.ctx(), h3, &hstmt, szSql, nullptr);
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        kztest::Diagnostic d = s.InfoGene(h3, hstmt);
        printf("GALERA | node lost | next export rc %d after %.2f s: %s %s\n", rc, seconds,
               d.state.c_str(), d.message.c_str());
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_LT(seconds, 10.0);
        EXPECT_TRUE(d.state.rfind("08", 0) == 0 ||
                    ((d.state == "HY000" || d.state == "S1000") && !d.message.empty()))
            << d.state << " " << d.message;
        OD_LibRequete(s.ctx(), hstmt);
        OD_LibRequete(s.ctx(), hOpen);
        EXPECT_EQ(s.Disconnect(h3), SQL_SUCCESS);
        int nDbc = -1, nStmt = -1;
        m_pDm->liveHandles(&nDbc, &nStmt);
        EXPECT_EQ(nDbc, 0) << "a connection handle is left";
        EXPECT_EQ(nStmt, 0) << "a statement handle is left";

        SQLHDBC h1 = SQL_NULL_HDBC;
        ASSERT_EQ(s.Connect(NodeParams(1), &h1), SQL_SUCCESS);
        EXPECT_EQ(s.FirstValue(h1,
                               "SELECT COUNT(*) FROM " + m_table + " WHERE v = 'on node 3'"),
                  "3");
        EXPECT_EQ(s.FirstValue(h1, "SELECT COUNT(*) FROM " + m_table + " WHERE id = 4"), "0");
        EXPECT_TRUE(s.Release());
    }
    EXPECT_EQ(KzGlobalBlockCount(), nBlocks) << "a block is left";

    Clock::time_point t0 = Clock::now();
    EXPECT_TRUE(Script("start-node " + g.dir + " 3")) << "node 3 did not rejoin";
    printf("GALERA | node 3 rejoined in %.1f s\n",
           std::chrono::duration<double>(Clock::now() - t0).count());
}

} // namespace
