/*
** commands.cpp: statements, result printing, long columns, catalog lists,
** locks and memo placeholders, each through the driver's exports only.
*/
#include "commands.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace kzodb {

SQLHSTMT *RunningSlot();
void SetRunning(SQLHSTMT hstmt);
void SetExecuting(bool bExecuting);

namespace {

/* The row buffer of OD_ValLineComplete, as the host provides it, and the
   read window of one value in it (its terminator included). */
constexpr size_t kLineMax = 32767;
constexpr size_t kValueWindow = 16384;

/* The piece OD_GetData reads a value in. */
constexpr SQLSMALLINT kPiece = 16384;

/* ASCII's unit separator stands between the values of the row text; a
   value that holds it is reported, since the split would be wrong. */
const char kUnitSep[] = "\x1f";

/* Rows the table format reads ahead to size its columns. */
constexpr size_t kTableLookahead = 200;

struct Column {
    std::string name;
    short sqlType;
    long displaySize;
};

bool IsCharType(short t)
{
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_WCHAR ||
           t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

bool IsBinaryType(short t)
{
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

bool IsNumberType(short t)
{
    switch (t) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_BIGINT:
    case SQL_TINYINT: return true;
    default: return false;
    }
}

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
        int size = 0;
        rc = s.x().OD_ColAttributes(s.ctx(), hstmt, (SQLUSMALLINT)i, &size);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            size = 0;
        cols.push_back({name[0] != '\0' ? name : "col" + std::to_string(i), type, size});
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
    CheckInterrupt();
    if (rc == SQL_NO_DATA)
        return false;
    if (bError || (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO))
        s.Fail("fetching row " + std::to_string(nRow), rc, hstmt);
    return true;
}

void TrimBlanks(std::string &v)
{
    size_t n = v.size();
    while (n > 0 && v[n - 1] == ' ')
        --n;
    v.resize(n);
}

/* The values of one row, each read whole.

   The row text of OD_ValLineComplete is the fast path: it reads the first
   columns in one call, as long as each of them fits its window by the
   driver's display size and the line fits its buffer. The columns after
   those are read one by one: OD_GetData in pieces until the value is
   complete, or, where a NULL must be told from an empty text, text and
   binary columns through OD_GetLongData (a null block is a NULL value).
   Values are trimmed of trailing blanks on every path, as the row text
   trims them. A value in the row text that fills its window all the same
   (a driver whose display size is too small) is read on when it is the
   last one of the row text; anywhere else its rest is gone, and the row is
   a failure that says so.

   The pieces are read straight after the row text, in the same buffer,
   each after a unit separator as the row text has them: the whole row is
   one text, which tsv writes in one pass. */
class RowReader {
public:
    /* bSizesBound: the data source keeps text and binary values within
       their declared size (SQLite does not: a VARCHAR(20) holds any
       length). Where it does not, the row text ends with the first text or
       binary column, the one value it may cut and read on. */
    RowReader(Session &s, SQLHSTMT hstmt, const std::vector<Column> &cols, bool bNullAware,
              bool bSizesBound)
        : m_s(s), m_h(hstmt), m_cols(cols), m_values(cols.size()), m_views(cols.size()),
          m_start(cols.size()), m_len(cols.size()), m_nulls(cols.size()),
          m_byBlock(cols.size()), m_emptyIsNull(cols.size()), m_row(2 * kLineMax)
    {
        size_t used = 0;
        for (const Column &c : cols) {
            bool bText = IsCharType(c.sqlType) || IsBinaryType(c.sqlType);
            bool bLong = c.displaySize <= 0 || (size_t)c.displaySize >= kValueWindow - 1 ||
                         c.sqlType == SQL_LONGVARCHAR || c.sqlType == SQL_LONGVARBINARY ||
                         c.sqlType == SQL_WLONGVARCHAR;
            /* A UTF-8 character takes up to 4 bytes of the display size's one. */
            size_t need =
                (size_t)std::max(0L, c.displaySize) * (IsCharType(c.sqlType) ? 4 : 1) + 1;
            if (bLong || (bNullAware && bText) || used + need >= kLineMax - 1)
                break;
            used += need;
            ++m_nLine;
            if (bText && !bSizesBound)
                break;
        }
        for (size_t i = 0; i < cols.size(); ++i) {
            const Column &c = cols[i];
            bool bText = IsCharType(c.sqlType) || IsBinaryType(c.sqlType);
            m_byBlock[i] = bNullAware && bText;
            m_emptyIsNull[i] = !bText;
            m_bAnyBlock = m_bAnyBlock || m_byBlock[i];
        }
    }

