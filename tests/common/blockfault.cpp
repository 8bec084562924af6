/*
** blockfault.cpp: the block service's allocation calls, as seen by a test
** program, with failures on demand (see blockfault.h). The program's
** service hooks (service_hooks.h) ask here before each call.
*/
#include "common/blockfault.h"

#include <limits.h>

namespace {

/* Per kind of call: how many were made, and the range (from 1) of those
   that fail; an empty range when nFirst is 0. */
struct Countdown {
    int nCalls;
    int nFirst;
    int nLast;
};

Countdown g_aCount[kztest::OP_COUNT];
bool g_bFired = false;

bool Fails(kztest::BlockOp op)
{
    if (op < 0 || op >= kztest::OP_COUNT)
        return false;
    Countdown &c = g_aCount[op];
    int n = ++c.nCalls;
    if (c.nFirst == 0 || n < c.nFirst || n > c.nLast)
        return false;
    g_bFired = true;
    return true;
}

void Arm(kztest::BlockOp op, int nFirst, int nLast)
{
    g_aCount[op].nFirst = nFirst;
    g_aCount[op].nLast = nLast;
}

/* Before main, so the counts take in every call. */
[[maybe_unused]] const bool s_bHooked = (kztest::SetFailFn(Fails), true);

} // namespace

namespace kztest {

void Reset()
{
    for (Countdown &c : g_aCount)
        c = Countdown{0, 0, 0};
    g_bFired = false;
}

void FailAt(BlockOp op, int n)
{
    Arm(op, n, n);
}

void FailFrom(BlockOp op, int n)
{
    Arm(op, n, INT_MAX);
}

void FailNext(BlockOp op, int nTimes)
{
    int nNext = g_aCount[op].nCalls + 1;
    if (nTimes == 0)
        Arm(op, 0, 0);
    else
        Arm(op, nNext, nTimes < 0 ? INT_MAX : nNext + nTimes - 1);
}

int Count(BlockOp op)
{
    return g_aCount[op].nCalls;
}

bool Fired()
{
    return g_bFired;
}

} // namespace kztest
