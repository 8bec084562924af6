/*
** results.cpp: result rows read whole and printed as a table, tsv or csv,
** streamed as they are fetched.
*/
#include "commands.h"
#include "resultset.h"
#include "warnings.h"

#include <string.h>

#include <algorithm>
#include <string_view>

namespace kzodb {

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

/* The values of one row, each read whole.

   The row text of OD_ValLineComplete is the fast path: it reads the first
   columns in one call, as long as each of them fits its window by the
   driver's display size and the line fits its buffer. The columns after
   those are read one by one: OD_GetData in pieces until the value is
   complete, or through OD_GetLongData (a null block is a NULL value):
   binary columns always, their bytes whole and shown as hex digits, and
   text columns where a NULL must be told from an empty text.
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
            if (bLong || (bNullAware && bText) || IsBinaryType(c.sqlType) ||
                used + need >= kLineMax - 1)
                break;
            used += need;
            ++m_nLine;
            if (bText && !bSizesBound)
                break;
        }
        for (size_t i = 0; i < cols.size(); ++i) {
            const Column &c = cols[i];
            bool bText = IsCharType(c.sqlType) || IsBinaryType(c.sqlType);
            /* Binary values always: the bytes whole, whatever text the
               driver would make of them (raw bytes cut at a NUL, hex, or
               a literal), written as hex digits on every server. */
            m_byBlock[i] = (bNullAware && bText) || IsBinaryType(c.sqlType);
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
        NoteWarnings(m_s, rc, m_h);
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
                m_s.Fail("reading column " + m_cols[i].name + " of row " +
                             std::to_string(m_nRow) + " through OD_GetData",
                         rc, m_h);
            size_t got = strnlen(piece, kPiece - 1);
            pos += got;
            /* A piece that fills its window has more behind it; its 01004
               is the reading on, and asking for diagnostics between the
               pieces would give up the rest. */
            if (rc == SQL_SUCCESS || got + 1 < (size_t)kPiece) {
                NoteWarnings(m_s, rc, m_h);
                break;
            }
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
            m_s.Fail("reading column " + m_cols[i].name + " of row " + std::to_string(m_nRow) +
                         " through OD_GetLongData",
                     rc, m_h);
        NoteWarnings(m_s, rc, m_h);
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

} // namespace kzodb
