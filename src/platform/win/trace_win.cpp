/*
** trace_win.cpp: the call trace's file, setting and stamp on Windows.
**
** The file is opened with FILE_APPEND_DATA access only: the system then
** writes each WriteFile at the end of the file as one piece, which keeps
** the lines of several processes sharing the file whole. Within this
** process the writes are also serialised by a lock: Wine places an append
** by asking for the end of the file first, so two threads writing at once
** could otherwise land on the same offset and one line overwrite another.
*/
#include "platform/plat_trace.h"

#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

const char *Plat_TraceSetting(const char *pszName)
{
    return getenv(pszName);
}

static CRITICAL_SECTION s_csWrite;
static bool s_bWriteLock; /* s_csWrite is initialised */

PLAT_TRACEFILE Plat_TraceOpen(const char *pszPath)
{
    /* The first open comes from the library's load (or a test's start),
       before any thread can write. */
    if (!s_bWriteLock) {
        InitializeCriticalSection(&s_csWrite);
        s_bWriteLock = true;
    }
    HANDLE h = CreateFileA(pszPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : static_cast<PLAT_TRACEFILE>(h);
}

void Plat_TraceWrite(PLAT_TRACEFILE hFile, const char *pBuf, size_t cb)
{
    DWORD cbWritten = 0;
    EnterCriticalSection(&s_csWrite);
    WriteFile(static_cast<HANDLE>(hFile), pBuf, static_cast<DWORD>(cb), &cbWritten, nullptr);
    LeaveCriticalSection(&s_csWrite);
}

void Plat_TraceClose(PLAT_TRACEFILE hFile)
{
    CloseHandle(static_cast<HANDLE>(hFile));
}

size_t Plat_TraceStamp(char *pszBuf, size_t cbBuf)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    int n = snprintf(pszBuf, cbBuf, "%04u-%02u-%02u %02u:%02u:%02u.%03u000 %lu.%lu", st.wYear,
                     st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds,
                     static_cast<unsigned long>(GetCurrentProcessId()),
                     static_cast<unsigned long>(GetCurrentThreadId()));
    return n < 0 || static_cast<size_t>(n) >= cbBuf ? 0 : static_cast<size_t>(n);
}
