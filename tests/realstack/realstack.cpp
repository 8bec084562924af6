/*
** realstack.cpp: the temporary ODBC configuration of the real-stack tests,
** made before main so that no Driver Manager is loaded before it exists.
*/
#include "realstack/realstack.h"

#include <dirent.h>
#include <dlfcn.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

#ifndef KZRS_SQLITE_DRIVER
#define KZRS_SQLITE_DRIVER ""
#endif
#ifndef KZRS_PG_DRIVER
#define KZRS_PG_DRIVER ""
#endif
#ifndef KZRS_MARIADB_DRIVER
#define KZRS_MARIADB_DRIVER ""
#endif

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro of its own and Clang through __has_feature, so both
// are asked. Either way KZRS_SANITIZED ends up defined, and it switches on PinSystemLibraries and
// the default sanitizer options below.
#define KZRS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZRS_SANITIZED 1
#endif
#endif

namespace kztest {

namespace {

// Build writes these names twice, as section headings of odbcinst.ini and as the Driver values of
// odbc.ini. The two must match exactly, or the Driver Manager cannot get from a data source to its
// library.
const char *const kSqliteDriverName = "kzodb SQLite3";
const char *const kPgDriverName = "kzodb PostgreSQL ANSI";
const char *const kPgUnicodeDriverName = "kzodb PostgreSQL Unicode";
const char *const kMariaDbDriverName = "kzodb MariaDB";
// RealStackTest::SetUp deletes these before each test. A test that writes a settings file under
// another name has to remove it itself, or the next test in the process still finds it.
const char *const kSettingsFiles[] = {"KZODBINS.INI", "KZORAINS.INI", "KZSQSINS.INI"};

// The state of the process's one stack, filled by Build and read through the accessors below.
// bDone says that a build was attempted, bOk that it succeeded, and why holds the reason when it
// did not. bHavePg and bHaveMariaDb can be true although the build failed later, so HavePostgres
// and HaveMariaDb also check EnsureStack.
struct Stack {
    bool bDone = false;
    bool bOk = false;
    std::string why;
    std::string dir;
    bool bHavePg = false;
    ServerCredentials pg;
    bool bHaveMariaDb = false;
    ServerCredentials mariadb;
};

// A static inside the function is constructed on first use, so the state is ready even when a
// static initializer of another source file asks for it before this file's own initializers have
// run.
Stack &TheStack()
{
    static Stack s;
    return s;
}

// Returns an empty string both for an unset variable and for one set to nothing; *pSet tells the
// two apart. ReadServer needs that difference, because an empty password is accepted but a missing
// one is not.
std::string Env(const char *name, bool *pSet = nullptr)
{
    const char *value = getenv(name);
    if (pSet != nullptr)
        *pSet = value != nullptr;
    return value != nullptr ? value : "";
}

#ifndef KZRS_SERVERS_DIR
#define KZRS_SERVERS_DIR ""
#endif

/* The value of one line NAME=VALUE or export NAME=VALUE of a server's
   env file, VALUE in the shell's quoting: 'single quoted' runs, a
   backslash before one character, bare characters. */
bool EnvFileValue(const std::string &line, const std::string &name, std::string *pValue)
{
    // Skips a leading "export ", which is seven characters long, so that the name is compared from
    // the same place in both forms of line.
    size_t at = line.compare(0, 7, "export ") == 0 ? 7 : 0;
    // The character after the name must be "=", so that looking for KZODB_PG_PORT does not accept
    // a line that sets KZODB_PG_PORT1.
    if (line.compare(at, name.size(), name) != 0 || line.size() <= at + name.size() ||
        line[at + name.size()] != '=')
        return false;
    std::string value;
    // Quoted runs, escapes and bare characters may follow one another within one value. For
    // 'it'\''s' the first run adds it, the backslash adds a single quote and the last run adds s,
    // giving it's. This undoes what ShellQuote does. A backslash at the very end of the line has
    // nothing to escape and is kept as it is.
    for (size_t i = at + name.size() + 1; i < line.size(); i++) {
        if (line[i] == '\'') {
            size_t end = line.find('\'', i + 1);
            // A quote that is not closed on the same line makes the whole line count as no match,
            // and *pValue is left untouched.
            if (end == std::string::npos)
                return false;
            value.append(line, i + 1, end - i - 1);
            i = end;
        } else if (line[i] == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else {
            value += line[i];
        }
    }
    *pValue = value;
    return true;
}

/* A server's variable: from the environment (a server of the developer's
   own), else from the env files that the server fixtures of the test run
   write into KZRS_SERVERS_DIR (cmake/KzodbTesting.cmake). */
std::string ServerVar(const std::string &name, bool *pSet)
{
    std::string value = Env(name.c_str(), pSet);
    // A variable that is set in the environment wins even when its value is empty; the files are
    // consulted only for an unset one.
    if (*pSet || KZRS_SERVERS_DIR[0] == '\0')
        return value;
    DIR *pDir = opendir(KZRS_SERVERS_DIR);
    if (pDir == nullptr)
        return value;
    std::vector<std::string> files;
    while (struct dirent *pEntry = readdir(pDir)) {
        std::string file = pEntry->d_name;
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".env") == 0)
            files.push_back(std::string(KZRS_SERVERS_DIR) + "/" + file);
    }
    closedir(pDir);
    // readdir gives the entries in no particular order. Sorting makes the choice repeatable when
    // several files set the same variable: the first file by name wins, and within a file the
    // first matching line.
    std::sort(files.begin(), files.end());
    for (const std::string &file : files) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (EnvFileValue(line, name, &value)) {
                *pSet = true;
                return value;
            }
        }
    }
    // Nothing matched: value is still the empty string from Env and *pSet is still false.
    return value;
}

