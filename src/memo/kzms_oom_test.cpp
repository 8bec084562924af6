/*
** kzms_oom_test.cpp: a name copy that cannot be made. This test links its
** own KZMS_DupName in place of the library's, failing the copies it is
** told to fail; the entry must be dropped, not listed without a name.
*/
#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "memo/kzms.h"

namespace {
int g_nCopy = 0;
std::set<int> g_failing;
} // namespace

char *KZMS_DupName(const char *pszName)
{
    if (g_failing.count(++g_nCopy) != 0)
        return nullptr;
    size_t cb = strlen(pszName) + 1;
    char *p = static_cast<char *>(malloc(cb));
    if (p != nullptr)
        memcpy(p, pszName, cb);
    return p;
}

namespace {

TEST(KzmsNameCopyFails, EntryIsDroppedAndTheRestStayUsable)
{
    const char *szText = "{KZMemoBinaire('a')} {KZMemoBinaire('b','Champ')} "
                         "{KZMemoBinaire('c','TextFile')}";
    /* Fail each copy in turn, then all of them. */
    const std::set<int> runs[] = {{1}, {2}, {3}, {1, 2, 3}};
    for (const std::set<int> &failing : runs) {
        g_nCopy = 0;
        g_failing = failing;
        KZMS *pList = OD_KZMS_Alloc();
        ASSERT_NE(pList, nullptr);
        char szSql[128];
        strcpy(szSql, szText);

        int n = OD_KZMS_Scan(pList, szSql);
        EXPECT_EQ(n, 3 - (int)failing.size());
        std::string expected = szSql;
        const char *aszName[] = {"a", "b", "c"};
        int j = 0;
        for (int i = 0; i < 3; i++) {
            if (failing.count(i + 1) != 0)
                continue;
            char szName[8] = "#";
            int nKind = -1;
            ASSERT_EQ(OD_KZMS_GetMemoInfo(pList, j, szName, sizeof szName, &nKind), 1);
            EXPECT_STREQ(szName, aszName[i]);
            EXPECT_EQ(nKind, i); /* the kinds happen to be 0, 1, 2 */
            j++;
        }
        EXPECT_EQ(OD_KZMS_GetMemoInfo(pList, n, nullptr, 0, nullptr), 0);

        /* The listed placeholders are replaced, the dropped ones stay. */
        for (int i = 0; i < n; i++)
            ASSERT_EQ(OD_KZMS_ReplaceMemo(pList, szSql, i, "?", sizeof szSql), 1);
        for (int i = 0; i < 3; i++) {
            if (failing.count(i + 1) != 0)
                continue;
            std::string placeholder = i == 0   ? "{KZMemoBinaire('a')}"
                                      : i == 1 ? "{KZMemoBinaire('b','Champ')}"
                                               : "{KZMemoBinaire('c','TextFile')}";
            expected.replace(expected.find(placeholder), placeholder.size(), "?");
        }
        EXPECT_EQ(szSql, expected);
        OD_KZMS_Free(pList);
    }
    g_failing.clear();
}

} // namespace
