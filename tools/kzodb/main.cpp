/*
** main.cpp: kzodb, the driver library run by hand, export by export, the
** way the host runs it.
**
**   kzodb [--library PATH] [--trace FILE] SUBCOMMAND ...   (kzodb --help lists them)
**
** Exit status: 0 when the job succeeded, 1 when the driver or the data
** source reported a failure (SQLSTATE and message on standard error), 2 for
** a usage error. The password comes from KZODB_PASSWORD or a prompt without
** echo, never from the command line.
*/
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "warnings.h"

#ifndef KZODB_VERSION
// Used when the build defines no version. A build that does must give a quoted string, because
// kVersion joins it to another literal.
#define KZODB_VERSION "0"
#endif

namespace {

using namespace kzodb;

const char kVersion[] = "kzodb " KZODB_VERSION;

const char kFooter[] = R"(Examples:
  kzodb sources
  kzodb tables -d mydsn --user-only
  kzodb columns -d mydsn customers --detailed
  kzodb query -d mydsn -u ann "SELECT id, name FROM customers" --format csv
  kzodb query -d mydsn -f script.sql --continue
  kzodb query -d mydsn "SELECT image FROM picture WHERE id = 1" --long image=out.png
  kzodb shell -d mydsn

Environment:
  ODBCINI, ODBCSYSINI  the Driver Manager's odbc.ini and the folder of odbcinst.ini
  KZODB_PASSWORD       the password (else a prompt when -u is given on a terminal)
  KZODB_HISTORY        the shell's history file (default ~/.kzodb_history)
  KZODB_TRACE          the driver's call trace file (--trace sets it)
  KZODB_DRIVER_MANAGER the Driver Manager library to look for first

Exit status: 0 done, 1 a failure (SQLSTATE and message on standard error),
2 a usage error, 130 Ctrl-C. The manual: man kzodb.)";

const char kShellFooter[] = R"(Commands of the shell (also .help inside it):
  .tables [long] [views]        .columns [TABLE] [plain|formatted|detailed]
  .types                        .begin  .commit  .rollback
  .null TEXT                    .format table|tsv|csv
  .memo FILE  .nullmemo         .memos  .clear
  .placeholders SQL             .reconnect
  .help                         .quit (also Ctrl-D)
SQL statements end with ";" and may span lines; Ctrl-C clears the line or
cancels the statement that runs.)";

// Adds the connection options to one subcommand. All callers pass main's single ConnectOptions,
// which CLI11 fills during the parse, so it must outlive the parser's work; main accepts one
// subcommand per run, so the shared fields do not clash.
void AddConnection(CLI::App *sub, ConnectOptions &conn)
{
    sub->add_option("-d,--dsn", conn.dsn, "Data source name")->required();
    sub->add_option("-u,--user", conn.user, "User name (password: KZODB_PASSWORD or a prompt)");
    sub->add_option("--database", conn.database, "Database to connect to (DATABASE=)");
    sub->add_flag("--plain", conn.bPlain,
                  "Connect with SQLConnect instead of a connection string");
}

// Gives back a connected session or throws. The password goes to SetSecret before the session is
// made, so it is already known there when a failure of loading or connecting reaches main, which
// prints the message through Redact.
std::unique_ptr<Session> Connect(const std::string &library, const ConnectOptions &conn)
{

    std::string password = ReadPassword(conn.user, conn.dsn);
    SetSecret(password);
    auto s = std::make_unique<Session>(library);
    s->Connect(conn, password);
    return s;
}

/* The usage line of the subcommand a parse error belongs to. */
std::string UsageLine(const CLI::App &app)
{
    // Without arguments, get_subcommands gives the subcommands seen in the parse, so the loop
    // walks down to the innermost one reached before the error. When none was reached, the line
    // names kzodb alone.
    const CLI::App *sub = &app;
    for (;;) {
        auto subs = sub->get_subcommands();
        if (subs.empty())
            break;
        sub = subs.front();
    }
    std::string name = sub == &app ? "" : " " + sub->get_name();
    return "usage: kzodb" + name + " ... (kzodb" + name + " --help)";
}