    void Read(long nRow)
    {
        m_nRow = nRow;
        m_bSplit = false;
        m_bViews = false;
        size_t pos = 0;
        if (m_nLine > 0) {
            ReadLine();
            pos = m_cbLine;
            /* A line this short has no value that could have filled its
               window; a longer one is checked now, since its last value
               may need reading on before the next column is read. */
            if (m_cbLine + 2 >= kValueWindow)
                Split();
            pos = m_cbRow;
        }
        const size_t n = m_cols.size();
        const unsigned char *byBlock = m_byBlock.data();
        for (size_t i = m_nLine; i < n; ++i) {
            if (i > 0)
                m_row[pos++] = '\x1f';
            m_start[i] = pos;
            if (byBlock[i]) {
                ReadBlock(i);
                m_len[i] = 0;
            } else {
                pos = ReadPieces(i, pos);
                m_len[i] = pos - m_start[i];
            }
        }
        m_row[pos] = '\0';
        m_cbRow = pos;
    }

    /* The whole row as one text, the values apart by unit separators,
       when no value came through a block; null otherwise. */
    const char *RowText(size_t *pLen) const
    {
        if (m_bAnyBlock)
            return nullptr;
        *pLen = m_cbRow;
        return m_row.data();
    }
    size_t Separators() const { return m_cols.empty() ? 0 : m_cols.size() - 1; }

    /* The values of the row read last, valid until the next Read. */
    const std::vector<std::string_view> &values()
    {
        if (!m_bSplit && m_nLine > 0)
            Split();
        if (!m_bViews) {
            m_bViews = true;
            for (size_t i = 0; i < m_cols.size(); ++i) {
                if (m_byBlock[i])
                    m_views[i] = m_values[i];
                else
                    m_views[i] = std::string_view(m_row.data() + m_start[i], m_len[i]);
                if (!m_byBlock[i])
                    m_nulls[i] = m_len[i] == 0 && m_emptyIsNull[i];
            }
        }
        return m_views;
    }
    /* NULL as far as it can be told: a block path's null handle, or an
       empty text of a column that is neither text nor binary. Valid once
       values() was asked. */
    bool IsNull(size_t i) const { return m_nulls[i]; }

private:
    void ReadLine()
    {
        short bError = 0;
        m_row[0] = '\0';
        SQLRETURN rc = m_s.x().OD_ValLineComplete(m_s.ctx(), m_h, kUnitSep, m_row.data(),
                                                  &bError, (short)m_nLine);
        if (bError)
            m_s.Fail("reading row " + std::to_string(m_nRow), rc, m_h);
        m_cbLine = strlen(m_row.data());
        m_cbRow = m_cbLine;
    }

    /* The values of the row text, the last one read on when the text cut
       it; a value cut anywhere else is a failure. */
    void Split()
    {
        m_bSplit = true;
        const char *p = m_row.data();
        size_t len = m_cbLine;
        size_t pos = 0;
        for (size_t i = 0; i < m_nLine; ++i) {
            bool bLast = i + 1 == m_nLine;
            const char *sep = static_cast<const char *>(memchr(p + pos, 0x1f, len - pos));
            if (bLast && sep != nullptr && m_nLine > 1)
                throw Failure("row " + std::to_string(m_nRow) +
                              " holds the character 0x1F in a value, which kzodb cannot tell "
                              "from a field boundary of the row text");
            if (bLast)
                sep = nullptr;
            size_t end = sep != nullptr ? (size_t)(sep - p) : len;
            if (!bLast && sep == nullptr)
                Cut(i, "the row text reached its limit of 32767 bytes");
            size_t window = std::min(kValueWindow, kLineMax - pos);
            m_start[i] = pos;
            m_len[i] = end - pos;
            if (end - pos + 1 >= window) {
                if (!bLast)
                    Cut(i, "it filled its window of " + std::to_string(window) + " bytes");
                /* The rest follows in place: the value ends the row text. */
                m_cbRow = ReadPieces(i, end);
                m_len[i] = m_cbRow - pos;
                p = m_row.data();
            }
            pos = end + 1;
        }
    }

