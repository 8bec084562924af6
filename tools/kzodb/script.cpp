/*
** script.cpp: SQL text split into statements at ";" outside quotes and
** comments.
*/
#include "commands.h"

#include <ctype.h>

#include <algorithm>

namespace kzodb {

namespace {

/* Where the statement's code starts: after the blanks and comments before
   it; npos when it has none. */
size_t CodeStart(const std::string &sql)
{
    size_t b = 0;
    for (;;) {
        b = sql.find_first_not_of(" \t\r\n", b);
        if (b == std::string::npos)
            return b;
        if (sql.compare(b, 2, "--") == 0) {
            b = sql.find('\n', b);
            if (b == std::string::npos)
                return b;
        } else if (sql.compare(b, 2, "/*") == 0) {
            size_t end = sql.find("*/", b + 2);
            if (end == std::string::npos)
                return b;
            b = end + 2;
        } else {
            return b;
        }
    }
}

} // namespace

std::string SplitStatements(const std::string &text, std::vector<std::string> *pDone)
{
    return SplitStatements(text, pDone, nullptr, 1);
}

std::string SplitStatements(const std::string &text, std::vector<std::string> *pDone,
                            std::vector<size_t> *pLines, size_t firstLine)
{
    /* Lines are counted up to each statement's start, which only grows. */
    size_t counted = 0;
    size_t line = firstLine;
    auto lineAt = [&](size_t offset) {
        for (; counted < offset && counted < text.size(); ++counted)
            if (text[counted] == '\n')
                ++line;
        return line;
    };
    size_t start = 0;
    /* The end of the statement's last token: comments after it are left
       out, as some drivers take a ";" in them for a second statement. */
    size_t codeEnd = 0;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote == '-') {
            if (c == '\n')
                quote = 0;
        } else if (quote == '*') {
            if (c == '*' && i + 1 < text.size() && text[i + 1] == '/') {
                quote = 0;
                ++i;
            }
        } else if (quote != 0) {
            if (c == quote)
                quote = 0; /* a doubled quote closes and opens again */
            codeEnd = i + 1;
        } else if (c == '\'' || c == '"') {
            quote = c;
            codeEnd = i + 1;
        } else if (c == '$' &&
                   (i == 0 || !(isalnum((unsigned char)text[i - 1]) || text[i - 1] == '_'))) {
            /* PostgreSQL's dollar quoting: $tag$ ... $tag$, the tag empty or
               a word. */
            size_t j = i + 1;
            while (j < text.size() && (isalnum((unsigned char)text[j]) || text[j] == '_'))
                ++j;
            if (j < text.size() && text[j] == '$' && !isdigit((unsigned char)text[i + 1])) {
                std::string tag = text.substr(i, j - i + 1);
                size_t end = text.find(tag, j + 1);
                i = end == std::string::npos ? text.size() - 1 : end + tag.size() - 1;
            }
            codeEnd = i + 1;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            quote = '-';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            quote = '*';
            ++i;
        } else if (c == ';') {
            std::string sql = text.substr(start, codeEnd > start ? codeEnd - start : 0);
            if (!IsEmptySql(sql)) {
                pDone->push_back(StripStatement(sql));
                if (pLines != nullptr)
                    pLines->push_back(lineAt(start + CodeStart(sql)));
            }
            start = i + 1;
            codeEnd = start;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            codeEnd = i + 1;
        }
    }
    return text.substr(start);
}

/* A statement without the blanks and comments before it and the blanks
   after it: some drivers take a ";" in a leading comment for a second
   statement. */
std::string StripStatement(const std::string &sql)
{
    size_t b = CodeStart(sql);
    if (b == std::string::npos)
        return "";
    size_t e = sql.find_last_not_of(" \t\r\n");
    return sql.substr(b, e - b + 1);
}

std::vector<ScriptStatement> ScriptStatements(const std::string &text)
{
    std::vector<std::string> sqls;
    std::vector<size_t> lines;
    std::string rest = SplitStatements(text, &sqls, &lines, 1);
    std::vector<ScriptStatement> out;
    for (size_t i = 0; i < sqls.size(); ++i)
        out.push_back({sqls[i], lines[i]});
    if (!IsEmptySql(rest)) {
        size_t at = text.size() - rest.size() + CodeStart(rest);
        out.push_back({StripStatement(rest),
                       1 + (size_t)std::count(text.begin(), text.begin() + (long)at, '\n')});
    }
    return out;
}

std::string FirstLine(const std::string &sql)
{
    std::string first = sql.substr(0, sql.find('\n'));
    if (first.size() > 200)
        first = first.substr(0, 200) + "...";
    return first;
}

bool IsEmptySql(const std::string &sql)
{
    for (size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';')
            continue;
        if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            while (i < sql.size() && sql[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            size_t end = sql.find("*/", i + 2);
            if (end == std::string::npos)
                return false;
            i = end + 1;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace kzodb