// CheckSubcommand tests against this list before CLI11 parses anything, so a new subcommand must
// be entered here as well as in its Add, or it is refused as unknown.
const char *const kSubcommands[] = {"sources", "tables",       "columns", "types", "query",
                                    "lock",    "placeholders", "shell",   "demo"};

// Counts the insertions, deletions and substitutions that turn a into b, keeping a single row of
// the usual table. For "ab" and "b" the row starts as 0 1, becomes 1 1 after the a and 2 1 after
// the b, so the distance is 1.
size_t EditDistance(const std::string &a, const std::string &b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // diag keeps the upper left cell, which the next assignment would otherwise destroy.
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            // At this point row[j] still holds the cell above, row[j - 1] is already the cell to
            // the left, and diag is the one up and left. They stand for a deletion, an insertion,
            // and a substitution that costs nothing when the characters agree.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
            diag = up;
        }
    }
    return row[b.size()];
}

/* The first word that is no option (nor an option's value) must be a
   subcommand; a mistyped one is named, with the nearest. */
bool CheckSubcommand(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // These are kzodb's own options that take a value as a separate word, and that value must
        // not be taken for the subcommand. The form --library=PATH is a single word and is passed
        // over by the next test. Another such option of the root has to be added here.
        if (a == "--library" || a == "--trace") {
            ++i;
            continue;
        }
        if (!a.empty() && a[0] == '-')
            continue;
        for (const char *name : kSubcommands)
            if (a == name)
                return true;
        // The first of several equally near names is kept, as the comparison is strict. For tabels
        // the nearest is tables, at distance 2, which is within the limit of 3 for a suggestion.
        const char *best = kSubcommands[0];
        for (const char *name : kSubcommands)
            if (EditDistance(a, name) < EditDistance(a, best))
                best = name;
        fprintf(stderr, "kzodb: unknown subcommand %s", a.c_str());
        if (EditDistance(a, best) <= 3)
            fprintf(stderr, "; did you mean %s?", best);
        fprintf(stderr, "\nusage: kzodb ... (kzodb --help lists the subcommands)\n");
        return false;
    }
    // No plain word was found, as in kzodb --help or a bare kzodb. The parser handles these: it
    // prints the help or complains that a subcommand is needed.
    return true;
}

/* After a parse error: the first word that looks like an option and is
   none of the subcommand's (nor kzodb's own) is named, with the nearest
   option. False when there is none such. */
bool ReportUnknownOption(const CLI::App &app, int argc, char **argv)
{
    // Stays null when the parse failed before it reached a subcommand; the search below then
    // covers kzodb's own options alone.
    const CLI::App *sub = nullptr;
    for (const CLI::App *s : app.get_subcommands())
        sub = s;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A lone - means standard input for -f and -- is a separator, so neither counts as an
        // option.
        if (a.size() < 2 || a[0] != '-' || a == "--")
            continue;
        // The value is cut off before the lookup: --format=xml is looked up as --format, which
        // query knows, so the parser's own message about the value gets printed instead.
        std::string name = a.substr(0, a.find('='));
        bool bKnown = app.get_option_no_throw(name) != nullptr ||
                      (sub != nullptr && sub->get_option_no_throw(name) != nullptr) ||
                      name == "--help" || name == "-h" || name == "--version";
        if (bKnown)
            continue;
        std::string best;
        // kzodb's own options are candidates too, since fallthrough lets them follow the
        // subcommand.
        for (const CLI::App *owner : {&app, sub}) {
            if (owner == nullptr)
                continue;
            for (const CLI::Option *opt : owner->get_options()) {
                // CLI11 keeps long names without their dashes, so these are put back before
                // comparing: --formt is at distance 1 from --format.
                for (const std::string &l : opt->get_lnames())
                    if (best.empty() || EditDistance(name, "--" + l) < EditDistance(name, best))
                        best = "--" + l;
            }
        }
        std::string where = sub != nullptr ? sub->get_name() : "kzodb";
        fprintf(stderr, "kzodb: %s has no option %s", where.c_str(), name.c_str());
        if (!best.empty() && EditDistance(name, best) <= 3)
            fprintf(stderr, "; did you mean %s?", best.c_str());
        fprintf(stderr, "\n%s\n", UsageLine(app).c_str());
        return true;
    }
    return false;
}

