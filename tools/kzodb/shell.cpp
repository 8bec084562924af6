/*
** shell.cpp: kzodb shell, an interactive session on one connection.
**
** Lines are read with readline (line editing, and a history kept in
** $KZODB_HISTORY or ~/.kzodb_history). A statement may span lines and ends
** with a line whose last character is ";". Lines starting with "." are
** commands; "help" and "quit" work without the dot too. Errors are printed
** and the session goes on.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

class Shell {
public:
    Shell(Session &s) : m_s(s) {}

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
            Transaction(m_s, OD_TRANS_BEGIN);
            puts("transaction begun");
        } else if (name == "commit") {
            Transaction(m_s, OD_TRANS_COMMIT);
            puts("committed");
        } else if (name == "rollback") {
            Transaction(m_s, OD_TRANS_ROLLBACK);
            puts("rolled back");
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
            m_format = ParseFormat(rest);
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
        Statement stmt(m_s, Execute(m_s, sql, memos));
        SQLSMALLINT n = 0;
        m_s.x().OD_NumResultCols(m_s.ctx(), stmt.get(), &n);
        if (n > 0)
            PrintResult(m_s, stmt.get(), m_format, true, stdout);
        else
            puts("done");
        fflush(stdout);
    }

private:
    Session &m_s;
    Format m_format = Format::Table;
    std::vector<Memo> m_memos;
    std::vector<std::string> m_names;
};

} // namespace

int RunShell(Session &s, const std::string &dsn)
{
    std::string history = HistoryFile();
    using_history();
    if (!history.empty())
        read_history(history.c_str());
    printf("kzodb shell on %s. End statements with \";\"; .help lists the commands.\n",
           dsn.c_str());
    fflush(stdout);

    Shell shell(s);
    std::string pending;
    for (;;) {
        char *raw = readline(pending.empty() ? "kzodb> " : "   ...> ");
        if (raw == nullptr) {
            putchar('\n');
            break;
        }
        std::string line = raw;
        free(raw);
        std::string trimmed = Trim(line);
        if (trimmed.empty())
            continue;
        add_history(line.c_str());
        try {
            if (pending.empty()
                && (trimmed[0] == '.' || trimmed == "help" || trimmed == "quit"
                    || trimmed == "exit")) {
                if (!shell.Command(trimmed))
                    break;
                continue;
            }
            pending += (pending.empty() ? "" : "\n") + line;
            if (trimmed.back() != ';')
                continue;
            std::string sql = Trim(pending);
            pending.clear();
            while (!sql.empty() && sql.back() == ';')
                sql.pop_back();
            shell.Sql(sql);
        } catch (const Failure &f) {
            pending.clear();
            fflush(stdout);
            fprintf(stderr, "kzodb: %s\n", Redact(f.what()).c_str());
        }
    }
    if (!history.empty())
        write_history(history.c_str());
    return 0;
}

} // namespace kzodb
