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
    PLAT_HGLOBAL hMem =
        Plat_GlobalAlloc(PLAT_GMEM_MOVEABLE | PLAT_GMEM_ZEROINIT, cbSize);
    if (hMem == nullptr)
        return nullptr;
    return Plat_GlobalLock(hMem);
}

/* The size is 32 bits wide, not 16: the text lists grow past 64 KiB. The
   block is unlocked for the moment of the resize, so it may move, and the
   4 bytes past the requested size are part of it. On failure the old block
   is still allocated and locked, and null is returned. */
void *MemReAlloc(void *pMem, uint32_t cbSize)
{
    PLAT_HGLOBAL hMem = Plat_GlobalHandle(pMem);
    if (hMem == nullptr || cbSize > UINT32_MAX - 4)
        return nullptr;
    Plat_GlobalUnlock(hMem);
    PLAT_HGLOBAL hNew = Plat_GlobalReAlloc(hMem, cbSize + 4, PLAT_GMEM_ZEROINIT);
    if (hNew == nullptr) {
        /* The block did not move: lock it again, so the caller's pointer
           stays valid and what it holds can still be handed out. */
        Plat_GlobalLock(hMem);
        return nullptr;
    }
    return Plat_GlobalLock(hNew);
}

int MemFree(void *pMem)
{
    if (pMem == nullptr)
        return 0;
    PLAT_HGLOBAL hMem = Plat_GlobalHandle(pMem);
    if (hMem == nullptr) {
        char szMsg[100];
        Plat_Format(szMsg, sizeof szMsg, "Erreur GlobalHandle %d",
                    (int)Plat_GetLastError());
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
