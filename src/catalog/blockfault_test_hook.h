/*
** blockfault_test_hook.h: fails chosen allocations of the block service.
**
** A test program that links blockfault_test_hook.cpp and the service
** hooks (tests/common/service_hooks.h) sees every allocation and growth
** the driver asks of the block service, and its locks. The calls since the last Reset are
** counted, the ones named here fail, and every other call goes on to the
** service. Failing a call leaves the block service untouched, as a real
** shortage would.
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
/* Makes every KzGlobalLock from the n-th on fail; 0 for none. */
void FailLockFrom(int n);
int AllocCount();
int ReAllocCount();

} // namespace blockfault

#endif /* KZODB_BLOCKFAULT_TEST_HOOK_H */
