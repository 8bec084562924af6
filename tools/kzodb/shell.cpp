/*
** shell.cpp: kzodb shell, an interactive session on one connection.
**
** Lines are read with readline (line editing, Tab completion of table
** names and commands, and a history kept in $KZODB_HISTORY or
** ~/.kzodb_history, written line by line). A statement may span lines and
** ends at a ";" outside quotes; several on one line run in order. Lines
** starting with "." are commands; "help" and "quit" work without the dot
** too. Errors are printed and the session goes on. Ctrl-C clears the line
** being typed, or cancels the statement that runs; the session stays.
**
** With standard input not a terminal the shell reads a script: no banner,
** no prompt, and the first failing statement ends it with exit status 1
** (unless --continue).
*/
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <readline/history.h>
#include <readline/readline.h>

#include <sstream>

#include "commands.h"

namespace kzodb {

namespace {

const char kHelp[] =
    "SQL statements end with \";\" and may span lines. Commands:\n"
    "  .tables [long] [views]        the table list (OD_pszListeTable)\n"
    "  .columns [TABLE] [plain|formatted|detailed]\n"
    "                                the column list (OD_GetColonnes), detailed by default\n"
    "  .types                        the type list (OD_pszTypeBase)\n"
    "  .begin  .commit  .rollback    transactions (OD_Transaction)\n"
    "  .null TEXT                    how NULL shows (NULL in the table, empty otherwise)\n"
    "  .memo FILE                    the next statement's next memo placeholder takes FILE\n"
    "  .nullmemo                     ... or SQL NULL\n"
    "  .memos  .clear                show or drop the memos waiting for the next statement\n"
    "  .placeholders SQL             the memo placeholders of a text (OD_KZMS_*)\n"
    "  .format table|tsv|csv         how rows are printed (table)\n"
    "  .help                         this text\n"
    "  .quit                         end the session (also Ctrl-D)\n";

std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string HistoryFile()
{
    if (const char *p = getenv("KZODB_HISTORY"))
        return p;
    if (const char *home = getenv("HOME"))
        return std::string(home) + "/.kzodb_history";
    return "";
}

const char *const kCommands[] = {".tables",       ".columns", ".types",    ".begin", ".commit",
                                 ".rollback",     ".memo",    ".nullmemo", ".memos", ".clear",
                                 ".placeholders", ".format",  ".null",     ".help",  ".quit"};

class Shell {
public:
    Shell(Session &s, Format format) : m_s(s) { m_opts.format = format; }

    /* Returns false when the session ends. */
    bool Command(const std::string &line)
    {
        std::string body = Trim(line.substr(line[0] == '.' ? 1 : 0));
        size_t cut = body.find_first_of(" \t");
        std::string name = body.substr(0, cut);
        std::string rest = cut == std::string::npos ? "" : Trim(body.substr(cut));
        std::vector<std::string> args;
        std::istringstream words(rest);
        for (std::string w; words >> w;)
            args.push_back(w);

        if (name == "quit" || name == "exit" || name == "q")
            return false;
        if (name == "help" || name == "h" || name == "?") {
            fputs(kHelp, stdout);
        } else if (name == "tables") {
            bool bLong = false, bViews = false;
            for (const std::string &a : args) {
                if (a == "long")
                    bLong = true;
                else if (a == "views")
                    bViews = true;
                else
                    throw Failure(".tables takes \"long\" and \"views\"");
            }
            PrintTables(m_s, bLong, bViews, stdout);
        } else if (name == "columns") {
            std::string table;
            bool bFormatted = true, bDetailed = true;
            for (const std::string &a : args) {
                if (a == "plain")
                    bFormatted = bDetailed = false;
                else if (a == "formatted")
                    bDetailed = false;
                else if (a == "detailed")
                    bFormatted = bDetailed = true;
                else
                    table = a;
            }
            PrintColumns(m_s, table, bFormatted, bDetailed, stdout);
        } else if (name == "types") {
            PrintTypes(m_s, stdout);
        } else if (name == "begin") {
            if (m_bInTransaction)
                throw Failure("a transaction is open already (.commit or .rollback ends it)");
            Transaction(m_s, OD_TRANS_BEGIN);
            m_bInTransaction = true;
            puts("transaction begun");
        } else if (name == "commit" || name == "rollback") {
            if (!m_bInTransaction)
                throw Failure("no transaction is open (.begin opens one); every statement "
                              "was committed as it ran");
            bool bCommit = name == "commit";
            Transaction(m_s, bCommit ? OD_TRANS_COMMIT : OD_TRANS_ROLLBACK);
            m_bInTransaction = false;
            puts(bCommit ? "committed" : "rolled back");
        } else if (name == "null") {
            m_opts.null = rest;
        } else if (name == "memo") {
            if (rest.empty())
                throw Failure(".memo takes a file name");
            m_memos.push_back(ReadFileBytes(rest));
            m_names.push_back(rest);
            printf("memo %zu: %s, %zu bytes\n", m_memos.size(), rest.c_str(),
                   m_memos.back()->size());
        } else if (name == "nullmemo") {
            m_memos.push_back(std::nullopt);
            m_names.push_back("NULL");
            printf("memo %zu: NULL\n", m_memos.size());
        } else if (name == "memos") {
            for (size_t i = 0; i < m_memos.size(); ++i)
                printf("memo %zu: %s\n", i + 1, m_names[i].c_str());
        } else if (name == "clear") {
            m_memos.clear();
            m_names.clear();
        } else if (name == "placeholders") {
            PrintPlaceholders(m_s, rest, stdout);
        } else if (name == "format") {
            m_opts.format = ParseFormat(rest);
        } else {
            throw Failure("unknown command ." + name + " (.help lists them)");
        }
        fflush(stdout);
        return true;
    }

