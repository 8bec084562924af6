/*
** service_hooks_posix.cpp: the block service's calls as the library's
** platform layer makes them inside a test program (see service_hooks.h).
** The program's own definitions win over libkzgmem's at link time; the
** real calls are found with dlsym(RTLD_NEXT), that is in libkzgmem.
*/
#include "common/service_hooks.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "kzgmem.h"

namespace {

kztest::FailFn g_pfnFail = nullptr;

bool Fails(kztest::BlockOp op)
{
    return g_pfnFail != nullptr && g_pfnFail(op);
}

template <typename Fn>
Fn RealCall(const char *pszName)
{
    void *p = dlsym(RTLD_NEXT, pszName);
    if (p == nullptr) {
        fprintf(stderr, "service_hooks: %s not found in the block service\n", pszName);
        abort();
    }
    return reinterpret_cast<Fn>(p);
}

} // namespace

void kztest::SetFailFn(FailFn pfn)
{
    g_pfnFail = pfn;
}

extern "C" KZ_HGLOBAL KzGlobalAlloc(unsigned int uFlags, size_t dwBytes)
{
    using Fn = KZ_HGLOBAL (*)(unsigned int, size_t);
    static Fn s_pfnReal = RealCall<Fn>("KzGlobalAlloc");
    return Fails(kztest::OP_ALLOC) ? nullptr : s_pfnReal(uFlags, dwBytes);
}

extern "C" KZ_HGLOBAL KzGlobalReAlloc(KZ_HGLOBAL hMem, size_t dwBytes, unsigned int uFlags)
{
    using Fn = KZ_HGLOBAL (*)(KZ_HGLOBAL, size_t, unsigned int);
    static Fn s_pfnReal = RealCall<Fn>("KzGlobalReAlloc");
    return Fails(kztest::OP_REALLOC) ? nullptr : s_pfnReal(hMem, dwBytes, uFlags);
}

extern "C" void *KzGlobalLock(KZ_HGLOBAL hMem)
{
    using Fn = void *(*)(KZ_HGLOBAL);
    static Fn s_pfnReal = RealCall<Fn>("KzGlobalLock");
    return Fails(kztest::OP_LOCK) ? nullptr : s_pfnReal(hMem);
}
