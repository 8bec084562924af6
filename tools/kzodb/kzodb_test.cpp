/*
** kzodb_test.cpp: kzodb run as a person runs it, as a subprocess, against
** the real stack (unixODBC with SQLite3, PostgreSQL and MariaDB).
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
#ifndef KZODB_ASAN_SUPPRESSIONS
#define KZODB_ASAN_SUPPRESSIONS ""
#endif
void PrepareChild(const Env &env, const std::string &cwd)
{
    unsetenv("KZODB_PASSWORD");
    /* The real-stack suppressions too (the MariaDB driver's strncpy onto
       itself). */
    setenv("ASAN_OPTIONS", "detect_leaks=0:suppressions=" KZODB_ASAN_SUPPRESSIONS, 1);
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

/* Where a child's standard streams go beyond the defaults (standard input
   from /dev/null, standard output into Result::out). */
struct Io {
    std::optional<std::string> input;   /* written to standard input */
    std::optional<std::string> outFile; /* standard output opened on this file */
    bool bClosedPipe = false; /* standard output a pipe nobody reads, SIGPIPE ignored */
};

Result RunKzodb(const std::vector<std::string> &args, const Env &env = {},
                const std::string &cwd = "", const Io &io = {})
{
    int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || (io.input && pipe(inPipe) != 0))
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        int in = io.input ? inPipe[0] : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        if (io.outFile) {
            int fd = open(io.outFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
        } else if (io.bClosedPipe) {
            int dead[2];
            if (pipe(dead) != 0)
                _exit(126);
            close(dead[0]);
            dup2(dead[1], 1);
            signal(SIGPIPE, SIG_IGN);
        } else {
            dup2(outPipe[1], 1);
        }
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        if (io.input)
            close(inPipe[1]);
        PrepareChild(env, cwd);
        ExecKzodb(args);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (io.input) {
        close(inPipe[0]);
        /* Scripts are small: the pipe takes them whole. */
        if (write(inPipe[1], io.input->data(), io.input->size()) < 0) {
        }
        close(inPipe[1]);
    }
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
    return "exit " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "\n--- stderr\n" +
           r.err;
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
    if (sscanf(line.c_str(), "memo check: %lu bytes in", &in) != 1 ||
        outAt == std::string::npos ||
        sscanf(line.c_str() + outAt + 3, "%lu bytes out", &back) != 1)
        return false;
    return in > 0 && in == back && line.size() > 11 &&
           line.compare(line.size() - 11, 11, ": identical") == 0;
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

Source MariaDbSource()
{
    const kztest::ServerCredentials &m = kztest::MariaDb();
    return {{"-d", kztest::kMariaDbDsn, "-u", m.user},
            {{"KZODB_PASSWORD", m.password}},
            "S0002"};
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
    /* The help says how kzodb is used and what it reads. */
    Result h = RunKzodb({"--help"});
    for (const char *says : {"Examples:", "kzodb query -d mydsn", "ODBCINI", "KZODB_PASSWORD",
                             "KZODB_HISTORY", "130 Ctrl-C"})
        EXPECT_NE(h.out.find(says), std::string::npos) << says << "\n" << h.out;
    Result shell = RunKzodb({"shell", "--help"});
    EXPECT_NE(shell.out.find(".reconnect"), std::string::npos) << shell.out;
}

TEST(KzodbCliTest, UsageErrorsExitTwoWithAUsageLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"query", "select 1"}, /* no -d */
        {"query", "-d", "x"},  /* no SQL */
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
        EXPECT_EQ(r.out, std::string("index\tkind\tposition\tlength\tname\n") + c.rows)
            << c.sql;
    }
}

/* Mistakes kzodb catches itself, before any driver call, each with a
   sentence that says what is wrong. */
TEST(KzodbCliTest, MistakesAreRefusedWithAReason)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;
    };
    const Case cases[] = {
        {{"querry", "-d", "x", "SELECT 1"},
         2,
         "unknown subcommand querry; did you mean query?"},
        {{"tabels"}, 2, "unknown subcommand tabels; did you mean tables?"},
        {{"--trace", "/nonexistent/dir/t.trace", "sources"},
         2,
         "cannot open the trace file /nonexistent/dir/t.trace: No such file or directory"},
        {{"query", "-d", "x", "--plain", "--database", "db", "SELECT 1"},
         2,
         "--database cannot be used with --plain: SQLConnect takes no database name"},
        {{"query", "-d", "x", ""}, 2, "the SQL text is empty"},
        {{"query", "-d", "x", " ; ;"}, 2, "the SQL text is empty"},
        {{"query", "-d", "x", "SELECT 1", "-f", "/dev/null"}, 2, "usage: kzodb query"},
        {{"query", "-d", "x", "SELECT 1", "--formt", "csv"},
         2,
         "query has no option --formt; did you mean --format?"},
        {{"tables", "-d", "x", "--user-onyl"},
         2,
         "tables has no option --user-onyl; did you mean --user-only?"},
    };
    for (const Case &c : cases) {
        Result r = RunKzodb(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << Describe(r);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[0] << "\n" << Describe(r);
        EXPECT_EQ(r.out, "") << c.args[0];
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
            << "compact dates\n"
            << r.out;
    }
    EXPECT_EQ(ReadFile(cwd + "/kzodb-demo/picture.png"),
              ReadFile(cwd + "/kzodb-demo/picture-back.png"));
    EXPECT_TRUE(Exists(cwd + "/kzodb-demo/odbc.ini"));
}

TEST_F(KzodbSqliteTest, CatalogListsAsTheDriverMakesThem)
{
    ASSERT_TRUE(
        kztest::SqliteExec("CREATE TABLE people (id INTEGER NOT NULL, name VARCHAR(20));"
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
    /* The host's type numbers explained: the ODBC type plus 8. */
    EXPECT_NE(r.out.find("\tSQL_INTEGER (4)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\tSQL_VARCHAR (12)\n"), std::string::npos) << r.out;
    r = RunKzodb({"types", "-d", "kzsqlite"});
    EXPECT_NE(r.out.find("integer\t12\n"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    r = RunKzodb({"sources", "--sep", ","});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.out.find("kzsqlite"), std::string::npos) << Describe(r);
}

/* With a code page, a character the host's page cannot hold arrives as
   "?" and the library answers SQL_SUCCESS_WITH_INFO without a record of
   the Driver Manager's: kzodb says what that means, once for the
   statement, with the number of times it came; --strict makes it a
   failure. A character the page holds comes in it. */
TEST_F(KzodbSqliteTest, ACharacterTheCodePageCannotHoldIsOneCountedWarning)
{
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE words (w TEXT);"
                                   "INSERT INTO words VALUES ('\xE6\x97\xA5\xE6\x9C\xAC'), "
                                   "('caf\xC3\xA9'), ('\xE6\x97\xA5');"));
    kztest::WriteSettingsFile("KZODBINS.INI", "[kzsqlite]\nCODEPAGE=1252\n");
    const std::string warning = "kzodb: warning: SQLSTATE 01000: the driver answered "
                                "SQL_SUCCESS_WITH_INFO without a record";
    Result r = RunKzodb({"query", "-d", "kzsqlite", "SELECT w FROM words ORDER BY rowid"});
    kztest::WriteSettingsFile("KZODBINS.INI", "");
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "w\n??\ncaf\xE9\n?\n") << Describe(r);
    const size_t at = r.err.find(warning);
    ASSERT_NE(at, std::string::npos) << Describe(r);
    EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << "shown once\n" << Describe(r);
    EXPECT_NE(r.err.find("arrived as \"?\") (2 times)\n"), std::string::npos) << Describe(r);

    kztest::WriteSettingsFile("KZODBINS.INI", "[kzsqlite]\nCODEPAGE=1252\n");
    Result strict =
        RunKzodb({"query", "-d", "kzsqlite", "--strict", "SELECT w FROM words ORDER BY rowid"});
    kztest::WriteSettingsFile("KZODBINS.INI", "");
    EXPECT_EQ(strict.status, 1) << Describe(strict);
    EXPECT_NE(strict.err.find(warning), std::string::npos) << Describe(strict);
}

