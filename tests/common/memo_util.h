/*
** memo_util.h: what the tests of memo values share: the host's memo
** parameter array built byte for byte, the header a memo block must start
** with, and a memo block taken from the library, copied and released.
*/
#ifndef KZODB_TEST_MEMO_UTIL_H
#define KZODB_TEST_MEMO_UTIL_H

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/memblock.h"
#include "kz553odb.h"

namespace kztest {

/* A memo parameter array as the host lays it out: the 2-byte count, then
   the addresses right after it, unaligned. A null memo is a null entry.
   nCount may differ from the number of entries (negative, or 0). */
class MemoParams {
public:
    explicit MemoParams(const std::vector<const std::string *> &memos)
        : MemoParams(memos, (short)memos.size())
    {
    }
    MemoParams(const std::vector<const std::string *> &memos, short nCount)
    {
        m_values.resize(memos.size());
        for (size_t i = 0; i < memos.size(); i++) {
            if (memos[i] == nullptr)
                continue;
            uint32_t cb = (uint32_t)memos[i]->size();
            m_values[i].resize(4 + memos[i]->size());
            memcpy(m_values[i].data(), &cb, 4);
            memcpy(m_values[i].data() + 4, memos[i]->data(), memos[i]->size());
        }
        /* Exactly as long as the entries: a read past them is a fault the
           sanitizer sees. */
        m_array.resize(2 + memos.size() * sizeof(void *));
        memcpy(m_array.data(), &nCount, 2);
        for (size_t i = 0; i < memos.size(); i++) {
            const void *p = memos[i] != nullptr ? m_values[i].data() : nullptr;
            memcpy(m_array.data() + 2 + i * sizeof p, &p, sizeof p);
        }
    }
    const OD_MEMOPARAMS *Get() const
    {
        return reinterpret_cast<const OD_MEMOPARAMS *>(m_array.data());
    }

private:
    std::vector<std::vector<unsigned char>> m_values;
    std::vector<unsigned char> m_array;
};

/* The 74 header bytes of a memo block holding cbData data bytes, written
   out by hand from the host's format. */
inline std::string ExpectedHeader(uint32_t cbData)
{
    std::string h(74, '\0');
    memcpy(&h[0], "BI5", 3);
    h[3] = 74; /* wHeaderLen, little-endian */
    h[6] = 1;  /* bFlag2 */
    h[7] = 1;  /* wType */
    for (int i = 0; i < 4; i++)
        h[52 + i] = (char)((cbData >> (8 * i)) & 0xFF);
    return h;
}

/* A memo block handed out by OD_GetLongData. */
struct MemoBlock {
    bool bNull = true;
    bool bUnlocked = false; /* handed out with no lock held */
    uint32_t cbBlock = 0;
    std::string header; /* the first 74 bytes */
    std::string data;   /* lDataLen bytes from offset 74 */
};

/* Copies the block and releases it, as the host would. */
inline MemoBlock TakeMemo(OD_HMEMO hMemo)
{
    MemoBlock m;
    if (hMemo == nullptr)
        return m;
    m.bNull = false;
    m.cbBlock = Plat_GlobalSize(hMemo);
    const unsigned char *p = static_cast<const unsigned char *>(HandleLock(hMemo));
    EXPECT_NE(p, nullptr);
    if (p != nullptr && m.cbBlock >= 74) {
        m.header.assign(reinterpret_cast<const char *>(p), 74);
        uint32_t cbData = p[52] | (p[53] << 8) | (p[54] << 16) | ((uint32_t)p[55] << 24);
        EXPECT_LE(74 + (uint64_t)cbData, m.cbBlock);
        if (74 + (uint64_t)cbData <= m.cbBlock)
            m.data.assign(reinterpret_cast<const char *>(p) + 74, cbData);
    }
    /* Our lock was the only one when nothing else is left locked. */
    m.bUnlocked = HandleUnlock(hMemo) == 1;
    Plat_GlobalFree(hMemo);
    return m;
}

} // namespace kztest

#endif /* KZODB_TEST_MEMO_UTIL_H */