/* All of a file, or of standard input for "-". */
std::string ReadScript(const std::string &path)
{
    if (path != "-")
        return ReadFileBytes(path);
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stdin)) > 0)
        text.append(buf, n);
    // fread returns 0 both at the end and on an error, and ferror tells the two apart. Without it
    // a broken read would pass for a shorter script and part of the SQL would run.
    if (ferror(stdin))
        throw Failure(std::string("cannot read standard input: ") + strerror(errno));
    return text;
}

/* ---- The subcommands: each adds its options, then runs its job ---- */

struct Sources {
    // The parser owns the subcommand. Add stores the pointer so that main can ask parsed() which
    // job to run; the other jobs do the same.
    CLI::App *app = nullptr;
    std::string separator = "\n";
    void Add(CLI::App &root)
    {
        app = root.add_subcommand("sources", "List the data sources (OD_pszListeBase)");
        app->add_option("--sep", separator, "Text between two names (default: a line end)");
    }
    // Listing the sources needs the library but no connection, so the connection options are left
    // unused; the parameter keeps the call in main alike for the jobs.
    int Run(const std::string &library, const ConnectOptions &)
    {
        Session s(library);
        PrintSources(s, separator, stdout);
        return 0;
    }
};

// As in the other jobs, Add hands the parser references to these fields and the parse fills them.
// The object must therefore stay in place between Add and Run, which main ensures by holding it as
// a local.
struct Tables {
    CLI::App *app = nullptr;
    bool bLong = false, bViews = false, bUser = false;
    void Add(CLI::App &root, ConnectOptions &conn)
    {
        app = root.add_subcommand("tables", "List the tables (OD_pszListeTable)");
        AddConnection(app, conn);
        app->add_flag("--long", bLong, "Name, qualifier, owner and type of each table");
        app->add_flag("--views", bViews, "Only tables and views");
        /* --user names the connection's user, as everywhere. */
        app->add_flag("--user-only", bUser,
                      "Leave out the system schemas (information_schema, pg_catalog...)");
    }
    int Run(const std::string &library, const ConnectOptions &conn)
    {
        // The session is a temporary that lives to the end of this statement, so it outlasts the
        // printing and is gone before Run returns.
        PrintTables(*Connect(library, conn), bLong, bViews, stdout, bUser);
        return 0;
    }
};

struct Columns {
    CLI::App *app = nullptr;
    std::string table;
    bool bFormatted = false, bDetailed = false, bPattern = false;
    void Add(CLI::App &root, ConnectOptions &conn)
    {
        app = root.add_subcommand("columns", "List the columns (OD_GetColonnes)");
        AddConnection(app, conn);
        app->add_option("table", table, "TABLE or OWNER.TABLE (default: every table)");
        app->add_flag("--formatted", bFormatted, "Name, class, type number and length");
        app->add_flag("--detailed", bDetailed,
                      "Formatted, with type name, radix, precision, scale and nullability");
        app->add_flag("--pattern", bPattern,
                      "TABLE is a pattern (% any text, _ any character); else it is matched "
                      "literally");
    }
    int Run(const std::string &library, const ConnectOptions &conn)
    {
        // --detailed implies --formatted: given alone, it passes true for both.
        PrintColumns(*Connect(library, conn), table, bFormatted || bDetailed, bDetailed, stdout,
                     bPattern);
        return 0;
    }
};

struct Types {
    CLI::App *app = nullptr;
    void Add(CLI::App &root, ConnectOptions &conn)
    {
        app = root.add_subcommand("types", "List the data types (OD_pszTypeBase)");
        AddConnection(app, conn);
    }
    int Run(const std::string &library, const ConnectOptions &conn)
    {
        PrintTypes(*Connect(library, conn), stdout);
        return 0;
    }
};

