/*
** sqlscan_test.cpp: the tokenizer's classes and token kinds, the scan's
** stop rules and the matcher's progress and waiting rules.
*/
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memo/sqlscan.h"

namespace {

// One call of the token callback. The span is half-open, so nEnd - nStart is the token's length in
// bytes.
struct Token {
    int32_t nStart, nEnd, nKind;
};

// One call of the match callback that named a pattern. Equality covers all four fields, so
// comparing whole report lists also checks spans and step results.
struct Report {
    int32_t nStart, nEnd, iPattern, nStepResult;
    bool operator==(const Report &o) const
    {
        return nStart == o.nStart && nEnd == o.nEnd && iPattern == o.iPattern &&
               nStepResult == o.nStepResult;
    }
};

struct Step {
    int32_t nKind, iPattern, iElement;
};

/* What one scan delivered through its callbacks. */
struct Recorder {
    std::vector<Token> tokens;
    std::vector<Step> steps;
    std::vector<Report> reports; /* match callback calls with a pattern */
    // Counts the calls that carry -1 as well, so it equals the number of tokens the matcher was
    // given, not the number of matches.
    int nMatchCalls = 0;
    // 0 refuses each token offered; any other value accepts it and is what the matcher hands on as
    // nStepResult.
    int nStepAnswer = 1; /* what the step callback returns */
    // The count is raised before it is compared and starts at 1, so the default -1 is never
    // reached and the scan is not stopped.
    int nStopAfter = -1; /* match call after which to stop */
};

// pUser must point to a Recorder. A scan whose user data is another type needs a wrapper that
// passes the Recorder inside it.
void OnToken(void *pUser, const char *, int32_t, int32_t s, int32_t e, int32_t k)
{
    static_cast<Recorder *>(pUser)->tokens.push_back({s, e, k});
}

int OnStep(void *pUser, const char *, int32_t, int32_t, int32_t, int32_t k, int32_t i,
           int32_t el)
{
    Recorder *r = static_cast<Recorder *>(pUser);
    r->steps.push_back({k, i, el});
    return r->nStepAnswer;
}

int OnMatch(void *pUser, const char *, int32_t, int32_t s, int32_t e, int32_t m, int32_t nStep)
{
    Recorder *r = static_cast<Recorder *>(pUser);
    if (m >= 0)
        r->reports.push_back({s, e, m, nStep});
    // The call numbered nStopAfter returns 0 and ends the scan: with 2, the first call compares 1
    // with 2 and goes on, the second stops.
    return ++r->nMatchCalls != r->nStopAfter;
}

// Runs a scan with the recording callbacks and the default keyword test. A negative nCount means
// the size of the vector; an explicit count lets a test offer only part of a longer list.
int Scan(Recorder &r, const char *szText, const std::vector<const int32_t *> &patterns = {},
         int32_t nCount = -1)
{
    if (nCount < 0)
        nCount = (int32_t)patterns.size();
    return OD_SqlScan(&r, szText, patterns.data(), nCount, nullptr, OnToken, OnStep, OnMatch);
}

/* ---- Character classes ---------------------------------------------- */

TEST(SqlScanClasses, OnlyTheListedBytesEndAWord)
{
    // The length is explicit because the list begins with a NUL, which would otherwise end it at
    // once. The 25 bytes take in the literal's own terminator, a second NUL that changes nothing
    // in the lookup; adjust the length when the list changes.
    const std::string nonWord("\0 !\"%&'()*+,-./:;=?[]{|}", 25);
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int c = 0; c < 256; c++) {
        // Bytes from 128 up turn negative where char is signed. They are not in the list, so they
        // must count as word characters, which keeps UTF-8 letters inside a word.
        bool bListed = nonWord.find((char)c) != std::string::npos;
        EXPECT_EQ(OD_IsWordChar((char)c) != 0, !bListed) << "byte " << c;
    }
}

/* ---- Token kinds ---------------------------------------------------- */

struct KindCase {
    // Not owned: a case built from a std::string needs that string to outlive the test run, hence
    // the namespace-scope constants below.
    const char *szText;
    std::vector<std::pair<int32_t, std::string>> expected; /* kind, text */
};

class SqlTokenKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(SqlTokenKinds, CutsTheTextAsExpected)
{
    const KindCase &c = GetParam();
    Recorder r;
    EXPECT_EQ(Scan(r, c.szText), 1);
    std::vector<std::pair<int32_t, std::string>> got;
    // The text is cut out again by the reported offsets, so a wrong span fails the comparison even
    // when the kind is right.
    for (const Token &t : r.tokens)
        got.push_back({t.nKind, std::string(c.szText + t.nStart, t.nEnd - t.nStart)});
    EXPECT_EQ(got, c.expected);
}

const std::string kLongDigits(200, '7');
// The letter is byte 128, one past the 127 that are judged, so the word still counts as a number
// although its span covers all 128 bytes.
const std::string kDigitsThenLetter = std::string(127, '1') + "a";
// One digit fewer puts the letter at byte 127, the last one judged, and the word is no number.
const std::string kShortDigitsThenLetter = std::string(126, '1') + "a";

// The number in each pair is an OD_TOK_ value. Only spaces separate without leaving a token: tab,
// CR and LF are word characters, so a keyword with one attached is an ordinary word. A doubled
// quote continues a string, which is why "x 'a''" has no closing quote and yields just the x.
INSTANTIATE_TEST_SUITE_P(
    Texts, SqlTokenKinds,
    ::testing::Values(
        KindCase{"", {}}, KindCase{"    ", {}},
        KindCase{"{KZMemoBinaire('a')}",
                 {{4, "{"}, {1, "KZMemoBinaire"}, {2, "("}, {7, "'a'"}, {3, ")"}, {5, "}"}}},
        KindCase{" { kzmemobinaire ( 'a' ) } ",
                 {{4, "{"}, {1, "kzmemobinaire"}, {2, "("}, {7, "'a'"}, {3, ")"}, {5, "}"}}},
        KindCase{"KZMEMOBINAIRE kZmEmObInAiRe KZMemoBinaires",
                 {{1, "KZMEMOBINAIRE"}, {1, "kZmEmObInAiRe"}, {0, "KZMemoBinaires"}}},
        KindCase{"{\tKZMemoBinaire(", {{4, "{"}, {0, "\tKZMemoBinaire"}, {2, "("}}},
        KindCase{"KZMemoBinaire\r\n(", {{0, "KZMemoBinaire\r\n"}, {2, "("}}},
        KindCase{"'a''b' 'a' 'b'", {{7, "'a''b'"}, {7, "'a'"}, {7, "'b'"}}},
        KindCase{"\"it's\" 'say \"hi\"' \"\"\"\"",
                 {{7, "\"it's\""}, {7, "'say \"hi\"'"}, {7, "\"\"\"\""}}},
        KindCase{"12 007 12a 1e5 x1",
                 {{6, "12"}, {6, "007"}, {0, "12a"}, {0, "1e5"}, {0, "x1"}}},
        KindCase{"-5 5.5", {{0, "-"}, {6, "5"}, {6, "5"}, {0, "."}, {6, "5"}}},
        KindCase{"A<>B #t $x @y `z` ~w \\v ^u _s",
                 {{0, "A<>B"},
                  {0, "#t"},
                  {0, "$x"},
                  {0, "@y"},
                  {0, "`z`"},
                  {0, "~w"},
                  {0, "\\v"},
                  {0, "^u"},
                  {0, "_s"}}},
        KindCase{"a,b(c)", {{0, "a"}, {8, ","}, {0, "b"}, {2, "("}, {0, "c"}, {3, ")"}}},
        KindCase{"!%&*+-./:;=?[]|",
                 {{0, "!"},
                  {0, "%"},
                  {0, "&"},
                  {0, "*"},
                  {0, "+"},
                  {0, "-"},
                  {0, "."},
                  {0, "/"},
                  {0, ":"},
                  {0, ";"},
                  {0, "="},
                  {0, "?"},
                  {0, "["},
                  {0, "]"},
                  {0, "|"}}},
        KindCase{"caf\xC3\xA9 \x7F", {{0, "caf\xC3\xA9"}, {0, "\x7F"}}},
        /* Words are judged on their first 127 bytes. */
        KindCase{kLongDigits.c_str(), {{6, kLongDigits}}},
        KindCase{kDigitsThenLetter.c_str(), {{6, kDigitsThenLetter}}},
        KindCase{kShortDigitsThenLetter.c_str(), {{0, kShortDigitsThenLetter}}},
        /* An unterminated string ends the token stream at its quote. */
        KindCase{"SELECT a, 'it''s {KZMemoBinaire('x')}",
                 {{0, "SELECT"}, {0, "a"}, {8, ","}, {7, "'it''s {KZMemoBinaire('"}, {0, "x"}}},
        KindCase{"WHERE b = 'oops", {{0, "WHERE"}, {0, "b"}, {0, "="}}},
        KindCase{"x 'a''", {{0, "x"}}}));

