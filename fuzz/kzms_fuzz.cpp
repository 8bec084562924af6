/*
** kzms_fuzz.cpp: libFuzzer target for the placeholder scan and replacement.
**
** The input, cut at its first NUL, is scanned; every entry must lie inside
** the text, in text order, without overlap, from a "{" to a "}". Then the
** entries are replaced one by one (in text order or backwards, as the
** input's first byte says) by texts whose lengths and bytes come from the
** input. Each replacement must refuse a capacity one byte short, leave the
** text untouched then, and otherwise give exactly the splice that
** std::string computes, with every entry still on its own text. The same
** function serves the corpus replay of the ordinary build.
*/
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memo/kzms.h"

#include "fuzz_check.h"

namespace {

struct Span {
    int64_t nStart, nLength;
};

bool ContainsNoCase(const std::string &hay, const char *needle)
{
    std::string lower = hay;
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    }
    return lower.find(needle) != std::string::npos;
}

/* Replacement text i: up to 47 bytes of the input, no NUL. */
std::string ReplacementFor(const uint8_t *data, size_t size, int i)
{
    size_t n = data[(size_t)i * 7 % size] % 48;
    std::string s;
    for (size_t j = 0; j < n; j++) {
        char c = (char)data[((size_t)i * 13 + j) % size];
        s += c == '\0' ? '?' : c;
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::string text(input.c_str()); /* what the scan sees */

    KZMS *pList = OD_KZMS_Alloc();
    FUZZ_CHECK(pList != nullptr);
    const int n = OD_KZMS_Scan(pList, input.c_str());
    FUZZ_CHECK(n >= 0 && n <= KZMS_MAX_ITEMS && n == pList->nCount);

    std::vector<Span> spans;
    for (int i = 0; i < n; i++) {
        const KZMS_ITEM &item = pList->aItem[i];
        const int64_t s = item.nStart, len = item.nLength;
        FUZZ_CHECK(s >= 0 && len > 0 && s + len <= (int64_t)text.size());
        FUZZ_CHECK(spans.empty() || spans.back().nStart + spans.back().nLength <= s);
        FUZZ_CHECK(text[s] == '{' && text[s + len - 1] == '}');
        FUZZ_CHECK(item.nKind >= KZMS_BINARY_FILE && item.nKind <= KZMS_TEXT_FIELD);
        const std::string placeholder = text.substr(s, len);
        FUZZ_CHECK(ContainsNoCase(placeholder, "kzmemobinaire"));

        char szName[KZMS_BUF];
        int nKind = -1;
        FUZZ_CHECK(OD_KZMS_GetMemoInfo(pList, i, szName, sizeof szName, &nKind) == 1);
        FUZZ_CHECK(nKind == item.nKind);
        FUZZ_CHECK(strlen(szName) <= KZMS_NAME_MAX);
        FUZZ_CHECK(placeholder.find(szName) != std::string::npos);
        /* A small buffer gets a cut, terminated name. */
        const int cbSmall = 1 + data[i % size] % 8;
        char szSmall[9];
        memset(szSmall, '#', sizeof szSmall);
        FUZZ_CHECK(OD_KZMS_GetMemoInfo(pList, i, szSmall, cbSmall, &nKind) == 1);
        FUZZ_CHECK(strlen(szSmall) < (size_t)cbSmall);
        FUZZ_CHECK(strncmp(szSmall, szName, (size_t)cbSmall - 1) == 0);
        spans.push_back({s, len});
    }
    FUZZ_CHECK(OD_KZMS_GetMemoInfo(pList, n, nullptr, 0, nullptr) == 0);
    FUZZ_CHECK(OD_KZMS_GetMemoInfo(pList, -1, nullptr, 0, nullptr) == 0);

    /* The scan does not change its text. */
    FUZZ_CHECK(memcmp(input.data(), data, size) == 0);

    std::vector<std::string> reps;
    size_t cbGrowth = 0;
    for (int i = 0; i < n; i++) {
        reps.push_back(ReplacementFor(data, size, i));
        cbGrowth += reps.back().size();
    }
    std::vector<char> buf(text.size() + cbGrowth + 1 + 16, '#');
    memcpy(buf.data(), text.c_str(), text.size() + 1);
    std::string expected = text;
    std::vector<char> replaced(n, 0);
    size_t cbHigh = text.size() + 1;

    const bool bBackwards = (data[0] & 1) != 0;
    for (int k = 0; k < n; k++) {
        const int i = bBackwards ? n - 1 - k : k;
        const std::string &rep = reps[i];
        const int64_t nNewLen = (int64_t)expected.size() + (int64_t)rep.size() -
                                spans[i].nLength;
        const int cbNeeded = (int)nNewLen + 1;

        FUZZ_CHECK(OD_KZMS_ReplaceMemo(pList, buf.data(), i, rep.c_str(), cbNeeded - 1) == 0);
        FUZZ_CHECK(expected == buf.data());
        FUZZ_CHECK(OD_KZMS_ReplaceMemo(pList, buf.data(), i, rep.c_str(), cbNeeded) == 1);

        expected.replace((size_t)spans[i].nStart, (size_t)spans[i].nLength, rep);
        const int64_t nShift = (int64_t)rep.size() - spans[i].nLength;
        spans[i].nLength = (int64_t)rep.size();
        for (int j = i + 1; j < n; j++)
            spans[j].nStart += nShift;
        replaced[i] = 1;

        FUZZ_CHECK(expected == buf.data());
        /* Nothing is written past the longest text so far and its NUL:
           the capacity given was exactly the new text's. */
        cbHigh = std::max(cbHigh, expected.size() + 1);
        for (size_t j = cbHigh; j < buf.size() && j < cbHigh + 16; j++)
            FUZZ_CHECK(buf[j] == '#');
        for (int j = 0; j < n; j++) {
            const KZMS_ITEM &item = pList->aItem[j];
            FUZZ_CHECK(item.nStart == spans[j].nStart && item.nLength == spans[j].nLength);
            if (replaced[j]) {
                FUZZ_CHECK(
                    expected.compare((size_t)item.nStart, (size_t)item.nLength, reps[j]) == 0);
            } else {
                FUZZ_CHECK(expected[(size_t)item.nStart] == '{' &&
                           expected[(size_t)(item.nStart + item.nLength - 1)] == '}');
            }
        }
    }
    FUZZ_CHECK(OD_KZMS_ReplaceMemo(pList, buf.data(), n, "?", (int)buf.size()) == 0);
    FUZZ_CHECK(expected == buf.data());

    OD_KZMS_Free(pList);
    return 0;
}