    [[noreturn]] void Cut(size_t i, const std::string &why)
    {
        throw Failure("row " + std::to_string(m_nRow) + ": the value of column " +
                      m_cols[i].name + " was cut in the row text (" + why +
                      ") and cannot be read whole; the driver gave its display size as " +
                      std::to_string(m_cols[i].displaySize));
    }

    /* OD_GetData into the row buffer at pos until the value is complete (a
       piece that fills its window with SQL_SUCCESS_WITH_INFO has more
       behind it); returns the end of the value, trailing blanks trimmed. */
    size_t ReadPieces(size_t i, size_t pos)
    {
        size_t start = pos;
        for (;;) {
            if (m_row.size() < pos + kPiece + 2)
                m_row.resize(std::max(m_row.size() * 2, pos + kPiece + 2));
            char *piece = m_row.data() + pos;
            piece[0] = '\0';
            SQLRETURN rc = m_s.x().OD_GetData(m_s.ctx(), m_h, (SQLUSMALLINT)(i + 1), piece,
                                              kPiece);
            if (rc == SQL_NO_DATA)
                break;
            if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
                throw Failure("reading column " + m_cols[i].name + " of row " +
                              std::to_string(m_nRow) + " through OD_GetData failed: code " +
                              std::to_string(rc));
            size_t got = strnlen(piece, kPiece - 1);
            pos += got;
            if (rc == SQL_SUCCESS || got + 1 < (size_t)kPiece)
                break;
        }
        while (pos > start && m_row[pos - 1] == ' ')
            --pos;
        return pos;
    }

    void ReadBlock(size_t i)
    {
        OD_HMEMO hMemo = nullptr;
        SQLRETURN rc = m_s.x().OD_GetLongData(m_s.ctx(), m_h, (SQLUSMALLINT)(i + 1), &hMemo);
        std::string &v = m_values[i];
        bool bValue = m_s.TakeMemo(hMemo, &v);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            throw Failure("reading column " + m_cols[i].name + " of row " +
                          std::to_string(m_nRow) + " through OD_GetLongData failed: code " +
                          std::to_string(rc));
        m_nulls[i] = !bValue;
        if (IsBinaryType(m_cols[i].sqlType)) {
            static const char kHex[] = "0123456789ABCDEF";
            std::string hex;
            hex.reserve(v.size() * 2);
            for (unsigned char c : v) {
                hex += kHex[c >> 4];
                hex += kHex[c & 15];
            }
            v.swap(hex);
        } else {
            TrimBlanks(v);
        }
    }

    Session &m_s;
    SQLHSTMT m_h;
    const std::vector<Column> &m_cols;
    std::vector<std::string> m_values; /* the block path's values */
    std::vector<std::string_view> m_views;
    std::vector<size_t> m_start, m_len; /* the other values, in m_row */
    std::vector<unsigned char> m_nulls;
    std::vector<unsigned char> m_byBlock;
    std::vector<unsigned char> m_emptyIsNull; /* neither text nor binary */
    bool m_bAnyBlock = false;
    std::vector<char> m_row; /* the row text, then the pieces */
    size_t m_nLine = 0;
    size_t m_cbLine = 0;
    size_t m_cbRow = 0;
    long m_nRow = 0;
    bool m_bSplit = false;
    bool m_bViews = false;
};

/* A whole row text as a tsv line, written into buf (room for twice the
   text and a line end): the separators become tabs, and the bytes that
   need it are escaped. Returns the end of what was written; *pnSeps
   counts the separators. */
char *TsvLine(const char *p, size_t len, char *buf, size_t *pnSeps)
{
    static const char kSpecial[] = "\x1f\\\t\n\r";
    size_t nSeps = 0;
    char *o = buf;
    const char *end = p + len;
    while (p < end) {
        size_t n = strcspn(p, kSpecial);
        memcpy(o, p, n);
        o += n;
        p += n;
        if (p >= end)
            break;
        char c = *p++;
        if (c == '\x1f') {
            *o++ = '\t';
            ++nSeps;
        } else {
            *o++ = '\\';
            *o++ = c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
        }
    }
    *o++ = '\n';
    *pnSeps = nSeps;
    return o;
}

/* tsv as PostgreSQL's COPY text writes it: backslash, tab, newline and
   carriage return escaped, so that a row has as many fields as columns. */
void AppendTsv(std::string &line, std::string_view v)
{
    size_t from = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if ((unsigned char)c > '\\' || (c != '\\' && c != '\t' && c != '\n' && c != '\r'))
            continue;
        line.append(v.data() + from, i - from);
        line += '\\';
        line += c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
        from = i + 1;
    }
    line.append(v.data() + from, v.size() - from);
}