/* ---- Reading one token ---------------------------------------------- */

int RefuseWords(void *, const char *, int32_t, int32_t, int32_t *)
{
    return 0;
}

// Gives words a kind that the tokenizer would not choose for them, so a test can tell the
// callback's choice from the built-in one.
int MarkAsString(void *, const char *, int32_t, int32_t, int32_t *pnKind)
{
    *pnKind = OD_TOK_STRING;
    return 1;
}

// Besides the reason in nEnd, each case fixes where the position is left: after skipped spaces at
// the end of the text (2 becomes 5), unchanged when it starts outside the text (-3 and 9), at the
// opening quote of an unterminated string, and at the start of a refused word.
TEST(SqlNextToken, FailuresTellWhyThroughTheEnd)
{
    struct {
        const char *szText;
        int32_t nPos;
        OD_PFN_WORD pfnWord;
        int32_t nWantPos, nWantEnd;
    } cases[] = {
        {"ab   ", 2, nullptr, 5, OD_TOKEN_EOF},
        {"ab", -3, nullptr, -3, OD_TOKEN_EOF},
        {"ab", 9, nullptr, 9, OD_TOKEN_EOF},
        {"  'abc", 0, nullptr, 2, OD_TOKEN_UNTERMINATED},
        {"'abc\"", 0, nullptr, 0, OD_TOKEN_UNTERMINATED},
        {" word+", 0, RefuseWords, 1, 5},
    };
    for (const auto &c : cases) {
        // The position is both input and output, so each case works on a copy. nEnd starts at 0,
        // which no case expects, so an end that was not written is noticed.
        int32_t nPos = c.nPos, nEnd = 0, nKind = 42;
        EXPECT_EQ(OD_SqlNextToken(nullptr, c.pfnWord, c.szText, (int32_t)strlen(c.szText),
                                  &nPos, &nEnd, &nKind),
                  0)
            << c.szText;
        EXPECT_EQ(nPos, c.nWantPos) << c.szText;
        EXPECT_EQ(nEnd, c.nWantEnd) << c.szText;
    }
}

// "123" would be a number by its digits, but a kind set by the callback stands. The number test
// must not overwrite it.
TEST(SqlNextToken, WordCallbackDecidesTheKindBeforeTheNumberTest)
{
    int32_t nPos = 0, nEnd = 0, nKind = 0;
    ASSERT_EQ(OD_SqlNextToken(nullptr, MarkAsString, "123 x", 5, &nPos, &nEnd, &nKind), 1);
    EXPECT_EQ(nKind, OD_TOK_STRING);
    EXPECT_EQ(nEnd, 3);
}

// Punctuation does not pass through the word callback, so "(" and ")" are delivered before "word"
// is refused. The refused word reaches neither the token nor the match callback, and the result is
// 1, as at a normal end.
TEST(SqlScan, RefusedWordEndsTheScanAfterEarlierTokens)
{
    Recorder r;
    // A one-element array holding null gives the scan a valid array address while the count of 0
    // keeps it from being used.
    const int32_t *none = nullptr;
    EXPECT_EQ(OD_SqlScan(&r, "( ) word ( )", &none, 0, RefuseWords, OnToken, OnStep, OnMatch),
              1);
    EXPECT_EQ(r.tokens.size(), 2u);
    EXPECT_EQ(r.nMatchCalls, 2);
}

/* ---- Copying a token's text ----------------------------------------- */

