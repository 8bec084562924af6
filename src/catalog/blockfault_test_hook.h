/*
** blockfault_test_hook.h: fails chosen allocations of the block service.
**
** A test program that links blockfault_test_hook.cpp carries its own
** KzGlobalAlloc and KzGlobalReAlloc, which the driver's platform layer
** binds to in place of libkzgmem's. They count the calls since the last
** Reset, fail the ones they are told to fail, and pass every other call
** on to libkzgmem. Failing a call leaves the block service untouched, as a
** real shortage would.
*/
#ifndef KZODB_BLOCKFAULT_TEST_HOOK_H
#define KZODB_BLOCKFAULT_TEST_HOOK_H

namespace blockfault {

/* Forgets the counts and the failures to come. */
void Reset();
/* Makes the n-th KzGlobalAlloc (from 1) after the last Reset fail; 0 for
   none. */
void FailAllocAt(int n);
/* Makes every KzGlobalReAlloc from the n-th on fail; 0 for none. */
void FailReAllocFrom(int n);
int AllocCount();
int ReAllocCount();

} // namespace blockfault

#endif /* KZODB_BLOCKFAULT_TEST_HOOK_H */