void AppendCsv(std::string &line, std::string_view v)
{
    if (v.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += v;
        return;
    }
    line += '"';
    for (char c : v) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

/* Columns a code point takes on a terminal: 0 for combining marks, 2 for
   the wide East Asian ranges, else 1. */
int CodePointWidth(unsigned cp)
{
    if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x1AB0 && cp <= 0x1AFF) ||
        (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F) || cp == 0x200B ||
        cp == 0x200D)
        return 0;
    if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
        (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
        (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
        (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
        (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
        (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
        (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD))
        return 2;
    return 1;
}

/* Display width of UTF-8 text; a byte that starts no valid sequence counts
   as one column. */
size_t DisplayWidth(const std::string &v)
{
    size_t w = 0;
    for (size_t i = 0; i < v.size();) {
        unsigned char c = v[i];
        unsigned cp = c;
        size_t len = c < 0x80         ? 1
                     : (c >> 5) == 6  ? 2
                     : (c >> 4) == 14 ? 3
                     : (c >> 3) == 30 ? 4
                                      : 1;
        if (len > 1 && i + len <= v.size()) {
            cp = c & (0x7F >> len);
            for (size_t k = 1; k < len; ++k) {
                unsigned char cc = v[i + k];
                if ((cc & 0xC0) != 0x80) {
                    len = 1;
                    cp = c;
                    break;
                }
                cp = (cp << 6) | (cc & 0x3F);
            }
        } else {
            len = 1;
        }
        w += len == 1 ? 1 : CodePointWidth(cp);
        i += len;
    }
    return w;
}

/* Control characters of a value shown as escapes in a table cell. */
std::string Escape(std::string_view v)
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

/* The table: widths measured on the first rows; a later value wider than
   its column widens it, and the header is shown again above the row, so
   that nothing is ever cut. Numbers are aligned right. */
class TablePrinter {
public:
    TablePrinter(const std::vector<Column> &cols, bool bHeader, FILE *out)
        : m_cols(cols), m_bHeader(bHeader), m_out(out), m_widths(cols.size())
    {
        for (size_t i = 0; i < cols.size(); ++i)
            m_widths[i] = std::max<size_t>(1, DisplayWidth(cols[i].name));
    }
    void Row(std::vector<std::string> cells)
    {
        if (m_bStarted) {
            bool bWider = false;
            for (size_t i = 0; i < cells.size(); ++i) {
                size_t w = DisplayWidth(cells[i]);
                if (w > m_widths[i]) {
                    m_widths[i] = w;
                    bWider = true;
                }
            }
            if (bWider)
                Header(true);
            Print(cells, true);
            return;
        }
        for (size_t i = 0; i < cells.size(); ++i)
            m_widths[i] = std::max(m_widths[i], DisplayWidth(cells[i]));
        m_ahead.push_back(std::move(cells));
        if (m_ahead.size() >= kTableLookahead)
            Start();
    }
    void Finish(long nRows)
    {
        Start();
        Put(m_out, "(" + std::to_string(nRows) + (nRows == 1 ? " row)\n" : " rows)\n"));
    }

private:
    void Start()
    {
        if (m_bStarted)
            return;
        m_bStarted = true;
        Header(false);
        for (const auto &row : m_ahead)
            Print(row, true);
        m_ahead.clear();
    }
    void Header(bool bAgain)
    {
        if (!m_bHeader)
            return;
        std::vector<std::string> names;
        std::string rule;
        for (size_t i = 0; i < m_cols.size(); ++i) {
            names.push_back(Escape(m_cols[i].name));
            rule += (i ? "-+-" : "") + std::string(m_widths[i], '-');
        }
        if (bAgain)
            Put(m_out, rule + "\n");
        Print(names, false);
        Put(m_out, rule + "\n");
    }
    void Print(const std::vector<std::string> &cells, bool bAlign)
    {
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i)
                line += " | ";
            std::string pad(m_widths[i] - std::min(m_widths[i], DisplayWidth(cells[i])), ' ');
            if (bAlign && IsNumberType(m_cols[i].sqlType))
                line += pad + cells[i];
            else
                line += cells[i] + pad;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        line += '\n';
        Put(m_out, line);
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
    if (m_h == SQL_NULL_HSTMT)
        return;
    SetRunning(SQL_NULL_HSTMT);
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

    if (IsEmptySql(sql))
        throw Failure("the SQL text is empty; nothing was run");
    /* The library hands the new statement back before it runs it: Ctrl-C
       can cancel it meanwhile. */
    CheckInterrupt();
    SetRunning(SQL_NULL_HSTMT);
    SetExecuting(true);
    SQLRETURN rc = s.x().OD_ExecDirect(s.ctx(), s.dbc(), RunningSlot(), text.data(), pParams);
    SetExecuting(false);
    SQLHSTMT hstmt = *RunningSlot();
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA) {
        Statement drop(s, hstmt);
        CheckInterrupt();
        s.Fail("executing the statement", rc, hstmt);
    }
    /* A statement cancelled as it ended may still have answered. */
    if (Interrupts::Pending()) {
        Statement drop(s, hstmt);
        CheckInterrupt();
    }
    return hstmt;
}

std::string NullMarker(const ResultOptions &opts)
{
    if (opts.null)
        return *opts.null;
    return opts.format == Format::Table ? "NULL" : "";
}

long PrintResult(Session &s, SQLHSTMT hstmt, Format format, bool bHeader, FILE *out)
{
    ResultOptions opts;
    opts.format = format;
    opts.bHeader = bHeader;
    return PrintResult(s, hstmt, opts, out);
}

long PrintResult(Session &s, SQLHSTMT hstmt, const ResultOptions &opts, FILE *out)
{
    SQLSMALLINT nCols = ResultColumns(s, hstmt);
    if (nCols <= 0)
        return 0;
    std::vector<Column> cols = DescribeColumns(s, hstmt, nCols);
    const Format format = opts.format;
    const std::string null = NullMarker(opts);

    std::string line;
    if (opts.bHeader && format != Format::Table) {
        for (size_t i = 0; i < cols.size(); ++i) {
            if (i)
                line += format == Format::Csv ? "," : "\t";
            if (format == Format::Csv)
                AppendCsv(line, cols[i].name);
            else
                AppendTsv(line, cols[i].name);
        }
        line += format == Format::Csv ? "\r\n" : "\n";
        Put(out, line);
    }

    TablePrinter table(cols, opts.bHeader, out);
    RowReader reader(s, hstmt, cols, !null.empty(), !s.SizesUnbound());
    std::vector<char> tsv(2 * kLineMax + 2);
    Progress progress;
    long nRows = 0;
    while (FetchRow(s, hstmt, nRows + 1)) {
        ++nRows;
        reader.Read(nRows);
        if (size_t cb; format == Format::Tsv && reader.RowText(&cb) != nullptr) {
            if (tsv.size() < 2 * cb + 2)
                tsv.resize(2 * cb + 2);
            size_t nSeps = 0;
            char *end = TsvLine(reader.RowText(&cb), cb, tsv.data(), &nSeps);
            if (nSeps == reader.Separators()) {
                Put(out, tsv.data(), (size_t)(end - tsv.data()));
                progress.Row(nRows);
                continue;
            }
            /* A value holds the unit separator: value by value. */
        }
        const std::vector<std::string_view> &values = reader.values();
        if (format == Format::Table) {
            std::vector<std::string> cells(values.size());
            for (size_t i = 0; i < values.size(); ++i)
                cells[i] = reader.IsNull(i) ? null : Escape(values[i]);
            table.Row(std::move(cells));
        } else {
            line.clear();
            for (size_t i = 0; i < values.size(); ++i) {
                if (i)
                    line += format == Format::Csv ? ',' : '\t';
                if (reader.IsNull(i))
                    line += null;
                else if (format == Format::Csv)
                    AppendCsv(line, values[i]);
                else
                    AppendTsv(line, values[i]);
            }
            line += format == Format::Csv ? "\r\n" : "\n";
            Put(out, line);
        }
        progress.Row(nRows);
    }
    if (format == Format::Table)
        table.Finish(nRows);
    Flush(out);
    return nRows;
}

/* The bytes go to a temporary name beside the file, which takes the file's
   name only once they are all written and closed: a failure leaves no
   partial file. */
void WriteWholeFile(const std::string &path, const std::string &bytes)
{
    std::string temp = path + ".kzodb-" + std::to_string(getpid()) + ".tmp";
    FILE *f = fopen(temp.c_str(), "wb");
    if (f == nullptr)
        throw Failure("cannot write " + path + ": " + strerror(errno));
    bool bOk = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int err = bOk ? 0 : errno;
    if (fclose(f) != 0 && bOk) {
        bOk = false;
        err = errno;
    }
    if (bOk && rename(temp.c_str(), path.c_str()) != 0) {
        bOk = false;
        err = errno;
    }
    if (!bOk) {
        remove(temp.c_str());
        throw Failure("cannot write " + path + ": " + strerror(err));
    }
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
                throw Failure("reading column " + cols[w.first - 1].name + " of row " +
                              std::to_string(nRows) + " through OD_GetLongData failed: code " +
                              std::to_string(rc));
            const std::string &name = cols[w.first - 1].name;
            std::string file = FileForRow(w.second, nRows);
            if (!bValue) {
                /* No file stands for the NULL value, not even an old one. */
                if (remove(file.c_str()) != 0 && errno != ENOENT)
                    throw Failure("cannot remove " + file + ": " + strerror(errno));
                Put(out, name + "\t-\tNULL\n");
                continue;
            }
            WriteWholeFile(file, data);
            Put(out, name + "\t" + file + "\t" + std::to_string(data.size()) + " bytes\n");
        }
    }
    if (nRows == 0)
        throw Failure("no row: the result has no row to write columns of");
    Flush(out);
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
    for (const auto &row : TableRows(s))
        if (!IsSystemSchema(row[2]))
            names.push_back(row[0]);
    return names;
}

