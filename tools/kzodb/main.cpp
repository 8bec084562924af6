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

#ifndef KZODB_VERSION
// Used when the build defines no version; it has to be a string literal, because the next constant
// joins it to its prefix at compile time.
#define KZODB_VERSION "0"
#endif

namespace {

using namespace kzodb;

const char kVersion[] = "kzodb " KZODB_VERSION;

// Binds the connection options of one subcommand to the caller's ConnectOptions. Several
// subcommands share one object, which works because main requires exactly one subcommand per run.
// CLI11 keeps references to the fields, so conn must outlive the parse.
void AddConnection(CLI::App *sub, ConnectOptions &conn)
{
    sub->add_option("-d,--dsn", conn.dsn, "Data source name")->required();
    sub->add_option("-u,--user", conn.user, "User name (password: KZODB_PASSWORD or a prompt)");
    sub->add_option("--database", conn.database, "Database to connect to (DATABASE=)");
    sub->add_flag("--plain", conn.bPlain,
                  "Connect with SQLConnect instead of a connection string");
}

std::unique_ptr<Session> Connect(const std::string &library, const ConnectOptions &conn)
{

    std::string password = ReadPassword(conn.user, conn.dsn);
    // The secret is registered before the library is loaded and before the connection is tried,
    // since a failure in either is printed by main through Redact.
    SetSecret(password);
    auto s = std::make_unique<Session>(library);
    s->Connect(conn, password);
    return s;
}

/* The usage line of the subcommand a parse error belongs to. */
std::string UsageLine(const CLI::App &app)
{
    // After a parse, get_subcommands without a filter returns the subcommands that were met on the
    // command line, so the loop walks down to the innermost one. An error in "kzodb query --bad"
    // gives "usage: kzodb query ... (kzodb query --help)"; with no subcommand met, the name stays
    // empty.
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

// Must hold the name of each subcommand that main adds: CheckSubcommand runs before the parser and
// turns away a word that is not listed here.
const char *const kSubcommands[] = {"sources", "tables",       "columns", "types", "query",
                                    "lock",    "placeholders", "shell",   "demo"};

// Levenshtein distance: the fewest insertions, deletions and substitutions that turn a into b. Two
// swapped letters count as two, so "tabels" is 2 away from "tables". One row of the table is kept
// and overwritten in place, and it starts as the cost of building each prefix of b from nothing.
size_t EditDistance(const std::string &a, const std::string &b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // diag carries the previous row's value at j - 1, which the inner loop has already
        // overwritten by the time it is needed. Column 0 is the cost of deleting the first i
        // characters of a.
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            // The three candidates are a deletion, an insertion, and a substitution that costs 0
            // when the characters are equal and 1 when they differ.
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
        // These two belong to the program itself and take their value as a separate word, which
        // must not be mistaken for the subcommand. The form --library=PATH is one word and is
        // passed over by the next test. A new global option with a value needs adding here.
        if (a == "--library" || a == "--trace") {
            ++i;
            continue;
        }
        if (!a.empty() && a[0] == '-')
            continue;
        for (const char *name : kSubcommands)
            if (a == name)
                return true;
        const char *best = kSubcommands[0];
        // The comparison is strict, so among equally near names the one listed first wins.
        for (const char *name : kSubcommands)
            if (EditDistance(a, name) < EditDistance(a, best))
                best = name;
        fprintf(stderr, "kzodb: unknown subcommand %s", a.c_str());
        // A hint is given only within three edits: "querry" is 1 from "query" and gets one, while
        // "xyz" is 4 from its nearest name and gets none.
        if (EditDistance(a, best) <= 3)
            fprintf(stderr, "; did you mean %s?", best);
        fprintf(stderr, "\nusage: kzodb ... (kzodb --help lists the subcommands)\n");
        return false;
    }
    // No plain word was found, as in "kzodb --help" or an empty command line; the parser deals
    // with these.
    return true;
}

/* All of a file, or of standard input for "-". */
std::string ReadScript(const std::string &path)
{
    if (path != "-")
        return ReadFileBytes(path);
    std::string text;
    char buf[65536];
    size_t n;
    // The length is passed to append, so zero bytes in the input are kept. fread returns 0 at the
    // end of input and on an error alike, which is why ferror is asked after the loop.
    while ((n = fread(buf, 1, sizeof buf, stdin)) > 0)
        text.append(buf, n);
    if (ferror(stdin))
        throw Failure(std::string("cannot read standard input: ") + strerror(errno));
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"kzodb runs the kz553odb driver library the way the host does: it loads the "
                 "library by path, calls its exports and releases every block they hand out.",
                 "kzodb"};
    // Has to come before app.parse, so that a mistyped subcommand gets the message with the
    // nearest name and not the parser's own error.
    if (!CheckSubcommand(argc, argv))
        return 2;
    app.set_version_flag("--version", kVersion);
    app.require_subcommand(1);
    // Lets an option that a subcommand does not know be taken by the app, so --library and --trace
    // may also stand after the subcommand. Subcommands inherit this setting when they are created,
    // so it must be set before the first add_subcommand.
    app.fallthrough();
    // CLI11 writes the option variables through references during app.parse, so they are declared
    // here in main's own scope and not in a nested block.
    std::string library;
    app.add_option("--library", library,
                   "The driver library to load (default: the one installed beside kzodb)");
    std::string traceFile;
    app.add_option("--trace", traceFile,
                   "Append the driver's call trace to FILE for this run (KZODB_TRACE)");

