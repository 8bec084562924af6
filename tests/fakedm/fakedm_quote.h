/*
** fakedm_quote.h: how the scripted Driver Manager writes a text argument
** into its call log: in double quotes, with backslash, quote, tab, CR and
** LF escaped as in C and every other control byte as \xHH. The fake logs
** with it, and the tests build the lines they expect with it.
*/
#ifndef FAKEDM_QUOTE_H
#define FAKEDM_QUOTE_H

#include <stddef.h>
#include <stdio.h>

#include <string>

inline std::string FakeDM_QuoteText(const char *p, size_t n)
{
    std::string out = "\"";
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)p[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char achHex[8];
                snprintf(achHex, sizeof achHex, "\\x%02X", c);
                out += achHex;
            } else {
                out += (char)c;
            }
        }
    }
    return out + "\"";
}

#endif /* FAKEDM_QUOTE_H */