struct Query {
    CLI::App *app = nullptr;
    std::string sql, format, scriptFile, nullText;
    bool bContinue = false, bNoHeader = false, bStrict = false;
    std::vector<std::string> memoFiles, longSpecs;
    // Gives the flag somewhere to count. Run does not read it, because a count would lose the
    // place of each NULL among the files; it uses parse_order instead.
    int nNullMemos = 0;
    // Kept so that Run can ask count(), which tells an option given with an empty value from one
    // left out, and can recognise --memo and --null-memo in the parse order.
    CLI::Option *sqlOpt = nullptr, *fileOpt = nullptr, *nullTextOpt = nullptr,
                *memoOpt = nullptr, *nullOpt = nullptr;

    void Add(CLI::App &root, ConnectOptions &conn)
    {
        app = root.add_subcommand(
            "query", "Run a statement and print its rows (OD_ExecDirect, OD_ValLineComplete)");
        AddConnection(app, conn);
        sqlOpt = app->add_option("sql", sql,
                                 "The SQL text (statements separated "
                                 "by \";\" run in order)");
        fileOpt = app->add_option("-f,--file", scriptFile,
                                  "Read the SQL from FILE (- for standard input)");
        // Giving both is a parse error; giving neither is caught in Run.
        sqlOpt->excludes(fileOpt);
        app->add_flag("--continue", bContinue,
                      "Go on after a failing statement (exit 1 at the end)");
        app->add_flag("--strict", bStrict,
                      "A statement with warnings (SQL_SUCCESS_WITH_INFO) is a failure");
        nullTextOpt = app->add_option("--null", nullText,
                                      "The text of a NULL value (default: empty in tsv and "
                                      "csv, NULL in the table)");
        memoOpt = app->add_option(
            "--memo", memoFiles, "A file for the next memo placeholder (in order; repeatable)");
        /* One value per occurrence, so that a file never swallows the SQL. */
        memoOpt->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->type_name("FILE");
        nullOpt = app->add_flag("--null-memo", nNullMemos,
                                "SQL NULL for the next memo placeholder");
        app->add_option("--format", format,
                        "table, tsv or csv (default: table on a terminal, tsv "
                        "otherwise)")
            ->check(CLI::IsMember({"table", "tsv", "csv"}));
        app->add_flag("--no-header", bNoHeader, "Leave out the line of column names");
        CLI::Option *longOpt =
            app->add_option(
                   "--long", longSpecs,
                   "COL=FILE: write the data bytes of column COL (name or number) of the "
                   "first row to FILE through OD_GetLongData; %d in FILE writes every row")
                ->check([](const std::string &v) {
                    // A CLI11 check accepts a value by returning an empty string, and other text
                    // becomes the error. This refuses a value with no =, and one with nothing
                    // before or after it, such as =out.png or image=.
                    size_t eq = v.find('=');
                    return eq == std::string::npos || eq == 0 || eq + 1 == v.size()
                               ? std::string("expected COL=FILE")
                               : std::string();
                });
        longOpt->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->type_name("COL=FILE");
    }