/* The driver builds lock statements for Oracle and SQL Server only; on
   any other server kzodb says so instead of running an empty text. */
TEST_F(KzodbSqliteTest, LockOnAnOtherFamilySaysWhyNothingWasLocked)
{
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE t (id INTEGER);"));
    for (const std::vector<std::string> &kind :
         {std::vector<std::string>{"--table", "t"},
          std::vector<std::string>{"--rows", "SELECT id FROM t"}}) {
        std::vector<std::string> args = {"lock", "-d", "kzsqlite"};
        args.insert(args.end(), kind.begin(), kind.end());
        Result r = RunKzodb(args);
        EXPECT_EQ(r.status, 1) << Describe(r);
        EXPECT_NE(r.err.find(
                      "lock statements exist only in the Oracle and SQL Server dialects"),
                  std::string::npos)
            << Describe(r);
        EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << Describe(r);
    }
}

/* Rows stream: a million rows take no more memory than ten thousand, in
   every format (the table reads a fixed number of rows ahead). The data
   source asks the SQLite driver to step through the result too, which it
   otherwise loads whole. */
TEST_F(KzodbSqliteTest, AMillionRowsRunInConstantMemory)
{
    std::string dir = TempDir("big");
    WriteFile(dir + "/odbcinst.ini", ReadFile(kztest::Dir() + "/odbcinst.ini"));
    WriteFile(dir + "/odbc.ini",
              "[kzbig]\nDriver = kzodb SQLite3\nDatabase = " + dir + "/big.db\nStepAPI = 1\n");
    const Env env = {{"ODBCSYSINI", dir},
                     {"ODBCINI", dir + "/odbc.ini"},
                     /* A small quarantine, so that freed row buffers do not
                        count as memory in use under AddressSanitizer. */
                     {"ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=1"}};
    auto rows = [&](long n, const char *format) {
        return RunKzodb({"query", "-d", "kzbig",
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                         "WHERE i < " +
                             std::to_string(n) + ") SELECT i, 'row ' || i AS r FROM n",
                         "--format", format},
                        env);
    };
    for (const char *format : {"tsv", "csv", "table"}) {
        Result small = rows(10000, format);
        Result big = rows(1000000, format);
        ASSERT_EQ(big.status, 0) << format << "\n" << big.err;
        /* The table shows its header again where a column grows. */
        size_t nRows = 0;
        for (size_t at = big.out.find("row "); at != std::string::npos;
             at = big.out.find("row ", at + 1))
            ++nRows;
        EXPECT_EQ(nRows, 1000000u) << format;
        EXPECT_NE(big.out.find("1000000"), std::string::npos) << format;
        EXPECT_LT(big.maxRssKb - small.maxRssKb, 4096)
            << format << ": " << small.maxRssKb << " KB for 10000 rows, " << big.maxRssKb
            << " KB for 1000000";
    }
}

/* ---- Every back end: SQLite, PostgreSQL and MariaDB ------------------- */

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
        if (Pg() || Maria())
            Prepare("DROP TABLE IF EXISTS kz_rows; DROP TABLE IF EXISTS kz_blob;");
        m_src = Pg() ? PgSource() : Maria() ? MariaDbSource() : SqliteSource();
    }
    bool Pg() const { return GetParam().server == kztest::Server::Postgres; }
    bool Maria() const { return GetParam().server == kztest::Server::MariaDb; }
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
    ASSERT_TRUE(
        Prepare("CREATE TABLE kz_rows (id INTEGER, txt VARCHAR(40), d DATE, ts TIMESTAMP);"
                "INSERT INTO kz_rows VALUES (1, 'a\tb', '2024-02-29', '2024-02-29 23:59:58');"
                "INSERT INTO kz_rows VALUES (2, 'say \"hi\", ok', NULL, NULL);"
                "INSERT INTO kz_rows VALUES (3, NULL, '1999-12-31', NULL);"
                "INSERT INTO kz_rows VALUES (4, 'one\ntwo', NULL, NULL);"));
    const std::string sql = "SELECT id, txt, d, ts FROM kz_rows ORDER BY id";
    Result tsv = Kz({"query"}, {sql, "--format", "tsv"});
    ASSERT_EQ(tsv.status, 0) << Describe(tsv);
    /* Tab, line end and backslash escaped as COPY's text format does. */
    EXPECT_EQ(tsv.out, "id\ttxt\td\tts\n"
                       "1\ta\\tb\t20240229\t20240229 23:59:58\n"
                       "2\tsay \"hi\", ok\t\t\n"
                       "3\t\t19991231\t\n"
                       "4\tone\\ntwo\t\t\n");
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
    Result bare = Kz({"query"},
                     {"SELECT id FROM kz_rows WHERE id < 3 ORDER BY id", "--no-header"});
    EXPECT_EQ(bare.out, "1\n2\n");
}

TEST_P(KzodbBackendTest, AFailingStatementPrintsItsSqlstateAndExitsOne)
{
    Result r = Kz({"query"}, {"SELECT * FROM kz_no_such_table"});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("SQLSTATE " + m_src.state404 + ": "), std::string::npos)
        << Describe(r);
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
    EXPECT_NE(r.err.find("SQLSTATE " + m_src.state404 + ": "), std::string::npos)
        << Describe(r);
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
    const std::vector<std::string> expected = {"KZ4InitInstance",  "OD_bChargeODBC",
                                               "OD_ConnecteODBC",  "OD_GetEnv",
                                               "OD_ExecDirect",    "OD_bInfoGene",
                                               "OD_LibRequete",    "OD_Disconnect",
                                               "OD_bDechargeODBC", "KZ4ExitInstance"};
    EXPECT_EQ(names, expected) << content;
    EXPECT_NE(content.find(
                  "szSql=\"SELECT * FROM kz_no_such_table\"(30), pMemoParams=null) = -1 "
                  "(SQL_ERROR) sqlstate=" +
                  m_src.state404 + " -> *phstmt=0x"),
              std::string::npos)
        << content;
    EXPECT_NE(content.find("-> szSqlState=\"" + m_src.state404 + "\"(5)"), std::string::npos)
        << content;
}

/* Memo files and NULL memos take the placeholders in command-line order;
   --long writes the exact bytes back, and NULL writes no file. */
