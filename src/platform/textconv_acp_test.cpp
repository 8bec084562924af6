/*
** textconv_acp_test.cpp: "ACP", the process's own code page, in a process
** whose code page is set from outside (the test command gives the locale
** and names the code page it stands for in KZTEST_ACP): under Wine a
** Japanese locale makes the active code page 932, on POSIX a UTF-8 locale
** makes the code set UTF-8. The converter "ACP" opens is that code page's.
*/
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "common/cjk_text.h"
#include "platform/platform.h"

namespace {

TEST(TextConvAcpTest, TheProcesssCodePageIsServed)
{
    /* As a host does on POSIX; Windows has its active code page anyway. */
    setlocale(LC_CTYPE, "");
    const char *pszExpected = getenv("KZTEST_ACP");
    ASSERT_NE(pszExpected, nullptr) << "the test command names the code page";
    int bNoMemory = 0;
    PLAT_TEXTCONV *pAcp = Plat_TextConvOpen("ACP", &bNoMemory);
    PLAT_TEXTCONV *pNamed = Plat_TextConvOpen(pszExpected, &bNoMemory);
    ASSERT_NE(pAcp, nullptr);
    ASSERT_NE(pNamed, nullptr);
    EXPECT_EQ(Plat_TextConvIsUtf8(pAcp), Plat_TextConvIsUtf8(pNamed));
    const unsigned char *pabAcp = Plat_TextLeadBytes(pAcp);
    const unsigned char *pabNamed = Plat_TextLeadBytes(pNamed);
    ASSERT_EQ(pabAcp != nullptr, pabNamed != nullptr);
    if (pabAcp != nullptr) {
        EXPECT_EQ(memcmp(pabAcp, pabNamed, 256), 0);
    }

    /* The Japanese text, in that code page's bytes, both ways. */
    const kztest::CjkText &t = kztest::Japanese932();
    const std::string host = strcmp(pszExpected, "65001") == 0 ? t.utf8 : t.host;
    std::string utf8(3 * host.size(), '\0'), back(host.size() + 1, '\0');
    PLAT_CONVRESULT res;
    Plat_TextToUtf8(pAcp, host.data(), host.size(), &utf8[0], utf8.size(), &res);
    EXPECT_EQ(res.nStop, PLAT_CONV_DONE);
    EXPECT_EQ(utf8.substr(0, res.cbOut), t.utf8);
    Plat_TextFromUtf8(pAcp, t.utf8.data(), t.utf8.size(), &back[0], back.size(), &res);
    EXPECT_EQ(res.nStop, PLAT_CONV_DONE);
    EXPECT_EQ(back.substr(0, res.cbOut), host);
    Plat_TextConvClose(pAcp);
    Plat_TextConvClose(pNamed);
}

} // namespace
