/*
** kzodb_test.cpp: kzodb run as a person runs it, as a subprocess, against
** the real stack (unixODBC with SQLite3 and PostgreSQL).
**
** The real-stack fixture declares the data sources kzsqlite and kzpg in the
** environment before main, and every kzodb started here inherits it. Each
** case looks at what a user sees: exit status, standard output and
** standard error, the files kzodb writes, and, for the shell and the
** password prompt, what a terminal shows.
*/
#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <regex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "realstack/realstack.h"

#ifndef KZODB_EXE
#error "KZODB_EXE names the kzodb executable under test"
#endif

namespace {

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
    long maxRssKb = 0; /* the child's peak resident size */
};

/* Each child gets the test's environment, without any KZODB_PASSWORD of
   the caller, plus env. Under the sanitizers the leak check is off in the
   child: it unloads the Driver Manager, whose never-freed ini data then has
   no frame to name (the same reason as kzhost_test). */
void PrepareChild(const Env &env, const std::string &cwd)
{
    unsetenv("KZODB_PASSWORD");
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    for (const auto &kv : env) {
        if (kv.second)
            setenv(kv.first.c_str(), kv.second->c_str(), 1);
        else
            unsetenv(kv.first.c_str());
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0)
        _exit(126);
}

void ExecKzodb(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    static char name[] = "kzodb";
    argv.push_back(name);
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(KZODB_EXE, argv.data());
    _exit(127);
}

int ExitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

Result RunKzodb(const std::vector<std::string> &args, const Env &env = {},
                const std::string &cwd = "")
{
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        PrepareChild(env, cwd);
        ExecKzodb(args);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    Result r;
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open_ = 2;
    while (open_ > 0) {
        if (poll(fds, 2, 60000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_;
            } else {
                sinks[i]->append(buf, (size_t)n);
            }
        }
    }
    for (auto &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);
    wait4(pid, &status, 0, &usage);
    r.status = ExitCode(status);
    r.maxRssKb = usage.ru_maxrss;
    return r;
}

std::string Describe(const Result &r)
{
    return "exit " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "\n--- stderr\n" + r.err;
}

std::string TempDir(const char *tag)
{
    std::string templ = kztest::Dir() + "/" + tag + "-XXXXXX";
    EXPECT_NE(mkdtemp(&templ[0]), nullptr);
    return templ;
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* The demo's line "memo check: N bytes in (...), N bytes out (...):
   identical", with the same N twice. */
bool MemoCheckPassed(const std::string &out)
{
    size_t at = out.find("memo check: ");
    if (at == std::string::npos)
        return false;
    std::string line = out.substr(at, out.find('\n', at) - at);
    unsigned long in = 0, back = 0;
    size_t outAt = line.find("), ");
    if (sscanf(line.c_str(), "memo check: %lu bytes in", &in) != 1 || outAt == std::string::npos
        || sscanf(line.c_str() + outAt + 3, "%lu bytes out", &back) != 1)
        return false;
    return in > 0 && in == back && line.size() > 11
           && line.compare(line.size() - 11, 11, ": identical") == 0;
}

/* A line "SQLSTATE XXXXX: " with a state other than 00000. */
bool HasSqlstate(const std::string &err)
{
    for (size_t at = err.find("SQLSTATE "); at != std::string::npos;
         at = err.find("SQLSTATE ", at + 1)) {
        std::string state = err.substr(at + 9, 5);
        if (err.compare(at + 14, 2, ": ") == 0 && state != "00000"
            && std::all_of(state.begin(), state.end(), [](char c) { return isalnum((unsigned char)c); }))
            return true;
    }
    return false;
}

/* Every byte value, in a pattern that no 4096- or 16384-byte window
   repeats, over several reads of OD_GetLongData. */
std::string BinaryPayload(size_t n)
{
    std::string s(n, '\0');
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)(i < 256 ? i : (x & 0xFF));
    }
    return s;
}

/* The connection arguments and environment of one data source. */
struct Source {
    std::vector<std::string> conn;
    Env env;
    std::string state404; /* SQLSTATE of a table that does not exist */
};