/* Reads the five variables PREFIX_HOST, _PORT, _USER, _PASSWORD and _DB;
   true when all are set and only the password is empty, if anything. */
bool ReadServer(const std::string &prefix, ServerCredentials *pServer)
{
    // Each variable is looked up on its own, so host and port may come from the environment while
    // the rest comes from an env file.
    bool set[5];
    pServer->host = ServerVar(prefix + "_HOST", &set[0]);
    pServer->port = ServerVar(prefix + "_PORT", &set[1]);
    pServer->user = ServerVar(prefix + "_USER", &set[2]);
    pServer->password = ServerVar(prefix + "_PASSWORD", &set[3]);
    pServer->database = ServerVar(prefix + "_DB", &set[4]);
    return set[0] && set[1] && set[2] && set[3] && set[4] && !pServer->host.empty() &&
           !pServer->port.empty() && !pServer->user.empty() && !pServer->database.empty();
}

/* The configure-time path, or the same file in the usual driver folders. */
std::string FindDriver(const char *configured, const char *file)
{
    // A configured path that is empty or cannot be read is not an error; the search goes on in the
    // folders below, in their order, and an empty result means that the driver was found nowhere.
    if (configured[0] != '\0' && access(configured, R_OK) == 0)
        return configured;
    const char *const dirs[] = {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/odbc", "/usr/lib64",
                                "/usr/lib/x86_64-linux-gnu", "/usr/local/lib"};
    for (const char *dir : dirs) {
        std::string path = std::string(dir) + "/" + file;
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    return "";
}

// Replaces the whole file. The stream is closed before its state is tested, because buffered text
// may be written out only then and a full disk would otherwise go unnoticed. A failed open shows
// up in the same test.
bool WriteFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    return !out.fail();
}

