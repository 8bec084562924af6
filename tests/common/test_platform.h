/*
** test_platform.h: the system services as a host and a test use them,
** with a Windows side and a POSIX side: a block read and released with the
** global memory calls, its lock count, and the settings files in the
** Windows directory.
**
** The Windows directory is, on POSIX, a folder made for the test program
** and named to the library through KZODB_WINDIR; on Windows it is the
** system's own (under the Windows build's ctest, the prefix's C:\windows), so
** the settings files the program touches there get back at exit what they
** held before it started.
*/
#ifndef KZODB_TEST_PLATFORM_H
#define KZODB_TEST_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include "kzgmem.h"
#endif

#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace kztest {

/* ---- Blocks, as the host reads and releases them --------------------- */

#ifdef _WIN32

inline void *BlockHandle(const void *p)
{
    return GlobalHandle(p);
}

inline size_t BlockSize(void *h)
{
    return GlobalSize(h);
}

inline int BlockUnlock(void *h)
{
    return GlobalUnlock(h);
}

inline void *BlockFree(void *h)
{
    return GlobalFree(h);
}

/* 0 for a handle that is no block: GlobalFlags gives GMEM_INVALID_HANDLE,
   whose low byte is 0. */
inline unsigned BlockLockCount(void *h)
{
    return GlobalFlags(h) & GMEM_LOCKCOUNT;
}

#else

inline void *BlockHandle(const void *p)
{
    return KzGlobalHandle(p);
}

inline size_t BlockSize(void *h)
{
    return KzGlobalSize(h);
}

inline int BlockUnlock(void *h)
{
    return KzGlobalUnlock(h);
}

inline void *BlockFree(void *h)
{
    return KzGlobalFree(h);
}

inline unsigned BlockLockCount(void *h)
{
    return KzGlobalLockCount(h);
}

#endif

/* ---- Whole files ------------------------------------------------------ */

/* Reads a file's bytes into *pContent; false when it cannot be opened. */
inline bool ReadWhole(const std::string &path, std::string *pContent)
{
    FILE *pFile = fopen(path.c_str(), "rb");
    if (pFile == nullptr)
        return false;
    pContent->clear();
    char buf[4096];
    size_t cb;
    while ((cb = fread(buf, 1, sizeof buf, pFile)) > 0)
        pContent->append(buf, cb);
    fclose(pFile);
    return true;
}

/* Writes content as the whole file; false when any of it fails. */
inline bool WriteWhole(const std::string &path, const std::string &content)
{
    FILE *pFile = fopen(path.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    bool bOk = fwrite(content.data(), 1, content.size(), pFile) == content.size();
    return fclose(pFile) == 0 && bOk;
}

/* ---- Settings files in the Windows directory ------------------------- */

namespace detail {

#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

struct SettingsDir {
    std::string dir;
    bool bMadeHere = false;
    /* Each file touched so far, with whether it existed then and what it
       held. */
    std::map<std::string, std::pair<bool, std::string>> saved;
};

inline std::string MakeWindowsDir(bool *pbMadeHere)
{
#ifdef _WIN32
    char szDir[MAX_PATH + 1];
    UINT cch = GetWindowsDirectoryA(szDir, sizeof szDir);
    if (cch == 0 || cch >= sizeof szDir) {
        fprintf(stderr, "GetWindowsDirectoryA failed: %lu\n", GetLastError());
        abort();
    }
    *pbMadeHere = false;
    return szDir;
#else
    const char *pszTmp = getenv("TMPDIR");
    std::string templ = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") +
                        "/kzodb-windir-XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    *pbMadeHere = true;
    return templ;
#endif
}

/* Made on first use and never destroyed, so the exit handler can use it. */
inline SettingsDir &Settings()
{
    static SettingsDir *s_pDir = [] {
        auto *pDir = new SettingsDir;
        pDir->dir = MakeWindowsDir(&pDir->bMadeHere);
#ifndef _WIN32
        setenv("KZODB_WINDIR", pDir->dir.c_str(), 1);
#endif
        atexit([] {
            SettingsDir &d = Settings();
            for (const auto &f : d.saved) {
                std::string path = d.dir + kSeparator + f.first;
                if (f.second.first)
                    WriteWhole(path, f.second.second);
                else
                    remove(path.c_str());
            }
#ifndef _WIN32
            if (d.bMadeHere)
                rmdir(d.dir.c_str());
#endif
        });
        return pDir;
    }();
    return *s_pDir;
}

/* The path of a settings file, remembering what it held the first time. */
inline std::string Touch(const char *pszName)
{
    SettingsDir &d = Settings();
    std::string path = d.dir + kSeparator + pszName;
    if (d.saved.find(pszName) == d.saved.end()) {
        std::pair<bool, std::string> before;
        before.first = ReadWhole(path, &before.second);
        d.saved[pszName] = before;
    }
    return path;
}

} // namespace detail

inline const std::string &WindowsDir()
{
    return detail::Settings().dir;
}

/* Points the library at WindowsDir() again, after a test that chose another
   directory (POSIX only: there is nothing to choose on Windows). */
inline void UseWindowsDir()
{
#ifndef _WIN32
    setenv("KZODB_WINDIR", WindowsDir().c_str(), 1);
#endif
}

inline void WriteSettingsFile(const char *pszName, const std::string &content)
{
    std::string path = detail::Touch(pszName);
    ASSERT_TRUE(WriteWhole(path, content)) << path;
}

inline void RemoveSettingsFile(const char *pszName)
{
    remove(detail::Touch(pszName).c_str());
}

} // namespace kztest

#endif /* KZODB_TEST_PLATFORM_H */
