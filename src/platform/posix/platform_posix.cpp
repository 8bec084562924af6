/*
** platform_posix.cpp: the platform layer on POSIX. Libraries come from the
** dynamic loader, global memory from libkzgmem, and the private-profile
** files are read here with the rules the library's settings files rely on.
**
** The library writes its paths the Windows way ("<windir>\KZORAINS.INI");
** a backslash in a profile file name is taken as a directory separator.
** The Windows directory is $KZODB_WINDIR, or the directory fixed at build
** time. The Driver Manager is unixODBC's, else iODBC's, unless
** $KZODB_DRIVER_MANAGER names one. Nothing here keeps state between calls.
*/
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include <type_traits>

#include "kzgmem.h"
#include "platform/platform.h"
#include "util/strutil.h"

static_assert(PLAT_GMEM_MOVEABLE == KZ_GMEM_MOVEABLE, "GMEM_MOVEABLE");
static_assert(PLAT_GMEM_ZEROINIT == KZ_GMEM_ZEROINIT, "GMEM_ZEROINIT");
static_assert(PLAT_ERROR_NOT_ENOUGH_MEMORY == KZ_ERROR_NOT_ENOUGH_MEMORY,
              "ERROR_NOT_ENOUGH_MEMORY");
static_assert(std::is_same_v<PLAT_HGLOBAL, KZ_HGLOBAL>, "one movable block handle");

#ifndef KZODB_WINDIR_DEFAULT
#define KZODB_WINDIR_DEFAULT "/etc"
#endif

/* ---- Libraries ---------------------------------------------------------- */

/* $KZODB_DRIVER_MANAGER, when set and not empty, names the one Driver
   Manager to load, by file name or path: with unixODBC and iODBC both
   installed the first of the list would always win. There is no fallback
   to the list, which would hide a mistake in the setting. It is read when
   the library loads the Driver Manager, so it holds for the contexts loaded
   afterwards. */
const char *Plat_DriverManagerName(int i)
{
    const char *pszChosen = getenv("KZODB_DRIVER_MANAGER");
    if (pszChosen != nullptr && pszChosen[0] != '\0')
        return i == 0 ? pszChosen : nullptr;
    static const char *const s_apszNames[] = {"libodbc.so.2", "libiodbc.so.2"};
    const int nNames = (int)(sizeof s_apszNames / sizeof s_apszNames[0]);
    return i >= 0 && i < nNames ? s_apszNames[i] : nullptr;
}

/* dlopen reports its failures through dlerror, not errno; errno is kept
   when the loader happened to set it (ENOENT, EACCES, ENOEXEC...), and a
   failure that left it untouched counts as a missing file. */
PLAT_MODULE Plat_LoadLibrary(const char *pszFile, int32_t *plError)
{
    if (pszFile == nullptr) {
        /* dlopen(NULL) would hand back the main program. */
        if (plError != nullptr)
            *plError = EINVAL;
        return nullptr;
    }
    errno = 0;
    void *hModule = dlopen(pszFile, RTLD_NOW | RTLD_LOCAL);
    if (hModule == nullptr) {
        int nError = errno != 0 ? errno : ENOENT;
        (void)dlerror(); /* clear the loader's message */
        if (plError != nullptr)
            *plError = nError;
    }
    return hModule;
}

void *Plat_GetProcAddress(PLAT_MODULE hModule, const char *pszName)
{
    if (hModule == nullptr || pszName == nullptr)
        return nullptr;
    return dlsym(hModule, pszName);
}

void Plat_FreeLibrary(PLAT_MODULE hModule)
{
    if (hModule != nullptr)
        dlclose(hModule);
}

int32_t Plat_GetLastError(void)
{
    return (int32_t)KzGetLastError();
}

/* ---- Global memory ------------------------------------------------------ */

PLAT_HGLOBAL Plat_GlobalAlloc(unsigned int uFlags, uint32_t dwBytes)
{
    return KzGlobalAlloc(uFlags, dwBytes);
}

void *Plat_GlobalLock(PLAT_HGLOBAL hMem)
{
    return KzGlobalLock(hMem);
}

int Plat_GlobalUnlock(PLAT_HGLOBAL hMem)
{
    return KzGlobalUnlock(hMem) ? 1 : 0;
}

