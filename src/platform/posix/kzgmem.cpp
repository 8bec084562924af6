/*
** kzgmem.cpp: movable global memory blocks for POSIX, with the rules of the
** Windows global memory service (lock counts, handles that outlive a move,
** the handle found again from a data pointer).
**
** Every block lives in one registry, under one mutex: the handle table maps
** handles to blocks, the data table maps data pointers back to handles. No
** call ever reads through a handle or a pointer it was given; both are only
** looked up, so a stale or foreign value is refused instead of followed.
** Handles are serial numbers, never reused, so a freed handle stays invalid
** even when its storage is handed out again.
**
** Behind each block's size lies a capacity that grows geometrically, so a
** block grown row by row or piece by piece costs linear time in its final
** size: a growth within the capacity stays in place, one beyond it asks
** realloc for half as much again. The switch "move on every reallocation"
** (KzGlobalSetMoveOnReAlloc, or KZGMEM_MOVE_ON_REALLOC=1 in the environment)
** brings back a fresh address for every reallocation of a movable block, so
** that the sanitizers catch a pointer kept across a move.
*/
#include "kzgmem.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct Block {
    unsigned char *pData; /* storage; never null, even for 0 bytes */
    size_t cbSize;        /* size as the caller asked for it */
    size_t cbCapacity;    /* bytes of storage behind pData, >= cbSize */
    unsigned int nLocks;  /* lock count */
};

/* The handle a data pointer belongs to. A type of this file's own: a map
   instantiated over standard types alone would be exported from the
   library as weak symbols, whatever the visibility settings; an argument
   with internal linkage keeps the whole instantiation inside. */
struct Owner {
    uintptr_t handle;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<uintptr_t, Block> handles;
    std::unordered_map<const void *, Owner> data;
    uintptr_t nextHandle = 0;
    bool bMoveOnReAlloc = false;
};

bool MoveSwitchFromEnvironment()
{
    const char *psz = getenv("KZGMEM_MOVE_ON_REALLOC");
    return psz != nullptr && psz[0] != '\0' && strcmp(psz, "0") != 0;
}

/* Never destroyed: hosts may free blocks from their own exit handlers,
   after the static destructors of this library have run. */
Registry &TheRegistry()
{
    static Registry *pRegistry = [] {
        Registry *p = new Registry;
        p->bMoveOnReAlloc = MoveSwitchFromEnvironment();
        return p;
    }();
    return *pRegistry;
}

thread_local uint32_t t_lastError = KZ_ERROR_SUCCESS;

/* Serial numbers, stepping by 16 from above the first page: never null,
   aligned like an address, and unrelated to any data pointer. */
uintptr_t NewHandle(Registry &reg)
{
    reg.nextHandle += 16;
    return 0x10000 + reg.nextHandle;
}

uintptr_t HandleKey(KZ_HGLOBAL hMem)
{
    return reinterpret_cast<uintptr_t>(hMem);
}

KZ_HGLOBAL HandleOf(uintptr_t key)
{
    return reinterpret_cast<KZ_HGLOBAL>(key);
}

/* The block of a handle, or null (last error set) when it names none.
   Called with the registry locked. */
