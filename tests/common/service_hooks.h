/*
** service_hooks.h: what a test program sees of the library's calls to the
** global memory service and the message box, and how it makes them fail.
**
** The library's code is linked into the test program, so the program can
** stand between it and the system. On POSIX the program carries its own
** KzGlobalAlloc, KzGlobalReAlloc and KzGlobalLock, which the platform layer
** binds to in place of libkzgmem's (service_hooks_posix.cpp). On Windows it
** points its own import table entries of GlobalAlloc, GlobalReAlloc,
** GlobalLock, GlobalFree and MessageBoxA at replacements before main runs
** (service_hooks_win.cpp). A call made to fail leaves the service
** untouched, as a real shortage would.
**
** LiveBlockCount and the message capture work without those sources on
** POSIX, where the block service counts its own blocks and the platform
** layer writes its message box to stderr; a Windows program that uses them
** links service_hooks_win.cpp.
*/
#ifndef KZODB_TEST_SERVICE_HOOKS_H
#define KZODB_TEST_SERVICE_HOOKS_H

#include <string>

#ifndef _WIN32
#include <gtest/gtest.h>

#include "kzgmem.h"
#endif

namespace kztest {

enum BlockOp { OP_ALLOC, OP_REALLOC, OP_LOCK, OP_COUNT };

/* Asked before each allocation, growth and lock of a block; true makes
   that call fail. */
using FailFn = bool (*)(BlockOp op);

/* Null, as at the start, lets every call through. */
void SetFailFn(FailFn pfn);

#ifndef _WIN32

/* The blocks alive in the process. */
inline long LiveBlockCount()
{
    return (long)KzGlobalBlockCount();
}

/* The message boxes shown from now on, one "caption: text" line each. */
inline void CaptureMessages()
{
    testing::internal::CaptureStderr();
}

inline std::string TakeMessages()
{
    return testing::internal::GetCapturedStderr();
}

#else

/* The blocks the program allocated and has not freed since it started. */
long LiveBlockCount();

/* No box is ever shown: each is recorded as a "caption: text" line, with
   its owner and style added when they are not null and MB_OK. */
void CaptureMessages();
std::string TakeMessages();

#endif

} // namespace kztest

#endif /* KZODB_TEST_SERVICE_HOOKS_H */
