/*
** catalog.cpp: the data source, table, column and type lists.
*/
#include "commands.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <sstream>

namespace kzodb {

namespace {

std::string TakeList(Session &s, char *pszList, const std::string &what)
{
    if (pszList == nullptr)
        throw Failure("the driver could not make the " + what);
    std::string text = ListToLines(pszList);
    s.ReleaseList(pszList);
    return text;
}

void PrintList(Session &s, char *pszList, const std::string &what, FILE *out)
{
    std::string text = TakeList(s, pszList, what);
    if (!text.empty())
        Put(out, text + (text.back() == '\n' ? "" : "\n"));
}

/* The system schemas "tables --user" leaves out. */
bool IsSystemSchema(const std::string &owner)
{
    static const char *const kSystem[] = {"information_schema", "pg_catalog",
                                          "pg_toast",           "mysql",
                                          "performance_schema", "sys"};
    for (const char *name : kSystem)
        if (strcasecmp(owner.c_str(), name) == 0)
            return true;
    return false;
}

/* The four fields of a row of the long table list, name, qualifier, owner
   and type, the missing ones empty. */
std::vector<std::string> TableRowFields(const std::string &line)
{
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        f.push_back(line.substr(start, tab - start));
    f.push_back(line.substr(start));
    f.resize(4);
    return f;
}

/* The rows of the long table list: name, qualifier, owner, type. */
std::vector<std::vector<std::string>> TableRows(Session &s)
{
    std::string text = TakeList(s, s.x().OD_pszListeTable(s.ctx(), s.dbc(), 1, 0),
                                "table list");
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f = TableRowFields(line);
        rows.push_back(std::move(f));
    }
    return rows;
}

/* A table name as a catalog pattern that matches only itself: "%" and "_"
   escaped with the search escape of the drivers, a backslash. */
std::string LiteralPattern(const std::string &name)
{
    std::string escaped;
    for (char c : name) {
        if (c == '%' || c == '_' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

/* The ODBC 2.x type a host type number stands for: the number is the SQL
   type plus 8 (SQL_BIT, -7, is 1; SQL_VARCHAR, 12, is 20). */
const char *OdbcTypeName(int sqlType)
{
    switch (sqlType) {
    case SQL_BIT: return "SQL_BIT";
    case SQL_TINYINT: return "SQL_TINYINT";
    case SQL_BIGINT: return "SQL_BIGINT";
    case SQL_LONGVARBINARY: return "SQL_LONGVARBINARY";
    case SQL_VARBINARY: return "SQL_VARBINARY";
    case SQL_BINARY: return "SQL_BINARY";
    case SQL_LONGVARCHAR: return "SQL_LONGVARCHAR";
    case SQL_CHAR: return "SQL_CHAR";
    case SQL_NUMERIC: return "SQL_NUMERIC";
    case SQL_DECIMAL: return "SQL_DECIMAL";
    case SQL_INTEGER: return "SQL_INTEGER";
    case SQL_SMALLINT: return "SQL_SMALLINT";
    case SQL_FLOAT: return "SQL_FLOAT";
    case SQL_REAL: return "SQL_REAL";
    case SQL_DOUBLE: return "SQL_DOUBLE";
    case SQL_DATE: return "SQL_DATE";
    case SQL_TIME: return "SQL_TIME";
    case SQL_TIMESTAMP: return "SQL_TIMESTAMP";
    case SQL_VARCHAR: return "SQL_VARCHAR";
    case SQL_WCHAR: return "SQL_WCHAR";
    case SQL_WVARCHAR: return "SQL_WVARCHAR";
    case SQL_WLONGVARCHAR: return "SQL_WLONGVARCHAR";
    case SQL_TYPE_DATE: return "SQL_TYPE_DATE";
    case SQL_TYPE_TIME: return "SQL_TYPE_TIME";
    case SQL_TYPE_TIMESTAMP: return "SQL_TYPE_TIMESTAMP";
    case SQL_GUID: return "SQL_GUID";
    default: return nullptr;
    }
}

/* A detailed row with the ODBC type its host type number stands for
   appended, so that the list explains its own codes. */
std::string ExplainTypes(const std::string &list)
{
    std::string out;
    std::istringstream lines(list);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            f.push_back(line.substr(start, tab - start));
        f.push_back(line.substr(start));
        std::string odbc;
        if (f.size() >= 3) {
            char *end = nullptr;
            long n = strtol(f[2].c_str(), &end, 10);
            if (end != f[2].c_str()) {
                const char *name = OdbcTypeName((int)(n - 8));
                odbc = (name != nullptr ? std::string(name) : "SQL type") + " (" +
                       std::to_string(n - 8) + ")";
            }
        }
        out += line + "\t" + odbc + "\n";
    }
    return out;
}

/* The name OD_GetColonnes takes for a row of the long table list:
   OWNER.TABLE where the row has an owner, else the table alone (MariaDB's
   tables are those of the connection's database), the table literal. */
std::string ColumnTableName(const std::vector<std::string> &row)
{
    return (row[2].empty() ? "" : row[2] + ".") + LiteralPattern(row[0]);
}

/* OD_GetColonnes for one table; its text with "\n" line ends. */
std::string ColumnList(Session &s, const std::string &table, bool bFormatted, bool bDetailed)
{
    /* The export splits OWNER.TABLE in place: a writable copy. */
    std::vector<char> name(table.begin(), table.end());
    name.push_back('\0');
    char *list = nullptr;
    SQLRETURN rc = s.x().OD_GetColonnes(s.ctx(), s.dbc(), name.data(), bFormatted ? 1 : 0,
                                        &list, bDetailed ? 1 : 0);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        s.ReleaseList(list);
        s.Fail("listing the columns", rc);
    }
    return TakeList(s, list, "column list");
}

} // namespace

void PrintSources(Session &s, const std::string &separator, FILE *out)
{
    char *list = s.x().OD_pszListeBase(s.ctx(), separator.c_str());
    if (list == nullptr)
        throw Failure("the driver could not make the data source list");
    std::string text = list;
    s.ReleaseList(list);
    if (!text.empty())
        fprintf(out, "%s\n", text.c_str());
}

void PrintTables(Session &s, bool bLong, bool bViews, FILE *out, bool bUser)
{
    if (!bUser) {
        PrintList(s, s.x().OD_pszListeTable(s.ctx(), s.dbc(), bLong ? 1 : 0, bViews ? 1 : 0),
                  "table list", out);
        return;
    }
    /* The long form tells the owner; the system schemas are left out. */
    std::string text = TakeList(s, s.x().OD_pszListeTable(s.ctx(), s.dbc(), 1, bViews ? 1 : 0),
                                "table list");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f = TableRowFields(line);
        if (IsSystemSchema(f[2]) || IsSystemSchema(f[1]))
            continue;
        Put(out, (bLong ? line : f[0]) + "\n");
    }
}