// Callback of nftw. remove deletes files as well as empty directories, and its nonzero result on
// failure ends the walk.
int RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// Runs at exit. An empty dir means that no folder was made, so there is nothing to walk.
void RemoveStack()
{
    Stack &s = TheStack();
    if (s.dir.empty())
        return;
    if (Env("KZODB_KEEP_STACK") == "1") {
        fprintf(stderr, "realstack: kept %s\n", s.dir.c_str());
        return;
    }
    // FTW_DEPTH visits the contents before their folder, which must be empty to be removed.
    // FTW_PHYS keeps the walk from following symbolic links out of the folder. The 16 limits the
    // directories held open at once.
    nftw(s.dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Makes the folder, finds the drivers, writes both ini files and then sets the variables that
// point to them. On failure it returns false with the reason in s.why. A server that is not
// configured is no failure, but a configured server whose driver is missing is one, so that its
// tests do not quietly drop out.
bool Build(Stack &s)
{
    std::string tmp = Env("TMPDIR");
    if (tmp.empty())
        tmp = "/tmp";
    std::string templ = tmp + "/kzodb-rs-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and templ holds the real folder name afterwards.
    if (mkdtemp(&templ[0]) == nullptr) {
        s.why = "cannot make a temporary folder under " + tmp;
        return false;
    }
    // The name is stored and the cleanup registered before anything else can fail, so a build that
    // stops further down still has its folder removed. The Stack object was constructed before
    // this atexit call, so its destructor runs after RemoveStack, which still needs dir.
    s.dir = templ;
    atexit(RemoveStack);

    std::string sqliteDriver = FindDriver(KZRS_SQLITE_DRIVER, "libsqlite3odbc.so");
    if (sqliteDriver.empty()) {
        s.why = "the SQLite3 ODBC driver (libsqlite3odbc.so) is not installed; "
                "run scripts/setup.sh";
        return false;
    }

    // Read before the ini files are composed, since the flags decide which driver sections and
    // data sources are written.
    s.bHavePg = ReadServer("KZODB_PG", &s.pg);
    s.bHaveMariaDb = ReadServer("KZODB_MARIADB", &s.mariadb);
    std::string pgDriver, pgUnicodeDriver;
    if (s.bHavePg) {
        pgDriver = FindDriver(KZRS_PG_DRIVER, "psqlodbca.so");
        pgUnicodeDriver = FindDriver("", "psqlodbcw.so");
        if (pgDriver.empty() || pgUnicodeDriver.empty()) {
            s.why = "KZODB_PG_* are set but the PostgreSQL ODBC drivers (psqlodbca.so, "
                    "psqlodbcw.so) are not installed; run scripts/setup.sh";
            return false;
        }
    }
    std::string mariaDbDriver;
    if (s.bHaveMariaDb) {
        mariaDbDriver = FindDriver(KZRS_MARIADB_DRIVER, "libmaodbc.so");
        if (mariaDbDriver.empty()) {
            s.why = "KZODB_MARIADB_* are set but the MariaDB ODBC driver (libmaodbc.so) "
                    "is not installed; run scripts/setup.sh";
            return false;
        }
    }

    std::ostringstream inst;
    inst << "[" << kSqliteDriverName << "]\n"
         << "Description = SQLite3 ODBC driver\n"
         << "Driver = " << sqliteDriver << "\n";
    if (s.bHavePg)
        inst << "\n[" << kPgDriverName << "]\n"
             << "Description = PostgreSQL ODBC driver, ANSI\n"
             << "Driver = " << pgDriver << "\n"
             << "\n[" << kPgUnicodeDriverName << "]\n"
             << "Description = PostgreSQL ODBC driver, Unicode\n"
             << "Driver = " << pgUnicodeDriver << "\n";
    if (s.bHaveMariaDb)
        inst << "\n[" << kMariaDbDriverName << "]\n"
             << "Description = MariaDB ODBC driver\n"
             << "Driver = " << mariaDbDriver << "\n";

    /* The user and password of the servers come through the connection
       calls. unixODBC takes every other section for a data source; iODBC
       lists only the names of "[ODBC Data Sources]". */
    std::ostringstream dsn;
    dsn << "[ODBC Data Sources]\n"
        << kSqliteDsn << " = " << kSqliteDriverName << "\n"
        << kSqliteBraceDsn << " = " << kSqliteDriverName << "\n";
    if (s.bHavePg)
        dsn << kPgDsn << " = " << kPgDriverName << "\n"
            << kPgUnicodeDsn << " = " << kPgUnicodeDriverName << "\n"
            << kPgBraceDsn << " = " << kPgDriverName << "\n";
    if (s.bHaveMariaDb)
        dsn << kMariaDbDsn << " = " << kMariaDbDriverName << "\n";
    // The path functions go through Dir and EnsureStack while this build is still running. That
    // works because EnsureStack has already set bDone, so it does not start a second build, and
    // s.dir is already filled in.
    dsn << "\n[" << kSqliteDsn << "]\n"
        << "Driver = " << kSqliteDriverName << "\n"
        << "Database = " << SqliteDatabasePath() << "\n"
        << "Timeout = 5000\n";
    dsn << "\n[" << kSqliteEqDsn << "]\n"
        << "Driver = " << kSqliteDriverName << "\n"
        << "Database = " << SqliteEqDatabasePath() << "\n"
        << "Timeout = 5000\n";
    dsn << "\n[" << kSqliteBraceDsn << "]\n"
        << "Driver = " << kSqliteDriverName << "\n"
        << "Database = " << SqliteBraceDatabasePath() << "\n"
        << "Timeout = 5000\n";
    if (s.bHavePg) {
        // Three data sources over one server and database: they differ in name, and the second one
        // also in its driver.
        const std::pair<const char *, const char *> pgSources[] = {
            {kPgDsn, kPgDriverName},
            {kPgUnicodeDsn, kPgUnicodeDriverName},
            {kPgBraceDsn, kPgDriverName}};
        for (const auto &source : pgSources)
            dsn << "\n[" << source.first << "]\n"
                << "Driver = " << source.second << "\n"
                << "Servername = " << s.pg.host << "\n"
                << "Port = " << s.pg.port << "\n"
                << "Database = " << s.pg.database << "\n"
                << "SSLmode = disable\n";
    }
    if (s.bHaveMariaDb)
        dsn << "\n[" << kMariaDbDsn << "]\n"
            << "Driver = " << kMariaDbDriverName << "\n"
            << "Server = " << s.mariadb.host << "\n"
            << "Port = " << s.mariadb.port << "\n"
            << "Database = " << s.mariadb.database << "\n";

    if (!WriteFile(s.dir + "/odbcinst.ini", inst.str()) ||
        !WriteFile(s.dir + "/odbc.ini", dsn.str())) {
        s.why = "cannot write the ODBC files into " + s.dir;
        return false;
    }
    // The variables are set only after both files were written. The last argument 1 replaces
    // values inherited from the developer's shell, so the tests do not pick up the machine's own
    // ODBC configuration.
    setenv("ODBCSYSINI", s.dir.c_str(), 1);
    setenv("ODBCINI", (s.dir + "/odbc.ini").c_str(), 1);
    /* iODBC takes the drivers' file by a variable of its own; unixODBC
       reads ODBCINSTINI as a file name inside ODBCSYSINI. */
    setenv("SYSODBCINSTINI", (s.dir + "/odbcinst.ini").c_str(), 1);
    setenv("KZODB_WINDIR", s.dir.c_str(), 1);
    return true;
}

/* Under the sanitizers the ODBC libraries stay mapped after their last
   unload. unixODBC keeps its parsed ini files in static memory that it
   never frees; once the library is unmapped, LeakSanitizer reports that
   memory with frames it can no longer name, so a suppression could only
   match every frame of unknown origin. Kept mapped, the memory stays
   reachable, and the library's own allocations are checked as before. */
void PinSystemLibraries()
{
#if defined(KZRS_SANITIZED)
    // Called from every RealStackTest::SetUp, but one round per process is enough, because
    // RTLD_NODELETE holds for the rest of the process.
    static bool s_bPinned = false;
    if (s_bPinned)
        return;
    s_bPinned = true;
    const std::string libs[] = {"libodbc.so.2",
                                "libodbcinst.so.2",
                                "libiodbc.so.2",
                                "libiodbcinst.so.2",
                                FindDriver(KZRS_SQLITE_DRIVER, "libsqlite3odbc.so"),
                                FindDriver(KZRS_PG_DRIVER, "psqlodbca.so"),
                                FindDriver("", "psqlodbcw.so"),
                                FindDriver(KZRS_MARIADB_DRIVER, "libmaodbc.so")};
    // The handles are dropped on purpose, as nothing is looked up through them. Drivers that were
    // not found have an empty name and are skipped, and a library that dlopen cannot load is
    // simply left unpinned.
    for (const std::string &lib : libs)
        if (!lib.empty())
            dlopen(lib.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
#endif
}

} // namespace

} // namespace kztest

#if defined(KZRS_SANITIZED) && defined(KZRS_ASAN_SUPPRESSIONS)
/* What the real drivers do on their own that the sanitizer reports
   (tests/suppressions/asan.supp says which and why); ASAN_OPTIONS still
   adds its own. */
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    // The two literals are joined at compile time, so KZRS_ASAN_SUPPRESSIONS must itself be
    // defined as a quoted string.
    return "suppressions=" KZRS_ASAN_SUPPRESSIONS;
}
#endif