TEST(SqlCopyTokenText, CopiesValidSpansOnly)
{
    // Offsets: "ab" is 0 to 2, the quoted string 3 to 9, "cdef" 10 to 14, and the terminator sits
    // at 14. A span may end at 14 but not at 15.
    const char *szText = "ab 'x''y' cdef";
    struct {
        int32_t nStart, nEnd, cbBuf;
        int nWant;
        const char *szWant; /* buffer afterwards; "#" = untouched */
    } cases[] = {
        {0, 2, 16, 1, "ab"},  {3, 9, 16, 1, "'x''y'"}, /* doubled quotes stay doubled */
        {10, 14, 3, 1, "cd"},                          /* cut to the buffer */
        {10, 14, 1, 1, ""},   {10, 14, 0, 0, "#"},
        {2, 2, 16, 0, "#"}, /* empty span */
        {5, 4, 16, 0, "#"},   {-1, 2, 16, 0, "#"},
        {10, 15, 16, 0, "#"}, /* past the terminator */
    };
    for (const auto &c : cases) {
        // Refilled for each case, so that "#" afterwards proves nothing was written. A one-byte
        // buffer succeeds with an empty string, while a size of 0 fails and leaves the mark.
        char szBuf[16] = "#";
        EXPECT_EQ(OD_CopyTokenText(szText, c.nStart, c.nEnd, szBuf, c.cbBuf), c.nWant)
            << c.nStart << ".." << c.nEnd;
        EXPECT_STREQ(szBuf, c.szWant) << c.nStart << ".." << c.nEnd;
    }
}

// The return value only says whether the span was valid; whether the word is the keyword is told
// by nKind alone.
TEST(SqlIsMemoKeyword, MarksTheKeywordAndRefusesInvalidSpans)
{
    int32_t nKind = 0;
    EXPECT_EQ(OD_IsMemoKeyword(nullptr, "x kzMEMObinaire", 2, 15, &nKind), 1);
    EXPECT_EQ(nKind, OD_TOK_MEMO);
    // The callback expects the kind preset to 0 and may leave it alone for other words, so the
    // result of the previous call has to be cleared.
    nKind = 0;
    EXPECT_EQ(OD_IsMemoKeyword(nullptr, "x KZMemoBinair", 2, 14, &nKind), 1);
    EXPECT_EQ(nKind, OD_TOK_OTHER);
    EXPECT_EQ(OD_IsMemoKeyword(nullptr, "x", 1, 1, &nKind), 0);
}

/* ---- The matcher ---------------------------------------------------- */

const int32_t kPatKeywordParen[] = {1, 2, -1};
// Shares its middle with the pattern above but begins one token earlier and ends one later, so
// both are in progress at the same time.
const int32_t kPatBraceToString[] = {4, 1, 2, 7, -1};
const int32_t kPatBraceKeywordParen[] = {4, 1, 2, -1};

TEST(SqlMatch, CompletePatternWaitsWhileALongerOneIsAlive)
{
    Recorder r;
    EXPECT_EQ(Scan(r, "{KZMemoBinaire('a')", {kPatKeywordParen, kPatBraceToString}), 1);
    /* Pattern 0 completes at "(" (end 15) but is never reported; pattern 1
       is reported at the string with the span from the brace. */
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0], (Report{0, 18, 1, 1}));
    // One call for each of the five tokens; the four that report no pattern arrive with -1.
    EXPECT_EQ(r.nMatchCalls, 5);
}

// In "{{KZMemoBinaire(" the second brace does not fit element 1 and resets the pattern, but is not
// tried again as element 0, so the keyword finds nothing started. In "{x {KZMemoBinaire(" the x
// takes the reset, and the next brace can start a new match.
TEST(SqlMatch, RefusedTokenIsNotTakenAsANewStart)
{
    struct {
        const char *szText;
        size_t nReports;
    } cases[] = {
        {"{{KZMemoBinaire(", 0},
        {"{ {KZMemoBinaire(", 0},
        {"{KZMemoBinaire(", 1},
        {"{x {KZMemoBinaire(", 1},
    };
    for (const auto &c : cases) {
        Recorder r;
        Scan(r, c.szText, {kPatBraceKeywordParen});
        EXPECT_EQ(r.reports.size(), c.nReports) << c.szText;
    }
}

