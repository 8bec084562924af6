/*
** service_hooks_win.cpp: the library's calls to the global memory service
** and to MessageBoxA inside a Windows test program (see service_hooks.h).
**
** The library is linked statically into the program, so every call it makes
** to kernel32 and user32 goes through the program's import address table.
** Before main runs, the entries of the calls below are pointed at the
** replacements here, which count the blocks, fail calls on demand and
** record message boxes instead of showing them; every other call goes on
** to the saved entry. A program in which an entry cannot be found stops at
** once: it would otherwise count nothing, or show a real box.
*/
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "common/service_hooks.h"

namespace {

using PfnGlobalAlloc = HGLOBAL(WINAPI *)(UINT, SIZE_T);
using PfnGlobalReAlloc = HGLOBAL(WINAPI *)(HGLOBAL, SIZE_T, UINT);
using PfnGlobalLock = LPVOID(WINAPI *)(HGLOBAL);
using PfnGlobalFree = HGLOBAL(WINAPI *)(HGLOBAL);

/* The saved entries: the system's own functions. */
PfnGlobalAlloc g_pfnGlobalAlloc = nullptr;
PfnGlobalReAlloc g_pfnGlobalReAlloc = nullptr;
PfnGlobalLock g_pfnGlobalLock = nullptr;
PfnGlobalFree g_pfnGlobalFree = nullptr;

kztest::FailFn g_pfnFail = nullptr;
long g_nLiveBlocks = 0;
std::string *g_pMessages = nullptr; /* never destroyed: usable until exit */

bool Fails(kztest::BlockOp op)
{
    if (g_pfnFail == nullptr || !g_pfnFail(op))
        return false;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return true;
}

HGLOBAL WINAPI HookGlobalAlloc(UINT uFlags, SIZE_T cbBytes)
{
    if (Fails(kztest::OP_ALLOC))
        return nullptr;
    HGLOBAL hMem = g_pfnGlobalAlloc(uFlags, cbBytes);
    if (hMem != nullptr)
        g_nLiveBlocks++;
    return hMem;
}

/* A moved block keeps its handle; a fixed one that moves is freed by the
   system as it is reallocated: the count is the same either way. */
HGLOBAL WINAPI HookGlobalReAlloc(HGLOBAL hMem, SIZE_T cbBytes, UINT uFlags)
{
    if (Fails(kztest::OP_REALLOC))
        return nullptr;
    return g_pfnGlobalReAlloc(hMem, cbBytes, uFlags);
}

LPVOID WINAPI HookGlobalLock(HGLOBAL hMem)
{
    if (Fails(kztest::OP_LOCK))
        return nullptr;
    return g_pfnGlobalLock(hMem);
}

/* GlobalFree gives null when it freed the block, and also for a null
   handle, which was no block. */
HGLOBAL WINAPI HookGlobalFree(HGLOBAL hMem)
{
    HGLOBAL hLeft = g_pfnGlobalFree(hMem);
    if (hMem != nullptr && hLeft == nullptr)
        g_nLiveBlocks--;
    return hLeft;
}

int WINAPI HookMessageBoxA(HWND hOwner, LPCSTR pszText, LPCSTR pszCaption, UINT uType)
{
    std::string line = std::string(pszCaption != nullptr ? pszCaption : "(null)") + ": " +
                       (pszText != nullptr ? pszText : "(null)");
    if (hOwner != nullptr || uType != MB_OK) {
        char szMore[64];
        snprintf(szMore, sizeof szMore, " [owner %p, style %#x]", (void *)hOwner, uType);
        line += szMore;
    }
    *g_pMessages += line + "\n";
    return IDOK;
}

/* Points every import table entry of pszDll!pszName at pfnHook and keeps
   the entry it held in *ppfnSaved. The names are read from the import
   lookup table, since the entries hold addresses once the program is
   loaded. */
bool PatchImport(const char *pszDll, const char *pszName, void *pfnHook, void **ppfnSaved)
{
    auto *pBase = reinterpret_cast<BYTE *>(GetModuleHandleA(nullptr));
    auto *pDos = reinterpret_cast<IMAGE_DOS_HEADER *>(pBase);
    auto *pNt = reinterpret_cast<IMAGE_NT_HEADERS *>(pBase + pDos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir =
        pNt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return false;
    bool bPatched = false;
    for (auto *pDesc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(pBase + dir.VirtualAddress);
         pDesc->Name != 0; pDesc++) {
        if (lstrcmpiA(reinterpret_cast<const char *>(pBase + pDesc->Name), pszDll) != 0 ||
            pDesc->OriginalFirstThunk == 0)
            continue;
        auto *pLookup = reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + pDesc->OriginalFirstThunk);
        auto *pEntry = reinterpret_cast<IMAGE_THUNK_DATA *>(pBase + pDesc->FirstThunk);
        for (; pLookup->u1.AddressOfData != 0; pLookup++, pEntry++) {
            if (IMAGE_SNAP_BY_ORDINAL(pLookup->u1.Ordinal))
                continue;
            auto *pByName =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(pBase + pLookup->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char *>(pByName->Name), pszName) != 0)
                continue;
            DWORD dwProtect = 0;
            if (!VirtualProtect(&pEntry->u1.Function, sizeof pEntry->u1.Function,
                                PAGE_READWRITE, &dwProtect))
                return false;
            *ppfnSaved = reinterpret_cast<void *>(pEntry->u1.Function);
            pEntry->u1.Function = reinterpret_cast<ULONG_PTR>(pfnHook);
            VirtualProtect(&pEntry->u1.Function, sizeof pEntry->u1.Function, dwProtect,
                           &dwProtect);
            bPatched = true;
        }
    }
    return bPatched;
}

template <typename Fn>
void Install(const char *pszDll, const char *pszName, Fn pfnHook, Fn *ppfnSaved)
{
    void *pSaved = nullptr;
    if (!PatchImport(pszDll, pszName, reinterpret_cast<void *>(pfnHook), &pSaved)) {
        fprintf(stderr, "service_hooks: %s!%s is not in the program's import table\n", pszDll,
                pszName);
        fflush(stderr);
        ExitProcess(3);
    }
    *ppfnSaved = reinterpret_cast<Fn>(pSaved);
}

struct Installer {
    Installer()
    {
        g_pMessages = new std::string;
        Install("kernel32.dll", "GlobalAlloc", &HookGlobalAlloc, &g_pfnGlobalAlloc);
        Install("kernel32.dll", "GlobalReAlloc", &HookGlobalReAlloc, &g_pfnGlobalReAlloc);
        Install("kernel32.dll", "GlobalLock", &HookGlobalLock, &g_pfnGlobalLock);
        Install("kernel32.dll", "GlobalFree", &HookGlobalFree, &g_pfnGlobalFree);
        /* The real box is never called, so its entry is not kept. */
        decltype(&HookMessageBoxA) pfnBox = nullptr;
        Install("user32.dll", "MessageBoxA", &HookMessageBoxA, &pfnBox);
    }
} s_installer;

} // namespace

void kztest::SetFailFn(FailFn pfn)
{
    g_pfnFail = pfn;
}

long kztest::LiveBlockCount()
{
    return g_nLiveBlocks;
}

void kztest::CaptureMessages()
{
    g_pMessages->clear();
}

std::string kztest::TakeMessages()
{
    std::string messages;
    messages.swap(*g_pMessages);
    return messages;
}