namespace kztest {

namespace {

// Makes one shell word of any text. Nothing can be escaped inside single quotes, so a quote in the
// text closes the run, adds an escaped quote and opens a new run: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

/* Runs a command line with the SQL on its standard input. */
bool RunClient(const std::string &command, const std::string &sql, std::string *pOutput)
{
    // The SQL goes through a file, so it needs no shell quoting and does not lengthen the command
    // line. The file name is fixed, so two calls in one process must not overlap.
    std::string sqlFile = Dir() + "/client.sql";
    if (!WriteFile(sqlFile, sql))
        return false;
    // The command is passed to the shell as it stands, so callers must already have quoted its
    // arguments. Standard error is merged into the output, which means that *pOutput also holds
    // the client's warnings and error messages.
    std::string line = command + " <" + ShellQuote(sqlFile) + " 2>&1";
    FILE *pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return false;
    std::string output;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        output.append(buf, n);
    // pclose waits for the client and returns its wait status. The output has been read to its end
    // by then, so the client cannot be blocked on a full pipe.
    int status = pclose(pipe);
    remove(sqlFile.c_str());
    // The output is handed over even when the client failed, so a test can look at the error text.
    // It is left untouched when the client could not be started at all.
    if (pOutput != nullptr)
        *pOutput = output;
    // Success means a normal exit with code 0; a client ended by a signal counts as failed.
    bool ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok)
        fprintf(stderr, "realstack: client failed: %s\n%s", command.c_str(), output.c_str());
    return ok;
}

/* Made before main: the Driver Manager reads ODBCSYSINI and ODBCINI once,
   when it is first loaded, whichever test does that. */
[[maybe_unused]] const bool s_bStackAtStart = EnsureStack();

} // namespace

