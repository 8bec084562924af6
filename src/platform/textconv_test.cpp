/*
** textconv_test.cpp: the platform's conversion between the host's code
** page and UTF-8, the same cases on POSIX (iconv) and under Wine
** (MultiByteToWideChar, WideCharToMultiByte): the accented text of a 1252
** host and its exact UTF-8, the bytes 1252 leaves undefined, 1252 that is
** never Latin-1, characters the host cannot hold, and stops that never
** split a character; the double-byte code pages (932, 936, 949, 950)
** with their lead and trail bytes, and the pass of a UTF-8 host (65001).
*/
#include <locale.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "common/cjk_text.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace {

/* "Élève café ß € œ" in 1252, and in UTF-8. */
const std::string k1252 = "\xC9l\xE8ve caf\xE9 \xDF \x80 \x9C";
const std::string kUtf8 = "\xC3\x89l\xC3\xA8ve caf\xC3\xA9 \xC3\x9F \xE2\x82\xAC \xC5\x93";

class TextConvTest : public ::testing::Test {
protected:
    PLAT_TEXTCONV *Open(const char *pszName)
    {
        int bNoMemory = 7;
        PLAT_TEXTCONV *pConv = Plat_TextConvOpen(pszName, &bNoMemory);
        EXPECT_EQ(bNoMemory, 0) << pszName;
        m_pConv = pConv;
        return pConv;
    }
    void TearDown() override { Plat_TextConvClose(m_pConv); }

    /* Whole text to UTF-8 with ample room. */
    std::string ToUtf8(const std::string &in, PLAT_CONVRESULT *pRes, size_t cbOut = 256)
    {
        std::string out(cbOut, '\0');
        Plat_TextToUtf8(m_pConv, in.data(), in.size(), &out[0], cbOut, pRes);
        return out.substr(0, pRes->cbOut);
    }
    std::string FromUtf8(const std::string &in, PLAT_CONVRESULT *pRes, size_t cbOut = 256)
    {
        std::string out(cbOut, '\0');
        Plat_TextFromUtf8(m_pConv, in.data(), in.size(), &out[0], cbOut, pRes);
        return out.substr(0, pRes->cbOut);
    }

    PLAT_TEXTCONV *m_pConv = nullptr;
};

TEST_F(TextConvTest, AccentedTextRoundTripsExactly)
{
    ASSERT_NE(Open("1252"), nullptr);
    PLAT_CONVRESULT res;
    EXPECT_EQ(ToUtf8(k1252, &res), kUtf8);
    EXPECT_EQ(res.nStop, PLAT_CONV_DONE);
    EXPECT_EQ(res.cbIn, k1252.size());
    EXPECT_EQ(FromUtf8(kUtf8, &res), k1252);
    EXPECT_EQ(res.nStop, PLAT_CONV_DONE);
    EXPECT_EQ(res.bReplaced, 0);
}