TEST(SqlMatch, StepCallbackOnlySeesExpectedKindsAndCanRefuse)
{
    const int32_t kPatNumber[] = {6, -1};
    const int32_t kPatBraceNumber[] = {4, 6, 5, -1};
    Recorder r;
    // "2" completes pattern 0 while pattern 1 is ahead at its second element, so nothing is
    // reported there; "}" then completes pattern 1 with the span 4 to 7.
    Scan(r, "a 1 {2}", {kPatNumber, kPatBraceNumber});
    for (const Step &s : r.steps) {
        const int32_t *pat = s.iPattern == 0 ? kPatNumber : kPatBraceNumber;
        EXPECT_EQ(pat[s.iElement], s.nKind);
    }
    /* "1" and "2" to pattern 0, "{", "2", "}" to pattern 1. */
    EXPECT_EQ(r.steps.size(), 5u);
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[0], (Report{2, 3, 0, 1}));
    EXPECT_EQ(r.reports[1], (Report{4, 7, 1, 1}));

    Recorder refusing;
    refusing.nStepAnswer = 0;
    Scan(refusing, "a 1 {2}", {kPatNumber, kPatBraceNumber});
    EXPECT_TRUE(refusing.reports.empty());
    // The refused "{" leaves pattern 1 at element 0, still expecting a brace, so "2" is offered to
    // pattern 0 only and "}" to neither.
    EXPECT_EQ(refusing.steps.size(), 3u); /* "1", "{" and "2" at element 0 */
}

TEST(SqlMatch, MatchCallbackReceivesTheLastStepResult)
{
    const int32_t kPatString[] = {7, -1};
    Recorder r;
    r.nStepAnswer = 7;
    Scan(r, "'x'", {kPatString});
    // An ASSERT rather than an EXPECT, because the next line indexes the vector and must not run
    // when it is empty.
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].nStepResult, 7);
}

TEST(SqlMatch, PatternsPastTheTenthAreIgnored)
{
    const int32_t kPatWord[] = {0, -1};
    const int32_t kPatString[] = {7, -1};
    const int32_t kPatBrace[] = {4, 5, -1};
    std::vector<const int32_t *> patterns(12, kPatWord);
    patterns[3] = kPatBrace;
    // Index 10 is the first one cut off. Were it followed, 'b' would add a fifth report to the
    // longer run and the two lists would differ.
    patterns[10] = kPatString;
    patterns[11] = kPatBrace;
    const char *szText = "a {} 'b' c { }";

    Recorder ten, twelve;
    Scan(ten, szText, patterns, 10);
    Scan(twelve, szText, patterns, 12);
    EXPECT_EQ(twelve.reports, ten.reports);
    // Step has no equality operator, so only the counts are compared here, and the loop below
    // checks the indexes.
    EXPECT_EQ(twelve.steps.size(), ten.steps.size());
    for (const Step &s : twelve.steps)
        EXPECT_LT(s.iPattern, 10);
    /* a, {}, c and { } are reported; the string matches nothing. Nine
       word patterns complete at once on "a" and "c": the lowest index is
       the one reported. */
    ASSERT_EQ(ten.reports.size(), 4u);
    EXPECT_EQ(ten.reports[0], (Report{0, 1, 0, 1}));
    EXPECT_EQ(ten.reports[1], (Report{2, 4, 3, 1}));
}

TEST(SqlScan, MatchCallbackCanStopTheScan)
{
    Recorder r;
    r.nStopAfter = 2;
    EXPECT_EQ(Scan(r, "a b c d"), 1);
    // The token callback runs before the match callback for the same token, so "b" is recorded
    // although its match call stops the scan.
    EXPECT_EQ(r.tokens.size(), 2u);
}

TEST(SqlScan, WaitingPatternReportedLateEndsTheScanWithZero)
{
    /* "a" completes pattern 0 while pattern 1 is ahead; "(" kills pattern
       1, so pattern 0 is reported with the span of "a", behind the
       position already reached. */
    const int32_t kPatWord[] = {0, -1};
    // Needs three words after the brace, so after "a" it has matched two elements against the one
    // of pattern 0 and holds that back.
    const int32_t kPatBraceWords[] = {4, 0, 0, 0, -1};
    Recorder r;
    EXPECT_EQ(Scan(r, "{ a ( b", {kPatWord, kPatBraceWords}), 0);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0], (Report{2, 3, 0, 0})); /* no step call for "(" */
    // "b" is never read: the reported span ends at 3, before the "(" at 4, and the scan gives up
    // instead of reading the same text again.
    EXPECT_EQ(r.tokens.size(), 3u);
}

