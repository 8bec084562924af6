/*
** platform_posix_test.cpp: the POSIX platform layer: private-profile
** lookups as the settings files use them, the Windows directory and its
** override, loading libraries, and the message and format helpers.
*/
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

/* A fresh folder standing for the Windows directory, for one test. */
class WinDirTest : public testing::Test {
protected:
    // Runs once per test, not once per table row, so the rows of one test share this folder. The
    // library finds it through KZODB_WINDIR, which is process-wide.
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters in place, so it needs writable
        // storage; m_dir takes the name only after the folder exists.
        std::string pattern = (fs::temp_directory_path() / "kzwinXXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        m_dir = pattern;
        setenv("KZODB_WINDIR", m_dir.c_str(), 1);
    }
    // The variable goes first, so no later test is pointed at a deleted folder. With the
    // error_code overload a failed removal is ignored and does not throw.
    void TearDown() override
    {
        unsetenv("KZODB_WINDIR");
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // Opening the stream truncates the file, so each call replaces what an earlier row or step
    // wrote. The stream's destructor closes it on return, so the content is in place before the
    // lookup that follows.
    void WriteFile(const std::string &name, const std::string &content)
    {
        std::ofstream out(m_dir + "/" + name, std::ios::binary);
        out << content;
    }
    std::string m_dir;
};

enum FileArg {
    kBareName,    /* "KZTEST.INI": looked up in the Windows directory */
    kWindowsPath, /* "<windir>\KZTEST.INI", as the lock options are named */
    kMissingFile, /* a file that does not exist */
};

// One lookup and its expected result. A null pszContent writes nothing, and a KZTEST.INI from an
// earlier row is then still there, which is why the rows without content ask for kMissingFile.
struct ProfileCase {
    const char *pszWhat;
    const char *pszContent;
    const char *pszSection;
    const char *pszKey;
    const char *pszDefault;
    // The size told to the call, with the terminating null counted: 4 bytes turn "Non merci" into
    // "Non".
    uint32_t cbBuf;
    const char *pszExpected;
    FileArg file;
};

// Where a lookup is meant to miss, the default differs from any value in the file, so the result
// shows which of the two was returned. Rows that expect a value use a default that differs from
// it, for the same reason.
const ProfileCase kProfileCases[] = {
    {"plain value", "[OPTIONS]\nMODELOCK=SHARE\n", "OPTIONS", "MODELOCK", "EXCLUSIVE", 65,
     "SHARE", kBareName},
    {"names without case", "[options]\nModeLock=SHARE\n", "OPTIONS", "MODELOCK", "EXCLUSIVE",
     65, "SHARE", kBareName},
    {"blanks around names and value", "  [ \tOPTIONS ]  \n \t MODELOCK \t=  ROW SHARE \t\n",
     "OPTIONS", "MODELOCK", "EXCLUSIVE", 65, "ROW SHARE", kBareName},
    {"CRLF line ends", "[OPTIONS]\r\nMODELOCK=SHARE\r\nNOWAIT=Y\r\n", "OPTIONS", "MODELOCK",
     "EXCLUSIVE", 65, "SHARE", kBareName},
    {"last line without line end", "[OPTIONS]\nNOWAIT=Oui", "OPTIONS", "NOWAIT", "", 65, "Oui",
     kBareName},
    {"first key wins", "[OPTIONS]\nMODELOCK=A\nMODELOCK=B\n", "OPTIONS", "MODELOCK",
     "EXCLUSIVE", 65, "A", kBareName},
    {"first section wins", "[OPTIONS]\nMODELOCK=A\n[OPTIONS]\nMODELOCK=B\n", "OPTIONS",
     "MODELOCK", "EXCLUSIVE", 65, "A", kBareName},
    {"a later section of the same name is not searched",
     "[OPTIONS]\nNOWAIT=Y\n[OPTIONS]\nMODELOCK=B\n", "OPTIONS", "MODELOCK", "EXCLUSIVE", 65,
     "EXCLUSIVE", kBareName},
    {"key of another section", "[OTHER]\nMODELOCK=X\n[OPTIONS]\nNOWAIT=Y\n", "OPTIONS",
     "MODELOCK", "EXCLUSIVE", 65, "EXCLUSIVE", kBareName},
    {"key before any section", "MODELOCK=X\n[OPTIONS]\nNOWAIT=Y\n", "OPTIONS", "MODELOCK",
     "EXCLUSIVE", 65, "EXCLUSIVE", kBareName},
    {"section after the key's section ends it", "[OPTIONS]\nNOWAIT=Y\n[OTHER]\nMODELOCK=X\n",
     "OPTIONS", "MODELOCK", "EXCLUSIVE", 65, "EXCLUSIVE", kBareName},
    {"comment lines", "[OPTIONS]\n;MODELOCK=X\n \t; MODELOCK=Y\nMODELOCK=Z\n", "OPTIONS",
     "MODELOCK", "EXCLUSIVE", 65, "Z", kBareName},
    {"commented key only", "[OPTIONS]\n;MODELOCK=X\n", "OPTIONS", "MODELOCK", "EXCLUSIVE", 65,
     "EXCLUSIVE", kBareName},
    {"double quotes", "[OPTIONS]\nMODELOCK=\" ROW SHARE \"\n", "OPTIONS", "MODELOCK",
     "EXCLUSIVE", 65, " ROW SHARE ", kBareName},
    {"single quotes", "[OPTIONS]\nMODELOCK='SHARE'\n", "OPTIONS", "MODELOCK", "EXCLUSIVE", 65,
     "SHARE", kBareName},
    {"quotes that do not match", "[OPTIONS]\nMODELOCK=\"SHARE'\n", "OPTIONS", "MODELOCK",
     "EXCLUSIVE", 65, "\"SHARE'", kBareName},
    {"a lone quote", "[OPTIONS]\nMODELOCK=\"\n", "OPTIONS", "MODELOCK", "EXCLUSIVE", 65, "\"",
     kBareName},
    {"empty quotes", "[OPTIONS]\nMODELOCK=''\n", "OPTIONS", "MODELOCK", "EXCLUSIVE", 65, "",
     kBareName},
    {"empty value", "[DSN1]\nOLDDATEFORMAT=\n", "DSN1", "OLDDATEFORMAT", "N", 4, "", kBareName},
    {"blank value", "[DSN1]\nOLDDATEFORMAT= \t \n", "DSN1", "OLDDATEFORMAT", "N", 4, "",
     kBareName},
    {"value cut to the buffer", "[DSN1]\nOLDDATEFORMAT=Non merci\n", "DSN1", "OLDDATEFORMAT",
     "N", 4, "Non", kBareName},
    {"default cut to the buffer", "[OPTIONS]\n", "OPTIONS", "MODELOCK", "EXCLUSIVE", 4, "EXC",
     kBareName},
    {"buffer of one byte", "[OPTIONS]\nMODELOCK=SHARE\n", "OPTIONS", "MODELOCK", "EXCLUSIVE", 1,
     "", kBareName},
    {"value containing '='", "[OPTIONS]\nMODELOCK=a=b\n", "OPTIONS", "MODELOCK", "", 65, "a=b",
     kBareName},
    {"key that only starts alike", "[OPTIONS]\nMODELOCKS=X\nMODE=Y\n", "OPTIONS", "MODELOCK",
     "EXCLUSIVE", 65, "EXCLUSIVE", kBareName},
    {"line without '='", "[OPTIONS]\nMODELOCK\nMODELOCK=Z\n", "OPTIONS", "MODELOCK",
     "EXCLUSIVE", 65, "Z", kBareName},
    {"text after the section's bracket", "[OPTIONS] ; lock options\nNOWAIT=O\n", "OPTIONS",
     "NOWAIT", "", 65, "O", kBareName},
    {"byte order mark", "\xEF\xBB\xBF[OPTIONS]\nMODELOCK=SHARE\n", "OPTIONS", "MODELOCK",
     "EXCLUSIVE", 65, "SHARE", kBareName},
    {"missing section", "[OTHER]\nMODELOCK=X\n", "OPTIONS", "MODELOCK", "TABLOCKX", 65,
     "TABLOCKX", kBareName},
    {"missing file", nullptr, "OPTIONS", "MODELOCK", "UPDLOCK", 65, "UPDLOCK", kMissingFile},
    {"null default", nullptr, "OPTIONS", "NOWAIT", nullptr, 65, "", kMissingFile},
    {"default loses trailing blanks", nullptr, "OPTIONS", "NOWAIT", "N \t", 65, "N",
     kMissingFile},
    {"Windows separators in the path", "[OPTIONS]\nMODELOCK=SHARE\n", "OPTIONS", "MODELOCK",
     "EXCLUSIVE", 65, "SHARE", kWindowsPath},
};

TEST_F(WinDirTest, PrivateProfileRules)
{
    for (const ProfileCase &c : kProfileCases) {
        SCOPED_TRACE(c.pszWhat);
        if (c.pszContent != nullptr)
            WriteFile("KZTEST.INI", c.pszContent);
        // The kWindowsPath form joins a POSIX folder and the file name with a backslash, so the
        // call has to accept both separators in one path.
        std::string file = c.file == kBareName      ? "KZTEST.INI"
                           : c.file == kWindowsPath ? m_dir + "\\KZTEST.INI"
                                                    : "KZABSENT.INI";

        /* Bytes past cbBuf must stay as they were. */
        std::vector<char> buf(c.cbBuf + 8, '#');
        uint32_t n = Plat_GetPrivateProfileString(c.pszSection, c.pszKey, c.pszDefault,
                                                  buf.data(), c.cbBuf, file.c_str());
        // The comparison reads up to the null, so it also proves that the result is terminated.
        // With a buffer of one byte, that null is all there is.
        EXPECT_STREQ(c.pszExpected, buf.data());
        // The count is of characters stored, without the null and after any cut: "EXCLUSIVE" in 4
        // bytes gives 3, not 9.
        EXPECT_EQ(strlen(c.pszExpected), n);
        // For a cbBuf of 4 the vector has 12 bytes, and indexes 4 to 11 must still be '#'. ASSERT
        // leaves the whole test at the first changed byte, so later rows do not run.
        for (size_t i = c.cbBuf; i < buf.size(); i++)
            ASSERT_EQ('#', buf[i]) << "byte " << i << " written";
    }
}

// A null section or key selects the default here, where the Win32 call of that name would list the
// section or key names.
TEST_F(WinDirTest, PrivateProfileWithoutSectionOrKeyGivesTheDefault)
{
    // The file does hold the key, so the default can only come from the null argument and not from
    // a failed search.
    WriteFile("KZTEST.INI", "[OPTIONS]\nMODELOCK=SHARE\n");
    char buf[16];
    EXPECT_EQ(3u, Plat_GetPrivateProfileString(nullptr, "MODELOCK", "DEF", buf, sizeof buf,
                                               "KZTEST.INI"));
    EXPECT_STREQ("DEF", buf);
    EXPECT_EQ(3u, Plat_GetPrivateProfileString("OPTIONS", nullptr, "DEF", buf, sizeof buf,
                                               "KZTEST.INI"));
    EXPECT_STREQ("DEF", buf);
}

TEST_F(WinDirTest, PrivateProfileWithNoRoomWritesNothing)
{
    WriteFile("KZTEST.INI", "[OPTIONS]\nMODELOCK=SHARE\n");
    char c = '#';
    // With size 0 there is no room even for the null, so the byte must keep its '#' although a
    // valid pointer is passed.
    EXPECT_EQ(0u,
              Plat_GetPrivateProfileString("OPTIONS", "MODELOCK", "DEF", &c, 0, "KZTEST.INI"));
    EXPECT_EQ('#', c);
}

/* The file is read again on every call: a change shows at once. */
TEST_F(WinDirTest, PrivateProfileSeesChangesAtOnce)
{
    char buf[8];
    WriteFile("KZTEST.INI", "[OPTIONS]\nNOWAIT=N\n");
    // This first lookup matters although its count is unused: without it, a value kept from an
    // earlier call could not show up in the second one.
    Plat_GetPrivateProfileString("OPTIONS", "NOWAIT", "", buf, sizeof buf, "KZTEST.INI");
    EXPECT_STREQ("N", buf);
    WriteFile("KZTEST.INI", "[OPTIONS]\nNOWAIT=Y\n");
    Plat_GetPrivateProfileString("OPTIONS", "NOWAIT", "", buf, sizeof buf, "KZTEST.INI");
    EXPECT_STREQ("Y", buf);
}

// Brings the built-in default to the form the directory call returns, whether or not the macro
// ends in a slash. The size test keeps the root as "/" and also keeps back() from being called on
// an empty string.
std::string StripTrailingSlashes(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

TEST(WindowsDirectory, OverrideAndDefault)
{
    struct Case {
        const char *pszEnv; /* null: unset */
        std::string expected;
    } cases[] = {
        {"/srv/kzwin", "/srv/kzwin"},
        {"/srv/kzwin//", "/srv/kzwin"},
        {"/", "/"},
        {"", StripTrailingSlashes(KZODB_WINDIR_DEFAULT)},
        {nullptr, StripTrailingSlashes(KZODB_WINDIR_DEFAULT)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pszEnv != nullptr ? c.pszEnv : "(unset)");
        // Each row sets or clears the variable explicitly, since the value of the row before would
        // otherwise still be in the environment.
        if (c.pszEnv != nullptr)
            setenv("KZODB_WINDIR", c.pszEnv, 1);
        else
            unsetenv("KZODB_WINDIR");
        char buf[261];
        EXPECT_EQ(c.expected.size(), Plat_GetWindowsDirectory(buf, sizeof buf));
        EXPECT_EQ(c.expected, buf);
    }
    unsetenv("KZODB_WINDIR");
}

// The result has two meanings: on success the length without the null, on a short buffer the size
// needed with it. "/srv/kzwin" has 10 characters, so 10 bytes give 11 and 11 bytes give 10; a
// result below the size passed means success.
TEST(WindowsDirectory, TooSmallBufferGetsTheSizeNeeded)
{
    setenv("KZODB_WINDIR", "/srv/kzwin", 1);
    char buf[16];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(11u, Plat_GetWindowsDirectory(buf, 10)); /* one short */
    // A short buffer gets an empty string and no partial path: only its first byte changes.
    EXPECT_EQ('\0', buf[0]);
    EXPECT_EQ('#', buf[1]);
    EXPECT_EQ(10u, Plat_GetWindowsDirectory(buf, 11)); /* exact fit */
    EXPECT_STREQ("/srv/kzwin", buf);
    // A null buffer with size 0 is a valid way to ask for the size needed.
    EXPECT_EQ(11u, Plat_GetWindowsDirectory(nullptr, 0));
    unsetenv("KZODB_WINDIR");
}

/* The lock options are named "<windir>\KZORAINS.INI", built from the
   directory call; that path must reach the file. */
TEST_F(WinDirTest, PathBuiltFromTheWindowsDirectoryReachesTheFile)
{
    WriteFile("KZORAINS.INI", "[OPTIONS]\nMODELOCK=ROW SHARE\n");
    char path[261];
    uint32_t n = Plat_GetWindowsDirectory(path, sizeof path);
    ASSERT_GT(n, 0u);
    // Guards the strcat below. The sum leaves out the null, so it must be strictly less than the
    // buffer. It also catches a directory call that returned a needed size instead of a length.
    ASSERT_LT(n + strlen("\\KZORAINS.INI"), sizeof path);
    strcat(path, "\\KZORAINS.INI");
    char buf[65];
    Plat_GetPrivateProfileString("OPTIONS", "MODELOCK", "EXCLUSIVE", buf, sizeof buf, path);
    EXPECT_STREQ("ROW SHARE", buf);
}

// The names are read by index from 0 until null. The test expects KZODB_DRIVER_MANAGER to be
// unset, since a value there replaces this list.
TEST(Loading, DriverManagerNamesInOrder)
{
    EXPECT_STREQ("libodbc.so.2", Plat_DriverManagerName(0));
    EXPECT_STREQ("libiodbc.so.2", Plat_DriverManagerName(1));
    EXPECT_EQ(nullptr, Plat_DriverManagerName(2));
}

TEST(Loading, DriverManagerSettingReplacesTheList)
{
    const struct {
        const char *pszValue; /* null: unset */
        const char *pszFirst;
        const char *pszSecond;
    } cases[] = {
        {"libiodbc.so.2", "libiodbc.so.2", nullptr},
        {"/opt/dm/lib/libodbc.so.2", "/opt/dm/lib/libodbc.so.2", nullptr},
        {"", "libodbc.so.2", "libiodbc.so.2"}, /* empty counts as unset */
        {nullptr, "libodbc.so.2", "libiodbc.so.2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pszValue != nullptr ? c.pszValue : "(unset)");
        if (c.pszValue != nullptr)
            setenv("KZODB_DRIVER_MANAGER", c.pszValue, 1);
        else
            unsetenv("KZODB_DRIVER_MANAGER");
        // A set value is the only candidate: it comes back unchanged at index 0, and index 1 is
        // already null, with no fallback to the built-in names.
        EXPECT_STREQ(c.pszFirst, Plat_DriverManagerName(0));
        if (c.pszSecond != nullptr)
            EXPECT_STREQ(c.pszSecond, Plat_DriverManagerName(1));
        else
            EXPECT_EQ(nullptr, Plat_DriverManagerName(1));
    }
    unsetenv("KZODB_DRIVER_MANAGER");
}

TEST(Loading, MissingLibraryReportsAnError)
{
    int32_t lError = 0;
    EXPECT_EQ(nullptr, Plat_LoadLibrary("libkzodb-absent.so.9", &lError));
    EXPECT_EQ(ENOENT, lError);
}

TEST(Loading, LibraryByBareNameResolvesAndUnloads)
{
    // An arbitrary start value, so that any write to it during a successful load would show.
    int32_t lError = 12345;
    PLAT_MODULE hLib = Plat_LoadLibrary("libc.so.6", &lError);
    // ASSERT rather than EXPECT, because the lookups and the unload below need a real handle.
    ASSERT_NE(nullptr, hLib);
    EXPECT_EQ(12345, lError); /* untouched on success */
    EXPECT_NE(nullptr, Plat_GetProcAddress(hLib, "strlen"));
    EXPECT_EQ(nullptr, Plat_GetProcAddress(hLib, "KzNoSuchFunction"));
    Plat_FreeLibrary(hLib);
}

TEST(GlobalMemory, LastErrorIsTheBlockServicesOne)
{
    int onStack = 0;
    EXPECT_EQ(nullptr, Plat_GlobalHandle(&onStack));
    // Read directly after the failed lookup, whose error it reports; another platform call in
    // between could change it.
    EXPECT_EQ(6, Plat_GetLastError());
}

TEST(UserInterface, NoActiveWindow)
{
    EXPECT_EQ(nullptr, Plat_GetActiveWindow());
}

TEST(UserInterface, MessageBoxIsOneLineOnStandardError)
{
    // Capture has to begin before the call, and fetching the text ends it. The title comes first
    // in the line, although the call takes it last.
    testing::internal::CaptureStderr();
    Plat_MessageBox(nullptr, "Erreur GlobalHandle 6", "Erreur");
    EXPECT_EQ("Erreur: Erreur GlobalHandle 6\n", testing::internal::GetCapturedStderr());
}

// Unlike snprintf, the result is the count stored, not the length wanted: ten digits into 8 bytes
// return 7. Seven digits, an exact fit, return 7 as well, so the result alone does not tell a cut
// text from a full one.
TEST(Format, BoundedAndAlwaysTerminated)
{
    char buf[8];
    EXPECT_EQ(5, Plat_Format(buf, sizeof buf, "%s=%d", "abc", 7));
    EXPECT_STREQ("abc=7", buf);
    EXPECT_EQ(7, Plat_Format(buf, sizeof buf, "%s", "0123456789"));
    EXPECT_STREQ("0123456", buf);
    EXPECT_EQ(7, Plat_Format(buf, sizeof buf, "%s", "0123456"));
    EXPECT_STREQ("0123456", buf);
    char c = '#';
    // Size 0 is the one case without a terminator: nothing is written and the count is 0.
    EXPECT_EQ(0, Plat_Format(&c, 0, "%s", "x"));
    EXPECT_EQ('#', c);
}

} // namespace
