/*
** longcols.cpp: --long COL=FILE, the data bytes of long columns written to
** files through OD_GetLongData.
*/
#include "commands.h"
#include "resultset.h"
#include "warnings.h"

#include <ctype.h>
#include <errno.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>

namespace kzodb {

namespace {

// Turns the COL part of --long into a 1-based column number. Digits are tried as a number first,
// and one outside the result's range is still compared as a name: with three columns, 2 is the
// second column, while 2024 finds only a column of that name. Names match without regard to case
// and the first match wins.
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

// Puts the row number in place of the first %d: img%d.png gives img3.png for row 3. A pattern
// without %d comes back unchanged, which is why WriteLongColumns stops after one row for it.
std::string FileForRow(const std::string &pattern, long nRow)
{
    size_t pos = pattern.find("%d");
    if (pos == std::string::npos)
        return pattern;
    return pattern.substr(0, pos) + std::to_string(nRow) + pattern.substr(pos + 2);
}

} // namespace

/* The bytes go to a temporary name beside the file, which takes the file's
   name only once they are all written and closed: a failure leaves no
   partial file. */
void WriteWholeFile(const std::string &path, const std::string &bytes)
{
    // The temporary file lies in the target's own folder, so the rename stays within one file
    // system; the process id keeps two runs apart.
    std::string temp = path + ".kzodb-" + std::to_string(getpid()) + ".tmp";
    FILE *f = fopen(temp.c_str(), "wb");
    if (f == nullptr)
        throw Failure("cannot write " + path + ": " + strerror(errno));
    bool bOk = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int err = bOk ? 0 : errno;
    // Buffered bytes may reach the disk only at fclose, so its result counts as well. An earlier
    // write error keeps its own errno.
    if (fclose(f) != 0 && bOk) {
        bOk = false;
        err = errno;
    }
    if (bOk && rename(temp.c_str(), path.c_str()) != 0) {
        bOk = false;
        err = errno;
    }
    if (!bOk) {
        // remove may change errno, so the message uses the copy in err.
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
    // The sort made equal numbers neighbours. Comparing numbers also catches a column given once
    // by name and once by position.
    for (size_t i = 1; i < wanted.size(); ++i)
        if (wanted[i].first == wanted[i - 1].first)
            throw Failure("column " + cols[wanted[i].first - 1].name + " is named twice");
    // A single FILE without %d limits the whole run to the first row, since later rows would
    // overwrite that file.
    bool bPerRow = std::all_of(wanted.begin(), wanted.end(), [](const auto &w) {
        return w.second.find("%d") != std::string::npos;
    });

    long nRows = 0;
    while (FetchRow(s, hstmt, nRows + 1)) {
        ++nRows;
        // The second row is fetched just to learn that it exists; none of its values is read.
        if (nRows > 1 && !bPerRow) {
            fprintf(stderr, "kzodb: the result has more rows; only the first one was written "
                            "(a FILE with %%d gets one file per row)\n");
            break;
        }
        for (const auto &w : wanted) {
            OD_HMEMO hMemo = nullptr;
            SQLRETURN rc = s.x().OD_GetLongData(s.ctx(), hstmt, (SQLUSMALLINT)w.first, &hMemo);
            std::string data;
            // TakeMemo runs before rc is checked, so a handle that came with a failing return code
            // goes through it too.
            bool bValue = s.TakeMemo(hMemo, &data);
            if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
                s.Fail("reading column " + cols[w.first - 1].name + " of row " +
                           std::to_string(nRows) + " through OD_GetLongData",
                       rc, hstmt);
            NoteWarnings(s, rc, hstmt);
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

} // namespace kzodb