    int Run(const std::string &library, const ConnectOptions &conn, const CLI::App &root)
    {
        /* Memo files and NULL memos take the placeholders in the order
           they stand on the command line. */
        std::vector<Memo> memos;
        // memoFiles holds just the files, so it needs an index of its own. With --memo a
        // --null-memo --memo b, memos becomes the bytes of a, NULL, the bytes of b, and nextFile
        // ends at 2.
        size_t nextFile = 0;
        for (const CLI::Option *opt : app->parse_order()) {
            if (opt == memoOpt)
                memos.push_back(ReadFileBytes(memoFiles.at(nextFile++)));
            else if (opt == nullOpt)
                memos.push_back(std::nullopt);
        }
        std::vector<LongTarget> longs;
        for (const std::string &spec : longSpecs) {
            // The check in Add guarantees an = with text on both sides. The first one splits, so a
            // file name may contain others: image=a=b means column image and file a=b.
            size_t eq = spec.find('=');
            longs.push_back({spec.substr(0, eq), spec.substr(eq + 1)});
        }
        if (sqlOpt->count() == 0 && fileOpt->count() == 0) {
            fprintf(stderr, "kzodb: query needs the SQL text or -f FILE\n%s\n",
                    UsageLine(root).c_str());
            return 2;
        }
        std::string text = fileOpt->count() ? ReadScript(scriptFile) : sql;
        std::vector<ScriptStatement> statements = ScriptStatements(text);
        if (statements.empty()) {
            fprintf(stderr, "kzodb: the SQL text is empty; nothing was run\n");
            return 2;
        }
        // The file names are fixed for the run, so a second statement's columns would go to the
        // same files as the first's.
        if (!longs.empty() && statements.size() != 1) {
            fprintf(stderr, "kzodb: --long takes one statement; %zu were given\n",
                    statements.size());
            return 2;
        }
        RunSettings rs;
        rs.result.format = format.empty() ? DefaultFormat() : ParseFormat(format);
        rs.result.bHeader = !bNoHeader;
        // Set only when --null was given, so that otherwise each format keeps its own default. An
        // empty text given on purpose still counts.
        if (nullTextOpt->count())
            rs.result.null = nullText;
        rs.bContinue = bContinue;
        rs.bStrict = bStrict;
        if (fileOpt->count())
            rs.source = scriptFile == "-" ? "<stdin>" : scriptFile;
        // Usage errors and unreadable files are dealt with above, so they end the run before a
        // password is asked for or a connection made.
        auto s = Connect(library, conn);
        /* The memos are counted against the placeholders first. */
        std::vector<std::string> texts;
        for (const ScriptStatement &st : statements)
            texts.push_back(st.sql);
        CheckMemoCount(*s, texts, memos.size());
        // Declared after the session and so destroyed before it: the handler holds a reference to
        // *s and must not outlive it. Shell keeps the same order.
        Interrupts interrupts(*s);
        /* The whole run is work: a second Ctrl-C ends it at once. */
        Work work;
        if (!longs.empty()) {
            // Created before Execute and asked for its count after the columns are written, so it
            // spans both the execution and the reading of the values.
            StatementWarnings warnings;
            Statement stmt(*s, Execute(*s, statements[0].sql, memos));
            WriteLongColumns(*s, stmt.get(), longs, stdout);
            // Report stands first in the condition, so it runs without --strict too; the other way
            // round, && would skip it. With --strict the run fails here, but the files written
            // above remain.
            if (warnings.Report() > 0 && bStrict)
                throw Failure("the statement gave warnings, which --strict makes a failure");
            return 0;
        }
        return RunStatements(*s, statements, memos, rs, stdout);
    }
};

struct Lock {
    CLI::App *app = nullptr;
    std::string table, rows;
    CLI::Option *tableOpt = nullptr;
    void Add(CLI::App &root, ConnectOptions &conn)
    {
        app = root.add_subcommand(
            "lock", "Try a table or row lock and release it again (OD_ExecDirectLock)");
        AddConnection(app, conn);
        CLI::Option_group *kind = app->add_option_group("lock", "What to lock (one of them)");
        tableOpt = kind->add_option("--table", table, "Lock this table");
        kind->add_option("--rows", rows, "Lock the rows this SELECT reads");
        // Exactly one of --table and --rows must be given, and the parser refuses none or both.
        // Run relies on this when it takes rows whenever --table is absent.
        kind->require_option(1);
    }
    int Run(const std::string &library, const ConnectOptions &conn)
    {
        bool bTable = tableOpt->count() > 0;
        TryLock(*Connect(library, conn), bTable ? table : rows, bTable, DefaultFormat(),
                stdout);
        return 0;
    }
};