Source SqliteSource()
{
    return {{"-d", kztest::kSqliteDsn}, {}, "S1000"};
}

Source PgSource()
{
    const kztest::PgCredentials &pg = kztest::Postgres();
    return {{"-d", kztest::kPgDsn, "-u", pg.user}, {{"KZODB_PASSWORD", pg.password}}, "42P01"};
}

std::vector<std::string> Args(std::vector<std::string> head, const Source &src,
                              std::vector<std::string> tail = {})
{
    head.insert(head.end(), src.conn.begin(), src.conn.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

/* ---- No data source needed ---------------------------------------- */

TEST(KzodbCliTest, HelpAndVersionWorkEverywhere)
{
    for (const char *sub : {"", "sources", "tables", "columns", "types", "query", "lock",
                            "placeholders", "shell", "demo"}) {
        std::vector<std::string> head;
        if (*sub)
            head.push_back(sub);
        std::vector<std::string> help = head, version = head;
        help.push_back("--help");
        version.push_back("--version");
        Result h = RunKzodb(help);
        EXPECT_EQ(h.status, 0) << sub << "\n" << Describe(h);
        EXPECT_NE(h.out.find("Usage:"), std::string::npos) << sub << "\n" << Describe(h);
        Result v = RunKzodb(version);
        EXPECT_EQ(v.status, 0) << sub << "\n" << Describe(v);
        EXPECT_EQ(v.out, "kzodb 0.1\n") << sub;
    }
}

TEST(KzodbCliTest, UsageErrorsExitTwoWithAUsageLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"query", "select 1"},                      /* no -d */
        {"query", "-d", "x"},                       /* no SQL */
        {"query", "-d", "x", "select 1", "--format", "xml"},
        {"query", "-d", "x", "select 1", "--long", "nofile"},
        {"query", "-d", "x", "select 1", "--password", "pw"}, /* never on the command line */
        {"lock", "-d", "x"},
        {"lock", "-d", "x", "--table", "t", "--rows", "select 1"},
        {"placeholders"},
        {"tables", "-d", "x", "--bogus"},
    };
    for (const auto &args : cases) {
        Result r = RunKzodb(args);
        std::string line;
        for (const auto &a : args)
            line += a + " ";
        EXPECT_EQ(r.status, 2) << line << "\n" << Describe(r);
        EXPECT_NE(r.err.find("usage: kzodb"), std::string::npos) << line << "\n" << Describe(r);
        EXPECT_EQ(r.out, "") << line;
    }
}