    void Sql(const std::string &sql)
    {
        std::vector<Memo> memos;
        memos.swap(m_memos);
        m_names.clear();
        CheckMemoCount(m_s, {sql}, memos.size());
        Work work;
        Statement stmt(m_s, Execute(m_s, sql, memos));
        SQLSMALLINT n = 0;
        m_s.x().OD_NumResultCols(m_s.ctx(), stmt.get(), &n);
        if (n > 0) {
            PrintResult(m_s, stmt.get(), m_opts, stdout);
        } else {
            long nChanged = m_s.RowCount(stmt.get());
            if (nChanged >= 0)
                printf("%ld row%s affected\n", nChanged, nChanged == 1 ? "" : "s");
            else
                puts("done");
        }
        Flush(stdout);
    }

    /* One line as typed: a command, or SQL that completes zero or more
       statements. Returns false when the session ends; a failure ends the
       line's remaining statements and throws. */
    bool Line(const std::string &line)
    {
        std::string trimmed = Trim(line);
        if (m_pending.empty() &&
            (trimmed[0] == '.' || trimmed == "help" || trimmed == "quit" || trimmed == "exit"))
            return Command(trimmed);
        m_pending += (m_pending.empty() ? "" : "\n") + line;
        std::vector<std::string> statements;
        std::string rest = SplitStatements(m_pending, &statements);
        m_pending = IsEmptySql(rest) ? "" : rest;
        for (const std::string &sql : statements)
            Sql(sql);
        return true;
    }

