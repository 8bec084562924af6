/*
** strutil_test.cpp: the bounded copies and the case-insensitive compares.
*/
#include <string.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "util/strutil.h"

namespace {

/* The C locale's six blanks and nothing else: no other control byte, and
   no byte above 0x7F that a host's locale may count as a blank (0x85, 0xA0). */
TEST(StrUtilBlank, AsciiBlanksOnly)
{
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(OD_IsAsciiSpace((char)c), strchr(" \t\n\v\f\r", c) != nullptr && c != 0) << c;
}

TEST(StrUtilCopy, CutsToTheBufferAndAlwaysTerminates)
{
    struct {
        const char *pSrc;
        size_t cchSrc, cbDst, nWant;
        const char *szWant; /* "#" = untouched */
    } cases[] = {
        {"abcdef", 6, 4, 3, "abc"}, {"abc", 3, 4, 3, "abc"},
        {"abc", 3, 100, 3, "abc"},  {"abc", 2, 100, 2, "ab"}, /* only the bytes named */
        {"abc", 3, 1, 0, ""},       {"abc", 3, 0, 0, "#"},
    };
    for (const auto &c : cases) {
        char szDst[8] = "#";
        EXPECT_EQ(OD_CopyCut(szDst, c.cbDst, c.pSrc, c.cchSrc), c.nWant) << c.cbDst;
        EXPECT_STREQ(szDst, c.szWant) << c.cbDst;
        char szText[8] = "#";
        EXPECT_EQ(OD_CopyText(szText, c.cbDst, c.pSrc),
                  c.cbDst == 0 ? 0 : std::min(strlen(c.pSrc), c.cbDst - 1));
    }

    /* A NUL among the bytes is copied; the text copy stops there. */
    char szDst[8];
    memset(szDst, '#', sizeof szDst);
    EXPECT_EQ(OD_CopyCut(szDst, sizeof szDst, "a\0b", 3), 3u);
    EXPECT_EQ(memcmp(szDst, "a\0b\0", 4), 0);
    EXPECT_EQ(OD_CopyText(szDst, sizeof szDst, "a\0b"), 1u);

    /* The text copy reads no further than it copies: the source here has
       no terminator within the buffer. */
    const char achField[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(OD_CopyText(szDst, 4, achField), 3u);
    EXPECT_STREQ(szDst, "wxy");
}

TEST(StrUtilNoCase, FoldsAsciiLettersOnly)
{
    EXPECT_EQ(OD_CompareNoCase("WHERE x", " where", 0), 0);
    EXPECT_EQ(OD_CompareNoCase(" WhErE x", " where", 6), 0);
    EXPECT_LT(OD_CompareNoCase("ABC", "abd", 3), 0);
    EXPECT_GT(OD_CompareNoCase("abd", "ABC", 3), 0);
    /* Exactly cch bytes, a NUL included. */
    EXPECT_EQ(OD_CompareNoCase("a\0B", "A\0b", 3), 0);
    EXPECT_NE(OD_CompareNoCase("a\0B", "A\0c", 3), 0);
    /* Bytes outside A-Z and a-z stand for themselves: '@' and '`' lie next
       to the letters, 0xC9 and 0xE9 are the two cases of a Latin-1 letter. */
    EXPECT_NE(OD_CompareNoCase("@", "`", 1), 0);
    EXPECT_NE(OD_CompareNoCase("[", "{", 1), 0);
    EXPECT_NE(OD_CompareNoCase("\xC9", "\xE9", 1), 0);
    EXPECT_GT(OD_CompareNoCase("\xE9", "z", 1), 0); /* bytes are unsigned */

    EXPECT_EQ(OD_EqualNoCase("KZMemoBinaire", "kzmemobinaire"), 1);
    EXPECT_EQ(OD_EqualNoCase("", ""), 1);
    EXPECT_EQ(OD_EqualNoCase("Champ", "ChampTexte"), 0);
    EXPECT_EQ(OD_EqualNoCase("ChampTexte", "Champ"), 0);
    EXPECT_EQ(OD_EqualNoCase("@", "`"), 0);
    EXPECT_EQ(OD_EqualNoCase("\xC9t\xC9", "\xE9t\xE9"), 0);

    EXPECT_EQ(OD_AsciiUpper('y'), 'Y');
    EXPECT_EQ(OD_AsciiUpper('{'), '{');
    EXPECT_EQ(OD_AsciiLower('Z'), 'z');
    EXPECT_EQ(OD_AsciiLower('\xC9'), '\xC9');
}

/* Sizes of every width, past 4 GiB too: on 64-bit Windows an unsigned
   long has 32 bits, and 4294967296 came out as 0. */
TEST(StrUtilDecimal, EveryDigitOfA64BitSize)
{
    const struct {
        uint64_t n;
        const char *psz;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {4294967295u, "4294967295"},
        {4294967296u, "4294967296"},
        {5000000123u, "5000000123"},
        {UINT64_MAX, "18446744073709551615"},
    };
    for (const auto &c : cases) {
        char szBuf[OD_DECIMAL_ROOM];
        EXPECT_STREQ(OD_DecimalText(szBuf, c.n), c.psz);
    }
}

} // namespace