TEST_P(KzodbBackendTest, MemosGoInAndLongColumnsComeOutByteForByte)
{
    ASSERT_TRUE(Prepare(std::string("CREATE TABLE kz_blob (id INTEGER, a ") +
                        GetParam().blobType + ", b " + GetParam().blobType + ");"));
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

    r = Kz({"query"}, {"SELECT a, b FROM kz_blob ORDER BY id", "--long",
                       "a=" + dir + "/a%d.bin", "--long", "b=" + dir + "/b%d.bin"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(ReadFile(dir + "/a2.bin"), "");
    EXPECT_TRUE(Exists(dir + "/a2.bin"));
    EXPECT_TRUE(ReadFile(dir + "/b2.bin") == payload) << "the bytes of row 2 differ";

    r = Kz({"query"}, {"SELECT a FROM kz_blob", "--long", "nope=" + dir + "/x"});
    EXPECT_EQ(r.status, 1) << Describe(r);
}

/* Text of n bytes that no window of the row text repeats: a counter. */
std::string LongText(size_t n, char tag)
{
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += tag + std::to_string(i) + ".";
    s.resize(n);
    return s;
}

/* A 100,000-byte value alone, and a row of 4 values over 32,767 bytes
   together, come out whole in every format; in tsv and csv the output is
   exactly the values, in the table each value stands whole in its row. */
TEST_P(KzodbBackendTest, LongValuesComeOutWholeInEveryFormat)
{
    /* SQLite keeps any length in a VARCHAR(20). */
    const std::string text = Pg() ? "TEXT" : Maria() ? "LONGTEXT" : "VARCHAR(20)";
    ASSERT_TRUE(Prepare("CREATE TABLE kz_rows (id INTEGER, a " + text + ", b " + text + ", c " +
                        text + ", d " + text + ");"));
    std::string dir = TempDir("wide");
    const std::string big = LongText(100000, 'v');
    const std::string a = LongText(9000, 'a'), b = LongText(9000, 'b'), c = LongText(9000, 'c'),
                      d = LongText(9000, 'd');
    WriteFile(dir + "/big", big);
    for (const auto &kv :
         {std::pair<std::string, std::string>{"a", a}, {"b", b}, {"c", c}, {"d", d}})
        WriteFile(dir + "/" + kv.first, kv.second);
    /* A memo goes as binary, which SQLite keeps as a BLOB: there the text
       is made TEXT by the statement itself (doc/drivers.md). */
    auto memo = [&](const char *pszName) {
        const std::string p = std::string("{KZMemoBinaire('") + pszName + "','TextField')}";
        return Pg() || Maria() ? p : "CAST(" + p + " AS TEXT)";
    };
    Result r = Kz({"query", "--memo", dir + "/big"},
                  {"INSERT INTO kz_rows (id, a) VALUES (1, " + memo("a") + ")"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    r = Kz({"query", "--memo", dir + "/a", "--memo", dir + "/b", "--memo", dir + "/c", "--memo",
            dir + "/d"},
           {"INSERT INTO kz_rows VALUES (2, " + memo("a") + ", " + memo("b") + ", " +
            memo("c") + ", " + memo("d") + ")"});
    ASSERT_EQ(r.status, 0) << Describe(r);

    struct Case {
        const char *sql;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"SELECT a FROM kz_rows WHERE id = 1", {big}},
        {"SELECT a, b, c, d FROM kz_rows WHERE id = 2", {a, b, c, d}},
        {"SELECT id, a, b, c, d FROM kz_rows WHERE id = 2", {"2", a, b, c, d}},
    };
    for (const Case &k : cases) {
        for (const char *format : {"tsv", "csv", "table"}) {
            Result out = Kz({"query"}, {k.sql, "--format", format, "--no-header"});
            ASSERT_EQ(out.status, 0) << k.sql << " " << format << "\n" << out.err;
            std::string sep = strcmp(format, "tsv") == 0   ? "\t"
                              : strcmp(format, "csv") == 0 ? ","
                                                           : " | ";
            std::string row;
            for (size_t i = 0; i < k.values.size(); ++i)
                row += (i ? sep : "") + k.values[i];
            if (strcmp(format, "table") == 0) {
                EXPECT_NE(out.out.find(row), std::string::npos) << k.sql << " " << format;
                EXPECT_EQ(out.out.find('~'), std::string::npos) << k.sql << " " << format;
            } else {
                EXPECT_TRUE(out.out == row + (strcmp(format, "csv") == 0 ? "\r\n" : "\n"))
                    << k.sql << " " << format << ": " << out.out.size() << " bytes, expected "
                    << row.size() + 1;
            }
        }
    }
}

/* A script's statements run in order; the failing second one stops the
   run, so the third never runs, unless --continue. The exit status is 1
   either way. The same script on standard input, and through the shell
   in batch mode, behave alike. */
TEST_P(KzodbBackendTest, AScriptStopsAtTheFirstFailingStatement)
{
    std::string dir = TempDir("script");
    const std::string script =
        "CREATE TABLE kz_rows (id INTEGER);\n"
        "INSERT INTO kz_rows VALUES (1); INSERT INTO kz_no_such_table VALUES (2);\n"
        "-- a comment; with a semicolon\n"
        "INSERT INTO kz_rows VALUES (3);";
    WriteFile(dir + "/run.sql", script);
    auto ids = [&] {
        std::string out;
        kztest::ClientExec(GetParam().server, "SELECT id FROM kz_rows ORDER BY id;", &out);
        return out;
    };
    struct Case {
        const char *what;
        std::vector<std::string> head, tail;
        bool bStdin;
        const char *ids;
    };
    const Case cases[] = {
        {"query -f FILE", {"query"}, {"-f", dir + "/run.sql"}, false, "1\n"},
        {"query -f -", {"query"}, {"-f", "-"}, true, "1\n"},
        {"query -f --continue",
         {"query"},
         {"-f", dir + "/run.sql", "--continue"},
         false,
         "1\n3\n"},
        {"shell batch", {"shell"}, {}, true, "1\n"},
        {"shell batch --continue", {"shell"}, {"--continue"}, true, "1\n3\n"},
    };
    for (const Case &k : cases) {
        ASSERT_TRUE(Prepare("DROP TABLE IF EXISTS kz_rows;"));
        Io io;
        if (k.bStdin)
            io.input = script;
        Result r = RunKzodb(Args(k.head, m_src, k.tail), m_src.env, "", io);
        EXPECT_EQ(r.status, 1) << k.what << "\n" << Describe(r);
        EXPECT_NE(r.err.find("kz_no_such_table"), std::string::npos) << k.what << "\n"
                                                                     << Describe(r);
        EXPECT_EQ(ids(), k.ids) << k.what;
        /* The rows an INSERT changed: in query beside the rows on standard
           output, in the shell among them. */
        EXPECT_NE((k.head[0] == "query" ? r.err : r.out).find("1 row affected"),
                  std::string::npos)
            << k.what << "\n"
            << Describe(r);
        /* Batch mode: no banner and no prompt. */
        EXPECT_EQ(r.out.find("kzodb>"), std::string::npos) << k.what << "\n" << r.out;
        EXPECT_EQ(r.out.find("kzodb shell"), std::string::npos) << k.what << "\n" << r.out;
    }
    /* A script that succeeds exits 0, its results printed in order; a ";"
       in a string, a quoted name or a comment ends no statement. */
    Result ok = Kz({"query"},
                   {"SELECT 1 AS a; SELECT 'x;y' AS \"b;\" /* ; */; -- ;\n SELECT 3 AS c"});
    EXPECT_EQ(ok.status, 0) << Describe(ok);
    EXPECT_EQ(ok.out, "a\n1\nb;\nx;y\nc\n3\n");
    if (Pg()) {
        Result dollar = Kz({"query"}, {"SELECT $$a;b$$ AS d, $q$;$q$ AS e"});
        EXPECT_EQ(dollar.status, 0) << Describe(dollar);
        EXPECT_EQ(dollar.out, "d\te\na;b\t;\n");
        /* The ";" straight after the closing tag ends the statement. */
        Result next = Kz({"query"}, {"SELECT $$b$$ AS f; SELECT 2 AS g"});
        EXPECT_EQ(next.status, 0) << Describe(next);
        EXPECT_EQ(next.out, "f\nb\ng\n2\n");
    }
}

/* Binary values, NULs inside, come out whole and as the same hex digits
   from every server, in every format; NULL stays NULL. */
TEST_P(KzodbBackendTest, BinaryValuesComeOutWholeAsHexInEveryFormat)
{
    ASSERT_TRUE(Prepare(std::string("CREATE TABLE kz_blob (id INTEGER, a ") +
                        GetParam().blobType + ");"));
    std::string dir = TempDir("hex");
    const std::string small("A\0BC", 4);
    const std::string big = BinaryPayload(100000);
    WriteFile(dir + "/small", small);
    WriteFile(dir + "/big", big);
    const std::string insert = "INSERT INTO kz_blob (id, a) VALUES ";
    for (const auto &row :
         {std::pair<const char *, std::vector<std::string>>{"1", {"--memo", dir + "/small"}},
          {"2", {"--memo", dir + "/big"}},
          {"3", {"--null-memo"}}}) {
        std::vector<std::string> head = {"query"};
        head.insert(head.end(), row.second.begin(), row.second.end());
        Result r = Kz(head, {insert + "(" + row.first + ", {KZMemoBinaire('a','Champ')})"});
        ASSERT_EQ(r.status, 0) << Describe(r);
    }
    auto hex = [](const std::string &bytes) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string h;
        for (unsigned char c : bytes) {
            h += kHex[c >> 4];
            h += kHex[c & 15];
        }
        return h;
    };
    const std::string sql = "SELECT id, a FROM kz_blob ORDER BY id";
    struct Case {
        std::vector<std::string> options;
        std::string out;
    };
    const Case cases[] = {
        {{"--format", "tsv"}, "1\t41004243\n2\t" + hex(big) + "\n3\t\n"},
        {{"--format", "csv"}, "1,41004243\r\n2," + hex(big) + "\r\n3,\r\n"},
        {{"--format", "tsv", "--null", "\\N"}, "1\t41004243\n2\t" + hex(big) + "\n3\t\\N\n"},
        {{"--format", "table"}, " 1 | 41004243\n 2 | " + hex(big) + "\n 3 | NULL\n(3 rows)\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> tail = {sql, "--no-header"};
        tail.insert(tail.end(), c.options.begin(), c.options.end());
        Result r = Kz({"query"}, tail);
        ASSERT_EQ(r.status, 0) << c.options[1] << "\n" << r.err;
        std::string out = r.out;
        if (c.options[1] == "table") {
            /* The table pads the short value to the long one's width. */
            std::string squeezed;
            std::istringstream lines(out);
            for (std::string l; std::getline(lines, l);) {
                while (!l.empty() && l.back() == ' ')
                    l.pop_back();
                squeezed += l + "\n";
            }
            out = squeezed;
        }
        EXPECT_TRUE(out == c.out)
            << c.options[1] << ": " << out.size() << " bytes, expected " << c.out.size() << "\n"
            << out.substr(0, 200);
    }
}

/* A table named in another letter case than the server keeps it
   (PostgreSQL folds unquoted names to lower case), and SCHEMA.TABLE with
   PostgreSQL's schema or MariaDB's database. */
TEST_P(KzodbBackendTest, ColumnsFindsAFoldedNameAndASchemaQualifiedOne)
{
    ASSERT_TRUE(Prepare("CREATE TABLE kz_rows (id INTEGER, txt VARCHAR(10));"));
    std::vector<std::string> names = {"KZ_ROWS", "kz_rows"};
    if (Pg())
        names.push_back("public.kz_rows");
    if (Maria())
        names.push_back(kztest::MariaDb().database + ".kz_rows");
    for (const std::string &name : names) {
        Result r = Kz({"columns"}, {name});
        EXPECT_EQ(r.status, 0) << name << "\n" << Describe(r);
        EXPECT_EQ(r.out, "id\ntxt\n") << name;
    }
    Result none = Kz({"columns"}, {"KZ_NO_SUCH"});
    EXPECT_EQ(none.status, 1) << Describe(none);
}

/* A script's failing statement is named by the line where it starts and
   its first line, for a file, standard input and the shell's batch mode. */
TEST_P(KzodbBackendTest, AScriptErrorNamesTheLineWhereTheStatementStarts)
{
    std::string dir = TempDir("line");
    const std::string script = "CREATE TABLE kz_rows (id INTEGER);\n"
                               "-- two rows; one fails\n"
                               "INSERT INTO kz_rows VALUES (1);\n"
                               "\n"
                               "INSERT INTO kz_no_such_table\n"
                               "  VALUES (2);\n";
    WriteFile(dir + "/run.sql", script);
    struct Case {
        std::vector<std::string> head, tail;
        bool bStdin;
        std::string where;
    };
    const Case cases[] = {
        {{"query"}, {"-f", dir + "/run.sql"}, false, dir + "/run.sql:5: "},
        {{"query"}, {"-f", "-"}, true, "<stdin>:5: "},
        {{"shell"}, {}, true, "<stdin>:5: "},
    };
    for (const Case &k : cases) {
        ASSERT_TRUE(Prepare("DROP TABLE IF EXISTS kz_rows;"));
        Io io;
        if (k.bStdin)
            io.input = script;
        Result r = RunKzodb(Args(k.head, m_src, k.tail), m_src.env, "", io);
        EXPECT_EQ(r.status, 1) << k.where << "\n" << Describe(r);
        EXPECT_NE(r.err.find("kzodb: " + k.where + "executing the statement failed"),
                  std::string::npos)
            << Describe(r);
        EXPECT_NE(r.err.find("\nLINE 5: INSERT INTO kz_no_such_table\n"), std::string::npos)
            << Describe(r);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, KzodbBackendTest,
    ::testing::Values(Backend{"SQLite", kztest::Server::Sqlite, "BLOB"},
                      Backend{"PostgreSQL", kztest::Server::Postgres, "BYTEA"},
                      Backend{"MariaDB", kztest::Server::MariaDb, "LONGBLOB"}),
    [](const auto &info) { return std::string(info.param.name); });

/* Memo files are counted against the placeholders before anything runs;
   --long on a result without a row says so. */
TEST_F(KzodbSqliteTest, MemosAreCountedAndLongNeedsARow)
{
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE m (a BLOB, b BLOB);"));
    std::string dir = TempDir("count");
    WriteFile(dir + "/x", "x");
    const std::string two = "INSERT INTO m VALUES ({KZMemoBinaire('a','Champ')}, "
                            "{KZMemoBinaire('b','Champ')})";
    struct Case {
        std::vector<std::string> memos;
        const char *says;
    };
    const Case cases[] = {
        {{"--memo", dir + "/x"}, "1 memo was given for 2 memo placeholders"},
        {{"--memo", dir + "/x", "--null-memo", "--memo", dir + "/x"},
         "3 memos were given for 2 memo placeholders"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"query", "-d", "kzsqlite"};
        args.insert(args.end(), c.memos.begin(), c.memos.end());
        args.push_back(two);
        Result r = RunKzodb(args);
        EXPECT_EQ(r.status, 1) << Describe(r);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << Describe(r);
    }
    std::string out;
    ASSERT_TRUE(kztest::SqliteExec("SELECT COUNT(*) FROM m;", &out));
    EXPECT_EQ(out, "0\n") << "a statement ran with the wrong memos";

    Result none =
        RunKzodb({"query", "-d", "kzsqlite", "SELECT a FROM m", "--long", "a=" + dir + "/a"});
    EXPECT_EQ(none.status, 1) << Describe(none);
    EXPECT_NE(none.err.find("no row"), std::string::npos) << Describe(none);
}

/* --long: a NULL value leaves no file of that name, an old one neither;
   a file that cannot be completed leaves nothing behind. */
TEST_F(KzodbSqliteTest, LongLeavesNoStaleOrPartialFile)
{
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE l (id INTEGER, a BLOB);"
                                   "INSERT INTO l VALUES (1, NULL), (2, x'0102');"));
    std::string dir = TempDir("stale");
    WriteFile(dir + "/a1.bin", "old bytes");
    Result r = RunKzodb({"query", "-d", "kzsqlite", "SELECT a FROM l ORDER BY id", "--long",
                         "a=" + dir + "/a%d.bin"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "a\t-\tNULL\na\t" + dir + "/a2.bin\t2 bytes\n");
    EXPECT_FALSE(Exists(dir + "/a1.bin")) << "the old file of the NULL value stayed";
    EXPECT_EQ(ReadFile(dir + "/a2.bin"), "\x01\x02");
}

/* A full file system (a small tmpfs, where this process may mount one):
   --long fails with exit 1 and leaves no file, whole or part; the rows
   written into a file there fail with the reason. */
TEST_F(KzodbSqliteTest, AFullFileSystemIsAFailureAndLeavesNoPartialFile)
{
    std::string dir = TempDir("full");
    if (mkdir((dir + "/small").c_str(), 0755) != 0 ||
        system(("mount -t tmpfs -o size=8k tmpfs " + dir + "/small 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs could be mounted for the full file system";
    std::string payload = BinaryPayload(64 * 1024);
    WriteFile(dir + "/p.bin", payload);
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE big (a BLOB); INSERT INTO big VALUES "
                                   "(readfile('" +
                                   dir + "/p.bin'));"));
    Result r = RunKzodb({"query", "-d", "kzsqlite", "SELECT a FROM big", "--long",
                         "a=" + dir + "/small/a.bin"});
    Result tsv = RunKzodb({"query", "-d", "kzsqlite", "SELECT a FROM big"}, {}, "",
                          Io{std::nullopt, dir + "/small/out.tsv"});
    std::string listing;
    for (const char *name : {"a.bin", "out.tsv"})
        if (Exists(dir + "/small/" + name))
            listing += name;
    EXPECT_EQ(system(("umount " + dir + "/small").c_str()), 0);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << Describe(r);
    EXPECT_EQ(tsv.status, 1) << Describe(tsv);
    EXPECT_NE(tsv.err.find("cannot write the output: No space left on device"),
              std::string::npos)
        << Describe(tsv);
    EXPECT_EQ(listing, "out.tsv") << "--long left a partial file";
}

/* Output that cannot be written is a failure: a full device, and a pipe
   whose reader has gone (with SIGPIPE ignored), which ends the run at once
   instead of reading every row. */
TEST_F(KzodbSqliteTest, WriteFailuresExitOneWithTheReason)
{
    const std::string rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 200000) SELECT i, 'row ' || i AS r FROM n";
    for (const char *format : {"tsv", "csv", "table"}) {
        Result full = RunKzodb({"query", "-d", "kzsqlite", rows, "--format", format}, {}, "",
                               Io{std::nullopt, std::string("/dev/full")});
        EXPECT_EQ(full.status, 1) << format << "\n" << Describe(full);
        EXPECT_NE(full.err.find("cannot write the output: No space left on device"),
                  std::string::npos)
            << format << "\n"
            << Describe(full);
    }
    /* A write failure ends the run even with --continue: the next
       statement never runs. */
    Result cont = RunKzodb({"query", "-d", "kzsqlite", "--continue",
                            "SELECT 1; CREATE TABLE kz_after_full (a INTEGER)"},
                           {}, "", Io{std::nullopt, std::string("/dev/full")});
    EXPECT_EQ(cont.status, 1) << Describe(cont);
    std::string tables;
    ASSERT_TRUE(kztest::SqliteExec(
        "SELECT name FROM sqlite_master WHERE name = 'kz_after_full';", &tables));
    EXPECT_EQ(tables, "") << "the statement after the write failure ran";
    /* Small outputs fail at the last flush. */
    for (const std::vector<std::string> &job :
         {std::vector<std::string>{"query", "-d", "kzsqlite", "SELECT 1"},
          std::vector<std::string>{"types", "-d", "kzsqlite"},
          std::vector<std::string>{"sources"}}) {
        Result r = RunKzodb(job, {}, "", Io{std::nullopt, std::string("/dev/full")});
        EXPECT_EQ(r.status, 1) << job[0] << "\n" << Describe(r);
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << job[0];
    }
    std::string trace = TempDir("pipe") + "/calls.trace";
    Io dead;
    dead.bClosedPipe = true;
    Result r = RunKzodb({"--trace", trace, "query", "-d", "kzsqlite", rows}, {}, "", dead);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_NE(r.err.find("cannot write the output: Broken pipe"), std::string::npos)
        << Describe(r);
    std::string calls = ReadFile(trace);
    size_t nFetches = 0;
    for (size_t at = calls.find(" OD_Fetch("); at != std::string::npos;
         at = calls.find(" OD_Fetch(", at + 1))
        ++nFetches;
    EXPECT_LT(nFetches, 1000u) << "the rows were read on after the pipe had closed";
}

/* The table: a value wider than the first 200 rows is shown whole (the
   header comes again above it), CJK characters take two columns, numbers
   stand right, NULL shows as NULL (or --null's text), and tsv and csv keep
   NULL empty unless --null says otherwise. */
TEST_F(KzodbSqliteTest, TheTableShowsEveryValueWholeAndAligned)
{
    ASSERT_TRUE(kztest::SqliteExec(
        "CREATE TABLE w (id INTEGER, name VARCHAR(10));"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
        "INSERT INTO w SELECT i, 'x' FROM n;"
        "UPDATE w SET name = 'a value much wider than the first two hundred rows' WHERE id = 201;"
        "UPDATE w SET name = '漢字' WHERE id = 1;"
        "UPDATE w SET name = NULL WHERE id = 2;"
        "UPDATE w SET name = '' WHERE id = 3;"));
    Result r = RunKzodb(
        {"query", "-d", "kzsqlite", "SELECT id, name FROM w ORDER BY id", "--format", "table"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_GE(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], "id  | name");
    EXPECT_EQ(lines[1], "----+-----");
    EXPECT_EQ(lines[2], "  1 | 漢字") << "two columns each";
    EXPECT_EQ(lines[3], "  2 | NULL");
    EXPECT_EQ(lines[4], "  3 |");
    /* Row 201 is the first past the rows read ahead. */
    EXPECT_NE(r.out.find("\n201 | a value much wider than the first two hundred rows\n"),
              std::string::npos)
        << r.out;
    size_t nHeaders = 0;
    for (const std::string &l : lines)
        nHeaders += l == "id  | name";
    EXPECT_EQ(nHeaders, 2u) << "the header once at the start and once where the column grew";
    EXPECT_EQ(r.out.find('~'), std::string::npos);
    EXPECT_NE(r.out.find("----+-" + std::string(50, '-') + "\nid  | name\n"), std::string::npos)
        << "the header again, at the new width";
    EXPECT_NE(r.out.find("\n(250 rows)\n"), std::string::npos);

    struct Case {
        std::vector<std::string> extra;
        const char *rows; /* ids 2 and 3 */
    };
    const Case cases[] = {
        {{"--format", "tsv"}, "2\t\n3\t\n"},
        {{"--format", "csv"}, "2,\r\n3,\r\n"},
        {{"--format", "tsv", "--null", "\\N"}, "2\t\\N\n3\t\n"},
        {{"--format", "csv", "--null", "NULL"}, "2,NULL\r\n3,\r\n"},
        {{"--format", "table", "--null", "(null)"}, " 2 | (null)\n 3 |\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {
            "query", "-d", "kzsqlite", "SELECT id, name FROM w WHERE id IN (2, 3) ORDER BY id",
            "--no-header"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Result k = RunKzodb(args);
        EXPECT_EQ(k.status, 0) << Describe(k);
        EXPECT_EQ(k.out.substr(0, k.out.find("(2 rows)")), c.rows) << c.extra.back();
    }
}

/* The column list: without a table each row names its table; "_" in a
   name is a character of it, not a pattern, unless --pattern; an unknown
   table is a failure; the formatted forms have a header line. */
TEST_F(KzodbSqliteTest, ColumnsNameTheirTableAndMatchLiterally)
{
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE t_1 (a INTEGER);"
                                   "CREATE TABLE tx1 (b INTEGER);"));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *out;
    };
    const Case cases[] = {
        {{}, 0, "table\tname\nt_1\ta\ntx1\tb\n"},
        {{"t_1"}, 0, "a\n"},
        {{"t_1", "--pattern"}, 0, "a\nb\n"},
        {{"t_2"}, 1, ""},
        {{"nosuch"}, 1, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"columns", "-d", "kzsqlite"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = RunKzodb(args);
        std::string what = c.args.empty() ? "(all)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << what << "\n" << Describe(r);
        EXPECT_EQ(r.out, c.out) << what;
        if (c.status != 0) {
            EXPECT_NE(r.err.find("no table " + c.args[0]), std::string::npos) << Describe(r);
        }
    }
    Result f = RunKzodb({"columns", "-d", "kzsqlite", "t_1", "--formatted"});
    EXPECT_EQ(f.out.substr(0, f.out.find('\n')), "name\tclass\ttype\tlength") << Describe(f);
    Result d = RunKzodb({"columns", "-d", "kzsqlite", "t_1", "--detailed"});
    EXPECT_EQ(d.out.substr(0, d.out.find('\n')),
              "name\tclass\ttype\tlength\ttype name\tradix\tprecision\tscale\tnullable\t"
              "ODBC type")
        << Describe(d);
}

/* The SQLite database of the fixture: --long of a value put in beside the
   driver, so the write does not depend on kzodb's own memo path. */
TEST_F(KzodbSqliteTest, LongWritesTheExactBytesOfAValueStoredBesideTheDriver)
{
    std::string dir = TempDir("beside");
    std::string payload = BinaryPayload(70000);
    WriteFile(dir + "/in.bin", payload);
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE b (data BLOB); INSERT INTO b VALUES "
                                   "(readfile('" +
                                   dir + "/in.bin'));"));
    Result r = RunKzodb({"query", "-d", "kzsqlite", "SELECT data FROM b", "--long",
                         "data=" + dir + "/out.bin"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_TRUE(ReadFile(dir + "/out.bin") == payload) << "the bytes differ";
}

/* A text memo is bound as SQL_LONGVARCHAR with binary data, which the
   SQLite driver keeps as a BLOB of its bytes, whole, even when the text
   spells a hex literal; --long gives them back. CAST(... AS TEXT) in the
   statement keeps it as text. */
TEST_F(KzodbSqliteTest, ATextMemoIsStoredAsItsBytes)
{
    std::string dir = TempDir("text");
    WriteFile(dir + "/body.txt", "X'4142'");
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE tm (id INTEGER, body TEXT);"));
    Result r = RunKzodb({"query", "-d", "kzsqlite", "--memo", dir + "/body.txt",
                         "INSERT INTO tm VALUES (1, {KZMemoBinaire('body','TextField')})"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    r = RunKzodb(
        {"query", "-d", "kzsqlite", "--memo", dir + "/body.txt",
         "INSERT INTO tm VALUES (2, CAST({KZMemoBinaire('body','TextField')} AS TEXT))"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    std::string out;
    ASSERT_TRUE(kztest::SqliteExec("SELECT typeof(body), body FROM tm ORDER BY id;", &out));
    EXPECT_EQ(out, "blob|X'4142'\ntext|X'4142'\n");
    r = RunKzodb({"query", "-d", "kzsqlite", "SELECT body FROM tm WHERE id = 1", "--long",
                  "body=" + dir + "/out.txt"});
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(ReadFile(dir + "/out.txt"), "X'4142'");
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
            std::vector<std::string> args = {"--trace", trace, job[0], "-d",
                                             "kzpg",    "-u",  pg.user};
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
        /* The terminal's own settings: Ctrl-C is the interrupt key. */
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
    /* Ctrl-C as the terminal sends it: SIGINT to the foreground process. */
    void Interrupt() { Type("\x03"); }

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
    term.Type("SELECT 2+4\x7f"
              "3 AS x;\r");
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
    ASSERT_TRUE(term.WaitFor("1 row affected")) << term.screen();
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
    std::string history = ReadFile(home + "/.kzodb_history");
    EXPECT_NE(history.find("SELECT 2+3 AS x;"), std::string::npos) << history;
    /* A statement typed over two lines is one entry. */
    EXPECT_NE(history.find("\nSELECT id, d FROM t;\n"), std::string::npos) << history;
}

/* Several statements on one line, a lone ";", the rows a statement
   changed, transactions that are not open, Tab completion, Ctrl-C while
   typing, and a history written as the session goes. */
TEST_F(KzodbSqliteTest, ShellRunsStatementsAsPsqlUsersExpect)
{
    ASSERT_TRUE(kztest::SqliteExec("CREATE TABLE people (id INTEGER);"));
    std::string home = TempDir("home");
    Terminal term({"shell", "-d", "kzsqlite"}, {{"HOME", home}});
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();

    term.Type("INSERT INTO people VALUES (1); INSERT INTO people VALUES (2), (3);\r");
    ASSERT_TRUE(term.WaitFor("1 row affected")) << term.screen();
    ASSERT_TRUE(term.WaitFor("2 rows affected")) << term.screen();
    term.Type("UPDATE people SET id = id + 10;\r");
    ASSERT_TRUE(term.WaitFor("3 rows affected")) << term.screen();
    term.Type(";\r");
    term.Type("SELECT COUNT(*) AS n FROM people; SELECT MAX(id) AS m FROM people;\r");
    ASSERT_TRUE(term.WaitFor("3\r\n(1 row)")) << term.screen();
    ASSERT_TRUE(term.WaitFor("13\r\n(1 row)")) << term.screen();
    /* History is on disk before the session ends. */
    EXPECT_NE(ReadFile(home + "/.kzodb_history").find("UPDATE people SET id = id + 10;"),
              std::string::npos);

    term.Type(".commit\r");
    ASSERT_TRUE(term.WaitFor("no transaction is open")) << term.screen();
    term.Type(".rollback\r");
    ASSERT_TRUE(term.WaitFor("no transaction is open")) << term.screen();

    /* Tab completes a table name and a command. */
    term.Type("SELECT id FROM peo\t;\r");
    ASSERT_TRUE(term.WaitFor("(3 rows)")) << term.screen();
    term.Type(".tab\t\r");
    ASSERT_TRUE(term.WaitFor("\npeople\r\n")) << term.screen();
    /* ... and a column, as TABLE.COLUMN, and one of a table the line
       names. */
    term.Type("SELECT people.i\t FROM people WHERE id = 11;\r");
    ASSERT_TRUE(term.WaitFor("11\r\n(1 row)")) << term.screen();
    term.Type("SELECT COUNT(*) AS n FROM people WHERE i\t > 11;\r");
    ASSERT_TRUE(term.WaitFor("2\r\n(1 row)")) << term.screen();

    /* Ctrl-C drops the line being typed, and a statement begun on the
       lines before; the session stays. */
    term.Type("SELECT 'never' AS x,\r");
    ASSERT_TRUE(term.WaitFor("...> ")) << term.screen();
    term.Type("1");
    term.Interrupt();
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();
    term.Type("SELECT 'after' AS y;\r");
    ASSERT_TRUE(term.WaitFor("after\r\n(1 row)")) << term.screen();
    EXPECT_EQ(term.screen().find("never\r\n"), std::string::npos) << term.screen();
    term.Type(".quit\r");
    EXPECT_EQ(term.Wait(), 0) << term.screen();
}

/* The number of backends running a pg_sleep of the given text. */
int SleepingBackends(const std::string &marker)
{
    std::string out;
    kztest::PgExec("SELECT COUNT(*) FROM pg_stat_activity WHERE state = 'active' AND "
                   "query LIKE '%" +
                       marker + "%' AND pid <> pg_backend_pid();",
                   &out);
    return atoi(out.c_str());
}

bool WaitForBackends(const std::string &marker, int n, int seconds)
{
    for (int i = 0; i < seconds * 10; ++i) {
        if (SleepingBackends(marker) == n)
            return true;
        usleep(100000);
    }
    return false;
}

/* Ctrl-C during a long statement cancels it on the server: in query,
   before kzodb exits (status 130); in the shell, which stays. */
TEST_F(KzodbPgTest, CtrlCCancelsTheRunningStatement)
{
    const auto &pg = kztest::Postgres();
    const Env env = {{"KZODB_PASSWORD", pg.password}};
    {
        int outPipe[2];
        ASSERT_EQ(pipe(outPipe), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(outPipe[1], 1);
            dup2(outPipe[1], 2);
            close(outPipe[0]);
            PrepareChild(env, "");
            ExecKzodb({"query", "-d", "kzpg", "-u", pg.user,
                       "SELECT pg_sleep(60) AS kz_query_sleep"});
        }
        close(outPipe[1]);
        ASSERT_TRUE(WaitForBackends("kz_query_sleep", 1, 20)) << "the statement never ran";
        kill(pid, SIGINT);
        int status = 0;
        time_t start = time(nullptr);
        waitpid(pid, &status, 0);
        std::string said;
        char buf[4096];
        for (ssize_t n; (n = read(outPipe[0], buf, sizeof buf)) > 0;)
            said.append(buf, (size_t)n);
        close(outPipe[0]);
        EXPECT_EQ(ExitCode(status), 130) << said;
        EXPECT_LT(time(nullptr) - start, 10) << said;
        EXPECT_NE(said.find("cancelled"), std::string::npos) << said;
        EXPECT_TRUE(WaitForBackends("kz_query_sleep", 0, 5)) << "the backend ran on";
    }
    Terminal term({"shell", "-d", "kzpg", "-u", pg.user}, env);
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();
    term.Type("SELECT pg_sleep(60) AS kz_shell_sleep;\r");
    ASSERT_TRUE(WaitForBackends("kz_shell_sleep", 1, 20)) << term.screen();
    term.Interrupt();
    ASSERT_TRUE(term.WaitFor("cancelled", 10)) << term.screen();
    EXPECT_TRUE(WaitForBackends("kz_shell_sleep", 0, 5)) << "the backend ran on";
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();
    term.Type("SELECT 6*7 AS still_here;\r");
    ASSERT_TRUE(term.WaitFor("42")) << term.screen();
    term.Type(".quit\r");
    EXPECT_EQ(term.Wait(), 0) << term.screen();
}

/* tables --user-only leaves out the system schemas. */
TEST_F(KzodbPgTest, TablesUserOnlyLeavesOutTheSystemSchemas)
{
    const auto &pg = kztest::Postgres();
    ASSERT_TRUE(
        kztest::PgExec("DROP TABLE IF EXISTS kz_mine; CREATE TABLE kz_mine (id INTEGER);"));
    const Env env = {{"KZODB_PASSWORD", pg.password}};
    Result all = RunKzodb({"tables", "-d", "kzpg", "-u", pg.user, "--long"}, env);
    Result mine = RunKzodb({"tables", "-d", "kzpg", "-u", pg.user, "--long", "--user-only"},
                           env);
    ASSERT_EQ(mine.status, 0) << Describe(mine);
    EXPECT_NE(mine.out.find("kz_mine\t"), std::string::npos) << mine.out;
    for (const char *schema : {"\tpg_catalog\t", "\tinformation_schema\t"})
        EXPECT_EQ(mine.out.find(schema), std::string::npos) << schema << "\n" << mine.out;
    std::istringstream lines(mine.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(all.out.find(line + "\n"), std::string::npos) << line;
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

/* ---- Ctrl-C where the work is in the fetch, warnings, reconnecting --- */

/* kzodb in the background, standard output and error into one pipe. */
class Background {
public:
    Background(const std::vector<std::string> &args, const Env &env)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            PrepareChild(env, "");
            ExecKzodb(args);
        }
        close(fds[1]);
        m_fd = fds[0];
    }
    ~Background()
    {
        if (m_pid > 0 && !m_bDone) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    /* Ctrl-C, not waited for. */
    void Press() { kill(m_pid, SIGINT); }
    /* Ctrl-C; the exit status, and in *pSeconds how long kzodb took to go. */
    int Interrupt(double *pSeconds)
    {
        struct timespec t0, t1;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        kill(m_pid, SIGINT);
        /* A kzodb that stays is killed after 10 s, and the test fails on
           the time. */
        int status = 0;
        for (int i = 0; i < 1000 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            usleep(10000);
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        clock_gettime(CLOCK_MONOTONIC, &t1);
        m_bDone = true;
        *pSeconds = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
        char buf[4096];
        for (ssize_t n; (n = read(m_fd, buf, sizeof buf)) > 0;)
            m_said.append(buf, (size_t)n);
        return ExitCode(status);
    }
    const std::string &said() const { return m_said; }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    bool m_bDone = false;
    std::string m_said;
};

/* A data source of this test's own over the stack's drivers, in its own
   odbc.ini: the environment that points a child at it. */
Env OwnDataSource(const std::string &section)
{
    std::string dir = TempDir("dsn");
    WriteFile(dir + "/odbcinst.ini", ReadFile(kztest::Dir() + "/odbcinst.ini"));
    WriteFile(dir + "/odbc.ini", section);
    return {{"ODBCSYSINI", dir}, {"ODBCINI", dir + "/odbc.ini"}};
}

/* With StepAPI the SQLite driver steps through the result in SQLFetch,
   where a cross join does its work: Ctrl-C stops it there at once. */
TEST_F(KzodbSqliteTest, CtrlCStopsAQueryWhoseWorkIsInTheFetch)
{
    Env env = OwnDataSource("[kzstep]\nDriver = kzodb SQLite3\nDatabase = " + kztest::Dir() +
                            "/kzstep.db\nStepAPI = 1\n");
    Result made = RunKzodb({"query", "-d", "kzstep",
                            "DROP TABLE IF EXISTS big; CREATE TABLE big (i INTEGER); "
                            "INSERT INTO big WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
                            "i + 1 FROM n WHERE i < 50000) SELECT i FROM n"},
                           env);
    ASSERT_EQ(made.status, 0) << Describe(made);
    Background job({"query", "-d", "kzstep", "SELECT count(*) AS n FROM big a, big b"}, env);
    sleep(1);
    double seconds = 0;
    int status = job.Interrupt(&seconds);
    EXPECT_EQ(status, 130) << job.said();
    EXPECT_LT(seconds, 1.0) << job.said();
    EXPECT_NE(job.said().find("kzodb: cancelled"), std::string::npos) << job.said();
    EXPECT_EQ(job.said().find("2500000000"), std::string::npos) << "the count was finished";
}

/* The backends of the data source kz_fetch_cancel (its ConnSettings name
   the application) that are active, or that exist at all. */
int FetchBackends(bool bActive)
{
    std::string out;
    kztest::PgExec("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = "
                   "'kz_fetch_cancel'" +
                       std::string(
                           bActive ? " AND state = 'active' AND query ILIKE '%fetch % in %' "
                                     "AND now() - query_start > interval '0.3 s'"
                                   : "") +
                       ";",
                   &out);
    return atoi(out.c_str());
}

/* With UseDeclareFetch the PostgreSQL driver's SQLFetch sends a FETCH,
   and a query that sleeps at row 151 sleeps in the second one: Ctrl-C
   cancels it on the server, kzodb is gone at once and so is its backend;
   in the shell the session goes on. */
TEST_F(KzodbPgTest, CtrlCDuringAFetchCancelsItOnTheServer)
{
    const auto &pg = kztest::Postgres();
    Env env = OwnDataSource("[kzfetch]\nDriver = kzodb PostgreSQL ANSI\nServername = " +
                            pg.host + "\nPort = " + pg.port + "\nDatabase = " + pg.database +
                            "\nSSLmode = disable\nUseDeclareFetch = 1\n"
                            "ConnSettings = SET application_name = 'kz_fetch_cancel'\n");
    env.push_back({"KZODB_PASSWORD", pg.password});
    const std::string sql = "SELECT i, CASE WHEN i = 151 THEN pg_sleep(60) END AS s FROM "
                            "generate_series(1, 200) AS g(i)";
    auto waitFor = [](bool bActive, int n) {
        for (int i = 0; i < 100; ++i) {
            if (FetchBackends(bActive) == n)
                return true;
            usleep(100000);
        }
        return false;
    };
    {
        Background job({"query", "-d", "kzfetch", "-u", pg.user, sql}, env);
        ASSERT_TRUE(waitFor(true, 1)) << "the second FETCH never ran";
        double seconds = 0;
        int status = job.Interrupt(&seconds);
        EXPECT_EQ(status, 130) << job.said();
        EXPECT_LT(seconds, 1.0) << job.said();
        EXPECT_NE(job.said().find("\n100\t\n"), std::string::npos) << job.said();
        EXPECT_TRUE(waitFor(false, 0)) << "the backend ran on";
    }
    Terminal term({"shell", "-d", "kzfetch", "-u", pg.user}, env);
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();
    term.Type(sql + ";\r");
    ASSERT_TRUE(waitFor(true, 1)) << term.screen();
    term.Interrupt();
    ASSERT_TRUE(term.WaitFor("cancelled", 5)) << term.screen();
    EXPECT_TRUE(waitFor(true, 0)) << "the query ran on";
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();
    term.Type("SELECT 6*7 AS still_here;\r");
    ASSERT_TRUE(term.WaitFor("42")) << term.screen();
    term.Type(".quit\r");
    EXPECT_EQ(term.Wait(), 0) << term.screen();
}

/* A statement that outlives every cancel (it catches each and sleeps
   again): the second Ctrl-C ends kzodb at once with 130. */
TEST_F(KzodbPgTest, ASecondCtrlCEndsKzodbAtOnce)
{
    const auto &pg = kztest::Postgres();
    const std::string tag = "kz_stubborn" + std::to_string(getpid());
    /* The backend loops on after kzodb has gone: ended here, whatever
       the test found. */
    struct Ender {
        std::string tag;
        ~Ender()
        {
            kztest::PgExec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                           "query LIKE '%" +
                           tag + "%' AND pid <> pg_backend_pid();");
        }
    } ender{tag};
    Background job({"query", "-d", "kzpg", "-u", pg.user,
                    "DO $" + tag +
                        "$BEGIN LOOP BEGIN PERFORM pg_sleep(30); EXCEPTION WHEN "
                        "query_canceled THEN NULL; END; END LOOP; END$" +
                        tag + "$"},
                   {{"KZODB_PASSWORD", pg.password}});
    ASSERT_TRUE(WaitForBackends(tag, 1, 20)) << "the statement never ran";
    job.Press();
    usleep(300000);
    double seconds = 0;
    int status = job.Interrupt(&seconds);
    EXPECT_EQ(status, 130) << job.said();
    EXPECT_LT(seconds, 1.0) << job.said();
}

/* A warning (PostgreSQL's RAISE WARNING, SQL_SUCCESS_WITH_INFO) is shown
   with its SQLSTATE and the statement still succeeds; --strict makes it a
   failure, in query and in the shell's batch mode. */
TEST_F(KzodbPgTest, WarningsAreShownAndStrictMakesThemAFailure)
{
    const auto &pg = kztest::Postgres();
    const Env env = {{"KZODB_PASSWORD", pg.password}};
    const std::string sql = "DO $$BEGIN RAISE WARNING 'kz careful'; END$$";
    const std::string shown = "kzodb: warning: SQLSTATE 01000: ";
    Result plain = RunKzodb({"query", "-d", "kzpg", "-u", pg.user, sql}, env);
    EXPECT_EQ(plain.status, 0) << Describe(plain);
    EXPECT_NE(plain.err.find(shown), std::string::npos) << Describe(plain);
    EXPECT_NE(plain.err.find("kz careful"), std::string::npos) << Describe(plain);
    Result strict = RunKzodb({"query", "-d", "kzpg", "-u", pg.user, "--strict", sql}, env);
    EXPECT_EQ(strict.status, 1) << Describe(strict);
    EXPECT_NE(strict.err.find(shown), std::string::npos) << Describe(strict);
    EXPECT_NE(strict.err.find("--strict makes a failure"), std::string::npos)
        << Describe(strict);
    Io io;
    io.input = sql + ";\nSELECT 1 AS after;\n";
    Result batch = RunKzodb({"shell", "-d", "kzpg", "-u", pg.user, "--strict"}, env, "", io);
    EXPECT_EQ(batch.status, 1) << Describe(batch);
    EXPECT_NE(batch.err.find("<stdin>:1: "), std::string::npos) << Describe(batch);
    EXPECT_EQ(batch.out.find("after"), std::string::npos) << "the script went on";
}

/* The shell after its backend was killed: the failing statement says the
   connection is lost and the open transaction gone; the next one connects
   again with the same settings; .reconnect does it by hand. */
TEST_F(KzodbPgTest, TheShellConnectsAgainAfterItsBackendIsKilled)
{
    const auto &pg = kztest::Postgres();
    Terminal term({"shell", "-d", "kzpg", "-u", pg.user}, {{"KZODB_PASSWORD", pg.password}});
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();
    term.Type("SELECT 'pid=' || pg_backend_pid() AS kz_pid;\r");
    ASSERT_TRUE(term.WaitFor("(1 row)")) << term.screen();
    size_t at = term.screen().rfind("pid=");
    ASSERT_NE(at, std::string::npos) << term.screen();
    std::string pid = std::to_string(atol(term.screen().c_str() + at + 4));
    term.Type(".begin\r");
    ASSERT_TRUE(term.WaitFor("transaction begun")) << term.screen();
    ASSERT_TRUE(kztest::PgExec("SELECT pg_terminate_backend(" + pid + ");"));
    term.Type("SELECT 1 AS lost;\r");
    ASSERT_TRUE(term.WaitFor("the connection to kzpg was lost")) << term.screen();
    ASSERT_TRUE(term.WaitFor("the transaction that was open is gone")) << term.screen();
    term.Type("SELECT 'new ' || (pg_backend_pid() <> " + pid + ") AS kz_again;\r");
    ASSERT_TRUE(term.WaitFor("connected to kzpg again")) << term.screen();
    ASSERT_TRUE(term.WaitFor("new true")) << term.screen();
    /* No transaction is open any more. */
    term.Type(".commit\r");
    ASSERT_TRUE(term.WaitFor("no transaction is open")) << term.screen();
    term.Type(".reconnect\r");
    ASSERT_TRUE(term.WaitFor("connected to kzpg again")) << term.screen();
    term.Type("SELECT 40+2 AS answer;\r");
    ASSERT_TRUE(term.WaitFor("42")) << term.screen();
    term.Type(".quit\r");
    EXPECT_EQ(term.Wait(), 0) << term.screen();
}

class KzodbMariaDbTest : public kztest::RealStackMariaDbTest {};

/* The number of MariaDB statements running whose text holds the marker. */
int MariaDbRunning(const std::string &marker)
{
    std::string out;
    kztest::MariaDbExec("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                        "'%" +
                            marker + "%' AND ID <> CONNECTION_ID();",
                        &out);
    return atoi(out.c_str());
}

/* Ctrl-C on MariaDB kills the statement on the server (KILL QUERY from a
   second connection): query exits with 130 at once and the statement is
   gone; in the shell the session goes on. */
TEST_F(KzodbMariaDbTest, CtrlCKillsTheRunningStatement)
{
    const auto &m = kztest::MariaDb();
    const Env env = {{"KZODB_PASSWORD", m.password}};
    auto waitFor = [](int n) {
        for (int i = 0; i < 100; ++i) {
            if (MariaDbRunning("kz_maria_sleep") == n)
                return true;
            usleep(100000);
        }
        return false;
    };
    {
        Background job({"query", "-d", kztest::kMariaDbDsn, "-u", m.user,
                        "SELECT SLEEP(30) AS kz_maria_sleep"},
                       env);
        ASSERT_TRUE(waitFor(1)) << "the statement never ran";
        double seconds = 0;
        int status = job.Interrupt(&seconds);
        EXPECT_EQ(status, 130) << job.said();
        EXPECT_LT(seconds, 1.0) << job.said();
        EXPECT_TRUE(waitFor(0)) << "the statement ran on";
    }
    Terminal term({"shell", "-d", kztest::kMariaDbDsn, "-u", m.user}, env);
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();
    term.Type("SELECT SLEEP(30) AS kz_maria_sleep;\r");
    ASSERT_TRUE(waitFor(1)) << term.screen();
    term.Interrupt();
    ASSERT_TRUE(term.WaitFor("cancelled", 5)) << term.screen();
    EXPECT_TRUE(waitFor(0)) << "the statement ran on";
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();
    term.Type("SELECT 6*7 AS still_here;\r");
    ASSERT_TRUE(term.WaitFor("42")) << term.screen();
    term.Type(".quit\r");
    EXPECT_EQ(term.Wait(), 0) << term.screen();
}

/* Tab on MariaDB completes the database's own tables and their columns,
   and none of information_schema's 80 names. */
TEST_F(KzodbMariaDbTest, TabCompletesTheDatabasesOwnTablesAndColumns)
{
    const auto &m = kztest::MariaDb();
    ASSERT_TRUE(
        kztest::MariaDbExec("DROP TABLE IF EXISTS kz_comp_t; CREATE TABLE kz_comp_t "
                            "(kz_comp_col INTEGER); INSERT INTO kz_comp_t VALUES (7);"));
    Terminal term({"shell", "-d", kztest::kMariaDbDsn, "-u", m.user},
                  {{"KZODB_PASSWORD", m.password}, {"HOME", TempDir("home")}});
    ASSERT_TRUE(term.ok());
    ASSERT_TRUE(term.WaitFor("kzodb> ")) << term.screen();
    term.Type("SELECT * FROM kz_comp_\t WHERE kz_comp_c\t = 7;\r");
    ASSERT_TRUE(term.WaitFor("7\r\n(1 row)")) << term.screen();
    term.Type("SELECT 1 FROM " + m.database + ".kz_comp_\t;\r");
    ASSERT_TRUE(term.WaitFor("(1 row)")) << term.screen();
    /* ALL_PLUGINS is information_schema's: left as typed. */
    term.Type("SELECT 1 FROM ALL_PLUG\t;\r");
    ASSERT_TRUE(term.WaitFor("SQLSTATE")) << term.screen();
    EXPECT_EQ(term.screen().find("ALL_PLUGINS"), std::string::npos) << term.screen();
    term.Type(".quit\r");
    EXPECT_EQ(term.Wait(), 0) << term.screen();
}

} // namespace
