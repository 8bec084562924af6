/*
** commands.cpp: statements, result printing, long columns, catalog lists,
** locks and memo placeholders, each through the driver's exports only.
*/
#include "commands.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kzodb {

namespace {

/* The row buffer of OD_ValLineComplete, as the host provides it. */
constexpr size_t kLineMax = 32767;

/* Fields of a row split for csv and table output. ASCII's unit separator
   stands between the values; a value that holds it is reported, since the
   split would be wrong. */
const char kUnitSep[] = "\x1f";

/* Rows the table format reads ahead to size its columns, and the widest
   column it prints; later rows are cut to the widths found. */
constexpr size_t kTableLookahead = 200;
constexpr size_t kTableMaxWidth = 40;

struct Column {
    std::string name;
    short sqlType;
};

std::vector<Column> DescribeColumns(Session &s, SQLHSTMT hstmt, SQLSMALLINT nCols)
{
    std::vector<Column> cols;
    for (SQLSMALLINT i = 1; i <= nCols; ++i) {
        char name[129] = "";
        SQLSMALLINT type = 0;
        SQLRETURN rc = s.x().OD_DescribeCol(s.ctx(), hstmt, (SQLUSMALLINT)i, name, sizeof name,
                                            &type);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            name[0] = '\0';
        cols.push_back({name[0] != '\0' ? name : "col" + std::to_string(i), type});
    }
    return cols;
}

SQLSMALLINT ResultColumns(Session &s, SQLHSTMT hstmt)
{
    SQLSMALLINT n = 0;
    SQLRETURN rc = s.x().OD_NumResultCols(s.ctx(), hstmt, &n);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        s.Fail("counting the result columns", rc, hstmt);
    return n;
}

/* OD_Fetch: true for a row, false at the end; a failure throws. */
bool FetchRow(Session &s, SQLHSTMT hstmt, long nRow)
{
    short bError = 0;
    SQLRETURN rc = s.x().OD_Fetch(s.ctx(), hstmt, &bError);
    if (rc == SQL_NO_DATA)
        return false;
    if (bError || (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO))
        s.Fail("fetching row " + std::to_string(nRow), rc, hstmt);
    return true;
}

std::vector<std::string> Split(const std::string &line, const std::string &sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t pos; (pos = line.find(sep, start)) != std::string::npos; start = pos + sep.size())
        out.push_back(line.substr(start, pos - start));
    out.push_back(line.substr(start));
    return out;
}

std::string CsvField(const std::string &v)
{
    if (v.find_first_of(",\"\r\n") == std::string::npos)
        return v;
    std::string q = "\"";
    for (char c : v) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + "\"";
}

/* Width on a terminal: UTF-8 continuation bytes take no column. */
size_t DisplayWidth(const std::string &v)
{
    size_t n = 0;
    for (unsigned char c : v)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

/* Control characters of a value shown as escapes in a table cell. */
std::string Escape(const std::string &v)
{
    std::string shown;
    for (unsigned char c : v) {
        if (c == '\t')
            shown += "\\t";
        else if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c < 0x20)
            shown += '?';
        else
            shown += (char)c;
    }
    return shown;
}

/* A value as a table cell, cut to the width with a "~" at the end. */
std::string Cell(const std::string &v, size_t width)
{
    std::string shown = Escape(v);
    if (DisplayWidth(shown) > width) {
        std::string cut;
        size_t w = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            unsigned char c = shown[i];
            if ((c & 0xC0) != 0x80 && ++w > width - 1)
                break;
            cut += (char)c;
        }
        shown = cut + "~";
    }
    return shown + std::string(width - DisplayWidth(shown), ' ');
}

class Progress {
public:
    /* Shown only where a person watches standard error while standard
       output goes elsewhere. */
    Progress() : m_bOn(StderrIsTerminal() && !StdoutIsTerminal()) {}
    void Row(long n)
    {
        if (m_bOn && n % 10000 == 0) {
            fprintf(stderr, "\rkzodb: %ld rows", n);
            m_bShown = true;
        }
    }
    ~Progress()
    {
        if (m_bShown)
            fprintf(stderr, "\r\033[K");
    }

private:
    bool m_bOn;
    bool m_bShown = false;
};