void PrintColumns(Session &s, const std::string &table, bool bFormatted, bool bDetailed,
                  FILE *out, bool bPattern)
{
    std::string header;
    if (bFormatted)
        header = bDetailed
                     ? "name\tclass\ttype\tlength\ttype name\tradix\tprecision\tscale\tnullable"
                     : "name\tclass\ttype\tlength";
    if (table.empty()) {
        /* Every table, one after the other, each row led by its table. */
        Put(out, "table\t" + (header.empty() ? std::string("name") : header) + "\n");
        for (const auto &row : TableRows(s)) {
            if (IsSystemSchema(row[2]))
                continue;
            std::string qualified = (row[2].empty() ? "" : row[2] + ".") +
                                    LiteralPattern(row[0]);
            std::string list = ColumnList(s, qualified, bFormatted, bDetailed);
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
           match any text and any character. */
        size_t dot = table.find('.');
        std::string owner = dot == std::string::npos ? "" : table.substr(0, dot);
        std::string bare = dot == std::string::npos ? table : table.substr(dot + 1);
        bool bFound = false;
        for (const auto &row : TableRows(s))
            if (row[0] == bare && (owner.empty() || row[2] == owner))
                bFound = true;
        if (!bFound)
            throw Failure("no table " + table + " in the data source");
        name = (owner.empty() ? "" : owner + ".") + LiteralPattern(bare);
    }
    std::string list = ColumnList(s, name, bFormatted, bDetailed);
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
    /* The driver builds lock statements for two dialects only, found from
       the DBMS name as it finds them; elsewhere it would run an empty
       text, whose error says nothing of the reason. */
    std::string dbms = s.DbmsName();
    std::string upper = dbms;
    for (char &c : upper)
        c = (char)toupper((unsigned char)c);
    if (upper.find("ORACLE") == std::string::npos &&
        upper.find("SQL SERVER") == std::string::npos)
        throw Failure("lock statements exist only in the Oracle and SQL Server dialects; " +
                      (dbms.empty() ? std::string("this data source") : dbms) +
                      " has none, so nothing was locked");
    Transaction(s, OD_TRANS_BEGIN);
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    SQLRETURN rc = s.x().OD_ExecDirectLock(s.ctx(), s.dbc(), &hstmt, text.c_str(),
                                           bTable ? 1 : 0);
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
    Flush(out);
}

/* A placeholder is written in braces: a text without one has none. */
size_t CountPlaceholders(Session &s, const std::string &sql)
{
    return sql.find('{') == std::string::npos ? 0 : ListPlaceholders(s, sql).size();
}

void CheckMemoCount(Session &s, const std::vector<std::string> &statements, size_t nMemos)
{
    size_t nPlaceholders = 0;
    for (const std::string &sql : statements)
        nPlaceholders += CountPlaceholders(s, sql);
    if (nPlaceholders != nMemos)
        throw Failure(std::to_string(nMemos) + " memo" + (nMemos == 1 ? " was" : "s were") +
                      " given for " + std::to_string(nPlaceholders) + " memo placeholder" +
                      (nPlaceholders == 1 ? "" : "s") + "; nothing was run");
}

/* ---- Writes ---------------------------------------------------------- */

void Put(FILE *out, const char *p, size_t n)
{
    /* Only the main thread writes (the watcher of Ctrl-C never does). */
    if (n != 0 && fwrite_unlocked(p, 1, n, out) != n)
        throw Failure(std::string("cannot write the output: ") + strerror(errno));
}

void Put(FILE *out, const std::string &text)
{
    Put(out, text.data(), text.size());
}

void Flush(FILE *out)
{
    if (fflush(out) != 0)
        throw Failure(std::string("cannot write the output: ") + strerror(errno));
}

/* ---- Statements of a script ------------------------------------------ */

std::string SplitStatements(const std::string &text, std::vector<std::string> *pDone)
{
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
            if (!IsEmptySql(sql))
                pDone->push_back(StripStatement(sql));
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
    size_t b = 0;
    for (;;) {
        b = sql.find_first_not_of(" \t\r\n", b);
        if (b == std::string::npos)
            return "";
        if (sql.compare(b, 2, "--") == 0) {
            b = sql.find('\n', b);
            if (b == std::string::npos)
                return "";
        } else if (sql.compare(b, 2, "/*") == 0) {
            size_t end = sql.find("*/", b + 2);
            if (end == std::string::npos)
                break;
            b = end + 2;
        } else {
            break;
        }
    }
    size_t e = sql.find_last_not_of(" \t\r\n");
    return sql.substr(b, e - b + 1);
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

int RunStatements(Session &s, const std::vector<std::string> &statements,
                  const std::vector<Memo> &memos, const ResultOptions &opts, bool bContinue,
                  bool bRowCounts, FILE *out)
{
    int rc = 0;
    size_t nextMemo = 0;
    for (size_t i = 0; i < statements.size(); ++i) {
        const std::string &sql = statements[i];
        size_t nTake = memos.empty() ? 0 : CountPlaceholders(s, sql);
        std::vector<Memo> mine;
        for (size_t k = 0; k < nTake && nextMemo < memos.size(); ++k)
            mine.push_back(memos[nextMemo++]);
        try {
            Statement stmt(s, Execute(s, sql, mine));
            SQLSMALLINT n = 0;
            s.x().OD_NumResultCols(s.ctx(), stmt.get(), &n);
            if (n > 0) {
                PrintResult(s, stmt.get(), opts, out);
            } else if (bRowCounts) {
                long nChanged = s.RowCount(stmt.get());
                if (nChanged >= 0)
                    Put(out, std::to_string(nChanged) + (nChanged == 1 ? " row" : " rows") +
                                 " affected\n");
                else
                    Put(out, "done\n");
            }
            Flush(out);
        } catch (const Cancelled &) {
            throw;
        } catch (const Failure &f) {
            fflush(out);
            std::string what = f.what();
            if (what.rfind("cannot write the output", 0) == 0)
                throw;
            if (statements.size() > 1)
                fprintf(stderr, "kzodb: statement %zu: %s\n", i + 1, Redact(what).c_str());
            else
                fprintf(stderr, "kzodb: %s\n", Redact(what).c_str());
            rc = 1;
            if (!bContinue)
                break;
        }
    }
    return rc;
}

/* ---- Ctrl-C ---------------------------------------------------------- */

/* Ctrl-C while a statement executes cancels it from the signal handler
   itself, the way psql cancels from its own: SQLCancel is the one ODBC
   call made to come from elsewhere while the statement runs, and the
   drivers answer it with what a signal handler may do (PostgreSQL's
   driver sends libpq's cancel request, SQLite's sets its interrupt flag).
   The handler calls it only between the start and the end of
   OD_ExecDirect, and never twice at once. Rows being fetched are stopped
   by the fetch loop, which looks at the flag after every row. A second
   Ctrl-C while the first is still being handled ends kzodb at once.

   There is no watcher thread: once a second thread exists, even one that
   has ended, the C library takes every mutex with atomic instructions.
   Rows pay for it in the Driver Manager's and SQLite's own mutexes (some
   48 lock/unlock pairs per row, each about 10 ns dearer), not in stdio,
   which Put writes unlocked, nor in malloc: the million-row dump took 6
   to 9% longer with a watcher started at the first statement, though it
   ran only 0.5% more instructions. */

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_bPending = 0;
volatile sig_atomic_t g_bInHandler = 0;
volatile sig_atomic_t g_bExecuting = 0;
SQLHSTMT volatile g_hRunning = SQL_NULL_HSTMT;
Session *volatile g_pSession = nullptr;

extern "C" void OnInterrupt(int)
{
    if (g_bInHandler)
        _exit(130);
    g_bInHandler = 1;
    int saved = errno;
    g_bPending = 1;
    if (g_pipe[1] >= 0 && write(g_pipe[1], "x", 1) < 0) {
        /* A full pipe has a wake-up waiting already. */
    }
    Session *s = g_pSession;
    SQLHSTMT h = g_hRunning;
    if (g_bExecuting && s != nullptr && h != SQL_NULL_HSTMT)
        s->Cancel(h);
    errno = saved;
    g_bInHandler = 0;
}

} // namespace

Interrupts::Interrupts(Session &s)
{
    if (pipe(g_pipe) == 0) {
        for (int fd : g_pipe) {
            fcntl(fd, F_SETFL, O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    g_pSession = &s;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnInterrupt;
    sa.sa_flags = SA_NODEFER; /* a second Ctrl-C reaches the handler */
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

Interrupts::~Interrupts()
{
    signal(SIGINT, SIG_DFL);
    g_pSession = nullptr;
    g_hRunning = SQL_NULL_HSTMT;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

int Interrupts::Fd()
{
    return g_pipe[0];
}

bool Interrupts::Pending()
{
    return g_bPending != 0;
}

void Interrupts::Clear()
{
    g_bPending = 0;
    char buf[64];
    while (g_pipe[0] >= 0 && read(g_pipe[0], buf, sizeof buf) > 0) {
    }
}

/* Where OD_ExecDirect hands the new statement back, before it runs it. */
SQLHSTMT *RunningSlot()
{
    return const_cast<SQLHSTMT *>(&g_hRunning);
}

void SetRunning(SQLHSTMT hstmt)
{
    g_hRunning = hstmt;
}

void SetExecuting(bool bExecuting)
{
    g_bExecuting = bExecuting ? 1 : 0;
}

void CheckInterrupt()
{
    if (g_bPending)
        throw Cancelled();
}

} // namespace kzodb