bool EnsureStack(std::string *pWhy)
{
    Stack &s = TheStack();
    if (!s.bDone) {
        // Set before Build runs, because Build comes back here through SqliteDatabasePath and Dir
        // and would otherwise start itself again without end. It also means that a failed build is
        // not retried: later calls report the same result and reason.
        s.bDone = true;
        s.bOk = Build(s);
    }
    // *pWhy is written only on failure; on success the caller's string keeps its content.
    if (!s.bOk && pWhy != nullptr)
        *pWhy = s.why;
    return s.bOk;
}

// Empty when the folder could not be made. The reference is to the shared state, so it stays valid
// while the tests run.
const std::string &Dir()
{
    EnsureStack();
    return TheStack().dir;
}

std::string SqliteDatabasePath()
{
    return Dir() + "/kzsqlite.db";
}

std::string SqliteEqDatabasePath()
{
    return Dir() + "/kzsqlite_eq.db";
}

std::string SqliteBraceDatabasePath()
{
    return Dir() + "/kzsqlite_brace.db";
}

bool HavePostgres()
{
    return EnsureStack() && TheStack().bHavePg;
}

// The fields are meaningful only when HavePostgres is true; otherwise some of them may be empty or
// only partly filled in.
const ServerCredentials &Postgres()
{
    EnsureStack();
    return TheStack().pg;
}

bool HaveMariaDb()
{
    return EnsureStack() && TheStack().bHaveMariaDb;
}

const ServerCredentials &MariaDb()
{
    EnsureStack();
    return TheStack().mariadb;
}

// The GTEST macros return from this function alone, so the caller goes on running unless it checks
// for the skip or failure itself, as REALSTACK_REQUIRE does.
void RequirePostgres()
{
    if (HavePostgres())
        return;
    if (Env("KZODB_REQUIRE_PG") == "1")
        GTEST_FAIL() << "KZODB_REQUIRE_PG=1 but the PostgreSQL server is not configured: "
                        "KZODB_PG_HOST, KZODB_PG_PORT, KZODB_PG_USER, KZODB_PG_PASSWORD "
                        "and KZODB_PG_DB must all be set";
    GTEST_SKIP() << "no PostgreSQL server configured; start one with "
                    "tests/servers/pg.sh start DIR and eval \"$(tests/servers/pg.sh env DIR)\"";
}

void RequireMariaDb()
{
    if (HaveMariaDb())
        return;
    if (Env("KZODB_REQUIRE_MARIADB") == "1")
        GTEST_FAIL() << "KZODB_REQUIRE_MARIADB=1 but the MariaDB server is not configured: "
                        "KZODB_MARIADB_HOST, KZODB_MARIADB_PORT, KZODB_MARIADB_USER, "
                        "KZODB_MARIADB_PASSWORD and KZODB_MARIADB_DB must all be set";
    GTEST_SKIP() << "no MariaDB server configured; start one with "
                    "tests/servers/mariadb.sh start DIR and "
                    "eval \"$(tests/servers/mariadb.sh env DIR)\"";
}