class TablePrinter {
public:
    TablePrinter(const std::vector<Column> &cols, bool bHeader, FILE *out)
        : m_cols(cols), m_bHeader(bHeader), m_out(out), m_widths(cols.size())
    {
        for (size_t i = 0; i < cols.size(); ++i)
            m_widths[i] = std::min(kTableMaxWidth, std::max<size_t>(1, DisplayWidth(cols[i].name)));
    }
    void Row(std::vector<std::string> fields)
    {
        if (m_bStarted) {
            Print(fields);
            return;
        }
        for (size_t i = 0; i < fields.size(); ++i)
            m_widths[i] = std::min(kTableMaxWidth,
                                   std::max(m_widths[i], DisplayWidth(Escape(fields[i]))));
        m_ahead.push_back(std::move(fields));
        if (m_ahead.size() >= kTableLookahead)
            Start();
    }
    void Finish(long nRows)
    {
        Start();
        fprintf(m_out, "(%ld row%s)\n", nRows, nRows == 1 ? "" : "s");
    }

private:
    void Start()
    {
        if (m_bStarted)
            return;
        m_bStarted = true;
        if (m_bHeader) {
            std::vector<std::string> names;
            std::string rule;
            for (size_t i = 0; i < m_cols.size(); ++i) {
                names.push_back(m_cols[i].name);
                rule += (i ? "-+-" : "") + std::string(m_widths[i], '-');
            }
            Print(names);
            fprintf(m_out, "%s\n", rule.c_str());
        }
        for (const auto &row : m_ahead)
            Print(row);
        m_ahead.clear();
    }
    void Print(const std::vector<std::string> &fields)
    {
        std::string line;
        for (size_t i = 0; i < fields.size(); ++i)
            line += (i ? " | " : "") + Cell(fields[i], m_widths[i]);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        fprintf(m_out, "%s\n", line.c_str());
    }

    std::vector<Column> m_cols;
    bool m_bHeader;
    FILE *m_out;
    std::vector<size_t> m_widths;
    std::vector<std::vector<std::string>> m_ahead;
    bool m_bStarted = false;
};

int FindColumn(const std::vector<Column> &cols, const std::string &spec)
{
    if (!spec.empty() && std::all_of(spec.begin(), spec.end(), ::isdigit)) {
        long n = strtol(spec.c_str(), nullptr, 10);
        if (n >= 1 && n <= (long)cols.size())
            return (int)n;
    }
    for (size_t i = 0; i < cols.size(); ++i)
        if (strcasecmp(cols[i].name.c_str(), spec.c_str()) == 0)
            return (int)i + 1;
    throw Failure("the result has no column " + spec);
}

std::string FileForRow(const std::string &pattern, long nRow)
{
    size_t pos = pattern.find("%d");
    if (pos == std::string::npos)
        return pattern;
    return pattern.substr(0, pos) + std::to_string(nRow) + pattern.substr(pos + 2);
}

void PrintList(Session &s, char *pszList, const std::string &what, FILE *out)
{
    if (pszList == nullptr)
        throw Failure("the driver could not make the " + what);
    std::string text = ListToLines(pszList);
    s.ReleaseList(pszList);
    if (!text.empty())
        fprintf(out, "%s%s", text.c_str(), text.back() == '\n' ? "" : "\n");
}

} // namespace

Format ParseFormat(const std::string &name)
{
    if (name == "table")
        return Format::Table;
    if (name == "tsv")
        return Format::Tsv;
    if (name == "csv")
        return Format::Csv;
    throw Failure("unknown format " + name);
}

Format DefaultFormat()
{
    return StdoutIsTerminal() ? Format::Table : Format::Tsv;
}

std::string ReadFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure("cannot read " + path + ": " + strerror(errno));
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        throw Failure("cannot read " + path);
    return ss.str();
}

void WriteFileBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
    out.close();
    if (!out)
        throw Failure("cannot write " + path + ": " + strerror(errno));
}

Statement::~Statement()
{
    if (m_h != SQL_NULL_HSTMT)
        m_s.x().OD_LibRequete(m_s.ctx(), m_h);
}

SQLHSTMT Execute(Session &s, const std::string &sql, const std::vector<Memo> &memos)
{
    if (memos.size() > 32767)
        throw Failure("too many memo parameters");
    /* The text is rewritten in place on the memo path: a writable copy. */
    std::vector<char> text(sql.begin(), sql.end());
    text.push_back('\0');

    /* The memo parameter array: a 16-bit count and then the addresses,
       unaligned, each pointing to a length and the bytes. */
    std::vector<std::vector<unsigned char>> values;
    std::vector<unsigned char> array(2 + memos.size() * sizeof(void *));
    short nCount = (short)memos.size();
    memcpy(array.data(), &nCount, 2);
    values.reserve(memos.size());
    for (size_t i = 0; i < memos.size(); ++i) {
        const OD_MEMOVALUE *p = nullptr;
        if (memos[i]) {
            if (memos[i]->size() > 0xFFFFFFFFu)
                throw Failure("memo " + std::to_string(i + 1) + " is larger than 4 GiB");
            std::vector<unsigned char> v(4 + memos[i]->size());
            unsigned int len = (unsigned int)memos[i]->size();
            memcpy(v.data(), &len, 4);
            memcpy(v.data() + 4, memos[i]->data(), memos[i]->size());
            values.push_back(std::move(v));
            p = reinterpret_cast<const OD_MEMOVALUE *>(values.back().data());
        }
        memcpy(array.data() + 2 + i * sizeof(void *), &p, sizeof p);
    }
    const OD_MEMOPARAMS *pParams =
        memos.empty() ? nullptr : reinterpret_cast<const OD_MEMOPARAMS *>(array.data());

    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = s.x().OD_ExecDirect(s.ctx(), s.dbc(), &hstmt, text.data(), pParams);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA) {
        Statement drop(s, hstmt);
        s.Fail("executing the statement", rc, hstmt);
    }
    return hstmt;
}

