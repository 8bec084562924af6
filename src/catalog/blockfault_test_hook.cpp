/*
** blockfault_test_hook.cpp: the block service's allocation calls, as seen
** by a test program, with failures on demand (see blockfault_test_hook.h).
** The program's service hooks (tests/common/service_hooks.h) ask here
** before each call.
*/
#include "catalog/blockfault_test_hook.h"

#include "common/service_hooks.h"

namespace {

int g_nAlloc = 0;
int g_nReAlloc = 0;
int g_nFailAlloc = 0;
int g_nFailReAllocFrom = 0;
int g_nLock = 0;
int g_nFailLockFrom = 0;

bool Fails(servicehooks::BlockOp op)
{
    switch (op) {
    case servicehooks::OP_ALLOC:
        return ++g_nAlloc == g_nFailAlloc;
    case servicehooks::OP_REALLOC:
        return ++g_nReAlloc >= g_nFailReAllocFrom && g_nFailReAllocFrom > 0;
    case servicehooks::OP_LOCK:
        return ++g_nLock >= g_nFailLockFrom && g_nFailLockFrom > 0;
    default:
        return false;
    }
}

/* Before main, so the counts take in every call. */
[[maybe_unused]] const bool s_bHooked = (servicehooks::SetFailFn(Fails), true);

} // namespace

namespace blockfault {

void Reset()
{
    g_nAlloc = g_nReAlloc = g_nLock = 0;
    g_nFailAlloc = g_nFailReAllocFrom = g_nFailLockFrom = 0;
}

void FailAllocAt(int n)
{
    g_nFailAlloc = n;
}

void FailReAllocFrom(int n)
{
    g_nFailReAllocFrom = n;
}

void FailLockFrom(int n)
{
    g_nFailLockFrom = n;
}

int AllocCount()
{
    return g_nAlloc;
}

int ReAllocCount()
{
    return g_nReAlloc;
}

} // namespace blockfault
