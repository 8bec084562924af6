/*
** cjk_text.h: the texts of the double-byte code pages' tests, each in its
** code page's bytes and in UTF-8, shared by the platform's, the scripted
** and the real servers' tests.
*/
#ifndef KZTEST_CJK_TEXT_H
#define KZTEST_CJK_TEXT_H

#include <string>

namespace kztest {

struct CjkText {
    const char *szCodePage; /* as "CODEPAGE" names it */
    std::string host;       /* in that code page */
    std::string utf8;       /* the same text in UTF-8 */
};

/* "日本語のテキスト、カタカナ、ｶﾀｶﾅ、ソ表ボマ×": kanji, hiragana, katakana,
   the half-width forms (one byte each), and the characters whose trail
   byte is 0x5C (ソ, 表: a backslash to a byte-wise scanner), 0x7B and 0x7D
   (本, ボ, マ: braces) and 0x7E (×: a tilde). */
inline const CjkText &Japanese932()
{
    static const CjkText t = {
        "932",
        "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x81\x41\x83\x4A"
        "\x83\x5E\x83\x4A\x83\x69\x81\x41\xB6\xC0\xB6\xC5\x81\x41\x83\x5C\x95\x5C\x83\x7B"
        "\x83\x7D\x81\x7E",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82"
        "\xB9\xE3\x83\x88\xE3\x80\x81\xE3\x82\xAB\xE3\x82\xBF\xE3\x82\xAB\xE3\x83\x8A\xE3"
        "\x80\x81\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85\xE3\x80\x81\xE3\x82\xBD"
        "\xE8\xA1\xA8\xE3\x83\x9C\xE3\x83\x9E\xC3\x97"};
    return t;
}

/* "简体中文文本" in 936. */
inline const CjkText &Chinese936()
{
    static const CjkText t = {"936", "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4\xCE\xC4\xB1\xBE",
                              "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87"
                              "\xE6\x9C\xAC"};
    return t;
}

/* "繁體中文文字" in 950 (體 has the trail byte 0x63, a letter). */
inline const CjkText &Chinese950()
{
    static const CjkText t = {"950", "\xC1\x63\xC5\xE9\xA4\xA4\xA4\xE5\xA4\xE5\xA6\x72",
                              "\xE7\xB9\x81\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87"
                              "\xE5\xAD\x97"};
    return t;
}

/* "한국어 텍스트" in 949. */
inline const CjkText &Korean949()
{
    static const CjkText t = {"949", "\xC7\xD1\xB1\xB9\xBE\xEE\x20\xC5\xD8\xBD\xBA\xC6\xAE",
                              "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\x20\xED\x85\x8D\xEC\x8A"
                              "\xA4\xED\x8A\xB8"};
    return t;
}

inline const CjkText *const *AllCjkTexts()
{
    static const CjkText *const a[] = {&Japanese932(), &Chinese936(), &Chinese950(),
                                       &Korean949(), nullptr};
    return a;
}

} // namespace kztest

#endif /* KZTEST_CJK_TEXT_H */