TEST(KzodbCliTest, AMissingLibraryIsAFailureNamingIt)
{
    Result r = RunKzodb({"--library", "/nonexistent/libkz553odb.so", "sources"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find("/nonexistent/libkz553odb.so"), std::string::npos) << Describe(r);
}

/* The kind word of the two-argument form decides the kind, in any letter
   case; positions are byte offsets of the opening brace. */
TEST(KzodbCliTest, PlaceholdersListKindPositionAndName)
{
    struct Case {
        const char *sql;
        const char *rows; /* after the header line */
    };
    const Case cases[] = {
        {"{KZMemoBinaire('p','Champ')}", "0\tKZMS_BINARY_FIELD\t0\t28\tp\n"},
        {"x={KZMemoBinaire('p', 'Field')}", "0\tKZMS_BINARY_FIELD\t2\t29\tp\n"},
        {"{kzmemobinaire(\"doc\",\"fichiertexte\")}", "0\tKZMS_TEXT_FILE\t0\t37\tdoc\n"},
        {"{KZMemoBinaire('doc','TextFile')}", "0\tKZMS_TEXT_FILE\t0\t33\tdoc\n"},
        {"{KZMemoBinaire('n','CHAMPTEXTE')}", "0\tKZMS_TEXT_FIELD\t0\t33\tn\n"},
        {"{KZMemoBinaire('n','TextField')}", "0\tKZMS_TEXT_FIELD\t0\t32\tn\n"},
        {"{KZMemoBinaire('f','Fichier')}", "0\tKZMS_BINARY_FILE\t0\t30\tf\n"},
        {"{KZMemoBinaire('one')}", "0\tKZMS_BINARY_FILE\t0\t22\tone\n"},
        {"INSERT INTO t VALUES ({KZMemoBinaire('a','Champ')}, {KZMemoBinaire('b','TextField')})",
         "0\tKZMS_BINARY_FIELD\t22\t28\ta\n1\tKZMS_TEXT_FIELD\t52\t32\tb\n"},
        /* Only blanks may stand between the tokens, and a string is no
           placeholder. */
        {"{KZMemoBinaire('a',\t'Champ')}", ""},
        {"SELECT '{KZMemoBinaire(''a'',''Champ'')}'", ""},
    };
    for (const Case &c : cases) {
        Result r = RunKzodb({"placeholders", c.sql});
        EXPECT_EQ(r.status, 0) << c.sql << "\n" << Describe(r);
        EXPECT_EQ(r.out, std::string("index\tkind\tposition\tlength\tname\n") + c.rows) << c.sql;
    }
}

/* ---- SQLite, and PostgreSQL where the behaviour is the driver's own --- */

class KzodbSqliteTest : public kztest::RealStackTest {};

TEST_F(KzodbSqliteTest, DemoRunsInAFreshFolderAndAgain)
{
    std::string cwd = TempDir("demo");
    for (int run = 1; run <= 2; ++run) {
        Result r = RunKzodb({"demo"}, {}, cwd);
        ASSERT_EQ(r.status, 0) << "run " << run << "\n" << Describe(r);
        EXPECT_EQ(r.err, "") << "run " << run;
        EXPECT_TRUE(MemoCheckPassed(r.out)) << Describe(r);
        EXPECT_NE(r.out.find("after the rollback: 3"), std::string::npos) << Describe(r);
        EXPECT_NE(r.out.find("| 20260314 | 20260315 09:30:00 |"), std::string::npos)
            << "compact dates\n" << r.out;
    }
    EXPECT_EQ(ReadFile(cwd + "/kzodb-demo/picture.png"),
              ReadFile(cwd + "/kzodb-demo/picture-back.png"));
    EXPECT_TRUE(Exists(cwd + "/kzodb-demo/odbc.ini"));
}

TEST_F(KzodbSqliteTest, CatalogListsAsTheDriverMakesThem)
{
    ASSERT_TRUE(kztest::SqliteExec(
        "CREATE TABLE people (id INTEGER NOT NULL, name VARCHAR(20));"
        "CREATE VIEW people_v AS SELECT name FROM people;"));
    Result r = RunKzodb({"tables", "-d", "kzsqlite"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "people\npeople_v\n");
    r = RunKzodb({"tables", "-d", "kzsqlite", "--long", "--views"});
    EXPECT_EQ(r.out, "people\t\t\tTABLE\npeople_v\t\t\tVIEW\n") << Describe(r);
    r = RunKzodb({"columns", "-d", "kzsqlite", "people"});
    EXPECT_EQ(r.out, "id\nname\n") << Describe(r);
    r = RunKzodb({"columns", "-d", "kzsqlite", "people", "--detailed"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.out.find("id" + std::string(28, ' ') + "\tN\t12" + std::string(13, ' ') + "\t"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\tVARCHAR(20)\t"), std::string::npos) << r.out;
    r = RunKzodb({"types", "-d", "kzsqlite"});
    EXPECT_NE(r.out.find("integer\t12\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    r = RunKzodb({"sources", "--sep", ","});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.out.find("kzsqlite"), std::string::npos) << Describe(r);
}

/* A lock on a family the driver builds no lock for runs the empty text;
   the driver's error reaches the user as a failure. */
TEST_F(KzodbSqliteTest, LockOnAnOtherFamilyReportsTheDriversError)
{
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE t (id INTEGER);"));
    Result r = RunKzodb({"lock", "-d", "kzsqlite", "--table", "t"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_TRUE(HasSqlstate(r.err)) << Describe(r);
}

/* Rows stream: a million rows take no more memory than ten thousand, in
   every format (the table reads a fixed number of rows ahead). The data
   source asks the SQLite driver to step through the result too, which it
   otherwise loads whole. */
TEST_F(KzodbSqliteTest, AMillionRowsRunInConstantMemory)
{
    std::string dir = TempDir("big");
    WriteFile(dir + "/odbcinst.ini", ReadFile(kztest::Dir() + "/odbcinst.ini"));
    WriteFile(dir + "/odbc.ini", "[kzbig]\nDriver = kzodb SQLite3\nDatabase = " + dir
                                     + "/big.db\nStepAPI = 1\n");
    const Env env = {{"ODBCSYSINI", dir},
                     {"ODBCINI", dir + "/odbc.ini"},
                     /* A small quarantine, so that freed row buffers do not
                        count as memory in use under AddressSanitizer. */
                     {"ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=1"}};
    auto rows = [&](long n, const char *format) {
        return RunKzodb({"query", "-d", "kzbig",
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                         "WHERE i < " + std::to_string(n) + ") SELECT i, 'row ' || i FROM n",
                         "--format", format},
                        env);
    };
    for (const char *format : {"tsv", "csv", "table"}) {
        Result small = rows(10000, format);
        Result big = rows(1000000, format);
        ASSERT_EQ(big.status, 0) << format << "\n" << big.err;
        EXPECT_EQ(std::count(big.out.begin(), big.out.end(), '\n'),
                  1000000 + (strcmp(format, "table") == 0 ? 3 : 1))
            << format;
        EXPECT_NE(big.out.find("1000000"), std::string::npos) << format;
        EXPECT_LT(big.maxRssKb - small.maxRssKb, 4096)
            << format << ": " << small.maxRssKb << " KB for 10000 rows, " << big.maxRssKb
            << " KB for 1000000";
    }
}

/* ---- Both back ends --------------------------------------------------- */

struct Backend {
    const char *name;
    kztest::Server server;
    const char *blobType;
};

class KzodbBackendTest : public kztest::RealStackParamTest<Backend> {
protected:
    void SetUp() override
    {
        RealStackParamTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        if (Pg())
            Prepare("DROP TABLE IF EXISTS kz_rows; DROP TABLE IF EXISTS kz_blob;");
        m_src = Pg() ? PgSource() : SqliteSource();
    }
    bool Pg() const { return GetParam().server == kztest::Server::Postgres; }
    bool Prepare(const std::string &sql) { return kztest::ClientExec(GetParam().server, sql); }
    Result Kz(std::vector<std::string> head, std::vector<std::string> tail = {})
    {
        return RunKzodb(Args(std::move(head), m_src, std::move(tail)), m_src.env);
    }
    Source m_src;
};

/* Tabs, quotes, a comma, a line break, NULLs and dates: tsv is the row
   text as the driver builds it, csv quotes as RFC 4180 says. */
TEST_P(KzodbBackendTest, QueryPrintsTsvAndCsv)
{
    ASSERT_TRUE(Prepare("CREATE TABLE kz_rows (id INTEGER, txt VARCHAR(40), d DATE, ts TIMESTAMP);"
                        "INSERT INTO kz_rows VALUES (1, 'a\tb', '2024-02-29', '2024-02-29 23:59:58');"
                        "INSERT INTO kz_rows VALUES (2, 'say \"hi\", ok', NULL, NULL);"
                        "INSERT INTO kz_rows VALUES (3, NULL, '1999-12-31', NULL);"
                        "INSERT INTO kz_rows VALUES (4, 'one\ntwo', NULL, NULL);"));
    const std::string sql = "SELECT id, txt, d, ts FROM kz_rows ORDER BY id";
    Result tsv = Kz({"query"}, {sql, "--format", "tsv"});
    ASSERT_EQ(tsv.status, 0) << Describe(tsv);
    EXPECT_EQ(tsv.out, "id\ttxt\td\tts\n"
                       "1\ta\tb\t20240229\t20240229 23:59:58\n"
                       "2\tsay \"hi\", ok\t\t\n"
                       "3\t\t19991231\t\n"
                       "4\tone\ntwo\t\t\n");
    Result csv = Kz({"query"}, {sql, "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << Describe(csv);
    EXPECT_EQ(csv.out, "id,txt,d,ts\r\n"
                       "1,a\tb,20240229,20240229 23:59:58\r\n"
                       "2,\"say \"\"hi\"\", ok\",,\r\n"
                       "3,,19991231,\r\n"
                       "4,\"one\ntwo\",,\r\n");
    /* Not a terminal: tsv by default. */
    Result plain = Kz({"query"}, {sql});
    EXPECT_EQ(plain.out, tsv.out);
    Result bare = Kz({"query"}, {"SELECT id FROM kz_rows WHERE id < 3 ORDER BY id", "--no-header"});
    EXPECT_EQ(bare.out, "1\n2\n");
}

TEST_P(KzodbBackendTest, AFailingStatementPrintsItsSqlstateAndExitsOne)
{
    Result r = Kz({"query"}, {"SELECT * FROM kz_no_such_table"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("SQLSTATE " + m_src.state404 + ": "), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("kz_no_such_table"), std::string::npos) << Describe(r);
}

/* --trace on a failing statement: one line per export call, the failure's
   SQLSTATE in the trace, read without taking the record from the host,
   which still prints it. */
TEST_P(KzodbBackendTest, TraceRecordsTheCallsAndLeavesTheDiagnosticToTheHost)
{
    std::string trace = TempDir("trace") + "/calls.trace";
    Result r = Kz({"--trace", trace, "query"}, {"SELECT * FROM kz_no_such_table"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find("SQLSTATE " + m_src.state404 + ": "), std::string::npos) << Describe(r);
    std::string content = ReadFile(trace);
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} \d+\.\d+ \w+\(.*)");
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        ASSERT_NE(end, std::string::npos) << "a line without its end";
        std::string l = content.substr(pos, end - pos);
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        names.push_back(l.substr(l.find(' ', 27) + 1, l.find('(') - l.find(' ', 27) - 1));
        pos = end + 1;
    }
    /* kzodb asks OD_bInfoGene until it has no more records. */
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const std::vector<std::string> expected = {"KZ4InitInstance", "OD_bChargeODBC",
                                               "OD_ConnecteODBC", "OD_ExecDirect",
                                               "OD_bInfoGene", "OD_LibRequete",
                                               "OD_Disconnect", "OD_bDechargeODBC",
                                               "KZ4ExitInstance"};
    EXPECT_EQ(names, expected) << content;
    EXPECT_NE(content.find("szSql=\"SELECT * FROM kz_no_such_table\"(30), pMemoParams=null) = -1 "
                           "(SQL_ERROR) sqlstate=" + m_src.state404 + " -> *phstmt=0x"),
              std::string::npos) << content;
    EXPECT_NE(content.find("-> szSqlState=\"" + m_src.state404 + "\"(5)"), std::string::npos)
        << content;
}

/* Memo files and NULL memos take the placeholders in command-line order;
   --long writes the exact bytes back, and NULL writes no file. */
TEST_P(KzodbBackendTest, MemosGoInAndLongColumnsComeOutByteForByte)
{
    ASSERT_TRUE(Prepare(std::string("CREATE TABLE kz_blob (id INTEGER, a ")
                                            + GetParam().blobType + ", b " + GetParam().blobType
                                            + ");"));
    std::string dir = TempDir("long");
    std::string payload = BinaryPayload(40000);
    WriteFile(dir + "/in.bin", payload);
    WriteFile(dir + "/empty.bin", "");
    /* The SQL last: a memo file takes one value, never the SQL. */
    Result r = Kz({"query", "--null-memo", "--memo", dir + "/in.bin"},
                  {"INSERT INTO kz_blob (id, a, b) VALUES (1, "
                   "{KZMemoBinaire('a','Champ')}, {KZMemoBinaire('b','Champ')})"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    r = Kz({"query"}, {"INSERT INTO kz_blob (id, a, b) VALUES (2, "
                       "{KZMemoBinaire('a','Champ')}, {KZMemoBinaire('b','Champ')})",
                       "--memo", dir + "/empty.bin", "--memo", dir + "/in.bin"});
    ASSERT_EQ(r.status, 0) << Describe(r);

    r = Kz({"query"}, {"SELECT id, a, b FROM kz_blob WHERE id = 1", "--long",
                       "b=" + dir + "/b1.bin", "--long", "2=" + dir + "/a1.bin"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "a\t-\tNULL\nb\t" + dir + "/b1.bin\t40000 bytes\n");
    EXPECT_FALSE(Exists(dir + "/a1.bin"));
    EXPECT_TRUE(ReadFile(dir + "/b1.bin") == payload) << "the bytes differ";

    r = Kz({"query"}, {"SELECT a, b FROM kz_blob ORDER BY id", "--long", "a=" + dir + "/a%d.bin",
                       "--long", "b=" + dir + "/b%d.bin"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(ReadFile(dir + "/a2.bin"), "");
    EXPECT_TRUE(Exists(dir + "/a2.bin"));
    EXPECT_TRUE(ReadFile(dir + "/b2.bin") == payload) << "the bytes of row 2 differ";

    r = Kz({"query"}, {"SELECT a FROM kz_blob", "--long", "nope=" + dir + "/x"});
    EXPECT_EQ(r.status, 1) << Describe(r);
}

INSTANTIATE_TEST_SUITE_P(Backends, KzodbBackendTest,
                         ::testing::Values(Backend{"SQLite", kztest::Server::Sqlite, "BLOB"},
                                           Backend{"PostgreSQL", kztest::Server::Postgres, "BYTEA"}),
                         [](const auto &info) { return std::string(info.param.name); });

/* The SQLite database of the fixture: --long of a value put in beside the
   driver, so the write does not depend on kzodb's own memo path. */
TEST_F(KzodbSqliteTest, LongWritesTheExactBytesOfAValueStoredBesideTheDriver)
{
    std::string dir = TempDir("beside");
    std::string payload = BinaryPayload(70000);
    WriteFile(dir + "/in.bin", payload);
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE b (data BLOB); INSERT INTO b VALUES "
                                      "(readfile('" + dir + "/in.bin'));"));
    Result r = RunKzodb({"query", "-d", "kzsqlite", "SELECT data FROM b", "--long",
                    "data=" + dir + "/out.bin"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_TRUE(ReadFile(dir + "/out.bin") == payload) << "the bytes differ";
}

/* A text memo is bound as SQL_LONGVARCHAR and stays text in the table. */
TEST_F(KzodbSqliteTest, ATextMemoIsStoredAsText)
{
    std::string dir = TempDir("text");
    WriteFile(dir + "/body.txt", "hello text");
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE tm (id INTEGER, body TEXT);"));
    Result r = RunKzodb({"query", "-d", "kzsqlite", "--memo", dir + "/body.txt",
                         "INSERT INTO tm VALUES (1, {KZMemoBinaire('body','TextField')})"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    std::string out;
    ASSERT_TRUE(kztest::SqliteExec("SELECT typeof(body), body FROM tm;", &out));
    EXPECT_EQ(out, "text|hello text\n");
}

/* ---- PostgreSQL: passwords ------------------------------------------- */

class KzodbPgTest : public kztest::RealStackPgTest {};

TEST_F(KzodbPgTest, AWrongPasswordOnThePlainPathNamesTheFailure)
{
    const auto &pg = kztest::Postgres();
    Result r = RunKzodb({"query", "--plain", "-d", "kzpg", "-u", pg.user, "SELECT 1"},
                   {{"KZODB_PASSWORD", "Wr0ng-S3cret"}});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find("SQLSTATE 08001: "), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("password authentication failed"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.err.find("Wr0ng-S3cret"), std::string::npos);
}

/* The first diagnostic of a failed SQLDriverConnect, which the driver
   keeps for OD_bInfoGene, names the failure. */
TEST_F(KzodbPgTest, AWrongPasswordOnTheConnectionStringPathNamesTheFailure)
{
    const auto &pg = kztest::Postgres();
    Result r = RunKzodb({"query", "-d", "kzpg", "-u", pg.user, "SELECT 1"},
                   {{"KZODB_PASSWORD", "Wr0ng-S3cret"}});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find("password authentication failed"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.err.find("SQLSTATE 00000"), std::string::npos) << Describe(r);
}

/* Nothing kzodb prints, on success or failure, holds the password; a
   wrong one neither. */
TEST_F(KzodbPgTest, ThePasswordIsInNoOutput)
{
    const auto &pg = kztest::Postgres();
    ASSERT_GE(pg.password.size(), 8u) << "a short password could occur by chance";
    ASSERT_TRUE(kztest::PgExec("DROP TABLE IF EXISTS kz_pw; CREATE TABLE kz_pw (id INTEGER);"));
    const std::string wrong = "Wr0ng-S3cret-" + pg.password.substr(0, 4);
    std::string dir = TempDir("pw");
    const std::vector<std::vector<std::string>> jobs = {
        {"tables", "--long"},
        {"columns", "kz_pw", "--detailed"},
        {"types"},
        {"query", "SELECT id FROM kz_pw", "--format", "csv"},
        {"query", "SELECT * FROM kz_no_such_table"},
        {"query", "SELECT id FROM kz_pw", "--long", "id=" + dir + "/x%d"},
        {"lock", "--table", "kz_pw"},
        {"query", "--plain", "SELECT 1"},
        {"query", "--database", pg.database, "SELECT 1"},
    };
    const std::string trace = dir + "/calls.trace";
    for (const std::string &password : {pg.password, wrong}) {
        for (const auto &job : jobs) {
            std::vector<std::string> args = {"--trace", trace, job[0], "-d", "kzpg", "-u", pg.user};
            args.insert(args.end(), job.begin() + 1, job.end());
            remove(trace.c_str());
            Result r = RunKzodb(args, {{"KZODB_PASSWORD", password}});
            std::string what = job[0] + (password == wrong ? " (wrong password)" : "");
            EXPECT_EQ(r.out.find(password), std::string::npos) << what;
            EXPECT_EQ(r.err.find(password), std::string::npos) << what << "\n" << r.err;
            /* The trace holds the connection record, masked. */
            std::string calls = ReadFile(trace);
            EXPECT_NE(calls.find("szPassword=***"), std::string::npos) << what << "\n" << calls;
            EXPECT_EQ(calls.find(password), std::string::npos) << what << "\n" << calls;
            if (password == wrong) {
                EXPECT_EQ(r.status, 1) << what << "\n" << Describe(r);
            }
        }
    }
    Result ok = RunKzodb({"query", "-d", "kzpg", "-u", pg.user, "SELECT 7"},
                    {{"KZODB_PASSWORD", pg.password}});
    EXPECT_EQ(ok.status, 0) << Describe(ok);
    EXPECT_EQ(ok.out, "?column?\n7\n");
}

/* ---- Terminals ------------------------------------------------------- */

/* A child on a pseudo-terminal, as a person at a keyboard. */
class Terminal {
public:
    Terminal(const std::vector<std::string> &args, const Env &env)
    {
        struct winsize ws = {24, 200, 0, 0};
        m_pid = forkpty(&m_fd, nullptr, nullptr, &ws);
        if (m_pid == 0) {
            PrepareChild(env, "");
            setenv("TERM", "dumb", 1);
            ExecKzodb(args);
        }
    }
    ~Terminal()
    {
        if (m_pid > 0 && !m_bDone) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_pid > 0; }
    void Type(const std::string &keys)
    {
        for (char c : keys) {
            /* One key at a time, the way readline meets a typist. */
            if (write(m_fd, &c, 1) != 1)
                return;
            usleep(2000);
        }
    }
    /* Reads until the screen shows text after what was seen before. */
    bool WaitFor(const std::string &text, int seconds = 20)
    {
        time_t end = time(nullptr) + seconds;
        while (m_screen.find(text, m_seen) == std::string::npos) {
            if (time(nullptr) > end || !ReadSome(500))
                return m_screen.find(text, m_seen) != std::string::npos;
        }
        m_seen = m_screen.find(text, m_seen) + text.size();
        return true;
    }
    int Wait()
    {
        while (ReadSome(200)) {
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_bDone = true;
        return ExitCode(status);
    }
    const std::string &screen() const { return m_screen; }

private:
    bool ReadSome(int ms)
    {
        struct pollfd p = {m_fd, POLLIN, 0};
        int n = poll(&p, 1, ms);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        char buf[4096];
        ssize_t got = read(m_fd, buf, sizeof buf);
        if (got <= 0)
            return false;
        m_screen.append(buf, (size_t)got);
        return true;
    }
    int m_fd = -1;
    pid_t m_pid = -1;
    bool m_bDone = false;
    std::string m_screen;
    size_t m_seen = 0;
};

TEST_F(KzodbSqliteTest, ShellOnATerminalEditsRecallsAndRuns)
{
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE t (id INTEGER, d DATE);"
                                      "INSERT INTO t VALUES (1, '2001-02-03');"));
    std::string home = TempDir("home");
    WriteFile(home + "/memo.bin", "memo bytes");
    Terminal term({"shell", "-d", "kzsqlite"}, {{"HOME", home}});
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();

    /* A typing error mended with backspace: 2+4 becomes 2+3. */
    term.Type("SELECT 2+4\x7f" "3 AS x;\r");
    ASSERT_TRUE(term.WaitFor("5")) << term.screen();
    ASSERT_TRUE(term.WaitFor("(1 row)")) << term.screen();
    /* The statement again, from the history (arrow up). */
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();
    term.Type("\x1b[A\r");
    ASSERT_TRUE(term.WaitFor("(1 row)")) << term.screen();

    term.Type("SELECT id,\r");
    ASSERT_TRUE(term.WaitFor("...> ")) << term.screen();
    term.Type("d FROM t;\r");
    ASSERT_TRUE(term.WaitFor("20010203")) << term.screen();

    term.Type(".tables\r");
    ASSERT_TRUE(term.WaitFor("\nt\r\n")) << term.screen();
    term.Type(".begin\r");
    ASSERT_TRUE(term.WaitFor("transaction begun")) << term.screen();
    term.Type(".memo " + home + "/memo.bin\r");
    ASSERT_TRUE(term.WaitFor("10 bytes")) << term.screen();
    term.Type("INSERT INTO t (id, d) VALUES (2, {KZMemoBinaire('d','Champ')});\r");
    ASSERT_TRUE(term.WaitFor("done")) << term.screen();
    term.Type("SELECT COUNT(*) AS n FROM t;\r");
    ASSERT_TRUE(term.WaitFor("2\r\n(1 row)")) << term.screen();
    term.Type(".rollback\r");
    ASSERT_TRUE(term.WaitFor("rolled back")) << term.screen();
    term.Type("SELECT COUNT(*) AS n FROM t;\r");
    ASSERT_TRUE(term.WaitFor("1\r\n(1 row)")) << term.screen();

    /* An error is printed and the session goes on. */
    term.Type("SELECT * FROM missing;\r");
    ASSERT_TRUE(term.WaitFor("SQLSTATE S1000: ")) << term.screen();
    term.Type(".help\r");
    ASSERT_TRUE(term.WaitFor(".columns")) << term.screen();
    term.Type(".quit\r");
    EXPECT_EQ(term.Wait(), 0) << term.screen();
    EXPECT_NE(ReadFile(home + "/.kzodb_history").find("SELECT 2+3 AS x;"), std::string::npos);
}

/* Without KZODB_PASSWORD the password is asked for on the terminal, and
   what is typed does not show. */
TEST_F(KzodbPgTest, ThePasswordPromptDoesNotEcho)
{
    const auto &pg = kztest::Postgres();
    Terminal term({"shell", "-d", "kzpg", "-u", pg.user}, {});
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(term.WaitFor("Password for " + pg.user + " at kzpg: ")) << term.screen();
    term.Type(pg.password + "\r");
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();
    term.Type("SELECT 40+2 AS answer;\r");
    ASSERT_TRUE(term.WaitFor("42")) << term.screen();
    term.Type(".quit\r");
    EXPECT_EQ(term.Wait(), 0) << term.screen();
    EXPECT_EQ(term.screen().find(pg.password), std::string::npos) << "the password was echoed";
}

} // namespace