Block *FindBlock(Registry &reg, KZ_HGLOBAL hMem)
{
    auto it = reg.handles.find(HandleKey(hMem));
    if (it == reg.handles.end()) {
        t_lastError = KZ_ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return &it->second;
}

/* malloc(0) may return null; a block always has at least one byte of
   storage so that its data pointer is unique in the registry. */
unsigned char *NewStorage(size_t cbBytes)
{
    return static_cast<unsigned char *>(malloc(cbBytes == 0 ? 1 : cbBytes));
}

/* The capacity a block grows to when cbBytes no longer fits: half as much
   again as it has, at least what is asked, and never an overflow. */
size_t GrownCapacity(size_t cbCapacity, size_t cbBytes)
{
    size_t cbGrown = cbCapacity + cbCapacity / 2;
    if (cbGrown < cbCapacity || cbGrown < cbBytes)
        cbGrown = cbBytes;
    return cbGrown < 64 ? 64 : cbGrown;
}

/* Points the block at storage that moved. Called with the registry
   locked. The data entry's node is moved to the new key rather than made
   anew: the table's size does not change, so nothing is allocated and
   nothing can fail. */
void Rehome(Registry &reg, Block *pBlock, unsigned char *pNew)
{
    auto node = reg.data.extract(pBlock->pData);
    node.key() = pNew;
    reg.data.insert(std::move(node));
    pBlock->pData = pNew;
}

/* Reallocation to a fresh address, so that a pointer kept across the move
   is stale for the sanitizers and not silently still valid. Called with the
   registry locked, for a block that may move. */
KZ_HGLOBAL MovingReAlloc(Registry &reg, KZ_HGLOBAL hMem, Block *pBlock, size_t dwBytes,
                         unsigned int uFlags)
{
    unsigned char *pNew = NewStorage(dwBytes);
    if (pNew == nullptr) {
        t_lastError = KZ_ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    size_t cbKeep = dwBytes < pBlock->cbSize ? dwBytes : pBlock->cbSize;
    memcpy(pNew, pBlock->pData, cbKeep);
    if ((uFlags & KZ_GMEM_ZEROINIT) && dwBytes > cbKeep)
        memset(pNew + cbKeep, 0, dwBytes - cbKeep);
    unsigned char *pOld = pBlock->pData;
    Rehome(reg, pBlock, pNew);
    free(pOld);
    pBlock->cbSize = dwBytes;
    pBlock->cbCapacity = dwBytes == 0 ? 1 : dwBytes;
    return hMem;
}

} // namespace

extern "C" {

KZGMEM_API KZ_HGLOBAL KzGlobalAlloc(unsigned int uFlags, size_t dwBytes)
{
    Registry &reg = TheRegistry();
    unsigned char *pData = NewStorage(dwBytes);
    if (pData == nullptr) {
        t_lastError = KZ_ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    if (uFlags & KZ_GMEM_ZEROINIT)
        memset(pData, 0, dwBytes);
    try {
        std::lock_guard<std::mutex> guard(reg.mutex);
        uintptr_t key = NewHandle(reg);
        /* Reserve the data entry first: if the second insertion throws,
           the first is taken back and nothing is left half-registered. */
        reg.data.emplace(pData, Owner{key});
        try {
            reg.handles.emplace(key, Block{pData, dwBytes, dwBytes == 0 ? 1 : dwBytes, 0});
        } catch (...) {
            reg.data.erase(pData);
            throw;
        }
        return HandleOf(key);
    } catch (const std::bad_alloc &) {
        free(pData);
        t_lastError = KZ_ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
}

KZGMEM_API void *KzGlobalLock(KZ_HGLOBAL hMem)
{
    Registry &reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    Block *pBlock = FindBlock(reg, hMem);
    if (pBlock == nullptr)
        return nullptr;
    if (pBlock->nLocks == UINT32_MAX) {
        /* Cannot happen in practice: four billion locks without unlocks. */
        t_lastError = KZ_ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    pBlock->nLocks++;
    return pBlock->pData;
}

KZGMEM_API int KzGlobalUnlock(KZ_HGLOBAL hMem)
{
    Registry &reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    Block *pBlock = FindBlock(reg, hMem);
    if (pBlock == nullptr)
        return 0;
    if (pBlock->nLocks == 0) {
        t_lastError = KZ_ERROR_NOT_LOCKED;
        return 0;
    }
    if (--pBlock->nLocks > 0)
        return 1;
    t_lastError = KZ_ERROR_SUCCESS;
    return 0;
}

KZGMEM_API KZ_HGLOBAL KzGlobalReAlloc(KZ_HGLOBAL hMem, size_t dwBytes, unsigned int uFlags)
{
    Registry &reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    Block *pBlock = FindBlock(reg, hMem);
    if (pBlock == nullptr)
        return nullptr;
    if (dwBytes == pBlock->cbSize)
        return hMem;

    bool bMayMove = pBlock->nLocks == 0 || (uFlags & KZ_GMEM_MOVEABLE);
    if (!bMayMove) {
        /* A locked block keeps its address: it may shrink, not grow. */
        if (dwBytes > pBlock->cbSize) {
            t_lastError = KZ_ERROR_NOT_ENOUGH_MEMORY;
            return nullptr;
        }
        pBlock->cbSize = dwBytes;
        return hMem;
    }

    if (reg.bMoveOnReAlloc)
        return MovingReAlloc(reg, hMem, pBlock, dwBytes, uFlags);

    if (dwBytes > pBlock->cbCapacity) {
        size_t cbCapacity = GrownCapacity(pBlock->cbCapacity, dwBytes);
        void *pGrown = realloc(pBlock->pData, cbCapacity);
        if (pGrown == nullptr && cbCapacity > dwBytes) {
            /* No room for the spare: the exact size may still fit. */
            cbCapacity = dwBytes;
            pGrown = realloc(pBlock->pData, cbCapacity);
        }
        if (pGrown == nullptr) {
            t_lastError = KZ_ERROR_NOT_ENOUGH_MEMORY;
            return nullptr;
        }
        unsigned char *pNew = static_cast<unsigned char *>(pGrown);
        if (pNew != pBlock->pData)
            Rehome(reg, pBlock, pNew);
        pBlock->cbCapacity = cbCapacity;
    }
    if ((uFlags & KZ_GMEM_ZEROINIT) && dwBytes > pBlock->cbSize)
        memset(pBlock->pData + pBlock->cbSize, 0, dwBytes - pBlock->cbSize);
    pBlock->cbSize = dwBytes;
    return hMem;
}

KZGMEM_API KZ_HGLOBAL KzGlobalFree(KZ_HGLOBAL hMem)
{
    Registry &reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    Block *pBlock = FindBlock(reg, hMem);
    if (pBlock == nullptr)
        return hMem;
    /* Freed whatever its lock count, as the Windows service does. */
    reg.data.erase(pBlock->pData);
    free(pBlock->pData);
    reg.handles.erase(HandleKey(hMem));
    return nullptr;
}

KZGMEM_API KZ_HGLOBAL KzGlobalHandle(const void *pMem)
{
    Registry &reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    auto it = reg.data.find(pMem);
    if (it == reg.data.end()) {
        t_lastError = KZ_ERROR_INVALID_HANDLE;
        return nullptr;
    }
    return HandleOf(it->second.handle);
}

KZGMEM_API size_t KzGlobalSize(KZ_HGLOBAL hMem)
{
    Registry &reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    Block *pBlock = FindBlock(reg, hMem);
    return pBlock == nullptr ? 0 : pBlock->cbSize;
}

KZGMEM_API unsigned int KzGlobalLockCount(KZ_HGLOBAL hMem)
{
    Registry &reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    Block *pBlock = FindBlock(reg, hMem);
    return pBlock == nullptr ? 0 : pBlock->nLocks;
}

KZGMEM_API size_t KzGlobalBlockCount(void)
{
    Registry &reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    return reg.handles.size();
}

KZGMEM_API int KzGlobalSetMoveOnReAlloc(int bOn)
{
    Registry &reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.mutex);
    int bWas = reg.bMoveOnReAlloc ? 1 : 0;
    reg.bMoveOnReAlloc = bOn != 0;
    return bWas;
}

KZGMEM_API uint32_t KzGetLastError(void)
{
    return t_lastError;
}

} // extern "C"
