/*
** kzms_test.cpp: placeholder scans, reading entries and replacing
** placeholders through the five exports, checked against the list's
** entries where the exports do not show them.
*/
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memo/kzms.h"

namespace {

// Hands the list back through OD_KZMS_Free when its ListPtr goes out of scope. A failed ASSERT
// returns from the test body at once, so a free written at the end of a test would be skipped.
struct ListDeleter {
    void operator()(KZMS *p) const { OD_KZMS_Free(p); }
};
using ListPtr = std::unique_ptr<KZMS, ListDeleter>;

// A null list is reported with EXPECT, not ASSERT, because ASSERT can only be used in a function
// returning void. The caller therefore goes on with the null pointer.
ListPtr NewList()
{
    ListPtr p(OD_KZMS_Alloc());
    EXPECT_NE(p, nullptr);
    return p;
}

// One list entry held by value. The name is a std::string, so entries compare by content and stay
// readable after the list is scanned again or freed.
struct Entry {
    int32_t nKind, nStart, nLength;
    std::string name;
    bool operator==(const Entry &o) const
    {
        return nKind == o.nKind && nStart == o.nStart && nLength == o.nLength && name == o.name;
    }
};

// GoogleTest finds this operator by argument lookup and prints entries with it when a comparison
// fails; it has to stay in the same namespace as Entry.
std::ostream &operator<<(std::ostream &os, const Entry &e)
{
    return os << "{" << e.nKind << "," << e.nStart << "," << e.nLength << ",\"" << e.name
              << "\"}";
}

/* The entries as the exports show them, with the positions from the list. */
std::vector<Entry> Entries(KZMS *pList)
{
    // The loop has no bound of its own: it ends at the first index that OD_KZMS_GetMemoInfo
    // refuses. aItem[i] is read only after the export has accepted i.
    std::vector<Entry> v;
    for (int i = 0;; i++) {
        // Listed names are cut to 127 characters, so this buffer never shortens one further.
        char szName[256];
        int nKind = -1;
        if (!OD_KZMS_GetMemoInfo(pList, i, szName, sizeof szName, &nKind))
            break;
        v.push_back({nKind, pList->aItem[i].nStart, pList->aItem[i].nLength, szName});
    }
    // The number of indexes the export accepts must agree with the count stored in the list.
    EXPECT_EQ((int)v.size(), pList->nCount);
    return v;
}

/* ---- Scans ---------------------------------------------------------- */

struct ScanCase {
    std::string text;
    std::vector<Entry> expected;
};

// Runs the one test body below once for each ScanCase of the table.
class KzmsScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(KzmsScan, ListsThePlaceholders)
{
    const ScanCase &c = GetParam();
    ListPtr list = NewList();
    // The scan gets a copy, so that a write into the caller's text would show in the comparison
    // with c.text.
    std::string copy = c.text;
    EXPECT_EQ(OD_KZMS_Scan(list.get(), copy.c_str()), (int)c.expected.size());
    EXPECT_EQ(copy, c.text);
    EXPECT_EQ(Entries(list.get()), c.expected);
}

const std::string kName200(200, 'n');

// An entry reads kind, start, length, name, and the length takes in both braces: "UPDATE T SET M =
// " is 17 characters, then 16 + 5 + 3 = 24 for the placeholder of 'photo'. An unknown kind word
// such as 'Champs' gives kind 0. A doubled quote stays doubled in the name. Names are cut to 127
// characters while the length still spans the whole text, 16 + 200 + 3 = 219. A tab or line feed
// counts as a word character, so next to the keyword it makes a different word and nothing
// matches.
INSTANTIATE_TEST_SUITE_P(
    Texts, KzmsScan,
    ::testing::Values(
        ScanCase{"SELECT * FROM T WHERE X = 1", {}},
        ScanCase{"UPDATE T SET M = {KZMemoBinaire('photo')}", {{0, 17, 24, "photo"}}},
        /* Kind words, compared without ASCII case. */
        ScanCase{"{KZMemoBinaire('a','Memo')}", {{0, 0, 27, "a"}}},
        ScanCase{"{KZMemoBinaire('a','textfile')}", {{2, 0, 31, "a"}}},
        ScanCase{"{KZMemoBinaire('a','FichierTexte')}", {{2, 0, 35, "a"}}},
        ScanCase{"{KZMemoBinaire('a','Champ')}", {{1, 0, 28, "a"}}},
        ScanCase{"{KZMemoBinaire('a','field')}", {{1, 0, 28, "a"}}},
        ScanCase{"{KZMemoBinaire('a','CHAMPTEXTE')}", {{3, 0, 33, "a"}}},
        ScanCase{"{KZMemoBinaire('a','TextField')}", {{3, 0, 32, "a"}}},
        ScanCase{"{KZMemoBinaire('a','Champs')}", {{0, 0, 29, "a"}}},
        ScanCase{"x={kzmemobinaire('a')}", {{0, 2, 20, "a"}}},
        ScanCase{"{KZMemoBinaire(\"photo\",\"Champ\")}", {{1, 0, 32, "photo"}}},
        ScanCase{"{KZMemoBinaire(\"it's\")}", {{0, 0, 23, "it's"}}},
        ScanCase{"{ KZMemoBinaire ( 'a' , 'TextFile' ) }", {{2, 0, 38, "a"}}},
        ScanCase{"{KZMemoBinaire('a\tb\nc')}", {{0, 0, 24, "a\tb\nc"}}},
        ScanCase{"{KZMemoBinaire('')}", {{0, 0, 19, ""}}},
        ScanCase{"{KZMemoBinaire('It''s')}", {{0, 0, 24, "It''s"}}},
        ScanCase{"{KZMemoBinaire('" + kName200 + "')}", {{0, 0, 219, kName200.substr(0, 127)}}},
        /* Not placeholders. */
        ScanCase{"{KZMemoBinaire(12)}", {}}, ScanCase{"{KZMemoBinaire(name)}", {}},
        ScanCase{"{KZMemoBinaire('a','b','c')}", {}}, ScanCase{"{KZMemoBinaire\t('a')}", {}},
        ScanCase{"{\nKZMemoBinaire('a')}", {}}, ScanCase{"KZMemoBinaire('a')}", {}},
        ScanCase{"{KZMemoBinaire('a')", {}}, ScanCase{"{KZMemoBinaire'a'}", {}},
        ScanCase{"{KZMemoBinaires('a')}", {}},
        /* A failed attempt swallows the brace that follows it. */
        ScanCase{"{KZMemoBinaire('a' {KZMemoBinaire('b')}", {}},
        ScanCase{"X = 5 AND M = {KZMemoBinaire('a')} OR N = {KZMemoBinaire('b','Field')}",
                 {{0, 14, 20, "a"}, {1, 42, 28, "b"}}},
        /* An unterminated string hides everything after it. */
        ScanCase{"{KZMemoBinaire('a')} WHERE x = 'oops {KZMemoBinaire('b')}",
                 {{0, 0, 20, "a"}}},
        ScanCase{"WHERE x = \"oops {KZMemoBinaire('b')}", {}}));

// At the first ')' the two-argument pattern wants a comma and falls back to zero, which leaves it
// free to take the second '{' as its first element. The one-argument pattern wants '}' at that
// brace, is refused there and has lost its start. In the first text the second brace lies at 14 +
// 5 = 19; in the second, at 20 + 1 + 19 = 40, after an entry whose name "a" must not leak into the
// next.
TEST(KzmsScan, TwoArgumentFormStartingAloneGetsItsOwnName)
{
    /* The second brace ends the one-argument attempt, so only the
       two-argument pattern starts there; the name must still be "d", not
       the failed attempt's "x" nor an empty one. */
    const struct {
        const char *szText;
        std::vector<Entry> expected;
    } cases[] = {
        {"{KZMemoBinaire('x'){KZMemoBinaire('d','TextField')}", {{3, 19, 32, "d"}}},
        {"{KZMemoBinaire('a')} {KZMemoBinaire('x'){KZMemoBinaire('d','Champ')}",
         {{0, 0, 20, "a"}, {1, 40, 28, "d"}}},
    };
    for (const auto &c : cases) {
        ListPtr list = NewList();
        OD_KZMS_Scan(list.get(), c.szText);
        EXPECT_EQ(Entries(list.get()), c.expected) << c.szText;
    }
}

// The names run from m0 to m256. The scan returns 256, keeps the first 256 and leaves out m256
// without failing.
TEST(KzmsScanLimits, The257thPlaceholderIsNotListed)
{
    std::string text;
    for (int i = 0; i < 257; i++)
        text += "{KZMemoBinaire('m" + std::to_string(i) + "')},";
    ListPtr list = NewList();
    EXPECT_EQ(OD_KZMS_Scan(list.get(), text.c_str()), 256);
    std::vector<Entry> entries = Entries(list.get());
    // This has to be an ASSERT, since the next lines index entry 255.
    ASSERT_EQ(entries.size(), 256u);
    EXPECT_EQ(entries[255].name, "m255");
    // 22 characters are 16 up to the opening quote, 4 for the name and 2 for the quote and
    // parenthesis. The start must still be right after 255 earlier entries.
    EXPECT_EQ(text.compare(entries[255].nStart, 22, "{KZMemoBinaire('m255')"), 0);
}

TEST(KzmsScanLimits, SecondScanReplacesTheFirst)
{
    /* The name copies of the first scan must be released: the sanitizer
       build's leak checker fails this test otherwise. */
    ListPtr list = NewList();
    ASSERT_EQ(OD_KZMS_Scan(list.get(),
                           "{KZMemoBinaire('a')} {KZMemoBinaire('b')} {KZMemoBinaire('c')}"),
              3);
    ASSERT_EQ(OD_KZMS_Scan(list.get(), "M = {KZMemoBinaire('z','Champ')}"), 1);
    EXPECT_EQ(Entries(list.get()), (std::vector<Entry>{{1, 4, 28, "z"}}));
    // Slots past the count cannot be seen through the exports, so they are read directly: the
    // second scan has to clear what the first one left in slots 1 and 2.
    for (int i = 1; i < KZMS_MAX_ITEMS; i++)
        EXPECT_EQ(list->aItem[i].pszName, nullptr) << i;

    // A null text still counts as a scan: it empties the list instead of keeping the earlier
    // entry.
    EXPECT_EQ(OD_KZMS_Scan(list.get(), nullptr), 0);
    EXPECT_EQ(list->aItem[0].pszName, nullptr);
    EXPECT_EQ(list->lReserved, 0);
}

TEST(KzmsScanLimits, NullListIsRefusedEverywhere)
{
    char szSql[] = "{KZMemoBinaire('a')}";
    // "#" and 42 are marks that no refused call may overwrite.
    char szBuf[8] = "#";
    int nKind = 42;
    EXPECT_EQ(OD_KZMS_Scan(nullptr, szSql), 0);
    EXPECT_EQ(OD_KZMS_GetMemoInfo(nullptr, 0, szBuf, sizeof szBuf, &nKind), 0);
    EXPECT_EQ(OD_KZMS_ReplaceMemo(nullptr, szSql, 0, "?", sizeof szSql), 0);
    // Freeing null must simply return; there is no result to check.
    OD_KZMS_Free(nullptr);
    EXPECT_STREQ(szBuf, "#");
    EXPECT_EQ(nKind, 42);
    EXPECT_STREQ(szSql, "{KZMemoBinaire('a')}");
}

/* ---- Reading an entry ----------------------------------------------- */

TEST(KzmsGetMemoInfo, CutsTheNameToTheBuffer)
{
    ListPtr list = NewList();
    std::string text = "{KZMemoBinaire('" + kName200 + "','Champ')}";
    ASSERT_EQ(OD_KZMS_Scan(list.get(), text.c_str()), 1);

    // cbBuf counts the terminator, so 10 leaves room for 9 characters and 1 for an empty string.
    // With 0 or less the buffer is untouched, yet the call still returns 1 and gives the kind. The
    // last case claims far more than the 300 bytes present, which holds only because the call
    // writes no more than the 127 characters and their terminator.
    struct {
        int cbBuf;
        std::string want;
    } cases[] = {
        {10, std::string(9, 'n')},
        {1, ""},
        {0, "#"}, /* nothing written */
        {-5, "#"},
        {0x7FFFFFFF, std::string(127, 'n')},
    };
    for (const auto &c : cases) {
        char szBuf[300] = "#";
        int nKind = -1;
        EXPECT_EQ(OD_KZMS_GetMemoInfo(list.get(), 0, szBuf, c.cbBuf, &nKind), 1) << c.cbBuf;
        EXPECT_EQ(szBuf, c.want) << c.cbBuf;
        EXPECT_EQ(nKind, KZMS_BINARY_FIELD) << c.cbBuf;
    }

    // A caller that wants only the kind may pass no buffer.
    int nKind = -1;
    EXPECT_EQ(OD_KZMS_GetMemoInfo(list.get(), 0, nullptr, 0, &nKind), 1);
    EXPECT_EQ(nKind, KZMS_BINARY_FIELD);
}

TEST(KzmsGetMemoInfo, IndexOutOfRangeStoresNothing)
{
    ListPtr list = NewList();
    ASSERT_EQ(OD_KZMS_Scan(list.get(), "{KZMemoBinaire('a')}{KZMemoBinaire('b')}"), 2);
    // With two entries, 2 is the first index past the end; the others lie below zero, far beyond
    // the count and at both ends of the int range.
    for (int nIndex : {-1, 2, 256, 0x7FFFFFFF, (int)0x80000000}) {
        char szBuf[8] = "#";
        int nKind = 42;
        EXPECT_EQ(OD_KZMS_GetMemoInfo(list.get(), nIndex, szBuf, sizeof szBuf, &nKind), 0)
            << nIndex;
        EXPECT_STREQ(szBuf, "#");
        EXPECT_EQ(nKind, 42);
    }
}

/* ---- Replacing ------------------------------------------------------ */

TEST(KzmsReplace, PlaceholderBecomesTheMarker)
{
    ListPtr list = NewList();
    char szSql[64] = "UPDATE T SET M = {KZMemoBinaire('photo')}";
    ASSERT_EQ(OD_KZMS_Scan(list.get(), szSql), 1);
    EXPECT_EQ(OD_KZMS_ReplaceMemo(list.get(), szSql, 0, "?", sizeof szSql), 1);
    EXPECT_STREQ(szSql, "UPDATE T SET M = ?");
    // The entry now describes the marker: same start, length 1 instead of 24. The next replacement
    // relies on this to take out just the "?".
    EXPECT_EQ(Entries(list.get()), (std::vector<Entry>{{0, 17, 1, "photo"}}));

    /* Replacing again replaces the earlier replacement. */
    EXPECT_EQ(OD_KZMS_ReplaceMemo(list.get(), szSql, 0, ":memo", sizeof szSql), 1);
    EXPECT_STREQ(szSql, "UPDATE T SET M = :memo");
}

TEST(KzmsReplace, LaterEntriesMoveEarlierOnesStay)
{
    ListPtr list = NewList();
    char szSql[200] = "INSERT INTO T VALUES ({KZMemoBinaire('a')}, 1, "
                      "{KZMemoBinaire('b','TextField')}, {KZMemoBinaire('c')})";
    ASSERT_EQ(OD_KZMS_Scan(list.get(), szSql), 3);
    // Replacing rewrites the starts in the list, so the scanned ones are saved first.
    const int32_t nSecond = list->aItem[1].nStart, nThird = list->aItem[2].nStart;

    /* Shorter, then longer, then exactly as long: no move of the rest. */
    ASSERT_EQ(OD_KZMS_ReplaceMemo(list.get(), szSql, 0, "?", sizeof szSql), 1);
    EXPECT_EQ(list->aItem[0].nStart, 22);
    // 20 characters became 1, so what follows moves back by 19.
    EXPECT_EQ(list->aItem[1].nStart, nSecond - 19);
    EXPECT_EQ(list->aItem[2].nStart, nThird - 19);
    EXPECT_EQ(szSql[list->aItem[1].nStart], '{');

    // The last entry is replaced before the middle one, which shows that the order is free. Its 20
    // characters become 15, and entry 1, lying before it, keeps its start.
    ASSERT_EQ(OD_KZMS_ReplaceMemo(list.get(), szSql, 2, "CAST(? AS BLOB)", sizeof szSql), 1);
    EXPECT_EQ(list->aItem[1].nStart, nSecond - 19);

    ASSERT_EQ(OD_KZMS_ReplaceMemo(list.get(), szSql, 1, "'------------------------------'",
                                  sizeof szSql),
              1);
    EXPECT_STREQ(szSql, "INSERT INTO T VALUES (?, 1, '------------------------------', "
                        "CAST(? AS BLOB))");
    EXPECT_EQ(list->aItem[2].nStart, nThird - 19);
    EXPECT_EQ(list->aItem[1].nLength, 32);
}

TEST(KzmsReplace, CapacityHoldsTheTextAndItsTerminator)
{
    /* L = 41, O = 24; a replacement of R = 30 makes 47 characters, which
       need 48 bytes. */
    const char *szOrig = "UPDATE T SET M = {KZMemoBinaire('photo')}";
    const char *szRep = "(SELECT M FROM U WHERE ID = 1)";
    char szSql[64];
    strcpy(szSql, szOrig);
    ListPtr list = NewList();
    ASSERT_EQ(OD_KZMS_Scan(list.get(), szSql), 1);
    ASSERT_EQ(strlen(szSql) + strlen(szRep) - 24, 47u);

    // 47 would hold the characters but not the terminator. A refused call must leave both the text
    // and the entry as they were, or the later call with 48 would work on a wrong span.
    for (int cbSqlMax : {47, 0, -1, (int)0x80000000}) {
        EXPECT_EQ(OD_KZMS_ReplaceMemo(list.get(), szSql, 0, szRep, cbSqlMax), 0) << cbSqlMax;
        EXPECT_STREQ(szSql, szOrig);
        EXPECT_EQ(list->aItem[0].nLength, 24);
    }
    // The original text ends with its terminator at index 41, so the marks start at 42. The new
    // terminator lands at 47, which makes index 48 the first byte that must survive.
    memset(szSql + 42, '#', sizeof szSql - 42);
    EXPECT_EQ(OD_KZMS_ReplaceMemo(list.get(), szSql, 0, szRep, 48), 1);
    EXPECT_STREQ(szSql, "UPDATE T SET M = (SELECT M FROM U WHERE ID = 1)");
    EXPECT_EQ(szSql[48], '#'); /* nothing written past the capacity */
}

TEST(KzmsReplace, CapacityOfTheTextLengthFitsShorterMarkers)
{
    /* The memo path of a direct execution gives the text's length, without
       its terminator, as the capacity before each replacement. */
    ListPtr list = NewList();
    char szSql[] = "{KZMemoBinaire('a')}{KZMemoBinaire('b','Champ')}";
    ASSERT_EQ(OD_KZMS_Scan(list.get(), szSql), 2);
    // strlen is taken anew on each pass: 48 first, then 29. The results need 30 and 3 bytes, so
    // both fit, although the text before each call needs one byte more than the capacity given.
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(OD_KZMS_ReplaceMemo(list.get(), szSql, i, "?", (int)strlen(szSql)), 1);
    EXPECT_STREQ(szSql, "??");
}

TEST(KzmsReplace, BadArgumentsChangeNothing)
{
    const char *szOrig = "SET M = {KZMemoBinaire('a')}";
    char szSql[64];
    strcpy(szSql, szOrig);
    ListPtr list = NewList();
    ASSERT_EQ(OD_KZMS_Scan(list.get(), szSql), 1);

    EXPECT_EQ(OD_KZMS_ReplaceMemo(list.get(), szSql, -1, "?", sizeof szSql), 0);
    EXPECT_EQ(OD_KZMS_ReplaceMemo(list.get(), szSql, 1, "?", sizeof szSql), 0);
    EXPECT_EQ(OD_KZMS_ReplaceMemo(list.get(), szSql, 0x7FFFFFFF, "?", sizeof szSql), 0);
    EXPECT_EQ(OD_KZMS_ReplaceMemo(list.get(), szSql, 0, nullptr, sizeof szSql), 0);
    EXPECT_EQ(OD_KZMS_ReplaceMemo(list.get(), nullptr, 0, "?", sizeof szSql), 0);
    /* A text that no longer holds the placeholder is not the one scanned. */
    char szShort[64] = "SET M = ";
    // The entry spans 8 to 28, but this text ends at 8.
    EXPECT_EQ(OD_KZMS_ReplaceMemo(list.get(), szShort, 0, "?", sizeof szShort), 0);
    EXPECT_STREQ(szShort, "SET M = ");
    EXPECT_STREQ(szSql, szOrig);
    EXPECT_EQ(list->aItem[0].nLength, 20);
}

TEST(KzmsCopyBounded, CopiesAtMostTheBufferLessOne)
{
    // The result counts the copied characters without the terminator. A size of 1 writes only the
    // terminator; 0 or less writes nothing, so "#" stays. Size 100 exceeds the real 8 bytes, so
    // the copy must stop at the source's end and not pad.
    struct {
        const char *szSrc;
        int32_t cbDst;
        int32_t nWant;
        const char *szWant;
    } cases[] = {
        {"abcdef", 4, 3, "abc"}, {"abc", 4, 3, "abc"}, {"abc", 100, 3, "abc"},
        {"abc", 1, 0, ""},       {"abc", 0, 0, "#"},   {"abc", -1, 0, "#"},
    };
    for (const auto &c : cases) {
        char szDst[8] = "#";
        EXPECT_EQ(OD_CopyBounded(szDst, c.szSrc, c.cbDst), c.nWant) << c.cbDst;
        EXPECT_STREQ(szDst, c.szWant) << c.cbDst;
    }
}

} // namespace
