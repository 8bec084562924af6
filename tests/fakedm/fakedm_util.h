/*
** fakedm_util.h: C++ helpers for tests that drive the scripted Driver
** Manager: the call log as vectors of strings, a result-set builder, and
** the FakeDmTest fixture that resets the fake before every test.
**
**     FakeResult({{"ID", SQL_INTEGER, 10}, {"NAME", SQL_VARCHAR, 30}},
**                {{"1", "ann"}, {"2", nullptr}});   // nullptr: NULL
**     ... run the library ...
**     EXPECT_THAT(FakeCallsOf("SQLFetch"), ElementsAre("SQLFetch(stmt1)", ...));
*/
#ifndef FAKEDM_UTIL_H
#define FAKEDM_UTIL_H

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "fakedm.h"
#include "fakedm_quote.h"

/* Every line of the call log, in order. */
inline std::vector<std::string> FakeCalls()
{
    std::vector<std::string> v;
    for (int i = 0; i < FakeDM_CallCount(); i++)
        v.emplace_back(FakeDM_Call(i));
    return v;
}

/* The lines that start with prefix. A bare function name ("SQLFetch")
   matches that function only, not another whose name begins with it; a
   prefix with its parenthesis ("SQLGetData(stmt2") matches as written. */
inline std::vector<std::string> FakeCallsOf(const char *prefix)
{
    std::string p = prefix;
    if (p.find('(') == std::string::npos)
        p += '(';
    std::vector<std::string> v;
    for (const std::string &line : FakeCalls())
        if (line.compare(0, p.size(), p) == 0)
            v.push_back(line);
    return v;
}

/* The last line of the log, empty when there is none. */
inline std::string FakeLastCall()
{
    int n = FakeDM_CallCount();
    return n > 0 ? std::string(FakeDM_Call(n - 1)) : std::string();
}

/* A text argument given with SQL_NTS, as the log quotes it. */
inline std::string FakeQuoted(const std::string &text)
{
    return FakeDM_QuoteText(text.data(), text.size());
}

struct FakeColumn {
    const char *name;
    int sqlType;
    SQLLEN displaySize;
};

/* Queues one result set: its columns, then its rows, each a list of
   values as texts (nullptr for NULL). */
inline void FakeResult(std::initializer_list<FakeColumn> cols,
                       std::initializer_list<std::initializer_list<const char *>> rows)
{
    FakeDM_ResultBegin((int)cols.size());
    int icol = 1;
    for (const FakeColumn &c : cols)
        FakeDM_ResultColumn(icol++, c.name, c.sqlType, c.displaySize);
    for (const auto &row : rows) {
        FakeDM_ResultRow();
        icol = 1;
        for (const char *value : row) {
            FakeDM_ResultValue(icol, value, value ? -3 /* SQL_NTS */ : -1 /* SQL_NULL_DATA */);
            icol++;
        }
    }
}

/* A fresh fake for every test. */
class FakeDmTest : public ::testing::Test {
protected:
    void SetUp() override { FakeDM_Reset(); }
};

#endif /* FAKEDM_UTIL_H */
