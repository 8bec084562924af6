/*
** dll_version_test.cpp: the version resource of KZ553ODB.DLL, read the way
** Windows programs and installers read it: GetFileVersionInfo on the file
** beside the test, then VerQueryValue for the fixed part and for the texts
** of the translation the resource itself names. The expected values come
** from the project's version (tests/wine/CMakeLists.txt).
*/
#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const WORD kExpect[4] = {KZODB_EXPECT_VERSION};

class DllVersion : public ::testing::Test {
protected:
    void SetUp() override
    {
        DWORD dwIgnored = 0;
        DWORD cb = GetFileVersionInfoSizeA("KZ553ODB.DLL", &dwIgnored);
        ASSERT_NE(cb, 0u) << "no version resource, error " << GetLastError();
        m_block.resize(cb);
        ASSERT_TRUE(GetFileVersionInfoA("KZ553ODB.DLL", 0, cb, m_block.data()))
            << "error " << GetLastError();

        /* The texts live under the first translation the resource lists. */
        struct Translation {
            WORD wLanguage;
            WORD wCodePage;
        } *pTrans = nullptr;
        UINT cbTrans = 0;
        ASSERT_TRUE(VerQueryValueA(m_block.data(), "\\VarFileInfo\\Translation",
                                   reinterpret_cast<void **>(&pTrans), &cbTrans));
        ASSERT_GE(cbTrans, sizeof *pTrans);
        char sz[64];
        snprintf(sz, sizeof sz, "\\StringFileInfo\\%04x%04x\\", pTrans->wLanguage,
                 pTrans->wCodePage);
        m_strTexts = sz;
    }

    /* The text of one field, or "(none)" when the resource lacks it. */
    std::string Text(const char *pszField)
    {
        std::string strPath = m_strTexts + pszField;
        char *psz = nullptr;
        UINT cch = 0;
        if (!VerQueryValueA(m_block.data(), strPath.c_str(), reinterpret_cast<void **>(&psz),
                            &cch) ||
            psz == nullptr)
            return "(none)";
        return psz;
    }

    std::vector<unsigned char> m_block;
    std::string m_strTexts;
};

TEST_F(DllVersion, FixedPartGivesTheProjectVersionOfADll)
{
    VS_FIXEDFILEINFO *pInfo = nullptr;
    UINT cb = 0;
    ASSERT_TRUE(VerQueryValueA(m_block.data(), "\\", reinterpret_cast<void **>(&pInfo), &cb));
    ASSERT_EQ(cb, sizeof *pInfo);
    EXPECT_EQ(pInfo->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(HIWORD(pInfo->dwFileVersionMS), kExpect[0]);
    EXPECT_EQ(LOWORD(pInfo->dwFileVersionMS), kExpect[1]);
    EXPECT_EQ(HIWORD(pInfo->dwFileVersionLS), kExpect[2]);
    EXPECT_EQ(LOWORD(pInfo->dwFileVersionLS), kExpect[3]);
    EXPECT_EQ(pInfo->dwProductVersionMS, pInfo->dwFileVersionMS);
    EXPECT_EQ(pInfo->dwProductVersionLS, pInfo->dwFileVersionLS);
    EXPECT_EQ(pInfo->dwFileType, (DWORD)VFT_DLL);
    EXPECT_EQ(pInfo->dwFileFlags & pInfo->dwFileFlagsMask, 0u) << "flagged debug or prerelease";
}

TEST_F(DllVersion, TextsNameTheFileAndItsVersion)
{
    const struct {
        const char *pszField;
        const char *pszExpected;
    } aCases[] = {
        {"OriginalFilename", "KZ553ODB.DLL"},
        {"InternalName", "KZ553ODB"},
        {"FileVersion", KZODB_EXPECT_VERSION_TEXT},
        {"ProductVersion", KZODB_EXPECT_VERSION_TEXT},
        {"ProductName", "kz553odb"},
        {"FileDescription", KZODB_EXPECT_DESCRIPTION},
    };
    for (const auto &c : aCases)
        EXPECT_EQ(Text(c.pszField), c.pszExpected) << c.pszField;
    /* The description tells the width of the file, which is the test's. */
    EXPECT_NE(Text("FileDescription").find(sizeof(void *) == 8 ? "(64-bit)" : "(32-bit)"),
              std::string::npos);
}

} // namespace