    ConnectOptions conn;

    std::string separator = "\n";
    CLI::App *sources = app.add_subcommand("sources",
                                           "List the data sources (OD_pszListeBase)");
    sources->add_option("--sep", separator, "Text between two names (default: a line end)");

    bool bTablesLong = false, bTablesViews = false, bTablesUser = false;
    CLI::App *tables = app.add_subcommand("tables", "List the tables (OD_pszListeTable)");
    AddConnection(tables, conn);
    tables->add_flag("--long", bTablesLong, "Name, qualifier, owner and type of each table");
    tables->add_flag("--views", bTablesViews, "Only tables and views");
    /* --user names the connection's user, as everywhere. */
    tables->add_flag("--user-only", bTablesUser,
                     "Leave out the system schemas (information_schema, pg_catalog...)");

    std::string table;
    bool bFormatted = false, bDetailed = false, bPattern = false;
    CLI::App *columns = app.add_subcommand("columns", "List the columns (OD_GetColonnes)");
    AddConnection(columns, conn);
    columns->add_option("table", table, "TABLE or OWNER.TABLE (default: every table)");
    columns->add_flag("--formatted", bFormatted, "Name, class, type number and length");
    columns->add_flag("--detailed", bDetailed,
                      "Formatted, with type name, radix, precision, scale and nullability");
    columns->add_flag("--pattern", bPattern,
                      "TABLE is a pattern (% any text, _ any character); else it is matched "
                      "literally");

    CLI::App *types = app.add_subcommand("types", "List the data types (OD_pszTypeBase)");
    AddConnection(types, conn);

    std::string sql, format, scriptFile, nullText;
    bool bContinue = false;
    std::vector<std::string> memoFiles, longSpecs;
    int nNullMemos = 0;
    bool bNoHeader = false;
    CLI::App *query = app.add_subcommand(
        "query", "Run a statement and print its rows (OD_ExecDirect, OD_ValLineComplete)");
    AddConnection(query, conn);
    CLI::Option *sqlOpt = query->add_option("sql", sql,
                                            "The SQL text (statements separated "
                                            "by \";\" run in order)");
    CLI::Option *fileOpt = query->add_option("-f,--file", scriptFile,
                                             "Read the SQL from FILE (- for standard input)");
    // Giving both is a parse error. Giving neither passes the parser and is caught in the query
    // branch below.
    sqlOpt->excludes(fileOpt);
    query->add_flag("--continue", bContinue,
                    "Go on after a failing statement (exit 1 at the end)");
    // The option object is kept because its count tells an empty text given on purpose from no
    // --null at all; the string alone cannot.
    CLI::Option *nullTextOpt =
        query->add_option("--null", nullText,
                          "The text of a NULL value (default: empty in tsv and csv, NULL in "
                          "the table)");
    CLI::Option *memoOpt = query->add_option(
        "--memo", memoFiles, "A file for the next memo placeholder (in order; repeatable)");
    /* One value per occurrence, so that a file never swallows the SQL. */
    memoOpt->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("FILE");
    // Kept, like memoOpt, to be compared with the entries of parse_order, which is where the order
    // of files and NULLs comes from.
    CLI::Option *nullOpt = query->add_flag("--null-memo", nNullMemos,
                                           "SQL NULL for the next memo placeholder");
    query
        ->add_option("--format", format,
                     "table, tsv or csv (default: table on a terminal, tsv "
                     "otherwise)")
        ->check(CLI::IsMember({"table", "tsv", "csv"}));
    query->add_flag("--no-header", bNoHeader, "Leave out the line of column names");
    CLI::Option *longOpt =
        query
            ->add_option(
                "--long", longSpecs,
                "COL=FILE: write the data bytes of column COL (name or number) of the "
                "first row to FILE through OD_GetLongData; %d in FILE writes every row")
            ->check([](const std::string &v) {
                // An empty result means the value is accepted. "COL", "=FILE" and "COL=" are
                // refused, so the split in the query branch can rely on finding both parts.
                size_t eq = v.find('=');
                return eq == std::string::npos || eq == 0 || eq + 1 == v.size()
                           ? std::string("expected COL=FILE")
                           : std::string();
            });
    longOpt->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("COL=FILE");

