/*
** memblock.h: the movable global blocks in which results travel.
**
** Pointer-based blocks (MemAlloc family) are locked for their whole life and
** known by their data pointer: the context, work buffers and text lists.
** Handle-based blocks (Handle family) are locked only while written and go
** to the host as an unlocked handle: memo blocks.
**
** A routine's own blocks are released on every way out by two holders
** that do it when they go out of scope: OD_WORKBUFS for its work buffers,
** OD_BLOCKHOLD for a handle block it fills before handing it out. A
** routine then returns where it is done, and no return repeats a release.
*/
#ifndef KZODB_MEMBLOCK_H
#define KZODB_MEMBLOCK_H

#include "platform/platform.h"

/* Largest request MemAlloc grants. */
#define MEM_ALLOC_MAX 65520u

void *MemAlloc(uint32_t cbSize);
/* Resizes the block of *ppMem to cbSize plus 4 bytes. True: *ppMem is the
   resized, locked block. False: *ppMem is still the caller's block with
   its content, or null when the block was moved and then could not be
   locked, and so had to be released. */
bool MemGrow(void **ppMem, uint32_t cbSize);
/* Brings the locked block of pMem down to cbSize plus 4 bytes where it
   lies. True when it shrank; false leaves the block as it was, in place
   and locked, with its content. The block never moves either way. */
bool MemShrink(void *pMem, uint32_t cbSize);
/* MemGrow with the result as a pointer: null on failure, when the caller's
   pointer may be gone as MemGrow says; lists that hand out what they hold
   use MemGrow. */
void *MemReAlloc(void *pMem, uint32_t cbSize);
int MemFree(void *pMem);

PLAT_HGLOBAL HandleAlloc(uint32_t cbSize);
void *HandleLock(PLAT_HGLOBAL hMem);
int HandleUnlock(PLAT_HGLOBAL hMem);
PLAT_HGLOBAL HandleReAlloc(PLAT_HGLOBAL hMem, uint32_t cbSize);

/* Frees a Handle-family block whatever its lock count; null is passed
   over. */
static inline void HandleFree(PLAT_HGLOBAL hMem)
{
    if (hMem != nullptr)
        Plat_GlobalFree(hMem);
}

/* The work buffers of one routine, MemAlloc blocks released together (the
   last one first) when the holder goes out of scope. */
#define OD_WORK_MAX 4

typedef struct OD_WORKBUFS {
    void *apBuf[OD_WORK_MAX];
    int nBuf;

    OD_WORKBUFS() : apBuf(), nBuf(0) {}
    ~OD_WORKBUFS()
    {
        while (nBuf > 0)
            MemFree(apBuf[--nBuf]);
    }
    OD_WORKBUFS(const OD_WORKBUFS &) = delete;
    OD_WORKBUFS &operator=(const OD_WORKBUFS &) = delete;
} OD_WORKBUFS;

/* One more work buffer of cbSize bytes, zero-filled; null when none can be
   had (or the holder is full). */
static inline char *OD_WorkAlloc(OD_WORKBUFS *pWork, uint32_t cbSize)
{
    if (pWork->nBuf >= OD_WORK_MAX)
        return nullptr;
    char *pBuf = static_cast<char *>(MemAlloc(cbSize));
    if (pBuf != nullptr)
        pWork->apBuf[pWork->nBuf++] = pBuf;
    return pBuf;
}

/* A Handle-family block being filled: freed when the holder goes out of
   scope, unless OD_BlockHandOut took it first. */
typedef struct OD_BLOCKHOLD {
    PLAT_HGLOBAL hMem;

    explicit OD_BLOCKHOLD(PLAT_HGLOBAL hNew) : hMem(hNew) {}
    ~OD_BLOCKHOLD() { HandleFree(hMem); }
    OD_BLOCKHOLD(const OD_BLOCKHOLD &) = delete;
    OD_BLOCKHOLD &operator=(const OD_BLOCKHOLD &) = delete;
} OD_BLOCKHOLD;

/* The held block, which the holder no longer frees. */
static inline PLAT_HGLOBAL OD_BlockHandOut(OD_BLOCKHOLD *pHold)
{
    PLAT_HGLOBAL hMem = pHold->hMem;
    pHold->hMem = nullptr;
    return hMem;
}

#endif /* KZODB_MEMBLOCK_H */