struct Placeholders {
    CLI::App *app = nullptr;
    std::string sql;
    void Add(CLI::App &root)
    {
        app = root.add_subcommand(
            "placeholders", "The memo placeholders of an SQL text (OD_KZMS_*); no connection");
        app->add_option("sql", sql, "The SQL text")->required();
    }
    int Run(const std::string &library, const ConnectOptions &)
    {
        // Works on the text alone: the session is not connected, so no data source or password is
        // needed.
        Session s(library, false);
        PrintPlaceholders(s, sql, stdout);
        return 0;
    }
};

struct ShellJob {
    CLI::App *app = nullptr;
    bool bContinue = false, bStrict = false;
    void Add(CLI::App &root, ConnectOptions &conn)
    {
        app = root.add_subcommand(
            "shell", "An interactive session (readline); with standard input not a terminal, "
                     "a script run in batch mode");
        AddConnection(app, conn);
        app->footer(kShellFooter);
        app->add_flag("--continue", bContinue,
                      "In batch mode, go on after a failing statement (exit 1 at the end)");
        app->add_flag("--strict", bStrict,
                      "A statement with warnings (SQL_SUCCESS_WITH_INFO) is a failure");
    }
    int Run(const std::string &library, const ConnectOptions &conn)
    {
        auto s = Connect(library, conn);
        Interrupts interrupts(*s);
        // The shell's own result becomes the exit status, unless Finish changes it.
        return RunShell(*s, conn.dsn, bContinue, bStrict);
    }
};

struct Demo {
    CLI::App *app = nullptr;
    std::string dir = "kzodb-demo";
    void Add(CLI::App &root)
    {
        app = root.add_subcommand("demo",
                                  "A tour of the driver on an SQLite database of its own");
        app->add_option("--dir", dir,
                        "Folder for the demo's ODBC files and database "
                        "(default: ./kzodb-demo)");
    }
    int Run(const std::string &library, const ConnectOptions &)
    {
        return RunDemo(library, dir);
    }
};

/* The driver reads KZODB_TRACE once, when it is loaded, so the variable is
   set before any job loads it. The path is made absolute, so that it stays
   the file named here whatever folder the process works in. False when the
   file cannot be opened (the driver would run on without it). */
bool SetTrace(std::string traceFile)
{
    // Run in /tmp, t.log becomes /tmp/t.log. The caller passes no empty path. If the current
    // folder cannot be found, the path is used as it was given.
    if (traceFile[0] != '/') {
        char szCwd[4096];
        if (getcwd(szCwd, sizeof szCwd) != nullptr)
            traceFile = std::string(szCwd) + "/" + traceFile;
    }
    // Append mode creates a missing file and keeps the contents of an existing one, which opening
    // with "w" would erase.
    FILE *probe = fopen(traceFile.c_str(), "a");
    if (probe == nullptr) {
        fprintf(stderr, "kzodb: cannot open the trace file %s: %s\n", traceFile.c_str(),
                strerror(errno));
        return false;
    }
    fclose(probe);
    // The 1 replaces a KZODB_TRACE already in the environment, so --trace wins over it.
    setenv("KZODB_TRACE", traceFile.c_str(), 1);
    return true;
}

/* What is left when the job is over: every block the driver handed out has
   been released by now (one left was lost on the way), and the last of the
   output is written here: a failure to write it is as much a failure as
   any other. */
int Finish(int rc)
{
    // Leftover blocks turn any status into 1, even the 130 of a cancelled run.
    if (KzGlobalBlockCount() != 0) {
        fprintf(stderr, "kzodb: %zu global blocks are still allocated\n", KzGlobalBlockCount());
        rc = 1;
    }
    // Output is buffered, so a full disk or a closed pipe may show up only here. An exit status
    // that already reports a failure is kept.
    if (fflush(stdout) != 0 || fclose(stdout) != 0) {
        fprintf(stderr, "kzodb: cannot write the output: %s\n", strerror(errno));
        if (rc == 0)
            rc = 1;
    }
    return rc;
}

} // namespace

