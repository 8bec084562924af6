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
void *MemReAlloc(void *pMem, uint32_t cbSize);
int MemFree(void *pMem);

PLAT_HGLOBAL HandleAlloc(uint32_t cbSize);
void *HandleLock(PLAT_HGLOBAL hMem);
int HandleUnlock(PLAT_HGLOBAL hMem);
PLAT_HGLOBAL HandleReAlloc(PLAT_HGLOBAL hMem, uint32_t cbSize);

#endif /* KZODB_MEMBLOCK_H */
