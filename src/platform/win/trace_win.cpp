/*
** trace_win.cpp: the call trace's file, setting and stamp on Windows.
**
** The file is opened with FILE_APPEND_DATA access only: the system then
** writes each WriteFile at the end of the file as one piece, so lines of
** several threads (and processes sharing the file) never interleave.
*/
#include "platform/plat_trace.h"

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

const char *Plat_TraceSetting(const char *pszName)
{
    return getenv(pszName);
}

PLAT_TRACEFILE Plat_TraceOpen(const char *pszPath)
{
    HANDLE h = CreateFileA(pszPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : static_cast<PLAT_TRACEFILE>(h);
}

void Plat_TraceWrite(PLAT_TRACEFILE hFile, const char *pBuf, size_t cb)
{
    DWORD cbWritten = 0;
    WriteFile(static_cast<HANDLE>(hFile), pBuf, static_cast<DWORD>(cb), &cbWritten, nullptr);
}

void Plat_TraceClose(PLAT_TRACEFILE hFile)
{
    CloseHandle(static_cast<HANDLE>(hFile));
}

size_t Plat_TraceStamp(char *pszBuf, size_t cbBuf)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    int n = snprintf(pszBuf, cbBuf, "%04u-%02u-%02u %02u:%02u:%02u.%03u000 %lu.%lu",
                     st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                     st.wMilliseconds, static_cast<unsigned long>(GetCurrentProcessId()),
                     static_cast<unsigned long>(GetCurrentThreadId()));
    return n < 0 || static_cast<size_t>(n) >= cbBuf ? 0 : static_cast<size_t>(n);
}
