/*
** platform_posix.cpp: the platform layer on POSIX. Libraries come from the
** dynamic loader, global memory from libkzgmem, and the private-profile
** files are read here with the rules the driver's settings files rely on.
**
** The driver writes its paths the Windows way ("<windir>\KZORAINS.INI");
** a backslash in a profile file name is taken as a directory separator.
** The Windows directory is $KZODB_WINDIR, or the directory fixed at build
** time. Nothing here keeps state between calls.
*/
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "kzgmem.h"
#include "platform/platform.h"

static_assert(PLAT_GMEM_MOVEABLE == KZ_GMEM_MOVEABLE, "GMEM_MOVEABLE");
static_assert(PLAT_GMEM_ZEROINIT == KZ_GMEM_ZEROINIT, "GMEM_ZEROINIT");

#ifndef KZODB_WINDIR_DEFAULT
#define KZODB_WINDIR_DEFAULT "/etc"
#endif

/* ---- Libraries ---------------------------------------------------------- */

const char *Plat_DriverManagerName(int i)
{
#if defined(KZODB_DM_NAMES)
    static const char *const s_apszNames[] = {KZODB_DM_NAMES};
#else
    static const char *const s_apszNames[] = {"libodbc.so.2", "libiodbc.so.2"};
#endif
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

PLAT_HGLOBAL Plat_GlobalReAlloc(PLAT_HGLOBAL hMem, uint32_t dwBytes,
                                unsigned int uFlags)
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

/* Blocks of the driver never reach 4 GiB; a larger one reads as the
   largest size the interface can tell. */
uint32_t Plat_GlobalSize(PLAT_HGLOBAL hMem)
{
    size_t cbSize = KzGlobalSize(hMem);
    return cbSize > UINT32_MAX ? UINT32_MAX : (uint32_t)cbSize;
}

/* ---- Windows directory -------------------------------------------------- */

/* The directory without its trailing slashes; a lone "/" stays itself. */
static std::string WindowsDirectory()
{
    const char *pszDir = getenv("KZODB_WINDIR");
    if (pszDir == nullptr || pszDir[0] == '\0')
        pszDir = KZODB_WINDIR_DEFAULT;
    std::string dir(pszDir);
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

uint32_t Plat_GetWindowsDirectory(char *pszBuf, uint32_t cbBuf)
{
    try {
        std::string dir = WindowsDirectory();
        if (dir.size() >= UINT32_MAX)
            return 0;
        uint32_t cchDir = (uint32_t)dir.size();
        if (pszBuf == nullptr || cbBuf <= cchDir) {
            /* As on Windows: the size needed, terminator included. */
            if (pszBuf != nullptr && cbBuf > 0)
                pszBuf[0] = '\0';
            return cchDir + 1;
        }
        memcpy(pszBuf, dir.c_str(), cchDir + 1);
        return cchDir;
    } catch (...) {
        return 0;
    }
}

/* ---- Private-profile files ---------------------------------------------- */

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

static char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

/* Section and key names are compared without regard to ASCII case. */
static bool SameName(const std::string &a, const char *b)
{
    size_t n = strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

static std::string Trim(const std::string &s, size_t begin, size_t end)
{
    while (begin < end && IsBlank(s[begin]))
        begin++;
    while (end > begin && IsBlank(s[end - 1]))
        end--;
    return s.substr(begin, end - begin);
}

/* A name without a directory lives in the Windows directory. */
static std::string ProfilePath(const char *pszFile)
{
    std::string path(pszFile);
    for (char &c : path)
        if (c == '\\')
            c = '/';
    if (path.find('/') == std::string::npos)
        path = WindowsDirectory() + "/" + path;
    return path;
}

/* Closes the file however the reading ends: a line that cannot grow for
   want of memory throws, and the file must not stay open behind it. */
struct ProfileFile {
    FILE *pFile;
    ~ProfileFile() { fclose(pFile); }
};

/* Looks the key up in the first section of that name. Lines are
   "[section]", "key=value" or comments (";" first); blanks around names
   and values do not count, nor does a pair of matching quotes around a
   value. Lines of another form are passed over. */
static bool FindProfileValue(const char *pszSection, const char *pszKey,
                             const char *pszFile, std::string &value)
{
    FILE *pFile = fopen(ProfilePath(pszFile).c_str(), "rb");
    if (pFile == nullptr)
        return false;
    ProfileFile file = {pFile};

    bool bInSection = false;
    bool bFound = false;
    bool bFirstLine = true;
    std::string line;
    int c;
    do {
        c = fgetc(pFile);
        if (c != EOF && c != '\n') {
            line.push_back((char)c);
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (bFirstLine && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3); /* UTF-8 byte order mark */
        bFirstLine = false;

        size_t start = 0;
        while (start < line.size() && IsBlank(line[start]))
            start++;
        if (start < line.size() && line[start] == '[') {
            if (bInSection)
                break; /* the first matching section has ended */
            size_t close = line.find(']', start + 1);
            if (close == std::string::npos)
                close = line.size();
            bInSection = SameName(Trim(line, start + 1, close), pszSection);
        } else if (bInSection && start < line.size() && line[start] != ';') {
            size_t eq = line.find('=', start);
            if (eq != std::string::npos &&
                SameName(Trim(line, start, eq), pszKey)) {
                value = Trim(line, eq + 1, line.size());
                if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') &&
                    value.back() == value[0])
                    value = value.substr(1, value.size() - 2);
                bFound = true;
                break;
            }
        }
        line.clear();
    } while (c != EOF);
    return bFound;
}

/* Copies at most cbBuf - 1 characters and always terminates. */
static uint32_t CopyCut(char *pszBuf, uint32_t cbBuf, const char *pszText,
                        size_t cchText)
{
    if (cbBuf == 0)
        return 0;
    size_t cch = cchText < cbBuf - 1 ? cchText : cbBuf - 1;
    memcpy(pszBuf, pszText, cch);
    pszBuf[cch] = '\0';
    return (uint32_t)cch;
}

uint32_t Plat_GetPrivateProfileString(const char *pszSection,
                                      const char *pszKey,
                                      const char *pszDefault,
                                      char *pszBuf, uint32_t cbBuf,
                                      const char *pszFile)
{
    if (pszBuf == nullptr)
        return 0;
    try {
        std::string value;
        if (pszSection != nullptr && pszKey != nullptr && pszFile != nullptr &&
            FindProfileValue(pszSection, pszKey, pszFile, value))
            return CopyCut(pszBuf, cbBuf, value.data(), value.size());
    } catch (...) {
        /* Out of memory reading the file: the default, as for no file. */
    }
    /* The default loses its trailing blanks, as on Windows. */
    const char *pszDef = pszDefault != nullptr ? pszDefault : "";
    size_t cchDef = strlen(pszDef);
    while (cchDef > 0 && IsBlank(pszDef[cchDef - 1]))
        cchDef--;
    return CopyCut(pszBuf, cbBuf, pszDef, cchDef);
}

/* ---- User interface ----------------------------------------------------- */

PLAT_HWND Plat_GetActiveWindow(void)
{
    return nullptr;
}

/* No windows here: the box becomes one line on standard error, written
   with a single call so that it is not interleaved with other output. */
void Plat_MessageBox(PLAT_HWND hOwner, const char *pszText,
                     const char *pszCaption)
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
