/*
** platform_win_test.cpp: the Windows platform layer against the real
** system calls, run under Wine. What is checked is what the driver relies
** on and the wrappers could get wrong: the error mode around a load, the
** error code of a failed load, the bounded formatter (and its length past
** the 1024 characters where wsprintfA would stop), profile files found by
** bare name in the Windows directory, and the lock-count results.
*/
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

/* The error mode is process-wide: each test puts back what it found. */
class ErrorModeGuard {
public:
    explicit ErrorModeGuard(UINT uMode) : m_uSaved(SetErrorMode(uMode)) {}
    ~ErrorModeGuard() { SetErrorMode(m_uSaved); }

private:
    UINT m_uSaved;
};

TEST(PlatWinLoad, MissingLibraryGivesModNotFoundAndRestoresErrorMode)
{
    ErrorModeGuard guard(SEM_FAILCRITICALERRORS);
    int32_t lError = 0;
    PLAT_MODULE hModule = Plat_LoadLibrary("kzodb-no-such-library.dll", &lError);
    EXPECT_EQ(hModule, nullptr);
    EXPECT_EQ(lError, ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(GetErrorMode(), (UINT)SEM_FAILCRITICALERRORS);
}

TEST(PlatWinLoad, LoadedLibraryResolvesByNameAndLeavesErrorUntouched)
{
    ErrorModeGuard guard(SEM_NOGPFAULTERRORBOX);
    int32_t lError = 12345;
    PLAT_MODULE hModule = Plat_LoadLibrary("user32.dll", &lError);
    ASSERT_NE(hModule, nullptr);
    EXPECT_EQ(lError, 12345);
    EXPECT_EQ(GetErrorMode(), (UINT)SEM_NOGPFAULTERRORBOX);

    void *pfn = Plat_GetProcAddress(hModule, "MessageBoxA");
    EXPECT_NE(pfn, nullptr);
    EXPECT_EQ(pfn, reinterpret_cast<void *>(
                       GetProcAddress(GetModuleHandleA("user32.dll"), "MessageBoxA")));
    EXPECT_EQ(Plat_GetProcAddress(hModule, "KzodbNoSuchEntry"), nullptr);
    Plat_FreeLibrary(hModule);
}

TEST(PlatWinLoad, DriverManagerIsOdbc32Only)
{
    EXPECT_STREQ(Plat_DriverManagerName(0), "odbc32.dll");
    EXPECT_EQ(Plat_DriverManagerName(1), nullptr);
}

struct FormatCase {
    size_t cbBuf;
    const char *pszArg;
    const char *pszExpected;
    int nExpected;
};

/* "<%s>" around the argument: the output is two longer than it. */
const FormatCase kFormatCases[] = {
    {16, "abc", "<abc>", 5},
    {6, "abc", "<abc>", 5}, /* exact fit: five characters, terminator */
    {5, "abc", "<abc", 4},  /* one short: cut and terminated */
    {3, "abcdefgh", "<a", 2},
    {1, "abc", "", 0},
};

TEST(PlatWinFormat, BoundedAndTerminated)
{
    for (const FormatCase &c : kFormatCases) {
        char szBuf[32];
        memset(szBuf, 'X', sizeof szBuf);
        int n = Plat_Format(szBuf, c.cbBuf, "<%s>", c.pszArg);
        EXPECT_EQ(n, c.nExpected) << "cbBuf " << c.cbBuf;
        EXPECT_STREQ(szBuf, c.pszExpected) << "cbBuf " << c.cbBuf;
        EXPECT_EQ(szBuf[c.cbBuf], 'X') << "wrote past cbBuf " << c.cbBuf;
    }
}

TEST(PlatWinFormat, ZeroCapacityWritesNothing)
{
    char ch = 'X';
    EXPECT_EQ(Plat_Format(&ch, 0, "%s", "abc"), 0);
    EXPECT_EQ(ch, 'X');
}

TEST(PlatWinFormat, LongerThanWsprintfLimit)
{
    std::string strTable(3000, 't');
    std::string strBuf(4000, 'X');
    int n = Plat_Format(&strBuf[0], strBuf.size(), "LOCK TABLE %s IN %s MODE", strTable.c_str(),
                        "EXCLUSIVE");
    std::string strExpected = "LOCK TABLE " + strTable + " IN EXCLUSIVE MODE";
    EXPECT_EQ(n, (int)strExpected.size());
    EXPECT_STREQ(strBuf.c_str(), strExpected.c_str());
}

TEST(PlatWinWindowsDirectory, NoTrailingSeparatorAndSizeWhenTooSmall)
{
    char szDir[MAX_PATH + 1];
    uint32_t n = Plat_GetWindowsDirectory(szDir, sizeof szDir);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(n, strlen(szDir));
    EXPECT_NE(szDir[n - 1], '\\');

    char szSmall[2];
    EXPECT_GT(Plat_GetWindowsDirectory(szSmall, sizeof szSmall), n);
}

/* A profile file written into the Windows directory, removed afterwards. */
class PlatWinProfile : public ::testing::Test {
protected:
    static constexpr const char *kFile = "KZWINTST.INI";

    void SetUp() override
    {
        char szDir[MAX_PATH + 1];
        ASSERT_GT(GetWindowsDirectoryA(szDir, sizeof szDir), 0u);
        m_strPath = std::string(szDir) + "\\" + kFile;
        FILE *f = fopen(m_strPath.c_str(), "w");
        ASSERT_NE(f, nullptr) << m_strPath;
        fputs("[Sales]\nOLDDATEFORMAT=Yes\nEMPTY=\n[OPTIONS]\nMODELOCK=ROWLOCK\n", f);
        fclose(f);
    }
    void TearDown() override { DeleteFileA(m_strPath.c_str()); }

    std::string m_strPath;
};

TEST_F(PlatWinProfile, BareNameIsLookedUpInWindowsDirectory)
{
    char szBuf[65];
    uint32_t n = Plat_GetPrivateProfileString("OPTIONS", "MODELOCK", "TABLOCKX", szBuf,
                                              sizeof szBuf, kFile);
    EXPECT_EQ(n, 7u);
    EXPECT_STREQ(szBuf, "ROWLOCK");
}

TEST_F(PlatWinProfile, DefaultsAndShortBuffer)
{
    char szBuf[4];
    Plat_GetPrivateProfileString("Sales", "OLDDATEFORMAT", "N", szBuf, sizeof szBuf, kFile);
    EXPECT_STREQ(szBuf, "Yes");
    Plat_GetPrivateProfileString("Other", "OLDDATEFORMAT", "N", szBuf, sizeof szBuf, kFile);
    EXPECT_STREQ(szBuf, "N");
    Plat_GetPrivateProfileString("Sales", "EMPTY", "N", szBuf, sizeof szBuf, kFile);
    EXPECT_STREQ(szBuf, "");
    Plat_GetPrivateProfileString("Sales", "OLDDATEFORMAT", "N", szBuf, sizeof szBuf,
                                 "KZNOFILE.INI");
    EXPECT_STREQ(szBuf, "N");
}

TEST(PlatWinGlobal, LockCountAndHandleFromPointer)
{
    PLAT_HGLOBAL hMem = Plat_GlobalAlloc(PLAT_GMEM_MOVEABLE | PLAT_GMEM_ZEROINIT, 20);
    ASSERT_NE(hMem, nullptr);
    EXPECT_GE(Plat_GlobalSize(hMem), 20u);
    char *p = static_cast<char *>(Plat_GlobalLock(hMem));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[19], 0);
    EXPECT_EQ(Plat_GlobalLock(hMem), p);
    EXPECT_EQ(Plat_GlobalHandle(p), hMem);
    EXPECT_EQ(Plat_GlobalUnlock(hMem), 1); /* one lock remains */
    EXPECT_EQ(Plat_GlobalUnlock(hMem), 0);

    PLAT_HGLOBAL hNew = Plat_GlobalReAlloc(hMem, 5000, PLAT_GMEM_ZEROINIT);
    ASSERT_NE(hNew, nullptr);
    EXPECT_GE(Plat_GlobalSize(hNew), 5000u);
    EXPECT_EQ(Plat_GlobalFree(hNew), nullptr);
}

} // namespace
