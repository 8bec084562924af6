/*
** listblock.h: what the catalog tests need to treat a text list
** the way a host does: read it, split it into rows and fields, and release
** the block with the global memory calls (tests/common/test_platform.h).
*/
#ifndef KZODB_TEST_LISTBLOCK_H
#define KZODB_TEST_LISTBLOCK_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_platform.h"

namespace kztest {

/* A list block as the host receives it: locked once, by data pointer. The
   text is copied out and the block released on destruction, so that a
   failed assertion cannot leak it. */
class HostBlock {
public:
    explicit HostBlock(char *psz = nullptr) : m_psz(psz) {}
    ~HostBlock() { Release(); }
    HostBlock(const HostBlock &) = delete;
    HostBlock &operator=(const HostBlock &) = delete;

    void Reset(char *psz)
    {
        Release();
        m_psz = psz;
    }
    char *get() const { return m_psz; }
    std::string text() const { return m_psz != nullptr ? std::string(m_psz) : std::string(); }
    /* True when the pointer is the data of a live block locked once. */
    bool IsHostBlock() const
    {
        void *h = m_psz != nullptr ? kztest::BlockHandle(m_psz) : nullptr;
        return h != nullptr && kztest::BlockLockCount(h) == 1;
    }
    size_t BlockSize() const
    {
        void *h = m_psz != nullptr ? kztest::BlockHandle(m_psz) : nullptr;
        return h != nullptr ? kztest::BlockSize(h) : 0;
    }

private:
    /* The host's release: handle from pointer, unlock, free. */
    void Release()
    {
        if (m_psz == nullptr)
            return;
        void *h = kztest::BlockHandle(m_psz);
        m_psz = nullptr;
        ASSERT_NE(h, nullptr) << "list is not a block";
        kztest::BlockUnlock(h);
        EXPECT_EQ(kztest::BlockFree(h), nullptr) << "list block not freed";
    }

    char *m_psz;
};

inline std::vector<std::string> Split(const std::string &text, const std::string &sep)
{
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(sep, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

} // namespace kztest

#endif /* KZODB_TEST_LISTBLOCK_H */