PLAT_HGLOBAL Plat_GlobalReAlloc(PLAT_HGLOBAL hMem, uint32_t dwBytes, unsigned int uFlags)
{
    return KzGlobalReAlloc(hMem, dwBytes, uFlags);
}

PLAT_HGLOBAL Plat_GlobalFree(PLAT_HGLOBAL hMem)
{
    return KzGlobalFree(hMem);
}

PLAT_HGLOBAL Plat_GlobalHandle(const void *pMem)
{
    return KzGlobalHandle(pMem);
}

/* Blocks of the library never reach 4 GiB; a larger one reads as the
   largest size the interface can tell. */
uint32_t Plat_GlobalSize(PLAT_HGLOBAL hMem)
{
    size_t cbSize = KzGlobalSize(hMem);
    return cbSize > UINT32_MAX ? UINT32_MAX : (uint32_t)cbSize;
}

/* ---- Windows directory -------------------------------------------------- */

/* The directory, and through pcch its length without trailing slashes; a
   lone "/" stays itself. */
static const char *Plat_WindowsDir(size_t *pcch)
{
    const char *pszDir = getenv("KZODB_WINDIR");
    if (pszDir == nullptr || pszDir[0] == '\0')
        pszDir = KZODB_WINDIR_DEFAULT;
    size_t cch = strlen(pszDir);
    while (cch > 1 && pszDir[cch - 1] == '/')
        cch--;
    *pcch = cch;
    return pszDir;
}

uint32_t Plat_GetWindowsDirectory(char *pszBuf, uint32_t cbBuf)
{
    size_t cchDir = 0;
    const char *pszDir = Plat_WindowsDir(&cchDir);
    if (cchDir >= UINT32_MAX)
        return 0;
    uint32_t cch = (uint32_t)cchDir;
    if (pszBuf == nullptr || cbBuf <= cch) {
        /* As on Windows: the size needed, terminator included. */
        if (pszBuf != nullptr && cbBuf > 0)
            pszBuf[0] = '\0';
        return cch + 1;
    }
    return (uint32_t)OD_CopyCut(pszBuf, cbBuf, pszDir, cch);
}

/* ---- Private-profile files ---------------------------------------------- */

static bool Plat_IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

/* Narrows [*pBegin, *pEnd) of p to what lies between its blanks. */
static void Plat_TrimSpan(const char *p, size_t *pBegin, size_t *pEnd)
{
    while (*pBegin < *pEnd && Plat_IsBlank(p[*pBegin]))
        (*pBegin)++;
    while (*pEnd > *pBegin && Plat_IsBlank(p[*pEnd - 1]))
        (*pEnd)--;
}

/* Section and key names are compared, blanks around them left out,
   without regard to ASCII case. */
static bool Plat_SameName(const char *p, size_t begin, size_t end, const char *pszName)
{
    Plat_TrimSpan(p, &begin, &end);
    size_t cch = end - begin;
    return cch == strlen(pszName) && OD_CompareNoCase(p + begin, pszName, cch) == 0;
}

/* The file's path into szPath (PATH_MAX bytes): backslashes become
   slashes, and a name without a directory lives in the Windows directory.
   False for a path longer than the system opens at all. */
static bool Plat_ProfilePath(const char *pszFile, char *szPath)
{
    const size_t cchFile = strlen(pszFile);
    const bool bBare = strpbrk(pszFile, "/\\") == nullptr;
    size_t cchDir = 0;
    const char *pszDir = bBare ? Plat_WindowsDir(&cchDir) : "";
    const size_t cchPrefix = bBare ? cchDir + 1 : 0;
    if (cchPrefix >= PATH_MAX || cchFile >= PATH_MAX - cchPrefix)
        return false;
    if (bBare) {
        memcpy(szPath, pszDir, cchDir);
        szPath[cchDir] = '/';
    }
    for (size_t i = 0; i <= cchFile; i++)
        szPath[cchPrefix + i] = pszFile[i] == '\\' ? '/' : pszFile[i];
    return true;
}

/* Looks the key up in the first section of that name and copies its value
   into pszBuf (cut to cbBuf - 1 characters), its length through pcch.
   Lines are "[section]", "key=value" or comments (";" first); blanks around
   names and values do not count, nor does a pair of matching quotes around
   a value. Lines of another form are passed over. A line is taken whole
   whatever its length; a file that cannot be read to the end, for want of
   memory or otherwise, has no more lines. */