// A null text counts as one that has run out and gives 1, while a missing step or match callback
// gives 0 even with no patterns to follow. Only the token callback is optional.
TEST(SqlScan, MissingTextOrCallbacks)
{
    Recorder r;
    const int32_t *none = nullptr;
    EXPECT_EQ(OD_SqlScan(&r, nullptr, &none, 0, nullptr, OnToken, OnStep, OnMatch), 1);
    EXPECT_EQ(OD_SqlScan(&r, "a", &none, 0, nullptr, OnToken, nullptr, OnMatch), 0);
    EXPECT_EQ(OD_SqlScan(&r, "a", &none, 0, nullptr, OnToken, OnStep, nullptr), 0);
    EXPECT_TRUE(r.tokens.empty());
    EXPECT_EQ(OD_SqlScan(&r, "a b", &none, 0, nullptr, nullptr, OnStep, OnMatch), 1);
    // The recorder is shared by all the runs, so 2 also shows that the earlier ones made no match
    // calls.
    EXPECT_EQ(r.nMatchCalls, 2);
}

/* A scan run from inside another scan's callback must leave the outer
   one's state alone: all of it lives on each call's stack. */
struct Nested {
    Recorder outer;
    // Overwritten at each token of the outer scan, so it ends up holding the last inner run.
    Recorder inner;
};

// Runs a complete second scan between the outer scan's reading of a token and its matching, when
// the outer patterns may be half matched.
void OnTokenNesting(void *pUser, const char *szText, int32_t nLength, int32_t s, int32_t e,
                    int32_t k)
{
    Nested *n = static_cast<Nested *>(pUser);
    OnToken(&n->outer, szText, nLength, s, e, k);
    const int32_t *pats[] = {kPatBraceToString};
    // A fresh recorder each time, since its vectors only grow. The inner scan gets the plain
    // callbacks with this recorder as user data, so it does not nest any further.
    Recorder inner;
    OD_SqlScan(&inner, "{KZMemoBinaire('zz' {KZMemoBinaire('y')", pats, 1, nullptr, OnToken,
               OnStep, OnMatch);
    n->inner = inner;
}

int OnStepNesting(void *pUser, const char *t, int32_t l, int32_t s, int32_t e, int32_t k,
                  int32_t i, int32_t el)
{
    return OnStep(&static_cast<Nested *>(pUser)->outer, t, l, s, e, k, i, el);
}

int OnMatchNesting(void *pUser, const char *t, int32_t l, int32_t s, int32_t e, int32_t m,
                   int32_t st)
{
    return OnMatch(&static_cast<Nested *>(pUser)->outer, t, l, s, e, m, st);
}

TEST(SqlScan, ScanInsideAScanKeepsBothApart)
{
    const char *szText = "x {KZMemoBinaire('a') {KZMemoBinaire('b')";
    const int32_t *pats[] = {kPatKeywordParen, kPatBraceToString};

    Recorder alone;
    // The same scan without nesting gives the expected reports, so the comparison does not depend
    // on hand-counted offsets.
    OD_SqlScan(&alone, szText, pats, 2, nullptr, OnToken, OnStep, OnMatch);
    ASSERT_EQ(alone.reports.size(), 2u);

    Nested nested;
    OD_SqlScan(&nested, szText, pats, 2, nullptr, OnTokenNesting, OnStepNesting,
               OnMatchNesting);
    EXPECT_EQ(nested.outer.reports, alone.reports);
    ASSERT_EQ(nested.inner.reports.size(), 2u);
    // The pattern ends at the string, so the missing ")" after 'zz' does not matter: the brace at
    // 0 and the string's end at 19 give the span. The index is 0 because the inner scan has a
    // single pattern, whereas the outer one has the same pattern at 1.
    EXPECT_EQ(nested.inner.reports[0], (Report{0, 19, 0, 1}));
    EXPECT_EQ(nested.inner.reports[1], (Report{20, 38, 0, 1}));
}

} // namespace