TEST_F(TextConvTest, BytesEachCodePageDefinesOrNot)
{
    const struct Case {
        const char *cp;
        unsigned char b;
        const char *utf8; /* null: not a character of the code page */
    } cases[] = {
        {"1252", 0x80, "\xE2\x82\xAC"}, /* the euro sign, never U+0080 */
        {"1252", 0x81, nullptr},        {"1252", 0x8D, nullptr},
        {"1252", 0x8F, nullptr},        {"1252", 0x90, nullptr},
        {"1252", 0x9D, nullptr},        {"1252", 0x9C, "\xC5\x93"},
        {"1250", 0x8A, "\xC5\xA0"},     {"1250", 0x81, nullptr},
        {"1250", 0xE8, "\xC4\x8D"}, /* "č", where 1252 has "è" */
        {"1252", 0xE8, "\xC3\xA8"},     {"1251", 0xC0, "\xD0\x90"},
        {"1251", 0x98, nullptr},        {"28591", 0x80, "\xC2\x80"},
        {"28591", 0x81, "\xC2\x81"},    {"28591", 0xE9, "\xC3\xA9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cp) + " byte " + std::to_string(c.b));
        ASSERT_NE(Open(c.cp), nullptr);
        const std::string in = std::string("ab") + (char)c.b + "cd";
        PLAT_CONVRESULT res;
        std::string out = ToUtf8(in, &res);
        if (c.utf8 == nullptr) {
            EXPECT_EQ(res.nStop, PLAT_CONV_UNDEFINED);
            EXPECT_EQ(res.cbIn, 2u);
            EXPECT_EQ(out, "ab");
        } else {
            EXPECT_EQ(res.nStop, PLAT_CONV_DONE);
            EXPECT_EQ(out, std::string("ab") + c.utf8 + "cd");
            EXPECT_EQ(FromUtf8(out, &res), in);
            EXPECT_EQ(res.bReplaced, 0);
        }
        Plat_TextConvClose(m_pConv);
        m_pConv = nullptr;
    }
}

TEST_F(TextConvTest, WhatTheHostCannotHoldArrivesAsQuestionMarks)
{
    ASSERT_NE(Open("1252"), nullptr);
    const struct Case {
        const char *name;
        std::string in, out;
    } cases[] = {
        {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC", "??"},
        {"outside the basic plane", "a\xF0\x9F\x98\x80z", "a?z"},
        {"a C1 control", "a\xC2\x81z", "a?z"},
        {"a stray continuation byte", "a\x80z", "a?z"},
        {"an overlong form", "a\xC0\xAFz", "a??z"},
        {"a 3-byte overlong form", "a\xE0\x80\xAFz", "a???z"},
        {"a surrogate", "a\xED\xA0\x80z", "a???z"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLAT_CONVRESULT res;
        EXPECT_EQ(FromUtf8(c.in, &res), c.out);
        EXPECT_EQ(res.nStop, PLAT_CONV_DONE);
        EXPECT_EQ(res.bReplaced, 1);
        EXPECT_EQ(res.cbIn, c.in.size());
    }
}

TEST_F(TextConvTest, StopsNeverSplitACharacter)
{
    ASSERT_NE(Open("1252"), nullptr);
    PLAT_CONVRESULT res;
    /* Input cut inside "é" (2 bytes) and inside "€" (3 bytes). */
    EXPECT_EQ(FromUtf8("caf\xC3", &res), "caf");
    EXPECT_EQ(res.nStop, PLAT_CONV_PARTIAL);
    EXPECT_EQ(res.cbIn, 3u);
    EXPECT_EQ(FromUtf8("x\xE2\x82", &res), "x");
    EXPECT_EQ(res.nStop, PLAT_CONV_PARTIAL);
    EXPECT_EQ(res.cbIn, 1u);
    /* Output full: UTF-8 stops before a character that does not fit. */
    EXPECT_EQ(ToUtf8("a\x80", &res, 3), "a");
    EXPECT_EQ(res.nStop, PLAT_CONV_FULL);
    EXPECT_EQ(res.cbIn, 1u);
    EXPECT_EQ(FromUtf8("ab\xC3\xA9z", &res, 3), "ab\xE9");
    EXPECT_EQ(res.nStop, PLAT_CONV_FULL);
    EXPECT_EQ(res.cbIn, 4u);
}

TEST_F(TextConvTest, OnlyTheDocumentedNamesOpen)
{
    for (const char *psz : {"437", "", "CP1252", "utf-8", "1252 ", "0932", "65000", "54936"}) {
        int bNoMemory = 7;
        EXPECT_EQ(Plat_TextConvOpen(psz, &bNoMemory), nullptr) << psz;
        EXPECT_EQ(bNoMemory, 0) << psz;
    }
    /* "ACP" below, as the process's locale decides. */
    for (const char *psz :
         {"1252", "1250", "1251", "28591", "932", "936", "949", "950", "65001"}) {
        int bNoMemory = 0;
        PLAT_TEXTCONV *pConv = Plat_TextConvOpen(psz, &bNoMemory);
        EXPECT_NE(pConv, nullptr) << psz;
        if (pConv != nullptr) {
            EXPECT_EQ(Plat_TextConvIsUtf8(pConv), strcmp(psz, "65001") == 0 ? 1 : 0) << psz;
            const bool bDouble = psz[0] == '9';
            EXPECT_EQ(Plat_TextLeadBytes(pConv) != nullptr, bDouble) << psz;
        }
        Plat_TextConvClose(pConv);
    }
}

#ifndef _WIN32
/* "ACP" is the code set of the process's locale: refused while it is the C
   locale's ASCII (the host never called setlocale), where every character
   but ASCII would arrive as "?"; a converter once the host has set up a
   locale of its own. */
TEST_F(TextConvTest, AcpOfAnAsciiLocaleIsRefused)
{
    const char *const apszLocales[] = {"C", "C.UTF-8", "en_US.ISO-8859-1", "en_US.UTF-8"};
    for (const char *pszLocale : apszLocales) {
        if (setlocale(LC_CTYPE, pszLocale) == nullptr)
            continue; /* not installed here */
        SCOPED_TRACE(pszLocale);
        int bNoMemory = 7;
        PLAT_TEXTCONV *pConv = Plat_TextConvOpen("ACP", &bNoMemory);
        EXPECT_EQ(pConv == nullptr, strcmp(pszLocale, "C") == 0);
        EXPECT_EQ(bNoMemory, 0);
        Plat_TextConvClose(pConv);
    }
    setlocale(LC_CTYPE, "C");
}
#else
/* "ACP" is the process's own active code page. */
TEST_F(TextConvTest, AcpOfTheProcessOpens)
{
    int bNoMemory = 7;
    PLAT_TEXTCONV *pConv = Plat_TextConvOpen("ACP", &bNoMemory);
    EXPECT_NE(pConv, nullptr);
    EXPECT_EQ(bNoMemory, 0);
    Plat_TextConvClose(pConv);
}
#endif

/* ---- The double-byte code pages ------------------------------------------ */

TEST_F(TextConvTest, DoubleByteTextsRoundTripExactly)
{
    for (const kztest::CjkText *const *pp = kztest::AllCjkTexts(); *pp != nullptr; pp++) {
        const kztest::CjkText &t = **pp;
        SCOPED_TRACE(t.szCodePage);
        ASSERT_NE(Open(t.szCodePage), nullptr);
        PLAT_CONVRESULT res;
        EXPECT_EQ(ToUtf8(t.host, &res), t.utf8);
        EXPECT_EQ(res.nStop, PLAT_CONV_DONE);
        EXPECT_EQ(FromUtf8(t.utf8, &res), t.host);
        EXPECT_EQ(res.nStop, PLAT_CONV_DONE);
        EXPECT_EQ(res.bReplaced, 0);
        /* A lead byte and its trail are one character: each lead byte of
           the text is one. */
        const unsigned char *pabLead = Plat_TextLeadBytes(m_pConv);
        ASSERT_NE(pabLead, nullptr);
        EXPECT_NE(pabLead[(unsigned char)t.host[0]], 0);
        EXPECT_EQ(pabLead['A'], 0);
        Plat_TextConvClose(m_pConv);
        m_pConv = nullptr;
    }
}

TEST_F(TextConvTest, DoubleByteSequencesEachCodePageDefinesOrNot)
{
    const struct Case {
        const char *cp;
        std::string bytes;
        const char *utf8; /* null: not a character of the code page */
    } cases[] = {
        {"932", "\x5C", "\\"},               /* a backslash, never the yen sign */
        {"932", "\x7E", "~"},                /* a tilde, never the overline */
        {"932", "\xB1", "\xEF\xBD\xB1"},     /* half-width katakana: one byte */
        {"932", "\x83\x5C", "\xE3\x82\xBD"}, /* ソ: 0x5C as a trail byte */
        {"932", "\x81\x7E", "\xC3\x97"},     /* ×: 0x7E as a trail byte */
        {"932", "\xF0\x40", "\xEE\x80\x80"}, /* the first user-defined character */
        {"932", "\x80", nullptr},
        {"932", "\xA0", nullptr},
        {"932", "\xFD", nullptr},
        {"932", "\x81\x20", nullptr},    /* a lead byte without a trail byte */
        {"936", "\x80", "\xE2\x82\xAC"}, /* the euro sign */
        {"936", "\xFF", nullptr},
        {"949", "\x80", nullptr},
        {"950", "\x80", nullptr},
        {"950", "\xFF", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cp) + " bytes of " + std::to_string(c.bytes.size()) +
                     " from " + std::to_string((unsigned char)c.bytes[0]));
        ASSERT_NE(Open(c.cp), nullptr);
        const std::string in = "ab" + c.bytes + "cd";
        PLAT_CONVRESULT res;
        std::string out = ToUtf8(in, &res);
        if (c.utf8 == nullptr) {
            EXPECT_EQ(res.nStop, PLAT_CONV_UNDEFINED);
            EXPECT_EQ(res.cbIn, 2u);
            EXPECT_EQ(out, "ab");
        } else {
            EXPECT_EQ(res.nStop, PLAT_CONV_DONE);
            EXPECT_EQ(out, std::string("ab") + c.utf8 + "cd");
            EXPECT_EQ(FromUtf8(out, &res), in);
            EXPECT_EQ(res.bReplaced, 0);
        }
        Plat_TextConvClose(m_pConv);
        m_pConv = nullptr;
    }
    /* A lead byte that ends the text is a character cut short. */
    for (const kztest::CjkText *const *pp = kztest::AllCjkTexts(); *pp != nullptr; pp++) {
        SCOPED_TRACE((*pp)->szCodePage);
        ASSERT_NE(Open((*pp)->szCodePage), nullptr);
        PLAT_CONVRESULT res;
        ToUtf8("ab" + (*pp)->host.substr(0, 1), &res);
        EXPECT_EQ(res.nStop, PLAT_CONV_PARTIAL);
        EXPECT_EQ(res.cbIn, 2u);
        Plat_TextConvClose(m_pConv);
        m_pConv = nullptr;
    }
}

TEST_F(TextConvTest, WhatADoubleByteHostCannotHoldIsItsDefaultCharacter)
{
    const struct Case {
        const char *cp;
        std::string in, out;
    } cases[] = {
        {"932", "caf\xC3\xA9", "caf?"},                       /* é */
        {"932", "\xED\x95\x9C\xE6\x97\xA5", "?\x93\xFA"},     /* 한日 */
        {"949", "\xE3\x81\x82\xF0\x9F\x98\x80", "\xAA\xA2?"}, /* あ, then outside the plane */
        {"950", "a\xC2\x80z", "a?z"},                         /* a C1 control */
        {"936", "\xED\x95\x9C", "?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cp);
        ASSERT_NE(Open(c.cp), nullptr);
        PLAT_CONVRESULT res;
        EXPECT_EQ(FromUtf8(c.in, &res), c.out);
        EXPECT_EQ(res.nStop, PLAT_CONV_DONE);
        EXPECT_EQ(res.bReplaced, 1);
        Plat_TextConvClose(m_pConv);
        m_pConv = nullptr;
    }
}

TEST_F(TextConvTest, DoubleByteStopsFallBetweenCharacters)
{
    const kztest::CjkText &t = kztest::Japanese932();
    ASSERT_NE(Open("932"), nullptr);
    /* Every room from 0 to the whole text, both ways: what comes out is a
       prefix of whole characters, and the input used is its exact
       counterpart. */
    for (size_t cbOut = 0; cbOut <= t.host.size(); cbOut++) {
        SCOPED_TRACE(cbOut);
        PLAT_CONVRESULT res;
        std::string host = FromUtf8(t.utf8, &res, cbOut);
        EXPECT_LE(host.size(), cbOut);
        EXPECT_EQ(host, t.host.substr(0, host.size()));
        EXPECT_GE(host.size() + 1, cbOut); /* at most one byte of room left */
        PLAT_CONVRESULT back;
        EXPECT_EQ(ToUtf8(host, &back), t.utf8.substr(0, res.cbIn));
        EXPECT_EQ(back.nStop, PLAT_CONV_DONE);
        EXPECT_EQ(res.nStop, host.size() == t.host.size() ? PLAT_CONV_DONE : PLAT_CONV_FULL);
    }
    for (size_t cbOut = 0; cbOut <= t.utf8.size(); cbOut++) {
        SCOPED_TRACE(cbOut);
        PLAT_CONVRESULT res;
        std::string utf8 = ToUtf8(t.host, &res, cbOut);
        EXPECT_EQ(utf8, t.utf8.substr(0, utf8.size()));
        PLAT_CONVRESULT back;
        EXPECT_EQ(FromUtf8(utf8, &back), t.host.substr(0, res.cbIn));
        EXPECT_EQ(back.nStop, PLAT_CONV_DONE);
    }
    /* UTF-8 cut inside a character: stopped before it. */
    PLAT_CONVRESULT res;
    EXPECT_EQ(FromUtf8("a\xE6\x97", &res), "a");
    EXPECT_EQ(res.nStop, PLAT_CONV_PARTIAL);
    EXPECT_EQ(res.cbIn, 1u);
}

/* ---- A UTF-8 host ------------------------------------------------------- */

TEST_F(TextConvTest, AUtf8HostPassesItsTextAndIsCutAfterWholeCharacters)
{
    ASSERT_NE(Open("65001"), nullptr);
    const std::string utf8 = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z"; /* aé日😀z */
    PLAT_CONVRESULT res;
    /* Both ways as it stands, bytes that are not UTF-8 too. */
    for (const std::string &in : {utf8, std::string("a\x81\xC0\xAFz\xE9!")}) {
        EXPECT_EQ(ToUtf8(in, &res), in);
        EXPECT_EQ(res.nStop, PLAT_CONV_DONE);
        EXPECT_EQ(FromUtf8(in, &res), in);
        EXPECT_EQ(res.bReplaced, 0);
    }
    /* Cut by the room: before the character the room would split, never
       inside it. */
    const struct Cut {
        size_t cbOut, cbKept;
    } cuts[] = {{1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {9, 6}, {10, 10}};
    for (const Cut &c : cuts) {
        SCOPED_TRACE(c.cbOut);
        EXPECT_EQ(FromUtf8(utf8, &res, c.cbOut), utf8.substr(0, c.cbKept));
        EXPECT_EQ(res.nStop, PLAT_CONV_FULL);
        EXPECT_EQ(ToUtf8(utf8, &res, c.cbOut), utf8.substr(0, c.cbKept));
        EXPECT_EQ(res.nStop, PLAT_CONV_FULL);
    }
    /* The database's text cut inside a character: a stop before it, for
       the next piece to complete. */
    EXPECT_EQ(FromUtf8("a\xE6\x97", &res), "a");
    EXPECT_EQ(res.nStop, PLAT_CONV_PARTIAL);
}

/* The ASCII scans read in words: one byte with its top bit set, at any
   place of a text of any length up to three words, is found by both, and
   the prefix stops right before it; the byte just past the text is never
   looked at. */
TEST(Utf8Shape, AsciiScansFindANonAsciiByteAnywhere)
{
    for (size_t cb = 0; cb <= 24; cb++) {
        std::string text(cb, 'a');
        text += '\x80'; /* beyond the text */
        const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
        EXPECT_TRUE(Utf8IsAscii(p, cb)) << cb;
        EXPECT_EQ(Utf8AsciiPrefix(p, cb), cb);
        for (size_t i = 0; i < cb; i++) {
            std::string bad = text;
            bad[i] = '\xE9';
            p = reinterpret_cast<const unsigned char *>(bad.data());
            EXPECT_FALSE(Utf8IsAscii(p, cb)) << cb << " at " << i;
            EXPECT_EQ(Utf8AsciiPrefix(p, cb), i) << cb;
        }
    }
}

} // namespace
