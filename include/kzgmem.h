/*
** kzgmem.h: movable global memory blocks on POSIX.
**
** On Windows the library hands its text lists and memo blocks to the host as
** blocks of the system's global memory service, and the host reads and
** releases them with GlobalLock, GlobalHandle, GlobalUnlock and GlobalFree.
** POSIX has no such service; libkzgmem stands in its place, with the same
** calls and the same rules, and both the library and its hosts use it.
**
** Conventions:
**  1. A block is named by its handle. Its data pointer is valid only while
**     the block is locked; a block that is unlocked may move when it is
**     reallocated.
**  2. KzGlobalHandle finds the handle of a block from its data pointer.
**  3. Each block has a lock count. KzGlobalUnlock returns non-zero while a
**     lock remains, and 0 when none does (the last error is then 0) or when
**     the block was not locked (the last error is then
**     KZ_ERROR_NOT_LOCKED).
**  4. KzGlobalFree returns null when the block was freed, and the handle
**     itself when it was not.
**  5. Failures set the calling thread's last error (KzGetLastError).
**  6. A reallocation that grows an unlocked block keeps its address when
**     the storage behind it has room, and otherwise moves it; a block's
**     size (KzGlobalSize) is always exactly what was asked for.
*/
#ifndef KZGMEM_H
#define KZGMEM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KZGMEM_BUILDING)
#define KZGMEM_API __attribute__((visibility("default")))
#else
#define KZGMEM_API
#endif

typedef void *KZ_HGLOBAL;

#define KZ_GMEM_FIXED    0x0000u
#define KZ_GMEM_MOVEABLE 0x0002u
#define KZ_GMEM_ZEROINIT 0x0040u

#define KZ_ERROR_SUCCESS           0
#define KZ_ERROR_INVALID_HANDLE    6
#define KZ_ERROR_NOT_ENOUGH_MEMORY 8
#define KZ_ERROR_NOT_LOCKED        158

KZGMEM_API KZ_HGLOBAL KzGlobalAlloc(unsigned int uFlags, size_t dwBytes);
KZGMEM_API void *KzGlobalLock(KZ_HGLOBAL hMem);
KZGMEM_API int KzGlobalUnlock(KZ_HGLOBAL hMem);
KZGMEM_API KZ_HGLOBAL KzGlobalReAlloc(KZ_HGLOBAL hMem, size_t dwBytes, unsigned int uFlags);
KZGMEM_API KZ_HGLOBAL KzGlobalFree(KZ_HGLOBAL hMem);
KZGMEM_API KZ_HGLOBAL KzGlobalHandle(const void *pMem);
KZGMEM_API size_t KzGlobalSize(KZ_HGLOBAL hMem);
/* The lock count of a block, 0 for a handle that is not a block. */
KZGMEM_API unsigned int KzGlobalLockCount(KZ_HGLOBAL hMem);
/* The number of blocks alive in the process (for leak checks). */
KZGMEM_API size_t KzGlobalBlockCount(void);
KZGMEM_API uint32_t KzGetLastError(void);
/* Test switch: when on, every reallocation of a block that may move gives
   it a fresh address, so that a pointer kept across a move is caught. Off
   unless KZGMEM_MOVE_ON_REALLOC is set (and not "0") in the environment.
   Returns the previous setting. */
KZGMEM_API int KzGlobalSetMoveOnReAlloc(int bOn);

#ifdef __cplusplus
}
#endif

#endif /* KZGMEM_H */
