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
#include <ctype.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <readline/history.h>
#include <readline/readline.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "commands.h"

namespace kzodb {

namespace {

// Both modes feed one Shell object line by line through Line, which sends a line to Command or
// gathers it in m_pending until SplitStatements finds whole statements for Sql. RunBatch reads
// lines with getline, and bContinue decides whether a failure ends the script. RunShell waits in
// poll for keys and for Ctrl-C; readline then calls OnLine with a finished line and Complete at
// Tab. These callbacks take no context argument, so they reach the shell, the history and the
// completion lists through globals, and g_pShell has to be set before the handler is installed.
// After a failure both modes call Report, AnnounceLost and Forget, in that order.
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
    "  .reconnect                    connect again with the same settings (a lost\n"
    "                                connection does it at the next statement)\n"
    "  .help                         this text\n"
    "  .quit                         end the session (also Ctrl-D)\n";

std::string Trim(const std::string &s)
{
    // For "  a b \n" b is 2 and e is 4, so three characters, "a b", are returned. Text of blanks
    // alone has to leave early, as substr throws when it starts at npos.
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// KZODB_HISTORY wins over HOME. When it is set but empty the name is empty too, and RunShell and
// AddHistory then keep the history in memory only.
std::string HistoryFile()
{
    if (const char *p = getenv("KZODB_HISTORY"))
        return p;
    if (const char *home = getenv("HOME"))
        return std::string(home) + "/.kzodb_history";
    return "";
}

// Only Tab completion reads this list; Command compares the names itself. A new command goes in
// both places and in kHelp.
const char *const kCommands[] = {".tables", ".columns",  ".types",        ".begin",
                                 ".commit", ".rollback", ".memo",         ".nullmemo",
                                 ".memos",  ".clear",    ".placeholders", ".format",
                                 ".null",   ".help",     ".quit",         ".reconnect"};

class Shell {
public:
    Shell(Session &s, const std::string &dsn, Format format) : m_s(s), m_dsn(dsn)
    {
        // m_opts.null stays unset until .null is used, so the NULL marker follows the format, also
        // after .format changes it.
        m_opts.format = format;
    }

    /* Returns false when the session ends. */
    bool Command(const std::string &line)
    {
        // The dot is optional here because Line also passes a bare "help", "quit" or "exit".
        // ".columns T plain" gives the name "columns", the rest "T plain" and the args "T" and
        // "plain". Commands that take a file name or free text use rest, so blanks inside it
        // survive.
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
        // Handled ahead of ReconnectIfLost, which would otherwise connect once and leave this
        // command to connect a second time.
        if (name == "reconnect") {
            Reconnect();
            return true;
        }
        // The commands named here work on the shell's own state, so they can be used while the
        // connection is down without trying to connect.
        if (name != "help" && name != "h" && name != "?" && name != "null" &&
            name != "format" && name != "memos" && name != "clear")
            ReconnectIfLost();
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
            // A word that is not one of the three modes is taken as the table, and the last such
            // word wins. The modes also override each other from left to right, which is why
            // "detailed" sets both flags again after a "plain".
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
            // Set only once Transaction has returned, so a begin that throws leaves no transaction
            // noted as open.
            m_bInTransaction = true;
            puts("transaction begun");
        } else if (name == "commit" || name == "rollback") {
            if (!m_bInTransaction)
                throw Failure("no transaction is open (.begin opens one); every statement "
                              "was committed as it ran");
            bool bCommit = name == "commit";
            Transaction(m_s, bCommit ? OD_TRANS_COMMIT : OD_TRANS_ROLLBACK);
            // Cleared only after Transaction returns: if the commit throws, the flag still stands
            // and .rollback is accepted.
            m_bInTransaction = false;
            puts(bCommit ? "committed" : "rolled back");
        } else if (name == "null") {
            m_opts.null = rest;
        } else if (name == "memo") {
            if (rest.empty())
                throw Failure(".memo takes a file name");
            // The file is read now, not when the statement runs, so later changes to it have no
            // effect. If reading throws, neither list has grown and the two stay in step.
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

    /* One statement. After a lost connection it connects again first,
       with the same settings. */
    void Sql(const std::string &sql, size_t line)
    {
        // The waiting memos are moved out before anything can throw. They belong to this one
        // statement: if it fails they are used up, and the next statement starts with none.
        std::vector<Memo> memos;
        memos.swap(m_memos);
        m_names.clear();
        try {
            ReconnectIfLost();
            CheckMemoCount(m_s, {sql}, memos.size());
            size_t nWarnings = RunOne(m_s, sql, memos, m_opts, stdout, stdout);
            // The statement has already run when this throws, and nothing here undoes it. The
            // failure passes through the handler below, so in a script it gets its line number
            // too.
            if (nWarnings > 0 && m_bStrict)
                throw Failure("the statement gave " + std::to_string(nWarnings) + " warning" +
                              (nWarnings == 1 ? "" : "s") + ", which --strict makes a failure");
        } catch (const Cancelled &) {
            // A cancel goes up as it is, without the check for a lost connection and without a
            // script location.
            throw;
        } catch (const Failure &f) {
            Lost(f);
            // Only a script has a source name, so an interactive failure goes up unchanged. For a
            // script the place reads like "<stdin>:12".
            if (!m_source.empty() && !IsWriteFailure(f))
                throw Located(f, m_source + ":" + std::to_string(line), {sql, line});
            throw;
        }
    }

    /* A failure that says the connection is gone: said so, and the next
       statement connects again. */
    void Lost(const Failure &f)
    {
        // Only the first failure of a loss counts. While m_bLost is set, failed attempts to
        // reconnect do not ask for the notice again.
        if (!ConnectionLost(f) || m_bLost)
            return;
        m_bLost = true;
        m_bAnnounceLost = true;
    }

    /* Printed after the failure itself. */
    void AnnounceLost()
    {
        // Both modes call this after every Failure, so it has to be silent unless Lost has just
        // noted a new loss.
        if (!m_bAnnounceLost)
            return;
        m_bAnnounceLost = false;
        fprintf(stderr,
                "kzodb: the connection to %s was lost; the next statement connects again "
                "(.reconnect does it now)\n",
                m_dsn.c_str());
        if (m_bInTransaction) {
            // Clearing the flag here keeps Reconnect from printing the same message a second time.
            m_bInTransaction = false;
            fprintf(stderr, "kzodb: the transaction that was open is gone: what it changed "
                            "was not committed\n");
        }
    }

    void ReconnectIfLost()
    {
        if (m_bLost)
            Reconnect();
    }

    void Reconnect()
    {
        // If this throws, m_bLost keeps its value, so after a loss the next statement tries again.
        m_s.Reconnect();
        m_bLost = false;
        fprintf(stderr, "kzodb: connected to %s again\n", m_dsn.c_str());
        // Reached with the flag set when .reconnect is typed on a working connection during a
        // transaction; after a loss AnnounceLost has cleared it already.
        if (m_bInTransaction) {
            m_bInTransaction = false;
            fprintf(stderr, "kzodb: the transaction that was open is gone: what it changed "
                            "was not committed\n");
        }
    }

    /* One line as typed: a command, or SQL that completes zero or more
       statements. Returns false when the session ends; a failure ends the
       line's remaining statements and throws. lineNo is the line's number
       in a script. */
    bool Line(const std::string &line, size_t lineNo = 0)
    {
        std::string trimmed = Trim(line);
        // Commands are recognised only where a statement could begin. Inside an unfinished
        // statement a line such as ".5" or "help" is SQL text.
        if (m_pending.empty() && (trimmed[0] == '.' || trimmed == "help" || trimmed == "quit" ||
                                  trimmed == "exit")) {
            try {
                return Command(trimmed);
            } catch (const Cancelled &) {
                throw;
            } catch (const Failure &f) {
                Lost(f);
                throw;
            }
        }
        if (m_pending.empty())
            m_pendingLine = lineNo;
        // The line break goes back in between the lines, as a "--" comment would otherwise swallow
        // the line after it.
        m_pending += (m_pending.empty() ? "" : "\n") + line;
        std::vector<std::string> statements;
        std::vector<size_t> lines;
        std::string rest = SplitStatements(m_pending, &statements, &lines, m_pendingLine);
        if (IsEmptySql(rest)) {
            m_pending.clear();
        } else {
            size_t at = m_pending.size() - rest.size();
            m_pendingLine += (size_t)std::count(m_pending.begin(), m_pending.begin() + (long)at,
                                                '\n');
            m_pending = rest;
        }
        // m_pending holds only the unfinished rest by now, so a statement that throws is not left
        // there to run again. The callers then drop that rest with Forget.
        for (size_t i = 0; i < statements.size(); ++i)
            Sql(statements[i], lines[i]);
        return true;
    }

    bool Pending() const { return !m_pending.empty(); }
    void Forget() { m_pending.clear(); }
    /* What a script leaves without its last ";", and its line. */
    std::string TakePending(size_t *pLine)
    {
        // Leaves m_pending empty, so that RunBatch can pass the text through Line again as a fresh
        // statement.
        std::string rest;
        rest.swap(m_pending);
        *pLine = m_pendingLine;
        return rest;
    }
    Session &session() { return m_s; }
    void SetSource(const std::string &source) { m_source = source; }
    void SetStrict(bool bStrict) { m_bStrict = bStrict; }

private:
    // Not owned: the session has to outlive the shell.
    Session &m_s;
    ResultOptions m_opts;
    // m_memos and m_names run in parallel, one entry for each waiting memo, and have to grow and
    // be cleared together. A memo without a value stands for SQL NULL.
    std::vector<Memo> m_memos;
    std::vector<std::string> m_names;
    std::string m_pending;
    // The script line on which m_pending starts; it means something only while m_pending has text.
    size_t m_pendingLine = 0;
    std::string m_dsn;
    std::string m_source; /* a script's name ("<stdin>") for messages */
    // Follows .begin, .commit and .rollback only; a transaction opened by a typed SQL statement is
    // not noticed here.
    bool m_bInTransaction = false;
    // Stays set from the loss until a Reconnect succeeds, while m_bAnnounceLost lasts only until
    // the notice is printed.
    bool m_bLost = false;
    bool m_bAnnounceLost = false;
    bool m_bStrict = false;
};

void Report(const std::exception &e)
{
    // Rows still buffered for stdout come out first, so the error appears after the output that
    // preceded it.
    fflush(stdout);
    fprintf(stderr, "kzodb: %s\n", Redact(e.what()).c_str());
}

/* Batch mode: the script's lines as if typed, without echo; a failure
   names the line where its statement starts. */
int RunBatch(Session &s, const std::string &dsn, bool bContinue, bool bStrict)
{
    Shell shell(s, dsn, DefaultFormat());
    shell.SetSource("<stdin>");
    shell.SetStrict(bStrict);
    int rc = 0;
    char *raw = nullptr;
    size_t cap = 0;
    ssize_t n;
    size_t lineNo = 0;
    bool bEnd = false;
    while (!bEnd) {
        n = getline(&raw, &cap, stdin);
        std::string line;
        if (n < 0) {
            bEnd = true;
            // At the end of input the text after the last ";" goes through Line once more, with a
            // ";" added because Line runs only what a ";" ends. lineNo takes the line where that
            // text began, for messages.
            line = shell.TakePending(&lineNo);
            if (IsEmptySql(line))
                break;
            line = StripStatement(line) + ";";
        } else {
            ++lineNo;
            line.assign(raw, (size_t)n);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
        }
        if (Trim(line).empty())
            continue;
        try {
            if (!shell.Line(line, lineNo))
                break;
        } catch (const Cancelled &) {
            // getline's buffer is plain malloc memory, so it has to be freed by hand before the
            // exception leaves.
            free(raw);
            throw;
        } catch (const Failure &f) {
            Report(f);
            shell.AnnounceLost();
            shell.Forget();
            // Stays 1 for the rest of the script, even if bContinue lets later statements succeed.
            rc = 1;
            // A write failure ends the script even with bContinue.
            if (IsWriteFailure(f) || !bContinue)
                break;
        }
    }
    free(raw);
    return rc;
}

/* ---- The interactive session ---------------------------------------- */

Shell *g_pShell = nullptr;
// Set by OnLine to end the loop in RunShell; whoever sets it also removes the readline handler.
bool g_bEnd = false;
std::string g_history;
/* The lines of the statement being typed, one history entry once it is
   complete. */
std::string g_histPending;

const char *Prompt()
{
    return g_pShell != nullptr && g_pShell->Pending() ? "   ...> " : "kzodb> ";
}

void AddHistory()
{
    if (g_histPending.empty())
        return;
    add_history(g_histPending.c_str());
    // Writes just the newest entry, so the file is up to date even if the session ends abruptly.
    if (!g_history.empty())
        append_history(1, g_history.c_str());
    g_histPending.clear();
}

/* Called by readline with each line typed (null at Ctrl-D). */
void OnLine(char *raw)
{
    if (raw == nullptr) {
        // Ctrl-D echoes no line break, so this keeps the terminal's next prompt off the shell's
        // line. A statement still without its ";" is not run.
        putchar('\n');
        g_bEnd = true;
        rl_callback_handler_remove();
        return;
    }
    std::string line = raw;
    // Readline hands the line over in malloc memory and the handler has to free it, here before
    // anything can throw.
    free(raw);
    if (Trim(line).empty())
        return;
    /* A statement over several lines is one entry, its lines joined by
       blanks: the history file keeps one entry a line. */
    g_histPending += (g_histPending.empty() ? "" : " ") + Trim(line);
    try {
        bool bGoOn = g_pShell->Line(line);
        if (!g_pShell->Pending())
            AddHistory();
        if (!bGoOn) {
            g_bEnd = true;
            rl_callback_handler_remove();
            return;
        }
    } catch (const Cancelled &c) {
        fflush(stdout);
        fprintf(stderr, "kzodb: %s\n", c.what());
        g_pShell->Forget();
        // A cancelled or failed statement still goes into the history, so that it can be recalled
        // and edited.
        AddHistory();
    } catch (const Failure &f) {
        Report(f);
        g_pShell->AnnounceLost();
        g_pShell->Forget();
        AddHistory();
    }
    // Drops a Ctrl-C that arrived while the statement ran. Left pending, it would make the loop in
    // RunShell clear the next line.
    Interrupts::Clear();
    rl_set_prompt(Prompt());
}

/* What Tab completes: commands after a ".", else the tables (by name and
   as SCHEMA.TABLE), and the columns of the tables the line names (by name
   and as TABLE.COLUMN). The lists are read once each. */
struct Completions {
    bool bTablesRead = false;
    std::vector<CompletionTable> tables;
    std::map<std::string, std::vector<std::string>> columns;

    // A failed read is stored as an empty list, so Tab does not ask the driver again and again.
    // The reference returned stays valid while other tables are added, as std::map does not move
    // its elements.
    const std::vector<std::string> &Columns(const CompletionTable &t)
    {
        auto it = columns.find(t.qualified);
        if (it != columns.end())
            return it->second;
        std::vector<std::string> names;
        try {
            names = ColumnNames(g_pShell->session(), t.qualified);
        } catch (const Failure &) {
            /* No completion of this table's columns then. */
        }
        return columns[t.qualified] = names;
    }

    std::vector<std::string> Words(const std::string &text)
    {
        std::vector<std::string> words;
        if (!text.empty() && text[0] == '.') {
            for (const char *c : kCommands)
                words.push_back(c);
            return words;
        }
        if (!bTablesRead) {
            // Set before the read, so a failure is not repeated at every Tab.
            bTablesRead = true;
            try {
                tables = CompletionTables(g_pShell->session());
            } catch (const Failure &) {
                /* No completion of table names then. */
            }
        }
        // The last dot splits the word: "s.t.c" has the head "s.t", which can match a qualified
        // name. Candidates keep the head as it was typed.
        size_t dot = text.rfind('.');
        if (dot != std::string::npos) {
            /* TABLE.COLUMN, or SCHEMA.TABLE */
            std::string head = text.substr(0, dot);
            for (const CompletionTable &t : tables) {
                if (strcasecmp(t.name.c_str(), head.c_str()) == 0 ||
                    strcasecmp(t.qualified.c_str(), head.c_str()) == 0)
                    for (const std::string &c : Columns(t))
                        words.push_back(head + "." + c);
                if (!t.schema.empty() && strcasecmp(t.schema.c_str(), head.c_str()) == 0)
                    words.push_back(head + "." + t.name);
            }
            return words;
        }
        std::string line = rl_line_buffer != nullptr ? rl_line_buffer : "";
        for (const CompletionTable &t : tables) {
            words.push_back(t.name);
            if (!t.schema.empty())
                words.push_back(t.schema + ".");
            if (NamesTable(line, t))
                for (const std::string &c : Columns(t))
                    words.push_back(c);
        }
        // Two tables named on the line may share a column name; unique drops only neighbours,
        // hence the sort first.
        std::sort(words.begin(), words.end());
        words.erase(std::unique(words.begin(), words.end()), words.end());
        return words;
    }

    /* The line names the table as a word of its own. */
    static bool NamesTable(const std::string &line, const CompletionTable &t)
    {
        // A hit counts only when no word character touches it: "orders" is not found in
        // "orders_old", because "_" follows. After a rejected hit the search goes on one byte
        // further.
        for (const std::string &name : {t.name, t.qualified}) {
            for (size_t at = 0; (at = FindNoCase(line, name, at)) != std::string::npos; ++at) {
                bool bStart = at == 0 || !IsWordChar(line[at - 1]);
                size_t end = at + name.size();
                bool bEnd = end >= line.size() || !IsWordChar(line[end]);
                if (bStart && bEnd)
                    return true;
            }
        }
        return false;
    }
    // isalnum is undefined for negative values, which a plain char above 127 may have; the cast
    // prevents that.
    static bool IsWordChar(char c) { return isalnum((unsigned char)c) || c == '_'; }
    static size_t FindNoCase(const std::string &hay, const std::string &needle, size_t from)
    {
        // The sum is on the left because hay.size() - needle.size() would wrap around for a needle
        // longer than the line.
        for (size_t i = from; i + needle.size() <= hay.size(); ++i)
            if (strncasecmp(hay.c_str() + i, needle.c_str(), needle.size()) == 0)
                return i;
        return std::string::npos;
    }
};

Completions g_completions;

char *CompleteWord(const char *text, int state)
{
    // Readline calls with state 0 first and then again until it gets null, so the matches have to
    // survive between calls. Each one is returned through strdup because readline frees it.
    static size_t next;
    static std::vector<std::string> words;
    if (state == 0) {
        next = 0;
        std::string t = text;
        std::vector<std::string> matching;
        for (const std::string &w : g_completions.Words(t))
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
    // Without this readline falls back to file names when there is no match.
    rl_attempted_completion_over = 1;
    return rl_completion_matches(text, CompleteWord);
}

/* Ctrl-C while typing: the line and any statement begun are dropped. */
void ClearLine()
{
    // Comes first, as the loop in RunShell would otherwise find the same Ctrl-C pending and clear
    // again.
    Interrupts::Clear();
    g_pShell->Forget();
    rl_free_line_state();
    g_histPending.clear();
    rl_replace_line("", 0);
    rl_point = rl_end = 0;
    fputs("^C", rl_outstream);
    rl_crlf();
    rl_set_prompt(Prompt());
    // Tells readline that the cursor is at the start of an empty line, so that the redisplay draws
    // the whole prompt.
    rl_on_new_line();
    rl_redisplay();
}

} // namespace

int RunShell(Session &s, const std::string &dsn, bool bContinue, bool bStrict)
{
    if (!isatty(STDIN_FILENO))
        return RunBatch(s, dsn, bContinue, bStrict);

    g_history = HistoryFile();
    using_history();
    if (!g_history.empty()) {
        read_history(g_history.c_str());
        /* append_history needs the file to exist. */
        int fd = open(g_history.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // If the file cannot be opened the session still goes on. Mode 0600 lets only its owner
        // read a newly created file, as statements may hold data.
        if (fd >= 0)
            close(fd);
    }
    printf("kzodb shell on %s. End statements with \";\"; .help lists the commands.\n",
           dsn.c_str());
    fflush(stdout);

    Shell shell(s, dsn, Format::Table);
    shell.SetStrict(bStrict);
    g_pShell = &shell;
    g_bEnd = false;
    // Readline installs no signal handlers of its own, so Ctrl-C reaches the loop below through
    // Interrupts.
    rl_catch_signals = 0;
    rl_attempted_completion_function = Complete;
    rl_callback_handler_install(Prompt(), OnLine);
    while (!g_bEnd) {
        struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {Interrupts::Fd(), POLLIN, 0}};
        // Without an interrupt descriptor only the first entry is polled, and the second keeps the
        // revents of 0 it was initialised with.
        int n = poll(fds, Interrupts::Fd() >= 0 ? 2 : 1, -1);
        if (n < 0) {
            // A signal may cut the wait short, which is no error. Any other poll failure ends the
            // session.
            if (errno == EINTR)
                continue;
            break;
        }
        if (Interrupts::Pending() || (fds[1].revents & POLLIN)) {
            ClearLine();
            continue;
        }
        // A hang-up is read as well: readline then sees the end of input, whereas ignoring it
        // would make poll return at once forever.
        if (fds[0].revents & (POLLIN | POLLHUP))
            rl_callback_read_char();
    }
    // Only the break after a poll failure gets here with the handler still installed; OnLine has
    // removed it otherwise. Removing it restores the terminal settings.
    if (!g_bEnd)
        rl_callback_handler_remove();
    // The shell is a local object, so the global must not point to it after the return.
    g_pShell = nullptr;
    if (!g_history.empty())
        history_truncate_file(g_history.c_str(), 2000);
    // Failures were reported as they happened; unlike a script, an interactive session does not
    // turn them into an exit status.
    return 0;
}

} // namespace kzodb