long PrintResult(Session &s, SQLHSTMT hstmt, Format format, bool bHeader, FILE *out)
{
    SQLSMALLINT nCols = ResultColumns(s, hstmt);
    if (nCols <= 0)
        return 0;
    std::vector<Column> cols = DescribeColumns(s, hstmt, nCols);
    const std::string sep = format == Format::Tsv ? "\t" : kUnitSep;

    if (bHeader && format != Format::Table) {
        std::string line;
        for (size_t i = 0; i < cols.size(); ++i)
            line += (i ? (format == Format::Csv ? "," : "\t") : "")
                    + (format == Format::Csv ? CsvField(cols[i].name) : cols[i].name);
        fprintf(out, "%s%s", line.c_str(), format == Format::Csv ? "\r\n" : "\n");
    }

    TablePrinter table(cols, bHeader, out);
    Progress progress;
    std::vector<char> line(kLineMax + 1);
    long nRows = 0;
    while (FetchRow(s, hstmt, nRows + 1)) {
        ++nRows;
        short bError = 0;
        SQLRETURN rc = s.x().OD_ValLineComplete(s.ctx(), hstmt, sep.c_str(), line.data(), &bError,
                                                nCols);
        if (bError)
            s.Fail("reading row " + std::to_string(nRows), rc, hstmt);
        if (format == Format::Tsv) {
            fputs(line.data(), out);
            fputc('\n', out);
        } else {
            std::vector<std::string> fields = Split(line.data(), sep);
            if (fields.size() != cols.size())
                throw Failure("row " + std::to_string(nRows)
                              + " holds the character 0x1F in a value, which this format "
                                "cannot tell from a field boundary; use --format tsv");
            if (format == Format::Csv) {
                std::string text;
                for (size_t i = 0; i < fields.size(); ++i)
                    text += (i ? "," : "") + CsvField(fields[i]);
                fprintf(out, "%s\r\n", text.c_str());
            } else {
                table.Row(std::move(fields));
            }
        }
        progress.Row(nRows);
    }
    if (format == Format::Table)
        table.Finish(nRows);
    fflush(out);
    return nRows;
}

long WriteLongColumns(Session &s, SQLHSTMT hstmt, const std::vector<LongTarget> &targets,
                      FILE *out)
{
    SQLSMALLINT nCols = ResultColumns(s, hstmt);
    if (nCols <= 0)
        throw Failure("the statement has no result columns to write");
    std::vector<Column> cols = DescribeColumns(s, hstmt, nCols);
    /* Values of a row are read in ascending column order. */
    std::vector<std::pair<int, std::string>> wanted;
    for (const LongTarget &t : targets)
        wanted.emplace_back(FindColumn(cols, t.column), t.file);
    std::stable_sort(wanted.begin(), wanted.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t i = 1; i < wanted.size(); ++i)
        if (wanted[i].first == wanted[i - 1].first)
            throw Failure("column " + cols[wanted[i].first - 1].name + " is named twice");
    bool bPerRow = std::all_of(wanted.begin(), wanted.end(), [](const auto &w) {
        return w.second.find("%d") != std::string::npos;
    });

    long nRows = 0;
    while (FetchRow(s, hstmt, nRows + 1)) {
        ++nRows;
        if (nRows > 1 && !bPerRow) {
            fprintf(stderr, "kzodb: the result has more rows; only the first one was written "
                            "(a FILE with %%d gets one file per row)\n");
            break;
        }
        for (const auto &w : wanted) {
            OD_HMEMO hMemo = nullptr;
            SQLRETURN rc = s.x().OD_GetLongData(s.ctx(), hstmt, (SQLUSMALLINT)w.first, &hMemo);
            std::string data;
            bool bValue = s.TakeMemo(hMemo, &data);
            if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
                throw Failure("reading column " + cols[w.first - 1].name + " of row "
                              + std::to_string(nRows) + " through OD_GetLongData failed: code "
                              + std::to_string(rc));
            const std::string &name = cols[w.first - 1].name;
            if (!bValue) {
                fprintf(out, "%s\t-\tNULL\n", name.c_str());
                continue;
            }
            std::string file = FileForRow(w.second, nRows);
            WriteFileBytes(file, data);
            fprintf(out, "%s\t%s\t%zu bytes\n", name.c_str(), file.c_str(), data.size());
        }
    }
    fflush(out);
    return nRows;
}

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