static bool Plat_FindProfileValue(const char *pszSection, const char *pszKey,
                                  const char *pszFile, char *pszBuf, uint32_t cbBuf,
                                  uint32_t *pcch)
{
    char szPath[PATH_MAX];
    if (!Plat_ProfilePath(pszFile, szPath))
        return false;
    FILE *pFile = fopen(szPath, "rb");
    if (pFile == nullptr)
        return false;

    bool bInSection = false;
    bool bFound = false;
    char *pLine = nullptr;
    size_t cbLine = 0;
    ssize_t nRead;
    for (bool bFirstLine = true; (nRead = getline(&pLine, &cbLine, pFile)) >= 0;
         bFirstLine = false) {
        const char *p = pLine;
        size_t end = (size_t)nRead;
        if (end > 0 && p[end - 1] == '\n')
            end--;
        if (end > 0 && p[end - 1] == '\r')
            end--;
        if (bFirstLine && end >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
            p += 3; /* UTF-8 byte order mark */
            end -= 3;
        }

        size_t start = 0;
        while (start < end && Plat_IsBlank(p[start]))
            start++;
        if (start < end && p[start] == '[') {
            if (bInSection)
                break; /* the first matching section has ended */
            const char *pClose =
                static_cast<const char *>(memchr(p + start + 1, ']', end - start - 1));
            size_t close = pClose != nullptr ? (size_t)(pClose - p) : end;
            bInSection = Plat_SameName(p, start + 1, close, pszSection);
        } else if (bInSection && start < end && p[start] != ';') {
            const char *pEq = static_cast<const char *>(memchr(p + start, '=', end - start));
            if (pEq != nullptr && Plat_SameName(p, start, (size_t)(pEq - p), pszKey)) {
                size_t begin = (size_t)(pEq - p) + 1;
                Plat_TrimSpan(p, &begin, &end);
                if (end - begin >= 2 && (p[begin] == '"' || p[begin] == '\'') &&
                    p[end - 1] == p[begin]) {
                    begin++;
                    end--;
                }
                *pcch = (uint32_t)OD_CopyCut(pszBuf, cbBuf, p + begin, end - begin);
                bFound = true;
                break;
            }
        }
    }

    free(pLine);
    fclose(pFile);
    return bFound;
}

uint32_t Plat_GetPrivateProfileString(const char *pszSection, const char *pszKey,
                                      const char *pszDefault, char *pszBuf, uint32_t cbBuf,
                                      const char *pszFile)
{
    if (pszBuf == nullptr)
        return 0;
    uint32_t cchValue = 0;
    if (pszSection != nullptr && pszKey != nullptr && pszFile != nullptr &&
        Plat_FindProfileValue(pszSection, pszKey, pszFile, pszBuf, cbBuf, &cchValue))
        return cchValue;
    /* No file, no such key, or no memory to read the file: the default,
       without its trailing blanks, as on Windows. */
    const char *pszDef = pszDefault != nullptr ? pszDefault : "";
    size_t cchDef = strlen(pszDef);
    while (cchDef > 0 && Plat_IsBlank(pszDef[cchDef - 1]))
        cchDef--;
    return (uint32_t)OD_CopyCut(pszBuf, cbBuf, pszDef, cchDef);
}

/* ---- User interface ----------------------------------------------------- */

PLAT_HWND Plat_GetActiveWindow(void)
{
    return nullptr;
}

/* No windows here: the box becomes one line on standard error, written
   with a single call so that it is not interleaved with other output. */
void Plat_MessageBox(PLAT_HWND hOwner, const char *pszText, const char *pszCaption)
{
    (void)hOwner;
    fprintf(stderr, "%s: %s\n", pszCaption != nullptr ? pszCaption : "Error",
            pszText != nullptr ? pszText : "");
    fflush(stderr);
}

int Plat_Format(char *pszBuf, size_t cbBuf, const char *pszFormat, ...)
{
    if (pszBuf == nullptr || cbBuf == 0)
        return 0;
    va_list args;
    va_start(args, pszFormat);
    int n = vsnprintf(pszBuf, cbBuf, pszFormat, args);
    va_end(args);
    if (n < 0) {
        pszBuf[0] = '\0';
        return 0;
    }
    return (size_t)n >= cbBuf ? (int)(cbBuf - 1) : n;
}
