/*
** textconv_test.cpp: the platform's conversion between the host's code
** page and UTF-8, the same cases on POSIX (iconv) and under Wine
** (MultiByteToWideChar, WideCharToMultiByte): the accented text of a 1252
** host and its exact UTF-8, the bytes 1252 leaves undefined, 1252 that is
** never Latin-1, characters the host cannot hold, and stops that never
** split a character.
*/
#include <string.h>

#include <string>

#include <gtest/gtest.h>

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
        int bUtf8 = 7;
        PLAT_TEXTCONV *pConv = Plat_TextConvOpen(pszName, &bUtf8);
        EXPECT_EQ(bUtf8, 0) << pszName;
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
        {"1251", 0xC0, "\xD0\x90"},     {"1251", 0x98, nullptr},
        {"28591", 0x80, "\xC2\x80"},    {"28591", 0x81, "\xC2\x81"},
        {"28591", 0xE9, "\xC3\xA9"},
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
    for (const char *psz : {"437", "", "CP1252", "utf-8", "1252 "}) {
        int bUtf8 = 0;
        PLAT_TEXTCONV *pConv = Plat_TextConvOpen(psz, &bUtf8);
        EXPECT_EQ(pConv, nullptr) << psz;
        EXPECT_EQ(bUtf8, 0) << psz;
        Plat_TextConvClose(pConv);
    }
    /* "ACP" is the process's own: a converter, or UTF-8 with nothing to do. */
    int bUtf8 = 0;
    PLAT_TEXTCONV *pConv = Plat_TextConvOpen("ACP", &bUtf8);
    EXPECT_TRUE(pConv != nullptr || bUtf8 == 1);
    Plat_TextConvClose(pConv);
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
