/*
** blockfault_test_hook.cpp: the block service's allocation calls, as seen
** by a test program, with failures on demand (see blockfault_test_hook.h).
** The real calls are found with dlsym(RTLD_NEXT), that is in libkzgmem.
*/
#include "catalog/blockfault_test_hook.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "kzgmem.h"

namespace {

int g_nAlloc = 0;
int g_nReAlloc = 0;
int g_nFailAlloc = 0;
int g_nFailReAllocFrom = 0;

template <typename Fn>
Fn RealCall(const char *pszName)
{
    void *p = dlsym(RTLD_NEXT, pszName);
    if (p == nullptr) {
        fprintf(stderr, "blockfault: %s not found in the block service\n", pszName);
        abort();
    }
    return reinterpret_cast<Fn>(p);
}

} // namespace

namespace blockfault {

void Reset()
{
    g_nAlloc = g_nReAlloc = 0;
    g_nFailAlloc = g_nFailReAllocFrom = 0;
}

void FailAllocAt(int n)
{
    g_nFailAlloc = n;
}

void FailReAllocFrom(int n)
{
    g_nFailReAllocFrom = n;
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

extern "C" KZ_HGLOBAL KzGlobalAlloc(unsigned int uFlags, size_t dwBytes)
{
    using Fn = KZ_HGLOBAL (*)(unsigned int, size_t);
    static Fn s_pfnReal = RealCall<Fn>("KzGlobalAlloc");
    if (++g_nAlloc == g_nFailAlloc)
        return nullptr;
    return s_pfnReal(uFlags, dwBytes);
}

extern "C" KZ_HGLOBAL KzGlobalReAlloc(KZ_HGLOBAL hMem, size_t dwBytes,
                                      unsigned int uFlags)
{
    using Fn = KZ_HGLOBAL (*)(KZ_HGLOBAL, size_t, unsigned int);
    static Fn s_pfnReal = RealCall<Fn>("KzGlobalReAlloc");
    if (++g_nReAlloc >= g_nFailReAllocFrom && g_nFailReAllocFrom > 0)
        return nullptr;
    return s_pfnReal(hMem, dwBytes, uFlags);
}
