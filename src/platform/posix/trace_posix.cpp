/*
** trace_posix.cpp: the call trace's file, setting and stamp on POSIX.
**
** The file is opened with O_APPEND: the kernel then places each write at
** the end of the file as one piece, which is what keeps lines of several
** threads (and of several processes sharing one file) whole.
*/
#include "platform/plat_trace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

const char *Plat_TraceSetting(const char *pszName)
{
    return getenv(pszName);
}

PLAT_TRACEFILE Plat_TraceOpen(const char *pszPath)
{
    int fd = open(pszPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    /* fd + 1 so that descriptor 0 is not taken for "none". */
    return reinterpret_cast<PLAT_TRACEFILE>(static_cast<intptr_t>(fd) + 1);
}

void Plat_TraceWrite(PLAT_TRACEFILE hFile, const char *pBuf, size_t cb)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(hFile) - 1);
    while (write(fd, pBuf, cb) < 0 && errno == EINTR) {
    }
}

void Plat_TraceClose(PLAT_TRACEFILE hFile)
{
    close(static_cast<int>(reinterpret_cast<intptr_t>(hFile) - 1));
}

size_t Plat_TraceStamp(char *pszBuf, size_t cbBuf)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmLocal;
    localtime_r(&ts.tv_sec, &tmLocal);
    int n = snprintf(pszBuf, cbBuf, "%04d-%02d-%02d %02d:%02d:%02d.%06ld %ld.%ld",
                     tmLocal.tm_year + 1900, tmLocal.tm_mon + 1, tmLocal.tm_mday,
                     tmLocal.tm_hour, tmLocal.tm_min, tmLocal.tm_sec,
                     static_cast<long>(ts.tv_nsec / 1000), static_cast<long>(getpid()),
                     static_cast<long>(syscall(SYS_gettid)));
    return n < 0 || static_cast<size_t>(n) >= cbBuf ? 0 : static_cast<size_t>(n);
}