std::vector<std::string> TableNames(Session &s)
{
    std::vector<std::string> names;
    for (const CompletionTable &t : CompletionTables(s))
        names.push_back(t.name);
    return names;
}

std::vector<CompletionTable> CompletionTables(Session &s)
{
    std::vector<CompletionTable> tables;
    for (const auto &row : TableRows(s)) {
        /* MariaDB names the database as the qualifier, PostgreSQL the
           schema as the owner. */
        if (IsSystemSchema(row[2]) || IsSystemSchema(row[1]))
            continue;
        const std::string &schema = !row[2].empty() ? row[2] : row[1];
        tables.push_back({row[0], schema, ColumnTableName(row)});
    }
    return tables;
}

std::vector<std::string> ColumnNames(Session &s, const std::string &qualified)
{
    std::vector<std::string> names;
    std::istringstream lines(ColumnList(s, qualified, false, false));
    for (std::string line; std::getline(lines, line);) {
        size_t end = line.find_last_not_of(' ');
        if (end != std::string::npos)
            names.push_back(line.substr(0, end + 1));
    }
    return names;
}

void PrintColumns(Session &s, const std::string &table, bool bFormatted, bool bDetailed,
                  FILE *out, bool bPattern)
{
    std::string header;
    if (bFormatted)
        header = bDetailed ? "name\tclass\ttype\tlength\ttype name\tradix\tprecision\tscale\t"
                             "nullable\tODBC type"
                           : "name\tclass\ttype\tlength";
    if (table.empty()) {
        /* Every table, one after the other, each row led by its table. */
        Put(out, "table\t" + (header.empty() ? std::string("name") : header) + "\n");
        for (const auto &row : TableRows(s)) {
            if (IsSystemSchema(row[2]))
                continue;
            std::string list = ColumnList(s, ColumnTableName(row), bFormatted, bDetailed);
            if (bDetailed)
                list = ExplainTypes(list);
            std::istringstream lines(list);
            for (std::string line; std::getline(lines, line);)
                Put(out, row[0] + "\t" + line + "\n");
        }
        Flush(out);
        return;
    }
    std::string name = table;
    if (!bPattern) {
        /* The name is looked up as itself; "%" and "_" would otherwise
           match any text and any character. SCHEMA.TABLE names
           PostgreSQL's schema (the owner) or MariaDB's database (the
           qualifier). A name that matches no table as written but one
           table in another letter case is that table, as the server folds
           names it was given without quotes (PostgreSQL to lower case). */
        size_t dot = table.find('.');
        std::string owner = dot == std::string::npos ? "" : table.substr(0, dot);
        std::string bare = dot == std::string::npos ? table : table.substr(dot + 1);
        std::vector<std::vector<std::string>> exact, folded;
        for (const auto &row : TableRows(s)) {
            bool bOwner = owner.empty() || row[2] == owner ||
                          (row[2].empty() && row[1] == owner);
            bool bOwnerNoCase =
                owner.empty() || strcasecmp(row[2].c_str(), owner.c_str()) == 0 ||
                (row[2].empty() && strcasecmp(row[1].c_str(), owner.c_str()) == 0);
            if (row[0] == bare && bOwner)
                exact.push_back(row);
            else if (strcasecmp(row[0].c_str(), bare.c_str()) == 0 && bOwnerNoCase)
                folded.push_back(row);
        }
        if (exact.empty() && folded.size() > 1)
            throw Failure("no table " + table + " in the data source; " +
                          std::to_string(folded.size()) +
                          " differ from it in letter case only: name one as it is written");
        const auto &found = !exact.empty() ? exact : folded;
        if (found.empty())
            throw Failure("no table " + table + " in the data source");
        name = ColumnTableName(found.front());
    }
    std::string list = ColumnList(s, name, bFormatted, bDetailed);
    if (bDetailed)
        list = ExplainTypes(list);
    if (list.empty() && bPattern)
        throw Failure("no table matches " + table);
    if (!header.empty())
        Put(out, header + "\n");
    if (!list.empty())
        Put(out, list + (list.back() == '\n' ? "" : "\n"));
    Flush(out);
}

void PrintTypes(Session &s, FILE *out)
{
    PrintList(s, s.x().OD_pszTypeBase(s.ctx(), s.dbc()), "type list", out);
    Flush(out);
}

} // namespace kzodb