    std::string lockTable, lockRows;
    CLI::App *lock = app.add_subcommand(
        "lock", "Try a table or row lock and release it again (OD_ExecDirectLock)");
    AddConnection(lock, conn);
    CLI::Option_group *lockKind = lock->add_option_group("lock", "What to lock (one of them)");
    CLI::Option *lockTableOpt = lockKind->add_option("--table", lockTable, "Lock this table");
    lockKind->add_option("--rows", lockRows, "Lock the rows this SELECT reads");
    // Exactly one of the two must be given; the lock branch relies on this when it looks at
    // --table alone.
    lockKind->require_option(1);

    std::string placeholderSql;
    CLI::App *placeholders = app.add_subcommand(
        "placeholders", "The memo placeholders of an SQL text (OD_KZMS_*); no connection");
    placeholders->add_option("sql", placeholderSql, "The SQL text")->required();

    bool bShellContinue = false;
    CLI::App *shell = app.add_subcommand(
        "shell", "An interactive session (readline); with standard input not a terminal, a "
                 "script run in batch mode");
    AddConnection(shell, conn);
    shell->add_flag("--continue", bShellContinue,
                    "In batch mode, go on after a failing statement (exit 1 at the end)");

    std::string demoDir = "kzodb-demo";
    CLI::App *demo =
        app.add_subcommand("demo", "A tour of the driver on an SQLite database of its own");
    demo->add_option("--dir", demoDir,
                     "Folder for the demo's ODBC files and database "
                     "(default: ./kzodb-demo)");

