/*
** warnings.cpp: what the driver said with SQL_SUCCESS_WITH_INFO, shown on
** standard error.
*/
#include "warnings.h"

#include <stdio.h>

#include <string>
#include <vector>

namespace kzodb {

namespace {

struct Kept {
    std::string state;
    std::string message;
    size_t count;
};

/* Distinct warnings kept for one statement; more are counted only. */
constexpr size_t kMaxKept = 20;

std::vector<Kept> g_kept;
size_t g_nDropped = 0;
size_t g_nSeen = 0;
int g_nScopes = 0;

void Print()
{
    fflush(stdout);
    for (const Kept &k : g_kept) {
        std::string text = "kzodb: warning: SQLSTATE " + k.state + ": " + k.message;
        if (k.count > 1)
            text += " (" + std::to_string(k.count) + " times)";
        fprintf(stderr, "%s\n", Redact(text).c_str());
    }
    if (g_nDropped > 0)
        fprintf(stderr, "kzodb: and %zu more warnings\n", g_nDropped);
    g_kept.clear();
    g_nDropped = 0;
}

} // namespace

void NoteWarnings(Session &s, SQLRETURN rc, SQLHSTMT hstmt)
{
    if (rc != SQL_SUCCESS_WITH_INFO)
        return;
    std::vector<Diagnostic> records = s.InfoRecords(hstmt);
    /* The library's own warnings (with a code page, a character it cannot
       hold arriving as "?") leave no record with the Driver Manager. */
    if (records.empty())
        records.push_back({"01000", "the driver answered SQL_SUCCESS_WITH_INFO without a "
                                    "record (with a code page: a character it cannot hold "
                                    "arrived as \"?\")"});
    for (const Diagnostic &d : records) {
        if (d.state == "01004")
            continue;
        ++g_nSeen;
        bool bFound = false;
        for (Kept &k : g_kept) {
            if (k.state == d.state && k.message == d.message) {
                ++k.count;
                bFound = true;
                break;
            }
        }
        if (bFound)
            continue;
        if (g_kept.size() < kMaxKept)
            g_kept.push_back({d.state, d.message, 1});
        else
            ++g_nDropped;
    }
    /* Outside a statement (a catalog list, a transaction) at once. */
    if (g_nScopes == 0)
        Print();
}

StatementWarnings::StatementWarnings()
{
    ++g_nScopes;
}

StatementWarnings::~StatementWarnings()
{
    Print();
    --g_nScopes;
}

size_t StatementWarnings::Report()
{
    size_t n = g_nDropped;
    for (const Kept &k : g_kept)
        n += k.count;
    Print();
    return n;
}

size_t WarningsSeen()
{
    return g_nSeen;
}

} // namespace kzodb
