/*
** blockfault.h: the allocation-fault countdown of the test programs.
**
** A program that links blockfault.cpp and the service hooks
** (service_hooks.h) sees every allocation, growth and lock the library asks
** of the block service. The calls of each kind since the last Reset are
** counted, the ones named here fail, and every other call goes on to the
** service. Failing a call leaves the block service untouched, as a real
** shortage would.
**
**     kztest::Reset();
**     kztest::FailAt(kztest::OP_ALLOC, 2);   // the second only
**     ... run the library ...
**     if (!kztest::Fired()) break;                 // it never got there
*/
#ifndef KZODB_TEST_BLOCKFAULT_H
#define KZODB_TEST_BLOCKFAULT_H

#include "common/service_hooks.h"

namespace kztest {

/* Forgets the counts, the failures to come and whether one fired. */
void Reset();
/* Makes the n-th call of that kind (from 1) after the last Reset fail;
   0 for none. */
void FailAt(BlockOp op, int n);
/* Makes every call of that kind from the n-th on fail; 0 for none. */
void FailFrom(BlockOp op, int n);
/* Makes the next nTimes calls of that kind fail, or all of them for -1. */
void FailNext(BlockOp op, int nTimes);
/* The calls of that kind since the last Reset, failed ones included. */
int Count(BlockOp op);
/* True when a call was made to fail since the last Reset. */
bool Fired();

inline void FailAllocAt(int n)
{
    FailAt(kztest::OP_ALLOC, n);
}

inline void FailReAllocFrom(int n)
{
    FailFrom(kztest::OP_REALLOC, n);
}

inline void FailLockFrom(int n)
{
    FailFrom(kztest::OP_LOCK, n);
}

inline int AllocCount()
{
    return Count(kztest::OP_ALLOC);
}

inline int ReAllocCount()
{
    return Count(kztest::OP_REALLOC);
}

/* Fails the next nTimes calls of one kind (-1: all of them) while it
   lives; the counts start again on either side. */
class Scoped {
public:
    Scoped(BlockOp op, int nTimes)
    {
        Reset();
        FailNext(op, nTimes);
    }
    ~Scoped() { Reset(); }
    Scoped(const Scoped &) = delete;
    Scoped &operator=(const Scoped &) = delete;
};

/* Every reallocation of a block that may move gives it a fresh address
   while it lives, so that a move and what follows it happen on every
   growth. On Windows the system's service moves blocks as it sees fit. */
class MovingBlocks {
public:
#ifndef _WIN32
    MovingBlocks() : m_bWas(KzGlobalSetMoveOnReAlloc(1)) {}
    ~MovingBlocks()
    {
        KzGlobalSetMoveOnReAlloc(m_bWas);
    }
#else
    MovingBlocks() {}
    ~MovingBlocks() {}
#endif
    MovingBlocks(const MovingBlocks &) = delete;
    MovingBlocks &operator=(const MovingBlocks &) = delete;

private:
#ifndef _WIN32
    int m_bWas;
#endif
};

} // namespace kztest

#endif /* KZODB_TEST_BLOCKFAULT_H */
