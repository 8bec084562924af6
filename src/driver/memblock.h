/*
** memblock.h: the movable global blocks in which results travel.
**
** Pointer-based blocks (MemAlloc family) are locked for their whole life and
** known by their data pointer: the context, work buffers and text lists.
** Handle-based blocks (Handle family) are locked only while written and go
** to the host as an unlocked handle: memo blocks.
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
/* MemGrow with the result as a pointer: null on failure, when the caller's
   pointer may be gone as MemGrow says; lists that hand out what they hold
   use MemGrow. */
void *MemReAlloc(void *pMem, uint32_t cbSize);
int MemFree(void *pMem);

PLAT_HGLOBAL HandleAlloc(uint32_t cbSize);
void *HandleLock(PLAT_HGLOBAL hMem);
int HandleUnlock(PLAT_HGLOBAL hMem);
PLAT_HGLOBAL HandleReAlloc(PLAT_HGLOBAL hMem, uint32_t cbSize);

#endif /* KZODB_MEMBLOCK_H */