void WriteSettingsFile(const std::string &name, const std::string &content)
{
    std::string path = Dir() + "/" + name;
    // A failed write is recorded as a fatal failure, but the assertion returns only from this
    // function; the calling test continues unless it checks.
    ASSERT_TRUE(WriteFile(path, content)) << "cannot write " << path;
}

void RemoveSettingsFile(const std::string &name)
{
    // The result is ignored because the file is usually not there, as in the cleanup before a
    // test.
    remove((Dir() + "/" + name).c_str());
}

bool SqliteExec(const std::string &sql, std::string *pOutput)
{
    return SqliteExecIn(SqliteDatabasePath(), sql, pOutput);
}

bool SqliteExecIn(const std::string &path, const std::string &sql, std::string *pOutput)
{
    // With -bail the client stops at the first failing statement instead of running the rest of
    // the script.
    return RunClient("sqlite3 -batch -bail " + ShellQuote(path), sql, pOutput);
}

bool PgExec(const std::string &sql, std::string *pOutput)
{
    if (!HavePostgres())
        return false;
    const PgCredentials &pg = Postgres();
    std::string psql = "/usr/lib/postgresql/15/bin/psql";
    // The server package's own client is preferred where it exists; otherwise the shell looks for
    // psql on the PATH.
    if (access(psql.c_str(), X_OK) != 0)
        psql = "psql";
    /* The password goes to this one command only: libpq would read a
       PGPASSWORD in the process environment for the driver's connections
       too. */
    return RunClient("PGPASSWORD=" + ShellQuote(pg.password) + " " + psql +
                         " -X -q -A -t -F '\t' -v ON_ERROR_STOP=1 -h " + ShellQuote(pg.host) +
                         " -p " + ShellQuote(pg.port) + " -U " + ShellQuote(pg.user) + " -d " +
                         ShellQuote(pg.database),
                     sql, pOutput);
}

bool MariaDbExec(const std::string &sql, std::string *pOutput)
{
    if (!HaveMariaDb())
        return false;
    const ServerCredentials &m = MariaDb();
    /* As for psql, the password goes to the client alone. */
    return RunClient(
        "MYSQL_PWD=" + ShellQuote(m.password) +
            " mariadb --no-defaults --batch --skip-column-names --protocol=tcp -h " +
            ShellQuote(m.host) + " -P " + ShellQuote(m.port) + " -u " + ShellQuote(m.user) +
            " " + ShellQuote(m.database),
        sql, pOutput);
}

bool ClientExec(Server server, const std::string &sql, std::string *pOutput)
{
    // Both PostgreSQL kinds share one database, so data prepared through psql is seen through
    // either driver.
    switch (server) {
    case Server::Postgres:
    case Server::PostgresUnicode: return PgExec(sql, pOutput);
    case Server::MariaDb: return MariaDbExec(sql, pOutput);
    default: return SqliteExec(sql, pOutput);
    }
}

OD_CONNECT_PARAMS SqliteConnectParams()
{
    return ConnectParams(kSqliteDsn, "", "");
}

OD_CONNECT_PARAMS PgConnectParams()
{
    const PgCredentials &pg = Postgres();
    return ConnectParams(kPgDsn, pg.user, pg.password);
}

OD_CONNECT_PARAMS MariaDbConnectParams()
{
    const ServerCredentials &m = MariaDb();
    return ConnectParams(kMariaDbDsn, m.user, m.password);
}

const char *DsnOf(Server server)
{
    switch (server) {
    case Server::Postgres: return kPgDsn;
    case Server::PostgresUnicode: return kPgUnicodeDsn;
    case Server::MariaDb: return kMariaDbDsn;
    default: return kSqliteDsn;
    }
}

OD_CONNECT_PARAMS ConnectParamsOf(Server server)
{
    switch (server) {
    case Server::Postgres: return PgConnectParams();
    // Only the data source name differs from PgConnectParams; the user and password are those of
    // the same server.
    case Server::PostgresUnicode: {
        const PgCredentials &pg = Postgres();
        return ConnectParams(kPgUnicodeDsn, pg.user, pg.password);
    }
    case Server::MariaDb: return MariaDbConnectParams();
    default: return SqliteConnectParams();
    }
}