// Checks the subcommand word, lets CLI11 fill the job objects, settles the trace file and the
// library path, then runs the one job that was parsed. Usage errors return 2 directly, before the
// driver is loaded; after a job, whether it ended normally or by an exception, the status goes
// through Finish.
int main(int argc, char **argv)
{
    CLI::App app{"kzodb runs the kz553odb driver library the way the host does: it loads the "
                 "library by path, calls its exports and releases every block they hand out.",
                 "kzodb"};
    // Comes before the parser so that a mistyped subcommand gets a message with a suggestion
    // instead of CLI11's general one.
    if (!CheckSubcommand(argc, argv))
        return 2;
    app.set_version_flag("--version", kVersion);
    app.footer(kFooter);
    app.require_subcommand(1);
    // An option a subcommand does not know is offered to kzodb itself, so --library and --trace
    // may also follow the subcommand, as in kzodb sources --trace t.log.
    app.fallthrough();
    std::string library;
    app.add_option("--library", library,
                   "The driver library to load (default: the one installed beside kzodb)");
    std::string traceFile;
    app.add_option("--trace", traceFile,
                   "Append the driver's call trace to FILE for this run (KZODB_TRACE)");

    ConnectOptions conn;
    Sources sources;
    Tables tables;
    Columns columns;
    Types types;
    Query query;
    Lock lock;
    Placeholders placeholders;
    ShellJob shell;
    Demo demo;
    sources.Add(app);
    tables.Add(app, conn);
    columns.Add(app, conn);
    types.Add(app, conn);
    query.Add(app, conn);
    lock.Add(app, conn);
    placeholders.Add(app);
    shell.Add(app, conn);
    demo.Add(app);
    // With an empty filter, get_subcommands gives every subcommand, not just the parsed ones, so
    // kzodb query --version works as well.
    for (CLI::App *sub : app.get_subcommands({}))
        sub->set_version_flag("--version", kVersion);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 reports --help and --version as exceptions with exit code 0. app.exit prints their
        // text and returns 0, so they must be picked out before the error handling below.
        if (e.get_exit_code() == 0)
            return app.exit(e);
        if (ReportUnknownOption(app, argc, argv))
            return 2;
        fprintf(stderr, "kzodb: %s\n%s\n", e.what(), UsageLine(app).c_str());
        return 2;
    }

    // Has to come before any job runs, as the driver reads the variable when it is loaded.
    if (!traceFile.empty() && !SetTrace(traceFile))
        return 2;
    if (conn.bPlain && !conn.database.empty()) {
        fprintf(stderr, "kzodb: --database cannot be used with --plain: SQLConnect takes no "
                        "database name; name the database in the data source, or leave out "
                        "--plain\n");
        return 2;
    }

    if (library.empty())
        library = DefaultLibraryPath();
    int rc = 0;
    try {
        // The parser required exactly one subcommand, so one branch applies. The sessions are made
        // inside Run and are destroyed when it returns or throws, before Finish counts the blocks.
        if (sources.app->parsed())
            rc = sources.Run(library, conn);
        else if (tables.app->parsed())
            rc = tables.Run(library, conn);
        else if (columns.app->parsed())
            rc = columns.Run(library, conn);
        else if (types.app->parsed())
            rc = types.Run(library, conn);
        else if (query.app->parsed())
            rc = query.Run(library, conn, app);
        else if (lock.app->parsed())
            rc = lock.Run(library, conn);
        else if (placeholders.app->parsed())
            rc = placeholders.Run(library, conn);
        else if (shell.app->parsed())
            rc = shell.Run(library, conn);
        else if (demo.app->parsed())
            rc = demo.Run(library, conn);
    } catch (const Cancelled &c) {
        // Rows already printed are pushed out first, so that they come before the message when
        // both streams go to the same place. The status 130 is the shell convention for Ctrl-C,
        // 128 plus signal number 2.
        fflush(stdout);
        fprintf(stderr, "kzodb: %s\n", c.what());
        rc = 130;
    } catch (const std::exception &f) {
        fflush(stdout);
        fprintf(stderr, "kzodb: %s\n", Redact(f.what()).c_str());
        rc = 1;
    }
    return Finish(rc);
}
