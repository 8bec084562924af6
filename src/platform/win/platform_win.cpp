/*
** platform_win.cpp: the platform layer on Windows, where every service the
** library needs is the system's own (kernel32 and user32). The functions are
** thin: the library relies on the Windows semantics, so nothing is adapted
** beyond the types.
**
** Imports must stay within kernel32, user32 and the C runtime; the
** Driver Manager is never linked, only loaded by name.
*/
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

#include <type_traits>

#include "platform/platform.h"

static_assert(PLAT_GMEM_MOVEABLE == GMEM_MOVEABLE, "GMEM_MOVEABLE");
static_assert(PLAT_GMEM_ZEROINIT == GMEM_ZEROINIT, "GMEM_ZEROINIT");
static_assert(PLAT_ERROR_NOT_ENOUGH_MEMORY == ERROR_NOT_ENOUGH_MEMORY,
              "ERROR_NOT_ENOUGH_MEMORY");
static_assert(std::is_same_v<PLAT_HGLOBAL, HGLOBAL>, "one movable block handle");

const char *Plat_DriverManagerName(int i)
{
    return i == 0 ? "odbc32.dll" : nullptr;
}

PLAT_MODULE Plat_LoadLibrary(const char *pszFile, int32_t *plError)
{
    /* Without this a missing file makes the system show its own box. The
       previous mode comes back whatever the outcome. */
    UINT uPrevMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE hModule = LoadLibraryA(pszFile);
    DWORD dwError = hModule == nullptr ? GetLastError() : 0;
    SetErrorMode(uPrevMode);
    if (hModule == nullptr && plError != nullptr)
        *plError = (int32_t)dwError;
    return hModule;
}

void *Plat_GetProcAddress(PLAT_MODULE hModule, const char *pszName)
{
    /* A null module would make GetProcAddress search the program itself. */
    if (hModule == nullptr || pszName == nullptr)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(hModule), pszName));
}

void Plat_FreeLibrary(PLAT_MODULE hModule)
{
    FreeLibrary(static_cast<HMODULE>(hModule));
}

int32_t Plat_GetLastError(void)
{
    return (int32_t)GetLastError();
}

PLAT_HGLOBAL Plat_GlobalAlloc(unsigned int uFlags, uint32_t dwBytes)
{
    return GlobalAlloc(uFlags, dwBytes);
}

void *Plat_GlobalLock(PLAT_HGLOBAL hMem)
{
    return GlobalLock(hMem);
}

int Plat_GlobalUnlock(PLAT_HGLOBAL hMem)
{
    return GlobalUnlock(hMem) ? 1 : 0;
}

PLAT_HGLOBAL Plat_GlobalReAlloc(PLAT_HGLOBAL hMem, uint32_t dwBytes, unsigned int uFlags)
{
    return GlobalReAlloc(hMem, dwBytes, uFlags);
}

PLAT_HGLOBAL Plat_GlobalFree(PLAT_HGLOBAL hMem)
{
    return GlobalFree(hMem);
}

PLAT_HGLOBAL Plat_GlobalHandle(const void *pMem)
{
    return GlobalHandle(pMem);
}

uint32_t Plat_GlobalSize(PLAT_HGLOBAL hMem)
{
    return (uint32_t)GlobalSize(hMem);
}

uint32_t Plat_GetPrivateProfileString(const char *pszSection, const char *pszKey,
                                      const char *pszDefault, char *pszBuf, uint32_t cbBuf,
                                      const char *pszFile)
{
    return GetPrivateProfileStringA(pszSection, pszKey, pszDefault, pszBuf, cbBuf, pszFile);
}

uint32_t Plat_GetWindowsDirectory(char *pszBuf, uint32_t cbBuf)
{
    return GetWindowsDirectoryA(pszBuf, cbBuf);
}

PLAT_HWND Plat_GetActiveWindow(void)
{
    return GetActiveWindow();
}

void Plat_MessageBox(PLAT_HWND hOwner, const char *pszText, const char *pszCaption)
{
    MessageBoxA(static_cast<HWND>(hOwner), pszText, pszCaption, MB_OK);
}

/* The C runtime's _vsnprintf, not wvsprintfA: the latter stops at 1024
   characters and the lock statements are longer. _vsnprintf leaves the
   buffer unterminated and returns -1 when the text does not fit, so the
   terminator is written here and the length is that of what was kept. */
int Plat_Format(char *pszBuf, size_t cbBuf, const char *pszFormat, ...)
{
    if (pszBuf == nullptr || cbBuf == 0)
        return 0;
    va_list args;
    va_start(args, pszFormat);
    int n = _vsnprintf(pszBuf, cbBuf, pszFormat, args);
    va_end(args);
    if (n < 0 || (size_t)n >= cbBuf) {
        pszBuf[cbBuf - 1] = '\0';
        n = (int)(cbBuf - 1);
    }
    return n;
}