std::string ServerVariable(const std::string &name, bool *pSet)
{
    return ServerVar(name, pSet);
}

bool IsConnectionState(const Diagnostic &d)
{
    // rfind with position 0 is a test for a prefix, so 08S01 and 08003 both match. A general error
    // counts only when it brings a message.
    return d.state.rfind("08", 0) == 0 || d.state == "57P01" ||
           ((d.state == "HY000" || d.state == "S1000") && !d.message.empty());
}

// Line breaks become spaces one for one, so a carriage return followed by a line feed leaves two
// spaces.
std::string OneLine(const Diagnostic &d)
{
    std::string s = d.state + " " + d.message;
    for (char &c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

bool AddPostgresCursorSource(const char *pszDsn)
{
    if (!HavePostgres())
        return false;
    const ServerCredentials &pg = Postgres();
    // The reason for a failure is not passed on here; the caller learns only true or false.
    return AddDataSource(pszDsn, "psqlodbca.so",
                         "Servername = " + pg.host + "\nPort = " + pg.port +
                             "\nDatabase = " + pg.database +
                             "\nSSLmode = disable\nUseDeclareFetch = 1\n"
                             "Fetch = 2\n");
}

bool AddDataSource(const std::string &name, const char *driverFile, const std::string &body,
                   std::string *pWhy)
{
    std::string why;
    // Builds the stack if this is the first use, so the call works from a static initializer
    // whichever source file is initialized first. The new section is then appended to a complete
    // odbc.ini and is not overwritten by a later build.
    if (!EnsureStack(&why)) {
        if (pWhy != nullptr)
            *pWhy = why;
        return false;
    }
    std::string driver = FindDriver("", driverFile);
    if (driver.empty()) {
        if (pWhy != nullptr)
            *pWhy = std::string("the ODBC driver ") + driverFile + " is not installed";
        return false;
    }
    std::ofstream out(Dir() + "/odbc.ini", std::ios::binary | std::ios::app);
    // Driver is given as the library's path, so the new data source needs no section in
    // odbcinst.ini.
    out << "\n[" << name << "]\nDriver = " << driver << "\n" << body;
    out.close();
    if (out.fail() && pWhy != nullptr)
        *pWhy = "cannot append to " + Dir() + "/odbc.ini";
    return !out.fail();
}

std::string Unique(const char *prefix)
{
    // With the prefix "kz_t" and process 4711 this gives "kz_t4711". The name is the same on each
    // call within a process, so different objects need different prefixes.
    return prefix + std::to_string(getpid());
}

void RequireServer(Server server)
{
    if (server == Server::Postgres || server == Server::PostgresUnicode)
        RequirePostgres();
    else if (server == Server::MariaDb)
        RequireMariaDb();
}

void RealStackTest::SetUp()
{
    std::string why;
    // On failure the assertion leaves SetUp here, before any file is removed under an empty folder
    // name.
    ASSERT_TRUE(EnsureStack(&why)) << why;
    PinSystemLibraries();
    // SQLite keeps its rollback journal, write-ahead log and shared memory beside the database
    // under these suffixes. They have to go with it, since a leftover journal could be applied to
    // the next test's new database.
    const char *const suffixes[] = {"", "-journal", "-wal", "-shm"};
    for (const char *suffix : suffixes) {
        remove((SqliteDatabasePath() + suffix).c_str());
        remove((SqliteEqDatabasePath() + suffix).c_str());
    }
    for (const char *file : kSettingsFiles)
        RemoveSettingsFile(file);
}

void RealStackPgTest::SetUp()
{
    RealStackTest::SetUp();
    // A failed assertion in the base SetUp returns only from that function. Without this check the
    // test would go on to RequirePostgres, which finds no server when the stack failed and would
    // add a misleading skip or second failure.
    if (HasFatalFailure())
        return;
    RequirePostgres();
}

void RealStackMariaDbTest::SetUp()
{
    RealStackTest::SetUp();
    // Same check as for PostgreSQL: a stack that failed to build must not be reported as a missing
    // MariaDB server.
    if (HasFatalFailure())
        return;
    RequireMariaDb();
}

} // namespace kztest
