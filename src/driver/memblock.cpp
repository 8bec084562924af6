/*
** memblock.cpp: MemAlloc and HandleAlloc families over the platform's
** global memory service. The allocator keeps no state of its own: a block
** is a global handle with the system's lock count.
*/
#include "driver/memblock.h"

void *MemAlloc(uint32_t cbSize)
{
    if (cbSize < 16)
        cbSize = 16;
    if (cbSize > MEM_ALLOC_MAX)
        return nullptr;
    PLAT_HGLOBAL hMem = Plat_GlobalAlloc(PLAT_GMEM_MOVEABLE | PLAT_GMEM_ZEROINIT, cbSize);
    if (hMem == nullptr)
        return nullptr;
    void *pMem = Plat_GlobalLock(hMem);
    if (pMem == nullptr)
        Plat_GlobalFree(hMem); /* nobody could ever find it again */
    return pMem;
}

/* The size is 32 bits wide, not 16: the text lists grow past 64 KiB. The
   block is unlocked for the moment of the resize, so the service may grow
   it in place or move it, and the 4 bytes past the requested size are part
   of it. The service's own reallocation is used rather than a new block
   and a copy, so that a block grown row by row costs what the service
   makes it cost.

   A moved block's new address is learnt only by locking it. A lock that
   fails once is asked again; when the grown block still refuses, the
   caller's pointer is kept only if the block did not move (the pointer
   still names it). A moved block that cannot be locked is unreachable
   through any pointer: it is released and *ppMem becomes null, so that no
   caller goes on with a pointer to freed memory. */
bool MemGrow(void **ppMem, uint32_t cbSize)
{
    void *pMem = *ppMem;
    PLAT_HGLOBAL hMem = Plat_GlobalHandle(pMem);
    if (hMem == nullptr || cbSize > UINT32_MAX - 4)
        return false;
    Plat_GlobalUnlock(hMem);
    PLAT_HGLOBAL hNew = Plat_GlobalReAlloc(hMem, cbSize + 4, PLAT_GMEM_ZEROINIT);
    if (hNew == nullptr) {
        /* The block did not move: lock it again, so the caller's pointer
           stays valid and what it holds can still be handed out. */
        Plat_GlobalLock(hMem);
        return false;
    }
    for (int nTry = 0; nTry < 2; nTry++) {
        void *pNew = Plat_GlobalLock(hNew);
        if (pNew != nullptr) {
            *ppMem = pNew;
            return true;
        }
    }
    if (Plat_GlobalHandle(pMem) == hNew)
        return false; /* grown in place: the pointer holds what it held */
    Plat_GlobalFree(hNew);
    *ppMem = nullptr;
    return false;
}

/* A shrink asks the service to resize the block while it stays locked and
   without GMEM_MOVEABLE: such a block can only be resized where it lies,
   so it never moves, needs no lock afterwards, and a shrink that fails
   leaves the caller's pointer and everything it holds as they were. */
bool MemShrink(void *pMem, uint32_t cbSize)
{
    PLAT_HGLOBAL hMem = Plat_GlobalHandle(pMem);
    if (hMem == nullptr || cbSize > UINT32_MAX - 4)
        return false;
    return Plat_GlobalReAlloc(hMem, cbSize + 4, 0) == hMem;
}

void *MemReAlloc(void *pMem, uint32_t cbSize)
{
    return MemGrow(&pMem, cbSize) ? pMem : nullptr;
}

int MemFree(void *pMem)
{
    if (pMem == nullptr)
        return 0;
    PLAT_HGLOBAL hMem = Plat_GlobalHandle(pMem);
    if (hMem == nullptr) {
        char szMsg[100];
        Plat_Format(szMsg, sizeof szMsg, "Erreur GlobalHandle %d", (int)Plat_GetLastError());
        Plat_MessageBox(nullptr, szMsg, "Erreur");
        return 0;
    }
    if (Plat_GlobalUnlock(hMem))
        return 0; /* locked more than once: one lock given back, kept */
    return Plat_GlobalFree(hMem) == nullptr ? 1 : 0;
}

PLAT_HGLOBAL HandleAlloc(uint32_t cbSize)
{
    return Plat_GlobalAlloc(PLAT_GMEM_MOVEABLE, cbSize);
}

void *HandleLock(PLAT_HGLOBAL hMem)
{
    return Plat_GlobalLock(hMem);
}

int HandleUnlock(PLAT_HGLOBAL hMem)
{
    return Plat_GlobalUnlock(hMem) ? 0 : 1;
}

PLAT_HGLOBAL HandleReAlloc(PLAT_HGLOBAL hMem, uint32_t cbSize)
{
    return Plat_GlobalReAlloc(hMem, cbSize, PLAT_GMEM_MOVEABLE);
}