void PrintTables(Session &s, bool bLong, bool bViews, FILE *out)
{
    PrintList(s, s.x().OD_pszListeTable(s.ctx(), s.dbc(), bLong ? 1 : 0, bViews ? 1 : 0),
              "table list", out);
}

void PrintColumns(Session &s, const std::string &table, bool bFormatted, bool bDetailed,
                  FILE *out)
{
    /* The export splits OWNER.TABLE in place: a writable copy. */
    std::vector<char> name(table.begin(), table.end());
    name.push_back('\0');
    char *list = nullptr;
    SQLRETURN rc = s.x().OD_GetColonnes(s.ctx(), s.dbc(), name.data(), bFormatted ? 1 : 0, &list,
                                        bDetailed ? 1 : 0);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        s.ReleaseList(list);
        s.Fail("listing the columns", rc);
    }
    PrintList(s, list, "column list", out);
}

void PrintTypes(Session &s, FILE *out)
{
    PrintList(s, s.x().OD_pszTypeBase(s.ctx(), s.dbc()), "type list", out);
}

void Transaction(Session &s, short nType)
{
    SQLRETURN rc = s.x().OD_Transaction(s.ctx(), s.dbc(), nType);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        s.Fail(nType == OD_TRANS_BEGIN    ? "beginning a transaction"
               : nType == OD_TRANS_COMMIT ? "committing"
                                          : "rolling back",
               rc);
}

void TryLock(Session &s, const std::string &text, bool bTable, Format format, FILE *out)
{
    Transaction(s, OD_TRANS_BEGIN);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = s.x().OD_ExecDirectLock(s.ctx(), s.dbc(), &hstmt, text.c_str(), bTable ? 1 : 0);
    {
        Statement stmt(s, hstmt);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            try {
                s.Fail(bTable ? "locking table " + text : "locking the rows", rc, hstmt);
            } catch (...) {
                s.x().OD_Transaction(s.ctx(), s.dbc(), OD_TRANS_ROLLBACK);
                throw;
            }
        }
        if (!bTable)
            PrintResult(s, hstmt, format, true, out);
    }
    Transaction(s, OD_TRANS_ROLLBACK);
    fprintf(stderr, "kzodb: the lock was granted, and released again by a rollback\n");
}

const char *KindName(int kind)
{
    switch (kind) {
    case KZMS_BINARY_FILE: return "KZMS_BINARY_FILE";
    case KZMS_BINARY_FIELD: return "KZMS_BINARY_FIELD";
    case KZMS_TEXT_FILE: return "KZMS_TEXT_FILE";
    case KZMS_TEXT_FIELD: return "KZMS_TEXT_FIELD";
    default: return "unknown";
    }
}

std::vector<Placeholder> ListPlaceholders(Session &s, const std::string &sql)
{
    const Exports &x = s.x();
    KZMS *list = x.OD_KZMS_Alloc();
    if (list == nullptr)
        throw Failure("no memory for a placeholder list");
    std::vector<Placeholder> out;
    int n = x.OD_KZMS_Scan(list, sql.c_str());
    for (int i = 0; i < n; ++i) {
        char name[256] = "";
        int kind = -1;
        x.OD_KZMS_GetMemoInfo(list, i, name, sizeof name, &kind);
        out.push_back({i, kind, -1, 0, name});
    }
    x.OD_KZMS_Free(list);

    /* The list keeps positions to itself; replacing one placeholder of a
       fresh copy by one character shows where it stood and how long it
       was. */
    for (Placeholder &p : out) {
        KZMS *one = x.OD_KZMS_Alloc();
        if (one == nullptr)
            throw Failure("no memory for a placeholder list");
        std::vector<char> copy(sql.begin(), sql.end());
        copy.push_back('\0');
        x.OD_KZMS_Scan(one, copy.data());
        if (x.OD_KZMS_ReplaceMemo(one, copy.data(), p.index, "?", (int)copy.size())) {
            size_t at = 0;
            while (at < sql.size() && copy[at] == sql[at])
                ++at;
            p.position = (int)at;
            p.length = (int)(sql.size() - strlen(copy.data()) + 1);
        }
        x.OD_KZMS_Free(one);
    }
    return out;
}

void PrintPlaceholders(Session &s, const std::string &sql, FILE *out)
{
    fprintf(out, "index\tkind\tposition\tlength\tname\n");
    for (const Placeholder &p : ListPlaceholders(s, sql))
        fprintf(out, "%d\t%s\t%d\t%d\t%s\n", p.index, KindName(p.kind), p.position, p.length,
                p.name.c_str());
}

} // namespace kzodb