    bool Pending() const { return !m_pending.empty(); }
    void Forget() { m_pending.clear(); }
    /* What a script leaves without its last ";". */
    std::string TakePending()
    {
        std::string rest;
        rest.swap(m_pending);
        return rest;
    }
    Session &session() { return m_s; }

private:
    Session &m_s;
    ResultOptions m_opts;
    std::vector<Memo> m_memos;
    std::vector<std::string> m_names;
    std::string m_pending;
    bool m_bInTransaction = false;
};

void Report(const std::exception &e)
{
    fflush(stdout);
    fprintf(stderr, "kzodb: %s\n", Redact(e.what()).c_str());
}

bool IsWriteFailure(const Failure &f)
{
    return strncmp(f.what(), "cannot write the output", 23) == 0;
}

/* Batch mode: the script's lines as if typed, without echo. */
int RunBatch(Session &s, bool bContinue)
{
    Shell shell(s, DefaultFormat());
    int rc = 0;
    char *raw = nullptr;
    size_t cap = 0;
    ssize_t n;
    bool bEnd = false;
    while (!bEnd) {
        n = getline(&raw, &cap, stdin);
        std::string line;
        if (n < 0) {
            bEnd = true;
            line = shell.TakePending();
            if (IsEmptySql(line))
                break;
            line = StripStatement(line) + ";";
        } else {
            line.assign(raw, (size_t)n);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
        }
        if (Trim(line).empty())
            continue;
        try {
            if (!shell.Line(line))
                break;
        } catch (const Cancelled &) {
            free(raw);
            throw;
        } catch (const Failure &f) {
            Report(f);
            shell.Forget();
            rc = 1;
            if (IsWriteFailure(f) || !bContinue)
                break;
        }
    }
    free(raw);
    return rc;
}

/* ---- The interactive session ---------------------------------------- */

Shell *g_pShell = nullptr;
bool g_bEnd = false;
std::string g_history;
std::vector<std::string> g_tables;
bool g_bTablesRead = false;

const char *Prompt()
{
    return g_pShell != nullptr && g_pShell->Pending() ? "   ...> " : "kzodb> ";
}

/* Called by readline with each line typed (null at Ctrl-D). */
void OnLine(char *raw)
{
    if (raw == nullptr) {
        putchar('\n');
        g_bEnd = true;
        rl_callback_handler_remove();
        return;
    }
    std::string line = raw;
    free(raw);
    if (Trim(line).empty())
        return;
    add_history(line.c_str());
    if (!g_history.empty())
        append_history(1, g_history.c_str());
    try {
        if (!g_pShell->Line(line)) {
            g_bEnd = true;
            rl_callback_handler_remove();
            return;
        }
    } catch (const Cancelled &c) {
        fflush(stdout);
        fprintf(stderr, "kzodb: %s\n", c.what());
        g_pShell->Forget();
    } catch (const Failure &f) {
        Report(f);
        g_pShell->Forget();
    }
    Interrupts::Clear();
    rl_set_prompt(Prompt());
}

char *CompleteWord(const char *text, int state)
{
    static size_t next;
    static std::vector<std::string> words;
    if (state == 0) {
        next = 0;
        words.clear();
        std::string t = text;
        if (!t.empty() && t[0] == '.') {
            for (const char *c : kCommands)
                words.push_back(c);
        } else {
            if (!g_bTablesRead) {
                g_bTablesRead = true;
                try {
                    g_tables = TableNames(g_pShell->session());
                } catch (const Failure &) {
                    /* No completion of table names then. */
                }
            }
            words = g_tables;
        }
        std::vector<std::string> matching;
        for (const std::string &w : words)
            if (strncasecmp(w.c_str(), text, t.size()) == 0)
                matching.push_back(w);
        words.swap(matching);
    }
    if (next < words.size())
        return strdup(words[next++].c_str());
    return nullptr;
}

char **Complete(const char *text, int, int)
{
    rl_attempted_completion_over = 1;
    return rl_completion_matches(text, CompleteWord);
}

/* Ctrl-C while typing: the line and any statement begun are dropped. */
void ClearLine()
{
    Interrupts::Clear();
    g_pShell->Forget();
    rl_free_line_state();
    rl_replace_line("", 0);
    rl_point = rl_end = 0;
    fputs("^C", rl_outstream);
    rl_crlf();
    rl_set_prompt(Prompt());
    rl_on_new_line();
    rl_redisplay();
}

} // namespace

int RunShell(Session &s, const std::string &dsn, bool bContinue)
{
    if (!isatty(STDIN_FILENO))
        return RunBatch(s, bContinue);

    g_history = HistoryFile();
    using_history();
    if (!g_history.empty()) {
        read_history(g_history.c_str());
        /* append_history needs the file to exist. */
        int fd = open(g_history.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0)
            close(fd);
    }
    printf("kzodb shell on %s. End statements with \";\"; .help lists the commands.\n",
           dsn.c_str());
    fflush(stdout);

    Shell shell(s, Format::Table);
    g_pShell = &shell;
    g_bEnd = false;
    rl_catch_signals = 0;
    rl_attempted_completion_function = Complete;
    rl_callback_handler_install(Prompt(), OnLine);
    while (!g_bEnd) {
        struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {Interrupts::Fd(), POLLIN, 0}};
        int n = poll(fds, Interrupts::Fd() >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (Interrupts::Pending() || (fds[1].revents & POLLIN)) {
            ClearLine();
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP))
            rl_callback_read_char();
    }
    if (!g_bEnd)
        rl_callback_handler_remove();
    g_pShell = nullptr;
    if (!g_history.empty())
        history_truncate_file(g_history.c_str(), 2000);
    return 0;
}

} // namespace kzodb