    // An empty filter returns all registered subcommands, not just the parsed ones, so this loop
    // must follow the last add_subcommand.
    for (CLI::App *sub : app.get_subcommands({}))
        sub->set_version_flag("--version", kVersion);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // CLI11 reports --help and --version as exceptions with exit code 0; app.exit prints their
        // text. Real errors carry CLI11's own codes, which are replaced below by the single usage
        // status 2.
        if (e.get_exit_code() == 0)
            return app.exit(e);
        fprintf(stderr, "kzodb: %s\n%s\n", e.what(), UsageLine(app).c_str());
        return 2;
    }

    /* The driver reads KZODB_TRACE once, when it is loaded, so the variable
       is set before any job loads it. The path is made absolute, so that it
       stays the file named here whatever folder the process works in. */
    if (!traceFile.empty()) {
        // With the process in /work, "t.log" becomes "/work/t.log". If the current folder cannot
        // be read, the path stays relative.
        if (traceFile[0] != '/') {
            char szCwd[4096];
            if (getcwd(szCwd, sizeof szCwd) != nullptr)
                traceFile = std::string(szCwd) + "/" + traceFile;
        }
        /* The driver would run on without a trace it cannot open. */
        FILE *probe = fopen(traceFile.c_str(), "a");
        if (probe == nullptr) {
            fprintf(stderr, "kzodb: cannot open the trace file %s: %s\n", traceFile.c_str(),
                    strerror(errno));
            return 2;
        }
        fclose(probe);
        // The last argument makes the option win over a KZODB_TRACE already in the environment.
        setenv("KZODB_TRACE", traceFile.c_str(), 1);
    }
    // Refused here, before any branch asks for a password or connects.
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
        if (sources->parsed()) {
            Session s(library);
            PrintSources(s, separator, stdout);
        } else if (tables->parsed()) {
            // The session is a temporary that lives to the end of this full expression, so it is
            // gone again before the block count is checked after the try block. The columns, types
            // and lock branches rely on the same rule.
            PrintTables(*Connect(library, conn), bTablesLong, bTablesViews, stdout,
                        bTablesUser);
        } else if (columns->parsed()) {
            // --detailed extends the formatted list, so it switches formatting on by itself.
            PrintColumns(*Connect(library, conn), table, bFormatted || bDetailed, bDetailed,
                         stdout, bPattern);
        } else if (types->parsed()) {
            PrintTypes(*Connect(library, conn), stdout);
        } else if (query->parsed()) {
            /* Memo files and NULL memos take the placeholders in the order
               they stand on the command line. */
            std::vector<Memo> memos;
            size_t nextFile = 0;
            // parse_order holds one entry per occurrence. "--null-memo --memo a --memo b" gives
            // NULL, a, b. memoFiles holds the files alone, so nextFile moves only when a file is
            // met, and at() throws if the two ever disagree.
            for (const CLI::Option *opt : query->parse_order()) {
                if (opt == memoOpt)
                    memos.push_back(ReadFileBytes(memoFiles.at(nextFile++)));
                else if (opt == nullOpt)
                    memos.push_back(std::nullopt);
            }
            std::vector<LongTarget> longs;
            for (const std::string &spec : longSpecs) {
                // The split is at the first "=", so "doc=a=b" means column doc and file "a=b"; a
                // file name may contain "=", a column name may not.
                size_t eq = spec.find('=');
                longs.push_back({spec.substr(0, eq), spec.substr(eq + 1)});
            }
            if (sqlOpt->count() == 0 && fileOpt->count() == 0) {
                fprintf(stderr, "kzodb: query needs the SQL text or -f FILE\n%s\n",
                        UsageLine(app).c_str());
                return 2;
            }
            std::string text = fileOpt->count() ? ReadScript(scriptFile) : sql;
            std::vector<std::string> statements;
            // Text after the last ";" comes back as the rest and is run as a statement of its own,
            // so the final ";" is optional: "SELECT 1; SELECT 2" gives two statements.
            std::string rest = SplitStatements(text, &statements);
            if (!IsEmptySql(rest))
                statements.push_back(StripStatement(rest));
            if (statements.empty()) {
                fprintf(stderr, "kzodb: the SQL text is empty; nothing was run\n");
                return 2;
            }
            // The column targets belong to one result, so there is no telling which of several
            // statements they would apply to.
            if (!longs.empty() && statements.size() != 1) {
                fprintf(stderr, "kzodb: --long takes one statement; %zu were given\n",
                        statements.size());
                return 2;
            }
            ResultOptions opts;
            opts.format = format.empty() ? DefaultFormat() : ParseFormat(format);
            opts.bHeader = !bNoHeader;
            if (nullTextOpt->count())
                opts.null = nullText;
            // The checks on the command line and the reading of the SQL and memo files come first,
            // so a mistake in them ends the run without a password prompt or a connection.
            auto s = Connect(library, conn);
            /* The memos are counted against the placeholders first. */
            CheckMemoCount(*s, statements, memos.size());
            // Declared after the session it refers to, so it is destroyed first, while the session
            // still exists. The same order holds in the shell branch.
            Interrupts interrupts(*s);
            if (!longs.empty()) {
                // The guard takes over the handle Execute returns and is destroyed before the
                // session, also when writing a column throws.
                Statement stmt(*s, Execute(*s, statements[0], memos));
                WriteLongColumns(*s, stmt.get(), longs, stdout);
            } else {
                rc = RunStatements(*s, statements, memos, opts, bContinue, false, stdout);
            }
        } else if (lock->parsed()) {
            bool bTable = lockTableOpt->count() > 0;
            TryLock(*Connect(library, conn), bTable ? lockTable : lockRows, bTable,
                    DefaultFormat(), stdout);
        } else if (placeholders->parsed()) {
            Session s(library, false);
            PrintPlaceholders(s, placeholderSql, stdout);
        } else if (shell->parsed()) {
            auto s = Connect(library, conn);
            Interrupts interrupts(*s);
            rc = RunShell(*s, conn.dsn, bShellContinue);
        } else if (demo->parsed()) {
            rc = RunDemo(library, demoDir);
        }
    } catch (const Cancelled &) {
        // Rows already printed go out before the message, so the two keep their order when both
        // streams reach the same place.
        fflush(stdout);
        fprintf(stderr, "kzodb: cancelled\n");
        // The shell convention for a program ended by Ctrl-C: 128 plus signal number 2.
        rc = 130;
    } catch (const std::exception &f) {
        fflush(stdout);
        fprintf(stderr, "kzodb: %s\n", Redact(f.what()).c_str());
        rc = 1;
    }

    /* Every block the driver handed out has been released by now; one left
       was lost on the way. */
    if (KzGlobalBlockCount() != 0) {
        fprintf(stderr, "kzodb: %zu global blocks are still allocated\n", KzGlobalBlockCount());
        rc = 1;
    }
    /* The last of the output is written here: a failure to write it is
       as much a failure as any other. */
    if (fflush(stdout) != 0 || fclose(stdout) != 0) {
        fprintf(stderr, "kzodb: cannot write the output: %s\n", strerror(errno));
        if (rc == 0)
            rc = 1;
    }
    return rc;
}
